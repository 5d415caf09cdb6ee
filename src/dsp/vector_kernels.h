// Processor-specific variants of the vector layer's hot kernels, and the table the public
// functions dispatch through. Library code calls the functions of vector_math.h; tests and
// benchmarks use these tables to compare each variant with the plain reference.
//
// Kernels here assume n > 0 and valid arrays: the public wrappers filter the edge cases.
#pragma once

#include <cstdint>

#include "dsp/vector_math.h"

namespace velmora::vector_kernels {

struct kernel_table {
    const char* name;
    void (*add_product_c32)(const complex_f32* a, const complex_f32* b, complex_f32* src_dst,
                            int32_t n);
    void (*add_product_pair_c32)(const complex_f32* a, const complex_f32* b, const complex_f32* h,
                                 float g, complex_f32* dst_a, complex_f32* dst_b, int32_t n);
    void (*mul_c32)(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
    void (*dot_product_f32)(const float* a, const float* b, float* out, int32_t n);
    // y[r] = dot(matrix + r * row_stride, x) over cols elements, for r < rows; y aliases neither.
    // row_stride = cols is a row-major matrix, row_stride = 1 a cross-correlation over lags.
    void (*matrix_vector_f32)(const float* matrix, int32_t row_stride, const float* x, float* y,
                              int32_t rows, int32_t cols);
    void (*tanh_f32)(const float* src, float* dst, int32_t n);
    // out[r * out_stride + c] = sum over k < depth, in order from 0, of a[r * a_stride + k] *
    // b[k * cols + c], for r < rows and c < cols: a matrix product with a row-major right factor
    // (a convolution's weights times its input rows, or input rows times a linear layer's weights).
    // Each element is one running sum whatever the blocking, so a row's result does not depend on
    // how many rows are computed together. out overlaps neither a nor b; rows, depth, cols > 0.
    void (*matrix_product_f32)(const float* a, int32_t a_stride, const float* b, int32_t rows,
                               int32_t depth, int32_t cols, float* out, int32_t out_stride);
    // y[v * y_stride + r] = dot(matrix row r, x + v * x_stride) for r < rows and v < vectors: a
    // row-major rows x cols matrix times several vectors, each row read once for all of them. Each
    // dot product is formed the same way whatever the number of rows and vectors computed together.
    // y overlaps neither matrix nor x; rows, cols, vectors > 0.
    void (*matrix_vectors_product_f32)(const float* matrix, int32_t rows, int32_t cols,
                                       const float* x, int32_t x_stride, int32_t vectors, float* y,
                                       int32_t y_stride);
    void (*exp10_f32)(const float* src, float* dst, int32_t n);
    void (*log10_f32)(const float* src, float* dst, int32_t n);
    void (*sigmoid_f32)(const float* src, float* dst, int32_t n);
};

// Plain loops, vectorised only as far as the compiler does it for baseline x86-64.
const kernel_table& scalar_kernels();
// The AVX2/FMA variants, or nullptr when the processor lacks AVX2 or FMA.
const kernel_table* avx2_kernels();
// The table in use (selected on first call).
const kernel_table& active_kernels();

}  // namespace velmora::vector_kernels

namespace velmora {

// The dispatched matrix product (see kernel_table::matrix_product_f32); does nothing when rows,
// depth or cols is not positive.
void matrix_product_f32(const float* a, int32_t a_stride, const float* b, int32_t rows,
                        int32_t depth, int32_t cols, float* out, int32_t out_stride);
// The dispatched product of a matrix and several vectors (see
// kernel_table::matrix_vectors_product_f32); does nothing when rows, cols or vectors is not
// positive.
void matrix_vectors_product_f32(const float* matrix, int32_t rows, int32_t cols, const float* x,
                                int32_t x_stride, int32_t vectors, float* y, int32_t y_stride);

}  // namespace velmora
