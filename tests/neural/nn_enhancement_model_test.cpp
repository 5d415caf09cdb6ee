#include "neural/nn_enhancement_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nn_test_weights.h"

namespace velmora {
namespace {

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
    const auto signal = noise(hop * (runs + 1), 0.9f, 17);
    std::vector<float> window(frame), out(frame);
    make_vorbis_window(window.data(), frame);
    float worst = 0.0f;
    for (int t = 0; t < runs; ++t) {
        model.run(signal.data() + hop * t, out.data());
        for (int n = 0; n < frame; ++n) {
            if (t < 2) {
                ASSERT_EQ(out[n], 0.0f) << "run " << t + 1;
                continue;
            }
            const float expected = window[n] * window[n] * signal[hop * (t - 2) + n];
            worst = std::max(worst, std::abs(out[n] - expected));
        }
    }
    EXPECT_LE(worst, 1e-5f);
    RecordProperty("max_abs_error", std::to_string(worst));
    EXPECT_EQ(model.run_count(), 4) << "the run counter saturates";
}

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

}  // namespace
}  // namespace velmora
