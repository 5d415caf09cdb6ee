#include "dsp/lookahead_limiter.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

lookahead_limiter::lookahead_limiter(float threshold_db, float lookahead_ms, int32_t sample_rate,
                                     int32_t channels, int32_t frames)
    : channels_(channels), frames_(frames) {
    if (!std::isfinite(threshold_db)) {
        throw std::invalid_argument("lookahead_limiter: threshold must be finite");
    }
    if (sample_rate <= 0 || frames <= 0 || (channels != 1 && channels != 2)) {
        throw std::invalid_argument(
            "lookahead_limiter: sampling rate and frames must be positive, channels 1 or 2");
    }
    const float lookahead_frames = (lookahead_ms / 1000.0f) * static_cast<float>(sample_rate);
    if (!(lookahead_ms >= 0.0f) || !(lookahead_frames < 1e8f) || frames > (1 << 28)) {
        throw std::invalid_argument("lookahead_limiter: look-ahead out of range");
    }
    lookahead_ = static_cast<int32_t>(lookahead_frames);
    threshold_ = db_to_amplitude(threshold_db);
    attack_ = powf(0.01f, 1000.0f / (lookahead_ms * static_cast<float>(sample_rate)));
    release_ = powf(0.01f, 1000.0f / (release_ms * static_cast<float>(sample_rate)));
    held_peak_ = threshold_;
    envelope_ = threshold_;

    abs_buffer_ = make_zeroed_f32(2 * frames_);
    peak_buffer_ = make_zeroed_f32(frames_);
    envelope_buffer_ = make_zeroed_f32(frames_);
    gain_buffer_ = make_zeroed_f32(frames_);
    delay_left_ = make_zeroed_f32(frames_ + lookahead_);
    delay_right_ = make_zeroed_f32(frames_ + lookahead_);
}

void lookahead_limiter::set_channels(int32_t channels) {
    if (channels != 1 && channels != 2) {
        throw std::invalid_argument("lookahead_limiter: channels must be 1 or 2");
    }
    if (channels == 1) {
        // A mono block must not see the peaks of an earlier stereo block.
        vector_zero_f32(abs_buffer_.get() + frames_, frames_);
    }
    channels_ = channels;
}

void lookahead_limiter::reset() {
    vector_zero_f32(delay_left_.get(), frames_ + lookahead_);
    vector_zero_f32(delay_right_.get(), frames_ + lookahead_);
    hold_count_ = 0;
    held_peak_ = threshold_;
    envelope_ = threshold_;
}

void lookahead_limiter::process(const float* in, float* out) {
    // With one channel the second half of abs_buffer stays zero and does not affect the peak.
    vector_abs_f32(in, abs_buffer_.get(), channels_ * frames_);
    vector_max_every_f32(abs_buffer_.get(), abs_buffer_.get() + frames_, peak_buffer_.get(),
                         frames_);

    for (int32_t i = 0; i < frames_; ++i) {
        float a = peak_buffer_[i];
        if (!std::isfinite(a)) {
            a = non_finite_peak;
        }
        if (a < threshold_) {
            a = threshold_;
        }
        // A new larger peak restarts the hold; otherwise the held peak is replaced by the current
        // one every `lookahead` samples.
        hold_count_ += 1;
        if (hold_count_ >= lookahead_ || a > held_peak_) {
            hold_count_ = 0;
            held_peak_ = a;
        }
        const float coefficient = held_peak_ > envelope_ ? attack_ : release_;
        envelope_ = held_peak_ + coefficient * (envelope_ - held_peak_);
        envelope_buffer_[i] = envelope_;
    }
    vector_div_const_by_f32(envelope_buffer_.get(), gain_buffer_.get(), threshold_, frames_);

    // Delay lines: keep the newest `lookahead` samples, then append this block. The input is read
    // completely before the output is written, so in and out may alias.
    vector_move_f32(delay_left_.get() + frames_, delay_left_.get(), lookahead_);
    vector_move_f32(delay_right_.get() + frames_, delay_right_.get(), lookahead_);
    vector_copy_f32(in, delay_left_.get() + lookahead_, frames_);
    if (channels_ == 2) {
        vector_copy_f32(in + frames_, delay_right_.get() + lookahead_, frames_);
    }
    vector_mul_f32(gain_buffer_.get(), delay_left_.get(), out, frames_);
    if (channels_ == 2) {
        vector_mul_f32(gain_buffer_.get(), delay_right_.get(), out + frames_, frames_);
    }
}

}  // namespace velmora
