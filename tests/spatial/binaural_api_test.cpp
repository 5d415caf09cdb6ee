// Binaural mixing through the C interface: a talker placed to one side of a listener whose 3D
// mixing is on is heard louder on that side.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "velmora.h"

namespace {

constexpr int frames = 480;
constexpr int room_id = 1;
constexpr int talker_id = 10;
constexpr int listener_id = 11;

// Left-over-right level in dB of a white-noise talker at x (y = z = 0) heard by a listener at the
// origin facing +z, measured after the first two output blocks.
double left_over_right_db(int talker_x) {
    const library_configuration configuration{48000, frames, 2, false, 1};
    int error = 0;
    vlm_handle library =
        vlm_initialize_library_from_memory(nullptr, nullptr, &configuration, &error);
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(vlm_create_room(library, room_id), VLM_ERROR_NONE);
    EXPECT_EQ(vlm_add_participant(library, room_id, talker_id, "talker",
                                  participant_configuration{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
              VLM_ERROR_NONE);
    EXPECT_EQ(
        vlm_add_participant(library, room_id, listener_id, "listener",
                            participant_configuration{48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
        VLM_ERROR_NONE);
    EXPECT_EQ(vlm_set_participant_position(library, room_id, listener_id, position{0, 0, 0},
                                           heading{0, 0}),
              VLM_ERROR_NONE);
    EXPECT_EQ(vlm_set_participant_position(library, room_id, talker_id, position{talker_x, 0, 0},
                                           heading{0, 0}),
              VLM_ERROR_NONE);
    EXPECT_EQ(
        vlm_set_participant_state(library, room_id, listener_id, VLM_CONTROL_MIXING_3D_ENABLE, 1),
        VLM_ERROR_NONE);

    std::mt19937 rng(480);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    std::vector<float> input(frames), output(2 * frames);
    double left = 0.0, right = 0.0;
    for (int block = 0; block < 20; ++block) {
        for (float& v : input) v = noise(rng);
        EXPECT_EQ(vlm_input_audio_float(library, room_id, talker_id, input.data(), frames),
                  VLM_ERROR_NONE);
        EXPECT_EQ(vlm_output_audio_float(library, room_id, listener_id, output.data()),
                  VLM_ERROR_NONE);
        if (block < 2) continue;
        for (int i = 0; i < frames; ++i) {  // planar: left block, then right block
            left += static_cast<double>(output[i]) * output[i];
            right += static_cast<double>(output[frames + i]) * output[frames + i];
        }
    }
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
    EXPECT_GT(left, 0.0);
    EXPECT_GT(right, 0.0);
    return 10.0 * std::log10(left / right);
}

TEST(binaural_api, a_talker_to_one_side_is_louder_on_that_side) {
    const double at_right = left_over_right_db(100);  // +90 degrees
    const double at_left = left_over_right_db(-100);  // -90 degrees
    EXPECT_LT(at_right, -3.0);
    EXPECT_GT(at_left, 3.0);
    RecordProperty("right_side_db", std::to_string(-at_right));
    RecordProperty("left_side_db", std::to_string(at_left));
}

}  // namespace
