// Plain double-precision references for the signal-processing objects: a naive DFT, a direct
// windowed-sinc resampler and a direct-form IIR filter. Shared by the tests and the benchmarks.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/resampler.h"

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

// The resampler's output for a whole stream, computed directly: block b's output sample k sits at
// stream position b*in_frames - 128 + k*in_rate/out_rate (positions restart every block), the
// stream has zeros before its start, each output is the 254-tap windowed sinc around that position
// normalised to unit DC gain, times 0.98. in_frames is the feed count per block.
inline std::vector<double> resample_direct(const std::vector<float>& stream, int32_t in_rate,
                                           int32_t out_rate, int32_t in_frames, int32_t out_frames) {
  using bank = polyphase_filter_bank;
  const double fc = bank::rolloff * std::min(in_rate, out_rate) / static_cast<double>(in_rate);
  const int64_t blocks = static_cast<int64_t>(stream.size()) / in_frames;
  std::vector<double> out;
  out.reserve(blocks * out_frames);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int64_t k = 0; k < out_frames; ++k) {
      const int64_t whole = (k * in_rate) / out_rate;
      const double fraction = static_cast<double>((k * in_rate) % out_rate) / out_rate;
      const int64_t base = b * in_frames - 128 + whole;  // integer stream position
      double sum = 0.0;
      double dc = 0.0;
      for (int32_t i = 0; i < bank::taps; ++i) {
        const double h = bank::impulse_response(fraction + bank::taps_before - i, fc);
        const int64_t j = base - bank::taps_before + i;
        dc += h;
        if (j >= 0 && j < static_cast<int64_t>(stream.size())) {
          sum += h * stream[j];
        }
      }
      out.push_back(0.98 * sum / dc);
    }
  }
  return out;
}

// Direct-form IIR y[i] = (sum b[j] x[i-j] - sum_{j>=1} a[j] y[i-j]) / a[0] in double, starting
// from the given state (histories of earlier samples).
struct iir_direct {
  std::vector<double> a, b, x_hist, y_hist;
  iir_direct(std::vector<double> a_in, std::vector<double> b_in)
      : a(std::move(a_in)), b(std::move(b_in)), x_hist(b.size(), 0.0), y_hist(a.size(), 0.0) {}
  double step(double x) {
    for (size_t j = x_hist.size() - 1; j > 0; --j) x_hist[j] = x_hist[j - 1];
    x_hist[0] = x;
    double y = 0.0;
    for (size_t j = 0; j < b.size(); ++j) y += b[j] * x_hist[j];
    for (size_t j = 1; j < a.size(); ++j) y -= a[j] * y_hist[j - 1];
    y /= a[0];
    for (size_t j = y_hist.size() - 1; j > 0; --j) y_hist[j] = y_hist[j - 1];
    y_hist[0] = y;
    return y;
  }
};

}  // namespace velmora::reference
