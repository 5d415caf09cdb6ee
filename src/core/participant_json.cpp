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
    for (int32_t control = VLM_CONTROL_STEREO_BYPASS_ENABLE; control <= VLM_CONTROL_SIDEBAR_ROOM;
         ++control) {
        object[vlm_audio_control_to_string(static_cast<vlm_audio_control>(control))] =
            get_control(control);
    }
    return object;
}

}  // namespace velmora
