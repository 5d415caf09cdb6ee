#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "dsp/vector_math.h"

namespace velmora {

// Owning handles for the vector layer's 64-byte-aligned blocks, so that a processing object's
// constructor releases what it already took if a later step throws.
struct aligned_deleter {
    void operator()(void* p) const { free_aligned(p); }
};
using aligned_f32 = std::unique_ptr<float[], aligned_deleter>;
using aligned_c32 = std::unique_ptr<complex_f32[], aligned_deleter>;

// n > 0 elements; throws std::bad_alloc when the allocator returns NULL.
inline aligned_f32 make_aligned_f32(int32_t n) {
    float* p = alloc_f32(n);
    if (p == nullptr) throw std::bad_alloc();
    return aligned_f32(p);
}
inline aligned_c32 make_aligned_c32(int32_t n) {
    complex_f32* p = alloc_c32(n);
    if (p == nullptr) throw std::bad_alloc();
    return aligned_c32(p);
}

// The same, every element zero: the usual start of a processing buffer.
inline aligned_f32 make_zeroed_f32(int32_t n) {
    aligned_f32 block = make_aligned_f32(n);
    vector_zero_f32(block.get(), n);
    return block;
}
inline aligned_c32 make_zeroed_c32(int32_t n) {
    aligned_c32 block = make_aligned_c32(n);
    vector_zero_c32(block.get(), n);
    return block;
}

}  // namespace velmora
