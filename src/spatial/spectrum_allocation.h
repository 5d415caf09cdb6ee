// Memory for the prepared HRTF and speaker spectra of the spatial setup. The preparations take
// every spectrum buffer through here, so that a test can make one request fail and watch library
// creation fail cleanly (real exhaustion cannot be provoked under overcommit or the sanitizers).
#pragma once

#include <cstdint>

#include "dsp/vector_math.h"

namespace velmora {

// n complex values, 64-byte aligned (alloc_c32); null when the memory cannot be had or when the
// failure seam below says so. Release with free_aligned. Thread-safe.
complex_f32* alloc_spectrum(int32_t n);

// Test seam: the request-th call of alloc_spectrum from now on (1 is the next one) returns null;
// 0 or less disarms. Fires once, then disarms itself. Thread-safe.
void fail_spectrum_allocation_at(int32_t request);

}  // namespace velmora
