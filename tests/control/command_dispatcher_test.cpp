// The JSON command dispatcher against a real library handle: each command's reply for a typical
// and a refused request, the demo participant's life cycle, and requests that must be refused
// without harm (malformed, too deep, out of range, invalid UTF-8).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/websocket_server.h"
#include "library_server_fixture.h"
#include "support/log_capture.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

using json = nlohmann::json;

// Parses a reply strictly (the whole text one value, valid UTF-8); a failure fails the test.
json parsed(const std::string& reply) {
    // json::parse with its default arguments throws on trailing text, comments or invalid UTF-8.
    // ADD_FAILURE is used instead of FAIL because FAIL only works in a function returning void.
    // The caller then gets a null json, and its own checks fail.
    try {
        return json::parse(reply);
    } catch (const json::exception& failure) {
        ADD_FAILURE() << "reply is no valid JSON: " << failure.what();
        return json();
    }
}

// One row of the exact-reply table: the request sent, the reply text expected byte for byte, and
// the value the dispatcher must leave in its bool out-parameter.
struct command_case {
    const char* request;
    const char* reply;  // the exact text
    // Expected flag after the call. In the table it is true for custom_event and for each
    // successful set_* command, and false for reads and for every error reply.
    bool broadcast;
};

// Lets gtest name a failing row by its request text instead of dumping the struct's bytes.
void PrintTo(const command_case& row, std::ostream* out) { *out << row.request; }

// Adds the table's rows as parameters to the library_server fixture, which supplies server_,
// library_ and errors().
class command_replies : public library_server,
                        public ::testing::WithParamInterface<command_case> {};

TEST_P(command_replies, answers_with_the_exact_reply_and_flag) {
    const command_case& row = GetParam();
    bool flag = false;
    // The comparison is on exact text, so member order matters. nlohmann::json keeps object
    // members in a std::map, so they are sorted by byte. This is why "Error Code" comes before
    // "Request", which comes before "Status", which comes before lowercase results. For the same
    // reason the echoed request lists "seat_id":4 after "room_id" although it was sent first.
    EXPECT_EQ(server_.handle_command(row.request, &flag), row.reply);
    // flag starts false, so a row expecting false also proves the dispatcher did not set it by
    // mistake.
    EXPECT_EQ(flag, row.broadcast);
    // Only requests the JSON library refuses are logged by the dispatcher itself.
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Room 1 uses the four-seat closed layout 2; participants 10 and 11 sit in seats 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    commands, command_replies,
    ::testing::Values(
        command_case{R"({"Command":"custom_event"})",
                     R"({"Request":{"Command":"custom_event"},"Status":"OK"})", true},
        command_case{R"({"Command":"get_version"})",
                     R"({"Request":{"Command":"get_version"},"Status":"OK","version":"v2.0.2"})",
                     false},
        command_case{R"({"Command":"Get_Version"})",
                     R"({"Error Code":-9990,"Error Description":"VLM_ERROR_INVALID_VALUE",)"
                     R"("Request":{"Command":"Get_Version"},"Status":"ERROR"})",
                     false},
        command_case{R"({"Command":"get_library_configuration"})",
                     R"({"Request":{"Command":"get_library_configuration"},"Status":"OK",)"
                     R"("interleaved":false,"output_number_channels":2,"output_number_frames":480,)"
                     R"("output_sampling_rate":48000,"spatial_quality":1})",
                     false},
        command_case{R"({"Command":"get_room_layout","room_id":1})",
                     R"({"Request":{"Command":"get_room_layout","room_id":1},"Status":"OK",)"
                     R"("layout_id":2})",
                     false},
        command_case{R"({"Command":"get_room_layout","room_id":9})",
                     R"({"Error Code":-9993,"Error Description":"VLM_ERROR_INVALID_ROOM_ID",)"
                     R"("Request":{"Command":"get_room_layout","room_id":9},"Status":"ERROR"})",
                     false},
        command_case{R"({"Command":"get_room_count"})",
                     R"({"Request":{"Command":"get_room_count"},"Status":"OK","room_count":1})",
                     false},
        command_case{R"({"Command":"get_participant_count","room_id":1.9})",
                     R"({"Request":{"Command":"get_participant_count","room_id":1.9},)"
                     R"("Status":"OK","participant_count":2})",
                     false},
        // Booleans count as integers: true is room 1.
        command_case{R"({"Command":"get_participant_count","room_id":true})",
                     R"({"Request":{"Command":"get_participant_count","room_id":true},)"
                     R"("Status":"OK","participant_count":2})",
                     false},
        command_case{R"({"Command":"get_participant_count","room_id":9})",
                     R"({"Error Code":-9993,"Error Description":"VLM_ERROR_INVALID_ROOM_ID",)"
                     R"("Request":{"Command":"get_participant_count","room_id":9},)"
                     R"("Status":"ERROR"})",
                     false},
        command_case{
            R"({"Command":"get_participant_position","participant_id":10,"room_id":1})",
            R"({"Request":{"Command":"get_participant_position","participant_id":10,)"
            R"("room_id":1},"Status":"OK","azimuth_heading":0,"elevation_heading":0,"x":0,)"
            R"("y":0,"z":-10})",
            false},
        command_case{
            R"({"Command":"get_participant_position","participant_id":99,"room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"get_participant_position","participant_id":99,)"
            R"("room_id":1},"Status":"ERROR"})",
            false},
        // A closed layout has no free positions (see free_position_in_an_open_layout).
        command_case{R"({"Command":"set_participant_position","azimuth_heading":90,)"
                     R"("elevation_heading":0,"x":1,"y":2,"z":3,"participant_id":10,"room_id":1})",
                     R"({"Error Code":-9991,"Error Description":"VLM_ERROR_INVALID_CONTROL",)"
                     R"("Request":{"Command":"set_participant_position","azimuth_heading":90,)"
                     R"("elevation_heading":0,"participant_id":10,"room_id":1,"x":1,"y":2,"z":3},)"
                     R"("Status":"ERROR"})",
                     false},
        command_case{
            R"({"Command":"set_participant_seat","seat_id":4,"participant_id":10,"room_id":1})",
            R"({"Request":{"Command":"set_participant_seat","participant_id":10,"room_id":1,)"
            R"("seat_id":4},"Status":"OK","new_seat_azimuth_heading":180,)"
            R"("new_seat_elevation_heading":0,"new_seat_id":4,"new_seat_x":0,"new_seat_y":0,)"
            R"("new_seat_z":10})",
            true},
        command_case{
            R"({"Command":"set_participant_seat","seat_id":4,"participant_id":99,"room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"set_participant_seat","participant_id":99,"room_id":1,)"
            R"("seat_id":4},"Status":"ERROR"})",
            false},
        command_case{
            R"({"Command":"get_participant_seat","participant_id":11,"room_id":1})",
            R"({"Request":{"Command":"get_participant_seat","participant_id":11,"room_id":1},)"
            R"("Status":"OK","seat_azimuth_heading":90,"seat_elevation_heading":0,)"
            R"("seat_id":2,"seat_x":-10,"seat_y":0,"seat_z":0})",
            false},
        command_case{
            R"({"Command":"get_participant_seat","participant_id":11,"room_id":9})",
            R"({"Error Code":-9993,"Error Description":"VLM_ERROR_INVALID_ROOM_ID",)"
            R"("Request":{"Command":"get_participant_seat","participant_id":11,"room_id":9},)"
            R"("Status":"ERROR"})",
            false},
        command_case{R"({"Command":"set_room_layout","layout_id":4,"room_id":1})",
                     R"({"Request":{"Command":"set_room_layout","layout_id":4,"room_id":1},)"
                     R"("Status":"OK"})",
                     true},
        command_case{R"({"Command":"set_room_layout","layout_id":99,"room_id":1})",
                     R"({"Error Code":-9990,"Error Description":"VLM_ERROR_INVALID_VALUE",)"
                     R"("Request":{"Command":"set_room_layout","layout_id":99,"room_id":1},)"
                     R"("Status":"ERROR"})",
                     false},
        command_case{
            R"({"Command":"get_participant_name","participant_id":11,"room_id":1})",
            R"({"Request":{"Command":"get_participant_name","participant_id":11,"room_id":1},)"
            R"("Status":"OK","name":"Grace"})",
            false},
        command_case{
            R"({"Command":"get_participant_name","participant_id":12,"room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"get_participant_name","participant_id":12,"room_id":1},)"
            R"("Status":"ERROR"})",
            false},
        command_case{R"({"Command":"set_participant_name","participant_name":"Zoë",)"
                     R"("participant_id":11,"room_id":1})",
                     R"({"Request":{"Command":"set_participant_name","participant_id":11,)"
                     R"("participant_name":"Zoë","room_id":1},"Status":"OK"})",
                     true},
        command_case{
            R"({"Command":"set_participant_name","participant_name":"Zoë",)"
            R"("participant_id":12,"room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"set_participant_name","participant_id":12,)"
            R"("participant_name":"Zoë","room_id":1},"Status":"ERROR"})",
            false},
        command_case{
            R"({"Command":"get_participant_configuration","participant_id":10,"room_id":1})",
            R"({"Request":{"Command":"get_participant_configuration","participant_id":10,)"
            R"("room_id":1},"Status":"OK","input_number_channels":1,)"
            R"("input_sampling_rate":48000,"type":1})",
            false},
        command_case{
            R"({"Command":"get_participant_configuration","participant_id":-10,"room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"get_participant_configuration","participant_id":-10,)"
            R"("room_id":1},"Status":"ERROR"})",
            false},
        command_case{R"({"Command":"set_all_participants_state","control_to_edit":14,"value":"80",)"
                     R"("room_id":1})",
                     R"({"Request":{"Command":"set_all_participants_state","control_to_edit":14,)"
                     R"("room_id":1,"value":"80"},"Status":"OK"})",
                     true},
        // Without "control_to_edit" the call receives no control.
        command_case{R"({"Command":"set_all_participants_state","value":80,"room_id":1})",
                     R"({"Error Code":-9991,"Error Description":"VLM_ERROR_INVALID_CONTROL",)"
                     R"("Request":{"Command":"set_all_participants_state","room_id":1,"value":80},)"
                     R"("Status":"ERROR"})",
                     false},
        command_case{
            R"({"Command":"get_participant_state","control_to_edit":"VLM_CONTROL_MASTER_GAIN",)"
            R"("participant_id":10,"room_id":1})",
            R"({"Request":{"Command":"get_participant_state",)"
            R"("control_to_edit":"VLM_CONTROL_MASTER_GAIN","participant_id":10,"room_id":1},)"
            R"("Status":"OK","value":100})",
            false},
        command_case{R"({"Command":"get_participant_state","control_to_edit":"NO_SUCH_CONTROL",)"
                     R"("participant_id":10,"room_id":1})",
                     R"({"Error Code":-9991,"Error Description":"VLM_ERROR_INVALID_CONTROL",)"
                     R"("Request":{"Command":"get_participant_state",)"
                     R"("control_to_edit":"NO_SUCH_CONTROL","participant_id":10,"room_id":1},)"
                     R"("Status":"ERROR"})",
                     false},
        command_case{
            R"({"Command":"set_participant_state","control_to_edit":"vlm_control_mute_enable",)"
            R"("value":true,"participant_id":10,"room_id":1})",
            R"({"Request":{"Command":"set_participant_state",)"
            R"("control_to_edit":"vlm_control_mute_enable","participant_id":10,"room_id":1,)"
            R"("value":true},"Status":"OK"})",
            true},
        command_case{R"({"Command":"set_participant_state","control_to_edit":2,"value":7,)"
                     R"("participant_id":10,"room_id":1})",
                     R"({"Error Code":-9990,"Error Description":"VLM_ERROR_INVALID_VALUE",)"
                     R"("Request":{"Command":"set_participant_state","control_to_edit":2,)"
                     R"("participant_id":10,"room_id":1,"value":7},"Status":"ERROR"})",
                     false},
        // Listener 10 in seat 1 faces the centre; source 11 in seat 2 is ahead to its left.
        command_case{R"({"Command":"get_participant_spherical","source_id":11,"listener_id":10,)"
                     R"("room_id":1})",
                     R"({"Request":{"Command":"get_participant_spherical","listener_id":10,)"
                     R"("room_id":1,"source_id":11},"Status":"OK","azimuth":-45,"distance":14,)"
                     R"("elevation":0})",
                     false},
        command_case{
            R"({"Command":"get_participant_spherical","source_id":10,"listener_id":10,)"
            R"("room_id":1})",
            R"({"Error Code":-9992,"Error Description":"VLM_ERROR_INVALID_PARTICIPANT_ID",)"
            R"("Request":{"Command":"get_participant_spherical","listener_id":10,"room_id":1,)"
            R"("source_id":10},"Status":"ERROR"})",
            false}));

// Requests the JSON library refuses, or that the dispatcher refuses in its place: each logs one
// ERROR line with the description and answers -9990 with the request as far as it was read.
struct refused_case {
    // A std::string rather than a char pointer, so rows can be built at run time, such as the
    // 256-bracket and million-bracket requests.
    std::string request;
    // For text that never parsed this is "null". For a parsed request it also holds members the
    // dispatcher read but that were absent, as null. For example, {"room_id":1} echoes as
    // {"Command":null,"room_id":1}.
    const char* echoed_request;  // the "Request" member, as text
    std::string description;     // its start
};

// Prints at most 80 characters, since one row's request is a million bytes long.
void PrintTo(const refused_case& row, std::ostream* out) { *out << row.request.substr(0, 80); }

class refused_requests : public library_server,
                         public ::testing::WithParamInterface<refused_case> {};

TEST_P(refused_requests, answer_an_error_and_log_the_description) {
    const refused_case& row = GetParam();
    bool flag = false;
    // The reply must parse strictly even when the request did not, so an error reply is itself
    // valid JSON.
    const json reply = parsed(server_.handle_command(row.request, &flag));
    EXPECT_EQ(reply["Status"], "ERROR");
    EXPECT_EQ(reply["Error Code"], -9990);
    // Compared as dumped text, so a number keeps the form the JSON library gives it. For example,
    // 1e10 is echoed as 10000000000.0.
    EXPECT_EQ(reply["Request"].dump(), row.echoed_request);
    const std::string description = reply["Error Description"].get<std::string>();
    // Only a prefix is checked, because the library's messages go on with a position or detail.
    // substr never throws here: position 0 is always valid, and a longer length is clipped.
    EXPECT_EQ(description.substr(0, row.description.size()), row.description);
    // Exactly one log line per refused request. It carries the "JSON library exception: " prefix
    // even for refusals the dispatcher makes itself, such as a NUL byte or too deep a nesting.
    EXPECT_EQ(errors(), std::vector<std::string>{"JSON library exception: " + description});
    // A refused request never raises the broadcast flag.
    EXPECT_FALSE(flag);
}

// The description for an integer member that does not fit 32 bits. For example, 2147483648 is one
// more than the largest int, and -2147483649 is one less than the smallest.
const std::string out_of_range = "number out of range for a 32-bit integer";

// parse_error.101 covers text that is not one JSON value: plain words, empty text, a second value,
// or a trailing comment. type_error.302 is a member read as the wrong type, 305 is a string key
// used on an array, and out_of_range.406 is 1e999, which overflows a double while parsing. The
// remaining rows are refused by the dispatcher with its own descriptions.
INSTANTIATE_TEST_SUITE_P(
    malformed, refused_requests,
    ::testing::Values(
        refused_case{"not json", "null", "[json.exception.parse_error.101]"},
        refused_case{"", "null", "[json.exception.parse_error.101]"},
        refused_case{R"({"Command":"get_room_count"} {})", "null",
                     "[json.exception.parse_error.101]"},
        refused_case{R"({"Command":"get_room_count"} // comment)", "null",
                     "[json.exception.parse_error.101]"},
        refused_case{R"({"room_id":1})", R"({"Command":null,"room_id":1})",
                     "[json.exception.type_error.302] type must be string, but is null"},
        refused_case{"null", R"({"Command":null})", "[json.exception.type_error.302]"},
        refused_case{R"([{"Command":"get_room_count"}])", R"([{"Command":"get_room_count"}])",
                     "[json.exception.type_error.305]"},
        refused_case{R"({"Command":"get_room_layout"})",
                     R"({"Command":"get_room_layout","room_id":null})",
                     "[json.exception.type_error.302] type must be number, but is null"},
        refused_case{R"({"Command":"get_participant_seat","room_id":1})",
                     R"({"Command":"get_participant_seat","participant_id":null,"room_id":1})",
                     "[json.exception.type_error.302] type must be number, but is null"},
        refused_case{R"({"Command":"set_participant_name","participant_name":5})",
                     R"({"Command":"set_participant_name","participant_name":5})",
                     "[json.exception.type_error.302] type must be string, but is number"},
        refused_case{R"({"Command":"get_version","value":1.5})",
                     R"({"Command":"get_version","value":1.5})",
                     "[json.exception.type_error.302] type must be string, but is number"},
        refused_case{R"({"Command":"get_version","control_to_edit":[2]})",
                     R"({"Command":"get_version","control_to_edit":[2]})",
                     "[json.exception.type_error.302] type must be string, but is array"},
        refused_case{R"({"Command":"get_room_layout","room_id":2147483648})",
                     R"({"Command":"get_room_layout","room_id":2147483648})", out_of_range},
        refused_case{R"({"Command":"get_room_layout","room_id":-2147483649})",
                     R"({"Command":"get_room_layout","room_id":-2147483649})", out_of_range},
        refused_case{R"({"Command":"get_room_layout","room_id":1e10})",
                     R"({"Command":"get_room_layout","room_id":10000000000.0})", out_of_range},
        refused_case{R"({"Command":"get_version","value":18446744073709551615})",
                     R"({"Command":"get_version","value":18446744073709551615})", out_of_range},
        refused_case{R"({"Command":"get_version","control_to_edit":-4294967294})",
                     R"({"Command":"get_version","control_to_edit":-4294967294})", out_of_range},
        refused_case{R"({"Command":"stop_audio_file","participant_id":-9223372036854775808,)"
                     R"("room_id":1})",
                     R"({"Command":"stop_audio_file","participant_id":-9223372036854775808,)"
                     R"("room_id":1})",
                     out_of_range},
        refused_case{R"({"Command":"get_version","x":1e999})", "null",
                     "[json.exception.out_of_range.406]"},
        // A C text ends at a NUL: the library would get another control, value or name.
        refused_case{R"({"Command":"set_participant_state","participant_id":10,"room_id":1,)"
                     R"("control_to_edit":"VLM_CONTROL_MUTE_ENABLE\u0000x","value":1})",
                     R"({"Command":"set_participant_state","control_to_edit":)"
                     R"("VLM_CONTROL_MUTE_ENABLE\u0000x","participant_id":10,"room_id":1,)"
                     R"("value":1})",
                     "text holds a NUL byte"},
        refused_case{R"({"Command":"get_version","value":"VLM_ENABLE\u0000x"})",
                     R"({"Command":"get_version","value":"VLM_ENABLE\u0000x"})",
                     "text holds a NUL byte"},
        refused_case{R"({"Command":"set_participant_name","participant_name":"Ada\u0000Eve",)"
                     R"("participant_id":10,"room_id":1})",
                     R"({"Command":"set_participant_name","participant_id":10,)"
                     R"("participant_name":"Ada\u0000Eve","room_id":1})",
                     "text holds a NUL byte"},
        // 256 levels are read; one more is refused before the document is built.
        refused_case{R"({"Command":"get_version","x":)" + std::string(256, '[') +
                         std::string(256, ']') + "}",
                     "null", "nesting too deep"},
        refused_case{std::string(1000000, '['), "null", "nesting too deep"}));

// Layout 4 is open, unlike the closed layout 2 that room 1 starts with. So the same
// set_participant_position that the table shows refused with -9991 here succeeds, raises the flag
// and is read back unchanged.
TEST_F(library_server, free_position_in_an_open_layout) {
    ASSERT_EQ(vlm_set_room_layout(library_, 1, 4), VLM_ERROR_NONE);
    bool flag = false;
    EXPECT_EQ(server_.handle_command(
                  R"({"Command":"set_participant_position","azimuth_heading":-90,)"
                  R"("elevation_heading":10,"x":1,"y":2,"z":3,"participant_id":10,"room_id":1})",
                  &flag),
              R"({"Request":{"Command":"set_participant_position","azimuth_heading":-90,)"
              R"("elevation_heading":10,"participant_id":10,"room_id":1,"x":1,"y":2,"z":3},)"
              R"("Status":"OK"})");
    // The flag is only ever set, never cleared, by these calls as far as this test shows. It is
    // checked before the second request reuses it.
    EXPECT_TRUE(flag);
    EXPECT_EQ(
        server_.handle_command(
            R"({"Command":"get_participant_position","participant_id":10,"room_id":1})", &flag),
        R"({"Request":{"Command":"get_participant_position","participant_id":10,)"
        R"("room_id":1},"Status":"OK","azimuth_heading":-90,"elevation_heading":10,)"
        R"("x":1,"y":2,"z":3})");
}

// The object holding "x" is one level, and the 255 arrays inside it bring the depth to 256, the
// most that is read. The refused row with 256 brackets reaches 257.
TEST_F(library_server, nesting_up_to_the_limit_is_echoed) {
    const std::string deepest = std::string(255, '[') + std::string(255, ']');
    const json reply =
        parsed(server_.handle_command(R"({"Command":"get_version","x":)" + deepest + "}", nullptr));
    EXPECT_EQ(reply["Status"], "OK");
    // The echoed request keeps the full nesting, so nothing was cut to fit the limit.
    EXPECT_EQ(reply["Request"]["x"].dump(), deepest);
}

TEST_F(library_server, replies_stay_valid_utf8) {
    // The parse error quotes the bad byte; the reply and the log line carry U+FFFD instead.
    const std::string reply_text = server_.handle_command("{\"Command\":\"\xff\xfe\"}", nullptr);
    // Reaching this point with a strict parse shows the reply bytes are valid UTF-8, though the
    // request held the bytes 0xFF and 0xFE.
    const json reply = parsed(reply_text);
    EXPECT_EQ(reply["Error Code"], -9990);
    const std::string description = reply["Error Description"].get<std::string>();
    // EF BF BD is the UTF-8 encoding of U+FFFD.
    EXPECT_NE(description.find("\xEF\xBF\xBD"), std::string::npos) << description;
    ASSERT_EQ(errors().size(), 1u);
    // nlohmann::json::dump throws on invalid UTF-8 by default, so a dump that does not throw
    // proves the logged line is valid UTF-8 too.
    EXPECT_NO_THROW((void)json(errors()[0]).dump());

    // A name the host set through the C interface need not be UTF-8.
    ASSERT_EQ(vlm_set_participant_name(library_, 1, 10, "Ad\xe9le"), VLM_ERROR_NONE);
    // The lone byte 0xE9 followed by 'l' is not a valid UTF-8 sequence. The reply replaces just
    // that byte with the three bytes EF BF BD and keeps the rest of the name.
    const json named = parsed(server_.handle_command(
        R"({"Command":"get_participant_name","participant_id":10,"room_id":1})", nullptr));
    EXPECT_EQ(named["name"], "Ad\xEF\xBF\xBDle");
}

// A name of 199 bytes plus its terminating NUL fills 200 bytes exactly and comes back whole. One
// byte more needs 201 and gets VLM_ERROR_DATA_LENGTH with no "name" member.
TEST_F(library_server, names_fill_a_200_byte_buffer_at_most) {
    const char* request = R"({"Command":"get_participant_name","participant_id":10,"room_id":1})";
    const std::string longest(199, 'n');
    ASSERT_EQ(vlm_set_participant_name(library_, 1, 10, longest.c_str()), VLM_ERROR_NONE);
    EXPECT_EQ(parsed(server_.handle_command(request, nullptr))["name"], longest);
    ASSERT_EQ(vlm_set_participant_name(library_, 1, 10, (longest + "n").c_str()), VLM_ERROR_NONE);
    const json reply = parsed(server_.handle_command(request, nullptr));
    EXPECT_EQ(reply["Error Code"], VLM_ERROR_DATA_LENGTH);
    EXPECT_FALSE(reply.contains("name"));
}

TEST_F(library_server, a_null_flag_is_never_written) {
    for (const char* request :
         {R"({"Command":"custom_event"})",
          R"({"Command":"set_participant_state","control_to_edit":2,"value":1,"participant_id":10,)"
          R"("room_id":1})"}) {
        // Both requests would raise the flag if one were given. With nullptr they must still
        // answer OK, which means nothing was written through the null pointer.
        EXPECT_EQ(parsed(server_.handle_command(request, nullptr))["Status"], "OK") << request;
    }
    // Reading the control back through the C interface shows that the second request took effect,
    // even though no flag was passed.
    int muted = 0;
    ASSERT_EQ(vlm_get_participant_state(library_, 1, 10, VLM_CONTROL_MUTE_ENABLE, &muted),
              VLM_ERROR_NONE);
    EXPECT_EQ(muted, 1);
}

// The library's layouts text is sent as one JSON string value, not parsed into objects, so it
// equals the C call's text exactly.
TEST_F(library_server, layouts_text_is_returned_as_one_string) {
    const json reply =
        parsed(server_.handle_command(R"({"Command":"get_json_all_room_layouts"})", nullptr));
    EXPECT_EQ(reply["Status"], "OK");
    EXPECT_EQ(reply["room_layouts"], vlm_get_json_all_room_layouts(library_));
}

// capturing_server gets no set_library_handle here. Each of these commands answers
// VLM_ERROR_HANDLE_NULL with its name as the description, and carries no result members.
TEST(command_dispatcher_without_library, answers_handle_null) {
    log_capture log;
    capturing_server server;
    for (const char* command :
         {"get_library_configuration", "get_json_all_room_layouts", "get_room_count"}) {
        const json reply = parsed(
            server.handle_command(std::string(R"({"Command":")") + command + R"("})", nullptr));
        EXPECT_EQ(reply["Error Code"], VLM_ERROR_HANDLE_NULL) << command;
        EXPECT_EQ(reply["Error Description"], "VLM_ERROR_HANDLE_NULL") << command;
        // "interleaved" belongs to the configuration reply and "room_layouts" to the layouts
        // reply. Neither may appear when there is no library.
        EXPECT_FALSE(reply.contains("interleaved") || reply.contains("room_layouts"));
    }
}

TEST_F(library_server, demo_participants_are_bounded_per_library) {
    // Builds an add_demo_participant request for the given room and negative id and returns the
    // parsed reply; the flag is not asked for.
    auto add = [&](int room_id, int participant_id) {
        return parsed(server_.handle_command(
            R"({"Command":"add_demo_participant","demo_name":"Echo","sampling_rate":48000,)"
            R"("number_channels":1,"room_id":)" +
                std::to_string(room_id) + R"(,"participant_id":)" + std::to_string(participant_id) +
                "}",
            nullptr));
    };
    // The bound is per library, not per room. 40 demo participants in room 1 plus 24 in room 2
    // make 64, the whole allowance.
    ASSERT_EQ(vlm_create_room(library_, 2), VLM_ERROR_NONE);
    // The bound counts the demo participants of every room.
    for (int id = -1; id >= -40; --id) ASSERT_EQ(add(1, id)["Status"], "OK") << id;
    for (int id = -1; id >= -24; --id) ASSERT_EQ(add(2, id)["Status"], "OK") << id;
    // Clears the log and the sent texts, so the checks below see only what the refused request
    // produced.
    log_.clear();
    server_.texts.clear();

    // The 65th demo participant is refused with VLM_ERROR_INVALID_VALUE, logged once, and
    // announces no event to clients.
    const json refused = add(1, -41);
    EXPECT_EQ(refused["Error Code"], VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(refused["Error Description"], "A library holds at most 64 demo participants");
    EXPECT_EQ(errors(), std::vector<std::string>{"A library holds at most 64 demo participants"});
    EXPECT_EQ(server_.texts, std::vector<std::string>{});
    int count = 0;
    ASSERT_EQ(vlm_get_participant_count(library_, 1, &count), VLM_ERROR_NONE);
    // 42 is the 2 regular participants 10 and 11 plus the 40 demo participants of room 1, so the
    // refused add left nothing behind.
    EXPECT_EQ(count, 42);

    // Participants that are gone, however they went, no longer count.
    ASSERT_EQ(vlm_remove_participant(library_, 1, -1), VLM_ERROR_NONE);
    EXPECT_EQ(add(1, -41)["Status"], "OK");
    EXPECT_EQ(add(1, -42)["Error Code"], VLM_ERROR_INVALID_VALUE);
    // Destroying room 2 takes its 24 demo participants with it, so the count drops to 40 and -42
    // fits.
    ASSERT_EQ(vlm_destroy_room(library_, 2), VLM_ERROR_NONE);
    EXPECT_EQ(add(1, -42)["Status"], "OK");
}

TEST_F(library_server, demo_participant_life_cycle) {
    bool flag = false;
    // Every request writes into the same flag, so the final check covers all the demo commands
    // sent in this test.
    auto ask = [&](const std::string& request) {
        return parsed(server_.handle_command(request, &flag));
    };

    // Only a negative JSON integer is a demo id; nothing is called otherwise.
    for (const char* id : {"5", "0", "\"-3\"", "-3.0", "null"}) {
        const json reply =
            ask(std::string(R"({"Command":"add_demo_participant","demo_name":"Echo",)") +
                R"("sampling_rate":48000,"number_channels":1,"room_id":1,)" +
                R"("participant_id":)" + id + "}");
        EXPECT_EQ(reply["Error Code"], VLM_ERROR_INVALID_PARTICIPANT_ID) << id;
        EXPECT_EQ(reply["Error Description"],
                  "You must use a negative integer as your demo participant ID")
            << id;
    }
    // Without "participant_id" the dispatcher reads the member as null, which shows in the echoed
    // request. The count check below shows that no participant was removed.
    EXPECT_EQ(ask(R"({"Command":"remove_demo_participant","room_id":1})")["Request"].dump(),
              R"({"Command":"remove_demo_participant","participant_id":null,"room_id":1})");
    int count = 0;
    ASSERT_EQ(vlm_get_participant_count(library_, 1, &count), VLM_ERROR_NONE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(server_.texts, std::vector<std::string>{});

    // The demo participant's sampling rate comes from the request, here 16000 rather than the
    // 48000 used elsewhere. Its name in the event comes from "demo_name".
    const json added =
        ask(R"({"Command":"add_demo_participant","demo_name":"Echo",)"
            R"("sampling_rate":16000,"number_channels":1,"participant_id":-3,"room_id":1})");
    EXPECT_EQ(
        added.dump(),
        R"({"Request":{"Command":"add_demo_participant","demo_name":"Echo","number_channels":1,)"
        R"("participant_id":-3,"room_id":1,"sampling_rate":16000},"Status":"OK"})");
    // A successful add announces exactly one add_participant event to clients, with the demo
    // participant as a source-only participant.
    ASSERT_EQ(server_.texts.size(), 1u);
    const json event = parsed(server_.texts[0]);
    EXPECT_EQ(event["Event"], "add_participant");
    EXPECT_EQ(event["participant_id"], -3);
    EXPECT_EQ(event["participant_name"], "Echo");
    EXPECT_EQ(event["type"], VLM_PARTICIPANT_SOURCE_ONLY);
    EXPECT_EQ(event["input_sampling_rate"], 16000);
    EXPECT_EQ(ask(R"({"Command":"get_participant_configuration","participant_id":-3,"room_id":1})")
                  .dump(),
              R"({"Request":{"Command":"get_participant_configuration","participant_id":-3,)"
              R"("room_id":1},"Status":"OK","input_number_channels":1,"input_sampling_rate":16000,)"
              R"("type":2})");
    // A second demo participant with the same id is refused by the library.
    EXPECT_EQ(ask(R"({"Command":"add_demo_participant","demo_name":"Echo",)"
                  R"("sampling_rate":16000,"number_channels":1,"participant_id":-3,"room_id":1})")
                  ["Error Description"],
              "VLM_ERROR_INVALID_PARTICIPANT_ID");

    // stop_audio_file answers OK for the demo participant, refuses the unknown id -4, and
    // play_audio_file refuses a path that cannot be opened with VLM_ERROR_INVALID_VALUE.
    EXPECT_EQ(ask(R"({"Command":"stop_audio_file","participant_id":-3,"room_id":1})")["Status"],
              "OK");
    EXPECT_EQ(ask(R"({"Command":"stop_audio_file","participant_id":-4,"room_id":1})")["Error Code"],
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(ask(R"({"Command":"play_audio_file","file_path":"/nonexistent/echo.wav",)"
                  R"("participant_id":-3,"room_id":1})")["Error Code"],
              VLM_ERROR_INVALID_VALUE);

    // Clears the events from the add, so the next check sees only what the removal announces.
    server_.texts.clear();
    EXPECT_EQ(
        ask(R"({"Command":"remove_demo_participant","participant_id":-3,"room_id":1})")["Status"],
        "OK");
    EXPECT_EQ(server_.texts,
              std::vector<std::string>{
                  R"({"Event":"remove_participant","participant_id":-3,"room_id":1})"});
    // A second removal of the same id is refused. The event count staying at 1 shows the refusal
    // announced nothing.
    EXPECT_EQ(ask(R"({"Command":"remove_demo_participant","participant_id":-3,"room_id":1})")
                  ["Error Code"],
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(server_.texts.size(), 1u);
    EXPECT_FALSE(flag);  // demo commands never raise the broadcast flag
}

}  // namespace
}  // namespace velmora::testing
