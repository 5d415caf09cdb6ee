#pragma once
// Analysis half of the speech-enhancement model: for every 480-sample frame (10 ms at 48 kHz,
// taken every 240 samples) the windowed spectrum, kept back two frames for the synthesis, and the
// network's two inputs over the last three frames: ERB-band log energies with a running mean
// removed, and the lowest bins' complex values divided by a running magnitude.
// The rate is fixed at 48000 Hz. One thread at a time (the owning participant's input mutex).

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/vector_math.h"
#include "neural/nn_split_dft.h"

namespace velmora {

// 9.265 * ln(1 + f / 228.8455), computed in double.
float freq_to_erb(float frequency_hz);
// 228.8455 * (x - 1), x = powf(2.7182817, e / 9.265) with e / 9.265 rounded to float.
float erb_to_freq(float erb);
// v[i] = a + i * ((b - a) / (n - 1)), in float.
void fill_linspace(float a, float b, float* v, int32_t n);
// Decay of a running normalisation with time constant tau seconds at hop samples per frame,
// rounded to the fewest decimals (three or more) that keep it below 1: 0.995 for hop 240.
float compute_norm_alpha(float hop, float tau);
// history holds k rows of n values, oldest first: the new frame becomes the last row, all k rows
// are copied to out, then the rows move up one (the oldest is dropped).
void push_feature_frame(const float* frame, float* out, float* history, int32_t k, int32_t n);
// No caller in the library: the same for complex frames.
void push_complex_frame(const complex_f32* frame, complex_f32* out, complex_f32* history, int32_t k,
                        int32_t n);

class nn_feature_extractor {
public:
    // The model passes 480.0, 240.0, 32, 96, 3. The window length must be 15 times a power of two.
    nn_feature_extractor(float window_length, float hop, int32_t nb_erb, int32_t nb_df,
                         int32_t ctx);
    nn_feature_extractor(const nn_feature_extractor&) = delete;
    nn_feature_extractor& operator=(const nn_feature_extractor&) = delete;

    // frame: N samples (not modified).
    // erb_features: ctx rows of nb_erb values, oldest first (the last row is this frame).
    // complex_features: ctx rows of nb_df real parts, then ctx rows of nb_df imaginary parts.
    // spectrum: B = N/2 + 1 bins of the unnormalised spectrum of the frame two calls earlier
    // (zeros on the first two calls).
    void analyse(const float* frame, float* erb_features, float* complex_features,
                 complex_f32* spectrum);

    // Drops the spectra held back for the synthesis (the next two calls give zeros again, as
    // after construction). The feature rows and the running normalisations stay. Allocates
    // nothing.
    void forget_held_spectra();

    // The nb_erb band widths in bins, truncated to 16-bit integers; they sum to B.
    void get_erb_widths(int16_t* out) const;
    int32_t bins() const { return bins_; }
    float alpha() const { return alpha_; }
    float window_norm() const { return window_norm_; }
    const float* window() const { return window_.get(); }

private:
    void compute_erb_widths();
    void compute_dft(const float* frame);
    void compute_band_energies();
    void normalise_band_energies();
    void normalise_spectrum();

    // configuration
    int32_t size_, bins_, nb_erb_, nb_df_, ctx_;
    float alpha_, window_norm_;
    aligned_f32 window_;
    aligned_f32 erb_widths_;
    nn_split_dft dft_;
    // state carried between calls
    aligned_f32 mean_norm_;     // nb_erb
    aligned_f32 unit_norm_;     // nb_df
    aligned_f32 erb_history_;   // ctx * nb_erb
    aligned_f32 real_history_;  // ctx * nb_df
    aligned_f32 imag_history_;  // ctx * nb_df
    aligned_c32 spec_history_;  // ctx * bins
    // work memory
    aligned_c32 windowed_;    // N
    aligned_c32 spectrum_;    // N
    aligned_f32 energies_;    // nb_erb
    aligned_f32 magnitudes_;  // nb_df
    aligned_f32 real_;        // nb_df
    aligned_f32 imag_;        // nb_df
};

}  // namespace velmora
