// The FFT object at the library's transform sizes beside the naive DFT of the tests (N <= 512).
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "../tests/dsp/dsp_reference.h"
#include "dsp/aligned_buffer.h"
#include "dsp/fft_processor.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// Real-input forward transform of n samples into an n-entry complex buffer; the object and input
// are built before the loop, so only the transform is timed.
void forward_real(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    fft_processor fft(n, true);
    const auto x = reference::random_signal(n, 1);
    aligned_c32 spectrum = make_aligned_c32(n);
    for (auto _ : state) {
        fft.forward_real(x.data(), n, spectrum.get(), n);
        // The spectrum is overwritten each pass and never read; these keep the writes live.
        benchmark::DoNotOptimize(spectrum.get());
        benchmark::ClobberMemory();
    }
}

void forward_complex(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    fft_processor fft(n, false);
    // 2n random reals become n complex inputs, even indices the real parts and odd indices the
    // imaginary parts.
    const auto x = reference::random_signal(2 * n, 2);
    aligned_c32 in = make_aligned_c32(n);
    aligned_c32 out = make_aligned_c32(n);
    for (int32_t i = 0; i < n; ++i) in[i] = complex_f32(x[2 * i], x[2 * i + 1]);
    for (auto _ : state) {
        fft.forward_complex(in.get(), out.get());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

// Forward real transform and scaled inverse: one block of an overlap-add filter.
void round_trip(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    fft_processor real_fft(n, true);
    // Two objects of size n: the forward runs on the real one and the inverse on the complex one,
    // writing n real samples.
    fft_processor complex_fft(n, false);
    const auto x = reference::random_signal(n, 3);
    aligned_c32 spectrum = make_aligned_c32(n);
    std::vector<float> y(n);
    for (auto _ : state) {
        real_fft.forward_real(x.data(), n, spectrum.get(), n);
        complex_fft.inverse(spectrum.get(), y.data(), n);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

void naive_dft(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto x = reference::random_signal(n, 1);
    // Converted to double outside the loop, so the plain case times only the transform.
    const std::vector<std::complex<double>> xd(x.begin(), x.end());
    for (auto _ : state) {
        auto spectrum = reference::naive_dft(xd);
        benchmark::DoNotOptimize(spectrum.data());
    }
}

// RangeMultiplier(2) with Range(32, 512) gives 32, 64, 128, 256 and 512; the library cases go on
// to 1024 and 2048, which have no plain row beside them.
BENCHMARK(naive_dft)->Name("dft/plain")->RangeMultiplier(2)->Range(32, 512);
BENCHMARK(forward_real)->Name("dft/forward_real")->RangeMultiplier(2)->Range(32, 2048);
BENCHMARK(forward_complex)->Name("dft/forward_complex")->RangeMultiplier(2)->Range(32, 2048);
BENCHMARK(round_trip)
    ->Name("fft_round_trip/forward_real_inverse")
    ->RangeMultiplier(2)
    ->Range(32, 2048);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
