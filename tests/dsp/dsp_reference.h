// Plain double-precision references for the signal-processing objects, shared by the tests and
// the benchmarks.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace velmora::reference {

// X[k] = sum_t x[t] exp(-2 pi j k t / N), unscaled.
inline std::vector<std::complex<double>> naive_dft(const std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < n; ++t) {
      const double angle = -2.0 * M_PI * static_cast<double>((k * t) % n) / static_cast<double>(n);
      sum += x[t] * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

}  // namespace velmora::reference
