// The block length at 48 kHz, the setup built from a configuration, and the output-format check.
#include <gtest/gtest.h>

#include "base/velmora_exception.h"
#include "core/processing_setup.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// Each expected value is frames × 48000 / rate, cut toward zero: 683 frames at 32 kHz give 1024.5,
// so 1024, and 684 give 1026. A negative count at 48 kHz passes through unchanged, while a product
// beyond int range or a zero rate is expected to give 0.
TEST(ProcessingSetup, BlockLengthAt48kIsTheTruncatedFloatProduct) {
    struct frames_case {
        int rate;
        int frames;
        int frames48;
    };
    const std::vector<frames_case> cases = {
        {32000, 683, 1024},    {32000, 682, 1023},  {32000, 684, 1026},   {24000, 256, 512},
        {8000, 80, 480},       {48000, -480, -480}, {8000, INT32_MAX, 0}, {8000, INT32_MIN, 0},
        {48000, INT32_MAX, 0}, {0, 480, 0},
    };
    for (const frames_case& c : cases) {
        EXPECT_EQ(frames_at_48k(c.rate, c.frames), c.frames48) << c.rate << " Hz, " << c.frames;
    }
}

// Spatial quality 2 is expected to give 1024-point filters in a 2048-point transform with one
// partition, and the constructor leaves the filter spectrum slots null until they are prepared.
TEST(ProcessingSetup, SetupCopiesTheConfigurationAndHoldsNoSpectraYet) {
    const library_configuration configuration{16000, 320, 2, false, 2};
    const processing_setup setup(configuration);
    EXPECT_EQ(setup.configuration.output_sampling_rate, 16000);
    EXPECT_EQ(setup.configuration.output_number_frames, 320);
    EXPECT_EQ(setup.spatial.spatial_quality, 2);
    EXPECT_EQ(setup.spatial.hrtf_size, 1024);
    EXPECT_EQ(setup.spatial.fft_size, 2048);
    EXPECT_EQ(setup.spatial.hrtf_length, 1024);
    EXPECT_EQ(setup.spatial.partition_count, 1);
    EXPECT_EQ(setup.spatial.hrtf_left[0], nullptr);
    EXPECT_EQ(setup.spatial.speaker_t4[89], nullptr);
}

// The same 8000 Hz and INT32_MAX pair gives 0 from frames_at_48k above. The check must throw
// VLM_ERROR_DATA_LENGTH and log exactly one line; returning normally reaches ADD_FAILURE.
TEST(ProcessingSetup, HugeFrameCountFailsTheFramesCheck) {
    log_capture capture;
    try {
        check_library_configuration({8000, INT32_MAX, 1, false, 1});
        ADD_FAILURE() << "accepted";
    } catch (const velmora_exception& refusal) {
        EXPECT_EQ(refusal.error_code(), VLM_ERROR_DATA_LENGTH);
    }
    EXPECT_EQ(capture.lines.size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
