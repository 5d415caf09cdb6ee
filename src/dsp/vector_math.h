// Vector-math layer: flat, stateless free functions over arrays of floats, complex floats,
// 16-bit integers and doubles. Every whole-buffer numeric loop of the library goes through here.
//
// Conventions shared by every function:
// - Counts are 32-bit signed element counts of the array's own type (complex elements for c32).
// - A count of zero or less, or a null array, leaves every output untouched and returns 0 where a
//   value is returned. Nothing here allocates (except the allocators), locks, logs or throws.
// - Out-of-place functions take distinct arrays unless the comment says "overlap-safe"; in-place
//   functions (`_inplace`) read and write one array.
// - Some argument orders differ from the obvious one and are part of the contract: the
//   subtractions compute the SECOND array minus the FIRST (`vector_sub_f32(a, b, dst)` is b - a).
// - Complex values are `complex_f32`: two floats, real part first, so an array of n complex values
//   is 2n consecutive floats (layout-compatible with fftwf_complex).
// - The hot kernels (`vector_add_product_c32`, `vector_add_product_pair_c32`, `vector_mul_c32`,
//   `vector_dot_product_f32`, `vector_tanh_f32`, `vector_fast_exp10_f32`, `vector_fast_log10_f32`,
//   `vector_sigmoid_f32`)
//   pick an AVX2/FMA variant at run time when the processor has one; see `select_vector_kernels`.
// - Every member of a family stays, called or not: the layer is a contract. Those that nothing in
//   the library calls close their section under "No caller in the library", the marker that
//   documented API the pipeline never calls carries in every folder.
#pragma once

#include <complex>
#include <cstdint>

namespace velmora {

using complex_f32 = std::complex<float>;

// ---- Run-time kernel selection ---------------------------------------------------------------

// Chooses the processor-specific variants of the hot kernels. Idempotent and thread-safe; the
// library's one-time initialisation calls it, and the first call of a hot kernel does it anyway.
void select_vector_kernels();
// Name of the active kernel set ("avx2" or "scalar"), selecting it first if needed.
const char* vector_kernels_name();

// ---- Memory, copying and filling -------------------------------------------------------------

// 64-byte-aligned blocks, contents undefined until written; NULL when n <= 0 or out of memory.
// Release only with free_aligned (NULL does nothing).
float* alloc_f32(int32_t n);
int16_t* alloc_i16(int32_t n);
complex_f32* alloc_c32(int32_t n);
void free_aligned(void* p);

void vector_copy_f32(const float* src, float* dst, int32_t n);
void vector_copy_i16(const int16_t* src, int16_t* dst, int32_t n);
void vector_move_f32(const float* src, float* dst, int32_t n);              // overlap-safe
void vector_move_c32(const complex_f32* src, complex_f32* dst, int32_t n);  // overlap-safe
void vector_fill_f32(float* dst, float value, int32_t n);
void vector_fill_c32(complex_f32* dst, complex_f32 value, int32_t n);
void vector_zero_f32(float* dst, int32_t n);
void vector_zero_f64(double* dst, int32_t n);
void vector_zero_i16(int16_t* dst, int32_t n);
void vector_zero_c32(complex_f32* dst, int32_t n);

// ---- Real arithmetic -------------------------------------------------------------------------

void vector_add_f32(const float* a, const float* b, float* dst, int32_t n);  // dst = a + b
void vector_add_inplace_f32(const float* src, float* src_dst, int32_t n);    // src_dst += src
void vector_add_const_inplace_f32(float* x, float c, int32_t n);             // x += c
void vector_sub_f32(const float* a, const float* b, float* dst, int32_t n);  // dst = b - a (!)
void vector_sub_inplace_f32(const float* src, float* src_dst, int32_t n);    // src_dst -= src
void vector_mul_f32(const float* a, const float* b, float* dst, int32_t n);  // dst = a * b
void vector_mul_inplace_f32(const float* src, float* src_dst, int32_t n);    // src_dst *= src
void vector_scale_f32(const float* src, float* dst, float c, int32_t n);     // dst = src * c
void vector_scale_inplace_f32(float* x, float c, int32_t n);                 // x *= c
// x = x * (1/c); c == 0 leaves x untouched.
void vector_div_const_inplace_f32(float* x, float c, int32_t n);
void vector_div_const_by_f32(const float* src, float* dst, float c, int32_t n);  // dst = c / src
void vector_add_scaled_f32(const float* src, float c, float* src_dst,
                           int32_t n);  // src_dst += src*c
// *out = sum of a[i]*b[i], accumulated in several partial sums. Hot kernel.
void vector_dot_product_f32(const float* a, const float* b, float* out, int32_t n);
// Mean and largest element; 0.0f when n <= 0 or src is null.
float vector_mean_f32(const float* src, int32_t n);
float vector_max_f32(const float* src, int32_t n);
// dst = max(a, b) element by element; a NaN in either operand is kept (peak detectors rely on it).
void vector_max_every_f32(const float* a, const float* b, float* dst, int32_t n);

// y[r] = dot(matrix row r, x) for a row-major rows x cols matrix; y must not alias matrix or x.
void matrix_vector_product_f32(const float* matrix, const float* x, float* y, int32_t rows,
                               int32_t cols);
// out[i] = dot(x, y + i) over n elements for each lag i < lags (y holds n + lags - 1 values); out
// must not alias x or y. Hot kernel, the one of matrix_vector_product_f32.
void vector_cross_correlation_f32(const float* x, const float* y, float* out, int32_t n,
                                  int32_t lags);

// No caller in the library: they complete the family.
void vector_sub_const_f32(const float* src, float* dst, float c, int32_t n);  // dst = src - c
void vector_sub_const_inplace_f32(float* x, float c, int32_t n);              // x -= c
void vector_div_f32(const float* a, const float* b, float* dst, int32_t n);   // dst = a / b
// dst = src * (1/c); c == 0 leaves dst untouched.
void vector_div_const_f32(const float* src, float* dst, float c, int32_t n);
// Smallest element; 0.0f when n <= 0 or src is null.
float vector_min_f32(const float* src, int32_t n);

// ---- Element-wise functions (f32) ------------------------------------------------------------

void vector_abs_f32(const float* src, float* dst, int32_t n);
void vector_log10_f32(const float* src, float* dst, int32_t n);  // log10(0) = -inf, negative NaN
void vector_log10_inplace_f32(float* x, int32_t n);
void vector_tanh_f32(const float* src, float* dst, int32_t n);  // hot kernel
// Hot kernels for per-block level and gain curves: 10^src and log10(src). The plain variants are
// libm's powf(10, x) and log10f; the vector ones work in double and stay within one unit in the
// last place of the correctly rounded float, so results may differ from vector_const_pow_f32 and
// vector_log10_f32 by that rounding. Edge values as log10f and powf: log10(0) = -inf,
// log10 of a negative number NaN, 10^x overflows to inf and underflows to 0, NaN stays NaN.
void vector_fast_exp10_f32(const float* src, float* dst, int32_t n);
// 1 / (1 + e^-src), hot kernel (the plain variant with expf, the vector one in double).
void vector_sigmoid_f32(const float* src, float* dst, int32_t n);
void vector_fast_log10_f32(const float* src, float* dst, int32_t n);
void vector_sincos_f32(const float* src, float* sin_dst, float* cos_dst, int32_t n);  // radians
void vector_const_pow_f32(const float* src, float* dst, float base, int32_t n);  // dst = base^src
// Symmetric Hann window in place: x[k] *= 0.5 - 0.5*cos(2*pi*k/(n-1)); both ends become 0.
// n < 3 leaves x untouched.
void vector_window_hann_inplace_f32(float* x, int32_t n);

// No caller in the library: they complete the family.
void vector_square_f32(const float* src, float* dst, int32_t n);
void vector_square_inplace_f32(float* x, int32_t n);
void vector_sqrt_inplace_f32(float* x, int32_t n);  // negative elements give NaN
void vector_pow_f32(const float* a, const float* b, float* dst, int32_t n);  // dst = a^b
void vector_const_pow_inplace_f32(float* x, float base, int32_t n);          // x = base^x

// ---- Complex arithmetic (c32) ----------------------------------------------------------------

void vector_sub_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n);
// src_dst *= src, full complex product, no conjugation.
void vector_mul_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n);
void vector_scale_c32(const complex_f32* src, complex_f32* dst, complex_f32 c, int32_t n);
void vector_scale_inplace_c32(complex_f32* x, complex_f32 c, int32_t n);
// src_dst = src_dst / src.
void vector_div_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n);
// src_dst += a * b (complex multiply-accumulate). Hot kernel.
void vector_add_product_c32(const complex_f32* a, const complex_f32* b, complex_f32* src_dst,
                            int32_t n);
// dst_a += a * g h and dst_b += b * g h: two signals through one filter scaled by the real gain g,
// which is read once. Each element is the one vector_add_product_c32 gives with the filter g h
// (g = 1 gives h exactly). dst_a and dst_b overlap neither each other nor the inputs. Hot kernel.
void vector_add_product_pair_c32(const complex_f32* a, const complex_f32* b, const complex_f32* h,
                                 float g, complex_f32* dst_a, complex_f32* dst_b, int32_t n);

// No caller in the library: they complete the family.
void vector_add_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
void vector_add_inplace_c32(const complex_f32* src, complex_f32* src_dst, int32_t n);
// dst = b - a (the second array minus the first).
void vector_sub_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
// dst = a * b, full complex product. Hot kernel.
void vector_mul_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
// dst = a / b; a zero divisor gives NaN in that element only.
void vector_div_c32(const complex_f32* a, const complex_f32* b, complex_f32* dst, int32_t n);
// dst = src / c; c == 0 leaves dst untouched.
void vector_div_const_c32(const complex_f32* src, complex_f32* dst, complex_f32 c, int32_t n);
void vector_div_const_inplace_c32(complex_f32* x, complex_f32 c, int32_t n);

// ---- Between real and complex ----------------------------------------------------------------

void vector_real_to_complex_f32(const float* re, const float* im, complex_f32* dst, int32_t n);
void vector_complex_to_real_c32(const complex_f32* src, float* re, float* im, int32_t n);
void vector_magnitude_c32(const complex_f32* src, float* dst, int32_t n);

// No caller in the library: they complete the family.
void vector_real_part_c32(const complex_f32* src, float* dst, int32_t n);
void vector_imag_part_c32(const complex_f32* src, float* dst, int32_t n);
void vector_magnitude_f32(const float* re, const float* im, float* dst, int32_t n);
void vector_phase_c32(const complex_f32* src, float* dst, int32_t n);  // atan2(im, re), radians
void vector_polar_to_complex_f32(const float* mag, const float* phase, complex_f32* dst, int32_t n);

// ---- Decibels and spectral composites --------------------------------------------------------

// Every element equal to (0, 0) (negative zeros included, NaN not) becomes (1e-7, 0), keeping later
// divisions and logarithms of the spectrum finite.
void replace_zeros_c32(complex_f32* x, int32_t n);
// Drops the first `shift` elements of an n-element buffer and zero-fills the end. shift >= n
// zeroes the buffer; shift <= 0 changes nothing.
void vector_shift_left_f32(float* buf, int32_t shift, int32_t n);

// No caller in the library: they complete the family.
void vector_abs_to_db_f32(const float* src, float* dst, int32_t n);              // 20*log10(|src|)
void vector_amplitude_to_db_f32(const float* src, float* dst, int32_t n);        // 20*log10(src)
void vector_magnitude_to_db_c32(const complex_f32* src, float* dst, int32_t n);  // 20*log10(|src|)
void vector_power_to_db_inplace_f32(float* x, int32_t n);                        // 10*log10(x)
void vector_db_to_amplitude_f32(const float* src, float* dst, int32_t n);        // 10^(src/20)
void vector_db_to_amplitude_inplace_f32(float* x, int32_t n);                    // 10^(x/20)
void vector_db_to_power_inplace_f32(float* x, int32_t n);                        // 10^(x/10)
// dst = 10*log10((re^2 + im^2) / (n*n)); a zero bin gives -inf.
void vector_power_spectrum_db_c32(const complex_f32* src, float* dst, int32_t n);
void vector_shift_left_c32(complex_f32* buf, int32_t shift, int32_t n);
// With bins [0, half) of an N-point spectrum filled (half = N/2 + 1), sets x[N-k] = conj(x[k]) for
// k = 1 .. N/2-1; bins 0 and N/2 stay as they are.
void mirror_half_spectrum_c32(complex_f32* x, int32_t half);

// ---- Scalar helpers --------------------------------------------------------------------------

float db_to_amplitude(float x);  // expf(x * 0.115129255f)
// n > 0 and a power of two.
bool is_power_of_two(int32_t n);
// Smallest power of two not below n; 0 for n <= 0 and for n > 2^30 (not representable).
int32_t next_power_of_two(int32_t n);

// No caller in the library: they complete the family.
float amplitude_to_db(float x);  // logf(x) * 8.685889f
// (a*c) mod b == 0, with the product in 64 bits; false when b == 0.
bool frames_divide_evenly(int32_t a, int32_t b, int32_t c);

}  // namespace velmora
