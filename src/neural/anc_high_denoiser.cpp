#include "neural/anc_high_denoiser.h"

#include <stdexcept>

namespace velmora {

namespace {

constexpr int32_t fifo_capacity = 2048;
constexpr int32_t dry_capacity = 4096;
constexpr int32_t half_frame = anc_high_denoiser::frame_size / 2;
// The model's latency: a run returns the window it was given two runs earlier, and windows advance
// by half a frame, so the processed signal lags the input by a frame and a half. The dry line lags
// by as much, so that the participant's wet/dry mix adds the two in step.
constexpr int32_t processed_delay = anc_high_denoiser::frame_size + half_frame;

int32_t checked_frames(int32_t channels, int32_t frames) {
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("anc_high_denoiser: channels must be 1 or 2");
    if (frames != 480 && frames != 512 && frames != 960 && frames != 1024)
        throw std::invalid_argument("anc_high_denoiser: frames must be 480, 512, 960 or 1024");
    return frames;
}

aligned_f32 alloc_zeroed(int32_t n) {
    aligned_f32 p = make_aligned_f32(n);
    vector_zero_f32(p.get(), n);
    return p;
}

}  // namespace

anc_high_denoiser::anc_high_denoiser(int32_t rate, int32_t channels, int32_t frames,
                                     const float* weights)
    : channels_(channels),
      frames_(checked_frames(channels, frames)),
      model_(rate, weights),
      input_fifo_(1, fifo_capacity),
      output_fifo_(1, fifo_capacity),
      dry_line_(1, dry_capacity) {
    window_ = alloc_zeroed(frame_size);
    overlap_tail_ = alloc_zeroed(half_frame);
    output_a_ = alloc_zeroed(frame_size);
    output_b_ = alloc_zeroed(frame_size);
    previous_frame_ = alloc_zeroed(frame_size);
    work_frame_ = alloc_zeroed(frame_size);
    dry_line_.write_zeros(dry_preload());
}

int32_t anc_high_denoiser::dry_preload() const {
    // At 512 and 1024 frames the FIFOs hold one block more, and so does the dry line.
    return (frames_ == 512 || frames_ == 1024) ? frames_ + processed_delay : processed_delay;
}

void anc_high_denoiser::forget_model_audio() {
    vector_zero_f32(overlap_tail_.get(), half_frame);
    vector_zero_f32(previous_frame_.get(), frame_size);
    model_.forget_held_audio();
}

void anc_high_denoiser::forget_held_audio() {
    input_fifo_.clear();
    output_fifo_.clear();
    if (frames_ == 512 || frames_ == 1024) output_fifo_.write_zeros(frames_);
    dry_line_.clear();
    dry_line_.write_zeros(dry_preload());
    forget_model_audio();
    model_passed_over_ = false;
}

void anc_high_denoiser::process(const float* in, float* out, float* dry_out, bool run_model) {
    // What the model held from before the audio went past it is out of date.
    if (run_model && model_passed_over_) forget_model_audio();
    model_passed_over_ = !run_model;
    if (frames_ == frame_size) {
        dry_line_.write(in, frames_);
        dry_line_.read(dry_out, frames_);
        if (run_model) {
            vector_copy_f32(in, work_frame_.get(), frame_size);  // process_frame dithers its input
            process_frame(work_frame_.get(), out);
        } else if (in != out) {
            vector_copy_f32(in, out, frames_);
        }
    } else {
        input_fifo_.write(in, frames_);
        dry_line_.write(in, frames_);
        dry_line_.read(dry_out, frames_);
        while (input_fifo_.read(work_frame_.get(), frame_size) == frame_size) {
            if (run_model) process_frame(work_frame_.get(), work_frame_.get());
            output_fifo_.write(work_frame_.get(), frame_size);
        }
        // All or nothing: only the first call at 512 and 1024 frames finds too few samples.
        output_fifo_.read(out, frames_);
    }
    if (channels_ == 2) vector_copy_f32(out, out + frames_, frames_);
}

void anc_high_denoiser::process_frame(float* frame, float* output) {
    // A dither of -1, 0 or +1 units of 2^-18 at four fixed positions keeps the model's input from
    // ever being exactly silent; the state repeats every 16 steps.
    for (int32_t i = 12; i < frame_size; i += 128) {
        dither_state_ = (3 * dither_state_ + 20) % 256;
        frame[i] += static_cast<float>(dither_state_ % 3 - 1) / 262144.0f;
    }
    vector_copy_f32(previous_frame_.get() + half_frame, window_.get(), half_frame);
    vector_copy_f32(frame, window_.get() + half_frame, half_frame);

    // The run count saturates instead of wrapping after about 124 days.
    if (run_count_ < 4) ++run_count_;
    const bool first_silent = run_count_ < 3;
    if (run_count_ < 4) ++run_count_;
    const bool second_silent = run_count_ < 3;
    model_.run_pair(window_.get(), frame, output_a_.get(), output_b_.get());
    if (first_silent) vector_zero_f32(output_a_.get(), frame_size);
    if (second_silent) vector_zero_f32(output_b_.get(), frame_size);
    vector_copy_f32(frame, previous_frame_.get(), frame_size);

    vector_add_f32(overlap_tail_.get(), output_a_.get(), output, half_frame);
    vector_copy_f32(output_b_.get() + half_frame, overlap_tail_.get(), half_frame);
    vector_add_f32(output_a_.get() + half_frame, output_b_.get(), output + half_frame, half_frame);
    for (int32_t i = 0; i < frame_size; ++i) {
        if (output[i] > 1.0f)
            output[i] = 1.0f;
        else if (output[i] < -1.0f)
            output[i] = -1.0f;  // a NaN fails both tests and stays
    }
}

}  // namespace velmora
