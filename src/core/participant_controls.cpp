/*
 * Implements the locked record of one participant's control values, name and seat. Every member
 * function except the static range check takes controls_mutex for its whole body, so an audio
 * thread taking a snapshot never sees a half-written value, name or seat. Each refusal is thrown
 * before any field is touched, so a failed call changes nothing.
 */
#include "core/participant_controls.h"

#include <cstring>
#include <limits>

#include "base/velmora_exception.h"

namespace velmora {

int32_t participant_controls::get_control(int32_t control) const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    // The control number is checked while the lock is held, so a refusal is logged with
    // controls_mutex held, which is why the logger's mutex must come after it in the lock order.
    if (!is_control(control)) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "You did not input a valid control to edit");
    }
    return values[control];
}

// Needs no lock because it reads only the fixed control table, never the stored values.
void participant_controls::check_control(int32_t control, int32_t value) {
    if (!is_control(control)) {
        throw velmora_exception(
            WARNING, VLM_ERROR_INVALID_CONTROL,
            "You must use a valid control to edit from the vlm_audio_control list");
    }
    // Reached only for a known control, so definition_of never sees an out-of-table number.
    const control_definition& definition = definition_of(control);
    // Both bounds are inclusive: a value equal to lowest or highest is stored.
    if (value < definition.lowest || value > definition.highest) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE, "%s", definition.refusal);
    }
}

int32_t participant_controls::set_control(int32_t control, int32_t value) {
    // Validation runs before the lock is taken, so a refused value throws without locking and
    // leaves values untouched.
    check_control(control, value);
    std::lock_guard<std::mutex> lock(controls_mutex);
    values[control] = value;
    return VLM_ERROR_NONE;
}

control_values participant_controls::snapshot() const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    // Returns a copy made under the lock, so all sixteen values in it come from the same moment.
    return values;
}

int32_t participant_controls::get_name(char* buffer, int32_t length) const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    // Counts the terminating zero: the name "Ann" needs 4, so a length of 3 is refused and a
    // length of 4 is accepted.
    const size_t needed = name.size() + 1;
    // A negative length is refused before the cast to size_t, where it would otherwise wrap to a
    // huge size and pass.
    if (length < 0 || static_cast<size_t>(length) < needed) {
        // Clamps the reported size to the int range so the %i argument is a valid int.
        const int shown = needed > static_cast<size_t>(std::numeric_limits<int>::max())
                              ? std::numeric_limits<int>::max()
                              : static_cast<int>(needed);
        throw velmora_exception(WARNING, VLM_ERROR_DATA_LENGTH,
                                "To use get name you must allocate a character buffer. For this "
                                "participant the buffer must have at least %i characters allocated",
                                shown);
    }
    std::memcpy(buffer, name.c_str(), needed);
    return VLM_ERROR_NONE;
}

int32_t participant_controls::set_name(const char* text) {
    std::lock_guard<std::mutex> lock(controls_mutex);
    // A null text stores the empty name; std::string copies the characters.
    name = text != nullptr ? text : "";
    return VLM_ERROR_NONE;
}

::seat participant_controls::get_seat() const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    return seat_record;
}

int32_t participant_controls::set_seat(const ::seat& new_seat) {
    std::lock_guard<std::mutex> lock(controls_mutex);
    seat_record = new_seat;
    return VLM_ERROR_NONE;
}

int32_t participant_controls::set_position(const ::position& new_position) {
    std::lock_guard<std::mutex> lock(controls_mutex);
    seat_record.x = new_position.x;
    seat_record.y = new_position.y;
    seat_record.z = new_position.z;
    return VLM_ERROR_NONE;
}

int32_t participant_controls::set_heading(const ::heading& new_heading) {
    std::lock_guard<std::mutex> lock(controls_mutex);
    seat_record.azimuth_heading = new_heading.azimuth_heading;
    seat_record.elevation_heading = new_heading.elevation_heading;
    return VLM_ERROR_NONE;
}

}  // namespace velmora
