// A host thread that makes and destroys its own FFTW plans while another thread has participants
// join, talk with every transform-using control on, and leave: FFTW's planner is shared by the
// whole process, so the library must never plan unsafely beside the host. Runs for 20 s, under
// AddressSanitizer and ThreadSanitizer too.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "velmora.h"

namespace {

// Plans of many sizes and kinds, made and destroyed as fast as the planner allows.
void plan_until(const std::atomic<bool>& stop, std::atomic<long>& plans) {
    float* real = fftwf_alloc_real(8192);
    fftwf_complex* spectrum = fftwf_alloc_complex(8192);
    while (!stop.load()) {
        for (int size = 24; size <= 4096 && !stop.load(); size = size * 3 / 2) {
            fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, real, spectrum, FFTW_ESTIMATE);
            fftwf_plan complex =
                fftwf_plan_dft_1d(size, spectrum, spectrum, FFTW_BACKWARD, FFTW_ESTIMATE);
            fftwf_destroy_plan(forward);
            fftwf_destroy_plan(complex);
            plans += 2;
        }
    }
    fftwf_free(real);
    fftwf_free(spectrum);
}

TEST(fft_planning_concurrency, host_plans_beside_joins_and_departures) {
    vlm_enable_logging(false);
    int error = 0;
    const library_configuration output{48000, 480, 2, false, 1};
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(library, 1, 1, "talker", {48000, 1, VLM_PARTICIPANT_REGULAR}),
              VLM_ERROR_NONE);

    std::atomic<bool> stop{false};
    std::atomic<long> plans{0};
    std::thread host(plan_until, std::cref(stop), std::ref(plans));

    const std::vector<std::pair<vlm_audio_control, int>> controls = {
        {VLM_CONTROL_ANC_ENABLE, 1},
        {VLM_CONTROL_AGC_ENABLE, 1},
        {VLM_CONTROL_AUTO_EQ_ENABLE, 1},
        {VLM_CONTROL_MIXING_3D_ENABLE, 1},
        {VLM_CONTROL_DEVICE, VLM_DEVICE_SPEAKER}};
    std::vector<float> spoken(480, 0.1f), heard(2 * 480);
    long joins = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        const int id = 2 + static_cast<int>(joins % 2);
        const int anc_high = static_cast<int>(joins / 2 % 2);  // neural and standard in turn
        ASSERT_EQ(
            vlm_add_participant(library, 1, id, "joiner", {48000, 1, VLM_PARTICIPANT_REGULAR}),
            VLM_ERROR_NONE);
        ASSERT_EQ(vlm_set_participant_state(library, 1, id, VLM_CONTROL_ANC_HIGH, anc_high),
                  VLM_ERROR_NONE);
        for (const auto& [control, value] : controls) {
            ASSERT_EQ(vlm_set_participant_state(library, 1, id, control, value), VLM_ERROR_NONE);
        }
        for (int block = 0; block < 3; ++block) {
            ASSERT_EQ(vlm_input_audio_float(library, 1, 1, spoken.data(), 480), VLM_ERROR_NONE);
            ASSERT_EQ(vlm_input_audio_float(library, 1, id, spoken.data(), 480), VLM_ERROR_NONE);
            ASSERT_EQ(vlm_output_audio_float(library, 1, id, heard.data()), VLM_ERROR_NONE);
        }
        ASSERT_EQ(vlm_remove_participant(library, 1, id), VLM_ERROR_NONE);
        ++joins;
    }
    stop = true;
    host.join();
    EXPECT_GT(plans.load(), 0);
    EXPECT_GT(joins, 0);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
    vlm_enable_logging(true);
}

}  // namespace
