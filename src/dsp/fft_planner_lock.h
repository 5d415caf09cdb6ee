#pragma once

#include <mutex>

namespace velmora {

// A process-wide mutex for code that calls FFTW's planner directly (benchmarks, tools). The
// library's own plans come from the shared plan cache (fft_plans.h), which has its own lock and
// makes FFTW's planner thread-safe for the whole process; executing a plan needs no lock. It
// stands outside the library's lock order.
std::mutex& fftw_planner_mutex();

}  // namespace velmora
