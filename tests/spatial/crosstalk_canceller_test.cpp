// The loudspeaker crosstalk canceller: the centre split, re-blocking, filtering and centre path.
#include "spatial/crosstalk_canceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "prepared_speaker_setup.h"
#include "support/counting_allocator.h"

namespace velmora {
namespace {

using testing::prepared_speaker_setup;
using testing::synthetic_speaker_tables;

// The canceller re-blocks whatever each call delivers into internal blocks of this many frames;
// the split and silent-call tables below treat it as 1024.
constexpr int block = crosstalk_canceller::block_frames;
// Half an internal block (512 frames at 1024) is the delay the centre split adds; the full
// processed stream later lags the input by three of these, 1536 frames.
constexpr int split_delay = block / 2;

// Seeded, so every run and both canceller instances in a comparison see the same uniform noise in
// [-amplitude, amplitude).
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) v = value(generator);
    return x;
}

// Sample t of x delayed by `delay`, or zero before the signal starts or after it ends, so expected
// outputs during start-up are silence.
float delayed(const std::vector<float>& x, long t, long delay) {
    const long i = t - delay;
    return i >= 0 && i < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0f;
}

// Runs the centre split over two whole channels, one 1024-frame block at a time, and returns the
// left side, right side and centre streams.
struct split_streams {
    std::vector<float> left, right, centre;
};
// Feeds only whole blocks, so a trailing partial block would be dropped. The buffer is planar,
// left block then right, and split_centre rewrites it in place with the two sides; the centre is
// read back afterwards from split_centre_output.
split_streams split(const std::vector<float>& left, const std::vector<float>& right) {
    prepared_speaker_setup prepared;
    crosstalk_canceller canceller(block, prepared.setup);
    split_streams out;
    std::vector<float> stereo(2 * block);
    for (std::size_t start = 0; start + block <= left.size(); start += block) {
        std::copy_n(left.begin() + start, block, stereo.begin());
        std::copy_n(right.begin() + start, block, stereo.begin() + block);
        canceller.split_centre(stereo.data());
        out.left.insert(out.left.end(), stereo.begin(), stereo.begin() + block);
        out.right.insert(out.right.end(), stereo.begin() + block, stereo.end());
        const float* centre = canceller.split_centre_output();
        out.centre.insert(out.centre.end(), centre, centre + block);
    }
    return out;
}

TEST(centre_split, identical_channels_give_zero_sides_and_the_delayed_centre) {
    const std::vector<float> x = noise(8 * block, 11);
    const split_streams out = split(x, x);
    // With equal channels nothing is left for the sides, so exact zeros are required, not a
    // tolerance.
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(out.right.begin(), out.right.end(), [](float v) { return v == 0.0f; }));
    float worst = 0.0f;
    for (std::size_t t = 0; t < out.centre.size(); ++t) {
        // Each centre sample must match the input half a block earlier, e.g. centre sample 600
        // against x[88].
        worst = std::max(worst,
                         std::fabs(out.centre[t] - delayed(x, static_cast<long>(t), split_delay)));
    }
    EXPECT_LT(worst, 1e-5f) << "seed 11";
}

TEST(centre_split, side_plus_centre_rebuilds_each_channel_delayed_by_half_a_block) {
    // Correlated channels, so that every case of the per-bin rule occurs.
    const std::vector<float> common = noise(8 * block, 21);
    const std::vector<float> a = noise(8 * block, 22, 0.2f);
    // Left is common + a and right is 0.5·common − a, so the channels share some content but
    // neither equals the other.
    std::vector<float> left(common), right(common);
    for (std::size_t t = 0; t < left.size(); ++t) {
        left[t] += a[t];
        right[t] = 0.5f * right[t] - a[t];
    }
    const split_streams out = split(left, right);
    float worst_left = 0.0f, worst_right = 0.0f, side_level = 0.0f;
    for (std::size_t t = 0; t < out.centre.size(); ++t) {
        const long time = static_cast<long>(t);
        // The rebuild holds sample by sample: side plus centre gives back each input, both shifted
        // by split_delay.
        worst_left = std::max(
            worst_left, std::fabs(out.left[t] + out.centre[t] - delayed(left, time, split_delay)));
        worst_right = std::max(worst_right, std::fabs(out.right[t] + out.centre[t] -
                                                      delayed(right, time, split_delay)));
        side_level = std::max(side_level, std::fabs(out.left[t]));
    }
    EXPECT_LT(worst_left, 1e-5f) << "seeds 21, 22";
    EXPECT_LT(worst_right, 1e-5f) << "seeds 21, 22";
    // Guards against a split that passes everything as centre, which would also satisfy the
    // rebuild checks above.
    EXPECT_GT(side_level, 0.05f);  // the split really split
}

// The host-side output of `calls` calls, each of `frames` frames of the two channels.
std::vector<std::vector<float>> run(crosstalk_canceller& canceller, int frames, int calls,
                                    const std::vector<float>& left, const std::vector<float>& right,
                                    int half_span_deg = 15) {
    // Each call's buffer is copied into `outputs`, because the same buffer is overwritten in place
    // on the next call.
    std::vector<std::vector<float>> outputs;
    std::vector<float> buffer(2 * frames);
    for (int call = 0; call < calls; ++call) {
        const std::size_t start = static_cast<std::size_t>(call) * frames;
        std::copy_n(left.begin() + start, frames, buffer.begin());
        std::copy_n(right.begin() + start, frames, buffer.begin() + frames);
        // In place, as the listener chain does.
        canceller.process(buffer.data(), buffer.data(), half_span_deg);
        outputs.push_back(buffer);
    }
    return outputs;
}

// Calls (1-based) that must return silence because no whole output block is waiting.
std::set<int> silent_calls(int frames) {
    // The silent calls times frames per call give the extra start-up lag: 3 × 480 = 1440, 1 × 512
    // and 1 × 960, and none at 1024, matching the lag cases below.
    switch (frames) {
        case 480: return {1, 2, 3};
        case 512:
        case 960: return {1};
        default: return {};
    }
}

TEST(crosstalk_canceller, is_silent_exactly_while_no_processed_block_is_waiting) {
    synthetic_speaker_tables tables;  // direct paths a unit impulse, no cross paths
    tables.set_in_every_row(1, 0, 1.0f);
    tables.set_in_every_row(4, 0, 1.0f);
    prepared_speaker_setup prepared(tables);
    for (int frames : {480, 512, 960, 1024}) {
        SCOPED_TRACE(::testing::Message() << "frames " << frames);
        // A fresh canceller per frame size, so the start-up silence is measured from construction
        // each time.
        crosstalk_canceller canceller(frames, prepared.setup);
        const int calls = 64;
        const auto left = noise(static_cast<std::size_t>(calls) * frames, 31);
        const auto right = noise(static_cast<std::size_t>(calls) * frames, 32);
        const auto outputs = run(canceller, frames, calls, left, right);
        const std::set<int> silent = silent_calls(frames);
        long delivered = 0;  // frames of processed output handed out so far
        for (int call = 1; call <= calls; ++call) {
            const auto& out = outputs[static_cast<std::size_t>(call - 1)];
            const bool all_zero =
                std::all_of(out.begin(), out.end(), [](float v) { return v == 0; });
            if (silent.count(call) != 0) {
                EXPECT_TRUE(all_zero) << "call " << call;
                continue;
            }
            // Counts only calls that hand out processed audio. At 480 frames, call 4 brings
            // `delivered` to 480, not yet past 512, so it is not checked; call 5 reaches 960 and
            // must carry sound.
            delivered += frames;
            // Output frames before the split's delay carry no input yet; any later frame does.
            if (delivered > split_delay) {
                EXPECT_FALSE(all_zero) << "call " << call;
            }
        }
    }
}

// The fixture's filters are used here, and equal channels come out only as the centre, scaled by
// 1.3225.
TEST(crosstalk_canceller, passes_identical_channels_as_the_scaled_centre_a_block_and_a_half_late) {
    prepared_speaker_setup prepared;
    for (int frames : {480, 1024}) {
        SCOPED_TRACE(::testing::Message() << "frames " << frames);
        crosstalk_canceller canceller(frames, prepared.setup);
        const int calls = 40;
        const auto x = noise(static_cast<std::size_t>(calls) * frames, 41);
        const auto outputs = run(canceller, frames, calls, x, x);
        const std::set<int> silent = silent_calls(frames);
        // Starts counting at the first call that is not silent, so the start-up silence does not
        // enter the expected delay.
        long stream = 0;  // position in the processed stream, which lags the input by 1536
        float worst = 0.0f;
        for (int call = 1; call <= calls; ++call) {
            const auto& out = outputs[static_cast<std::size_t>(call - 1)];
            if (silent.count(call) != 0) continue;
            for (int i = 0; i < frames; ++i, ++stream) {
                // Both feeds must be bit-identical, since the centre path feeds the same samples
                // to each side.
                ASSERT_EQ(out[i], out[frames + i]) << "call " << call << " frame " << i;
                worst = std::max(worst,
                                 std::fabs(out[i] - 1.3225f * delayed(x, stream, 3 * split_delay)));
            }
        }
        EXPECT_LT(worst, 1e-5f) << "seed 41";
    }
}

TEST(crosstalk_canceller, lags_by_a_fixed_number_of_calls_from_the_first_call_on) {
    // Identical channels pass as the scaled centre, 1536 frames late, behind the calls of silence
    // the output starts with; a block dropped mid-stream would break the fixed lag.
    struct lag_case {
        int frames;
        long silent_frames;
    };
    prepared_speaker_setup prepared;
    // At 1000 frames, not a divisor of 1024, two calls of silence (2000 frames) precede output,
    // and the lag stays fixed from then on.
    for (const lag_case c : {lag_case{480, 1440}, lag_case{512, 512}, lag_case{960, 960},
                             lag_case{1024, 0}, lag_case{1000, 2000}}) {
        SCOPED_TRACE(::testing::Message() << "frames " << c.frames);
        crosstalk_canceller canceller(c.frames, prepared.setup);
        const int calls = 80;
        const auto x = noise(static_cast<std::size_t>(calls) * c.frames, 43);
        const auto outputs = run(canceller, c.frames, calls, x, x);
        float worst = 0.0f;
        for (int call = 0; call < calls; ++call) {
            const auto& out = outputs[static_cast<std::size_t>(call)];
            for (int i = 0; i < c.frames; ++i) {
                // Time is counted from the very first call, silent ones included, so the expected
                // delay is 1536 plus the silent frames.
                const long t = static_cast<long>(call) * c.frames + i;
                worst = std::max(
                    worst,
                    std::fabs(out[i] - 1.3225f * delayed(x, t, 3 * split_delay + c.silent_frames)));
            }
        }
        EXPECT_LT(worst, 1e-5f) << "seed 43";
    }
}

// Four different random filters in every row, so that a swapped path or row shows.
synthetic_speaker_tables random_speaker_tables(unsigned first_seed) {
    synthetic_speaker_tables tables;
    // Table t gets seed first_seed + t, so random_speaker_tables(60) uses seeds 60 to 63.
    for (unsigned t = 0; t < 4; ++t) tables.taps[t] = noise(tables.taps[t].size(), first_seed + t);
    return tables;
}

TEST(crosstalk_canceller, reset_returns_to_the_state_after_construction) {
    prepared_speaker_setup prepared(random_speaker_tables(70));
    for (int frames : {480, 960, 1024}) {
        SCOPED_TRACE(::testing::Message() << "frames " << frames);
        const int calls = 12;
        const auto left = noise(static_cast<std::size_t>(calls) * frames, 81);
        const auto right = noise(static_cast<std::size_t>(calls) * frames, 82);
        // A canceller given unrelated audio first, so any state that reset leaves behind would
        // change its later output.
        crosstalk_canceller used(frames, prepared.setup);
        // Stops part-way through a block, with both FIFOs, the tails and the centre holding audio.
        const std::size_t held = static_cast<std::size_t>(7 * frames);
        run(used, frames, 7, noise(held, 83), noise(held, 84));
        used.reset();
        crosstalk_canceller fresh(frames, prepared.setup);
        // Outputs must match exactly, float for float, not within a tolerance.
        EXPECT_EQ(run(used, frames, calls, left, right), run(fresh, frames, calls, left, right));
    }
}

TEST(crosstalk_canceller, gives_opposite_phase_impulses_the_filter_differences_of_the_row) {
    const synthetic_speaker_tables tables = random_speaker_tables(60);
    prepared_speaker_setup prepared(tables);
    // The half span selects the filter row, here a middle row and the first and last ones.
    for (int row : {15, 0, 89}) {
        SCOPED_TRACE(::testing::Message() << "half span " << row);
        crosstalk_canceller canceller(block, prepared.setup);
        const int calls = 5;
        const long at = 100;
        // Equal and opposite impulses leave no centre, so only the side paths through the four
        // filters reach the output.
        std::vector<float> left(calls * block), right(calls * block);
        left[at] = 1.0f;
        right[at] = -1.0f;
        const auto outputs = run(canceller, block, calls, left, right, row);
        // Each table holds one filter of speaker_filter_taps taps per row, so the row's filters
        // start at row × speaker_filter_taps.
        const std::size_t first = static_cast<std::size_t>(row) * speaker_filter_taps;
        const float* t1 = tables.taps[0].data() + first;
        const float* t2 = tables.taps[1].data() + first;
        const float* t3 = tables.taps[2].data() + first;
        const float* t4 = tables.taps[3].data() + first;
        float worst = 0.0f;
        for (long t = 0; t < calls * block; ++t) {
            // With 1024-frame calls the side response is expected after split_delay only: filter
            // tap 0 lands at frame 100 + 512 = 612.
            const long tap = t - at - split_delay;
            // Outside the filter length, both feeds must be zero.
            const bool inside = tap >= 0 && tap < speaker_filter_taps;
            // The left feed takes the right side through T3, the right feed the left side through
            // T2.
            const float expected_left = inside ? 1.08f * (t1[tap] - t3[tap]) : 0.0f;
            const float expected_right = inside ? 1.08f * (t2[tap] - t4[tap]) : 0.0f;
            const auto& out = outputs[static_cast<std::size_t>(t / block)];
            worst = std::max(worst, std::fabs(out[t % block] - expected_left));
            worst = std::max(worst, std::fabs(out[block + t % block] - expected_right));
        }
        EXPECT_LT(worst, 1e-5f) << "seeds 60 to 63";
    }
}

TEST(crosstalk_canceller, refuses_bad_construction_and_allocates_nothing_per_call) {
    // A setup that has not been prepared is refused at construction.
    const spatial_setup unprepared(480, 1);
    EXPECT_THROW(crosstalk_canceller(480, unprepared), std::invalid_argument);
    prepared_speaker_setup prepared;
    // Zero, negative, and block sizes above the internal block (1025) are refused.
    for (int frames : {0, -480, 1025}) {
        EXPECT_THROW(crosstalk_canceller(frames, prepared.setup), std::invalid_argument);
    }

    crosstalk_canceller canceller(480, prepared.setup);
    std::vector<float> buffer = noise(2 * 480, 51);
    // Counting starts after construction, so only allocations made inside process are caught;
    // twenty in-place calls must add none.
    const std::size_t before = velmora_test::allocation_count();
    for (int call = 0; call < 20; ++call) canceller.process(buffer.data(), buffer.data(), 15);
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

}  // namespace
}  // namespace velmora
