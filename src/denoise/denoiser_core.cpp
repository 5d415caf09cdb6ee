#include "denoise/denoiser_core.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/aligned_buffer.h"
#include "dsp/fft_plans.h"
#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Gains may fall by at most this factor per frame (about -4.4 dB each 10 ms).
constexpr float gain_decay = 0.6f;

// Recurrent states and the overlap decay towards zero; flush denormals while a frame runs.
class denormal_guard {
 public:
#if defined(__SSE__)
  denormal_guard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ | DAZ
  ~denormal_guard() { _mm_setcsr(saved_); }

 private:
  unsigned int saved_;
#endif
};

}  // namespace

denoiser_core::denoiser_core(const denoiser_weights& weights, denoiser_matvec matvec)
    : network_(weights, matvec) {
  // Every block is taken before any is kept, so a failed allocation leaves nothing behind.
  aligned_f32 gains = make_aligned_f32(denoise_band_count);
  aligned_f32 previous_gains = make_aligned_f32(denoise_band_count);
  aligned_f32 bin_values = make_aligned_f32(denoise_bin_count);
  aligned_f32 synthesis_in = make_aligned_f32(2 * denoise_bin_count);
  aligned_f32 time = make_aligned_f32(denoise_window_size);
  aligned_f32 overlap = make_aligned_f32(denoise_frame_size);
  inverse_plan_ = shared_fft_plan(fft_shape::real_inverse, denoise_window_size);
  gains_ = gains.release();
  previous_gains_ = previous_gains.release();
  bin_values_ = bin_values.release();
  synthesis_in_ = synthesis_in.release();
  time_ = time.release();
  overlap_ = overlap.release();
  std::fill(gains_, gains_ + denoise_band_count, 0.0f);
  std::fill(previous_gains_, previous_gains_ + denoise_band_count, 0.0f);
  std::fill(bin_values_, bin_values_ + denoise_bin_count, 0.0f);
  std::fill(synthesis_in_, synthesis_in_ + 2 * denoise_bin_count, 0.0f);
  std::fill(time_, time_ + denoise_window_size, 0.0f);
  std::fill(overlap_, overlap_ + denoise_frame_size, 0.0f);
}

void denoiser_core::prepare_plans() {
  frame_analyser::prepare_plans();
  shared_fft_plan(fft_shape::real_inverse, denoise_window_size);
}

denoiser_core::~denoiser_core() {
  free_aligned(gains_);
  free_aligned(previous_gains_);
  free_aligned(bin_values_);
  free_aligned(synthesis_in_);
  free_aligned(time_);
  free_aligned(overlap_);
}

// Mixes the pitch-lagged spectrum into each band in proportion to how much more periodic the
// band is than its gain alone would keep (comb filtering between harmonics), then restores the
// band energies.
void denoiser_core::apply_pitch_filter(float* spectrum) {
  const float* pitch = analyser_.pitch_spectrum();
  const float* energy = analyser_.band_energy();
  const float* pitch_energy = analyser_.pitch_band_energy();
  const float* correlation = analyser_.pitch_correlation();
  float strength[denoise_band_count];
  for (int b = 0; b < denoise_band_count; ++b) {
    float r;
    if (correlation[b] > gains_[b]) {
      r = 1.0f;
    } else {
      const float c2 = correlation[b] * correlation[b];
      const float g2 = gains_[b] * gains_[b];
      r = c2 * (1.0f - g2) / (0.001f + g2 * (1.0f - c2));
    }
    r = std::sqrt(std::clamp(r, 0.0f, 1.0f));
    strength[b] = r * std::sqrt(energy[b] / (1e-8f + pitch_energy[b]));
  }
  interpolate_band_values(strength, 0.0f, bin_values_);
  for (int k = 0; k < denoise_bin_count; ++k) {
    spectrum[2 * k] += bin_values_[k] * pitch[2 * k];
    spectrum[2 * k + 1] += bin_values_[k] * pitch[2 * k + 1];
  }
  float filtered_energy[denoise_band_count];
  compute_band_energy(spectrum, filtered_energy);
  float norm[denoise_band_count];
  for (int b = 0; b < denoise_band_count; ++b) norm[b] = std::sqrt(energy[b] / (1e-8f + filtered_energy[b]));
  interpolate_band_values(norm, 1.0f, bin_values_);
  for (int k = 0; k < denoise_bin_count; ++k) {
    spectrum[2 * k] *= bin_values_[k];
    spectrum[2 * k + 1] *= bin_values_[k];
  }
}

float denoiser_core::process_frame(float* out, const float* in) {
  denormal_guard guard;
  const bool voiced_or_noisy = analyser_.analyse(in);
  float* spectrum = analyser_.spectrum();
  float voice = 0.0f;
  if (voiced_or_noisy) {
    voice = network_.process(analyser_.features(), gains_);
    apply_pitch_filter(spectrum);
    for (int b = 0; b < denoise_band_count; ++b) {
      gains_[b] = std::max(gains_[b], gain_decay * previous_gains_[b]);
      previous_gains_[b] = gains_[b];
    }
    interpolate_band_values(gains_, 0.0f, bin_values_);
    for (int k = 0; k < denoise_bin_count; ++k) {
      spectrum[2 * k] *= bin_values_[k];
      spectrum[2 * k + 1] *= bin_values_[k];
    }
  }
  std::copy(spectrum, spectrum + 2 * denoise_bin_count, synthesis_in_);
  fftwf_execute_dft_c2r(inverse_plan_, reinterpret_cast<fftwf_complex*>(synthesis_in_),
                        time_);
  const float* window = analyser_.window();
  for (int i = 0; i < denoise_window_size; ++i) time_[i] *= window[i];
  for (int i = 0; i < denoise_frame_size; ++i) out[i] = time_[i] + overlap_[i];
  std::copy(time_ + denoise_frame_size, time_ + denoise_window_size, overlap_);
  return voice;
}

}  // namespace velmora
