// The sample room-layout document of examples/ is clean: it loads, and every layout seats and
// configures participants, without a warning or an error line.
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace velmora::testing {
namespace {

const std::string websocket_error_line =
    "The library will work properly except vlm_enable_websockets and "
    "vlm_send_custom_websocket_event.";

TEST(SampleLayout, LoadsAndSeatsEveryoneWithoutWarnings) {
    log_capture capture(WARNING);
    const library_configuration output = {48000, 480, 2, true, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(VELMORA_SOURCE_DIR "/examples/room_layout.json",
                                                nullptr, &output, &error);
    ASSERT_NE(library, nullptr) << vlm_error_code_to_string(error);
    // The one line every start without a websocket configuration logs.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{websocket_error_line});
    capture.clear();

    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    int layout_id = 0;
    ASSERT_EQ(vlm_get_room_layout(library, 1, &layout_id), VLM_ERROR_NONE);
    EXPECT_EQ(layout_id, 1);
    // More participants than the meeting table has seats, one of them resampled, one listening.
    for (int id = 1; id <= 8; ++id) {
        const participant_configuration configuration = {
            id == 2 ? 16000 : 48000, 1,
            id == 8 ? VLM_PARTICIPANT_LISTENER_ONLY : VLM_PARTICIPANT_REGULAR};
        ASSERT_EQ(vlm_add_participant(library, 1, id, "guest", configuration), VLM_ERROR_NONE);
    }
    seat first{};
    ASSERT_EQ(vlm_get_participant_seat(library, 1, 1, &first), VLM_ERROR_NONE);
    EXPECT_EQ((std::vector<int>{first.seat_id, first.x, first.z, first.azimuth_heading}),
              (std::vector<int>{1, 0, -100, 0}));
    int suppression = 0;
    ASSERT_EQ(vlm_get_participant_state(library, 1, 2, VLM_CONTROL_ANC_ENABLE, &suppression),
              VLM_ERROR_NONE);
    EXPECT_EQ(suppression, 1);
    for (int layout : {2, 3, 1}) {
        EXPECT_EQ(vlm_set_room_layout(library, 1, layout), VLM_ERROR_NONE) << layout;
    }
    EXPECT_TRUE(capture.lines.empty()) << capture.lines.front().message;
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

}  // namespace
}  // namespace velmora::testing
