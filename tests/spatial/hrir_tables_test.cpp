// Properties of the compiled-in HRIR tables that the renderer relies on.
#include "spatial/hrir_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

constexpr int direct_tap = 46;
constexpr int late_split_tap = 512;

struct ear_view {
    const float* taps;
    const float* begin() const { return taps; }
    const float* end() const { return taps + hrir_taps; }
};

ear_view left_row(int row) {
    return {hrir_left_table() + static_cast<std::size_t>(row) * hrir_taps};
}
ear_view right_row(int row) {
    return {hrir_right_table() + static_cast<std::size_t>(row) * hrir_taps};
}

// First tap whose magnitude reaches 10 % of the response's peak magnitude.
int onset_tap(ear_view ear) {
    float peak = 0.0f;
    for (float v : ear) {
        peak = std::max(peak, std::fabs(v));
    }
    for (int i = 0; i < hrir_taps; ++i) {
        if (std::fabs(ear.taps[i]) >= 0.1f * peak) {
            return i;
        }
    }
    return -1;
}

double energy(ear_view ear, int begin = 0, int end = hrir_taps) {
    double sum = 0.0;
    for (int i = begin; i < end; ++i) {
        sum += static_cast<double>(ear.taps[i]) * ear.taps[i];
    }
    return sum;
}

double late_share(int row) {
    const double late =
        energy(left_row(row), late_split_tap) + energy(right_row(row), late_split_tap);
    return late / (energy(left_row(row)) + energy(right_row(row)));
}

double db(double energy_ratio) { return 10.0 * std::log10(energy_ratio); }

TEST(hrir_tables, have_the_shape_and_finite_nonzero_rows) {
    ASSERT_EQ(hrir_left_size(), static_cast<std::size_t>(hrir_row_count) * hrir_taps);
    ASSERT_EQ(hrir_right_size(), static_cast<std::size_t>(hrir_row_count) * hrir_taps);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hrir_left_table()) % 64, 0u);
    for (int row = 0; row < hrir_row_count; ++row) {
        for (ear_view ear : {left_row(row), right_row(row)}) {
            ASSERT_TRUE(
                std::all_of(ear.begin(), ear.end(), [](float v) { return std::isfinite(v); }))
                << "row " << row;
            ASSERT_GT(energy(ear), 1e-3) << "row " << row;
        }
    }
}

TEST(hrir_tables, poles_hold_one_row_for_every_azimuth) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (int e : {0, hrir_elevation_count - 1}) {
            const int first = hrir_row(0, e, l);
            for (int a = 1; a < hrir_azimuth_count; ++a) {
                const int row = hrir_row(a, e, l);
                EXPECT_EQ(std::memcmp(left_row(first).taps, left_row(row).taps,
                                      hrir_taps * sizeof(float)),
                          0)
                    << "row " << row;
                EXPECT_EQ(std::memcmp(right_row(first).taps, right_row(row).taps,
                                      hrir_taps * sizeof(float)),
                          0)
                    << "row " << row;
            }
        }
    }
    // Neighbouring elevations do vary with azimuth.
    EXPECT_NE(std::memcmp(left_row(hrir_row(0, 1, 1)).taps, left_row(hrir_row(6, 1, 1)).taps,
                          hrir_taps * sizeof(float)),
              0);
}

TEST(hrir_tables, azimuth_90_is_the_right_side_and_270_the_left) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        const int right_side = hrir_row(6, 3, l);
        const int left_side = hrir_row(18, 3, l);
        EXPECT_LT(onset_tap(right_row(right_side)), onset_tap(left_row(right_side)))
            << "layer " << l;
        EXPECT_GT(energy(right_row(right_side)), energy(left_row(right_side))) << "layer " << l;
        EXPECT_LT(onset_tap(left_row(left_side)), onset_tap(right_row(left_side))) << "layer " << l;
        EXPECT_GT(energy(left_row(left_side)), energy(right_row(left_side))) << "layer " << l;
    }
}

TEST(hrir_tables, earlier_ear_starts_at_tap_46_in_every_row) {
    for (int row = 0; row < hrir_row_count; ++row) {
        const int first = std::min(onset_tap(left_row(row)), onset_tap(right_row(row)));
        EXPECT_GE(first, direct_tap - 2) << "row " << row;
        EXPECT_LE(first, direct_tap + 2) << "row " << row;
    }
}

TEST(hrir_tables, lateral_sources_reach_the_far_ear_later_and_weaker) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (int a : {6, 18}) {
            const int row = hrir_row(a, 3, l);
            const ear_view near_ear = a == 6 ? right_row(row) : left_row(row);
            const ear_view far_ear = a == 6 ? left_row(row) : right_row(row);
            const int delay = onset_tap(far_ear) - onset_tap(near_ear);
            EXPECT_GE(delay, 28) << "row " << row;
            EXPECT_LE(delay, 38) << "row " << row;
            EXPECT_LE(db(energy(far_ear) / energy(near_ear)), -6.0) << "row " << row;
        }
    }
}

TEST(hrir_tables, direct_sound_sits_at_the_same_tap_in_every_layer) {
    for (int e = 0; e < hrir_elevation_count; ++e) {
        for (int a = 0; a < hrir_azimuth_count; ++a) {
            const int left0 = onset_tap(left_row(hrir_row(a, e, 0)));
            const int right0 = onset_tap(right_row(hrir_row(a, e, 0)));
            for (int l = 1; l < hrir_layer_count; ++l) {
                EXPECT_EQ(onset_tap(left_row(hrir_row(a, e, l))), left0)
                    << "a " << a << " e " << e << " l " << l;
                EXPECT_EQ(onset_tap(right_row(hrir_row(a, e, l))), right0)
                    << "a " << a << " e " << e << " l " << l;
            }
        }
    }
}

TEST(hrir_tables, frontal_rows_have_the_layer_tail_shares) {
    const double expected[hrir_layer_count] = {0.02, 0.03, 0.09, 0.16};
    for (int l = 0; l < hrir_layer_count; ++l) {
        EXPECT_NEAR(late_share(hrir_row(0, 3, l)), expected[l], 0.015) << "layer " << l;
    }
}

TEST(hrir_tables, direct_sound_weakens_with_distance_and_is_near_unit_at_one_metre) {
    // The direct part: 2.5 ms from the onset, before any reflection of the room arrives.
    const int direct_end = direct_tap + 120;
    double previous = 1e9;
    for (int l = 0; l < hrir_layer_count; ++l) {
        const int row = hrir_row(0, 3, l);
        const double direct =
            energy(left_row(row), 0, direct_end) + energy(right_row(row), 0, direct_end);
        EXPECT_LT(direct, previous) << "layer " << l;
        previous = direct;
    }
    const int frontal = hrir_row(0, 3, 1);
    for (ear_view ear : {left_row(frontal), right_row(frontal)}) {
        EXPECT_NEAR(db(energy(ear, 0, direct_end)), 0.0, 1.0);
    }
}

TEST(hrir_tables, higher_layers_reverberate_to_the_last_tap) {
    for (int l : {2, 3}) {
        for (int e = 0; e < hrir_elevation_count; ++e) {
            for (int a = 0; a < hrir_azimuth_count; ++a) {
                const int row = hrir_row(a, e, l);
                for (ear_view ear : {left_row(row), right_row(row)}) {
                    // The last 256 taps (the final 5 ms) still carry the decaying tail, within 60
                    // dB.
                    EXPECT_GT(db(energy(ear, hrir_taps - 256) / energy(ear)), -60.0)
                        << "row " << row;
                    EXPECT_NE(ear.taps[hrir_taps - 1], 0.0f) << "row " << row;
                }
            }
        }
    }
}

// Prints what the data claims for a reader: interaural time and level difference of a few
// directions and the late shares of the frontal rows.
TEST(hrir_tables, report) {
    std::printf("%-24s %8s %8s %10s %10s\n", "row", "ITD taps", "ITD ms", "ILD dB", "late share");
    const struct {
        int a, e;
    } directions[] = {{0, 3}, {2, 3}, {6, 3}, {12, 3}, {18, 3},
                      {6, 2}, {6, 5}, {6, 1}, {0, 6},  {0, 0}};
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (const auto& d : directions) {
            if (l != 1 && !(d.a == 0 && d.e == 3)) {
                continue;
            }
            const int row = hrir_row(d.a, d.e, l);
            // Positive: the right ear leads and is louder.
            const int itd = onset_tap(left_row(row)) - onset_tap(right_row(row));
            const double ild = db(energy(right_row(row)) / energy(left_row(row)));
            char name[64];
            std::snprintf(name, sizeof name, "%d (az %d, el %d, l %d)", row, 15 * d.a,
                          -90 + 30 * d.e, l);
            std::printf("%-24s %8d %8.3f %10.2f %9.2f%%\n", name, itd, itd / 48.0, ild,
                        100.0 * late_share(row));
        }
    }
}

}  // namespace
}  // namespace velmora
