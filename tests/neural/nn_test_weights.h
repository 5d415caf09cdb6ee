// Weight sets for the speech-enhancement model's tests.
//
// seeded_weights is the generator the Python reference (tools/nn_reference/seeded.py) shares: a
// splitmix64 stream, each value lo + (hi - lo) * u in double with u the top 53 bits of the next
// output over 2^53, rounded to float; tensors filled in nn_weights order with convolution, linear
// and GRU matrices in +-1/sqrt(fan-in), GRU biases in +-0.1, batch-norm gamma in [0.5, 1.5], beta
// and running mean in +-0.1, running variance in [0.5, 2].
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "neural/nn_weights.h"

namespace velmora::testing {

class splitmix64 {
public:
    explicit splitmix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float uniform(double lo, double hi) {
        const double u = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        return static_cast<float>(lo + (hi - lo) * u);
    }

private:
    uint64_t state_;
};

inline std::vector<float> seeded_weights(uint64_t seed) {
    splitmix64 rng(seed);
    std::vector<float> w;
    w.reserve(nn_layout::total);
    const auto matrix = [&](int fan_in, int count) {
        const double bound = 1.0 / std::sqrt(static_cast<double>(fan_in));
        for (int i = 0; i < count; ++i) w.push_back(rng.uniform(-bound, bound));
    };
    const auto batch_norm = [&](int c) {
        for (int i = 0; i < c; ++i) w.push_back(rng.uniform(0.5, 1.5));
        for (int i = 0; i < 2 * c; ++i) w.push_back(rng.uniform(-0.1, 0.1));
        for (int i = 0; i < c; ++i) w.push_back(rng.uniform(0.5, 2.0));
    };
    const auto gru = [&] {
        matrix(256, 6 * 256 * 256);
        for (int i = 0; i < 6 * 256; ++i) w.push_back(rng.uniform(-0.1, 0.1));
    };
    const auto separable = [&] {  // depthwise 1x3, pointwise 64x64, batch norm
        matrix(3, 192);
        matrix(64, 4096);
        batch_norm(64);
    };
    matrix(9, 576), batch_norm(64);                      // E0
    separable(), separable(), separable();               // E1, E2, E3
    matrix(9, 576), matrix(64, 4096), batch_norm(64);    // C0
    separable();                                         // C1
    matrix(384, 196608), matrix(128, 32768), gru();      // L1, L2, G1
    matrix(32, 8192), gru(), matrix(32, 16384);          // L3, G2, L4
    matrix(1, 64), batch_norm(64), separable();          // S3, D3
    matrix(1, 64), batch_norm(64), separable();          // S2, D2 (transposed 3-tap kernels)
    matrix(1, 64), batch_norm(64), separable();          // S1, D1
    matrix(1, 64), batch_norm(64);                       // S0
    matrix(192, 192), batch_norm(1);                     // D0
    matrix(160, 1600), matrix(10, 100), batch_norm(10);  // Q
    matrix(32, 8192), gru(), matrix(32, 30720);          // L5, G3, L6
    return w;
}

// Every gain sigmoid(20) = 1 and a unit deep-filter tap on the newest frame.
inline std::vector<float> passthrough_weights() {
    std::vector<float> w(nn_layout::total, 0.0f);
    w[nn_layout::d0_bn + 1] = 20.0f;
    w[nn_layout::q_bn + 10 + 8] = 1.0f;
    return w;
}

}  // namespace velmora::testing
