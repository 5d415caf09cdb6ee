#include "core/talker_chain.h"

#include <cmath>

#include "base/velmora_exception.h"
#include "dsp/sample_format.h"

namespace velmora {

namespace {

constexpr int32_t internal_rate_hz = 48000;
// Room for the dry copy of any block of the noise-suppression paths, per channel.
constexpr int32_t dry_frames_per_channel = 4096;

aligned_f32 zeroed_floats(int32_t n) {
    aligned_f32 block = make_aligned_f32(n);
    vector_zero_f32(block.get(), n);
    return block;
}

// 80 dB over full scale. Host samples beyond it (infinities included) are clamped and NaN becomes
// 0, so that no filter or delay line downstream keeps a poisoned state for ever.
constexpr float host_sample_limit = 1.0e4f;

void sanitise_host_samples(float* samples, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float x = samples[i];
        if (std::isnan(x)) {
            samples[i] = 0.0f;
        } else if (x > host_sample_limit) {
            samples[i] = host_sample_limit;
        } else if (x < -host_sample_limit) {
            samples[i] = -host_sample_limit;
        }
    }
}

// The noise-suppression mix on channel 0: g x processed + (1 - g) x dry, with g = mix^0.602
// (mix 1 gives the processed signal alone, 0 the dry signal alone, 0.5 about 0.65884).
[[maybe_unused]] void mix_with_dry(float* block, const float* dry, double mix, int32_t frames) {
    const double g = std::pow(mix, 0.602);
    vector_scale_inplace_f32(block, static_cast<float>(g), frames);
    vector_add_scaled_f32(dry, static_cast<float>(1.0 - g), block, frames);
}

}  // namespace

talker_chain::talker_chain(const participant_configuration& configuration, bool interleaved,
                           int32_t input_frames, int32_t frames48)
    : channels_(configuration.input_number_channels),
      interleaved_(interleaved),
      input_frames_(input_frames),
      frames48_(frames48),
      scratch_block_(zeroed_floats(2 * frames48)),
      dry_buffer_(zeroed_floats(channels_ * dry_frames_per_channel)),
      input_block_(zeroed_floats(channels_ * frames48)) {
    const int32_t rate = configuration.input_sampling_rate;
    if (rate != internal_rate_hz) {
        // Fed input_frames per channel at that stride, which is one more than the resampler's own
        // quotient in the 683-frame configuration (32 kHz).
        input_resampler_ = std::make_unique<resampler>(rate, internal_rate_hz, channels_,
                                                       frames48_, input_frames_);
    }
    // The voice objects, in this order.
    denoiser_ = std::make_unique<rnnoise_denoiser>(frames48_, channels_);
    high_denoiser_ = std::make_unique<anc_high_denoiser>(internal_rate_hz, channels_, frames48_);
    gain_control_ = std::make_unique<agc>(channels_, frames48_);
    de_esser_ = std::make_unique<de_esser>(internal_rate_hz, channels_, frames48_);
    equaliser_ = std::make_unique<auto_eq>(internal_rate_hz, channels_, frames48_);
}

talker_chain::~talker_chain() = default;

void talker_chain::convert_input(const void* buffer, int32_t format) {
    float* block = input_block_.get();
    const int32_t channels = channels_;
    const bool interleaved_input = channels == 2 && interleaved_;
    const int32_t samples = input_frames_ * channels;
    switch (static_cast<sample_format>(format)) {
        case sample_format::i16: {
            const auto* host = static_cast<const int16_t*>(buffer);
            if (interleaved_input) {
                deinterleave_stereo_i16(host, block, input_frames_);
            } else {
                convert_i16_to_f32(host, block, samples);
            }
            break;
        }
        case sample_format::f32: {
            const auto* host = static_cast<const float*>(buffer);
            if (interleaved_input) {
                deinterleave_stereo_f32(host, block, input_frames_);
            } else {
                vector_copy_f32(host, block, samples);
            }
            break;
        }
        default: {
            const auto* host = static_cast<const double*>(buffer);
            if (interleaved_input) {
                deinterleave_stereo_f64(host, block, input_frames_);
            } else {
                convert_f64_to_f32(host, block, samples);
            }
            break;
        }
    }
    // The planar channel 1 of an input block starts at input_frames; after resampling at frames48.
    sanitise_host_samples(block, samples);
}

void talker_chain::process(const void* buffer, int32_t format, const control_values& controls) {
    if (buffer == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_DATA_NULL, "input buffer not initialized");
    }
    convert_input(buffer, format);

    // The switches of this block.
    const bool bypass = controls[VLM_CONTROL_STEREO_BYPASS_ENABLE] != 0;
    const bool noise = !bypass && controls[VLM_CONTROL_ANC_ENABLE] != 0;
    const double mix = controls[VLM_CONTROL_ANC_MIX] / 100.0;
    const bool high = controls[VLM_CONTROL_ANC_HIGH] != 0;
    const bool gain = !bypass && controls[VLM_CONTROL_AGC_ENABLE] != 0;
    const bool eq = !bypass && controls[VLM_CONTROL_AUTO_EQ_ENABLE] != 0;
    const bool spatial = !bypass && controls[VLM_CONTROL_MIXING_3D_ENABLE] != 0;
    const bool folded = channels_ == 2 && (noise || gain || eq || spatial);

    float* block = input_block_.get();
    // The stereo fold runs at the input rate, before resampling.
    if (folded) downmix_to_mono(block, 0.5f, input_frames_);
    if (input_resampler_) input_resampler_->process(block, block);

    // Voice-activity probability of this block: 1 unless the denoiser runs.
    float voice_probability = 1.0f;
    if (noise) {
        if (high) {
            // The front end replaces the block and writes its delayed dry copy; the standard
            // denoiser then runs on the cleaned block for its voice-activity estimate only.
            high_denoiser_->process(block, block, dry_buffer_.get(), mix > 0.0);
            voice_probability = denoiser_->process(block, scratch_block_.get(), nullptr);
        } else {
            voice_probability = denoiser_->process(block, block, dry_buffer_.get());
        }
        mix_with_dry(block, dry_buffer_.get(), mix, frames48_);
    } else if (gain || eq) {
        // The denoiser runs for its voice-activity estimate and pitch only.
        voice_probability = denoiser_->process(block, scratch_block_.get(), nullptr);
    }
    if (eq) {
        // The pitch is read after the denoiser ran in this block.
        equaliser_->process(block, block, voice_probability,
                            static_cast<float>(denoiser_->pitch_hz()));
    }
    if (gain) gain_control_->process(block, voice_probability);
    if (gain || eq) de_esser_->process(block, block);
    if (folded) upmix_to_stereo(block, 1.0f, frames48_);
}

}  // namespace velmora
