/*
 * Works out the block, FFT and partition sizes from frames48 and the quality. The constructor
 * copies them in and leaves the spectra unprepared.
 */
#include "spatial/spatial_setup.h"

#include <algorithm>

namespace velmora {

spatial_sizes derive_spatial_sizes(int32_t frames48, int32_t spatial_quality) {
    spatial_sizes sizes{};
    sizes.block_length = next_power_of_two(frames48);
    sizes.hrtf_size = 512 << (spatial_quality - 1);
    sizes.fft_size = 2 * sizes.block_length;
    // Example: quality 1 with frames48 1024 gives hrtf_size 512, shorter than the block, so the
    // length in use is 1024.
    sizes.hrtf_length = sizes.hrtf_size >= frames48 ? sizes.hrtf_size : sizes.block_length;
    sizes.partition_hop = frames48;
    const int32_t longest_last = sizes.fft_size - frames48 + 1;
    const int32_t beyond_first = std::max(0, sizes.hrtf_length - longest_last);
    // Example: 480 frames at quality 3 gives B 512, fft 1024, length 2048. longest_last is 545 and
    // beyond_first is 1503, so 1 + 1982/480 = 5 partitions.
    sizes.partition_count = 1 + (beyond_first + frames48 - 1) / frames48;
    return sizes;
}

spatial_setup::spatial_setup(int32_t frames48, int32_t quality) : spatial_quality(quality) {
    const spatial_sizes sizes = derive_spatial_sizes(frames48, spatial_quality);
    hrtf_size = sizes.hrtf_size;
    fft_size = sizes.fft_size;
    hrtf_length = sizes.hrtf_length;
    partition_hop = sizes.partition_hop;
    partition_count = sizes.partition_count;
}

}  // namespace velmora
