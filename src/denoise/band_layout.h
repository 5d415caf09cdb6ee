#pragma once

// Frame, window and band geometry of the recurrent denoiser (J.-M. Valin, "A Hybrid DSP/Deep
// Learning Approach to Real-Time Full-Band Speech Enhancement", 2018), and the band-domain helpers
// shared by the analysis, the synthesis and the training dump.

#include <array>

namespace velmora {

inline constexpr int denoise_frame_size = 480;                      // samples at 48 kHz, 10 ms
inline constexpr int denoise_window_size = 2 * denoise_frame_size;  // 50 % overlap
inline constexpr int denoise_bin_count = denoise_window_size / 2 + 1;
inline constexpr int denoise_band_count = 22;

// Band edges in bins of the 960-point transform (50 Hz a bin): 0 Hz to 20 kHz.
inline constexpr std::array<int, denoise_band_count> denoise_band_edges = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 136, 160, 192, 240, 312, 400};
inline constexpr int denoise_top_bin = denoise_band_edges.back();
static_assert(denoise_top_bin < denoise_bin_count);

// Spectra are interleaved complex floats (real, imaginary), denoise_bin_count bins.

// Energy of each band with triangular weighting between neighbouring edges.
void compute_band_energy(const float* spectrum, float* band_energy);

// Real part of the cross-spectrum a·conj(b) summed with the same triangular weighting.
void compute_band_correlation(const float* a, const float* b, float* band_correlation);

// Linear interpolation of per-band values to the bins below denoise_top_bin; bins from
// denoise_top_bin up are set to above_top.
void interpolate_band_values(const float* band_values, float above_top, float* bin_values);

// The power-complementary analysis/synthesis window: w[i]^2 + w[i + 480]^2 = 1.
void fill_denoise_window(float* window);

// Orthonormal DCT-II over the 22 bands.
class band_dct {
public:
    band_dct();
    void transform(const float* in, float* out) const;

private:
    std::array<float, denoise_band_count * denoise_band_count> table_;
};

}  // namespace velmora
