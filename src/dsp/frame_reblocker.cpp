/*
 * Sets up and resets the two FIFOs that carry blocks that are not a whole number of frames.
 */
#include "dsp/frame_reblocker.h"

#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

// The frame_frames > 0 guards keep the initialisers clear of a modulo by zero and keep frame_ at
// least one sample long before validation throws. For example, 512 % 480 = 32, so a 512-sample
// block reblocks.
frame_reblocker::frame_reblocker(int32_t block_frames, int32_t frame_frames)
    : block_frames_(block_frames),
      frame_frames_(frame_frames),
      reblocks_(frame_frames > 0 && block_frames % frame_frames != 0),
      input_fifo_(1, fifo_capacity),
      output_fifo_(1, fifo_capacity),
      frame_(make_zeroed_f32(frame_frames > 0 ? frame_frames : 1)) {
    if (frame_frames < 1 || block_frames < frame_frames || 2 * block_frames > fifo_capacity) {
        throw std::invalid_argument("frame_reblocker: block and frame lengths out of range");
    }
    forget_held_audio();
}

void frame_reblocker::forget_held_audio() {
    input_fifo_.clear();
    output_fifo_.clear();
    if (reblocks_) output_fifo_.write_zeros(block_frames_);
}

}  // namespace velmora
