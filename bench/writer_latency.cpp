// How long a membership change waits while host threads call the audio functions back to back.
//
// join_leave/plain: a participant joins and leaves a room nobody streams in (the change's own
// cost). join_leave/streaming_4: the same while four talkers in that room push and pull one block
// after another on threads of their own; the time is the change's wall time, waits included.
//
// exclusive_lock/plain: std::shared_mutex taken exclusively while four threads take it shared,
// each holding it for a short stretch of work and working as long again outside it (the
// platform's lock may let new readers in ahead of a waiting writer).
// exclusive_lock/writer_preferring: the same with the lock the room table and rooms use.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "core/writer_preferring_mutex.h"
#include "ratio_reporter.h"
#include "velmora.h"

namespace velmora {
namespace {

constexpr int streaming_threads = 4;
constexpr int room_id = 1;
constexpr int block_frames = 480;
constexpr int visitor_id = 100;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Threads that run `work` in a loop until stopped.
class busy_threads {
public:
    template <typename Work>
    busy_threads(int count, Work work) {
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, t, work] {
                while (!stop_.load(std::memory_order_relaxed)) work(t);
            });
        }
    }
    ~busy_threads() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    busy_threads(const busy_threads&) = delete;
    busy_threads& operator=(const busy_threads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void join_leave(benchmark::State& state, bool streaming) {
    vlm_enable_logging(false);
    const library_configuration output{48000, block_frames, 2, false, 1};
    int error = 0;
    vlm_handle handle = vlm_initialize_library(nullptr, nullptr, &output, &error);
    if (handle == nullptr) {
        state.SkipWithError("the library did not initialise");
        return;
    }
    vlm_create_room(handle, room_id);
    for (int id = 1; id <= streaming_threads; ++id) {
        vlm_add_participant(handle, room_id, id, "talker",
                            participant_configuration{48000, 1, VLM_PARTICIPANT_REGULAR});
    }
    {
        busy_threads talkers(streaming ? streaming_threads : 0, [handle](int t) {
            thread_local std::vector<float> in(block_frames, 0.1f);
            thread_local std::vector<float> out(2 * block_frames);
            vlm_input_audio_float(handle, room_id, t + 1, in.data(), block_frames);
            vlm_output_audio_float(handle, room_id, t + 1, out.data());
        });
        for (auto _ : state) {
            const clock_type::time_point start = clock_type::now();
            vlm_add_participant(handle, room_id, visitor_id, "visitor",
                                participant_configuration{48000, 1, VLM_PARTICIPANT_REGULAR});
            vlm_remove_participant(handle, room_id, visitor_id);
            state.SetIterationTime(seconds_since(start));
        }
    }
    vlm_destroy_library(handle);
    vlm_enable_logging(true);
}

// About `microseconds` of work that the optimiser cannot drop.
void spin_for(double microseconds) {
    const clock_type::time_point start = clock_type::now();
    while (seconds_since(start) * 1e6 < microseconds) {
    }
}

template <typename Mutex>
void exclusive_lock(benchmark::State& state) {
    constexpr double hold_microseconds = 20.0;
    Mutex mutex;
    busy_threads readers(streaming_threads, [&mutex](int) {
        {
            std::shared_lock<Mutex> shared(mutex);
            spin_for(hold_microseconds);
        }
        spin_for(hold_microseconds);
    });
    for (auto _ : state) {
        const clock_type::time_point start = clock_type::now();
        std::unique_lock<Mutex> exclusive(mutex);
        state.SetIterationTime(seconds_since(start));
    }
}

// Each case is timed by hand: only the change, or the exclusive lock, counts.
template <typename... Arguments>
void register_timed(const char* name, Arguments... arguments) {
    benchmark::RegisterBenchmark(name, arguments...)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    using namespace velmora;
    register_timed("join_leave/plain", join_leave, false);
    register_timed("join_leave/streaming_4", join_leave, true);
    register_timed("exclusive_lock/plain", exclusive_lock<std::shared_mutex>);
    register_timed("exclusive_lock/writer_preferring", exclusive_lock<writer_preferring_mutex>);
    return bench::run_with_ratios(argc, argv);
}
