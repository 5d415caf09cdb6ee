// The block and filter sizes derived from the 48 kHz block length and the spatial quality.
#include <gtest/gtest.h>

#include <vector>

#include "spatial/spatial_setup.h"

namespace velmora::testing {
namespace {

TEST(SpatialSetup, SizesForEveryBlockLengthAndQuality) {
    struct sizes_case {
        int frames48;
        int block_length;
        int fft_size;
        int hrtf_length[5];
        int partition_count[5];
    };
    const std::vector<sizes_case> cases = {
        // Partitions start one block apart; the last may hold fft_size - frames48 + 1 taps.
        {480, 512, 1024, {512, 1024, 2048, 4096, 8192}, {1, 2, 5, 9, 17}},
        {512, 512, 1024, {512, 1024, 2048, 4096, 8192}, {1, 2, 4, 8, 16}},
        {960, 1024, 2048, {1024, 1024, 2048, 4096, 8192}, {1, 1, 2, 5, 9}},
        {1024, 1024, 2048, {1024, 1024, 2048, 4096, 8192}, {1, 1, 2, 4, 8}},
    };
    for (const sizes_case& c : cases) {
        for (int quality = 1; quality <= 5; ++quality) {
            SCOPED_TRACE(::testing::Message() << c.frames48 << " frames, quality " << quality);
            const spatial_sizes sizes = derive_spatial_sizes(c.frames48, quality);
            EXPECT_EQ(sizes.block_length, c.block_length);
            EXPECT_EQ(sizes.fft_size, c.fft_size);
            EXPECT_EQ(sizes.hrtf_size, 512 << (quality - 1));
            EXPECT_EQ(sizes.hrtf_length, c.hrtf_length[quality - 1]);
            EXPECT_EQ(sizes.partition_hop, c.frames48);
            EXPECT_EQ(sizes.partition_count, c.partition_count[quality - 1]);
            // The partitions reach the last tap, and the last one fits the transform unwrapped.
            const int last_taps =
                sizes.hrtf_length - (sizes.partition_count - 1) * sizes.partition_hop;
            EXPECT_GT(last_taps, 0);
            EXPECT_LE(last_taps, sizes.fft_size - c.frames48 + 1);
        }
    }
}

TEST(SpatialSetup, SetupHoldsTheDerivedSizesAndNoSpectraYet) {
    const spatial_setup setup(960, 3);
    EXPECT_EQ(setup.spatial_quality, 3);
    EXPECT_EQ(setup.hrtf_size, 2048);
    EXPECT_EQ(setup.fft_size, 2048);
    EXPECT_EQ(setup.hrtf_length, 2048);
    EXPECT_EQ(setup.partition_hop, 960);
    EXPECT_EQ(setup.partition_count, 2);
    EXPECT_EQ(setup.hrtf_right[671], nullptr);
    EXPECT_EQ(setup.speaker_t1[0], nullptr);
}

}  // namespace
}  // namespace velmora::testing
