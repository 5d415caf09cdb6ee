#pragma once

// Analysis half of the recurrent denoiser: DC-blocking high-pass, windowed 960-point spectrum,
// band energies, pitch search, pitch-lagged spectrum and the 42 network features. The denoiser
// core and the training dump share it, so training and inference see the same features.

#include <array>

#include "denoise/band_layout.h"
#include "denoise/denoiser_weights.h"
#include "denoise/pitch_search.h"
#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"

namespace velmora {

// DC-blocking input high-pass: double zero at DC, poles at radius 0.998 and 20 Hz (-3 dB near
// 25 Hz), transposed direct form II.
class denoise_dc_blocker {
public:
    denoise_dc_blocker();
    float process(float x) { return step(x, state_[0], state_[1]); }
    // Back to rest, as after construction.
    void forget_held_audio() { state_[0] = state_[1] = 0.0f; }
    // The same steps over n samples, the state held in locals that the stores to out cannot alias.
    void process(const float* in, float* out, int n) {
        float s0 = state_[0];
        float s1 = state_[1];
        for (int i = 0; i < n; ++i) out[i] = step(in[i], s0, s1);
        state_[0] = s0;
        state_[1] = s1;
    }

private:
    float step(float x, float& s0, float& s1) const {
        const float y = x + s0;
        s0 = -2.0f * x - a1_ * y + s1;
        s1 = x - a2_ * y;
        return y;
    }

    float a1_;
    float a2_;
    float state_[2] = {0.0f, 0.0f};
};

class frame_analyser {
public:
    // Throws std::bad_alloc when memory runs out.
    frame_analyser();
    frame_analyser(const frame_analyser&) = delete;
    frame_analyser& operator=(const frame_analyser&) = delete;

    // Makes the shared transform plan (dsp/fft_plans.h), so that constructing one plans nothing.
    static void prepare_plans();

    // Analyses the next 480 input samples (16-bit range). Returns false for a digitally silent
    // frame: then the features are left at zero and the feature history does not advance.
    bool analyse(const float* in);

    // Drops the audio it holds: the pitch history (whose tail is the next analysis window) and
    // the high-pass state become those of silence, as after construction. The cepstral memory
    // and the pitch search's continuity stay. Allocates nothing.
    void forget_held_audio();

    // Results of the last analyse(); spectra are interleaved complex, denoise_bin_count bins,
    // scaled by 1/960 (so a synthesis by the unscaled inverse transform gives the signal back).
    float* spectrum() { return spectrum_.get(); }
    const float* pitch_spectrum() const { return pitch_spectrum_.get(); }
    const float* band_energy() const { return band_energy_.data(); }
    const float* pitch_band_energy() const { return pitch_band_energy_.data(); }
    const float* pitch_correlation() const { return pitch_correlation_.data(); }
    const float* features() const { return features_.data(); }
    const float* window() const { return window_.get(); }
    int last_period() const { return pitch_.last_period(); }

private:
    static constexpr int cepstrum_memory = 8;  // frames of the non-stationarity measure
    static constexpr int delta_count = 6;      // cepstra that are smoothed and differentiated

    void transform(const float* samples, float* spectrum);
    void compute_features();

    // Configuration.
    band_dct dct_;
    aligned_f32 window_;

    // State.
    denoise_dc_blocker dc_blocker_;
    half_spectrum_fft fft_;
    aligned_f32
        history_;       // pitch_history_size high-passed samples; its tail is the analysis window
    aligned_f32 time_;  // windowed transform input
    aligned_f32 spectrum_;        // interleaved complex, denoise_bin_count bins
    aligned_f32 pitch_spectrum_;  // the same
    pitch_search pitch_;
    std::array<float, denoise_band_count> band_energy_{};
    std::array<float, denoise_band_count> pitch_band_energy_{};
    std::array<float, denoise_band_count> pitch_correlation_{};
    std::array<float, denoise_feature_count> features_{};
    std::array<std::array<float, denoise_band_count>, cepstrum_memory> cepstra_{};
    int cepstrum_index_ = 0;
};

}  // namespace velmora
