/*
 * Per frame, turns a kept spectrum, band gains and deep-filter coefficients into windowed time
 * samples. apply spreads the band gains over the bins and scales the spectrum. It then pushes the
 * low bins into a ring of past gained spectra, replaces those bins by the filtered sum and hands
 * the result to inverse_dft. The ring is the only state carried between frames, and
 * forget_held_spectra clears it.
 */
#include "neural/nn_deep_filter_synth.h"

#include <new>
#include <stdexcept>

namespace velmora {

namespace {

// Called from the initialiser of bins_, so invalid sizes throw before any buffer is allocated.
int32_t checked_bins(int32_t bins, const int16_t* erb_widths, int32_t nb_erb, int32_t nb_df,
                     int32_t order) {
    if (bins <= 0 || bins > nn_deep_filter_synth::half_spectrum || erb_widths == nullptr ||
        nb_erb <= 0 || nb_df <= 0 || nb_df > bins || order <= 0)
        throw std::invalid_argument(
            "nn_deep_filter_synth: invalid bin, band, filter or order size");
    int32_t total = 0;
    for (int32_t b = 0; b < nb_erb; ++b) {
        if (erb_widths[b] < 0)
            throw std::invalid_argument("nn_deep_filter_synth: negative band width");
        total += erb_widths[b];
    }
    // A smaller sum is accepted and leaves the top bins outside every band.
    if (total > bins)
        throw std::invalid_argument("nn_deep_filter_synth: band widths exceed the bins");
    return bins;
}

}  // namespace

nn_deep_filter_synth::nn_deep_filter_synth(int32_t bins, const int16_t* erb_widths, int32_t nb_erb,
                                           int32_t nb_df, int32_t order)
    : bins_(checked_bins(bins, erb_widths, nb_erb, nb_df, order)),
      nb_erb_(nb_erb),
      nb_df_(nb_df),
      order_(order),
      dft_(transform_size) {
    erb_widths_.reset(alloc_i16(nb_erb));
    if (!erb_widths_) throw std::bad_alloc();
    vector_copy_i16(erb_widths, erb_widths_.get(), nb_erb);
    window_ = make_aligned_f32(transform_size);
    make_vorbis_window(window_.get(), transform_size);
    history_ = make_aligned_c32(order * nb_df);
    vector_zero_c32(history_.get(), order * nb_df);
    gains_ = make_aligned_f32(bins);
    // Bins beyond the bands (none when the widths sum to bins) keep a gain of 0.
    vector_zero_f32(gains_.get(), bins);
    full_ = make_aligned_c32(transform_size);
    accumulator_ = make_aligned_c32(transform_size);
}

void nn_deep_filter_synth::forget_held_spectra() {
    vector_zero_c32(history_.get(), order_ * nb_df_);
}

void nn_deep_filter_synth::apply(float* output, complex_f32* spectrum, const float* erb_gains,
                                 const complex_f32* df_coefs) {
    int32_t bin = 0;
    for (int32_t b = 0; b < nb_erb_; ++b) {
        // Band b covers erb_widths_[b] consecutive bins starting where band b - 1 ended. A width
        // of 0 fills nothing.
        vector_fill_f32(gains_.get() + bin, erb_gains[b], erb_widths_[b]);
        bin += erb_widths_[b];
    }
    for (int32_t k = 0; k < bins_; ++k)
        spectrum[k] = complex_f32(spectrum[k].real() * gains_[k], spectrum[k].imag() * gains_[k]);

    // The ring moves one slot towards index 0 and drops the oldest frame. For order 5 and 96 bins,
    // 384 values move down through overlapping memory, and slot 4 at offset 384 takes this frame.
    vector_move_c32(history_.get() + nb_df_, history_.get(), (order_ - 1) * nb_df_);
    // Copied as 2 * nb_df floats, since a complex_f32 is laid out as its real part followed by its
    // imaginary part.
    vector_copy_f32(reinterpret_cast<const float*>(spectrum),
                    reinterpret_cast<float*>(history_.get() + (order_ - 1) * nb_df_), 2 * nb_df_);

    // Each low bin becomes the sum over the taps, oldest first, of coefficient times gained bin.
    vector_zero_c32(spectrum, nb_df_);
    for (int32_t tap = 0; tap < order_; ++tap)
        vector_add_product_c32(df_coefs + tap * nb_df_, history_.get() + tap * nb_df_, spectrum,
                               nb_df_);

    inverse_dft(spectrum, output, bins_);
}

void nn_deep_filter_synth::inverse_dft(complex_f32* spectrum, float* output, int32_t bins) {
    constexpr int32_t n = transform_size;
    // Re(sum_k H[k] e^(+j..)) = Re(sum_k conj(H[k]) e^(-j..)): the forward transform of conj(H).
    vector_zero_c32(full_.get(), n);
    for (int32_t k = 0; k < bins && k < half_spectrum; ++k) {
        spectrum[k] = std::conj(spectrum[k]);
        full_[k] = spectrum[k];
    }
    // Bins 1 to 239 are mirrored to 479 down to 241 as conj(conj(X[k])) = X[k]. Bins 0 and 240
    // have no mirror.
    for (int32_t k = 1; k < half_spectrum - 1 && k < bins; ++k)
        full_[n - k] = std::conj(spectrum[k]);
    dft_.forward(full_.get(), accumulator_.get());
    // Only the real part is kept; for a Hermitian input the imaginary part is zero up to rounding.
    for (int32_t i = 0; i < n; ++i) output[i] = accumulator_[i].real() * window_[i];
}

}  // namespace velmora
