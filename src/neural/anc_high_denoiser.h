#pragma once
// High-quality noise cancellation of one talker, frame by frame: runs the enhancement model twice
// per 480-sample frame of 48 kHz audio on half-overlapping windows, overlap-adds and clamps the
// results. The noise suppressor carries the participant's blocks through it
// (dsp/frame_reblocker.h) and mixes it with its dry signal.
//
// Latency: the output lags the input by latency_frames = 720 samples (a frame and a half).
// Allocates everything at construction. Called under the participant's input mutex only.

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "neural/nn_enhancement_model.h"

namespace velmora {

class anc_high_denoiser {
public:
    static constexpr int32_t frame_size = 480;
    // The model's latency: a run returns the window it was given two runs earlier, and windows
    // advance by half a frame, so the output lags the input by a frame and a half.
    static constexpr int32_t latency_frames = frame_size + frame_size / 2;

    // weights: the model's weights block (see nn_enhancement_model).
    explicit anc_high_denoiser(const float* weights = nn_weights);
    anc_high_denoiser(const anc_high_denoiser&) = delete;
    anc_high_denoiser& operator=(const anc_high_denoiser&) = delete;

    // One 480-sample frame; in and out may be the same array. A dither is added to a copy of the
    // input before the model sees it; the output is clamped to [-1, 1] (a NaN stays).
    void process_frame(const float* in, float* out);

    // Starts again as if silence had come before: the overlap tail, the previous frame and the
    // spectra the model holds are dropped, so no audio of earlier frames reaches later ones. The
    // model's recurrent states and running normalisations, which follow the talker and the noise,
    // stay, and so do the dither and the count of the first silent runs. Allocates nothing.
    void forget_held_audio();

private:
    // One frame in place in work_frame_, the dither added to it, into output.
    void process_work_frame(float* output);

    // configuration: none beyond the model's weights
    // state
    int32_t run_count_ = 0;  // model runs, saturating at 4 (only "below 3" matters)
    int32_t dither_state_ = 2;
    nn_enhancement_model model_;
    aligned_f32 window_;          // 480: second half of the previous frame, first half of this one
    aligned_f32 overlap_tail_;    // 240
    aligned_f32 output_a_;        // 480
    aligned_f32 output_b_;        // 480
    aligned_f32 previous_frame_;  // 480
    aligned_f32 work_frame_;      // 480
};

}  // namespace velmora
