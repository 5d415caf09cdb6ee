#include "support/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Atomics only: the allocator may be entered from any thread, and before any constructor runs.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};
std::atomic<std::size_t> live_bytes{0};  // kept by the interposed functions only

void count_allocation() {
    allocations.fetch_add(1, std::memory_order_relaxed);
}
void count_free(const void* pointer) {
    if (pointer != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace velmora_test {

heap_calls heap_call_totals() {
    return {allocations.load(std::memory_order_relaxed), frees.load(std::memory_order_relaxed)};
}

std::size_t allocation_count() {
    return allocations.load(std::memory_order_relaxed);
}

}  // namespace velmora_test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer runtime's allocator interface (declared here: the compiler need not ship its
// header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*,
                                                                    std::size_t),
                                              void (*on_free)(const volatile void*));
std::size_t __sanitizer_get_current_allocated_bytes();
}

namespace velmora_test {
std::size_t live_heap_bytes() {
    return __sanitizer_get_current_allocated_bytes();
}
}  // namespace velmora_test

// The sanitizer replaces the C allocator; its hooks see every call made through it.
namespace {

void on_allocation(const volatile void*, std::size_t) {
    count_allocation();
}
void on_free(const volatile void* pointer) {
    count_free(const_cast<const void*>(pointer));
}

[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);

}  // namespace

#else

#include <malloc.h>

namespace velmora_test {
std::size_t live_heap_bytes() {
    return live_bytes.load(std::memory_order_relaxed);
}
}  // namespace velmora_test

namespace {

void* counted_allocation(void* pointer) {
    count_allocation();
    if (pointer != nullptr)
        live_bytes.fetch_add(malloc_usable_size(pointer), std::memory_order_relaxed);
    return pointer;
}

}  // namespace

// glibc's own entry points, which the interposed functions forward to. Unlike dlsym(RTLD_NEXT)
// they need no allocation to be found, so nothing recurses.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept {
    return counted_allocation(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    return counted_allocation(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) noexcept {
    const std::size_t old_bytes = pointer != nullptr ? malloc_usable_size(pointer) : 0;
    void* result = __libc_realloc(pointer, size);
    // A null result keeps the old block, unless a zero size freed it.
    if (result != nullptr || size == 0) live_bytes.fetch_sub(old_bytes, std::memory_order_relaxed);
    return counted_allocation(result);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return counted_allocation(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return counted_allocation(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    // A power of two that is a multiple of sizeof(void*), as the C library requires.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        count_allocation();
        return EINVAL;
    }
    void* pointer = counted_allocation(__libc_memalign(alignment, size));
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void* pointer) noexcept {
    count_free(pointer);
    if (pointer != nullptr)
        live_bytes.fetch_sub(malloc_usable_size(pointer), std::memory_order_relaxed);
    __libc_free(pointer);
}
}

#endif
