#include "dsp/fft_planner_lock.h"

namespace velmora {

std::mutex& fftw_planner_mutex() {
    // A function-local static: constructed on first use, so objects built during static
    // initialisation of another translation unit still find it.
    static std::mutex mutex;
    return mutex;
}

}  // namespace velmora
