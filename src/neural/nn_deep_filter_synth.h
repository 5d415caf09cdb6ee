#pragma once
// Synthesis half of the speech-enhancement model: the 32 ERB-band gains scale every bin of the
// spectrum held back by the feature extractor, a complex 5-tap deep filter over the gained spectra
// of this and the four previous frames replaces the lowest 96 bins, and an unnormalised inverse
// 480-point transform times the `vorbis_window` gives 480 samples for overlap-add.
// One thread at a time (the owning participant's input mutex).

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/vector_math.h"
#include "neural/nn_split_dft.h"

namespace velmora {

class nn_deep_filter_synth {
public:
    static constexpr int32_t transform_size = 480;
    static constexpr int32_t half_spectrum = transform_size / 2 + 1;

    // bins: spectrum length the gains scale (241); erb_widths: nb_erb band widths in bins, summing
    // to at most bins; order: deep-filter taps. Invalid sizes throw std::invalid_argument.
    nn_deep_filter_synth(int32_t bins, const int16_t* erb_widths, int32_t nb_erb, int32_t nb_df,
                         int32_t order);
    nn_deep_filter_synth(const nn_deep_filter_synth&) = delete;
    nn_deep_filter_synth& operator=(const nn_deep_filter_synth&) = delete;

    // output: 480 samples; spectrum: 241 bins, used as work space (left gained, filtered and
    // conjugated); erb_gains: nb_erb values; df_coefs: [order][nb_df] complex values, tap 0 the
    // oldest frame, tap order - 1 the current one.
    void apply(float* output, complex_f32* spectrum, const float* erb_gains,
               const complex_f32* df_coefs);

    // Drops the gained spectra of the previous frames that the deep filter reaches back to, as
    // after construction. Allocates nothing.
    void forget_held_spectra();

    // output[n] = w[n] * sum_k Re(H[k] e^(+j 2 pi k n / 480)), H the Hermitian extension of bins
    // 0 .. 240 (H[480 - k] = conj(X[k])): the inverse DFT times 480, windowed. Conjugates X in
    // place.
    void inverse_dft(complex_f32* spectrum, float* output, int32_t bins);

private:
    // configuration
    int32_t bins_, nb_erb_, nb_df_, order_;
    std::unique_ptr<int16_t[], aligned_deleter> erb_widths_;
    aligned_f32 window_;
    nn_split_dft dft_;
    // state: gained spectra of the last `order` frames, [order][nb_df], slot 0 the oldest
    aligned_c32 history_;
    // work memory
    aligned_f32 gains_;        // bins
    aligned_c32 full_;         // 480
    aligned_c32 accumulator_;  // 480
};

}  // namespace velmora
