#include "voice/level_tracker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

level_tracker::level_tracker(int32_t frame_length) : frame_length_(frame_length) {
    if (frame_length <= 0)
        throw std::invalid_argument("level_tracker: frame length must be positive");
    work_ = make_aligned_f32(std::max(frame_length, min_work_frames));
}

void level_tracker::update(const float* frame) {
    vector_square_f32(frame, work_.get(), frame_length_);
    current_rms_ = std::sqrt(vector_mean_f32(work_.get(), frame_length_));
}

float level_tracker::normalised_level(const float* frame, bool active) {
    if (!active) return 0.0f;
    update(frame);
    // An infinite or NaN RMS (a broken sample, or squares past the float range) is no level: as
    // the maximum it would hold every later frame at 0 for good.
    if (!std::isfinite(current_rms_)) return 0.0f;
    if (current_rms_ > max_rms_) max_rms_ = current_rms_;
    // A running maximum of 0 means only silence so far: silence normalises to 0, not 0/0.
    if (!(max_rms_ > 0.0f)) return 0.0f;
    return current_rms_ / max_rms_;
}

}  // namespace velmora
