/*
 * Implements the flat array routines declared in vector_math.h. Each public function first returns
 * early through nothing_to_do when the count is not positive or any pointer is null. It then
 * either runs a plain per-element loop or passes the whole array to the table returned by
 * vector_kernels::active_kernels(). Complex additions and subtractions reuse the real loops over
 * 2n floats. Complex division and scaling go through the written-out formulas in the anonymous
 * namespace. Blocks come from posix_memalign and are released with std::free.
 */
#include "dsp/vector_math.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "dsp/vector_kernels.h"

namespace velmora {

namespace {

// posix_memalign requires a power of two that is also a multiple of sizeof(void*), and 64 is both.
constexpr size_t alignment_bytes = 64;

// True when a call must do nothing: a count of zero or less, or any null array.
template <typename... Pointers>
inline bool nothing_to_do(int32_t n, const Pointers*... arrays) {
    // The fold expands to (a == nullptr) || (b == nullptr) || ... over every pointer passed, and
    // it is only reached when n is positive.
    return n <= 0 || ((arrays == nullptr) || ...);
}

template <typename T>
T* alloc_aligned(int32_t n) {
    // Returning before posix_memalign means a count of zero never yields a non-null zero-size
    // block. The size is computed in size_t, so n = 2^30 floats (4 GiB) does not wrap.
    if (n <= 0) return nullptr;
    void* p = nullptr;
    // On failure posix_memalign returns an error code and leaves p unspecified, so p is never
    // returned on that path.
    if (posix_memalign(&p, alignment_bytes, static_cast<size_t>(n) * sizeof(T)) != 0)
        return nullptr;
    return static_cast<T*>(p);
}

inline complex_f32 complex_product(complex_f32 a, complex_f32 b) {
    // (a+bi)(c+di) = (ac-bd) + (ad+bc)i. For example, (1+2i)(3+4i) gives (3-8) + (4+6)i = -5+10i.
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The textbook quotient; a zero divisor gives 0/0 = NaN in both parts.
inline complex_f32 complex_quotient(complex_f32 a, complex_f32 b) {
    // d is |b|^2, and the numerators are a times conj(b). For example, (1+2i)/(1+i) gives d = 2,
    // real part (1+2)/2 = 1.5 and imaginary part (2-1)/2 = 0.5.
    const float d = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / d,
            (a.imag() * b.real() - a.real() * b.imag()) / d};
}

// Compares with ==, so -0.0f counts as zero and a NaN part never does.
inline bool is_zero(complex_f32 c) { return c.real() == 0.0f && c.imag() == 0.0f; }

}  // namespace

// ---- Memory, copying and filling -------------------------------------------------------------

float* alloc_f32(int32_t n) { return alloc_aligned<float>(n); }
int16_t* alloc_i16(int32_t n) { return alloc_aligned<int16_t>(n); }
complex_f32* alloc_c32(int32_t n) { return alloc_aligned<complex_f32>(n); }
// Pairs with posix_memalign, whose blocks may be passed to free. free(nullptr) does nothing.
void free_aligned(void* p) { std::free(p); }

void vector_copy_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // memcpy assumes the ranges do not overlap; the vector_move_* functions below use memmove for
    // overlapping buffers.
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
}

void vector_copy_i16(const int16_t* src, int16_t* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(int16_t));
}

void vector_move_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // memmove copies correctly when the ranges overlap in either direction, for example when
    // sliding a buffer by one element onto itself.
    std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

void vector_move_c32(const complex_f32* src, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    std::memmove(dst, src, static_cast<size_t>(n) * sizeof(complex_f32));
}

void vector_fill_f32(float* dst, float value, int32_t n) {
    if (nothing_to_do(n, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = value;
}

void vector_fill_c32(complex_f32* dst, complex_f32 value, int32_t n) {
    if (nothing_to_do(n, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = value;
}

// Zeroing is a fill with 0.0f, so it inherits the same null and count checks.
void vector_zero_f32(float* dst, int32_t n) { vector_fill_f32(dst, 0.0f, n); }

void vector_zero_f64(double* dst, int32_t n) {
    if (nothing_to_do(n, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = 0.0;
}

void vector_zero_i16(int16_t* dst, int32_t n) {
    if (nothing_to_do(n, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = 0;
}

void vector_zero_c32(complex_f32* dst, int32_t n) {
    vector_fill_c32(dst, complex_f32(0.0f, 0.0f), n);
}

// ---- Real arithmetic -------------------------------------------------------------------------

void vector_add_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}

void vector_add_inplace_f32(const float* src, float* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    for (int32_t i = 0; i < n; ++i) src_dst[i] += src[i];
}

void vector_add_const_inplace_f32(float* x, float c, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) x[i] += c;
}

void vector_sub_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    // The operands are reversed: the result is b minus a. For example, a = 1 and b = 5 give 4.
    // vector_sub_c32 inherits this order.
    for (int32_t i = 0; i < n; ++i) dst[i] = b[i] - a[i];
}

void vector_sub_inplace_f32(const float* src, float* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    // Computes src_dst - src. This equals vector_sub_f32(src, x, x), since that call yields x -
    // src.
    for (int32_t i = 0; i < n; ++i) src_dst[i] -= src[i];
}

void vector_sub_const_f32(const float* src, float* dst, float c, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] - c;
}

void vector_sub_const_inplace_f32(float* x, float c, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) x[i] -= c;
}

void vector_mul_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = a[i] * b[i];
}

void vector_mul_inplace_f32(const float* src, float* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    for (int32_t i = 0; i < n; ++i) src_dst[i] *= src[i];
}

void vector_scale_f32(const float* src, float* dst, float c, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] * c;
}

void vector_scale_inplace_f32(float* x, float c, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) x[i] *= c;
}

void vector_div_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = a[i] / b[i];
}

void vector_div_const_f32(const float* src, float* dst, float c, int32_t n) {
    // A zero constant returns with dst untouched. Otherwise each element is multiplied by 1/c,
    // which can differ from true division by one rounding, as with x/3 versus x*(1/3.0f).
    if (c == 0.0f) return;
    vector_scale_f32(src, dst, 1.0f / c, n);
}

void vector_div_const_inplace_f32(float* x, float c, int32_t n) {
    if (c == 0.0f) return;
    vector_scale_inplace_f32(x, 1.0f / c, n);
}

void vector_div_const_by_f32(const float* src, float* dst, float c, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // Nothing checks src for zero here: a zero element gives ±inf, or NaN when c is also 0.
    for (int32_t i = 0; i < n; ++i) dst[i] = c / src[i];
}

void vector_add_scaled_f32(const float* src, float c, float* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    for (int32_t i = 0; i < n; ++i) src_dst[i] += src[i] * c;
}

void vector_dot_product_f32(const float* a, const float* b, float* out, int32_t n) {
    if (nothing_to_do(n, a, b, out)) return;
    // The whole computation, including the write to *out, happens in the selected kernel.
    vector_kernels::active_kernels().dot_product_f32(a, b, out, n);
}

float vector_mean_f32(const float* src, int32_t n) {
    if (nothing_to_do(n, src)) return 0.0f;
    // Four running sums in double: a shorter chain of dependent additions than one, and still far
    // inside the float result's rounding.
    double partial[4] = {};
    int32_t i = 0;
    // Element i+k always feeds partial[k], so the four sums advance independently.
    for (; i + 4 <= n; i += 4) {
        for (int32_t k = 0; k < 4; ++k) partial[k] += src[i + k];
    }
    // The 0 to 3 elements left over all go into partial[0]. For example, with n = 6, src[0..3]
    // fill the four sums and src[4] and src[5] are added to partial[0].
    for (; i < n; ++i) partial[0] += src[i];
    const double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    // The sum is divided in double and rounded to float only once.
    return static_cast<float>(sum / n);
}

float vector_max_f32(const float* src, int32_t n) {
    if (nothing_to_do(n, src)) return 0.0f;
    float m = src[0];
    // Any comparison with NaN is false, so a NaN after src[0] is passed over. A NaN in src[0]
    // stays as the result.
    for (int32_t i = 1; i < n; ++i) m = src[i] > m ? src[i] : m;
    return m;
}

float vector_min_f32(const float* src, int32_t n) {
    if (nothing_to_do(n, src)) return 0.0f;
    float m = src[0];
    for (int32_t i = 1; i < n; ++i) m = src[i] < m ? src[i] : m;
    return m;
}

void vector_max_every_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    // A NaN in a is taken by the first test, a NaN in b by the fall-through.
    for (int32_t i = 0; i < n; ++i) dst[i] = (std::isnan(a[i]) || a[i] > b[i]) ? a[i] : b[i];
}

void matrix_vector_product_f32(const float* matrix, const float* x, float* y, int32_t rows,
                               int32_t cols) {
    // nothing_to_do takes a single count, so cols is checked separately.
    if (nothing_to_do(rows, matrix, x, y) || cols <= 0) return;
    // cols is passed twice, once beside matrix and once as the length of each row.
    vector_kernels::active_kernels().matrix_vector_f32(matrix, cols, x, y, rows, cols);
}

void vector_cross_correlation_f32(const float* x, const float* y, float* out, int32_t n,
                                  int32_t lags) {
    // Here lags is the count checked by nothing_to_do, and n is checked on its own.
    if (nothing_to_do(lags, x, y, out) || n <= 0) return;
    // y is read as a lags-by-n matrix whose rows start one element apart, so row i is y[i..i+n-1]
    // and out[i] = dot(x, y + i). For example, n = 3 and lags = 2 read y[0..3].
    vector_kernels::active_kernels().matrix_vector_f32(y, 1, x, out, lags, n);
}

// ---- Element-wise functions (f32) ------------------------------------------------------------

void vector_abs_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::fabs(src[i]);
}

void vector_square_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] * src[i];
}

// Passing x as both src and dst works because each dst[i] depends only on src[i].
void vector_square_inplace_f32(float* x, int32_t n) { vector_square_f32(x, x, n); }

void vector_sqrt_inplace_f32(float* x, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) x[i] = std::sqrt(x[i]);
}

void vector_log10_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::log10(src[i]);
}

void vector_log10_inplace_f32(float* x, int32_t n) { vector_log10_f32(x, x, n); }

void vector_tanh_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    vector_kernels::active_kernels().tanh_f32(src, dst, n);
}

void vector_fast_exp10_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    vector_kernels::active_kernels().exp10_f32(src, dst, n);
}

void vector_sigmoid_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    vector_kernels::active_kernels().sigmoid_f32(src, dst, n);
}

void vector_fast_log10_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    vector_kernels::active_kernels().log10_f32(src, dst, n);
}

void vector_sincos_f32(const float* src, float* sin_dst, float* cos_dst, int32_t n) {
    if (nothing_to_do(n, src, sin_dst, cos_dst)) return;
    for (int32_t i = 0; i < n; ++i) {
        const float v = src[i];  // sin_dst or cos_dst may be src itself
        sin_dst[i] = std::sin(v);
        cos_dst[i] = std::cos(v);
    }
}

void vector_pow_f32(const float* a, const float* b, float* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::pow(a[i], b[i]);
}

void vector_const_pow_f32(const float* src, float* dst, float base, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::pow(base, src[i]);
}

void vector_const_pow_inplace_f32(float* x, float base, int32_t n) {
    vector_const_pow_f32(x, x, base, n);
}

void vector_window_hann_inplace_f32(float* x, int32_t n) {
    // With n = 1 the step would divide by n-1 = 0. With n = 2 both samples fall at the ends and
    // would become 0.
    if (nothing_to_do(n, x) || n < 3) return;
    // In double so that both ends come out exactly 0 and the centre exactly 1.
    const double step = 2.0 * std::numbers::pi / (n - 1);
    // For example, n = 5 gives step = pi/2 and weights 0, 0.5, 1, 0.5, 0.
    for (int32_t k = 0; k < n; ++k) x[k] *= static_cast<float>(0.5 - 0.5 * std::cos(step * k));
}

// ---- Complex arithmetic (c32) ----------------------------------------------------------------

void vector_add_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    // std::complex<float> is laid out as two floats with the real part first, so n complex values
    // are 2n floats. The real and imaginary parts are then added as separate floats.
    vector_add_f32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                   reinterpret_cast<float*>(dst), 2 * n);
}

void vector_add_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    vector_add_inplace_f32(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(src_dst),
                           2 * n);
}

void vector_sub_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    vector_sub_f32(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                   reinterpret_cast<float*>(dst), 2 * n);
}

void vector_sub_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    vector_sub_inplace_f32(reinterpret_cast<const float*>(src), reinterpret_cast<float*>(src_dst),
                           2 * n);
}

void vector_mul_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    vector_kernels::active_kernels().mul_c32(a, b, dst, n);
}

void vector_mul_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    // src_dst is both the second operand and the destination. The complex product commutes, so the
    // result is src_dst times src.
    vector_kernels::active_kernels().mul_c32(src, src_dst, src_dst, n);
}

void vector_scale_c32(const complex_f32* src, complex_f32* dst, complex_f32 c, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = complex_product(src[i], c);
}

void vector_scale_inplace_c32(complex_f32* x, complex_f32 c, int32_t n) {
    vector_scale_c32(x, x, c, n);
}

void vector_div_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, a, b, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = complex_quotient(a[i], b[i]);
}

void vector_div_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n) {
    if (nothing_to_do(n, src, src_dst)) return;
    // Divides src_dst by src, without the operand swap of the subtractions.
    for (int32_t i = 0; i < n; ++i) src_dst[i] = complex_quotient(src_dst[i], src[i]);
}

void vector_div_const_c32(const complex_f32* src, complex_f32* dst, complex_f32 c, int32_t n) {
    // Unlike vector_div_c32, which yields NaN per zero divisor, a zero constant returns before any
    // element is written.
    if (nothing_to_do(n, src, dst) || is_zero(c)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = complex_quotient(src[i], c);
}

void vector_div_const_inplace_c32(complex_f32* x, complex_f32 c, int32_t n) {
    vector_div_const_c32(x, x, c, n);
}

void vector_add_product_c32(const complex_f32* a, const complex_f32* b, complex_f32* src_dst,
                            int32_t n) {
    if (nothing_to_do(n, a, b, src_dst)) return;
    vector_kernels::active_kernels().add_product_c32(a, b, src_dst, n);
}

void vector_add_product_pair_c32(const complex_f32* a, const complex_f32* b, const complex_f32* h,
                                 float g, complex_f32* dst_a, complex_f32* dst_b, int32_t n) {
    if (nothing_to_do(n, a, b, h, dst_a, dst_b)) return;
    vector_kernels::active_kernels().add_product_pair_c32(a, b, h, g, dst_a, dst_b, n);
}

// ---- Between real and complex ----------------------------------------------------------------

void vector_real_to_complex_f32(const float* re, const float* im, complex_f32* dst, int32_t n) {
    if (nothing_to_do(n, re, im, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = complex_f32(re[i], im[i]);
}

void vector_complex_to_real_c32(const complex_f32* src, float* re, float* im, int32_t n) {
    if (nothing_to_do(n, src, re, im)) return;
    for (int32_t i = 0; i < n; ++i) {
        const complex_f32 v = src[i];
        re[i] = v.real();
        im[i] = v.imag();
    }
}

void vector_real_part_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i].real();
}

void vector_imag_part_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i].imag();
}

namespace {
// In double, so that neither overflow nor underflow of the squares distorts the result.
inline float magnitude(float re, float im) {
    // Squaring in double keeps large parts finite. For example, re = im = 3e20 squares to 9e40
    // each, which overflows float to inf, yet the double path returns about 4.24e20.
    const double r = re, i = im;
    return static_cast<float>(std::sqrt(r * r + i * i));
}
}  // namespace

void vector_magnitude_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = magnitude(src[i].real(), src[i].imag());
}

void vector_magnitude_f32(const float* re, const float* im, float* dst, int32_t n) {
    if (nothing_to_do(n, re, im, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = magnitude(re[i], im[i]);
}

void vector_phase_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // atan2 returns values in [-pi, pi] radians and uses the signs of both parts to choose the
    // quadrant.
    for (int32_t i = 0; i < n; ++i) dst[i] = std::atan2(src[i].imag(), src[i].real());
}

void vector_polar_to_complex_f32(const float* mag, const float* phase, complex_f32* dst,
                                 int32_t n) {
    if (nothing_to_do(n, mag, phase, dst)) return;
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = complex_f32(mag[i] * std::cos(phase[i]), mag[i] * std::sin(phase[i]));
    }
}

// ---- Decibels and spectral composites --------------------------------------------------------
// Each composite is a chain of whole-array steps (e.g. abs, log10, scale by 20); doing the steps
// per element gives the same floats, since every step rounds to float on its own.

void vector_abs_to_db_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // A zero element gives log10(0) = -inf, so the result is -inf dB.
    for (int32_t i = 0; i < n; ++i) dst[i] = std::log10(std::fabs(src[i])) * 20.0f;
}

void vector_amplitude_to_db_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = std::log10(src[i]) * 20.0f;
}

void vector_magnitude_to_db_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) {
        // Uses the double-precision magnitude() before taking the logarithm.
        dst[i] = std::log10(magnitude(src[i].real(), src[i].imag())) * 20.0f;
    }
}

void vector_power_to_db_inplace_f32(float* x, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) x[i] = std::log10(x[i]) * 10.0f;
}

void vector_db_to_amplitude_f32(const float* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // Division by 20 goes through the reciprocal, as vector_div_const_f32 does.
    constexpr float inverse_20 = 1.0f / 20.0f;
    // For example, 6 dB gives 10^0.3, about 1.995.
    for (int32_t i = 0; i < n; ++i) dst[i] = std::pow(10.0f, src[i] * inverse_20);
}

void vector_db_to_amplitude_inplace_f32(float* x, int32_t n) {
    vector_db_to_amplitude_f32(x, x, n);
}

void vector_db_to_power_inplace_f32(float* x, int32_t n) {
    if (nothing_to_do(n, x)) return;
    constexpr float inverse_10 = 1.0f / 10.0f;
    // For example, 10 dB gives 10^1 = 10 and -30 dB gives 0.001.
    for (int32_t i = 0; i < n; ++i) x[i] = std::pow(10.0f, x[i] * inverse_10);
}

void vector_power_spectrum_db_c32(const complex_f32* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    // n*n in 64 bits: the 32-bit product would overflow above n = 46340.
    const float normalisation = 1.0f / static_cast<float>(static_cast<int64_t>(n) * n);
    for (int32_t i = 0; i < n; ++i) {
        const float re = src[i].real(), im = src[i].imag();
        // The squares are formed in float here, not through magnitude(). For example, n = 4 gives
        // normalisation 1/16, so a bin (4, 0) yields 16/16 = 1, which is 0 dB.
        dst[i] = std::log10((re * re + im * im) * normalisation) * 10.0f;
    }
}

void replace_zeros_c32(complex_f32* x, int32_t n) {
    if (nothing_to_do(n, x)) return;
    for (int32_t i = 0; i < n; ++i) {
        // 1e-7 is -140 dB as an amplitude, since 20*log10(1e-7) = -140.
        if (is_zero(x[i])) x[i] = complex_f32(1e-7f, 0.0f);
    }
}

namespace {
template <typename T>
void shift_left(T* buf, int32_t shift, int32_t n) {
    if (nothing_to_do(n, buf) || shift <= 0) return;
    // Clamping shift to n makes n - shift zero, so memmove moves nothing and the loop clears the
    // whole buffer.
    if (shift > n) shift = n;
    // memmove is needed because source and destination lie in the same buffer. For example, n = 5
    // and shift = 2 move old buf[2..4] into buf[0..2], and buf[3] and buf[4] become 0.
    std::memmove(buf, buf + shift, static_cast<size_t>(n - shift) * sizeof(T));
    for (int32_t i = n - shift; i < n; ++i) buf[i] = T(0);
}
}  // namespace

void vector_shift_left_f32(float* buf, int32_t shift, int32_t n) { shift_left(buf, shift, n); }
void vector_shift_left_c32(complex_f32* buf, int32_t shift, int32_t n) {
    shift_left(buf, shift, n);
}

void mirror_half_spectrum_c32(complex_f32* x, int32_t half) {
    if (nothing_to_do(half, x)) return;
    // With N = 2*(half-1), element half+i is bin N-k for k = half-2-i. For example, half = 5 (N =
    // 8) sets x[5] = conj(x[3]), x[6] = conj(x[2]) and x[7] = conj(x[1]). When half < 3 the loop
    // does not run.
    for (int32_t i = 0; i <= half - 3; ++i) x[half + i] = std::conj(x[half - 2 - i]);
}

// ---- Scalar helpers --------------------------------------------------------------------------

float amplitude_to_db(float x) { return std::log(x) * 8.685889f; }
// 0.115129255 is ln(10)/20, so exp(x times it) equals 10^(x/20). For example, 20 dB gives 10.
float db_to_amplitude(float x) { return std::exp(x * 0.115129255f); }

// n & (n-1) clears the lowest set bit, so the result is zero only when a single bit is set. For
// example, 8 & 7 = 0 but 12 & 11 = 8. The n > 0 test excludes 0 and INT32_MIN.
bool is_power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

int32_t next_power_of_two(int32_t n) {
    // 2^30 is the largest power of two an int32_t holds, so any n above it would need 2^31.
    constexpr int32_t largest = int32_t{1} << 30;
    if (n <= 0 || n > largest) return 0;
    // bit_ceil rounds up to a power of two: 5 gives 8, 8 stays 8 and 1 stays 1.
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n)));
}

bool frames_divide_evenly(int32_t a, int32_t b, int32_t c) {
    if (b == 0) return false;
    // The 64-bit product keeps, for example, a = c = 65536 (product 2^32) exact. The b == 0 check
    // above avoids the undefined % 0. A negative operand can change the remainder's sign but not
    // whether it is zero.
    return (static_cast<int64_t>(a) * c) % b == 0;
}

}  // namespace velmora
