#pragma once

// Standard noise suppression of one talker: adapts the 480-sample frame denoiser to the
// participant's 48 kHz block (480, 512, 960 or 1024 frames), yielding the denoised block, the
// unprocessed block aligned with it (the dry signal of the noise-cancellation mix), the block's
// highest voice-activity probability and the talker's pitch. Used by one thread at a time, under
// the participant's input mutex; no lock of its own. Nothing is allocated after construction.

#include <cstdint>
#include <memory>

#include "dsp/aligned_buffer.h"
#include "dsp/ring_buffer.h"

namespace velmora {

// The one seam between the wrapper and a frame denoiser: 480 samples in the 16-bit range per
// call, output latency_samples() late (480 for the library's recurrent denoiser,
// denoise/denoiser_core.h). Tests put a fake there.
class frame_denoiser {
public:
    virtual ~frame_denoiser() = default;
    // out may be in. Returns the frame's voice probability in [0, 1].
    virtual float process_frame(float* out, const float* in) = 0;
    // How far the output lags the input, in samples; the wrapper delays its dry copy as much.
    virtual int latency_samples() const = 0;
    // Pitch period of the last frame in samples at 48 kHz; 0 before the first frame.
    virtual int last_period() const = 0;
    // Starts again as if silence had come before: no audio of earlier frames reaches later ones.
    // What it has learnt of the talker and the noise may stay. Allocates nothing.
    virtual void forget_held_audio() = 0;
};

class rnnoise_denoiser {
public:
    // The library's recurrent denoiser with its compiled-in model. block_frames: 480, 512, 960 or
    // 1024; channels: 1 or 2 (channel 1 only ever receives a copy of channel 0). Throws
    // std::invalid_argument otherwise.
    rnnoise_denoiser(int block_frames, int channels);
    // The same around a given frame denoiser (tests inject a fake one).
    rnnoise_denoiser(int block_frames, int channels, std::unique_ptr<frame_denoiser> core);
    rnnoise_denoiser(const rnnoise_denoiser&) = delete;
    rnnoise_denoiser& operator=(const rnnoise_denoiser&) = delete;

    // input: a planar block of channels x block_frames floats. output receives block_frames floats
    // (channels x block_frames on the re-blocking path with two channels) and may be input. dry is
    // null or receives block_frames floats: the unprocessed signal aligned with output. Returns the
    // highest voice probability of the frames processed in this call, 0 when none was. Output and
    // dry lag input by the frame denoiser's latency, and by one block more with 512 or 1024
    // frames; the first call of those leaves output untouched.
    float process(float* input, float* output, float* dry);

    // Denoises count (480) samples; input and output may be the same array. Samples are scaled to
    // the 16-bit range and back; beyond 6 dB over full scale they are clamped on the way in.
    float process_frame(const float* input, float* output, int count);

    // Pitch of the last processed frame, 48000 / period truncated; 0 before any frame.
    std::int32_t pitch_hz() const;

    // Starts again as if silence had come before, for blocks that went past the denoiser: the
    // frame denoiser forgets the audio it holds, the FIFOs drop theirs and the dry line holds its
    // lag of zeros again. With 512 or 1024 frames the output FIFO is given one block of silence,
    // so the next call writes silence rather than leaving its input (which the block after would
    // repeat, processed) and output and dry keep their lag. Allocates nothing.
    void forget_held_audio();

private:
    static constexpr int frame_size = 480;
    static constexpr int fifo_capacity = 4096;

    // Passes one block through the dry FIFO into dry, or into dry_discard_ when dry is null.
    void delay_dry(const float* input, float* dry);
    // 512 and 1024 frames pass through the FIFOs, adding one block to the lag.
    bool reblocks() const { return block_frames_ != frame_size && block_frames_ != 2 * frame_size; }
    // Zeros the dry line holds at the start: the frame denoiser's latency, plus one block when
    // re-blocking.
    int dry_delay() const;

    // Configuration.
    std::unique_ptr<frame_denoiser> core_;
    int block_frames_;
    int channels_;

    // State.
    aligned_f32 frame_buffer_;  // one frame on the re-blocking path
    aligned_f32 scaled_;        // process_frame's 16-bit-range copy of its input
    ring_buffer input_fifo_;
    ring_buffer output_fifo_;
    ring_buffer dry_fifo_;     // the dry copy's delay line, fed by every call
    aligned_f32 dry_discard_;  // block_frames: the line's output when a call wants no dry copy
};

}  // namespace velmora
