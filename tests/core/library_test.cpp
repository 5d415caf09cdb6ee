// Creating, describing and destroying a library through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// Every export given a null handle logs this exact line; NullHandleAnswers expects it once for
// each of its three calls.
const std::string null_handle_line =
    "Your vlm_handle is null. Please use vlm_initialize_library to get a valid handle.";
// The strict initialiser logs this as an ERROR when it has no websocket server, and the line ends
// with a period.
const std::string websocket_error_line =
    "The library will work properly except vlm_enable_websockets and "
    "vlm_send_custom_websocket_event.";
// The tolerant initialiser logs the same text as a WARNING, without the final period; that one
// character is what tells the two lines apart.
const std::string websocket_warning_line =
    "The library will work properly except vlm_enable_websockets and "
    "vlm_send_custom_websocket_event";
// The built-in layout text that both initialisers serve when no layout path is given; it is
// compared as a string, so any change in key order or spacing fails the tests.
const std::string fallback_text =
    R"({"default":"fallback_layout","room_list":{"fallback_layout":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"This is the fallback room layout when your custom )"
    R"(room layout file is missing or corrupted","id":1,"openRoom":true,"seats":[{"x":0,"y":0,"z":0}]}}})";

using initializer = vlm_handle (*)(const char*, const char*, const library_configuration*, int*);
// Pairs each initialiser with a name for SCOPED_TRACE; the loops over this table expect the same
// configuration checks, codes and messages from both.
const std::vector<std::pair<const char*, initializer>> initializers = {
    {"strict", vlm_initialize_library}, {"tolerant", vlm_initialize_library_from_memory}};

// The frame-count refusal text names only the 10 ms and 20 ms counts, found by integer division:
// 32000 Hz gives 320 and 640, and 8000 Hz gives 80 and 160.
std::string frames_message(int frames, int rate) {
    return "You configured number of output frames to " + std::to_string(frames) +
           " but you must choose an output number of frames corresponding to 10 or 20 "
           "milliseconds in length. Based on your chosen sampling rate of " +
           std::to_string(rate) + " this would be either " + std::to_string(rate / 100) +
           " frames or " + std::to_string(rate / 50) + " frames.";
}

// Several cases break more than one field, yet each expects a single message for the earliest bad
// field in the order rate, frames, channels, quality. For example, {44100, 441, 7, false, 0}
// reports only the rate, and {16000, 160, 0, false, 0} reports only the channels.
TEST(Library, ConfigurationCheckRefusesEachFieldInOrder) {
    struct refused {
        library_configuration configuration;
        int code;
        std::string message;
    };
    const std::vector<refused> cases = {
        {{44100, 441, 7, false, 0},
         VLM_ERROR_SAMPLE_RATE,
         "You provided 44100 but you must choose a sampling rate of either 8000, 16000, 24000, "
         "32000, or 48000"},
        {{0, 480, 1, false, 1},
         VLM_ERROR_SAMPLE_RATE,
         "You provided 0 but you must choose a sampling rate of either 8000, 16000, 24000, "
         "32000, or 48000"},
        {{48000, -480, 7, false, 0}, VLM_ERROR_DATA_LENGTH, frames_message(-480, 48000)},
        {{32000, 682, 1, false, 1}, VLM_ERROR_DATA_LENGTH, frames_message(682, 32000)},
        {{32000, 684, 1, false, 1}, VLM_ERROR_DATA_LENGTH, frames_message(684, 32000)},
        {{8000, INT32_MAX, 1, false, 1}, VLM_ERROR_DATA_LENGTH, frames_message(INT32_MAX, 8000)},
        {{16000, 160, 0, false, 0},
         VLM_ERROR_NUM_CHANNELS,
         "You provided 0 but you must choose either 1 or 2 for output number of channels"},
        {{16000, 160, 3, false, 1},
         VLM_ERROR_NUM_CHANNELS,
         "You provided 3 but you must choose either 1 or 2 for output number of channels"},
        {{24000, 240, 2, true, 0},
         VLM_ERROR_SPATIAL_QUALITY,
         "You provided 0 but you must choose a spatial quality between 1 and 5"},
        {{24000, 240, 2, true, 6},
         VLM_ERROR_SPATIAL_QUALITY,
         "You provided 6 but you must choose a spatial quality between 1 and 5"},
    };
    for (const auto& [kind, initialize] : initializers) {
        for (const refused& c : cases) {
            SCOPED_TRACE(::testing::Message() << kind << ": " << c.message);
            log_capture capture;
            int error = 0;
            EXPECT_EQ(initialize(nullptr, nullptr, &c.configuration, &error), nullptr);
            EXPECT_EQ(error, c.code);
            // Exactly one ERROR line per refusal shows that checking stops at the first failing
            // field.
            EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, c.message}}));
        }
    }
}

// Sweeps every count from -2 to 1100 at each rate. Only the listed counts may pass: the 10 ms and
// 20 ms lengths, plus 256, 512 and 1024 at the higher rates and 683 at 32000 Hz. Every other count
// must fail with VLM_ERROR_DATA_LENGTH, including the zero and negative ones.
TEST(Library, FrameCountsThatPassPerRate) {
    const std::map<int, std::vector<int>> passing = {
        {8000, {80, 160}},
        {16000, {160, 320}},
        {24000, {240, 256, 480, 512}},
        {32000, {320, 640, 683}},
        {48000, {480, 512, 960, 1024}},
    };
    // One capture covers the whole sweep, so the many refusal lines stay off stdout; their text is
    // checked elsewhere.
    log_capture capture;
    for (const auto& [rate, frame_counts] : passing) {
        for (int frames = -2; frames <= 1100; ++frames) {
            const bool passes =
                std::find(frame_counts.begin(), frame_counts.end(), frames) != frame_counts.end();
            const library_configuration configuration{rate, frames, 1, false, 1};
            int error = 0;
            vlm_handle handle = vlm_initialize_library(nullptr, nullptr, &configuration, &error);
            EXPECT_EQ(handle != nullptr, passes) << rate << " Hz, " << frames << " frames";
            EXPECT_EQ(error, passes ? VLM_ERROR_NONE : VLM_ERROR_DATA_LENGTH);
            // Each passing library is destroyed at once, so no library outlives its iteration.
            if (handle != nullptr) {
                EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
            }
        }
    }
}

// A null error pointer is accepted: the call still fails with a null handle and still logs, and a
// good configuration still yields a handle.
TEST(Library, NullConfigurationOrErrorPointer) {
    for (const auto& [kind, initialize] : initializers) {
        SCOPED_TRACE(kind);
        log_capture capture;
        int error = 0;
        EXPECT_EQ(initialize(nullptr, nullptr, nullptr, &error), nullptr);
        EXPECT_EQ(error, VLM_ERROR_DATA_NULL);
        EXPECT_EQ(initialize(nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(capture.lines,
                  (std::vector<log_line>{{ERROR, "Your configuration pointer is null."},
                                         {ERROR, "Your configuration pointer is null."}}));

        const library_configuration bad{44100, 441, 1, false, 1};
        EXPECT_EQ(initialize(nullptr, nullptr, &bad, nullptr), nullptr);
        const library_configuration good{48000, 480, 2, true, 1};
        vlm_handle handle = initialize(nullptr, nullptr, &good, nullptr);
        ASSERT_NE(handle, nullptr);
        vlm_destroy_library(handle);
    }
}

// Each export answers a null handle with its own value. Destroy answers
// VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED rather than a null-handle code, the configuration has
// every number at -1 and interleaved false, and the layouts come back as a JSON error text.
TEST(Library, NullHandleAnswers) {
    log_capture capture;
    EXPECT_EQ(vlm_destroy_library(nullptr), VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED);
    const library_configuration unknown = vlm_get_library_configuration(nullptr);
    EXPECT_EQ(unknown.output_sampling_rate, -1);
    EXPECT_EQ(unknown.output_number_frames, -1);
    EXPECT_EQ(unknown.output_number_channels, -1);
    EXPECT_FALSE(unknown.interleaved);
    EXPECT_EQ(unknown.spatial_quality, -1);
    EXPECT_STREQ(vlm_get_json_all_room_layouts(nullptr),
                 R"({"error_code": "VLM_ERROR_HANDLE_NULL"})");
    EXPECT_EQ(capture.lines, std::vector<log_line>(3, {ERROR, null_handle_line}));
}

// With no paths, the strict initialiser takes the fallback layout without a word, logs one ERROR
// for the missing websocket server, and still reports VLM_ERROR_NONE.
TEST(Library, StrictWithoutPathsUsesTheFallbackLayoutAndNoServer) {
    log_capture capture;
    const library_configuration configuration{32000, 683, 2, true, 3};
    int error = 0;
    vlm_handle handle = vlm_initialize_library(nullptr, nullptr, &configuration, &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, VLM_ERROR_NONE);
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, websocket_error_line}}));

    const char* layouts = vlm_get_json_all_room_layouts(handle);
    // This compares content, because the left side becomes a std::string; the next line compares
    // the two raw pointers.
    EXPECT_EQ(layouts, fallback_text);
    EXPECT_EQ(vlm_get_json_all_room_layouts(handle), layouts);  // the same pointer every time

    // The configuration is returned unchanged, including the 683-frame count that is accepted at
    // 32000 Hz.
    const library_configuration copy = vlm_get_library_configuration(handle);
    EXPECT_EQ(copy.output_sampling_rate, 32000);
    EXPECT_EQ(copy.output_number_frames, 683);
    EXPECT_EQ(copy.output_number_channels, 2);
    EXPECT_TRUE(copy.interleaved);
    EXPECT_EQ(copy.spatial_quality, 3);
    EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
}

// Each null path costs the tolerant initialiser two WARNING lines, one pair for layouts and one
// for websockets, and no ERROR line.
TEST(Library, TolerantWithoutPathsWarnsFourTimes) {
    log_capture capture;
    const library_configuration configuration{48000, 480, 1, false, 1};
    int error = 0;
    vlm_handle handle =
        vlm_initialize_library_from_memory(nullptr, nullptr, &configuration, &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, VLM_ERROR_NONE);
    EXPECT_EQ(capture.lines,
              (std::vector<log_line>{
                  {WARNING,
                   "You disabled custom room layouts by using NULL for the room layout "
                   "file path."},
                  {WARNING,
                   "The library will still function but it will use the fallback room "
                   "layout"},
                  {WARNING,
                   "You disabled the websocket server by using NULL for the websocket "
                   "config file path."},
                  {WARNING, websocket_warning_line}}));
    EXPECT_EQ(vlm_get_json_all_room_layouts(handle), fallback_text);
    vlm_destroy_library(handle);
}

// A websocket path that does not exist makes the strict initialiser fail with -9980. The tolerant
// one logs the same ERROR line, adds its warning and returns a working handle.
TEST(Library, MissingWebsocketFileFailsOnlyTheStrictInitialiser) {
    const library_configuration configuration{48000, 480, 1, false, 1};
    const std::string missing_line =
        "websocket.json does not exist. Please check if the path to your websocket "
        "configuration file is correct.";
    {
        log_capture capture;
        int error = 0;
        EXPECT_EQ(vlm_initialize_library(nullptr, "websocket.json", &configuration, &error),
                  nullptr);
        EXPECT_EQ(error, -9980);
        EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, missing_line}}));
    }
    log_capture capture;
    vlm_handle handle =
        vlm_initialize_library_from_memory(nullptr, "websocket.json", &configuration, nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(capture.lines.size(), 4u);  // the two layout warnings, then the websocket two
    EXPECT_EQ(capture.lines[2], (log_line{ERROR, missing_line}));
    EXPECT_EQ(capture.lines[3], (log_line{WARNING, websocket_warning_line}));
    vlm_destroy_library(handle);
}

}  // namespace
}  // namespace velmora::testing
