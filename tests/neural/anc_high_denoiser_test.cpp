#include "neural/anc_high_denoiser.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "nn_test_weights.h"
#include "support/counting_allocator.h"

namespace velmora {
namespace {

constexpr int frame = 480;

std::vector<float> noise(size_t n, float amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// The input with the front end's dither: -1, 0 or +1 units of 2^-18 at samples 12, 140, 268 and
// 396 of every frame that reaches the model, from the state sequence s = (3s + 20) mod 256, s0 = 2.
std::vector<float> dithered(std::vector<float> x) {
    int s = 2;
    for (size_t start = 0; start + frame <= x.size(); start += frame)
        for (int i = 12; i < frame; i += 128) {
            s = (3 * s + 20) % 256;
            x[start + i] += static_cast<float>(s % 3 - 1) / 262144.0f;
        }
    return x;
}

// The dry line lags the input exactly as far as the processed signal, so the two mix in step.
struct latency_case {
    int frames, processed_delay;
};
const latency_case latency_cases[] = {{480, 720}, {512, 1232}, {960, 720}, {1024, 1744}};

class AncHighDenoiser : public ::testing::TestWithParam<latency_case> {
protected:
    std::vector<float> weights = testing::passthrough_weights();
};

// Loud noise within the rounding of the window overlap; silence within a tenth of the dither step,
// which pins the dither's size and positions. At 1024 frames the 15th call finds the output FIFO
// exactly full.
TEST_P(AncHighDenoiser, PassThroughWeightsDelayTheDitheredInput) {
    const latency_case c = GetParam();
    const struct {
        float amplitude, tolerance;
    } inputs[] = {{0.9f, 1e-5f}, {0.0f, 0.1f / 262144.0f}};
    for (const auto& in : inputs) {
        anc_high_denoiser denoiser(48000, 1, c.frames, weights.data());
        const int blocks = 16 * 1024 / c.frames + 3;
        const size_t samples = static_cast<size_t>(blocks) * c.frames;
        const auto input = in.amplitude > 0.0f ? noise(samples, in.amplitude, 23)
                                               : std::vector<float>(samples, 0.0f);
        const auto expected = dithered(input);
        std::vector<float> block(c.frames), dry(c.frames);
        float worst = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            std::copy_n(input.begin() + b * c.frames, c.frames, block.begin());
            denoiser.process(block.data(), block.data(), dry.data(), true);
            for (int i = 0; i < c.frames; ++i) {
                const int at = b * c.frames + i;
                const float want =
                    at >= c.processed_delay ? expected[at - c.processed_delay] : 0.0f;
                if (b == 0 && (c.frames == 512 || c.frames == 1024)) {
                    ASSERT_EQ(block[i], input[i])
                        << "the first call leaves the shared buffer as it was";
                } else {
                    worst = std::max(worst, std::abs(block[i] - want));
                }
                ASSERT_EQ(dry[i], at >= c.processed_delay ? input[at - c.processed_delay] : 0.0f)
                    << "dry sample " << at;
            }
        }
        EXPECT_LE(worst, in.tolerance) << "amplitude " << in.amplitude;
        if (in.amplitude > 0.0f) RecordProperty("max_abs_error", std::to_string(worst));
    }
}

TEST_P(AncHighDenoiser, WithoutTheModelTheAudioPassesByAndTheDryLineStillLags) {
    const latency_case c = GetParam();
    anc_high_denoiser denoiser(48000, 2, c.frames, weights.data());
    const int blocks = 6;
    const auto input = noise(static_cast<size_t>(blocks) * c.frames, 0.9f, 5);
    // Whole frames per block (480, 960) come straight back; 512 and 1024 wait one block in the
    // FIFOs.
    const int bypass_delay = c.frames % 480 == 0 ? 0 : c.frames;
    std::vector<float> in(c.frames), out(2 * c.frames, -7.0f), dry(c.frames);
    for (int b = 0; b < blocks; ++b) {
        std::copy_n(input.begin() + b * c.frames, c.frames, in.begin());
        denoiser.process(in.data(), out.data(), dry.data(), false);
        for (int i = 0; i < c.frames; ++i) {
            const int at = b * c.frames + i;
            if (b == 0 && bypass_delay != 0) {
                ASSERT_EQ(out[i], -7.0f);
            } else {
                ASSERT_EQ(out[i], at >= bypass_delay ? input[at - bypass_delay] : 0.0f) << at;
            }
            ASSERT_EQ(out[c.frames + i], out[i]) << "the second channel copies the first";
            ASSERT_EQ(dry[i], at >= c.processed_delay ? input[at - c.processed_delay] : 0.0f) << at;
        }
    }
}

// After forgetting what it held the front end streams on as if silence had come before, with the
// same lags: pass-through weights give the new input back (within the dither) after exactly the
// processed delay, with silence before it (also on the first call at 512 and 1024 frames, which
// would otherwise leave the block as it was), and the dry line lags as far.
TEST_P(AncHighDenoiser, ForgettingHeldAudioRestartsFromSilenceWithTheSameLag) {
    const latency_case c = GetParam();
    anc_high_denoiser denoiser(48000, 1, c.frames, weights.data());
    const int blocks = 3 * 1024 / c.frames + 3;
    std::vector<float> block(c.frames), dry(c.frames);
    // Seven blocks leave audio in every FIFO, the dry line, the overlap tail and the model.
    const auto before = noise(static_cast<size_t>(7) * c.frames, 0.9f, 31);
    for (int b = 0; b < 7; ++b) {
        std::copy_n(before.begin() + b * c.frames, c.frames, block.begin());
        denoiser.process(block.data(), block.data(), dry.data(), true);
    }
    const std::size_t allocations = velmora_test::allocation_count();
    denoiser.forget_held_audio();
    EXPECT_EQ(velmora_test::allocation_count(), allocations);
    const auto input = noise(static_cast<size_t>(blocks) * c.frames, 0.5f, 37);
    std::vector<float> heard, dry_heard;
    for (int b = 0; b < blocks; ++b) {
        std::copy_n(input.begin() + b * c.frames, c.frames, block.begin());
        denoiser.process(block.data(), block.data(), dry.data(), true);
        heard.insert(heard.end(), block.begin(), block.end());
        dry_heard.insert(dry_heard.end(), dry.begin(), dry.end());
    }
    // The input delayed, with silence before it.
    std::vector<float> delayed(input.size(), 0.0f);
    std::copy(input.begin(), input.end() - c.processed_delay, delayed.begin() + c.processed_delay);
    EXPECT_EQ(dry_heard, delayed);
    float worst = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
        worst = std::max(worst, std::abs(heard[i] - delayed[i]));
    EXPECT_LE(worst, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, AncHighDenoiser, ::testing::ValuesIn(latency_cases),
                         [](const auto& info) { return std::to_string(info.param.frames); });

TEST(AncHighDenoiserFrames, ClampsAndStartsSilent) {
    const auto weights = testing::passthrough_weights();
    anc_high_denoiser denoiser(48000, 1, 480, weights.data());
    std::vector<float> block(frame), dry(frame), first(frame);
    // Frame 0 carries 1.2 and -3 at samples 100 and 101; they come out 720 samples later.
    std::fill(block.begin(), block.end(), 0.0f);
    block[100] = 1.2f;
    block[101] = -3.0f;
    denoiser.process(block.data(), block.data(), dry.data(), true);
    for (int i = 0; i < frame; ++i)
        ASSERT_EQ(block[i], 0.0f) << "the first 480 samples are silent, at " << i;
    std::vector<float> all;
    for (int b = 0; b < 3; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        denoiser.process(block.data(), block.data(), dry.data(), true);
        all.insert(all.end(), block.begin(), block.end());
    }
    // Output sample 820 (= 100 + 720) is at index 340 of the second block.
    EXPECT_EQ(all[820 - 480], 1.0f);
    EXPECT_EQ(all[821 - 480], -1.0f);
}

TEST(AncHighDenoiserMemory, ProcessingAllocatesNothing) {
    const auto weights = testing::passthrough_weights();
    for (const int frames : {480, 512, 960, 1024}) {
        const std::size_t at_start = velmora_test::allocation_count();
        anc_high_denoiser denoiser(48000, 2, frames, weights.data());
        ASSERT_GT(velmora_test::allocation_count(), at_start)
            << "the counter sees the construction";
        auto input = noise(2 * frames, 0.5f, 9);
        std::vector<float> dry(frames);
        const std::size_t before = velmora_test::allocation_count();
        for (int b = 0; b < 8; ++b)
            denoiser.process(input.data(), input.data(), dry.data(), b % 3 != 0);
        EXPECT_EQ(velmora_test::allocation_count(), before) << frames;
    }
}

TEST(AncHighDenoiserMemory, HoldsLessThanOneMegabyteBesidesTheWeights) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator bypasses mallinfo2";
#endif
    const auto weights = testing::passthrough_weights();
    {
        anc_high_denoiser warm(48000, 2, 1024, weights.data());  // process-wide tables, once
    }
    const size_t before = mallinfo2().uordblks;
    auto* denoiser = new anc_high_denoiser(48000, 2, 1024, weights.data());
    const size_t after = mallinfo2().uordblks;
    delete denoiser;
    const size_t used = after - before;
    RecordProperty("heap_bytes", std::to_string(used));
    EXPECT_LT(used, 1u << 20);
    EXPECT_GT(used, 0u);
}

}  // namespace
}  // namespace velmora
