#include "voice/rnnoise_denoiser.h"

#include <algorithm>
#include <stdexcept>

#include "denoise/denoiser_core.h"
#include "dsp/ring_buffer.h"
#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Scalings into and out of the denoiser's 16-bit sample range. The way back is the float nearest
// to 3.0518e-5, neither 1/32768 nor 1/32767.
constexpr float to_int16_range = 32768.0f;
constexpr float from_int16_range = 3.0518e-5f;
// What the frame denoiser sees at most: 6 dB over full scale. Its recurrent network latches on
// features far beyond the range it was made for: one frame of a host's garbage at the input
// chain's limit (80 dB over) left the talker's denoising about 20 % off for good, half a second
// of it at four times full scale still 7 %. Louder samples reach the output clipped at the bound;
// every sample within it passes unchanged.
constexpr float frame_sample_limit = 2.0f * to_int16_range;

// The library's recurrent denoiser core with its compiled-in model.
class standard_frame_denoiser final : public frame_denoiser {
public:
    float process_frame(float* out, const float* in) override {
        return core_.process_frame(out, in);
    }
    int last_period() const override { return core_.last_period(); }
    int latency_samples() const override { return denoiser_core::latency_samples; }
    void forget_held_audio() override { core_.forget_held_audio(); }

private:
    denoiser_core core_;
};

}  // namespace

rnnoise_denoiser::rnnoise_denoiser(int block_frames, int channels)
    : rnnoise_denoiser(block_frames, channels, std::make_unique<standard_frame_denoiser>()) {}

rnnoise_denoiser::rnnoise_denoiser(int block_frames, int channels,
                                   std::unique_ptr<frame_denoiser> core)
    : core_(std::move(core)),
      block_frames_(block_frames),
      channels_(channels),
      frame_buffer_(make_zeroed_f32(frame_size)),
      scaled_(make_zeroed_f32(frame_size)),
      input_fifo_(1, fifo_capacity),
      output_fifo_(1, fifo_capacity),
      dry_fifo_(1, fifo_capacity) {
    if (block_frames != 480 && block_frames != 512 && block_frames != 960 && block_frames != 1024) {
        throw std::invalid_argument("rnnoise_denoiser: block length must be 480, 512, 960 or 1024");
    }
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("rnnoise_denoiser: channels must be 1 or 2");
    if (!core_) throw std::invalid_argument("rnnoise_denoiser: no frame denoiser");
    dry_discard_ = make_zeroed_f32(block_frames);
    // Zeros for the frame denoiser's latency, and one block more when re-blocking, keep the dry
    // copy exactly as far behind as the output.
    dry_fifo_.write_zeros(dry_delay());
}

int rnnoise_denoiser::dry_delay() const {
    return core_->latency_samples() + (reblocks() ? block_frames_ : 0);
}

void rnnoise_denoiser::forget_held_audio() {
    core_->forget_held_audio();
    input_fifo_.clear();
    output_fifo_.clear();
    if (reblocks()) output_fifo_.write_zeros(block_frames_);
    dry_fifo_.clear();
    dry_fifo_.write_zeros(dry_delay());
}

void rnnoise_denoiser::delay_dry(const float* input, float* dry) {
    dry_fifo_.write(input, block_frames_);
    dry_fifo_.read(dry != nullptr ? dry : dry_discard_.get(), block_frames_);
}

float rnnoise_denoiser::process(float* input, float* output, float* dry) {
    float result = 0.0f;
    // The dry copy is taken before any frame is processed: output may be input. Calls without a
    // dry target feed the line too, so a later one gets the input of exactly its lag earlier.
    delay_dry(input, dry);
    if (block_frames_ == frame_size) {
        result = process_frame(input, output, frame_size);
    } else if (block_frames_ == 2 * frame_size) {
        result = process_frame(input, output, frame_size);
        const float second = process_frame(input + frame_size, output + frame_size, frame_size);
        if (second > result) result = second;
    } else {
        input_fifo_.write(input, block_frames_);
        while (input_fifo_.read(frame_buffer_.get(), frame_size) == frame_size) {
            const float v = process_frame(frame_buffer_.get(), frame_buffer_.get(), frame_size);
            if (v > result) result = v;
            output_fifo_.write(frame_buffer_.get(), frame_size);
        }
        // All or nothing: on the first call the FIFO holds less than a block and output stays as it
        // was.
        output_fifo_.read(output, block_frames_);
        if (channels_ == 2) vector_copy_f32(output, output + block_frames_, block_frames_);
    }
    if (channels_ > 1) vector_copy_f32(input, input + block_frames_, block_frames_);
    return result;
}

float rnnoise_denoiser::process_frame(const float* input, float* output, int count) {
    // Every caller passes one frame; the copy lets input and output be the same array.
    float* scaled = scaled_.get();
    vector_scale_f32(input, scaled, to_int16_range, frame_size);
    for (int i = 0; i < frame_size; ++i) {
        scaled[i] = std::clamp(scaled[i], -frame_sample_limit, frame_sample_limit);
    }
    const float result = core_->process_frame(output, scaled);
    vector_scale_inplace_f32(output, from_int16_range, count);
    return result;
}

std::int32_t rnnoise_denoiser::pitch_hz() const {
    const int period = core_->last_period();
    if (period <= 0) return 0;  // no frame yet: no pitch rather than a division by zero
    return static_cast<std::int32_t>(48000.0f / static_cast<float>(period));
}

}  // namespace velmora
