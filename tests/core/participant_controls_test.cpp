// The participant's controls record: defaults, ranges and refusals, name and seat.
#include <gtest/gtest.h>

#include <cstring>

#include "base/velmora_exception.h"
#include "core/participant_controls.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// One control's contract: its number, its default, the bounds it accepts and the exact refusal
// text for values outside them.
struct control_case {
    int control;
    int default_value;
    int lowest;
    int highest;  // INT32_MAX: no upper bound
    const char* refusal;
};

// Controls 1 to 16. The tests below walk every row, so a control added here is checked for its
// default, its bounds and its refusals.
const std::vector<control_case> control_cases = {
    {1, 0, 0, 1, "You must use a value of either 0 or 1 for stereo bypass control"},
    {2, 0, 0, 1, "You must use a value of either 0 or 1 for mute control"},
    {3, 0, 0, 1, "You must use a value of either 0 or 1 for noise cancellation control"},
    {4, 1, 0, 1, "You must use a value of either 0 or 1 for noise cancellation level control"},
    {5, 100, 0, 100, "You must use a value from 0 to 100 for anc level control"},
    {6, 0, 0, 1, "You must use a value of either 0 or 1 for automatic gain control"},
    {7, 0, 0, 1, "You must use a value of either 0 or 1 for auto EQ control"},
    {8, 0, 0, 1, "You must use a value of either 0 or 1 for 3d mixing control"},
    {9, 6, 0, 40, "You must use a value of between 0 and 40 dB for distance attenuation"},
    {10, 300, 0, INT32_MAX, "You must use a value of 0 or greater for max distance"},
    {11, 1, 0, 1, "You must use a value of either 0 or 1 for reverb control"},
    {12, 1, 1, 2, "You must use a valid vlm_device_types value to change the device"},
    {13, 15, 0, 89, "You must use a value of between 1 and 90 for half span angle control"},
    {14, 100, 0, 100, "You must use a value of between 0 and 100 for master gain control"},
    {15, 0, 0, 100, "You must use a value of between 0 and 100 for whisper room control"},
    {16, 0, 0, 100, "You must use a value of between 0 and 100 for sidebar room control"},
};

// Runs `call`, expecting a velmora_exception with `code` and `message` logged at WARNING.
template <typename Call>
void expect_refusal(Call&& call, int code, const std::string& message) {
    // Records every log line made while it lives, so the check at the end sees only what call()
    // logged.
    log_capture capture;
    try {
        call();
        ADD_FAILURE() << "not refused: " << message;
    } catch (const velmora_exception& refusal) {
        EXPECT_EQ(refusal.error_code(), code);
        EXPECT_EQ(refusal.what(), message);
    }
    // A refusal must log its message exactly once, at WARNING, and nothing else.
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{WARNING, message}}));
}

TEST(ParticipantControls, DefaultsRangesAndRefusals) {
    for (const control_case& c : control_cases) {
        SCOPED_TRACE(c.control);
        participant_controls controls;
        EXPECT_EQ(controls.get_control(c.control), c.default_value);
        // The lowest bound is written first and the highest last, so after this loop the control
        // holds its highest value, which the unchanged-value checks below rely on.
        for (int accepted : {c.lowest, c.highest}) {
            EXPECT_EQ(controls.set_control(c.control, accepted), VLM_ERROR_NONE);
            EXPECT_EQ(controls.get_control(c.control), accepted);
        }
        // This probes -1 for a lowest of 0, and 0 for control 12, whose lowest is 1. Highest + 1
        // is skipped for INT32_MAX because it would overflow int.
        std::vector<int> refused = {c.lowest - 1, INT32_MIN};
        if (c.highest != INT32_MAX) refused.push_back(c.highest + 1);
        for (int value : refused) {
            expect_refusal([&] { controls.set_control(c.control, value); }, VLM_ERROR_INVALID_VALUE,
                           c.refusal);
            EXPECT_EQ(controls.get_control(c.control), c.highest);  // unchanged
        }
    }
}

TEST(ParticipantControls, SettingOneControlLeavesTheOthers) {
    participant_controls controls;
    controls.set_control(VLM_CONTROL_MASTER_GAIN, 37);
    controls.set_control(VLM_CONTROL_MIXING_3D_MAX_DISTANCE, 100000);
    for (const control_case& c : control_cases) {
        // These expectations assume VLM_CONTROL_MASTER_GAIN is control 14 and
        // VLM_CONTROL_MIXING_3D_MAX_DISTANCE is control 10.
        const int expected = c.control == 14 ? 37 : c.control == 10 ? 100000 : c.default_value;
        EXPECT_EQ(controls.get_control(c.control), expected) << c.control;
    }
}

// An audio block reads all sixteen values from one snapshot: the defaults, then each value
// written, at its own control's place.
TEST(ParticipantControls, SnapshotHoldsEveryValue) {
    participant_controls controls;
    const control_values fresh = controls.snapshot();
    for (const control_case& c : control_cases) {
        EXPECT_EQ(fresh[c.control], c.default_value) << c.control;
        // Each control gets the bound its default is not at, so every written value differs from
        // its default. Control 5 (default 100) gets 0, and control 12 (default 1, its lowest) gets
        // 2.
        controls.set_control(c.control, c.default_value == c.lowest ? c.highest : c.lowest);
    }
    const control_values taken = controls.snapshot();
    for (const control_case& c : control_cases) {
        const int written = c.default_value == c.lowest ? c.highest : c.lowest;
        EXPECT_EQ(taken[c.control], written) << c.control;
    }
}

TEST(ParticipantControls, UnknownControlsAreRefused) {
    participant_controls controls;
    // The table covers 1 to 16, so 0 and 17 sit just outside it on each side, and -1 checks a
    // negative number.
    for (int control : {0, 17, -1}) {
        expect_refusal([&] { controls.set_control(control, 0); }, VLM_ERROR_INVALID_CONTROL,
                       "You must use a valid control to edit from the vlm_audio_control list");
        // get_control also refuses unknown controls, but with its own message.
        expect_refusal([&] { controls.get_control(control); }, VLM_ERROR_INVALID_CONTROL,
                       "You did not input a valid control to edit");
    }
}

TEST(ParticipantControls, NameNeedsRoomForItsTerminatingZero) {
    participant_controls controls;
    controls.set_name("Ada");
    // Filled with '#' so that any byte the call writes can be told from a byte it leaves.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    const std::string refusal =
        "To use get name you must allocate a character buffer. For this participant the buffer "
        "must have at least 4 characters allocated";
    // "Ada" needs 4 chars with its terminating zero, so 3 is one short. 0 and -1 must be refused
    // rather than read as sizes.
    for (int length : {3, 0, -1}) {
        expect_refusal([&] { controls.get_name(buffer, length); }, VLM_ERROR_DATA_LENGTH, refusal);
    }
    EXPECT_EQ(buffer[0], '#');  // untouched on refusal
    EXPECT_EQ(controls.get_name(buffer, 4), VLM_ERROR_NONE);
    EXPECT_STREQ(buffer, "Ada");
    // A successful call writes exactly the 4 bytes "Ada\0", so the fifth byte stays '#'.
    EXPECT_EQ(buffer[4], '#');  // never more than needed

    controls.set_name("");
    // An empty name still needs 1 char for its terminator, so a length of 1 succeeds and 0 is
    // refused.
    EXPECT_EQ(controls.get_name(buffer, 1), VLM_ERROR_NONE);
    EXPECT_EQ(buffer[0], '\0');
    expect_refusal([&] { controls.get_name(buffer, 0); }, VLM_ERROR_DATA_LENGTH,
                   "To use get name you must allocate a character buffer. For this participant "
                   "the buffer must have at least 1 characters allocated");

    controls.set_name("x");
    controls.set_name(nullptr);  // a null text is the empty name
    EXPECT_EQ(controls.get_name(buffer, 1), VLM_ERROR_NONE);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(ParticipantControls, SeatPositionAndHeading) {
    participant_controls controls;
    const ::seat initial = controls.get_seat();
    EXPECT_EQ(initial.seat_id, -1);
    EXPECT_EQ(
        initial.x | initial.y | initial.z | initial.azimuth_heading | initial.elevation_heading, 0);

    controls.set_seat({3, 1, 2, 3, 45, -10});
    // set_position replaces only x, y and z; the seat id and both headings from set_seat must
    // survive.
    controls.set_position({7, 8, 9});
    ::seat moved = controls.get_seat();
    EXPECT_EQ(moved.seat_id, 3);
    EXPECT_EQ(moved.x, 7);
    EXPECT_EQ(moved.y, 8);
    EXPECT_EQ(moved.z, 9);
    EXPECT_EQ(moved.azimuth_heading, 45);
    EXPECT_EQ(moved.elevation_heading, -10);

    // set_heading replaces only the two headings, keeping the id and the position.
    controls.set_heading({-90, 30});
    moved = controls.get_seat();
    EXPECT_EQ(moved.seat_id, 3);
    EXPECT_EQ(moved.x, 7);
    EXPECT_EQ(moved.azimuth_heading, -90);
    EXPECT_EQ(moved.elevation_heading, 30);
}

}  // namespace
}  // namespace velmora::testing
