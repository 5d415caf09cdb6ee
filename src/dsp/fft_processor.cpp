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

void fft_processor::prepare_plans(int32_t size) {
  for (const bool aligned : {true, false}) {
    shared_fft_plan(fft_shape::complex_forward_in_place, size, aligned);
    shared_fft_plan(fft_shape::complex_forward, size, aligned);
    shared_fft_plan(fft_shape::complex_inverse, size, aligned);
  }
  shared_fft_plan(fft_shape::real_forward, size);
}

fft_processor::fft_processor(int32_t size, bool real) : size_(size), real_(real) {
  if (size < 2 || !is_power_of_two(size)) {
    throw std::invalid_argument("fft_processor: size must be a power of two of at least 2");
  }
  input_ = make_aligned_f32(size_);
  complex_in_ = make_aligned_c32(size_);
  half_spectrum_ = make_aligned_c32(size_ / 2 + 1);
  complex_out_ = make_aligned_c32(size_);
  vector_zero_f32(input_.get(), size_);
  vector_zero_c32(complex_in_.get(), size_);
  vector_zero_c32(half_spectrum_.get(), size_ / 2 + 1);
  vector_zero_c32(complex_out_.get(), size_);

  forward_inplace_ = shared_fft_plan(fft_shape::complex_forward_in_place, size_);
  forward_inplace_unaligned_ = shared_fft_plan(fft_shape::complex_forward_in_place, size_, false);
  forward_outofplace_ = shared_fft_plan(fft_shape::complex_forward, size_);
  forward_outofplace_unaligned_ = shared_fft_plan(fft_shape::complex_forward, size_, false);
  inverse_ = shared_fft_plan(fft_shape::complex_inverse, size_);
  inverse_unaligned_ = shared_fft_plan(fft_shape::complex_inverse, size_, false);
  forward_r2c_ = shared_fft_plan(fft_shape::real_forward, size_);
}

fft_processor::~fft_processor() = default;

void fft_processor::stage_input(const float* src, int32_t count) {
  assert(count >= 0 && count <= size_);
  // Out-of-range counts are clamped rather than overrunning the staging area.
  vector_copy_f32(src, input_.get(), std::clamp(count, 0, size_));
}

void fft_processor::forward(const float* src, int32_t count, complex_f32* dst, int32_t n) {
  assert(n == size_);
  (void)n;
  stage_input(src, count);
  for (int32_t i = 0; i < size_; ++i) {
    complex_in_[i] = complex_f32(input_[i], 0.0f);
  }
  fftwf_execute_dft(simd_aligned(dst) ? forward_outofplace_ : forward_outofplace_unaligned_,
                    as_fftw(complex_in_.get()), as_fftw(dst));
}

void fft_processor::forward_complex(const complex_f32* src, complex_f32* dst) {
  const bool aligned = simd_aligned(src) && simd_aligned(dst);
  if (src == dst) {
    fftwf_execute_dft(aligned ? forward_inplace_ : forward_inplace_unaligned_, as_fftw(dst),
                      as_fftw(dst));
  } else {
    fftwf_execute_dft(aligned ? forward_outofplace_ : forward_outofplace_unaligned_,
                      as_fftw_input(src), as_fftw(dst));
  }
}

void fft_processor::run_inverse(const complex_f32* src) {
  fftwf_execute_dft(simd_aligned(src) ? inverse_ : inverse_unaligned_, as_fftw_input(src),
                    as_fftw(complex_out_.get()));
}

void fft_processor::inverse(const complex_f32* src, float* dst, int32_t n) {
  assert(n >= 0 && n <= size_);
  run_inverse(src);
  // 1/N is a power of two, so the scaling is exact.
  const float scale = 1.0f / static_cast<float>(size_);
  const int32_t count = std::clamp(n, 0, size_);
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = complex_out_[i].real() * scale;
  }
}

void fft_processor::inverse_add(const complex_f32* src, float* dst, int32_t n) {
  assert(n >= 0 && n <= size_);
  run_inverse(src);
  const float scale = 1.0f / static_cast<float>(size_);
  const int32_t count = std::clamp(n, 0, size_);
  for (int32_t i = 0; i < count; ++i) {
    dst[i] += complex_out_[i].real() * scale;
  }
}

void fft_processor::inverse_add_complex(const complex_f32* src, complex_f32* dst, int32_t n) {
  assert(n >= 0 && n <= size_);
  run_inverse(src);
  const float scale = 1.0f / static_cast<float>(size_);
  const int32_t count = std::clamp(n, 0, size_);
  for (int32_t i = 0; i < count; ++i) {
    dst[i] += complex_out_[i] * scale;
  }
}

void fft_processor::forward_real(const float* src, int32_t count, complex_f32* dst, int32_t n) {
  assert(n >= 0 && n <= size_);
  stage_input(src, count);
  fftwf_execute_dft_r2c(forward_r2c_, input_.get(), as_fftw(half_spectrum_.get()));
  const int32_t half = size_ / 2;
  const int32_t bins = std::clamp(n, 0, size_);
  const int32_t direct = std::min(bins, half + 1);
  for (int32_t k = 0; k < direct; ++k) {
    dst[k] = half_spectrum_[k];
  }
  for (int32_t k = half + 1; k < bins; ++k) {
    dst[k] = std::conj(half_spectrum_[size_ - k]);
  }
}

void fft_processor::clear_input() { vector_zero_f32(input_.get(), size_); }

}  // namespace velmora
