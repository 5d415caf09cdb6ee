/*
 * Computes an N-point complex DFT for N equal to sub_transforms times a power of two. forward
 * splits the input into sub_transforms interleaved sequences and transforms each with a
 * power-of-two FFT of N / sub_transforms points. It then adds each result, repeated over every
 * block of sub_size outputs, times its twiddle row. Twiddle tables are built once per length and
 * shared by every transform of that length.
 */
#include "neural/nn_split_dft.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velmora {

void make_vorbis_window(float* window, int32_t n) {
    const double half = static_cast<double>(static_cast<float>(n) / 2.0f);
    for (int32_t i = 0; i < n; ++i) {
        // π/2 in float divided by N/2 gives sin(π (i + 0.5) / N), and the window is sin(π/2 · s²).
        const float s = static_cast<float>(std::sin(1.5707963705062866 * (i + 0.5) / half));
        window[i] = sinf(1.5707964f * (s * s));
    }
}

void make_dft_phase_table(float* phase, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const float angle = -6.2831855f * static_cast<float>(k) / static_cast<float>(n);
        // atan2 wraps the angle into (-π, π], so for k = 3N/4 the angle -3π/2 becomes π/2.
        phase[k] = atan2f(sinf(angle), cosf(angle));
    }
}

namespace {

// t_i[k] = cos(i * phase[k]) + j sin(i * phase[k]), with the same float angles and the same sine
// and cosine as computing them on every call.
aligned_c32 build_twiddles(int32_t n) {
    const int32_t total = nn_split_dft::sub_transforms * n;
    aligned_c32 table = make_aligned_c32(total);
    const aligned_f32 phase = make_aligned_f32(n), angle = make_aligned_f32(n),
                      sines = make_aligned_f32(n), cosines = make_aligned_f32(n);
    make_dft_phase_table(phase.get(), n);
    for (int32_t i = 0; i < nn_split_dft::sub_transforms; ++i) {
        for (int32_t k = 0; k < n; ++k) angle[k] = static_cast<float>(i) * phase[k];
        vector_sincos_f32(angle.get(), sines.get(), cosines.get(), n);
        vector_real_to_complex_f32(cosines.get(), sines.get(), table.get() + i * n, n);
    }
    return table;
}

// One table per transform length for the whole process; tables are never freed or changed.
const complex_f32* shared_twiddles(int32_t n) {
    static std::mutex mutex;  // guards the map during construction of a transform only
    static std::map<int32_t, aligned_c32> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto& table = tables[n];
    // The map's nodes never move and no entry is erased, so a returned pointer stays valid after
    // the lock is released. A table is built while the lock is held.
    if (!table) table = build_twiddles(n);
    return table.get();
}

int32_t checked_sub_size(int32_t n) {
    const int32_t sub = n / nn_split_dft::sub_transforms;
    // With 15 sub-transforms, 480 passes with 32-point FFTs and 240 passes with 16-point ones,
    // while 90 gives 6 and throws.
    if (n <= 0 || n % nn_split_dft::sub_transforms != 0 || sub < 2 || (sub & (sub - 1)) != 0)
        throw std::invalid_argument("nn_split_dft: the length must be 15 times a power of two");
    return sub;
}

}  // namespace

nn_split_dft::nn_split_dft(int32_t n)
    : size_(n),
      sub_size_(checked_sub_size(n)),
      twiddles_(shared_twiddles(n)),
      fft_(sub_size_, false),
      decimated_(make_aligned_c32(sub_size_)),
      sub_spectrum_(make_aligned_c32(sub_size_)) {}

void nn_split_dft::prepare_plans(int32_t n) { fft_processor::prepare_plans(checked_sub_size(n)); }

void nn_split_dft::forward(const complex_f32* in, complex_f32* out) {
    // out is zeroed because each sub-transform accumulates into it.
    vector_zero_c32(out, size_);
    for (int32_t i = 0; i < sub_transforms; ++i) {
        for (int32_t m = 0; m < sub_size_; ++m) decimated_[m] = in[i + sub_transforms * m];
        fft_.forward_complex(decimated_.get(), sub_spectrum_.get());
        const complex_f32* twiddle = twiddles_ + i * size_;
        // Sub-spectrum S_i repeats every sub_size bins, so out[k] += t_i[k] · S_i[k mod sub_size],
        // one block at a time.
        for (int32_t k = 0; k < size_; k += sub_size_)
            vector_add_product_c32(twiddle + k, sub_spectrum_.get(), out + k, sub_size_);
    }
}

}  // namespace velmora
