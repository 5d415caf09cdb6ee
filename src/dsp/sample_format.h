// Host sample formats and the conversions between host buffers and the library's internal blocks
// (planar 32-bit floats, full scale 1.0).
//
// The 16-bit paths are deliberately asymmetric, and callers rely on it:
// - planar input scales by exactly 2^-15; interleaved input by 3.0518e-5 (about 14 ppm louder);
// - planar output rounds to nearest (ties to even) and saturates; interleaved output truncates
//   toward zero and saturates.
// Float-to-16-bit conversions saturate in float before converting: NaN becomes 0, +inf 32767 and
// -inf -32768 on both paths.
//
// Element-wise conversions take an element count (frames x channels); the stereo loops take a
// frame count and always handle two channels, the planar side holding the left block first.
// A count of zero or less, or a null array, writes nothing.
#pragma once

#include <cstdint>

namespace velmora {

// Element type of a host buffer.
enum class sample_format : int32_t {
    i16 = 0,  // 16-bit signed integers, full scale 32768
    f32 = 1,  // 32-bit floats, full scale 1.0
    f64 = 2,  // 64-bit floats, full scale 1.0
};

// Whether format is one of the three above (a value made by a cast may be none).
constexpr bool is_sample_format(sample_format format) {
    return format == sample_format::i16 || format == sample_format::f32 ||
           format == sample_format::f64;
}

// The float nearest to 3.0518e-5 (not exactly 2^-15): the 16-bit range scaling of the
// interleaved input path and of scale_from_i16_range.
inline constexpr float i16_range_inverse = 3.0518e-5f;

// ---- Element-wise conversions ----------------------------------------------------------------

void convert_i16_to_f32(const int16_t* src, float* dst, int32_t n);  // src / 32768 exactly
// src * 32768 rounded to nearest (ties to even), saturated to -32768 .. 32767.
void convert_f32_to_i16(const float* src, int16_t* dst, int32_t n);
void convert_f32_to_f64(const float* src, double* dst, int32_t n);  // exact widening
void convert_f64_to_f32(const double* src, float* dst, int32_t n);  // round to nearest float
void scale_to_i16_range(float* x, int32_t n);    // x *= 32768; the samples stay floats
void scale_from_i16_range(float* x, int32_t n);  // x *= 3.0518e-5

// ---- Stereo interleave and de-interleave -----------------------------------------------------

// dst[i] = src[2i] * 3.0518e-5, dst[frames + i] = src[2i + 1] * 3.0518e-5.
void deinterleave_stereo_i16(const int16_t* src, float* dst, int32_t frames);
void deinterleave_stereo_f32(const float* src, float* dst, int32_t frames);
void deinterleave_stereo_f64(const double* src, float* dst, int32_t frames);
// dst[2i] = S(src[i]), dst[2i + 1] = S(src[frames + i]); S multiplies by 32768 in float,
// truncates toward zero and saturates.
void interleave_stereo_i16(const float* src, int16_t* dst, int32_t frames);
void interleave_stereo_f32(const float* src, float* dst, int32_t frames);
void interleave_stereo_f64(const float* src, double* dst, int32_t frames);

// ---- Channel layout on a planar block --------------------------------------------------------

// buf[i] = (buf[i] + buf[frames + i]) * gain for i < frames (add, then multiply); the second
// block is left as it was.
void downmix_to_mono(float* buf, float gain, int32_t frames);
// Copies block 0 into block 1, then multiplies all 2*frames samples by gain.
void upmix_to_stereo(float* buf, float gain, int32_t frames);
// ptrs[j] = planar + j*frames for j < channels.
void make_channel_pointers(float* planar, float** ptrs, int32_t frames, int32_t channels);
// Copies frames floats from ptrs[j] into block j of planar, for j < channels.
void copy_channels_to_planar(const float* const* ptrs, float* planar, int32_t frames,
                             int32_t channels);

}  // namespace velmora
