// Two threads each make one change of the same room at once, thousands of times: the last event a
// host receives must agree with the state the library stored, so that a host mirroring the
// library's state from its events ends right.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "velmora.h"

namespace {

constexpr int room_id = 1;
constexpr int talker_id = 10;
constexpr int racer_id = 20;
constexpr participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};

// What a host keeps from the events: the gain of participant 10 and whether 20 is present.
struct mirror {
    static inline std::mutex lock;
    static inline int gain = -1;
    static inline bool racer_present = false;

    static void state(int, int participant_id, vlm_audio_control control, int value) {
        std::lock_guard<std::mutex> guard(lock);
        if (participant_id == talker_id && control == VLM_CONTROL_MASTER_GAIN) gain = value;
    }
    static void added(int, int participant_id, const char*, participant_configuration) {
        std::lock_guard<std::mutex> guard(lock);
        if (participant_id == racer_id) racer_present = true;
    }
    static void removed(int, int participant_id) {
        std::lock_guard<std::mutex> guard(lock);
        if (participant_id == racer_id) racer_present = false;
    }
    static inline vlm_event_manager_t table{nullptr, nullptr, added,   removed, nullptr,
                                            nullptr, state,   nullptr, nullptr, nullptr};
};

// A host table registered before the mirror, whose callbacks take a varying time, as a host's
// do (a join's event, which sets a newcomer up, the longest): without an order between a change
// and its event, two events overtake each other.
struct busy_host {
    static void work(int longest_ns) {
        thread_local std::minstd_rand random(12345);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::nanoseconds(random() % longest_ns);
        while (std::chrono::steady_clock::now() < end) {
        }
    }
    static void state(int, int, vlm_audio_control, int) { work(20000); }
    static void added(int, int, const char*, participant_configuration) { work(200000); }
    static void removed(int, int) { work(20000); }
    static inline vlm_event_manager_t table{nullptr, nullptr, added,   removed, nullptr,
                                            nullptr, state,   nullptr, nullptr, nullptr};
};

class event_order : public ::testing::Test {
protected:
    void SetUp() override {
        vlm_enable_logging(false);
        const library_configuration output{48000, 480, 1, true, 1};
        int error = 0;
        library_ = vlm_initialize_library(nullptr, nullptr, &output, &error);
        ASSERT_EQ(error, VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_event_manager(library_, &busy_host::table), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_event_manager(library_, &mirror::table), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_create_room(library_, room_id), VLM_ERROR_NONE);
        ASSERT_EQ(vlm_add_participant(library_, room_id, talker_id, "talker", talker),
                  VLM_ERROR_NONE);
    }
    void TearDown() override {
        vlm_destroy_library(library_);
        vlm_enable_logging(true);
    }

    // Runs first and second at once, trials times, with check() after each trial; returns the
    // number of trials check() found wrong. The threads spin (yielding) rather than sleep between
    // trials, so that both changes start within a few microseconds of each other.
    int race(int trials, std::function<void()> first, std::function<void()> second,
             std::function<bool()> check) {
        std::atomic<int> started{0};   // trials started by the checking thread
        std::atomic<int> finished{0};  // changes made, two a trial
        auto racer = [&](const std::function<void()>& change) {
            for (int trial = 1; trial <= trials; ++trial) {
                while (started.load() < trial) std::this_thread::yield();
                change();
                finished.fetch_add(1);
            }
        };
        std::thread one(racer, first);
        std::thread two(racer, second);
        int wrong = 0;
        for (int trial = 1; trial <= trials; ++trial) {
            started.store(trial);
            while (finished.load() < 2 * trial) std::this_thread::yield();
            if (!check()) ++wrong;
        }
        one.join();
        two.join();
        return wrong;
    }

    vlm_handle library_ = nullptr;
};

TEST_F(event_order, the_last_control_event_is_the_stored_value) {
    const auto set_gain = [this](int value) {
        return [this, value] {
            vlm_set_participant_state(library_, room_id, talker_id, VLM_CONTROL_MASTER_GAIN, value);
        };
    };
    constexpr int trials = 5000;
    const int wrong = race(trials, set_gain(0), set_gain(1), [this] {
        int stored = -1;
        vlm_get_participant_state(library_, room_id, talker_id, VLM_CONTROL_MASTER_GAIN, &stored);
        std::lock_guard<std::mutex> guard(mirror::lock);
        return stored == mirror::gain;
    });
    std::printf("control 0 against 1: %d of %d trials out of order\n", wrong, trials);
    EXPECT_EQ(wrong, 0);
}

TEST_F(event_order, the_last_membership_event_is_the_stored_membership) {
    constexpr int trials = 1000;
    const int wrong = race(
        trials, [this] { vlm_add_participant(library_, room_id, racer_id, "racer", talker); },
        [this] { vlm_remove_participant(library_, room_id, racer_id); },
        [this] {
            participant_configuration held{};
            const bool present = vlm_get_participant_configuration(library_, room_id, racer_id,
                                                                   &held) == VLM_ERROR_NONE;
            bool agrees = false;
            {
                std::lock_guard<std::mutex> guard(mirror::lock);
                agrees = present == mirror::racer_present;
            }
            vlm_remove_participant(library_, room_id, racer_id);  // the next trial starts without
            return agrees;
        });
    std::printf("add against remove of one id: %d of %d trials out of order\n", wrong, trials);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
