#include "spatial/stereo_centre_split.h"

#include <cmath>

namespace velmora {

namespace {

double squared_magnitude(complex_f32 z) {
    const double re = z.real(), im = z.imag();
    return re * re + im * im;
}

// The magnitude as the vector layer computes it (vector_magnitude_c32): in double, rounded to
// float. Two values that round to one magnitude count as equal.
float magnitude(complex_f32 z) { return static_cast<float>(std::sqrt(squared_magnitude(z))); }

bool is_finite(complex_f32 z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// The end of the segment nearer the origin; equal magnitudes take right.
complex_f32 end_nearer_origin(complex_f32 left, complex_f32 right) {
    return magnitude(right) > magnitude(left) ? left : right;
}

// The same for the rescue of a non-finite foot: compared in double, where no finite value
// overflows (the float magnitude of (3e38, 3e38) is infinite).
complex_f32 end_nearer_origin_exact(complex_f32 left, complex_f32 right) {
    return squared_magnitude(right) > squared_magnitude(left) ? left : right;
}

}  // namespace

complex_f32 stereo_centre_of_bin(complex_f32 left, complex_f32 right) {
    const float dre = left.real() - right.real();
    const float dim = left.imag() - right.imag();
    if (dre == 0.0f && dim == 0.0f) return left;
    if (dre == 0.0f) return {min_float(right.real(), left.real()), 0.0f};
    if (dim == 0.0f) return {0.0f, min_float(left.imag(), right.imag())};

    const float m = dim / dre;  // slope of the line through left and right
    const float b0 = left.imag() - m * left.real();
    const float p = -1.0f / m;  // slope of the perpendicular through the origin
    const float foot_re = -b0 / (m - p);
    const float foot_im = p * foot_re;

    const float larger_re = left.real() > right.real() ? left.real() : right.real();
    const float smaller_re = left.real() < right.real() ? left.real() : right.real();
    if (foot_re > larger_re || foot_re < smaller_re) return end_nearer_origin(left, right);
    const complex_f32 foot{foot_re, foot_im};
    if (!is_finite(foot) && is_finite(left) && is_finite(right)) {
        return end_nearer_origin_exact(left, right);
    }
    return foot;
}

void stereo_centre_split(complex_f32* left, complex_f32* right, complex_f32* centre, int32_t bins) {
    if (bins <= 0) return;
    for (int32_t k = 0; k < bins; ++k) centre[k] = stereo_centre_of_bin(left[k], right[k]);
    centre[0] = {(left[0].real() + right[0].real()) * 0.5f,
                 (left[0].imag() + right[0].imag()) * 0.5f};
    vector_sub_inplace_c32(centre, left, bins);
    vector_sub_inplace_c32(centre, right, bins);
}

}  // namespace velmora
