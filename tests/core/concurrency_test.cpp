// The logger, a controls record and library construction used from several threads at once
// (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/velmora_exception.h"
#include "core/kit_initialisation.h"
#include "core/library.h"
#include "core/participant_controls.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

constexpr int thread_count = 4;

// Counts lines; the logger's mutex serialises calls, so a plain counter would do, but an atomic
// keeps the test honest if it ever did not.
class counting_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override { ++lines; }
    std::atomic<int> lines{0};
};

TEST(CoreConcurrency, LoggingWhileSwitchingSinksAndLevels) {
    counting_sink first;
    counting_sink second;
    vlm_logger::get_logger()->initialize(&first);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                vlm_logger::get_logger()->log(ERROR, "thread %d line %d", t, i);
                if (t == 0 && i % 50 == 0)
                    vlm_logger::get_logger()->initialize(i % 100 ? &first : &second);
                if (t == 1 && i % 20 == 0) vlm_set_log_level(i % 40 ? WARNING : ERROR);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    vlm_logger::get_logger()->initialize(nullptr);
    vlm_set_log_level(WARNING);
    EXPECT_GT(first.lines + second.lines, 0);
}

TEST(CoreConcurrency, ControlsReadAndWrittenFromSeveralThreads) {
    log_capture capture(ERROR);  // refusals are WARNING lines: keep them out of the output
    participant_controls controls;
    std::vector<std::thread> threads;
    std::atomic<int> refusals{0};
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const int control = 1 + (i + t) % 16;
                try {
                    controls.set_control(control, i % 3);
                } catch (const velmora_exception&) {
                    ++refusals;  // the device control refuses 0
                }
                (void)controls.get_control(1 + (i * 7 + t) % 16);
                if (i % 100 == 0) controls.set_name(t % 2 ? "even" : "odd");
                if (i % 100 == 50) controls.set_seat({t, i, i, i, 0, 0});
                (void)controls.get_seat();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(refusals.load(), 0);
    char name[8];
    EXPECT_EQ(controls.get_name(name, sizeof name), VLM_ERROR_NONE);
}

TEST(CoreConcurrency, LibrariesBuiltOnSeveralThreadsInitialiseTheKitOnce) {
    log_capture capture(
        static_cast<vlm_log_level>(ERROR + 1));  // silence the websocket line of every library
    const library_configuration configuration{48000, 480, 2, false, 1};
    std::vector<std::thread> threads;
    std::atomic<int> built{0};
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            library created(nullptr, nullptr, configuration, library_mode::strict);
            if (created.default_room_layout() != nullptr) ++built;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(built.load(), thread_count);
    EXPECT_EQ(signal_processing_initialisation_count(), 1);
}

}  // namespace
}  // namespace velmora::testing
