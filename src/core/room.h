// A room: the participants that hear each other, the layout that seats them, and the locks that
// let host threads use it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/participant.h"
#include "core/writer_preferring_mutex.h"
#include "velmora.h"

namespace velmora {

class processing_setup;
class velmora_room_layout;

// Every operation that returns int32 returns VLM_ERROR_NONE on success; refusals are raised as
// velmora_exception with every lock released. Any host thread may call any operation.
//
// Lock order: the library's room-table lock, then change_order_, then participants_lock_, then
// layout_lock_, then a participant's input or output mutex, the listener engine's mutex and the
// controls mutex.
class room {
public:
    // setup and layout are not owned (the library's); layout may be null when the library has
    // no default layout, and then every operation that needs one is refused.
    room(const processing_setup* setup, int32_t id, const velmora_room_layout* layout);
    // Removes every participant (no events).
    ~room();
    room(const room&) = delete;
    room& operator=(const room&) = delete;

    int32_t id() const { return id_; }

    // Held by the library from before a change of the room made under the shared room-table lock
    // until the change's event has been sent, so that events report the room's changes in the
    // order they were made. Audio and queries never take it.
    std::mutex& change_order() { return change_order_; }

    // ---- Membership, seats and layouts (participants lock exclusive) ---------------------------
    int32_t add_participant(participant_configuration configuration, int32_t participant_id,
                            const char* name);
    int32_t remove_participant(int32_t participant_id);
    int32_t set_layout(const velmora_room_layout* layout);
    // Moves a participant to a seat (or the next free stacked copy of it) and returns the seat
    // record it now holds.
    ::seat set_participant_seat(int32_t participant_id, int32_t seat_id);
    int32_t set_participant_position(int32_t participant_id, ::position place, ::heading facing);

    // ---- Queries and control writes (participants lock shared) ----------------------------------
    int32_t get_layout_id();
    int32_t participant_count();
    // Participants with a negative id: the demo participants of the command dispatcher.
    int32_t demo_participant_count();
    ::seat get_participant_seat(int32_t participant_id);
    ::position get_participant_position(int32_t participant_id);
    ::heading get_participant_heading(int32_t participant_id);
    participant_configuration get_participant_configuration(int32_t participant_id);
    int32_t get_participant_name(int32_t participant_id, char* buffer, int32_t length);
    int32_t set_participant_name(int32_t participant_id, const char* text);
    int32_t set_participant_state(int32_t participant_id, int32_t control, int32_t value);
    // Every participant in join order; the first refusal ends the pass. An empty room still
    // checks the control and value as a participant would.
    int32_t set_all_participants_state(int32_t control, int32_t value);
    int32_t get_participant_state(int32_t control, int32_t participant_id);
    // The pair values stored for (listener, source) by the last pair update.
    int32_t get_spherical(int32_t listener_id, int32_t source_id, int32_t* azimuth,
                          int32_t* elevation, int32_t* distance);

    // ---- JSON descriptions (room_json.cpp) ------------------------------------------------------
    // The room, its layout's id and flags and every participant (participant::to_json) in join
    // order. Takes the participants lock, then the layout lock, both shared; throws what the
    // participants' getters throw, and refuses a room without a layout.
    nlohmann::json to_json();
    // Compact text of one control's value for every participant in join order, with the name of
    // each. Participants lock shared. An unknown control is refused by the first participant's
    // read; a name that is not valid UTF-8 makes the dump throw the JSON library's type_error.
    std::string control_to_json(int32_t control);

    // ---- Audio (participants lock shared) -------------------------------------------------------
    // Runs the talker chain and queues its block for every participant that may hear it.
    int32_t input_audio(const void* buffer, int32_t num_frames, int32_t participant_id,
                        sample_format format);
    int32_t output_audio(void* buffer, int32_t participant_id, sample_format format);
    // Drops every queued block of the participant in the others' engines, and every block
    // queued in its own engine.
    int32_t flush_data(int32_t participant_id);

private:
    // The caller holds participants_lock_ in either mode.
    participant& find_participant(int32_t participant_id);
    bool has_participant(int32_t participant_id) const;
    bool seat_is_free(int64_t seat_id);
    // The caller also holds layout_lock_ and has checked that a layout is present. In a layout
    // without seats, the no-seat record {-1, 0, 0, 0, 0, 0}.
    ::seat first_free_seat();
    // The seat record of every participant, in list order, after a switch to layout: a seat
    // number the layout has a seat for keeps its number with the layout's place; a participant
    // without one takes the first seat free at its turn, among those given to the participants
    // before it and those the ones after it still hold. Changes nothing; may throw
    // std::bad_alloc.
    std::vector<::seat> seats_after_switch(const velmora_room_layout& layout);
    void require_layout() const;
    // The caller holds participants_lock_ exclusively.
    void update_pair(participant& listener, participant& source);
    void update_pairs_of(participant& member);
    void update_all_pairs();
    void register_pairs(participant& newcomer);

    // Configuration.
    int32_t id_;
    const processing_setup* setup_;

    // Orders the room's changes with their events (change_order()); before participants_lock_.
    std::mutex change_order_;
    // Guards participants_, every participant's seat and the pair state in the engines. Writer
    // preferring, so a join or leave is not held off by audio calls arriving after it.
    writer_preferring_mutex participants_lock_;
    // Guards layout_; taken after participants_lock_.
    writer_preferring_mutex layout_lock_;

    // State.
    std::vector<std::unique_ptr<participant>> participants_;  // in join order
    const velmora_room_layout* layout_;                       // not owned; may be null
};

}  // namespace velmora
