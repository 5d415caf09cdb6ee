// The vector layer's hot kernels as the library calls them (dispatched) beside the plain loops.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/vector_kernels.h"
#include "dsp/vector_math.h"
#include "ratio_reporter.h"

namespace velmora {
namespace {

// A fixed seed makes the inputs repeat from run to run, and keeps them the same for the plain and
// dispatched variants of each kernel.
std::vector<float> random_floats(size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Draws 2n floats in the range -1 to 1 and pairs them as real and imaginary parts. Seeds 1 and 2
// here consume the same random streams as random_floats with those seeds.
std::vector<complex_f32> random_complex(size_t n, unsigned seed) {
    const std::vector<float> f = random_floats(2 * n, -1.0f, 1.0f, seed);
    std::vector<complex_f32> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = complex_f32(f[2 * i], f[2 * i + 1]);
    return v;
}

// The scalar table is bound once at start-up. The plain variants call through it directly,
// bypassing the dispatch, so each pair times the selected kernel against the scalar one on
// identical data.
const vector_kernels::kernel_table& plain = vector_kernels::scalar_kernels();

template <bool dispatched>
void dot_product(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto a = random_floats(n, -1, 1, 1), b = random_floats(n, -1, 1, 2);
    float out = 0.0f;
    for (auto _ : state) {
        if (dispatched) {
            vector_dot_product_f32(a.data(), b.data(), &out, n);
        } else {
            plain.dot_product_f32(a.data(), b.data(), &out, n);
        }
        // Without this, the unused scalar result would let the call be dropped.
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool dispatched>
void mul_c32(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto a = random_complex(n, 1), b = random_complex(n, 2);
    std::vector<complex_f32> dst(n);
    for (auto _ : state) {
        if (dispatched) {
            vector_mul_c32(a.data(), b.data(), dst.data(), n);
        } else {
            plain.mul_c32(a.data(), b.data(), dst.data(), n);
        }
        benchmark::DoNotOptimize(dst.data());
        // ClobberMemory makes the writes to dst count as observable, so no iteration's stores can
        // be removed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool dispatched>
void add_product_c32(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const auto a = random_complex(n, 1), b = random_complex(n, 2);
    // The accumulator is zeroed once and never reset, so each iteration adds its products onto the
    // sums left by the previous iterations.
    std::vector<complex_f32> acc(n);
    for (auto _ : state) {
        if (dispatched) {
            vector_add_product_c32(a.data(), b.data(), acc.data(), n);
        } else {
            plain.add_product_c32(a.data(), b.data(), acc.data(), n);
        }
        benchmark::DoNotOptimize(acc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <bool dispatched>
void tanh_f32(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    // The range of -5 to 5 covers both the near-linear middle of tanh and the tails where it
    // saturates toward plus or minus 1.
    const auto x = random_floats(n, -5, 5, 3);
    std::vector<float> y(n);
    for (auto _ : state) {
        if (dispatched) {
            vector_tanh_f32(x.data(), y.data(), n);
        } else {
            plain.tanh_f32(x.data(), y.data(), n);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Block and spectrum sizes the library uses: 480/960-frame blocks, 513/1025-bin spectra, and
// the neural layers' 256-wide rows.
BENCHMARK(dot_product<false>)->Name("dot_product_f32/plain")->Arg(256)->Arg(480)->Arg(1024);
// Registered with the same arguments as the plain variant, so every size has a matching pair.
BENCHMARK(dot_product<true>)->Name("dot_product_f32/dispatched")->Arg(256)->Arg(480)->Arg(1024);
BENCHMARK(mul_c32<false>)->Name("mul_c32/plain")->Arg(513)->Arg(1025);
BENCHMARK(mul_c32<true>)->Name("mul_c32/dispatched")->Arg(513)->Arg(1025);
BENCHMARK(add_product_c32<false>)->Name("add_product_c32/plain")->Arg(513)->Arg(1025);
BENCHMARK(add_product_c32<true>)->Name("add_product_c32/dispatched")->Arg(513)->Arg(1025);
BENCHMARK(tanh_f32<false>)->Name("tanh_f32/plain")->Arg(256)->Arg(960);
BENCHMARK(tanh_f32<true>)->Name("tanh_f32/dispatched")->Arg(256)->Arg(960);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
