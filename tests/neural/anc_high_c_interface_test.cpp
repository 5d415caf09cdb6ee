// High-quality noise cancellation through the C interface: with the mix at 0 the talker is heard
// as the front end's dry line, the input delayed by the model's 720 samples (one block more at 512
// and 1024 frames), bit for bit, by a listener with stereo bypass on.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "velmora.h"

namespace {

constexpr float side_gain = 0.70710677f;  // a mono source on each side of the plain mix

// dry_delay is the model's 720 samples, plus one block when the block length is not a multiple of
// 480: 720 + 512 = 1232 and 720 + 1024 = 1744.
struct delay_case {
    int frames, dry_delay;
};

class AncHighThroughTheCInterface : public ::testing::TestWithParam<delay_case> {
protected:
    void SetUp() override {
        // Each parameter gets a 48 kHz stereo output with `frames` frames per call and one room
        // with id 1.
        library_configuration output{48000, GetParam().frames, 2, false, 1};
        int error = 0;
        // Logging is turned off only around initialization and turned back on before the checks.
        vlm_enable_logging(false);
        handle_ = vlm_initialize_library_from_memory(nullptr, nullptr, &output, &error);
        vlm_enable_logging(true);
        ASSERT_EQ(error, VLM_ERROR_NONE);
        ASSERT_EQ(vlm_create_room(handle_, 1), VLM_ERROR_NONE);
    }
    void TearDown() override { vlm_destroy_library(handle_); }

    // The participant is added before its states are set. ANC is enabled in high quality with the
    // mix at 0, so only the dry line reaches the listener.
    void add_talker(int id, int channels) {
        ASSERT_EQ(vlm_add_participant(
                      handle_, 1, id, "talker",
                      participant_configuration{48000, channels, VLM_PARTICIPANT_SOURCE_ONLY}),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, id, VLM_CONTROL_ANC_ENABLE, 1),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, id, VLM_CONTROL_ANC_HIGH, 1),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, id, VLM_CONTROL_ANC_MIX, 0),
                  VLM_ERROR_NONE);
    }
    void add_listener(int id) {
        ASSERT_EQ(
            vlm_add_participant(handle_, 1, id, "listener",
                                participant_configuration{48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
            VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, id, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
                  VLM_ERROR_NONE);
    }

    // Feeds `blocks` blocks of noise (channels identical) and checks every output sample.
    void expect_delayed(int channels, float gain) {
        const int frames = GetParam().frames, delay = GetParam().dry_delay;
        // Four blocks past the delay are fed. For example, at 480 frames this is 720/480 + 4 = 5
        // blocks, or 2400 samples, of which 1680 carry delayed input.
        const int blocks = delay / frames + 4;
        // A fixed seed makes the noise the same on every run.
        std::mt19937 rng(41);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> signal(static_cast<size_t>(blocks) * frames);
        for (float& x : signal) x = dist(rng);
        std::vector<float> in(static_cast<size_t>(channels) * frames), out(2 * frames);
        for (int b = 0; b < blocks; ++b) {
            // The input is planar: channel c occupies samples c*frames to (c+1)*frames - 1, and
            // every channel gets the same block.
            for (int c = 0; c < channels; ++c)
                std::copy_n(signal.begin() + b * frames, frames, in.begin() + c * frames);
            ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, in.data(), frames), VLM_ERROR_NONE);
            // The output is planar stereo, with left in the first `frames` samples and right in
            // the next.
            ASSERT_EQ(vlm_output_audio_float(handle_, 1, 2, out.data()), VLM_ERROR_NONE);
            for (int i = 0; i < frames; ++i) {
                const int at = b * frames + i;
                // The output must be zero before the delay and the delayed input scaled by gain
                // afterwards, compared bit for bit.
                const float want = at >= delay ? signal[at - delay] * gain : 0.0f;
                ASSERT_EQ(out[i], want) << "left, sample " << at;
                ASSERT_EQ(out[frames + i], want) << "right, sample " << at;
            }
        }
    }

    vlm_handle handle_ = nullptr;
};

TEST_P(AncHighThroughTheCInterface, StereoTalkerIsHeardAsTheDelayedInput) {
    add_talker(1, 2);
    add_listener(2);
    expect_delayed(2, 1.0f);
}

TEST_P(AncHighThroughTheCInterface, MonoTalkerIsHeardOnBothSides) {
    add_talker(1, 1);
    add_listener(2);
    // A mono talker is heard at side_gain on each side instead of at unit gain.
    expect_delayed(1, side_gain);
}

// Tests are named by their block length.
INSTANTIATE_TEST_SUITE_P(BlockLengths, AncHighThroughTheCInterface,
                         ::testing::Values(delay_case{480, 720}, delay_case{512, 1232},
                                           delay_case{960, 720}, delay_case{1024, 1744}),
                         [](const auto& info) { return std::to_string(info.param.frames); });

}  // namespace
