// Band-limited (Kaiser-windowed sinc) interpolation: fractional delays and sample-rate
// conversion of impulse responses. h(t) = k sinc(k t) w(t / W), sinc(x) = sin(pi x)/(pi x),
// k the cutoff as a fraction of the Nyquist frequency of the input rate, w a Kaiser window of
// half-width W samples (Kaiser, "Nonrecursive digital filter design using the I0-sinh window
// function", 1974). The kernel is tabulated at 1/1024 sample and read with linear interpolation.
#pragma once

#include <vector>

namespace velmora::acoustics {

class band_limited_kernel {
public:
    // half_width: W in samples (the kernel spans 2W taps); cutoff: k in (0, 1]; kaiser_beta:
    // window shape (8 gives about 80 dB stopband).
    band_limited_kernel(int half_width, double cutoff, double kaiser_beta);

    int half_width() const { return half_width_; }

    // The kernel value at t samples (0 outside (-W, W)).
    double at(double t) const;

    // out[n] += gain * x(n - delay_samples) for every n in [0, out_size), x band-limited
    // from its samples x[0, x_size). delay_samples may be negative or fractional.
    void add_shifted(const double* x, int x_size, double delay_samples, double gain, double* out,
                     int out_size) const;

    // The band-limited value of x at the fractional position t.
    double sample_at(const double* x, int x_size, double t) const;

    // Converts x from rate_in to rate_out: y[n] = x(n * rate_in / rate_out), out_size samples.
    // For a rate increase the cutoff (relative to rate_in's Nyquist) needs no change; for a
    // decrease it must be scaled by rate_out / rate_in by the caller.
    std::vector<double> resample(const std::vector<double>& x, double rate_in, double rate_out,
                                 int out_size) const;

private:
    static constexpr int phases = 1024;
    int half_width_;
    std::vector<double> table_;  // h(i / phases) for i in [0, W * phases]; h is even.
};

}  // namespace velmora::acoustics
