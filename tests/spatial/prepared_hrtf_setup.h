// A spatial setup with HRTF spectra, for the renderer's tests: from the compiled-in tables, or
// from small synthetic ones.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "spatial/spatial_setup.h"

namespace velmora::testing {

// Two tables of 672 rows x taps_per_row taps: decaying noise, a different response per row and
// ear (fixed seed), so that a wrong row, ear or partition shows.
struct synthetic_hrir_tables {
    explicit synthetic_hrir_tables(int32_t taps, unsigned seed = 20261214)
        : taps_per_row(taps),
          left(static_cast<std::size_t>(hrtf_direction_count) * taps),
          right(left.size()) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (std::vector<float>* table : {&left, &right}) {
            for (std::size_t i = 0; i < table->size(); ++i) {
                const float tap = static_cast<float>(i % taps);
                (*table)[i] = noise(rng) * std::exp(-tap / (0.4f * taps));
            }
        }
    }
    const float* row_left(int row) const {
        return left.data() + static_cast<std::size_t>(row) * taps_per_row;
    }
    const float* row_right(int row) const {
        return right.data() + static_cast<std::size_t>(row) * taps_per_row;
    }

    int32_t taps_per_row;
    std::vector<float> left, right;
};

class prepared_hrtf_setup {
public:
    // The compiled-in tables.
    prepared_hrtf_setup(int32_t frames48, int32_t quality) : setup(frames48, quality) {
        setup.prepare_hrtf_set();
    }
    prepared_hrtf_setup(const synthetic_hrir_tables& tables, int32_t frames48, int32_t quality)
        : setup(frames48, quality) {
        setup.prepare_hrtf_set(tables.left.data(), tables.right.data(), tables.taps_per_row);
    }
    prepared_hrtf_setup(const prepared_hrtf_setup&) = delete;
    prepared_hrtf_setup& operator=(const prepared_hrtf_setup&) = delete;

    spatial_setup setup;
};

}  // namespace velmora::testing
