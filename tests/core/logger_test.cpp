// The logger through the exports and the exported classes, as a host sees it.
#include <gtest/gtest.h>

#include <cctype>

#include "core/log_capture.h"

namespace velmora::testing {
namespace {

// Matches `pattern`, where '9' stands for any digit and every other character for itself.
bool matches_digit_pattern(const std::string& text, const std::string& pattern) {
    // Each pattern character stands for exactly one text character, so the lengths must match
    // first.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps std::isdigit defined for characters with the high bit
        // set.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A '9' in the pattern accepts any digit, so the pattern cannot demand a literal nine.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

// Captures stdout around one log call through the default sink; the message goes through "%s", so
// a '%' in it is never read as a format directive. A filtered line yields "".
std::string default_sink_output(vlm_log_level level, const char* message) {
    ::testing::internal::CaptureStdout();
    vlm_logger::get_logger()->log(level, "%s", message);
    return ::testing::internal::GetCapturedStdout();
}

// This relies on the minimum level being WARNING at the start. The line must be the prefix, a
// three-letter weekday, then digits in the date and time positions, the bracketed level and the
// message with one newline; INFO prints nothing.
TEST(Logger, DefaultSinkWritesOneFormattedLineForWarningsAndHidesInfo) {
    const std::string line = default_sink_output(WARNING, "something to see 100%");
    // "[Velmora] [Mon, 14.12.2026 10:15:18] [WARNING]: something to see 100%\n"
    const std::string prefix = "[Velmora] [";
    // This guard keeps the substr calls below within the string.
    ASSERT_GT(line.size(), prefix.size() + 3) << line;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string weekday = line.substr(prefix.size(), 3);
    EXPECT_NE(std::string("Mon Tue Wed Thu Fri Sat Sun").find(weekday), std::string::npos) << line;
    EXPECT_TRUE(matches_digit_pattern(line.substr(prefix.size() + 3),
                                      ", 99.99.9999 99:99:99] [WARNING]: something to see 100%\n"))
        << line;
    EXPECT_EQ(default_sink_output(INFO, "hidden"), "");
}

// A level above ERROR passes the filter and is printed as ERROR, while -1 stays hidden even at
// VERBOSE. The minimum is set back to WARNING for the tests that follow.
TEST(Logger, LevelsOutsideTheEnumerationAreFilteredAndNamedAsErrors) {
    const std::string line = default_sink_output(static_cast<vlm_log_level>(7), "seven");
    EXPECT_NE(line.find("] [ERROR]: seven\n"), std::string::npos) << line;
    ASSERT_EQ(vlm_set_log_level(VERBOSE), VLM_ERROR_NONE);
    EXPECT_EQ(default_sink_output(static_cast<vlm_log_level>(-1), "minus one"), "");
    vlm_set_log_level(WARNING);
}

// A host sink gets the formatted message alone, with no prefix, timestamp or level.
TEST(Logger, HostSinkReceivesTheBareMessage) {
    log_capture capture(WARNING);
    vlm_logger::get_logger()->log(ERROR, "Room %i was destroyed", 3);
    vlm_logger::get_logger()->log(INFO, "filtered");
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, "Room 3 was destroyed"}}));
}

// Switching logging off drops even ERROR lines.
TEST(Logger, MinimumLevelAndSwitch) {
    log_capture capture(WARNING);
    ASSERT_EQ(vlm_set_log_level(INFO), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(INFO, "info shown");
    vlm_logger::get_logger()->log(DEBUG, "debug hidden");

    EXPECT_EQ(vlm_enable_logging(false), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(ERROR, "off");
    EXPECT_EQ(vlm_enable_logging(true), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(INFO, "info again");  // the minimum level survived the switch
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{INFO, "info shown"}, {INFO, "info again"}}));
}

// Refused values leave the minimum at VERBOSE, as the later VERBOSE line shows. Once the minimum
// is ERROR, the refusal's own WARNING line is filtered, so nothing arrives.
TEST(Logger, SetLogLevelRefusesValuesOutsideTheLevels) {
    log_capture capture(VERBOSE);
    for (int level : {5, -1, 7}) {
        capture.clear();
        EXPECT_EQ(vlm_set_log_level(level), VLM_ERROR_INVALID_VALUE) << level;
        EXPECT_EQ(capture.lines,
                  (std::vector<log_line>{{WARNING, "Valid log levels are between 0 and 4"}}));
    }
    vlm_logger::get_logger()->log(VERBOSE, "still verbose");
    EXPECT_EQ(capture.lines.back().message, "still verbose");

    ASSERT_EQ(vlm_set_log_level(ERROR), VLM_ERROR_NONE);
    capture.clear();
    EXPECT_EQ(vlm_set_log_level(7), VLM_ERROR_INVALID_VALUE);
    EXPECT_TRUE(capture.lines.empty());
}

// Setting the level directly skips the export's range check: a stored minimum of 5 lies above
// ERROR and hides all five levels.
TEST(Logger, DirectSetLogLevelStoresAnyValue) {
    log_capture capture(static_cast<vlm_log_level>(5));
    for (int level = VERBOSE; level <= ERROR; ++level) {
        vlm_logger::get_logger()->log(static_cast<vlm_log_level>(level), "level %d", level);
    }
    EXPECT_TRUE(capture.lines.empty());
}

// Passing null while the capture is still alive switches output to stdout, so the capture keeps
// only the line logged before the switch.
TEST(Logger, InitializeWithNullRestoresTheDefaultSink) {
    {
        log_capture capture(WARNING);
        vlm_logger::get_logger()->log(WARNING, "to the host");
        vlm_logger::get_logger()->initialize(nullptr);
        const std::string line = default_sink_output(WARNING, "to stdout");
        EXPECT_NE(line.find("[WARNING]: to stdout\n"), std::string::npos);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"to the host"});
    }
}

// A 10000-character message arrives whole, not cut to a buffer length.
TEST(Logger, LongMessagesAreWrittenWhole) {
    log_capture capture(WARNING);
    const std::string long_text(10000, 'x');
    vlm_logger::get_logger()->log(WARNING, "%s!", long_text.c_str());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].message, long_text + "!");
}

TEST(Logger, VersionAndLevelNames) {
    EXPECT_STREQ(vlm_get_version(), "v2.0.2");
    // The sixth entry covers level 5, which, like any value past ERROR, is named "ERROR".
    const std::vector<std::string> names = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR", "ERROR"};
    for (int level = 0; level < 6; ++level) {
        EXPECT_EQ(vlm_logger::to_string(static_cast<vlm_log_level>(level)), names[level]);
    }
}

}  // namespace
}  // namespace velmora::testing
