#include "dsp/compressor.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

compressor::compressor(int32_t sample_rate, int32_t channels, int32_t frames)
    : channels_(channels), frames_(frames) {
    if (sample_rate <= 0 || frames <= 0 || (channels != 1 && channels != 2)) {
        throw std::invalid_argument(
            "compressor: sampling rate and frames must be positive, channels 1 or 2");
    }
    // Computed in double from the float 0.1 and the float product 0.01 * sample_rate.
    const float smoothing_frames = 0.01f * static_cast<float>(sample_rate);
    smoothing_ = static_cast<float>(
        std::exp(std::log(static_cast<double>(0.1f)) / static_cast<double>(smoothing_frames)));

    gain_buffer_ = make_zeroed_f32(frames_);
    level_buffer_ = make_zeroed_f32(frames_);
}

float compressor::gain_curve(float level) const {
    if (!std::isfinite(level) || level <= knee_db) {
        return 0.0f;
    }
    return (level - knee_db) * slope;
}

float compressor::smoothed_power(float smoothing, float power, float x) {
    power = smoothing * power + (1.0f - smoothing) * x * x;
    // In silence the power decays geometrically; below 1e-30 its reduction (1e-15 dB) no longer
    // changes a float gain, so it is flushed to zero instead of crawling through subnormals.
    if (!std::isfinite(power) || power < subnormal_guard) {
        power = 0.0f;
    }
    return power;
}

float compressor::tracked_peak(float envelope, float x) {
    if (x >= envelope) {
        envelope = 1e-5f * envelope + 0.99999f * x;
    } else {
        envelope = x;
    }
    if (!std::isfinite(envelope)) {
        envelope = 0.0f;
    }
    return envelope;
}

float compressor::smooth_power(float x) {
    power_ = smoothed_power(smoothing_, power_, x);
    return std::sqrt(power_);
}

void compressor::track_peak(float x) { envelope_ = tracked_peak(envelope_, x); }

void compressor::process(const float* in, float* out) {
    float* const gain_buffer = gain_buffer_.get();
    float* const level_buffer = level_buffer_.get();
    vector_abs_f32(in, level_buffer, frames_);
    vector_fast_log10_f32(level_buffer, level_buffer, frames_);
    vector_scale_inplace_f32(level_buffer, 20.0f, frames_);
    vector_add_const_inplace_f32(level_buffer, level_offset_db, frames_);
    // The three steps on local copies of the state, which the buffers' stores cannot alias.
    float power = power_;
    float envelope = envelope_;
    for (int32_t i = 0; i < frames_; ++i) {
        power = smoothed_power(smoothing_, power, gain_curve(level_buffer[i]));
        envelope = tracked_peak(envelope, std::sqrt(power));
        gain_buffer[i] = -envelope;
    }
    power_ = power;
    envelope_ = envelope;
    // 10^(-envelope/20); with no reduction the exponent is -0 and the gain exactly 1.
    vector_div_const_inplace_f32(gain_buffer, 20.0f, frames_);
    vector_fast_exp10_f32(gain_buffer, gain_buffer, frames_);
    if (in == out) {
        vector_mul_inplace_f32(gain_buffer, out, frames_);
    } else {
        vector_mul_f32(in, gain_buffer, out, frames_);
    }
    if (channels_ == 2) {
        vector_copy_f32(out, out + frames_, frames_);
    }
}

}  // namespace velmora
