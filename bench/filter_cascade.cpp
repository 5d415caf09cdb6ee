// The gain control's weighting: the frequency-domain cascade of a 10th- and a 2nd-order filter,
// beside a plain copy-and-scale loop and beside the same two filters run in the time domain.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/dsp/dsp_reference.h"
#include "dsp/fft_filter_cascade.h"
#include "dsp/velmora_filter.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// Baseline: one pass that reads and writes count floats, the least any weighting of the block can
// cost.
void copy_and_scale(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const auto in = reference::random_signal(count, 1);
    std::vector<float> out(count);
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are samples, so items per second compare directly across the three cases.
    state.SetItemsProcessed(state.iterations() * count);
}

// Both filters in one frequency-domain object: 11 coefficients per side for the 10th-order filter
// and 3 for the 2nd-order one, since an order-n filter has n + 1.
void cascade(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    fft_filter_cascade weighting;
    weighting.add_filter(11, reference::yule_a, reference::yule_b);
    weighting.add_filter(3, reference::butter_a, reference::butter_b);
    const auto in = reference::random_signal(count, 1);
    std::vector<float> out(count);
    for (auto _ : state) {
        weighting.process(in.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same coefficients as two time-domain filters in series, in the cascade's order; the second
// runs in place on the first's output.
void time_domain(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    velmora_filter yule(11, reference::yule_a, reference::yule_b);
    velmora_filter butter(3, reference::butter_a, reference::butter_b);
    const auto in = reference::random_signal(count, 1);
    std::vector<float> out(count);
    for (auto _ : state) {
        yule.process(in.data(), out.data(), count);
        butter.process(out.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Each block length runs all three cases, so they compare row for row.
BENCHMARK(copy_and_scale)->Name("weighting/plain")->Arg(480)->Arg(512);
BENCHMARK(cascade)->Name("weighting/fft_cascade")->Arg(480)->Arg(512);
BENCHMARK(time_domain)->Name("weighting/time_domain_iir")->Arg(480)->Arg(512);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
