/*
 * Holds a room's participants as owned pointers in a list guarded by participants_lock_ (exclusive
 * for joining, leaving, moving and switching layout; shared for reads and control writes) and its
 * layout pointer guarded by layout_lock_, which is always taken second. Joining registers every
 * pair of members in both directions with their listener engines and sets each pair's position;
 * moves and layout switches recompute those positions. In a layout with seats, a seat that is
 * already held is stacked past by steps of seat_count.
 */
#include "core/room.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/velmora_exception.h"
#include "core/participant_controls.h"
#include "core/room_layout.h"
#include "spatial/listener_engine.h"

namespace velmora {

room::room(const processing_setup* setup, int32_t id, const velmora_room_layout* layout)
    : id_(id), setup_(setup), layout_(layout) {
    // Sets only the starting capacity. The references kept while a member joins point at the
    // participant objects, not at vector slots, so growth beyond this does not invalidate them.
    participants_.reserve(200);
}

room::~room() {
    while (!participants_.empty()) remove_participant(participants_.front()->id());
}

participant& room::find_participant(int32_t participant_id) {
    for (auto& member : participants_) {
        if (member->id() == participant_id) return *member;
    }
    // Callers also use this throw as an existence check, which raises before anything changes.
    throw velmora_exception(WARNING, VLM_ERROR_INVALID_PARTICIPANT_ID,
                            "The participant id %i is not in room %i", participant_id, id_);
}

bool room::has_participant(int32_t participant_id) const {
    for (const auto& member : participants_) {
        if (member->id() == participant_id) return true;
    }
    return false;
}

bool room::seat_is_free(int64_t seat_id) {
    // Negative ids, such as -1 for no seat, never conflict with each other.
    if (seat_id < 0) return true;
    for (auto& member : participants_) {
        if (member->seat().seat_id == seat_id) return false;
    }
    return true;
}

namespace {

// The seat of layout with the smallest id s = 1, 2, ... for which is_free(s) holds. A layout
// without seats has none to give (and refuses every positive seat id): no seat, at the origin.
template <typename IsFree>
::seat first_seat_where(const velmora_room_layout& layout, IsFree&& is_free) {
    // seat_id -1 at the origin.
    if (layout.seat_count() == 0) return ::seat{-1, 0, 0, 0, 0, 0};
    // Ends because only finitely many members hold seats, so some id is free.
    int32_t s = 1;
    while (!is_free(s)) ++s;
    return layout.get_seat(s);
}

}  // namespace

::seat room::first_free_seat() {
    // The newcomer is already in the list but holds seat -1, so it never makes its own seat look
    // taken.
    return first_seat_where(*layout_, [this](int32_t s) { return seat_is_free(s); });
}

// Works out every member's seat under the new layout, in list order, without changing any member.
// A seatless member takes the smallest id not held in places, and places already holds the seats
// given to earlier members, so two seatless members are not given the same id.
std::vector<::seat> room::seats_after_switch(const velmora_room_layout& layout) {
    std::vector<::seat> places;
    places.reserve(participants_.size());
    for (auto& member : participants_) places.push_back(member->seat());
    for (::seat& place : places) {
        const int32_t seat_id = place.seat_id;
        // A seat number the new layout has no seat for counts as none.
        if (seat_id == -1 || (seat_id > 0 && layout.seat_count() == 0)) {
            place = first_seat_where(layout, [&places](int32_t s) {
                return std::none_of(places.begin(), places.end(),
                                    [s](const ::seat& held) { return held.seat_id == s; });
            });
        } else {
            place = layout.get_seat(seat_id);
        }
    }
    return places;
}

void room::require_layout() const {
    if (layout_ == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Failed to get room layout. Pointer to room layout is null.");
    }
}

void room::update_pair(participant& listener, participant& source) {
    if (listener.id() == source.id() || !listener.hears()) return;
    const spherical_position place = source.compute_spherical(listener);
    listener_engine* engine = listener.engine();
    engine->set_source_position(source.id(), place.azimuth_deg, place.elevation_deg,
                                place.distance);
}

void room::update_pairs_of(participant& member) {
    for (auto& other : participants_) {
        update_pair(member, *other);
        // Both directions are updated; update_pair skips the member paired with itself.
        update_pair(*other, member);
    }
}

void room::update_all_pairs() {
    for (auto& listener : participants_) {
        for (auto& source : participants_) update_pair(*listener, *source);
    }
}

void room::register_pairs(participant& newcomer) {
    for (auto& other : participants_) {
        // The newcomer is already in the list, so it is skipped here.
        if (other->id() == newcomer.id()) continue;
        other->add_source(newcomer.id(), newcomer.input_channels(), newcomer.talker_gap_flag());
        newcomer.add_source(other->id(), other->input_channels(), other->talker_gap_flag());
        update_pair(newcomer, *other);
        update_pair(*other, newcomer);
    }
}

int32_t room::add_participant(participant_configuration configuration, int32_t participant_id,
                              const char* name) {
    // Taken before layout_lock_, the same order set_layout uses, so the two functions cannot
    // deadlock each other.
    std::unique_lock members(participants_lock_);
    if (has_participant(participant_id)) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_PARTICIPANT_ID,
                                "The participant id %i already exists in room %i", participant_id,
                                id_);
    }
    std::shared_lock layout(layout_lock_);
    require_layout();
    // The constructor throws for a refused configuration before the newcomer is in the list, so
    // there is nothing to undo.
    auto newcomer = std::make_unique<participant>(setup_, participant_id, name, configuration);
    participant& member = *newcomer;
    // Listed before it is seated, holding the record's default seat -1.
    participants_.push_back(std::move(newcomer));

    try {
        // In an open room the newcomer keeps seat -1 at the origin and no default states are
        // applied.
        if (!layout_->is_open_room()) {
            // The newcomer is already listed with seat id -1, so it never blocks a seat.
            member.set_seat(first_free_seat());
            layout_->apply_default_states(member);
        }
        register_pairs(member);
    } catch (...) {
        // No half-joined member: it leaves the list and every engine it reached before the
        // refusal (or the failure) travels on.
        for (auto& other : participants_) {
            // An engine the failure never reached returns VLM_ERROR_INVALID_PARTICIPANT_ID for
            // this call, so undoing a registration that never happened changes nothing.
            if (other.get() != &member) other->remove_source(participant_id);
        }
        // The newcomer is the last element, and it is destroyed only after every engine has
        // dropped its entries.
        participants_.pop_back();
        throw;
    }
    return VLM_ERROR_NONE;
}

int32_t room::remove_participant(int32_t participant_id) {
    std::unique_lock members(participants_lock_);
    // Throws for an unknown id before anything is touched.
    find_participant(participant_id);
    std::unique_ptr<participant> leaving;
    for (auto it = participants_.begin(); it != participants_.end(); ++it) {
        if ((*it)->id() == participant_id) {
            leaving = std::move(*it);
            participants_.erase(it);
            break;
        }
    }
    // Each engine frees the entry, and the blocks still queued in it, here: not in a mix. The
    // entries hold spectra of the leaving talker, so it is destroyed after them.
    for (auto& other : participants_) other->remove_source(participant_id);
    leaving.reset();
    return VLM_ERROR_NONE;
}

int32_t room::set_layout(const velmora_room_layout* layout) {
    std::unique_lock members(participants_lock_);
    std::unique_lock layout_guard(layout_lock_);
    // A room without a layout counts any layout as a change.
    if (layout_ != nullptr && layout != nullptr && layout->id == layout_->id) {
        return VLM_ERROR_NONE;
    }
    if (layout == nullptr) {
        // Clearing the layout leaves every member's seat and controls as they were.
        layout_ = nullptr;
        return VLM_ERROR_NONE;
    }
    // All or nothing: every refusal (a default state a participant does not take) and every
    // allocation comes before the first change, so a switch that fails leaves the room as it was.
    for (auto& member : participants_) layout->check_default_states(*member);
    const std::vector<::seat> places = seats_after_switch(*layout);

    // Nothing below can fail: the states were checked and the seats worked out.
    layout_ = layout;
    // places was built from this list, in this order, under the same exclusive lock, so places[i]
    // belongs to participants_[i].
    for (std::size_t i = 0; i < participants_.size(); ++i) {
        layout_->apply_default_states(*participants_[i]);
        participants_[i]->set_seat(places[i]);
    }
    // Every seat may have moved, so every ordered pair is recomputed.
    update_all_pairs();
    return VLM_ERROR_NONE;
}

int32_t room::get_layout_id() {
    std::shared_lock layout(layout_lock_);
    if (layout_ == nullptr) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Failed to get room layout. Pointer to room layout is null.");
    }
    return layout_->id;
}

::seat room::set_participant_seat(int32_t participant_id, int32_t seat_id) {
    std::unique_lock members(participants_lock_);
    std::shared_lock layout(layout_lock_);
    require_layout();
    const int32_t seats = layout_->seat_count();
    // Without seats, only the origin (seat 0) exists; stacked copies of nothing do not.
    if (seat_id < 0 || (seats == 0 && seat_id > 0)) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                "seat index %d does not exist in room layout %i.", seat_id,
                                layout_->id);
    }
    participant& member = find_participant(participant_id);
    const int32_t current = member.seat().seat_id;
    // Example: with 4 seats, current seat 6 is a copy of seat (5 % 4) + 1 = 2, so a request for
    // seat 2 keeps seat 6 and returns it unchanged.
    const bool holds_copy =
        seats > 0 && seat_id > 0 && current >= 1 && (current - 1) % seats + 1 == seat_id;
    if (current == seat_id || holds_copy) return member.seat();

    // A held seat is stacked past: the next copy of the same seat, seat_count further on.
    int64_t target = seat_id;
    if (seats > 0) {
        // Example: with 4 seats, if seat 2 and seat 6 are held, target becomes 10. The member's
        // own seat never blocks here, because a target equal to it would have returned above.
        while (!seat_is_free(target)) {
            target += seats;
            if (target > std::numeric_limits<int32_t>::max()) {
                throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                        "seat index %d does not exist in room layout %i.", seat_id,
                                        layout_->id);
            }
        }
    }
    // The bound check above makes this narrowing cast exact.
    const ::seat place = layout_->get_seat(static_cast<int32_t>(target));
    member.set_seat(place);
    update_pairs_of(member);
    return place;
}

int32_t room::set_participant_position(int32_t participant_id, ::position place, ::heading facing) {
    std::unique_lock members(participants_lock_);
    std::shared_lock layout(layout_lock_);
    require_layout();
    if (!layout_->is_open_room()) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_CONTROL,
                                "You can only use set_position for an open room. Change room %i to "
                                "an open room layout to use set_position",
                                id_);
    }
    participant& member = find_participant(participant_id);
    // The seat id is -1, so a member placed freely never blocks a numbered seat.
    member.set_seat(
        ::seat{-1, place.x, place.y, place.z, facing.azimuth_heading, facing.elevation_heading});
    update_pairs_of(member);
    return VLM_ERROR_NONE;
}

int32_t room::participant_count() {
    std::shared_lock members(participants_lock_);
    return static_cast<int32_t>(participants_.size());
}

int32_t room::demo_participant_count() {
    std::shared_lock members(participants_lock_);
    // Members with a negative id are the ones counted here.
    return static_cast<int32_t>(std::count_if(participants_.begin(), participants_.end(),
                                              [](const auto& member) { return member->id() < 0; }));
}

::seat room::get_participant_seat(int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).seat();
}

::position room::get_participant_position(int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).position();
}

::heading room::get_participant_heading(int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).heading();
}

participant_configuration room::get_participant_configuration(int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).configuration();
}

int32_t room::get_participant_name(int32_t participant_id, char* buffer, int32_t length) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).get_name(buffer, length);
}

int32_t room::set_participant_name(int32_t participant_id, const char* text) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).set_name(text);
}

int32_t room::set_participant_state(int32_t participant_id, int32_t control, int32_t value) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).set_control(control, value);
}

int32_t room::set_all_participants_state(int32_t control, int32_t value) {
    std::shared_lock members(participants_lock_);
    if (participants_.empty()) {
        // The record's own check (control number, then range), as any participant would give it.
        participant_controls check;
        return check.set_control(control, value);
    }
    // Members are written in list order, so a refusal thrown by one member, such as automatic
    // equalisation on a resampled input, comes after the earlier members were already changed.
    for (auto& member : participants_) member->set_control(control, value);
    return VLM_ERROR_NONE;
}

int32_t room::get_participant_state(int32_t control, int32_t participant_id) {
    std::shared_lock members(participants_lock_);
    return find_participant(participant_id).get_control(control);
}

int32_t room::get_spherical(int32_t listener_id, int32_t source_id, int32_t* azimuth,
                            int32_t* elevation, int32_t* distance) {
    std::shared_lock members(participants_lock_);
    participant& listener = find_participant(listener_id);
    // An unknown source throws before the hears() test is made.
    find_participant(source_id);
    if (!listener.hears()) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                "Participant %i in room %i is source only and therefore doesn't "
                                "experience 3D",
                                listener_id, id_);
    }
    listener_engine* engine = listener.engine();
    *azimuth = engine->get_source_azimuth(source_id);
    *elevation = engine->get_source_elevation(source_id);
    *distance = engine->get_source_distance(source_id);
    return VLM_ERROR_NONE;
}

}  // namespace velmora
