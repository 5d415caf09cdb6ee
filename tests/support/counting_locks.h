// Replaces pthread_mutex_lock, pthread_mutex_trylock and the reader/writer lock entries of a test
// binary that links the velmora_counting_locks library (tests/CMakeLists.txt): the executable's
// definitions win for every shared object of the process, so the locks libvelmora.so takes
// through std::mutex and its own lock types are counted, per thread, then passed on to the C
// library's.
//
// What is counted is the number of times a thread asks the C library for a lock. A std::mutex
// costs one; a shared or exclusive hold of a writer_preferring_mutex costs two (its state mutex
// on entry and again on leaving).
//
// Not for ThreadSanitizer, which intercepts the same functions.
#pragma once

#include <cstddef>

namespace velmora_test {

// Lock requests made by the calling thread so far.
std::size_t lock_requests();

// Lock requests the calling thread makes while body() runs.
template <typename Body>
std::size_t lock_requests_during(Body&& body) {
    const std::size_t before = lock_requests();
    body();
    return lock_requests() - before;
}

}  // namespace velmora_test
