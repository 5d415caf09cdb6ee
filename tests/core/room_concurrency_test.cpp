// Threads joining, leaving, moving, switching layouts, setting controls and streaming audio in
// one room at once. Run under ThreadSanitizer: no race, no deadlock, only documented codes.
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/velmora_exception.h"
#include "core/processing_setup.h"
#include "core/room.h"
#include "core/room_layout.h"

namespace velmora {
namespace {

using nlohmann::json;

// The three seats sit at x 0, 100 and 200 with z 50, 10 and -30. The open flag becomes openRoom
// and defaults becomes defaultStates, so the two layouts built below differ in both.
std::unique_ptr<velmora_room_layout> make_layout(int32_t id, bool open, json defaults) {
    json seats = json::array();
    for (int32_t k = 0; k < 3; ++k) seats.push_back({{"x", 100 * k}, {"y", 0}, {"z", 50 - 40 * k}});
    json value = {{"id", id},
                  {"desc", "stress"},
                  {"allowParticipantStacking", true},
                  {"openRoom", open},
                  {"centerPoint", {{"x", 0}, {"y", 0}, {"z", 0}}},
                  {"seats", seats},
                  {"defaultStates", defaults}};
    return std::make_unique<velmora_room_layout>("stress" + std::to_string(id), value);
}

TEST(room_concurrency, membership_seats_layouts_controls_and_audio_at_once) {
    // Logging stays off while thousands of calls fail on purpose, and is turned back on at the end
    // of the test.
    vlm_enable_logging(false);
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    auto closed = make_layout(1, false, {{"VLM_CONTROL_MASTER_GAIN", 90}});
    auto open = make_layout(2, true, json::object());
    // The room starts on the closed layout, whose default states carry master gain 90.
    room r(&setup, 1, closed.get());

    // Every code a call returns or throws must be in this set; anything else is counted and fails
    // the test after the join.
    const std::set<int32_t> documented = {
        VLM_ERROR_NONE,          VLM_ERROR_INVALID_PARTICIPANT_ID, VLM_ERROR_INVALID_CONTROL,
        VLM_ERROR_INVALID_VALUE, VLM_ERROR_NO_INPUT_AUDIO,         VLM_ERROR_PARTICIPANT_TYPE,
        VLM_ERROR_DATA_LENGTH};
    // Atomic because all six worker threads may count at the same time.
    std::atomic<int32_t> undocumented{0};

    // Turns a thrown velmora_exception into its code, so calls that report by exception and calls
    // that report by return value are checked the same way.
    auto run = [&](auto&& operation) {
        int32_t code = VLM_ERROR_NONE;
        try {
            code = operation();
        } catch (const velmora_exception& e) {
            code = e.error_code();
        }
        if (documented.count(code) == 0) ++undocumented;
        return code;
    };

    constexpr int32_t iterations = 150;
    std::vector<std::thread> threads;
    // Members come and go; ids 1..6 are shared, so joins and leaves collide.
    for (int32_t t = 0; t < 2; ++t) {
        // The seeds differ per thread but are fixed, so each thread replays the same calls on
        // every run while the interleaving still varies. The second configuration field is 2 for
        // odd ids and 1 for even ones, and the type runs from 1 to 3.
        threads.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            for (int32_t k = 0; k < iterations; ++k) {
                const int32_t id = 1 + static_cast<int32_t>(random() % 6);
                const int32_t type = 1 + static_cast<int32_t>(random() % 3);
                if (random() % 2 == 0) {
                    run([&] {
                        return r.add_participant(
                            participant_configuration{48000, 1 + (id % 2), type}, id, "x");
                    });
                } else {
                    run([&] { return r.remove_participant(id); });
                }
            }
        });
    }
    // Seats, positions, layouts and controls.
    threads.emplace_back([&] {
        std::mt19937 random(99);
        for (int32_t k = 0; k < iterations; ++k) {
            const int32_t id = 1 + static_cast<int32_t>(random() % 6);
            switch (random() % 5) {
                case 0:
                    // The generator is drawn from inside the lambdas, but only this thread uses
                    // it, so it needs no lock.
                    run([&] { return r.set_layout(random() % 2 ? closed.get() : open.get()); });
                    break;
                case 1:
                    run([&] {
                        // Seats 0 to 4 are asked for although each layout has three, so
                        // out-of-range seats are exercised too. A negative seat_id becomes -1, so
                        // it goes through the documented-code check.
                        return r.set_participant_seat(id, static_cast<int32_t>(random() % 5))
                                           .seat_id >= 0
                                   ? VLM_ERROR_NONE
                                   : -1;
                    });
                    break;
                case 2:
                    run([&] {
                        return r.set_participant_position(
                            id, ::position{static_cast<int32_t>(random() % 100), 0, 10},
                            ::heading{});
                    });
                    break;
                case 3:
                    run([&] {
                        // Switches whisper for every member at once, racing with the joins and
                        // leaves of the first two threads.
                        return r.set_all_participants_state(VLM_CONTROL_WHISPER_ROOM,
                                                            static_cast<int32_t>(random() % 2));
                    });
                    break;
                default: {
                    int32_t a = 0, e = 0, d = 0;
                    // Asks for the angles from id to the next id, with 6 wrapping to 1; either
                    // member may be absent at that moment.
                    run([&] { return r.get_spherical(id, 1 + id % 6, &a, &e, &d); });
                }
            }
        }
    });
    threads.emplace_back([&] {
        std::mt19937 random(7);
        for (int32_t k = 0; k < iterations; ++k) {
            const int32_t id = 1 + static_cast<int32_t>(random() % 6);
            run([&] {
                return r.set_participant_state(id, VLM_CONTROL_MUTE_ENABLE,
                                               static_cast<int32_t>(random() % 2));
            });
            run([&] {
                return r.set_participant_state(id, VLM_CONTROL_STEREO_BYPASS_ENABLE,
                                               static_cast<int32_t>(random() % 2));
            });
            run([&] {
                // A negative gain, or more than six members, which ids 1 to 6 cannot produce, is
                // turned into -1 instead of VLM_ERROR_NONE and checked against the documented set.
                return r.get_participant_state(VLM_CONTROL_MASTER_GAIN, id) >= 0 ? VLM_ERROR_NONE
                                                                                 : -1;
            });
            run([&] { return r.participant_count() <= 6 ? VLM_ERROR_NONE : -1; });
            run([&] { return r.flush_data(id); });
        }
    });
    // Audio for every id from two threads.
    for (int32_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // Both buffers hold 2 × 480 floats, two samples for each frame of a 480-frame block.
            std::vector<float> in(2 * 480, 0.25f), out(2 * 480);
            std::mt19937 random(555 + t);
            for (int32_t k = 0; k < 2 * iterations; ++k) {
                const int32_t id = 1 + static_cast<int32_t>(random() % 6);
                // Input and output for a random id race with the joins and leaves of that same id.
                run([&] { return r.input_audio(in.data(), 480, id, sample_format::f32); });
                run([&] { return r.output_audio(out.data(), id, sample_format::f32); });
            }
        });
    }
    // The undocumented count is read only after every worker has finished.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(undocumented.load(), 0);
    // The room still works afterwards: a fresh pair hears each other.
    r.set_layout(open.get());
    r.add_participant(participant_configuration{48000, 1, 1}, 10, "after");
    r.add_participant(participant_configuration{48000, 1, 1}, 11, "after");
    std::vector<float> in(480, 0.25f), out(960);
    EXPECT_EQ(r.input_audio(in.data(), 480, 10, sample_format::f32), VLM_ERROR_NONE);
    EXPECT_EQ(r.output_audio(out.data(), 11, sample_format::f32), VLM_ERROR_NONE);
    vlm_enable_logging(true);
}

}  // namespace
}  // namespace velmora
