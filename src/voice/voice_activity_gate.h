#pragma once

// No caller in the library: documented API that the processing pipeline never uses (nothing
// constructs it).

#include <cstdint>

#include "voice/level_tracker.h"

namespace velmora {

// Turns a per-frame speech probability into a gated probability and a speech flag: an optional
// -40 dB level floor (mode 2), the floor plus a blend with the normalised frame level (mode 3),
// a minimum run of confident frames and a hangover through short pauses. Nothing in the library
// drives it; it is part of the voice toolkit. One caller at a time; no allocation after
// construction.
class voice_activity_gate {
public:
    static constexpr int32_t mode_level_floor = 2;
    static constexpr int32_t mode_level_floor_and_blend = 3;
    static constexpr int32_t min_confident_frames = 5;
    static constexpr int32_t tracker_frame_length = 480;

    // frame_length > 0, else std::invalid_argument. The threshold percentage is limited to
    // [0, 100]; the hangover is counted in 10 ms frames (truncated).
    voice_activity_gate(int32_t frame_length, int32_t mode, float threshold_percent,
                        int32_t hangover_ms);

    // The frame holds at least frame_length samples, and at least 480 in mode 3.
    void process(const float* frame, float probability, float* gated_probability, bool* speech);

    float frame_rms(const float* frame);

    float threshold() const { return threshold_; }
    int32_t hangover_frames() const { return hangover_frames_; }
    int32_t quiet_count() const { return quiet_count_; }
    int32_t confident_count() const { return confident_count_; }
    float last_normalised_level() const { return last_normalised_level_; }

private:
    // Configuration.
    int32_t mode_;
    int32_t frame_length_;
    float threshold_;
    int32_t hangover_frames_;
    // State.
    int32_t quiet_count_ = 0;
    int32_t confident_count_ = 0;
    float last_normalised_level_ = 0.0f;
    level_tracker tracker_;
    aligned_f32 work_;  // frame_length floats
};

}  // namespace velmora
