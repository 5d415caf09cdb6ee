// Plain double-precision references for the signal-processing objects: a naive DFT, a direct
// windowed-sinc resampler and a direct-form IIR filter. Shared by the tests and the benchmarks.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/resampler.h"

namespace velmora::reference {

// n uniform samples in [-1, 1) from a fixed seed.
inline std::vector<float> random_signal(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = dist(rng);
    return x;
}

// Two stable filters of orders 10 and 2: the 48 kHz equal-loudness weighting of ReplayGain
// (D. Robinson, "ReplayGain reference gain analysis": the Yule-Walk stage and the 150 Hz
// Butterworth high-pass), rounded to float; a[0] = 1.
inline constexpr float yule_b[11] = {0.03857599435200f,  -0.02160367184185f, -0.00123395316851f,
                                     -0.00009291677959f, -0.01655260341619f, 0.02161526843274f,
                                     -0.02074045215285f, 0.00594298065125f,  0.00306428023191f,
                                     0.00012025322027f,  0.00288463683916f};
inline constexpr float yule_a[11] = {1.0f,
                                     -3.84664617118067f,
                                     7.81501653005538f,
                                     -11.34170355132042f,
                                     13.05504219327545f,
                                     -12.28759895145294f,
                                     9.48293806319790f,
                                     -5.87257861775999f,
                                     2.75465861874613f,
                                     -0.86984376593551f,
                                     0.13919314567432f};
inline constexpr float butter_b[3] = {0.98621192462708f, -1.97242384925416f, 0.98621192462708f};
inline constexpr float butter_a[3] = {1.0f, -1.97223372919527f, 0.97261396931306f};

// X[k] = sum_t x[t] exp(-2 pi j k t / N), unscaled.
inline std::vector<std::complex<double>> naive_dft(const std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            const double angle =
                -2.0 * M_PI * static_cast<double>((k * t) % n) / static_cast<double>(n);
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
                                           int32_t out_rate, int32_t in_frames,
                                           int32_t out_frames) {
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
