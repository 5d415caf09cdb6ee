/*
 * Turns a band's centre and edge frequencies into bins of a 2048-point spectrum by dividing by the
 * integer bin width (23 Hz at 48 kHz).
 */
#include "voice/auto_eq_band.h"

#include <stdexcept>

namespace velmora {

auto_eq_band::auto_eq_band(int32_t sample_rate_hz, int32_t centre_hz, int32_t lower_hz,
                           int32_t upper_hz)
    : centre_hz_(centre_hz), upper_hz_(upper_hz), lower_hz_(lower_hz) {
    const int32_t bin_hz = sample_rate_hz / fft_size;
    if (bin_hz <= 0) throw std::invalid_argument("auto_eq_band: sampling rate below 2048 Hz");
    lower_bin_ = lower_hz_ / bin_hz;
    upper_bin_ = upper_hz_ / bin_hz;
    // For example, a 24000 Hz upper edge gives bin 1043, which is held at 1023.
    if (upper_bin_ >= fft_size / 2) upper_bin_ = last_bin;
    centre_bin_ = centre_hz_ / bin_hz;
}

}  // namespace velmora
