#pragma once

// The recurrent denoiser of one talker: 480-sample frames at 48 kHz in the 16-bit range, output
// 480 samples late (50 % overlap-add of a 960-sample power-complementary window). Everything is
// allocated at construction; process_frame allocates nothing and is deterministic.

#include "denoise/denoiser_network.h"
#include "denoise/frame_analyser.h"
#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"

namespace velmora {

class denoiser_core {
public:
    // How far the output lags the input: the overlap-add's half window.
    static constexpr int latency_samples = denoise_frame_size;

    // Keeps a reference to weights, which must outlive the core (the built-in model is static).
    explicit denoiser_core(const denoiser_weights& weights = builtin_denoiser_weights(),
                           denoiser_matvec matvec = denoiser_matvec::dispatched);
    denoiser_core(const denoiser_core&) = delete;
    denoiser_core& operator=(const denoiser_core&) = delete;

    // Makes the shared transform plans of a core (dsp/fft_plans.h), so that constructing one plans
    // nothing.
    static void prepare_plans();

    // Denoises 480 samples; out may be in. Returns the frame's voice probability in [0, 1]
    // (0 for digital silence, which passes through unchanged and leaves the network state alone).
    float process_frame(float* out, const float* in);

    // Starts again as if silence had come before: the analysis history, the overlap-add half
    // window and the gains that limit the next frame's fall are those after construction, so no
    // earlier audio reaches the next frames. The network's recurrent states (what it has gathered
    // of the talker and the noise) stay. Allocates nothing.
    void forget_held_audio();

    // Pitch period in samples at 48 kHz of the last frame: 0 before the first, then [60, 768).
    int last_period() const { return analyser_.last_period(); }

    const frame_analyser& analyser() const { return analyser_; }

private:
    void apply_pitch_filter(float* spectrum);

    // State.
    frame_analyser analyser_;
    denoiser_network network_;
    half_spectrum_fft synthesis_fft_;
    aligned_f32 gains_;           // per band, this frame
    aligned_f32 previous_gains_;  // per band, for the decay limit
    aligned_f32 bin_values_;      // per bin scratch
    aligned_c32 synthesis_in_;    // bin scratch: the inverse transform destroys its input
    aligned_f32 time_;            // 960 samples out of the inverse transform
    aligned_f32 overlap_;         // second half of the previous synthesis window
};

}  // namespace velmora
