// The re-blocker between a participant's blocks and a 480-sample frame processor: frames reach
// the processor whole and in order, the output is the processed input delayed by the stated
// latency (silence first), and forgetting starts again from silence with the same lag.
#include "dsp/frame_reblocker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"

namespace velmora {
namespace {

constexpr int32_t frame = 480;

// Sample i of the test stream: distinct and never 0.
float ramp(long i) { return static_cast<float>(i % 4093 + 1); }

struct block_case {
    int32_t block, latency;
};
const block_case cases[] = {{480, 0}, {512, 512}, {960, 0}, {1024, 1024}, {700, 700}};

// Streams the ramp through the re-blocker with a processor that negates each frame (in place or
// not) and counts the frames; returns the output. in_place: the block array is also the output.
std::vector<float> stream(frame_reblocker& blocks, int32_t block, long first, int calls,
                          bool in_place, long* frames_seen) {
    std::vector<float> heard;
    std::vector<float> in(block);
    std::vector<float> out(block, -12345.0f);
    for (int call = 0; call < calls; ++call) {
        for (int32_t i = 0; i < block; ++i) in[i] = ramp(first + call * block + i);
        float* target = in_place ? in.data() : out.data();
        blocks.process(in.data(), target, [&](const float* x, float* y) {
            for (int32_t i = 0; i < frame; ++i) y[i] = -x[i];
            ++*frames_seen;
        });
        heard.insert(heard.end(), target, target + block);
    }
    return heard;
}

TEST(frame_reblocker, output_is_the_processed_input_delayed_by_the_stated_latency) {
    for (const block_case& c : cases) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.block << " frames" << (in_place ? ", in place" : ""));
            frame_reblocker blocks(c.block, frame);
            EXPECT_EQ(blocks.latency_frames(), c.latency);
            long frames_seen = 0;
            const int calls = 4 * 1024 / c.block + 5;
            const std::vector<float> heard =
                stream(blocks, c.block, 0, calls, in_place, &frames_seen);
            // Every whole frame of input reached the processor, once.
            EXPECT_EQ(frames_seen, static_cast<long>(calls) * c.block / frame);
            for (size_t at = 0; at < heard.size(); ++at) {
                const long source = static_cast<long>(at) - c.latency;
                ASSERT_EQ(heard[at], source < 0 ? 0.0f : -ramp(source)) << "sample " << at;
            }
        }
    }
}

// Negative samples before, so that any of them coming out shows; seven calls leave part of a
// frame in the input FIFO when re-blocking.
TEST(frame_reblocker, forgetting_restarts_from_silence_with_the_same_lag) {
    for (const block_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << " frames");
        frame_reblocker blocks(c.block, frame);
        long frames_seen = 0;
        stream(blocks, c.block, 1000000, 7, false, &frames_seen);
        const std::size_t allocations = velmora_test::allocation_count();
        blocks.forget_held_audio();
        EXPECT_EQ(velmora_test::allocation_count(), allocations);
        const std::vector<float> heard = stream(blocks, c.block, 0, 6, true, &frames_seen);
        for (size_t at = 0; at < heard.size(); ++at) {
            const long source = static_cast<long>(at) - c.latency;
            ASSERT_EQ(heard[at], source < 0 ? 0.0f : -ramp(source)) << "sample " << at;
        }
    }
}

TEST(frame_reblocker, refuses_lengths_its_fifos_cannot_hold) {
    // A block shorter than a frame would leave calls with nothing to read.
    for (const auto& lengths :
         {std::pair{0, 480}, std::pair{512, 0}, std::pair{100, 480}, std::pair{1025, 480}}) {
        EXPECT_THROW(frame_reblocker(lengths.first, lengths.second), std::invalid_argument)
            << lengths.first << ", " << lengths.second;
    }
    EXPECT_NO_THROW(frame_reblocker(1024, 480));
    EXPECT_NO_THROW(frame_reblocker(480, 480));
}

}  // namespace
}  // namespace velmora
