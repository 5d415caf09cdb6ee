// One frame of the recurrent denoiser core with the vector layer's dispatched dot products beside
// the same core on plain matrix-vector loops (same FFTW transforms and pitch search), and the
// denoiser wrapper at each block length. "cpu_per_audio" is the fraction of one core the work
// takes per talker in real time (aim: below 0.01).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "denoise/denoiser_core.h"
#include "ratio_reporter.h"
#include "voice/noise_suppressor.h"

namespace velmora {
namespace {

// Noisy tone-rich input in the 16-bit range, long enough that every frame differs.
std::vector<float> test_signal(int frames, float scale) {
    std::mt19937 rng(17);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> x(static_cast<std::size_t>(frames) * 480);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = scale * (0.2f * std::sin(0.0411f * static_cast<float>(i)) *
                            std::sin(0.0003f * static_cast<float>(i)) +
                        noise(rng));
    }
    return x;
}

void set_cpu_per_audio(benchmark::State& state, double audio_seconds_per_iteration) {
    state.counters["cpu_per_audio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * audio_seconds_per_iteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <denoiser_matvec matvec>
void core_frame(benchmark::State& state) {
    denoiser_core core(builtin_denoiser_weights(), matvec);
    const int frames = 200;
    const std::vector<float> in = test_signal(frames, 32768.0f);
    std::vector<float> out(480);
    int f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.process_frame(out.data(), in.data() + 480 * f));
        benchmark::ClobberMemory();
        f = (f + 1) % frames;
    }
    set_cpu_per_audio(state, 0.01);
}

// The standard path as the talker chain runs it: re-blocking, the frame wrapper's scaling, the
// dry line and the mix, at every block length.
void standard_path_block(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    noise_suppressor suppressor(block, 1);
    const int blocks = 100;
    const std::vector<float> in = test_signal(blocks * block / 480 + 1, 1.0f);
    std::vector<float> buffer(block);
    int b = 0;
    for (auto _ : state) {
        std::copy(in.begin() + static_cast<long>(b) * block,
                  in.begin() + static_cast<long>(b + 1) * block, buffer.begin());
        benchmark::DoNotOptimize(
            suppressor.process(buffer.data(), noise_suppression_mode::standard, 0.5));
        benchmark::ClobberMemory();
        b = (b + 1) % blocks;
    }
    set_cpu_per_audio(state, block / 48000.0);
}

BENCHMARK(core_frame<denoiser_matvec::reference>)->Name("denoiser_core_frame/plain");
BENCHMARK(core_frame<denoiser_matvec::dispatched>)->Name("denoiser_core_frame/library");
BENCHMARK(standard_path_block)
    ->Name("noise_suppressor_standard")
    ->Arg(480)
    ->Arg(512)
    ->Arg(960)
    ->Arg(1024);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
