#include "dsp/sample_format.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr float i16_full_scale = 32768.0f;
constexpr float i16_inverse_full_scale = 1.0f / 32768.0f;  // exactly 2^-15

template <typename... Pointers>
inline bool nothing_to_do(int32_t n, const Pointers*... arrays) {
    return n <= 0 || ((arrays == nullptr) || ...);
}

// The 16-bit output paths convert four samples at a time with SSE2 (baseline on x86-64): scale by
// 32768, turn NaN into 0, saturate in float, where NaN and infinities are harmless, and only then
// convert, so the integer conversion is always defined. Rounding follows the floating-point
// rounding mode, which the library leaves at its default, to nearest with ties to even.
enum class i16_rounding { nearest_even, toward_zero };

template <i16_rounding rounding>
inline __m128i to_i16_range(__m128 x) {
    __m128 v = _mm_mul_ps(x, _mm_set1_ps(i16_full_scale));
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> +0
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return rounding == i16_rounding::nearest_even ? _mm_cvtps_epi32(v) : _mm_cvttps_epi32(v);
}

// One sample through the same arithmetic (used for the last n % 4 samples).
template <i16_rounding rounding>
inline int16_t to_i16(float x) {
    return static_cast<int16_t>(_mm_cvtsi128_si32(to_i16_range<rounding>(_mm_set_ss(x))));
}

// The float and double host paths differ only in the element type: no scaling, one rounding to
// float on the way in, exact widening on the way out.
template <typename Host>
void deinterleave_stereo_floating(const Host* src, float* dst, int32_t frames) {
    if (nothing_to_do(frames, src, dst)) return;
    float* left = dst;
    float* right = dst + frames;
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(src[2 * i]);
        right[i] = static_cast<float>(src[2 * i + 1]);
    }
}

template <typename Host>
void interleave_stereo_floating(const float* src, Host* dst, int32_t frames) {
    if (nothing_to_do(frames, src, dst)) return;
    const float* left = src;
    const float* right = src + frames;
    for (int32_t i = 0; i < frames; ++i) {
        dst[2 * i] = static_cast<Host>(left[i]);
        dst[2 * i + 1] = static_cast<Host>(right[i]);
    }
}

}  // namespace

// ---- Element-wise conversions ----------------------------------------------------------------

void convert_i16_to_f32(const int16_t* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * i16_inverse_full_scale;
}

void convert_f32_to_i16(const float* src, int16_t* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    constexpr auto mode = i16_rounding::nearest_even;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i lo = to_i16_range<mode>(_mm_loadu_ps(src + i));
        const __m128i hi = to_i16_range<mode>(_mm_loadu_ps(src + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
    for (; i < n; ++i) dst[i] = to_i16<mode>(src[i]);
}

void convert_f32_to_f64(const float* src, double* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

void convert_f64_to_f32(const double* src, float* dst, int32_t n) {
    if (nothing_to_do(n, src, dst)) return;
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

void scale_to_i16_range(float* x, int32_t n) { vector_scale_inplace_f32(x, i16_full_scale, n); }

void scale_from_i16_range(float* x, int32_t n) {
    vector_scale_inplace_f32(x, i16_range_inverse, n);
}

// ---- Stereo interleave and de-interleave -----------------------------------------------------

void deinterleave_stereo_i16(const int16_t* src, float* dst, int32_t frames) {
    if (nothing_to_do(frames, src, dst)) return;
    float* left = dst;
    float* right = dst + frames;
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(src[2 * i]) * i16_range_inverse;
        right[i] = static_cast<float>(src[2 * i + 1]) * i16_range_inverse;
    }
}

void deinterleave_stereo_f32(const float* src, float* dst, int32_t frames) {
    deinterleave_stereo_floating(src, dst, frames);
}

void deinterleave_stereo_f64(const double* src, float* dst, int32_t frames) {
    deinterleave_stereo_floating(src, dst, frames);
}

void interleave_stereo_i16(const float* src, int16_t* dst, int32_t frames) {
    if (nothing_to_do(frames, src, dst)) return;
    const float* left = src;
    const float* right = src + frames;
    constexpr auto mode = i16_rounding::toward_zero;
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = to_i16_range<mode>(_mm_loadu_ps(left + i));
        const __m128i r = to_i16_range<mode>(_mm_loadu_ps(right + i));
        // L0 R0 L1 R1 | L2 R2 L3 R3, packed to 16 bits in that order.
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), pairs);
    }
    for (; i < frames; ++i) {
        dst[2 * i] = to_i16<mode>(left[i]);
        dst[2 * i + 1] = to_i16<mode>(right[i]);
    }
}

void interleave_stereo_f32(const float* src, float* dst, int32_t frames) {
    interleave_stereo_floating(src, dst, frames);
}

void interleave_stereo_f64(const float* src, double* dst, int32_t frames) {
    interleave_stereo_floating(src, dst, frames);
}

// ---- Channel layout on a planar block --------------------------------------------------------

void downmix_to_mono(float* buf, float gain, int32_t frames) {
    if (nothing_to_do(frames, buf)) return;
    for (int32_t i = 0; i < frames; ++i) buf[i] = (buf[i] + buf[frames + i]) * gain;
}

void upmix_to_stereo(float* buf, float gain, int32_t frames) {
    if (nothing_to_do(frames, buf)) return;
    std::memcpy(buf + frames, buf, static_cast<size_t>(frames) * sizeof(float));
    for (int32_t i = 0; i < 2 * frames; ++i) buf[i] *= gain;
}

void make_channel_pointers(float* planar, float** ptrs, int32_t frames, int32_t channels) {
    if (nothing_to_do(frames, planar, ptrs)) return;
    for (int32_t j = 0; j < channels; ++j) ptrs[j] = planar + static_cast<size_t>(j) * frames;
}

void copy_channels_to_planar(const float* const* ptrs, float* planar, int32_t frames,
                             int32_t channels) {
    if (nothing_to_do(frames, ptrs, planar)) return;
    for (int32_t j = 0; j < channels; ++j) {
        vector_copy_f32(ptrs[j], planar + static_cast<size_t>(j) * frames, frames);
    }
}

}  // namespace velmora
