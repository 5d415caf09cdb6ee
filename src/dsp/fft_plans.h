// The process-wide cache of FFTW plans: every transform plan of the library is made here, once a
// shape, and shared by every object that runs that transform.
#pragma once

#include <cstdint>

// FFTW's single-precision plan handle, so that users of this header do not need fftw3.h.
struct fftwf_plan_s;

namespace velmora {

// The transform shapes the library runs. A plan is executed only with FFTW's new-array execute
// calls, on arrays with the planning shape: in place or out of place as named, and (for the
// aligned plans) 64-byte-aligned arrays.
enum class fft_shape : uint8_t {
    complex_forward,           // out of place
    complex_forward_in_place,  //
    complex_inverse,           // out of place, unscaled
    real_forward,              // real to half spectrum (N/2 + 1 bins), out of place
    real_inverse,              // half spectrum to real, out of place; destroys its input
};

// The shared plan of `shape` for `size` points (any size FFTW takes), made with FFTW_ESTIMATE on
// first request and kept until the process ends; `simd_aligned` false gives an FFTW_UNALIGNED plan
// for arrays of any alignment. Plans are made only at construction of processing objects, or
// ahead of time by their prepare functions: a request for a plan that exists neither allocates
// nor plans. Any thread; executing a shared plan concurrently on different arrays is safe.
// Throws std::bad_alloc when memory for a new plan runs out before FFTW is called; FFTW's own
// planner ends the process when an allocation fails inside it, which cannot be caught. So plans
// are made ahead, where the process may still be expected to have memory: library creation makes
// every plan a participant of any output format uses, and only the first creation plans at all.
fftwf_plan_s* shared_fft_plan(fft_shape shape, int32_t size, bool simd_aligned = true);

// Makes FFTW's planner safe for the whole process, so that a host thread may make its own plans
// while ours are made. Idempotent; the first shared_fft_plan request also does it.
void make_fft_planning_thread_safe();

}  // namespace velmora
