#pragma once
// The 480-point transforms of the speech-enhancement model, built from fifteen interleaved
// 32-point FFTs (the FFT object handles powers of two only), and the window both halves share.

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/fft_processor.h"
#include "dsp/vector_math.h"

namespace velmora {

// The `vorbis_window`: w[i] = sinf(1.5707964 * s^2), s = sin(pi/2 * (i + 0.5) / (n/2)) evaluated in
// double and rounded to float. w[i]^2 + w[i + n/2]^2 = 1, so it reconstructs under 50 % overlap.
void make_vorbis_window(float* window, int32_t n);

// The principal value of -2*pi*k/n in (-pi, pi], k = 0 .. n-1, from the float angle
// -6.2831855 * k / n.
void make_dft_phase_table(float* phase, int32_t n);

// N-point DFT, N = 15 * 2^m, as X[k] = sum over i < 15 of t_i[k] * FFT_i[k mod 2^m], where FFT_i is
// the 2^m-point transform of the samples i, i + 15, i + 30, ... and t_i[k] = e^(j * i * phase[k]).
// The twiddles t_i are one table per transform length, built once per process and read-only.
class nn_split_dft {
public:
    static constexpr int32_t sub_transforms = 15;

    // n must be 15 times a power of two (at least 30); otherwise std::invalid_argument.
    explicit nn_split_dft(int32_t n);
    nn_split_dft(const nn_split_dft&) = delete;
    nn_split_dft& operator=(const nn_split_dft&) = delete;

    // Makes the shared transform plans of an n-point object, so that constructing one plans
    // nothing; n as for the constructor.
    static void prepare_plans(int32_t n);

    // out[k] = sum_n in[n] * e^(-j*2*pi*k*n/N), unscaled; in and out distinct, N values each.
    void forward(const complex_f32* in, complex_f32* out);
    int32_t size() const { return size_; }

private:
    int32_t size_, sub_size_;
    const complex_f32* twiddles_;  // shared, [15][N]
    fft_processor fft_;
    aligned_c32 decimated_;     // sub_size values
    aligned_c32 sub_spectrum_;  // sub_size values
};

}  // namespace velmora
