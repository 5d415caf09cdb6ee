#include "base/error_codes.h"

#include <array>

namespace velmora {

namespace {

constexpr int first_named_code = VLM_ERROR_HANDLE_NULL;
constexpr std::array<const char*, 15> code_names = {
    "VLM_ERROR_HANDLE_NULL",                  // -9999
    "VLM_ERROR_DATA_NULL",                    // -9998
    "VLM_ERROR_DATA_LENGTH",                  // -9997
    "VLM_ERROR_NUM_CHANNELS",                 // -9996
    "VLM_ERROR_SAMPLE_RATE",                  // -9995
    "VLM_ERROR_SPATIAL_QUALITY",              // -9994
    "VLM_ERROR_INVALID_ROOM_ID",              // -9993
    "VLM_ERROR_INVALID_PARTICIPANT_ID",       // -9992
    "VLM_ERROR_INVALID_CONTROL",              // -9991
    "VLM_ERROR_INVALID_VALUE",                // -9990
    "VLM_ERROR_INVALID_HEADING",              // -9989
    nullptr,                                  // -9988 has no name
    "VLM_ERROR_NO_INPUT_AUDIO",               // -9987
    "VLM_ERROR_PARTICIPANT_TYPE",             // -9986
    "VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED",  // -9985
};
static_assert(first_named_code + static_cast<int>(code_names.size()) - 1 ==
              VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED);
static_assert(error_invalid_room_configuration - first_named_code == 11);

}  // namespace

const char* error_code_name(int code) {
    const long index = static_cast<long>(code) - first_named_code;
    if (index < 0 || index >= static_cast<long>(code_names.size()) ||
        code_names[index] == nullptr) {
        return "VLM_ERROR_NONE";
    }
    return code_names[index];
}

}  // namespace velmora
