#pragma once

// Standard noise suppression of one talker, frame by frame: the library's recurrent denoiser core
// behind the samples' scaling into its 16-bit range and back, yielding each frame's
// voice-activity probability and the talker's pitch. The noise suppressor carries the
// participant's blocks through it (dsp/frame_reblocker.h) and mixes it with its dry signal
// (voice/dry_wet_mixer.h). Used by one thread at a time, under the participant's input mutex; no
// lock of its own. Nothing is allocated after construction.

#include <cstdint>
#include <memory>

#include "dsp/aligned_buffer.h"

namespace velmora {

// The one seam between the wrapper and a frame denoiser: 480 samples in the 16-bit range per
// call, output latency_samples() late (480 for the library's recurrent denoiser,
// denoise/denoiser_core.h). Tests put a fake there.
class frame_denoiser {
public:
    virtual ~frame_denoiser() = default;
    // out may be in. Returns the frame's voice probability in [0, 1].
    virtual float process_frame(float* out, const float* in) = 0;
    // How far the output lags the input, in samples; the dry signal is delayed as much.
    virtual int latency_samples() const = 0;
    // Pitch period of the last frame in samples at 48 kHz; 0 before the first frame.
    virtual int last_period() const = 0;
    // Starts again as if silence had come before: no audio of earlier frames reaches later ones.
    // What it has learnt of the talker and the noise may stay. Allocates nothing.
    virtual void forget_held_audio() = 0;
};

class rnnoise_denoiser {
public:
    static constexpr int32_t frame_frames = 480;

    // The library's recurrent denoiser with its compiled-in model.
    rnnoise_denoiser();
    // The same around a given frame denoiser (tests inject a fake one); throws
    // std::invalid_argument for a null one.
    explicit rnnoise_denoiser(std::unique_ptr<frame_denoiser> core);
    rnnoise_denoiser(const rnnoise_denoiser&) = delete;
    rnnoise_denoiser& operator=(const rnnoise_denoiser&) = delete;

    // Denoises one frame of 480 samples; input and output may be the same array. Samples are
    // scaled to the 16-bit range and back; beyond 6 dB over full scale they are clamped on the way
    // in. Returns the frame's voice probability in [0, 1].
    float process_frame(const float* input, float* output);

    // How far the output of process_frame lags its input, in samples (480 for the library's core).
    int32_t latency_frames() const { return core_->latency_samples(); }

    // Pitch of the last processed frame, 48000 / period truncated; 0 before any frame.
    std::int32_t pitch_hz() const;

    // Starts again as if silence had come before: the frame denoiser forgets the audio it holds
    // (its analysis window, overlap and smoothed gains), so no audio of earlier frames reaches
    // later ones. Its recurrent state, which follows the talker and the noise, stays. Allocates
    // nothing.
    void forget_held_audio();

private:
    // Configuration.
    std::unique_ptr<frame_denoiser> core_;

    // State.
    aligned_f32 scaled_;  // process_frame's 16-bit-range copy of its input
};

}  // namespace velmora
