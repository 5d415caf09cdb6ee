// The per-bin centre/side split of a stereo spectrum pair. In each bin the centre is, as a rule,
// the point of the segment between the left and right values nearest the origin; the sides are
// left minus centre and right minus centre.
#pragma once

#include <cstdint>

#include "dsp/vector_math.h"

namespace velmora {

// a when a < b, else b (so a NaN in a gives b, a NaN in b gives b).
inline float min_float(float a, float b) { return a < b ? a : b; }

// The centre of one bin, first case that applies (zero tests are ordered comparisons, so a NaN
// difference falls through to the general case):
//  1. equal values: the left value;
//  2. equal real parts: (the smaller real part, 0);
//  3. equal imaginary parts: (0, the smaller imaginary part);
//  4. otherwise the foot of the perpendicular from the origin to the line through both values;
//     when it lies beyond either end of the segment (by real part), the end nearer the origin:
//     left when |right| > |left|, else right.
// Cases 2 and 3 stay on the line even outside the segment. When the foot's arithmetic under- or
// overflows into a non-finite point while both values are finite, the end rule applies too.
// Conjugate inputs give conjugate results.
complex_f32 stereo_centre_of_bin(complex_f32 left, complex_f32 right);

// Splits `bins` bins in place: centre[k] = stereo_centre_of_bin(left[k], right[k]), except that
// centre[0] is the mean of bin 0 of both; then left -= centre and right -= centre. The three
// arrays must not overlap.
void stereo_centre_split(complex_f32* left, complex_f32* right, complex_f32* centre, int32_t bins);

}  // namespace velmora
