// Memory exhaustion during a join or a library creation, one refused allocation at a time: the
// call fails with VLM_ERROR_INVALID_VALUE and an ERROR line, leaves nothing behind, and the
// library goes on working. Transform plans are made by the first library creation of the process,
// before any allocation is refused: FFTW's planner ends the process on a failed allocation.
// Lasting exhaustion (every allocation from one on refused, as a process out of memory meets it)
// must end no call with the process either: a code or success, never an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/counting_allocator.h"
#include "velmora.h"

namespace {

using velmora_test::allocation_count;
using velmora_test::allocation_refused;
using velmora_test::allocations_during;
using velmora_test::fail_allocation_at;
using velmora_test::fail_allocations_from;
using velmora_test::sampled_allocation_sites;

constexpr std::size_t sweep_sites = 250;  // sites sampled from a longer allocation sweep
const char* const layouts_path = VELMORA_TEST_DATA_DIR "/room_layouts.json";
constexpr int stage_layout = 3;  // closed, three seats a row; the file's default is 2

// A log sink that allocates nothing: it counts ERROR lines and keeps the last one.
class error_counter : public vlm_logger_handler {
public:
    error_counter() { vlm_logger::get_logger()->initialize(this); }
    ~error_counter() override { vlm_logger::get_logger()->initialize(nullptr); }
    error_counter(const error_counter&) = delete;
    error_counter& operator=(const error_counter&) = delete;

    void handle(vlm_log_level level, const char* message) override {
        if (level != ERROR) return;
        ++errors;
        std::snprintf(last, sizeof last, "%s", message);
    }

    int errors = 0;
    char last[256] = {};
};

constexpr library_configuration output{48000, 480, 2, true, 1};
constexpr participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};

vlm_handle make_library() {
    int error = 0;
    vlm_handle handle = vlm_initialize_library(nullptr, nullptr, &output, &error);
    EXPECT_EQ(error, VLM_ERROR_NONE);
    return handle;
}

int participants(vlm_handle library) {
    int count = -1;
    EXPECT_EQ(vlm_get_participant_count(library, 1, &count), VLM_ERROR_NONE);
    return count;
}

// Participant 10 talks, 11 listens with 3D mixing: the listener hears the talker.
void expect_conversation(vlm_handle library) {
    ASSERT_EQ(vlm_set_participant_state(library, 1, 11, VLM_CONTROL_MIXING_3D_ENABLE, 1),
              VLM_ERROR_NONE);
    std::vector<float> spoken(480), heard(2 * 480);
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block) {
        for (std::size_t i = 0; i < spoken.size(); ++i) spoken[i] = (i % 48 < 24) ? 0.2f : -0.2f;
        ASSERT_EQ(vlm_input_audio_float(library, 1, 10, spoken.data(), 480), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_output_audio_float(library, 1, 11, heard.data()), VLM_ERROR_NONE);
        for (float v : heard) loudest = std::max(loudest, std::abs(v));
    }
    EXPECT_GT(loudest, 0.01f);
}

// Creates a library of the `output` format with a refusal armed by arm(n): true when the creation
// failed with VLM_ERROR_INVALID_VALUE, false when it succeeded (the library is then destroyed).
template <typename Arm>
bool creation_refused(decltype(&vlm_initialize_library) initialise, const char* path, std::size_t n,
                      Arm&& arm) {
    int error = 0;
    arm(n);
    vlm_handle handle = initialise(path, nullptr, &output, &error);
    fail_allocation_at(0);
    if (handle != nullptr) {
        EXPECT_EQ(error, VLM_ERROR_NONE) << "allocation " << n;
        EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
        return false;
    }
    EXPECT_EQ(error, VLM_ERROR_INVALID_VALUE) << "allocation " << n;
    return true;
}

// Defined first, so that its library is the process's first: a library for a second output format
// (other block lengths, other transform sizes), created under the allocation sweep, must find
// every plan made already. FFTW's planner would end the process on a refused allocation.
TEST(out_of_memory, a_second_output_format_is_created_under_refused_allocations) {
    error_counter log;
    constexpr library_configuration first{48000, 960, 2, true, 1};
    const auto create_first = [&] {
        vlm_destroy_library(vlm_initialize_library(nullptr, nullptr, &first, nullptr));
    };
    create_first();
    const std::size_t sites = allocations_during(create_first);
    const std::vector<std::size_t> sample = sampled_allocation_sites(sites, sweep_sites);
    for (const std::size_t n : sample) {
        creation_refused(vlm_initialize_library, nullptr, n, fail_allocation_at);
    }
    std::printf("a second output format: %zu of %zu creation sites sampled\n", sample.size(),
                sites);
}

// The first join of the process comes first: its transforms must have been planned already.
TEST(out_of_memory, every_refused_allocation_of_a_join_fails_it_cleanly) {
    error_counter log;
    vlm_handle library = make_library();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);

    for (const int joiner : {10, 11}) {  // into an empty room, then beside a participant
        SCOPED_TRACE(joiner);
        std::size_t sites = 0;
        for (std::size_t n = 1;; ++n) {
            log.errors = 0;
            fail_allocation_at(n);
            const int result = vlm_add_participant(library, 1, joiner, "joiner", talker);
            fail_allocation_at(0);
            if (!allocation_refused()) {
                ASSERT_EQ(result, VLM_ERROR_NONE) << log.last;
                sites = n - 1;
                break;
            }
            ASSERT_EQ(result, VLM_ERROR_INVALID_VALUE) << "allocation " << n;
            ASSERT_EQ(log.errors, 1) << "allocation " << n;
            EXPECT_STREQ(log.last, "Unexpected failure: std::bad_alloc") << "allocation " << n;
            ASSERT_EQ(participants(library), joiner - 10) << "allocation " << n;
        }
        std::printf("join of participant %d: %zu allocations\n", joiner, sites);
        EXPECT_GT(sites, 0u);
    }
    expect_conversation(library);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

// A block that one listener's queue cannot take, one refused allocation at a time: the other
// listener still hears it, the input call fails with VLM_ERROR_INVALID_VALUE and one ERROR line
// naming the listener that missed it, and the next block reaches both.
TEST(out_of_memory, a_block_a_queue_cannot_take_fails_its_input_call) {
    error_counter log;
    vlm_handle library = make_library();
    ASSERT_NE(library, nullptr);
    constexpr participant_configuration source{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY};
    constexpr participant_configuration listener{48000, 1, VLM_PARTICIPANT_LISTENER_ONLY};
    constexpr int listeners[] = {11, 12};
    const std::vector<float> spoken(480, 0.25f);
    std::vector<float> heard(2 * 480);
    auto hears = [&](int id) { return vlm_output_audio_float(library, 1, id, heard.data()); };

    std::size_t sites = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // A fresh room each time: only a pair's first blocks after its queue was emptied take new
        // queue nodes.
        ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library, 1, 10, "talker", source), VLM_ERROR_NONE);
        for (const int id : listeners) {
            ASSERT_EQ(vlm_add_participant(library, 1, id, "listener", listener), VLM_ERROR_NONE);
        }
        // A first block, then a flush: the nodes each queue is made with are used and freed, so
        // the next block takes new ones.
        ASSERT_EQ(vlm_input_audio_float(library, 1, 10, spoken.data(), 480), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_flush_data(library, 1, 10), VLM_ERROR_NONE);
        log.errors = 0;
        fail_allocation_at(n);
        const int result = vlm_input_audio_float(library, 1, 10, spoken.data(), 480);
        fail_allocation_at(0);
        if (!allocation_refused()) {
            ASSERT_EQ(result, VLM_ERROR_NONE);
            ASSERT_EQ(vlm_destroy_room(library, 1), VLM_ERROR_NONE);
            sites = n - 1;
            break;
        }
        ASSERT_EQ(result, VLM_ERROR_INVALID_VALUE);
        ASSERT_EQ(log.errors, 1);
        int missed = 0;
        for (const int id : listeners) {
            if (std::string(log.last) ==
                "Not enough memory to queue the audio of participant 10 "
                "for participant " +
                    std::to_string(id) + " in room 1") {
                missed = id;
            }
        }
        ASSERT_NE(missed, 0) << log.last;
        for (const int id : listeners) {
            EXPECT_EQ(hears(id), id == missed ? VLM_ERROR_NO_INPUT_AUDIO : VLM_ERROR_NONE) << id;
        }
        ASSERT_EQ(vlm_input_audio_float(library, 1, 10, spoken.data(), 480), VLM_ERROR_NONE);
        for (const int id : listeners) EXPECT_EQ(hears(id), VLM_ERROR_NONE) << id;
        ASSERT_EQ(vlm_destroy_room(library, 1), VLM_ERROR_NONE);
    }
    std::printf("a first block for two listeners: %zu allocations\n", sites);
    EXPECT_GT(sites, 0u);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

// A refused call whose report cannot be made keeps its own code; the line is dropped.
TEST(out_of_memory, a_refusal_keeps_its_code_when_its_report_runs_out_of_memory) {
    error_counter log;
    vlm_handle library = make_library();
    ASSERT_NE(library, nullptr);
    for (std::size_t n = 1;; ++n) {
        fail_allocation_at(n);
        const int result = vlm_add_participant(library, 99, 10, "nowhere", talker);
        fail_allocation_at(0);
        ASSERT_EQ(result, VLM_ERROR_INVALID_ROOM_ID) << "allocation " << n;
        if (!allocation_refused()) break;
    }
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

// The exports without a handle give their exact answer whatever allocation is refused; a warning
// that cannot be made is dropped. No exception may leave a C function.
TEST(out_of_memory, handle_free_exports_answer_exactly) {
    error_counter log;
    struct call {
        const char* what;
        int (*run)();
        int answer;
    };
    const call calls[] = {
        {"control name", [] { return int{vlm_string_to_audio_control("vlm_control_device")}; },
         VLM_CONTROL_DEVICE},
        {"no control name", [] { return int{vlm_string_to_audio_control("vlm_control")}; }, 17},
        {"value word", [] { return vlm_string_to_participant_value("True"); }, 1},
        {"value number", [] { return vlm_string_to_participant_value("-12"); }, -12},
        {"no value", [] { return vlm_string_to_participant_value("none"); },
         VLM_ERROR_INVALID_VALUE},
        {"no control",
         [] { return int{*vlm_audio_control_to_string(static_cast<vlm_audio_control>(0))}; }, 0},
        {"log level", [] { return vlm_set_log_level(9); }, VLM_ERROR_INVALID_VALUE},
    };
    for (const call& entry : calls) {
        for (std::size_t n = 1;; ++n) {
            fail_allocation_at(n);
            int result = 0;
            try {
                result = entry.run();
            } catch (...) {
                result = -1;
            }
            fail_allocation_at(0);
            ASSERT_EQ(result, entry.answer) << entry.what << ", allocation " << n;
            if (!allocation_refused()) break;
        }
    }
}

TEST(out_of_memory, refused_allocations_of_a_library_creation_fail_it_cleanly) {
    error_counter log;
    struct creation {
        decltype(&vlm_initialize_library) initialise;
        int errors;  // ERROR lines of a whole creation (strict: the one for no websocket server)
    };
    std::vector<creation> creations = {{vlm_initialize_library, 0},
                                       {vlm_initialize_library_from_memory, 0}};
    std::size_t sites = 0;
    for (creation& kind : creations) {  // the first run makes plans and first-use statics
        vlm_destroy_library(kind.initialise(nullptr, nullptr, &output, nullptr));
        log.errors = 0;
        const std::size_t before = allocation_count();
        vlm_destroy_library(kind.initialise(nullptr, nullptr, &output, nullptr));
        sites = std::max(sites, allocation_count() - before);
        kind.errors = log.errors;
    }
    std::printf("a library creation and destruction make up to %zu allocations\n", sites);

    for (std::size_t n = 1; n < sites; ++n) {
        for (const creation& kind : creations) {
            log.errors = 0;
            int error = 0;
            fail_allocation_at(n);
            vlm_handle handle = kind.initialise(nullptr, nullptr, &output, &error);
            fail_allocation_at(0);
            if (handle != nullptr) {
                // The site belongs to the destruction, or the refusal was absorbed (the C++
                // runtime's emergency pool for exceptions, or a log line that could not be made
                // and was dropped): then the library must be whole, with no part that failed to
                // be read (an ERROR line more).
                ASSERT_EQ(error, VLM_ERROR_NONE) << "allocation " << n;
                EXPECT_LE(log.errors, kind.errors) << log.last << ", allocation " << n;
                vlm_destroy_library(handle);
                continue;
            }
            ASSERT_TRUE(allocation_refused()) << "allocation " << n;
            ASSERT_EQ(error, VLM_ERROR_INVALID_VALUE) << "allocation " << n;
            ASSERT_GE(log.errors, 1) << "allocation " << n;
            const std::string last = log.last;
            EXPECT_TRUE(last == "Unexpected failure: std::bad_alloc" ||
                        last.starts_with("Not enough memory to prepare"))
                << last << ", allocation " << n;
        }
    }
    vlm_handle library = make_library();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(library, 1, 10, "talker", talker), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(library, 1, 11, "listener", talker), VLM_ERROR_NONE);
    expect_conversation(library);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

TEST(out_of_memory, lasting_exhaustion_fails_a_library_creation_with_a_code) {
    error_counter log;
    for (const char* path : {static_cast<const char*>(nullptr), layouts_path}) {
        for (const auto initialise : {vlm_initialize_library, vlm_initialize_library_from_memory}) {
            SCOPED_TRACE(path != nullptr ? path : "built-in layout");
            vlm_destroy_library(initialise(path, nullptr, &output, nullptr));  // first-use statics
            const std::size_t sites = allocations_during(
                [&] { vlm_destroy_library(initialise(path, nullptr, &output, nullptr)); });
            const std::vector<std::size_t> sample = sampled_allocation_sites(sites, sweep_sites);
            std::size_t failed = 0;
            for (const std::size_t n : sample) {
                if (creation_refused(initialise, path, n, fail_allocations_from)) ++failed;
            }
            std::printf("%s creation: %zu of %zu sites sampled, %zu failed with a code\n",
                        path != nullptr ? "layout-file" : "built-in-layout", sample.size(), sites,
                        failed);
            EXPECT_GT(failed, 0u);
        }
    }
}

// A library with a room of two participants, from the layout file.
vlm_handle make_populated_library() {
    int error = 0;
    vlm_handle library = vlm_initialize_library(layouts_path, nullptr, &output, &error);
    EXPECT_EQ(error, VLM_ERROR_NONE);
    EXPECT_EQ(vlm_create_room(library, 1), VLM_ERROR_NONE);
    EXPECT_EQ(vlm_add_participant(library, 1, 10, "talker", talker), VLM_ERROR_NONE);
    EXPECT_EQ(vlm_add_participant(library, 1, 11, "listener", talker), VLM_ERROR_NONE);
    return library;
}

TEST(out_of_memory, a_library_is_destroyed_without_memory) {
    error_counter log;
    vlm_handle library = make_populated_library();
    ASSERT_NE(library, nullptr);
    fail_allocations_from(1);
    const int result = vlm_destroy_library(library);
    const bool needed_memory = allocation_refused();
    fail_allocation_at(0);
    EXPECT_EQ(result, VLM_ERROR_NONE);
    EXPECT_FALSE(needed_memory);
}

// A join and a layout switch under lasting exhaustion from each of their allocation sites: a
// code or success, and the room goes on working.
TEST(out_of_memory, lasting_exhaustion_fails_a_join_or_a_layout_switch_with_a_code) {
    error_counter log;
    vlm_handle library = make_populated_library();
    ASSERT_NE(library, nullptr);
    struct change {
        const char* what;
        int (*make)(vlm_handle);
        int (*undo)(vlm_handle);
    };
    const change changes[] = {
        {"join", [](vlm_handle l) { return vlm_add_participant(l, 1, 12, "joiner", talker); },
         [](vlm_handle l) { return vlm_remove_participant(l, 1, 12); }},
        {"layout switch", [](vlm_handle l) { return vlm_set_room_layout(l, 1, stage_layout); },
         [](vlm_handle l) { return vlm_set_room_layout(l, 1, 2); }},
    };
    for (const change& entry : changes) {
        SCOPED_TRACE(entry.what);
        const std::size_t sites = allocations_during([&] {
            entry.make(library);
            entry.undo(library);
        });
        for (const std::size_t n : sampled_allocation_sites(sites, sweep_sites)) {
            fail_allocations_from(n);
            const int result = entry.make(library);
            fail_allocation_at(0);
            if (result == VLM_ERROR_NONE) {
                ASSERT_EQ(entry.undo(library), VLM_ERROR_NONE) << "allocation " << n;
            } else {
                ASSERT_EQ(result, VLM_ERROR_INVALID_VALUE) << "allocation " << n;
            }
            ASSERT_EQ(participants(library), 2) << "allocation " << n;
        }
    }
    expect_conversation(library);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

// Counts every event the library sends.
struct event_counter {
    static inline int events = 0;
    static void room(int) { ++events; }
    static void participant(int, int) { ++events; }
    static void added(int, int, const char*, participant_configuration) { ++events; }
    static void moved(int, int, seat) { ++events; }
    static void placed(int, int, position, heading) { ++events; }
    static void state(int, int, vlm_audio_control, int) { ++events; }
    static void all_states(int, vlm_audio_control, int) { ++events; }
    static void layout(int, int) { ++events; }
    static void named(int, int, const char*) { ++events; }
    static inline vlm_event_manager_t table{room,   room,  added,      participant, moved,
                                            placed, state, all_states, layout,      named};
};

// With INFO lines on, every change under each refused allocation: a change that was made (its
// event sent) is answered VLM_ERROR_NONE, whatever became of its INFO line; a refused one sends
// no event.
TEST(out_of_memory, a_made_change_is_never_answered_as_failed) {
    error_counter log;
    vlm_handle library = make_populated_library();
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(vlm_add_event_manager(library, &event_counter::table), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_log_level(INFO), VLM_ERROR_NONE);
    struct change {
        const char* what;
        int (*make)(vlm_handle);
        int (*undo)(vlm_handle);
    };
    constexpr vlm_audio_control gain = VLM_CONTROL_MASTER_GAIN;
    const change changes[] = {
        {"room creation", [](vlm_handle l) { return vlm_create_room(l, 2); },
         [](vlm_handle l) { return vlm_destroy_room(l, 2); }},
        {"control", [](vlm_handle l) { return vlm_set_participant_state(l, 1, 10, gain, 50); },
         [](vlm_handle l) { return vlm_set_participant_state(l, 1, 10, gain, 100); }},
        {"all controls",
         [](vlm_handle l) { return vlm_set_all_participants_state(l, 1, gain, 50); },
         [](vlm_handle l) { return vlm_set_all_participants_state(l, 1, gain, 100); }},
        {"layout switch", [](vlm_handle l) { return vlm_set_room_layout(l, 1, stage_layout); },
         [](vlm_handle l) { return vlm_set_room_layout(l, 1, 2); }},
        {"seat", [](vlm_handle l) { return vlm_set_participant_seat(l, 1, 10, 4); },
         [](vlm_handle l) { return vlm_set_participant_seat(l, 1, 10, 1); }},
        {"name", [](vlm_handle l) { return vlm_set_participant_name(l, 1, 10, "renamed"); },
         [](vlm_handle l) { return vlm_set_participant_name(l, 1, 10, "talker"); }},
        {"join", [](vlm_handle l) { return vlm_add_participant(l, 1, 12, "joiner", talker); },
         [](vlm_handle l) { return vlm_remove_participant(l, 1, 12); }},
        {"leave", [](vlm_handle l) { return vlm_remove_participant(l, 1, 11); },
         [](vlm_handle l) { return vlm_add_participant(l, 1, 11, "listener", talker); }},
    };
    for (const change& entry : changes) {
        SCOPED_TRACE(entry.what);
        const std::size_t sites = allocations_during([&] {
            entry.make(library);
            entry.undo(library);
        });
        for (std::size_t n = 1; n <= sites; ++n) {
            const int events = event_counter::events;
            fail_allocation_at(n);
            const int result = entry.make(library);
            fail_allocation_at(0);
            const bool made = event_counter::events != events;
            ASSERT_EQ(result == VLM_ERROR_NONE, made) << result << ", allocation " << n;
            if (made) {
                ASSERT_EQ(entry.undo(library), VLM_ERROR_NONE) << "allocation " << n;
            }
        }
    }
    EXPECT_EQ(vlm_set_log_level(WARNING), VLM_ERROR_NONE);
    EXPECT_EQ(vlm_destroy_library(library), VLM_ERROR_NONE);
}

}  // namespace
