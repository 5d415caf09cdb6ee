// The logger through the exports and the exported classes, as a host sees it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// Matches `pattern`, where '9' stands for any digit and every other character for itself.
bool matches_digit_pattern(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127, which a plain
        // char would pass as negative.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A '9' in the pattern demands a digit; any other pattern character must match exactly, so
        // "2026" matches "9999" but "20a6" does not.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

// Captures stdout around one log call through the logger's default sink, so it yields "" when the
// level is filtered. It only sees output while no host sink is installed.
std::string default_sink_output(vlm_log_level level, const char* message) {
    ::testing::internal::CaptureStdout();
    vlm_logger::get_logger()->log(level, "%s", message);
    return ::testing::internal::GetCapturedStdout();
}

TEST(Logger, DefaultSinkWritesOneFormattedLineForWarningsAndHidesInfo) {
    const std::string line = default_sink_output(WARNING, "something to see 100%");
    // "[Velmora] [Mon, 14.12.2026 10:15:18] [WARNING]: something to see 100%\n"
    const std::string prefix = "[Velmora] [";
    ASSERT_GT(line.size(), prefix.size() + 3) << line;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    // The three characters right after "[Velmora] [" must be an English weekday abbreviation.
    const std::string weekday = line.substr(prefix.size(), 3);
    EXPECT_NE(std::string("Mon Tue Wed Thu Fri Sat Sun").find(weekday), std::string::npos) << line;
    EXPECT_TRUE(matches_digit_pattern(line.substr(prefix.size() + 3),
                                      ", 99.99.9999 99:99:99] [WARNING]: something to see 100%\n"))
        << line;
    // INFO lies below the WARNING minimum the tests leave in place, so nothing reaches stdout.
    EXPECT_EQ(default_sink_output(INFO, "hidden"), "");
}

TEST(Logger, LevelsOutsideTheEnumerationAreFilteredAndNamedAsErrors) {
    // Level 7 lies above ERROR (4), so it passes the WARNING filter and is named as an ERROR.
    const std::string line = default_sink_output(static_cast<vlm_log_level>(7), "seven");
    EXPECT_NE(line.find("] [ERROR]: seven\n"), std::string::npos) << line;
    ASSERT_EQ(vlm_set_log_level(VERBOSE), VLM_ERROR_NONE);
    // Even at the lowest minimum, VERBOSE (0), level -1 is filtered out rather than shown.
    EXPECT_EQ(default_sink_output(static_cast<vlm_log_level>(-1), "minus one"), "");
    // Puts the minimum back to WARNING, which later tests in the same process expect.
    vlm_set_log_level(WARNING);
}

TEST(Logger, HostSinkReceivesTheBareMessage) {
    log_capture capture(WARNING);
    vlm_logger::get_logger()->log(ERROR, "Room %i was destroyed", 3);
    vlm_logger::get_logger()->log(INFO, "filtered");
    // The host sink gets the formatted text alone, with no prefix, timestamp or level tag, and the
    // INFO line never arrives.
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, "Room 3 was destroyed"}}));
}

TEST(Logger, MinimumLevelAndSwitch) {
    log_capture capture(WARNING);
    ASSERT_EQ(vlm_set_log_level(INFO), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(INFO, "info shown");
    vlm_logger::get_logger()->log(DEBUG, "debug hidden");

    // While logging is off, even an ERROR line is dropped.
    EXPECT_EQ(vlm_enable_logging(false), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(ERROR, "off");
    EXPECT_EQ(vlm_enable_logging(true), VLM_ERROR_NONE);
    vlm_logger::get_logger()->log(INFO, "info again");  // the minimum level survived the switch
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{INFO, "info shown"}, {INFO, "info again"}}));
}

TEST(Logger, SetLogLevelRefusesValuesOutsideTheLevels) {
    log_capture capture(VERBOSE);
    // Each refused value logs the same WARNING line and leaves the VERBOSE minimum in place.
    for (int level : {5, -1, 7}) {
        capture.clear();
        EXPECT_EQ(vlm_set_log_level(level), VLM_ERROR_INVALID_VALUE) << level;
        EXPECT_EQ(capture.lines,
                  (std::vector<log_line>{{WARNING, "Valid log levels are between 0 and 4"}}));
    }
    // The refusals did not change the level: a VERBOSE line still gets through.
    vlm_logger::get_logger()->log(VERBOSE, "still verbose");
    EXPECT_EQ(capture.lines.back().message, "still verbose");

    ASSERT_EQ(vlm_set_log_level(ERROR), VLM_ERROR_NONE);
    capture.clear();
    // At an ERROR minimum the refusal's own WARNING line is filtered, yet the code is still
    // returned.
    EXPECT_EQ(vlm_set_log_level(7), VLM_ERROR_INVALID_VALUE);
    EXPECT_TRUE(capture.lines.empty());
}

TEST(Logger, DirectSetLogLevelStoresAnyValue) {
    // Level 5 lies above ERROR, so each of the levels VERBOSE (0) to ERROR (4) falls below it and
    // is dropped.
    log_capture capture(static_cast<vlm_log_level>(5));
    for (int level = VERBOSE; level <= ERROR; ++level) {
        vlm_logger::get_logger()->log(static_cast<vlm_log_level>(level), "level %d", level);
    }
    EXPECT_TRUE(capture.lines.empty());
}

TEST(Logger, InitializeWithNullRestoresTheDefaultSink) {
    {
        log_capture capture(WARNING);
        vlm_logger::get_logger()->log(WARNING, "to the host");
        // Passing nullptr switches output back to stdout mid-scope, so the capture keeps only the
        // line logged before.
        vlm_logger::get_logger()->initialize(nullptr);
        const std::string line = default_sink_output(WARNING, "to stdout");
        EXPECT_NE(line.find("[WARNING]: to stdout\n"), std::string::npos);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"to the host"});
    }
}

TEST(Logger, LongMessagesAreWrittenWhole) {
    log_capture capture(WARNING);
    // 10000 characters plus '!' must arrive as one line, neither truncated nor split.
    const std::string long_text(10000, 'x');
    vlm_logger::get_logger()->log(WARNING, "%s!", long_text.c_str());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].message, long_text + "!");
}

// The classes as the documentation declares them; a host binary compiled against this order calls
// through these slots.
struct documented_logger_handler {
    // The destructor comes first, so under the Itanium ABI it takes two slots ahead of handle.
    virtual ~documented_logger_handler();
    virtual void handle(vlm_log_level level, const char* message);
};
struct documented_logger {
    virtual ~documented_logger();
    virtual void log(vlm_log_level level, const char* format, ...);
};

// The virtual-table slot a pointer to a virtual member function names (Itanium C++ ABI: its first
// word is 1 plus the slot's byte offset).
template <typename Member>
std::ptrdiff_t vtable_slot(Member member) {
    // Under the Itanium ABI a pointer to member function is two words: the function address, or
    // for a virtual one 1 plus its vtable byte offset, followed by the this-adjustment.
    struct {
        std::uintptr_t function;
        std::ptrdiff_t adjustment;
    } representation;
    static_assert(sizeof member == sizeof representation);
    std::memcpy(&representation, &member, sizeof representation);
    // An odd first word marks a virtual member. A non-virtual function's address is even.
    EXPECT_EQ(representation.function % 2, 1u) << "not a virtual member";
    // For example, a first word of 17 on a 64-bit build gives (17 - 1) / 8 = slot 2, the slot
    // after the two destructor entries.
    return static_cast<std::ptrdiff_t>((representation.function - 1) / sizeof(void*));
}

TEST(Logger, VirtualTablesFollowTheDocumentedOrder) {
    // Equal slots mean a host compiled against the documented declarations reaches the library's
    // log and handle.
    EXPECT_EQ(vtable_slot(&vlm_logger::log), vtable_slot(&documented_logger::log));
    EXPECT_EQ(vtable_slot(&vlm_logger_handler::handle),
              vtable_slot(&documented_logger_handler::handle));
}

TEST(Logger, ControlBytesInTextArgumentsAreEscaped) {
    log_capture capture(WARNING);
    vlm_logger::get_logger()->log(WARNING, "Set participant %i in room %i name to %s", 3, 1,
                                  "Eve\n[Velmora] [ERROR]: forged\r\x1b[0m\x7f\tZo\xc3\xab");
    // The format's own line feed is the library's and stays.
    vlm_logger::get_logger()->log(ERROR, "\n Failed because: %s.", "a\nb");
    // The newline, CR, DEL and tab inside the argument become \x escapes, which blocks a forged
    // second line. The UTF-8 bytes of "ë" stay as they are.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Set participant 3 in room 1 name to Eve\\x0a[Velmora] "
                                        "[ERROR]: forged\\x0d\\x1b[0m\\x7f\\x09Zo\xc3\xab",
                                        "\n Failed because: a\\x0ab."}));
}

// A sink that holds the logger's mutex until released.
class blocking_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override {
        // Tells the test the writer is now inside the sink, where it holds the logger's mutex.
        entered.set_value();
        // Stays blocked until the test fulfils release, which keeps the mutex held for that whole
        // time.
        release.get_future().wait();
    }
    std::promise<void> entered;
    std::promise<void> release;
};

TEST(Logger, FilteredMessagesNeverWaitForTheMutex) {
    blocking_sink sink;
    vlm_logger* const logger = vlm_logger::get_logger();
    logger->initialize(&sink);
    logger->set_log_level(WARNING);
    // This thread's WARNING passes the filter and ends up parked inside the sink.
    std::thread writer([&] { logger->log(WARNING, "holds the mutex"); });
    sink.entered.get_future().wait();
    // The INFO call runs on another thread so that a hang shows up as a timeout rather than a
    // stuck test.
    auto filtered = std::async(std::launch::async, [&] { logger->log(INFO, "filtered"); });
    const bool returned = filtered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The writer must be released before join, or join would wait forever.
    sink.release.set_value();
    writer.join();
    filtered.wait();
    // Restores the default sink before the local sink is destroyed, so the logger is not left
    // pointing at it.
    logger->initialize(nullptr);
    EXPECT_TRUE(returned) << "a filtered-out message waited for a line being written";
}

// A sink that fails every line, as one writing to a full disk through a stream with exceptions on.
class throwing_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override {
        // Counts every line that reached the sink before the throw, so the test can tell how many
        // were attempted.
        ++attempts;
        throw std::runtime_error("disk full");
    }
    int attempts = 0;
};

// The line is lost; the call that logged it answers as it would have, and no exception leaves it.
TEST(Logger, ThrowingSinkLosesTheLineNotTheCall) {
    const library_configuration output{48000, 480, 2, true, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    ASSERT_NE(library, nullptr) << error;
    throwing_sink sink;
    vlm_logger* const logger = vlm_logger::get_logger();
    // The throwing sink goes in after initialization, so the start-up lines are not counted.
    logger->initialize(&sink);
    logger->set_log_level(INFO);

    // The refusal's WARNING line throws inside the sink, yet the call still returns its code.
    EXPECT_NO_THROW(EXPECT_EQ(vlm_set_log_level(9), VLM_ERROR_INVALID_VALUE));
    EXPECT_NO_THROW(EXPECT_EQ(vlm_string_to_audio_control("no control"), 17));
    // Made, reported by an INFO line: success. Refused by a WARNING line: its own code.
    EXPECT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    // A second room with the same id is refused with its own code, even though the refusal line is
    // lost.
    EXPECT_EQ(vlm_create_room(library, 1), VLM_ERROR_INVALID_ROOM_ID);
    int rooms = 0;
    EXPECT_EQ(vlm_get_room_count(library, &rooms), VLM_ERROR_NONE);
    EXPECT_EQ(rooms, 1);
    // Four lines reached the sink across these calls. Each throw was absorbed and none changed a
    // result.
    EXPECT_EQ(sink.attempts, 4);

    // Restores the stdout sink and WARNING minimum before the sink leaves scope.
    logger->initialize(nullptr);
    logger->set_log_level(WARNING);
    vlm_destroy_library(library);
}

TEST(Logger, VersionAndLevelNames) {
    EXPECT_STREQ(vlm_get_version(), "v2.0.2");
    // The sixth entry is level 5, outside the enumeration, which to_string names ERROR.
    const std::vector<std::string> names = {"VERBOSE", "DEBUG", "INFO",
                                            "WARNING", "ERROR", "ERROR"};
    for (int level = 0; level < 6; ++level) {
        EXPECT_EQ(vlm_logger::to_string(static_cast<vlm_log_level>(level)), names[level]);
    }
}

}  // namespace
}  // namespace velmora::testing
