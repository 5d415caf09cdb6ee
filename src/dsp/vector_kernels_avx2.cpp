// AVX2/FMA variants of the hot kernels. Only functions marked VELMORA_AVX2 use the wider
// instructions; avx2_kernels() hands them out only when the processor and the operating system
// support them, so the rest of the library stays baseline x86-64.
//
// Tails (n not a multiple of the vector width) use masked loads and stores, so every element of an
// array goes through the same arithmetic whatever its position.
#include <immintrin.h>

#include <cstddef>
#include <limits>

#include "dsp/vector_kernels.h"

#define VELMORA_AVX2 __attribute__((target("avx2,fma")))

namespace velmora::vector_kernels {

namespace {

// Mask selecting the first `count` of eight 32-bit lanes (0 <= count <= 8).
VELMORA_AVX2 inline __m256i first_lanes(int32_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

VELMORA_AVX2 inline float horizontal_sum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// Four accumulators of eight lanes: 32 partial sums, which also hides the FMA latency.
VELMORA_AVX2 void dot_product_avx2(const float* a, const float* b, float* out, int32_t n) {
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i + 8 <= n; i += 8) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    }
    if (i < n) {
        const __m256i mask = first_lanes(n - i);
        acc1 =
            _mm256_fmadd_ps(_mm256_maskload_ps(a + i, mask), _mm256_maskload_ps(b + i, mask), acc1);
    }
    *out = horizontal_sum(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
}

// The matrix-vector products: y[v * y_stride + r] = dot(matrix + r * row_stride, x + v * x_stride)
// over cols elements. Every dot product is one chain of fused multiply-adds over steps of eight
// columns (a masked step for the rest), its eight lanes then summed pairwise as
// ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)): the same steps for every row and vector, so a row's
// result does not depend on how many rows and vectors are computed together. A tile keeps eight
// chains, which hides the latency of the multiply-adds, and sums their lanes together.
template <int R, int V>
VELMORA_AVX2 inline void dot_tile(const float* matrix, int64_t row_stride, int32_t cols,
                                  const float* x, int64_t x_stride, float* y, int64_t y_stride) {
    static_assert(R * V <= 8);
    const int32_t full = cols / 8 * 8;
    __m256 acc[8];
    for (int k = 0; k < 8; ++k) acc[k] = _mm256_setzero_ps();
    for (int32_t j = 0; j < full; j += 8) {
        __m256 xv[V];
        for (int v = 0; v < V; ++v) xv[v] = _mm256_loadu_ps(x + v * x_stride + j);
        for (int r = 0; r < R; ++r) {
            const __m256 mv = _mm256_loadu_ps(matrix + r * row_stride + j);
            for (int v = 0; v < V; ++v) acc[r * V + v] = _mm256_fmadd_ps(mv, xv[v], acc[r * V + v]);
        }
    }
    if (full < cols) {
        const __m256i mask = first_lanes(cols - full);
        __m256 xv[V];
        for (int v = 0; v < V; ++v) xv[v] = _mm256_maskload_ps(x + v * x_stride + full, mask);
        for (int r = 0; r < R; ++r) {
            const __m256 mv = _mm256_maskload_ps(matrix + r * row_stride + full, mask);
            for (int v = 0; v < V; ++v) acc[r * V + v] = _mm256_fmadd_ps(mv, xv[v], acc[r * V + v]);
        }
    }
    // Pairwise horizontal sums: lane k of the result is the total of acc[k].
    const __m256 h01 = _mm256_hadd_ps(acc[0], acc[1]), h23 = _mm256_hadd_ps(acc[2], acc[3]);
    const __m256 h45 = _mm256_hadd_ps(acc[4], acc[5]), h67 = _mm256_hadd_ps(acc[6], acc[7]);
    const __m256 h0123 = _mm256_hadd_ps(h01, h23), h4567 = _mm256_hadd_ps(h45, h67);
    const __m256 sums = _mm256_add_ps(_mm256_permute2f128_ps(h0123, h4567, 0x20),
                                      _mm256_permute2f128_ps(h0123, h4567, 0x31));
    if constexpr (V == 1 && R == 8) {
        _mm256_storeu_ps(y, sums);
    } else {
        alignas(32) float totals[8];
        _mm256_store_ps(totals, sums);
        for (int r = 0; r < R; ++r) {
            for (int v = 0; v < V; ++v) y[v * y_stride + r] = totals[r * V + v];
        }
    }
}

VELMORA_AVX2 void matrix_vectors_avx2(const float* matrix, int64_t row_stride, int32_t rows,
                                      int32_t cols, const float* x, int64_t x_stride,
                                      int32_t vectors, float* y, int64_t y_stride) {
    int32_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const float* m = matrix + r * row_stride;
        int32_t v = 0;
        for (; v + 2 <= vectors; v += 2) {
            const float* xv = x + v * x_stride;
            float* yv = y + v * y_stride + r;
            dot_tile<4, 2>(m, row_stride, cols, xv, x_stride, yv, y_stride);
            dot_tile<4, 2>(m + 4 * row_stride, row_stride, cols, xv, x_stride, yv + 4, y_stride);
        }
        for (; v < vectors; ++v) {
            dot_tile<8, 1>(m, row_stride, cols, x + v * x_stride, x_stride, y + v * y_stride + r,
                           y_stride);
        }
    }
    for (; r < rows; ++r) {
        const float* m = matrix + r * row_stride;
        int32_t v = 0;
        for (; v + 8 <= vectors; v += 8) {
            dot_tile<1, 8>(m, row_stride, cols, x + v * x_stride, x_stride, y + v * y_stride + r,
                           y_stride);
        }
        for (; v < vectors; ++v) {
            dot_tile<1, 1>(m, row_stride, cols, x + v * x_stride, x_stride, y + v * y_stride + r,
                           y_stride);
        }
    }
}

VELMORA_AVX2 void matrix_vector_avx2(const float* matrix, int32_t row_stride, const float* x,
                                     float* y, int32_t rows, int32_t cols) {
    matrix_vectors_avx2(matrix, row_stride, rows, cols, x, 0, 1, y, 0);
}

VELMORA_AVX2 void matrix_vectors_product_avx2(const float* matrix, int32_t rows, int32_t cols,
                                              const float* x, int32_t x_stride, int32_t vectors,
                                              float* y, int32_t y_stride) {
    matrix_vectors_avx2(matrix, cols, rows, cols, x, x_stride, vectors, y, y_stride);
}

// Four complex products of interleaved (re, im) pairs:
// (ar + j ai)(br + j bi) = (ar br - ai bi) + j (ai br + ar bi).
VELMORA_AVX2 inline __m256 complex_product(__m256 a, __m256 b) {
    const __m256 b_re = _mm256_moveldup_ps(b);            // br br
    const __m256 b_im = _mm256_movehdup_ps(b);            // bi bi
    const __m256 a_swapped = _mm256_permute_ps(a, 0xB1);  // ai ar
    const __m256 cross = _mm256_mul_ps(a_swapped, b_im);  // ai bi, ar bi
    return _mm256_fmaddsub_ps(a, b_re, cross);            // ar br - ai bi, ai br + ar bi
}

VELMORA_AVX2 void mul_c32_avx2(const complex_f32* a, const complex_f32* b, complex_f32* dst,
                               int32_t n) {
    const float* pa = reinterpret_cast<const float*>(a);
    const float* pb = reinterpret_cast<const float*>(b);
    float* pd = reinterpret_cast<float*>(dst);
    const int64_t floats = 2 * static_cast<int64_t>(n);
    int64_t i = 0;
    for (; i + 8 <= floats; i += 8) {
        _mm256_storeu_ps(pd + i, complex_product(_mm256_loadu_ps(pa + i), _mm256_loadu_ps(pb + i)));
    }
    if (i < floats) {
        const __m256i mask = first_lanes(static_cast<int32_t>(floats - i));
        _mm256_maskstore_ps(
            pd + i, mask,
            complex_product(_mm256_maskload_ps(pa + i, mask), _mm256_maskload_ps(pb + i, mask)));
    }
}

VELMORA_AVX2 void add_product_c32_avx2(const complex_f32* a, const complex_f32* b,
                                       complex_f32* src_dst, int32_t n) {
    const float* pa = reinterpret_cast<const float*>(a);
    const float* pb = reinterpret_cast<const float*>(b);
    float* pd = reinterpret_cast<float*>(src_dst);
    const int64_t floats = 2 * static_cast<int64_t>(n);
    int64_t i = 0;
    for (; i + 8 <= floats; i += 8) {
        const __m256 product = complex_product(_mm256_loadu_ps(pa + i), _mm256_loadu_ps(pb + i));
        _mm256_storeu_ps(pd + i, _mm256_add_ps(_mm256_loadu_ps(pd + i), product));
    }
    if (i < floats) {
        const __m256i mask = first_lanes(static_cast<int32_t>(floats - i));
        const __m256 product =
            complex_product(_mm256_maskload_ps(pa + i, mask), _mm256_maskload_ps(pb + i, mask));
        _mm256_maskstore_ps(pd + i, mask, _mm256_add_ps(_mm256_maskload_ps(pd + i, mask), product));
    }
}

// The filter values are loaded once for both signals; each product and sum is the one
// add_product_c32_avx2 forms, so the results are identical to two calls of it.
VELMORA_AVX2 void add_product_pair_c32_avx2(const complex_f32* a, const complex_f32* b,
                                            const complex_f32* h, float g, complex_f32* dst_a,
                                            complex_f32* dst_b, int32_t n) {
    const __m256 gain = _mm256_set1_ps(g);
    const float* pa = reinterpret_cast<const float*>(a);
    const float* pb = reinterpret_cast<const float*>(b);
    const float* ph = reinterpret_cast<const float*>(h);
    float* da = reinterpret_cast<float*>(dst_a);
    float* db = reinterpret_cast<float*>(dst_b);
    const int64_t floats = 2 * static_cast<int64_t>(n);
    int64_t i = 0;
    for (; i + 8 <= floats; i += 8) {
        const __m256 filter = _mm256_mul_ps(_mm256_loadu_ps(ph + i), gain);
        const __m256 product_a = complex_product(_mm256_loadu_ps(pa + i), filter);
        const __m256 product_b = complex_product(_mm256_loadu_ps(pb + i), filter);
        _mm256_storeu_ps(da + i, _mm256_add_ps(_mm256_loadu_ps(da + i), product_a));
        _mm256_storeu_ps(db + i, _mm256_add_ps(_mm256_loadu_ps(db + i), product_b));
    }
    if (i < floats) {
        const __m256i mask = first_lanes(static_cast<int32_t>(floats - i));
        const __m256 filter = _mm256_mul_ps(_mm256_maskload_ps(ph + i, mask), gain);
        const __m256 product_a = complex_product(_mm256_maskload_ps(pa + i, mask), filter);
        const __m256 product_b = complex_product(_mm256_maskload_ps(pb + i, mask), filter);
        _mm256_maskstore_ps(da + i, mask,
                            _mm256_add_ps(_mm256_maskload_ps(da + i, mask), product_a));
        _mm256_maskstore_ps(db + i, mask,
                            _mm256_add_ps(_mm256_maskload_ps(db + i, mask), product_b));
    }
}

// The polynomial with coefficients c (highest power first) at x, by Horner's rule with fused
// multiply-adds.
template <size_t count>
VELMORA_AVX2 inline __m256d horner_pd(__m256d x, const double (&c)[count]) {
    __m256d p = _mm256_set1_pd(c[0]);
    for (size_t i = 1; i < count; ++i) p = _mm256_fmadd_pd(p, x, _mm256_set1_pd(c[i]));
    return p;
}

// e^y for four doubles with y in [-120, 120]: a power-of-two range reduction and a degree-9
// Taylor polynomial (truncation below 1e-11), so a float rounded from it lies within about half a
// unit in the last place.
VELMORA_AVX2 inline __m256d exp_pd(__m256d y) {
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(y, _mm256_set1_pd(1.4426950408889634)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0.6931471805599453), y);  // |r| <= ln2/2
    constexpr double taylor[] = {
        1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
        1.0 / 24.0,     1.0 / 6.0,     0.5,          1.0,         1.0};
    const __m256d p = horner_pd(r, taylor);
    // 2^k built in the exponent field; -174 <= k <= 174 here.
    const __m256i k64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
    const __m256d two_k =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(k64, _mm256_set1_epi64x(1023)), 52));
    return _mm256_mul_pd(p, two_k);
}

// tanh of four floats widened to double: tanh|x| = 1 - 2 / (exp(2|x|) + 1). Working in double
// leaves the float result within about half a unit in the last place.
VELMORA_AVX2 inline __m256d tanh_pd(__m256d x) {
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d ax = _mm256_andnot_pd(sign_bit, x);
    // tanh(20) is 1 to double precision; the operand order keeps a NaN (min returns its second
    // operand when either is NaN).
    const __m256d y = _mm256_mul_pd(_mm256_min_pd(_mm256_set1_pd(20.0), ax), _mm256_set1_pd(2.0));
    const __m256d e = exp_pd(y);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d t = _mm256_sub_pd(one, _mm256_div_pd(_mm256_set1_pd(2.0), _mm256_add_pd(e, one)));
    // Below 2^-13, tanh x = x to within x^2/3 (relative 5e-9), and x itself is exact.
    const __m256d tiny = _mm256_cmp_pd(ax, _mm256_set1_pd(1.0 / 8192.0), _CMP_LT_OQ);
    t = _mm256_blendv_pd(t, ax, tiny);
    return _mm256_or_pd(t, _mm256_and_pd(x, sign_bit));
}

// 10^x = e^(x ln 10) in double. Beyond the clamp the float result is infinite (x > 38.6) or 0
// (x < -45) either way; a NaN is carried through.
VELMORA_AVX2 inline __m256d exp10_pd(__m256d x) {
    __m256d y = _mm256_mul_pd(x, _mm256_set1_pd(2.302585092994046));
    y = _mm256_min_pd(_mm256_max_pd(y, _mm256_set1_pd(-120.0)), _mm256_set1_pd(100.0));
    const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
    return _mm256_blendv_pd(exp_pd(y), x, nan);
}

// log10 x in double: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) with
// s = (m - 1)/(m + 1), |s| <= 0.172, from its series to s^13 (truncation below 1e-12). Every
// float is a normal double, so subnormal floats need no special case. 0 gives -inf, a negative
// number NaN, +inf and NaN themselves.
VELMORA_AVX2 inline __m256d log10_pd(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i mantissa_mask = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m256i one_bits = _mm256_set1_epi64x(0x3FF0000000000000ll);
    __m256d m =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mantissa_mask), one_bits));
    // The biased exponent as a double, through the low 32 bits of each lane.
    const __m256i biased = _mm256_srli_epi64(bits, 52);
    const __m128i biased32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(biased, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    __m256d e = _mm256_sub_pd(_mm256_cvtepi32_pd(biased32), _mm256_set1_pd(1023.0));
    const __m256d large = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), large);
    e = _mm256_add_pd(e, _mm256_and_pd(large, _mm256_set1_pd(1.0)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s);
    constexpr double atanh_series[] = {1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0,
                                       1.0 / 5.0,  1.0 / 3.0,  1.0};
    const __m256d p = horner_pd(z, atanh_series);
    const __m256d ln_m = _mm256_mul_pd(_mm256_add_pd(s, s), p);
    // log10 x = e log10(2) + ln(m) log10(e)
    __m256d result = _mm256_fmadd_pd(e, _mm256_set1_pd(0.30102999566398120),
                                     _mm256_mul_pd(ln_m, _mm256_set1_pd(0.43429448190325182)));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d special =
        _mm256_or_pd(_mm256_cmp_pd(x, zero, _CMP_LE_OQ), _mm256_cmp_pd(x, inf, _CMP_EQ_OQ));
    // 0 -> -inf, negative -> NaN, +inf -> +inf (log10 of its own sign-folded value), NaN -> NaN.
    __m256d special_value =
        _mm256_blendv_pd(_mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                         _mm256_set1_pd(-std::numeric_limits<double>::infinity()),
                         _mm256_cmp_pd(x, zero, _CMP_EQ_OQ));
    special_value = _mm256_blendv_pd(special_value, inf, _mm256_cmp_pd(x, inf, _CMP_EQ_OQ));
    result = _mm256_blendv_pd(result, special_value, special);
    return _mm256_blendv_pd(result, x, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}

// 1 / (1 + e^-x) in double; beyond |x| = 120 the float result is 0 or 1 either way, and a NaN is
// carried through.
VELMORA_AVX2 inline __m256d sigmoid_pd(__m256d x) {
    const __m256d limit = _mm256_set1_pd(120.0);
    const __m256d y = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(_mm256_setzero_pd(), x),
                                                  _mm256_sub_pd(_mm256_setzero_pd(), limit)),
                                    limit);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(one, _mm256_add_pd(one, exp_pd(y)));
    return _mm256_blendv_pd(s, x, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}

// Applies a four-double function to eight floats widened to double.
template <__m256d (*f)(__m256d)>
VELMORA_AVX2 inline __m256 widened_ps(__m256 x) {
    const __m128 lo = _mm256_cvtpd_ps(f(_mm256_cvtps_pd(_mm256_castps256_ps128(x))));
    const __m128 hi = _mm256_cvtpd_ps(f(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
    return _mm256_set_m128(hi, lo);
}

template <__m256d (*f)(__m256d)>
VELMORA_AVX2 void widened_avx2(const float* src, float* dst, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, widened_ps<f>(_mm256_loadu_ps(src + i)));
    if (i < n) {
        const __m256i mask = first_lanes(n - i);
        _mm256_maskstore_ps(dst + i, mask, widened_ps<f>(_mm256_maskload_ps(src + i, mask)));
    }
}

// The tiles hold their sums in arrays of registers: GCC keeps such an array in memory (a store per
// sum per step) unless the loops over it are unrolled, hence the unroll pragmas, and a tile is
// not inlined into its driver, whose own variables would otherwise crowd it out of registers.

// One tile of the matrix product: R rows by V vectors of eight columns, the R * V sums held in
// registers while k runs over the depth. With `masked`, V is 1 and only the lanes of `mask` are
// read and written. Each sum is its own chain of fused multiply-adds in k order.
template <int R, int V, bool masked>
VELMORA_AVX2 __attribute__((noinline)) void product_tile(const float* a, int64_t a_stride,
                                                         const float* b, int64_t cols,
                                                         int32_t depth, float* out,
                                                         int64_t out_stride, __m256i mask) {
    static_assert(!masked || V == 1);
    __m256 acc[R][V];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) acc[r][v] = _mm256_setzero_ps();
    for (int32_t k = 0; k < depth; ++k) {
        const float* bk = b + k * cols;
        __m256 x[V];
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v)
            x[v] = masked ? _mm256_maskload_ps(bk, mask) : _mm256_loadu_ps(bk + 8 * v);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const __m256 w = _mm256_broadcast_ss(a + r * a_stride + k);
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[r][v] = _mm256_fmadd_ps(w, x[v], acc[r][v]);
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            if (masked)
                _mm256_maskstore_ps(out + r * out_stride, mask, acc[r][v]);
            else
                _mm256_storeu_ps(out + r * out_stride + 8 * v, acc[r][v]);
        }
}

// R rows across all columns: tiles of V vectors (about eight accumulators), then narrower tiles,
// then the masked remainder.
template <int R, int V>
VELMORA_AVX2 inline void product_rows(const float* a, int64_t a_stride, const float* b,
                                      int32_t cols, int32_t depth, float* out, int64_t out_stride) {
    int32_t c = 0;
    for (; c + 8 * V <= cols; c += 8 * V)
        product_tile<R, V, false>(a, a_stride, b + c, cols, depth, out + c, out_stride, __m256i{});
    if constexpr (V > 1) {
        for (; c + 8 * (V / 2) <= cols; c += 8 * (V / 2))
            product_tile<R, V / 2, false>(a, a_stride, b + c, cols, depth, out + c, out_stride,
                                          __m256i{});
    }
    for (; c + 8 <= cols; c += 8)
        product_tile<R, 1, false>(a, a_stride, b + c, cols, depth, out + c, out_stride, __m256i{});
    if (c < cols)
        product_tile<R, 1, true>(a, a_stride, b + c, cols, depth, out + c, out_stride,
                                 first_lanes(cols - c));
}

VELMORA_AVX2 void matrix_product_avx2(const float* a, int32_t a_stride, const float* b,
                                      int32_t rows, int32_t depth, int32_t cols, float* out,
                                      int32_t out_stride) {
    int32_t r = 0;
    for (; r + 6 <= rows; r += 6)
        product_rows<6, 2>(a + static_cast<int64_t>(r) * a_stride, a_stride, b, cols, depth,
                           out + static_cast<int64_t>(r) * out_stride, out_stride);
    for (; r + 4 <= rows; r += 4)
        product_rows<4, 2>(a + static_cast<int64_t>(r) * a_stride, a_stride, b, cols, depth,
                           out + static_cast<int64_t>(r) * out_stride, out_stride);
    for (; r + 2 <= rows; r += 2)
        product_rows<2, 4>(a + static_cast<int64_t>(r) * a_stride, a_stride, b, cols, depth,
                           out + static_cast<int64_t>(r) * out_stride, out_stride);
    for (; r < rows; ++r)
        product_rows<1, 8>(a + static_cast<int64_t>(r) * a_stride, a_stride, b, cols, depth,
                           out + static_cast<int64_t>(r) * out_stride, out_stride);
}

constexpr kernel_table avx2_table = {
    "avx2",
    add_product_c32_avx2,
    add_product_pair_c32_avx2,
    mul_c32_avx2,
    dot_product_avx2,
    matrix_vector_avx2,
    widened_avx2<tanh_pd>,
    matrix_product_avx2,
    matrix_vectors_product_avx2,
    widened_avx2<exp10_pd>,
    widened_avx2<log10_pd>,
    widened_avx2<sigmoid_pd>,
};

}  // namespace

const kernel_table* avx2_kernels() {
    __builtin_cpu_init();
    // The compiler's check covers the operating system's saving of the wide registers as well.
    const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported ? &avx2_table : nullptr;
}

}  // namespace velmora::vector_kernels
