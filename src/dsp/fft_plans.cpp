#include "dsp/fft_plans.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "dsp/aligned_buffer.h"

namespace velmora {

namespace {

struct cached_plan {
    fft_shape shape;
    int32_t size;
    bool simd_aligned;
    fftwf_plan plan;
};

// Guards the cache. Made on first use and never destroyed, like the plans: objects destroyed
// during process exit may still hold them.
struct plan_cache {
    std::mutex mutex;
    std::vector<cached_plan> plans;
};

plan_cache& cache() {
    static plan_cache* const instance = new plan_cache();
    return *instance;
}

fftwf_complex* as_complex(const aligned_c32& array) {
    return reinterpret_cast<fftwf_complex*>(array.get());
}
float* as_real(const aligned_c32& array) { return reinterpret_cast<float*>(array.get()); }

// The one place that makes plans. FFTW_ESTIMATE plans without touching the arrays, so the
// planning arrays need no contents.
fftwf_plan plan_for(fft_shape shape, int32_t size, bool simd_aligned) {
    const unsigned flags = simd_aligned ? FFTW_ESTIMATE : FFTW_ESTIMATE | FFTW_UNALIGNED;
    const aligned_c32 in = make_aligned_c32(size);
    const aligned_c32 out = make_aligned_c32(size);
    switch (shape) {
        case fft_shape::complex_forward:
            return fftwf_plan_dft_1d(size, as_complex(in), as_complex(out), FFTW_FORWARD, flags);
        case fft_shape::complex_forward_in_place:
            return fftwf_plan_dft_1d(size, as_complex(in), as_complex(in), FFTW_FORWARD, flags);
        case fft_shape::complex_inverse:
            return fftwf_plan_dft_1d(size, as_complex(in), as_complex(out), FFTW_BACKWARD, flags);
        case fft_shape::real_forward:
            return fftwf_plan_dft_r2c_1d(size, as_real(in), as_complex(out), flags);
        case fft_shape::real_inverse:
            return fftwf_plan_dft_c2r_1d(size, as_complex(in), as_real(out),
                                         flags | FFTW_DESTROY_INPUT);
    }
    return nullptr;
}

}  // namespace

void make_fft_planning_thread_safe() {
    static std::once_flag made;
    std::call_once(made, [] { fftwf_make_planner_thread_safe(); });
}

fftwf_plan_s* shared_fft_plan(fft_shape shape, int32_t size, bool simd_aligned) {
    if (size < 1) throw std::invalid_argument("shared_fft_plan: the size must be positive");
    make_fft_planning_thread_safe();
    plan_cache& plans = cache();
    std::lock_guard<std::mutex> lock(plans.mutex);
    for (const cached_plan& entry : plans.plans) {
        if (entry.shape == shape && entry.size == size && entry.simd_aligned == simd_aligned) {
            return entry.plan;
        }
    }
    // Room first, so that a plan once made is always kept.
    plans.plans.reserve(plans.plans.size() + 1);
    const fftwf_plan plan = plan_for(shape, size, simd_aligned);
    if (plan == nullptr) {
        throw std::runtime_error("shared_fft_plan: FFTW could not plan the transform");
    }
    plans.plans.push_back({shape, size, simd_aligned, plan});
    return plan;
}

}  // namespace velmora
