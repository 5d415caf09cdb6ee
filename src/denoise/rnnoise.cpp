/*
 * Forwards the RNNoise-shaped functions to denoiser_core: creation uses the given weights or the
 * default constructor, and every other call goes to the state's methods.
 */
#include "denoise/rnnoise.h"

#include "denoise/denoiser_core.h"

namespace velmora {

DenoiseState* rnnoise_create(const denoiser_weights* model) {
  return model == nullptr ? new denoiser_core() : new denoiser_core(*model);
}

// DenoiseState is an alias of denoiser_core, so the core's own destructor runs.
void rnnoise_destroy(DenoiseState* state) { delete state; }

float rnnoise_process_frame(DenoiseState* state, float* out, const float* in) {
  return state->process_frame(out, in);
}

int rnnoise_last_period(const DenoiseState* state) { return state->last_period(); }

}  // namespace velmora
