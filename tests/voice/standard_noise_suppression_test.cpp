// Standard noise suppression through the C interface, heard by a listener with stereo bypass on.
// At 480 frames the dry copy is the input delayed by the denoiser's 480 samples, so mix 0 gives
// the input back unchanged but for that delay; mix 100 gives the denoiser's output alone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "velmora.h"

namespace {

constexpr int frames = 480;
constexpr size_t denoiser_latency = 480;  // samples: the overlap-add's half window

class StandardNoiseSuppression : public ::testing::Test {
protected:
    void SetUp() override {
        library_configuration output{48000, frames, 2, false, 1};
        int error = 0;
        vlm_enable_logging(false);
        handle_ = vlm_initialize_library_from_memory(nullptr, nullptr, &output, &error);
        vlm_enable_logging(true);
        ASSERT_EQ(error, VLM_ERROR_NONE);
        ASSERT_EQ(vlm_create_room(handle_, 1), VLM_ERROR_NONE);
        ASSERT_EQ(
            vlm_add_participant(handle_, 1, 1, "talker",
                                participant_configuration{48000, 2, VLM_PARTICIPANT_SOURCE_ONLY}),
            VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_ANC_ENABLE, 1),
                  VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_ANC_HIGH, 0),
                  VLM_ERROR_NONE);
        ASSERT_EQ(
            vlm_add_participant(handle_, 1, 2, "listener",
                                participant_configuration{48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
            VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, 2, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
                  VLM_ERROR_NONE);
    }
    void TearDown() override { vlm_destroy_library(handle_); }

    // Feeds seeded noise with identical channels; returns the input and the listener's left
    // channel.
    void run(int blocks, std::vector<float>& signal, std::vector<float>& heard) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
        signal.assign(static_cast<size_t>(blocks) * frames, 0.0f);
        for (float& x : signal) x = dist(rng);
        heard.assign(signal.size(), 0.0f);
        std::vector<float> in(2 * frames), out(2 * frames);
        for (int b = 0; b < blocks; ++b) {
            std::copy_n(signal.begin() + b * frames, frames, in.begin());
            std::copy_n(signal.begin() + b * frames, frames, in.begin() + frames);
            ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, in.data(), frames), VLM_ERROR_NONE);
            ASSERT_EQ(vlm_output_audio_float(handle_, 1, 2, out.data()), VLM_ERROR_NONE);
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(out[i], out[frames + i]) << "the fold copies channel 0 to channel 1";
                heard[static_cast<size_t>(b) * frames + i] = out[i];
            }
        }
    }

    vlm_handle handle_ = nullptr;
};

TEST_F(StandardNoiseSuppression, MixZeroReturnsTheInputDelayedByTheDenoiser) {
    ASSERT_EQ(vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_ANC_MIX, 0), VLM_ERROR_NONE);
    std::vector<float> signal, heard;
    run(6, signal, heard);
    for (size_t i = 0; i < signal.size(); ++i) {
        ASSERT_EQ(heard[i], i >= denoiser_latency ? signal[i - denoiser_latency] : 0.0f)
            << "sample " << i;
    }
}

TEST_F(StandardNoiseSuppression, FullMixRemovesMostOfStationaryNoise) {
    ASSERT_EQ(vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_ANC_MIX, 100), VLM_ERROR_NONE);
    std::vector<float> signal, heard;
    run(100, signal, heard);
    // Over the last second: white noise with no speech is attenuated by the denoiser.
    double in_energy = 0.0, out_energy = 0.0;
    for (size_t i = signal.size() - 48000; i < signal.size(); ++i) {
        in_energy += double(signal[i]) * signal[i];
        out_energy += double(heard[i]) * heard[i];
    }
    EXPECT_LT(10.0 * std::log10(out_energy / in_energy), -6.0);
}

}  // namespace
