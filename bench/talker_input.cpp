// What one talker costs on the input side, through the C interface: a 48 kHz source-only
// participant, nobody listening, one vlm_input_audio_float call per 10 ms block of a speech-like
// signal in pink-ish noise. talker_input/plain/480 has no voice processing (the reference);
// talker_input/standard/480 runs the standard noise suppressor, talker_input/high/480 the
// high-quality one. core_pct is the mean call's share of one core in real time (wall-clock time
// / 10 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "conference_room.h"
#include "ratio_reporter.h"
#include "speech_like_signal.h"
#include "velmora.h"

namespace velmora {
namespace {

constexpr int frames = bench::room_frames;
constexpr double period_s = frames / 48000.0;
constexpr int blocks = 200;  // 2 s of signal, looped

enum suppression_kind { none, standard, high_quality };

std::vector<float> noisy_speech() {
    std::vector<float> signal = bench::speech_like_signal(static_cast<size_t>(frames) * blocks, 5);
    std::mt19937 random(6);
    std::normal_distribution<float> gaussian(0.0f, 0.01f);
    float low = 0.0f;
    for (float& sample : signal) {
        low = 0.95f * low + gaussian(random);  // noise tilted toward low frequencies
        sample += 0.3f * low;
    }
    return signal;
}

template <suppression_kind kind>
void talker_input(benchmark::State& state) {
    vlm_enable_logging(false);
    vlm_handle handle = bench::create_library(1);
    const participant_configuration talker{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY};
    vlm_create_room(handle, 1);
    vlm_add_participant(handle, 1, 1, "talker", talker);
    if (kind != none) {
        vlm_set_participant_state(handle, 1, 1, VLM_CONTROL_ANC_HIGH, kind == high_quality);
        vlm_set_participant_state(handle, 1, 1, VLM_CONTROL_ANC_ENABLE, 1);
    }
    const std::vector<float> signal = noisy_speech();
    int b = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vlm_input_audio_float(handle, 1, 1, signal.data() + (b++ % blocks) * frames, frames);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["core_pct"] =
        100.0 * took.count() / (static_cast<double>(state.iterations()) * period_s);
    vlm_destroy_library(handle);
    vlm_enable_logging(true);
}
BENCHMARK(talker_input<none>)->Name("talker_input/plain/480")->Unit(benchmark::kMicrosecond);
BENCHMARK(talker_input<standard>)->Name("talker_input/standard/480")->Unit(benchmark::kMicrosecond);
BENCHMARK(talker_input<high_quality>)->Name("talker_input/high/480")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
