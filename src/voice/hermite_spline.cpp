#include "voice/hermite_spline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

void hermite_spline::set_points(const double* x, const double* y, int32_t n) {
    if (n < 3 || n > max_points) throw std::invalid_argument("hermite_spline: 3 to 64 points");
    for (int32_t i = 1; i < n; ++i) {
        if (!(x[i] > x[i - 1]))
            throw std::invalid_argument("hermite_spline: x must increase strictly");
    }
    n_ = n;
    std::copy(x, x + n, x_);
    std::copy(y, y + n, y_);

    // Slope of the parabola through each point and its two neighbours.
    for (int32_t i = 1; i < n - 1; ++i) {
        const double h = x_[i + 1] - x_[i];
        const double hl = x_[i] - x_[i - 1];
        b_[i] = -h / (hl * (hl + h)) * y_[i - 1] + (h - hl) / (hl * h) * y_[i] +
                hl / (h * (hl + h)) * y_[i + 1];
    }
    // Natural ends: the end slope that makes the end segment's second derivative vanish there.
    b_[0] = 0.5 * (-b_[1] + 3.0 * (y_[1] - y_[0]) / (x_[1] - x_[0]));
    b_[n - 1] = 0.5 * (-b_[n - 2] + 3.0 * (y_[n - 1] - y_[n - 2]) / (x_[n - 1] - x_[n - 2]));

    for (int32_t i = 0; i < n - 1; ++i) {
        const double h = x_[i + 1] - x_[i];
        c_[i] = (3.0 * (y_[i + 1] - y_[i]) / h - (2.0 * b_[i] + b_[i + 1])) / h;
        d_[i] = ((b_[i + 1] - b_[i]) / (3.0 * h) - 2.0 / 3.0 * c_[i]) / h;
    }
    c_[n - 1] = 0.0;
    d_[n - 1] = 0.0;
}

double hermite_spline::operator()(double t) const {
    if (t < x_[0]) {
        // Linear on the left: the natural end has no curvature to carry on.
        return b_[0] * (t - x_[0]) + y_[0];
    }
    if (t > x_[n_ - 1]) {
        const double h = t - x_[n_ - 1];
        return (c_[n_ - 1] * h + b_[n_ - 1]) * h + y_[n_ - 1];
    }
    // The last point whose x is <= t.
    const int32_t i = static_cast<int32_t>(std::upper_bound(x_, x_ + n_, t) - x_) - 1;
    const double h = t - x_[i];
    return ((d_[i] * h + c_[i]) * h + b_[i]) * h + y_[i];
}

void hermite_spline::evaluate_integers(int32_t first, int32_t count, float* out) const {
    // The same arithmetic as operator(), segment by segment instead of a search per point. t is an
    // integer, so t < x  <=>  t - first < ceil(x) - first: each segment is a counted loop.
    const auto end_before = [first, count](int32_t k, double x) {
        const double limit = std::ceil(x) - static_cast<double>(first);
        return limit <= k ? k : limit >= count ? count : static_cast<int32_t>(limit);
    };
    int32_t k = 0;
    for (const int32_t end = end_before(k, x_[0]); k < end; ++k) {
        out[k] = static_cast<float>(b_[0] * (static_cast<double>(first + k) - x_[0]) + y_[0]);
    }
    // Segment i holds x_[i] <= t < x_[i + 1]; the last point itself takes the last "segment".
    for (int32_t i = 0; i < n_; ++i) {
        const int32_t end =
            i + 1 < n_ ? end_before(k, x_[i + 1]) : end_before(k, std::nextafter(x_[i], HUGE_VAL));
        const double xi = x_[i], bi = b_[i], ci = c_[i], di = d_[i], yi = y_[i];
        for (; k < end; ++k) {
            const double h = static_cast<double>(first + k) - xi;
            out[k] = static_cast<float>(((di * h + ci) * h + bi) * h + yi);
        }
    }
    const double xn = x_[n_ - 1], bn = b_[n_ - 1], cn = c_[n_ - 1], yn = y_[n_ - 1];
    for (; k < count; ++k) {
        const double h = static_cast<double>(first + k) - xn;
        out[k] = static_cast<float>((cn * h + bn) * h + yn);
    }
}

}  // namespace velmora
