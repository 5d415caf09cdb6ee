// The JSON text of every event, captured at the server's exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/websocket_server.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// Checks the exact JSON text that each event operation of the websocket server broadcasts. The
// server is subclassed so that broadcast stores each text instead of sending it. Each case gets a
// fresh server and log capture, makes one call, and compares the stored texts with a hand-written
// string whose keys are in ascending byte order. The add_participant tests use a real library
// handle: the participant is configured through the C interface first, and the server must read
// its seat and controls back when it builds the text. Text that is not valid UTF-8 makes the JSON
// writer throw before anything is broadcast.
class capturing_server : public vlm_websocket_server {
public:
    capturing_server() : vlm_websocket_server(websocket_config{}) {}
    // Texts are appended in call order, so a test sees both how many events one call produced and
    // what each one says.
    void broadcast(std::string text) override { texts.push_back(std::move(text)); }
    std::vector<std::string> texts;
};

struct event_case {
    const char* name;
    // The lambdas receive a base-class reference; broadcast still dispatches to the capturing
    // override, so the server's own operation code is what runs.
    std::function<void(vlm_websocket_server&)> call;
    // Keys are in ascending byte order, so "Event" comes first because upper-case letters sort
    // before lower-case ones.
    std::string text;
};

TEST(EventTexts, EachOperationBroadcastsItsText) {
    const std::vector<event_case> cases = {
        {"create_room", [](auto& s) { s.create_room(5); },
         R"({"Event":"create_room","room_id":5})"},
        {"destroy_room", [](auto& s) { s.destroy_room(-2); },
         R"({"Event":"destroy_room","room_id":-2})"},
        {"remove_participant", [](auto& s) { s.remove_participant(1, 7); },
         R"({"Event":"remove_participant","participant_id":7,"room_id":1})"},
        {"move_participant",
         [](auto& s) {
             // The six values appear in the text as seat, x, y, z, azimuth_heading and
             // elevation_heading, in that order, under the event name "move_participant_event".
             s.move_participant(1, 7, {3, 10, 20, 0, 90, 0});
         },
         R"({"Event":"move_participant_event","azimuth_heading":90,"elevation_heading":0,)"
         R"("participant_id":7,"room_id":1,"seat":3,"x":10,"y":20,"z":0})"},
        {"set_participant_position",
         [](auto& s) {
             // The position {1, 2, 3} becomes x, y and z, and the heading {-90, 10} becomes
             // azimuth_heading and elevation_heading.
             s.set_participant_position(1, 7, {1, 2, 3}, {-90, 10});
         },
         R"({"Event":"set_participant_position","azimuth_heading":-90,"elevation_heading":10,)"
         R"("participant_id":7,"room_id":1,"x":1,"y":2,"z":3})"},
        {"set_participant_state",
         [](auto& s) { s.set_participant_state(1, 7, VLM_CONTROL_MUTE_ENABLE, 1); },
         R"({"Event":"set_participant_state","control_to_edit":"VLM_CONTROL_MUTE_ENABLE",)"
         R"("participant_id":7,"room_id":1,"value":1})"},
        {"set_all_participants_state",
         [](auto& s) { s.set_all_participants_state(2, VLM_CONTROL_MASTER_GAIN, 80); },
         R"({"Event":"set_all_participants_state","control_to_edit":"VLM_CONTROL_MASTER_GAIN",)"
         R"("room_id":2,"value":80})"},
        {"set_room_layout", [](auto& s) { s.set_room_layout(2, 3); },
         R"({"Event":"set_room_layout","room_config_id":3,"room_id":2})"},
        {"set_name", [](auto& s) { s.set_name(1, 7, "Zoë \"Z\" Ångström"); },
         R"({"Event":"set_name","name":"Zoë \"Z\" Ångström","participant_id":7,"room_id":1})"},
        {"set_name without a name", [](auto& s) { s.set_name(1, 7, nullptr); },
         R"({"Event":"set_name","name":"","participant_id":7,"room_id":1})"},
        {"custom_event", [](auto& s) { s.custom_event(4, "lights off"); },
         R"({"Event":"custom_event","message":"lights off","room_id":4})"},
        {"custom_event without a message", [](auto& s) { s.custom_event(4, nullptr); },
         R"({"Event":"custom_event","message":"","room_id":4})"},
        {"extreme ids", [](auto& s) { s.remove_participant(INT32_MIN, INT32_MAX); },
         R"({"Event":"remove_participant","participant_id":2147483647,"room_id":-2147483648})"},
    };
    // A new capture and server for each case keep texts and log lines from one case out of the
    // next.
    for (const event_case& c : cases) {
        log_capture capture;
        capturing_server server;
        c.call(server);
        // Comparing with a one-element vector checks that exactly one text was broadcast, not just
        // that the expected one is present.
        EXPECT_EQ(server.texts, std::vector<std::string>{c.text}) << c.name;
        // A valid operation must broadcast without logging anything.
        EXPECT_TRUE(capture.lines.empty()) << c.name;
    }
}

TEST(EventTexts, AControlOutsideTheRangeIsAnEmptyName) {
    log_capture capture;
    capturing_server server;
    // The controls are numbered 1 to 16, so 17 lies past the last name and 0 before the first.
    // Each still broadcasts, with an empty control_to_edit.
    server.set_participant_state(1, 7, static_cast<vlm_audio_control>(17), 0);
    server.set_all_participants_state(1, static_cast<vlm_audio_control>(0), 0);
    EXPECT_EQ(server.texts,
              (std::vector<std::string>{
                  R"({"Event":"set_participant_state","control_to_edit":"","participant_id":7,)"
                  R"("room_id":1,"value":0})",
                  R"({"Event":"set_all_participants_state","control_to_edit":"","room_id":1,)"
                  R"("value":0})"}));
    // One warning is logged per out-of-range control; only the level of the first is checked.
    ASSERT_EQ(capture.lines.size(), 2u);  // the text forms' own warnings
    EXPECT_EQ(capture.lines[0].level, WARNING);
}

TEST(EventTexts, InvalidUtf8BroadcastsNothing) {
    capturing_server server;
    // The JSON writer refuses these bytes as invalid UTF-8 with a type_error. Because the throw
    // happens while the text is built, nothing is stored.
    EXPECT_THROW(server.set_name(1, 7, "bad \xff byte"), nlohmann::json::type_error);
    EXPECT_THROW(server.custom_event(1, "\xc3"), nlohmann::json::type_error);
    EXPECT_TRUE(server.texts.empty());
}

// The participant members read back through the C interface.
std::string add_participant_text(const std::string& name, int channels, int rate, int type,
                                 const seat& place, const std::vector<int>& controls) {
    // The names are in control-number order, so index i names control i + 1. This matches how the
    // test fills its controls vector.
    static const char* const control_names[] = {"VLM_CONTROL_STEREO_BYPASS_ENABLE",
                                                "VLM_CONTROL_MUTE_ENABLE",
                                                "VLM_CONTROL_ANC_ENABLE",
                                                "VLM_CONTROL_ANC_HIGH",
                                                "VLM_CONTROL_ANC_MIX",
                                                "VLM_CONTROL_AGC_ENABLE",
                                                "VLM_CONTROL_AUTO_EQ_ENABLE",
                                                "VLM_CONTROL_MIXING_3D_ENABLE",
                                                "VLM_CONTROL_MIXING_3D_ATTENUATION",
                                                "VLM_CONTROL_MIXING_3D_MAX_DISTANCE",
                                                "VLM_CONTROL_MIXING_3D_REVERB_ENABLE",
                                                "VLM_CONTROL_DEVICE",
                                                "VLM_CONTROL_HALF_SPAN_ANGLE",
                                                "VLM_CONTROL_MASTER_GAIN",
                                                "VLM_CONTROL_WHISPER_ROOM",
                                                "VLM_CONTROL_SIDEBAR_ROOM"};
    // The text is built by hand rather than through a JSON object, so a wrong key, a wrong value
    // or a wrong key order in the server's output still shows up.
    std::string text = R"({"Event":"add_participant",)";
    // Upper-case control names sort before the lower-case members.
    std::vector<std::pair<std::string, int>> sorted;
    // controls must hold at least 16 values. The name is inserted without escaping, so callers
    // pass only names with no quotes.
    for (int i = 0; i < 16; ++i) sorted.emplace_back(control_names[i], controls[i]);
    // Every control name starts with "VLM_", so after sorting they all come after "Event" and
    // before the lower-case members appended below.
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [key, value] : sorted)
        text += "\"" + key + "\":" + std::to_string(value) + ",";
    text += R"("azimuth_heading":)" + std::to_string(place.azimuth_heading) +
            R"(,"elevation_heading":)" + std::to_string(place.elevation_heading) +
            R"(,"input_number_channels":)" + std::to_string(channels) +
            R"(,"input_sampling_rate":)" + std::to_string(rate) +
            R"(,"participant_id":7,"participant_name":")" + name + R"(","room_id":1,"seat_id":)" +
            std::to_string(place.seat_id) + R"(,"seat_x":)" + std::to_string(place.x) +
            R"(,"seat_y":)" + std::to_string(place.y) + R"(,"seat_z":)" + std::to_string(place.z) +
            R"(,"type":)" + std::to_string(type) + "}";
    return text;
}

class AddParticipantEvent : public ::testing::Test {
protected:
    void SetUp() override {
        const library_configuration output{48000, 480, 2, false, 1};
        // The start-up is run under a capture set one level above ERROR, so it stays quiet.
        log_capture quiet(static_cast<vlm_log_level>(ERROR + 1));
        handle = vlm_initialize_library(nullptr, nullptr, &output, nullptr);
        ASSERT_NE(handle, nullptr);
        server.set_library_handle(handle, nullptr);  // no demo participants here
    }
    void TearDown() override { vlm_destroy_library(handle); }

    vlm_handle handle = nullptr;
    capturing_server server;
};

TEST_F(AddParticipantEvent, ReadsTheSeatAndControlsBackAtTheTimeOfTheCall) {
    ASSERT_EQ(vlm_create_room(handle, 1), VLM_ERROR_NONE);
    const participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};
    // The participant is added as mono, 48000 Hz and regular. Its position and two controls are
    // then changed, so the read-back values differ from a freshly added participant's.
    ASSERT_EQ(vlm_add_participant(handle, 1, 7, "Zoë", talker), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_participant_position(handle, 1, 7, {4, 5, 6}, {45, -10}), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_participant_state(handle, 1, 7, VLM_CONTROL_MASTER_GAIN, 80), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_participant_state(handle, 1, 7, VLM_CONTROL_SIDEBAR_ROOM, 3), VLM_ERROR_NONE);
    std::vector<int> controls(16);
    // Control n is stored at index n - 1, so index 13 is VLM_CONTROL_MASTER_GAIN and index 15 is
    // VLM_CONTROL_SIDEBAR_ROOM, the two controls set above.
    for (int control = 1; control <= 16; ++control) {
        ASSERT_EQ(vlm_get_participant_state(handle, 1, 7, static_cast<vlm_audio_control>(control),
                                            &controls[control - 1]),
                  VLM_ERROR_NONE);
    }
    EXPECT_EQ(controls[13], 80);
    EXPECT_EQ(controls[15], 3);

    log_capture capture;
    // The arguments report the configuration as the caller gives it; seat and controls are read.
    server.add_participant(1, 7, "Zoë", {16000, 2, VLM_PARTICIPANT_SOURCE_ONLY});
    EXPECT_EQ(server.texts, std::vector<std::string>{add_participant_text(
                                "Zoë", 2, 16000, 2, {-1, 4, 5, 6, 45, -10}, controls)});
    EXPECT_TRUE(capture.lines.empty());
}

TEST_F(AddParticipantEvent, AnAbsentParticipantOrHandleReadsZeros) {
    ASSERT_EQ(vlm_create_room(handle, 1), VLM_ERROR_NONE);
    // Name, channels, rate and type come from the arguments. The seat and all 16 controls are zero
    // because participant 7 was never added.
    const std::string zeros =
        add_participant_text("", 1, 48000, 1, {0, 0, 0, 0, 0, 0}, std::vector<int>(16, 0));
    {
        log_capture capture;
        // A null name is written as an empty string, and the reads of the absent participant fail
        // inside the library, which logs them.
        server.add_participant(1, 7, nullptr, {48000, 1, 1});
        EXPECT_EQ(server.texts, std::vector<std::string>{zeros});
        EXPECT_FALSE(capture.lines.empty());  // the C interface reports its refusals
    }
    // Without a library handle the server produces the same zero-filled text; this capture is not
    // checked.
    capturing_server unattached;  // no library handle
    log_capture capture;
    unattached.add_participant(1, 7, "", {48000, 1, 1});
    EXPECT_EQ(unattached.texts, std::vector<std::string>{zeros});
}

}  // namespace
}  // namespace velmora::testing
