// Talkers and binaural listeners on threads of their own, while members move, switch 3D mixing
// and leave and rejoin: each talker's spectra are taken on its thread and read on every
// listener's (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "fixture_library.h"
#include "velmora.h"

namespace {

// Participant ids run from 1 to members, and each id gets one talker thread and one listener
// thread, so 2 * members audio threads run beside the churn thread.
constexpr int members = 4;
// Number of blocks each talker pushes and each listener pulls. The churn thread runs periods / 10
// = 30 rounds over the same span.
constexpr int periods = 300;

TEST(binaural_concurrency, talkers_listeners_moves_and_departures_at_once) {
    // Logging stays off for the whole run. No return code below is checked against a list; the
    // test only asserts finite output and at least one delivered block.
    vlm_enable_logging(false);
    int error = 0;
    vlm_handle library = velmora_test::open_fixture_library(&error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    // Adds the member as a 48 kHz mono regular talker with headphones and 3D mixing on, placed at
    // x = 20 * id, z = 50 (id 3 sits at x = 60). If the add is refused, nothing else is set for
    // that id.
    auto join = [&](int id) {
        if (vlm_add_participant(library, 1, id, "p", {48000, 1, VLM_PARTICIPANT_REGULAR}) !=
            VLM_ERROR_NONE)
            return;
        vlm_set_participant_state(library, 1, id, VLM_CONTROL_DEVICE, VLM_DEVICE_HEADPHONE);
        vlm_set_participant_state(library, 1, id, VLM_CONTROL_MIXING_3D_ENABLE, 1);
        vlm_set_participant_position(library, 1, id, position{20 * id, 0, 50}, heading{0, 0});
    };
    for (int id = 1; id <= members; ++id) join(id);

    // Any listener thread may set this flag, so it is atomic. Once set it stays true.
    std::atomic<bool> unfinite{false};
    std::atomic<int> heard_blocks{0};
    std::vector<std::thread> threads;
    for (int id = 1; id <= members; ++id) {
        // The talker's sine uses the argument id * (480 * k + i), so its phase runs on across
        // blocks. For example, id 2 in block 1 at sample 0 computes sin(0.01 * 960) = sin(9.6).
        // The frequency grows with the id, which makes each talker's spectrum differ.
        threads.emplace_back([&, id] {
            std::vector<float> block(480);
            for (int k = 0; k < periods; ++k) {
                for (int i = 0; i < 480; ++i)
                    block[i] = 0.3f * std::sin(0.01f * static_cast<float>(id * (480 * k + i)));
                // The code is ignored: during the churn, member 4 may be absent when its talker
                // pushes.
                vlm_input_audio_float(library, 1, id, block.data(), 480);
            }
        });
        // The listener pulls into a buffer of 2 * 480 floats. Only VLM_ERROR_NONE counts as a
        // heard block.
        threads.emplace_back([&, id] {
            std::vector<float> heard(2 * 480);
            for (int k = 0; k < periods; ++k) {
                if (vlm_output_audio_float(library, 1, id, heard.data()) == VLM_ERROR_NONE)
                    ++heard_blocks;
                // The whole buffer is scanned whatever the call returned. It starts zero-filled,
                // so a non-finite value can only come from a call that wrote it.
                for (float v : heard) {
                    if (!std::isfinite(v)) unfinite = true;
                }
            }
        });
    }
    // Moves, 3D switched off and on, and one member leaving and coming back.
    threads.emplace_back([&] {
        // Moves cycle through ids 1 to members (1 + k % members). Member 2's 3D mixing is off on
        // even rounds and on on odd ones.
        for (int k = 0; k < periods / 10; ++k) {
            vlm_set_participant_position(library, 1, 1 + k % members, position{10 * k, 0, 60},
                                         heading{0, 0});
            vlm_set_participant_state(library, 1, 2, VLM_CONTROL_MIXING_3D_ENABLE, k % 2);
            // This holds for k = 0, 5, 10, 15, 20 and 25: six times member 4 leaves and rejoins
            // while its own talker and listener threads keep calling.
            if (k % 5 == 0) {
                vlm_remove_participant(library, 1, members);
                join(members);
            }
            // Yielding gives the audio threads a chance to interleave with each change.
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) thread.join();
    // The assertions run only after every thread has joined, so both atomics hold their final
    // values.
    EXPECT_FALSE(unfinite.load());
    EXPECT_GT(heard_blocks.load(), 0);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

}  // namespace
