/*
 * Turns each frame into the model's inputs. compute_dft windows the frame and takes an N-point
 * transform scaled by window_norm_. analyse then parks that raw spectrum in a ring of ctx rows, so
 * that it comes back ctx - 1 calls later. It takes band energies in dB from that spectrum before
 * normalise_spectrum divides the low bins in place. Both normalisations are running means that
 * decay by alpha_ per call. The band widths are fixed at construction and decide which bins each
 * energy sums.
 */
#include "neural/nn_feature_extractor.h"

#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {
constexpr float sample_rate_hz = 48000.0f;
constexpr float top_frequency_hz = 24000.0f;
}  // namespace

float freq_to_erb(float frequency_hz) {
    return static_cast<float>(9.265 * std::log(1.0 + static_cast<double>(frequency_hz) / 228.8455));
}

float erb_to_freq(float erb) {
    const float exponent = static_cast<float>(static_cast<double>(erb) / 9.265);
    float x = 0.0f;
    vector_const_pow_f32(&exponent, &x, 2.7182817f, 1);
    return static_cast<float>(228.8455 * (static_cast<double>(x) - 1.0));
}

void fill_linspace(float a, float b, float* v, int32_t n) {
    const float step = n > 1 ? (b - a) / static_cast<float>(n - 1) : 0.0f;
    for (int32_t i = 0; i < n; ++i) v[i] = a + static_cast<float>(i) * step;
}

float compute_norm_alpha(float hop, float tau) {
    // The per-frame decay is e^(-hop/48000/tau). For hop 240 and tau 1 it is e^-0.005 = 0.99501,
    // which the loop rounds at three decimals to 0.995 and stops. Only an x so close to 1 that
    // rounding gives 1.0 goes on to more decimals.
    const float x = powf(2.7182817f, -(hop / sample_rate_hz) / tau);
    float r = x;
    for (int32_t k = 3; k < 40; ++k) {
        const float scale = static_cast<float>(std::pow(10.0, k));
        r = roundf(x * scale) / scale;
        if (r < 1.0f) break;
    }
    return r;
}

void push_feature_frame(const float* frame, float* out, float* history, int32_t k, int32_t n) {
    // With k = 3 and rows h0, h1, h2, out gets h0, h1, frame, and history becomes h1, frame,
    // frame. The last row stays stale until the next call overwrites it.
    vector_copy_f32(frame, history + (k - 1) * n, n);
    vector_copy_f32(history, out, k * n);
    vector_move_f32(history + n, history, (k - 1) * n);
}

void push_complex_frame(const complex_f32* frame, complex_f32* out, complex_f32* history, int32_t k,
                        int32_t n) {
    vector_move_c32(frame, history + (k - 1) * n, n);
    vector_move_c32(history, out, k * n);
    vector_move_c32(history + n, history, (k - 1) * n);
}

namespace {

float checked_window_length(float window_length, float hop, int32_t nb_erb, int32_t nb_df,
                            int32_t ctx) {
    // This runs in the initialiser list before dft_ is built, so bad counts throw first. The
    // negated test also rejects a NaN hop, and nb_df may not exceed the N/2 + 1 bins.
    if (!(hop > 0.0f) || nb_erb <= 0 || ctx <= 0 || nb_df <= 0 ||
        nb_df > static_cast<int32_t>(window_length / 2.0f + 1.0f))
        throw std::invalid_argument(
            "nn_feature_extractor: invalid hop, band, bin or context count");
    return window_length;  // the transform checks the length itself
}

}  // namespace

nn_feature_extractor::nn_feature_extractor(float window_length, float hop, int32_t nb_erb,
                                           int32_t nb_df, int32_t ctx)
    : size_(static_cast<int32_t>(window_length)),
      bins_(static_cast<int32_t>(window_length / 2.0f + 1.0f)),
      nb_erb_(nb_erb),
      nb_df_(nb_df),
      ctx_(ctx),
      dft_(static_cast<int32_t>(checked_window_length(window_length, hop, nb_erb, nb_df, ctx))) {
    window_ = make_aligned_f32(size_);
    erb_widths_ = make_aligned_f32(nb_erb);
    mean_norm_ = make_aligned_f32(nb_erb);
    unit_norm_ = make_aligned_f32(nb_df);
    erb_history_ = make_aligned_f32(ctx * nb_erb);
    real_history_ = make_aligned_f32(ctx * nb_df);
    imag_history_ = make_aligned_f32(ctx * nb_df);
    spec_history_ = make_aligned_c32(ctx * bins_);
    windowed_ = make_aligned_c32(size_);
    spectrum_ = make_aligned_c32(size_);
    energies_ = make_aligned_f32(nb_erb);
    magnitudes_ = make_aligned_f32(nb_df);
    real_ = make_aligned_f32(nb_df);
    imag_ = make_aligned_f32(nb_df);
    vector_zero_c32(windowed_.get(), size_);

    make_vorbis_window(window_.get(), size_);
    double sum_squares = 0.0;
    for (int32_t i = 0; i < size_; ++i) sum_squares += static_cast<double>(window_[i]) * window_[i];
    // The window's squares sum to about N/2, so for 480 and 240 the factor is about (1/240) * 240
    // / 480 = 1/480.
    window_norm_ = (1.0f / static_cast<float>(sum_squares)) * hop / window_length;

    fill_linspace(-60.0f, -90.0f, mean_norm_.get(), nb_erb);
    vector_zero_f32(erb_history_.get(), ctx * nb_erb);
    alpha_ = compute_norm_alpha(hop, 1.0f);
    compute_erb_widths();
    fill_linspace(0.001f, 0.0001f, unit_norm_.get(), nb_df);
    vector_zero_f32(real_history_.get(), ctx * nb_df);
    vector_zero_f32(imag_history_.get(), ctx * nb_df);
    vector_zero_c32(spec_history_.get(), ctx * bins_);
}

void nn_feature_extractor::forget_held_spectra() {
    vector_zero_c32(spec_history_.get(), ctx_ * bins_);
}

void nn_feature_extractor::compute_erb_widths() {
    // Bins are 100 Hz apart at 480 points. Each i gives the upper edge of band i, i equal ERB
    // steps up towards 24000 Hz, rounded to a bin.
    const float freq_width = sample_rate_hz / static_cast<float>(size_);
    const float step = (freq_to_erb(top_frequency_hz) - 0.0f) / static_cast<float>(nb_erb_);
    int32_t previous = 0;
    float over = 0.0f;
    for (int32_t i = 1; i <= nb_erb_; ++i) {
        const float f = erb_to_freq(static_cast<float>(i) * step);
        const int32_t fb = static_cast<int32_t>(roundf(f / freq_width));
        int32_t width = static_cast<int32_t>(static_cast<float>(fb - previous) - over);
        // Bands narrower than two bins are widened; the borrowed bins come off the next band.
        if (width < 2) {
            // A band whose edge is one bin past the previous one gets width 2 and over = 1, so the
            // next band loses one bin.
            over = static_cast<float>(2 - width);
            width = 2;
        } else {
            over = 0.0f;
        }
        erb_widths_[i - 1] = static_cast<float>(width);
        previous = fb;
    }
    // The widths telescope to the last edge (bin 240 for 480 points) plus any bins still owed. The
    // extra bin takes in bin 240 so that all 241 are covered, and any surplus is cut from the last
    // band.
    erb_widths_[nb_erb_ - 1] += 1.0f;
    float total = 0.0f;
    for (int32_t i = 0; i < nb_erb_; ++i) total += erb_widths_[i];
    if (total > static_cast<float>(bins_))
        erb_widths_[nb_erb_ - 1] -= total - static_cast<float>(bins_);
}

void nn_feature_extractor::get_erb_widths(int16_t* out) const {
    for (int32_t i = 0; i < nb_erb_; ++i) out[i] = static_cast<int16_t>(erb_widths_[i]);
}

void nn_feature_extractor::compute_dft(const float* frame) {
    for (int32_t n = 0; n < size_; ++n) windowed_[n] = complex_f32(frame[n] * window_[n], 0.0f);
    dft_.forward(windowed_.get(), spectrum_.get());
    vector_scale_inplace_c32(spectrum_.get(), complex_f32(window_norm_, 0.0f), size_);
}

void nn_feature_extractor::compute_band_energies() {
    int32_t bin = 0;
    for (int32_t b = 0; b < nb_erb_; ++b) {
        const int32_t width = static_cast<int32_t>(erb_widths_[b]);
        const float weight = static_cast<float>(1.0 / erb_widths_[b]);
        float e = 0.0f;
        for (int32_t k = 0; k < width; ++k, ++bin) {
            const float re = spectrum_[bin].real(), im = spectrum_[bin].imag();
            e += (re * re + im * im) * weight;
        }
        // Each bin's power is weighted by 1/width, so e is the band's mean power over consecutive
        // bins from bin 0. The 1e-16 floor keeps the log finite: a silent band comes out at -160
        // dB after 20 log10 and the halving.
        energies_[b] = e + 1e-16f;
    }
    vector_log10_inplace_f32(energies_.get(), nb_erb_);
    vector_scale_inplace_f32(energies_.get(), 20.0f, nb_erb_);
    vector_scale_inplace_f32(energies_.get(), 0.5f, nb_erb_);
}

void nn_feature_extractor::normalise_band_energies() {
    for (int32_t b = 0; b < nb_erb_; ++b) {
        // The mean is updated before it is subtracted. With alpha 0.995, a band 40 dB above its
        // mean moves the mean up by 0.2 and gives 39.8 / 40 = 0.995.
        mean_norm_[b] = energies_[b] * (1.0f - alpha_) + mean_norm_[b] * alpha_;
        energies_[b] = (energies_[b] - mean_norm_[b]) / 40.0f;
    }
}

void nn_feature_extractor::normalise_spectrum() {
    vector_magnitude_c32(spectrum_.get(), magnitudes_.get(), nb_df_);
    for (int32_t k = 0; k < nb_df_; ++k) {
        unit_norm_[k] = magnitudes_[k] * (1.0f - alpha_) + unit_norm_[k] * alpha_;
        // Dividing by the square root of the running magnitude means a bin steady at magnitude
        // 0.01 converges to 0.01 / sqrt(0.01) = 0.1. A zero mean leaves the bin unscaled.
        const float a = sqrtf(unit_norm_[k]);
        if (a != 0.0f) spectrum_[k] = complex_f32(spectrum_[k].real() / a, spectrum_[k].imag() / a);
    }
}

void nn_feature_extractor::analyse(const float* frame, float* erb_features, float* complex_features,
                                   complex_f32* spectrum) {
    compute_dft(frame);
    // The spectrum goes to the synthesis two frames later, before any normalisation.
    vector_move_c32(spectrum_.get(), spec_history_.get() + (ctx_ - 1) * bins_, bins_);
    // Row 0 of the ring is the spectrum from ctx - 1 calls ago (two for ctx 3), and it stays zero
    // until the ring fills.
    vector_move_c32(spec_history_.get(), spectrum, bins_);
    vector_move_c32(spec_history_.get() + bins_, spec_history_.get(), (ctx_ - 1) * bins_);

    // The energies and the held spectrum must be taken before normalise_spectrum, which divides
    // spectrum_ in place.
    compute_band_energies();
    normalise_band_energies();
    push_feature_frame(energies_.get(), erb_features, erb_history_.get(), ctx_, nb_erb_);

    normalise_spectrum();
    vector_complex_to_real_c32(spectrum_.get(), real_.get(), imag_.get(), nb_df_);
    push_feature_frame(real_.get(), complex_features, real_history_.get(), ctx_, nb_df_);
    push_feature_frame(imag_.get(), complex_features + ctx_ * nb_df_, imag_history_.get(), ctx_,
                       nb_df_);
}

}  // namespace velmora
