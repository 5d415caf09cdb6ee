#pragma once
// Inference layers of the speech-enhancement network: forward only, one frame at a time, float32.
//
// Tensors are flat float arrays; a feature map of C channels, H rows (time frames) and W columns
// (bands or bins) holds element (c, h, w) at c*H*W + h*W + w. Layers keep pointers into a weights
// block they never own or copy; every work buffer is allocated by the constructor, so forward
// calls allocate nothing, lock nothing and check nothing (the caller guarantees buffer sizes).
// Constructors refuse shapes they cannot run with a velmora_exception (ERROR, -9990).
// A layer is used by one thread at a time (its model's owner holds the input mutex).

#include <cstdint>
#include <vector>

#include "dsp/aligned_buffer.h"

namespace velmora {

// dst = 0 where src < 0, else src (a NaN passes through). In place allowed.
void nn_relu(const float* src, float* dst, int32_t n);
// dst = 1 / (1 + expf(-src)). In place allowed.
void nn_sigmoid(const float* src, float* dst, int32_t n);
// Turns a [rows][cols] array into [cols][rows]; src and dst must not overlap.
void nn_transpose(const float* src, float* dst, int32_t rows, int32_t cols);
// y = bias (when given), then y += x[i] * weights row i (n_out values) for every x[i] that is not
// exactly 0 (a NaN is not 0). weights is [n_in][n_out]. Returns n_in.
int32_t nn_matvec(const float* x, int32_t n_in, float* y, int32_t n_out, const float* weights,
                  const float* bias);

// Grouped 2-D convolution whose kernel slides along the columns only. Weights are
// [Cout][Cin/groups][kH][kW]; columns get floor(kW/2) zeros of padding on each side, rows get
// pad_top and pad_bottom. The kernel sits at the top of the padded input (a valid convolution over
// the time rows, meant for kH = H + pad_top + pad_bottom), so the output is Cout channels of one
// row of output_width() values. No bias.
class nn_conv2d {
public:
    nn_conv2d(int32_t height, int32_t width, int32_t in_channels, const float* weights,
              int32_t kernel_height, int32_t kernel_width, int32_t stride, int32_t out_channels,
              int32_t pad_top, int32_t pad_bottom, int32_t groups);
    nn_conv2d(const nn_conv2d&) = delete;
    nn_conv2d& operator=(const nn_conv2d&) = delete;

    // input: Cin*H*W floats; output: Cout*output_width() floats (distinct from input).
    void forward(const float* input, float* output);
    // The DF decoder's first convolution (H 5, W 96, Cin 64, Cout 10, 5x1 kernel, 2 groups, no
    // padding), reading its input in place; equal to forward for that shape.
    void forward_grouped_5x1(const float* input, float* output);

    int32_t output_width() const { return out_width_; }

private:
    const float* pad_input(const float* input);
    void accumulate(const float* padded, float* output) const;
    bool depthwise() const { return inputs_per_group_ == 1 && outputs_per_group_ == 1; }

    // configuration
    const float* weights_;
    int32_t height_, width_, in_channels_, out_channels_;
    int32_t kernel_height_, kernel_width_, stride_, pad_top_, groups_;
    int32_t pad_left_, padded_height_, padded_width_, inputs_per_group_, outputs_per_group_;
    int32_t out_width_;
    // work memory: the padded input (only when some padding is non-zero) and the gathered input
    // columns (only when the kernel is not a column of whole rows)
    aligned_f32 padded_;
    aligned_f32 columns_;
};

// Inference batch normalisation: y = ((x - mean[c]) * scale[c]) + beta[c], with
// scale[c] = gamma[c] / sqrtf(var[c] + 1e-5) fixed at construction. In place allowed.
class nn_batch_norm {
public:
    nn_batch_norm(const float* gamma, const float* beta, const float* running_mean,
                  const float* running_variance, int32_t channels, int32_t height, int32_t width);
    nn_batch_norm(const nn_batch_norm&) = delete;
    nn_batch_norm& operator=(const nn_batch_norm&) = delete;

    void forward(const float* input, float* output);

private:
    const float* beta_;
    const float* mean_;
    aligned_f32 scale_;
    int32_t channels_, plane_;
};

// Fully connected layer split into independent groups; weights [groups][ipg][opg], no bias.
class nn_grouped_linear {
public:
    nn_grouped_linear(const float* weights, int32_t input_size, int32_t output_size,
                      int32_t groups);

    // input and output must be distinct.
    void forward(const float* input, float* output);
    // forward for `rows` inputs at once, input_stride and output_stride floats apart (input_size
    // and output_size at least): each weight is read once for all of them. Every row's result
    // equals forward of that row alone.
    void forward_rows(const float* input, int32_t input_stride, int32_t rows, float* output,
                      int32_t output_stride);

private:
    const float* weights_;
    int32_t input_size_, output_size_, groups_, inputs_per_group_, outputs_per_group_;
};

// One GRU cell (PyTorch gate order and formulas). Input matrices are [hidden][input_size], hidden
// matrices [hidden][hidden]; row i holds the weights of hidden unit i. The hidden state starts at
// zero and is never reset.
class nn_gru {
public:
    nn_gru(int32_t input_size, int32_t hidden_size, const float* w_ir, const float* w_iz,
           const float* w_in, const float* w_hr, const float* w_hz, const float* w_hn,
           const float* b_ir, const float* b_iz, const float* b_in, const float* b_hr,
           const float* b_hz, const float* b_hn);
    nn_gru(const nn_gru&) = delete;
    nn_gru& operator=(const nn_gru&) = delete;

    static constexpr int32_t max_rows = 2;

    // input: input_size floats; output: hidden_size floats; may be the same buffer.
    void step(const float* input, float* output);
    // `rows` (at most max_rows) successive steps whose inputs are all known in advance,
    // input_stride and output_stride floats apart: one pass over the input matrices serves every
    // row, then the steps run in order. Equal to `rows` calls of step; input and output may be the
    // same buffer.
    void step_rows(const float* input, int32_t input_stride, int32_t rows, float* output,
                   int32_t output_stride);
    const float* hidden_state() const { return h_.get(); }

private:
    int32_t input_size_, hidden_size_;
    const float *w_ir_, *w_iz_, *w_in_, *w_hr_, *w_hz_, *w_hn_;
    const float *b_ir_, *b_iz_, *b_in_, *b_hr_, *b_hz_, *b_hn_;
    // work vectors: the input products of max_rows rows, the hidden products, then n; state: h
    aligned_f32 ir_, iz_, in_, hr_, hz_, hn_, n_;
    aligned_f32 h_;
};

// Depthwise transposed convolution along the second axis; weights [groups][kernel_dim_2].
// Output length kernel_dim_2 + stride_2 * (input_dim_2 - 1) + out_pad_2 - 2 * pad_2 per channel.
class nn_conv_transpose {
public:
    nn_conv_transpose(int32_t input_dim_1, int32_t input_dim_2, int32_t channels,
                      const float* weights, int32_t kernel_dim_1, int32_t kernel_dim_2,
                      int32_t pad_1, int32_t pad_2, int32_t out_pad_1, int32_t out_pad_2,
                      int32_t stride_1, int32_t stride_2, int32_t groups);
    nn_conv_transpose(const nn_conv_transpose&) = delete;
    nn_conv_transpose& operator=(const nn_conv_transpose&) = delete;

    void forward(const float* input, float* output);
    int32_t output_length() const { return out_length_; }

private:
    const float* weights_;
    int32_t input_dim_2_, kernel_dim_2_, pad_2_, stride_2_, groups_;
    int32_t row_length_, out_length_;
    // for each output position, the first and last input that reach it
    std::vector<int32_t> first_input_, last_input_;
};

// Layer normalisation over a fixed 256 features: y = (d / sqrtf(mean(d^2) + 1e-7)) * gamma + beta,
// d = x - mean(x).
class nn_layer_norm {
public:
    static constexpr int32_t features = 256;
    nn_layer_norm(const float* gamma, const float* beta);
    nn_layer_norm(const nn_layer_norm&) = delete;
    nn_layer_norm& operator=(const nn_layer_norm&) = delete;

    void forward(const float* input, float* output);

private:
    const float* gamma_;
    const float* beta_;
    aligned_f32 centred_;
    aligned_f32 squared_;
};

// LSTM cell with rows of 512 gate values (i, f, g, o blocks at 0, H, 2H, 3H); W_ih is
// [input_size][512], W_hh [hidden_size][512]; hidden_size at most 128. h and c start at zero.
class nn_lstm {
public:
    static constexpr int32_t gate_row = 512;
    nn_lstm(const float* bias, const float* w_ih, const float* w_hh, int32_t input_size,
            int32_t hidden_size);
    nn_lstm(const nn_lstm&) = delete;
    nn_lstm& operator=(const nn_lstm&) = delete;

    // output: hidden_size floats (may be the input buffer).
    void step(const float* input, float* output);

private:
    const float* bias_;
    const float* w_ih_;
    const float* w_hh_;
    int32_t input_size_, hidden_size_;
    aligned_f32 pre_;
    aligned_f32 h_;
    aligned_f32 c_;
};

// y = bias + x * weights, weights [in][out].
class nn_dense {
public:
    nn_dense(const float* bias, const float* weights, int32_t input_size, int32_t output_size);
    void forward(const float* input, float* output) const;

private:
    const float* bias_;
    const float* weights_;
    int32_t input_size_, output_size_;
};

// y += x * weights, weights [in][out]; y is not cleared.
class nn_dense_no_bias {
public:
    nn_dense_no_bias(const float* weights, int32_t input_size, int32_t output_size);
    void forward(const float* input, float* output) const;

private:
    const float* weights_;
    int32_t input_size_, output_size_;
};

}  // namespace velmora
