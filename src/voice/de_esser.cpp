#include "voice/de_esser.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

// The detector and the time constants were tuned at 44.1 kHz; `overall` rescales them.
constexpr double reciprocal_44100 = 2.2675736961451248e-05;
constexpr double difference_scale = 1.3;
constexpr double attack_base = 7.0;
constexpr double attack_per_sense = 1024.0;
constexpr double recovery_step = 0.01;
// Replaces an infinite smoothing state: the single-precision 9e20.
constexpr double infinity_replacement = static_cast<double>(9e20f);

}  // namespace

de_esser::de_esser(int32_t sample_rate_hz, int32_t channels, int32_t frames)
    : sample_rate_hz_(sample_rate_hz), channels_(channels), frames_(frames) {
    if (sample_rate_hz <= 0)
        throw std::invalid_argument("de_esser: sampling rate must be positive");
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("de_esser: channels must be 1 or 2");
    if (frames <= 0) throw std::invalid_argument("de_esser: frames must be positive");
    const double overall = sample_rate_hz_ * reciprocal_44100;
    intensity_ = std::pow(0.5, 5.0) * (8192.0 / overall);  // 235.2 at 48 kHz
    intensity_squared_ = intensity_ * intensity_;
    max_ratio_ = 1.0 / std::pow(10.0, -1.2);  // at most 24 dB of reduction
    smoothing_amount_ = 0.5 * 0.5 / overall;
}

void de_esser::forget_held_audio() {
    state_[0] = channel_state{};
    state_[1] = channel_state{};
    use_set_a_ = false;
}

void de_esser::detect(const channel_state& st, const float* input, int32_t n) {
    // The same arithmetic as sample by sample, with s1 = x[i], s2 = x[i - 1], s3 = x[i - 2].
    const auto at = [&](int32_t i, double s1, double s2, double s3) {
        const double d = s1 - s2;
        const double m1 = d * (d / difference_scale);
        const double m2 = (s2 - s3) * (d / difference_scale);
        const double e = m1 - m2;
        const double raw =
            std::fabs(e * (e / difference_scale));  // ~0 on smooth voice, large on hiss
        attack_[i] = attack_base + attack_per_sense * raw;
        double sense = 1.0 + intensity_squared_ * raw;
        if (sense > intensity_) sense = intensity_;
        sense_[i] = sense;
        recovery_[i] = 1.0 + recovery_step / sense;
    };
    // The first two samples reach back into the state's history.
    at(0, input[0], st.s1, st.s2);
    if (n > 1) at(1, input[1], input[0], st.s1);
    for (int32_t i = 2; i < n; ++i) at(i, input[i], input[i - 1], input[i - 2]);
}

void de_esser::apply(channel_state& st, const float* input, float* output, int32_t n) {
    bool use_a = use_set_a_;
    for (int32_t i = 0; i < n; ++i) {
        const double x = input[i];
        // Clamped at 0: for |x| > 1 a negative offset would make the smoothing state grow without
        // bound.
        const double offset = std::max(0.0, 1.0 - std::fabs(x));
        double& ratio = use_a ? st.ratio_a : st.ratio_b;
        double& iir = use_a ? st.iir_a : st.iir_b;
        iir = iir * (1.0 - offset * smoothing_amount_) + x * (offset * smoothing_amount_);
        if (std::isinf(iir)) iir = infinity_replacement;
        if (sense_[i] > ratio) {
            ratio = (ratio * attack_[i] + sense_[i]) / (attack_[i] + 1.0);
        } else {
            ratio = 1.0 + (ratio - 1.0) / recovery_[i];
        }
        if (ratio > max_ratio_) ratio = max_ratio_;
        output[i] = static_cast<float>(iir + (x - iir) / ratio);
        use_a = !use_a;
    }
}

void de_esser::process_channel(channel_state& st, const float* input, float* output) {
    for (int32_t start = 0; start < frames_; start += stretch_frames) {
        const int32_t n = std::min(stretch_frames, frames_ - start);
        detect(st, input + start, n);
        // The history is taken before the output overwrites an aliased input.
        const double s1 = input[start + n - 1];
        const double s2 = n >= 2 ? static_cast<double>(input[start + n - 2]) : st.s1;
        const double s3 = n >= 3   ? static_cast<double>(input[start + n - 3])
                          : n == 2 ? st.s1
                                   : st.s2;
        apply(st, input + start, output + start, n);
        st.s1 = s1;
        st.s2 = s2;
        st.s3 = s3;
        const double d = s1 - s2;
        st.m1 = d * (d / difference_scale);
        st.m2 = (s2 - s3) * (d / difference_scale);
        if (n % 2 != 0) use_set_a_ = !use_set_a_;
    }
}

void de_esser::process(const float* input, float* output) {
    // Channels are independent but for the set in use, which follows the sample index: each runs
    // from the same starting set.
    const bool first_set = use_set_a_;
    process_channel(state_[0], input, output);
    if (channels_ > 1) {
        use_set_a_ = first_set;
        process_channel(state_[1], input + frames_, output + frames_);
    }
    // With one channel the second channel's state is not run: on zeros its result would be
    // discarded, and nothing reads that state while the channel count stays 1.
}

}  // namespace velmora
