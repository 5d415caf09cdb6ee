#include "voice/dry_wet_mixer.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

dry_wet_mixer::dry_wet_mixer(int32_t block_frames, int32_t latency_frames)
    : block_frames_(block_frames),
      latency_frames_(latency_frames),
      line_(1, line_capacity),
      dry_(make_zeroed_f32(block_frames > 0 ? block_frames : 1)) {
    if (block_frames < 1 || latency_frames < 0 || block_frames + latency_frames > line_capacity) {
        throw std::invalid_argument("dry_wet_mixer: block length or latency out of range");
    }
    forget_held_audio();
}

void dry_wet_mixer::push_dry(const float* block) {
    line_.write(block, block_frames_);
    line_.read(dry_.get(), block_frames_);
}

void dry_wet_mixer::mix_into(float* wet, double mix) const {
    const double g = std::pow(mix, 0.602);
    // Mix 1, the default: scaling by 1 and adding 0 x dry would change no value (at most the sign
    // of a zero), so the block stays as it is.
    if (g == 1.0) return;
    vector_scale_inplace_f32(wet, static_cast<float>(g), block_frames_);
    vector_add_scaled_f32(dry_.get(), static_cast<float>(1.0 - g), wet, block_frames_);
}

void dry_wet_mixer::forget_held_audio() {
    line_.clear();
    line_.write_zeros(latency_frames_);
}

}  // namespace velmora
