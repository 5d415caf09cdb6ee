/*
 * Tests how a room describes itself as JSON. to_json gives the room's id, its layout id, the
 * stacking and open flags, and one object per participant with that participant's controls, seat
 * and place. control_to_json gives one control's value for every participant. The fixture builds
 * one processing setup plus a closed and an open layout, and each room borrows them by raw
 * pointer, so the layouts must outlive the rooms. Dumps are compared as text, which works because
 * nlohmann::json writes object keys in sorted order. Refusals are read back through code_of.
 */
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/velmora_exception.h"
#include "core/processing_setup.h"
#include "core/room.h"
#include "core/room_layout.h"

namespace velmora {
namespace {

using nlohmann::json;

// Seat 1 sits at z -100 and seat 2 at x 100, so a participant's seat number can be checked against
// its coordinates.
json two_seats() {
    return json::array({{{"x", 0}, {"y", 0}, {"z", -100}}, {{"x", 100}, {"y", 0}, {"z", 0}}});
}

// Builds a layout value with the given id, open flag, stacking flag and seats, named "layout" plus
// the id (id 3 gives "layout3"); stackDelta is fixed at 10 and the centre is the origin.
std::unique_ptr<velmora_room_layout> make_layout(int32_t id, bool open, bool stacking,
                                                 json seats = two_seats()) {
    json value = {{"id", id},
                  {"desc", "json test layout"},
                  {"allowParticipantStacking", stacking},
                  {"stackDelta", 10},
                  {"openRoom", open},
                  {"centerPoint", {{"x", 0}, {"y", 0}, {"z", 0}}},
                  {"seats", std::move(seats)}};
    return std::make_unique<velmora_room_layout>("layout" + std::to_string(id), value);
}

// Every control at its default, keyed by its text form.
json default_controls() {
    return {{"VLM_CONTROL_STEREO_BYPASS_ENABLE", 0},
            {"VLM_CONTROL_MUTE_ENABLE", 0},
            {"VLM_CONTROL_ANC_ENABLE", 0},
            {"VLM_CONTROL_ANC_HIGH", 1},
            {"VLM_CONTROL_ANC_MIX", 100},
            {"VLM_CONTROL_AGC_ENABLE", 0},
            {"VLM_CONTROL_AUTO_EQ_ENABLE", 0},
            {"VLM_CONTROL_MIXING_3D_ENABLE", 0},
            {"VLM_CONTROL_MIXING_3D_ATTENUATION", 6},
            {"VLM_CONTROL_MIXING_3D_MAX_DISTANCE", 300},
            {"VLM_CONTROL_MIXING_3D_REVERB_ENABLE", 1},
            {"VLM_CONTROL_DEVICE", 1},
            {"VLM_CONTROL_HALF_SPAN_ANGLE", 15},
            {"VLM_CONTROL_MASTER_GAIN", 100},
            {"VLM_CONTROL_WHISPER_ROOM", 0},
            {"VLM_CONTROL_SIDEBAR_ROOM", 0}};
}

// Returns the error code of a velmora_exception raised by f, or VLM_ERROR_NONE if f returns;
// exceptions of other types pass through, which is why the UTF-8 case below uses EXPECT_THROW
// instead.
template <typename F>
int32_t code_of(F&& f) {
    try {
        f();
    } catch (const velmora_exception& e) {
        return e.error_code();
    }
    return VLM_ERROR_NONE;
}

class room_json_test : public testing::Test {
protected:
    // closed_ is layout id 3 with stacking off; open_ is layout id 5 with stacking on. Both use
    // the two seats above.
    room_json_test()
        : setup_(library_configuration{48000, 480, 2, false, 1}),
          closed_(make_layout(3, false, false)),
          open_(make_layout(5, true, true)) {
        setup_.spatial.prepare_speaker_filters();  // hearing participants filter with them
    }

    processing_setup setup_;
    std::unique_ptr<velmora_room_layout> closed_;
    std::unique_ptr<velmora_room_layout> open_;
};

TEST_F(room_json_test, an_empty_room) {
    room r(&setup_, 7, closed_.get());
    // The flags are written as the strings "false"/"true", not as JSON booleans, and an empty room
    // still carries an empty participants array.
    EXPECT_EQ(r.to_json().dump(),
              R"({"allowParticipantStacking":"false","id":7,"openRoom":"false",)"
              R"("participants":[],"roomConfigId":3})");
    // With no participants the object holds only the control's text form and the room id, with no
    // participants member at all.
    EXPECT_EQ(r.control_to_json(VLM_CONTROL_MUTE_ENABLE),
              R"({"control_to_edit":"VLM_CONTROL_MUTE_ENABLE","room_id":7})");
    // Nobody to ask, so an unknown control still gives its (empty) text form.
    EXPECT_EQ(r.control_to_json(17), R"({"control_to_edit":"","room_id":7})");
}

TEST_F(room_json_test, an_open_room_with_an_unseated_participant) {
    room r(&setup_, 2, open_.get());
    // In an open layout a joining participant gets no seat, so the description shows seatId -1 and
    // the origin.
    ASSERT_EQ(r.add_participant({16000, 2, VLM_PARTICIPANT_SOURCE_ONLY}, 41, "Ada"),
              VLM_ERROR_NONE);

    json expected_participant = default_controls();
    expected_participant.update({{"participantId", 41},
                                 {"participantName", "Ada"},
                                 {"input_sampling_rate", 16000},
                                 {"input_number_channels", 2},
                                 {"type", VLM_PARTICIPANT_SOURCE_ONLY},
                                 {"seatId", -1},
                                 {"x", 0},
                                 {"y", 0},
                                 {"z", 0},
                                 {"azimuth_heading", 0},
                                 {"elevation_heading", 0}});
    // The 16 default controls plus the 11 identity, seat and place fields give 27 members, so any
    // extra or missing member fails here.
    EXPECT_EQ(expected_participant.size(), 27u);
    const json expected = {{"id", 2},
                           {"roomConfigId", 5},
                           {"allowParticipantStacking", "true"},
                           {"openRoom", "true"},
                           {"participants", json::array({expected_participant})}};
    // Compared as json values rather than text, so key order does not matter for this check.
    EXPECT_EQ(r.to_json(), expected);

    // Moving in an open room changes place and heading but leaves seatId at -1.
    ASSERT_EQ(r.set_participant_position(41, {10, 20, -30}, {45, -10}), VLM_ERROR_NONE);
    const json moved = r.to_json()["participants"][0];
    EXPECT_EQ(moved["seatId"], -1);
    EXPECT_EQ(moved["x"], 10);
    EXPECT_EQ(moved["y"], 20);
    EXPECT_EQ(moved["z"], -30);
    EXPECT_EQ(moved["azimuth_heading"], 45);
    EXPECT_EQ(moved["elevation_heading"], -10);
}

TEST_F(room_json_test, seated_participants_in_join_order_with_their_controls) {
    // Closed layout: seats are handed out in join order, so Grace (id 30) gets seat 1 at z -100
    // and the later id 12 gets seat 2 at x 100, and the participants array keeps join order, not
    // id order.
    room r(&setup_, 9, closed_.get());
    ASSERT_EQ(r.add_participant({48000, 1, VLM_PARTICIPANT_REGULAR}, 30, "Grace"), VLM_ERROR_NONE);
    ASSERT_EQ(r.add_participant({48000, 1, VLM_PARTICIPANT_LISTENER_ONLY}, 12, "Zoë Ångström"),
              VLM_ERROR_NONE);
    ASSERT_EQ(r.set_participant_state(12, VLM_CONTROL_MASTER_GAIN, 35), VLM_ERROR_NONE);

    const json description = r.to_json();
    ASSERT_EQ(description["participants"].size(), 2u);
    const json& first = description["participants"][0];
    const json& second = description["participants"][1];
    EXPECT_EQ(first["participantId"], 30);
    EXPECT_EQ(first["seatId"], 1);
    EXPECT_EQ(first["z"], -100);
    EXPECT_EQ(second["participantId"], 12);
    EXPECT_EQ(second["participantName"], "Zoë Ångström");
    EXPECT_EQ(second["type"], VLM_PARTICIPANT_LISTENER_ONLY);
    EXPECT_EQ(second["seatId"], 2);
    EXPECT_EQ(second["x"], 100);
    // The heading is derived by the layout from the seat's place, so it is compared with the seat
    // record rather than with a fixed number.
    EXPECT_EQ(second["azimuth_heading"], r.get_participant_seat(12).azimuth_heading);
    // Only participant 12's gain was set; Grace keeps the default 100, as the control dump below
    // shows.
    EXPECT_EQ(second["VLM_CONTROL_MASTER_GAIN"], 35);

    // Non-ASCII names are written as UTF-8, not escaped.
    EXPECT_EQ(r.control_to_json(VLM_CONTROL_MASTER_GAIN),
              R"({"control_to_edit":"VLM_CONTROL_MASTER_GAIN","participants":[)"
              R"({"id":30,"name":"Grace","value":100},)"
              R"({"id":12,"name":"Zoë Ångström","value":35}],"room_id":9})");
}

TEST_F(room_json_test, a_closed_layout_without_seats_seats_nobody) {
    // With no seats there is nothing to stack onto, so even with stacking allowed both
    // participants stay at seatId -1 and the origin.
    const auto seatless = make_layout(8, false, true, json::array());
    room r(&setup_, 4, seatless.get());
    ASSERT_EQ(r.add_participant({48000, 1, VLM_PARTICIPANT_REGULAR}, 1, "a"), VLM_ERROR_NONE);
    ASSERT_EQ(r.add_participant({48000, 1, VLM_PARTICIPANT_REGULAR}, 2, "b"), VLM_ERROR_NONE);
    const json description = r.to_json();
    EXPECT_EQ(description["openRoom"], "false");
    for (const json& member : description["participants"]) {
        EXPECT_EQ(member["seatId"], -1);
        EXPECT_EQ(member["x"], 0);
        EXPECT_EQ(member["z"], 0);
    }
}

TEST_F(room_json_test, refusals_leave_the_writers_and_release_the_locks) {
    room r(&setup_, 4, closed_.get());
    // A 199-character name is the longest that both writers accept.
    ASSERT_EQ(
        r.add_participant({48000, 1, VLM_PARTICIPANT_REGULAR}, 1, std::string(199, 'a').c_str()),
        VLM_ERROR_NONE);
    EXPECT_EQ(r.to_json()["participants"][0]["participantName"], std::string(199, 'a'));

    // An unknown control with participants present: the first participant's read refuses it.
    EXPECT_EQ(code_of([&] { r.control_to_json(0); }), VLM_ERROR_INVALID_CONTROL);
    EXPECT_EQ(code_of([&] { r.control_to_json(17); }), VLM_ERROR_INVALID_CONTROL);

    // A name of 200 characters does not fit the writers' name buffer.
    ASSERT_EQ(
        r.add_participant({48000, 1, VLM_PARTICIPANT_REGULAR}, 2, std::string(200, 'b').c_str()),
        VLM_ERROR_NONE);
    // Joining with a 200-character name succeeds; only the writers refuse it, with
    // VLM_ERROR_DATA_LENGTH.
    EXPECT_EQ(code_of([&] { r.to_json(); }), VLM_ERROR_DATA_LENGTH);
    EXPECT_EQ(code_of([&] { r.control_to_json(VLM_CONTROL_MUTE_ENABLE); }), VLM_ERROR_DATA_LENGTH);

    // Strict UTF-8: an invalid byte sequence in a name fails the dump.
    ASSERT_EQ(r.set_participant_name(2, "bad \xff\xfe name"), VLM_ERROR_NONE);
    // Renaming participant 2 removes the length problem, and what fails now is nlohmann::json's
    // dump raising its own type_error, not a velmora_exception.
    EXPECT_THROW(r.control_to_json(VLM_CONTROL_MUTE_ENABLE), json::type_error);

    // The locks were released on the way out: an exclusive operation still gets through.
    ASSERT_EQ(r.remove_participant(2), VLM_ERROR_NONE);
    EXPECT_EQ(r.to_json()["participants"].size(), 1u);
}

TEST_F(room_json_test, a_room_without_a_layout_is_refused) {
    // With a null layout to_json refuses with VLM_ERROR_INVALID_VALUE, but control_to_json with no
    // participants needs no layout and still answers.
    room r(&setup_, 6, nullptr);
    EXPECT_EQ(code_of([&] { r.to_json(); }), VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(r.control_to_json(VLM_CONTROL_MUTE_ENABLE),
              R"({"control_to_edit":"VLM_CONTROL_MUTE_ENABLE","room_id":6})");
}

}  // namespace
}  // namespace velmora
