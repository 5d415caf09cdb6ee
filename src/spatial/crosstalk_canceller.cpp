#include "spatial/crosstalk_canceller.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numeric>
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

int32_t checked_frames(int32_t frames) {
    if (frames < 1 || frames > block_frames) {
        throw std::invalid_argument("crosstalk_canceller: frames must be 1 to 1024");
    }
    return frames;
}

// Silence that the output FIFO starts with: the fewest whole calls' worth for which no later read
// finds fewer than `frames` processed frames waiting. Blocks of 1024 arrive when the calls' total
// passes a multiple of 1024, so the output may run short by up to 1024 - gcd(frames, 1024) frames;
// a whole number of calls keeps each call's output aligned with the processed stream.
int32_t output_latency(int32_t frames) {
    const int32_t shortfall = block_frames - std::gcd(frames, block_frames);
    return (shortfall + frames - 1) / frames * frames;
}

// The output FIFO holds the latency and at most one block and one call more.
int32_t output_fifo_capacity(int32_t frames) {
    return static_cast<int32_t>(std::bit_ceil(
        static_cast<uint32_t>(std::max(fifo_capacity, output_latency(frames) + frames))));
}

const spatial_setup::speaker_spectra& prepared(const spatial_setup::speaker_spectra& set) {
    for (const aligned_c32& spectrum : set) {
        if (spectrum == nullptr) {
            throw std::invalid_argument(
                "crosstalk_canceller: the speaker filters are not prepared");
        }
    }
    return set;
}

}  // namespace

crosstalk_canceller::crosstalk_canceller(int32_t frames_per_call, const spatial_setup& setup)
    : frames(checked_frames(frames_per_call)),
      speaker_t1(prepared(setup.speaker_t1)),
      speaker_t2(prepared(setup.speaker_t2)),
      speaker_t4(prepared(setup.speaker_t4)),
      speaker_t3(prepared(setup.speaker_t3)),
      fft(fft_size, false),
      input_fifo(2, fifo_capacity),
      output_fifo(2, output_fifo_capacity(frames)) {
    side_spectrum_left = make_zeroed_c32(fft_size);
    side_spectrum_right = make_zeroed_c32(fft_size);
    side_out_left = make_zeroed_f32(fft_size);
    side_out_right = make_zeroed_f32(fft_size);
    acc_left = make_zeroed_c32(speaker_spectrum_length);
    acc_right = make_zeroed_c32(speaker_spectrum_length);
    split_spectrum_left = make_zeroed_c32(fft_size);
    split_spectrum_right = make_zeroed_c32(fft_size);
    centre_spectrum = make_zeroed_c32(fft_size);
    overlap_b_left = make_zeroed_f32(fft_size);
    overlap_b_right = make_zeroed_f32(fft_size);
    overlap_b_centre = make_zeroed_f32(fft_size);
    overlap_a_left = make_zeroed_f32(fft_size);
    overlap_a_right = make_zeroed_f32(fft_size);
    overlap_a_centre = make_zeroed_f32(fft_size);
    sqrt_hann = make_zeroed_f32(block_frames);
    centre_buffer = make_zeroed_f32(2 * block_frames);
    shifted_block = make_zeroed_f32(2 * block_frames);
    previous_block = make_zeroed_f32(2 * block_frames);
    previous_out_a = make_zeroed_f32(split_output);
    out_b = make_zeroed_f32(split_output);
    out_a = make_zeroed_f32(split_output);
    block = make_zeroed_f32(2 * block_frames);

    for (int32_t i = 0; i < block_frames; ++i) {
        const float phase = 6.2831855f * static_cast<float>(i) / static_cast<float>(block_frames);
        sqrt_hann[i] = std::sqrt(0.5f * (1.0f - std::cos(phase)));
    }
    prime_output();
}

crosstalk_canceller::~crosstalk_canceller() = default;

void crosstalk_canceller::prime_output() {
    // A fixed latency from the first call: output that started as soon as one call's worth was
    // waiting would run dry later (with 480-frame calls at the 17th) and drop a block mid-stream.
    // The silence is written from the zeroed block, at most 1024 frames at a time.
    vector_zero_f32(block.get(), 2 * block_frames);
    for (int32_t left = output_latency(frames); left > 0; left -= block_frames) {
        output_fifo.write(block.get(), std::min(left, block_frames));
    }
}

int32_t crosstalk_canceller::tail_calls(int32_t frames) {
    // A frame waits up to a block in each FIFO and the output's latency besides; once in a block
    // it reaches half a block (split delay) plus a block (split overlap) plus two blocks (the
    // sides' filters) plus a block (the centre's delay) further.
    const int32_t held = 2 * block_frames + output_latency(frames) + half_block + 4 * block_frames;
    return (held + frames - 1) / frames;
}

void crosstalk_canceller::reset() {
    input_fifo.clear();
    output_fifo.clear();
    for (aligned_f32* buffer :
         {&side_out_left, &side_out_right, &overlap_b_left, &overlap_b_right, &overlap_b_centre,
          &overlap_a_left, &overlap_a_right, &overlap_a_centre}) {
        vector_zero_f32(buffer->get(), fft_size);
    }
    vector_zero_c32(acc_left.get(), speaker_spectrum_length);
    vector_zero_c32(acc_right.get(), speaker_spectrum_length);
    acc_position = 0;
    vector_zero_f32(centre_buffer.get(), 2 * block_frames);
    vector_zero_f32(previous_block.get(), 2 * block_frames);
    vector_zero_f32(previous_out_a.get(), split_output);
    prime_output();
}

void crosstalk_canceller::process(const float* in, float* out, int32_t half_span_deg) {
    input_fifo.write(in, frames);
    if (input_fifo.read(block.get(), block_frames) == block_frames) {
        process_block(half_span_deg);
        output_fifo.write(block.get(), block_frames);
    }
    if (output_fifo.read(out, frames) == 0) vector_zero_f32(out, 2 * frames);
}

void crosstalk_canceller::process_block(int32_t half_span_deg) {
    int32_t row = half_span_deg;
    // The control admits 0 to 89 only; the clamp merely keeps a table row in reach.
    if (row < 0) row = 0;
    if (row >= speaker_angle_count) row = speaker_angle_count - 1;

    split_centre(block.get());
    fft.forward(block.get(), block_frames, side_spectrum_left.get(), fft_size);
    fft.forward(block.get() + block_frames, block_frames, side_spectrum_right.get(), fft_size);

    for (int32_t j = 0; j < speaker_partition_count; ++j) {
        const int32_t a = fft_size * j;
        const int32_t s = (fft_size * j + acc_position) % speaker_spectrum_length;
        vector_add_product_c32(side_spectrum_left.get(), speaker_t1[row].get() + a,
                               acc_left.get() + s, fft_size);
        vector_add_product_c32(side_spectrum_left.get(), speaker_t2[row].get() + a,
                               acc_right.get() + s, fft_size);
        vector_add_product_c32(side_spectrum_right.get(), speaker_t3[row].get() + a,
                               acc_left.get() + s, fft_size);
        vector_add_product_c32(side_spectrum_right.get(), speaker_t4[row].get() + a,
                               acc_right.get() + s, fft_size);
    }
    fft.inverse_add(acc_left.get() + acc_position, side_out_left.get(), fft_size);
    fft.inverse_add(acc_right.get() + acc_position, side_out_right.get(), fft_size);
    vector_copy_f32(side_out_left.get(), block.get(), block_frames);
    vector_copy_f32(side_out_right.get(), block.get() + block_frames, block_frames);
    vector_shift_left_f32(side_out_left.get(), block_frames, fft_size);
    vector_shift_left_f32(side_out_right.get(), block_frames, fft_size);
    vector_zero_c32(acc_left.get() + acc_position, fft_size);
    vector_zero_c32(acc_right.get() + acc_position, fft_size);
    acc_position = (acc_position + fft_size) % speaker_spectrum_length;

    add_centre();
}

void crosstalk_canceller::split_centre(float* stereo_block) {
    constexpr int32_t h = half_block;
    constexpr int32_t right = block_frames;       // offset of the right channel in a block
    constexpr int32_t centre = 2 * block_frames;  // offset of the centre in a split output
    vector_copy_f32(previous_block.get() + h, shifted_block.get(), h);
    vector_copy_f32(previous_block.get() + right + h, shifted_block.get() + right, h);
    vector_copy_f32(stereo_block, previous_block.get(), 2 * block_frames);
    vector_copy_f32(stereo_block, shifted_block.get() + h, h);
    vector_copy_f32(stereo_block + right, shifted_block.get() + right + h, h);

    split_stream(overlap_a_left.get(), overlap_a_right.get(), overlap_a_centre.get(), stereo_block,
                 out_a.get());
    split_stream(overlap_b_left.get(), overlap_b_right.get(), overlap_b_centre.get(),
                 shifted_block.get(), out_b.get());

    // Stream B's frame lies half a block before stream A's; their squared windows sum to one.
    vector_add_f32(previous_out_a.get() + h, out_b.get(), stereo_block, h);
    vector_add_f32(previous_out_a.get() + right + h, out_b.get() + right, stereo_block + right, h);
    vector_add_f32(previous_out_a.get() + centre + h, out_b.get() + centre,
                   centre_buffer.get() + block_frames, h);
    vector_add_f32(out_b.get() + h, out_a.get(), stereo_block + h, h);
    vector_add_f32(out_b.get() + right + h, out_a.get() + right, stereo_block + right + h, h);
    vector_add_f32(out_b.get() + centre + h, out_a.get() + centre,
                   centre_buffer.get() + block_frames + h, h);
    vector_copy_f32(out_a.get(), previous_out_a.get(), split_output);
}

void crosstalk_canceller::split_stream(float* overlap_left, float* overlap_right,
                                       float* overlap_centre, float* input, float* output) {
    constexpr int32_t right = block_frames;
    constexpr int32_t centre = 2 * block_frames;
    vector_mul_inplace_f32(sqrt_hann.get(), input, block_frames);
    vector_mul_inplace_f32(sqrt_hann.get(), input + right, block_frames);
    fft.forward(input, block_frames, split_spectrum_left.get(), fft_size);
    fft.forward(input + right, block_frames, split_spectrum_right.get(), fft_size);
    stereo_centre_split(split_spectrum_left.get(), split_spectrum_right.get(),
                        centre_spectrum.get(), fft_size);
    fft.inverse_add(split_spectrum_left.get(), overlap_left, fft_size);
    fft.inverse_add(split_spectrum_right.get(), overlap_right, fft_size);
    fft.inverse_add(centre_spectrum.get(), overlap_centre, fft_size);
    vector_copy_f32(overlap_left, output, block_frames);
    vector_copy_f32(overlap_right, output + right, block_frames);
    vector_copy_f32(overlap_centre, output + centre, block_frames);
    vector_shift_left_f32(overlap_left, block_frames, fft_size);
    vector_shift_left_f32(overlap_right, block_frames, fft_size);
    vector_shift_left_f32(overlap_centre, block_frames, fft_size);
    vector_mul_inplace_f32(sqrt_hann.get(), output, block_frames);
    vector_mul_inplace_f32(sqrt_hann.get(), output + right, block_frames);
    vector_mul_inplace_f32(sqrt_hann.get(), output + centre, block_frames);
}

void crosstalk_canceller::add_centre() {
    vector_scale_inplace_f32(centre_buffer.get(), centre_gain, 2 * block_frames);
    vector_scale_inplace_f32(block.get(), side_gain, 2 * block_frames);
    vector_add_inplace_f32(centre_buffer.get(), block.get(), block_frames);
    vector_add_inplace_f32(centre_buffer.get(), block.get() + block_frames, block_frames);
    vector_shift_left_f32(centre_buffer.get(), block_frames, 2 * block_frames);
}

}  // namespace velmora
