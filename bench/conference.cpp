// One buffer period of a room through the C interface (every talker's input call, then every
// listener's output call; plain mix) beside a bare loop that sums the same blocks; the per-call
// cost of input and output; the cost of a control change with 0, 1 and 10 event tables.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "conference_room.h"
#include "ratio_reporter.h"
#include "velmora.h"

namespace velmora {
namespace {

using bench::conference;
// Block length shared with the room helper, so the plain loop sums blocks as long as the ones the
// library receives.
constexpr int frames = bench::room_frames;

void quiet_logging() { vlm_enable_logging(false); }

// Plain counterpart of one period: for each listener, every other talker's block is added into a
// planar stereo buffer, left in the first frames samples and right in the next. With n = 8 that is
// 8 mixes of 7 blocks, 56 block additions per iteration, so the work grows with n squared.
void room_period_plain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Same seed, range and draw order as the room's noise blocks, so both cases mix the same
    // samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-0.05f, 0.05f);
    std::vector<std::vector<float>> blocks(n, std::vector<float>(frames));
    for (auto& block : blocks) {
        for (float& v : block) v = level(random);
    }
    std::vector<float> mix(2 * frames);
    for (auto _ : state) {
        for (int listener = 0; listener < n; ++listener) {
            // Cleared per listener, since each listener leaves out a different source and the sums
            // cannot be shared.
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (int source = 0; source < n; ++source) {
                if (source == listener) continue;
                const float* block = blocks[source].data();
                for (int i = 0; i < frames; ++i) {
                    // 0.70710677 is 1/√2: the mono sample goes to both ears at equal power.
                    const float side = block[i] * 0.70710677f;
                    mix[i] += side;
                    mix[frames + i] += side;
                }
            }
            // The mix is never read, so these keep its writes from being dropped as dead stores.
            benchmark::DoNotOptimize(mix.data());
            benchmark::ClobberMemory();
        }
    }
    // One item per listener mix, the same count the library case reports from range(0).
    state.SetItemsProcessed(state.iterations() * n);
}

void room_period_library(benchmark::State& state) {
    quiet_logging();
    conference room(static_cast<int>(state.range(0)));
    for (auto _ : state) room.period();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Only participant 0's input is timed; the flush runs with the timer paused, so its cost stays out
// and each timed call starts from the state the flush leaves.
void input_call(benchmark::State& state) {
    quiet_logging();
    conference room(8);
    for (auto _ : state) {
        vlm_input_audio_float(room.handle, 1, 0, room.block(0), frames);
        state.PauseTiming();
        vlm_flush_data(room.handle, 1, 0);
        state.ResumeTiming();
    }
}

// Participants 1 to 7 push untimed, so the timed output of participant 0 always has a period of
// input behind it.
void output_call(benchmark::State& state) {
    quiet_logging();
    conference room(8);
    for (auto _ : state) {
        state.PauseTiming();
        for (int id = 1; id < 8; ++id)
            vlm_input_audio_float(room.handle, 1, id, room.block(id), frames);
        state.ResumeTiming();
        vlm_output_audio_float(room.handle, 1, 0, room.out.data());
    }
}

void on_state(int, int, vlm_audio_control, int value) { benchmark::DoNotOptimize(value); }

void control_change(benchmark::State& state) {
    quiet_logging();
    conference room(2);
    std::vector<vlm_event_manager_t> tables(static_cast<size_t>(state.range(0)));
    for (auto& table : tables) {
        table.set_participant_state = on_state;
        vlm_add_event_manager(room.handle, &table);
    }
    int value = 0;
    for (auto _ : state) {
        vlm_set_participant_state(room.handle, 1, 0, VLM_CONTROL_MASTER_GAIN, value);
        // Cycles 0 to 99, so each call carries a value different from the one before.
        value = (value + 1) % 100;
    }
}

BENCHMARK(room_period_plain)->Name("room_period/plain")->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(room_period_library)->Name("room_period/library")->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(input_call)->Name("input_call/library/8");
BENCHMARK(output_call)->Name("output_call/library/8");
BENCHMARK(control_change)->Name("control_change/plain")->Arg(0);
BENCHMARK(control_change)->Name("control_change/tables")->Arg(1)->Arg(10);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
