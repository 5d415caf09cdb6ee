#include "voice/auto_eq.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"
#include "voice/eq_target_table.h"

namespace velmora {

namespace {

constexpr int32_t supported_rate_hz = 48000;

// Standard third-octave centres; band 0 takes 60 Hz as its lower edge and band 24 takes 24 kHz
// as its upper edge, every other edge is the neighbouring centre.
constexpr int32_t band_centres_hz[auto_eq::band_count] = {
    80,   100,  125,  160,  200,  250,  315,  400,  500,   630,   800,   1000, 1250,
    1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
constexpr int32_t first_lower_edge_hz = 60;
constexpr int32_t last_upper_edge_hz = 24000;

// Bands above this are not matched to the target: they get the overall headroom instead.
constexpr int32_t matched_band_limit_hz = 14000;
constexpr float band_gain_scale = 0.7f;

// Pitch points of the target's lowest bins for a talker of 124 Hz mean pitch: the harmonic peak
// near bin 5 and the valleys between harmonics. Their bins scale with the talker's mean pitch.
constexpr int32_t pitch_point_bins[auto_eq::pitch_point_count] = {0,  3,  5,  8,  11, 13,
                                                                  17, 21, 26, 30, 34, 38};
constexpr float pitch_point_levels_db[auto_eq::pitch_point_count] = {-36, -29, -16, -25, -22, -28,
                                                                     -31, -33, -34, -35, -34, -33};
constexpr float reference_pitch_hz = 124.0f;

static_assert(2 * auto_eq::band_count - 1 <= hermite_spline::max_points);

}  // namespace

auto_eq::auto_eq(int32_t sample_rate_hz, int32_t channels, int32_t frames)
    : sample_rate_hz_(sample_rate_hz),
      channels_(channels),
      frames_(frames),
      analysis_fft_(fft_size, true),
      filter_fft_(fft_size, true),
      inverse_fft_(fft_size, true) {
    if (sample_rate_hz != supported_rate_hz)
        throw std::invalid_argument("auto_eq: sampling rate must be 48000");
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("auto_eq: channels must be 1 or 2");
    if (frames <= 0 || frames > tap_count)
        throw std::invalid_argument("auto_eq: frames must be 1 to 1024");

    // A time constant of three seconds of blocks: 0.99667 at 480 frames, 0.99289 at 1024.
    smoothing_ =
        1.0f - 1.0f / (3.0f * static_cast<float>(sample_rate_hz_) / static_cast<float>(frames_));

    block_spectrum_ = make_zeroed_c32(spectrum_bins);
    overlap_ = make_zeroed_f32(fft_size);
    target_ = make_zeroed_f32(half_bins);
    filter_response_ = make_aligned_c32(spectrum_bins);
    smoothed_ = make_zeroed_f32(half_bins);
    current_ = make_aligned_f32(half_bins);
    difference_ = make_aligned_f32(half_bins);
    impulse_ = make_zeroed_f32(fft_size);
    correction_ = make_aligned_c32(spectrum_bins);
    zeros_ = make_zeroed_f32(spectrum_bins);
    taps_ = make_aligned_f32(tap_count);
    curve_ = make_aligned_f32(spectrum_bins);
    pitch_ring_ = make_aligned_f32(pitch_ring_size);
    input_levels_ = make_aligned_f32(level_ring_size);
    output_levels_ = make_aligned_f32(level_ring_size);

    vector_fill_c32(filter_response_.get(), complex_f32(1.0f, 0.0f), spectrum_bins);

    for (int32_t j = 0; j < band_count; ++j) {
        const int32_t lower = j == 0 ? first_lower_edge_hz : band_centres_hz[j - 1];
        const int32_t upper = j == band_count - 1 ? last_upper_edge_hz : band_centres_hz[j + 1];
        bands_[j] = auto_eq_band(sample_rate_hz_, band_centres_hz[j], lower, upper);
    }

    // The level of a bin that the filter update replaces by 1e-7, on the spectrum's dB scale.
    silent_bin_db_ =
        10.0f * std::log10(1e-7f * 1e-7f / (static_cast<float>(half_bins) * half_bins));

    vector_copy_f32(velmora_eq_target_db, target_.get(), half_bins);
    vector_fill_f32(pitch_ring_.get(), initial_pitch_hz, pitch_ring_size);
    pitch_index_ = 0;
    pitch_mean_hz_ = static_cast<int32_t>(initial_pitch_hz);
    apply_pitch_to_target();
    vector_copy_f32(target_.get(), smoothed_.get(), half_bins);
    update_filter();
    vector_fill_f32(input_levels_.get(), initial_level, level_ring_size);
    vector_fill_f32(output_levels_.get(), initial_level, level_ring_size);
    input_level_index_ = 0;
    output_level_index_ = 0;
}

void auto_eq::forget_held_audio() { vector_zero_f32(overlap_.get(), fft_size); }

void auto_eq::process(const float* input, float* output, float voice_probability, float pitch_hz) {
    analysis_fft_.forward_real(input, frames_, block_spectrum_.get(), spectrum_bins);
    const bool voiced = voice_probability > voiced_threshold;
    if (voiced) {
        push_pitch(pitch_hz);
        push_rms(input, frames_, input_levels_.get(), input_level_index_);
        update_filter();
    }
    apply_filter(output);
    if (voiced) push_rms(output, frames_, output_levels_.get(), output_level_index_);
    vector_scale_inplace_f32(output, level_correction(), frames_);
    if (channels_ > 1) vector_copy_f32(output, output + frames_, frames_);
}

float auto_eq::level_ratio(const float* input_levels, const float* output_levels) {
    const float in_mean = vector_mean_f32(input_levels, level_ring_size);
    const float out_mean = vector_mean_f32(output_levels, level_ring_size);
    // Silent voiced output for 100 blocks would give x/0: leave the level alone then.
    if (out_mean == 0.0f) return 1.0f;
    return in_mean / out_mean;
}

void auto_eq::push_pitch(float pitch_hz) {
    pitch_ring_[pitch_index_] = pitch_hz;
    pitch_index_ = (pitch_index_ + 1) % pitch_ring_size;
    const float mean = vector_mean_f32(pitch_ring_.get(), pitch_ring_size);
    // The denoiser reports 62 Hz and up; a mean that is not a usable pitch leaves the old one.
    if (mean >= 1.0f && mean <= static_cast<float>(supported_rate_hz))
        pitch_mean_hz_ = static_cast<int32_t>(mean);
}

void auto_eq::push_rms(const float* x, int32_t n, float* ring, int32_t& index) {
    float energy = 0.0f;
    vector_dot_product_f32(x, x, &energy, n);
    const float r = std::sqrt(energy / static_cast<float>(n));
    // A non-finite block would hold the level correction at NaN for the next hundred voiced blocks.
    if (!std::isfinite(r)) return;
    ring[index] = r;
    index = (index + 1) % level_ring_size;
}

void auto_eq::apply_pitch_points(float* target, int32_t pitch_mean_hz) {
    const float scale = static_cast<float>(pitch_mean_hz) / reference_pitch_hz;
    int32_t position[pitch_point_count + 1];
    for (int32_t i = 0; i < pitch_point_count; ++i) {
        // Compared before truncation so that a large scale cannot overflow the integer.
        const float p = static_cast<float>(pitch_point_bins[i]) * scale;
        if (p >= 0.0f && p < static_cast<float>(pitch_bins + 1)) {
            position[i] = static_cast<int32_t>(p);
            target[position[i]] = pitch_point_levels_db[i];
        } else {
            position[i] = pitch_bins;
        }
    }
    position[pitch_point_count] = pitch_bins;  // anchor on the target's own bin 42

    // Linear fill between consecutive points; bins on a point keep the point's level. Segments
    // of zero length (points on one bin) are stepped over.
    int32_t i = 0;
    int32_t k = 0;
    while (i < pitch_point_count && position[i] == position[i + 1]) ++i;
    while (i < pitch_point_count && k < pitch_bins) {
        const int32_t lo = position[i];
        const int32_t hi = position[i + 1];
        const float t = static_cast<float>(k - lo) / static_cast<float>(hi - lo);
        if (t != 0.0f) target[k] = target[hi] * t + target[lo] * (1.0f - t);
        ++k;
        while (i < pitch_point_count && k == position[i + 1]) {
            ++i;
            while (i < pitch_point_count && position[i] == position[i + 1]) ++i;
            if (i < pitch_point_count) k = position[i] + 1;
        }
    }
}

void auto_eq::power_spectrum_db(const complex_f32* spectrum, float* db) {
    // 10*log10((re^2 + im^2) / 1024^2), the power through the vector logarithm.
    constexpr float normalisation =
        1.0f / (static_cast<float>(half_bins) * static_cast<float>(half_bins));
    for (int32_t k = 0; k < half_bins; ++k) {
        const float re = spectrum[k].real(), im = spectrum[k].imag();
        db[k] = (re * re + im * im) * normalisation;
    }
    vector_fast_log10_f32(db, db, half_bins);
    vector_scale_inplace_f32(db, 10.0f, half_bins);
}

void auto_eq::update_filter() {
    float* current = current_.get();
    float* smoothed = smoothed_.get();
    float* difference = difference_.get();
    float* curve = curve_.get();

    replace_zeros_c32(block_spectrum_.get(), half_bins);
    power_spectrum_db(block_spectrum_.get(), current);
    // A bin too small to square in single precision counts as a replaced zero bin, and so does a
    // non-finite one (from non-finite input): one -inf or NaN would stay in the smoothed spectrum
    // for good.
    for (int32_t k = 0; k < half_bins; ++k) {
        if (!std::isfinite(current[k])) current[k] = silent_bin_db_;
    }
    vector_scale_inplace_f32(smoothed, smoothing_, half_bins);
    vector_add_scaled_f32(current, 1.0f - smoothing_, smoothed, half_bins);

    apply_pitch_to_target();
    vector_sub_f32(smoothed, target_.get(), difference, half_bins);  // target - smoothed
    const float headroom = vector_max_f32(difference, half_bins);

    for (int32_t j = 0; j < band_count; ++j) {
        const auto_eq_band& b = bands_[j];
        float gain = band_gain_scale *
                     (vector_mean_f32(difference + b.lower_bin(), b.bin_count()) - headroom);
        if (b.centre_frequency_hz() > matched_band_limit_hz) gain = -headroom;
        band_gains_[j] = gain;
    }

    // 49 points symmetric about bin 1024: the bands upward, then mirrored downward.
    int32_t n = 0;
    for (int32_t j = 0; j < band_count; ++j, ++n) {
        spline_x_[n] = bands_[j].centre_bin();
        spline_y_[n] = band_gains_[j];
    }
    for (int32_t j = band_count - 1; j >= 1; --j, ++n) {
        spline_x_[n] = fft_size - bands_[j].centre_bin();
        spline_y_[n] = band_gains_[j];
    }
    spline_.set_points(spline_x_, spline_y_, n);
    spline_.evaluate_integers(0, half_bins, curve);

    vector_scale_inplace_f32(curve, 0.1f, half_bins);
    vector_fast_exp10_f32(curve, curve, half_bins);
    // Mirrored about bin 1024, bin 1025 is bin 1023: bin 1024 is the mean of the two.
    curve[half_bins] = (curve[half_bins - 1] + curve[half_bins - 1]) / 2.0f;

    // A real, even response gives an even impulse centred on sample 0; rotating it by 512 makes a
    // linear-phase filter centred on tap 512 (the rest of the impulse is dropped, untapered).
    vector_real_to_complex_f32(curve, zeros_.get(), correction_.get(), spectrum_bins);
    inverse_fft_.inverse(correction_.get(), impulse_.get(), fft_size);
    vector_copy_f32(impulse_.get() + fft_size - latency_frames, taps_.get(), latency_frames);
    vector_copy_f32(impulse_.get(), taps_.get() + latency_frames, latency_frames);
    filter_fft_.forward_real(taps_.get(), tap_count, filter_response_.get(), spectrum_bins);
}

void auto_eq::apply_filter(float* output) {
    vector_mul_inplace_c32(filter_response_.get(), block_spectrum_.get(), spectrum_bins);
    inverse_fft_.inverse_add(block_spectrum_.get(), overlap_.get(), fft_size);
    vector_copy_f32(overlap_.get(), output, frames_);
    vector_shift_left_f32(overlap_.get(), frames_, fft_size);
}

}  // namespace velmora
