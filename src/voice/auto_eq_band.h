#pragma once

#include <cstdint>

namespace velmora {

// One third-octave band of the automatic equaliser, with its edges as bins of a 2048-point
// spectrum. Bins are integer divisions by H = sample rate / 2048 in integer division (23 at
// 48 kHz, not the exact 23.4375): the band table relies on this spacing.
class auto_eq_band {
public:
    static constexpr int32_t fft_size = 2048;
    static constexpr int32_t last_bin = fft_size / 2 - 1;  // 1023

    auto_eq_band() = default;
    auto_eq_band(int32_t sample_rate_hz, int32_t centre_hz, int32_t lower_hz, int32_t upper_hz);

    int32_t centre_frequency_hz() const { return centre_hz_; }
    int32_t centre_bin() const { return centre_bin_; }
    int32_t lower_bin() const { return lower_bin_; }
    int32_t upper_bin() const { return upper_bin_; }
    int32_t bin_count() const { return upper_bin_ - lower_bin_; }

private:
    int32_t centre_hz_ = 0;
    int32_t upper_hz_ = 0;
    int32_t lower_hz_ = 0;
    int32_t lower_bin_ = 0;
    int32_t upper_bin_ = 0;  // limited to 1023
    int32_t centre_bin_ = 0;
};

}  // namespace velmora
