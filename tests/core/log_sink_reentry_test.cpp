// A host log sink that calls back into the library (which it must not do) gets an answer instead
// of a deadlock: the logging switches apply, and a call with a handle is refused with
// VLM_ERROR_INVALID_VALUE, whatever locks the logging call holds. Each case runs on its own thread
// under a deadline: a hang fails the test instead of stopping the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "velmora.h"

namespace {

using namespace std::chrono_literals;

// Runs body on its own thread. A body still running after the deadline is deadlocked: the test
// reports it and ends the process, since the hung thread cannot be ended otherwise.
void within_deadline(const char* what, std::function<void()> body) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread runner([body, finished] {
        body();
        finished->set_value();
    });
    if (done.wait_for(5s) == std::future_status::timeout) {
        std::fprintf(stderr, "%s: no return within 5 s, deadlocked\n", what);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
}

// Runs `action` (once) from inside the sink when a line starting with `trigger` arrives.
class calling_sink : public vlm_logger_handler {
public:
    calling_sink(std::string_view trigger, std::function<void()> action)
        : trigger_(trigger), action_(std::move(action)) {
        vlm_logger::get_logger()->initialize(this);
    }
    ~calling_sink() override {
        vlm_logger::get_logger()->initialize(nullptr);
        vlm_set_log_level(WARNING);
        vlm_enable_logging(true);
    }
    calling_sink(const calling_sink&) = delete;
    calling_sink& operator=(const calling_sink&) = delete;

    void handle(vlm_log_level, const char* message) override {
        ++lines;
        if (std::string_view(message).starts_with(trigger_) && !ran_.exchange(true)) action_();
    }

    std::atomic<int> lines{0};

private:
    std::string_view trigger_;
    std::function<void()> action_;
    std::atomic<bool> ran_{false};
};

constexpr library_configuration output{48000, 480, 1, true, 1};

TEST(log_sink_reentry, the_logging_switches_apply_from_a_sink) {
    int refused_level = 0;
    calling_sink sink("first", [&] {
        refused_level = vlm_set_log_level(9);  // its warning is a line from the sink: dropped
        EXPECT_EQ(vlm_set_log_level(ERROR), VLM_ERROR_NONE);
        EXPECT_EQ(vlm_enable_logging(true), VLM_ERROR_NONE);
    });
    within_deadline("logging switches from a sink", [] {
        vlm_logger::get_logger()->log(WARNING, "first line");
        vlm_logger::get_logger()->log(WARNING, "second line, below the new minimum");
    });
    EXPECT_EQ(refused_level, VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(sink.lines.load(), 1);
}

class handle_call_from_sink : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        library_ = vlm_initialize_library(nullptr, nullptr, &output, &error);
        ASSERT_EQ(error, VLM_ERROR_NONE);
        ASSERT_EQ(vlm_create_room(library_, 1), VLM_ERROR_NONE);
        const participant_configuration talker{48000, 1, VLM_PARTICIPANT_REGULAR};
        ASSERT_EQ(vlm_add_participant(library_, 1, 10, "talker", talker), VLM_ERROR_NONE);
    }
    void TearDown() override { vlm_destroy_library(library_); }

    // A query of the room table, as a sink might make one.
    int count_rooms() {
        int rooms = 0;
        return vlm_get_room_count(library_, &rooms);
    }

    vlm_handle library_ = nullptr;
};

// The INFO line of a room creation is logged while the room table is held exclusively.
TEST_F(handle_call_from_sink, is_refused_while_the_room_table_is_held_exclusively) {
    int answer = 0;
    calling_sink sink("A new room", [&] { answer = count_rooms(); });
    vlm_set_log_level(INFO);
    within_deadline("a handle call from the INFO line of a room creation",
                    [&] { EXPECT_EQ(vlm_create_room(library_, 2), VLM_ERROR_NONE); });
    EXPECT_EQ(answer, VLM_ERROR_INVALID_VALUE);
}

// A control's INFO line is logged while the room table is held shared; a room creation waiting for
// it then holds off every later reader.
TEST_F(handle_call_from_sink, is_refused_while_a_writer_waits_for_the_room_table) {
    int answer = 0;
    std::thread writer;
    calling_sink sink("Participant 10 in room 1 set", [&] {
        writer = std::thread([this] { vlm_create_room(library_, 2); });
        std::this_thread::sleep_for(100ms);  // the writer is queued on the room table by now
        answer = count_rooms();
    });
    vlm_set_log_level(INFO);
    within_deadline("a handle call from a control's INFO line while a writer waits", [&] {
        EXPECT_EQ(vlm_set_participant_state(library_, 1, 10, VLM_CONTROL_MASTER_GAIN, 50),
                  VLM_ERROR_NONE);
        writer.join();
    });
    EXPECT_EQ(answer, VLM_ERROR_INVALID_VALUE);
    int rooms = 0;
    EXPECT_EQ(vlm_get_room_count(library_, &rooms), VLM_ERROR_NONE);
    EXPECT_EQ(rooms, 2);
}

}  // namespace
