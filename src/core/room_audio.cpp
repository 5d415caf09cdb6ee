// The room's side of the audio road: talkers' blocks in, fanned out to every listener's engine;
// listeners' mixes out. The whole road, stage by stage, is mapped in src/README.md.
#include <mutex>

#include "base/velmora_exception.h"
#include "core/room.h"
#include "spatial/listener_engine.h"

namespace velmora {

int32_t room::input_audio(const void* buffer, int32_t num_frames, int32_t participant_id,
                          sample_format format) {
    std::shared_lock members(participants_lock_);
    participant& talker = find_participant(participant_id);
    if (num_frames != talker.input_frames()) {
        throw velmora_exception(ERROR, VLM_ERROR_DATA_LENGTH,
                                "the number of input frames %i does not match the required number "
                                "of frames %i",
                                num_frames, talker.input_frames());
    }
    if (!talker.talks()) {
        throw velmora_exception(WARNING, VLM_ERROR_PARTICIPANT_TYPE,
                                "Cannot input audio to participant %i in room %i because it is "
                                "LISTENER ONLY",
                                participant_id, id_);
    }
    // One snapshot of the talker's controls serves the whole block.
    const control_values controls = talker.control_snapshot();
    // A muted talker's block is not even read; its stages start afresh when it talks again.
    if (controls[VLM_CONTROL_MUTE_ENABLE] != 0) {
        talker.note_talker_gap();
        return VLM_ERROR_NONE;
    }

    // Held across the fan-out, so each talker's blocks reach every queue in call order.
    std::lock_guard input(talker.input_mutex());
    talker.process_input(buffer, format, controls);
    // Shared with every listener; the first that renders it binaurally transforms it for all.
    block_spectra* spectra = talker.share_input_block();
    // A listener whose queue cannot take the block does not keep the others from hearing it; the
    // call then fails, naming the first listener that missed it.
    int32_t missed_by = 0;
    bool missed = false;
    for (auto& listener : participants_) {
        if (listener->id() == participant_id) continue;
        const float gain = talker.room_gain(controls, *listener);
        if (gain > 0.0f && !listener->hear(participant_id, talker.input_block(), gain, spectra) &&
            !missed) {
            missed = true;
            missed_by = listener->id();
        }
    }
    release_block_spectra(spectra);
    if (missed) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Not enough memory to queue the audio of participant %i for "
                                "participant %i in room %i",
                                participant_id, missed_by, id_);
    }
    return VLM_ERROR_NONE;
}

int32_t room::output_audio(void* buffer, int32_t participant_id, sample_format format) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).process_output(buffer, format);
}

int32_t room::flush_data(int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    participant& member = find_participant(participant_id);
    // Its blocks not yet heard are dropped, so the next one follows a gap.
    member.note_talker_gap();
    for (auto& other : participants_) {
        if (other->id() != participant_id && other->hears())
            other->engine()->clear_source(participant_id);
    }
    member.flush_listener();
    return VLM_ERROR_NONE;
}

}  // namespace velmora
