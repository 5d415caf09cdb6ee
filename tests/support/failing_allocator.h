// Replaces the C allocator (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign) and
// the global operator new and delete of the test binary that links the velmora_failing_allocator
// library (tests/CMakeLists.txt): the whole process, libvelmora.so and FFTW included, allocates
// through it. It counts every heap call and, when armed, refuses one chosen allocation.
#pragma once

#include <cstddef>

namespace velmora_test {

// Allocation calls (every function above but free, and operator delete) made by the process so
// far, successful or refused.
std::size_t allocation_calls();
// Heap calls so far: allocation calls plus frees of non-null pointers.
std::size_t heap_calls();

// Arms the injector: the n-th allocation call from now (1-based) returns null (operator new
// throws std::bad_alloc); n = 0 disarms it. Only that one call is refused.
void fail_allocation_at(std::size_t n);
// Whether the armed call has come (and been refused) since the injector was last armed.
bool allocation_refused();

}  // namespace velmora_test
