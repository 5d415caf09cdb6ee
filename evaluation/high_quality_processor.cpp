#include "high_quality_processor.h"

#include "neural/anc_high_denoiser.h"

namespace velmora::speech_eval {

processor high_quality_processor(const float* weights) {
    constexpr int frames = anc_high_denoiser::frame_size;
    processor p;
    p.name = "high-quality suppressor";
    p.latency_samples = 720;
    p.run = [weights](const std::vector<float>& in, std::vector<float>& out,
                      std::vector<float>& voice) {
        anc_high_denoiser front_end(48000, 1, frames, weights);
        out.assign(in.size(), 0.0f);
        voice.clear();
        float dry[frames];
        for (std::size_t f = 0; f + frames <= in.size(); f += frames)
            front_end.process(&in[f], &out[f], dry, true);
    };
    return p;
}

}  // namespace velmora::speech_eval
