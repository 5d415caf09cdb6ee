// Preparation of the HRTF spectra, and library creation when their memory cannot be
// had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/velmora_exception.h"
#include "dsp/fft_processor.h"
#include "prepared_hrtf_setup.h"
#include "spatial/hrir_tables.h"
#include "spatial/spatial_setup.h"
#include "spatial/spectrum_allocation.h"
#include "support/log_capture.h"

namespace velmora {
namespace {

using testing::prepared_hrtf_setup;

bool none_prepared(const spatial_setup& setup) {
    for (const auto* set : {&setup.hrtf_left, &setup.hrtf_right}) {
        if (std::any_of(set->begin(), set->end(),
                        [](const aligned_c32& p) { return p != nullptr; })) {
            return false;
        }
    }
    return true;
}

// The inverse of partition j of a prepared spectrum is the row's taps from j x frames48 to the
// next partition's start (the last one to hrtf_length), then zeros.
TEST(hrtf_set, partitions_invert_to_the_table_rows) {
    struct prepared_case {
        int32_t frames48;
        int32_t quality;
    };
    // 480 frames at quality 2: 480 taps, then 544 (longer than the first, so the next row's
    // first partition must not keep its end); at quality 3 five partitions, the last of 128 taps;
    // 960 frames at quality 1: one partition of 1024 taps although the quality asks for 512;
    // 512 frames at quality 2: two of 512.
    for (const prepared_case c : {prepared_case{480, 2}, prepared_case{480, 3},
                                  prepared_case{960, 1}, prepared_case{512, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.frames48 << " frames, quality " << c.quality);
        const prepared_hrtf_setup prepared(c.frames48, c.quality);
        const spatial_setup& setup = prepared.setup;
        const int32_t n = setup.fft_size;
        const int32_t hop = setup.partition_hop;
        ASSERT_EQ(hop, c.frames48);
        fft_processor fft(n, false);
        std::vector<float> taps(n);
        for (int row : {0, hrir_row(6, 3, 1), hrir_row(18, 2, 3), hrtf_direction_count - 1}) {
            for (int32_t j = 0; j < setup.partition_count; ++j) {
                const int32_t count =
                    j + 1 < setup.partition_count ? hop : setup.hrtf_length - j * hop;
                for (int ear = 0; ear < 2; ++ear) {
                    const float* table = ear == 0 ? hrir_left_table() : hrir_right_table();
                    const auto& spectra = ear == 0 ? setup.hrtf_left : setup.hrtf_right;
                    const float* expected =
                        table + static_cast<std::size_t>(row) * hrir_taps + j * hop;
                    fft.inverse(spectra[row].get() + static_cast<std::size_t>(j) * n, taps.data(),
                                n);
                    float peak = 0.0f;
                    for (int32_t t = 0; t < count; ++t) {
                        peak = std::max(peak, std::fabs(expected[t]));
                    }
                    const float tolerance = 1e-5f * std::max(peak, 1e-3f);
                    for (int32_t t = 0; t < n; ++t) {
                        const float want = t < count ? expected[t] : 0.0f;
                        ASSERT_NEAR(taps[t], want, tolerance) << "row " << row << " partition " << j
                                                              << " ear " << ear << " tap " << t;
                    }
                }
            }
        }
    }
}

// A second preparation replaces the whole set (the sanitizer build checks that the first is
// freed); one that fails leaves the set it would have replaced untouched.
TEST(hrtf_set, preparing_again_replaces_the_set_and_a_failure_keeps_it) {
    spatial_setup setup(480, 1);
    setup.prepare_hrtf_set();
    EXPECT_TRUE(std::none_of(setup.hrtf_left.begin(), setup.hrtf_left.end(),
                             [](const aligned_c32& p) { return p == nullptr; }));
    const complex_f32* first = setup.hrtf_right[671].get();
    const complex_f32 first_value = first[1];
    setup.prepare_hrtf_set();
    EXPECT_NE(setup.hrtf_right[671].get(), first);  // both sets lived at once

    const complex_f32* kept = setup.hrtf_right[671].get();
    testing::log_capture log;
    fail_spectrum_allocation_at(2 * hrtf_direction_count);
    EXPECT_THROW(setup.prepare_hrtf_set(), velmora_exception);
    fail_spectrum_allocation_at(0);
    EXPECT_EQ(setup.hrtf_right[671].get(), kept);
    EXPECT_EQ(kept[1], first_value);
}

// Exhaustion cannot be provoked for real (overcommit, sanitizers): the allocation seam fails the
// k-th request instead, first, in the middle and last of the 2 x 672 spectra.
TEST(hrtf_set, a_failed_allocation_releases_everything_and_raises_the_memory_error) {
    for (int32_t request : {1, 2, 700, 2 * hrtf_direction_count}) {
        SCOPED_TRACE(request);
        testing::log_capture log;
        spatial_setup setup(480, 1);
        fail_spectrum_allocation_at(request);
        try {
            setup.prepare_hrtf_set();
            ADD_FAILURE() << "no exception";
        } catch (const velmora_exception& failure) {
            EXPECT_EQ(failure.error_code(), VLM_ERROR_INVALID_VALUE);
            EXPECT_STREQ(failure.what(), "Not enough memory to prepare spatial quality 1");
        }
        fail_spectrum_allocation_at(0);
        EXPECT_TRUE(none_prepared(setup));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, ERROR);
        EXPECT_EQ(log.lines[0].message, "Not enough memory to prepare spatial quality 1");
    }
}

TEST(hrtf_set, library_creation_fails_cleanly_without_memory_for_the_spectra) {
    testing::log_capture log;
    const library_configuration configuration{48000, 480, 2, false, 1};
    for (auto initialise : {vlm_initialize_library, vlm_initialize_library_from_memory}) {
        log.clear();
        int error = 0;
        fail_spectrum_allocation_at(5);
        vlm_handle handle = initialise(nullptr, nullptr, &configuration, &error);
        fail_spectrum_allocation_at(0);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(error, VLM_ERROR_INVALID_VALUE);
        const auto messages = log.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Not enough memory to prepare spatial quality 1"),
                  messages.end());
    }
    // With the memory there, the same configuration succeeds.
    int error = 0;
    vlm_handle handle = vlm_initialize_library(nullptr, nullptr, &configuration, &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, VLM_ERROR_NONE);
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
}

}  // namespace
}  // namespace velmora
