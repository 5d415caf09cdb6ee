// Generates the two HRIR tables (left ear, right ear) of 672 rows x 8192 taps at 48 kHz:
// row = a + 24 e + 168 l for azimuth 15a degrees clockwise (90 = right), elevation -90 + 30e and
// distance layer l (0, 100, 200, 300 units, modelled as 0.5, 1, 2 and 3 m). Each row is a
// binaural room response: the direct sound through the head response of its direction, early
// reflections of a shoebox room through the head responses of theirs, and a late tail.
//
// Usage: velmora_hrir_generator <sofa file> <left table out> <right table out>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "band_limited.h"
#include "diffuse_field.h"
#include "head_bank.h"
#include "kemar_set.h"
#include "onset.h"
#include "rigid_sphere.h"
#include "room_model.h"
#include "table_file.h"

namespace velmora::hrir {
namespace {

constexpr int azimuths = 24;
constexpr int elevations = 7;
constexpr int layers = 4;
constexpr int rows = azimuths * elevations * layers;
constexpr int taps = 8192;
constexpr double direct_tap = 46.0;  // onset of the earlier ear in every row
constexpr std::array<double, layers> layer_distance_m{0.5, 1.0, 2.0, 3.0};
// Share of the frontal row's energy after tap 512, per layer.
constexpr std::array<double, layers> tail_share{0.02, 0.03, 0.09, 0.16};
constexpr int share_split_tap = 512;
// Part of that late energy carried by the image-source reflections; the noise tail carries the
// rest. One gain per layer scales all reflections together (it stands for the room's absorption),
// keeping their timing, directions and relative levels.
constexpr double reflection_part = 0.4;
// The renderer applies its own distance attenuation (dB per 100 units); the layers therefore
// lower the direct sound only by 3 dB per doubling of distance (amplitude ~ r^-1/2).
constexpr double direct_distance_exponent = 0.5;
constexpr double model_range_m = 1.4;  // the distance of the KEMAR measurements
// The level of a frontal talker 100 units away (layer 1) over the speech band: the renderer's
// default distance attenuation there (6 dB per 100 units) is made up, less the 3 dB by which the
// plain mix spreads a mono talker over two channels (gain 1/sqrt(2) each), so that the talker is
// heard at the plain mix's level.
constexpr double default_attenuation_db = 6.0;
constexpr double plain_mix_channel_db = -3.0103;
constexpr double frontal_speech_gain_db = default_attenuation_db + plain_mix_channel_db;

// The speech band of the level calibration: the third-octave bands from 250 Hz to 4 kHz.
const double speech_low_hz = 250.0 * std::pow(2.0, -1.0 / 6.0);
const double speech_high_hz = 4000.0 * std::pow(2.0, 1.0 / 6.0);

using binaural = std::array<std::vector<double>, 2>;

// The diffuse-field average, the frontal response, their blend and the equaliser's realised gain
// at third-octave centres.
void report_equaliser(const diffuse_field_equaliser& eq) {
    std::printf("diffuse-field equaliser (%zu taps):\n%8s %12s %12s %12s %12s\n", eq.filter.size(),
                "Hz", "average dB", "frontal dB", "target dB", "filter dB");
    for (double f = 50.0; f < 20000.0; f *= std::pow(2.0, 1.0 / 3.0)) {
        const auto k = static_cast<std::size_t>(std::lround(f * eq.grid / rate_hz));
        std::printf("%8.0f %+12.2f %+12.2f %+12.2f %+12.2f\n", f, eq.average_db[k],
                    eq.frontal_db[k], eq.target_db[k], eq.response_db[k]);
    }
}

// First tap whose magnitude reaches 10 % of the peak magnitude.
int onset_tap(const std::vector<double>& x) {
    return static_cast<int>(std::ceil(acoustics::onset_position(x)));
}

struct generator {
    head_bank bank;
    shoebox room;
    acoustics::band_limited_kernel reflection_kernel{16, 0.9, 8.0};
    acoustics::band_limited_kernel direct_kernel{32, 0.95, 8.0};
    double level =
        1.0;  // scales the direct sound of the frontal layer-1 row to unit energy per ear

    binaural empty() const {
        return {std::vector<double>(taps, 0.0), std::vector<double>(taps, 0.0)};
    }

    // Adds a response with each ear at direct_tap + (its onset - reference_onset) + delay_taps.
    void place(const head_response& response, double reference_onset, double delay_taps,
               double gain, const acoustics::band_limited_kernel& kernel, binaural& out) const {
        for (int e = 0; e < 2; ++e) {
            const auto& ear = response.ear[static_cast<std::size_t>(e)];
            const double delay =
                direct_tap - shape_onset_tap + (ear.onset - reference_onset) + delay_taps;
            kernel.add_shifted(ear.shape.data(), static_cast<int>(ear.shape.size()), delay, gain,
                               out[static_cast<std::size_t>(e)].data(), taps);
        }
    }

    double direct_gain(int layer) const {
        return level * std::pow(1.0 / layer_distance_m[static_cast<std::size_t>(layer)],
                                direct_distance_exponent);
    }

    // Direct sound and early reflections (at their physical level) of one direction and layer.
    std::array<binaural, 2> early_part(double azimuth_deg, double elevation_deg, int layer) const {
        std::array<binaural, 2> out{empty(), empty()};
        const head_response direct = bank.at(azimuth_deg, elevation_deg);
        double reference = std::min(direct.ear[0].onset, direct.ear[1].onset);
        const double gain = direct_gain(layer);
        place(direct, reference, 0.0, gain, direct_kernel, out[0]);
        // The fractional onsets place the earlier ear's 10 % crossing at direct_tap; for very sharp
        // responses the first tap reaching 10 % of the peak can still land a tap or more away. Move
        // the whole response (and with it the room) by whole taps until it sits there.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int first = std::min(onset_tap(out[0][0]), onset_tap(out[0][1]));
            if (first == static_cast<int>(direct_tap)) {
                break;
            }
            reference -= direct_tap - first;
            out[0] = empty();
            place(direct, reference, 0.0, gain, direct_kernel, out[0]);
        }
        double model_distance = 0.0;
        const auto paths =
            image_sources(room, azimuth_deg, elevation_deg,
                          layer_distance_m[static_cast<std::size_t>(layer)], model_distance);
        for (const reflection_path& path : paths) {
            const head_response arriving =
                bank.at(path.azimuth_deg, path.elevation_deg, reflection_taps);
            place(arriving, reference, path.delay_s * rate_hz, gain * path.gain, reflection_kernel,
                  out[1]);
        }
        return out;
    }
};

double sum_energy(const binaural& x, std::size_t begin, std::size_t end = taps) {
    return acoustics::energy(x[0], begin, end) + acoustics::energy(x[1], begin, end);
}

std::uint64_t tail_seed(int elevation_index, int layer) {
    return 0x48524952ull * 1000 + static_cast<std::uint64_t>(layer * 16 + elevation_index);
}

int run(const std::string& sofa_path, const std::string& left_path, const std::string& right_path) {
    const auto started = std::chrono::steady_clock::now();
    acoustics::sphere_head head;
    model_match match;
    const head_bank measured = load_head_bank(sofa_path, head, model_range_m, match);
    const diffuse_field_equaliser equaliser =
        design_diffuse_field_equaliser(measured, diffuse_field_settings{});
    generator gen{equalised(measured, equaliser.filter), shoebox{}};
    report_equaliser(equaliser);

    {
        // A first scale: the frontal direct sound at unit power gain over the speech band; the
        // tables' level is set on the finished frontal row below.
        binaural frontal = gen.empty();
        const head_response direct = gen.bank.at(0.0, 0.0);
        gen.place(direct, std::min(direct.ear[0].onset, direct.ear[1].onset), 0.0, 1.0,
                  gen.direct_kernel, frontal);
        const double speech = 0.5 * (band_power(frontal[0], speech_low_hz, speech_high_hz, taps) +
                                     band_power(frontal[1], speech_low_hz, speech_high_hz, taps));
        gen.level = 1.0 / std::sqrt(speech);
    }

    const late_tail_shape tail_shape;
    std::vector<std::array<binaural, layers>> tails(elevations);
    for (int e = 0; e < elevations; ++e) {
        for (int l = 0; l < layers; ++l) {
            tails[static_cast<std::size_t>(e)][static_cast<std::size_t>(l)] =
                late_tail(tail_shape, tail_seed(e, l), taps, rate_hz, direct_tap);
        }
    }

    // Room levels per layer, from the frontal row: with D, R and T the energies of the direct
    // sound, the reflections and the unit tail (D', R', T' after tap 512), reflection gain^2 x and
    // tail gain^2 y solve
    //   D' + x R' + y T' = share (D + x R + y T)            (the late share)
    //   x R' = reflection_part * share (D + x R + y T)      (the reflections' part of it)
    std::array<double, layers> reflection_gain{}, tail_gain{};
    for (int l = 0; l < layers; ++l) {
        const auto early = gen.early_part(0.0, 0.0, l);
        const binaural& tail = tails[3][static_cast<std::size_t>(l)];
        const double s = tail_share[static_cast<std::size_t>(l)];
        const double f = reflection_part;
        const double d = sum_energy(early[0], 0), d_late = sum_energy(early[0], share_split_tap);
        const double r = sum_energy(early[1], 0), r_late = sum_energy(early[1], share_split_tap);
        const double t = sum_energy(tail, 0), t_late = sum_energy(tail, share_split_tap);
        // a11 x + a12 y = b1, a21 x + a22 y = b2
        const double a11 = r_late - s * r, a12 = t_late - s * t, b1 = s * d - d_late;
        const double a21 = r_late - f * s * r, a22 = -f * s * t, b2 = f * s * d;
        const double det = a11 * a22 - a12 * a21;
        const double x = (b1 * a22 - a12 * b2) / det;
        const double y = (a11 * b2 - a21 * b1) / det;
        if (!(x > 0.0) || !(y > 0.0)) {
            std::fprintf(stderr, "layer %d: no room level gives the late share %.3f\n", l, s);
            return 1;
        }
        reflection_gain[static_cast<std::size_t>(l)] = std::sqrt(x);
        tail_gain[static_cast<std::size_t>(l)] = std::sqrt(y);
        std::printf(
            "layer %d (%.1f m): physical reflections' late share %.4f, reflection gain %.3f, "
            "tail gain %.4g\n",
            l, layer_distance_m[static_cast<std::size_t>(l)], r_late / (d + r), std::sqrt(x),
            std::sqrt(y));
    }

    // Level: the frontal layer-1 row (direct sound, reflections and tail) passes the speech band
    // at frontal_speech_gain_db, both ears averaged in power.
    double table_gain = 1.0;
    {
        const auto early = gen.early_part(0.0, 0.0, 1);
        const binaural& tail = tails[3][1];
        binaural row = gen.empty();
        for (std::size_t e = 0; e < 2; ++e) {
            for (std::size_t t = 0; t < static_cast<std::size_t>(taps); ++t) {
                row[e][t] = early[0][e][t] + reflection_gain[1] * early[1][e][t] +
                            tail_gain[1] * tail[e][t];
            }
        }
        const double speech = 0.5 * (band_power(row[0], speech_low_hz, speech_high_hz, taps) +
                                     band_power(row[1], speech_low_hz, speech_high_hz, taps));
        table_gain = std::sqrt(std::pow(10.0, frontal_speech_gain_db / 10.0) / speech);
        std::printf("table gain %.4f (%+.2f dB)\n", table_gain, 20.0 * std::log10(table_gain));
    }

    std::vector<float> left(static_cast<std::size_t>(rows) * taps);
    std::vector<float> right(left.size());
    // Work items: every direction once; the poles (e = 0 and 6) only at a = 0 and copied after.
    std::vector<std::pair<int, int>> directions;
    for (int e = 0; e < elevations; ++e) {
        for (int a = 0; a < azimuths; ++a) {
            if ((e == 0 || e == elevations - 1) && a > 0) {
                continue;
            }
            directions.emplace_back(a, e);
        }
    }
    auto compute = [&](std::size_t begin, std::size_t stride) {
        for (std::size_t i = begin; i < directions.size(); i += stride) {
            const auto [a, e] = directions[i];
            for (int l = 0; l < layers; ++l) {
                const auto early = gen.early_part(15.0 * a, -90.0 + 30.0 * e, l);
                const binaural& tail =
                    tails[static_cast<std::size_t>(e)][static_cast<std::size_t>(l)];
                const double g = tail_gain[static_cast<std::size_t>(l)];
                const double gr = reflection_gain[static_cast<std::size_t>(l)];
                const std::size_t base =
                    static_cast<std::size_t>(a + azimuths * e + azimuths * elevations * l) * taps;
                for (std::size_t t = 0; t < static_cast<std::size_t>(taps); ++t) {
                    left[base + t] = static_cast<float>(
                        table_gain * (early[0][0][t] + gr * early[1][0][t] + g * tail[0][t]));
                    right[base + t] = static_cast<float>(
                        table_gain * (early[0][1][t] + gr * early[1][1][t] + g * tail[1][t]));
                }
            }
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < workers; ++w) {
        pool.emplace_back(compute, w, workers);
    }
    compute(0, workers);
    for (auto& t : pool) {
        t.join();
    }
    for (int l = 0; l < layers; ++l) {
        for (int e : {0, elevations - 1}) {
            const std::size_t pole =
                static_cast<std::size_t>(azimuths * e + azimuths * elevations * l) * taps;
            for (int a = 1; a < azimuths; ++a) {
                std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(pole), taps,
                            left.begin() + static_cast<std::ptrdiff_t>(
                                               pole + static_cast<std::size_t>(a) * taps));
                std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(pole), taps,
                            right.begin() + static_cast<std::ptrdiff_t>(
                                                pole + static_cast<std::size_t>(a) * taps));
            }
        }
    }
    acoustics::write_float_table(left_path, left);
    acoustics::write_float_table(right_path, right);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "HRIR tables: %d measured responses at %.0f Hz, sphere model gain %.4f, onset offset "
        "%.2f taps, %.2f s\n",
        match.measurements, match.measured_rate_hz, match.gain, match.onset_offset, seconds);
    return 0;
}

}  // namespace
}  // namespace velmora::hrir

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <sofa file> <left table out> <right table out>\n", argv[0]);
        return 2;
    }
    try {
        return velmora::hrir::run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_hrir_generator: %s\n", e.what());
        return 1;
    }
}
