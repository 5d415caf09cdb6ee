// The one export wrapper: what leaves an export when something other than a velmora_exception
// is thrown inside it.
#include "core/export_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.h"

namespace velmora {
namespace {

using testing::log_capture;
using testing::log_line;

// The wrapper hands the body the library; these bodies never touch it.
int unused;
const vlm_handle some_handle = &unused;

TEST(export_guard, unexpected_failures_are_logged_and_answered_with_fallbacks) {
    log_capture log;
    int out = 5;
    const auto write_fallback = [&] { out = 0; };
    EXPECT_EQ(guarded_export(
                  some_handle, [](library&) -> int { throw std::runtime_error("disk on fire"); },
                  write_fallback),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(out, 0);
    out = 5;
    EXPECT_EQ(guarded_export(
                  some_handle, [](library&) -> int { throw 42; }, write_fallback),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(log.lines, (std::vector<log_line>{{ERROR, "Unexpected failure: disk on fire"},
                                                {ERROR, "Unexpected failure: unknown"}}));

    // A velmora_exception keeps its own code and is logged once, by itself; the fallback is written
    // here too, the one place that writes it. A code the body returns writes no fallback.
    out = 5;
    log.clear();
    EXPECT_EQ(guarded_export(
                  some_handle,
                  [](library&) -> int {
                      throw velmora_exception(ERROR, VLM_ERROR_SPATIAL_QUALITY, "classified");
                  },
                  write_fallback),
              VLM_ERROR_SPATIAL_QUALITY);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(log.lines, (std::vector<log_line>{{ERROR, "classified"}}));
    out = 5;
    EXPECT_EQ(guarded_export(
                  some_handle, [](library&) { return int{VLM_ERROR_DATA_NULL}; }, write_fallback),
              VLM_ERROR_DATA_NULL);
    EXPECT_EQ(out, 5);

    // Record and text exports answer with their null-handle value.
    const char* text = guarded_export<const char*>(
        some_handle, "null", "null", [](library&) -> const char* { throw std::bad_alloc(); });
    EXPECT_STREQ(text, "null");
    EXPECT_EQ(guarded_export(nullptr, [](library&) { return 0; }), VLM_ERROR_HANDLE_NULL);
}

}  // namespace
}  // namespace velmora
