// The room-layout document through the initialisers and vlm_get_json_all_room_layouts: the text
// returned, every line of the reader, and how each initialiser takes a document it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/temp_file.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

const library_configuration quality1{48000, 480, 1, false, 1};

// The fixture's path comes from a compile-time macro joined to the file name.
const std::string fixture_path = VELMORA_TEST_DATA_DIR "/room_layouts.json";
// Expected text of vlm_get_json_all_room_layouts for the fixture. Rooms and members come back in
// sorted key order, unknown members such as colour and version are kept, and rooms the reader
// rejects, such as broken, still appear.
const std::string fixture_text =
    R"({"default":"conference","room_list":{"broken":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"Has no id","openRoom":false,)"
    R"("seats":[{"x":0,"y":0,"z":5}]},"conference":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"colour":"oak","desc":"Four seats around a table",)"
    R"("id":2,"openRoom":false,"seats":[{"x":0,"y":0,"z":-10},{"x":-10,"y":0,"z":0},)"
    R"({"x":10,"y":0,"z":0},{"x":0,"y":0,"z":10}]},"lobby":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"Café, open seating","id":4,"openRoom":true,)"
    R"("seats":[]},"quiet":{"allowParticipantStacking":true,"centerPoint":{"x":0,"y":0,"z":0},)"
    R"("defaultStates":{"NOT_A_CONTROL":3,"VLM_CONTROL_MUTE_ENABLE":1,)"
    R"("vlm_control_master_gain":50,"vlm_control_mute_enable":0},"desc":"Newcomers start muted",)"
    R"("id":5,"openRoom":false,"seats":[{"x":1,"y":2},{"x":-10,"y":10,"z":0}]},)"
    R"("stage":{"allowParticipantStacking":false,"centerPoint":{"x":0,"y":10,"z":0},)"
    R"("desc":"Three seats in a row, further rows pushed back","id":3,"openRoom":false,)"
    R"("seats":[{"x":-10,"y":0,"z":-20},{"x":0,"y":0,"z":-20},{"x":10,"y":0,"z":-20}],)"
    R"("stackDelta":-10}},"version":7})";
// The tolerant initialiser serves this document whenever the file cannot be used.
const std::string fallback_text =
    R"({"default":"fallback_layout","room_list":{"fallback_layout":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"This is the fallback room layout when your custom )"
    R"(room layout file is missing or corrupted","id":1,"openRoom":true,"seats":[{"x":0,"y":0,"z":0}]}}})";

// Logged by the strict initialiser, because initialize passes nullptr as the websocket
// configuration path.
const log_line websocket_error{ERROR,
                               "The library will work properly except vlm_enable_websockets and "
                               "vlm_send_custom_websocket_event."};
// The tolerant initialiser ends with these warnings. The first one, about the fallback layout,
// appears only when the fallback replaces the file.
const std::vector<log_line> tolerant_tail = {
    {WARNING, "The library will still function but it will use the fallback room layout"},
    {WARNING,
     "You disabled the websocket server by using NULL for the websocket config file path."},
    {WARNING,
     "The library will work properly except vlm_enable_websockets and "
     "vlm_send_custom_websocket_event"}};
// The leading newline and space are part of the logged text.
const char* const failure_prefix = "\n Failed to initialize room layout because: ";

std::vector<log_line> joined(std::vector<log_line> first, const std::vector<log_line>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct outcome {
    vlm_handle handle;
    int error;
    std::vector<log_line> lines;
    std::string layouts_text;
};

// Both initialisers take the same arguments, so the ternary selects a function pointer. Lines are
// copied before the layouts are fetched and the library is destroyed, so anything those calls log
// is not compared. Zero-initialising result leaves handle null and layouts_text empty when
// initialisation is refused.
outcome initialize(bool strict, const char* path) {
    log_capture capture;
    outcome result{};
    result.handle = (strict ? vlm_initialize_library : vlm_initialize_library_from_memory)(
        path, nullptr, &quality1, &result.error);
    result.lines = capture.lines;
    if (result.handle != nullptr) {
        result.layouts_text = vlm_get_json_all_room_layouts(result.handle);
        EXPECT_EQ(vlm_destroy_library(result.handle), VLM_ERROR_NONE);
    }
    return result;
}

// The fixture loads although some rooms are faulty. Reader lines follow sorted room order: broken
// stops at its missing id, quiet reports NOT_A_CONTROL and then its seat without z, and the
// lowercase control names log nothing.
TEST(RoomConfiguration, FixtureTextAndReaderLines) {
    const outcome strict = initialize(true, fixture_path.c_str());
    ASSERT_NE(strict.handle, nullptr);
    EXPECT_EQ(strict.error, VLM_ERROR_NONE);
    EXPECT_EQ(strict.layouts_text, fixture_text);
    const std::vector<log_line> reader_lines = {
        {ERROR, "A Room in the Room Configuration file is missing its 'id' property"},
        {ERROR,
         std::string(failure_prefix) + "[json.exception.out_of_range.403] key 'id' not found."},
        {WARNING, "NOT_A_CONTROL is not a valid control."},
        {ERROR,
         "A Room in the Room Configuration file has an invalid default state of NOT_A_CONTROL"},
        {ERROR,
         "A Seat in the Room Configuration file does not have all the 'x', 'y', and / or "
         "'z' properties"},
    };
    EXPECT_EQ(strict.lines, joined(reader_lines, {websocket_error}));

    const outcome tolerant = initialize(false, fixture_path.c_str());
    EXPECT_EQ(tolerant.layouts_text, fixture_text);
    // The tolerant initialiser logs the same reader lines, then only the last two tail warnings,
    // because the file was used and no fallback was needed.
    EXPECT_EQ(tolerant.lines,
              joined(reader_lines, {tolerant_tail.begin() + 1, tolerant_tail.end()}));
}

TEST(RoomConfiguration, LayoutReaderLines) {
    struct layout_case {
        std::string members;
        std::vector<log_line> lines;
    };
    const std::string center = R"("centerPoint":{"x":0,"y":0,"z":0})";
    const std::string rest = R"("desc":"d","openRoom":false,"seats":[])";
    // The first case is a complete room that logs nothing. A room without stacking needs
    // stackDelta, and a wrong type gives only the exception line, with no missing-property line.
    const std::vector<layout_case> cases = {
        {R"("id":1,"allowParticipantStacking":true,)" + center + "," + rest, {}},
        {R"("id":1,"allowParticipantStacking":false,)" + center + "," + rest,
         {{ERROR, "A Room in the Room Configuration file is missing its 'stackDelta' property"},
          {ERROR, std::string(failure_prefix) +
                      "[json.exception.out_of_range.403] key 'stackDelta' not found."}}},
        {R"("id":1,"allowParticipantStacking":true,"openRoom":1,"desc":"d","seats":[],)" + center,
         {{ERROR, std::string(failure_prefix) +
                      "[json.exception.type_error.302] type must be boolean, but is number."}}},
        {R"("id":1,"allowParticipantStacking":true,"centerPoint":{"x":0,"z":0},)" + rest,
         {{ERROR,
           "A Room in the Room Configuration file is missing its 'x','y','z' for the "
           "'centerPoint' property"},
          {ERROR,
           std::string(failure_prefix) + "[json.exception.out_of_range.403] key 'y' not found."}}},
        {R"("defaultStates":{"mute":"on"},"id":1,"allowParticipantStacking":true,)" + center + "," +
             rest,
         {{WARNING, "mute is not a valid control."},
          {ERROR, std::string(failure_prefix) +
                      "[json.exception.type_error.302] type must be number, but is string."}}},
        {R"("defaultStates":[1],"id":1,"allowParticipantStacking":true,)" + center + "," + rest,
         {{ERROR, std::string(failure_prefix) + "[json.exception.invalid_iterator.207] cannot use "
                                                "key() for non-object iterators."}}},
        {R"("seats":[{"x":1,"y":2},{"x":0,"y":0,"z":1}])",
         {{ERROR, "A Room in the Room Configuration file is missing its 'id' property"},
          {ERROR, "A Room in the Room Configuration file is missing its 'desc' property"},
          {ERROR,
           "A Room in the Room Configuration file is missing its 'allowParticipantStacking' "
           "property"},
          {ERROR, "A Room in the Room Configuration file is missing its 'openRoom' property"},
          {ERROR, "A Room in the Room Configuration file is missing its 'centerPoint' property"},
          {ERROR,
           std::string(failure_prefix) + "[json.exception.out_of_range.403] key 'id' not found."}}},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.members);
        // Each case is wrapped as room a, which is also the default, so the reader sees exactly
        // these members.
        const temp_file file("layout.json",
                             R"({"default":"a","room_list":{"a":{)" + c.members + "}}}");
        const outcome strict = initialize(true, file.path());
        // Even when its only room fails, the strict initialiser still returns a library.
        ASSERT_NE(strict.handle, nullptr);
        EXPECT_EQ(strict.lines, joined(c.lines, {websocket_error}));
    }
}

TEST(RoomConfiguration, DocumentsEachInitialiserRefusesOrReplaces) {
    struct document_case {
        std::string name;
        std::string text;
        int strict_code;
        std::vector<log_line> strict_lines;    // "%s" stands for the file's path
        std::vector<log_line> tolerant_lines;  // before the fallback line
    };
    const std::string invalid = "%s contains invalid JSON data.";
    const log_line no_room_list{ERROR,
                                "The Room Configuration file is missing the 'room_list' property"};
    const log_line no_default{ERROR,
                              "The Room Configuration file is missing its 'default' property"};
    const std::vector<document_case> cases = {
        {"truncated", R"({"default": )", -9988, {{ERROR, invalid}}, {}},
        {"empty file", "", -9988, {{ERROR, invalid}}, {}},
        {"comment", "// layouts\n" + fallback_text, -9988, {{ERROR, invalid}}, {}},
        {"deep nesting", nested_arrays(100000), -9988, {{ERROR, invalid}}, {}},
        {"deep member",
         R"({"default":"a","room_list":{},"deep":)" + nested_arrays(256) + "}",
         -9988,
         {{ERROR, invalid}},
         {}},
        {"neither member", "{}", -9988, {no_room_list}, {no_room_list}},
        {"no default", R"({"room_list":{}})", -9988, {no_default}, {no_default}},
        {"top level array", "[1,2]", -9988, {no_room_list}, {no_room_list}},
        {"default no string",
         R"({"room_list":{},"default":3})",
         -9988,
         {{ERROR,
           "The Room Configuration file could not be read: [json.exception.type_error.302] "
           "type must be string, but is number"}},
         {}},
        {"room list array",
         R"({"room_list":[{"id":1}],"default":"a"})",
         -9988,
         {{ERROR,
           "The Room Configuration file could not be read: "
           "[json.exception.invalid_iterator.207] cannot use key() for non-object iterators"}},
         {}},
    };
    for (const document_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_file file("document.json", c.text);
        std::vector<log_line> strict_lines = c.strict_lines;
        for (log_line& line : strict_lines) {
            const size_t at = line.message.find("%s");
            // Only the first "%s" is replaced, which is enough because each expected line names
            // the path at most once.
            if (at != std::string::npos) line.message.replace(at, 2, file.path());
        }
        const outcome strict = initialize(true, file.path());
        EXPECT_EQ(strict.handle, nullptr);
        EXPECT_EQ(strict.error, c.strict_code);
        EXPECT_EQ(strict.lines, strict_lines);

        const outcome tolerant = initialize(false, file.path());
        EXPECT_NE(tolerant.handle, nullptr);
        EXPECT_EQ(tolerant.error, VLM_ERROR_NONE);
        // The fallback warning heads the tail here, since the file was replaced.
        EXPECT_EQ(tolerant.lines, joined(c.tolerant_lines, tolerant_tail));
        EXPECT_EQ(tolerant.layouts_text, fallback_text);
    }
}

// A missing file, and paths that are no regular file: a directory cannot be read, a device
// never ends, a FIFO would wait for a writer. Each is named for what it is.
TEST(RoomConfiguration, MissingFileTextsDifferPerInitialiser) {
    const std::string directory = ::testing::TempDir() + "velmora_layout_directory";
    const std::string fifo = ::testing::TempDir() + "velmora_layout_fifo";
    std::filesystem::create_directories(directory);
    // A FIFO left behind by an earlier run would make mkfifo fail, so it is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = ::testing::TempDir() + "velmora_no_such_file.json";
    // /dev/zero never ends and the FIFO would block waiting for a writer, so each path must be
    // refused before any read. The message separates a missing path from one that exists but is
    // not a regular file.
    for (const std::string& path : {missing, directory, std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(path);
        const std::string what = path == missing ? " does not exist" : " is not a regular file";
        const outcome strict = initialize(true, path.c_str());
        EXPECT_EQ(strict.handle, nullptr);
        // The strict text asks "check if the path" and ends with a period. The tolerant one,
        // logged as a warning, reads "check the path" and has no period.
        EXPECT_EQ(strict.error, -9980);
        EXPECT_EQ(strict.lines, (std::vector<log_line>{{ERROR, path + what +
                                                                   ". Please check if the path "
                                                                   "to your room configuration "
                                                                   "file is correct."}}));
        const outcome tolerant = initialize(false, path.c_str());
        EXPECT_EQ(tolerant.error, VLM_ERROR_NONE);
        EXPECT_EQ(tolerant.lines, joined({{WARNING, path + what +
                                                        ". Please check the path to your room "
                                                        "configuration file is correct"}},
                                         tolerant_tail));
        EXPECT_EQ(tolerant.layouts_text, fallback_text);
    }
    std::remove(fifo.c_str());
    std::filesystem::remove(directory);
}

TEST(RoomConfiguration, DocumentsThatGiveNoDefaultLayoutStillMakeALibrary) {
    // The keys of each document are already sorted and compact, so the returned text matches the
    // input exactly. Neither an empty room list of any type nor a default that names no room stops
    // the library.
    const std::vector<std::string> documents = {
        R"({"default":"a","room_list":{}})",
        R"({"default":"a","room_list":[]})",
        R"({"default":"a","room_list":null})",
        R"({"default":"nowhere","room_list":{"a":{"id":1}}})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const temp_file file("no_default.json", document);
        const outcome strict = initialize(true, file.path());
        EXPECT_NE(strict.handle, nullptr);
        EXPECT_EQ(strict.error, VLM_ERROR_NONE);
        EXPECT_EQ(strict.layouts_text, document);
    }
}

TEST(RoomConfiguration, OnlyTheFirstValueOfTheFileIsRead) {
    const std::string document = R"({"room_list":{},"default":"x","b":[1,2.5,"é"]})";
    // Text after the first complete value is ignored, even when it would not parse on its own.
    const temp_file file("trailing.json", document + " trailing words } { \"x\": ");
    const outcome strict = initialize(true, file.path());
    ASSERT_NE(strict.handle, nullptr);
    // Keys come back sorted, so b moves first, while 2.5 and the non-ASCII string keep their text.
    EXPECT_EQ(strict.layouts_text, R"({"b":[1,2.5,"é"],"default":"x","room_list":{}})");

    const std::string nested_member =
        R"({"deep":)" + nested_arrays(255) + R"(,"default":"a","room_list":{}})";  // 256 levels
    const temp_file deep("deep.json", nested_member);
    const outcome deepest = initialize(true, deep.path());
    EXPECT_NE(deepest.handle, nullptr);
    EXPECT_EQ(deepest.layouts_text, nested_member);
}

}  // namespace
}  // namespace velmora::testing
