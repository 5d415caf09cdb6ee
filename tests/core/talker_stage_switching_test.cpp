// A talker's voice stage switched off and on again starts afresh: nothing it held from before
// the blocks that went past it (look-ahead, overlap tails, FIFOs, delay lines, short-term gains)
// reaches the listener, and switching makes no heap call. Heard by a listener with stereo bypass
// on, so that the talker's processed block arrives unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/counting_allocator.h"
#include "velmora.h"

namespace {

constexpr int room_id = 1;
constexpr int talker_id = 10;
constexpr int listener_id = 11;

// One way of passing a stage over: the talker's controls for the whole run, then the control
// that switches the stage on and off.
struct stage_switch {
    const char* name;
    std::vector<std::pair<vlm_audio_control, int>> settings;
    vlm_audio_control control;
    int on;
    int off;
    // The loudest sample allowed after switching on again: 0 where silence in gives exact
    // silence out; the high-quality front end dithers its model's input by 2^-18, which leaves
    // a residue far below 1e-6.
    float allowed;
};

// A vowel-like sound every stage keeps: eight harmonics of a pitch that wavers around 180 Hz,
// in syllables of 200 ms, up to about half of full scale.
std::vector<float> voiced_sound(int frames, int block) {
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(block * frames + i) / 48000.0;
        const double phase = 2.0 * M_PI * (180.0 * t - 2.0 * std::cos(2.0 * M_PI * 3.0 * t));
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        x[i] = static_cast<float>(0.18 * std::fabs(std::sin(M_PI * t / 0.2)) * v);
    }
    return x;
}

class talker_stages : public ::testing::TestWithParam<int> {
protected:
    void open(const stage_switch& way) {
        const library_configuration output{48000, frames(), 2, false, 1};
        int error = 0;
        vlm_enable_logging(false);  // no websocket configuration: an ERROR line says so
        library_ = vlm_initialize_library_from_memory(nullptr, nullptr, &output, &error);
        vlm_enable_logging(true);
        ASSERT_NE(library_, nullptr) << error;
        ASSERT_EQ(vlm_create_room(library_, room_id), VLM_ERROR_NONE);
        // A stereo talker fed identical channels is folded and heard unscaled on both sides.
        for (const auto& [id, type] : {std::pair{talker_id, VLM_PARTICIPANT_SOURCE_ONLY},
                                       std::pair{listener_id, VLM_PARTICIPANT_LISTENER_ONLY}}) {
            ASSERT_EQ(vlm_add_participant(library_, room_id, id, "p", {48000, 2, type}),
                      VLM_ERROR_NONE);
        }
        ASSERT_EQ(vlm_set_participant_state(library_, room_id, listener_id,
                                            VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
                  VLM_ERROR_NONE);
        for (const auto& [control, value] : way.settings) set(control, value);
    }
    void TearDown() override {
        if (library_ != nullptr) {
            EXPECT_EQ(vlm_destroy_library(library_), VLM_ERROR_NONE);
        }
    }
    int frames() const { return GetParam(); }
    void set(vlm_audio_control control, int value) {
        ASSERT_EQ(vlm_set_participant_state(library_, room_id, talker_id, control, value),
                  VLM_ERROR_NONE);
    }

    // The loudest sample heard over `blocks` blocks, each made by `make(block)`; counts the heap
    // calls of the talker's input calls into input_heap_calls_.
    template <typename Make>
    float loudest(int blocks, Make make) {
        float peak = 0.0f;
        std::vector<float> in(2 * static_cast<size_t>(frames())), out(in.size());
        for (int b = 0; b < blocks; ++b) {
            const std::vector<float> mono = make(block_++);
            std::copy(mono.begin(), mono.end(), in.begin());
            std::copy(mono.begin(), mono.end(), in.begin() + frames());
            int result = 0;
            input_heap_calls_ += velmora_test::heap_calls_during([&] {
                                     result = vlm_input_audio_float(library_, room_id, talker_id,
                                                                    in.data(), frames());
                                 }).total();
            EXPECT_EQ(result, VLM_ERROR_NONE);
            EXPECT_EQ(vlm_output_audio_float(library_, room_id, listener_id, out.data()),
                      VLM_ERROR_NONE);
            for (float v : out) peak = std::max(peak, std::fabs(v));
        }
        return peak;
    }
    float loudest_sound(int blocks) {
        return loudest(blocks, [this](int b) { return voiced_sound(frames(), b); });
    }
    float loudest_silence(int blocks) {
        return loudest(blocks, [this](int) { return std::vector<float>(frames(), 0.0f); });
    }

    vlm_handle library_ = nullptr;
    int block_ = 0;
    std::size_t input_heap_calls_ = 0;
};

TEST_P(talker_stages, switched_on_again_play_nothing_held_from_before) {
    const std::vector<stage_switch> ways = {
        // Alone, the stage takes the de-esser with it; beside the other, the de-esser runs on.
        {"gain control", {}, VLM_CONTROL_AGC_ENABLE, 1, 0, 0.0f},
        {"gain control beside the equaliser",
         {{VLM_CONTROL_AUTO_EQ_ENABLE, 1}},
         VLM_CONTROL_AGC_ENABLE,
         1,
         0,
         0.0f},
        {"automatic equaliser", {}, VLM_CONTROL_AUTO_EQ_ENABLE, 1, 0, 0.0f},
        {"automatic equaliser beside the gain control",
         {{VLM_CONTROL_AGC_ENABLE, 1}},
         VLM_CONTROL_AUTO_EQ_ENABLE,
         1,
         0,
         0.0f},
        {"standard noise suppression",
         {{VLM_CONTROL_ANC_HIGH, 0}},
         VLM_CONTROL_ANC_ENABLE,
         1,
         0,
         0.0f},
        {"high-quality noise suppression",
         {{VLM_CONTROL_ANC_HIGH, 1}},
         VLM_CONTROL_ANC_ENABLE,
         1,
         0,
         1e-6f},
        // The standard denoiser runs meanwhile, the high-quality front end not.
        {"high-quality noise suppression after standard",
         {{VLM_CONTROL_ANC_ENABLE, 1}},
         VLM_CONTROL_ANC_HIGH,
         1,
         0,
         1e-6f},
        // The front end runs meanwhile, passing the audio by its model.
        {"high-quality model after mix 0",
         {{VLM_CONTROL_ANC_ENABLE, 1}, {VLM_CONTROL_ANC_HIGH, 1}},
         VLM_CONTROL_ANC_MIX,
         100,
         0,
         1e-6f},
        {"every stage after the stereo bypass",
         {{VLM_CONTROL_ANC_ENABLE, 1},
          {VLM_CONTROL_ANC_HIGH, 0},
          {VLM_CONTROL_AGC_ENABLE, 1},
          {VLM_CONTROL_AUTO_EQ_ENABLE, 1}},
         VLM_CONTROL_STEREO_BYPASS_ENABLE,
         0,
         1,
         0.0f},
    };
    for (const stage_switch& way : ways) {
        SCOPED_TRACE(way.name);
        open(way);
        set(way.control, way.on);
        // Half a second, which ends at the loudest of a syllable: every delay line and tail is
        // full of it when the stage is switched off.
        EXPECT_GT(loudest_sound((24000 + frames() / 2) / frames()), 0.1f);
        set(way.control, way.off);
        // Whatever still runs plays out what it holds, then only silence goes past the stage.
        loudest_silence(8);
        input_heap_calls_ = 0;
        set(way.control, way.on);
        const float held = loudest_silence(8);
        RecordProperty(std::string(way.name) + " held " + std::to_string(frames()),
                       (::testing::Message() << held).GetString());
        EXPECT_LE(held, way.allowed);
        EXPECT_EQ(input_heap_calls_, 0u);
        EXPECT_EQ(vlm_destroy_library(library_), VLM_ERROR_NONE);
        library_ = nullptr;
        block_ = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(every_block_length, talker_stages, ::testing::Values(480, 512, 960, 1024),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "frames_" + std::to_string(info.param);
                         });

}  // namespace
