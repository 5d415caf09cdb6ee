// The JSON descriptions of a room: the room with all its participants, and one control across
// the room.
#include <mutex>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "core/room.h"
#include "core/room_layout.h"

namespace velmora {

nlohmann::json room::to_json() {
    std::shared_lock<writer_preferring_mutex> participants_guard(participants_lock_);
    nlohmann::json participants = nlohmann::json::array();
    for (const std::unique_ptr<participant>& member : participants_) {
        participants.push_back(member->to_json());
    }

    // Declared after participants_guard, so released first.
    std::shared_lock<writer_preferring_mutex> layout_guard(layout_lock_);
    require_layout();
    nlohmann::json object;
    object["id"] = id_;
    object["roomConfigId"] = layout_->id;
    // Strings, not JSON booleans, as readers of this text expect.
    object["allowParticipantStacking"] = layout_->allowParticipantStacking ? "true" : "false";
    object["openRoom"] = layout_->is_open_room() ? "true" : "false";
    object["participants"] = std::move(participants);
    return object;
}

std::string room::control_to_json(int32_t control) {
    nlohmann::json object;
    object["room_id"] = id_;
    object["control_to_edit"] =
        vlm_audio_control_to_string(static_cast<vlm_audio_control>(control));

    std::shared_lock<writer_preferring_mutex> participants_guard(participants_lock_);
    // The "participants" array exists only once its first element is written.
    for (size_t i = 0; i < participants_.size(); ++i) {
        participant& member = *participants_[i];
        char name[participant::json_name_capacity];
        member.get_name(name, participant::json_name_capacity);
        nlohmann::json& element = object["participants"][i];
        element["id"] = member.id();
        element["name"] = name;
        element["value"] = member.get_control(control);
    }
    // Compact, keys sorted, non-ASCII as UTF-8; a name that is not valid UTF-8 throws.
    return object.dump();
}

}  // namespace velmora
