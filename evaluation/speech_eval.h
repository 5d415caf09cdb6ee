#pragma once

// Evaluation of a speech enhancer on real speech no model was trained on: the eight spoken channel
// names of alsa-utils (48 kHz), each mixed with pink noise and with babble of five voices of the
// held-out klettres-data languages, at fixed seeds. Protocol, per clip and noise:
//   - SNR 5 dB, both powers measured over the clip's speech-active frames (480-sample frames whose
//     energy is within 40 dB of the clip's loudest frame);
//   - 1 s of noise alone before the clip (not scored) and noise after it while the output drains;
//   - output aligned by the processor's latency; SI-SDR over the clip's span against the clean
//   clip,
//     gain = SI-SDR(processed) - SI-SDR(noisy);
//   - voice activity: label = the active-frame rule above on the clean clip, decisions at 0.5
//     and at 0.85, accuracy over the clip's frames;
//   - clean level: active-frame RMS of the processed clean clip (with the same silent lead-in)
//     against the input, in dB;
//   - lead-in attenuation: the noise-only lead-in's power at the input over its power at the
//     (aligned) output, in dB;
//   - pumping: on each clean clip, the gain (output over input energy) of every 100 ms frame whose
//     input is within 20 dB of the clip's loudest; the share of those gains within +-2 dB of their
//     median (1 = a steady gain).
// Any processor can be evaluated: it gets a whole 48 kHz mono signal (full scale 1.0) at once.
// Several processors evaluated together get the very same noisy signals.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmora::speech_eval {

struct processor {
    std::string name;
    int latency_samples = 0;
    // in -> out (same length, latency_samples late) and one voice probability per 480-sample input
    // frame (left empty by processors without one).
    std::function<void(const std::vector<float>& in, std::vector<float>& out,
                       std::vector<float>& voice)>
        run;
};

struct noisy_result {
    std::string clip;
    std::string noise;  // "pink" or "babble"
    double noisy_si_sdr_db = 0.0;
    double processed_si_sdr_db = 0.0;
    double gain_db = 0.0;
    double voice_accuracy_050 = 0.0;  // fraction, NaN without voice output
    double voice_accuracy_085 = 0.0;
    double lead_in_attenuation_db = 0.0;
};

struct level_result {
    std::string clip;
    double level_db = 0.0;
    double steady_gain_share = 0.0;  // pumping figure, a fraction
};

struct summary {
    std::vector<noisy_result> noisy;
    std::vector<level_result> clean;
    // Means over the clips.
    double pink_gain_db = 0.0;
    double pink_accuracy = 0.0;
    double pink_accuracy_085 = 0.0;
    double babble_gain_db = 0.0;
    double babble_accuracy = 0.0;
    double babble_accuracy_085 = 0.0;
    double clean_level_db = 0.0;        // mean
    double clean_level_worst_db = 0.0;  // largest deviation from 0 dB, signed
    double pink_lead_in_attenuation_db = 0.0;
    double babble_lead_in_attenuation_db = 0.0;
    double steady_gain_share_worst = 0.0;  // lowest over the clean clips
};

// Where the clips and the babble voices are (Debian's paths by default).
struct sources {
    std::string clip_dir = "/usr/share/sounds/alsa";
    std::string babble_dir = "/usr/share/klettres";
    std::vector<std::string> clips = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                      "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    std::vector<std::string> babble_languages = {"de", "fr", "it", "nl", "ru"};
};

// True when every clip and babble language is present.
bool sources_available(const sources& s);

// Throws std::runtime_error when a source file cannot be read.
summary evaluate(const processor& p, const sources& s = sources());
// One summary per processor, in order, all on the same noisy signals.
std::vector<summary> evaluate(const std::vector<processor>& ps, const sources& s = sources());

// A readable table of every figure.
std::string format_summary(const std::string& title, const summary& s);
// The headline figures of several summaries in columns (one per title).
std::string format_side_by_side(const std::vector<std::string>& titles,
                                const std::vector<summary>& s);

// The noisy signal the protocol feeds a processor of the given latency for clip `clip` of s.clips
// and noise kind 0 (pink) or 1 (babble): lead-in, clip and drain tail.
std::vector<float> noisy_signal(const sources& s, std::size_t clip, int kind, int latency_samples);

// Helpers, exposed for their tests.
double si_sdr_db(const float* estimate, const float* reference, int n);
std::vector<float> pink_noise(int n, unsigned seed);
std::vector<bool> active_frames(const std::vector<float>& clean);
// The pumping figure of `out` against `in` (aligned, same length), over whole 100 ms frames.
double steady_gain_share(const std::vector<float>& in, const std::vector<float>& out);
// Reads any file libsndfile opens, folds to mono and resamples to 48 kHz (windowed sinc).
std::vector<float> read_mono_48k(const std::string& path);

}  // namespace velmora::speech_eval
