// The library exception: the message is formatted whole and logged once, when it is built.
#include <gtest/gtest.h>

#include "base/velmora_exception.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

TEST(VelmoraException, LogsItsMessageOnceWhenBuilt) {
    log_capture capture(WARNING);
    try {
        // The '%' inside the path argument is copied as text, not read as a conversion, and the
        // message is logged during construction.
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE, "%s does not exist (%d%%).",
                                "/tmp/100% sure/rooms.json", 7);
    } catch (const velmora_exception& caught) {
        // Copying builds no new message, so the check below still finds exactly one line.
        const velmora_exception copy = caught;  // copies log nothing
        EXPECT_EQ(copy.error_code(), VLM_ERROR_INVALID_VALUE);
        EXPECT_STREQ(copy.what(), "/tmp/100% sure/rooms.json does not exist (7%).");
    }
    EXPECT_EQ(capture.lines,
              (std::vector<log_line>{{ERROR, "/tmp/100% sure/rooms.json does not exist (7%)."}}));
}

TEST(VelmoraException, FilteredLevelStillCarriesMessageAndCode) {
    log_capture capture(ERROR);
    const std::string long_path(5000, 'p');
    // WARNING lies below the ERROR minimum: nothing is logged, yet what() and error_code() are
    // filled in.
    const velmora_exception raised(WARNING, -9980, "%s does not exist.", long_path.c_str());
    EXPECT_TRUE(capture.lines.empty());
    EXPECT_EQ(raised.error_code(), -9980);
    EXPECT_EQ(std::string(raised.what()), long_path + " does not exist.");
}

TEST(VelmoraException, LongMessageIsLoggedWhole) {
    log_capture capture(WARNING);
    const std::string long_path(8000, 'q');
    // An 8000-byte path must reach the log in full, in a single line.
    const velmora_exception raised(ERROR, -9988, "%s contains invalid JSON data.",
                                   long_path.c_str());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].message, long_path + " contains invalid JSON data.");
}

}  // namespace
}  // namespace velmora::testing
