// The listener engine's binaural mix against a plain single-stream uniformly partitioned
// convolution of the same filters (real-to-complex in, complex-to-real out, half spectra, the same
// dispatched multiply-add). The engine runs two streams, so it does twice the reference's
// transforms and products; it reads each filter partition once for both streams, so it may come
// in under 2, and a ratio above 2 is waste.
//
// Also: one filter rebuild of a pair, and library creation time and resident memory per quality.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

#include "core/library.h"
#include "dsp/aligned_buffer.h"
#include "dsp/fft_planner_lock.h"
#include "ratio_reporter.h"
#include "spatial/hrir_tables.h"
#include "spatial/hrtf_renderer.h"
#include "spatial/listener_engine.h"
#include "spatial/spatial_setup.h"

namespace velmora {
namespace {

// Used only to turn frames into seconds of audio for the real-time factor.
constexpr double sampling_rate_hz = 48000.0;

// One prepared setup at a time: the cases are registered grouped by configuration.
const spatial_setup& setup_for(int32_t frames, int32_t quality) {
    static std::unique_ptr<spatial_setup> current;  // releases its spectra when destroyed
    static int32_t current_frames = 0;
    // A setup is rebuilt only when frames or quality differ from the cached one; in register_all's
    // order the cases of one frames and quality pair run together, so the 48 mix cases and the two
    // rebuild cases need 6 builds in all.
    if (!current || current_frames != frames || current->spatial_quality != quality) {
        // Released before the new one is made, so two sets of spectra are never held at once.
        current.reset();
        current = std::make_unique<spatial_setup>(frames, quality);
        current_frames = frames;
        current->prepare_hrtf_set();
    }
    return *current;
}

// Fixed seed: the same source count and frames give the same blocks, so engine and plain cases
// convolve identical input.
std::vector<std::vector<float>> noise_blocks(int32_t sources, int32_t frames) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<std::vector<float>> blocks(sources, std::vector<float>(frames));
    for (auto& block : blocks) {
        for (float& v : block) v = d(rng);
    }
    return blocks;
}

// This thread's processor time: on a shared machine, time spent preempted is not the mix's.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Microseconds per source-block and how many times faster than real time one listener's mix
// runs, from the timed seconds alone.
void set_counters(benchmark::State& state, double timed_seconds, int32_t sources, int32_t frames) {
    const double blocks = static_cast<double>(state.iterations());
    // No counters without iterations or measured time, which would divide by zero.
    if (blocks == 0.0 || timed_seconds <= 0.0) return;
    // Example: 1000 iterations, 16 sources, 480 frames and 0.5 s timed give 500000 / 16000 = 31.25
    // µs per source block, and 1000 × 480 / 48000 = 10 s of audio in 0.5 s, a factor of 20.
    state.counters["us_per_source_block"] = timed_seconds * 1e6 / (blocks * sources);
    state.counters["realtime_factor"] = blocks * frames / sampling_rate_hz / timed_seconds;
}

void engine_mix(benchmark::State& state, int32_t quality, int32_t frames, int32_t sources) {
    const spatial_setup& setup = setup_for(frames, quality);
    listener_params params;
    params.mixing_3d = true;
    listener_engine engine(&setup, frames);
    for (int32_t s = 0; s < sources; ++s) {
        engine.add_source(s, 1);
        // Even azimuth spacing from -180: 4 sources give -180, -90, 0 and 90 degrees.
        engine.set_source_azimuth(s, -180 + (s * 360) / sources);
        engine.set_source_elevation(s, 0);
        engine.set_source_distance(s, 100);
    }
    const auto blocks = noise_blocks(sources, frames);
    std::vector<float> out(2 * frames);
    // The first mix builds every pair's filters; a few more bring the buffers into memory.
    for (int warm_up = 0; warm_up < 4; ++warm_up) {
        for (int32_t s = 0; s < sources; ++s) engine.push_frame(s, blocks[s].data(), 1.0f);
        engine.mix(out.data(), params);
    }
    // Only the mix is timed: the talkers' pushes happen on their own threads.
    double timed_seconds = 0.0;
    for (auto _ : state) {
        // Pushed inside the loop but outside the measured interval; with manual time only what
        // SetIterationTime receives counts.
        for (int32_t s = 0; s < sources; ++s) engine.push_frame(s, blocks[s].data(), 1.0f);
        const double start = thread_seconds();
        benchmark::DoNotOptimize(engine.mix(out.data(), params));
        benchmark::ClobberMemory();
        const double seconds = thread_seconds() - start;
        timed_seconds += seconds;
        // Each iteration's thread time becomes its reported time, since the cases are registered
        // with manual time.
        state.SetIterationTime(seconds);
    }
    set_counters(state, timed_seconds, sources, frames);
}

// The reference: one stream, both ears, the sources' spectra summed in shared rings.
class uniform_partitioned_convolution {
public:
    // Bins are rounded up to a multiple of 8 for the ring stride: with an FFT size of 1024, 513
    // bins give a stride of 520. Each ring holds one stride per partition.
    uniform_partitioned_convolution(const spatial_setup& setup, int32_t frames, int32_t sources)
        : frames_(frames),
          n_(setup.fft_size),
          bins_(setup.fft_size / 2 + 1),
          stride_((bins_ + 7) / 8 * 8),
          partitions_(setup.partition_count),
          input_(make_aligned_f32(n_)),
          output_(make_aligned_f32(n_)),
          spectrum_(make_aligned_c32(stride_)),
          ring_left_(make_aligned_c32(stride_ * partitions_)),
          ring_right_(make_aligned_c32(stride_ * partitions_)),
          out_left_(make_aligned_f32(n_)),
          out_right_(make_aligned_f32(n_)),
          block_(make_aligned_f32(frames)) {
        // input_ is only ever written in its first frames_ samples and the forward transform is
        // out of place, so this zeroing leaves every transform zero-padded to n_.
        vector_zero_f32(input_.get(), n_);
        vector_zero_c32(ring_left_.get(), stride_ * partitions_);
        vector_zero_c32(ring_right_.get(), stride_ * partitions_);
        vector_zero_f32(out_left_.get(), n_);
        vector_zero_f32(out_right_.get(), n_);
        // Each source has its own copy, as each pair has its own interpolated filters.
        const int32_t length = n_ * partitions_;
        for (int32_t s = 0; s < sources; ++s) {
            // The first argument spreads 0 to 23 over the sources: 4 sources give 0, 6, 12 and 18.
            const int row = hrir_row((s * 24) / sources, 3, 1);
            filter_pair pair{make_aligned_c32(length), make_aligned_c32(length)};
            vector_copy_f32(reinterpret_cast<const float*>(setup.hrtf_left[row].get()),
                            reinterpret_cast<float*>(pair.left.get()), 2 * length);
            vector_copy_f32(reinterpret_cast<const float*>(setup.hrtf_right[row].get()),
                            reinterpret_cast<float*>(pair.right.get()), 2 * length);
            filters_.push_back(std::move(pair));
        }
        // Plans are made under the shared planner lock, as FFTW's planner must not run on two
        // threads at once.
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        forward_ = fftwf_plan_dft_r2c_1d(n_, input_.get(), fftw(spectrum_.get()), FFTW_ESTIMATE);
        // Planned on ring_left_ but executed on any slot of either ring; the stride keeps every
        // slot a multiple of 8 complex values from the aligned start. FFTW_DESTROY_INPUT lets the
        // inverse overwrite its slot, which is zeroed right after.
        inverse_ = fftwf_plan_dft_c2r_1d(n_, fftw(ring_left_.get()), output_.get(),
                                         FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    ~uniform_partitioned_convolution() {
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
    }

    // Each source's block is transformed once, and its spectrum times partition j is added into
    // slot (slot_ + j) mod partitions_; with 3 partitions and slot_ = 1 the slots are 1, 2 and 0.
    // The current slot then holds this block's partition 0 plus earlier blocks' later partitions,
    // so one inverse per ear finishes the output.
    void process(const std::vector<std::vector<float>>& blocks, float* mix) {
        for (std::size_t s = 0; s < filters_.size(); ++s) {
            vector_copy_f32(blocks[s].data(), block_.get(), frames_);  // as the engine's queue
            vector_copy_f32(block_.get(), input_.get(), frames_);
            fftwf_execute_dft_r2c(forward_, input_.get(), fftw(spectrum_.get()));
            int32_t slot = slot_;
            for (int32_t j = 0; j < partitions_; ++j) {
                const std::size_t offset = static_cast<std::size_t>(j) * n_;
                const std::size_t ring = static_cast<std::size_t>(slot) * stride_;
                vector_add_product_c32(spectrum_.get(), filters_[s].left.get() + offset,
                                       ring_left_.get() + ring, bins_);
                vector_add_product_c32(spectrum_.get(), filters_[s].right.get() + offset,
                                       ring_right_.get() + ring, bins_);
                if (++slot == partitions_) slot = 0;
            }
        }
        const std::size_t current = static_cast<std::size_t>(slot_) * stride_;
        // FFTW's inverse is unnormalised, so the sum is scaled by 1/n_ as it is added into the
        // ear's output buffer.
        const float scale = 1.0f / static_cast<float>(n_);
        for (auto [ring, out] : {std::pair{ring_left_.get(), out_left_.get()},
                                 std::pair{ring_right_.get(), out_right_.get()}}) {
            fftwf_execute_dft_c2r(inverse_, fftw(ring + current), output_.get());
            vector_add_scaled_f32(output_.get(), scale, out, n_);
            // Cleared now because the very next block adds its last partition into this slot.
            vector_zero_c32(ring + current, stride_);
        }
        // The first frames_ samples of each ear go out planar, left then right.
        vector_copy_f32(out_left_.get(), mix, frames_);
        vector_copy_f32(out_right_.get(), mix + frames_, frames_);
        vector_shift_left_f32(out_left_.get(), frames_, n_);
        vector_shift_left_f32(out_right_.get(), frames_, n_);
        if (++slot_ == partitions_) slot_ = 0;
    }

private:
    static fftwf_complex* fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }
    struct filter_pair {
        aligned_c32 left, right;
    };

    int32_t frames_, n_, bins_, stride_, partitions_;
    int32_t slot_ = 0;
    aligned_f32 input_, output_;
    aligned_c32 spectrum_, ring_left_, ring_right_;
    aligned_f32 out_left_, out_right_, block_;
    std::vector<filter_pair> filters_;
    fftwf_plan forward_ = nullptr, inverse_ = nullptr;
};

// The same setup and blocks as the engine case, with no push step, so only the convolution is
// measured.
void reference_mix(benchmark::State& state, int32_t quality, int32_t frames, int32_t sources) {
    const spatial_setup& setup = setup_for(frames, quality);
    uniform_partitioned_convolution reference(setup, frames, sources);
    const auto blocks = noise_blocks(sources, frames);
    std::vector<float> out(2 * frames);
    // Warm-up calls fill the rings and output tails before timing starts.
    for (int warm_up = 0; warm_up < 4; ++warm_up) reference.process(blocks, out.data());
    double timed_seconds = 0.0;
    for (auto _ : state) {
        const double start = thread_seconds();
        reference.process(blocks, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double seconds = thread_seconds() - start;
        timed_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    set_counters(state, timed_seconds, sources, frames);
}

// One pair's filters rebuilt from eight corners (reverb on, off-grid in every dimension).
void filter_rebuild(benchmark::State& state, int32_t quality) {
    const spatial_setup& setup = setup_for(480, quality);
    hrtf_renderer renderer(&setup, 480);
    source_entry entry(1, 1, 480, setup.fft_size, setup.partition_count);
    entry.azimuth = 100;
    entry.elevation = 10;
    entry.distance = 250;
    for (auto _ : state) {
        // Set again every pass so each call treats the source as moved.
        entry.position_changed = true;
        renderer.update_source_filters(entry, true);
        benchmark::DoNotOptimize(entry.filter_left);
        benchmark::ClobberMemory();
    }
}

// Resident pages are the second field of /proc/self/statm, converted to bytes with the page size;
// 0 when the file cannot be opened or read.
long resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
    return pages_resident * sysconf(_SC_PAGESIZE);
}

// Times construction only; destruction runs with the timer paused. Three iterations, and the
// counter keeps the last one's growth in resident memory, in MiB.
void library_creation(benchmark::State& state, int32_t quality) {
    vlm_logger::get_logger()->set_enabled(false);  // the strict constructor logs the missing server
    const library_configuration configuration{48000, 480, 2, false, quality};
    double resident_mib = 0.0;
    for (auto _ : state) {
        const long before = resident_bytes();
        auto created =
            std::make_unique<library>(nullptr, nullptr, configuration, library_mode::strict);
        // Memory freed by the previous iteration may be reused, so this growth can be below the
        // library's full footprint.
        resident_mib = static_cast<double>(resident_bytes() - before) / (1024.0 * 1024.0);
        state.PauseTiming();
        created.reset();
        state.ResumeTiming();
    }
    vlm_logger::get_logger()->set_enabled(true);
    state.counters["resident_MiB"] = resident_mib;
}

// Registered grouped by frames, then quality, so setup_for reuses one setup per group: 2 × 3 × 4
// source counts × 2 = 48 mix cases, a rebuild case for qualities 1 and 5 at 480 frames, then 5
// creation cases.
void register_all() {
    for (int32_t frames : {480, 960}) {
        for (int32_t quality : {1, 3, 5}) {
            for (int32_t sources : {1, 4, 16, 64}) {
                char arguments[64];
                std::snprintf(arguments, sizeof arguments, "q:%d/frames:%d/sources:%d", quality,
                              frames, sources);
                // Manual time: the reported time is the sum of the thread times passed to
                // SetIterationTime.
                benchmark::RegisterBenchmark((std::string("mix3d/engine/") + arguments).c_str(),
                                             engine_mix, quality, frames, sources)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((std::string("mix3d/plain/") + arguments).c_str(),
                                             reference_mix, quality, frames, sources)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
            if (frames == 480 && (quality == 1 || quality == 5)) {
                benchmark::RegisterBenchmark(
                    ("filter_rebuild/engine/q:" + std::to_string(quality)).c_str(), filter_rebuild,
                    quality)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    for (int32_t quality = 1; quality <= 5; ++quality) {
        benchmark::RegisterBenchmark(
            ("library_creation/strict/q:" + std::to_string(quality)).c_str(), library_creation,
            quality)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

}  // namespace
}  // namespace velmora

// Cases are registered at run time rather than by macro, so this must come before the run.
int main(int argc, char** argv) {
    velmora::register_all();
    return velmora::bench::run_with_ratios(argc, argv);
}
