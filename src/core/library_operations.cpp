// The library operations behind the room, participant, audio and event exports, and the dispatch
// of change events to the host's tables.
#include <mutex>
#include <shared_mutex>

#include "base/report.h"
#include "base/velmora_exception.h"
#include "core/library.h"

namespace velmora {

namespace {

// Calls one slot of every registered table, in registration order; null slots are skipped.
template <typename Slot, typename... Args>
void dispatch(const std::vector<vlm_event_manager_t*>& tables, Slot vlm_event_manager_t::*slot,
              Args... args) {
    // Tables are visited in the order add_event_manager appended them, and every table gets the
    // same arguments, passed by value.
    for (const vlm_event_manager_t* table : tables) {
        // A table may fill only the slots it cares about; an empty slot costs one null check and
        // no call.
        if (table->*slot != nullptr) (table->*slot)(args...);
    }
}

// Forwards a printf-style format and its arguments to the shared logger at INFO level.
template <typename... Args>
void log_info(const char* format, Args... args) {
    vlm_logger::get_logger()->log(INFO, format, args...);
}

const char* control_name(int32_t control) {
    // The raw control number from the host is cast to the enum only to name it in the log; nothing
    // here checks that it is a known control.
    return vlm_audio_control_to_string(static_cast<vlm_audio_control>(control));
}

using shared_rooms = std::shared_lock<writer_preferring_mutex>;
using exclusive_rooms = std::unique_lock<writer_preferring_mutex>;

}  // namespace

// Lock chooses a shared or exclusive hold on rooms_lock. Both the look-up and the action run under
// that hold, so the room reference is valid only until action returns and must not be kept.
template <typename Lock, typename Action>
int library::in_room(int32_t room_id, Action&& action) {
    Lock lock(rooms_lock);
    return action(find_room(room_id));
}

// Changes in shared mode run side by side; the room's change order keeps each change and its event
// together, so that a host mirroring the room from its events ends as the room is.
template <typename Action>
int library::change_room(int32_t room_id, Action&& action) {
    // Shared mode lets changes to different rooms, and reads, run together, while destroy_room and
    // set_room_layout, which hold the lock exclusively, wait for all of them.
    shared_rooms lock(rooms_lock);
    room& target = find_room(room_id);
    // Serialises changes within one room so that events leave in the order the changes were made.
    // For example, two threads renaming participant 5 to "a" and to "b" could otherwise leave the
    // room holding "b" while the last event the tables saw said "a".
    std::lock_guard<std::mutex> order(target.change_order());
    return action(target);
}

// ---- Rooms -------------------------------------------------------------------------------------

int library::create_room(int32_t room_id) {
    // Exclusive, so that the has_room check and the emplace cannot interleave with another create
    // for the same id.
    std::unique_lock lock(rooms_lock);
    if (has_room(room_id)) {
        // A duplicate id gives a warning code and no event; the existing room is left untouched.
        return report(WARNING, VLM_ERROR_INVALID_ROOM_ID, "Room %i already exists", room_id);
    }
    rooms.emplace(room_id, std::make_unique<room>(&setup, room_id, default_layout));
    // Dispatched while the exclusive hold is still kept, so no change event for this room
    // (change_room needs the shared hold) can reach a table before its create event.
    dispatch(event_managers, &vlm_event_manager_t::create_room, room_id);
    log_info("A new room with id %i was created", room_id);
    return VLM_ERROR_NONE;
}

int library::destroy_room(int32_t room_id) {
    // The exclusive hold waits for every reader and every in-flight change in any room before the
    // erase.
    return in_room<exclusive_rooms>(room_id, [&](room&) {
        rooms.erase(room_id);  // the room removes its participants, without events
        // The destroy event is sent after the erase and still under the exclusive hold, so no
        // later change event can mention the room.
        dispatch(event_managers, &vlm_event_manager_t::destroy_room, room_id);
        log_info("Room %i was destroyed", room_id);
        return VLM_ERROR_NONE;
    });
}

int library::get_room_count() {
    std::shared_lock lock(rooms_lock);
    // Read under the shared hold, so no create or destroy can run during the read.
    return static_cast<int>(rooms.size());
}

int32_t library::demo_participant_count() {
    std::shared_lock lock(rooms_lock);
    int32_t count = 0;
    // Creates and destroys are excluded while the sum is taken, but participant changes, which
    // need only the shared hold, may still run alongside it.
    for (const auto& entry : rooms) count += entry.second->demo_participant_count();
    return count;
}

int library::get_room_layout(int32_t room_id, int* layout_id) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        *layout_id = target.get_layout_id();
        return VLM_ERROR_NONE;
    });
}

int library::set_room_layout(int32_t room_id, int32_t layout_id) {
    return in_room<exclusive_rooms>(room_id, [&](room& target) {
        // Layouts change under the exclusive hold, unlike participant changes, so a layout switch
        // never overlaps any other room operation.
        const int result = target.set_layout(&find_room_layout(layout_id));
        // Reported also when the room already had that layout.
        dispatch(event_managers, &vlm_event_manager_t::set_room_layout, room_id, layout_id);
        log_info("Room %i has changed to layout %i", room_id, layout_id);
        // The host gets set_layout's code, while the tables have already been told of the change
        // whatever that code was.
        return result;
    });
}

// ---- Participants ------------------------------------------------------------------------------

int library::add_participant(int32_t room_id, int32_t participant_id, const char* participant_name,
                             participant_configuration configuration) {
    return change_room(room_id, [&](room& target) {
        // The event and the INFO line follow whatever result holds, so a refused add reaches the
        // host only through the returned code.
        const int result = target.add_participant(configuration, participant_id, participant_name);
        dispatch(event_managers, &vlm_event_manager_t::add_participant, room_id, participant_id,
                 participant_name, configuration);
        log_info("A new participant with id %i has been added to room %i", participant_id, room_id);
        return result;
    });
}

int library::remove_participant(int32_t room_id, int32_t participant_id) {
    return change_room(room_id, [&](room& target) {
        // As with adding, the remove event is sent even when the room returned an error code.
        const int result = target.remove_participant(participant_id);
        dispatch(event_managers, &vlm_event_manager_t::remove_participant, room_id, participant_id);
        log_info("Participant %i has been removed from room %i", participant_id, room_id);
        return result;
    });
}

int library::get_participant_count(int32_t room_id, int* participant_count) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        *participant_count = target.participant_count();
        return VLM_ERROR_NONE;
    });
}

int library::get_participant_name(int32_t room_id, int32_t participant_id, char* name, int length) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        // The copy into name and what happens when length is too short are decided by the room.
        return target.get_participant_name(participant_id, name, length);
    });
}

int library::set_participant_name(int32_t room_id, int32_t participant_id, const char* name) {
    return change_room(room_id, [&](room& target) {
        const int result = target.set_participant_name(participant_id, name);
        // name goes unchanged to every table and into the %s of the log line.
        dispatch(event_managers, &vlm_event_manager_t::set_name, room_id, participant_id, name);
        log_info("Set participant %i in room %i name to %s", participant_id, room_id, name);
        return result;
    });
}

int library::get_participant_configuration(int32_t room_id, int32_t participant_id,
                                           participant_configuration* configuration) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        *configuration = target.get_participant_configuration(participant_id);
        return VLM_ERROR_NONE;
    });
}

int library::set_participant_seat(int32_t room_id, int32_t participant_id, int32_t seat_id) {
    return change_room(room_id, [&](room& target) {
        // The event reports the seat the room stored, stacked copy and all; the INFO line the
        // seat asked for.
        const ::seat place = target.set_participant_seat(participant_id, seat_id);
        dispatch(event_managers, &vlm_event_manager_t::move_participant_event, room_id,
                 participant_id, place);
        log_info("Participant %i in room %i has moved to seat %i", participant_id, room_id,
                 seat_id);
        // set_participant_seat hands back the stored seat rather than a code, so success is
        // reported once it returns.
        return VLM_ERROR_NONE;
    });
}

int library::get_participant_seat(int32_t room_id, int32_t participant_id, ::seat* place) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        *place = target.get_participant_seat(participant_id);
        return VLM_ERROR_NONE;
    });
}

int library::set_participant_position(int32_t room_id, int32_t participant_id, ::position place,
                                      ::heading facing) {
    // The heading is checked before the room is looked up.
    if (facing.azimuth_heading > 180 || facing.azimuth_heading < -180 ||
        facing.elevation_heading > 90 || facing.elevation_heading < -90) {
        // Bounds are inclusive: an azimuth of 180 or an elevation of -90 passes, while 181 or -91
        // is refused with no event and no room look-up.
        return report(WARNING, VLM_ERROR_INVALID_HEADING,
                      "You provided {%i, %i} but your heading must have an azimuth between -180 "
                      "and 180 and an elevation between -90 and 90",
                      facing.azimuth_heading, facing.elevation_heading);
    }
    return change_room(room_id, [&](room& target) {
        // The heading has been checked but the position has not; any check of place is left to the
        // room.
        const int result = target.set_participant_position(participant_id, place, facing);
        dispatch(event_managers, &vlm_event_manager_t::set_participant_position, room_id,
                 participant_id, place, facing);
        log_info(
            "Participant %i in room %i has changed position to {%i, %i, %i} and "
            "heading {%i, %i}",
            participant_id, room_id, place.x, place.y, place.z, facing.azimuth_heading,
            facing.elevation_heading);
        return result;
    });
}

int library::get_participant_position(int32_t room_id, int32_t participant_id, ::position* place,
                                      ::heading* facing) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        // One look-up, one seat record: position and heading always belong together.
        const ::seat held = target.get_participant_seat(participant_id);
        *place = ::position{held.x, held.y, held.z};
        *facing = ::heading{held.azimuth_heading, held.elevation_heading};
        return VLM_ERROR_NONE;
    });
}

int library::get_participant_spherical(int32_t room_id, int32_t listener_id, int32_t source_id,
                                       int* azimuth, int* elevation, int* distance) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        // listener_id comes before source_id: the angles are of the source as heard by the
        // listener.
        return target.get_spherical(listener_id, source_id, azimuth, elevation, distance);
    });
}

// ---- Controls ----------------------------------------------------------------------------------

int library::set_participant_state(int32_t room_id, int32_t participant_id, int32_t control,
                                   int32_t value) {
    return change_room(room_id, [&](room& target) {
        // The value is not range-checked here; the room decides, and the tables get the control
        // cast to the enum whatever the room returned.
        const int result = target.set_participant_state(participant_id, control, value);
        dispatch(event_managers, &vlm_event_manager_t::set_participant_state, room_id,
                 participant_id, static_cast<vlm_audio_control>(control), value);
        log_info("Participant %i in room %i set %s to %i", participant_id, room_id,
                 control_name(control), value);
        return result;
    });
}

int library::get_participant_state(int32_t room_id, int32_t participant_id, int32_t control,
                                   int* value) {
    return in_room<shared_rooms>(room_id, [&](room& target) {
        *value = target.get_participant_state(control, participant_id);
        return VLM_ERROR_NONE;
    });
}

int library::set_all_participants_state(int32_t room_id, int32_t control, int32_t value) {
    return change_room(room_id, [&](room& target) {
        // One event covers every participant; the tables do not get one event per participant.
        const int result = target.set_all_participants_state(control, value);
        dispatch(event_managers, &vlm_event_manager_t::set_all_participants_state, room_id,
                 static_cast<vlm_audio_control>(control), value);
        log_info("Set all participant's %s in room %i to %i", control_name(control), room_id,
                 value);
        return result;
    });
}

// ---- Audio -------------------------------------------------------------------------------------

namespace {

int refuse_sample_format(sample_format format) {
    // A bad format is reported at ERROR severity, unlike the WARNING used for bad headings and
    // duplicate rooms.
    return report(ERROR, VLM_ERROR_INVALID_VALUE,
                  "You provided sample format %i but you must choose 0 (16-bit integers), 1 "
                  "(32-bit floats) or 2 (64-bit floats)",
                  static_cast<int>(format));
}

}  // namespace

int library::input_audio(int32_t room_id, int32_t participant_id, const void* buffer,
                         int32_t num_frames, sample_format format) {
    // The format is checked before any lock is taken, so a bad format never touches the rooms.
    if (!is_sample_format(format)) return refuse_sample_format(format);
    // Audio takes neither the exclusive hold nor the room's change order, so audio calls run
    // alongside participant changes in the same room and alongside each other.
    return in_room<shared_rooms>(room_id, [&](room& target) {
        return target.input_audio(buffer, num_frames, participant_id, format);
    });
}

int library::output_audio(int32_t room_id, int32_t participant_id, void* buffer,
                          sample_format format) {
    if (!is_sample_format(format)) return refuse_sample_format(format);
    return in_room<shared_rooms>(
        room_id, [&](room& target) { return target.output_audio(buffer, participant_id, format); });
}

int library::flush_data(int32_t room_id, int32_t participant_id) {
    // Also takes only the shared hold; the flush itself is done by the room.
    return in_room<shared_rooms>(room_id,
                                 [&](room& target) { return target.flush_data(participant_id); });
}

// ---- Events and the websocket switches ---------------------------------------------------------

int library::add_event_manager(vlm_event_manager_t* event_manager) {
    // Only the pointer is stored, so the table must stay valid for as long as events can be
    // dispatched. Duplicates are not detected, so a table added twice is called twice for each
    // event.
    event_managers.push_back(event_manager);
    return VLM_ERROR_NONE;
}

namespace {

int refuse_websockets() {
    // Always a warning with VLM_ERROR_INVALID_CONTROL; nothing is started or sent.
    return report(WARNING, VLM_ERROR_INVALID_CONTROL,
                  "Websocket server is not available for the client side, windows, or mac "
                  "versions of the library");
}

}  // namespace

// The switch value is ignored, so even a request to disable gets the refusal.
int library::enable_websockets(bool) { return refuse_websockets(); }

// The event name and payload are ignored.
int library::send_custom_websocket_event(int32_t, const char*) { return refuse_websockets(); }

}  // namespace velmora
