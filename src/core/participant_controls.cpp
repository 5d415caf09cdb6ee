#include "core/participant_controls.h"

#include <array>
#include <cstring>
#include <limits>

#include "base/velmora_exception.h"

namespace velmora {

namespace {

struct control_range {
    int32_t lowest;
    int32_t highest;
    const char* refusal;
};

constexpr int32_t unbounded = std::numeric_limits<int32_t>::max();

// Indexed by control - 1. The half span angle indexes one of 90 speaker filter sets, hence 0..89
// (its refusal text speaks of 1 to 90, as hosts have always seen it).
constexpr std::array<control_range, 16> control_ranges = {{
    {0, 1, "You must use a value of either 0 or 1 for stereo bypass control"},
    {0, 1, "You must use a value of either 0 or 1 for mute control"},
    {0, 1, "You must use a value of either 0 or 1 for noise cancellation control"},
    {0, 1, "You must use a value of either 0 or 1 for noise cancellation level control"},
    {0, 100, "You must use a value from 0 to 100 for anc level control"},
    {0, 1, "You must use a value of either 0 or 1 for automatic gain control"},
    {0, 1, "You must use a value of either 0 or 1 for auto EQ control"},
    {0, 1, "You must use a value of either 0 or 1 for 3d mixing control"},
    {0, 40, "You must use a value of between 0 and 40 dB for distance attenuation"},
    {0, unbounded, "You must use a value of 0 or greater for max distance"},
    {0, 1, "You must use a value of either 0 or 1 for reverb control"},
    {VLM_DEVICE_HEADPHONE, VLM_DEVICE_SPEAKER,
     "You must use a valid vlm_device_types value to change the device"},
    {0, 89, "You must use a value of between 1 and 90 for half span angle control"},
    {0, 100, "You must use a value of between 0 and 100 for master gain control"},
    {0, 100, "You must use a value of between 0 and 100 for whisper room control"},
    {0, 100, "You must use a value of between 0 and 100 for sidebar room control"},
}};

bool is_control(int32_t control) {
    return control >= VLM_CONTROL_STEREO_BYPASS_ENABLE && control <= VLM_CONTROL_SIDEBAR_ROOM;
}

}  // namespace

template <typename Self>
auto participant_controls::slot(Self& self, int32_t control) -> decltype(&self.mute) {
    switch (control) {
        case VLM_CONTROL_STEREO_BYPASS_ENABLE: return &self.stereo_bypass;
        case VLM_CONTROL_MUTE_ENABLE: return &self.mute;
        case VLM_CONTROL_ANC_ENABLE: return &self.anc;
        case VLM_CONTROL_ANC_HIGH: return &self.anc_high;
        case VLM_CONTROL_ANC_MIX: return &self.anc_mix;
        case VLM_CONTROL_AGC_ENABLE: return &self.agc;
        case VLM_CONTROL_AUTO_EQ_ENABLE: return &self.auto_eq;
        case VLM_CONTROL_MIXING_3D_ENABLE: return &self.mixing_3d;
        case VLM_CONTROL_MIXING_3D_ATTENUATION: return &self.mixing_3d_attenuation_db;
        case VLM_CONTROL_MIXING_3D_MAX_DISTANCE: return &self.mixing_3d_max_distance;
        case VLM_CONTROL_MIXING_3D_REVERB_ENABLE: return &self.mixing_3d_reverb;
        case VLM_CONTROL_DEVICE: return &self.device;
        case VLM_CONTROL_HALF_SPAN_ANGLE: return &self.half_span_angle_deg;
        case VLM_CONTROL_WHISPER_ROOM: return &self.whisper_room;
        case VLM_CONTROL_SIDEBAR_ROOM: return &self.sidebar_room;
        default: return nullptr;  // the master gain, or no control
    }
}

int32_t participant_controls::get_control(int32_t control) const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    if (!is_control(control)) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "You did not input a valid control to edit");
    }
    if (control == VLM_CONTROL_MASTER_GAIN) return static_cast<int32_t>(master_gain);
    return *slot(*this, control);
}

int32_t participant_controls::set_control(int32_t control, int32_t value) {
    std::lock_guard<std::mutex> lock(controls_mutex);
    if (!is_control(control)) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "You must use a valid control to edit from the vlm_audio_control list");
    }
    const control_range& range = control_ranges[control - 1];
    if (value < range.lowest || value > range.highest) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE, "%s", range.refusal);
    }
    if (control == VLM_CONTROL_MASTER_GAIN) {
        master_gain = static_cast<float>(value);
    } else {
        *slot(*this, control) = value;
    }
    return VLM_ERROR_NONE;
}

int32_t participant_controls::get_name(char* buffer, int32_t length) const {
    std::lock_guard<std::mutex> lock(controls_mutex);
    const size_t needed = name.size() + 1;
    if (length < 0 || static_cast<size_t>(length) < needed) {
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
