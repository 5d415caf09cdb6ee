// Text forms of controls and control values: names for the log, the room layouts and the JSON
// layers, and the host's words for values.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora.h"

namespace {

constexpr int first_control = VLM_CONTROL_STEREO_BYPASS_ENABLE;
constexpr int last_control = VLM_CONTROL_SIDEBAR_ROOM;
constexpr int no_control = last_control + 1;  // what a text that names no control gives

constexpr std::array<const char*, last_control> control_names = {
    "VLM_CONTROL_STEREO_BYPASS_ENABLE",    "VLM_CONTROL_MUTE_ENABLE",
    "VLM_CONTROL_ANC_ENABLE",              "VLM_CONTROL_ANC_HIGH",
    "VLM_CONTROL_ANC_MIX",                 "VLM_CONTROL_AGC_ENABLE",
    "VLM_CONTROL_AUTO_EQ_ENABLE",          "VLM_CONTROL_MIXING_3D_ENABLE",
    "VLM_CONTROL_MIXING_3D_ATTENUATION",   "VLM_CONTROL_MIXING_3D_MAX_DISTANCE",
    "VLM_CONTROL_MIXING_3D_REVERB_ENABLE", "VLM_CONTROL_DEVICE",
    "VLM_CONTROL_HALF_SPAN_ANGLE",         "VLM_CONTROL_MASTER_GAIN",
    "VLM_CONTROL_WHISPER_ROOM",            "VLM_CONTROL_SIDEBAR_ROOM",
};

struct value_word {
    std::string_view word;
    int value;
};
constexpr std::array<value_word, 6> value_words = {{
    {"VLM_DEVICE_HEADPHONE", VLM_DEVICE_HEADPHONE},
    {"VLM_DEVICE_SPEAKER", VLM_DEVICE_SPEAKER},
    {"VLM_ENABLE", 1},
    {"TRUE", 1},
    {"VLM_DISABLE", 0},
    {"FALSE", 0},
}};

// Upper-cases in the process's C locale, one character at a time.
std::string upper_case(const char* text) {
    std::string copy(text);
    for (char& c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return copy;
}

// A null text names nothing; the warnings show it as "(null)".
const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

extern "C" {

const char* vlm_audio_control_to_string(vlm_audio_control control) {
    const int number = static_cast<int>(control);
    if (number < first_control || number > last_control) {
        vlm_logger::get_logger()->log(WARNING, "State %i is not valid, must be between %i and %i.",
                                      number, first_control, last_control);
        return "";
    }
    return control_names[number - first_control];
}

vlm_audio_control vlm_string_to_audio_control(const char* text) {
    if (text != nullptr) {
        const std::string name = upper_case(text);
        for (int control = first_control; control <= last_control; ++control) {
            if (name == control_names[control - first_control]) {
                return static_cast<vlm_audio_control>(control);
            }
        }
    }
    vlm_logger::get_logger()->log(WARNING, "%s is not a valid control.", printable(text));
    return static_cast<vlm_audio_control>(no_control);
}

int vlm_string_to_participant_value(const char* text) {
    if (text != nullptr) {
        const std::string word = upper_case(text);
        for (const value_word& entry : value_words) {
            if (word == entry.word) return entry.value;
        }
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(text, &end, 10);
        if (end != text && errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX) {
            return static_cast<int>(number);
        }
    }
    vlm_logger::get_logger()->log(
        WARNING,
        "State value %s is invalid. You must enter an integer value, the string "
        "VLM_DEVICE_HEADPHONE, the string VLM_DEVICE_SPEAKER, the string VLM_ENABLE, or the "
        "string VLM_DISABLE ",
        printable(text));
    return VLM_ERROR_INVALID_VALUE;
}

}  // extern "C"
