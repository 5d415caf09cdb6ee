/*
 * Builds and runs one participant of a room. The constructor checks the configuration, derives the
 * input block length at the participant's rate and the block length at 48 kHz, and creates a
 * listener chain when hears() is true and a talker chain with its spectra when talks() is true.
 * Input goes through process_input into the talker chain and is shared as spectra by
 * share_input_block. hear pushes another talker's block into this participant's engine, and
 * process_output runs the listener chain on a snapshot of the controls. room_gain turns whisper
 * and sidebar controls into a gain between a source and a listener.
 */
#include "core/participant.h"

#include <new>

#include "base/velmora_exception.h"
#include "core/processing_setup.h"
#include "spatial/listener_engine.h"
#include "spatial/talker_spectra.h"

namespace velmora {

namespace {

// The highest input rate: the internal rate.
constexpr int32_t internal_rate_hz = 48000;

}  // namespace

participant::participant(const processing_setup* setup, int32_t id, const char* name,
                         participant_configuration configuration)
    : setup_(setup),
      id_(id),
      configuration_(configuration),
      library_configuration_(setup->configuration) {
    // The name is stored before the checks; a failing check throws velmora_exception out of the
    // constructor, so no chain is built.
    controls_.set_name(name);
    check_configuration();

    // Both products are formed in 64 bits: the rate comes from the host.
    const int64_t input_product = static_cast<int64_t>(configuration_.input_sampling_rate) *
                                  library_configuration_.output_number_frames;
    // check_configuration has already made the division exact. For example, 16000 Hz input with
    // 480 output frames at 48000 Hz gives 7,680,000 / 48000 = 160 input frames per block.
    input_frames_ =
        static_cast<int32_t>(static_cast<float>(input_product) /
                             static_cast<float>(library_configuration_.output_sampling_rate));
    frames48_ = frames_at_48k(library_configuration_.output_sampling_rate,
                              library_configuration_.output_number_frames);

    // A participant that does not hear has no listener chain, so the source and output calls below
    // refuse it.
    if (hears()) listener_ = std::make_unique<listener_chain>(setup_, id_, frames48_);
    if (talks()) {
        talker_ = std::make_unique<talker_chain>(configuration_, library_configuration_.interleaved,
                                                 input_frames_, frames48_);
        // The spectra share the talker's frames48 block length and the FFT size of the spatial
        // setup.
        spectra_ = std::make_unique<talker_spectra>(frames48_, setup_->spatial.fft_size);
    }
}

participant::~participant() = default;

void participant::check_configuration() const {
    const int32_t channels = configuration_.input_number_channels;
    if (channels != 1 && channels != 2) {
        throw velmora_exception(
            ERROR, VLM_ERROR_NUM_CHANNELS,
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
    // Checked after the ratio, so 96000 Hz input with 480 frames at 48000 Hz passes the ratio
    // check and is refused here.
    if (rate > internal_rate_hz) {
        throw velmora_exception(ERROR, VLM_ERROR_SAMPLE_RATE,
                                "You provided %i but the Velmora library does not support sampling "
                                "rates above %i",
                                rate, internal_rate_hz);
    }
}

int32_t participant::add_source(int32_t source_id, int32_t channel_count,
                                std::atomic<bool>* talker_gap) {
    // A participant without a listener chain cannot take sources and gets VLM_ERROR_HANDLE_NULL
    // rather than an exception.
    if (!listener_) return VLM_ERROR_HANDLE_NULL;
    return listener_->engine().add_source(source_id, channel_count, talker_gap);
}

int32_t participant::remove_source(int32_t source_id) {
    if (!listener_) return VLM_ERROR_HANDLE_NULL;
    listener_engine& engine = listener_->engine();
    // An unknown source id is answered with a code, and remove_source is never called for it.
    if (!engine.has_source(source_id)) return VLM_ERROR_INVALID_PARTICIPANT_ID;
    engine.remove_source(source_id);
    return VLM_ERROR_NONE;
}

void participant::check_control(int32_t control, int32_t value) const {
    if (has_input_resampler() && control == VLM_CONTROL_AUTO_EQ_ENABLE) {
        // Throws a warning-level exception rather than returning a code; the base check runs only
        // when this one passes.
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "The Auto EQ effect is only available for 48 kHz inputs currently. "
                                "It will not be enabled for participant %i",
                                id_);
    }
    participant_controls::check_control(control, value);
}

int32_t participant::set_control(int32_t control, int32_t value) {
    check_control(control, value);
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
    // position and heading each read their own seat record, so a seat change between the two calls
    // can pair them from different records.
    const ::seat place = controls_.get_seat();
    return ::position{place.x, place.y, place.z};
}

::heading participant::heading() {
    const ::seat place = controls_.get_seat();
    return ::heading{place.azimuth_heading, place.elevation_heading};
}

spherical_position participant::compute_spherical(participant& listener) {
    // This participant is the source and the argument is the listener, matching
    // compute_spherical's order.
    return velmora::compute_spherical(seat(), listener.seat());
}

float participant::room_gain(const control_values& source, participant& listener) {
    // A participant that cannot hear gets no gain from any source.
    if (!listener.hears()) return 0.0f;
    const control_values heard = listener.control_snapshot();
    const int32_t whisper = source[VLM_CONTROL_WHISPER_ROOM];
    // The source's whisper room overrides its sidebar: a source in whisper 3 reaches only
    // listeners in whisper 3, at full gain.
    if (whisper != 0) return heard[VLM_CONTROL_WHISPER_ROOM] == whisper ? 1.0f : 0.0f;
    const int32_t sidebar = source[VLM_CONTROL_SIDEBAR_ROOM];
    if (sidebar != 0) return heard[VLM_CONTROL_SIDEBAR_ROOM] == sidebar ? 1.0f : 0.0f;
    // A main-room source, with neither control set, is cut for every listener sitting in a
    // sidebar.
    if (heard[VLM_CONTROL_SIDEBAR_ROOM] != 0) return 0.0f;
    // A listener in a whisper room still hears the main room, at a quarter of full gain.
    if (heard[VLM_CONTROL_WHISPER_ROOM] != 0) return 0.25f;
    return 1.0f;
}

bool participant::hear(int32_t talker_id, const float* block, float gain, block_spectra* spectra) {
    // Without a listener chain the block counts as delivered. Only out-of-memory from push_frame
    // gives false; every other push result counts as success.
    if (!listener_) return true;
    return listener_->engine().push_frame(talker_id, block, gain, spectra) !=
           listener_engine::push_out_of_memory;
}

// Only for a participant that talks: spectra_ and talker_ exist only then.
block_spectra* participant::share_input_block() { return spectra_->share_block(talker_->block()); }

void participant::process_input(const void* buffer, sample_format format,
                                const control_values& controls) {
    talker_->process(buffer, format, controls);
}

int32_t participant::process_output(void* buffer, sample_format format) {
    // Checks run in order: type first, then the chain, then the buffer. Each failure throws, and
    // none of them returns a code.
    if (type() == VLM_PARTICIPANT_SOURCE_ONLY) {
        throw velmora_exception(ERROR, VLM_ERROR_PARTICIPANT_TYPE,
                                "Participant %i has no output because it is source only", id_);
    }
    if (!listener_) {
        throw velmora_exception(ERROR, VLM_ERROR_HANDLE_NULL, "your listener engine is null");
    }
    if (buffer == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_DATA_NULL,
                                "your output buffer is not initialized");
    }
    // The controls snapshot is taken before the chain's mutex, so a control set during processing
    // applies from the next block.
    return listener_->process(buffer, format, control_snapshot());
}

}  // namespace velmora
