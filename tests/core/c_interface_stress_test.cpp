// Hosts' threads at once through the exports: talkers streaming their own audio while other
// threads create and destroy rooms, switch layouts and set controls, for a bounded number of
// rounds. Run under ThreadSanitizer too: no race, no deadlock, every return a documented code.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/fixture_library.h"
#include "velmora.h"

namespace {

// Return codes accepted from any call in this test; any other code counts as undocumented. Every
// call here passes real buffers and 480 frames, so the data-length and null-data codes are absent
// from the set.
const std::set<int> documented = {VLM_ERROR_NONE,
                                  VLM_ERROR_INVALID_ROOM_ID,
                                  VLM_ERROR_INVALID_PARTICIPANT_ID,
                                  VLM_ERROR_INVALID_VALUE,
                                  VLM_ERROR_NO_INPUT_AUDIO,
                                  VLM_ERROR_INVALID_CONTROL,
                                  VLM_ERROR_PARTICIPANT_TYPE};

// Three talker threads, a room churn thread and a layout and control thread share one handle. The
// only assertions are that no undocumented code appeared and that the library tears down cleanly.
TEST(c_interface_stress, audio_rooms_layouts_and_controls_at_once) {
    vlm_enable_logging(false);
    int error = 0;
    vlm_handle handle = velmora_test::open_fixture_library(&error);
    ASSERT_EQ(error, VLM_ERROR_NONE);
    // Only set_room_layout gets a handler; every other entry stays null from the
    // value-initialisation. The layout switches on the control thread therefore reach a host
    // callback while audio runs.
    vlm_event_manager_t table{};
    table.set_room_layout = [](int, int) {};
    vlm_add_event_manager(handle, &table);

    std::atomic<int> undocumented{0};
    std::atomic<int> delivered{0};
    // Counts any undocumented code and hands the code back, so a caller can branch on it inline.
    auto check = [&](int code) {
        if (documented.count(code) == 0) ++undocumented;
        return code;
    };
    constexpr int rounds = 200;
    std::vector<std::thread> threads;
    // Talkers: each thread owns participants 10 + t of rooms 1 and 2 and streams for them.
    for (int t = 0; t < 3; ++t) {
        // Talker t streams a constant 1000 * (t + 1). The buffer holds 2 * 480 samples, enough for
        // either layout: t = 0 and t = 2 join as mono, t = 1 as stereo.
        threads.emplace_back([&, t] {
            std::vector<int16_t> in(2 * 480, static_cast<int16_t>(1000 * (t + 1)));
            std::vector<float> out(2 * 480);
            for (int k = 0; k < rounds; ++k) {
                // Rooms alternate each round, so every talker touches both rooms while the churn
                // thread may have destroyed either.
                const int room = 1 + k % 2;
                const int id = 10 + t;
                // A missing participant is added on the spot. This happens on its first round, or
                // after its room was destroyed and recreated. The add itself may answer
                // INVALID_ROOM_ID if the room is gone, which is documented.
                if (check(vlm_input_audio_short(handle, room, id, in.data(), 480)) ==
                    VLM_ERROR_INVALID_PARTICIPANT_ID) {
                    check(vlm_add_participant(handle, room, id, "talker",
                                              participant_configuration{48000, 1 + t % 2, 1}));
                }
                // delivered is counted but not asserted: whether a block arrives depends on how
                // the threads interleave.
                if (check(vlm_output_audio_float(handle, room, id, out.data())) == VLM_ERROR_NONE) {
                    ++delivered;
                }
            }
        });
    }
    // Rooms come and go.
    threads.emplace_back([&] {
        // Runs 50 rounds. The created id cycles 1, 2, 3, and the destroyed one is the next in that
        // cycle; for example, k = 0 creates 1 and destroys 2. Room 2 is then recreated, so talkers
        // usually find it. Duplicate creates return INVALID_ROOM_ID.
        for (int k = 0; k < rounds / 4; ++k) {
            check(vlm_create_room(handle, 1 + k % 3));
            check(vlm_destroy_room(handle, 1 + (k + 1) % 3));
            check(vlm_create_room(handle, 2));
        }
    });
    // Layouts switch; controls change.
    threads.emplace_back([&] {
        // A fixed seed makes this thread's choices of room, id, layout, gain and seat repeat from
        // run to run. Their interleaving with the other threads does not repeat.
        std::mt19937 random(3);
        const int layouts_ids[] = {2, 3, 4, 5};
        for (int k = 0; k < rounds; ++k) {
            const int room = 1 + static_cast<int>(random() % 3);
            const int id = 10 + static_cast<int>(random() % 3);
            check(vlm_set_room_layout(handle, room, layouts_ids[random() % 4]));
            check(vlm_set_participant_state(handle, room, id, VLM_CONTROL_MUTE_ENABLE, 0));
            // The gain is drawn from 0 to 100, the whole accepted master-gain range.
            check(vlm_set_all_participants_state(handle, room, VLM_CONTROL_MASTER_GAIN,
                                                 static_cast<int>(random() % 101)));
            // Seats 0 to 5 are drawn; seats the current layout lacks come back as INVALID_VALUE,
            // which is documented.
            check(vlm_set_participant_seat(handle, room, id, static_cast<int>(random() % 6)));
            // Flushing while the talkers push and pull targets the same participants as the talker
            // threads.
            check(vlm_flush_data(handle, room, id));
            int value = 0;
            check(vlm_get_participant_count(handle, room, &value));
            seat s{};
            check(vlm_get_participant_seat(handle, room, id, &s));
        }
    });
    for (auto& thread : threads) thread.join();
    // Every return from every thread is already folded into this one count.
    EXPECT_EQ(undocumented.load(), 0);
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
    // Logging is restored so that later tests in the same process log again.
    vlm_enable_logging(true);
}

}  // namespace
