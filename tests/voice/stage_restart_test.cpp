// The gain control, the equaliser and the de-esser, once told to forget what they held, run on
// bit for bit as new ones do: nothing of the audio before reaches their output, and the output
// keeps its lag. Voice activity of 0.5 leaves what the first two learn of a talker (smoothed
// level, filter, level rings) where construction put it, so only held audio can make a
// difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "support/counting_allocator.h"
#include "voice/agc.h"
#include "voice/auto_eq.h"
#include "voice/de_esser.h"

namespace velmora {
namespace {

constexpr int32_t rate = 48000;
constexpr float unvoiced = 0.5f;  // above the silence threshold, below the speech threshold

// A stage behind two calls: process one planar block in place, forget what it held.
struct running_stage {
    std::function<void(float*)> process;
    std::function<void()> forget;
};

struct stage_row {
    const char* name;
    running_stage (*make)(int32_t channels, int32_t frames);
};

const stage_row rows[] = {
    {"gain control",
     [](int32_t channels, int32_t frames) {
         auto stage = std::make_shared<agc>(channels, frames);
         return running_stage{[stage](float* block) { stage->process(block, unvoiced); },
                              [stage] { stage->forget_held_audio(); }};
     }},
    {"equaliser",
     [](int32_t channels, int32_t frames) {
         auto stage = std::make_shared<auto_eq>(rate, channels, frames);
         return running_stage{
             [stage](float* block) { stage->process(block, block, unvoiced, 150.0f); },
             [stage] { stage->forget_held_audio(); }};
     }},
    {"de-esser",
     [](int32_t channels, int32_t frames) {
         auto stage = std::make_shared<de_esser>(rate, channels, frames);
         return running_stage{[stage](float* block) { stage->process(block, block); },
                              [stage] { stage->forget_held_audio(); }};
     }},
};

// channels x frames of noise at `level`, the second channel a copy of the first.
std::vector<float> noise_block(std::mt19937& rng, int32_t channels, int32_t frames, float level) {
    std::uniform_real_distribution<float> value(-level, level);
    std::vector<float> block(static_cast<size_t>(channels) * frames);
    for (int32_t i = 0; i < frames; ++i) block[i] = value(rng);
    if (channels == 2) std::copy_n(block.begin(), frames, block.begin() + frames);
    return block;
}

TEST(voice_stages, forgetting_held_audio_runs_on_as_a_new_stage) {
    for (const stage_row& row : rows) {
        for (const int32_t channels : {1, 2}) {
            for (const int32_t frames : {480, 512, 960, 1024}) {
                SCOPED_TRACE(::testing::Message() << row.name << ", " << channels << " channels, "
                                                  << frames << " frames");
                running_stage used = row.make(channels, frames);
                running_stage fresh = row.make(channels, frames);
                // Loud enough for the compressor and hissy enough for the de-esser to act.
                std::mt19937 rng(17);
                for (int b = 0; b < 7; ++b) {
                    std::vector<float> loud = noise_block(rng, channels, frames, 0.9f);
                    used.process(loud.data());
                }
                const std::size_t before = velmora_test::allocation_count();
                used.forget();
                EXPECT_EQ(velmora_test::allocation_count(), before);
                for (int b = 0; b < 6; ++b) {
                    std::vector<float> heard = noise_block(rng, channels, frames, 0.3f);
                    std::vector<float> expected = heard;
                    used.process(heard.data());
                    fresh.process(expected.data());
                    const auto differs =
                        std::mismatch(heard.begin(), heard.end(), expected.begin());
                    if (differs.first != heard.end()) {
                        ADD_FAILURE()
                            << "block " << b << ", sample " << differs.first - heard.begin() << ": "
                            << *differs.first << " where a new stage gives " << *differs.second;
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora
