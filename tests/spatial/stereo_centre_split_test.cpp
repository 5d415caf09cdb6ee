// The per-bin centre rule and the split of a spectrum pair.
#include "spatial/stereo_centre_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace velmora {
namespace {

struct bin_case {
    const char* name;
    complex_f32 left;
    complex_f32 right;
    complex_f32 centre;
    bool exact;  // an end of the segment or a case without arithmetic: no rounding allowed
};

TEST(stereo_centre_of_bin, follows_the_first_case_that_applies) {
    const std::vector<bin_case> cases = {
        {"equal values keep the left value", {1, 2}, {1, 2}, {1, 2}, true},
        {"equal real parts: the real part, imaginary zero", {1, 2}, {1, -3}, {1, 0}, true},
        {"equal imaginary parts: zero real part", {1, 2}, {-3, 2}, {0, 2}, true},
        {"equal imaginary parts stay on the line beyond the segment", {1, 2}, {3, 2}, {0, 2}, true},
        {"foot inside the segment", {2, 0}, {0, 2}, {1, 1}, true},
        {"foot beyond the segment, right farther: left", {1, 1}, {3, 2}, {1, 1}, true},
        {"foot beyond the segment, left farther: right", {3, 2}, {1, 1}, {1, 1}, true},
        {"left silent: zero", {0, 0}, {3, 4}, {0, 0}, true},
        {"right silent: zero", {3, 4}, {0, 0}, {0, 0}, false},
        {"opposite phase: zero", {1, 2}, {-1, -2}, {0, 0}, true},
        // The slope underflows and its perpendicular overflows: the plain formula gives an
        // imaginary part of inf x 0 = NaN. The end nearer the origin is taken instead.
        {"underflowing slope: the nearer end", {1e10f, 1e-30f}, {0, 0}, {0, 0}, true},
        {"underflowing slope, mirrored", {0, 0}, {1e10f, -1e-30f}, {0, 0}, true},
        // The slope overflows: the plain formula gives inf / inf.
        {"overflowing slope: the nearer end", {1e-30f, 1e30f}, {0, 0}, {0, 0}, true},
        {"overflowing slope away from the origin",
         {1e-30f, 1e30f},
         {2e-30f, 3e30f},
         {1e-30f, 1e30f},
         true},
        // The differences overflow, and both magnitudes exceed the float range: the farther end
        // must still be told apart.
        {"magnitudes beyond the float range",
         {-3e38f, 3e38f},
         {3e38f, -3.1e38f},
         {-3e38f, 3e38f},
         true},
    };
    for (const bin_case& c : cases) {
        SCOPED_TRACE(c.name);
        const complex_f32 z = stereo_centre_of_bin(c.left, c.right);
        if (c.exact) {
            EXPECT_EQ(z, c.centre) << z.real() << ", " << z.imag();
        } else {
            const float scale = std::max(std::abs(c.left), std::abs(c.right));
            EXPECT_NEAR(z.real(), c.centre.real(), 1e-6f * scale);
            EXPECT_NEAR(z.imag(), c.centre.imag(), 1e-6f * scale);
        }
    }
}

TEST(stereo_centre_of_bin, gives_conjugate_centres_for_conjugate_pairs_and_passes_nan_on) {
    std::mt19937 generator(7);
    std::normal_distribution<float> value(0.0f, 10.0f);
    for (int i = 0; i < 10000; ++i) {
        const complex_f32 left{value(generator), value(generator)};
        const complex_f32 right{value(generator), value(generator)};
        const complex_f32 z = stereo_centre_of_bin(left, right);
        const complex_f32 mirrored = stereo_centre_of_bin(std::conj(left), std::conj(right));
        ASSERT_EQ(mirrored.real(), z.real()) << "seed 7, pair " << i;
        ASSERT_EQ(mirrored.imag(), -z.imag()) << "seed 7, pair " << i;
        // The centre never lies farther from the origin than the nearer value.
        ASSERT_LE(std::abs(z), std::min(std::abs(left), std::abs(right)) * (1.0f + 1e-5f));
    }
    const complex_f32 z = stereo_centre_of_bin({NAN, 0.0f}, {1.0f, 1.0f});
    EXPECT_TRUE(std::isnan(z.real()) || std::isnan(z.imag()));
}

TEST(stereo_centre_split, takes_the_mean_at_bin_0_and_leaves_the_sides) {
    std::vector<complex_f32> left = {{4, 0}, {2, 0}, {1, 2}, {0, 0}};
    std::vector<complex_f32> right = {{1, 0}, {0, 2}, {-1, -2}, {3, 4}};
    const std::vector<complex_f32> left_in = left, right_in = right;
    std::vector<complex_f32> centre(4);
    stereo_centre_split(left.data(), right.data(), centre.data(), 4);

    EXPECT_EQ(centre[0], complex_f32(2.5f, 0));  // the mean, although the rule would give (0, 0)
    EXPECT_NEAR(centre[1].real(), 1.0f, 1e-6f);
    EXPECT_NEAR(centre[1].imag(), 1.0f, 1e-6f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(left[k], left_in[k] - centre[k]) << "bin " << k;
        EXPECT_EQ(right[k], right_in[k] - centre[k]) << "bin " << k;
    }
    EXPECT_EQ(left[3], complex_f32(0, 0));  // left silent: its side stays silent
    EXPECT_NEAR(std::abs(right[3] - right_in[3]), 0.0f, 1e-6f);
}

}  // namespace
}  // namespace velmora
