// The listener's side of a participant: the mix of its sources, post-processed and converted into
// one host block.
#include "core/participant.h"
#include "base/velmora_exception.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/resampler.h"
#include "dsp/sample_format.h"
#include "spatial/crosstalk_canceller.h"
#include "spatial/listener_engine.h"

namespace velmora {

namespace {

// The mono fold of the stereo mix: (left + right) x 1/sqrt(2), as a float.
constexpr float mono_fold_gain = 0.70710677f;

}  // namespace

void participant::convert_output(void* buffer, int32_t format) {
    const float* block = output_block_.get();
    const int32_t frames = library_configuration_.output_number_frames;
    const int32_t channels = library_configuration_.output_number_channels;
    const bool interleaved_output = channels == 2 && library_configuration_.interleaved;
    const int32_t samples = frames * channels;
    switch (static_cast<sample_format>(format)) {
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
        default: {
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

int32_t participant::process_output(void* buffer, int32_t format) {
    if (type() == VLM_PARTICIPANT_SOURCE_ONLY) {
        throw velmora_exception(ERROR, VLM_ERROR_PARTICIPANT_TYPE,
                                "Participant %i has no output because it is source only", id_);
    }
    if (!engine_) {
        throw velmora_exception(ERROR, VLM_ERROR_HANDLE_NULL, "your listener engine is null");
    }
    if (buffer == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_DATA_NULL, "your output buffer is not initialized");
    }
    std::lock_guard lock(output_mutex_);
    const bool bypass = get_control(VLM_CONTROL_STEREO_BYPASS_ENABLE) != 0;
    float* block = output_block_.get();

    if (engine_->mix(block) == 0) {
        const int32_t samples = library_configuration_.output_number_frames *
                                library_configuration_.output_number_channels;
        switch (static_cast<sample_format>(format)) {
            case sample_format::i16: vector_zero_i16(static_cast<int16_t*>(buffer), samples); break;
            case sample_format::f32: vector_zero_f32(static_cast<float*>(buffer), samples); break;
            default: vector_zero_f64(static_cast<double*>(buffer), samples); break;
        }
        vlm_logger::get_logger()->log(DEBUG,
                                      "There was no input audio for this participant %i to process",
                                      id_);
        return VLM_ERROR_NO_INPUT_AUDIO;
    }

    if (!bypass) {
        if (get_control(VLM_CONTROL_DEVICE) == VLM_DEVICE_SPEAKER) {
            speaker_processor_->process(block, block);
        }
        limiter_->process(block, block);
        const float master_gain = static_cast<float>(get_control(VLM_CONTROL_MASTER_GAIN)) / 100.0f;
        if (master_gain != 1.0f) vector_scale_inplace_f32(block, master_gain, 2 * frames48_);
    }
    if (library_configuration_.output_number_channels == 1) {
        downmix_to_mono(block, mono_fold_gain, frames48_);
    }
    if (output_resampler_) output_resampler_->process(block, block);
    convert_output(buffer, format);
    return VLM_ERROR_NONE;
}

}  // namespace velmora
