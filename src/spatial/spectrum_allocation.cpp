#include "spatial/spectrum_allocation.h"

#include <atomic>

namespace velmora {

namespace {
// Requests left until the one that fails; 0 when the seam is disarmed. Relaxed: the count orders
// nothing else.
std::atomic<int32_t> requests_until_failure{0};
}  // namespace

complex_f32* alloc_spectrum(int32_t n) {
    int32_t remaining = requests_until_failure.load(std::memory_order_relaxed);
    while (remaining > 0 &&
           !requests_until_failure.compare_exchange_weak(remaining, remaining - 1,
                                                         std::memory_order_relaxed)) {
    }
    if (remaining == 1) return nullptr;
    return alloc_c32(n);
}

void fail_spectrum_allocation_at(int32_t request) {
    requests_until_failure.store(request > 0 ? request : 0, std::memory_order_relaxed);
}

}  // namespace velmora
