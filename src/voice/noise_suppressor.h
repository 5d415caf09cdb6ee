#pragma once

// Noise suppression of one talker: two paths, each a 480-sample frame denoiser behind a
// re-blocker (dsp/frame_reblocker.h) and a dry/wet mixer that delays the dry signal by the path's
// latency (voice/dry_wet_mixer.h): the standard denoiser, which also yields the block's voice
// probability and the talker's pitch for the stages after it, and the high-quality front end.
// One call per 48 kHz block. Used by one thread at a time, under the participant's input mutex;
// no lock of its own. Nothing is allocated after construction.

#include <cstdint>
#include <memory>

#include "dsp/aligned_buffer.h"
#include "dsp/frame_reblocker.h"
#include "neural/anc_high_denoiser.h"
#include "voice/dry_wet_mixer.h"
#include "voice/rnnoise_denoiser.h"
#include "voice/stage_pass_over.h"

namespace velmora {

// What one block asks of the noise suppressor.
enum class noise_suppression_mode : uint8_t {
    off,            // nothing runs: the block passes unchanged, voice probability 1
    estimate_only,  // the standard denoiser runs for the voice probability and pitch only
    standard,       // the standard denoiser, mixed with its dry copy
    high_quality,   // the high-quality front end, mixed with its dry line; the standard denoiser
                    // then runs on the cleaned block for the voice probability and pitch only
};

struct voice_estimate {
    float voice_probability;  // highest of the block's frames, [0, 1]; 1 when the denoiser did not
                              // run
    int32_t pitch_hz;         // of the last frame the standard denoiser processed; 0 before any
};

class noise_suppressor {
public:
    // frames: 480, 512, 960 or 1024 per channel at 48 kHz; channels: 1 or 2. Throws
    // std::invalid_argument otherwise and std::bad_alloc when memory runs out.
    noise_suppressor(int32_t frames, int32_t channels);
    // The same around a given standard frame denoiser (null: the library's recurrent denoiser) and
    // the front end's weights (tests and benchmarks).
    noise_suppressor(int32_t frames, int32_t channels, std::unique_ptr<frame_denoiser> core,
                     const float* high_quality_weights);
    noise_suppressor(const noise_suppressor&) = delete;
    noise_suppressor& operator=(const noise_suppressor&) = delete;

    // Processes channel 0 of the planar block in place; with two channels, channel 1 receives
    // copies of channel 0 along the way (the stages' stereo rule). mix in [0, 1]: the share of the
    // processed signal in the suppressing modes, as mix^0.602; other modes ignore it. A path that
    // runs again after blocks went past it starts afresh (forget_held_audio), playing nothing it
    // held from before them.
    voice_estimate process(float* block, noise_suppression_mode mode, double mix);
    // Both paths start again as if silence had come before: their re-blockers and dry lines hold
    // their latency of silence again and both denoisers forget the audio they hold. What the
    // denoisers have learnt of the talker and the noise (recurrent states, normalisations) stays,
    // and so does the pitch. Allocates nothing.
    void forget_held_audio();

    // How far each path's output lags its input at this block length, in samples.
    int32_t standard_latency_frames() const { return denoiser_mix_.latency_frames(); }
    int32_t high_quality_latency_frames() const { return high_mix_.latency_frames(); }

private:
    // Each path: its denoiser forgets what it holds, its re-blocker and dry line start again.
    void restart_standard_path();
    void restart_high_quality_path();
    // Runs the standard path on channel 0 of block into processed_, feeding its dry line; copies
    // channel 0 to channel 1 of block with two channels. The highest voice probability of the
    // frames processed.
    float run_standard_path(float* block);
    // Writes processed_ over every channel of block.
    void take_processed(float* block) const;

    // Configuration.
    int32_t frames_;
    int32_t channels_;

    // State: the standard path.
    rnnoise_denoiser denoiser_;
    frame_reblocker denoiser_frames_;
    dry_wet_mixer denoiser_mix_;
    // The high-quality path.
    anc_high_denoiser high_denoiser_;
    frame_reblocker high_frames_;
    dry_wet_mixer high_mix_;
    aligned_f32 processed_;  // frames: the path's output of the block
    // Blocks that went past a path (or, in high-quality mode at mix 0, past the front end's model,
    // whose audio then passes through its re-blocker unprocessed) leave what it held out of date.
    stage_pass_over denoiser_pass_over_;    // passed over in mode off
    stage_pass_over high_pass_over_;        // passed over in every mode but high_quality
    stage_pass_over high_model_pass_over_;  // passed over by high-quality blocks at mix 0
};

}  // namespace velmora
