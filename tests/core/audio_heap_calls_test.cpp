// The audio exports make no heap call once a room runs, counted at the C allocator.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "support/allocation_counter.h"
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

}  // namespace
}  // namespace velmora::testing
