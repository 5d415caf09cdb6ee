#pragma once
// High-quality noise cancellation for one talking participant: re-blocks its 48 kHz mono blocks
// (480, 512, 960 or 1024 samples) into 480-sample frames, runs the enhancement model twice per
// frame on half-overlapping windows, overlap-adds and clamps the results, and hands back a delayed
// copy of the unprocessed input (the dry line) for the participant's wet/dry mix.
//
// Latency: the processed signal lags the input by 720 samples at 480 and 960 frames, 1232 at 512
// and 1744 at 1024 (the FIFOs add one block), and the dry line lags by as much: the two stay
// aligned for the mix.
// Allocates everything at construction. Called under the participant's input mutex only.

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/ring_buffer.h"
#include "neural/nn_enhancement_model.h"

namespace velmora {

class anc_high_denoiser {
public:
    static constexpr int32_t frame_size = 480;

    // rate: 48000 (handed to the model, which does not use it); channels: 1 or 2; frames: 480,
    // 512, 960 or 1024. Other channel counts or block lengths throw std::invalid_argument.
    // weights: the model's weights block (see nn_enhancement_model).
    anc_high_denoiser(int32_t rate, int32_t channels, int32_t frames,
                      const float* weights = nn_weights);
    anc_high_denoiser(const anc_high_denoiser&) = delete;
    anc_high_denoiser& operator=(const anc_high_denoiser&) = delete;

    // in: channel 0 in its first `frames` samples (may be the same buffer as out); out: `frames`
    // processed samples, copied again as channel 1 for two channels; dry_out: `frames` samples of
    // the delayed unprocessed channel 0. With run_model false the model, the overlap tail and the
    // previous frame stay as they are and the audio passes through the same FIFOs (at 480 frames:
    // unchanged and undelayed); the next call that runs the model first drops the audio those
    // hold, as forget_held_audio does, for it is out of date. At 512 and 1024 frames the first
    // call leaves out untouched.
    void process(const float* in, float* out, float* dry_out, bool run_model);

    // Starts again as if silence had come before, for blocks that went past the front end: the
    // FIFOs, the overlap tail, the previous frame and the audio the model holds are dropped and
    // the dry line holds its lag of zeros again. With 512 or 1024 frames the output FIFO is given
    // one block of silence, so the next call writes silence rather than leaving its input (which
    // later blocks would repeat, processed) and the processed signal keeps its lag. The model's
    // recurrent states and normalisations stay. Allocates nothing.
    void forget_held_audio();

    // One 480-sample frame, with the dither added to the frame buffer itself. frame and output
    // may be the same buffer.
    void process_frame(float* frame, float* output);

private:
    // Drops the overlap tail, the previous frame and the audio the model holds.
    void forget_model_audio();
    // Zeros the dry line holds at the start.
    int32_t dry_preload() const;

    // configuration
    int32_t channels_, frames_;
    // state
    int32_t run_count_ = 0;  // model runs, saturating at 4 (only "below 3" matters)
    int32_t dither_state_ = 2;
    // Audio went past the model (a call with run_model false) since it last ran.
    bool model_passed_over_ = false;
    nn_enhancement_model model_;
    ring_buffer input_fifo_;
    ring_buffer output_fifo_;
    ring_buffer dry_line_;
    aligned_f32 window_;          // 480: second half of the previous frame, first half of this one
    aligned_f32 overlap_tail_;    // 240
    aligned_f32 output_a_;        // 480
    aligned_f32 output_b_;        // 480
    aligned_f32 previous_frame_;  // 480
    aligned_f32 work_frame_;      // 480
};

}  // namespace velmora
