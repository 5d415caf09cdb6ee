/*
 * Evaluates the denoiser's recurrent network one frame at a time over weights bound elsewhere.
 * process chains an input dense layer, three GRUs and two output dense layers. It builds each
 * GRU's input by concatenating earlier outputs with the raw features in member buffers. dense and
 * gru both go through matvec and activate, which pick the dispatched kernels or the plain loops
 * according to the constructor's choice. The three GRU states persist between calls and are the
 * network's memory; the remaining buffers are scratch, reused by every layer.
 */
#include "denoise/denoiser_network.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Accumulates from zero in index order, one product at a time.
float reference_dot(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// For very negative x, exp overflows to infinity and the result becomes 0.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Gate scratch is sized for the widest GRU (96 units), so one set of buffers serves all three
// GRUs.
constexpr int largest_gru = denoise_denoise_gru_size;
constexpr int gates = 3;  // update, reset, candidate: the rows of each GRU matrix in this order

}  // namespace

denoiser_network::denoiser_network(const denoiser_weights& weights, denoiser_matvec matvec)
    : weights_(weights),
      dispatched_(matvec == denoiser_matvec::dispatched),
      dense_out_(make_zeroed_f32(denoise_input_dense_size)),
      vad_state_(make_zeroed_f32(denoise_vad_gru_size)),
      noise_state_(make_zeroed_f32(denoise_noise_gru_size)),
      denoise_state_(make_zeroed_f32(denoise_denoise_gru_size)),
      noise_input_(make_zeroed_f32(denoise_noise_gru_inputs)),
      denoise_input_(make_zeroed_f32(denoise_denoise_gru_inputs)),
      update_(make_zeroed_f32(largest_gru)),
      reset_(make_zeroed_f32(largest_gru)),
      reset_state_(make_zeroed_f32(largest_gru)),
      input_part_(make_zeroed_f32(gates * largest_gru)),
      recurrent_part_(make_zeroed_f32(gates * largest_gru)) {}

void denoiser_network::matvec(const float* matrix, const float* x, float* y, int rows,
                              int cols) const {
    if (dispatched_) {
        matrix_vector_product_f32(matrix, x, y, rows, cols);
    } else {
        for (int r = 0; r < rows; ++r) y[r] = reference_dot(matrix + r * cols, x, cols);
    }
}

void denoiser_network::activate(float* x, int n, activation act) const {
    switch (act) {
        case activation::relu:
            for (int i = 0; i < n; ++i) x[i] = std::max(0.0f, x[i]);
            break;
        case activation::tanh:
            if (dispatched_) {
                vector_tanh_f32(x, x, n);
            } else {
                for (int i = 0; i < n; ++i) x[i] = std::tanh(x[i]);
            }
            break;
        case activation::sigmoid:
            if (dispatched_) {
                vector_sigmoid_f32(x, x, n);
            } else {
                for (int i = 0; i < n; ++i) x[i] = sigmoid(x[i]);
            }
            break;
    }
}

void denoiser_network::dense(const dense_layer_weights& layer, const float* in, float* out,
                             activation act) const {
    matvec(layer.weights, in, out, layer.outputs, layer.inputs);
    // The activation then runs in place over the outputs.
    for (int o = 0; o < layer.outputs; ++o) out[o] = layer.bias[o] + out[o];
    activate(out, layer.outputs, act);
}

void denoiser_network::gru(const gru_layer_weights& layer, const float* in, float* state,
                           activation act) {
    const int units = layer.units;
    // Every gate's input product at once, and the update and reset gates' recurrent products; each
    // sum keeps the order bias, bias, input product, recurrent product.
    float* const input_part = input_part_.get();
    float* const recurrent_part = recurrent_part_.get();
    // All 3·units input rows are multiplied now, but only the z and r recurrent rows, because the
    // candidate's recurrent product needs r first. Example: the 96-unit GRU multiplies 288 input
    // rows and 192 recurrent rows at this point.
    matvec(layer.input_weights, in, input_part, gates * units, layer.inputs);
    matvec(layer.recurrent_weights, state, recurrent_part, 2 * units, units);
    for (int i = 0; i < units; ++i) {
        const int z = i;
        const int r = units + i;
        update_[i] =
            layer.input_bias[z] + layer.recurrent_bias[z] + input_part[z] + recurrent_part[z];
        reset_[i] =
            layer.input_bias[r] + layer.recurrent_bias[r] + input_part[r] + recurrent_part[r];
    }
    activate(update_.get(), units, activation::sigmoid);
    activate(reset_.get(), units, activation::sigmoid);
    // r·h is the reset-gated state that the candidate's recurrent product reads.
    for (int i = 0; i < units; ++i) reset_state_[i] = reset_[i] * state[i];
    // The candidate's recurrent product reads the reset state; reset_ then holds the candidate.
    float* const candidate = reset_.get();
    // The candidate rows of U start 2·units·units floats in, and their results fill the candidate
    // third of recurrent_part.
    matvec(layer.recurrent_weights + 2 * units * units, reset_state_.get(),
           recurrent_part + 2 * units, units, units);
    for (int i = 0; i < units; ++i) {
        const int n = 2 * units + i;
        candidate[i] =
            layer.input_bias[n] + layer.recurrent_bias[n] + input_part[n] + recurrent_part[n];
    }
    // act is tanh for the VAD and denoise GRUs and ReLU for the noise GRU.
    activate(candidate, units, act);
    // z near 1 keeps the old state, and z near 0 replaces it with the candidate. state can be
    // overwritten in place because the gate and candidate values are already complete.
    for (int i = 0; i < units; ++i)
        state[i] = update_[i] * state[i] + (1.0f - update_[i]) * candidate[i];
}

float denoiser_network::process(const float* features, float* gains) {
    const denoiser_weights& w = weights_;
    // 42 features in, 24 tanh outputs out.
    dense(w.input_dense, features, dense_out_.get(), activation::tanh);
    gru(w.vad_gru, dense_out_.get(), vad_state_.get(), activation::tanh);
    float voice = 0.0f;
    // The single sigmoid output is written straight into voice.
    dense(w.vad_output, vad_state_.get(), &voice, activation::sigmoid);

    // The noise GRU input is [24 dense | 24 VAD state | 42 features], which makes 90 values,
    // matching denoise_noise_gru_inputs.
    std::copy(dense_out_.get(), dense_out_.get() + denoise_input_dense_size, noise_input_.get());
    std::copy(vad_state_.get(), vad_state_.get() + denoise_vad_gru_size,
              noise_input_.get() + denoise_input_dense_size);
    std::copy(features, features + denoise_feature_count,
              noise_input_.get() + denoise_input_dense_size + denoise_vad_gru_size);
    gru(w.noise_gru, noise_input_.get(), noise_state_.get(), activation::relu);

    // The denoise GRU input is [24 VAD state | 48 noise state | 42 features], which makes 114
    // values.
    std::copy(vad_state_.get(), vad_state_.get() + denoise_vad_gru_size, denoise_input_.get());
    std::copy(noise_state_.get(), noise_state_.get() + denoise_noise_gru_size,
              denoise_input_.get() + denoise_vad_gru_size);
    std::copy(features, features + denoise_feature_count,
              denoise_input_.get() + denoise_vad_gru_size + denoise_noise_gru_size);
    gru(w.denoise_gru, denoise_input_.get(), denoise_state_.get(), activation::tanh);
    // Writes the 22 band gains, each in [0, 1].
    dense(w.denoise_output, denoise_state_.get(), gains, activation::sigmoid);
    return voice;
}

}  // namespace velmora
