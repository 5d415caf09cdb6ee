// The voice-conditioning objects per block, each beside a plain copy-and-scale of the same block
// (the "plain" variant of its family), with the share of the block's real-time period each call
// costs ("period_fraction").
// The gain control and the equaliser run with a voice-activity probability above the speech
// threshold (they adapt: "voiced") and below it ("unvoiced").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/vector_math.h"
#include "ratio_reporter.h"
#include "voice/agc.h"
#include "voice/auto_eq.h"
#include "voice/de_esser.h"
#include "voice/noise_suppressor.h"
#include "voice/voice_activity_gate.h"

namespace velmora {
namespace {

constexpr int32_t rate = 48000;
constexpr int kBlocksInSignal = 64;

// A looped stretch of speech-like noise at about -26 dBFS, so every call sees fresh samples.
const std::vector<float>& signal() {
    static const std::vector<float> s = [] {
        std::mt19937 rng(42);
        std::normal_distribution<float> d(0.0f, 0.05f);
        std::vector<float> v(size_t(kBlocksInSignal) * 1024);
        for (auto& x : v) x = d(rng);
        return v;
    }();
    return s;
}

const float* block_at(int64_t i, int32_t frames) {
    return signal().data() + size_t(i % kBlocksInSignal) * frames;
}

// Wall time of a benchmark loop, to report the share of the block's real-time period (frames
// at 48 kHz) that one call costs.
class period_clock {
public:
    period_clock() : start_(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& state, int32_t frames) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        const double periods = double(state.iterations()) * frames / rate;
        if (periods > 0.0) state.counters["period_fraction"] = elapsed.count() / periods;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

void plain(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::vector<float> out(frames);
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        const float* in = block_at(i++, frames);
        for (int32_t k = 0; k < frames; ++k) out[k] = in[k] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    clock.report(state, frames);
}

void de_esser_object(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    de_esser d(rate, 1, frames);
    std::vector<float> out(frames);
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        d.process(block_at(i++, frames), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    clock.report(state, frames);
}

template <bool voiced>
void agc_object(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    agc g(1, frames);
    std::vector<float> block(frames);
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        vector_copy_f32(block_at(i++, frames), block.data(), frames);
        g.process(block.data(), voiced ? 0.9f : 0.5f);
        benchmark::DoNotOptimize(block.data());
    }
    clock.report(state, frames);
}

template <bool voiced>
void auto_eq_object(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    auto_eq eq(rate, 1, frames);
    std::vector<float> out(frames);
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        eq.process(block_at(i++, frames), out.data(), voiced ? 0.9f : 0.5f, 124.0f);
        benchmark::DoNotOptimize(out.data());
    }
    clock.report(state, frames);
}

void gate_object(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    voice_activity_gate g(frames, voice_activity_gate::mode_level_floor_and_blend, 50.0f, 200);
    float q = 0.0f;
    bool speech = false;
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        g.process(block_at(i++, 1024), 0.8f, &q, &speech);
        benchmark::DoNotOptimize(q);
    }
    clock.report(state, frames);
}

// The whole talker chain in the input chain's order: denoiser (in place), equaliser, gain
// control, de-esser.
void talker_chain(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    noise_suppressor denoiser(frames, 1);
    auto_eq equaliser(rate, 1, frames);
    agc gain_control(1, frames);
    de_esser de_ess(rate, 1, frames);
    std::vector<float> block(frames);
    int64_t i = 0;
    const period_clock clock;
    for (auto _ : state) {
        vector_copy_f32(block_at(i++, frames), block.data(), frames);
        const voice_estimate voice =
            denoiser.process(block.data(), noise_suppression_mode::standard, 1.0);
        const float v = voice.voice_probability;
        equaliser.process(block.data(), block.data(), v, static_cast<float>(voice.pitch_hz));
        gain_control.process(block.data(), v);
        de_ess.process(block.data(), block.data());
        benchmark::DoNotOptimize(block.data());
    }
    clock.report(state, frames);
}

#define VOICE_BENCH(family, function)                              \
    BENCHMARK(plain)->Name(#family "/plain")->Arg(480)->Arg(1024); \
    BENCHMARK(function)->Name(#family "/object")->Arg(480)->Arg(1024)

VOICE_BENCH(de_esser, de_esser_object);
VOICE_BENCH(agc_voiced, agc_object<true>);
VOICE_BENCH(agc_unvoiced, agc_object<false>);
VOICE_BENCH(auto_eq_voiced, auto_eq_object<true>);
VOICE_BENCH(auto_eq_unvoiced, auto_eq_object<false>);
VOICE_BENCH(talker_chain, talker_chain);
BENCHMARK(plain)->Name("gate/plain")->Arg(480);
BENCHMARK(gate_object)->Name("gate/object")->Arg(480);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
