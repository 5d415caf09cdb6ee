// Memory for the prepared HRTF and speaker spectra of the spatial setup. The preparations take
// every spectrum buffer through here, so that a test can make one request fail and watch library
// creation fail cleanly (real exhaustion cannot be provoked under overcommit or the sanitizers).
#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// n > 0 complex values, 64-byte aligned, not initialised (every preparation writes each value);
// throws std::bad_alloc when the memory cannot be had or when the failure seam below says so.
// Thread-safe.
aligned_c32 make_spectrum(int32_t n);

// Test seam: the request-th call of make_spectrum from now on (1 is the next one) fails; 0 or less
// disarms. Fires once, then disarms itself. Thread-safe.
void fail_spectrum_allocation_at(int32_t request);

}  // namespace velmora
