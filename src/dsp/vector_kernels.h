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
                               complex_f32* dst_a, complex_f32* dst_b, int32_t n);
  void (*mul_c32)(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
  void (*dot_product_f32)(const float* a, const float* b, float* out, int32_t n);
  void (*tanh_f32)(const float* src, float* dst, int32_t n);
};

// Plain loops, vectorised only as far as the compiler does it for baseline x86-64.
const kernel_table& scalar_kernels();
// The AVX2/FMA variants, or nullptr when the processor lacks AVX2 or FMA.
const kernel_table* avx2_kernels();
// The table in use (selected on first call).
const kernel_table& active_kernels();

}  // namespace velmora::vector_kernels
