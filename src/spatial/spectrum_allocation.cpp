#include "spatial/spectrum_allocation.h"

#include <atomic>
#include <new>

namespace velmora {

namespace {
// Requests left until the one that fails; 0 when the seam is disarmed. Relaxed: the count orders
// nothing else.
std::atomic<int32_t> requests_until_failure{0};
}  // namespace

aligned_c32 make_spectrum(int32_t n) {
    int32_t remaining = requests_until_failure.load(std::memory_order_relaxed);
    while (remaining > 0 && !requests_until_failure.compare_exchange_weak(
                                remaining, remaining - 1, std::memory_order_relaxed)) {
    }
    if (remaining == 1) throw std::bad_alloc();
    return make_aligned_c32(n);
}

void fail_spectrum_allocation_at(int32_t request) {
    requests_until_failure.store(request > 0 ? request : 0, std::memory_order_relaxed);
}

}  // namespace velmora
