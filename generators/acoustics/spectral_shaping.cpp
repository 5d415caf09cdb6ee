/*
 * Magnitude-domain helpers built on the FFT: a zero-padded power spectrum, fractional-octave
 * smoothing through a prefix sum, a minimum-phase filter derived from a dB magnitude through the
 * real cepstrum, and linear convolution by zero-padded spectral multiplication. The functions
 * share no state.
 */
#include "spectral_shaping.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fft.h"

namespace velmora::acoustics {

std::vector<double> power_spectrum(const std::vector<double>& x, int n) {
    complex_vector s(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size() && i < s.size(); ++i) s[i] = x[i];
    fft_forward(s);
    std::vector<double> p(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::norm(s[k]);
    return p;
}

std::vector<double> smoothed(const std::vector<double>& power, double octaves) {
    const int last = static_cast<int>(power.size()) - 1;
    std::vector<double> prefix(power.size() + 1, 0.0);
    // prefix[k] sums power[0..k-1], so the mean over any bin range costs one subtraction.
    for (std::size_t k = 0; k < power.size(); ++k) prefix[k + 1] = prefix[k] + power[k];
    std::vector<double> out(power.size());
    out[0] = power[0];
    const double half = std::pow(2.0, octaves / 2.0);
    for (int k = 1; k <= last; ++k) {
        // With octaves = 1/3, half is about 1.122; at k = 100 this gives lo = 89 and hi = 112. lo
        // is at least 1, so bin 0 never enters a mean.
        const int lo = std::max(1, static_cast<int>(std::lround(k / half)));
        const int hi = std::min(last, std::max(lo, static_cast<int>(std::lround(k * half))));
        out[static_cast<std::size_t>(k)] =
            (prefix[static_cast<std::size_t>(hi + 1)] - prefix[static_cast<std::size_t>(lo)]) /
            (hi - lo + 1);
    }
    return out;
}

std::vector<double> minimum_phase(const std::vector<double>& magnitude_db, int taps) {
    // Grid size comes from the magnitude length: 513 bins give n = 1024, which the FFT needs to be
    // a power of two.
    const int n = 2 * (static_cast<int>(magnitude_db.size()) - 1);
    complex_vector c(static_cast<std::size_t>(n));
    // Converts dB to natural-log magnitude and mirrors it, so the log spectrum is real and even.
    for (int k = 0; k <= n / 2; ++k) {
        const double log_magnitude =
            magnitude_db[static_cast<std::size_t>(k)] * std::log(10.0) / 20.0;
        c[static_cast<std::size_t>(k)] = log_magnitude;
        if (k > 0 && k < n / 2) c[static_cast<std::size_t>(n - k)] = log_magnitude;
    }
    fft_inverse(c);  // the real cepstrum
    // Folding the anticausal half onto the causal one gives the minimum-phase cepstrum.
    for (int i = 1; i < n / 2; ++i) c[static_cast<std::size_t>(i)] *= 2.0;
    // Bins 0 and n/2 keep weight 1 while the negative-quefrency half is cleared.
    for (int i = n / 2 + 1; i < n; ++i) c[static_cast<std::size_t>(i)] = 0.0;
    fft_forward(c);
    // Exponentiating gives the minimum-phase spectrum, whose inverse transform is the impulse
    // response.
    for (auto& v : c) v = std::exp(v);
    fft_inverse(c);
    std::vector<double> h(static_cast<std::size_t>(taps));
    for (int i = 0; i < taps; ++i) {
        h[static_cast<std::size_t>(i)] = c[static_cast<std::size_t>(i)].real();
    }
    // taps must not exceed n. Below 8 taps, fade is 0 and no fade is applied.
    const int fade = taps / 8;
    for (int i = 0; i < fade; ++i) {
        h[static_cast<std::size_t>(taps - 1 - i)] *= 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / fade);
    }
    return h;
}

std::vector<double> convolved(const std::vector<double>& x, const std::vector<double>& h) {
    const std::size_t length = x.size() + h.size() - 1;
    // Uses the smallest power of two holding the whole result, so circular wrap-around cannot
    // overlap it; sizes 100 and 30 give length 129 and n = 256.
    std::size_t n = 1;
    while (n < length) n <<= 1;
    complex_vector a(n), b(n);
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    fft_forward(a);
    fft_forward(b);
    for (std::size_t k = 0; k < n; ++k) a[k] *= b[k];
    fft_inverse(a);
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = a[i].real();
    return out;
}

}  // namespace velmora::acoustics
