// Counts every heap call of a test binary that links the velmora_allocation_counter library
// (tests/CMakeLists.txt), to show that a processing call neither allocates nor frees.
//
// The C allocator is counted (malloc, calloc, realloc, memalign, posix_memalign, aligned_alloc,
// free), so operator new, FFTW and any other library are covered: the executable's definitions
// win over the C library's for every shared object of the process. Under a sanitizer, which owns
// the allocator, its allocation hooks count instead.
#pragma once

#include <cstddef>

namespace velmora_test {

// A number of heap calls.
struct heap_calls {
    std::size_t allocations = 0;  // every allocating call, realloc included
    std::size_t frees = 0;        // every free of a non-null pointer

    std::size_t total() const { return allocations + frees; }
    heap_calls operator-(const heap_calls& earlier) const {
        return {allocations - earlier.allocations, frees - earlier.frees};
    }
};

// Heap calls made by the whole process so far.
heap_calls heap_call_totals();

// Bytes the process holds on the heap now, by the allocator's own measure.
std::size_t live_heap_bytes();

// Number of allocating heap calls so far. Compare before and after a call to prove that it
// allocates nothing.
std::size_t allocation_count();

// Heap calls made while body() runs.
template <typename Body>
heap_calls heap_calls_during(Body&& body) {
    const heap_calls before = heap_call_totals();
    body();
    return heap_call_totals() - before;
}

}  // namespace velmora_test
