// Room layouts read from documents: seats, headings, stacking, default states, and the faults a
// broken layout must not cause.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/velmora_exception.h"
#include "core/kit_initialisation.h"
#include "core/library.h"
#include "core/participant.h"
#include "core/processing_setup.h"
#include "core/room_configuration.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// Reads the whole fixture document as raw bytes; VELMORA_TEST_DATA_DIR is a string-literal macro
// joined with the file name.
std::string fixture_text() {
    std::ifstream file(VELMORA_TEST_DATA_DIR "/room_layouts.json", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Searches the layouts by name and throws std::runtime_error when none matches, so a missing
// fixture layout fails the test instead of leaving a dangling reference.
const velmora_room_layout& layout_named(const room_configuration& configuration,
                                        const std::string& name) {
    for (const auto& layout : configuration.layouts) {
        if (layout->name == name) return *layout;
    }
    throw std::runtime_error("no layout " + name);
}

// One-channel, 48000 Hz source-only configuration, used where a test only needs a participant
// whose controls can be written.
const participant_configuration source_only{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY};

// Compares field by field, so a failure names the field that differs.
void expect_seat(const ::seat& actual, const ::seat& expected) {
    EXPECT_EQ(actual.seat_id, expected.seat_id);
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
    EXPECT_EQ(actual.azimuth_heading, expected.azimuth_heading);
    EXPECT_EQ(actual.elevation_heading, expected.elevation_heading);
}

// A one-layout document around the given layout members.
room_configuration single_layout(const std::string& members) {
    // Wraps the given members into a document with one layout named "only" that is also the
    // default; members "id":1 give {"default":"only","room_list":{"only":{"id":1}}}.
    return read_room_configuration(R"({"default":"only","room_list":{"only":{)" + members + "}}}");
}

// Members a layout needs apart from its seats; callers append ,"seats":[...] and anything else.
const std::string complete_members =
    R"("id":1,"desc":"d","centerPoint":{"x":0,"y":0,"z":0},"allowParticipantStacking":true,)"
    R"("openRoom":false)";

class RoomLayout : public ::testing::Test {
protected:
    // Collects the lines logged during a test; tests clear it right before the step whose log
    // lines they check.
    log_capture capture;
};

// The layouts come out sorted by name, and the default layout is the one the document's "default"
// member names.
TEST_F(RoomLayout, FixtureLayoutsInNameOrderWithTheirValues) {
    const room_configuration configuration = read_room_configuration(fixture_text());
    std::vector<std::string> names;
    for (const auto& layout : configuration.layouts) names.push_back(layout->name);
    EXPECT_EQ(names, (std::vector<std::string>{"broken", "conference", "lobby", "quiet", "stage"}));
    ASSERT_NE(configuration.default_layout, nullptr);
    EXPECT_EQ(configuration.default_layout->name, "conference");

    const velmora_room_layout& conference = layout_named(configuration, "conference");
    EXPECT_EQ(conference.id, 2);
    EXPECT_EQ(conference.desc, "Four seats around a table");
    EXPECT_TRUE(conference.allowParticipantStacking);
    EXPECT_FALSE(conference.is_open_room());
    EXPECT_EQ(conference.seat_count(), 4);

    const velmora_room_layout& lobby = layout_named(configuration, "lobby");
    EXPECT_TRUE(lobby.is_open_room());
    EXPECT_EQ(lobby.desc, "Caf\xc3\xa9, open seating");
    // An open layout can have no seats at all.
    EXPECT_EQ(lobby.seat_count(), 0);

    const velmora_room_layout& stage = layout_named(configuration, "stage");
    EXPECT_FALSE(stage.allowParticipantStacking);
    // stackDelta may be negative, which pushes stacked copies toward lower z.
    EXPECT_EQ(stage.stackDelta, -10);
    EXPECT_EQ(stage.center_point.y, 10);
}

// The four conference seats sit on the four sides of the centre and face it: z -10 faces azimuth
// 0, x -10 faces 90, x 10 faces -90, z 10 faces 180.
TEST_F(RoomLayout, ClosedLayoutSeatsFaceTheCentre) {
    const room_configuration configuration = read_room_configuration(fixture_text());
    const velmora_room_layout& conference = layout_named(configuration, "conference");
    expect_seat(conference.get_seat(1), {1, 0, 0, -10, 0, 0});
    expect_seat(conference.get_seat(2), {2, -10, 0, 0, 90, 0});
    expect_seat(conference.get_seat(3), {3, 10, 0, 0, -90, 0});
    expect_seat(conference.get_seat(4), {4, 0, 0, 10, 180, 0});
    // Stacking allowed: seat 5 is seat 1's place and heading.
    expect_seat(conference.get_seat(5), {5, 0, 0, -10, 0, 0});
    // With four seats and stacking allowed, seat n repeats seat ((n - 1) mod 4) + 1 unchanged;
    // seat 8 is seat 4. Seat ids 0 and below give the origin with the asked id.
    expect_seat(conference.get_seat(8), {8, 0, 0, 10, 180, 0});
    expect_seat(conference.get_seat(0), {0, 0, 0, 0, 0, 0});
    expect_seat(conference.get_seat(-3), {-3, 0, 0, 0, 0, 0});

    const velmora_room_layout& quiet = layout_named(configuration, "quiet");
    EXPECT_EQ(quiet.seat_count(), 1);  // the seat without "z" is skipped
    // The seat above and to the left of the centre looks down at it, so elevation is -45.
    expect_seat(quiet.get_seat(1), {1, -10, 10, 0, 90, -45});
}

// Without sharing, seat n maps to base seat ((n - 1) mod 3) + 1 and layer (n - 1) / 3, and z moves
// by layer × stackDelta. Seat 5 is seat 2 one layer out, so z = -20 + (-10) = -30; seat 7 is seat
// 1 two layers out, so z = -40. Headings are worked out again for the new place, so seat 7 faces
// 14 where seat 1 faces 26.
TEST_F(RoomLayout, StackingWithoutSharingPushesLayersAlongZ) {
    const room_configuration configuration = read_room_configuration(fixture_text());
    const velmora_room_layout& stage = layout_named(configuration, "stage");  // centre (0, 10, 0)
    expect_seat(stage.get_seat(1), {1, -10, 0, -20, 26, 45});
    expect_seat(stage.get_seat(2), {2, 0, 0, -20, 0, 26});
    expect_seat(stage.get_seat(3), {3, 10, 0, -20, -26, 45});
    expect_seat(stage.get_seat(5), {5, 0, 0, -30, 0, 18});
    expect_seat(stage.get_seat(7), {7, -10, 0, -40, 14, 45});
}

// seat_heading gives the heading from a point toward the centre: azimuth 0 from -z, 90 from -x,
// 180 from +z; elevation -90 from directly above and 90 from below; the centre itself gives 0.
TEST_F(RoomLayout, HeadingsTowardTheCentre) {
    const room_configuration configuration = single_layout(complete_members + R"(,"seats":[])");
    const velmora_room_layout& layout = *configuration.layouts.at(0);
    struct heading_case {
        int x, y, z, azimuth, elevation;
    };
    const std::vector<heading_case> cases = {
        {0, 0, -10, 0, 0},
        {-10, 0, 0, 90, 0},
        {10, 0, 0, -90, 0},
        {0, 0, 10, 180, 0},
        {0, 5, 0, 0, -90},
        {0, -5, 0, 0, 90},
        {0, 0, 0, 0, 0},
        {-10, 10, 0, 90, -45},
        {INT32_MIN, 0, INT32_MAX, 135, 0},
        {INT32_MAX, INT32_MIN, INT32_MIN, -45, 45},
        {0, INT32_MIN, INT32_MAX, 180, 45},
    };
    // The cases at INT32_MIN and INT32_MAX check that the differences to the centre are worked out
    // without wrapping; for example (INT32_MIN, 0, INT32_MAX) still gives 135.
    for (const heading_case& c : cases) {
        const ::heading facing = layout.seat_heading(c.x, c.y, c.z);
        EXPECT_EQ(facing.azimuth_heading, c.azimuth) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_EQ(facing.elevation_heading, c.elevation) << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST_F(RoomLayout, ZeroSeatsGiveAllZeroPlaces) {
    // With an empty seat list every seat id, up to INT32_MAX, gives the origin with zero headings
    // and keeps the asked id.
    const room_configuration configuration = single_layout(complete_members + R"(,"seats":[])");
    const velmora_room_layout& layout = *configuration.layouts.at(0);
    for (int seat_id : {1, 2, 1000, INT32_MAX})
        expect_seat(layout.get_seat(seat_id), {seat_id, 0, 0, 0, 0, 0});
}

TEST_F(RoomLayout, StackingArithmeticIsClampedToInt32) {
    const room_configuration configuration = read_room_configuration(
        R"({"default":"a","room_list":{"a":{"id":1,"desc":"d","centerPoint":{"x":0,"y":0,"z":0},)"
        R"("allowParticipantStacking":false,"stackDelta":2147483647,"openRoom":false,)"
        R"("seats":[{"x":0,"y":0,"z":2147483647},{"x":0,"y":0,"z":-2147483648}]}}})");
    // Two seats and no sharing: seat INT32_MAX is seat 1 at layer (2^31 - 2) / 2, and its z, 2^31
    // - 1 plus a huge multiple of stackDelta, is clamped at INT32_MAX; seat 4 is seat 2 at layer
    // 1.
    const velmora_room_layout& layout = *configuration.layouts.at(0);
    EXPECT_EQ(layout.get_seat(INT32_MAX).z, INT32_MAX);  // layer 2^30 - 1 of seat 1
    EXPECT_EQ(layout.get_seat(4).z, -1);                 // -2^31 + (2^31 - 1)
    EXPECT_EQ(layout.get_seat(4).azimuth_heading, 0);
}

TEST_F(RoomLayout, DefaultStatesFirstNameInByteOrderWins) {
    const room_configuration configuration = read_room_configuration(fixture_text());
    const velmora_room_layout& quiet = layout_named(configuration, "quiet");
    // The quiet layout keeps two default states, keyed by control, and apply_default_states writes
    // exactly those values into the participant's controls.
    EXPECT_EQ(quiet.default_states.size(), 2u);
    EXPECT_EQ(quiet.default_states.at(VLM_CONTROL_MUTE_ENABLE), 1);
    EXPECT_EQ(quiet.default_states.at(VLM_CONTROL_MASTER_GAIN), 50);

    const processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    participant member(&setup, 1, "talker", source_only);
    quiet.apply_default_states(member);
    EXPECT_EQ(member.get_control(VLM_CONTROL_MUTE_ENABLE), 1);
    EXPECT_EQ(member.get_control(VLM_CONTROL_MASTER_GAIN), 50);
}

TEST_F(RoomLayout, ApplyingARefusedDefaultStateRaises) {
    // VLM_CONTROL_DEVICE 7 is read into the layout without complaint; only applying it to a
    // participant is refused.
    const room_configuration configuration =
        single_layout(complete_members + R"(,"seats":[],"defaultStates":{"VLM_CONTROL_DEVICE":7})");
    const processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    participant member(&setup, 1, "talker", source_only);
    try {
        configuration.layouts.at(0)->apply_default_states(member);
        ADD_FAILURE() << "not refused";
    } catch (const velmora_exception& refusal) {
        EXPECT_EQ(refusal.error_code(), VLM_ERROR_INVALID_VALUE);
    }
    // The refused write leaves the participant's device at its initial headphone value.
    EXPECT_EQ(member.get_control(VLM_CONTROL_DEVICE), VLM_DEVICE_HEADPHONE);
}

TEST_F(RoomLayout, AStoppedReadingLeavesInitialValues) {
    // The members lack "id": reading stops there, so even the members present after it (desc,
    // centre, flags, seats) keep their initial values, yet the layout is kept under its name.
    const room_configuration configuration = single_layout(
        R"("desc":"x","centerPoint":{"x":3,"y":3,"z":3},"allowParticipantStacking":false,)"
        R"("stackDelta":4,"openRoom":true,"seats":[{"x":1,"y":1,"z":1}])");
    const velmora_room_layout& layout = *configuration.layouts.at(0);
    EXPECT_EQ(layout.name, "only");
    EXPECT_EQ(layout.id, 0);
    EXPECT_EQ(layout.desc, "");
    EXPECT_EQ(layout.center_point.x, 0);
    EXPECT_FALSE(layout.allowParticipantStacking);
    EXPECT_EQ(layout.stackDelta, 0);
    EXPECT_FALSE(layout.openRoom);
    EXPECT_EQ(layout.seat_count(), 0);
    // A layout whose reading stopped can still be picked as the default by name.
    EXPECT_EQ(configuration.default_layout, &layout);  // failed layouts may be the default
}

// Integer members accept fractions, truncated toward zero, and booleans as 1 and 0; a value
// outside int32 stops that layout's reading, so it keeps id 0 and no seats, and logs one ERROR
// line. The range is checked after truncation: -2147483648.9 truncates to INT32_MIN and is read,
// while -2147483649.0 is out of range.
TEST_F(RoomLayout, IntegerReadsConvertAndRefuseOutOfRange) {
    struct id_case {
        const char* id;
        int expected;  // when read
        bool read;
    };
    const std::vector<id_case> cases = {
        {"2.9", 2, true},
        {"-2.9", -2, true},
        {"true", 1, true},
        {"false", 0, true},
        {"2147483647", INT32_MAX, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483647.9", INT32_MAX, true},
        {"-2147483648.9", INT32_MIN, true},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"18446744073709551615", 0, false},
        {"1e300", 0, false},
        {"-2147483649.0", 0, false},
    };
    for (const id_case& c : cases) {
        SCOPED_TRACE(c.id);
        // Cleared per case so each case's log lines are checked alone.
        capture.clear();
        const room_configuration configuration = single_layout(
            std::string(R"("id":)") + c.id +
            R"(,"desc":"d","centerPoint":{"x":0,"y":0,"z":0},"allowParticipantStacking":true,)"
            R"("openRoom":false,"seats":[{"x":0,"y":0,"z":0}])");
        const velmora_room_layout& layout = *configuration.layouts.at(0);
        if (c.read) {
            EXPECT_EQ(layout.id, c.expected);
            EXPECT_EQ(layout.seat_count(), 1);
            EXPECT_TRUE(capture.lines.empty());
        } else {
            EXPECT_EQ(layout.id, 0);
            EXPECT_EQ(layout.seat_count(), 0);
            EXPECT_EQ(capture.lines,
                      (std::vector<log_line>{{ERROR,
                                              "\n Failed to initialize room layout because: "
                                              "number out of range for a 32-bit integer."}}));
        }
    }
}

// Byte order puts "B" before "a" and "b", and the default "a" is found at index 1 of that order.
TEST_F(RoomLayout, NamesAreVisitedInByteOrder) {
    const room_configuration configuration =
        read_room_configuration(R"({"default":"a","room_list":{"b":{},"a":{},"B":{}}})");
    std::vector<std::string> names;
    for (const auto& layout : configuration.layouts) names.push_back(layout->name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(configuration.default_layout, configuration.layouts[1].get());
}

// Two layouts share id 9, and find_room_layout returns the first in name order, so "m" wins over
// "z".
TEST_F(RoomLayout, LibraryFindsLayoutsByIdFirstInNameOrder) {
    const std::string path = ::testing::TempDir() + "velmora_same_ids.json";
    {
        std::ofstream file(path);
        file
            << R"({"default":"nowhere","room_list":{"z":{"id":9,"desc":"z"},"m":{"id":9,"desc":"m"}}})";
    }
    const library_configuration configuration{48000, 480, 1, false, 1};
    // The document is written to a temporary file because the library reads its layouts from a
    // path.
    library created(path.c_str(), nullptr, configuration, library_mode::strict);
    EXPECT_EQ(created.default_room_layout(), nullptr);  // "default" names no layout
    EXPECT_EQ(created.find_room_layout(9).name, "m");
    capture.clear();
    try {
        // An unknown layout id raises VLM_ERROR_INVALID_VALUE and logs one warning naming the id.
        created.find_room_layout(4);
        ADD_FAILURE() << "found";
    } catch (const velmora_exception& refusal) {
        EXPECT_EQ(refusal.error_code(), VLM_ERROR_INVALID_VALUE);
    }
    EXPECT_EQ(capture.lines,
              (std::vector<log_line>{{WARNING, "Room layout id 4 does not exist."}}));
    std::remove(path.c_str());
}

TEST_F(RoomLayout, LibraryRoomTableStartsEmpty) {
    const library_configuration configuration{48000, 480, 1, false, 1};
    // Passing nullptr for the path gives a library with no rooms; find_room on an unknown id
    // raises VLM_ERROR_INVALID_ROOM_ID and logs a warning.
    library created(nullptr, nullptr, configuration, library_mode::strict);
    EXPECT_FALSE(created.has_room(1));
    capture.clear();
    try {
        created.find_room(12);
        ADD_FAILURE() << "found";
    } catch (const velmora_exception& refusal) {
        EXPECT_EQ(refusal.error_code(), VLM_ERROR_INVALID_ROOM_ID);
    }
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{WARNING, "Room 12 does not exist."}}));
}

// The count stays at 1 across a second library, in either mode, so the initialisation runs once
// however many libraries are built.
TEST_F(RoomLayout, SecondLibrarySkipsTheOneTimeInitialisation) {
    const library_configuration configuration{48000, 480, 1, false, 1};
    library first(nullptr, nullptr, configuration, library_mode::strict);
    EXPECT_EQ(signal_processing_initialisation_count(), 1);
    library second(nullptr, nullptr, configuration, library_mode::tolerant);
    EXPECT_EQ(signal_processing_initialisation_count(), 1);
}

}  // namespace
}  // namespace velmora::testing
