// latency_probe: the delay of each audio path from a talker's block to a listener's mix,
// measured through the C interface. A speech-like signal goes in through one talker; the
// listener's output (left plus right) is cross-correlated with it, and the lag of the highest
// normalised correlation within 0 to 100 ms is the path's latency. A 16 kHz talker gets the signal
// low-passed below 7 kHz by a zero-phase filter and taken every third sample; its reference is the
// same low-passed signal at 48 kHz, so the filter adds no delay of its own.
#include <velmora.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "speech_like_signal.h"

namespace {

constexpr int rate_hz = 48000;
int frames = 480;   // per block: 480 (10 ms) or 960 (20 ms), the first argument
int periods = 600;  // 6 s
constexpr int max_lag = rate_hz / 10;
constexpr double pi = 3.14159265358979323846;

struct path {
    const char* name;
    int talker_rate_hz;
    bool mixing_3d;
    int suppression;  // -1 off, 0 standard, 1 high quality
};

// Zero-phase windowed-sinc low-pass (Blackman window), cutoff as a fraction of the rate.
std::vector<float> low_pass(const std::vector<float>& x, double cutoff) {
    constexpr int half = 192;
    std::vector<double> taps(2 * half + 1);
    for (int k = -half; k <= half; ++k) {
        const double sinc = k == 0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * k) / (pi * k);
        const double w =
            0.42 + 0.5 * std::cos(pi * k / half) + 0.08 * std::cos(2.0 * pi * k / half);
        taps[k + half] = sinc * w;
    }
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        for (int k = -half; k <= half; ++k) {
            const long i = static_cast<long>(n) - k;
            if (i >= 0 && i < static_cast<long>(x.size())) sum += taps[k + half] * x[i];
        }
        y[n] = static_cast<float>(sum);
    }
    return y;
}

void require(int code, const char* call) {
    if (code != VLM_ERROR_NONE) {
        std::fprintf(stderr, "%s: %s\n", call, vlm_error_code_to_string(code));
        std::exit(1);
    }
}

// The listener's output (left + right) for the signal pushed through one path.
std::vector<float> run_path(const path& p, const std::vector<float>& input) {
    const library_configuration output = {rate_hz, frames, 2, true, 1};
    int error = 0;
    vlm_enable_logging(false);
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    vlm_enable_logging(true);
    if (library == nullptr) require(error, "vlm_initialize_library");
    require(vlm_create_room(library, 1), "vlm_create_room");
    const participant_configuration talker = {p.talker_rate_hz, 1, VLM_PARTICIPANT_SOURCE_ONLY};
    const participant_configuration listener = {rate_hz, 1, VLM_PARTICIPANT_LISTENER_ONLY};
    require(vlm_add_participant(library, 1, 1, "talker", talker), "add talker");
    require(vlm_add_participant(library, 1, 2, "listener", listener), "add listener");
    // The talker 1 m straight ahead of the listener: both ears hear it alike.
    require(vlm_set_participant_position(library, 1, 1, {0, 0, 100}, {180, 0}), "position");
    require(vlm_set_participant_position(library, 1, 2, {0, 0, 0}, {0, 0}), "position");
    if (p.mixing_3d) {
        require(vlm_set_participant_state(library, 1, 2, VLM_CONTROL_MIXING_3D_ENABLE, 1), "3D");
    }
    if (p.suppression >= 0) {
        require(vlm_set_participant_state(library, 1, 1, VLM_CONTROL_ANC_HIGH, p.suppression),
                "ANC_HIGH");
        require(vlm_set_participant_state(library, 1, 1, VLM_CONTROL_ANC_ENABLE, 1), "ANC");
    }
    const int input_frames = frames * p.talker_rate_hz / rate_hz;
    std::vector<float> mix(2 * frames), heard;
    for (int period = 0; period < periods; ++period) {
        require(vlm_input_audio_float(library, 1, 1, input.data() + period * input_frames,
                                      input_frames),
                "input");
        const int code = vlm_output_audio_float(library, 1, 2, mix.data());
        if (code != VLM_ERROR_NO_INPUT_AUDIO) require(code, "output");
        for (int i = 0; i < frames; ++i) heard.push_back(mix[2 * i] + mix[2 * i + 1]);
    }
    vlm_destroy_library(library);
    return heard;
}

// The lag (in samples) of the highest normalised correlation of heard against reference,
// skipping the first second (the suppressors settle) and the correlation there.
int best_lag(const std::vector<float>& reference, const std::vector<float>& heard, double& peak) {
    const size_t first = rate_hz, last = reference.size() - max_lag;
    double reference_energy = 0.0;
    for (size_t n = first; n < last; ++n) reference_energy += double(reference[n]) * reference[n];
    int best = 0;
    peak = -1.0;
    for (int lag = 0; lag < max_lag; ++lag) {
        double cross = 0.0, heard_energy = 0.0;
        for (size_t n = first; n < last; ++n) {
            cross += double(reference[n]) * heard[n + lag];
            heard_energy += double(heard[n + lag]) * heard[n + lag];
        }
        const double c = cross / std::sqrt(reference_energy * heard_energy + 1e-30);
        if (c > peak) {
            peak = c;
            best = lag;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        frames = std::atoi(argv[1]);
        if (frames != 480 && frames != 960) {
            std::fprintf(stderr, "usage: latency_probe [480|960]\n");
            return 2;
        }
        periods = 600 * 480 / frames;
    }
    const path paths[] = {
        {"plain mix", 48000, false, -1},
        {"3D", 48000, true, -1},
        {"3D, standard suppression", 48000, true, 0},
        {"3D, high-quality suppression", 48000, true, 1},
        {"3D, 16 kHz talker", 16000, true, -1},
        {"plain mix, standard suppression", 48000, false, 0},
        {"plain mix, high-quality suppression", 48000, false, 1},
        {"plain mix, 16 kHz talker", 16000, false, -1},
    };
    const std::vector<float> speech =
        velmora::bench::speech_like_signal(static_cast<size_t>(periods) * frames, 7);
    const std::vector<float> band_limited = low_pass(speech, 7000.0 / rate_hz);
    std::vector<float> telephone(band_limited.size() / 3);
    for (size_t i = 0; i < telephone.size(); ++i) telephone[i] = band_limited[3 * i];

    std::printf("velmora %s, %d Hz, %d-frame blocks, spatial quality 1\n", vlm_get_version(),
                rate_hz, frames);
    std::printf("%-38s %10s %12s\n", "path", "latency", "correlation");
    for (const path& p : paths) {
        const bool resampled = p.talker_rate_hz != rate_hz;
        const std::vector<float> heard = run_path(p, resampled ? telephone : speech);
        double peak = 0.0;
        const int lag = best_lag(resampled ? band_limited : speech, heard, peak);
        std::printf("%-38s %7.2f ms %12.3f\n", p.name, lag * 1000.0 / rate_hz, peak);
    }
    return 0;
}
