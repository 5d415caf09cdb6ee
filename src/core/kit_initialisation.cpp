#include "core/kit_initialisation.h"

#include <mutex>

#include "dsp/fft_plans.h"
#include "dsp/vector_math.h"

namespace velmora {

namespace {

std::mutex kit_init_mutex;  // guards the two fields below; taken by library construction only
bool kit_initialised = false;
int kit_initialisation_runs = 0;

}  // namespace

void initialise_signal_processing_once() {
    std::lock_guard<std::mutex> lock(kit_init_mutex);
    if (kit_initialised) return;
    // Settle the vector layer's run-time kernel choice (AVX2/FMA or scalar) before any audio
    // runs, so the first block does not pay for the processor detection.
    select_vector_kernels();
    // FFTW's planner is shared by the whole process, host included: make it safe for threads
    // that plan their own transforms while participants join.
    make_fft_planning_thread_safe();
    kit_initialised = true;
    ++kit_initialisation_runs;
}

int signal_processing_initialisation_count() {
    std::lock_guard<std::mutex> lock(kit_init_mutex);
    return kit_initialisation_runs;
}

}  // namespace velmora
