#include "core/participant.h"

#include <new>

#include "core/processing_setup.h"
#include "base/velmora_exception.h"
#include "dsp/lookahead_limiter.h"
#include "dsp/resampler.h"
#include "spatial/crosstalk_canceller.h"
#include "spatial/listener_engine.h"

namespace velmora {

namespace {

constexpr int32_t internal_rate_hz = 48000;
// Room for the dry copy of any block of the noise-suppression paths, per channel.
constexpr int32_t dry_frames_per_channel = 4096;
// The listener's limiter: a -0.2 dB ceiling with 0.2 ms of look-ahead.
constexpr float limiter_threshold_db = -0.2f;
constexpr float limiter_lookahead_ms = 0.2f;

aligned_f32 zeroed_floats(int32_t n) {
    aligned_f32 block = make_aligned_f32(n);
    vector_zero_f32(block.get(), n);
    return block;
}

}  // namespace

participant::participant(const processing_setup* setup, int32_t id, const char* name,
                         participant_configuration configuration)
    : setup_(setup),
      id_(id),
      configuration_(configuration),
      library_configuration_(setup->configuration) {
    controls_.set_name(name);
    check_configuration();

    // Both products are formed in 64 bits: the rate comes from the host.
    const int64_t input_product = static_cast<int64_t>(configuration_.input_sampling_rate) *
                                  library_configuration_.output_number_frames;
    input_frames_ = static_cast<int32_t>(static_cast<float>(input_product) /
                                         static_cast<float>(library_configuration_.output_sampling_rate));
    frames48_ = frames_at_48k(library_configuration_.output_sampling_rate,
                              library_configuration_.output_number_frames);

    if (hears()) build_output_side();
    if (talks()) build_input_side();
}

participant::~participant() = default;

void participant::check_configuration() const {
    const int32_t channels = configuration_.input_number_channels;
    if (channels != 1 && channels != 2) {
        throw velmora_exception(ERROR, VLM_ERROR_NUM_CHANNELS,
                                "You provided %i but Velmora currently only supports 1 or 2 channel "
                                "input for new participants",
                                channels);
    }
    if (configuration_.type < VLM_PARTICIPANT_REGULAR ||
        configuration_.type > VLM_PARTICIPANT_LISTENER_ONLY) {
        throw velmora_exception(ERROR, VLM_ERROR_PARTICIPANT_TYPE,
                                "Must pick Regular, source only, or listener only for a new "
                                "participant");
    }
    const int32_t rate = configuration_.input_sampling_rate;
    const int32_t output_rate = library_configuration_.output_sampling_rate;
    const int64_t product =
        static_cast<int64_t>(rate) * library_configuration_.output_number_frames;
    // A rate of 0 or below has no whole number of frames per block either.
    if (rate <= 0 || product % output_rate != 0) {
        throw velmora_exception(ERROR, VLM_ERROR_SAMPLE_RATE,
                                "You provided %i but you must make input sampling rate an integer "
                                "ratio of the output sampling rate %i",
                                rate, output_rate);
    }
    if (rate > internal_rate_hz) {
        throw velmora_exception(ERROR, VLM_ERROR_SAMPLE_RATE,
                                "You provided %i but the Velmora library does not support sampling "
                                "rates above %i",
                                rate, internal_rate_hz);
    }
}

void participant::build_output_side() {
    engine_ = std::make_unique<listener_engine>(&controls_, setup_, frames48_);
    output_block_ = zeroed_floats(2 * frames48_);
    speaker_processor_ = std::make_unique<crosstalk_canceller>(frames48_, controls_, *setup_);
    limiter_ = std::make_unique<lookahead_limiter>(limiter_threshold_db, limiter_lookahead_ms,
                                                   internal_rate_hz, 2, frames48_);
    limiter_->set_channels(2);
    const int32_t output_rate = library_configuration_.output_sampling_rate;
    if (output_rate != internal_rate_hz) {
        output_resampler_ = std::make_unique<resampler>(
            internal_rate_hz, output_rate, library_configuration_.output_number_channels,
            library_configuration_.output_number_frames);
    }
}

void participant::build_input_side() {
    const int32_t channels = configuration_.input_number_channels;
    dry_size_ = channels * dry_frames_per_channel;
    scratch_block_ = zeroed_floats(2 * frames48_);
    dry_buffer_ = zeroed_floats(dry_size_);
    input_block_ = zeroed_floats(channels * frames48_);
    const int32_t rate = configuration_.input_sampling_rate;
    if (rate != internal_rate_hz) {
        // Fed input_frames per channel at that stride, which is one more than the resampler's own
        // quotient in the 683-frame configuration (32 kHz).
        input_resampler_ =
            std::make_unique<resampler>(rate, internal_rate_hz, channels, frames48_, input_frames_);
    }
    // The voice objects, in this order.
    denoiser_ = std::make_unique<rnnoise_denoiser>(frames48_, channels);
    high_denoiser_ = std::make_unique<anc_high_denoiser>(internal_rate_hz, channels, frames48_);
    gain_control_ = std::make_unique<agc>(channels, frames48_);
    de_esser_ = std::make_unique<de_esser>(internal_rate_hz, channels, frames48_);
    equaliser_ = std::make_unique<auto_eq>(internal_rate_hz, channels, frames48_);
}

int32_t participant::add_source(int32_t source_id, int32_t channel_count) {
    if (!engine_) return VLM_ERROR_HANDLE_NULL;
    return engine_->add_source(source_id, channel_count);
}

int32_t participant::remove_source(int32_t source_id) {
    if (!engine_) return VLM_ERROR_HANDLE_NULL;
    if (!engine_->has_source(source_id)) return VLM_ERROR_INVALID_PARTICIPANT_ID;
    engine_->remove_source(source_id);
    return VLM_ERROR_NONE;
}

int32_t participant::set_control(int32_t control, int32_t value) {
    if (input_resampler_ && control == VLM_CONTROL_AUTO_EQ_ENABLE) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "The Auto EQ effect is only available for 48 kHz inputs currently. "
                                "It will not be enabled for participant %i",
                                id_);
    }
    return controls_.set_control(control, value);
}

int32_t participant::set_name(const char* text) {
    controls_.set_name(text);
    return VLM_ERROR_NONE;
}

int32_t participant::set_seat(const ::seat& place) {
    controls_.set_seat(place);
    return VLM_ERROR_NONE;
}

::position participant::position() {
    const ::seat place = controls_.get_seat();
    return ::position{place.x, place.y, place.z};
}

::heading participant::heading() {
    const ::seat place = controls_.get_seat();
    return ::heading{place.azimuth_heading, place.elevation_heading};
}

spherical_position participant::compute_spherical(participant& listener) {
    return velmora::compute_spherical(seat(), listener.seat());
}

float participant::room_gain(participant& listener) {
    if (!listener.hears()) return 0.0f;
    const int32_t whisper = get_control(VLM_CONTROL_WHISPER_ROOM);
    if (whisper != 0) return listener.get_control(VLM_CONTROL_WHISPER_ROOM) == whisper ? 1.0f : 0.0f;
    const int32_t sidebar = get_control(VLM_CONTROL_SIDEBAR_ROOM);
    if (sidebar != 0) return listener.get_control(VLM_CONTROL_SIDEBAR_ROOM) == sidebar ? 1.0f : 0.0f;
    if (listener.get_control(VLM_CONTROL_SIDEBAR_ROOM) != 0) return 0.0f;
    // A listener in a whisper room still hears the main room, at a quarter of full gain.
    if (listener.get_control(VLM_CONTROL_WHISPER_ROOM) != 0) return 0.25f;
    return 1.0f;
}

}  // namespace velmora
