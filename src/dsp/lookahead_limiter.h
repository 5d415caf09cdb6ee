#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// Look-ahead peak limiter on planar float blocks of a fixed frame count.
//
// The audio is delayed by `lookahead` samples (carried across blocks; the first block starts with
// that many zeros) and multiplied by a gain threshold / envelope computed from the undelayed
// per-frame peak over the channels, so the gain falls ahead of every peak and peaks come out at
// about the ceiling without hard clipping. Both channels get the same gain. The envelope follows a
// peak held for `lookahead` samples with the attack coefficient while rising and the release
// coefficient (10 ms) while falling, and never drops below the threshold, so the gain is at most 1.
// A NaN or infinite sample counts as a peak of 9e20 (the gain drops to nearly 0 until the envelope
// has released) and is itself passed on times the gain.
//
// Not thread-safe: one thread at a time (its owner's lock). `process` allocates, locks and throws
// nothing.
class lookahead_limiter {
public:
    static constexpr float release_ms = 10.0f;
    static constexpr float non_finite_peak = 9e20f;

    // threshold_db: the ceiling in dB of full scale (finite); lookahead_ms >= 0; sample_rate > 0;
    // channels 1 or 2; frames > 0. Anything else throws std::invalid_argument; std::bad_alloc when
    // memory runs out.
    lookahead_limiter(float threshold_db, float lookahead_ms, int32_t sample_rate, int32_t channels,
                      int32_t frames);
    lookahead_limiter(const lookahead_limiter&) = delete;
    lookahead_limiter& operator=(const lookahead_limiter&) = delete;

    // 1 or 2 (the buffers always hold two channels); anything else throws std::invalid_argument.
    void set_channels(int32_t channels);

    // in and out: planar blocks of channels x frames floats; they may be the same buffer.
    void process(const float* in, float* out);
    // Returns to the state after construction: the look-ahead holds zeros and the gain is 1, as
    // after a long silence. Allocates nothing.
    void reset();

    int32_t channels() const { return channels_; }
    int32_t frames() const { return frames_; }
    int32_t lookahead() const { return lookahead_; }
    float threshold() const { return threshold_; }
    float attack() const { return attack_; }
    float release() const { return release_; }

private:
    // Configuration.
    int32_t channels_;
    int32_t frames_;
    float threshold_;    // the ceiling as an amplitude
    float attack_;       // powf(0.01, 1000 / (lookahead_ms * sample_rate))
    float release_;      // powf(0.01, 1000 / (release_ms * sample_rate))
    int32_t lookahead_;  // look-ahead in samples, truncated

    // Working buffers.
    aligned_f32 abs_buffer_;       // 2 * frames
    aligned_f32 peak_buffer_;      // frames
    aligned_f32 envelope_buffer_;  // frames
    aligned_f32 gain_buffer_;      // frames

    // State.
    aligned_f32 delay_left_;   // frames + lookahead
    aligned_f32 delay_right_;  // frames + lookahead
    int32_t hold_count_ = 0;   // samples since the held peak was last set
    float held_peak_;          // starts at the threshold
    float envelope_;           // starts at the threshold
};

}  // namespace velmora
