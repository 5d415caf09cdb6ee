// The JSON text of every library event, handed to broadcast.
#include <nlohmann/json.hpp>

#include "base/control_table.h"
#include "base/json_values.h"
#include "control/websocket_server.h"

namespace velmora {

namespace {

using json = nlohmann::json;

// Compact, keys in ascending byte order (the default object type keeps them sorted), non-ASCII
// written as UTF-8; invalid UTF-8 raises the JSON library's type_error.
std::string serialised(const released_json& text) {
    return text.value.dump(-1, ' ', false, json::error_handler_t::strict);
}

// An event text being built: an object from the start (inserting into a null value that cannot
// become an object leaves it broken), released without a heap call on every path.
struct event_text : released_json {
    // Every event starts with the members "Event" and "room_id"; because keys are written in
    // ascending byte order, the capitalised "Event" always comes before the lowercase keys added
    // later.
    event_text(const char* name, int room_id) : released_json(json::object()) {
        value["Event"] = name;
        value["room_id"] = room_id;
    }
    // Participant events add "participant_id" on top of the two common members, so all of them
    // share one layout.
    event_text(const char* name, int room_id, int participant_id) : event_text(name, room_id) {
        value["participant_id"] = participant_id;
    }
    // Indexing by key inserts a null member when the key is missing and returns the existing
    // member otherwise, so assigning to a key that is already set overwrites it.
    json& operator[](const char* key) { return value[key]; }
};

// A null pointer is written as "", so these members are always JSON strings.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

const char* control_name(vlm_audio_control control) {
    return vlm_audio_control_to_string(control);  // "" after a WARNING outside 1 to 16
}

}  // namespace

void vlm_websocket_server::create_room(int room_id) {
    // With only the common members, room 3 gives {"Event":"create_room","room_id":3}.
    broadcast(serialised(event_text("create_room", room_id)));
}

void vlm_websocket_server::destroy_room(int room_id) {
    broadcast(serialised(event_text("destroy_room", room_id)));
}

void vlm_websocket_server::add_participant(int room_id, int participant_id,
                                           const char* participant_name,
                                           participant_configuration configuration) {
    // Besides the values passed in, the text also carries the seat and every control state, read
    // back from the library.
    event_text text("add_participant", room_id, participant_id);
    text["participant_name"] = text_or_empty(participant_name);
    text["input_number_channels"] = configuration.input_number_channels;
    text["input_sampling_rate"] = configuration.input_sampling_rate;
    text["type"] = configuration.type;

    // Read back now, not as at the change the event reports; a refused read leaves zeros.
    ::seat place{};
    vlm_get_participant_seat(library_handle, room_id, participant_id, &place);
    text["seat_id"] = place.seat_id;
    text["seat_x"] = place.x;
    text["seat_y"] = place.y;
    text["seat_z"] = place.z;
    text["azimuth_heading"] = place.azimuth_heading;
    text["elevation_heading"] = place.elevation_heading;
    // Each control from first_control to last_control becomes one member, named by the control's
    // text and holding its current value. The value is reset to 0 on every pass, so a failed read
    // sends 0 rather than the previous control's value.
    for (int control = first_control; control <= last_control; ++control) {
        const auto which = static_cast<vlm_audio_control>(control);
        int value = 0;
        vlm_get_participant_state(library_handle, room_id, participant_id, which, &value);
        text[control_name(which)] = value;
    }
    broadcast(serialised(text));
}

void vlm_websocket_server::remove_participant(int room_id, int participant_id) {
    broadcast(serialised(event_text("remove_participant", room_id, participant_id)));
}

void vlm_websocket_server::move_participant(int room_id, int participant_id, ::seat new_seat) {
    // This event's name carries a suffix, and the seat id goes under "seat" while the coordinates
    // stay at the top level.
    event_text text("move_participant_event", room_id, participant_id);
    text["seat"] = new_seat.seat_id;
    text["x"] = new_seat.x;
    text["y"] = new_seat.y;
    text["z"] = new_seat.z;
    text["azimuth_heading"] = new_seat.azimuth_heading;
    text["elevation_heading"] = new_seat.elevation_heading;
    broadcast(serialised(text));
}

void vlm_websocket_server::set_participant_position(int room_id, int participant_id,
                                                    ::position place, ::heading facing) {
    // The position and heading are flattened into top-level members; unlike move_participant, no
    // seat id is sent.
    event_text text("set_participant_position", room_id, participant_id);
    text["x"] = place.x;
    text["y"] = place.y;
    text["z"] = place.z;
    text["azimuth_heading"] = facing.azimuth_heading;
    text["elevation_heading"] = facing.elevation_heading;
    broadcast(serialised(text));
}

void vlm_websocket_server::set_participant_state(int room_id, int participant_id,
                                                 vlm_audio_control control, int value) {
    event_text text("set_participant_state", room_id, participant_id);
    // The control is sent by name, so a control outside the known range is sent as "".
    text["control_to_edit"] = control_name(control);
    text["value"] = value;
    broadcast(serialised(text));
}

void vlm_websocket_server::set_all_participants_state(int room_id, vlm_audio_control control,
                                                      int value) {
    // The change applies to the whole room, so this event has no participant_id.
    event_text text("set_all_participants_state", room_id);
    text["control_to_edit"] = control_name(control);
    text["value"] = value;
    broadcast(serialised(text));
}

void vlm_websocket_server::set_room_layout(int room_id, int layout_id) {
    event_text text("set_room_layout", room_id);
    // The layout id is sent under the key "room_config_id".
    text["room_config_id"] = layout_id;
    broadcast(serialised(text));
}

void vlm_websocket_server::set_name(int room_id, int participant_id, const char* name) {
    event_text text("set_name", room_id, participant_id);
    text["name"] = text_or_empty(name);
    broadcast(serialised(text));
}

void vlm_websocket_server::custom_event(int room_id, const char* message) {
    event_text text("custom_event", room_id);
    // If the message is not valid UTF-8, serialised throws before broadcast is reached, so no
    // event is sent.
    text["message"] = text_or_empty(message);
    broadcast(serialised(text));
}

}  // namespace velmora
