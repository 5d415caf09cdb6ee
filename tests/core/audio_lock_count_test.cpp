// The locks one audio call takes, counted where they are asked of the C library: a talker's block
// takes the room-table and participants locks, its own controls and talker chain, then one
// controls read and one queue per listener; a listener's block takes the two room locks, its
// listener chain, one controls snapshot and its engine, whatever the room's size or the listener's
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "support/counting_locks.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

using velmora_test::lock_requests_during;

// Lock requests of one hold: the room table and the participants are writer-preferring locks,
// which ask twice per hold; every other lock on the audio path is a std::mutex.
constexpr std::size_t room_locks = 2 + 2;
constexpr std::size_t talker_locks = room_locks + 1 /*controls*/ + 1 /*talker chain*/;
constexpr std::size_t per_listener_locks = 1 /*its controls*/ + 1 /*its engine*/;
constexpr std::size_t listener_locks =
    room_locks + 1 /*listener chain*/ + 1 /*controls*/ + 1 /*engine*/;

TEST(lock_counter, counts_each_request_on_the_calling_thread) {
    std::mutex plain;
    std::shared_mutex shared;
    EXPECT_EQ(lock_requests_during([&] { std::lock_guard lock(plain); }), 1u);
    EXPECT_EQ(lock_requests_during([&] { std::shared_lock lock(shared); }), 1u);
    EXPECT_EQ(lock_requests_during([&] { std::unique_lock lock(shared); }), 1u);
}

struct listener_setting {
    const char* name;
    int device;
    int mixing_3d;
    int bypass;
};

TEST(audio_lock_count, one_block_takes_a_fixed_set_of_locks) {
    const std::vector<listener_setting> settings = {
        {"headphone", VLM_DEVICE_HEADPHONE, 0, 0},
        {"headphone 3D", VLM_DEVICE_HEADPHONE, 1, 0},
        {"loudspeaker 3D", VLM_DEVICE_SPEAKER, 1, 0},
        {"bypass", VLM_DEVICE_SPEAKER, 1, 1},
    };
    for (const int n : {4, 16}) {
        for (const listener_setting& setting : settings) {
            SCOPED_TRACE(std::string(setting.name) + ", " + std::to_string(n) + " participants");
            const library_configuration output{48000, 480, 2, false, 1};
            int error = 0;
            vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
            ASSERT_NE(library, nullptr) << error;
            ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
            for (int id = 1; id <= n; ++id) {
                ASSERT_EQ(
                    vlm_add_participant(library, 1, id, "p", {48000, 1, VLM_PARTICIPANT_REGULAR}),
                    VLM_ERROR_NONE);
            }
            ASSERT_EQ(vlm_set_participant_state(library, 1, 1, VLM_CONTROL_DEVICE, setting.device),
                      VLM_ERROR_NONE);
            ASSERT_EQ(vlm_set_participant_state(library, 1, 1, VLM_CONTROL_MIXING_3D_ENABLE,
                                                setting.mixing_3d),
                      VLM_ERROR_NONE);
            ASSERT_EQ(vlm_set_participant_state(library, 1, 1, VLM_CONTROL_STEREO_BYPASS_ENABLE,
                                                setting.bypass),
                      VLM_ERROR_NONE);
            // The talker runs every voice stage, so each of its switches matters.
            for (const vlm_audio_control control :
                 {VLM_CONTROL_ANC_ENABLE, VLM_CONTROL_AGC_ENABLE, VLM_CONTROL_MIXING_3D_ENABLE}) {
                ASSERT_EQ(vlm_set_participant_state(library, 1, 2, control, 1), VLM_ERROR_NONE);
            }
            const std::vector<float> block(480, 0.1f);
            std::vector<float> out(960);
            // Enough blocks for the loudspeaker processor to run its 1024-frame block in some.
            std::size_t most_talker = 0;
            std::size_t most_listener = 0;
            for (int round = 0; round < 6; ++round) {
                most_talker =
                    std::max(most_talker, lock_requests_during([&] {
                                 EXPECT_EQ(vlm_input_audio_float(library, 1, 2, block.data(), 480),
                                           VLM_ERROR_NONE);
                             }));
                most_listener =
                    std::max(most_listener, lock_requests_during([&] {
                                 EXPECT_EQ(vlm_output_audio_float(library, 1, 1, out.data()),
                                           VLM_ERROR_NONE);
                             }));
            }
            const auto listeners = static_cast<std::size_t>(n - 1);
            EXPECT_EQ(most_talker, talker_locks + per_listener_locks * listeners);
            EXPECT_EQ(most_listener, listener_locks);
            EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
        }
    }
}

}  // namespace
}  // namespace velmora::testing
