// Text names of the error codes, through the export.
#include <gtest/gtest.h>

#include "velmora.h"

namespace {

// Every code of the catalogue has its own name, and no number that is not a code is described as
// success.
TEST(ErrorCodes, EveryCodeHasItsTextName) {
    const std::vector<std::pair<int, const char*>> cases = {
        {VLM_ERROR_NONE, "VLM_ERROR_NONE"},
        {-9999, "VLM_ERROR_HANDLE_NULL"},
        {-9998, "VLM_ERROR_DATA_NULL"},
        {-9997, "VLM_ERROR_DATA_LENGTH"},
        {-9996, "VLM_ERROR_NUM_CHANNELS"},
        {-9995, "VLM_ERROR_SAMPLE_RATE"},
        {-9994, "VLM_ERROR_SPATIAL_QUALITY"},
        {-9993, "VLM_ERROR_INVALID_ROOM_ID"},
        {-9992, "VLM_ERROR_INVALID_PARTICIPANT_ID"},
        {-9991, "VLM_ERROR_INVALID_CONTROL"},
        {-9990, "VLM_ERROR_INVALID_VALUE"},
        {-9989, "VLM_ERROR_INVALID_HEADING"},
        {-9988, "VLM_ERROR_INVALID_ROOM_CONFIGURATION"},
        {-9987, "VLM_ERROR_NO_INPUT_AUDIO"},
        {-9986, "VLM_ERROR_PARTICIPANT_TYPE"},
        {-9985, "VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED"},
        {-9984, "VLM_ERROR_UNKNOWN"},
        {-9981, "VLM_ERROR_UNKNOWN"},
        {-9980, "VLM_ERROR_FILE_NOT_FOUND"},
        {-9979, "VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION"},
        {-9978, "VLM_ERROR_UNKNOWN"},
        {0, "VLM_ERROR_UNKNOWN"},
        {-10001, "VLM_ERROR_UNKNOWN"},
        {INT32_MIN, "VLM_ERROR_UNKNOWN"},
        {INT32_MAX, "VLM_ERROR_UNKNOWN"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_STREQ(vlm_error_code_to_string(code), name) << code;
    }
}

}  // namespace
