/*
 * Radix-2 complex FFT: one in-place routine bit-reverses the sample order and then runs butterfly
 * passes, with the caller choosing the sign of the twiddle exponent. The inverse adds the 1/N
 * scaling. real_from_half_spectrum builds a full Hermitian spectrum from bins 0..N/2 and inverts
 * it into a real sequence.
 */
#include "fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velmora::acoustics {
namespace {

void transform(complex_vector& data, double sign) {
    const std::size_t n = data.size();
    // Rejects zero and any length with more than one bit set; for example, 12 & 11 = 8, so a
    // length of 12 throws.
    if (n == 0 || (n & (n - 1)) != 0) {
        throw std::invalid_argument("fft length must be a power of two");
    }
    // j tracks i with its bits reversed, advanced by a reversed increment. Swapping only when i <
    // j exchanges each pair once; for n = 8, i = 1 pairs with j = 4.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Each pass merges pairs of length len/2 transforms into length len ones.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = sign * 2.0 * M_PI / static_cast<double>(len);
        for (std::size_t k = 0; k < len / 2; ++k) {
            // Twiddles from cos/sin directly rather than by repeated multiplication: exact to the
            // ulp.
            const std::complex<double> w(std::cos(angle * static_cast<double>(k)),
                                         std::sin(angle * static_cast<double>(k)));
            for (std::size_t i = k; i < n; i += len) {
                const std::complex<double> u = data[i];
                const std::complex<double> v = data[i + len / 2] * w;
                data[i] = u + v;
                data[i + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

void fft_forward(complex_vector& data) { transform(data, -1.0); }

void fft_inverse(complex_vector& data) {
    transform(data, 1.0);
    const double scale = 1.0 / static_cast<double>(data.size());
    for (auto& v : data) {
        v *= scale;
    }
}

std::vector<double> real_from_half_spectrum(const complex_vector& half, int n) {
    complex_vector full(static_cast<std::size_t>(n));
    full[0] = half[0].real();
    full[static_cast<std::size_t>(n / 2)] = half[static_cast<std::size_t>(n / 2)].real();
    for (int k = 1; k < n / 2; ++k) {
        full[static_cast<std::size_t>(k)] = half[static_cast<std::size_t>(k)];
        // Bin n-k is the conjugate of bin k; for n = 8, bins 7, 6 and 5 mirror bins 1, 2 and 3, so
        // the inverse comes out real.
        full[static_cast<std::size_t>(n - k)] = std::conj(half[static_cast<std::size_t>(k)]);
    }
    fft_inverse(full);
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = full[static_cast<std::size_t>(i)].real();
    }
    return out;
}

}  // namespace velmora::acoustics
