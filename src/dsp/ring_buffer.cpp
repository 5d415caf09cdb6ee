/*
 * Implements a fixed-capacity multichannel FIFO with one zeroed array per channel and a shared
 * read index, write index and fill count. Every transfer first checks its arguments and the space
 * available. It then copies each channel through store or load, which split a run at the array's
 * end, and only afterwards advances its index with the mask and updates the fill count.
 */
#include "dsp/ring_buffer.h"

#include <algorithm>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

ring_buffer::ring_buffer(int32_t channels, int32_t capacity)
    : channels_(channels), capacity_(capacity), mask_(capacity - 1) {
    if (channels < 1) {
        throw std::invalid_argument("ring_buffer: channel count must be at least 1");
    }
    if (!is_power_of_two(capacity)) {
        throw std::invalid_argument("ring_buffer: capacity must be a power of two");
    }
    data_.reserve(static_cast<size_t>(channels_));
    for (int32_t j = 0; j < channels_; ++j) data_.push_back(make_zeroed_f32(capacity_));
}

void ring_buffer::store(float* ring, int32_t index, const float* src, int32_t n) const {
    // A run that would pass the end is split. With capacity 8, index 6 and n 5, two samples go to
    // 6..7 and three to 0..2; when the run fits, the second copy has length 0.
    const int32_t first = std::min(n, capacity_ - index);
    vector_copy_f32(src, ring + index, first);
    vector_copy_f32(src + first, ring, n - first);
}

void ring_buffer::load(const float* ring, int32_t index, float* dst, int32_t n) const {
    const int32_t first = std::min(n, capacity_ - index);
    vector_copy_f32(ring + index, dst, first);
    vector_copy_f32(ring, dst + first, n - first);
}

int32_t ring_buffer::write(const float* src, int32_t n) {
    // fill_, not the indices, tells full from empty: after filling the whole capacity, the write
    // index is back at the read index.
    if (src == nullptr || n < 0 || count_writable() < n) {
        return 0;
    }
    for (int32_t j = 0; j < channels_; ++j) {
        // Channel j of the caller's block starts n samples after channel j - 1, the stride of this
        // call's n.
        store(data_[j].get(), write_index_, src + static_cast<int64_t>(n) * j, n);
    }
    // With capacity 8, (6 + 5) & 7 = 3, the same as 11 mod 8.
    write_index_ = (write_index_ + n) & mask_;
    fill_ += n;
    return n;
}

int32_t ring_buffer::write_zeros(int32_t n) {
    if (n < 0 || count_writable() < n) {
        return 0;
    }
    const int32_t first = std::min(n, capacity_ - write_index_);
    for (int32_t j = 0; j < channels_; ++j) {
        vector_zero_f32(data_[j].get() + write_index_, first);
        vector_zero_f32(data_[j].get(), n - first);
    }
    write_index_ = (write_index_ + n) & mask_;
    fill_ += n;
    return n;
}

int32_t ring_buffer::read(float* dst, int32_t n) {
    if (dst == nullptr || n < 0 || count_readable() < n) {
        return 0;
    }
    for (int32_t j = 0; j < channels_; ++j) {
        load(data_[j].get(), read_index_, dst + static_cast<int64_t>(n) * j, n);
    }
    read_index_ = (read_index_ + n) & mask_;
    fill_ -= n;
    return n;
}

int32_t ring_buffer::write_channels(const float* const* ptrs, int32_t n) {
    if (ptrs == nullptr || n < 0 || count_writable() < n) {
        return 0;
    }
    // All channel pointers are checked before any copy, so a null one leaves the queue unchanged
    // rather than partly written.
    for (int32_t j = 0; j < channels_; ++j) {
        if (ptrs[j] == nullptr) {
            return 0;
        }
    }
    for (int32_t j = 0; j < channels_; ++j) {
        store(data_[j].get(), write_index_, ptrs[j], n);
    }
    write_index_ = (write_index_ + n) & mask_;
    fill_ += n;
    return n;
}

int32_t ring_buffer::read_channels(float* const* ptrs, int32_t n) {
    if (ptrs == nullptr || n < 0 || count_readable() < n) {
        return 0;
    }
    for (int32_t j = 0; j < channels_; ++j) {
        if (ptrs[j] == nullptr) {
            return 0;
        }
    }
    for (int32_t j = 0; j < channels_; ++j) {
        load(data_[j].get(), read_index_, ptrs[j], n);
    }
    read_index_ = (read_index_ + n) & mask_;
    fill_ -= n;
    return n;
}

}  // namespace velmora
