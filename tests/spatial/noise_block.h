// Blocks of uniform noise in [-1, 1), the same for the same seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace velmora::testing {

inline std::vector<float> noise(int32_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> block(n);
    for (float& v : block) v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    return block;
}

}  // namespace velmora::testing
