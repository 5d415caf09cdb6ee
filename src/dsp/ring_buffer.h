#pragma once

#include <cstdint>
#include <vector>

#include "dsp/aligned_buffer.h"

namespace velmora {

// Multichannel first-in first-out queue of float samples, used to re-block audio between
// processors that take and give blocks of different sizes.
//
// Every transfer is all or nothing: a request that does not fit, asks for more than is stored,
// has a negative count or a null block moves nothing and returns 0; otherwise it returns n. A write
// equal to the free space is accepted. Blocks on the caller's side are planar with the stride of
// that call's n (channel j of frame i at block[i + n*j]), so a block written with one n can be
// read back with another. A frame is one sample of every channel.
//
// Never grows and never overwrites: the capacity is fixed at construction. Transfers allocate
// nothing and take no lock; one object is used by one thread at a time (its owner's lock).
class ring_buffer {
public:
    // channels >= 1; capacity a power of two >= 1 (frames per channel). Anything else throws
    // std::invalid_argument; std::bad_alloc when memory runs out.
    ring_buffer(int32_t channels, int32_t capacity);
    ring_buffer(const ring_buffer&) = delete;
    ring_buffer& operator=(const ring_buffer&) = delete;

    // Appends n frames from one planar block.
    int32_t write(const float* src, int32_t n);
    // Removes the n oldest frames into one planar block.
    int32_t read(float* dst, int32_t n);
    // As write/read, with channel j at ptrs[j][i]; a null ptrs or any null channel pointer refuses.
    int32_t write_channels(const float* const* ptrs, int32_t n);
    int32_t read_channels(float* const* ptrs, int32_t n);

    // Empties the queue; allocates nothing.
    void clear() { read_index_ = write_index_ = fill_ = 0; }
    // Appends n frames of silence, all or nothing as write; allocates nothing.
    int32_t write_zeros(int32_t n);

    int32_t count_readable() const { return fill_; }
    int32_t count_writable() const { return capacity_ - fill_; }
    int32_t capacity() const { return capacity_; }
    int32_t channels() const { return channels_; }

private:
    // Copies n samples of one channel into the ring starting at `index`, in at most two pieces.
    void store(float* ring, int32_t index, const float* src, int32_t n) const;
    void load(const float* ring, int32_t index, float* dst, int32_t n) const;

    // Configuration.
    int32_t channels_;
    int32_t capacity_;
    int32_t mask_;  // capacity - 1: indices wrap with one AND

    // State.
    std::vector<aligned_f32> data_;  // one array of capacity samples per channel
    int32_t read_index_ = 0;         // oldest stored frame
    int32_t write_index_ = 0;        // where the next frame goes
    int32_t fill_ = 0;               // frames stored, 0 .. capacity
};

}  // namespace velmora
