// A spatial setup with speaker spectra, for the tests of the crosstalk canceller: from the
// compiled-in tables, or from synthetic ones.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "spatial/speaker_filter_spectra.h"

namespace velmora::testing {

// Four tables T1 .. T4 of 90 rows x 2048 taps, zero unless set.
struct synthetic_speaker_tables {
    std::array<std::vector<float>, 4> taps{
        std::vector<float>(table_floats), std::vector<float>(table_floats),
        std::vector<float>(table_floats), std::vector<float>(table_floats)};
    // Tap `tap` of table t (1 to 4) in every row.
    void set_in_every_row(int t, int tap, float value) {
        for (int row = 0; row < speaker_angle_count; ++row) {
            taps[t - 1][static_cast<std::size_t>(row) * speaker_filter_taps + tap] = value;
        }
    }
    std::array<const float*, 4> pointers() const {
        return {taps[0].data(), taps[1].data(), taps[2].data(), taps[3].data()};
    }
    static constexpr std::size_t table_floats =
        static_cast<std::size_t>(speaker_angle_count) * speaker_filter_taps;
};

class prepared_speaker_setup {
public:
    // The compiled-in tables.
    explicit prepared_speaker_setup(int32_t frames48 = 1024) : setup(frames48, 1) {
        setup.prepare_speaker_filters();
    }
    prepared_speaker_setup(const synthetic_speaker_tables& tables, int32_t frames48 = 1024)
        : setup(frames48, 1) {
        setup.prepare_speaker_filters(tables.pointers());
    }
    prepared_speaker_setup(const prepared_speaker_setup&) = delete;
    prepared_speaker_setup& operator=(const prepared_speaker_setup&) = delete;

    spatial_setup setup;
};

}  // namespace velmora::testing
