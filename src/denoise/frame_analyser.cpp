/*
 * Turns each 480-sample frame into the spectra and 42 features the denoiser uses. analyse
 * high-passes the frame into a sliding pitch history. It then transforms the latest 960 samples
 * and a copy lagged by the found pitch period, and measures band energies and the normalised
 * per-band correlation between the two. Frames whose summed band energy is below a threshold get
 * zeroed features and a false return. Other frames go on to compute_features, which derives
 * cepstra, differences over the last three frames, pitch features and a non-stationarity measure.
 * The history, the DC blocker and the cepstrum ring persist between frames.
 */
#include "denoise/frame_analyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr double high_pass_radius = 0.998;
constexpr double high_pass_pole_hz = 20.0;
constexpr double sample_rate_hz = 48000.0;

// 34 = 22 cepstral values plus 12 difference features. The pitch correlation then takes 34 to 39,
// the period 40 and the non-stationarity 41.
constexpr int feature_pitch_correlation = denoise_band_count + 12;  // 6 DCT coefficients
constexpr int feature_period = feature_pitch_correlation + 6;
constexpr int feature_nonstationarity = feature_period + 1;
static_assert(feature_nonstationarity + 1 == denoise_feature_count);

}  // namespace

denoise_dc_blocker::denoise_dc_blocker() {
    // A pole pair at radius 0.998 and the angle of 20 Hz: θ = 2π·20 / 48000 ≈ 0.00262 rad, a1 =
    // -2r·cos θ, a2 = r².
    const double theta = 2.0 * std::numbers::pi * high_pass_pole_hz / sample_rate_hz;
    a1_ = static_cast<float>(-2.0 * high_pass_radius * std::cos(theta));
    a2_ = static_cast<float>(high_pass_radius * high_pass_radius);
}

void frame_analyser::prepare_plans() { half_spectrum_fft::prepare_plans(denoise_window_size); }

frame_analyser::frame_analyser()
    : window_(make_aligned_f32(denoise_window_size)),
      fft_(denoise_window_size),
      history_(make_zeroed_f32(pitch_history_size)),
      time_(make_zeroed_f32(denoise_window_size)),
      spectrum_(make_zeroed_f32(2 * denoise_bin_count)),
      pitch_spectrum_(make_zeroed_f32(2 * denoise_bin_count)) {
    fill_denoise_window(window_.get());
}

void frame_analyser::transform(const float* samples, float* spectrum) {
    // Windows the 960 samples, then forward-transforms them into 481 bins.
    for (int i = 0; i < denoise_window_size; ++i) time_[i] = samples[i] * window_[i];
    // Interleaved floats are the layout of complex values.
    fft_.forward(time_.get(), denoise_window_size, reinterpret_cast<complex_f32*>(spectrum));
    // Dividing by 960 here is why synthesis can use the unscaled inverse.
    vector_scale_inplace_f32(spectrum, 1.0f / denoise_window_size, 2 * denoise_bin_count);
}

void frame_analyser::forget_held_audio() {
    vector_zero_f32(history_.get(), pitch_history_size);
    dc_blocker_.forget_held_audio();
}

bool frame_analyser::analyse(const float* in) {
    // High-pass into the newest frame of the pitch history.
    float* history = history_.get();
    // Shifts the history left by one frame, so the newest 480 samples land at the end.
    std::move(history + denoise_frame_size, history + pitch_history_size, history);
    float* newest = history + pitch_history_size - denoise_frame_size;
    dc_blocker_.process(in, newest, denoise_frame_size);

    // The window spans the previous and the current frame; it is the tail of the pitch history.
    transform(history + pitch_history_size - denoise_window_size, spectrum_.get());
    compute_band_energy(spectrum_.get(), band_energy_.data());

    const int period = pitch_.search(history);
    // The same window shifted back by period samples. The history must therefore hold the window
    // plus the largest period the search returns.
    transform(history + pitch_history_size - denoise_window_size - period, pitch_spectrum_.get());
    compute_band_energy(pitch_spectrum_.get(), pitch_band_energy_.data());
    compute_band_correlation(spectrum_.get(), pitch_spectrum_.get(), pitch_correlation_.data());
    for (int b = 0; b < denoise_band_count; ++b) {
        // A cosine-like normalised correlation, where 0.001 keeps silent bands from dividing by
        // zero. Example: identical spectra with band energy 1 give 1 / sqrt(1.001) ≈ 0.9995.
        pitch_correlation_[b] /= std::sqrt(0.001f + band_energy_[b] * pitch_band_energy_[b]);
    }

    float total = 0.0f;
    for (float e : band_energy_) total += e;
    // Below this threshold the features are zeroed and the cepstrum ring is left alone. The
    // history, the spectra and the pitch period have still advanced.
    if (total < 0.04f) {
        features_.fill(0.0f);
        return false;
    }
    compute_features();
    return true;
}

void frame_analyser::compute_features() {
    // Log band energies with a floor 80 dB below the loudest band and a 15 dB-per-band fall-off
    // limit, so empty bands do not dominate the cepstrum.
    float log_energy[denoise_band_count];
    // Values are log10, so 8 means 80 dB and 1.5 means 15 dB. Example: after a band at 3, the next
    // band cannot drop below 1.5.
    float loudest = -2.0f;
    float follow = -2.0f;
    for (int b = 0; b < denoise_band_count; ++b) {
        float ly = std::log10(1e-2f + band_energy_[b]);
        ly = std::max(loudest - 8.0f, std::max(follow - 1.5f, ly));
        loudest = std::max(loudest, ly);
        follow = std::max(follow - 1.5f, ly);
        log_energy[b] = ly;
    }
    dct_.transform(log_energy, features_.data());
    features_[0] -= 12.0f;
    features_[1] -= 4.0f;

    // current overwrites the oldest slot of the ring, and previous and before are the two slots
    // behind it. cepstrum_memory is added first so the index stays non-negative before the modulo.
    auto& current = cepstra_[cepstrum_index_];
    const auto& previous = cepstra_[(cepstrum_index_ + cepstrum_memory - 1) % cepstrum_memory];
    const auto& before = cepstra_[(cepstrum_index_ + cepstrum_memory - 2) % cepstrum_memory];
    std::copy(features_.begin(), features_.begin() + denoise_band_count, current.begin());
    cepstrum_index_ = (cepstrum_index_ + 1) % cepstrum_memory;
    for (int i = 0; i < delta_count; ++i) {
        // The low coefficients become a three-frame sum, the first difference spans two frames,
        // and the second difference measures curvature.
        features_[i] = current[i] + previous[i] + before[i];
        features_[denoise_band_count + i] = current[i] - before[i];
        features_[denoise_band_count + delta_count + i] =
            current[i] - 2.0f * previous[i] + before[i];
    }

    float correlation_dct[denoise_band_count];
    dct_.transform(pitch_correlation_.data(), correlation_dct);
    for (int i = 0; i < delta_count; ++i)
        features_[feature_pitch_correlation + i] = correlation_dct[i];
    features_[feature_pitch_correlation] -= 1.3f;
    features_[feature_pitch_correlation + 1] -= 0.9f;
    // The period is centred on 300 and scaled: for example, a period of 400 gives 1.0.
    features_[feature_period] = 0.01f * static_cast<float>(pitch_.last_period() - 300);

    // Non-stationarity: mean distance of each remembered cepstrum to its nearest neighbour.
    float variability = 0.0f;
    // The just-stored cepstrum takes part, so a sudden change in the spectrum raises the measure
    // on the same frame.
    for (int i = 0; i < cepstrum_memory; ++i) {
        float nearest = 1e15f;
        for (int j = 0; j < cepstrum_memory; ++j) {
            if (j == i) continue;
            float distance = 0.0f;
            for (int k = 0; k < denoise_band_count; ++k) {
                const float d = cepstra_[i][k] - cepstra_[j][k];
                distance += d * d;
            }
            nearest = std::min(nearest, distance);
        }
        variability += nearest;
    }
    features_[feature_nonstationarity] = variability / cepstrum_memory - 2.1f;
}

}  // namespace velmora
