#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// Fast dB-domain compressor with a fixed 10:1 slope on planar float blocks of a fixed frame count.
//
// Per sample of channel 0: level = 20*log10(|x|) + 20 dB; raw reduction r = (level - 4.5) * 0.9
// above 4.5 (i.e. above -15.5 dB of full scale), else 0; the reduction is smoothed as the square
// root of a one-pole average of r^2 (10 % of the old power left after 10 ms) and tracked by a peak
// follower that jumps down at once and rises almost at once; the gain is 10^(-envelope/20). The
// logarithm and the power are the vector layer's fast kernels (within an ulp of log10f and powf).
// Channel 1 of the output is a copy of channel 0 (the input's channel 1 is ignored).
// A non-finite level (NaN or infinite input) gets no reduction, and the smoothed power and the
// envelope fall back to 0 should they ever become non-finite, so one bad sample cannot poison the
// state; the sample itself is passed on times its gain.
//
// Not thread-safe: one thread at a time (its owner's lock). `process` allocates, locks and throws
// nothing.
class compressor {
public:
    static constexpr float level_offset_db = 20.0f;
    static constexpr float knee_db = 4.5f;
    static constexpr float slope = 0.9f;              // dB removed per dB above the knee: 10:1
    static constexpr float subnormal_guard = 1e-30f;  // smoothed power flushed to 0 below this

    // sample_rate > 0, channels 1 or 2, frames > 0; anything else throws std::invalid_argument.
    compressor(int32_t sample_rate, int32_t channels, int32_t frames);
    compressor(const compressor&) = delete;
    compressor& operator=(const compressor&) = delete;

    // in and out: planar blocks of channels x frames floats; only channel 0 of in is read; they may
    // be the same buffer.
    void process(const float* in, float* out);

    // Forgets the reduction it tracked (power and envelope back to 0, as after construction), so
    // that no gain earned by earlier audio applies to the next block. Allocates nothing.
    void forget_held_audio() { power_ = envelope_ = 0.0f; }

    // The three per-sample steps of `process`.
    float gain_curve(float level) const;
    float smooth_power(float x);
    void track_peak(float x);

    float smoothing() const { return smoothing_; }
    float power() const { return power_; }
    float envelope() const { return envelope_; }

private:
    // The state updates of smooth_power and track_peak, as functions of the old state.
    static float smoothed_power(float smoothing, float power, float x);
    static float tracked_peak(float envelope, float x);

    // Configuration.
    int32_t channels_;
    int32_t frames_;
    float smoothing_;  // exp(ln(0.1) / (0.01 * sample_rate))

    // Working buffers.
    aligned_f32 gain_buffer_;   // reduction in dB, then the linear gain
    aligned_f32 level_buffer_;  // level in dB

    // State.
    float power_ = 0.0f;     // smoothed square of the reduction
    float envelope_ = 0.0f;  // tracked reduction in dB
};

}  // namespace velmora
