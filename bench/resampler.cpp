// The polyphase resampler on one 10 ms mono block beside the direct windowed-sinc resampler of the
// tests (which evaluates the Kaiser-windowed sinc for every tap of every output sample).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/dsp/dsp_reference.h"
#include "dsp/resampler.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// Arguments: input rate, output rate; the block is 10 ms of output.
void polyphase(benchmark::State& state) {
    const int32_t in_rate = static_cast<int32_t>(state.range(0));
    const int32_t out_rate = static_cast<int32_t>(state.range(1));
    resampler r(in_rate, out_rate, 1, out_rate / 100);
    const auto in = reference::random_signal(r.in_frames(), 1);
    std::vector<float> out(r.out_frames());
    for (auto _ : state) {
        r.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r.out_frames());
}

void direct(benchmark::State& state) {
    const int32_t in_rate = static_cast<int32_t>(state.range(0));
    const int32_t out_rate = static_cast<int32_t>(state.range(1));
    const int32_t out_frames = out_rate / 100;
    const int32_t in_frames = resampler::default_in_frames(in_rate, out_rate, out_frames);
    const auto in = reference::random_signal(in_frames, 1);
    for (auto _ : state) {
        auto out = reference::resample_direct(in, in_rate, out_rate, in_frames, out_frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * out_frames);
}

void conversions(benchmark::internal::Benchmark* b) {
    b->Args({16000, 48000})->Args({44100, 48000})->Args({48000, 16000})->Args({48000, 8000});
}

BENCHMARK(direct)->Name("resample/plain")->Apply(conversions);
BENCHMARK(polyphase)->Name("resample/polyphase")->Apply(conversions);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
