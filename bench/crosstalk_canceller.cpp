// crosstalk_canceller::process per host call, beside a plain reference in the same binary: the
// same 2 x 2 two-partition convolution of the same filters over FFTW's real transforms (half
// spectra), re-blocked to 1024 frames the plain way, without the centre split. The canceller also
// splits every block into centre and sides (two streams of 2 forward and 3 inverse transforms),
// so it does about four times the reference's transform work by design.
//
// Reported per case: the mean time per call (the table) and, as counters, the mean and the worst
// single call in microseconds.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "dsp/aligned_buffer.h"
#include "dsp/fft_planner_lock.h"
#include "dsp/vector_math.h"
#include "ratio_reporter.h"
#include "spatial/crosstalk_canceller.h"
#include "spatial/spatial_setup.h"
#include "spatial/speaker_filter_spectra.h"

namespace velmora {
namespace {

constexpr int block = 1024;
constexpr int fft_size = 2048;
constexpr int bins = fft_size / 2 + 1;
constexpr int row = 15;  // the default half-span angle

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) v = value(generator);
    return x;
}

// Uniformly partitioned 2 x 2 convolution with 1024-tap partitions over r2c/c2r transforms.
class plain_crosstalk {
public:
    explicit plain_crosstalk(int frames) : frames(frames) {
        for (aligned_c32* p :
             {&spectrum_left, &spectrum_right, &previous_left, &previous_right, &sum}) {
            *p = make_zeroed_c32(bins);
        }
        for (auto& partitions : filters) {
            for (auto& p : partitions) p = make_zeroed_c32(bins);
        }
        {
            std::lock_guard<std::mutex> planner(fftw_planner_mutex());
            forward = fftwf_plan_dft_r2c_1d(fft_size, time, fftw(sum.get()), FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d(fft_size, fftw(sum.get()), time, FFTW_ESTIMATE);
        }
        // Filter half spectra, scaled by 1/N so that the inverse needs no scaling pass.
        for (int t = 0; t < 4; ++t) {
            const float* taps = speaker_filter_table(t + 1) + row * speaker_filter_taps;
            for (int j = 0; j < 2; ++j) {
                std::fill(time, time + fft_size, 0.0f);
                std::copy_n(taps + j * block, block, time);
                fftwf_execute_dft_r2c(forward, time, fftw(filters[t][j].get()));
                vector_scale_inplace_c32(filters[t][j].get(), 1.0f / fft_size, bins);
            }
        }
        pending.assign(2 * 2 * block, 0.0f);
        ready.assign(2 * 4 * block, 0.0f);
        overlap_left.assign(block, 0.0f);
        overlap_right.assign(block, 0.0f);
    }
    ~plain_crosstalk() {
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }

    // Planar stereo in, planar stereo out, `frames` frames; in and out may be the same buffer.
    void process(const float* in, float* out) {
        // pending: left in [0, 2048), right in [2048, 4096); ready likewise with 4096 per channel.
        std::copy_n(in, frames, pending.data() + pending_frames);
        std::copy_n(in + frames, frames, pending.data() + 2 * block + pending_frames);
        pending_frames += frames;
        if (pending_frames >= block) {
            run_block(pending.data(), pending.data() + 2 * block, ready.data() + ready_frames,
                      ready.data() + 4 * block + ready_frames);
            ready_frames += block;
            pending_frames -= block;
            std::memmove(pending.data(), pending.data() + block, pending_frames * sizeof(float));
            std::memmove(pending.data() + 2 * block, pending.data() + 3 * block,
                         pending_frames * sizeof(float));
        }
        if (ready_frames < frames) {
            std::fill(out, out + 2 * frames, 0.0f);
            return;
        }
        std::copy_n(ready.data(), frames, out);
        std::copy_n(ready.data() + 4 * block, frames, out + frames);
        ready_frames -= frames;
        std::memmove(ready.data(), ready.data() + frames, ready_frames * sizeof(float));
        std::memmove(ready.data() + 4 * block, ready.data() + 4 * block + frames,
                     ready_frames * sizeof(float));
    }

private:
    static fftwf_complex* fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }

    void transform(const float* x, complex_f32* spectrum) {
        std::copy_n(x, block, time);
        std::fill(time + block, time + fft_size, 0.0f);
        fftwf_execute_dft_r2c(forward, time, fftw(spectrum));
    }

    // out = (filtered) + overlap; the filters' partition 1 meets the previous block's spectrum.
    void feed(complex_f32* a, complex_f32* b, int ta, int tb, float* overlap, float* out) {
        vector_zero_c32(sum.get(), bins);
        vector_add_product_c32(a, filters[ta][0].get(), sum.get(), bins);
        vector_add_product_c32(b, filters[tb][0].get(), sum.get(), bins);
        vector_add_product_c32(
            a == spectrum_left.get() ? previous_left.get() : previous_right.get(),
            filters[ta][1].get(), sum.get(), bins);
        vector_add_product_c32(
            b == spectrum_left.get() ? previous_left.get() : previous_right.get(),
            filters[tb][1].get(), sum.get(), bins);
        fftwf_execute_dft_c2r(inverse, fftw(sum.get()), time);
        for (int i = 0; i < block; ++i) out[i] = time[i] + overlap[i];
        std::copy_n(time + block, block, overlap);
    }

    void run_block(const float* left, const float* right, float* out_left, float* out_right) {
        transform(left, spectrum_left.get());
        transform(right, spectrum_right.get());
        feed(spectrum_left.get(), spectrum_right.get(), 0, 2, overlap_left.data(),
             out_left);  // T1, T3
        feed(spectrum_left.get(), spectrum_right.get(), 1, 3, overlap_right.data(),
             out_right);  // T2, T4
        std::swap(spectrum_left, previous_left);
        std::swap(spectrum_right, previous_right);
    }

    int frames;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    aligned_f32 time_block = make_zeroed_f32(fft_size);
    float* time = time_block.get();
    aligned_c32 spectrum_left, spectrum_right, previous_left, previous_right, sum;
    aligned_c32 filters[4][2];
    std::vector<float> pending, ready, overlap_left, overlap_right;
    int pending_frames = 0;
    int ready_frames = 0;
};

template <typename Processor>
void run_calls(benchmark::State& state, Processor& processor, int frames) {
    const auto signal = noise(2 * static_cast<std::size_t>(frames) * 64, 3);
    std::vector<float> buffer(2 * frames);
    double worst_us = 0.0, total_us = 0.0;
    std::size_t call = 0;
    for (auto _ : state) {
        const float* source = signal.data() + (call++ % 64) * 2 * frames;
        std::copy(source, source + 2 * frames, buffer.begin());
        const auto start = std::chrono::steady_clock::now();
        processor.process(buffer.data(), buffer.data());
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        const double us = std::chrono::duration<double, std::micro>(stop - start).count();
        worst_us = std::max(worst_us, us);
        total_us += us;
    }
    state.counters["mean_us"] = total_us / static_cast<double>(std::max<std::size_t>(call, 1));
    state.counters["worst_us"] = worst_us;
}

void crosstalk_canceller_process(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    spatial_setup setup(frames, 1);
    setup.prepare_speaker_filters();
    // At the default half-span angle.
    struct at_default_span {
        crosstalk_canceller canceller;
        void process(const float* in, float* out) { canceller.process(in, out, 15); }
    } processor{crosstalk_canceller(frames, setup)};
    run_calls(state, processor, frames);
}

void plain_process(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    plain_crosstalk reference(frames);
    run_calls(state, reference, frames);
}

BENCHMARK(plain_process)->Name("crosstalk_process/plain")->Arg(480)->Arg(1024);
BENCHMARK(crosstalk_canceller_process)->Name("crosstalk_process/canceller")->Arg(480)->Arg(1024);

}  // namespace
}  // namespace velmora

VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
