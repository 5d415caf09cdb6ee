/*
 * Runs one talker's input block in place in a single planar buffer: conversion, an optional stereo
 * fold, resampling to 48 kHz, then the voice stages. The constructor builds every stage up front,
 * so process allocates nothing, and process expects the caller to hold mutex(). Each call first
 * takes the gap flag, then converts and sanitises the host samples and derives the switches from
 * the controls. It then runs noise suppression, whose voice estimate feeds the equaliser and gain
 * control, followed by the equaliser, gain control and de-esser. A stage skipped in earlier blocks
 * is reset before it runs again, and every stage is reset after a gap.
 */
#include "core/talker_chain.h"

#include <cmath>

#include "base/velmora_exception.h"
#include "dsp/sample_format.h"

namespace velmora {

namespace {

// The resampler is built only when the input rate differs from this, and every voice stage is
// built at this rate.
constexpr int32_t internal_rate_hz = 48000;

// 80 dB over full scale. Host samples beyond it (infinities included) are clamped and NaN becomes
// 0, so that no filter or delay line downstream keeps a poisoned state for ever.
constexpr float host_sample_limit = 1.0e4f;

// For example, 3e5 becomes 1e4, -infinity becomes -1e4, and NaN becomes 0; finite values inside
// the limit pass unchanged.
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

}  // namespace

talker_chain::talker_chain(const participant_configuration& configuration, bool interleaved,
                           int32_t input_frames, int32_t frames48)
    : channels_(configuration.input_number_channels),
      interleaved_(interleaved),
      input_frames_(input_frames),
      frames48_(frames48),
      input_block_(make_zeroed_f32(channels_ * frames48)) {
    const int32_t rate = configuration.input_sampling_rate;
    if (rate != internal_rate_hz) {
        // Fed input_frames per channel at that stride, which is one more than the resampler's own
        // quotient in the 683-frame configuration (32 kHz).
        input_resampler_ = std::make_unique<resampler>(rate, internal_rate_hz, channels_, frames48_,
                                                       input_frames_);
    }
    // The voice objects, in this order.
    noise_suppressor_ = std::make_unique<noise_suppressor>(frames48_, channels_);
    gain_control_ = std::make_unique<agc>(channels_, frames48_);
    de_esser_ = std::make_unique<de_esser>(internal_rate_hz, channels_, frames48_);
    equaliser_ = std::make_unique<auto_eq>(internal_rate_hz, channels_, frames48_);
}

talker_chain::~talker_chain() = default;

void talker_chain::convert_input(const void* buffer, sample_format format) {
    float* block = input_block_.get();
    const int32_t channels = channels_;
    // Only two-channel input marked interleaved is split into planar halves; any other input is
    // converted in its given order.
    const bool interleaved_input = channels == 2 && interleaved_;
    // For example, 480 frames of stereo make 960 samples.
    const int32_t samples = input_frames_ * channels;
    switch (format) {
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
        case sample_format::f64: {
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

void talker_chain::forget_held_audio() {
    if (input_resampler_) input_resampler_->forget_held_audio();
    noise_suppressor_->forget_held_audio();
    equaliser_->forget_held_audio();
    gain_control_->forget_held_audio();
    de_esser_->forget_held_audio();
}

void talker_chain::process(const void* buffer, sample_format format,
                           const control_values& controls) {
    if (buffer == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_DATA_NULL, "input buffer not initialized");
    }
    // Audio the stages held from before a gap would be heard late: the talker starts afresh.
    if (gap_.load(std::memory_order_relaxed) && gap_.exchange(false, std::memory_order_relaxed)) {
        forget_held_audio();
    }
    convert_input(buffer, format);

    // The switches of this block.
    const bool bypass = controls[VLM_CONTROL_STEREO_BYPASS_ENABLE] != 0;
    const bool noise = !bypass && controls[VLM_CONTROL_ANC_ENABLE] != 0;
    // The control is a percentage, so 50 gives a mix of 0.5.
    const double mix = controls[VLM_CONTROL_ANC_MIX] / 100.0;
    const bool high = controls[VLM_CONTROL_ANC_HIGH] != 0;
    const bool gain = !bypass && controls[VLM_CONTROL_AGC_ENABLE] != 0;
    const bool eq = !bypass && controls[VLM_CONTROL_AUTO_EQ_ENABLE] != 0;
    const bool spatial = !bypass && controls[VLM_CONTROL_MIXING_3D_ENABLE] != 0;
    // Stereo is folded to one channel only when some stage will run.
    const bool folded = channels_ == 2 && (noise || gain || eq || spatial);

    float* block = input_block_.get();
    // The stereo fold runs at the input rate, before resampling.
    if (folded) downmix_to_mono(block, 0.5f, input_frames_);
    if (input_resampler_) input_resampler_->process(block, block);

    // estimate_only still supplies the voice estimate that the gain control and the equaliser need
    // when noise reduction itself is off.
    const noise_suppression_mode suppression =
        noise ? (high ? noise_suppression_mode::high_quality : noise_suppression_mode::standard)
        : gain || eq ? noise_suppression_mode::estimate_only
                     : noise_suppression_mode::off;
    const voice_estimate voice = noise_suppressor_->process(block, suppression, mix);
    const float voice_probability = voice.voice_probability;
    // Called every block, even when the stage is off, so the pass-over sees the skipped blocks; a
    // true answer clears the stage before it processes.
    if (equaliser_pass_over_.runs_again(eq)) equaliser_->forget_held_audio();
    if (gain_control_pass_over_.runs_again(gain)) gain_control_->forget_held_audio();
    if (de_esser_pass_over_.runs_again(gain || eq)) de_esser_->forget_held_audio();
    if (eq) {
        equaliser_->process(block, block, voice_probability, static_cast<float>(voice.pitch_hz));
    }
    if (gain) gain_control_->process(block, voice_probability);
    // The de-esser runs whenever the gain control or the equaliser does.
    if (gain || eq) de_esser_->process(block, block);
    // Rebuilds two planar channels at the 48 kHz frame count, matching the layout block()
    // promises.
    if (folded) upmix_to_stereo(block, 1.0f, frames48_);
}

}  // namespace velmora
