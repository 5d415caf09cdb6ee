/*
 * Tabulates a Kaiser-windowed sinc once in the constructor and reads it back by linear
 * interpolation in at(). add_shifted and sample_at weight input samples with at(), and resample
 * calls sample_at once per output sample. The table is never written after construction, so every
 * method here is const.
 */
#include "band_limited.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::acoustics {
namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    // Sums the series of ((x/2)^k / k!)^2 one term at a time, stopping once a term falls below
    // 1e-17 of the sum or after 63 terms.
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

}  // namespace

band_limited_kernel::band_limited_kernel(int half_width, double cutoff, double kaiser_beta)
    : half_width_(half_width) {
    if (half_width < 2 || cutoff <= 0.0 || cutoff > 1.0) {
        throw std::invalid_argument("band_limited_kernel: bad parameters");
    }
    // One entry for each i from 0 to W * phases, plus one more that stays 0.
    table_.resize(static_cast<std::size_t>(half_width * phases + 2), 0.0);
    const double norm = bessel_i0(kaiser_beta);
    for (int i = 0; i <= half_width * phases; ++i) {
        const double t = static_cast<double>(i) / phases;
        const double x = M_PI * cutoff * t;
        const double sinc = i == 0 ? 1.0 : std::sin(x) / x;
        const double r = t / half_width;
        // Because r reaches 1 at t = W, the max keeps the sqrt argument from going negative
        // through rounding, and the window falls to 1 / I0(beta) at the edge.
        const double window = bessel_i0(kaiser_beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        table_[static_cast<std::size_t>(i)] = cutoff * sinc * window;
    }
}

double band_limited_kernel::at(double t) const {
    // The kernel is even, so only |t| is looked up. For example, t = -1.5 gives position 1536 and
    // frac 0.
    const double position = std::fabs(t) * phases;
    const auto index = static_cast<std::size_t>(position);
    // Positions at or beyond W return 0, so index + 1 never goes past the table.
    if (index >= static_cast<std::size_t>(half_width_ * phases)) {
        return 0.0;
    }
    const double frac = position - static_cast<double>(index);
    return table_[index] + frac * (table_[index + 1] - table_[index]);
}

void band_limited_kernel::add_shifted(const double* x, int x_size, double delay_samples,
                                      double gain, double* out, int out_size) const {
    // out[n] += gain * sum_k x[k] h(n - delay - k). With D = floor(delay), f = delay - D and
    // j = n - D - k, the coefficient h(j - f) depends on j alone: one FIR of 2W taps.
    const double whole = std::floor(delay_samples);
    const int shift = static_cast<int>(whole);
    // For example, a delay of 2.3 gives shift 2 and frac 0.3.
    const double frac = delay_samples - whole;
    const int taps = 2 * half_width_;
    std::vector<double> coefficient(static_cast<std::size_t>(taps));
    for (int t = 0; t < taps; ++t) {
        coefficient[static_cast<std::size_t>(t)] = gain * at(t - half_width_ + 1 - frac);
    }
    for (int k = 0; k < x_size; ++k) {
        // first is the output index that tap 0 reaches for input k. begin and end clip the taps to
        // [0, out_size), and the loop runs empty when end <= begin.
        const int first = k + shift - half_width_ + 1;
        const int begin = std::max(0, -first);
        const int end = std::min(taps, out_size - first);
        const double value = x[k];
        if (value == 0.0) {
            continue;
        }
        for (int t = begin; t < end; ++t) {
            out[first + t] += value * coefficient[static_cast<std::size_t>(t)];
        }
    }
}

double band_limited_kernel::sample_at(const double* x, int x_size, double t) const {
    // The inputs used are k in (t - W, t + W], clamped to x. For t = 5.5 and W = 4, that is k = 2
    // to 9.
    const int first = std::max(0, static_cast<int>(std::floor(t)) - half_width_ + 1);
    const int last = std::min(x_size - 1, static_cast<int>(std::floor(t)) + half_width_);
    double sum = 0.0;
    for (int k = first; k <= last; ++k) {
        sum += x[k] * at(t - k);
    }
    return sum;
}

std::vector<double> band_limited_kernel::resample(const std::vector<double>& x, double rate_in,
                                                  double rate_out, int out_size) const {
    std::vector<double> y(static_cast<std::size_t>(out_size));
    // For example, 48000 to 44100 Hz gives a step of about 1.088 input samples per output sample.
    const double step = rate_in / rate_out;
    for (int n = 0; n < out_size; ++n) {
        y[static_cast<std::size_t>(n)] = sample_at(x.data(), static_cast<int>(x.size()), n * step);
    }
    return y;
}

}  // namespace velmora::acoustics
