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
  if (sample_rate_hz <= 0) throw std::invalid_argument("de_esser: sampling rate must be positive");
  if (channels != 1 && channels != 2) throw std::invalid_argument("de_esser: channels must be 1 or 2");
  if (frames <= 0) throw std::invalid_argument("de_esser: frames must be positive");
  const double overall = sample_rate_hz_ * reciprocal_44100;
  intensity_ = std::pow(0.5, 5.0) * (8192.0 / overall);  // 235.2 at 48 kHz
  intensity_squared_ = intensity_ * intensity_;
  max_ratio_ = 1.0 / std::pow(10.0, -1.2);  // at most 24 dB of reduction
  smoothing_amount_ = 0.5 * 0.5 / overall;
}

double de_esser::process_sample(channel_state& st, double x) {
  st.s3 = st.s2;
  st.s2 = st.s1;
  st.s1 = x;
  const double d = st.s1 - st.s2;
  st.m1 = d * (d / difference_scale);
  st.m2 = (st.s2 - st.s3) * (d / difference_scale);
  const double e = st.m1 - st.m2;
  double sense = std::fabs(e * (e / difference_scale));  // ~0 on smooth voice, large on hiss
  const double attack = attack_base + attack_per_sense * sense;
  sense = 1.0 + intensity_squared_ * sense;
  if (sense > intensity_) sense = intensity_;
  const double recovery = 1.0 + recovery_step / sense;
  // Clamped at 0: for |x| > 1 a negative offset would make the smoothing state grow without bound.
  const double offset = std::max(0.0, 1.0 - std::fabs(x));

  double& ratio = use_set_a_ ? st.ratio_a : st.ratio_b;
  double& iir = use_set_a_ ? st.iir_a : st.iir_b;
  iir = iir * (1.0 - offset * smoothing_amount_) + x * (offset * smoothing_amount_);
  if (std::isinf(iir)) iir = infinity_replacement;
  if (sense > ratio) {
    ratio = (ratio * attack + sense) / (attack + 1.0);
  } else {
    ratio = 1.0 + (ratio - 1.0) / recovery;
  }
  if (ratio > max_ratio_) ratio = max_ratio_;
  return iir + (x - iir) / ratio;
}

void de_esser::process(const float* input, float* output) {
  const int32_t n = frames_;
  if (channels_ == 1) {
    // The second channel would run on zeros and its result be discarded; its state is never read
    // with one channel, so it is left alone.
    for (int32_t i = 0; i < n; ++i) {
      const double y0 = process_sample(state_[0], input[i]);
      use_set_a_ = !use_set_a_;
      output[i] = static_cast<float>(y0);
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const double x0 = input[i];
    const double x1 = input[n + i];
    const double y0 = process_sample(state_[0], x0);
    const double y1 = process_sample(state_[1], x1);
    use_set_a_ = !use_set_a_;
    output[i] = static_cast<float>(y0);
    output[n + i] = static_cast<float>(y1);
  }
}

}  // namespace velmora
