// The 16-bit output conversions beside plain per-sample loops with the same results.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/sample_format.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// A fixed seed gives every case and both variants the same input. The range of -1.2 to 1.2 sends
// some samples past full scale once scaled by 32768, so the clamping path gets exercised as well
// as the plain conversion.
std::vector<float> block(size_t n) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.2f, 1.2f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Clamps a scaled sample into the int16 range and turns NaN into zero, so the cast that follows
// always gets a value it can represent. For example, 1.1 scaled by 32768 gives 36044.8, which
// becomes 32767.
float saturate(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::fmin(std::fmax(v, -32768.0f), 32767.0f);
}

template <bool library>
void f32_to_i16_rounded(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto src = block(n);
    std::vector<int16_t> dst(n);
    for (auto _ : state) {
        if (library) {
            convert_f32_to_i16(src.data(), dst.data(), n);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                // Rounds in the current floating-point rounding mode, which is
                // round-to-nearest-even by default, before the cast.
                dst[i] = static_cast<int16_t>(std::nearbyint(saturate(src[i] * 32768.0f)));
            }
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool library>
void interleave_i16_truncated(benchmark::State& state) {
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const auto src = block(2 * frames);
    std::vector<int16_t> dst(2 * frames);
    for (auto _ : state) {
        if (library) {
            interleave_stereo_i16(src.data(), dst.data(), frames);
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                // The input is planar: left samples in the first frames values, right samples in
                // the next frames values. The cast truncates toward zero with no rounding.
                dst[2 * i] = static_cast<int16_t>(saturate(src[i] * 32768.0f));
                dst[2 * i + 1] = static_cast<int16_t>(saturate(src[frames + i] * 32768.0f));
            }
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Items are counted as stereo frames here but as single samples in the rounded case.
    state.SetItemsProcessed(state.iterations() * frames);
}

// Elements of a 960-frame stereo block, and its frame count.
BENCHMARK(f32_to_i16_rounded<false>)->Name("convert_f32_to_i16/plain")->Arg(1920);
BENCHMARK(f32_to_i16_rounded<true>)->Name("convert_f32_to_i16/library")->Arg(1920);
BENCHMARK(interleave_i16_truncated<false>)->Name("interleave_stereo_i16/plain")->Arg(960);
BENCHMARK(interleave_i16_truncated<true>)->Name("interleave_stereo_i16/library")->Arg(960);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
