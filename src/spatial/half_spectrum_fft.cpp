#include "spatial/half_spectrum_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "dsp/fft_planner_lock.h"

namespace velmora {

namespace {
fftwf_complex* as_fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }
}  // namespace

half_spectrum_fft::half_spectrum_fft(int32_t size) : size_(size) {
    if (size < 4 || !is_power_of_two(size)) {
        throw std::invalid_argument("half_spectrum_fft: size must be a power of two of at least 4");
    }
    input_ = alloc_f32(size_);
    output_ = alloc_f32(size_);
    complex_f32* planning = alloc_c32(bins());
    if (input_ == nullptr || output_ == nullptr || planning == nullptr) {
        free_aligned(planning);
        release();
        throw std::bad_alloc();
    }
    vector_zero_f32(input_, size_);
    vector_zero_f32(output_, size_);
    {
        // FFTW_ESTIMATE plans without touching the arrays. The complex-to-real plan may destroy
        // its input, which inverse_add's contract allows.
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        forward_plan_ = fftwf_plan_dft_r2c_1d(size_, input_, as_fftw(planning), FFTW_ESTIMATE);
        inverse_plan_ = fftwf_plan_dft_c2r_1d(size_, as_fftw(planning), output_,
                                              FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    free_aligned(planning);
    if (forward_plan_ == nullptr || inverse_plan_ == nullptr) {
        release();
        throw std::runtime_error("half_spectrum_fft: FFTW could not plan the transform");
    }
}

half_spectrum_fft::~half_spectrum_fft() { release(); }

void half_spectrum_fft::release() noexcept {
    {
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        for (fftwf_plan_s** plan : {&forward_plan_, &inverse_plan_}) {
            if (*plan != nullptr) fftwf_destroy_plan(*plan);
            *plan = nullptr;
        }
    }
    free_aligned(input_);
    free_aligned(output_);
    input_ = output_ = nullptr;
}

void half_spectrum_fft::forward(const float* src, int32_t count, complex_f32* dst) {
    forward(src, count, nullptr, 0, dst);
}

void half_spectrum_fft::forward(const float* head, int32_t head_count, const float* tail,
                                int32_t tail_count, complex_f32* dst) {
    const int32_t staged_head = std::clamp(head_count, 0, size_ / 2);
    const int32_t staged_tail = std::clamp(tail_count, 0, size_ / 2 - staged_head);
    vector_copy_f32(head, input_, staged_head);
    vector_copy_f32(tail, input_ + staged_head, staged_tail);
    // A shorter call than the last must not transform the last call's samples beyond its end.
    vector_zero_f32(input_ + staged_head + staged_tail, size_ / 2 - staged_head - staged_tail);
    fftwf_execute_dft_r2c(forward_plan_, input_, as_fftw(dst));
}

void half_spectrum_fft::inverse_add(complex_f32* src, float* dst) {
    fftwf_execute_dft_c2r(inverse_plan_, as_fftw(src), output_);
    // 1/N is a power of two, so the scaling is exact.
    vector_add_scaled_f32(output_, 1.0f / static_cast<float>(size_), dst, size_);
}

}  // namespace velmora
