// Text forms of controls and control values: names for the log, the room layouts and the JSON
// layers, and the host's words for values.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/control_table.h"
#include "velmora.h"

namespace {

using velmora::control_table;
using velmora::first_control;
using velmora::last_control;
using velmora::no_control;

// A host word and the control value it stands for.
struct value_word {
    std::string_view word;
    int value;
};
// Words are matched after upper-casing, so "true" and "Vlm_Enable" both give 1.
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
    // Copies the whole text, so the comparison below sees the original length.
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
    // Out-of-range controls log a warning and return an empty string, never null.
    if (number < first_control || number > last_control) {
        vlm_logger::get_logger()->log(WARNING, "State %i is not valid, must be between %i and %i.",
                                      number, first_control, last_control);
        return "";
    }
    return velmora::definition_of(number).name;
}

vlm_audio_control vlm_string_to_audio_control(const char* text) {
    if (text != nullptr) {
        // A null text skips the search and reaches the warning.
        const std::string name = upper_case(text);
        for (const velmora::control_definition& row : control_table) {
            if (name == row.name) return row.id;
        }
    }
    vlm_logger::get_logger()->log(WARNING, "%s is not a valid control.", printable(text));
    // read_default_states relies on this no_control answer to drop unknown names.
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
        // strtol skips leading spaces, takes a sign and stops at the first non-digit, so "12abc"
        // gives 12. Resetting errno first means ERANGE can come only from this call.
        const long number = std::strtol(text, &end, 10);
        // The int32 range check also rejects values that fit a 64-bit long, such as 3000000000.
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
    // The failure comes back in the same int that carries valid values.
    return VLM_ERROR_INVALID_VALUE;
}

}  // extern "C"
