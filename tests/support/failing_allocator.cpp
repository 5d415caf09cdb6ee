/*
 * Replaces the C allocation functions and the global operator new and delete in the executable, so
 * heap calls pass through counters and can be refused. Each function forwards to the next
 * definition that dlsym(RTLD_NEXT) finds, looked up once in next_functions. While that lookup
 * runs, malloc and calloc are served from a fixed static arena that free ignores. All allocating
 * calls share one running number, and fail_allocation_at arms a single absolute number to refuse.
 * A refused call returns null with errno set to ENOMEM, or ENOMEM from posix_memalign, and
 * operator new turns a null into std::bad_alloc.
 */
#include "support/failing_allocator.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using malloc_function = void* (*)(std::size_t);
using calloc_function = void* (*)(std::size_t, std::size_t);
using realloc_function = void* (*)(void*, std::size_t);
using free_function = void (*)(void*);
using posix_memalign_function = int (*)(void**, std::size_t, std::size_t);
using aligned_alloc_function = void* (*)(std::size_t, std::size_t);

// The allocator behind ours (the C library's, or the sanitizer's), found on first use.
struct next_allocator {
    malloc_function malloc_next;
    calloc_function calloc_next;
    realloc_function realloc_next;
    free_function free_next;
    posix_memalign_function posix_memalign_next;
    aligned_alloc_function aligned_alloc_next;
    aligned_alloc_function memalign_next;
};

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};
std::atomic<std::size_t> refused_call{0};  // the absolute call number to refuse; 0 none
// Set when the armed call is reached, and cleared only when fail_allocation_at arms a new number.
std::atomic<bool> refused{false};

// dlsym may allocate while the next allocator is being looked up: those few requests are served
// from this arena and never freed.
alignas(64) char bootstrap_arena[16384];
// The next free offset in the arena; it only grows, since arena blocks are never reused.
std::atomic<std::size_t> bootstrap_used{0};
// True while next_functions runs dlsym, so malloc and calloc called from inside the lookup draw on
// the arena instead of entering the lookup again.
std::atomic<bool> resolving{false};

bool from_bootstrap(const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= bootstrap_arena && c < bootstrap_arena + sizeof bootstrap_arena;
}

void* bootstrap_allocate(std::size_t size) {
    // Rounding each request up to a multiple of 64 keeps every block 64-aligned: a 100-byte
    // request takes 128 bytes at offset 0, and the next one starts at 128.
    const std::size_t rounded = (size + 63) / 64 * 64;
    const std::size_t start = bootstrap_used.fetch_add(rounded);
    // Running past the 16384-byte arena aborts rather than return memory outside it.
    if (start + rounded > sizeof bootstrap_arena) std::abort();
    return bootstrap_arena + start;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const next_allocator* next_functions() {
    static std::atomic<const next_allocator*> resolved{nullptr};
    // After the first lookup, the acquire load pairs with the release store below, so a caller
    // that sees the pointer also sees every filled field.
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
    resolving.store(false);
    resolved.store(&functions, std::memory_order_release);
    return &functions;
}

// Counts one allocation call; true when it is the one to refuse.
bool refuse_this_call() {
    // Every allocating call takes the next number, whether or not it is refused.
    const std::size_t call = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (call != refused_call.load(std::memory_order_relaxed)) return false;
    refused.store(true);
    return true;
}

void* allocate_aligned(std::size_t alignment, std::size_t size) {
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof(void*), and size 0 becomes 1
    // so a success is never null; the call goes to this file's posix_memalign, so it is counted
    // and can be refused.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
}

}  // namespace

namespace velmora_test {

std::size_t allocation_calls() { return allocations.load(); }
std::size_t heap_calls() { return allocations.load() + frees.load(); }

void fail_allocation_at(std::size_t n) {
    if (n == 0) {
        // Disarming leaves refused as it was, so allocation_refused still reports a refusal that
        // already happened.
        refused_call.store(0);
        return;
    }
    refused.store(false);
    // Stores an absolute number: with 40 calls made, n = 3 stores 43, so calls 41 and 42 pass and
    // the third one is refused.
    refused_call.store(allocations.load() + n);
}

bool allocation_refused() { return refused.load(); }

}  // namespace velmora_test

extern "C" {

void* malloc(std::size_t size) {
    // Calls made during the lookup are served from the arena without being counted, so they never
    // take the armed number.
    if (resolving.load(std::memory_order_relaxed)) return bootstrap_allocate(size);
    const next_allocator* below = next_functions();
    if (refuse_this_call()) {
        errno = ENOMEM;
        return nullptr;
    }
    return below->malloc_next(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (resolving.load(std::memory_order_relaxed)) {
        void* p = bootstrap_allocate(count * size);
        std::memset(p, 0, count * size);
        return p;
    }
    const next_allocator* below = next_functions();
    if (refuse_this_call()) {
        errno = ENOMEM;
        return nullptr;
    }
    return below->calloc_next(count, size);
}

void* realloc(void* p, std::size_t size) {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) {
        errno = ENOMEM;
        return nullptr;
    }
    // An arena block cannot go to the next realloc, so its contents move to a fresh block from the
    // next malloc, and the arena copy stays in place.
    if (from_bootstrap(p)) {
        void* moved = below->malloc_next(size);
        // The old block's size is not recorded, so the copy is bounded by the bytes from p to the
        // arena's end: p at offset 16256 gives kept = 128.
        const std::size_t kept = static_cast<std::size_t>(bootstrap_arena + sizeof bootstrap_arena -
                                                          static_cast<char*>(p));
        if (moved != nullptr) std::memcpy(moved, p, size < kept ? size : kept);
        return moved;
    }
    return below->realloc_next(p, size);
}

void free(void* p) {
    // Null and arena pointers are neither counted nor passed on, because arena blocks never came
    // from the next allocator.
    if (p == nullptr || from_bootstrap(p)) return;
    frees.fetch_add(1, std::memory_order_relaxed);
    next_functions()->free_next(p);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    const next_allocator* below = next_functions();
    // posix_memalign reports failure by its return value, not errno, and a refusal leaves *out
    // untouched.
    if (refuse_this_call()) return ENOMEM;
    return below->posix_memalign_next(out, alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) {
        errno = ENOMEM;
        return nullptr;
    }
    return below->aligned_alloc_next(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    const next_allocator* below = next_functions();
    if (refuse_this_call()) {
        errno = ENOMEM;
        return nullptr;
    }
    return below->memalign_next(alignment, size);
}

}  // extern "C"

// operator new goes through malloc (counted and refused there); delete through free.
void* operator new(std::size_t size) {
    // std::malloc here is this file's malloc, so new is counted and can be refused like any C
    // call; a null result throws at once.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    // Aligned new goes through allocate_aligned and so through posix_memalign, where it is counted
    // and can be refused.
    if (void* p = allocate_aligned(static_cast<std::size_t>(alignment), size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(static_cast<std::size_t>(alignment), size);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return allocate_aligned(static_cast<std::size_t>(alignment), size);
}
// Every delete form, aligned ones included, goes to free, which also releases posix_memalign
// blocks and counts one free for each non-null pointer.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
