#pragma once

#include <cstdint>
#include <optional>

#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"
#include "dsp/vector_math.h"

// Forward declarations of FFTW's single-precision plan handle, so users of this header do not
// need fftw3.h.
struct fftwf_plan_s;

namespace velmora {

// One fast Fourier transform of a fixed power-of-two size N over FFTW (single precision), with its
// own staging buffers so that callers can hand it short real blocks and get zero-padded spectra.
//
// Conventions:
// - A spectrum is N complex bins, bin k for frequency k/N of the sampling rate.
// - Forward transforms are unscaled: X[k] = sum_t x[t] * exp(-2*pi*j*k*t/N).
// - Inverse transforms are scaled by 1/N: x[t] = (1/N) * sum_k X[k] * exp(+2*pi*j*k*t/N), so a
//   forward transform followed by `inverse` returns the input samples, and the inverse of the
//   bin-by-bin product of two forward spectra is their circular convolution.
//   (half_spectrum_fft::inverse_unscaled, the denoiser's transform, leaves the 1/N out.)
// - Zero padding: `forward` and `forward_real` overwrite only the first `count` samples of the
//   staging area `input`; samples count .. N-1 keep what an earlier call left there. A block
//   shorter than N is therefore zero-padded only while that tail is still zero: after
//   construction, after `clear_input`, or when every earlier call used the same or a smaller count.
// - No operation allocates or locks. Spectrum arguments may have any alignment: 64-byte-aligned
//   arrays (the vector layer's allocators) take FFTW's SIMD path, others a slower unaligned plan.
// - Not thread-safe: one object is used by one thread at a time (its owner's lock). The plans are
//   the process-wide shared ones (fft_plans.h): construction plans only the sizes no object has
//   used before, and `prepare_plans` makes them ahead of time.
//
// The mode chosen at construction chooses the transforms. Real mode runs FFTW's real-input
// transforms (dsp/half_spectrum_fft.h) and reads only bins 0 .. N/2 of the spectra it inverts, so
// its inverses are those of conjugate-symmetric spectra; complex mode runs complex transforms.
// Each mode answers every operation but `forward_complex`, which needs complex mode: on a
// real-mode object it is a programming error (asserted) and leaves dst as it is.
class fft_processor {
public:
    // N: a power of two, at least 2; anything else throws std::invalid_argument. Throws
    // std::bad_alloc when memory runs out.
    fft_processor(int32_t size, bool real);
    ~fft_processor();

    // Makes every shared plan an object of size N uses, in either mode, so that constructing one
    // plans nothing.
    static void prepare_plans(int32_t size);
    fft_processor(const fft_processor&) = delete;
    fft_processor& operator=(const fft_processor&) = delete;

    int32_t size() const { return size_; }
    bool is_real() const { return real_; }

    // Copies `count` samples of src to the start of `input`, then writes the forward transform of
    // the N real samples of `input` (imaginary parts zero) to dst. n must be N (asserted): dst
    // receives all N bins.
    void forward(const float* src, int32_t count, complex_f32* dst, int32_t n);

    // Forward transform of N complex values from src into dst. src == dst is allowed.
    void forward_complex(const complex_f32* src, complex_f32* dst);

    // Inverse transform of the N bins of src, scaled by 1/N; dst[i] = real part of the result for
    // i < n. The imaginary part is discarded: meant for conjugate-symmetric spectra of real
    // signals.
    void inverse(const complex_f32* src, float* dst, int32_t n);

    // As `inverse`, but adds: dst[i] += real part of the result for i < n (overlap-add).
    void inverse_add(const complex_f32* src, float* dst, int32_t n);

    // Inverse transform, then complex dst[i] += result[i] for i < n (in real mode the result is
    // real and only the real parts of dst change).
    void inverse_add_complex(const complex_f32* src, complex_f32* dst, int32_t n);

    // Copies `count` samples of src to the start of `input`, real forward transform of the N
    // samples of `input`, and writes the first n bins of the full conjugate-symmetric spectrum to
    // dst: dst[k] = X[k] for k <= N/2 and dst[k] = conj(X[N-k]) above. With n = N, dst gets all N
    // bins.
    void forward_real(const float* src, int32_t count, complex_f32* dst, int32_t n);

    // Sets the N samples of `input` to zero.
    void clear_input();

private:
    using plan = fftwf_plan_s*;

    // The real parts of an inverse transform's result: values[i * stride] for i < N, unscaled.
    struct inverse_result {
        const float* values;
        int32_t stride;
    };

    void stage_input(const float* src, int32_t count);
    // Complex mode: stage_input, then `input` as complex values into complex_in_.
    void stage_complex_input(const float* src, int32_t count);
    inverse_result run_inverse(const complex_f32* src);

    // Configuration.
    int32_t size_;
    bool real_;

    // Complex mode: shared plans, not owned. Each complex transform has one plan made on
    // 64-byte-aligned arrays and an FFTW_UNALIGNED twin for callers whose arrays lack SIMD
    // alignment (FFTW's new-array execute calls require the planning alignment).
    plan forward_inplace_ = nullptr;
    plan forward_inplace_unaligned_ = nullptr;
    plan forward_outofplace_ = nullptr;
    plan forward_outofplace_unaligned_ = nullptr;
    plan inverse_ = nullptr;
    plan inverse_unaligned_ = nullptr;
    // Real mode: the real-input transforms, run only on this object's own buffers.
    std::optional<half_spectrum_fft> half_fft_;

    // State: staging and result buffers. Out-of-place transforms onto these keep FFTW from
    // allocating scratch space while it runs.
    aligned_f32 input_;        // N real samples, zero after construction
    aligned_c32 complex_in_;   // complex mode, N bins: `input` as complex values
    aligned_c32 complex_out_;  // complex mode, N bins: result of every transform onto the object
    aligned_c32
        half_spectrum_;     // real mode, N/2 + 1 bins: the last forward result or inverse input
    aligned_f32 real_out_;  // real mode, N samples: result of every inverse transform
};

}  // namespace velmora
