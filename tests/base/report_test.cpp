// A refusal reported where it is found: logged once at its level, its code returned.
#include <gtest/gtest.h>

#include "base/report.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

TEST(Report, LogsTheMessageOnceAndReturnsTheCode) {
    log_capture capture(WARNING);
    EXPECT_EQ(report(WARNING, VLM_ERROR_INVALID_HEADING, "%s at %d%%", "100% sure", 7),
              VLM_ERROR_INVALID_HEADING);
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{WARNING, "100% sure at 7%"}}));

    // Below the minimum level nothing is logged; the code still comes back.
    capture.clear();
    EXPECT_EQ(report(INFO, VLM_ERROR_DATA_NULL, "quiet"), VLM_ERROR_DATA_NULL);
    EXPECT_TRUE(capture.lines.empty());
}

}  // namespace
}  // namespace velmora::testing
