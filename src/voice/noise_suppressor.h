#pragma once

// Noise suppression of one talker: the standard denoiser, the high-quality front end, the dry
// line and the wet/dry mix behind one call per 48 kHz block, which also yields the block's voice
// probability and the talker's pitch for the stages after it. Used by one thread at a time, under
// the participant's input mutex; no lock of its own. Nothing is allocated after construction.

#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "neural/anc_high_denoiser.h"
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
    noise_suppressor(const noise_suppressor&) = delete;
    noise_suppressor& operator=(const noise_suppressor&) = delete;

    // Processes channel 0 of the planar block in place; with two channels, channel 1 receives
    // copies of channel 0 along the way (the stages' stereo rule). mix in [0, 1]: the share of the
    // processed signal in the suppressing modes, as mix^0.602; other modes ignore it. A denoiser
    // that runs again after blocks went past it starts afresh, playing nothing it held from
    // before them.
    voice_estimate process(float* block, noise_suppression_mode mode, double mix);
    // Both denoisers drop the audio they hold, as when they run again after blocks went past
    // them. Allocates nothing.
    void forget_held_audio();

private:
    // Writes channel 0 of the processed block in scratch_block_ over every channel of block.
    void take_processed(float* block) const;

    // Configuration.
    int32_t frames_;
    int32_t channels_;

    // State.
    rnnoise_denoiser denoiser_;
    anc_high_denoiser high_denoiser_;
    // 2 x frames: the suppressing paths' processed block, and the denoiser's output when it runs
    // for estimates.
    aligned_f32 scratch_block_;
    aligned_f32 dry_buffer_;                   // the dry copy of the block for the mix
    stage_pass_over denoiser_pass_over_;       // passed over in mode off
    stage_pass_over high_denoiser_pass_over_;  // passed over in every mode but high_quality
};

}  // namespace velmora
