#include "dsp/half_spectrum_fft.h"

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
    if (size < 2 || size % 2 != 0) {
        throw std::invalid_argument("half_spectrum_fft: size must be even and at least 2");
    }
    input_ = make_zeroed_f32(size_);
    output_ = make_zeroed_f32(size_);
    // The complex-to-real plan may destroy its input, which the inverse transforms' contract
    // allows.
    forward_plan_ = shared_fft_plan(fft_shape::real_forward, size_);
    inverse_plan_ = shared_fft_plan(fft_shape::real_inverse, size_);
}

half_spectrum_fft::~half_spectrum_fft() = default;

void half_spectrum_fft::forward(const float* src, int32_t count, complex_f32* dst) {
    forward(src, count, nullptr, 0, dst);
}

void half_spectrum_fft::forward(const float* head, int32_t head_count, const float* tail,
                                int32_t tail_count, complex_f32* dst) {
    const int32_t staged_head = std::clamp(head_count, 0, size_);
    const int32_t staged_tail = std::clamp(tail_count, 0, size_ - staged_head);
    const int32_t staged = staged_head + staged_tail;
    vector_copy_f32(head, input_.get(), staged_head);
    vector_copy_f32(tail, input_.get() + staged_head, staged_tail);
    // A shorter call than the last must not transform the last call's samples beyond its end.
    if (staged_ > staged) vector_zero_f32(input_.get() + staged, staged_ - staged);
    staged_ = staged;
    fftwf_execute_dft_r2c(forward_plan_, input_.get(), as_fftw(dst));
}

void half_spectrum_fft::inverse_unscaled(complex_f32* src, float* dst) {
    fftwf_execute_dft_c2r(inverse_plan_, as_fftw(src), dst);
}

void half_spectrum_fft::inverse_add(complex_f32* src, float* dst) {
    inverse_unscaled(src, output_.get());
    // 1/N is exact for the power-of-two sizes; other sizes round it once.
    vector_add_scaled_f32(output_.get(), 1.0f / static_cast<float>(size_), dst, size_);
}

}  // namespace velmora
