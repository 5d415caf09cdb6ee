// Properties of the compiled-in speaker (crosstalk cancellation) filter tables.
#include "spatial/speaker_filter_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fft.h"
#include "rigid_sphere.h"

namespace velmora {
namespace {

constexpr int grid = 8192;  // frequency grid for the responses: 5.9 Hz at 48 kHz
constexpr double rate_hz = 48000.0;

// Rows are stored back to back, speaker_filter_taps floats each.
const float* row_of(int table, int row) {
    return speaker_filter_table(table) + static_cast<std::size_t>(row) * speaker_filter_taps;
}

// Sum of squares in double precision, which is the energy gain of the filter for unit white noise.
double energy(const float* x) {
    double sum = 0.0;
    for (int i = 0; i < speaker_filter_taps; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum;
}

// Zero-pads the taps to the 8192-point grid before the forward transform, which samples the
// response more finely than the filter length alone would; this requires that speaker_filter_taps
// is no larger than grid.
acoustics::complex_vector spectrum(const float* x) {
    acoustics::complex_vector s(grid);
    for (int i = 0; i < speaker_filter_taps; ++i) {
        s[static_cast<std::size_t>(i)] = x[i];
    }
    acoustics::fft_forward(s);
    return s;
}

// An amplitude of 0 yields negative infinity.
double db(double amplitude) { return 20.0 * std::log10(amplitude); }

TEST(speaker_filter_tables, have_the_shape_and_finite_values) {
    for (int t = 1; t <= 4; ++t) {
        ASSERT_EQ(speaker_filter_table_size(t),
                  static_cast<std::size_t>(speaker_filter_rows) * speaker_filter_taps);
        const float* table = speaker_filter_table(t);
        EXPECT_TRUE(std::all_of(table, table + speaker_filter_table_size(t),
                                [](float v) { return std::isfinite(v); }));
    }
    // Numbers outside 1 to 4 give no table and a size of 0.
    EXPECT_EQ(speaker_filter_table(0), nullptr);
    EXPECT_EQ(speaker_filter_table_size(5), 0u);
}

TEST(speaker_filter_tables, rows_0_to_2_are_identical) {
    for (int t = 1; t <= 4; ++t) {
        for (int row : {1, 2}) {
            // Compared bytewise, so the rows must be bit-identical, while row 3 must differ from
            // row 2.
            EXPECT_EQ(
                std::memcmp(row_of(t, 0), row_of(t, row), speaker_filter_taps * sizeof(float)), 0)
                << "T" << t << " row " << row;
        }
        EXPECT_NE(std::memcmp(row_of(t, 2), row_of(t, 3), speaker_filter_taps * sizeof(float)), 0);
    }
}

TEST(speaker_filter_tables, direct_filters_peak_at_the_bulk_delay) {
    for (int t : {1, 4}) {
        for (int row = 0; row < speaker_filter_rows; ++row) {
            const float* x = row_of(t, row);
            // Index of the first tap with the largest magnitude; ties go to the earliest tap.
            const auto peak =
                std::max_element(x, x + speaker_filter_taps,
                                 [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
                x;
            EXPECT_GE(peak, 976) << "T" << t << " row " << row;
            EXPECT_LE(peak, 980) << "T" << t << " row " << row;
        }
    }
}

TEST(speaker_filter_tables, cross_filter_energy_never_grows_more_than_5_percent_per_row) {
    for (int t : {2, 3}) {
        for (int row = 1; row < speaker_filter_rows; ++row) {
            // Each row may exceed the previous row's energy by at most 5 percent. By row 45, the
            // energy must be under half that of row 5.
            EXPECT_LE(energy(row_of(t, row)), 1.05 * energy(row_of(t, row - 1)))
                << "T" << t << " row " << row;
        }
        EXPECT_LT(energy(row_of(t, 45)), 0.5 * energy(row_of(t, 5))) << "T" << t;
    }
}

TEST(speaker_filter_tables, no_filter_or_shuffler_branch_boosts_more_than_15_db) {
    // 15 dB expressed as an amplitude ratio, about 5.62.
    const double limit = std::pow(10.0, 15.0 / 20.0);
    double overall = 0.0;
    for (int row = 0; row < speaker_filter_rows; ++row) {
        const auto t1 = spectrum(row_of(1, row)), t2 = spectrum(row_of(2, row));
        const auto t3 = spectrum(row_of(3, row)), t4 = spectrum(row_of(4, row));
        double worst = 0.0;
        // Bins 0 to grid / 2 span DC to the Nyquist frequency. The sums and differences T1 ± T2
        // and T4 ± T3 are checked alongside the four filters themselves.
        for (std::size_t k = 0; k <= grid / 2; ++k) {
            worst = std::max({worst, std::abs(t1[k]), std::abs(t2[k]), std::abs(t3[k]),
                              std::abs(t4[k]), std::abs(t1[k] + t2[k]), std::abs(t1[k] - t2[k]),
                              std::abs(t4[k] + t3[k]), std::abs(t4[k] - t3[k])});
        }
        EXPECT_LE(worst, limit) << "row " << row << ": " << db(worst) << " dB";
        overall = std::max(overall, worst);
    }
    // Printed for information only; the per-row expectation decides whether the test passes.
    std::printf("largest gain of any filter or branch: %.2f dB\n", db(overall));
}

TEST(speaker_filter_tables, one_sided_white_noise_keeps_its_energy_at_row_15) {
    // Unit white noise in the left input alone reaches the feeds through T1 and T2; its output
    // energy per input sample is the filters' summed energy. Likewise the right input.
    const double left_only = energy(row_of(1, 15)) + energy(row_of(2, 15));
    const double right_only = energy(row_of(3, 15)) + energy(row_of(4, 15));
    std::printf("row 15 one-sided energy gain: left %.2f dB, right %.2f dB\n",
                10.0 * std::log10(left_only), 10.0 * std::log10(right_only));
    // Each side must lie within 3 dB of unity energy gain.
    EXPECT_NEAR(10.0 * std::log10(left_only), 0.0, 3.0);
    EXPECT_NEAR(10.0 * std::log10(right_only), 0.0, 3.0);
}

TEST(speaker_filter_tables, row_15_cancels_the_crosstalk_of_the_head_model) {
    // Loudspeakers at -15 and +15 degrees, ears of the rigid-sphere model. With the left input
    // alone, the left ear hears L = Hi T1 + Hc T2 and the right ear R = Hc T1 + Hi T2.
    const acoustics::sphere_head head;
    // Incidence cosines for the +15 and -15 degree loudspeakers, used as the near path Hi and the
    // far path Hc.
    const double c_ipsi = acoustics::cos_incidence(head, 15.0, 0.0, 1);
    const double c_contra = acoustics::cos_incidence(head, -15.0, 0.0, 1);
    const auto t1 = spectrum(row_of(1, 15)), t2 = spectrum(row_of(2, 15));
    double worst_separation_db = 1e9;
    // Frequencies step by 5 percent from 500 Hz to 8 kHz, giving 57 points.
    for (double f = 500.0; f <= 8000.0; f *= 1.05) {
        // Each frequency is snapped to its bin, and the model is evaluated at that bin's own
        // frequency. For example, 500 Hz gives k = round(85.33) = 85 and fk = 85 x 48000 / 8192 ≈
        // 498.05 Hz.
        const auto k = static_cast<std::size_t>(std::lround(f * grid / rate_hz));
        const double fk = static_cast<double>(k) * rate_hz / grid;
        const auto hi = acoustics::sphere_transfer(head, fk, c_ipsi, 1.0);
        const auto hc = acoustics::sphere_transfer(head, fk, c_contra, 1.0);
        const std::complex<double> left_ear = hi * t1[k] + hc * t2[k];
        const std::complex<double> right_ear = hc * t1[k] + hi * t2[k];
        // Keeps the smallest near-to-far ear ratio in dB over the band, which must reach 15 dB.
        // The starting value of 1e9 lets the first ratio replace it.
        worst_separation_db =
            std::min(worst_separation_db, db(std::abs(left_ear) / std::abs(right_ear)));
    }
    std::printf("row 15, 500 Hz to 8 kHz: the near ear leads the far ear by at least %.1f dB\n",
                worst_separation_db);
    EXPECT_GE(worst_separation_db, 15.0);
}

}  // namespace
}  // namespace velmora
