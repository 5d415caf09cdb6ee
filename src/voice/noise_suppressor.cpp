#include "voice/noise_suppressor.h"

#include <cstddef>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

int32_t checked_frames(int32_t frames, int32_t channels) {
    if (frames != 480 && frames != 512 && frames != 960 && frames != 1024) {
        throw std::invalid_argument("noise_suppressor: block length must be 480, 512, 960 or 1024");
    }
    if (channels != 1 && channels != 2) {
        throw std::invalid_argument("noise_suppressor: channels must be 1 or 2");
    }
    return frames;
}

}  // namespace

noise_suppressor::noise_suppressor(int32_t frames, int32_t channels)
    : noise_suppressor(frames, channels, nullptr, nn_weights) {}

noise_suppressor::noise_suppressor(int32_t frames, int32_t channels,
                                   std::unique_ptr<frame_denoiser> core,
                                   const float* high_quality_weights)
    : frames_(checked_frames(frames, channels)),
      channels_(channels),
      denoiser_(core ? rnnoise_denoiser(std::move(core)) : rnnoise_denoiser()),
      denoiser_frames_(frames, rnnoise_denoiser::frame_frames),
      denoiser_mix_(frames, denoiser_.latency_frames() + denoiser_frames_.latency_frames()),
      high_denoiser_(high_quality_weights),
      high_frames_(frames, anc_high_denoiser::frame_size),
      high_mix_(frames, anc_high_denoiser::latency_frames + high_frames_.latency_frames()),
      processed_(make_zeroed_f32(frames)) {}

void noise_suppressor::forget_held_audio() {
    restart_standard_path();
    restart_high_quality_path();
}

void noise_suppressor::restart_standard_path() {
    denoiser_.forget_held_audio();
    denoiser_frames_.forget_held_audio();
    denoiser_mix_.forget_held_audio();
}

void noise_suppressor::restart_high_quality_path() {
    high_denoiser_.forget_held_audio();
    high_frames_.forget_held_audio();
    high_mix_.forget_held_audio();
}

void noise_suppressor::take_processed(float* block) const {
    for (int32_t c = 0; c < channels_; ++c) {
        vector_copy_f32(processed_.get(), block + static_cast<std::ptrdiff_t>(c) * frames_,
                        frames_);
    }
}

float noise_suppressor::run_standard_path(float* block) {
    // The dry copy is taken before any frame is processed. Blocks that only want the estimates
    // feed the line too, so a later mixing block gets the input of exactly its lag earlier.
    denoiser_mix_.push_dry(block);
    // On the direct paths the first frame's probability is taken as it is; through the FIFOs,
    // where a call may process no frame, the highest starts from 0.
    bool take_first = denoiser_frames_.latency_frames() == 0;
    float highest = 0.0f;
    denoiser_frames_.process(block, processed_.get(), [&](const float* in, float* out) {
        const float v = denoiser_.process_frame(in, out);
        if (take_first || v > highest) highest = v;
        take_first = false;
    });
    if (channels_ > 1) vector_copy_f32(block, block + frames_, frames_);
    return highest;
}

voice_estimate noise_suppressor::process(float* block, noise_suppression_mode mode, double mix) {
    if (denoiser_pass_over_.runs_again(mode != noise_suppression_mode::off)) {
        restart_standard_path();
    }
    if (high_pass_over_.runs_again(mode == noise_suppression_mode::high_quality)) {
        restart_high_quality_path();
    }
    float voice_probability = 1.0f;
    switch (mode) {
        case noise_suppression_mode::off: break;
        case noise_suppression_mode::estimate_only:
            voice_probability = run_standard_path(block);
            break;
        case noise_suppression_mode::standard:
            voice_probability = run_standard_path(block);
            take_processed(block);
            denoiser_mix_.mix_into(block, mix);
            break;
        case noise_suppression_mode::high_quality: {
            // At mix 0 the model rests and the audio passes through the re-blocker unprocessed.
            const bool model_runs = mix > 0.0;
            if (high_model_pass_over_.runs_again(model_runs)) high_denoiser_.forget_held_audio();
            high_mix_.push_dry(block);
            high_frames_.process(block, processed_.get(), [&](const float* in, float* out) {
                if (model_runs) {
                    high_denoiser_.process_frame(in, out);
                } else if (in != out) {
                    vector_copy_f32(in, out, anc_high_denoiser::frame_size);
                }
            });
            take_processed(block);
            voice_probability = run_standard_path(block);
            high_mix_.mix_into(block, mix);
            break;
        }
    }
    return {voice_probability, denoiser_.pitch_hz()};
}

}  // namespace velmora
