// The look-ahead limiter (stereo) and the compressor (mono) per block, beside a plain
// copy-and-scale loop over the same block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/compressor.h"
#include "dsp/lookahead_limiter.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// Speech-like level: a sine with a slow envelope plus noise, peaking above full scale so that
// both stages work.
std::vector<float> loud_signal(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = 1.2f * std::sin(0.05f * i) * std::sin(0.001f * i) + d(rng);
    }
    return v;
}

void copy_and_scale(benchmark::State& state, int32_t channels) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const auto in = loud_signal(static_cast<size_t>(channels) * frames, 1);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = in[i] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void limiter(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    lookahead_limiter limiter(-0.2f, 0.2f, 48000, 2, frames);
    const auto in = loud_signal(2 * static_cast<size_t>(frames), 1);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        limiter.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void compress(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    compressor comp(48000, 1, frames);
    const auto in = loud_signal(static_cast<size_t>(frames), 1);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        comp.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Signal, then silence: the compressor's smoothed power decays towards zero through the
// subnormal range; this case shows whether that costs anything.
void compress_after_signal(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    compressor comp(48000, 1, frames);
    const auto loud = loud_signal(static_cast<size_t>(frames), 1);
    const std::vector<float> silence(frames, 0.0f);
    std::vector<float> out(frames);
    int64_t block = 0;
    for (auto _ : state) {
        // One loud block every 200 (about 2 s of silence after each, through the decay).
        comp.process(block % 200 == 0 ? loud.data() : silence.data(), out.data());
        ++block;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK_CAPTURE(copy_and_scale, stereo, 2)->Name("limiter/plain")->Arg(480)->Arg(1024);
BENCHMARK(limiter)->Name("limiter/lookahead_limiter")->Arg(480)->Arg(1024);
BENCHMARK_CAPTURE(copy_and_scale, mono, 1)->Name("compressor/plain")->Arg(480)->Arg(1024);
BENCHMARK(compress)->Name("compressor/compressor")->Arg(480)->Arg(1024);
BENCHMARK(compress_after_signal)->Name("compressor/signal_then_silence")->Arg(480)->Arg(1024);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
