// A library with one room of a talker and a listener, for the loudspeaker tests through the C
// interface.
#pragma once

#include "velmora.h"

namespace velmora_test {

constexpr int speaker_room_id = 1;
constexpr int speaker_talker_id = 10;    // mono, 48 kHz, source only
constexpr int speaker_listener_id = 11;  // listener only

// A library of the output format with the room, the talker and the listener (headphones, the
// default), or null when a step fails (the step's line is in the log).
inline vlm_handle open_speaker_room(const library_configuration& output) {
    int error = 0;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    if (library == nullptr) return nullptr;
    if (vlm_create_room(library, speaker_room_id) != VLM_ERROR_NONE ||
        vlm_add_participant(library, speaker_room_id, speaker_talker_id, "talker",
                            {48000, 1, VLM_PARTICIPANT_SOURCE_ONLY}) != VLM_ERROR_NONE ||
        vlm_add_participant(library, speaker_room_id, speaker_listener_id, "listener",
                            {48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}) != VLM_ERROR_NONE) {
        vlm_destroy_library(library);
        return nullptr;
    }
    return library;
}

}  // namespace velmora_test
