// Preparation and release of the speaker filter spectra, and library creation when their memory
// cannot be had.
#include "spatial/speaker_filter_spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/velmora_exception.h"
#include "dsp/fft_processor.h"
#include "prepared_speaker_setup.h"
#include "spatial/spectrum_allocation.h"
#include "support/log_capture.h"

namespace velmora {
namespace {

using testing::prepared_speaker_setup;

// Maps table numbers 1 to 4 to the matching spectra array; any other number falls through to T4.
const spatial_setup::speaker_spectra& spectra_of(const spatial_setup& setup, int table) {
    switch (table) {
        case 1: return setup.speaker_t1;
        case 2: return setup.speaker_t2;
        case 3: return setup.speaker_t3;
        default: return setup.speaker_t4;
    }
}

// True only when every row pointer of all four tables is null, which holds both before preparation
// and after a failed one.
bool none_prepared(const spatial_setup& setup) {
    for (int table = 1; table <= 4; ++table) {
        const auto& set = spectra_of(setup, table);
        if (std::any_of(set.begin(), set.end(), [](const aligned_c32& p) { return p != nullptr; }))
            return false;
    }
    return true;
}

TEST(speaker_filter_spectra, invert_to_the_table_rows_partition_by_partition) {
    prepared_speaker_setup prepared;
    fft_processor fft(speaker_fft_size, false);
    std::vector<float> taps(speaker_fft_size);
    for (int table = 1; table <= 4; ++table) {
        for (int row : {0, 15, 47, 89}) {
            for (int j = 0; j < speaker_partition_count; ++j) {
                SCOPED_TRACE(::testing::Message()
                             << "T" << table << " row " << row << " partition " << j);
                // Partition j of a row covers speaker_partition_taps taps, starting at j x
                // speaker_partition_taps in the table row.
                const float* expected = speaker_filter_table(table) + row * speaker_filter_taps +
                                        j * speaker_partition_taps;
                fft.inverse(spectra_of(prepared.setup, table)[row].get() + j * speaker_fft_size,
                            taps.data(), speaker_fft_size);
                // The inverse must give those taps in its first speaker_partition_taps samples and
                // zeros in the next as many. The largest absolute deviation over both halves must
                // stay below 1e-6.
                float worst = 0.0f;
                for (int i = 0; i < speaker_partition_taps; ++i) {
                    worst = std::max(worst, std::fabs(taps[i] - expected[i]));
                    worst = std::max(worst, std::fabs(taps[speaker_partition_taps + i]));
                }
                EXPECT_LT(worst, 1e-6f);
            }
        }
    }
}

TEST(speaker_filter_spectra, a_failed_allocation_releases_everything_and_raises) {
    // The 4 x 90 buffers are requested row by row, T1 to T4 within a row.
    for (int request : {1, 2, 181, 360}) {
        SCOPED_TRACE(::testing::Message() << "request " << request);
        testing::log_capture log;
        spatial_setup setup(480, 1);
        // Request r falls in row (r - 1) / 4 and table (r - 1) % 4 + 1. So 1 and 2 are T1 and T2
        // of row 0, 181 is T1 of row 45, and 360 is T4 of row 89, the last buffer.
        fail_spectrum_allocation_at(request);
        try {
            setup.prepare_speaker_filters();
            ADD_FAILURE() << "no exception";
        } catch (const velmora_exception& failure) {
            EXPECT_EQ(failure.error_code(), VLM_ERROR_INVALID_VALUE);
        }
        EXPECT_TRUE(none_prepared(setup));  // the sanitizer build checks that nothing leaked
        const std::vector<testing::log_line> expected = {
            {ERROR, "Not enough memory to prepare the speaker filters"}};
        // Each failure must log exactly one ERROR line, with this message.
        EXPECT_EQ(log.lines, expected);
    }
}

TEST(speaker_filter_spectra, library_creation_fails_cleanly_without_their_memory) {
    const library_configuration configuration{48000, 480, 2, false, 1};
    for (auto* initialise : {vlm_initialize_library, vlm_initialize_library_from_memory}) {
        testing::log_capture log;
        // Re-armed for each initialiser, so each creation path meets its own failing request.
        fail_spectrum_allocation_at(90);
        int error = 0;
        EXPECT_EQ(initialise(nullptr, nullptr, &configuration, &error), nullptr);
        EXPECT_EQ(error, VLM_ERROR_INVALID_VALUE);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().level, ERROR);

        vlm_handle handle = initialise(nullptr, nullptr, &configuration, &error);  // seam spent
        // The seam is not disarmed between the two calls, so this success depends on the seam
        // failing only a single request.
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(error, VLM_ERROR_NONE);
        EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
    }
}

}  // namespace
}  // namespace velmora
