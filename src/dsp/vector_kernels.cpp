/*
 * Scalar reference kernels for complex multiply and multiply-accumulate, dot and matrix products,
 * and elementwise tanh, 10^x, log10 and sigmoid, gathered into one constant table.
 * active_kernels() picks the AVX2 table when avx2_kernels() offers one, else this table, and
 * caches the choice in an atomic pointer on first use. The velmora wrappers drop non-positive
 * sizes and null pointers before dispatching, because the kernels assume valid input.
 */
#include "dsp/vector_kernels.h"

#include <atomic>
#include <cmath>

namespace velmora::vector_kernels {

namespace {

// Eight partial sums: shorter rounding chains than one running sum, and the compiler turns them
// into two SSE accumulators.
void dot_product_scalar(const float* a, const float* b, float* out, int32_t n) {
    constexpr int32_t lanes = 8;
    float partial[lanes] = {};
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (int32_t k = 0; k < lanes; ++k) partial[k] += a[i + k] * b[i + k];
    }
    // The n % 8 leftover elements start again at partial[0]. For example, n = 11 leaves i = 8, and
    // elements 8, 9 and 10 go into partial[0..2]. With n < 8 the main loop is skipped and every
    // element lands here.
    for (int32_t k = 0; i < n; ++i, ++k) partial[k] += a[i] * b[i];
    *out = ((partial[0] + partial[4]) + (partial[1] + partial[5])) +
           ((partial[2] + partial[6]) + (partial[3] + partial[7]));
}

void matrix_vector_scalar(const float* matrix, int32_t row_stride, const float* x, float* y,
                          int32_t rows, int32_t cols) {
    for (int32_t r = 0; r < rows; ++r) {
        // The row offset is widened before the multiply so that r * row_stride cannot overflow
        // int32 on large matrices.
        dot_product_scalar(matrix + static_cast<size_t>(r) * row_stride, x, y + r, cols);
    }
}

void mul_c32_scalar(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n) {
    // Each complex_f32 is read as an interleaved (real, imag) pair of floats. i counts floats in
    // 64 bits, so 2 * n cannot overflow.
    const float* pa = reinterpret_cast<const float*>(a);
    const float* pb = reinterpret_cast<const float*>(b);
    float* pd = reinterpret_cast<float*>(dst);
    for (int64_t i = 0; i < 2 * static_cast<int64_t>(n); i += 2) {
        const float ar = pa[i], ai = pa[i + 1], br = pb[i], bi = pb[i + 1];
        // Example: (1 + 2j)(3 + 4j) gives real 3 - 8 = -5 and imaginary 4 + 6 = 10.
        pd[i] = ar * br - ai * bi;
        pd[i + 1] = ar * bi + ai * br;
    }
}

void add_product_c32_scalar(const complex_f32* a, const complex_f32* b, complex_f32* src_dst,
                            int32_t n) {
    const float* pa = reinterpret_cast<const float*>(a);
    const float* pb = reinterpret_cast<const float*>(b);
    float* pd = reinterpret_cast<float*>(src_dst);
    for (int64_t i = 0; i < 2 * static_cast<int64_t>(n); i += 2) {
        const float ar = pa[i], ai = pa[i + 1], br = pb[i], bi = pb[i + 1];
        // This accumulates into src_dst, so the caller must have initialised it.
        pd[i] += ar * br - ai * bi;
        pd[i + 1] += ar * bi + ai * br;
    }
}

void add_product_pair_c32_scalar(const complex_f32* a, const complex_f32* b, const complex_f32* h,
                                 float g, complex_f32* dst_a, complex_f32* dst_b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The gain is folded into the filter coefficient once per element. Both signals are then
        // multiplied by the same scaled value.
        const complex_f32 filter(g * h[i].real(), g * h[i].imag());
        add_product_c32_scalar(a + i, &filter, dst_a + i, 1);
        add_product_c32_scalar(b + i, &filter, dst_b + i, 1);
    }
}

void tanh_scalar(const float* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = std::tanh(src[i]);
}

void matrix_product_scalar(const float* a, int32_t a_stride, const float* b, int32_t rows,
                           int32_t depth, int32_t cols, float* out, int32_t out_stride) {
    for (int32_t r = 0; r < rows; ++r) {
        const float* w = a + static_cast<int64_t>(r) * a_stride;
        float* y = out + static_cast<int64_t>(r) * out_stride;
        // The output row is cleared first, then built up in k order. Each y[c] is therefore one
        // running sum from k = 0.
        for (int32_t c = 0; c < cols; ++c) y[c] = 0.0f;
        for (int32_t k = 0; k < depth; ++k) {
            const float wk = w[k];
            // b has no stride argument: row k of the right factor starts at k * cols, so b must be
            // packed row-major.
            const float* x = b + static_cast<int64_t>(k) * cols;
            for (int32_t c = 0; c < cols; ++c) y[c] += wk * x[c];
        }
    }
}

void matrix_vectors_product_scalar(const float* matrix, int32_t rows, int32_t cols, const float* x,
                                   int32_t x_stride, int32_t vectors, float* y, int32_t y_stride) {
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t v = 0; v < vectors; ++v) {
            // Matrix row r is taken as packed, at r * cols. Its dot product with vector v lands at
            // y[v * y_stride + r].
            dot_product_scalar(matrix + static_cast<int64_t>(r) * cols,
                               x + static_cast<int64_t>(v) * x_stride,
                               y + static_cast<int64_t>(v) * y_stride + r, cols);
        }
    }
}

void exp10_scalar(const float* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = std::pow(10.0f, src[i]);
}

void log10_scalar(const float* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = std::log10(src[i]);
}

void sigmoid_scalar(const float* src, float* dst, int32_t n) {
    // For a large negative x, exp(-x) overflows to inf and the result is 1 / inf = 0, so no
    // special case is needed.
    for (int32_t i = 0; i < n; ++i) dst[i] = 1.0f / (1.0f + std::exp(-src[i]));
}

// Aggregate initialisation: the entries must follow the field order of kernel_table.
constexpr kernel_table scalar_table = {
    "scalar",       add_product_c32_scalar, add_product_pair_c32_scalar,
    mul_c32_scalar, dot_product_scalar,     matrix_vector_scalar,
    tanh_scalar,    matrix_product_scalar,  matrix_vectors_product_scalar,
    exp10_scalar,   log10_scalar,           sigmoid_scalar,
};

// Null until the first active_kernels() call stores the chosen table.
std::atomic<const kernel_table*> active_table{nullptr};

const kernel_table& choose() {
    const kernel_table* avx2 = avx2_kernels();
    return avx2 != nullptr ? *avx2 : scalar_table;
}

}  // namespace

const kernel_table& scalar_kernels() { return scalar_table; }

const kernel_table& active_kernels() {
    // This acquire pairs with the release store below, so a reader that sees the pointer also sees
    // the table.
    const kernel_table* table = active_table.load(std::memory_order_acquire);
    if (table != nullptr) return *table;
    // Every thread that races here chooses the same table, so the store needs no ordering
    // beyond release of a pointer to constant data.
    const kernel_table& chosen = choose();
    active_table.store(&chosen, std::memory_order_release);
    return chosen;
}

}  // namespace velmora::vector_kernels

namespace velmora {

// Calling this early makes the processor check happen here, not inside the first dispatched
// kernel.
void select_vector_kernels() { (void)vector_kernels::active_kernels(); }

const char* vector_kernels_name() { return vector_kernels::active_kernels().name; }

void matrix_product_f32(const float* a, int32_t a_stride, const float* b, int32_t rows,
                        int32_t depth, int32_t cols, float* out, int32_t out_stride) {
    // The kernels assume positive sizes and valid arrays. Empty or null input returns without
    // touching out.
    if (rows <= 0 || depth <= 0 || cols <= 0 || a == nullptr || b == nullptr || out == nullptr)
        return;
    vector_kernels::active_kernels().matrix_product_f32(a, a_stride, b, rows, depth, cols, out,
                                                        out_stride);
}

void matrix_vectors_product_f32(const float* matrix, int32_t rows, int32_t cols, const float* x,
                                int32_t x_stride, int32_t vectors, float* y, int32_t y_stride) {
    if (rows <= 0 || cols <= 0 || vectors <= 0 || matrix == nullptr || x == nullptr || y == nullptr)
        return;
    vector_kernels::active_kernels().matrix_vectors_product_f32(matrix, rows, cols, x, x_stride,
                                                                vectors, y, y_stride);
}

}  // namespace velmora
