/*
 * Defines the four pthread lock entry points in the executable, so each call bumps a per-thread
 * counter and then forwards to the next definition that dlsym(RTLD_NEXT) finds, normally the C
 * library's. The real entries are looked up on first use and cached in the pointers below, and
 * lock_requests reads the calling thread's counter.
 */
#include "support/counting_locks.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

// Initial-exec storage of the executable: reading it neither allocates nor locks.
thread_local std::size_t requests = 0;

// The C library's entry of that name, found once.
template <typename Function>
Function* next_definition(Function*& cached, const char* name) {
    // A null cache triggers the lookup, so each entry is resolved on its first call rather than at
    // start-up.
    if (cached == nullptr) cached = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
    return cached;
}

using mutex_entry = int(pthread_mutex_t*);
using rwlock_entry = int(pthread_rwlock_t*);
mutex_entry* real_mutex_lock = nullptr;
mutex_entry* real_mutex_trylock = nullptr;
rwlock_entry* real_rdlock = nullptr;
rwlock_entry* real_wrlock = nullptr;

}  // namespace

namespace velmora_test {

std::size_t lock_requests() { return requests; }

}  // namespace velmora_test

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    // Counted before forwarding, so a trylock that fails still counts as one request.
    ++requests;
    return next_definition(real_mutex_lock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    ++requests;
    return next_definition(real_mutex_trylock, "pthread_mutex_trylock")(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
    ++requests;
    return next_definition(real_rdlock, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
    ++requests;
    return next_definition(real_wrlock, "pthread_rwlock_wrlock")(lock);
}

}  // extern "C"
