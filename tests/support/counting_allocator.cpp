#include "support/counting_allocator.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// This file is built without sanitizer instrumentation (tests/CMakeLists.txt): its functions
// serve the dynamic loader and the sanitizer's own start-up, before its run time is set up. The
// sanitizer still checks every block, since every block comes from its allocator.
// VELMORA_TEST_SANITIZED tells the sanitizer builds, whose predefined macros the flags remove.

namespace {

// Atomics only: the allocator may be entered from any thread, and before any constructor runs.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};
std::atomic<std::size_t> live_bytes{0};    // kept without a sanitizer only
std::atomic<std::size_t> refused_call{0};  // the allocation number to refuse; 0 none
std::atomic<bool> refused{false};
std::atomic<bool> lasting{false};  // refuse every call from the armed one on, not only the first

// True for the call to refuse: the first whose number reaches the armed one, or with lasting
// exhaustion every such call.
bool refuse(std::size_t call) {
    std::size_t armed = refused_call.load();
    if (armed == 0 || call < armed) return false;
    if (lasting.load()) {
        refused.store(true);
        return true;
    }
    if (!refused_call.compare_exchange_strong(armed, 0)) return false;
    refused.store(true);
    return true;
}

using malloc_function = void* (*)(std::size_t);
using calloc_function = void* (*)(std::size_t, std::size_t);
using realloc_function = void* (*)(void*, std::size_t);
using free_function = void (*)(void*);
using posix_memalign_function = int (*)(void**, std::size_t, std::size_t);
using aligned_alloc_function = void* (*)(std::size_t, std::size_t);
using new_function = void* (*)(std::size_t);
using nothrow_new_function = void* (*)(std::size_t, const std::nothrow_t&);
using aligned_new_function = void* (*)(std::size_t, std::align_val_t);
using aligned_nothrow_new_function = void* (*)(std::size_t, std::align_val_t,
                                               const std::nothrow_t&);

// The allocator behind ours (the C library's, or the sanitizer's), found on first use.
struct next_allocator {
    malloc_function malloc_next;
    calloc_function calloc_next;
    realloc_function realloc_next;
    free_function free_next;
    posix_memalign_function posix_memalign_next;
    aligned_alloc_function aligned_alloc_next;
    aligned_alloc_function memalign_next;
#ifdef VELMORA_TEST_SANITIZED
    new_function new_next, new_array_next;
    nothrow_new_function nothrow_new_next, nothrow_new_array_next;
    aligned_new_function aligned_new_next, aligned_new_array_next;
    aligned_nothrow_new_function aligned_nothrow_new_next, aligned_nothrow_new_array_next;
#endif
};

// dlsym may allocate while the next allocator is being looked up: those few requests are served
// from this arena, are not counted and are never freed.
alignas(64) char bootstrap_arena[16384];
std::atomic<std::size_t> bootstrap_used{0};
std::atomic<bool> resolving{false};

bool from_bootstrap(const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= bootstrap_arena && c < bootstrap_arena + sizeof bootstrap_arena;
}

void* bootstrap_allocate(std::size_t size) {
    const std::size_t rounded = (size + 63) / 64 * 64;
    const std::size_t start = bootstrap_used.fetch_add(rounded);
    if (start + rounded > sizeof bootstrap_arena) std::abort();
    return bootstrap_arena + start;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const next_allocator* next_functions() {
    static std::atomic<const next_allocator*> resolved{nullptr};
    if (const next_allocator* found = resolved.load(std::memory_order_acquire)) return found;
    resolving.store(true);
    static next_allocator functions;
    functions.malloc_next = next<malloc_function>("malloc");
    functions.calloc_next = next<calloc_function>("calloc");
    functions.realloc_next = next<realloc_function>("realloc");
    functions.free_next = next<free_function>("free");
    functions.posix_memalign_next = next<posix_memalign_function>("posix_memalign");
    functions.aligned_alloc_next = next<aligned_alloc_function>("aligned_alloc");
    functions.memalign_next = next<aligned_alloc_function>("memalign");
#ifdef VELMORA_TEST_SANITIZED
    functions.new_next = next<new_function>("_Znwm");
    functions.new_array_next = next<new_function>("_Znam");
    functions.nothrow_new_next = next<nothrow_new_function>("_ZnwmRKSt9nothrow_t");
    functions.nothrow_new_array_next = next<nothrow_new_function>("_ZnamRKSt9nothrow_t");
    functions.aligned_new_next = next<aligned_new_function>("_ZnwmSt11align_val_t");
    functions.aligned_new_array_next = next<aligned_new_function>("_ZnamSt11align_val_t");
    functions.aligned_nothrow_new_next =
        next<aligned_nothrow_new_function>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    functions.aligned_nothrow_new_array_next =
        next<aligned_nothrow_new_function>("_ZnamSt11align_val_tRKSt9nothrow_t");
#endif
    resolving.store(false);
    resolved.store(&functions, std::memory_order_release);
    return &functions;
}

}  // namespace

#ifdef VELMORA_TEST_SANITIZED

// The sanitizer runtime's allocator interface (declared here: the compiler need not ship its
// header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*,
                                                                    std::size_t),
                                              void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_current_allocated_bytes();
}

namespace {

// The sanitizer's hooks see every block its allocator hands out or takes back.
void on_allocation(const volatile void*, std::size_t) {
    allocations.fetch_add(1, std::memory_order_relaxed);
}
void on_free(const volatile void* pointer) {
    if (pointer != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
}

[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);

// Counts one allocating call and tells whether to refuse it. The hooks count the calls that
// reach the allocator; a refused call never does, so it is counted here.
bool refuse_this_call() {
    if (!refuse(allocations.load(std::memory_order_relaxed) + 1)) return false;
    allocations.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void count_free(const void*) {}

// The sanitizer keeps its own measure of live bytes.
std::size_t block_bytes(const void*) { return 0; }

}  // namespace

namespace velmora_test {
std::size_t live_heap_bytes() { return __sanitizer_get_current_allocated_bytes(); }
}  // namespace velmora_test

#else

namespace {

bool refuse_this_call() { return refuse(allocations.fetch_add(1, std::memory_order_relaxed) + 1); }

void count_free(const void* pointer) {
    if (pointer != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
}

std::size_t block_bytes(const void* pointer) {
    return pointer != nullptr ? malloc_usable_size(const_cast<void*>(pointer)) : 0;
}

}  // namespace

namespace velmora_test {
std::size_t live_heap_bytes() { return live_bytes.load(std::memory_order_relaxed); }
}  // namespace velmora_test

#endif

namespace {

void* allocated(void* pointer) {
    live_bytes.fetch_add(block_bytes(pointer), std::memory_order_relaxed);
    return pointer;
}

void* refused_with_enomem() {
    errno = ENOMEM;
    return nullptr;
}

}  // namespace

namespace velmora_test {

heap_calls heap_call_totals() {
    return {allocations.load(std::memory_order_relaxed), frees.load(std::memory_order_relaxed)};
}

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

void fail_allocation_at(std::size_t n) {
    if (n == 0) {
        refused_call.store(0);
        lasting.store(false);
        return;
    }
    refused.store(false);
    lasting.store(false);
    refused_call.store(allocations.load() + n);
}

void fail_allocations_from(std::size_t n) {
    if (n == 0) {
        fail_allocation_at(0);
        return;
    }
    refused.store(false);
    lasting.store(true);
    refused_call.store(allocations.load() + n);
}

bool allocation_refused() { return refused.load(); }

}  // namespace velmora_test

extern "C" {

void* malloc(std::size_t size) noexcept {
    if (resolving.load(std::memory_order_relaxed)) return bootstrap_allocate(size);
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return refused_with_enomem();
    return allocated(below->malloc_next(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (resolving.load(std::memory_order_relaxed)) {
        void* p = bootstrap_allocate(count * size);
        std::memset(p, 0, count * size);
        return p;
    }
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return refused_with_enomem();
    return allocated(below->calloc_next(count, size));
}

void* realloc(void* p, std::size_t size) noexcept {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return refused_with_enomem();
    if (from_bootstrap(p)) {
        void* moved = below->malloc_next(size);
        const std::size_t kept = static_cast<std::size_t>(bootstrap_arena + sizeof bootstrap_arena -
                                                          static_cast<char*>(p));
        if (moved != nullptr) std::memcpy(moved, p, size < kept ? size : kept);
        return allocated(moved);
    }
    const std::size_t old_bytes = block_bytes(p);
    void* result = below->realloc_next(p, size);
    // A null result keeps the old block, unless a zero size freed it.
    if (result != nullptr || size == 0) live_bytes.fetch_sub(old_bytes, std::memory_order_relaxed);
    return allocated(result);
}

void free(void* p) noexcept {
    if (p == nullptr || from_bootstrap(p)) return;
    count_free(p);
    live_bytes.fetch_sub(block_bytes(p), std::memory_order_relaxed);
    next_functions()->free_next(p);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return ENOMEM;
    const int result = below->posix_memalign_next(out, alignment, size);
    if (result == 0) allocated(*out);
    return result;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return refused_with_enomem();
    return allocated(below->aligned_alloc_next(alignment, size));
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) return refused_with_enomem();
    return allocated(below->memalign_next(alignment, size));
}

}  // extern "C"

#ifdef VELMORA_TEST_SANITIZED

// The sanitizer's operator new takes blocks from its allocator without calling malloc, so the
// refusal sits here too; the sanitizer's own operator new (and delete) still serve every block,
// which keeps its check that new is paired with delete.
void* operator new(std::size_t size) {
    if (refuse_this_call()) throw std::bad_alloc();
    return next_functions()->new_next(size);
}
void* operator new[](std::size_t size) {
    if (refuse_this_call()) throw std::bad_alloc();
    return next_functions()->new_array_next(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    if (refuse_this_call()) return nullptr;
    return next_functions()->nothrow_new_next(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    if (refuse_this_call()) return nullptr;
    return next_functions()->nothrow_new_array_next(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (refuse_this_call()) throw std::bad_alloc();
    return next_functions()->aligned_new_next(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (refuse_this_call()) throw std::bad_alloc();
    return next_functions()->aligned_new_array_next(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& tag) noexcept {
    if (refuse_this_call()) return nullptr;
    return next_functions()->aligned_nothrow_new_next(size, alignment, tag);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
    if (refuse_this_call()) return nullptr;
    return next_functions()->aligned_nothrow_new_array_next(size, alignment, tag);
}

#endif
