#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/ring_buffer.h"

namespace velmora {

// The wet/dry mix of one processing path, one channel: the dry signal goes through a delay line
// preloaded with the path's latency, so that it reaches the mix in step with the processed (wet)
// signal, and the two are mixed as g x wet + (1 - g) x dry with g = mix^0.602 (mix 1 gives the
// wet signal alone, 0 the dry signal alone, 0.5 about 0.65884).
//
// Used by one thread at a time (its owner's lock); allocates only in the constructor.
class dry_wet_mixer {
public:
    // block_frames >= 1; latency_frames >= 0, the path's lag of the wet signal behind its input,
    // and block_frames + latency_frames at most 4096. Throws std::invalid_argument otherwise,
    // std::bad_alloc when memory runs out.
    dry_wet_mixer(int32_t block_frames, int32_t latency_frames);
    dry_wet_mixer(const dry_wet_mixer&) = delete;
    dry_wet_mixer& operator=(const dry_wet_mixer&) = delete;

    // Feeds block_frames input samples into the delay line, before the path processes them, and
    // keeps the samples that come out (latency_frames older) for mix_into.
    void push_dry(const float* block);
    // block_frames wet samples in place: g x wet + (1 - g) x the last pushed block's delayed dry
    // samples. mix in [0, 1]; at 1 the block stays exactly as it is.
    void mix_into(float* wet, double mix) const;
    // The delayed dry samples of the last push_dry.
    const float* dry() const { return dry_.get(); }

    // Empties the delay line and preloads it with its latency of silence again, as after
    // construction. Allocates nothing.
    void forget_held_audio();

    int32_t latency_frames() const { return latency_frames_; }

private:
    static constexpr int32_t line_capacity = 4096;

    // Configuration.
    int32_t block_frames_;
    int32_t latency_frames_;

    // State.
    ring_buffer line_;
    aligned_f32 dry_;  // block_frames: what the last push_dry took out of the line
};

}  // namespace velmora
