// The audio exports make no heap call once a room runs: counted at the C allocator, for every
// listener kind, noise suppressor and block length, and right after a participant leaves.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/counting_allocator.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

using velmora_test::heap_calls;
using velmora_test::heap_calls_during;

TEST(heap_call_counter, sees_every_allocator_entry_also_inside_shared_libraries) {
    // Only the counted call runs between the two readings: a volatile pointer keeps each one.
    void* volatile pointer = nullptr;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"malloc/free",
         [&] {
             pointer = std::malloc(24);
             std::free(pointer);
         }},
        {"calloc/free",
         [&] {
             pointer = std::calloc(3, 8);
             std::free(pointer);
         }},
        {"realloc/free",
         [&] {
             pointer = std::realloc(nullptr, 40);
             std::free(pointer);
         }},
        {"aligned_alloc/free",
         [&] {
             pointer = std::aligned_alloc(64, 128);
             std::free(pointer);
         }},
        {"posix_memalign/free",
         [&] {
             void* aligned = nullptr;
             ASSERT_EQ(posix_memalign(&aligned, 64, 100), 0);
             pointer = aligned;
             std::free(pointer);
         }},
        {"new/delete",
         [&] {
             int* volatile number = new int(5);
             delete number;
         }},
        // Calls made inside other shared objects reach the counter as well.
        {"strdup/free (libc)",
         [&] {
             pointer = strdup("abc");
             std::free(pointer);
         }},
        {"fftwf_malloc/fftwf_free (FFTW)",
         [&] {
             pointer = fftwf_malloc(256);
             fftwf_free(pointer);
         }},
    };
    for (const auto& [name, call] : calls) {
        const heap_calls counted = heap_calls_during(call);
        EXPECT_EQ(counted.allocations, 1u) << name;
        EXPECT_EQ(counted.frees, 1u) << name;
    }
    EXPECT_EQ(heap_calls_during([] { std::free(nullptr); }).total(), 0u);
}

// A log line that allocates and frees, planted inside an audio call: the counter sees both.
class allocating_handler : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char* text) override {
        char* copy = strdup(text);
        std::free(copy);
    }
};

TEST(heap_call_counter, catches_a_planted_heap_call_on_the_audio_path) {
    const library_configuration output{48000, 480, 2, false, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(library, 1, 1, "p", {48000, 1, VLM_PARTICIPANT_REGULAR}),
              VLM_ERROR_NONE);
    std::vector<float> out(960);
    const auto output_call = [&] {
        EXPECT_EQ(vlm_output_audio_float(library, 1, 1, out.data()), VLM_ERROR_NO_INPUT_AUDIO);
    };
    const heap_calls quiet = heap_calls_during(output_call);
    allocating_handler handler;
    vlm_logger::get_logger()->initialize(&handler);
    vlm_logger::get_logger()->set_log_level(DEBUG);  // the no-audio line is a DEBUG line
    const heap_calls planted = heap_calls_during(output_call);
    vlm_logger::get_logger()->initialize(nullptr);
    vlm_logger::get_logger()->set_log_level(WARNING);
    EXPECT_EQ(quiet.total(), 0u);
    EXPECT_GE(planted.allocations, 1u);
    EXPECT_GE(planted.frees, 1u);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

// Talkers that join, talk and leave while a listener is never pulled: what they queued for it
// goes when they leave, not at a mix that never comes.
TEST(departure_memory, a_listener_never_pulled_keeps_nothing_of_departed_talkers) {
    for (const int quality : {1, 5}) {
        const library_configuration output{48000, 480, 2, false, quality};
        int error = 0;
        vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
        ASSERT_NE(library, nullptr) << error;
        ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library, 1, 1, "listener",
                                      {48000, 2, VLM_PARTICIPANT_LISTENER_ONLY}),
                  VLM_ERROR_NONE);
        const std::vector<float> block(480, 0.1f);
        const auto cycle = [&] {
            ASSERT_EQ(
                vlm_add_participant(library, 1, 2, "talker", {48000, 1, VLM_PARTICIPANT_REGULAR}),
                VLM_ERROR_NONE);
            // More blocks than a queue keeps.
            for (int b = 0; b < 110; ++b) {
                ASSERT_EQ(vlm_input_audio_float(library, 1, 2, block.data(), 480), VLM_ERROR_NONE);
            }
            ASSERT_EQ(vlm_remove_participant(library, 1, 2), VLM_ERROR_NONE);
        };
        constexpr int cycles = 400;
        cycle();
        const auto before = static_cast<std::ptrdiff_t>(velmora_test::live_heap_bytes());
        for (int c = 1; c < cycles; ++c) cycle();
        const auto growth = static_cast<std::ptrdiff_t>(velmora_test::live_heap_bytes()) - before;
        EXPECT_LT(growth, std::ptrdiff_t{1} << 20)
            << "quality " << quality << ": " << growth << " bytes";
        EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
    }
}

// One room: a mono and a stereo talker with noise suppression, a listener with the row's device
// and 3D setting, and a talker that leaves. Every participant pulls each round, as a host does.
// Output rate and frames, and the talkers' input rate (blocks of the same duration at that rate).
struct block_format {
    int output_rate, output_frames, input_rate;
};
using matrix_row = std::tuple<int /*device*/, bool /*3D*/, int /*suppressor*/, block_format>;

class audio_heap_calls : public ::testing::TestWithParam<matrix_row> {
protected:
    void SetUp() override {
        const auto [device, mixing_3d, high_quality, format] = GetParam();
        out_frames_ = format.output_frames;
        input_rate_ = format.input_rate;
        frames_ = static_cast<int>(static_cast<int64_t>(format.output_frames) * format.input_rate /
                                   format.output_rate);
        const library_configuration output{format.output_rate, out_frames_, 2, false, 1};
        int error = 0;
        handle_ = vlm_initialize_library(nullptr, nullptr, &output, &error);
        ASSERT_NE(handle_, nullptr) << error;
        ASSERT_EQ(vlm_create_room(handle_, 1), VLM_ERROR_NONE);
        for (const auto& [id, channels] : {std::pair{1, 1}, {2, 2}, {3, 2}, {4, 1}}) {
            ASSERT_EQ(vlm_add_participant(handle_, 1, id, "p",
                                          {format.input_rate, channels, VLM_PARTICIPANT_REGULAR}),
                      VLM_ERROR_NONE);
        }
        for (int talker : {1, 2}) {
            set(talker, VLM_CONTROL_ANC_ENABLE, 1);
            set(talker, VLM_CONTROL_ANC_HIGH, high_quality);
        }
        set(3, VLM_CONTROL_DEVICE, device);
        set(3, VLM_CONTROL_MIXING_3D_ENABLE, mixing_3d ? 1 : 0);

        std::mt19937 generator(11);
        std::uniform_real_distribution<float> value(-0.2f, 0.2f);
        mono_.resize(frames_);
        stereo_.resize(2 * static_cast<size_t>(frames_));
        for (float& v : mono_) v = value(generator);
        for (float& v : stereo_) v = value(generator);
        for (float v : mono_) mono_short_.push_back(static_cast<int16_t>(v * 32767.0f));
        mono_double_.assign(mono_.begin(), mono_.end());
        out_float_.resize(2 * static_cast<size_t>(out_frames_));
        out_short_.resize(out_float_.size());
        out_double_.resize(out_float_.size());
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            EXPECT_EQ(vlm_destroy_library(handle_), VLM_ERROR_NONE);
        }
    }
    void set(int id, vlm_audio_control control, int value) {
        ASSERT_EQ(vlm_set_participant_state(handle_, 1, id, control, value), VLM_ERROR_NONE);
    }

    // One round: talker 1 pushes through input export `kind` (float, short, double), the
    // listener pulls through output export `kind`; the others push and pull floats. Heap calls of
    // the talkers' calls and the listener's are kept per export, under `suffix`, when `counted`.
    void round(int kind, bool counted, const std::string& suffix = "") {
        const auto run = [&](const char* name, const std::function<int()>& call) {
            int result = 0;
            const heap_calls calls = heap_calls_during([&] { result = call(); });
            EXPECT_EQ(result, VLM_ERROR_NONE) << name;
            if (!counted) return;
            heap_calls& worst = worst_[name + suffix];
            if (calls.total() > worst.total()) worst = calls;
        };
        const auto m = mono_.data();
        switch (kind) {
            case 0:
                run("vlm_input_audio_float",
                    [&] { return vlm_input_audio_float(handle_, 1, 1, m, frames_); });
                break;
            case 1:
                run("vlm_input_audio_short", [&] {
                    return vlm_input_audio_short(handle_, 1, 1, mono_short_.data(), frames_);
                });
                break;
            default:
                run("vlm_input_audio_double", [&] {
                    return vlm_input_audio_double(handle_, 1, 1, mono_double_.data(), frames_);
                });
        }
        run("vlm_input_audio_float (stereo)",
            [&] { return vlm_input_audio_float(handle_, 1, 2, stereo_.data(), frames_); });
        if (talker_4_present_) {
            EXPECT_EQ(vlm_input_audio_float(handle_, 1, 4, m, frames_), VLM_ERROR_NONE);
        }
        switch (kind) {
            case 0:
                run("vlm_output_audio_float",
                    [&] { return vlm_output_audio_float(handle_, 1, 3, out_float_.data()); });
                break;
            case 1:
                run("vlm_output_audio_short",
                    [&] { return vlm_output_audio_short(handle_, 1, 3, out_short_.data()); });
                break;
            default:
                run("vlm_output_audio_double",
                    [&] { return vlm_output_audio_double(handle_, 1, 3, out_double_.data()); });
        }
        for (int other : {1, 2, 4}) {
            if (other == 4 && !talker_4_present_) continue;
            EXPECT_EQ(vlm_output_audio_float(handle_, 1, other, out_float_.data()), VLM_ERROR_NONE);
        }
    }

    vlm_handle handle_ = nullptr;
    int frames_ = 0;  // the talkers' input frames
    int out_frames_ = 0;
    int input_rate_ = 0;
    bool talker_4_present_ = true;
    std::vector<float> mono_, stereo_, out_float_;
    std::vector<int16_t> mono_short_, out_short_;
    std::vector<double> mono_double_, out_double_;
    std::map<std::string, heap_calls> worst_;
};

TEST_P(audio_heap_calls, none_in_steady_state_nor_right_after_a_departure_or_a_join) {
    // Warm-up, then every export counted over several rounds.
    for (int r = 0; r < 20; ++r) round(r % 3, false);
    for (int r = 0; r < 9; ++r) round(r % 3, true);
    // A talker with blocks queued in every engine leaves (not an audio call); the next calls of
    // every export are counted on their own.
    ASSERT_EQ(vlm_remove_participant(handle_, 1, 4), VLM_ERROR_NONE);
    talker_4_present_ = false;
    for (int r = 0; r < 3; ++r) round(r, true, " after a departure");
    // It joins again: the join makes its pairs ready, so the first blocks the others push to it
    // take no memory on the audio path.
    ASSERT_EQ(vlm_add_participant(handle_, 1, 4, "p", {input_rate_, 1, VLM_PARTICIPANT_REGULAR}),
              VLM_ERROR_NONE);
    talker_4_present_ = true;
    for (int r = 0; r < 3; ++r) round(r, true, " after a join");

    for (const auto& [name, calls] : worst_) {
        EXPECT_EQ(calls.total(), 0u) << name << ": " << calls.allocations << " allocations, "
                                     << calls.frees << " frees in one call";
    }
}

std::string row_name(const ::testing::TestParamInfo<matrix_row>& info) {
    const auto [device, mixing_3d, high_quality, format] = info.param;
    return std::string(device == VLM_DEVICE_SPEAKER ? "loudspeaker" : "headphone") +
           (mixing_3d ? "_3d" : "_plain") + (high_quality ? "_high_quality" : "_standard") + "_" +
           std::to_string(format.output_rate) + "_" + std::to_string(format.output_frames) +
           "_from_" + std::to_string(format.input_rate);
}

INSTANTIATE_TEST_SUITE_P(every_listener_and_block_length, audio_heap_calls,
                         ::testing::Combine(::testing::Values(VLM_DEVICE_HEADPHONE,
                                                              VLM_DEVICE_SPEAKER),
                                            ::testing::Bool(), ::testing::Values(0, 1),
                                            ::testing::Values(block_format{48000, 480, 48000},
                                                              block_format{48000, 512, 48000},
                                                              block_format{48000, 960, 48000},
                                                              block_format{48000, 1024, 48000})),
                         row_name);

// Resampled talkers and listeners: other output rates, 10 and 20 ms, and talkers at other rates.
INSTANTIATE_TEST_SUITE_P(
    resampled_rates, audio_heap_calls,
    ::testing::Combine(
        ::testing::Values(VLM_DEVICE_HEADPHONE, VLM_DEVICE_SPEAKER), ::testing::Bool(),
        ::testing::Values(0, 1),
        ::testing::Values(block_format{48000, 480, 16000}, block_format{48000, 960, 44100},
                          block_format{8000, 160, 8000}, block_format{16000, 160, 48000},
                          block_format{24000, 480, 32000}, block_format{32000, 320, 24000})),
    row_name);

}  // namespace
}  // namespace velmora::testing
