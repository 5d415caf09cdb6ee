#pragma once

// No caller in the library: documented API that the processing pipeline never uses (nothing
// constructs it).

#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// Frame RMS and its ratio to the largest RMS seen so far. One caller at a time; no allocation
// after construction.
class level_tracker {
public:
    // Frames shorter than the gate's 480 still get a 480-sample work buffer.
    static constexpr int32_t min_work_frames = 480;

    // frame_length > 0, else std::invalid_argument.
    explicit level_tracker(int32_t frame_length);

    // Current RMS = sqrt(mean of the squares of frame[0 .. frame_length)).
    void update(const float* frame);

    // 0 without an update when `active` is false; otherwise updates, raises the running maximum
    // and returns current / maximum, or 0 while the maximum is still 0 (only silence so far). A
    // frame whose RMS is not finite gives 0 and leaves the maximum as it was.
    float normalised_level(const float* frame, bool active);

    float current_rms() const { return current_rms_; }
    float max_rms() const { return max_rms_; }

private:
    // Configuration.
    int32_t frame_length_;
    // State.
    float current_rms_ = 0.0f;
    float max_rms_ = 0.0f;
    aligned_f32 work_;  // max(frame_length, 480) floats
};

}  // namespace velmora
