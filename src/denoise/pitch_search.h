#pragma once

// Pitch search of the recurrent denoiser: the open-loop search of the Opus codec's pitch analysis
// (RFC 6716) as the denoiser design uses it. Works on a 1728-sample history at 48 kHz, internally
// at 24 kHz (and 12 kHz for the coarse pass). Independent of the network weights.

#include <array>

namespace velmora {

inline constexpr int pitch_max_period = 768;
inline constexpr int pitch_min_period = 60;
inline constexpr int pitch_frame_size = 960;
inline constexpr int pitch_history_size = pitch_max_period + pitch_frame_size;

class pitch_search {
public:
    // history: pitch_history_size samples, newest last. Returns the period in samples at 48 kHz,
    // in [pitch_min_period, pitch_max_period), after removing period doubling; it is also kept as
    // the previous period that favours continuity in the next search.
    int search(const float* history);

    // 0 before the first search.
    int last_period() const { return last_period_; }
    float last_gain() const { return last_gain_; }

private:
    static constexpr int half_history = pitch_history_size / 2;  // 864 samples at 24 kHz
    static constexpr int half_max_period = pitch_max_period / 2;
    static constexpr int half_frame = pitch_frame_size / 2;
    static constexpr int coarse_lag_count =
        (pitch_max_period - 3 * pitch_min_period) / 2;  // at 24 kHz

    void downsample_and_whiten(const float* history);
    int coarse_and_fine_lag();
    int remove_doubling(int period);

    std::array<float, half_history> low_;          // whitened 24 kHz history
    std::array<float, half_history / 2> quarter_;  // 12 kHz copy for the coarse pass
    std::array<float, coarse_lag_count> correlation_;
    std::array<double, coarse_lag_count> lag_energy_;  // energy under each lag's window
    std::array<float, half_max_period + 1> energy_at_lag_;
    int last_period_ = 0;
    float last_gain_ = 0.0f;
};

}  // namespace velmora
