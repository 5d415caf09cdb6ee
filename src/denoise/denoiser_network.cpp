#include "denoise/denoiser_network.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

float dispatched_dot(const float* a, const float* b, int n) {
  float result = 0.0f;
  vector_dot_product_f32(a, b, &result, n);
  return result;
}

float reference_dot(const float* a, const float* b, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

constexpr int largest_gru = denoise_denoise_gru_size;

}  // namespace

denoiser_network::denoiser_network(const denoiser_weights& weights, denoiser_matvec matvec)
    : weights_(weights),
      dot_(matvec == denoiser_matvec::dispatched ? dispatched_dot : reference_dot),
      dense_out_(make_zeroed_f32(denoise_input_dense_size)),
      vad_state_(make_zeroed_f32(denoise_vad_gru_size)),
      noise_state_(make_zeroed_f32(denoise_noise_gru_size)),
      denoise_state_(make_zeroed_f32(denoise_denoise_gru_size)),
      noise_input_(make_zeroed_f32(denoise_noise_gru_inputs)),
      denoise_input_(make_zeroed_f32(denoise_denoise_gru_inputs)),
      update_(make_zeroed_f32(largest_gru)),
      reset_(make_zeroed_f32(largest_gru)),
      reset_state_(make_zeroed_f32(largest_gru)) {}

void denoiser_network::dense(const dense_layer_weights& layer, const float* in, float* out, activation act) const {
  for (int o = 0; o < layer.outputs; ++o) {
    const float sum = layer.bias[o] + dot_(layer.weights + o * layer.inputs, in, layer.inputs);
    switch (act) {
      case activation::sigmoid: out[o] = sigmoid(sum); break;
      case activation::tanh: out[o] = std::tanh(sum); break;
      case activation::relu: out[o] = std::max(0.0f, sum); break;
    }
  }
}

void denoiser_network::gru(const gru_layer_weights& layer, const float* in, float* state, activation act) {
  const int units = layer.units;
  const int inputs = layer.inputs;
  for (int i = 0; i < units; ++i) {
    const int z = i;
    const int r = units + i;
    update_[i] = sigmoid(layer.input_bias[z] + layer.recurrent_bias[z] +
                         dot_(layer.input_weights + z * inputs, in, inputs) +
                         dot_(layer.recurrent_weights + z * units, state, units));
    reset_[i] = sigmoid(layer.input_bias[r] + layer.recurrent_bias[r] +
                        dot_(layer.input_weights + r * inputs, in, inputs) +
                        dot_(layer.recurrent_weights + r * units, state, units));
  }
  for (int i = 0; i < units; ++i) reset_state_[i] = reset_[i] * state[i];
  for (int i = 0; i < units; ++i) {
    const int n = 2 * units + i;
    const float sum = layer.input_bias[n] + layer.recurrent_bias[n] +
                      dot_(layer.input_weights + n * inputs, in, inputs) +
                      dot_(layer.recurrent_weights + n * units, reset_state_.get(), units);
    const float candidate = act == activation::relu ? std::max(0.0f, sum) : std::tanh(sum);
    // state[i] is read only here and in reset_state_, which is already formed.
    state[i] = update_[i] * state[i] + (1.0f - update_[i]) * candidate;
  }
}

float denoiser_network::process(const float* features, float* gains) {
  const denoiser_weights& w = weights_;
  dense(w.input_dense, features, dense_out_.get(), activation::tanh);
  gru(w.vad_gru, dense_out_.get(), vad_state_.get(), activation::tanh);
  float voice = 0.0f;
  dense(w.vad_output, vad_state_.get(), &voice, activation::sigmoid);

  std::copy(dense_out_.get(), dense_out_.get() + denoise_input_dense_size, noise_input_.get());
  std::copy(vad_state_.get(), vad_state_.get() + denoise_vad_gru_size, noise_input_.get() + denoise_input_dense_size);
  std::copy(features, features + denoise_feature_count,
            noise_input_.get() + denoise_input_dense_size + denoise_vad_gru_size);
  gru(w.noise_gru, noise_input_.get(), noise_state_.get(), activation::relu);

  std::copy(vad_state_.get(), vad_state_.get() + denoise_vad_gru_size, denoise_input_.get());
  std::copy(noise_state_.get(), noise_state_.get() + denoise_noise_gru_size, denoise_input_.get() + denoise_vad_gru_size);
  std::copy(features, features + denoise_feature_count,
            denoise_input_.get() + denoise_vad_gru_size + denoise_noise_gru_size);
  gru(w.denoise_gru, denoise_input_.get(), denoise_state_.get(), activation::tanh);
  dense(w.denoise_output, denoise_state_.get(), gains, activation::sigmoid);
  return voice;
}

}  // namespace velmora
