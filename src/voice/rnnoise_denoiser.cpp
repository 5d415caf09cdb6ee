#include "voice/rnnoise_denoiser.h"

#include <algorithm>
#include <stdexcept>

#include "denoise/denoiser_core.h"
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

rnnoise_denoiser::rnnoise_denoiser()
    : rnnoise_denoiser(std::make_unique<standard_frame_denoiser>()) {}

rnnoise_denoiser::rnnoise_denoiser(std::unique_ptr<frame_denoiser> core)
    : core_(std::move(core)), scaled_(make_zeroed_f32(frame_frames)) {
    if (!core_) throw std::invalid_argument("rnnoise_denoiser: no frame denoiser");
}

void rnnoise_denoiser::forget_held_audio() { core_->forget_held_audio(); }

float rnnoise_denoiser::process_frame(const float* input, float* output) {
    // The copy lets input and output be the same array.
    float* scaled = scaled_.get();
    vector_scale_f32(input, scaled, to_int16_range, frame_frames);
    for (int32_t i = 0; i < frame_frames; ++i) {
        scaled[i] = std::clamp(scaled[i], -frame_sample_limit, frame_sample_limit);
    }
    const float result = core_->process_frame(output, scaled);
    vector_scale_inplace_f32(output, from_int16_range, frame_frames);
    return result;
}

std::int32_t rnnoise_denoiser::pitch_hz() const {
    const int period = core_->last_period();
    if (period <= 0) return 0;  // no frame yet: no pitch rather than a division by zero
    return static_cast<std::int32_t>(48000.0f / static_cast<float>(period));
}

}  // namespace velmora
