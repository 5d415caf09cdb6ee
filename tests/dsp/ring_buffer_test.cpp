/*
 * Checks ring_buffer, a queue of multi-channel float frames with a fixed frame capacity, using
 * only its public calls. Every count passed to write, read and write_zeros is in frames. The
 * flat-pointer calls take planar data whose per-channel stride is that call's own frame count.
 * Transfers are all or nothing: a request that does not fit, or that has a null pointer or a
 * non-positive count, returns 0 and leaves both the queue and the caller's buffer untouched.
 */
#include "dsp/ring_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

using fvec = std::vector<float>;

TEST(ring_buffer, refuses_bad_construction_parameters) {
    // Non-positive capacities and 3, 6 and 1000 are refused, while 1 here and 4 and 8 in later
    // cases are accepted.
    for (int32_t capacity : {-8, 0, 3, 6, 1000}) {
        EXPECT_THROW(ring_buffer(1, capacity), std::invalid_argument) << capacity;
    }
    for (int32_t channels : {-1, 0}) {
        EXPECT_THROW(ring_buffer(channels, 8), std::invalid_argument) << channels;
    }
    EXPECT_NO_THROW(ring_buffer(1, 1));
}

TEST(ring_buffer, fills_to_exactly_its_capacity_and_refuses_overflow_intact) {
    ring_buffer q(1, 8);
    EXPECT_EQ(q.count_readable(), 0);
    EXPECT_EQ(q.count_writable(), 8);
    float one = 0.0f;
    // An empty queue yields 0 frames.
    EXPECT_EQ(q.read(&one, 1), 0);

    const fvec data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(q.write(data.data(), 8), 8);  // a write equal to the free space is accepted
    EXPECT_EQ(q.count_readable(), 8);
    EXPECT_EQ(q.count_writable(), 0);
    const float extra = 99.0f;
    // With no free space the one-frame write is refused, and the read below shows that 99 never
    // entered.
    EXPECT_EQ(q.write(&extra, 1), 0);

    fvec out(8, 0.0f);
    EXPECT_EQ(q.read(out.data(), 8), 8);
    EXPECT_EQ(out, data);
}

TEST(ring_buffer, keeps_order_across_the_wrap) {
    ring_buffer q(1, 8);
    const fvec first = {1, 2, 3, 4, 5, 6};
    const fvec second = {7, 8, 9, 10, 11, 12};
    fvec out(6);
    ASSERT_EQ(q.write(first.data(), 6), 6);
    ASSERT_EQ(q.read(out.data(), 6), 6);
    EXPECT_EQ(out, first);
    // After six frames go in and out of eight slots, these six must run past the end of storage.
    ASSERT_EQ(q.write(second.data(), 6), 6);
    ASSERT_EQ(q.read(out.data(), 6), 6);
    EXPECT_EQ(out, second);
}

TEST(ring_buffer, clear_empties_it_for_a_whole_capacity_again) {
    ring_buffer q(2, 4);
    const fvec held = {1, 2, 3, 4, 5, 6};  // three frames of two channels
    ASSERT_EQ(q.write(held.data(), 3), 3);
    // Three of four frames were stored, so without the reset only one frame would be free and the
    // four-frame write below would be refused.
    q.clear();
    EXPECT_EQ(q.count_readable(), 0);
    fvec out(8);
    EXPECT_EQ(q.read(out.data(), 1), 0);
    const fvec whole = {7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(q.write(whole.data(), 4), 4);
    ASSERT_EQ(q.read(out.data(), 4), 4);
    EXPECT_EQ(out, whole);
}

TEST(ring_buffer, write_zeros_appends_silence_across_the_wrap_all_or_nothing) {
    ring_buffer q(2, 4);
    const fvec first = {1, 2, 3, 4, 5, 6};  // three frames of two channels
    ASSERT_EQ(q.write(first.data(), 3), 3);
    fvec out(8);
    // Consuming two of the three frames leaves the one frame {3 | 6}, so three frames are free.
    ASSERT_EQ(q.read(out.data(), 2), 2);
    EXPECT_EQ(q.write_zeros(4), 0);  // one frame stored: no room for four
    EXPECT_EQ(q.write_zeros(-1), 0);
    EXPECT_EQ(q.count_readable(), 1);
    ASSERT_EQ(q.write_zeros(3), 3);  // wraps: the old samples under it are overwritten
    ASSERT_EQ(q.read(out.data(), 4), 4);
    // Planar with stride 4: channel 0 holds the surviving 3 and then three zeros, and channel 1
    // holds the surviving 6 and then three zeros.
    EXPECT_EQ(out, (fvec{3, 0, 0, 0, 6, 0, 0, 0}));
}

TEST(ring_buffer, planar_stride_is_each_calls_frame_count) {
    ring_buffer q(2, 8);
    const fvec block = {1, 2, 3, 4, 5, 6};  // {1, 2, 3 | 4, 5, 6}
    ASSERT_EQ(q.write(block.data(), 3), 3);
    fvec one(2), two(4);
    // One frame takes the first sample of each channel block, 1 and 4, so the stride follows the
    // writer's count of 3, not the capacity.
    ASSERT_EQ(q.read(one.data(), 1), 1);
    EXPECT_EQ(one, (fvec{1, 4}));
    ASSERT_EQ(q.read(two.data(), 2), 2);
    EXPECT_EQ(two, (fvec{2, 3, 5, 6}));

    // The pointer-array pair moves the same frames.
    const fvec left = {10, 11}, right = {20, 21};
    const float* in_ptrs[2] = {left.data(), right.data()};
    ASSERT_EQ(q.write_channels(in_ptrs, 2), 2);
    fvec l(2), r(2);
    float* out_ptrs[2] = {l.data(), r.data()};
    ASSERT_EQ(q.read_channels(out_ptrs, 2), 2);
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);
}

TEST(ring_buffer, refused_transfers_change_nothing) {
    ring_buffer q(2, 8);
    const fvec block = {1, 2, 3, 4};
    ASSERT_EQ(q.write(block.data(), 2), 2);

    // Filled with -1 so that any partial copy by a refused read would show.
    fvec out(16, -1.0f);
    const float* null_channel[2] = {block.data(), nullptr};
    float* null_out_channel[2] = {out.data(), nullptr};
    EXPECT_EQ(q.write(block.data(), 0), 0);
    EXPECT_EQ(q.read(out.data(), 0), 0);
    EXPECT_EQ(q.write(block.data(), -1), 0);
    EXPECT_EQ(q.read(out.data(), -1), 0);
    EXPECT_EQ(q.write(nullptr, 1), 0);
    EXPECT_EQ(q.read(nullptr, 1), 0);
    EXPECT_EQ(q.write_channels(nullptr, 1), 0);
    EXPECT_EQ(q.write_channels(null_channel, 1), 0);
    EXPECT_EQ(q.read_channels(null_out_channel, 1), 0);
    EXPECT_EQ(q.read(out.data(), 3), 0);   // more than stored
    // Six frames are free (8 minus the 2 stored), so the request for seven is refused whole
    // instead of writing six.
    EXPECT_EQ(q.write(out.data(), 7), 0);  // more than free
    EXPECT_EQ(out, fvec(16, -1.0f));

    EXPECT_EQ(q.count_readable(), 2);
    ASSERT_EQ(q.read(out.data(), 2), 2);
    // The two stored frames come back as planar {1, 2 | 3, 4}, the same as the block written.
    EXPECT_EQ(fvec(out.begin(), out.begin() + 4), block);
}

}  // namespace
}  // namespace velmora
