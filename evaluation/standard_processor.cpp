/*
 * Wraps the standard denoiser as an evaluation processor whose run pass denoises a whole signal
 * frame by frame, filling out with the result and voice with one process_frame value per frame.
 */
#include "standard_processor.h"

#include "denoise/denoiser_core.h"

namespace velmora::speech_eval {

processor standard_denoiser_processor(const denoiser_weights& weights) {
    processor p;
    p.name = "standard denoiser";
    p.latency_samples = denoise_frame_size;
    p.run = [&weights](const std::vector<float>& in, std::vector<float>& out,
                       std::vector<float>& voice) {
        denoiser_core core(weights);
        out.assign(in.size(), 0.0f);
        voice.clear();
        float buffer[denoise_frame_size];
        // Only whole frames are run; a trailing partial frame stays zero in out.
        for (std::size_t f = 0; f + denoise_frame_size <= in.size(); f += denoise_frame_size) {
            for (int i = 0; i < denoise_frame_size; ++i) buffer[i] = in[f + i] * 32768.0f;
            voice.push_back(core.process_frame(buffer, buffer));
            for (int i = 0; i < denoise_frame_size; ++i) out[f + i] = buffer[i] * 3.0518e-5f;
        }
    };
    return p;
}

}  // namespace velmora::speech_eval
