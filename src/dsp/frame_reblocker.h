#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/ring_buffer.h"

namespace velmora {

// Carries a stream of fixed blocks through a processor of fixed, shorter frames (the denoisers'
// 480 samples) and back, one channel. A block that is a whole number of frames (480, 960) is
// handed over frame by frame in place, with no delay. Any other block (512, 1024) goes through
// two FIFOs and comes out one block late: the output FIFO starts with one block of silence (the
// primed block), so that every call writes a whole block and the first one writes silence.
//
// Used by one thread at a time (its owner's lock); allocates only in the constructor.
class frame_reblocker {
public:
    // 1 <= frame_frames <= block_frames <= 1024: a block no shorter than a frame is what lets
    // one primed block cover every call. Throws std::invalid_argument otherwise, std::bad_alloc
    // when memory runs out.
    frame_reblocker(int32_t block_frames, int32_t frame_frames);
    frame_reblocker(const frame_reblocker&) = delete;
    frame_reblocker& operator=(const frame_reblocker&) = delete;

    // How far the output lags the input because of the re-blocking: one block, or 0 for a whole
    // number of frames. The processor's own latency comes on top.
    int32_t latency_frames() const { return reblocks_ ? block_frames_ : 0; }

    // Runs process_frame(const float* in, float* out) on every whole frame that the block
    // completes, in order, and writes block_frames samples of processed frames to out. On the
    // direct path in and out are successive frames of the caller's arrays (out may be in); through
    // the FIFOs both are one frame buffer. in and out may be the same array.
    template <typename ProcessFrame>
    void process(const float* in, float* out, ProcessFrame&& process_frame) {
        if (!reblocks_) {
            for (int32_t start = 0; start < block_frames_; start += frame_frames_) {
                process_frame(in + start, out + start);
            }
            return;
        }
        input_fifo_.write(in, block_frames_);
        float* frame = frame_.get();
        while (input_fifo_.read(frame, frame_frames_) == frame_frames_) {
            process_frame(frame, frame);
            output_fifo_.write(frame, frame_frames_);
        }
        output_fifo_.read(out, block_frames_);
    }

    // Drops the samples both FIFOs hold and primes the output FIFO with its block of silence
    // again, as after construction. Allocates nothing.
    void forget_held_audio();

private:
    // The output FIFO holds at most two blocks before a read, the input FIFO a block and a frame.
    static constexpr int32_t fifo_capacity = 2048;

    // Configuration.
    int32_t block_frames_;
    int32_t frame_frames_;
    bool reblocks_;  // block_frames is not a whole number of frames

    // State.
    ring_buffer input_fifo_;
    ring_buffer output_fifo_;
    aligned_f32 frame_;  // one frame on the way through the FIFOs
};

}  // namespace velmora
