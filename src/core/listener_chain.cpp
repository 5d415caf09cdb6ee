/*
 * Turns a listener's queued source blocks into one host output block per call. process mixes
 * through the listener engine, then runs the crosstalk canceller when the device is a loudspeaker
 * and the stereo bypass is off, then the limiter and master gain. It folds to mono for one-channel
 * output, resamples from 48 kHz when the output rate differs, and converts into the host's format
 * and layout. flush clears the engine at once and raises an atomic flag, and the next process
 * resets the canceller, limiter and resampler under the chain's mutex. After the last block with
 * audio, a count of tail blocks keeps the chain running on silence so held audio plays out; once
 * it reaches zero the host gets silence and VLM_ERROR_NO_INPUT_AUDIO.
 */
#include "core/listener_chain.h"

#include "core/processing_setup.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/resampler.h"
#include "dsp/sample_format.h"
#include "spatial/crosstalk_canceller.h"
#include "spatial/listener_engine.h"

namespace velmora {

namespace {

// The mono fold of the stereo mix: (left + right) x 1/sqrt(2), as a float.
constexpr float mono_fold_gain = 0.70710677f;
// Mixing and all post-processing run at this rate, in blocks of frames48 frames; only the output
// resampler leaves it.
constexpr int32_t internal_rate_hz = 48000;
// The listener's limiter: a -0.2 dB ceiling with 0.2 ms of look-ahead.
constexpr float limiter_threshold_db = -0.2f;
constexpr float limiter_lookahead_ms = 0.2f;

}  // namespace

listener_chain::listener_chain(const processing_setup* setup, int32_t participant_id,
                               int32_t frames48)
    : configuration_(setup->configuration),
      participant_id_(participant_id),
      frames48_(frames48),
      speaker_tail_blocks_(crosstalk_canceller::tail_calls(frames48) + plain_tail_blocks) {
    engine_ = std::make_unique<listener_engine>(&setup->spatial, frames48_);
    // Holds the planar left block followed by the right block, and every post-processing step
    // works in place on it.
    output_block_ = make_zeroed_f32(2 * frames48_);
    speaker_processor_ = std::make_unique<crosstalk_canceller>(frames48_, setup->spatial);
    limiter_ = std::make_unique<lookahead_limiter>(limiter_threshold_db, limiter_lookahead_ms,
                                                   internal_rate_hz, 2, frames48_);
    limiter_->set_channels(2);
    const int32_t output_rate = configuration_.output_sampling_rate;
    // At a 48 kHz output no resampler exists, and has_resampler reports false.
    if (output_rate != internal_rate_hz) {
        output_resampler_ = std::make_unique<resampler>(internal_rate_hz, output_rate,
                                                        configuration_.output_number_channels,
                                                        configuration_.output_number_frames);
    }
}

listener_chain::~listener_chain() = default;

void listener_chain::flush() {
    engine_->clear_all();
    flush_requested_.store(true, std::memory_order_release);
}

void listener_chain::convert_output(void* buffer, sample_format format) {
    const float* block = output_block_.get();
    const int32_t frames = configuration_.output_number_frames;
    const int32_t channels = configuration_.output_number_channels;
    // Only stereo with the interleaved flag is interleaved. Mono or planar output is copied
    // straight, so 480 stereo frames give 480 left samples followed by 480 right samples.
    const bool interleaved_output = channels == 2 && configuration_.interleaved;
    const int32_t samples = frames * channels;
    switch (format) {
        case sample_format::i16: {
            auto* host = static_cast<int16_t*>(buffer);
            if (interleaved_output) {
                interleave_stereo_i16(block, host, frames);
            } else {
                convert_f32_to_i16(block, host, samples);
            }
            break;
        }
        case sample_format::f32: {
            auto* host = static_cast<float*>(buffer);
            if (interleaved_output) {
                interleave_stereo_f32(block, host, frames);
            } else {
                vector_copy_f32(block, host, samples);
            }
            break;
        }
        case sample_format::f64: {
            auto* host = static_cast<double*>(buffer);
            if (interleaved_output) {
                interleave_stereo_f64(block, host, frames);
            } else {
                convert_f32_to_f64(block, host, samples);
            }
            break;
        }
    }
}

int32_t listener_chain::process(void* buffer, sample_format format,
                                const control_values& controls) {
    // The listener's controls are read before the chain's mutex is taken; they come as a snapshot
    // from the caller.
    listener_params params;
    params.mixing_3d = controls[VLM_CONTROL_MIXING_3D_ENABLE] != 0;
    params.stereo_bypass = controls[VLM_CONTROL_STEREO_BYPASS_ENABLE] != 0;
    params.attenuation_db = controls[VLM_CONTROL_MIXING_3D_ATTENUATION];
    params.max_distance = controls[VLM_CONTROL_MIXING_3D_MAX_DISTANCE];
    params.reverb = controls[VLM_CONTROL_MIXING_3D_REVERB_ENABLE] != 0;

    std::lock_guard lock(mutex_);
    float* block = output_block_.get();

    // The relaxed load skips the atomic exchange on blocks with no flush pending. The acquire
    // exchange pairs with flush's release store and clears the flag exactly once per request.
    if (flush_requested_.load(std::memory_order_relaxed) &&
        flush_requested_.exchange(false, std::memory_order_acquire)) {
        speaker_processor_->reset();
        speaker_passed_over_ = false;
        limiter_->reset();
        if (output_resampler_) output_resampler_->forget_held_audio();
        // Cleared so that a flushed chain does not keep playing out silence from state that was
        // just dropped.
        tail_blocks_left_ = 0;
    }

    const bool speaker =
        !params.stereo_bypass && controls[VLM_CONTROL_DEVICE] == VLM_DEVICE_SPEAKER;
    // A non-zero mix means at least one source delivered. The tail is rearmed from this block's
    // device, so with a canceller tail of 3 calls, four silent blocks are still processed and the
    // fifth returns VLM_ERROR_NO_INPUT_AUDIO.
    if (engine_->mix(block, params) != 0) {
        tail_blocks_left_ = speaker ? speaker_tail_blocks_ : plain_tail_blocks;
    } else if (tail_blocks_left_ > 0) {
        // No source delivered, but the post-processing still holds audio: it plays out on time,
        // from the silent block the engine left.
        --tail_blocks_left_;
    } else {
        // The host gets silence in its own format, output_number_frames times channels samples,
        // while the post-processing state is left as it was.
        const int32_t samples =
            configuration_.output_number_frames * configuration_.output_number_channels;
        switch (format) {
            case sample_format::i16: vector_zero_i16(static_cast<int16_t*>(buffer), samples); break;
            case sample_format::f32: vector_zero_f32(static_cast<float*>(buffer), samples); break;
            case sample_format::f64: vector_zero_f64(static_cast<double*>(buffer), samples); break;
        }
        vlm_logger::get_logger()->log(
            DEBUG, "There was no input audio for this participant %i to process", participant_id_);
        return VLM_ERROR_NO_INPUT_AUDIO;
    }

    if (speaker) {
        // Audio it held from before the listener's blocks went past it is long out of date.
        if (speaker_passed_over_) speaker_processor_->reset();
        speaker_passed_over_ = false;
        speaker_processor_->process(block, block, controls[VLM_CONTROL_HALF_SPAN_ANGLE]);
    } else {
        // Set only on blocks that reached this point, so silent gaps that returned early do not
        // mark the canceller stale.
        speaker_passed_over_ = true;
    }
    // The stereo bypass skips the limiter and the master gain as well as the canceller.
    if (!params.stereo_bypass) {
        limiter_->process(block, block);
        // Master gain is a percentage: 100 gives 1.0 and no scaling pass, and 50 halves both
        // channels.
        const float master_gain = static_cast<float>(controls[VLM_CONTROL_MASTER_GAIN]) / 100.0f;
        if (master_gain != 1.0f) vector_scale_inplace_f32(block, master_gain, 2 * frames48_);
    }
    if (configuration_.output_number_channels == 1) {
        // Folds left and right into one block at about 0.707 each, before resampling, so the
        // resampler sees one channel.
        downmix_to_mono(block, mono_fold_gain, frames48_);
    }
    // Resamples in place from 48 kHz to the output rate, so the block holds output_number_frames
    // frames before conversion.
    if (output_resampler_) output_resampler_->process(block, block);
    convert_output(buffer, format);
    return VLM_ERROR_NONE;
}

}  // namespace velmora
