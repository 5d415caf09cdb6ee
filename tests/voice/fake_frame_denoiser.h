// A frame denoiser for tests: passes each frame straight through (no latency), returns scripted
// probabilities and records what it saw.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "voice/rnnoise_denoiser.h"

namespace velmora::testing {

struct fake_log {
    int frames = 0;
    std::vector<float> first_samples;  // in[0] of each frame, in the 16-bit range
    int period = 0;
    int forgotten = 0;  // calls of forget_held_audio
};

class fake_frame_denoiser : public frame_denoiser {
public:
    fake_frame_denoiser(fake_log* log, std::vector<float> probabilities)
        : log_(log), probabilities_(std::move(probabilities)) {}
    float process_frame(float* out, const float* in) override {
        std::copy(in, in + 480, out);
        log_->first_samples.push_back(in[0]);
        const float p =
            probabilities_.empty() ? 0.25f : probabilities_[log_->frames % probabilities_.size()];
        ++log_->frames;
        return p;
    }
    int last_period() const override { return log_->period; }
    int latency_samples() const override { return 0; }
    void forget_held_audio() override { ++log_->forgotten; }

private:
    fake_log* log_;
    std::vector<float> probabilities_;
};

inline std::unique_ptr<frame_denoiser> make_fake_core(fake_log* log, std::vector<float> p = {}) {
    return std::make_unique<fake_frame_denoiser>(log, std::move(p));
}

}  // namespace velmora::testing
