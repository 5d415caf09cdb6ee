#include <gtest/gtest.h>

#include <complex>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/fft_planner_lock.h"
#include "dsp/fft_processor.h"

namespace velmora {
namespace {

TEST(fft_processor, objects_are_built_and_destroyed_concurrently) {
    // The objects share the process-wide plans, made once a shape under the plan cache's lock;
    // without it FFTW's planner corrupts its tables (and ThreadSanitizer reports the race).
    std::vector<std::thread> threads;
    std::vector<float> results(8, 0.0f);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &results] {
            const float impulse[1] = {1.0f};
            for (int round = 0; round < 20; ++round) {
                fft_processor fft(64 << (round % 4), (round + t) % 2 == 0);
                std::vector<complex_f32> spectrum(fft.size());
                if (fft.is_real()) {
                    fft.forward_real(impulse, 1, spectrum.data(), fft.size());
                } else {
                    fft.forward(impulse, 1, spectrum.data(), fft.size());
                }
                results[t] += spectrum[fft.size() / 2].real();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (float r : results) EXPECT_FLOAT_EQ(r, 20.0f);
    // The lock is free again and usable by code that calls FFTW directly.
    std::lock_guard<std::mutex> planner(fftw_planner_mutex());
}

}  // namespace
}  // namespace velmora
