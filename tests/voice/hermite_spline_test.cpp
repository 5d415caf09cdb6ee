#include "voice/hermite_spline.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

TEST(HermiteSpline, CheckVector) {
    const double x[] = {3, 4, 5, 6, 8};
    const double y[] = {-1, 0, 2, 1, 0};
    hermite_spline s;
    s.set_points(x, y, 5);
    const double slopes[] = {0.75, 1.5, 0.5, -0.8333333333333334, -0.3333333333333333};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.slope(i), slopes[i], 1e-12) << "point " << i;

    struct {
        double t, value;
    } cases[] = {
        {0, -3.25},
        {2, -1.75},
        {3, -1},
        {3.5, -0.59375},
        {4, 0},
        {4.5, 1.125},
        {5.5, 1.6666666666666667},
        {7, 0.375},
        {8, 0},
        {9, -0.3333333333333333},
    };
    for (const auto& c : cases) EXPECT_NEAR(s(c.t), c.value, 1e-12) << "t = " << c.t;
}

TEST(HermiteSpline, ReproducesAStraightLine) {
    const double x[] = {0, 1, 3, 7, 8, 20};
    double y[6];
    for (int i = 0; i < 6; ++i) y[i] = 2.5 * x[i] - 4.0;
    hermite_spline s;
    s.set_points(x, y, 6);
    for (double t = -5; t <= 25; t += 0.25) EXPECT_NEAR(s(t), 2.5 * t - 4.0, 1e-12) << "t = " << t;
}

// The single-pass evaluation walks the segments; every value must equal a point-by-point call,
// left of the first point, on points, between them (several integers in one segment and none in
// others) and right of the last.
TEST(HermiteSpline, EvaluationOverIntegersMatchesPointByPoint) {
    const double y[] = {1, -2, 0.5, 3, -1, 2.25, 0};
    // The last point on an integer and between two.
    for (const double last : {20.0, 19.5}) {
        const double x[] = {2.5, 3, 3.25, 7, 7.5, 19, last};
        hermite_spline s;
        s.set_points(x, y, 7);
        constexpr int32_t first = -3;
        constexpr int32_t count = 28;
        float out[count];
        s.evaluate_integers(first, count, out);
        for (int32_t k = 0; k < count; ++k) {
            EXPECT_EQ(out[k], static_cast<float>(s(first + k)))
                << "t = " << first + k << ", last point " << last;
        }
    }
}

TEST(HermiteSpline, RefusesBadPoints) {
    const double x[] = {0, 1, 1, 2};
    const double y[] = {0, 0, 0, 0};
    hermite_spline s;
    EXPECT_THROW(s.set_points(x, y, 4), std::invalid_argument);
    EXPECT_THROW(s.set_points(x, y, 2), std::invalid_argument);
    EXPECT_THROW(s.set_points(x, y, hermite_spline::max_points + 1), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
