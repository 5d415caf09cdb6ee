// Membership and room-table changes go through while host threads call the audio functions back
// to back: every change succeeds and no audio call fails. That a waiting change goes ahead of
// later audio calls is checked on the lock itself (writer_preferring_mutex_test); how long a
// change waits is measured by bench_writer_latency. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/fixture_library.h"
#include "velmora.h"

namespace {

TEST(changes_while_streaming, joins_leaves_and_room_changes_while_four_threads_stream) {
    vlm_enable_logging(false);
    int error = 0;
    vlm_handle handle = velmora_test::open_fixture_library(&error);
    ASSERT_EQ(error, VLM_ERROR_NONE);
    constexpr int streaming_room = 1;
    constexpr int audio_threads = 4;
    ASSERT_EQ(vlm_create_room(handle, streaming_room), VLM_ERROR_NONE);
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
            std::vector<float> in(480, 0.1f * static_cast<float>(t + 1));
            std::vector<float> out(2 * 480);
            const int id = t + 1;
            while (!stop.load(std::memory_order_relaxed)) {
                if (vlm_input_audio_float(handle, streaming_room, id, in.data(), 480) !=
                    VLM_ERROR_NONE) {
                    ++failures;
                }
                const int result = vlm_output_audio_float(handle, streaming_room, id, out.data());
                if (result != VLM_ERROR_NONE && result != VLM_ERROR_NO_INPUT_AUDIO) ++failures;
                rounds[t].fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Each change starts while every streaming thread is back at work, so readers are inside the
    // locks it needs (right after a change, the writer alone would find them free).
    auto wait_for_streaming = [&] {
        for (int t = 0; t < audio_threads; ++t) {
            const long seen = rounds[t].load(std::memory_order_relaxed);
            while (rounds[t].load(std::memory_order_relaxed) < seen + 2) std::this_thread::yield();
        }
    };

    for (int k = 0; k < 100; ++k) {
        wait_for_streaming();
        EXPECT_EQ(vlm_add_participant(handle, streaming_room, 100, "visitor",
                                      participant_configuration{48000, 1, 1}),
                  VLM_ERROR_NONE);
        wait_for_streaming();
        EXPECT_EQ(vlm_remove_participant(handle, streaming_room, 100), VLM_ERROR_NONE);
    }
    for (int k = 0; k < 20; ++k) {
        wait_for_streaming();
        EXPECT_EQ(vlm_create_room(handle, 2), VLM_ERROR_NONE);
        wait_for_streaming();
        EXPECT_EQ(vlm_destroy_room(handle, 2), VLM_ERROR_NONE);
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
    vlm_enable_logging(true);
}

}  // namespace
