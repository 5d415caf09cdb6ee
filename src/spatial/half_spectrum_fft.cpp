#include "spatial/half_spectrum_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <stdexcept>

#include "dsp/fft_plans.h"

namespace velmora {

namespace {
fftwf_complex* as_fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }
}  // namespace

void half_spectrum_fft::prepare_plans(int32_t size) {
    shared_fft_plan(fft_shape::real_forward, size);
    shared_fft_plan(fft_shape::real_inverse, size);
}

half_spectrum_fft::half_spectrum_fft(int32_t size) : size_(size) {
    if (size < 4 || !is_power_of_two(size)) {
        throw std::invalid_argument("half_spectrum_fft: size must be a power of two of at least 4");
    }
    input_ = make_aligned_f32(size_);
    output_ = make_aligned_f32(size_);
    vector_zero_f32(input_.get(), size_);
    vector_zero_f32(output_.get(), size_);
    // The complex-to-real plan may destroy its input, which inverse_add's contract allows.
    forward_plan_ = shared_fft_plan(fft_shape::real_forward, size_);
    inverse_plan_ = shared_fft_plan(fft_shape::real_inverse, size_);
}

half_spectrum_fft::~half_spectrum_fft() = default;

void half_spectrum_fft::forward(const float* src, int32_t count, complex_f32* dst) {
    forward(src, count, nullptr, 0, dst);
}

void half_spectrum_fft::forward(const float* head, int32_t head_count, const float* tail,
                                int32_t tail_count, complex_f32* dst) {
    const int32_t staged_head = std::clamp(head_count, 0, size_ / 2);
    const int32_t staged_tail = std::clamp(tail_count, 0, size_ / 2 - staged_head);
    vector_copy_f32(head, input_.get(), staged_head);
    vector_copy_f32(tail, input_.get() + staged_head, staged_tail);
    // A shorter call than the last must not transform the last call's samples beyond its end.
    vector_zero_f32(input_.get() + staged_head + staged_tail, size_ / 2 - staged_head - staged_tail);
    fftwf_execute_dft_r2c(forward_plan_, input_.get(), as_fftw(dst));
}

void half_spectrum_fft::inverse_add(complex_f32* src, float* dst) {
    fftwf_execute_dft_c2r(inverse_plan_, as_fftw(src), output_.get());
    // 1/N is a power of two, so the scaling is exact.
    vector_add_scaled_f32(output_.get(), 1.0f / static_cast<float>(size_), dst, size_);
}

}  // namespace velmora
