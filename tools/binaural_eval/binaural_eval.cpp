// What a 3D listener hears, measured through the C interface: white noise from one talker 100
// units from a listener at the origin, 3D mixing on, against the plain mix of the same talker and
// noise. Prints third-octave band levels (both ears averaged in power) over 97 directions (24
// azimuths at elevations -30, 0, 30 and 60, and straight up) and straight ahead, the interaural
// cues at +-90 degrees, the front/back brightness and the frontal speech-band level; the same for
// a loudspeaker listener (crosstalk processor) against its plain mix.
//
// Usage: binaural_eval [quality ...]   (default: 1 3)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fft.h"
#include "rigid_sphere.h"
#include "spectral_shaping.h"
#include "velmora.h"

namespace {

constexpr int frames = 480;
constexpr int rate = 48000;
constexpr int room_id = 1;
constexpr int talker_id = 10;
constexpr int listener_id = 11;
constexpr int warm_up_blocks = 30;  // past the longest response, the FIFOs and the limiter
constexpr int measured_blocks = 200;
constexpr int analysis_size = 4096;  // Welch frames, Hann window, half overlap
constexpr float noise_rms = 0.05f;   // -26 dBFS: far below the limiter

const double band_centres_hz[] = {100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                                  1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
constexpr int band_count = sizeof band_centres_hz / sizeof band_centres_hz[0];

// Where the talker sits and how the listener turns so that the pair has the given azimuth
// (clockwise, 90 = right) and elevation. The listener turns by -azimuth; the talker sits ahead
// of it in the vertical plane, whose elevation the library takes as atan(y / z), so integer
// coordinates near 100 units give the exact elevation.
struct placement {
    position talker;
    heading listener;
};

placement place(int azimuth_deg, int elevation_deg) {
    position p{0, 0, 100};
    switch (elevation_deg) {
        case -30: p = {0, -51, 88}; break;  // -30.09 degrees, 101 units
        case 0: p = {0, 0, 100}; break;
        case 30: p = {0, 51, 88}; break;
        case 60: p = {0, 87, 50}; break;  // 60.11 degrees, 100 units
        case 90: p = {0, 100, 0}; break;
        default: std::abort();
    }
    int az = azimuth_deg > 180 ? azimuth_deg - 360 : azimuth_deg;
    return {p, heading{-az, 0}};
}

struct recording {
    std::vector<double> left, right;
};

void check(int code, const char* what) {
    if (code != VLM_ERROR_NONE) {
        std::fprintf(stderr, "%s failed: %d\n", what, code);
        std::exit(1);
    }
}

// The listener's output for the noise talker at the placement.
recording record(int quality, bool render_3d, int device, const placement& where) {
    const library_configuration configuration{rate, frames, 2, false, quality};
    int error = 0;
    vlm_handle library =
        vlm_initialize_library_from_memory(nullptr, nullptr, &configuration, &error);
    if (library == nullptr) {
        std::fprintf(stderr, "library: %d\n", error);
        std::exit(1);
    }
    check(vlm_create_room(library, room_id), "room");
    check(vlm_add_participant(library, room_id, talker_id, "talker",
                              participant_configuration{rate, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
          "talker");
    check(vlm_add_participant(library, room_id, listener_id, "listener",
                              participant_configuration{rate, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
          "listener");
    check(vlm_set_participant_position(library, room_id, listener_id, position{0, 0, 0},
                                       where.listener),
          "listener position");
    check(vlm_set_participant_position(library, room_id, talker_id, where.talker, heading{0, 0}),
          "talker position");
    check(vlm_set_participant_state(library, room_id, listener_id, VLM_CONTROL_MIXING_3D_ENABLE,
                                    render_3d ? 1 : 0),
          "3D");
    check(vlm_set_participant_state(library, room_id, listener_id, VLM_CONTROL_DEVICE, device),
          "device");

    std::mt19937 rng(35);
    std::normal_distribution<float> noise(0.0f, noise_rms);
    std::vector<float> input(frames), output(2 * frames);
    recording out;
    for (int block = 0; block < warm_up_blocks + measured_blocks; ++block) {
        for (float& v : input) v = noise(rng);
        check(vlm_input_audio_float(library, room_id, talker_id, input.data(), frames), "input");
        check(vlm_output_audio_float(library, room_id, listener_id, output.data()), "output");
        if (block < warm_up_blocks) continue;
        out.left.insert(out.left.end(), output.begin(), output.begin() + frames);
        out.right.insert(out.right.end(), output.begin() + frames, output.end());
    }
    check(vlm_destroy_library(library), "destroy");
    return out;
}

// What the ears of the rigid-sphere head model (the model the crosstalk filters are designed for)
// receive from loudspeakers at -15 and +15 degrees (the default half span), 1 m away.
recording at_ears(const recording& feeds) {
    const velmora::acoustics::sphere_head head;
    constexpr int taps = 1024;
    constexpr double bulk_delay = 128.0;
    // The right speaker's path to the right ear (ipsilateral) and to the left ear (contralateral);
    // the left speaker's paths mirror them.
    const auto ipsi = velmora::acoustics::sphere_impulse_response(
        head, velmora::acoustics::cos_incidence(head, 15.0, 0.0, 1), 1.0, taps, rate, bulk_delay);
    const auto contra = velmora::acoustics::sphere_impulse_response(
        head, velmora::acoustics::cos_incidence(head, 15.0, 0.0, -1), 1.0, taps, rate, bulk_delay);
    const auto ll = velmora::acoustics::convolved(feeds.left, ipsi);
    const auto rl = velmora::acoustics::convolved(feeds.right, contra);
    const auto rr = velmora::acoustics::convolved(feeds.right, ipsi);
    const auto lr = velmora::acoustics::convolved(feeds.left, contra);
    recording ears;
    ears.left.resize(feeds.left.size());
    ears.right.resize(feeds.right.size());
    for (std::size_t i = 0; i < ears.left.size(); ++i) {
        ears.left[i] = ll[i] + rl[i];
        ears.right[i] = rr[i] + lr[i];
    }
    return ears;
}

// Welch power spectrum (bins 0..N/2), Hann window, half overlap.
std::vector<double> power_spectrum(const std::vector<double>& x) {
    std::vector<double> psd(analysis_size / 2 + 1, 0.0);
    velmora::acoustics::complex_vector frame(analysis_size);
    for (std::size_t start = 0; start + analysis_size <= x.size(); start += analysis_size / 2) {
        for (int i = 0; i < analysis_size; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / analysis_size);
            frame[static_cast<std::size_t>(i)] = w * x[start + static_cast<std::size_t>(i)];
        }
        velmora::acoustics::fft_forward(frame);
        for (std::size_t k = 0; k < psd.size(); ++k) psd[k] += std::norm(frame[k]);
    }
    return psd;
}

double band_power(const std::vector<double>& psd, double low_hz, double high_hz) {
    double sum = 0.0;
    for (std::size_t k = 1; k < psd.size(); ++k) {
        const double f = static_cast<double>(k) * rate / analysis_size;
        if (f >= low_hz && f < high_hz) sum += psd[k];
    }
    return sum;
}

// Both ears' band powers, summed.
struct bands {
    std::vector<double> third_octave;  // band_count values
    double speech = 0.0;               // 250 Hz to 4 kHz (band edges)
    double bright = 0.0;               // 4 to 8 kHz
    double left = 0.0, right = 0.0;    // broadband energy per ear
};

bands analyse(const recording& r) {
    const auto l = power_spectrum(r.left), rr = power_spectrum(r.right);
    std::vector<double> both(l.size());
    for (std::size_t k = 0; k < l.size(); ++k) both[k] = l[k] + rr[k];
    bands b;
    for (double fc : band_centres_hz) {
        b.third_octave.push_back(
            band_power(both, fc * std::pow(2.0, -1.0 / 6.0), fc * std::pow(2.0, 1.0 / 6.0)));
    }
    b.speech =
        band_power(both, 250.0 * std::pow(2.0, -1.0 / 6.0), 4000.0 * std::pow(2.0, 1.0 / 6.0));
    b.bright = band_power(both, 4000.0, 8000.0);
    for (double v : r.left) b.left += v * v;
    for (double v : r.right) b.right += v * v;
    return b;
}

// Lag (ms) of the largest cross-correlation of the ears within +-1.5 ms; positive when the right
// ear leads.
double itd_ms(const recording& r) {
    const std::size_t n = r.left.size();
    std::size_t size = 1;
    while (size < 2 * n) size <<= 1;
    velmora::acoustics::complex_vector a(size), b(size);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = r.left[i];
        b[i] = r.right[i];
    }
    velmora::acoustics::fft_forward(a);
    velmora::acoustics::fft_forward(b);
    for (std::size_t k = 0; k < size; ++k) a[k] *= std::conj(b[k]);
    velmora::acoustics::fft_inverse(a);  // a[lag] = sum left[i + lag] right[i]
    const int max_lag = rate * 15 / 10000;
    int best = 0;
    double best_value = -1e300;
    auto at = [&](int lag) {
        return a[static_cast<std::size_t>((lag + static_cast<int>(size)) % static_cast<int>(size))]
            .real();
    };
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        if (at(lag) > best_value) {
            best_value = at(lag);
            best = lag;
        }
    }
    // Parabolic refinement around the peak.
    const double y0 = at(best - 1), y1 = at(best), y2 = at(best + 1);
    const double shift = 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
    return (best + shift) * 1000.0 / rate;  // left lags the right by this much
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

void report(int quality, int device, bool ears = false) {
    const bool speakers = device == VLM_DEVICE_SPEAKER;
    std::printf("\n=== quality %d, %s ===\n", quality,
                !speakers ? "headphones"
                : ears    ? "loudspeakers, at the head model's ears"
                          : "loudspeakers, the feeds");
    const auto heard = [&](const recording& r) { return ears ? at_ears(r) : r; };
    const bands plain = analyse(heard(record(quality, false, device, place(0, 0))));
    const double input_energy =
        static_cast<double>(noise_rms) * noise_rms * frames * measured_blocks;
    std::printf("plain mix against the talker's input: left %+.2f dB, right %+.2f dB\n",
                db(plain.left / input_energy), db(plain.right / input_energy));
    std::vector<std::pair<int, int>> directions;  // (azimuth, elevation)
    for (int e : {-30, 0, 30, 60}) {
        for (int a = 0; a < 24; ++a) directions.emplace_back(15 * a, e);
    }
    directions.emplace_back(0, 90);
    std::vector<bands> measured(directions.size());
    {
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < 4; ++w) {
            pool.emplace_back([&, w] {
                for (std::size_t i = w; i < directions.size(); i += 4) {
                    measured[i] = analyse(heard(record(
                        quality, true, device, place(directions[i].first, directions[i].second))));
                }
            });
        }
        for (auto& t : pool) t.join();
    }
    std::vector<double> average(band_count, 0.0);
    std::vector<bands> horizontal(24);
    for (std::size_t i = 0; i < directions.size(); ++i) {
        for (int k = 0; k < band_count; ++k) {
            average[static_cast<std::size_t>(k)] +=
                measured[i].third_octave[static_cast<std::size_t>(k)];
        }
        if (directions[i].second == 0)
            horizontal[static_cast<std::size_t>(directions[i].first / 15)] = measured[i];
    }
    const bands& frontal = horizontal[0];
    const int direction_count = static_cast<int>(directions.size());
    std::printf("band (Hz)      ");
    for (double fc : band_centres_hz) std::printf(" %6.0f", fc);
    std::printf("\naverage (%d) dB", direction_count);
    for (int k = 0; k < band_count; ++k) {
        std::printf(" %+6.1f", db(average[static_cast<std::size_t>(k)] / direction_count /
                                  plain.third_octave[static_cast<std::size_t>(k)]));
    }
    std::printf("\nfrontal dB     ");
    for (int k = 0; k < band_count; ++k) {
        std::printf(" %+6.1f", db(frontal.third_octave[static_cast<std::size_t>(k)] /
                                  plain.third_octave[static_cast<std::size_t>(k)]));
    }
    std::printf("\nfrontal speech band (250 Hz - 4 kHz): %+.2f dB\n",
                db(frontal.speech / plain.speech));
    const recording right = heard(record(quality, true, device, place(90, 0)));
    const recording left = heard(record(quality, true, device, place(270, 0)));
    const bands rb = analyse(right), lb = analyse(left);
    std::printf("ITD by cross-correlation: +90 %.3f ms, -90 %.3f ms\n", itd_ms(right),
                itd_ms(left));
    std::printf("broadband ILD: +90 %.2f dB, -90 %.2f dB\n", db(rb.right / rb.left),
                db(lb.left / lb.right));
    const auto bright = [&](int a, int mirror) {
        return db(horizontal[static_cast<std::size_t>(a)].bright /
                  horizontal[static_cast<std::size_t>(mirror)].bright);
    };
    std::printf("4-8 kHz, +30 over +150: %.2f dB, -30 over -150: %.2f dB\n", bright(2, 10),
                bright(22, 14));
    // The largest deviations from the plain mix over the bands each bar covers.
    const auto worst = [&](const std::vector<double>& power, double low_hz, double high_hz) {
        double out = 0.0;
        for (int k = 0; k < band_count; ++k) {
            const double fc = band_centres_hz[k];
            if (fc < low_hz || fc > high_hz) continue;
            const double d = db(power[static_cast<std::size_t>(k)] /
                                plain.third_octave[static_cast<std::size_t>(k)]);
            if (std::fabs(d) > std::fabs(out)) out = d;
        }
        return out;
    };
    std::vector<double> mean(band_count);
    for (int k = 0; k < band_count; ++k)
        mean[static_cast<std::size_t>(k)] = average[static_cast<std::size_t>(k)] / direction_count;
    std::printf(
        "largest deviation: average 200-6300 Hz %+.2f dB, 100-160 Hz %+.2f dB, "
        "8-10 kHz %+.2f dB; frontal 100-1600 Hz %+.2f dB, 100-10000 Hz %+.2f dB\n",
        worst(mean, 200, 6300), worst(mean, 100, 160), worst(mean, 8000, 10000),
        worst(frontal.third_octave, 100, 1600), worst(frontal.third_octave, 100, 10000));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> qualities;
    for (int i = 1; i < argc; ++i) qualities.push_back(std::atoi(argv[i]));
    if (qualities.empty()) qualities = {1, 3};
    const char* devices = std::getenv("BINAURAL_EVAL_DEVICES");
    for (int q : qualities) {
        if (devices == nullptr || std::string(devices).find('h') != std::string::npos)
            report(q, VLM_DEVICE_HEADPHONE);
        if (devices == nullptr || std::string(devices).find('s') != std::string::npos) {
            report(q, VLM_DEVICE_SPEAKER);
            report(q, VLM_DEVICE_SPEAKER, true);
        }
    }
    return 0;
}
