// A loudspeaker listener's output makes no heap call once running: the crosstalk canceller's
// transforms run on buffers it owns, counted at the C allocator (FFTW's scratch space included).
#include <gtest/gtest.h>

#include <vector>

#include "speaker_room.h"
#include "support/counting_allocator.h"
#include "velmora.h"

namespace {

TEST(speaker_heap_calls, none_while_a_loudspeaker_listener_hears_a_talker) {
    vlm_handle library = velmora_test::open_speaker_room({48000, 480, 2, false, 1});
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(vlm_set_participant_state(library, 1, 11, VLM_CONTROL_DEVICE, VLM_DEVICE_SPEAKER),
              VLM_ERROR_NONE);

    std::vector<float> spoken(480, 0.1f), heard(2 * 480);
    auto period = [&] {
        ASSERT_EQ(vlm_input_audio_float(library, 1, 10, spoken.data(), 480), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_output_audio_float(library, 1, 11, heard.data()), VLM_ERROR_NONE);
    };
    for (int block = 0; block < 4; ++block) period();  // the talker's first arrival
    const std::size_t before = velmora_test::heap_call_totals().total();
    // Enough periods for several of the canceller's 1024-frame blocks.
    for (int block = 0; block < 20; ++block) period();
    EXPECT_EQ(velmora_test::heap_call_totals().total() - before, 0u);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

}  // namespace
