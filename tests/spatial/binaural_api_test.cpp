// Binaural mixing through the C interface: a talker placed to one side of a listener whose 3D
// mixing is on is heard louder on that side.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(binaural_api, rendering_again_after_plain_mixing_plays_nothing_held_from_before) {
    // Quality 3: 2048-tap responses, so a rendering keeps tails for four blocks.
    const library_configuration configuration{48000, frames, 2, false, 3};
    struct passing_over {
        const char* name;
        vlm_audio_control control;
        int on;   // renders
        int off;  // mixes plainly
        // The bypass also goes past the limiter, which resumes with the look-ahead it held.
        bool limiter_passed_over;
    };
    constexpr int limiter_lookahead_frames = 9;
    for (const passing_over way :
         {passing_over{"3D mixing off", VLM_CONTROL_MIXING_3D_ENABLE, 1, 0, false},
          passing_over{"stereo bypass", VLM_CONTROL_STEREO_BYPASS_ENABLE, 0, 1, true}}) {
        SCOPED_TRACE(way.name);
        int error = 0;
        vlm_handle library = vlm_initialize_library(nullptr, nullptr, &configuration, &error);
        ASSERT_NE(library, nullptr) << error;
        ASSERT_EQ(vlm_create_room(library, room_id), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library, room_id, talker_id, "talker",
                                      {48000, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library, room_id, listener_id, "listener",
                                      {48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(library, room_id, listener_id,
                                            VLM_CONTROL_MIXING_3D_ENABLE, 1),
                  VLM_ERROR_NONE);
        const auto set_way = [&](int value) {
            ASSERT_EQ(vlm_set_participant_state(library, room_id, listener_id, way.control, value),
                      VLM_ERROR_NONE);
        };

        std::mt19937 rng(3);
        std::uniform_real_distribution<float> value(-0.25f, 0.25f);
        std::vector<float> noise(frames), silence(frames), output(2 * frames);
        for (float& v : noise) v = value(rng);
        // The loudest sample the listener hears over `blocks` blocks of the talker's `input`,
        // leaving out the first `skipped` frames of the first block.
        const auto loudest = [&](const std::vector<float>& input, int blocks, int skipped = 0) {
            float peak = 0.0f;
            for (int b = 0; b < blocks; ++b) {
                EXPECT_EQ(vlm_input_audio_float(library, room_id, talker_id, input.data(), frames),
                          VLM_ERROR_NONE);
                EXPECT_EQ(vlm_output_audio_float(library, room_id, listener_id, output.data()),
                          VLM_ERROR_NONE);
                for (int i = b == 0 ? skipped : 0; i < frames; ++i) {
                    peak = std::max({peak, std::fabs(output[i]), std::fabs(output[frames + i])});
                }
            }
            return peak;
        };

        set_way(way.on);
        EXPECT_GT(loudest(noise, 10), 0.05f);
        // A call without audio plays the rendering's tails on time, as pushed silence would.
        EXPECT_EQ(vlm_output_audio_float(library, room_id, listener_id, output.data()),
                  VLM_ERROR_NONE);
        EXPECT_GT(*std::max_element(output.begin(), output.end()), 0.01f);
        loudest(noise, 2);  // the renderer keeps the last block and its tails
        // Blocks mixed plainly go past the renderer; rendering again, what it held is out of date.
        set_way(way.off);
        loudest(silence, 1);  // ends with the limiter's look-ahead of the last rendered block
        EXPECT_EQ(loudest(silence, 3), 0.0f);
        set_way(way.on);
        EXPECT_EQ(loudest(silence, 6, way.limiter_passed_over ? limiter_lookahead_frames : 0),
                  0.0f);
        EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
    }
}

}  // namespace
