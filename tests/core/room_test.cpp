/*
 * Tests a room's membership, seating, positioning, listener–source pair values and layout
 * switches. The fixture holds one processing setup and five layouts that rooms borrow by pointer:
 * closed square (id 3), open square (5), closed with a gain default of 50 (6), closed with an auto
 * EQ default (7), and closed without seats (8). All five allow stacking with stackDelta 10.
 * Refusals are velmora_exceptions read back through code_of, often with their message. room_state
 * snapshots everything a call might change, so a refused call can be shown to leave the room
 * exactly as it was.
 */
#include "core/room.h"

#include <climits>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/control_table.h"
#include "base/velmora_exception.h"
#include "core/pair_geometry.h"
#include "core/processing_setup.h"
#include "core/room_layout.h"

namespace velmora {
namespace {

using nlohmann::json;

// Stacking is on unless asked otherwise; default_states maps a control's text form to the value a
// layout gives its participants.
std::unique_ptr<velmora_room_layout> make_layout(int32_t id, bool open, json seats,
                                                 json default_states = json::object(),
                                                 bool stacking = true) {
    json value = {{"id", id},
                  {"desc", "test layout"},
                  {"allowParticipantStacking", stacking},
                  {"stackDelta", 10},
                  {"openRoom", open},
                  {"centerPoint", {{"x", 0}, {"y", 0}, {"z", 0}}},
                  {"seats", seats},
                  {"defaultStates", default_states}};
    return std::make_unique<velmora_room_layout>("layout" + std::to_string(id), value);
}

// Seat 1 is at z -100, seat 2 at x 100, seat 3 at z 100 and seat 4 at x -100, all 100 from the
// centre.
json square_seats() {
    return json::array({{{"x", 0}, {"y", 0}, {"z", -100}},
                        {{"x", 100}, {"y", 0}, {"z", 0}},
                        {{"x", 0}, {"y", 0}, {"z", 100}},
                        {{"x", -100}, {"y", 0}, {"z", 0}}});
}

// One-channel configuration with the given rate and participant type.
participant_configuration regular(int32_t rate = 48000, int32_t type = VLM_PARTICIPANT_REGULAR) {
    return participant_configuration{rate, 1, type};
}

// Runs f and returns the code of the velmora_exception it raises (VLM_ERROR_NONE if none), and
// the message through `message`.
template <typename F>
int32_t code_of(F&& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const velmora_exception& e) {
        if (message != nullptr) *message = e.what();
        return e.error_code();
    }
    return VLM_ERROR_NONE;
}

class room_test : public testing::Test {
protected:
    room_test()
        : setup_(library_configuration{48000, 480, 2, false, 1}),
          closed_(make_layout(3, false, square_seats())),
          open_(make_layout(5, true, square_seats())),
          halving_(make_layout(6, false, square_seats(), {{"VLM_CONTROL_MASTER_GAIN", 50}})),
          equalising_(make_layout(7, false, square_seats(), {{"VLM_CONTROL_AUTO_EQ_ENABLE", 1}})),
          seatless_(make_layout(8, false, json::array())) {
        setup_.spatial.prepare_speaker_filters();  // hearing participants filter with them
    }

    int32_t seat_of(room& r, int32_t id) { return r.get_participant_seat(id).seat_id; }

    // The pair values stored for (listener, source) equal the geometry of their current seats.
    void expect_pair_matches_seats(room& r, int32_t listener, int32_t source) {
        int32_t azimuth = 0, elevation = 0, distance = 0;
        ASSERT_EQ(r.get_spherical(listener, source, &azimuth, &elevation, &distance),
                  VLM_ERROR_NONE);
        // compute_spherical takes the source's seat and then the listener's; the stored pair must
        // equal a fresh computation from the seats as they are now, so any step that moves a
        // participant without updating its pairs shows up here.
        const spherical_position expected =
            compute_spherical(r.get_participant_seat(source), r.get_participant_seat(listener));
        EXPECT_EQ(azimuth, expected.azimuth_deg) << listener << " hears " << source;
        EXPECT_EQ(elevation, expected.elevation_deg);
        EXPECT_EQ(distance, expected.distance);
    }

    // Everything a layout switch may change, as one comparable list: the layout id, then each
    // participant's seat record and controls, then the pair values of every ordered pair.
    std::vector<int32_t> room_state(room& r, std::initializer_list<int32_t> ids) {
        // The layout id comes first, so a switch that changed only the layout still gives a
        // different list.
        std::vector<int32_t> state{r.get_layout_id()};
        for (int32_t id : ids) {
            const ::seat place = r.get_participant_seat(id);
            state.insert(state.end(), {place.seat_id, place.x, place.y, place.z,
                                       place.azimuth_heading, place.elevation_heading});
            // Every control from first_control to last_control is recorded, so a default state
            // that slipped through a refused switch is caught.
            for (int32_t control = first_control; control <= last_control; ++control) {
                state.push_back(r.get_participant_state(control, id));
            }
        }
        for (int32_t listener : ids) {
            for (int32_t source : ids) {
                // A participant has no pair with itself, so self pairs are skipped.
                if (listener == source) continue;
                int32_t azimuth = 0, elevation = 0, distance = 0;
                r.get_spherical(listener, source, &azimuth, &elevation, &distance);
                state.insert(state.end(), {azimuth, elevation, distance});
            }
        }
        return state;
    }

    processing_setup setup_;
    std::unique_ptr<velmora_room_layout> closed_, open_, halving_, equalising_, seatless_;
};

TEST_F(room_test, closed_layouts_seat_newcomers_in_order_and_stack_beyond_the_seats) {
    // With four seats, participants 10..15 get seats 1..6; seat 5, held by 14, is a copy of seat 1
    // with the same x and z.
    room r(&setup_, 1, closed_.get());
    for (int32_t id = 10; id < 16; ++id)
        ASSERT_EQ(r.add_participant(regular(), id, "p"), VLM_ERROR_NONE);
    for (int32_t id = 10; id < 16; ++id) EXPECT_EQ(seat_of(r, id), id - 9);
    const ::seat stacked = r.get_participant_seat(14);
    const ::seat first = r.get_participant_seat(10);
    EXPECT_EQ(stacked.x, first.x);
    EXPECT_EQ(stacked.z, first.z);
    EXPECT_EQ(r.participant_count(), 6);

    ASSERT_EQ(r.remove_participant(11), VLM_ERROR_NONE);
    // Removing 11 frees seat 2, the lowest free seat, so newcomer 20 takes it rather than seat 7.
    r.add_participant(regular(), 20, "late");
    EXPECT_EQ(seat_of(r, 20), 2);
    EXPECT_EQ(r.participant_count(), 6);
}

TEST_F(room_test, membership_refusals_leave_the_room_unchanged) {
    room r(&setup_, 4, closed_.get());
    r.add_participant(regular(), 1, "a");
    std::string message;
    // A duplicate id is refused with a message naming the id and the room; three channels are
    // refused with VLM_ERROR_NUM_CHANNELS.
    EXPECT_EQ(code_of([&] { r.add_participant(regular(), 1, "b"); }, &message),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(message, "The participant id 1 already exists in room 4");
    EXPECT_EQ(code_of([&] {
                  r.add_participant(participant_configuration{48000, 3, 1}, 2, "c");
              }),
              VLM_ERROR_NUM_CHANNELS);
    EXPECT_EQ(code_of([&] { r.remove_participant(9); }, &message),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(message, "The participant id 9 is not in room 4");
    EXPECT_EQ(r.participant_count(), 1);
    // Eight bytes are enough for "a" and its terminator; the check shows the first participant's
    // name survived the refused calls.
    char name[8];
    r.get_participant_name(1, name, sizeof name);
    EXPECT_STREQ(name, "a");
}

TEST_F(room_test, seat_changes_stack_past_held_seats) {
    room r(&setup_, 1, closed_.get());
    // Participants 1..6 hold seats 1..6; seats 5 and 6 are copies of seats 1 and 2.
    for (int32_t id = 1; id <= 6; ++id) r.add_participant(regular(), id, "p");  // seats 1..6
    // Seats 3 and 7 held: 11 is the next copy of seat 3.
    EXPECT_EQ(r.set_participant_seat(2, 7).seat_id, 7);
    // Seat 3 and its copy 7 are both held, so the walk goes on by four seats to 11.
    EXPECT_EQ(r.set_participant_seat(1, 3).seat_id, 11);
    EXPECT_EQ(seat_of(r, 1), 11);
    // Asking for the seat of which it holds a copy, or for its own seat, keeps it there.
    EXPECT_EQ(r.set_participant_seat(6, 2).seat_id, 6);
    EXPECT_EQ(r.set_participant_seat(6, 6).seat_id, 6);
    // Seat 0 is the origin with zero headings and may be taken even though the layout has no seat
    // 0; negative seats are refused with a message naming the layout id.
    const ::seat origin = r.set_participant_seat(5, 0);
    EXPECT_EQ(origin.seat_id, 0);
    EXPECT_EQ(origin.x | origin.y | origin.z | origin.azimuth_heading | origin.elevation_heading,
              0);
    std::string message;
    EXPECT_EQ(code_of([&] { r.set_participant_seat(1, -1); }, &message), VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, "seat index -1 does not exist in room layout 3.");
    // Pairs heard by participant 1 after all the moves; the source 2 appears for both id 1 and id
    // 2, because 1 cannot hear itself.
    for (int32_t id = 1; id <= 6; ++id) expect_pair_matches_seats(r, 1, id == 1 ? 2 : id);
}

TEST_F(room_test, a_stacking_walk_beyond_the_largest_seat_id_is_refused) {
    room r(&setup_, 1, closed_.get());
    r.add_participant(regular(), 1, "a");
    r.add_participant(regular(), 2, "b");
    // Participant 1 takes seat INT_MAX - 1, a copy of seat 2.
    EXPECT_EQ(r.set_participant_seat(1, INT_MAX - 1).seat_id, INT_MAX - 1);
    std::string message;
    // For participant 2 the next copy, INT_MAX - 1 + 4, lies beyond int, so the request is refused
    // and participant 2 stays on seat 2.
    EXPECT_EQ(code_of([&] { r.set_participant_seat(2, INT_MAX - 1); }, &message),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, "seat index 2147483646 does not exist in room layout 3.");
    EXPECT_EQ(seat_of(r, 2), 2);
}

TEST_F(room_test, open_layouts_place_by_position) {
    room r(&setup_, 2, open_.get());
    r.add_participant(regular(), 1, "a");
    r.add_participant(regular(), 2, "b");
    const ::seat unplaced = r.get_participant_seat(1);
    // Joining an open layout leaves a participant unseated at the origin.
    EXPECT_EQ(unplaced.seat_id, -1);
    EXPECT_EQ(unplaced.x | unplaced.y | unplaced.z, 0);
    ASSERT_EQ(r.set_participant_position(2, ::position{30, 0, 40}, ::heading{90, 0}),
              VLM_ERROR_NONE);
    const ::position p = r.get_participant_position(2);
    const ::heading h = r.get_participant_heading(2);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.z, 40);
    EXPECT_EQ(h.azimuth_heading, 90);
    int32_t azimuth = 0, elevation = 0, distance = 0;
    r.get_spherical(1, 2, &azimuth, &elevation, &distance);
    // Listener 1 at the origin hears source 2 at (30, 0, 40): sqrt(900 + 1600) = 50.
    EXPECT_EQ(distance, 50);
    EXPECT_EQ(azimuth, 36);  // acos(40 / 50) = 36.87 degrees
    expect_pair_matches_seats(r, 2, 1);

    room closed_room(&setup_, 3, closed_.get());
    closed_room.add_participant(regular(), 1, "a");
    std::string message;
    for (int32_t id : {1, 99}) {
        // In a closed room the request is refused with the same message for a member and for the
        // unknown id 99, so the layout is checked before membership.
        EXPECT_EQ(code_of([&] { closed_room.set_participant_position(id, {}, {}); }, &message),
                  VLM_ERROR_INVALID_CONTROL);
        EXPECT_EQ(message,
                  "You can only use set_position for an open room. Change room 3 to an open room "
                  "layout to use set_position");
    }
}

// Regular and listener-only participants have pairs with every other participant; a source-only
// listener has none.
TEST_F(room_test, pairs_are_registered_for_every_type) {
    room r(&setup_, 1, open_.get());
    r.add_participant(regular(), 1, "regular");
    r.add_participant(regular(48000, VLM_PARTICIPANT_SOURCE_ONLY), 2, "source");
    r.add_participant(regular(48000, VLM_PARTICIPANT_LISTENER_ONLY), 3, "listener");
    r.set_participant_position(1, ::position{0, 0, 10}, ::heading{});
    r.set_participant_position(2, ::position{10, 0, 0}, ::heading{});
    r.set_participant_position(3, ::position{0, 0, -20}, ::heading{});
    for (auto [listener, source] : {std::pair{1, 2}, {1, 3}, {3, 1}, {3, 2}}) {
        expect_pair_matches_seats(r, listener, source);
        int32_t azimuth = 0, elevation = 0, distance = 0;
        r.get_spherical(listener, source, &azimuth, &elevation, &distance);
        EXPECT_GT(distance, 0) << listener << " hears " << source;
    }
    std::string message;
    // The outputs start at 7 so that a refused call that wrote them would still have to produce
    // the expected error code.
    int32_t a = 7, e = 7, d = 7;
    EXPECT_EQ(code_of([&] { r.get_spherical(2, 1, &a, &e, &d); }, &message),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message,
              "Participant 2 in room 1 is source only and therefore doesn't experience 3D");
    // An unknown source is refused with VLM_ERROR_INVALID_PARTICIPANT_ID.
    EXPECT_EQ(code_of([&] { r.get_spherical(1, 9, &a, &e, &d); }),
              VLM_ERROR_INVALID_PARTICIPANT_ID);
}

TEST_F(room_test, layout_switches_reseat_in_both_directions) {
    room r(&setup_, 1, open_.get());
    for (int32_t id = 1; id <= 3; ++id) r.add_participant(regular(), id, "p");
    // Participant 1 has a place but no seat, which the switch to a closed layout replaces with a
    // seat.
    r.set_participant_position(1, ::position{5, 0, 5}, ::heading{});
    // Open to closed: participants without a seat get the first free seats in list order.
    ASSERT_EQ(r.set_layout(halving_.get()), VLM_ERROR_NONE);
    EXPECT_EQ(r.get_layout_id(), 6);
    for (int32_t id = 1; id <= 3; ++id) {
        EXPECT_EQ(seat_of(r, id), id);
        EXPECT_EQ(r.get_participant_state(VLM_CONTROL_MASTER_GAIN, id), 50);
    }
    expect_pair_matches_seats(r, 1, 2);
    // The same layout again changes nothing: its defaults are not applied a second time.
    r.set_participant_state(2, VLM_CONTROL_MASTER_GAIN, 80);
    // Switching to the layout already in use does nothing, so the 80 set by hand survives.
    r.set_layout(halving_.get());
    EXPECT_EQ(r.get_participant_state(VLM_CONTROL_MASTER_GAIN, 2), 80);
    // Closed to open: seat numbers are kept, with the new layout's places.
    r.set_participant_seat(3, 0);
    // Closed to open: seat numbers stay, and places come from the new layout, so seat 2 is at x
    // 100; participant 3 keeps the origin seat 0.
    r.set_layout(open_.get());
    EXPECT_EQ(seat_of(r, 1), 1);
    EXPECT_EQ(seat_of(r, 3), 0);
    EXPECT_EQ(r.get_participant_seat(2).x, 100);
    expect_pair_matches_seats(r, 2, 1);
}

// Joining applies a layout's default states only in a closed layout; a switch applies them in
// open and closed layouts alike and seats every member without a seat, also when the new layout
// is open.
TEST_F(room_test, default_states_and_seats_of_open_layouts) {
    const auto open_halving =
        make_layout(9, true, square_seats(), {{"VLM_CONTROL_MASTER_GAIN", 50}});
    const auto open_quieting =
        make_layout(10, true, square_seats(), {{"VLM_CONTROL_MASTER_GAIN", 20}});
    // Joining an open layout applies no defaults, so the gain stays at 100 with no seat. Switching
    // to the other open layout applies its 20 and seats everyone; switching to closed_, which has
    // no defaults, keeps 100.
    const struct {
        const velmora_room_layout* joined;
        int32_t gain_after_join, seat_after_join;
        const velmora_room_layout* switched_to;
        int32_t gain_after_switch;
    } cases[] = {
        {open_halving.get(), 100, -1, open_quieting.get(), 20},
        {open_halving.get(), 100, -1, closed_.get(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined->id);
        SCOPED_TRACE(c.switched_to->id);
        room r(&setup_, 1, c.joined);
        for (int32_t id = 1; id <= 3; ++id) r.add_participant(regular(), id, "p");
        EXPECT_EQ(r.get_participant_state(VLM_CONTROL_MASTER_GAIN, 1), c.gain_after_join);
        EXPECT_EQ(seat_of(r, 1), c.seat_after_join);
        ASSERT_EQ(r.set_layout(c.switched_to), VLM_ERROR_NONE);
        for (int32_t id = 1; id <= 3; ++id) {
            EXPECT_EQ(seat_of(r, id), id);
            EXPECT_EQ(r.get_participant_state(VLM_CONTROL_MASTER_GAIN, id), c.gain_after_switch);
        }
        expect_pair_matches_seats(r, 1, 3);
    }
}

TEST_F(room_test, a_refused_default_state_at_join_leaves_no_half_joined_member) {
    // Participant 1 at 48000 Hz takes the layout's auto EQ default of 1.
    room r(&setup_, 1, equalising_.get());
    r.add_participant(regular(), 1, "native");
    EXPECT_EQ(r.get_participant_state(VLM_CONTROL_AUTO_EQ_ENABLE, 1), 1);
    // At 44100 Hz the participant refuses the auto EQ default, and the whole join is undone: the
    // count stays 1 and id 2 is unknown.
    EXPECT_EQ(code_of([&] { r.add_participant(regular(44100), 2, "resampled"); }),
              VLM_ERROR_INVALID_CONTROL);
    EXPECT_EQ(r.participant_count(), 1);
    EXPECT_EQ(code_of([&] { r.get_participant_seat(2); }), VLM_ERROR_INVALID_PARTICIPANT_ID);
    // The id is free again and the seat it had taken is free too.
    r.set_layout(closed_.get());
    // Joined again under a layout without that default, participant 2 gets seat 2, so the refused
    // join had not kept it.
    r.add_participant(regular(44100), 2, "resampled");
    EXPECT_EQ(seat_of(r, 2), 2);
    expect_pair_matches_seats(r, 1, 2);
}

// A switch that some participant's default state refuses changes nothing, whichever participant
// and state refuse: not the layout, a seat, a control or a pair. Once the obstacle is gone the
// same switch applies in full.
TEST_F(room_test, a_refused_layout_switch_leaves_the_room_as_it_was) {
    // A valid state beside one out of range: the valid one must not be applied either.
    const auto loud =
        make_layout(11, false, square_seats(),
                    {{"VLM_CONTROL_AGC_ENABLE", 1}, {"VLM_CONTROL_MASTER_GAIN", 150}});
    const struct {
        const velmora_room_layout* from;
        const velmora_room_layout* to;
        int32_t code;
        // Seats of participants 1 and 3 once participant 2 has left and the switch succeeds; 0
        // when the layout refuses everyone.
        int32_t seat_1, seat_3;
    } cases[] = {
        // Refused for the second participant, after the first was dealt with.
        {open_.get(), equalising_.get(), VLM_ERROR_INVALID_CONTROL, 1, 2},
        {halving_.get(), equalising_.get(), VLM_ERROR_INVALID_CONTROL, 7, 3},
        {closed_.get(), loud.get(), VLM_ERROR_INVALID_VALUE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from->id);
        SCOPED_TRACE(c.to->id);
        room r(&setup_, 1, c.from);
        r.add_participant(regular(), 1, "native");
        // The 44100 Hz participant is the one that refuses auto EQ, and it joins second, after
        // participant 1 was already dealt with.
        r.add_participant(regular(44100), 2, "resampled");
        r.add_participant(regular(), 3, "native");
        if (c.from->is_open_room()) {
            r.set_participant_position(1, ::position{0, 0, 50}, ::heading{});
            r.set_participant_position(2, ::position{30, 0, -50}, ::heading{45, 0});
        } else {
            r.set_participant_seat(1, 3);  // held: the stacked copy, seat 7
        }
        // Snapshot of everything the refused switch must leave alone.
        const std::vector<int32_t> before = room_state(r, {1, 2, 3});

        EXPECT_EQ(code_of([&] { r.set_layout(c.to); }), c.code);
        EXPECT_EQ(room_state(r, {1, 2, 3}), before);

        // For the loud layout every participant refuses, so there is no successful switch to
        // check.
        if (c.seat_1 == 0) continue;
        ASSERT_EQ(r.remove_participant(2), VLM_ERROR_NONE);
        ASSERT_EQ(r.set_layout(c.to), VLM_ERROR_NONE);
        EXPECT_EQ(r.get_layout_id(), c.to->id);
        EXPECT_EQ(seat_of(r, 1), c.seat_1);
        EXPECT_EQ(seat_of(r, 3), c.seat_3);
        for (int32_t id : {1, 3}) {
            // Each seat's place is the new layout's place for that seat number.
            EXPECT_EQ(r.get_participant_seat(id).x, c.to->get_seat(seat_of(r, id)).x) << id;
            EXPECT_EQ(r.get_participant_state(VLM_CONTROL_AUTO_EQ_ENABLE, id), 1) << id;
        }
        expect_pair_matches_seats(r, 1, 3);
        expect_pair_matches_seats(r, 3, 1);
    }
}

TEST_F(room_test, a_layout_without_seats_refuses_seats_but_the_origin) {
    // In a layout with no seats, joining gives seat -1 at the origin; seat 1 is refused, while
    // seat 0 is accepted for both participants.
    room r(&setup_, 1, seatless_.get());
    r.add_participant(regular(), 1, "a");
    r.add_participant(regular(), 2, "b");
    // Nobody holds a seat there: joining gives the no-seat record, as the refusal below implies.
    auto expect_no_seat = [&](int32_t id) {
        const ::seat place = r.get_participant_seat(id);
        EXPECT_EQ(place.seat_id, -1) << id;
        EXPECT_EQ(place.x, 0);
        EXPECT_EQ(place.y, 0);
        EXPECT_EQ(place.z, 0);
        EXPECT_EQ(place.azimuth_heading, 0);
        EXPECT_EQ(place.elevation_heading, 0);
    };
    expect_no_seat(1);
    expect_no_seat(2);
    std::string message;
    EXPECT_EQ(code_of([&] { r.set_participant_seat(1, 1); }, &message), VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, "seat index 1 does not exist in room layout 8.");
    EXPECT_EQ(r.set_participant_seat(1, 0).seat_id, 0);
    EXPECT_EQ(r.set_participant_seat(2, 0).seat_id, 0);
    r.set_layout(closed_.get());
    // Participants on the origin seat 0 hold no real seat, so newcomer 3 takes seat 1 in the
    // closed layout.
    r.add_participant(regular(), 3, "c");
    EXPECT_EQ(seat_of(r, 3), 1);
    // Switching in: a held seat number has no seat there; the origin stays.
    r.set_layout(seatless_.get());
    EXPECT_EQ(r.participant_count(), 3);
    expect_no_seat(3);
    EXPECT_EQ(seat_of(r, 1), 0);
    expect_pair_matches_seats(r, 1, 3);
    r.set_layout(closed_.get());
    // Switching to the closed layout again gives participant 3 back seat 1.
    EXPECT_EQ(seat_of(r, 3), 1);
}

TEST_F(room_test, a_room_without_a_layout_refuses_what_needs_one) {
    // With a null layout, joining, seating, positioning and reading the layout id are all refused
    // with VLM_ERROR_INVALID_VALUE and the same message, and nobody joins.
    room r(&setup_, 1, nullptr);
    const char* text = "Failed to get room layout. Pointer to room layout is null.";
    std::string message;
    EXPECT_EQ(code_of([&] { r.add_participant(regular(), 1, "a"); }, &message),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, text);
    EXPECT_EQ(r.participant_count(), 0);
    EXPECT_EQ(code_of([&] { r.set_participant_seat(1, 1); }, &message), VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, text);
    EXPECT_EQ(code_of([&] { r.set_participant_position(1, {}, {}); }, &message),
              VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(code_of([&] { r.get_layout_id(); }, &message), VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, text);
    // Switching to a layout is a change.
    EXPECT_EQ(r.set_layout(closed_.get()), VLM_ERROR_NONE);
    EXPECT_EQ(r.add_participant(regular(), 1, "a"), VLM_ERROR_NONE);
    EXPECT_EQ(seat_of(r, 1), 1);
}

TEST_F(room_test, writes_to_all_participants_stop_at_the_first_refusal) {
    // Even with no members, the control and value are checked: control 17 and gain 101 are
    // refused, gain 100 is accepted.
    room empty(&setup_, 1, closed_.get());
    std::string message;
    EXPECT_EQ(code_of([&] { empty.set_all_participants_state(17, 0); }, &message),
              VLM_ERROR_INVALID_CONTROL);
    EXPECT_EQ(message, "You must use a valid control to edit from the vlm_audio_control list");
    EXPECT_EQ(
        code_of([&] { empty.set_all_participants_state(VLM_CONTROL_MASTER_GAIN, 101); }, &message),
        VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(message, "You must use a value of between 0 and 100 for master gain control");
    EXPECT_EQ(empty.set_all_participants_state(VLM_CONTROL_MASTER_GAIN, 100), VLM_ERROR_NONE);

    room r(&setup_, 2, closed_.get());
    r.add_participant(regular(), 1, "a");
    r.add_participant(regular(44100), 2, "b");
    r.add_participant(regular(), 3, "c");
    EXPECT_EQ(r.set_all_participants_state(VLM_CONTROL_AGC_ENABLE, 1), VLM_ERROR_NONE);
    // Writes go through the members in join order: participant 1 takes auto EQ, the 44100 Hz
    // participant 2 refuses it, and participant 3 is never reached, so its value stays 0.
    EXPECT_EQ(code_of([&] { r.set_all_participants_state(VLM_CONTROL_AUTO_EQ_ENABLE, 1); }),
              VLM_ERROR_INVALID_CONTROL);
    EXPECT_EQ(r.get_participant_state(VLM_CONTROL_AUTO_EQ_ENABLE, 1), 1);
    EXPECT_EQ(r.get_participant_state(VLM_CONTROL_AUTO_EQ_ENABLE, 3), 0);
}

}  // namespace
}  // namespace velmora
