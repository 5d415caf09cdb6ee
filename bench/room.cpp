// A spatial room per buffer period: n regular participants at 48 kHz with 480 frames, every one
// talking (a speech-like signal through standard noise suppression, gain control and equaliser)
// and listening on headphones with 3D mixing on, at spatial quality 1, 3 and 5.
//
// room_listeners/library/<n>/<q> runs whole periods through the C interface; its time is the
// listeners' side (all output calls). The counters give each side's share of one core in real
// time (time per period / 10 ms): talkers_core_pct (all input calls), listeners_core_pct and
// total_core_pct.
//
// room_quiet/<others>/<n>/<q> is the same room with one member talking and the others silent:
// pushing silence (others = silence) or pushing nothing (others = pausing), as talkers with
// discontinuous transmission do. Its time is the whole period (all input and output calls), once
// the pausing talkers' tails have played out.
//
// room_listeners/plain/<n>/<q> is the bare mesh the listeners' side is measured against: one
// stream of uniformly partitioned convolution over FFTW with the renderer's filter length and
// partition size, filters held as half spectra per pair, each talker's block transformed once
// per period, one complex multiply-add per partition per ear per pair and one inverse transform
// per ear per listener.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "conference_room.h"
#include "core/library.h"
#include "dsp/aligned_buffer.h"
#include "dsp/fft_planner_lock.h"
#include "ratio_reporter.h"
#include "spatial/hrir_tables.h"
#include "spatial/source_entry.h"
#include "spatial/spatial_setup.h"

namespace velmora {
namespace {

using bench::conference;
using bench::room_frames;

constexpr double period_seconds = 0.01;  // 480 frames at 48 kHz

// One library at a time, kept across the cases of a quality (they are registered grouped by
// quality), and the room of the current case, kept across the runs the framework makes of it:
// making the HRTF set of a library and seating a room cost far more than a smoke run of a case.
class room_cache {
public:
    vlm_handle library_for(int quality) {
        if (!library_ || quality_ != quality) {
            room_.reset();
            library_.reset();
            vlm_enable_logging(false);
            library_.reset(bench::create_library(quality));
            quality_ = quality;
        }
        return library_.get();
    }
    // kind: what the room's periods have been (0 everyone talking, 1 one talking and the others
    // pushing silence, 2 one talking and the others pausing); another kind seats it afresh.
    conference& room_for(int participants, int quality, int kind = 0) {
        if (!room_ || participants_ != participants || quality_ != quality || kind_ != kind) {
            room_.reset();
            const bench::conference_options options{quality, true, true, true};
            vlm_handle library = library_for(quality);
            room_ = std::make_unique<conference>(library, participants, options);
            participants_ = participants;
            // The first periods build every pair's filters and bring the buffers into memory.
            for (int warm_up = 0; warm_up < 4; ++warm_up) room_->period();
            kind_ = kind;
            // Long enough for every tail of the silent talkers to play out.
            for (int quiet = 0; kind != 0 && quiet < 50; ++quiet) {
                room_->talk_alone(0, kind == 2);
                room_->listen();
            }
        }
        return *room_;
    }

private:
    struct destroyer {
        void operator()(void* handle) const { vlm_destroy_library(handle); }
    };
    // Declared before the room, so destroyed after it.
    std::unique_ptr<void, destroyer> library_;
    int quality_ = 0;
    std::unique_ptr<conference> room_;
    int participants_ = 0;
    int kind_ = 0;
};

room_cache& cache() {
    static room_cache instance;
    return instance;
}

const spatial_setup& setup_of(vlm_handle handle) {
    return static_cast<const library*>(handle)->processing().spatial;
}

double percent_of_period(double seconds, benchmark::IterationCount periods) {
    return periods == 0 ? 0.0 : 100.0 * seconds / (static_cast<double>(periods) * period_seconds);
}

void library_room(benchmark::State& state, int participants, int quality) {
    conference& room = cache().room_for(participants, quality);
    using clock = std::chrono::steady_clock;
    double talkers_seconds = 0.0;
    double listeners_seconds = 0.0;
    for (auto _ : state) {
        const auto start = clock::now();
        room.talk();
        const auto talked = clock::now();
        room.listen();
        const auto listened = clock::now();
        benchmark::DoNotOptimize(room.out.data());
        const double listening = std::chrono::duration<double>(listened - talked).count();
        talkers_seconds += std::chrono::duration<double>(talked - start).count();
        listeners_seconds += listening;
        state.SetIterationTime(listening);
    }
    state.counters["talkers_core_pct"] = percent_of_period(talkers_seconds, state.iterations());
    state.counters["listeners_core_pct"] = percent_of_period(listeners_seconds, state.iterations());
    state.counters["total_core_pct"] =
        percent_of_period(talkers_seconds + listeners_seconds, state.iterations());
}

void quiet_room(benchmark::State& state, int participants, int quality, bool others_pause) {
    conference& room = cache().room_for(participants, quality, others_pause ? 2 : 1);
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = clock::now();
        room.talk_alone(0, others_pause);
        room.listen();
        const auto end = clock::now();
        benchmark::DoNotOptimize(room.out.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// Every listener hears every other member through a pair of partitioned filters.
class convolution_mesh {
public:
    convolution_mesh(const spatial_setup& setup, int32_t members)
        : members_(members),
          n_(setup.fft_size),
          bins_(setup.fft_size / 2 + 1),
          stride_(filter_partition_stride(setup.fft_size)),
          partitions_(setup.partition_count),
          input_(make_aligned_f32(n_)),
          output_(make_aligned_f32(n_)) {
        vector_zero_f32(input_.get(), n_);
        const int32_t filter_length = stride_ * partitions_;
        for (int32_t talker = 0; talker < members_; ++talker) {
            spectra_.push_back(make_aligned_c32(stride_));
        }
        for (int32_t listener = 0; listener < members_; ++listener) {
            listener_state state{make_aligned_c32(filter_length), make_aligned_c32(filter_length),
                                 make_aligned_f32(n_), make_aligned_f32(n_)};
            vector_zero_c32(state.ring_left.get(), filter_length);
            vector_zero_c32(state.ring_right.get(), filter_length);
            vector_zero_f32(state.out_left.get(), n_);
            vector_zero_f32(state.out_right.get(), n_);
            listeners_.push_back(std::move(state));
            // Each pair has filters of its own, as each pair's are interpolated for its place.
            for (int32_t talker = 0; talker < members_; ++talker) {
                if (talker == listener) continue;
                const int row =
                    hrir_row(((talker - listener + members_) % members_ * 24) / members_, 3, 1);
                filter_pair pair{make_aligned_c32(filter_length), make_aligned_c32(filter_length)};
                for (int32_t j = 0; j < partitions_; ++j) {
                    vector_copy_f32(
                        reinterpret_cast<const float*>(setup.hrtf_left[row].get() + j * n_),
                        reinterpret_cast<float*>(pair.left.get() + j * stride_), 2 * bins_);
                    vector_copy_f32(
                        reinterpret_cast<const float*>(setup.hrtf_right[row].get() + j * n_),
                        reinterpret_cast<float*>(pair.right.get() + j * stride_), 2 * bins_);
                }
                filters_.push_back(std::move(pair));
            }
        }
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        forward_ = fftwf_plan_dft_r2c_1d(n_, input_.get(), fftw(spectra_[0].get()), FFTW_ESTIMATE);
        inverse_ = fftwf_plan_dft_c2r_1d(n_, fftw(listeners_[0].ring_left.get()), output_.get(),
                                         FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    ~convolution_mesh() {
        std::lock_guard<std::mutex> planner(fftw_planner_mutex());
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
    }
    convolution_mesh(const convolution_mesh&) = delete;
    convolution_mesh& operator=(const convolution_mesh&) = delete;

    // blocks[t] is talker t's block of frames values; mix receives each listener's planar stereo
    // block in turn (2 x frames values).
    void process(const std::vector<const float*>& blocks, int32_t frames, float* mix) {
        for (int32_t talker = 0; talker < members_; ++talker) {
            vector_copy_f32(blocks[talker], input_.get(), frames);  // the rest stays zero
            fftwf_execute_dft_r2c(forward_, input_.get(), fftw(spectra_[talker].get()));
        }
        const std::size_t current = static_cast<std::size_t>(slot_) * stride_;
        const float scale = 1.0f / static_cast<float>(n_);
        std::size_t pair = 0;
        for (int32_t listener = 0; listener < members_; ++listener) {
            listener_state& state = listeners_[listener];
            for (int32_t talker = 0; talker < members_; ++talker) {
                if (talker == listener) continue;
                const filter_pair& filter = filters_[pair++];
                int32_t slot = slot_;
                for (int32_t j = 0; j < partitions_; ++j) {
                    const std::size_t offset = static_cast<std::size_t>(j) * stride_;
                    const std::size_t ring = static_cast<std::size_t>(slot) * stride_;
                    vector_add_product_c32(spectra_[talker].get(), filter.left.get() + offset,
                                           state.ring_left.get() + ring, bins_);
                    vector_add_product_c32(spectra_[talker].get(), filter.right.get() + offset,
                                           state.ring_right.get() + ring, bins_);
                    if (++slot == partitions_) slot = 0;
                }
            }
            for (auto [ring, out] : {std::pair{state.ring_left.get(), state.out_left.get()},
                                     std::pair{state.ring_right.get(), state.out_right.get()}}) {
                fftwf_execute_dft_c2r(inverse_, fftw(ring + current), output_.get());
                vector_add_scaled_f32(output_.get(), scale, out, n_);
                vector_zero_c32(ring + current, stride_);
            }
            vector_copy_f32(state.out_left.get(), mix, frames);
            vector_copy_f32(state.out_right.get(), mix + frames, frames);
            vector_shift_left_f32(state.out_left.get(), frames, n_);
            vector_shift_left_f32(state.out_right.get(), frames, n_);
        }
        if (++slot_ == partitions_) slot_ = 0;
    }

private:
    static fftwf_complex* fftw(complex_f32* p) { return reinterpret_cast<fftwf_complex*>(p); }
    struct filter_pair {
        aligned_c32 left, right;
    };
    struct listener_state {
        aligned_c32 ring_left, ring_right;
        aligned_f32 out_left, out_right;
    };

    int32_t members_, n_, bins_, stride_, partitions_;
    int32_t slot_ = 0;
    aligned_f32 input_, output_;
    std::vector<aligned_c32> spectra_;
    std::vector<filter_pair> filters_;  // listener by listener, talkers in order, self left out
    std::vector<listener_state> listeners_;
    fftwf_plan forward_ = nullptr, inverse_ = nullptr;
};

// The mesh of the current case, kept across the runs the framework makes of it.
struct plain_mesh {
    plain_mesh(const spatial_setup& setup, int members)
        : signal(bench::speech_like_signal(static_cast<size_t>(room_frames) * members, 100)),
          mesh(setup, members),
          mix(2 * room_frames) {
        for (int talker = 0; talker < members; ++talker)
            blocks.push_back(signal.data() + talker * room_frames);
        for (int warm_up = 0; warm_up < 4; ++warm_up) mesh.process(blocks, room_frames, mix.data());
    }
    std::vector<float> signal;
    std::vector<const float*> blocks;
    convolution_mesh mesh;
    std::vector<float> mix;
};

plain_mesh& plain_mesh_for(int participants, int quality) {
    static std::unique_ptr<plain_mesh> current;
    static int current_participants = 0, current_quality = 0;
    if (!current || current_participants != participants || current_quality != quality) {
        current.reset();
        current =
            std::make_unique<plain_mesh>(setup_of(cache().library_for(quality)), participants);
        current_participants = participants;
        current_quality = quality;
    }
    return *current;
}

void plain_room(benchmark::State& state, int participants, int quality) {
    plain_mesh& plain = plain_mesh_for(participants, quality);
    // The clock is read around the loop only, so the reference carries no timing cost.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        plain.mesh.process(plain.blocks, room_frames, plain.mix.data());
        benchmark::DoNotOptimize(plain.mix.data());
        benchmark::ClobberMemory();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["listeners_core_pct"] = percent_of_period(seconds, state.iterations());
}

void register_all() {
    for (int quality : {1, 3, 5}) {
        for (int participants : {2, 4, 8, 16, 32}) {
            char arguments[32];
            std::snprintf(arguments, sizeof arguments, "/%d/%d", participants, quality);
            benchmark::RegisterBenchmark(
                (std::string("room_listeners/library") + arguments).c_str(), library_room,
                participants, quality)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string("room_listeners/plain") + arguments).c_str(),
                                         plain_room, participants, quality)
                ->Unit(benchmark::kMicrosecond);
        }
        for (int participants : {8, 32}) {
            for (const bool others_pause : {false, true}) {
                char name[64];
                std::snprintf(name, sizeof name, "room_quiet/%s/%d/%d",
                              others_pause ? "pausing" : "silence", participants, quality);
                benchmark::RegisterBenchmark(name, quiet_room, participants, quality, others_pause)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    velmora::register_all();
    return velmora::bench::run_with_ratios(argc, argv);
}
