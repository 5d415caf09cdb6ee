// Magnitude work on impulse responses for the table generators: power spectra, fractional-octave
// smoothing, minimum-phase filters from a magnitude and full convolution.
#pragma once

#include <vector>

namespace velmora::acoustics {

// |X[k]|^2 for k = 0..n/2 of x zero-padded (or cut) to n points; n a power of two.
std::vector<double> power_spectrum(const std::vector<double>& x, int n);

// Fractional-octave smoothing (P. D. Hatziantoniou and J. N. Mourjopoulos, "Generalized
// fractional-octave smoothing of audio and acoustic responses", J. Audio Eng. Soc. 48(4), 2000):
// the mean power over [f 2^(-w/2), f 2^(w/2)] around every bin (at least the bin itself); bin 0
// is kept.
std::vector<double> smoothed(const std::vector<double>& power, double octaves);

// The minimum-phase filter with the given magnitude (dB, bins 0..N/2 of an N-point grid), by
// folding the real cepstrum (A. V. Oppenheim and R. W. Schafer, "Discrete-Time Signal
// Processing", homomorphic deconvolution); cut to taps with a raised-cosine fade over the last
// eighth.
std::vector<double> minimum_phase(const std::vector<double>& magnitude_db, int taps);

// The full linear convolution of x and h (x.size() + h.size() - 1 values).
std::vector<double> convolved(const std::vector<double>& x, const std::vector<double>& h);

}  // namespace velmora::acoustics
