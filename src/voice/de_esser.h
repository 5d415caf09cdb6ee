#pragma once

#include <array>
#include <cstdint>

namespace velmora {

// Sample-by-sample sibilance softener. Sibilance is sensed from the latest sample difference times
// the second difference; it raises a dividing ratio that shrinks the signal's deviation from a slow
// one-pole smoothing of itself, and the ratio falls back slowly to 1. Two alternating sets of ratio
// and smoothing state serve odd and even samples. All arithmetic is in double.
// One thread at a time (the owner's input chain); no allocation, no lock. Every state is a few
// milliseconds of the signal, so a de-esser that blocks went past starts afresh
// (forget_held_audio).
class de_esser {
public:
    // sample_rate_hz > 0; channels 1 or 2; frames > 0 (samples per channel of every block).
    // Throws std::invalid_argument otherwise.
    de_esser(int32_t sample_rate_hz, int32_t channels, int32_t frames);

    // Processes `frames` samples of each channel of a planar block; input and output may alias.
    // With one channel the second channel's state is not run: on zeros its result would be
    // discarded, and nothing reads that state while the channel count stays 1.
    void process(const float* input, float* output);

    // Returns to the state after construction: the history, the smoothing states that follow the
    // signal and the ratios earned by its sibilance are those of silence again; nothing learnt
    // survives, for every state is a few milliseconds of the signal. Allocates nothing.
    void forget_held_audio();

private:
    struct channel_state {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0;  // last three inputs, s1 the newest
        double m1 = 0.0, m2 = 0.0;
        double ratio_a = 1.0, ratio_b = 1.0;
        double iir_a = 0.0, iir_b = 0.0;
    };

    // The detector of each sample depends only on the input; it runs over a stretch of up to
    // stretch_frames samples first (in vector registers), then the ratios and smoothing states
    // sample by sample.
    static constexpr int32_t stretch_frames = 256;
    void process_channel(channel_state& state, const float* input, float* output);
    void detect(const channel_state& state, const float* input, int32_t n);
    void apply(channel_state& state, const float* input, float* output, int32_t n);

    // Configuration.
    int32_t sample_rate_hz_;
    int32_t channels_;
    int32_t frames_;
    double intensity_;
    double intensity_squared_;
    double max_ratio_;
    double smoothing_amount_;

    // State.
    channel_state state_[2];
    bool use_set_a_ = false;  // toggles after every sample; the first sample uses set B

    // Detector of the current stretch, per sample.
    std::array<double, stretch_frames> sense_{};
    std::array<double, stretch_frames> attack_{};
    std::array<double, stretch_frames> recovery_{};
};

}  // namespace velmora
