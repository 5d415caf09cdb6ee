#pragma once

// Weights of the denoiser network. The file format (written by
// training/denoiser_training/export.py): 16-byte header {"VDNW", version 1 (uint32), float count
// (uint32), 0}, then little-endian float32 tensors in this order. Matrices are row-major, one row
// per output; GRU gate blocks are ordered update (z), reset (r), candidate (n).
//   input_dense      W[24][42] b[24]
//   vad_gru          W[72][24] U[72][24] b_in[72] b_rec[72]
//   vad_output       W[1][24]  b[1]
//   noise_gru        W[144][90] U[144][48] b_in[144] b_rec[144]
//   denoise_gru      W[288][114] U[288][96] b_in[288] b_rec[288]
//   denoise_output   W[22][96] b[22]

#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr int denoise_feature_count = 42;
inline constexpr int denoise_input_dense_size = 24;
inline constexpr int denoise_vad_gru_size = 24;
inline constexpr int denoise_noise_gru_size = 48;
inline constexpr int denoise_denoise_gru_size = 96;
inline constexpr int denoise_noise_gru_inputs =
    denoise_input_dense_size + denoise_vad_gru_size + denoise_feature_count;
inline constexpr int denoise_denoise_gru_inputs =
    denoise_vad_gru_size + denoise_noise_gru_size + denoise_feature_count;

struct dense_layer_weights {
    const float* weights = nullptr;  // [outputs][inputs]
    const float* bias = nullptr;     // [outputs]
    int inputs = 0;
    int outputs = 0;
};

struct gru_layer_weights {
    const float* input_weights = nullptr;      // [3 * units][inputs]
    const float* recurrent_weights = nullptr;  // [3 * units][units]
    const float* input_bias = nullptr;         // [3 * units]
    const float* recurrent_bias = nullptr;     // [3 * units]
    int inputs = 0;
    int units = 0;
};

struct denoiser_weights {
    dense_layer_weights input_dense;
    gru_layer_weights vad_gru;
    dense_layer_weights vad_output;
    gru_layer_weights noise_gru;
    gru_layer_weights denoise_gru;
    dense_layer_weights denoise_output;
};

inline constexpr std::size_t denoiser_weights_header_bytes = 16;
inline constexpr std::uint32_t denoiser_weights_version = 1;

// Number of floats the format holds after its header.
std::size_t denoiser_weight_count();

// Points the layers into a weights file image (header included). The image must stay alive and
// 4-byte aligned. Returns false, leaving out unchanged, when the header or the size is wrong.
bool bind_denoiser_weights(const void* image, std::size_t bytes, denoiser_weights& out);

// The compiled-in model (data/denoiser_weights.bin, embedded at build time).
const denoiser_weights& builtin_denoiser_weights();

}  // namespace velmora
