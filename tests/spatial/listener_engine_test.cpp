/*
 * Drives a listener_engine built over a 480-frame, quality 1 spatial_setup with 3D mixing off, and
 * checks how blocks pushed per source are queued and then taken by mix. Sources are added with a
 * channel count and fed planar blocks through push_frame. Each mix call takes at most one block
 * per source, oldest first, writes two planar output channels and returns the frame count, or 0
 * when nothing was queued. Removing, clearing and re-adding sources, queue overflow and failed
 * node allocations are exercised; the replaced global nothrow new lets a test make those
 * allocations fail.
 */
#include "spatial/listener_engine.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "spatial/spatial_setup.h"

// Lets a test make the engine's nothrow allocations fail (the queue nodes come from there).
static std::atomic<bool> fail_nothrow_new{false};

// Replaces the global nothrow operator new for the whole test binary. While the flag is set, every
// nothrow request returns null. Otherwise the request is forwarded to the throwing form, and any
// exception becomes null, as the nothrow contract requires.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (fail_nothrow_new.load()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace velmora {
namespace {

constexpr int32_t frames = 480;

class listener_engine_test : public testing::Test {
protected:
    listener_engine_test() : setup_(480, 1) {}

    // A planar block of `channels` x frames samples, every sample of channel c = value + c.
    static std::vector<float> block(float value, int32_t channels = 1) {
        std::vector<float> samples(static_cast<size_t>(channels * frames));
        for (int32_t c = 0; c < channels; ++c) {
            // Channel c starts at value + c and rises by 1e-4 per frame, so sample 0 of channel c
            // is exactly value + c, which is what the tests compare against; for example,
            // block(3.0f, 2)[frames] is 4.0f.
            for (int32_t i = 0; i < frames; ++i) samples[c * frames + i] = value + c + i * 1e-4f;
        }
        return samples;
    }

    std::vector<float> mix(int32_t expected_result = frames) {
        // Prefilled with 123 so that any output sample a mix leaves untouched fails the
        // comparisons; even a mix that returns 0 must write zeros.
        std::vector<float> out(2 * frames, 123.0f);
        EXPECT_EQ(engine_.mix(out.data(), params_), expected_result);
        return out;
    }

    const listener_params params_;  // 3D mixing off
    spatial_setup setup_;
    // setup_ is declared before engine_, so it is constructed first, and its address is valid when
    // the engine takes it.
    listener_engine engine_{&setup_, frames};
};

TEST_F(listener_engine_test, an_engine_without_blocks_mixes_silence) {
    // With no source at all, mix reports 0 frames; a source whose queue is empty gives the same
    // result.
    EXPECT_EQ(engine_.mix(std::vector<float>(2 * frames).data(), params_), 0);
    engine_.add_source(7, 1);
    const auto out = mix(0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(listener_engine_test, plain_mix_gains_are_bit_exact) {
    engine_.add_source(1, 1);
    engine_.add_source(2, 2);
    const auto mono = block(0.3f);
    const auto stereo = block(0.1f, 2);
    ASSERT_EQ(engine_.push_frame(1, mono.data(), 1.0f), 1);
    ASSERT_EQ(engine_.push_frame(2, stereo.data(), 1.0f), 1);
    const auto out = mix();
    for (int32_t i = 0; i < frames; ++i) {
        // A mono source reaches each side scaled by 0.70710677f. The exact comparison requires the
        // engine to use that same float gain and a single addition per sample.
        const float side = mono[i] * 0.70710677f;
        ASSERT_EQ(out[i], side + stereo[i]) << i;
        ASSERT_EQ(out[frames + i], side + stereo[frames + i]) << i;
    }
}

TEST_F(listener_engine_test, push_copies_exactly_or_scales_by_the_gain) {
    engine_.add_source(1, 2);
    const auto samples = block(0.5f, 2);
    engine_.push_frame(1, samples.data(), 1.0f);
    engine_.push_frame(1, samples.data(), 0.25f);
    const auto first = mix();
    const auto second = mix();
    for (int32_t i = 0; i < 2 * frames; ++i) {
        ASSERT_EQ(first[i], samples[i]);
        ASSERT_EQ(second[i], samples[i] * 0.25f);
    }
    // An unknown id is reported through push_frame's return value, and nothing is queued.
    EXPECT_EQ(engine_.push_frame(99, samples.data(), 1.0f), listener_engine::push_no_source);
}

TEST_F(listener_engine_test, each_mix_takes_one_block_per_source_oldest_first) {
    engine_.add_source(1, 2);
    engine_.add_source(2, 2);
    for (float v : {1.0f, 2.0f, 3.0f}) engine_.push_frame(1, block(v, 2).data(), 1.0f);
    engine_.push_frame(2, block(10.0f, 2).data(), 1.0f);
    // First mix: channel 0 of block(1) plus block(10) gives 11. The second mix has only source 1's
    // block(2). The third has block(3), whose channel 1 starts at 3 + 1 = 4. After that, both
    // queues are empty.
    EXPECT_FLOAT_EQ(mix()[0], 11.0f);
    EXPECT_FLOAT_EQ(mix()[0], 2.0f);
    EXPECT_FLOAT_EQ(mix()[frames], 4.0f);
    mix(0);
}

TEST_F(listener_engine_test, removed_sources_are_gone_at_once) {
    engine_.add_source(1, 1);
    engine_.add_source(2, 1);
    engine_.add_source(3, 1);
    for (int32_t id : {1, 2, 3}) engine_.push_frame(id, block(1.0f).data(), 1.0f);
    engine_.remove_source(1);
    engine_.remove_source(3);
    EXPECT_FALSE(engine_.has_source(1));
    // Removal takes effect immediately, not at the next mix, so only source 2's entry remains.
    EXPECT_EQ(engine_.entry_count(), 1);
    const auto out = mix();
    EXPECT_EQ(out[0], block(1.0f)[0] * 0.70710677f);
    EXPECT_EQ(engine_.entry_count(), 1);
}

TEST_F(listener_engine_test, a_source_that_rejoins_is_not_shadowed) {
    engine_.add_source(5, 1);
    engine_.set_source_azimuth(5, -60);
    engine_.push_frame(5, block(9.0f).data(), 1.0f);
    engine_.remove_source(5);
    // The re-added entry starts with its own settings; the azimuth of -60 and the block of 9 from
    // before the removal must not show through.
    engine_.add_source(5, 1);
    EXPECT_TRUE(engine_.has_source(5));
    engine_.set_source_azimuth(5, 30);
    engine_.set_source_elevation(5, 10);
    engine_.set_source_distance(5, 120);
    EXPECT_EQ(engine_.push_frame(5, block(1.0f).data(), 1.0f), 1);
    EXPECT_EQ(engine_.get_source_azimuth(5), 30);
    EXPECT_EQ(engine_.get_source_elevation(5), 10);
    EXPECT_EQ(engine_.get_source_distance(5), 120);
    // The removed entry, and its queued block, are dropped; the new one is heard.
    EXPECT_EQ(mix()[0], block(1.0f)[0] * 0.70710677f);
    EXPECT_EQ(engine_.entry_count(), 1);
    engine_.clear_source(5);
    mix(0);
}

TEST_F(listener_engine_test, a_full_queue_drops_its_oldest_block) {
    engine_.add_source(1, 2);
    // Pushing 50 more blocks than fit leaves only the newest max_queued_blocks. Block k starts at
    // k, so the mixes must read pushed - max through pushed - 1, in order.
    const int32_t pushed = source_entry::max_queued_blocks + 50;
    for (int32_t k = 0; k < pushed; ++k)
        engine_.push_frame(1, block(static_cast<float>(k), 2).data(), 1.0f);
    EXPECT_EQ(engine_.queued_blocks(1), source_entry::max_queued_blocks);
    for (int32_t k = pushed - source_entry::max_queued_blocks; k < pushed; ++k) {
        ASSERT_EQ(mix()[0], static_cast<float>(k));
    }
    mix(0);
}

TEST_F(listener_engine_test, a_failed_node_allocation_queues_nothing) {
    engine_.add_source(1, 1);
    engine_.add_source(2, 1);
    engine_.push_frame(1, block(1.0f).data(), 1.0f);
    // Source 2's queue emptied, with none of the nodes it was made with left to reuse.
    engine_.push_frame(2, block(3.0f).data(), 1.0f);
    engine_.clear_source(2);
    fail_nothrow_new = true;
    // While nothrow new fails, a push onto a non-empty queue and a push onto an emptied one must
    // both report push_out_of_memory and leave the queues unchanged. The next mix therefore hears
    // source 1's first block alone.
    const int32_t into_queue = engine_.push_frame(1, block(2.0f).data(), 1.0f);
    const int32_t into_empty = engine_.push_frame(2, block(3.0f).data(), 1.0f);
    fail_nothrow_new = false;
    EXPECT_EQ(into_queue, listener_engine::push_out_of_memory);
    EXPECT_EQ(into_empty, listener_engine::push_out_of_memory);
    EXPECT_EQ(engine_.queued_blocks(1), 1);
    EXPECT_EQ(mix()[0], block(1.0f)[0] * 0.70710677f);
    mix(0);
}

TEST_F(listener_engine_test, distances_split_at_the_outermost_layer) {
    engine_.add_source(1, 1);
    const struct {
        int32_t set;
        int32_t read;
    } cases[] = {{299, 299}, {300, 300}, {450, 450}, {-1, 450}, {0, 0}};
    for (const auto& c : cases) {
        engine_.set_source_distance(1, c.set);
        EXPECT_EQ(engine_.get_source_distance(1), c.read) << c.set;
    }
    // An unknown source reads as distance 0.
    EXPECT_EQ(engine_.get_source_distance(42), 0);
}

TEST_F(listener_engine_test, clearing_drops_queued_blocks) {
    engine_.add_source(1, 1);
    engine_.add_source(2, 1);
    engine_.push_frame(1, block(1.0f).data(), 1.0f);
    engine_.push_frame(2, block(2.0f).data(), 1.0f);
    engine_.clear_source(1);
    // After source 1 is cleared, only source 2's block remains.
    EXPECT_EQ(mix()[0], block(2.0f)[0] * 0.70710677f);
    engine_.push_frame(1, block(1.0f).data(), 1.0f);
    engine_.push_frame(2, block(2.0f).data(), 1.0f);
    engine_.clear_all();
    mix(0);
    // Pushing after a clear starts a fresh queue.
    engine_.push_frame(1, block(4.0f).data(), 1.0f);
    EXPECT_EQ(mix()[0], block(4.0f)[0] * 0.70710677f);
}

}  // namespace
}  // namespace velmora
