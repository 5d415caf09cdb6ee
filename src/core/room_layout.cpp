/*
 * Reads one room layout from its JSON object, then answers seat placement and heading queries on
 * it. The constructor runs parse_json: read_presence logs each missing member, defaultStates is
 * read if present, and read_values fills id, desc, centre, stacking, openness and seats. Any
 * std::exception other than std::bad_alloc stops the read and is logged, and fields not yet
 * reached keep their initial values. get_seat wraps ids past the seat list onto earlier seats,
 * shifting them in z when stacking is off. seat_heading turns a position into whole-degree angles
 * toward center_point, both when seats are loaded and when get_seat makes a stacked place.
 */
#include "core/room_layout.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "base/control_table.h"
#include "base/json_values.h"
#include "base/velmora_exception.h"
#include "core/participant.h"

namespace velmora {

namespace {

using json = nlohmann::json;

int32_t clamp_to_int32(int64_t value) {
    // get_seat computes base.z + layer * stackDelta in 64 bits, so 2147483000 + 1000 clamps to
    // 2147483647 instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// For example, 1.5707964 radians gives 90.0 degrees.
float to_degrees(float radians) { return radians * 180.0f / 3.1415927f; }

void log_error(const char* message) { vlm_logger::get_logger()->log(ERROR, "%s", message); }

}  // namespace

velmora_room_layout::velmora_room_layout(const std::string& layout_name, const json& layout_value) {
    name = layout_name;
    try {
        parse_json(layout_value);
    } catch (const std::bad_alloc&) {
        throw;  // a half-read layout must not pass for a whole one
    } catch (const std::exception& failure) {
        // Other failures are logged and swallowed, such as at() on a missing member or get<bool>
        // on a wrong-typed value, so the layout stays usable with fields only partly filled.
        vlm_logger::get_logger()->log(ERROR, "\n Failed to initialize room layout because: %s.",
                                      failure.what());
    }
}

namespace {

// Logs each member the layout lacks.
void read_presence(const json& layout) {
    // These checks only log; the read goes on, and read_values still throws at the first required
    // member that is absent.
    if (!layout.contains("id")) {
        log_error("A Room in the Room Configuration file is missing its 'id' property");
    }
    if (!layout.contains("desc")) {
        log_error("A Room in the Room Configuration file is missing its 'desc' property");
    }
    if (!layout.contains("allowParticipantStacking")) {
        log_error(
            "A Room in the Room Configuration file is missing its 'allowParticipantStacking' "
            "property");
    }
    if (!layout.contains("openRoom")) {
        log_error("A Room in the Room Configuration file is missing its 'openRoom' property");
    }
    // A present centerPoint is checked for all three coordinates, but any one that is missing
    // still ends the read at its at() in read_values.
    if (layout.contains("centerPoint")) {
        const json& center = layout.at("centerPoint");
        if (!center.contains("x") || !center.contains("y") || !center.contains("z")) {
            log_error(
                "A Room in the Room Configuration file is missing its 'x','y','z' for the "
                "'centerPoint' property");
        }
    } else {
        log_error("A Room in the Room Configuration file is missing its 'centerPoint' property");
    }
    if (!layout.contains("seats")) {
        log_error("A Room in the Room Configuration file is missing its 'seats' property");
    }
}

}  // namespace

void velmora_room_layout::parse_json(const json& layout) {
    read_presence(layout);
    // defaultStates is optional: without it the map stays empty and applying defaults changes
    // nothing. Because it is read before read_values, states read here survive a later failure in
    // the required members.
    if (layout.contains("defaultStates")) read_default_states(layout.at("defaultStates"));
    read_values(layout);
}

void velmora_room_layout::read_default_states(const json& states) {
    for (auto member = states.begin(); member != states.end(); ++member) {
        const std::string& control_name = member.key();  // fails for arrays and plain values
        const int control = vlm_string_to_audio_control(control_name.c_str());
        const int32_t value = json_to_int32(member.value());
        // Unknown names are dropped, relying on vlm_string_to_audio_control answering no_control
        // for them.
        if (control == no_control) {
            vlm_logger::get_logger()->log(
                ERROR, "A Room in the Room Configuration file has an invalid default state of %s",
                control_name.c_str());
            continue;
        }
        default_states.emplace(control, value);  // the first name of a control wins
    }
}

void velmora_room_layout::read_values(const json& layout) {
    id = json_to_int32(layout.at("id"));
    desc = layout.at("desc").get<std::string>();
    const json& center = layout.at("centerPoint");
    center_point.x = json_to_int32(center.at("x"));
    center_point.y = json_to_int32(center.at("y"));
    center_point.z = json_to_int32(center.at("z"));
    allowParticipantStacking = layout.at("allowParticipantStacking").get<bool>();
    if (!allowParticipantStacking) {
        // The log does not stop the at() below from throwing when the member is missing, which
        // ends the read before openRoom and the seats.
        if (!layout.contains("stackDelta")) {
            log_error("A Room in the Room Configuration file is missing its 'stackDelta' property");
        }
        stackDelta = json_to_int32(layout.at("stackDelta"));
    }
    openRoom = layout.at("openRoom").get<bool>();

    const json& seat_values = layout.at("seats");
    // An element lacking any coordinate is skipped, so seat ids count only the accepted seats.
    for (const json& element : seat_values) {
        if (!element.contains("x") || !element.contains("y") || !element.contains("z")) {
            log_error(
                "A Seat in the Room Configuration file does not have all the 'x', 'y', and / "
                "or 'z' properties");
            continue;
        }
        ::seat place{0, 0, 0, 0, 0, 0};
        place.x = json_to_int32(element.at("x"));
        place.y = json_to_int32(element.at("y"));
        place.z = json_to_int32(element.at("z"));
        // The heading is stored with the seat, so get_seat copies it for ids within the list.
        const ::heading facing = seat_heading(place.x, place.y, place.z);
        place.azimuth_heading = facing.azimuth_heading;
        place.elevation_heading = facing.elevation_heading;
        seats.push_back(place);
    }
}

::seat velmora_room_layout::get_seat(int32_t seat_id) const {
    ::seat place{seat_id, 0, 0, 0, 0, 0};
    // Ids at or below zero and layouts without seats return the zeroed place carrying the asked
    // id.
    if (seat_id <= 0 || seats.empty()) return place;
    // Computed in 64 bits so that neither id - 1 nor the division below can overflow.
    const int64_t index = static_cast<int64_t>(seat_id) - 1;
    const int64_t count = static_cast<int64_t>(seats.size());
    if (index < count) {
        place = seats[static_cast<size_t>(index)];
        place.seat_id = seat_id;
        return place;
    }
    // For example, with 4 seats and seat_id 10, index is 9, layer is 2, and the base is seats[1].
    // Without stacking, z is base.z + 2 * stackDelta.
    const int64_t layer = index / count;
    const ::seat& base = seats[static_cast<size_t>(index % count)];
    place.x = base.x;
    place.y = base.y;
    place.z =
        allowParticipantStacking ? base.z : clamp_to_int32(base.z + layer * int64_t{stackDelta});
    // Recomputed because z may have moved off the base seat.
    const ::heading facing = seat_heading(place.x, place.y, place.z);
    place.azimuth_heading = facing.azimuth_heading;
    place.elevation_heading = facing.elevation_heading;
    return place;
}

::heading velmora_room_layout::seat_heading(int32_t x, int32_t y, int32_t z) const {
    // Differences in 64 bits (they may not fit 32), then the single-precision formulas.
    const float dx = static_cast<float>(int64_t{center_point.x} - x);
    const float dy = static_cast<float>(int64_t{center_point.y} - y);
    const float dz = static_cast<float>(int64_t{center_point.z} - z);
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    // Directly above or below the centre, azimuth is 0 and elevation is +90 or -90; at the centre
    // itself, both are 0.
    if (horizontal == 0.0f) {
        const int32_t elevation = dy > 0.0f ? 90 : (dy < 0.0f ? -90 : 0);
        return {0, elevation};
    }
    // Rounding can push |dz| / h a hair above 1 for huge coordinates; acos must stay defined.
    float azimuth = to_degrees(std::acos(std::clamp(dz / horizontal, -1.0f, 1.0f)));
    float elevation;
    // When dx is 0, horizontal is non-zero, so dz is not 0 and the division is defined.
    if (dx != 0.0f) {
        elevation = to_degrees(std::atan(dy / dx));
    } else {
        elevation = to_degrees(std::atan(dy / dz));
        if (dz < 0.0f) elevation = -elevation;
    }
    // For example, with the centre at the origin, a seat at (-10, 0, 0) gives dx = 10, azimuth =
    // acos(0) = 90 and elevation 0. A seat at (10, 0, 0) gives (-90, 0).
    if (x > center_point.x) {
        azimuth = -azimuth;
        elevation = -elevation;
    }
    // The casts truncate toward zero, so 89.9 becomes 89 and -89.9 becomes -89.
    return {static_cast<int32_t>(azimuth), static_cast<int32_t>(elevation)};
}

void velmora_room_layout::apply_default_states(participant& member) const {
    for (const auto& [control, value] : default_states) member.set_control(control, value);
}

void velmora_room_layout::check_default_states(const participant& member) const {
    for (const auto& [control, value] : default_states) member.check_control(control, value);
}

}  // namespace velmora
