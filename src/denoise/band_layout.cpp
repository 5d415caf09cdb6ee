/*
 * Implements the band-domain helpers: triangular band sums of energy and of cross-correlation,
 * interpolation from bands back to bins, the analysis window and a table-driven DCT. Summing and
 * interpolation read the same compile-time table of in-band bin fractions. A bin that gives 1 -
 * frac of its value to its lower band in a sum therefore takes 1 - frac of that band's value when
 * interpolated. Bins from denoise_top_bin up are never summed; interpolation sets them to a
 * constant.
 */
#include "denoise/band_layout.h"

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

// Position of each bin below the top edge within its band, j / width as float: made once at
// compile time rather than divided per bin and per call.
constexpr std::array<float, denoise_top_bin> bin_fractions = [] {
    std::array<float, denoise_top_bin> fractions{};
    // Example: band 8 spans bins 32 to 39 (width 8), so bin 36 gets 4 / 8 = 0.5. The table ends at
    // the top edge, so no bin from 400 up has an entry.
    for (int b = 0; b + 1 < denoise_band_count; ++b) {
        const int width = denoise_band_edges[b + 1] - denoise_band_edges[b];
        for (int j = 0; j < width; ++j) {
            fractions[denoise_band_edges[b] + j] =
                static_cast<float>(j) / static_cast<float>(width);
        }
    }
    return fractions;
}();

template <typename BinValue>
void accumulate_triangular(BinValue bin_value, float* bands) {
    for (int b = 0; b < denoise_band_count; ++b) bands[b] = 0.0f;
    // Each bin splits its value between the band below (1 - frac) and the band above (frac). lower
    // starts from bands[b], which already holds the upper share from the previous pair.
    for (int b = 0; b + 1 < denoise_band_count; ++b) {
        // Two running sums in registers; each bin adds to both in the same order as ever.
        float lower = bands[b];
        float upper = 0.0f;
        for (int k = denoise_band_edges[b]; k < denoise_band_edges[b + 1]; ++k) {
            const float frac = bin_fractions[k];
            const float value = bin_value(k);
            lower += (1.0f - frac) * value;
            upper += frac * value;
        }
        bands[b] = lower;
        bands[b + 1] = upper;
    }
    // The outer bands have only one slope each.
    bands[0] *= 2.0f;
    // The last band only receives upper shares, because no bin lies above the top edge.
    bands[denoise_band_count - 1] *= 2.0f;
}

}  // namespace

void compute_band_energy(const float* spectrum, float* band_energy) {
    accumulate_triangular(
        [spectrum](int k) {
            // |X[k]|² from the interleaved real and imaginary parts.
            return spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
        },
        band_energy);
}

void compute_band_correlation(const float* a, const float* b, float* band_correlation) {
    accumulate_triangular(
        [a, b](int k) { return a[2 * k] * b[2 * k] + a[2 * k + 1] * b[2 * k + 1]; },
        band_correlation);
}

void interpolate_band_values(const float* band_values, float above_top, float* bin_values) {
    for (int b = 0; b + 1 < denoise_band_count; ++b) {
        for (int k = denoise_band_edges[b]; k < denoise_band_edges[b + 1]; ++k) {
            const float frac = bin_fractions[k];
            bin_values[k] = (1.0f - frac) * band_values[b] + frac * band_values[b + 1];
        }
    }
    // Bins 400 to 480 lie above the last edge and all take above_top.
    for (int k = denoise_top_bin; k < denoise_bin_count; ++k) bin_values[k] = above_top;
}

void fill_denoise_window(float* window) {
    const double pi = std::numbers::pi;
    for (int i = 0; i < denoise_window_size; ++i) {
        // The half-sample offset makes the window symmetric, w[i] = w[959 - i], and keeps it
        // nonzero at both ends.
        const double s = std::sin(pi * (i + 0.5) / denoise_window_size);
        window[i] = static_cast<float>(std::sin(0.5 * pi * s * s));
    }
}

band_dct::band_dct() {
    const double pi = std::numbers::pi;
    for (int i = 0; i < denoise_band_count; ++i) {
        // Row 0 is scaled by sqrt(1/22) and the other rows by sqrt(2/22), which makes the matrix
        // orthonormal.
        const double scale = std::sqrt((i == 0 ? 1.0 : 2.0) / denoise_band_count);
        for (int j = 0; j < denoise_band_count; ++j) {
            table_[i * denoise_band_count + j] =
                static_cast<float>(scale * std::cos(pi * (j + 0.5) * i / denoise_band_count));
        }
    }
}

// A plain 22 by 22 matrix-vector product. in is read again for every row, so in and out must be
// different arrays.
void band_dct::transform(const float* in, float* out) const {
    for (int i = 0; i < denoise_band_count; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < denoise_band_count; ++j)
            sum += in[j] * table_[i * denoise_band_count + j];
        out[i] = sum;
    }
}

}  // namespace velmora
