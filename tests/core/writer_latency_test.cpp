// Membership and room-table changes keep their latency while host threads call the audio functions
// back to back: a waiting writer is let in ahead of readers that arrive after it. Runs under
// ThreadSanitizer too; under a sanitizer only correctness is checked (instrumented code is too
// slow for the latency bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/fixture_library.h"
#include "velmora.h"

namespace {

using clock_type = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under AddressSanitizer or ThreadSanitizer only the latency bar is dropped; stream failures and
// the return values of the changes are still checked.
constexpr bool check_latency = false;
#else
constexpr bool check_latency = true;
#endif

// Applies to each single change, not to a join and leave pair, so a pair may take up to twice
// this.
constexpr double latency_bar_ms = 50.0;

double elapsed_ms(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Runs `operation` and returns how long it took in milliseconds.
template <typename Operation>
double timed_ms(Operation&& operation) {
    const clock_type::time_point start = clock_type::now();
    operation();
    return elapsed_ms(start);
}

struct latency_figures {
    double median_ms;
    double max_ms;
};

// Takes the samples by value so sorting leaves the caller's vector as it is; with an even count
// the median is the upper middle, e.g. 100 samples give index 50 and 20 give index 10.
latency_figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

TEST(writer_latency, joins_leaves_and_room_changes_while_four_threads_stream) {
    vlm_enable_logging(false);
    int error = 0;
    vlm_handle handle = velmora_test::open_fixture_library(&error);
    ASSERT_EQ(error, VLM_ERROR_NONE);
    constexpr int streaming_room = 1;
    constexpr int audio_threads = 4;
    ASSERT_EQ(vlm_create_room(handle, streaming_room), VLM_ERROR_NONE);
    // Ids 1 to 4, one per streaming thread, each fed mono blocks of 480 frames at 48000.
    for (int id = 1; id <= audio_threads; ++id) {
        ASSERT_EQ(vlm_add_participant(handle, streaming_room, id, "talker",
                                      participant_configuration{48000, 1, 1}),
                  VLM_ERROR_NONE);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::atomic<long>> rounds(audio_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < audio_threads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread feeds its own constant level (0.1, 0.2, 0.3, 0.4) for the whole run.
            std::vector<float> in(480, 0.1f * static_cast<float>(t + 1));
            std::vector<float> out(2 * 480);
            const int id = t + 1;
            // Relaxed loads suffice: stop only ends the loop, and the joins order everything read
            // afterwards.
            while (!stop.load(std::memory_order_relaxed)) {
                if (vlm_input_audio_float(handle, streaming_room, id, in.data(), 480) !=
                    VLM_ERROR_NONE) {
                    ++failures;
                }
                const int result = vlm_output_audio_float(handle, streaming_room, id, out.data());
                // An output call that reports no input audio is allowed; any other error is
                // counted.
                if (result != VLM_ERROR_NONE && result != VLM_ERROR_NO_INPUT_AUDIO) ++failures;
                rounds[t].fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Each change starts while every streaming thread is back at work, so readers are inside the
    // locks it needs (right after a change, the writer alone would find them free).
    auto wait_for_streaming = [&] {
        for (int t = 0; t < audio_threads; ++t) {
            // Two more rounds are needed because a round already under way may have begun before
            // the previous change finished; the second round surely began after this wait.
            const long seen = rounds[t].load(std::memory_order_relaxed);
            while (rounds[t].load(std::memory_order_relaxed) < seen + 2) std::this_thread::yield();
        }
    };

    std::vector<double> join_leave_ms;
    std::vector<double> create_destroy_ms;
    double slowest_single_ms = 0.0;
    // Each change waits for every thread to be streaming, then is timed alone; the slowest is kept
    // for the bar, and the time is returned so a pair can be summed.
    auto single = [&](auto&& operation) {
        wait_for_streaming();
        const double took = timed_ms(operation);
        slowest_single_ms = std::max(slowest_single_ms, took);
        return took;
    };
    // The visitor's id 100 is far from the streaming ids 1 to 4, so joining never clashes with a
    // streaming participant.
    for (int k = 0; k < 100; ++k) {
        double pair_ms = single([&] {
            EXPECT_EQ(vlm_add_participant(handle, streaming_room, 100, "visitor",
                                          participant_configuration{48000, 1, 1}),
                      VLM_ERROR_NONE);
        });
        pair_ms += single([&] {
            EXPECT_EQ(vlm_remove_participant(handle, streaming_room, 100), VLM_ERROR_NONE);
        });
        join_leave_ms.push_back(pair_ms);
    }
    // Room 2 is created and destroyed beside the streaming room, changing the room table while
    // readers hold it.
    for (int k = 0; k < 20; ++k) {
        double pair_ms = single([&] { EXPECT_EQ(vlm_create_room(handle, 2), VLM_ERROR_NONE); });
        pair_ms += single([&] { EXPECT_EQ(vlm_destroy_room(handle, 2), VLM_ERROR_NONE); });
        create_destroy_ms.push_back(pair_ms);
    }
    // The threads are stopped and joined before the figures are summarised, and the failure count
    // is read only after the joins.
    stop = true;
    for (std::thread& thread : threads) thread.join();

    const latency_figures join_leave = summarise(join_leave_ms);
    const latency_figures create_destroy = summarise(create_destroy_ms);
    std::printf(
        "join+leave: median %.3f ms, max %.3f ms; create+destroy: median %.3f ms, "
        "max %.3f ms; slowest single change %.3f ms\n",
        join_leave.median_ms, join_leave.max_ms, create_destroy.median_ms, create_destroy.max_ms,
        slowest_single_ms);
    EXPECT_EQ(failures.load(), 0);
    if (check_latency) {
        // Only the slowest single change is held to the bar; medians and pair maxima are printed
        // and not checked.
        EXPECT_LE(slowest_single_ms, latency_bar_ms);
    }
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
    vlm_enable_logging(true);
}

}  // namespace
