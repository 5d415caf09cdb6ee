/*
 * Maps each catalogued error number to its public name through a table indexed by the code's
 * offset from VLM_ERROR_NONE. Numbers inside the range that are not codes are null entries. The
 * static asserts tie the table's last entry and two offsets to the codes in velmora.h, so
 * renumbering a code there stops the build until the table matches.
 */
#include "base/error_codes.h"

#include <array>

namespace velmora {

namespace {

constexpr int first_code = VLM_ERROR_NONE;
// Entry i names the code first_code + i, so each row's position, not its text, decides which
// number it answers for.
constexpr std::array<const char*, 22> code_names = {
    "VLM_ERROR_NONE",                             // -10000
    "VLM_ERROR_HANDLE_NULL",                      // -9999
    "VLM_ERROR_DATA_NULL",                        // -9998
    "VLM_ERROR_DATA_LENGTH",                      // -9997
    "VLM_ERROR_NUM_CHANNELS",                     // -9996
    "VLM_ERROR_SAMPLE_RATE",                      // -9995
    "VLM_ERROR_SPATIAL_QUALITY",                  // -9994
    "VLM_ERROR_INVALID_ROOM_ID",                  // -9993
    "VLM_ERROR_INVALID_PARTICIPANT_ID",           // -9992
    "VLM_ERROR_INVALID_CONTROL",                  // -9991
    "VLM_ERROR_INVALID_VALUE",                    // -9990
    "VLM_ERROR_INVALID_HEADING",                  // -9989
    "VLM_ERROR_INVALID_ROOM_CONFIGURATION",       // -9988
    "VLM_ERROR_NO_INPUT_AUDIO",                   // -9987
    "VLM_ERROR_PARTICIPANT_TYPE",                 // -9986
    "VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED",      // -9985
    nullptr,                                      // -9984 to -9981 are no codes
    nullptr,                                      //
    nullptr,                                      //
    nullptr,                                      //
    "VLM_ERROR_FILE_NOT_FOUND",                   // -9980
    "VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION",  // -9979
};
static_assert(first_code + static_cast<int>(code_names.size()) - 1 ==
              VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION);
// These pin the entries on either side of the null gap, which the end check alone would not catch
// if an entry moved.
static_assert(VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED - first_code == 15);
static_assert(VLM_ERROR_FILE_NOT_FOUND - first_code == 20);

}  // namespace

const char* error_code_name(int code) {
    // For example, -9980 gives index 20, "VLM_ERROR_FILE_NOT_FOUND". -9983 gives index 17, a null
    // entry, so it reads as unknown, as does any number below -10000 or above -9979.
    const long index = static_cast<long>(code) - first_code;
    if (index < 0 || index >= static_cast<long>(code_names.size()) ||
        code_names[index] == nullptr) {
        return "VLM_ERROR_UNKNOWN";
    }
    return code_names[index];
}

}  // namespace velmora
