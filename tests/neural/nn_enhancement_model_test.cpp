/*
 * Tests the enhancement model's run() and run_pair() against the windowing and delay that the
 * weights fix. The noise() helper seeds a Mersenne Twister, so every run of a test sees the same
 * signal. With weights from testing::passthrough_weights the output is the input frame times the
 * window squared, two runs late. With seeded weights the first two runs are exactly zero and the
 * third is not. Calling run_pair on consecutive hops must give bit-identical frames to two single
 * runs. The run counter stops at 4 in every case.
 */
#include "neural/nn_enhancement_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nn_test_weights.h"

namespace velmora {
namespace {

// Frames overlap by half: each run reads 480 samples starting one hop of 240 after the previous
// run's start.
constexpr int frame = 480, hop = 240;

std::vector<float> noise(size_t n, float amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(NnEnhancementModel, PassThroughWeightsReturnTheWindowedInputTwoRunsLater) {
    const auto weights = testing::passthrough_weights();
    nn_enhancement_model model(48000, weights.data());
    constexpr int runs = 60;
    // The signal is hop * (runs + 1) samples: the last run, t = 59, reads from 240 * 59 to 240 *
    // 59 + 480 = 240 * 61, the exact end.
    const auto signal = noise(hop * (runs + 1), 0.9f, 17);
    std::vector<float> window(frame), out(frame);
    make_vorbis_window(window.data(), frame);
    float worst = 0.0f;
    for (int t = 0; t < runs; ++t) {
        model.run(signal.data() + hop * t, out.data());
        for (int n = 0; n < frame; ++n) {
            // Runs 1 and 2 have no delayed frame to emit yet, so they must be exactly zero, not
            // merely small.
            if (t < 2) {
                ASSERT_EQ(out[n], 0.0f) << "run " << t + 1;
                continue;
            }
            // The window is applied once going in and once coming out, so run t returns window²
            // times the frame that run t - 2 was given.
            const float expected = window[n] * window[n] * signal[hop * (t - 2) + n];
            worst = std::max(worst, std::abs(out[n] - expected));
        }
    }
    EXPECT_LE(worst, 1e-5f);
    RecordProperty("max_abs_error", std::to_string(worst));
    EXPECT_EQ(model.run_count(), 4) << "the run counter saturates";
}

// The third run must carry energy and only finite values, so the silence cannot come from weights
// that zero everything.
TEST(NnEnhancementModel, FirstTwoRunsAreSilentForAnyFiniteWeights) {
    const auto weights = testing::seeded_weights(1);
    nn_enhancement_model model(48000, weights.data());
    const auto signal = noise(hop * 6, 0.5f, 3);
    std::vector<float> out(frame);
    for (int t = 0; t < 2; ++t) {
        model.run(signal.data() + hop * t, out.data());
        for (float v : out) ASSERT_EQ(v, 0.0f) << "run " << t + 1;
    }
    model.run(signal.data() + hop * 2, out.data());
    float energy = 0.0f;
    for (float v : out) energy += v * v;
    EXPECT_GT(energy, 0.0f);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(NnEnhancementModel, PairedRunsEqualSingleRunsBitForBit) {
    // Through the silent start, the history clearing on run 3 and the state carried onward.
    const auto weights = testing::seeded_weights(1);
    nn_enhancement_model single(48000, weights.data()), paired(48000, weights.data());
    constexpr int pairs = 8;
    // 2 * pairs + 1 hops is exactly enough: the last pair reads up to 240 * 15 + 480 = 240 * 17
    // samples.
    const auto signal = noise(hop * (2 * pairs + 1), 0.5f, 5);
    std::vector<float> a(frame), b(frame), expected_a(frame), expected_b(frame);
    for (int t = 0; t < pairs; ++t) {
        const float* in_a = signal.data() + hop * 2 * t;
        single.run(in_a, expected_a.data());
        single.run(in_a + hop, expected_b.data());
        paired.run_pair(in_a, in_a + hop, a.data(), b.data());
        ASSERT_EQ(a, expected_a) << "pair " << t;
        ASSERT_EQ(b, expected_b) << "pair " << t;
    }
    // After 16 runs made through run_pair, the counter reads 4, the same limit that single runs
    // reach.
    EXPECT_EQ(paired.run_count(), 4);
}

}  // namespace
}  // namespace velmora
