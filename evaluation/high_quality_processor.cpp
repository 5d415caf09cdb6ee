/*
 * Wraps the high-quality denoiser as an evaluation processor that feeds whole frames through a
 * front end on the caller's weights and reports no voice probabilities.
 */
#include "high_quality_processor.h"

#include "neural/anc_high_denoiser.h"

namespace velmora::speech_eval {

processor high_quality_processor(const float* weights) {
    constexpr int frames = anc_high_denoiser::frame_size;
    processor p;
    p.name = "high-quality suppressor";
    p.latency_samples = anc_high_denoiser::latency_frames;
    p.run = [weights](const std::vector<float>& in, std::vector<float>& out,
                      std::vector<float>& voice) {
        // Built anew on every call, so no filter state carries from one evaluated signal into the
        // next.
        anc_high_denoiser front_end(weights);
        out.assign(in.size(), 0.0f);
        voice.clear();
        // A trailing partial frame is never processed and stays zero in out.
        for (std::size_t f = 0; f + frames <= in.size(); f += frames)
            front_end.process_frame(&in[f], &out[f]);
    };
    return p;
}

}  // namespace velmora::speech_eval
