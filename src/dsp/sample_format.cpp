#include "dsp/sample_format.h"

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

// Saturates v (a sample already scaled to the 16-bit range) in float, where NaN and infinities
// are harmless, so that the integer conversion that follows is always defined. NaN becomes 0.
inline float saturate_i16_range(float v) {
  if (std::isnan(v)) return 0.0f;
  if (v > 32767.0f) return 32767.0f;
  if (v < -32768.0f) return -32768.0f;
  return v;
}

// Rounds to nearest, ties to even (the default floating-point rounding mode).
inline int16_t round_to_i16(float x) {
  return static_cast<int16_t>(std::nearbyint(saturate_i16_range(x * i16_full_scale)));
}

// Truncates toward zero.
inline int16_t truncate_to_i16(float x) {
  return static_cast<int16_t>(saturate_i16_range(x * i16_full_scale));
}

}  // namespace

// ---- Element-wise conversions ----------------------------------------------------------------

void convert_i16_to_f32(const int16_t* src, float* dst, int32_t n) {
  if (nothing_to_do(n, src, dst)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]) * i16_inverse_full_scale;
}

void convert_f32_to_i16(const float* src, int16_t* dst, int32_t n) {
  if (nothing_to_do(n, src, dst)) return;
  for (int32_t i = 0; i < n; ++i) dst[i] = round_to_i16(src[i]);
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
  if (nothing_to_do(frames, src, dst)) return;
  float* left = dst;
  float* right = dst + frames;
  for (int32_t i = 0; i < frames; ++i) {
    left[i] = src[2 * i];
    right[i] = src[2 * i + 1];
  }
}

void deinterleave_stereo_f64(const double* src, float* dst, int32_t frames) {
  if (nothing_to_do(frames, src, dst)) return;
  float* left = dst;
  float* right = dst + frames;
  for (int32_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(src[2 * i]);
    right[i] = static_cast<float>(src[2 * i + 1]);
  }
}

void interleave_stereo_i16(const float* src, int16_t* dst, int32_t frames) {
  if (nothing_to_do(frames, src, dst)) return;
  const float* left = src;
  const float* right = src + frames;
  for (int32_t i = 0; i < frames; ++i) {
    dst[2 * i] = truncate_to_i16(left[i]);
    dst[2 * i + 1] = truncate_to_i16(right[i]);
  }
}

void interleave_stereo_f32(const float* src, float* dst, int32_t frames) {
  if (nothing_to_do(frames, src, dst)) return;
  const float* left = src;
  const float* right = src + frames;
  for (int32_t i = 0; i < frames; ++i) {
    dst[2 * i] = left[i];
    dst[2 * i + 1] = right[i];
  }
}

void interleave_stereo_f64(const float* src, double* dst, int32_t frames) {
  if (nothing_to_do(frames, src, dst)) return;
  const float* left = src;
  const float* right = src + frames;
  for (int32_t i = 0; i < frames; ++i) {
    dst[2 * i] = left[i];
    dst[2 * i + 1] = right[i];
  }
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
  if (planar == nullptr || ptrs == nullptr || frames < 0) return;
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
