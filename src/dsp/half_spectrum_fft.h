// Real-input transforms of one even size N that keep only the non-negative bins (0 .. N/2): the
// transform of every real signal the library takes apart and puts back, such as the binaural
// renderer's partitioned convolution, the recurrent denoiser's frames and the real mode of
// fft_processor.
#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/vector_math.h"

struct fftwf_plan_s;

namespace velmora {

// Conventions:
// - A half spectrum is N/2 + 1 complex bins, bin k for frequency k/N (bins 0 and N/2 are real).
// - `forward` is unscaled: X[k] = sum_t x[t] * exp(-2*pi*j*k*t/N). `inverse_unscaled` is
//   unscaled too, as its name says (forward then inverse_unscaled gives N times the samples), for
//   callers that fold the 1/N into their spectra; `inverse_add` scales by 1/N, so forward then
//   inverse_add returns the samples, as fft_processor::inverse does.
// - Inverse transforms overwrite their input spectrum (FFTW's complex-to-real transform does):
//   callers pass a spectrum they no longer need, or a copy.
// - Spectrum arrays and the output of `inverse_unscaled` must be 64-byte aligned (the vector
// layer's
//   allocators): the plans are made on such arrays and executed on the caller's.
// - One object is used by one thread at a time. The plans are the process-wide shared ones
//   (dsp/fft_plans.h); `prepare_plans` makes them ahead of time. No operation allocates or locks.
class half_spectrum_fft {
public:
    // N: even and at least 2; anything else throws std::invalid_argument. Throws std::bad_alloc
    // when memory runs out.
    explicit half_spectrum_fft(int32_t size);
    ~half_spectrum_fft();

    // Makes the shared plans an object of size N uses, so that constructing one plans nothing.
    static void prepare_plans(int32_t size);
    half_spectrum_fft(const half_spectrum_fft&) = delete;
    half_spectrum_fft& operator=(const half_spectrum_fft&) = delete;

    int32_t size() const { return size_; }
    int32_t bins() const { return size_ / 2 + 1; }

    // Half spectrum of `count` samples of src (0 <= count <= N, clamped) zero-padded to N, into
    // dst. The padding is always zero: whatever a longer earlier call staged is cleared.
    void forward(const float* src, int32_t count, complex_f32* dst);
    // The same for head_count samples of head followed by tail_count samples of tail (together at
    // most N), staged straight from both.
    void forward(const float* head, int32_t head_count, const float* tail, int32_t tail_count,
                 complex_f32* dst);
    // dst[i] = (inverse of the half spectrum src)[i] for i < N, NOT scaled by 1/N (unlike
    // fft_processor::inverse): N times the samples of a forward transform. Overwrites src.
    void inverse_unscaled(complex_f32* src, float* dst);
    // dst[i] += (inverse of the half spectrum src)[i] / N for i < N. Overwrites src.
    void inverse_add(complex_f32* src, float* dst);

private:
    // Configuration: shared plans, not owned.
    int32_t size_;
    fftwf_plan_s* forward_plan_ = nullptr;
    fftwf_plan_s* inverse_plan_ = nullptr;

    // State: staging and result buffers.
    aligned_f32 input_;   // N samples; [staged_, N) is zero
    aligned_f32 output_;  // N samples of the last inverse_add, unscaled
    int32_t staged_ = 0;  // leading samples of input_ the last forward wrote
};

}  // namespace velmora
