#pragma once

#include <cstdint>

namespace velmora {

// Cubic Hermite spline with three-point (parabola) slopes and natural ends (second derivative 0),
// no monotonic adjustment; outside the points it extrapolates linearly. Fixed storage, never
// allocates. Used for the equaliser's correction curve.
class hermite_spline {
public:
    static constexpr int32_t max_points = 64;

    // x strictly increasing, 3 <= n <= max_points. Throws std::invalid_argument otherwise
    // (called off the audio path with a fixed point count, so it never throws there).
    void set_points(const double* x, const double* y, int32_t n);

    double operator()(double t) const;
    // out[k] = the spline at first + k, stored as float, for k = 0 .. count - 1; the same values as
    // operator() in a single pass over the segments.
    void evaluate_integers(int32_t first, int32_t count, float* out) const;
    double slope(int32_t i) const { return b_[i]; }
    int32_t size() const { return n_; }

private:
    int32_t n_ = 0;
    double x_[max_points] = {};
    double y_[max_points] = {};
    double b_[max_points] = {};  // first derivative at each point
    double c_[max_points] = {};  // second-order coefficient of the segment starting at each point
    double d_[max_points] = {};  // third-order coefficient
};

}  // namespace velmora
