// A loudspeaker listener through the C interface: the output chain runs the crosstalk canceller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "speaker_room.h"
#include "velmora.h"

namespace {

TEST(speaker_listener, hears_a_mono_talker_on_identical_channels_after_the_centre_delay) {
    vlm_handle library = velmora_test::open_speaker_room({48000, 1024, 2, false, 1});
    ASSERT_NE(library, nullptr);
    // A headphone listener beside it hears the same mix through the limiter only.
    ASSERT_EQ(vlm_add_participant(library, 1, 12, "reference", {48000, 2, 3}), VLM_ERROR_NONE);
    // 3D mixing stays off, so the plain mix carries the mono talker equally on both sides.
    ASSERT_EQ(vlm_set_participant_state(library, 1, 11, VLM_CONTROL_DEVICE, VLM_DEVICE_SPEAKER),
              VLM_ERROR_NONE);

    constexpr int frames = 1024;
    constexpr int blocks = 6;
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> value(-0.3f, 0.3f);
    std::vector<float> input(frames), heard(2 * frames), left, right, reference;
    for (int b = 0; b < blocks; ++b) {
        for (float& v : input) v = value(generator);
        ASSERT_EQ(vlm_input_audio_float(library, 1, 10, input.data(), frames), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_output_audio_float(library, 1, 11, heard.data()), VLM_ERROR_NONE);
        left.insert(left.end(), heard.begin(), heard.begin() + frames);
        right.insert(right.end(), heard.begin() + frames, heard.end());
        ASSERT_EQ(vlm_output_audio_float(library, 1, 12, heard.data()), VLM_ERROR_NONE);
        reference.insert(reference.end(), heard.begin(), heard.begin() + frames);
    }
    EXPECT_TRUE(std::equal(left.begin(), left.end(), right.begin())) << "channels differ";

    // The centre is delayed by half a block in the split and one block on its way to the feeds,
    // then by the limiter's 9 frames of look-ahead. Before that the output is silent: exactly
    // zero for the first block, then the split's transform round-off of the frame that begins
    // in silence, below -150 dBFS. After it, the centre is the mix scaled by 1.15 x 1.15.
    constexpr int centre_delay = 1536;
    constexpr int delay = centre_delay + 9;
    for (int t = 0; t < delay; ++t) {
        if (t < frames + 9) {
            ASSERT_EQ(left[t], 0.0f) << "frame " << t;
        } else {
            ASSERT_LT(std::fabs(left[t]), 1e-7f) << "frame " << t;
        }
    }
    float worst = 0.0f;
    for (std::size_t t = delay; t < left.size(); ++t) {
        ASSERT_NE(left[t], 0.0f) << "frame " << t;
        worst = std::max(worst, std::fabs(left[t] - 1.3225f * reference[t - centre_delay]));
    }
    EXPECT_LT(worst, 1e-5f) << "seed 5";
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

TEST(speaker_listener, switching_back_to_loudspeakers_plays_nothing_held_from_before) {
    vlm_handle library = velmora_test::open_speaker_room({48000, 480, 2, true, 1});
    ASSERT_NE(library, nullptr);

    constexpr int frames = 480;
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-0.3f, 0.3f);
    std::vector<float> noise(frames), silence(frames), heard(2 * frames);
    for (float& v : noise) v = value(generator);
    const auto set_device = [&](int device) {
        ASSERT_EQ(vlm_set_participant_state(library, 1, 11, VLM_CONTROL_DEVICE, device),
                  VLM_ERROR_NONE);
    };
    // The loudest sample the listener hears over `blocks` blocks of the talker's `input`.
    const auto loudest = [&](const std::vector<float>& input, int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(vlm_input_audio_float(library, 1, 10, input.data(), frames), VLM_ERROR_NONE);
            EXPECT_EQ(vlm_output_audio_float(library, 1, 11, heard.data()), VLM_ERROR_NONE);
            for (float v : heard) peak = std::max(peak, std::fabs(v));
        }
        return peak;
    };

    set_device(VLM_DEVICE_SPEAKER);
    EXPECT_GT(loudest(noise, 20), 0.1f);
    // A call without audio plays the processor's tail on time, as pushed silence would; the
    // processor still holds the rest of it.
    EXPECT_EQ(vlm_output_audio_float(library, 1, 11, heard.data()), VLM_ERROR_NONE);
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f);
    // Blocks heard on headphones go past it; back on loudspeakers, what it held is out of date.
    set_device(VLM_DEVICE_HEADPHONE);
    loudest(silence, 1);  // ends with the limiter's look-ahead of the last loudspeaker block
    EXPECT_EQ(loudest(silence, 4), 0.0f);
    set_device(VLM_DEVICE_SPEAKER);
    EXPECT_EQ(loudest(silence, 8), 0.0f);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

}  // namespace
