// The high-quality front end, frame by frame and behind the re-blocker: with pass-through weights
// the output is the dithered input delayed by the stated latency (one block more when
// re-blocking); forgetting restarts from silence; the output is clamped and the first runs are
// silent; nothing is allocated after construction and the memory stays small.
#include "neural/anc_high_denoiser.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/frame_reblocker.h"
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
// at its fullest.
TEST_P(AncHighDenoiser, PassThroughWeightsDelayTheDitheredInput) {
    const latency_case c = GetParam();
    const struct {
        float amplitude, tolerance;
    } inputs[] = {{0.9f, 1e-5f}, {0.0f, 0.1f / 262144.0f}};
    for (const auto& in : inputs) {
        anc_high_denoiser denoiser(weights.data());
        frame_reblocker blocks(c.frames, frame);
        EXPECT_EQ(anc_high_denoiser::latency_frames + blocks.latency_frames(), c.processed_delay);
        const int count = 16 * 1024 / c.frames + 3;
        const size_t samples = static_cast<size_t>(count) * c.frames;
        const auto input = in.amplitude > 0.0f ? noise(samples, in.amplitude, 23)
                                               : std::vector<float>(samples, 0.0f);
        const auto expected = dithered(input);
        std::vector<float> block(c.frames);
        float worst = 0.0f;
        for (int b = 0; b < count; ++b) {
            std::copy_n(input.begin() + b * c.frames, c.frames, block.begin());
            blocks.process(block.data(), block.data(),
                           [&](const float* x, float* y) { denoiser.process_frame(x, y); });
            for (int i = 0; i < c.frames; ++i) {
                const int at = b * c.frames + i;
                const float want =
                    at >= c.processed_delay ? expected[at - c.processed_delay] : 0.0f;
                worst = std::max(worst, std::abs(block[i] - want));
            }
        }
        EXPECT_LE(worst, in.tolerance) << "amplitude " << in.amplitude;
        if (in.amplitude > 0.0f) RecordProperty("max_abs_error", std::to_string(worst));
    }
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, AncHighDenoiser, ::testing::ValuesIn(latency_cases),
                         [](const auto& info) { return std::to_string(info.param.frames); });

// After forgetting what it held the front end streams on as if silence had come before, with the
// same lag: pass-through weights give the new input back (within the dither) after exactly its
// latency, with silence before it.
TEST(AncHighDenoiserFrames, ForgettingHeldAudioRestartsFromSilenceWithTheSameLag) {
    const auto weights = testing::passthrough_weights();
    anc_high_denoiser denoiser(weights.data());
    // Seven frames leave audio in the overlap tail, the previous frame and the model.
    const auto before = noise(static_cast<size_t>(7) * frame, 0.9f, 31);
    std::vector<float> out(frame);
    for (int f = 0; f < 7; ++f) denoiser.process_frame(before.data() + f * frame, out.data());
    const std::size_t allocations = velmora_test::allocation_count();
    denoiser.forget_held_audio();
    EXPECT_EQ(velmora_test::allocation_count(), allocations);
    const int frames = 6;
    const auto input = noise(static_cast<size_t>(frames) * frame, 0.5f, 37);
    std::vector<float> heard;
    for (int f = 0; f < frames; ++f) {
        denoiser.process_frame(input.data() + f * frame, out.data());
        heard.insert(heard.end(), out.begin(), out.end());
    }
    const int delay = anc_high_denoiser::latency_frames;
    float worst = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i) {
        const float want = static_cast<int>(i) >= delay ? input[i - delay] : 0.0f;
        worst = std::max(worst, std::abs(heard[i] - want));
    }
    EXPECT_LE(worst, 1e-5f);
}

TEST(AncHighDenoiserFrames, ClampsAndStartsSilent) {
    const auto weights = testing::passthrough_weights();
    anc_high_denoiser denoiser(weights.data());
    std::vector<float> block(frame, 0.0f);
    // Frame 0 carries 1.2 and -3 at samples 100 and 101; they come out 720 samples later.
    block[100] = 1.2f;
    block[101] = -3.0f;
    denoiser.process_frame(block.data(), block.data());
    for (int i = 0; i < frame; ++i)
        ASSERT_EQ(block[i], 0.0f) << "the first 480 samples are silent, at " << i;
    std::vector<float> all;
    for (int b = 0; b < 3; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        denoiser.process_frame(block.data(), block.data());
        all.insert(all.end(), block.begin(), block.end());
    }
    // Output sample 820 (= 100 + 720) is at index 340 of the second frame.
    EXPECT_EQ(all[820 - 480], 1.0f);
    EXPECT_EQ(all[821 - 480], -1.0f);
}

TEST(AncHighDenoiserMemory, ProcessingAllocatesNothing) {
    const auto weights = testing::passthrough_weights();
    const std::size_t at_start = velmora_test::allocation_count();
    anc_high_denoiser denoiser(weights.data());
    ASSERT_GT(velmora_test::allocation_count(), at_start) << "the counter sees the construction";
    auto input = noise(frame, 0.5f, 9);
    const std::size_t before = velmora_test::allocation_count();
    for (int b = 0; b < 8; ++b) {
        denoiser.process_frame(input.data(), input.data());
        if (b % 3 == 0) denoiser.forget_held_audio();
    }
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

TEST(AncHighDenoiserMemory, HoldsLessThanOneMegabyteBesidesTheWeights) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator bypasses mallinfo2";
#endif
    const auto weights = testing::passthrough_weights();
    {
        anc_high_denoiser warm(weights.data());  // process-wide tables, once
    }
    const size_t before = mallinfo2().uordblks;
    auto* denoiser = new anc_high_denoiser(weights.data());
    const size_t after = mallinfo2().uordblks;
    delete denoiser;
    const size_t used = after - before;
    RecordProperty("heap_bytes", std::to_string(used));
    EXPECT_LT(used, 1u << 20);
    EXPECT_GT(used, 0u);
}

}  // namespace
}  // namespace velmora
