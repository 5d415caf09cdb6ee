// The JSON description of a participant: its identity, input format, place and every control.
#include <nlohmann/json.hpp>

#include "core/participant.h"

namespace velmora {

nlohmann::json participant::to_json() {
    char name[json_name_capacity];
    get_name(name, json_name_capacity);

    nlohmann::json object;
    object["participantId"] = id();
    object["participantName"] = name;
    object["input_sampling_rate"] = input_sampling_rate();
    object["input_number_channels"] = input_channels();
    object["type"] = type();
    // Each value is its own copy of the seat record, as a concurrent move could change it.
    object["seatId"] = seat().seat_id;
    object["x"] = seat().x;
    object["y"] = seat().y;
    object["z"] = seat().z;
    object["azimuth_heading"] = seat().azimuth_heading;
    object["elevation_heading"] = seat().elevation_heading;
    const control_values values = control_snapshot();
    for (const control_definition& control : control_table) {
        object[control.name] = values[control.id];
    }
    return object;
}

}  // namespace velmora
