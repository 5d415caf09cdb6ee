// The exports that name things: controls and control values (names for the log, the room layouts
// and the JSON layers, and the host's words for values), error codes and the version.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/control_table.h"
#include "base/error_codes.h"
#include "base/library_version.h"
#include "base/report.h"
#include "velmora.h"

namespace {

using velmora::control_table;
using velmora::first_control;
using velmora::last_control;
using velmora::no_control;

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

// Whether the text, upper-cased in the process's C locale one character at a time, is `name`.
// Compared in place: the conversions answer exactly even when no memory is left.
bool upper_case_equals(const char* text, std::string_view name) {
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (i == name.size() || upper != name[i]) return false;
    }
    return i == name.size();
}

// A null text names nothing; the warnings show it as "(null)".
const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

extern "C" {

const char* vlm_get_version(void) { return velmora::version_text; }

const char* vlm_error_code_to_string(int code) { return velmora::error_code_name(code); }

const char* vlm_audio_control_to_string(vlm_audio_control control) {
    const int number = static_cast<int>(control);
    if (number < first_control || number > last_control) {
        // A warning that cannot be made for want of memory is dropped.
        velmora::report(WARNING, 0, "State %i is not valid, must be between %i and %i.", number,
                        first_control, last_control);
        return "";
    }
    return velmora::definition_of(number).name;
}

vlm_audio_control vlm_string_to_audio_control(const char* text) {
    if (text != nullptr) {
        for (const velmora::control_definition& row : control_table) {
            if (upper_case_equals(text, row.name)) return row.id;
        }
    }
    return static_cast<vlm_audio_control>(
        velmora::report(WARNING, no_control, "%s is not a valid control.", printable(text)));
}

int vlm_string_to_participant_value(const char* text) {
    if (text != nullptr) {
        for (const value_word& entry : value_words) {
            if (upper_case_equals(text, entry.word)) return entry.value;
        }
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(text, &end, 10);
        if (end != text && errno != ERANGE && number >= INT32_MIN && number <= INT32_MAX) {
            return static_cast<int>(number);
        }
    }
    return velmora::report(
        WARNING, VLM_ERROR_INVALID_VALUE,
        "State value %s is invalid. You must enter an integer value, the string "
        "VLM_DEVICE_HEADPHONE, the string VLM_DEVICE_SPEAKER, the string VLM_ENABLE, or the "
        "string VLM_DISABLE ",
        printable(text));
}

}  // extern "C"
