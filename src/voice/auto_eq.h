#pragma once

#include <array>
#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/fft_processor.h"
#include "voice/auto_eq_band.h"
#include "voice/hermite_spline.h"

namespace velmora {

// Automatic equaliser: gives every talker the same long-term spectral balance.
//
// While the talker speaks (voice-activity probability above 0.85, compared in single precision)
// it smooths the voice's spectrum over about three seconds, compares it with a compiled-in speech
// target whose lowest bins are redrawn for the talker's average pitch, turns the difference into
// 25 third-octave band gains, interpolates them with a cubic Hermite spline into a correction
// curve and makes from it a 1024-tap linear-phase filter. Every block is filtered by exact fast
// convolution (2048-point transforms; the output lags the input by 512 samples) and scaled so that
// the mean output level of voiced blocks follows the mean input level.
//
// The correction curve is a power ratio (10^(dB/10)) applied as an amplitude response; the bin
// spacing of the band table is 23 Hz (integer division), not 23.4375 Hz. Both are deliberate.
// The spectrum's logarithm and the curve's power are the vector layer's fast kernels (within an
// ulp of log10f and powf).
//
// One thread at a time (the owner's input chain); allocates only in the constructor. An
// equaliser switched off and on again keeps what it learnt of the talker but forgets the audio it
// held (forget_held_audio).
class auto_eq {
public:
    static constexpr int32_t fft_size = auto_eq_band::fft_size;  // 2048
    static constexpr int32_t half_bins = fft_size / 2;           // 1024
    // Bins 0 .. 1024 of the 2048-point spectra: the real signals' spectra are conjugate-symmetric,
    // so the transforms and the filtering work on these alone.
    static constexpr int32_t spectrum_bins = half_bins + 1;
    static constexpr int32_t tap_count = 1024;
    static constexpr int32_t latency_frames = tap_count / 2;  // 512
    static constexpr int32_t band_count = 25;
    static constexpr int32_t pitch_point_count = 12;
    static constexpr int32_t pitch_ring_size = 300;
    static constexpr int32_t level_ring_size = 100;
    static constexpr int32_t pitch_bins = 42;  // bins 0..41 are redrawn from the pitch points
    static constexpr float voiced_threshold = 0.85f;
    static constexpr float initial_pitch_hz = 124.0f;
    static constexpr float initial_level = 0.004f;

    // sample_rate_hz 48000 (the target table's rate); channels 1 or 2; 0 < frames <= 1024 (so
    // that a block convolved with 1024 taps fits 2048 samples). Throws std::invalid_argument
    // otherwise.
    auto_eq(int32_t sample_rate_hz, int32_t channels, int32_t frames);

    // Equalises one planar block; only channel 0 of the input is read. Channel 0 of the output is
    // written and, with two channels, copied to channel 1. Input and output may alias.
    void process(const float* input, float* output, float voice_probability, float pitch_hz);

    // Drops the convolution's pending tail, as after construction: the next block holds nothing
    // of earlier ones and the output keeps its lag. The smoothed spectrum, target, filter, pitch
    // and level rings stay. For blocks that went past the equaliser; allocates nothing.
    void forget_held_audio();

    // Draws the pitch points for a talker of the given mean pitch into bins 0..42 of a 1024-bin
    // target and fills bins 0..41 linearly between them. A point landing on bin 42 stays there.
    static void apply_pitch_points(float* target_db, int32_t pitch_mean_hz);

    // Inspection (tests and diagnostics).
    float smoothing_factor() const { return smoothing_; }
    int32_t pitch_mean_hz() const { return pitch_mean_hz_; }
    const auto_eq_band& band(int32_t j) const { return bands_[j]; }
    const float* target_db() const { return target_.get(); }
    const float* taps() const { return taps_.get(); }
    float band_gain_db(int32_t j) const { return band_gains_[j]; }
    // The factor applied to the filtered block: mean input level / mean output level of the last
    // 100 voiced blocks.
    float level_correction() const {
        return level_ratio(input_levels_.get(), output_levels_.get());
    }
    // Mean of 100 input levels over mean of 100 output levels; 1 when the output mean is 0.
    static float level_ratio(const float* input_levels, const float* output_levels);

private:
    void push_pitch(float pitch_hz);
    static void push_rms(const float* x, int32_t n, float* ring, int32_t& index);
    void update_filter();
    static void power_spectrum_db(const complex_f32* spectrum, float* db);
    void apply_pitch_to_target() { apply_pitch_points(target_.get(), pitch_mean_hz_); }
    void apply_filter(float* output);

    // Configuration.
    int32_t sample_rate_hz_;
    int32_t channels_;
    int32_t frames_;
    float smoothing_;      // 1 - 1/(3 s of blocks)
    float silent_bin_db_;  // the level of a replaced zero bin, about -200.2 dB
    std::array<auto_eq_band, band_count> bands_;

    // Transforms, all real-input: blocks (analysis), taps (filter) and every inverse.
    fft_processor analysis_fft_;
    fft_processor filter_fft_;
    fft_processor inverse_fft_;

    // State.
    int32_t pitch_mean_hz_;
    int32_t pitch_index_ = 0;
    int32_t input_level_index_ = 0;
    int32_t output_level_index_ = 0;
    aligned_f32 pitch_ring_;
    aligned_f32 input_levels_;
    aligned_f32 output_levels_;
    aligned_c32 block_spectrum_;   // bins 0 .. 1024
    aligned_f32 overlap_;          // 2048
    aligned_f32 target_;           // 1024 dB
    aligned_c32 filter_response_;  // bins 0 .. 1024
    aligned_f32 smoothed_;         // 1024 dB
    std::array<float, band_count> band_gains_{};

    // Scratch of the filter update.
    aligned_f32 current_;     // 1024 dB
    aligned_f32 difference_;  // 1024 dB
    aligned_f32 impulse_;     // 2048
    aligned_c32 correction_;  // bins 0 .. 1024
    aligned_f32 zeros_;       // 1025, the imaginary parts of the correction
    aligned_f32 taps_;        // 1024
    aligned_f32 curve_;       // 1025
    static constexpr int32_t spline_point_count = 2 * band_count - 1;  // 49
    double spline_x_[spline_point_count] = {};
    double spline_y_[spline_point_count] = {};
    hermite_spline spline_;
};

}  // namespace velmora
