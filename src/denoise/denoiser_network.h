#pragma once

// The denoiser's recurrent network: Dense 42->24 (tanh); GRU 24 -> Dense 24->1 (sigmoid) = voice
// probability; GRU 48 (ReLU candidate) on [dense, GRU-24, features]; GRU 96 (tanh) on
// [GRU-24, GRU-48, features]; Dense 96->22 (sigmoid) = band gains. GRU: z and r sigmoid,
// candidate act(W x + U (r * h)), h = z * h + (1 - z) * candidate.

#include "denoise/denoiser_weights.h"
#include "dsp/aligned_buffer.h"

namespace velmora {

// Which arithmetic the network uses: the vector layer's dispatched matrix-vector products and
// activations (tanh, sigmoid), or plain loops with libm kept as the reference the fast path is
// measured and tested against. Both form every sum in the same order.
enum class denoiser_matvec { dispatched, reference };

class denoiser_network {
public:
    // Keeps a reference to weights, which must outlive the network.
    denoiser_network(const denoiser_weights& weights, denoiser_matvec matvec);
    denoiser_network(const denoiser_network&) = delete;
    denoiser_network& operator=(const denoiser_network&) = delete;

    // One time step: returns the voice probability and writes the 22 band gains.
    float process(const float* features, float* gains);

private:
    enum class activation { sigmoid, tanh, relu };

    // y = matrix x (rows x cols, row-major) and the activation in place, on the dispatched kernels
    // or on the plain reference loops.
    void matvec(const float* matrix, const float* x, float* y, int rows, int cols) const;
    void activate(float* x, int n, activation act) const;
    void dense(const dense_layer_weights& layer, const float* in, float* out, activation act) const;
    void gru(const gru_layer_weights& layer, const float* in, float* state, activation act);

    // Configuration.
    const denoiser_weights& weights_;
    bool dispatched_;

    // State: recurrent states and scratch.
    aligned_f32 dense_out_;
    aligned_f32 vad_state_;
    aligned_f32 noise_state_;
    aligned_f32 denoise_state_;
    aligned_f32 noise_input_;
    aligned_f32 denoise_input_;
    aligned_f32 update_;
    aligned_f32 reset_;
    aligned_f32 reset_state_;
    aligned_f32 input_part_;      // every gate's input product of the running GRU
    aligned_f32 recurrent_part_;  // every gate's recurrent product of the running GRU
};

}  // namespace velmora
