/*
 * Wraps the shared FFTW plans of one power-of-two size in an object that runs either complex or
 * real-input transforms, as chosen at construction. Forward calls stage a real block in input_
 * (through complex_in_ in complex mode) and transform it out of place. Inverse calls go through
 * run_inverse, which leaves unscaled real parts in an object buffer with a stride. The public
 * inverse functions then scale those by 1/N while copying or adding them into the caller's array.
 * Plans are looked up only at construction, so later calls neither plan nor allocate.
 */
#include "dsp/fft_processor.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "dsp/fft_plans.h"

namespace velmora {

namespace {

fftwf_complex* as_fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }

// FFTW never writes through the input of a c2c transform that is not in place, but its execute
// interface is not const-qualified.
fftwf_complex* as_fftw_input(const complex_f32* p) {
    return reinterpret_cast<fftwf_complex*>(const_cast<complex_f32*>(p));
}

// A plan made on 64-byte-aligned arrays may be executed on new arrays only when they have the
// same SIMD alignment as the planning arrays (offset 0).
bool simd_aligned(const void* p) {
    return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0;
}

}  // namespace

// Requests the aligned and unaligned twin of each of the three complex shapes, plus the two real
// shapes. Together these are every plan either mode's constructor asks for.
void fft_processor::prepare_plans(int32_t size) {
    for (const bool aligned : {true, false}) {
        shared_fft_plan(fft_shape::complex_forward_in_place, size, aligned);
        shared_fft_plan(fft_shape::complex_forward, size, aligned);
        shared_fft_plan(fft_shape::complex_inverse, size, aligned);
    }
    half_spectrum_fft::prepare_plans(size);
}

fft_processor::fft_processor(int32_t size, bool real) : size_(size), real_(real) {
    if (size < 2 || !is_power_of_two(size)) {
        throw std::invalid_argument("fft_processor: size must be a power of two of at least 2");
    }
    input_ = make_zeroed_f32(size_);
    // Real mode stops here: it needs no complex buffers or complex plans, and half_fft_ looks up
    // its own two real plans.
    if (real_) {
        half_fft_.emplace(size_);
        half_spectrum_ = make_zeroed_c32(size_ / 2 + 1);
        real_out_ = make_zeroed_f32(size_);
        return;
    }
    complex_in_ = make_zeroed_c32(size_);
    complex_out_ = make_zeroed_c32(size_);
    forward_inplace_ = shared_fft_plan(fft_shape::complex_forward_in_place, size_);
    forward_inplace_unaligned_ = shared_fft_plan(fft_shape::complex_forward_in_place, size_, false);
    forward_outofplace_ = shared_fft_plan(fft_shape::complex_forward, size_);
    forward_outofplace_unaligned_ = shared_fft_plan(fft_shape::complex_forward, size_, false);
    inverse_ = shared_fft_plan(fft_shape::complex_inverse, size_);
    inverse_unaligned_ = shared_fft_plan(fft_shape::complex_inverse, size_, false);
}

fft_processor::~fft_processor() = default;

void fft_processor::stage_input(const float* src, int32_t count) {
    assert(count >= 0 && count <= size_);
    // Out-of-range counts are clamped rather than overrunning the staging area.
    vector_copy_f32(src, input_.get(), std::clamp(count, 0, size_));
}

void fft_processor::stage_complex_input(const float* src, int32_t count) {
    stage_input(src, count);
    for (int32_t i = 0; i < size_; ++i) {
        complex_in_[i] = complex_f32(input_[i], 0.0f);
    }
}

void fft_processor::forward(const float* src, int32_t count, complex_f32* dst, int32_t n) {
    assert(n == size_);
    // In real mode the full N-bin spectrum comes from forward_real's conjugate mirror, since n
    // equals N.
    if (real_) {
        forward_real(src, count, dst, n);
        return;
    }
    stage_complex_input(src, count);
    fftwf_execute_dft(simd_aligned(dst) ? forward_outofplace_ : forward_outofplace_unaligned_,
                      as_fftw(complex_in_.get()), as_fftw(dst));
}

void fft_processor::forward_complex(const complex_f32* src, complex_f32* dst) {
    assert(!real_ && "forward_complex needs a complex-mode object");
    if (real_) return;
    // One array without SIMD alignment is enough to need the FFTW_UNALIGNED plan for the whole
    // transform.
    const bool aligned = simd_aligned(src) && simd_aligned(dst);
    if (src == dst) {
        fftwf_execute_dft(aligned ? forward_inplace_ : forward_inplace_unaligned_, as_fftw(dst),
                          as_fftw(dst));
    } else {
        fftwf_execute_dft(aligned ? forward_outofplace_ : forward_outofplace_unaligned_,
                          as_fftw_input(src), as_fftw(dst));
    }
}

// Complex mode reads the real parts straight out of the interleaved complex_out_ with stride 2, so
// result i is values[2i]. With N = 8 and i = 3 that is float 6, the real part of bin 3.
fft_processor::inverse_result fft_processor::run_inverse(const complex_f32* src) {
    if (real_) {
        // The complex-to-real transform destroys its input, so it runs on a copy of bins 0 .. N/2.
        std::copy(src, src + size_ / 2 + 1, half_spectrum_.get());
        half_fft_->inverse_unscaled(half_spectrum_.get(), real_out_.get());
        return {real_out_.get(), 1};
    }
    fftwf_execute_dft(simd_aligned(src) ? inverse_ : inverse_unaligned_, as_fftw_input(src),
                      as_fftw(complex_out_.get()));
    return {reinterpret_cast<const float*>(complex_out_.get()), 2};
}

void fft_processor::inverse(const complex_f32* src, float* dst, int32_t n) {
    assert(n >= 0 && n <= size_);
    const inverse_result result = run_inverse(src);
    // 1/N is a power of two, so the scaling is exact.
    const float scale = 1.0f / static_cast<float>(size_);
    // Only the first n outputs are written; the rest of the N-sample result is dropped.
    const int32_t count = std::clamp(n, 0, size_);
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = result.values[i * result.stride] * scale;
    }
}

void fft_processor::inverse_add(const complex_f32* src, float* dst, int32_t n) {
    assert(n >= 0 && n <= size_);
    const inverse_result result = run_inverse(src);
    const float scale = 1.0f / static_cast<float>(size_);
    const int32_t count = std::clamp(n, 0, size_);
    for (int32_t i = 0; i < count; ++i) {
        dst[i] += result.values[i * result.stride] * scale;
    }
}

void fft_processor::inverse_add_complex(const complex_f32* src, complex_f32* dst, int32_t n) {
    assert(n >= 0 && n <= size_);
    const inverse_result result = run_inverse(src);
    const float scale = 1.0f / static_cast<float>(size_);
    const int32_t count = std::clamp(n, 0, size_);
    if (real_) {
        // The inverse of a conjugate-symmetric spectrum is real.
        for (int32_t i = 0; i < count; ++i) dst[i] += result.values[i] * scale;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        dst[i] += complex_out_[i] * scale;
    }
}

void fft_processor::forward_real(const float* src, int32_t count, complex_f32* dst, int32_t n) {
    assert(n >= 0 && n <= size_);
    const int32_t bins = std::clamp(n, 0, size_);
    // Complex mode builds the same bins from its full complex spectrum and then copies the first
    // n. It always uses the aligned plan because both arrays are the object's own.
    if (!real_) {
        stage_complex_input(src, count);
        fftwf_execute_dft(forward_outofplace_, as_fftw(complex_in_.get()),
                          as_fftw(complex_out_.get()));
        std::copy(complex_out_.get(), complex_out_.get() + bins, dst);
        return;
    }
    stage_input(src, count);
    // The whole of input_ is transformed, not just count samples, so the padding is zero only if
    // earlier calls left zeros in its tail.
    half_fft_->forward(input_.get(), size_, half_spectrum_.get());
    const int32_t half = size_ / 2;
    const int32_t direct = std::min(bins, half + 1);
    for (int32_t k = 0; k < direct; ++k) {
        dst[k] = half_spectrum_[k];
    }
    // Bins above N/2 are mirrored: with N = 8 and n = 8, dst[5] = conj(X[3]), dst[6] = conj(X[2])
    // and dst[7] = conj(X[1]). When n <= N/2 + 1, this loop runs zero times.
    for (int32_t k = half + 1; k < bins; ++k) {
        dst[k] = std::conj(half_spectrum_[size_ - k]);
    }
}

// Restores the zero tail that zero padding in forward and forward_real depends on.
void fft_processor::clear_input() { vector_zero_f32(input_.get(), size_); }

}  // namespace velmora
