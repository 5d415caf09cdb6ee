/*
 * Denoises one talker frame by frame. The analyser high-passes the input and builds the spectra
 * and features. The network turns the features into 22 band gains and a voice probability. A pitch
 * comb filter and the gains then reshape the spectrum, and an inverse transform with windowed
 * overlap-add rebuilds 480 output samples. previous_gains_ carries across frames to limit how fast
 * gains fall, and overlap_ carries the second half of each synthesis window into the next call. On
 * frames the analyser rejects, the network and filter are skipped and the spectrum is
 * resynthesised without gains.
 */
#include "denoise/denoiser_core.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Gains may fall by at most this factor per frame (about -4.4 dB each 10 ms).
constexpr float gain_decay = 0.6f;

// Recurrent states and the overlap decay towards zero; flush denormals while a frame runs.
class denormal_guard {
public:
#if defined(__SSE__)
    // Saves the MXCSR control word and restores it on destruction, so the flush mode holds on this
    // thread only while a frame runs.
    denormal_guard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ | DAZ
    ~denormal_guard() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#endif
};

}  // namespace

denoiser_core::denoiser_core(const denoiser_weights& weights, denoiser_matvec matvec)
    : network_(weights, matvec),
      synthesis_fft_(denoise_window_size),
      gains_(make_zeroed_f32(denoise_band_count)),
      previous_gains_(make_zeroed_f32(denoise_band_count)),
      bin_values_(make_zeroed_f32(denoise_bin_count)),
      synthesis_in_(make_zeroed_c32(denoise_bin_count)),
      time_(make_zeroed_f32(denoise_window_size)),
      overlap_(make_zeroed_f32(denoise_frame_size)) {}

void denoiser_core::prepare_plans() { frame_analyser::prepare_plans(); }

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
        // If the correlation exceeds the gain, the band is filtered fully. Otherwise r rises with
        // c² and falls with g². Example: c = 0.5, g = 0.8 gives 0.09 / 0.481 ≈ 0.187, and the
        // square root is about 0.43.
        if (correlation[b] > gains_[b]) {
            r = 1.0f;
        } else {
            const float c2 = correlation[b] * correlation[b];
            const float g2 = gains_[b] * gains_[b];
            r = c2 * (1.0f - g2) / (0.001f + g2 * (1.0f - c2));
        }
        r = std::sqrt(std::clamp(r, 0.0f, 1.0f));
        // The amplitude ratio brings the lagged spectrum to the current band's level before the
        // strength is applied.
        strength[b] = r * std::sqrt(energy[b] / (1e-8f + pitch_energy[b]));
    }
    // No pitch spectrum is added above the top edge.
    interpolate_band_values(strength, 0.0f, bin_values_.get());
    for (int k = 0; k < denoise_bin_count; ++k) {
        spectrum[2 * k] += bin_values_[k] * pitch[2 * k];
        spectrum[2 * k + 1] += bin_values_[k] * pitch[2 * k + 1];
    }
    float filtered_energy[denoise_band_count];
    compute_band_energy(spectrum, filtered_energy);
    float norm[denoise_band_count];
    for (int b = 0; b < denoise_band_count; ++b)
        norm[b] = std::sqrt(energy[b] / (1e-8f + filtered_energy[b]));
    interpolate_band_values(norm, 1.0f, bin_values_.get());
    for (int k = 0; k < denoise_bin_count; ++k) {
        spectrum[2 * k] *= bin_values_[k];
        spectrum[2 * k + 1] *= bin_values_[k];
    }
}

// The network's recurrent states are left alone. Zeroing previous_gains_ lifts the fall limit for
// the next frame.
void denoiser_core::forget_held_audio() {
    analyser_.forget_held_audio();
    vector_zero_f32(gains_.get(), denoise_band_count);
    vector_zero_f32(previous_gains_.get(), denoise_band_count);
    vector_zero_f32(overlap_.get(), denoise_frame_size);
}

float denoiser_core::process_frame(float* out, const float* in) {
    denormal_guard guard;
    // Returns false for frames whose band energies are too low. Those frames keep the network's
    // state and previous_gains_ untouched.
    const bool voiced_or_noisy = analyser_.analyse(in);
    float* spectrum = analyser_.spectrum();
    float voice = 0.0f;
    if (voiced_or_noisy) {
        voice = network_.process(analyser_.features(), gains_.get());
        apply_pitch_filter(spectrum);
        for (int b = 0; b < denoise_band_count; ++b) {
            // A gain can fall to no less than 0.6 of the last frame's value. Example: a previous
            // gain of 0.9 floors this frame's gain at 0.54. The pitch filter above used the
            // network's raw gains, before this limit.
            gains_[b] = std::max(gains_[b], gain_decay * previous_gains_[b]);
            previous_gains_[b] = gains_[b];
        }
        interpolate_band_values(gains_.get(), 0.0f, bin_values_.get());
        for (int k = 0; k < denoise_bin_count; ++k) {
            spectrum[2 * k] *= bin_values_[k];
            spectrum[2 * k + 1] *= bin_values_[k];
        }
    }
    // Copying keeps the analyser's spectrum intact for readers of analyser().
    std::copy(spectrum, spectrum + 2 * denoise_bin_count,
              reinterpret_cast<float*>(synthesis_in_.get()));
    // No scaling is applied here because the analyser's forward transform already divided by 960.
    synthesis_fft_.inverse_unscaled(synthesis_in_.get(), time_.get());
    const float* window = analyser_.window();
    // The synthesis window is the analysis window. Its squares overlapping by half sum to 1, so
    // overlap-add restores unity gain.
    for (int i = 0; i < denoise_window_size; ++i) time_[i] *= window[i];
    // out may alias in, since analyse has already consumed in.
    for (int i = 0; i < denoise_frame_size; ++i) out[i] = time_[i] + overlap_[i];
    std::copy(time_.get() + denoise_frame_size, time_.get() + denoise_window_size, overlap_.get());
    return voice;
}

}  // namespace velmora
