// Text forms of controls and control values, through the exports.
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// The tail of the warning logged for every rejected value text; the expected line is "State value
// ", then the text as shown, then this tail, trailing space included.
const std::string no_value_warning_tail =
    " is invalid. You must enter an integer value, the string VLM_DEVICE_HEADPHONE, the string "
    "VLM_DEVICE_SPEAKER, the string VLM_ENABLE, or the string VLM_DISABLE ";

TEST(TextForms, ControlNamesRoundTripAndOutOfRangeWarns) {
    // Valid controls run 1 to 16, and each one's name must read back to the same number, so two
    // controls sharing a name would fail here.
    for (int control = 1; control <= 16; ++control) {
        const char* name = vlm_audio_control_to_string(static_cast<vlm_audio_control>(control));
        EXPECT_EQ(vlm_string_to_audio_control(name), control) << name;
    }
    EXPECT_STREQ(vlm_audio_control_to_string(VLM_CONTROL_MASTER_GAIN), "VLM_CONTROL_MASTER_GAIN");
    log_capture capture;
    // 0 and 17 lie just outside the range on either side, and -4 checks a negative; each gives an
    // empty name and exactly one warning quoting the number.
    for (int control : {0, 17, -4}) {
        // Cleared for each case so the comparison sees only the lines this call logged.
        capture.clear();
        EXPECT_STREQ(vlm_audio_control_to_string(static_cast<vlm_audio_control>(control)), "");
        EXPECT_EQ(
            capture.lines,
            (std::vector<log_line>{{WARNING, "State " + std::to_string(control) +
                                                 " is not valid, must be between 1 and 16."}}));
    }
}

TEST(TextForms, ControlNamesFromText) {
    struct named {
        const char* text;
        int control;
        bool warns;
    };
    // Case is ignored, but surrounding spaces and a missing prefix are not; every rejected text,
    // null included, gives 17 (one past the last control) and one warning that quotes it, with
    // null shown as "(null)".
    const std::vector<named> cases = {
        {"vlm_control_device", VLM_CONTROL_DEVICE, false},
        {"Vlm_Control_Mute_Enable", VLM_CONTROL_MUTE_ENABLE, false},
        {"VLM_CONTROL_SIDEBAR_ROOM", VLM_CONTROL_SIDEBAR_ROOM, false},
        {"VLM_CONTROL_DEVICE ", 17, true},
        {" VLM_CONTROL_DEVICE", 17, true},
        {"MUTE_ENABLE", 17, true},
        {"", 17, true},
        {nullptr, 17, true},
    };
    log_capture capture;
    for (const named& entry : cases) {
        capture.clear();
        EXPECT_EQ(vlm_string_to_audio_control(entry.text), entry.control)
            << (entry.text ? entry.text : "(null)");
        if (entry.warns) {
            const std::string shown = entry.text ? entry.text : "(null)";
            EXPECT_EQ(capture.lines,
                      (std::vector<log_line>{{WARNING, shown + " is not a valid control."}}));
        } else {
            EXPECT_TRUE(capture.lines.empty());
        }
    }
}

TEST(TextForms, ParticipantValuesFromText) {
    struct valued {
        const char* text;
        int value;
        bool warns;
    };
    // The words true and false and the four VLM_ names match in any case but not after a space;
    // anything else is read as a leading decimal integer that skips spaces and stops at junk, so "
    // -7xyz" gives -7 and "0x10" gives 0. No digits or a value outside 32 bits gives -9990 and a
    // warning, and because "-9990" itself is accepted silently, only the warning tells the two
    // apart.
    const std::vector<valued> cases = {
        {"true", 1, false},
        {"tRuE", 1, false},
        {"False", 0, false},
        {"vlm_device_speaker", 2, false},
        {"VLM_DEVICE_HEADPHONE", 1, false},
        {"VLM_ENABLE", 1, false},
        {"vlm_disable", 0, false},
        {"42", 42, false},
        {"  -7xyz", -7, false},
        {"0x10", 0, false},
        {"+5", 5, false},
        {"2147483647", INT32_MAX, false},
        {"-2147483648", INT32_MIN, false},
        {"-9990", -9990, false},
        {"2147483648", -9990, true},
        {"-2147483649", -9990, true},
        {"99999999999999999999999", -9990, true},
        {"", -9990, true},
        {"letters", -9990, true},
        {"-", -9990, true},
        {" TRUE", -9990, true},
        {nullptr, -9990, true},
    };
    log_capture capture;
    for (const valued& entry : cases) {
        capture.clear();
        // The same shown form labels the failure and goes into the expected warning, so null must
        // be replaced before either use.
        const std::string shown = entry.text ? entry.text : "(null)";
        EXPECT_EQ(vlm_string_to_participant_value(entry.text), entry.value) << shown;
        if (entry.warns) {
            EXPECT_EQ(
                capture.lines,
                (std::vector<log_line>{{WARNING, "State value " + shown + no_value_warning_tail}}))
                << shown;
        } else {
            EXPECT_TRUE(capture.lines.empty()) << shown;
        }
    }
}

}  // namespace
}  // namespace velmora::testing
