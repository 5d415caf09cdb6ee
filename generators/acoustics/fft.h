// In-place radix-2 complex FFT in double precision for the table generators. A plain
// implementation keeps the generated tables bit-identical on every machine (no run-time
// selected kernels).
#pragma once

#include <complex>
#include <vector>

namespace velmora::acoustics {

using complex_vector = std::vector<std::complex<double>>;

// Forward transform X[k] = sum x[n] e^{-2 pi i k n / N}, unscaled. N must be a power of two.
void fft_forward(complex_vector& data);

// Inverse transform x[n] = (1/N) sum X[k] e^{+2 pi i k n / N}, scaled by 1/N.
void fft_inverse(complex_vector& data);

// Real impulse response of length N from the non-negative bins 0..N/2 of its spectrum
// (Hermitian completion; the imaginary parts of bins 0 and N/2 are ignored).
std::vector<double> real_from_half_spectrum(const complex_vector& half, int n);

}  // namespace velmora::acoustics
