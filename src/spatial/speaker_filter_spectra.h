// Sizes of the prepared speaker filter spectra (spatial_setup::speaker_t1 .. speaker_t4) and of
// the uniformly partitioned convolution that uses them.
//
// Each 2048-tap filter is cut into two partitions of 1024 taps; partition j is the unscaled
// 2048-point FFT of taps [1024 j, 1024 (j + 1)) zero-padded to 2048, stored at complex element
// 2048 j of the row's spectrum.
#pragma once

#include <cstdint>

#include "spatial/spatial_setup.h"
#include "spatial/speaker_filter_tables.h"

namespace velmora {

inline constexpr int32_t speaker_partition_taps = 1024;  // also the canceller's block length
inline constexpr int32_t speaker_fft_size = 2 * speaker_partition_taps;
inline constexpr int32_t speaker_partition_count = speaker_filter_taps / speaker_partition_taps;
inline constexpr int32_t speaker_spectrum_length = speaker_fft_size * speaker_partition_count;

static_assert(speaker_filter_rows == speaker_angle_count);
static_assert(speaker_partition_count * speaker_partition_taps == speaker_filter_taps);
static_assert(speaker_spectrum_length == 4096);

}  // namespace velmora
