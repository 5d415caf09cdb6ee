// Replaces the C allocator (malloc, calloc, realloc, memalign, posix_memalign, aligned_alloc,
// free) of a test binary that links the velmora_counting_allocator library (tests/CMakeLists.txt):
// the executable's definitions win over the C library's for every shared object of the process,
// so libvelmora.so, FFTW and operator new are covered. It counts every heap call, to show that a
// processing call neither allocates nor frees, and when armed refuses one chosen allocation.
//
// Under a sanitizer, which owns the allocator, its allocation hooks count (they also see the
// blocks its own interceptors allocate); the replacement then only refuses, and operator new is
// replaced as well, since the sanitizer's does not go through malloc.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora_test {

// A number of heap calls.
struct heap_calls {
    std::size_t allocations = 0;  // every allocating call, realloc and refused calls included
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

// Arms the refusal: the n-th allocating call from now (1-based) returns null (operator new
// throws std::bad_alloc); n = 0 disarms it. Only that one call is refused. Under a sanitizer the
// calls its interceptors make inside its run time cannot be refused: the first call at or after
// the n-th that can be is refused instead.
void fail_allocation_at(std::size_t n);
// Arms lasting exhaustion, as a process that has run out of memory meets it: every allocating
// call from the n-th from now on (1-based) is refused, until fail_allocation_at(0) disarms it.
void fail_allocations_from(std::size_t n);
// Allocation sites 1 to `sites` for a sweep: every one when there are at most `most`, else an
// even sample that keeps the first and last ten (the last are often releases, which must need no
// memory).
inline std::vector<std::size_t> sampled_allocation_sites(std::size_t sites, std::size_t most) {
    std::vector<std::size_t> chosen;
    for (std::size_t n = 1; n <= sites; ++n) {
        const bool edge = n <= 10 || n + 10 > sites;
        if (sites <= most || edge || n % (sites / most + 1) == 0) chosen.push_back(n);
    }
    return chosen;
}

// The allocating calls body() makes.
template <typename Body>
std::size_t allocations_during(Body&& body) {
    const std::size_t before = allocation_count();
    body();
    return allocation_count() - before;
}

// Whether the armed call has come (and been refused) since the refusal was last armed.
bool allocation_refused();

}  // namespace velmora_test
