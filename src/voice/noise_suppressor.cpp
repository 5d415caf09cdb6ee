#include "voice/noise_suppressor.h"

#include <cmath>
#include <cstddef>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr int32_t internal_rate_hz = 48000;
// Room for the dry copy of any block of the suppressing paths, per channel.
constexpr int32_t dry_frames_per_channel = 4096;

// The noise-suppression mix on channel 0: g x processed + (1 - g) x dry, with g = mix^0.602
// (mix 1 gives the processed signal alone, 0 the dry signal alone, 0.5 about 0.65884).
void mix_with_dry(float* block, const float* dry, double mix, int32_t frames) {
    const double g = std::pow(mix, 0.602);
    // Mix 1, the default: scaling by 1 and adding 0 x dry would change no value (at most the sign
    // of a zero), so the block stays as it is.
    if (g == 1.0) return;
    vector_scale_inplace_f32(block, static_cast<float>(g), frames);
    vector_add_scaled_f32(dry, static_cast<float>(1.0 - g), block, frames);
}

}  // namespace

noise_suppressor::noise_suppressor(int32_t frames, int32_t channels)
    : frames_(frames),
      channels_(channels),
      denoiser_(frames, channels),
      high_denoiser_(internal_rate_hz, channels, frames),
      scratch_block_(make_zeroed_f32(2 * frames)),
      dry_buffer_(make_zeroed_f32(channels * dry_frames_per_channel)) {}

void noise_suppressor::take_processed(float* block) const {
    for (int32_t c = 0; c < channels_; ++c) {
        vector_copy_f32(scratch_block_.get(), block + static_cast<std::ptrdiff_t>(c) * frames_,
                        frames_);
    }
}

void noise_suppressor::forget_held_audio() {
    denoiser_.forget_held_audio();
    high_denoiser_.forget_held_audio();
}

voice_estimate noise_suppressor::process(float* block, noise_suppression_mode mode, double mix) {
    if (denoiser_pass_over_.runs_again(mode != noise_suppression_mode::off)) {
        denoiser_.forget_held_audio();
    }
    if (high_denoiser_pass_over_.runs_again(mode == noise_suppression_mode::high_quality)) {
        high_denoiser_.forget_held_audio();
    }
    float voice_probability = 1.0f;
    // The suppressing paths process into a zeroed block rather than in place: at 512 and 1024
    // frames the denoiser and the front end have no output yet on their first call and leave their
    // target as it was. In place that would pass the unprocessed block, to be heard again,
    // processed, a block later; this way the call gives the silence the path's lag starts with.
    switch (mode) {
        case noise_suppression_mode::off: break;
        case noise_suppression_mode::estimate_only:
            voice_probability = denoiser_.process(block, scratch_block_.get(), nullptr);
            break;
        case noise_suppression_mode::standard:
            vector_zero_f32(scratch_block_.get(), 2 * frames_);
            voice_probability = denoiser_.process(block, scratch_block_.get(), dry_buffer_.get());
            take_processed(block);
            mix_with_dry(block, dry_buffer_.get(), mix, frames_);
            break;
        case noise_suppression_mode::high_quality:
            // The front end replaces the block and writes its delayed dry copy.
            vector_zero_f32(scratch_block_.get(), 2 * frames_);
            high_denoiser_.process(block, scratch_block_.get(), dry_buffer_.get(), mix > 0.0);
            take_processed(block);
            voice_probability = denoiser_.process(block, scratch_block_.get(), nullptr);
            mix_with_dry(block, dry_buffer_.get(), mix, frames_);
            break;
    }
    return {voice_probability, denoiser_.pitch_hz()};
}

}  // namespace velmora
