// The library's audio operations take the host sample type as a typed value: one that is none of
// the three (made by a cast) is refused before the room is looked up, and nothing is read,
// queued or written.
#include <gtest/gtest.h>

#include <vector>

#include "core/library.h"
#include "dsp/sample_format.h"
#include "support/log_capture.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

TEST(library_audio, an_unknown_sample_format_is_refused_with_the_invalid_value_code) {
    const library_configuration output{48000, 480, 2, false, 1};
    vlm_handle handle = nullptr;
    {
        log_capture quiet(static_cast<vlm_log_level>(ERROR + 1));
        handle = vlm_initialize_library(nullptr, nullptr, &output, nullptr);
    }
    ASSERT_NE(handle, nullptr);
    library& instance = *static_cast<library*>(handle);
    const participant_configuration mono{48000, 1, VLM_PARTICIPANT_REGULAR};
    ASSERT_EQ(vlm_create_room(handle, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(handle, 1, 10, "talker", mono), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(handle, 1, 11, "listener", mono), VLM_ERROR_NONE);

    const std::vector<float> spoken(480, 0.25f);
    for (const int code : {3, -1, 1 << 20}) {
        SCOPED_TRACE(code);
        const auto unknown = static_cast<sample_format>(code);
        log_capture log;
        std::vector<float> heard(960, 7.0f);
        EXPECT_EQ(instance.input_audio(1, 10, spoken.data(), 480, unknown),
                  VLM_ERROR_INVALID_VALUE);
        EXPECT_EQ(instance.output_audio(1, 11, heard.data(), unknown), VLM_ERROR_INVALID_VALUE);
        // Before the look-up: no room 99 is no different.
        EXPECT_EQ(instance.output_audio(99, 11, heard.data(), unknown), VLM_ERROR_INVALID_VALUE);
        EXPECT_EQ(heard, std::vector<float>(960, 7.0f));
        const std::string line = "You provided sample format " + std::to_string(code) +
                                 " but you must choose 0 (16-bit integers), 1 (32-bit floats) or "
                                 "2 (64-bit floats)";
        EXPECT_EQ(log.lines, (std::vector<log_line>(3, {ERROR, line})));
    }
    // The refused blocks reached no queue.
    std::vector<float> heard(960, 7.0f);
    EXPECT_EQ(vlm_output_audio_float(handle, 1, 11, heard.data()), VLM_ERROR_NO_INPUT_AUDIO);
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
}

}  // namespace
}  // namespace velmora::testing
