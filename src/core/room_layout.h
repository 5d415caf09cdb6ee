// One room layout: seats facing a centre point, stacking, openness and default control states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tsl/robin_map.h>

#include "velmora.h"

namespace velmora {

class participant;

// Built from one member of the room-layout document's "room_list" and immutable afterwards, so
// every operation may run on any thread without a lock. Construction never fails: a reading that
// stops logs why and leaves the fields it did not reach at their initial values (0, false, empty).
class velmora_room_layout {
public:
    // Reads the layout named `layout_name` from `layout_value`, which it does not keep.
    velmora_room_layout(const std::string& layout_name, const nlohmann::json& layout_value);
    velmora_room_layout(const velmora_room_layout&) = delete;
    velmora_room_layout& operator=(const velmora_room_layout&) = delete;
    virtual ~velmora_room_layout() = default;

    // The place of seat `seat_id` (counted from 1). Ids at or below 0 are all-zero places; ids
    // beyond the seat count stack on seat ((id - 1) mod n) + 1, shifted by stackDelta per layer
    // along z when stacking is not allowed. A layout without seats gives all-zero places. The
    // result's seat_id is always `seat_id`.
    ::seat get_seat(int32_t seat_id) const;
    // The direction from (x, y, z) toward the centre point, in whole degrees.
    ::heading seat_heading(int32_t x, int32_t y, int32_t z) const;
    // Sets every default state through the participant's own check (which refuses automatic
    // equalisation for a resampled input), in the map's own order; the first refusal (a
    // velmora_exception) stops the pass and reaches the caller, the states before it stay set.
    void apply_default_states(participant& member) const;
    // Raises the refusal apply_default_states would meet first, in the same order, and changes
    // nothing.
    void check_default_states(const participant& member) const;

    bool is_open_room() const { return openRoom; }
    int32_t seat_count() const { return static_cast<int32_t>(seats.size()); }

    int32_t id = 0;
    std::string name;
    std::string desc;
    bool allowParticipantStacking = false;
    int32_t stackDelta = 0;  // read only when stacking is not allowed
    bool openRoom = false;
    ::position center_point{0, 0, 0};
    std::vector<::seat> seats;  // position and heading toward the centre; seat_id unused
    tsl::robin_map<int32_t, int32_t> default_states;  // control -> value, one entry per control

private:
    void parse_json(const nlohmann::json& layout);
    void read_default_states(const nlohmann::json& states);
    void read_values(const nlohmann::json& layout);
};

}  // namespace velmora
