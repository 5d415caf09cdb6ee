#include "neural/anc_high_denoiser.h"

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr int32_t half_frame = anc_high_denoiser::frame_size / 2;
// The rate handed to the model, which does not use it.
constexpr int32_t model_rate_hz = 48000;

}  // namespace

anc_high_denoiser::anc_high_denoiser(const float* weights)
    : model_(model_rate_hz, weights),
      window_(make_zeroed_f32(frame_size)),
      overlap_tail_(make_zeroed_f32(half_frame)),
      output_a_(make_zeroed_f32(frame_size)),
      output_b_(make_zeroed_f32(frame_size)),
      previous_frame_(make_zeroed_f32(frame_size)),
      work_frame_(make_zeroed_f32(frame_size)) {}

void anc_high_denoiser::forget_held_audio() {
    vector_zero_f32(overlap_tail_.get(), half_frame);
    vector_zero_f32(previous_frame_.get(), frame_size);
    model_.forget_held_audio();
}

void anc_high_denoiser::process_frame(const float* in, float* out) {
    // The dither goes into a copy: the caller's frame stays as it was.
    if (in != work_frame_.get()) vector_copy_f32(in, work_frame_.get(), frame_size);
    process_work_frame(out);
}

void anc_high_denoiser::process_work_frame(float* output) {
    float* frame = work_frame_.get();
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
