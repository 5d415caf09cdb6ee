#include "dsp/fft_filter_cascade.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

fft_filter_cascade::fft_filter_cascade()
    : real_fft_(std::make_unique<fft_processor>(fft_size, true)),
      inverse_fft_(std::make_unique<fft_processor>(fft_size, true)) {
    filters_.reserve(30);
    response_ = make_aligned_c32(fft_size);
    work_ = make_aligned_c32(fft_size);
    a_spectrum_ = make_aligned_c32(fft_size);
    b_spectrum_ = make_aligned_c32(fft_size);
    vector_fill_c32(response_.get(), complex_f32(1.0f, 0.0f), fft_size);
    vector_zero_c32(work_.get(), fft_size);
}

void fft_filter_cascade::add_filter(int32_t n, const float* a, const float* b) {
    if (n < 1 || n > fft_size || a == nullptr || b == nullptr) {
        throw std::invalid_argument("fft_filter_cascade: a filter needs 1 to 512 coefficients");
    }
    filters_.push_back(std::make_unique<velmora_filter>(n, a, b));

    vector_fill_c32(response_.get(), complex_f32(1.0f, 0.0f), fft_size);
    for (const auto& filter : filters_) {
        // The staging area is cleared before each coefficient array, which is shorter than the
        // transform: an earlier block or array must not leak into its zero padding.
        const int32_t length = filter->get_length();
        real_fft_->clear_input();
        real_fft_->forward_real(filter->get_a_coefficients(), length, a_spectrum_.get(), fft_size);
        real_fft_->clear_input();
        real_fft_->forward_real(filter->get_b_coefficients(), length, b_spectrum_.get(), fft_size);
        vector_div_inplace_c32(a_spectrum_.get(), b_spectrum_.get(), fft_size);
        vector_mul_inplace_c32(b_spectrum_.get(), response_.get(), fft_size);
    }
}

void fft_filter_cascade::process(const float* in, float* out, int32_t count) {
    assert(count >= 1 && count <= fft_size);
    count = std::clamp(count, 0, fft_size);
    if (count < fft_size) {
        // Zero padding regardless of what an earlier, longer block left in the staging area.
        real_fft_->clear_input();
    }
    // The block and every response are real, so their spectra are conjugate-symmetric: bins
    // 0 .. 256 carry the whole product.
    constexpr int32_t half_bins = fft_size / 2 + 1;
    real_fft_->forward_real(in, count, work_.get(), half_bins);
    vector_mul_inplace_c32(response_.get(), work_.get(), half_bins);
    inverse_fft_->inverse(work_.get(), out, count);
}

}  // namespace velmora
