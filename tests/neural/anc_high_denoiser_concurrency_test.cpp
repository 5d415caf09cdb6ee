// Front ends of several talkers on several threads: they share the weights and the transforms'
// twiddle tables (built once per process, on first use, under a lock) and nothing else.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "neural/anc_high_denoiser.h"
#include "nn_test_weights.h"

namespace velmora {
namespace {

TEST(AncHighDenoiserConcurrency, TalkersOnSeparateThreadsGiveIdenticalResults) {
    const auto weights = testing::seeded_weights(1);
    constexpr int threads = 4, frames = 960, blocks = 4;
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> input(frames * blocks);
    for (float& x : input) x = dist(rng);

    std::vector<std::vector<float>> outputs(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            anc_high_denoiser denoiser(weights.data());
            std::vector<float> block(frames);
            for (int b = 0; b < blocks; ++b) {
                std::copy_n(input.begin() + b * frames, frames, block.begin());
                for (int f = 0; f < frames; f += anc_high_denoiser::frame_size) {
                    denoiser.process_frame(block.data() + f, block.data() + f);
                }
                outputs[t].insert(outputs[t].end(), block.begin(), block.end());
            }
        });
    for (std::thread& w : workers) w.join();
    for (int t = 1; t < threads; ++t) EXPECT_EQ(outputs[t], outputs[0]) << "thread " << t;
}

}  // namespace
}  // namespace velmora
