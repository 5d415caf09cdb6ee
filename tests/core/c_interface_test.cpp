// The room, participant, control, event and audio exports, driven as a host drives them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "support/log_capture.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

// The exact ERROR line each export is expected to log, once, when handed a null handle.
const std::string null_handle_line =
    "Your vlm_handle is null. Please use vlm_initialize_library to get a valid handle.";
// VELMORA_TEST_DATA_DIR is a string macro, and adjacent literals concatenate into the path of the
// layout file given to the library.
const std::string layouts_path = VELMORA_TEST_DATA_DIR "/room_layouts.json";
constexpr int conference_layout = 2;  // closed, four seats, the default
constexpr int lobby_layout = 4;       // open

// Records every event of one table as a line of text.
struct event_recorder {
    // One formatted line per callback, in the order the library called it.
    std::vector<std::string> events;
    // The callback table handed to vlm_add_event_manager; install<N> fills it.
    vlm_event_manager_t table{};
};

// The callbacks capture nothing, so each reaches its recorder through this array, one slot per
// template index N. Two recorders can be live in one test at once.
event_recorder* recorders[2];

// Stores the recorder in slot N and fills every table entry with a lambda that formats its
// arguments into one line. Installing a second recorder under the same N would redirect the first
// table's callbacks as well.
template <int N>
void install(event_recorder& recorder) {
    recorders[N] = &recorder;
    recorder.table.create_room = [](int room) {
        recorders[N]->events.push_back("create_room " + std::to_string(room));
    };
    recorder.table.destroy_room = [](int room) {
        recorders[N]->events.push_back("destroy_room " + std::to_string(room));
    };
    // The configuration prints as rate/channels/type, e.g. "48000/1/1" for a regular mono talker
    // at 48 kHz.
    recorder.table.add_participant = [](int room, int id, const char* name,
                                        participant_configuration c) {
        recorders[N]->events.push_back(
            "add_participant " + std::to_string(room) + " " + std::to_string(id) + " " + name +
            " " + std::to_string(c.input_sampling_rate) + "/" +
            std::to_string(c.input_number_channels) + "/" + std::to_string(c.type));
    };
    recorder.table.remove_participant = [](int room, int id) {
        recorders[N]->events.push_back("remove_participant " + std::to_string(room) + " " +
                                       std::to_string(id));
    };
    // The seat prints as its id and coordinates, e.g. "move 7 2 seat 5 at 0,0,-10".
    recorder.table.move_participant_event = [](int room, int id, seat s) {
        recorders[N]->events.push_back("move " + std::to_string(room) + " " + std::to_string(id) +
                                       " seat " + std::to_string(s.seat_id) + " at " +
                                       std::to_string(s.x) + "," + std::to_string(s.y) + "," +
                                       std::to_string(s.z));
    };
    recorder.table.set_participant_position = [](int room, int id, position p, heading h) {
        recorders[N]->events.push_back(
            "position " + std::to_string(room) + " " + std::to_string(id) + " " +
            std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + " " +
            std::to_string(h.azimuth_heading) + "," + std::to_string(h.elevation_heading));
    };
    // The control prints as its integer value; VLM_CONTROL_MASTER_GAIN shows as 14 in the expected
    // lines below.
    recorder.table.set_participant_state = [](int room, int id, vlm_audio_control c, int v) {
        recorders[N]->events.push_back("state " + std::to_string(room) + " " + std::to_string(id) +
                                       " " + std::to_string(c) + "=" + std::to_string(v));
    };
    recorder.table.set_all_participants_state = [](int room, vlm_audio_control c, int v) {
        recorders[N]->events.push_back("all_states " + std::to_string(room) + " " +
                                       std::to_string(c) + "=" + std::to_string(v));
    };
    recorder.table.set_room_layout = [](int room, int layout) {
        recorders[N]->events.push_back("layout " + std::to_string(room) + " " +
                                       std::to_string(layout));
    };
    recorder.table.set_name = [](int room, int id, const char* name) {
        recorders[N]->events.push_back("name " + std::to_string(room) + " " + std::to_string(id) +
                                       " " + name);
    };
}

// Each test gets a fresh library with a 48 kHz, 480-frame, stereo output and the layouts file. No
// room exists until a test creates one.
class c_interface : public ::testing::Test {
protected:
    // output_ is stored before initialisation because its address, not a copy, is passed to
    // vlm_initialize_library.
    explicit c_interface(library_configuration output = {48000, 480, 2, false, 1})
        : output_(output) {
        // log_ is already constructed as a member here. Disabling the logger keeps initialisation
        // lines out of it, so every test starts with an empty capture.
        vlm_logger::get_logger()->set_enabled(false);
        int error = 0;
        handle_ = vlm_initialize_library(layouts_path.c_str(), nullptr, &output_, &error);
        vlm_logger::get_logger()->set_enabled(true);
        // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
        // returning void, which a constructor is not.
        EXPECT_EQ(error, VLM_ERROR_NONE);
    }
    ~c_interface() override { vlm_destroy_library(handle_); }

    // Only the lines at `level` or above.
    std::vector<std::string> lines_at(vlm_log_level level) const {
        // Keeps lines whose level is at least level; lines_at(ERROR), for example, drops the
        // WARNING and INFO lines.
        std::vector<std::string> texts;
        for (const log_line& line : log_.lines) {
            if (line.level >= level) texts.push_back(line.message);
        }
        return texts;
    }

    library_configuration output_;
    vlm_handle handle_ = nullptr;
    // Captures from VERBOSE upward, so INFO lines are recorded too, and lines_at filters
    // afterwards.
    log_capture log_{VERBOSE};
};

// ---- Null handles and export-level tests --------------------------------------------------------

TEST(c_interface_null_handle, every_export_answers_a_null_handle_after_one_error_line) {
    log_capture log;
    // Sentinels: value 5 and name "keep" let the test confirm afterwards that no export wrote its
    // out-parameters.
    int value = 5;
    char name[8] = "keep";
    seat s{};
    position p{};
    heading h{};
    participant_configuration config{};
    vlm_event_manager_t table{};
    int16_t i16[4] = {};
    float f32[4] = {};
    double f64[4] = {};
    // Each entry pairs a label for failure messages with one export given a null handle.
    // get_room_count with a null pointer as well shows that the handle is checked before the
    // out-pointer.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"create_room", [] { return vlm_create_room(nullptr, 1); }},
        {"destroy_room", [] { return vlm_destroy_room(nullptr, 1); }},
        {"get_room_count", [&] { return vlm_get_room_count(nullptr, &value); }},
        {"get_room_count null", [] { return vlm_get_room_count(nullptr, nullptr); }},
        {"get_room_layout", [&] { return vlm_get_room_layout(nullptr, 1, &value); }},
        {"set_room_layout", [] { return vlm_set_room_layout(nullptr, 1, 1); }},
        {"add_event_manager", [&] { return vlm_add_event_manager(nullptr, &table); }},
        {"enable_websockets", [] { return vlm_enable_websockets(nullptr, true); }},
        {"send_custom_websocket_event",
         [] { return vlm_send_custom_websocket_event(nullptr, 1, "x"); }},
        {"add_participant", [&] { return vlm_add_participant(nullptr, 1, 1, "n", config); }},
        {"remove_participant", [] { return vlm_remove_participant(nullptr, 1, 1); }},
        {"get_participant_count", [&] { return vlm_get_participant_count(nullptr, 1, &value); }},
        {"get_participant_name", [&] { return vlm_get_participant_name(nullptr, 1, 1, name, 8); }},
        {"set_participant_name", [] { return vlm_set_participant_name(nullptr, 1, 1, "n"); }},
        {"set_participant_seat", [] { return vlm_set_participant_seat(nullptr, 1, 1, 1); }},
        {"get_participant_seat", [&] { return vlm_get_participant_seat(nullptr, 1, 1, &s); }},
        {"set_participant_position",
         [&] { return vlm_set_participant_position(nullptr, 1, 1, p, h); }},
        {"get_participant_position",
         [&] { return vlm_get_participant_position(nullptr, 1, 1, &p, &h); }},
        {"get_participant_spherical",
         [&] { return vlm_get_participant_spherical(nullptr, 1, 1, 2, &value, &value, &value); }},
        {"set_participant_state",
         [] { return vlm_set_participant_state(nullptr, 1, 1, VLM_CONTROL_MUTE_ENABLE, 1); }},
        {"get_participant_state",
         [&] { return vlm_get_participant_state(nullptr, 1, 1, VLM_CONTROL_MUTE_ENABLE, &value); }},
        {"set_all_participants_state",
         [] { return vlm_set_all_participants_state(nullptr, 1, VLM_CONTROL_MUTE_ENABLE, 1); }},
        {"input_audio_short", [&] { return vlm_input_audio_short(nullptr, 1, 1, i16, 4); }},
        {"input_audio_float", [&] { return vlm_input_audio_float(nullptr, 1, 1, f32, 4); }},
        {"input_audio_double", [&] { return vlm_input_audio_double(nullptr, 1, 1, f64, 4); }},
        {"output_audio_short", [&] { return vlm_output_audio_short(nullptr, 1, 1, i16); }},
        {"output_audio_float", [&] { return vlm_output_audio_float(nullptr, 1, 1, f32); }},
        {"output_audio_double", [&] { return vlm_output_audio_double(nullptr, 1, 1, f64); }},
        {"flush_data", [] { return vlm_flush_data(nullptr, 1, 1); }},
    };
    // The log is cleared before each call, so each export must log exactly one ERROR line, not
    // merely some line.
    for (const auto& [export_name, call] : calls) {
        log.clear();
        EXPECT_EQ(call(), VLM_ERROR_HANDLE_NULL) << export_name;
        EXPECT_EQ(log.lines, (std::vector<log_line>{{ERROR, null_handle_line}})) << export_name;
    }
    // No out-parameter was touched.
    EXPECT_EQ(value, 5);
    EXPECT_STREQ(name, "keep");

    // This export is tested apart because it writes its fallback even for a null handle: rate -1,
    // channels -1, type 4. With a null configuration pointer it still answers HANDLE_NULL, and the
    // two calls leave two lines.
    log.clear();
    config = {48000, 1, 1};
    EXPECT_EQ(vlm_get_participant_configuration(nullptr, 1, 1, &config), VLM_ERROR_HANDLE_NULL);
    EXPECT_EQ(config.input_sampling_rate, -1);
    EXPECT_EQ(config.input_number_channels, -1);
    EXPECT_EQ(config.type, 4);
    EXPECT_EQ(vlm_get_participant_configuration(nullptr, 1, 1, nullptr), VLM_ERROR_HANDLE_NULL);
    EXPECT_EQ(log.lines.size(), 2u);
}

// With a valid handle, null out-pointers and equal ids are refused before any room is looked up.
// Room 77 does not exist, yet the codes are DATA_NULL and INVALID_PARTICIPANT_ID rather than
// INVALID_ROOM_ID.
TEST_F(c_interface, export_level_tests_come_before_the_library) {
    EXPECT_EQ(vlm_get_room_count(handle_, nullptr), VLM_ERROR_DATA_NULL);
    EXPECT_EQ(lines_at(ERROR), std::vector<std::string>{
                                   "Your room_count pointer is null. Please initialize room_count "
                                   "before passing to vlm_get_room_count."});
    log_.clear();
    EXPECT_EQ(vlm_get_participant_name(handle_, 77, 1, nullptr, 10), VLM_ERROR_DATA_NULL);
    EXPECT_EQ(lines_at(ERROR),
              std::vector<std::string>{"Your value point is null. Please initialize the char array "
                                       "before passing to vlm_get_participant_name."});
    log_.clear();
    // The sentinels 7, 8 and 9 sum to 24, so the sum checks that none was overwritten.
    int azimuth = 7, elevation = 8, distance = 9;
    EXPECT_EQ(vlm_get_participant_spherical(handle_, 77, 3, 3, &azimuth, &elevation, &distance),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(lines_at(WARNING),
              std::vector<std::string>{"You must use a different listener_id and source_id for "
                                       "vlm_get_participant_spherical"});
    EXPECT_EQ(azimuth + elevation + distance, 24);
    // The fixture creates no room, so a fresh library reports zero rooms.
    int count = -1;
    EXPECT_EQ(vlm_get_room_count(handle_, &count), VLM_ERROR_NONE);
    EXPECT_EQ(count, 0);
}

// ---- Events and INFO lines ----------------------------------------------------------------------

TEST_F(c_interface, changes_reach_every_table_in_order_then_log_one_info_line) {
    // Two recorders sit in separate slots, and silent is a table of null entries. first is
    // registered twice, so the test checks order, null entries and duplicates together.
    event_recorder first, second;
    install<0>(first);
    install<1>(second);
    vlm_event_manager_t silent{};
    ASSERT_EQ(vlm_add_event_manager(handle_, &first.table), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_event_manager(handle_, &silent), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_event_manager(handle_, &second.table), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_event_manager(handle_, &first.table), VLM_ERROR_NONE);  // twice: twice called

    const participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};
    ASSERT_EQ(vlm_create_room(handle_, 7), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(handle_, 7, 1, "Ada", talker), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(handle_, 7, 2, "Grace", talker), VLM_ERROR_NONE);
    // Seat 1 is held: the stacked copy 5 (stacking allowed) sits where seat 1 sits.
    ASSERT_EQ(vlm_set_participant_seat(handle_, 7, 2, 1), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_participant_state(handle_, 7, 1, VLM_CONTROL_MASTER_GAIN, 40),
              VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_all_participants_state(handle_, 7, VLM_CONTROL_AGC_ENABLE, 1),
              VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_participant_name(handle_, 7, 2, "Hopper"), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_room_layout(handle_, 7, lobby_layout), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_room_layout(handle_, 7, lobby_layout),
              VLM_ERROR_NONE);  // no change, still an event
    ASSERT_EQ(vlm_set_participant_position(handle_, 7, 1, position{1, 2, 3}, heading{180, -90}),
              VLM_ERROR_NONE);
    ASSERT_EQ(vlm_remove_participant(handle_, 7, 2), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_destroy_room(handle_, 7), VLM_ERROR_NONE);

    // Events follow call order. The repeated layout change and the seat move are reported too: the
    // move names stacked seat 5 although seat 1 was requested.
    const std::vector<std::string> expected = {
        "create_room 7",
        "add_participant 7 1 Ada 48000/1/1",
        "add_participant 7 2 Grace 48000/1/1",
        "move 7 2 seat 5 at 0,0,-10",
        "state 7 1 14=40",
        "all_states 7 6=1",
        "name 7 2 Hopper",
        "layout 7 4",
        "layout 7 4",
        "position 7 1 1,2,3 180,-90",
        "remove_participant 7 2",
        "destroy_room 7",
    };
    EXPECT_EQ(second.events, expected);
    // first was registered twice, so each of its events appears twice in a row.
    std::vector<std::string> doubled;
    for (const auto& e : expected) {
        doubled.push_back(e);
        doubled.push_back(e);
    }
    EXPECT_EQ(first.events, doubled);
    // INFO lines come once per change, not once per registered table, and in the same order as the
    // events. The seat line names the requested seat 1, unlike the event.
    EXPECT_EQ(lines_at(INFO), (std::vector<std::string>{
                                  "A new room with id 7 was created",
                                  "A new participant with id 1 has been added to room 7",
                                  "A new participant with id 2 has been added to room 7",
                                  "Participant 2 in room 7 has moved to seat 1",
                                  "Participant 1 in room 7 set VLM_CONTROL_MASTER_GAIN to 40",
                                  "Set all participant's VLM_CONTROL_AGC_ENABLE in room 7 to 1",
                                  "Set participant 2 in room 7 name to Hopper",
                                  "Room 7 has changed to layout 4",
                                  "Room 7 has changed to layout 4",
                                  "Participant 1 in room 7 has changed position to {1, 2, 3} and "
                                  "heading {180, -90}",
                                  "Participant 2 has been removed from room 7",
                                  "Room 7 was destroyed",
                              }));
}

// Each refusal must return its code and log exactly one line at its level. Across all the cases,
// no table may receive an event.
TEST_F(c_interface, refusals_return_their_codes_and_send_no_event) {
    event_recorder recorder;
    install<0>(recorder);
    vlm_add_event_manager(handle_, &recorder.table);
    const participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};
    vlm_create_room(handle_, 7);
    vlm_add_participant(handle_, 7, 1, "Ada", talker);
    // Clears the setup's events and log lines, so only the refusals remain to be checked.
    recorder.events.clear();
    log_.clear();

    const struct {
        std::function<int()> call;
        int code;
        vlm_log_level level;
        std::string line;
    } cases[] = {
        {[&] { return vlm_create_room(handle_, 7); }, VLM_ERROR_INVALID_ROOM_ID, WARNING,
         "Room 7 already exists"},
        {[&] { return vlm_destroy_room(handle_, 8); }, VLM_ERROR_INVALID_ROOM_ID, WARNING,
         "Room 8 does not exist."},
        {[&] { return vlm_add_participant(handle_, 7, 1, "again", talker); },
         VLM_ERROR_INVALID_PARTICIPANT_ID, WARNING,
         "The participant id 1 already exists in room 7"},
        {[&] { return vlm_add_participant(handle_, 7, 2, nullptr, talker); }, VLM_ERROR_DATA_NULL,
         ERROR, "Your name pointer is null."},
        {[&] { return vlm_set_participant_name(handle_, 9, 1, nullptr); }, VLM_ERROR_DATA_NULL,
         ERROR, "Your name pointer is null."},
        {[&] { return vlm_set_room_layout(handle_, 7, 99); }, VLM_ERROR_INVALID_VALUE, WARNING,
         "Room layout id 99 does not exist."},
        {[&] {
             // The heading is checked before the room: room 99 does not exist, yet the code is
             // INVALID_HEADING. Azimuth 181 is one past the range.
             return vlm_set_participant_position(handle_, 99, 1, {}, heading{181, 0});
         },
         VLM_ERROR_INVALID_HEADING, WARNING,
         "You provided {181, 0} but your heading must have an azimuth between -180 and 180 and an "
         "elevation between -90 and 90"},
        {[&] {
             // Elevation -91 is one below the range and is refused the same way as the azimuth.
             return vlm_set_participant_position(handle_, 99, 1, {}, heading{0, -91});
         },
         VLM_ERROR_INVALID_HEADING, WARNING,
         "You provided {0, -91} but your heading must have an azimuth between -180 and 180 and an "
         "elevation between -90 and 90"},
        {[&] { return vlm_set_participant_state(handle_, 7, 1, VLM_CONTROL_MASTER_GAIN, 101); },
         VLM_ERROR_INVALID_VALUE, WARNING,
         "You must use a value of between 0 and 100 for master gain control"},
        {[&] { return vlm_set_participant_seat(handle_, 7, 1, -1); }, VLM_ERROR_INVALID_VALUE,
         WARNING, "seat index -1 does not exist in room layout 2."},
        {[&] { return vlm_add_event_manager(handle_, nullptr); }, VLM_ERROR_DATA_NULL, ERROR,
         "The event manager provided was NULL"},
        {[&] { return vlm_enable_websockets(handle_, true); }, VLM_ERROR_INVALID_CONTROL, WARNING,
         "Websocket server is not available for the client side, windows, or mac versions of the "
         "library"},
        {[&] { return vlm_send_custom_websocket_event(handle_, 7, "{}"); },
         VLM_ERROR_INVALID_CONTROL, WARNING,
         "Websocket server is not available for the client side, windows, or mac versions of the "
         "library"},
        {[&] {
             // Control value 0 is not a vlm_audio_control, and the whole-room setter refuses it as
             // well.
             return vlm_set_all_participants_state(handle_, 7, static_cast<vlm_audio_control>(0),
                                                   1);
         },
         VLM_ERROR_INVALID_CONTROL, WARNING,
         "You must use a valid control to edit from the vlm_audio_control list"},
    };
    // The log is cleared per case, so each refusal's line is checked alone.
    for (const auto& c : cases) {
        log_.clear();
        EXPECT_EQ(c.call(), c.code) << c.line;
        EXPECT_EQ(log_.lines, (std::vector<log_line>{{c.level, c.line}}));
    }
    // Not even the duplicate room or the duplicate participant id sent an event.
    EXPECT_TRUE(recorder.events.empty());
    char name[8];
    // The refused duplicate add named "again" did not rename participant 1.
    vlm_get_participant_name(handle_, 7, 1, name, 8);
    EXPECT_STREQ(name, "Ada");
}

// ---- Queries
// --------------------------------------------------------------------------------------

TEST_F(c_interface, queries_answer_or_write_their_fallbacks) {
    // One 16 kHz stereo participant of type 1 lets the configuration query return values that
    // differ from the fixture's output.
    vlm_create_room(handle_, 7);
    vlm_add_participant(handle_, 7, 1, "Ada", participant_configuration{16000, 2, 1});
    // value starts at 5, so the later 0 shows that the unknown room wrote its fallback.
    int value = 5;
    EXPECT_EQ(vlm_get_participant_count(handle_, 7, &value), VLM_ERROR_NONE);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(vlm_get_participant_count(handle_, 8, &value), VLM_ERROR_INVALID_ROOM_ID);
    EXPECT_EQ(value, 0);
    log_.clear();
    EXPECT_EQ(vlm_get_participant_count(handle_, 8, nullptr), VLM_ERROR_DATA_NULL);
    EXPECT_EQ(lines_at(ERROR),
              std::vector<std::string>{"Your participant_count variable was NULL"});

    participant_configuration config{};
    EXPECT_EQ(vlm_get_participant_configuration(handle_, 7, 1, &config), VLM_ERROR_NONE);
    EXPECT_EQ(config.input_sampling_rate, 16000);
    EXPECT_EQ(config.input_number_channels, 2);
    EXPECT_EQ(vlm_get_participant_configuration(handle_, 7, 9, &config),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    // An unknown id gets the same fallback as a null handle: rate -1 and type 4.
    EXPECT_EQ(config.input_sampling_rate, -1);
    EXPECT_EQ(config.type, 4);
    EXPECT_EQ(vlm_get_participant_configuration(handle_, 7, 1, nullptr), VLM_ERROR_DATA_NULL);

    // A new room starts in layout 2.
    EXPECT_EQ(vlm_get_room_layout(handle_, 7, &value), VLM_ERROR_NONE);
    EXPECT_EQ(value, conference_layout);
    EXPECT_EQ(vlm_get_room_layout(handle_, 8, &value), VLM_ERROR_INVALID_ROOM_ID);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(vlm_get_room_layout(handle_, 7, nullptr), VLM_ERROR_DATA_NULL);

    // A new participant's ANC mix reads 100.
    EXPECT_EQ(vlm_get_participant_state(handle_, 7, 1, VLM_CONTROL_ANC_MIX, &value),
              VLM_ERROR_NONE);
    EXPECT_EQ(value, 100);
    // Control 17 is refused, and value is zeroed rather than left at 100.
    EXPECT_EQ(vlm_get_participant_state(handle_, 7, 1, static_cast<vlm_audio_control>(17), &value),
              VLM_ERROR_INVALID_CONTROL);
    EXPECT_EQ(value, 0);

    seat s{};
    // The first participant of the default layout sits in seat 1 at z = -10.
    EXPECT_EQ(vlm_get_participant_seat(handle_, 7, 1, &s), VLM_ERROR_NONE);
    EXPECT_EQ(s.seat_id, 1);
    EXPECT_EQ(s.z, -10);
    // For an unknown id every seat field is zeroed, which is checked by OR-ing them together.
    EXPECT_EQ(vlm_get_participant_seat(handle_, 7, 9, &s), VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(s.seat_id | s.x | s.y | s.z | s.azimuth_heading | s.elevation_heading, 0);

    // Preset to 4, so the failure case can show which out-parameter is overwritten.
    position p{4, 4, 4};
    heading h{4, 4};
    EXPECT_EQ(vlm_get_participant_position(handle_, 7, 1, &p, &h), VLM_ERROR_NONE);
    EXPECT_EQ(p.z, -10);
    h = heading{4, 4};
    EXPECT_EQ(vlm_get_participant_position(handle_, 7, 9, &p, &h),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    // On failure the position is zeroed, while the heading, preset to 4 again, is left as it was.
    EXPECT_EQ(p.x | p.y | p.z, 0);
    EXPECT_EQ(h.azimuth_heading, 4);  // the heading keeps what the host had
    // A null heading pointer is refused even for a participant that exists.
    EXPECT_EQ(vlm_get_participant_position(handle_, 7, 1, &p, nullptr), VLM_ERROR_DATA_NULL);

    // An unknown id writes an empty string over "xxxx".
    char name[16] = "xxxx";
    EXPECT_EQ(vlm_get_participant_name(handle_, 7, 9, name, 16), VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_STREQ(name, "");
    // "Ada" needs 4 bytes with its terminator, so a length of 3 is refused.
    EXPECT_EQ(vlm_get_participant_name(handle_, 7, 1, name, 3), VLM_ERROR_DATA_LENGTH);

    // Participant 2 does not exist in room 7, so all three outputs are zeroed from their preset 1.
    int azimuth = 1, elevation = 1, distance = 1;
    EXPECT_EQ(vlm_get_participant_spherical(handle_, 7, 1, 2, &azimuth, &elevation, &distance),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(azimuth | elevation | distance, 0);
    // Any single null out-pointer is refused.
    EXPECT_EQ(vlm_get_participant_spherical(handle_, 7, 1, 2, nullptr, &elevation, &distance),
              VLM_ERROR_DATA_NULL);
}

// Directions are worked out in single precision when a participant moves. The host's rounding
// mode must not change them: rounding down once made the cosine of this angle exceed 1, and the
// listener got no direction at all.
TEST_F(c_interface, directions_do_not_depend_on_the_hosts_rounding_mode) {
    ASSERT_EQ(vlm_create_room(handle_, 7), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_set_room_layout(handle_, 7, lobby_layout), VLM_ERROR_NONE);
    const participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};
    ASSERT_EQ(vlm_add_participant(handle_, 7, 1, "Ada", talker), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_add_participant(handle_, 7, 2, "Grace", talker), VLM_ERROR_NONE);
    std::vector<int> nearest;
    // FE_TONEAREST comes first, so its result becomes the reference that every other mode must
    // match exactly.
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        // Positions are set again under each mode, so the directions are recomputed with that mode
        // in force.
        vlm_set_participant_position(handle_, 7, 1, position{-3, 41, -16}, heading{33, 61});
        vlm_set_participant_position(handle_, 7, 2, position{-3, -28, 35}, heading{-68, -65});
        std::vector<int> direction(3);
        const int result = vlm_get_participant_spherical(handle_, 7, 2, 1, &direction[0],
                                                         &direction[1], &direction[2]);
        // The mode is read before it is restored, which shows whether the library left the host's
        // mode in place. The restore comes before the ASSERT, so a failing case cannot leave a
        // non-default mode for later tests.
        const int mode_after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        ASSERT_EQ(result, VLM_ERROR_NONE) << mode;
        EXPECT_EQ(mode_after, mode) << "the host's mode comes back";
        // Filled only on the first pass; later passes compare against it.
        if (mode == FE_TONEAREST) nearest = direction;
        EXPECT_EQ(direction, nearest) << mode;
    }
}

}  // namespace
}  // namespace velmora::testing
