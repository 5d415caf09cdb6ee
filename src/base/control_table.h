// The sixteen audio controls of a participant in one table: the control, its name, the values it
// admits, its value when a participant joins and the text that refuses any other value. The
// controls record, the text forms, the room layouts and the command protocol all read it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "velmora.h"

namespace velmora {

struct control_definition {
    vlm_audio_control id;
    const char* name;
    int32_t lowest;
    int32_t highest;
    int32_t default_value;
    const char* refusal;
};

inline constexpr int32_t first_control = VLM_CONTROL_STEREO_BYPASS_ENABLE;
inline constexpr int32_t last_control = VLM_CONTROL_SIDEBAR_ROOM;
inline constexpr int32_t control_count = last_control - first_control + 1;
// What a text that names no control gives.
inline constexpr int32_t no_control = last_control + 1;

// In the order of the controls' numbers. The half span angle indexes one of 90 speaker filter
// sets, hence 0..89 (its refusal text speaks of 1 to 90, as hosts have always seen it). The
// master gain is a percentage.
inline constexpr std::array<control_definition, control_count> control_table = {{
    {VLM_CONTROL_STEREO_BYPASS_ENABLE, "VLM_CONTROL_STEREO_BYPASS_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for stereo bypass control"},
    {VLM_CONTROL_MUTE_ENABLE, "VLM_CONTROL_MUTE_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for mute control"},
    {VLM_CONTROL_ANC_ENABLE, "VLM_CONTROL_ANC_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for noise cancellation control"},
    {VLM_CONTROL_ANC_HIGH, "VLM_CONTROL_ANC_HIGH", 0, 1, 1,
     "You must use a value of either 0 or 1 for noise cancellation level control"},
    {VLM_CONTROL_ANC_MIX, "VLM_CONTROL_ANC_MIX", 0, 100, 100,
     "You must use a value from 0 to 100 for anc level control"},
    {VLM_CONTROL_AGC_ENABLE, "VLM_CONTROL_AGC_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for automatic gain control"},
    {VLM_CONTROL_AUTO_EQ_ENABLE, "VLM_CONTROL_AUTO_EQ_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for auto EQ control"},
    {VLM_CONTROL_MIXING_3D_ENABLE, "VLM_CONTROL_MIXING_3D_ENABLE", 0, 1, 0,
     "You must use a value of either 0 or 1 for 3d mixing control"},
    {VLM_CONTROL_MIXING_3D_ATTENUATION, "VLM_CONTROL_MIXING_3D_ATTENUATION", 0, 40, 6,
     "You must use a value of between 0 and 40 dB for distance attenuation"},
    {VLM_CONTROL_MIXING_3D_MAX_DISTANCE, "VLM_CONTROL_MIXING_3D_MAX_DISTANCE", 0,
     std::numeric_limits<int32_t>::max(), 300,
     "You must use a value of 0 or greater for max distance"},
    {VLM_CONTROL_MIXING_3D_REVERB_ENABLE, "VLM_CONTROL_MIXING_3D_REVERB_ENABLE", 0, 1, 1,
     "You must use a value of either 0 or 1 for reverb control"},
    {VLM_CONTROL_DEVICE, "VLM_CONTROL_DEVICE", VLM_DEVICE_HEADPHONE, VLM_DEVICE_SPEAKER,
     VLM_DEVICE_HEADPHONE, "You must use a valid vlm_device_types value to change the device"},
    {VLM_CONTROL_HALF_SPAN_ANGLE, "VLM_CONTROL_HALF_SPAN_ANGLE", 0, 89, 15,
     "You must use a value of between 1 and 90 for half span angle control"},
    {VLM_CONTROL_MASTER_GAIN, "VLM_CONTROL_MASTER_GAIN", 0, 100, 100,
     "You must use a value of between 0 and 100 for master gain control"},
    {VLM_CONTROL_WHISPER_ROOM, "VLM_CONTROL_WHISPER_ROOM", 0, 100, 0,
     "You must use a value of between 0 and 100 for whisper room control"},
    {VLM_CONTROL_SIDEBAR_ROOM, "VLM_CONTROL_SIDEBAR_ROOM", 0, 100, 0,
     "You must use a value of between 0 and 100 for sidebar room control"},
}};

constexpr bool is_control(int32_t control) {
    return control >= first_control && control <= last_control;
}

// The definition of a control; the caller has checked is_control.
constexpr const control_definition& definition_of(int32_t control) {
    return control_table[static_cast<std::size_t>(control - first_control)];
}

// Each row sits at its control's place and its default is a value it admits.
constexpr bool table_is_consistent() {
    for (int32_t control = first_control; control <= last_control; ++control) {
        const control_definition& row = definition_of(control);
        if (row.id != control) return false;
        if (row.default_value < row.lowest || row.default_value > row.highest) return false;
    }
    return true;
}
static_assert(table_is_consistent());

// One participant's sixteen control values, indexed by control: a snapshot, or the record's own
// store. Starts at the defaults.
class control_values {
public:
    constexpr control_values() {
        for (int32_t control = first_control; control <= last_control; ++control) {
            values_[index(control)] = definition_of(control).default_value;
        }
    }
    // The caller has checked is_control.
    constexpr int32_t operator[](int32_t control) const { return values_[index(control)]; }
    constexpr int32_t& operator[](int32_t control) { return values_[index(control)]; }

private:
    static constexpr std::size_t index(int32_t control) {
        return static_cast<std::size_t>(control - first_control);
    }
    std::array<int32_t, control_count> values_{};
};

}  // namespace velmora
