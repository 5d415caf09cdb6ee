// One member of a room: a talker, a listener or both. It holds its identity (id and
// configuration), its controls record, and the chain of each role it has: the talker chain for its
// input format, the listener chain for the library's output format.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <nlohmann/json_fwd.hpp>

#include "core/listener_chain.h"
#include "core/pair_geometry.h"
#include "core/participant_controls.h"
#include "core/talker_chain.h"
#include "velmora.h"

namespace velmora {

class processing_setup;
class listener_engine;
class talker_spectra;
struct block_spectra;

class participant {
public:
    // Checks the participant's configuration against the library's output format and builds
    // everything it needs; throws velmora_exception (at ERROR) for a refused configuration,
    // before anything is allocated. setup is not owned and outlives the participant. Called by
    // the room under its exclusive participants lock.
    participant(const processing_setup* setup, int32_t id, const char* name,
                participant_configuration configuration);
    // Takes no lock: the room deletes a participant only under its exclusive participants lock.
    ~participant();
    participant(const participant&) = delete;
    participant& operator=(const participant&) = delete;

    // ---- Listener side: sources of this participant's mix --------------------------------------
    // VLM_ERROR_HANDLE_NULL without a listener engine, otherwise the engine's result.
    // talker_gap: the source's gap flag (talker_chain::gap_flag), null for a listen-only source.
    int32_t add_source(int32_t source_id, int32_t channel_count,
                       std::atomic<bool>* talker_gap = nullptr);
    // VLM_ERROR_NONE when the source was registered (its entry and queued blocks are freed),
    // VLM_ERROR_INVALID_PARTICIPANT_ID when not, VLM_ERROR_HANDLE_NULL without an engine.
    int32_t remove_source(int32_t source_id);
    // Null for a source-only participant.
    listener_engine* engine() { return listener_ ? &listener_->engine() : nullptr; }
    // The room's fan-out: queues talker_id's processed block (its planar 48 kHz block, heard at
    // gain, with the talker's shared spectra of it or null) for this participant's mix. False only
    // when memory for the block could not be had, and this participant then never hears it; a
    // participant that does not hear takes nothing. Talker's thread, under the talker's input
    // mutex; takes the listener engine's mutex.
    bool hear(int32_t talker_id, const float* block, float gain, block_spectra* spectra);

    // ---- Controls, name and seat (the controls record locks each access) ------------------------
    // Every control write of the system goes through here. Refuses automatic equalisation for a
    // resampled input (WARNING, VLM_ERROR_INVALID_CONTROL), then the record's own checks.
    int32_t set_control(int32_t control, int32_t value);
    // Raises what set_control would raise for that control and value, and changes nothing.
    void check_control(int32_t control, int32_t value) const;
    int32_t get_control(int32_t control) { return controls_.get_control(control); }
    // All sixteen controls under one lock: what one audio block runs with.
    control_values control_snapshot() const { return controls_.snapshot(); }
    int32_t get_name(char* buffer, int32_t length) { return controls_.get_name(buffer, length); }
    int32_t set_name(const char* text);
    ::seat seat() { return controls_.get_seat(); }
    int32_t set_seat(const ::seat& place);
    ::position position();
    ::heading heading();

    // Where this participant (the source) sits as heard by listener, from both seat records and
    // the listener's heading.
    spherical_position compute_spherical(participant& listener);
    // The gain at which listener hears this participant (the source): 0, 0.25 or 1, from the
    // whisper and sidebar rooms of both: the source's from source, its snapshot of this block,
    // the listener's read under one lock.
    float room_gain(const control_values& source, participant& listener);

    // ---- JSON description (participant_json.cpp) ------------------------------------------------
    // The writers read names into a buffer of this many characters, so a name of 200 characters
    // or more is refused (WARNING, VLM_ERROR_DATA_LENGTH).
    static constexpr int32_t json_name_capacity = 200;
    // The participant as a JSON object of 27 keys: id, name, input format, type, the six values
    // of its seat record and every control by its text form. Throws what the getters throw.
    nlohmann::json to_json();

    // ---- Audio chains ---------------------------------------------------------------------------
    // Turns one host block (input_frames frames, host sample type and layout) into the processed
    // 48 kHz planar block in input_block(), with controls, the snapshot the caller took for this
    // block. Throws for a null buffer. A talking participant only, under input_mutex.
    void process_input(const void* buffer, sample_format format, const control_values& controls);
    // Produces one host block (output frames and channels of the library) with one snapshot of
    // the controls. Returns VLM_ERROR_NONE, or VLM_ERROR_NO_INPUT_AUDIO with silence when no
    // source delivered; throws for a source-only participant or a null buffer. Takes the
    // controls mutex once, then the listener chain's mutex.
    int32_t process_output(void* buffer, sample_format format);
    // Held by the room around process_input and the fan-out of its block. A talking participant
    // only.
    std::mutex& input_mutex() { return talker_->mutex(); }
    // The processed block after process_input: input_channels() x frames_48k() planar floats;
    // null for a listen-only participant.
    const float* input_block() const { return talker_ ? talker_->block() : nullptr; }
    // The processed block shared with every listener that renders it binaurally (its spectra
    // taken once, on first use), held once for the caller, who releases it after the fan-out;
    // null when no slot is free. A talking participant only, under input_mutex, after
    // process_input.
    block_spectra* share_input_block();
    // The talker's gap flag: raised, its stages hold nothing from before at its next block. Null
    // for a listen-only participant. Any thread, no lock.
    std::atomic<bool>* talker_gap_flag() { return talker_ ? talker_->gap_flag() : nullptr; }
    void note_talker_gap() {
        if (talker_) talker_->note_gap();
    }
    // Drops everything queued for this participant's mix and everything its listener chain holds;
    // nothing for a source-only participant. Takes the engine's mutex only.
    void flush_listener() {
        if (listener_) listener_->flush();
    }

    // ---- Fixed facts --------------------------------------------------------------------------
    int32_t id() const { return id_; }
    int32_t type() const { return configuration_.type; }
    bool talks() const { return type() != VLM_PARTICIPANT_LISTENER_ONLY; }
    bool hears() const { return type() != VLM_PARTICIPANT_SOURCE_ONLY; }
    int32_t input_sampling_rate() const { return configuration_.input_sampling_rate; }
    int32_t input_channels() const { return configuration_.input_number_channels; }
    participant_configuration configuration() const { return configuration_; }
    int32_t input_frames() const { return input_frames_; }
    int32_t frames_48k() const { return frames48_; }
    int32_t output_sampling_rate() const { return library_configuration_.output_sampling_rate; }
    int32_t output_number_frames() const { return library_configuration_.output_number_frames; }
    int32_t output_number_channels() const { return library_configuration_.output_number_channels; }
    bool interleaved() const { return library_configuration_.interleaved; }
    bool has_input_resampler() const { return talker_ && talker_->has_resampler(); }
    bool has_output_resampler() const { return listener_ && listener_->has_resampler(); }

private:
    void check_configuration() const;

    // Identity and configuration.
    const processing_setup* setup_;
    int32_t id_;
    participant_configuration configuration_;
    library_configuration library_configuration_;
    int32_t input_frames_ = 0;  // frames per channel of every input block at the input rate
    int32_t frames48_ = 0;      // frames per channel of every internal block at 48 kHz

    // Controls, name and seat, with their own mutex.
    participant_controls controls_;

    // The chains of its roles, each with its own mutex: one thread may push a participant's
    // input while another pulls its output. Both come after the room's participants lock and
    // before the listener engines' mutex.
    std::unique_ptr<listener_chain> listener_;  // hearing participants
    std::unique_ptr<talker_chain> talker_;      // talking participants
    // The spectra of the talker's blocks, guarded by the talker chain's mutex. Listeners' entries
    // hold slots of it: the room takes a departing participant out of every engine before it is
    // destroyed.
    std::unique_ptr<talker_spectra> spectra_;
};

}  // namespace velmora
