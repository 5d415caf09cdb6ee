#pragma once

// The frame interface of the standard denoiser, in the shape of the published RNNoise interface
// (create with a model or the built-in one, process one 480-sample frame, destroy), plus the read
// of the last pitch period that interface lacks. A packaged implementation of the same interface
// can replace this one by swapping these four functions.

namespace velmora {

struct denoiser_weights;
class denoiser_core;
using DenoiseState = denoiser_core;

inline constexpr int rnnoise_frame_size = 480;

// model: nullptr for the compiled-in model; otherwise it must outlive the state.
DenoiseState* rnnoise_create(const denoiser_weights* model);
void rnnoise_destroy(DenoiseState* state);
// 480 samples in the 16-bit range in and out (out may be in); returns the voice probability.
float rnnoise_process_frame(DenoiseState* state, float* out, const float* in);
// Pitch period (samples at 48 kHz) of the last frame; 0 before the first.
int rnnoise_last_period(const DenoiseState* state);

}  // namespace velmora
