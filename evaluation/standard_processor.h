#pragma once

#include "denoise/denoiser_weights.h"
#include "speech_eval.h"

namespace velmora::speech_eval {

// The standard denoiser as the denoiser wrapper drives it (480-sample frames, samples scaled by
// 32768 in and 3.0518e-5 out), with the given weights (which must outlive the processor).
processor standard_denoiser_processor(const denoiser_weights& weights);

}  // namespace velmora::speech_eval
