// The sixteen audio controls of one participant, its display name and its seat.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/control_table.h"
#include "velmora.h"

namespace velmora {

// The single home of a participant's control values, name and seat. Written by the host's control
// calls and the room's layout defaults, read by the audio paths on other threads: every operation
// takes `controls_mutex` for its whole duration. Refusals are raised as velmora_exception (logged
// at WARNING) and leave every value unchanged.
class participant_controls {
public:
    participant_controls() = default;
    participant_controls(const participant_controls&) = delete;
    participant_controls& operator=(const participant_controls&) = delete;

    // The control's value (the master gain truncated toward zero). Raises
    // VLM_ERROR_INVALID_CONTROL outside 1 to 16.
    int32_t get_control(int32_t control) const;
    // Stores a value within the control's range and returns VLM_ERROR_NONE. Raises
    // VLM_ERROR_INVALID_CONTROL for an unknown control, then VLM_ERROR_INVALID_VALUE with the
    // control's refusal message for a value outside its range.
    int32_t set_control(int32_t control, int32_t value);
    // Raises what set_control would raise for that control and value, and stores nothing. Takes
    // no lock: the controls and their ranges are fixed.
    static void check_control(int32_t control, int32_t value);
    // All sixteen values at once, under one lock: what an audio block runs with.
    control_values snapshot() const;

    // Copies the name and its terminating zero into buffer (never more than length bytes).
    // Raises VLM_ERROR_DATA_LENGTH, buffer untouched, when length < name length + 1.
    int32_t get_name(char* buffer, int32_t length) const;
    // Replaces the name with a copy of text; a null text gives the empty name.
    int32_t set_name(const char* text);

    ::seat get_seat() const;
    int32_t set_seat(const ::seat& new_seat);
    // Part of the documented interface of the record; the room places a participant with set_seat.
    int32_t set_position(const ::position& new_position);  // keeps seat_id and the headings
    int32_t set_heading(const ::heading& new_heading);     // keeps seat_id and the coordinates

private:
    // Guards every field below. In the lock order it is the innermost lock apart from the
    // logger's mutex (a refusal logs while holding it).
    mutable std::mutex controls_mutex;

    control_values values;  // the master gain as a whole percentage
    std::string name;
    ::seat seat_record{-1, 0, 0, 0, 0, 0};
};

}  // namespace velmora
