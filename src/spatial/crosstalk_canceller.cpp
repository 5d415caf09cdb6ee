#include "spatial/crosstalk_canceller.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "spatial/speaker_filter_spectra.h"
#include "spatial/stereo_centre_split.h"

namespace velmora {

namespace {

constexpr int32_t block_frames = crosstalk_canceller::block_frames;
constexpr int32_t half_block = block_frames / 2;  // offset of the second split stream
constexpr int32_t fft_size = speaker_fft_size;
constexpr int32_t split_output = 3 * block_frames;  // left, right, centre
constexpr int32_t fifo_capacity = 2 * block_frames;
static_assert(block_frames == speaker_partition_taps);
static_assert(speaker_partition_count == 2, "the accumulator ring has two slots");

constexpr float centre_gain = 1.15f;  // applied twice: 1.3225 in all
constexpr float side_gain = 1.08f;

// Floats of the one aligned block that holds every buffer: complex buffers count twice. Every
// size is a multiple of 16 floats, so each buffer starts 64-byte aligned.
constexpr int32_t memory_floats =
    2 * (2 * fft_size)                  // side spectra
    + 2 * fft_size                      // side_out_left, side_out_right
    + 2 * (2 * speaker_spectrum_length) // acc_left, acc_right
    + 3 * (2 * fft_size)                // split and centre spectra
    + 6 * fft_size                      // overlap buffers
    + block_frames                      // sqrt_hann
    + 3 * (2 * block_frames)            // centre_buffer, shifted_block, previous_block
    + 3 * split_output                  // previous_out_a, out_b, out_a
    + 2 * block_frames;                 // block

int32_t checked_frames(int32_t frames) {
    if (frames < 1 || frames > block_frames) {
        throw std::invalid_argument("crosstalk_canceller: frames must be 1 to 1024");
    }
    return frames;
}

using spectrum_set = std::array<processing_setup::spectrum_value*, speaker_angle_count>;

const processing_setup::spectrum_value* const* prepared(const spectrum_set& set) {
    for (const auto* spectrum : set) {
        if (spectrum == nullptr) {
            throw std::invalid_argument("crosstalk_canceller: the speaker filters are not prepared");
        }
    }
    return set.data();
}

}  // namespace

crosstalk_canceller::crosstalk_canceller(int32_t frames_per_call, const processing_setup& setup)
    : frames(checked_frames(frames_per_call)),
      speaker_t1(prepared(setup.speaker_t1)),
      speaker_t2(prepared(setup.speaker_t2)),
      speaker_t4(prepared(setup.speaker_t4)),
      speaker_t3(prepared(setup.speaker_t3)),
      memory(make_zeroed_f32(memory_floats)),
      fft(fft_size, false),
      input_fifo(2, fifo_capacity),
      output_fifo(2, fifo_capacity) {
    float* next = memory.get();
    auto take_f32 = [&next](int32_t n) {
        float* p = next;
        next += n;
        return p;
    };
    auto take_c32 = [&take_f32](int32_t n) {
        return reinterpret_cast<complex_f32*>(take_f32(2 * n));
    };
    side_spectrum_left = take_c32(fft_size);
    side_spectrum_right = take_c32(fft_size);
    side_out_left = take_f32(fft_size);
    side_out_right = take_f32(fft_size);
    acc_left = take_c32(speaker_spectrum_length);
    acc_right = take_c32(speaker_spectrum_length);
    split_spectrum_left = take_c32(fft_size);
    split_spectrum_right = take_c32(fft_size);
    centre_spectrum = take_c32(fft_size);
    overlap_b_left = take_f32(fft_size);
    overlap_b_right = take_f32(fft_size);
    overlap_b_centre = take_f32(fft_size);
    overlap_a_left = take_f32(fft_size);
    overlap_a_right = take_f32(fft_size);
    overlap_a_centre = take_f32(fft_size);
    sqrt_hann = take_f32(block_frames);
    centre_buffer = take_f32(2 * block_frames);
    shifted_block = take_f32(2 * block_frames);
    previous_block = take_f32(2 * block_frames);
    previous_out_a = take_f32(split_output);
    out_b = take_f32(split_output);
    out_a = take_f32(split_output);
    block = take_f32(2 * block_frames);

    for (int32_t i = 0; i < block_frames; ++i) {
        const float phase = 6.2831855f * static_cast<float>(i) / static_cast<float>(block_frames);
        sqrt_hann[i] = std::sqrt(0.5f * (1.0f - std::cos(phase)));
    }
}

crosstalk_canceller::~crosstalk_canceller() = default;

void crosstalk_canceller::process(const float* in, float* out, int32_t half_span_deg) {
    input_fifo.write(in, frames);
    if (input_fifo.read(block, block_frames) == block_frames) {
        process_block(half_span_deg);
        output_fifo.write(block, block_frames);
    }
    if (output_fifo.read(out, frames) == 0) vector_zero_f32(out, 2 * frames);
}

void crosstalk_canceller::process_block(int32_t half_span_deg) {
    int32_t row = half_span_deg;
    // The control admits 0 to 89 only; the clamp merely keeps a table row in reach.
    if (row < 0) row = 0;
    if (row >= speaker_angle_count) row = speaker_angle_count - 1;

    split_centre(block);
    fft.forward(block, block_frames, side_spectrum_left, fft_size);
    fft.forward(block + block_frames, block_frames, side_spectrum_right, fft_size);

    for (int32_t j = 0; j < speaker_partition_count; ++j) {
        const int32_t a = fft_size * j;
        const int32_t s = (fft_size * j + acc_position) % speaker_spectrum_length;
        vector_add_product_c32(side_spectrum_left, speaker_t1[row] + a, acc_left + s, fft_size);
        vector_add_product_c32(side_spectrum_left, speaker_t2[row] + a, acc_right + s, fft_size);
        vector_add_product_c32(side_spectrum_right, speaker_t3[row] + a, acc_left + s, fft_size);
        vector_add_product_c32(side_spectrum_right, speaker_t4[row] + a, acc_right + s, fft_size);
    }
    fft.inverse_add(acc_left + acc_position, side_out_left, fft_size);
    fft.inverse_add(acc_right + acc_position, side_out_right, fft_size);
    vector_copy_f32(side_out_left, block, block_frames);
    vector_copy_f32(side_out_right, block + block_frames, block_frames);
    vector_shift_left_f32(side_out_left, block_frames, fft_size);
    vector_shift_left_f32(side_out_right, block_frames, fft_size);
    vector_zero_c32(acc_left + acc_position, fft_size);
    vector_zero_c32(acc_right + acc_position, fft_size);
    acc_position = (acc_position + fft_size) % speaker_spectrum_length;

    add_centre();
}

void crosstalk_canceller::split_centre(float* stereo_block) {
    constexpr int32_t h = half_block;
    constexpr int32_t right = block_frames;  // offset of the right channel in a block
    constexpr int32_t centre = 2 * block_frames;  // offset of the centre in a split output
    vector_copy_f32(previous_block + h, shifted_block, h);
    vector_copy_f32(previous_block + right + h, shifted_block + right, h);
    vector_copy_f32(stereo_block, previous_block, 2 * block_frames);
    vector_copy_f32(stereo_block, shifted_block + h, h);
    vector_copy_f32(stereo_block + right, shifted_block + right + h, h);

    split_stream(overlap_a_left, overlap_a_right, overlap_a_centre, stereo_block, out_a);
    split_stream(overlap_b_left, overlap_b_right, overlap_b_centre, shifted_block, out_b);

    // Stream B's frame lies half a block before stream A's; their squared windows sum to one.
    vector_add_f32(previous_out_a + h, out_b, stereo_block, h);
    vector_add_f32(previous_out_a + right + h, out_b + right, stereo_block + right, h);
    vector_add_f32(previous_out_a + centre + h, out_b + centre, centre_buffer + block_frames, h);
    vector_add_f32(out_b + h, out_a, stereo_block + h, h);
    vector_add_f32(out_b + right + h, out_a + right, stereo_block + right + h, h);
    vector_add_f32(out_b + centre + h, out_a + centre, centre_buffer + block_frames + h, h);
    vector_copy_f32(out_a, previous_out_a, split_output);
}

void crosstalk_canceller::split_stream(float* overlap_left, float* overlap_right,
                                       float* overlap_centre, float* input, float* output) {
    constexpr int32_t right = block_frames;
    constexpr int32_t centre = 2 * block_frames;
    vector_mul_inplace_f32(sqrt_hann, input, block_frames);
    vector_mul_inplace_f32(sqrt_hann, input + right, block_frames);
    fft.forward(input, block_frames, split_spectrum_left, fft_size);
    fft.forward(input + right, block_frames, split_spectrum_right, fft_size);
    stereo_centre_split(split_spectrum_left, split_spectrum_right, centre_spectrum, fft_size);
    fft.inverse_add(split_spectrum_left, overlap_left, fft_size);
    fft.inverse_add(split_spectrum_right, overlap_right, fft_size);
    fft.inverse_add(centre_spectrum, overlap_centre, fft_size);
    vector_copy_f32(overlap_left, output, block_frames);
    vector_copy_f32(overlap_right, output + right, block_frames);
    vector_copy_f32(overlap_centre, output + centre, block_frames);
    vector_shift_left_f32(overlap_left, block_frames, fft_size);
    vector_shift_left_f32(overlap_right, block_frames, fft_size);
    vector_shift_left_f32(overlap_centre, block_frames, fft_size);
    vector_mul_inplace_f32(sqrt_hann, output, block_frames);
    vector_mul_inplace_f32(sqrt_hann, output + right, block_frames);
    vector_mul_inplace_f32(sqrt_hann, output + centre, block_frames);
}

void crosstalk_canceller::add_centre() {
    vector_scale_inplace_f32(centre_buffer, centre_gain, 2 * block_frames);
    vector_scale_inplace_f32(block, side_gain, 2 * block_frames);
    vector_add_inplace_f32(centre_buffer, block, block_frames);
    vector_add_inplace_f32(centre_buffer, block + block_frames, block_frames);
    vector_shift_left_f32(centre_buffer, block_frames, 2 * block_frames);
}

}  // namespace velmora
