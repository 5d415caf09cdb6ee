/*
 * Implements the inference layers declared in velmora_neural_network.h. Each constructor checks
 * its shape with the require_* helpers, which throw through refuse, and allocates every work
 * buffer zeroed, so the forward methods only read the shared weights and write caller buffers.
 * nn_conv2d first copies the input into a zero-bordered buffer when there is padding (pad_input).
 * accumulate then runs either per-channel tap loops or a gather into columns_ followed by one
 * matrix product per group. nn_gru keeps its hidden state in h_ across calls, and
 * nn_conv_transpose precomputes which inputs reach each output position.
 */
#include "neural/velmora_neural_network.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "base/velmora_exception.h"
#include "dsp/vector_kernels.h"
#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Every shape refusal of the layers: "<class>: <field> is <value>, must be <rule>".
[[noreturn]] void refuse(const char* layer, const char* field, int32_t value,
                         const std::string& rule) {
    // Never returns; the caller builds the rule text, so require_multiple passes e.g. "a multiple
    // of groups = 2" and the message reads "nn_conv2d: Cin is 63, must be a multiple of groups =
    // 2".
    throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE, "%s: %s is %i, must be %s", layer,
                            field, value, rule.c_str());
}

void require_positive(const char* layer, const char* field, int32_t value) {
    if (value <= 0) refuse(layer, field, value, "> 0");
}

void require_non_negative(const char* layer, const char* field, int32_t value) {
    if (value < 0) refuse(layer, field, value, ">= 0");
}

// Callers check groups with require_positive first, so this modulo never divides by zero.
void require_multiple(const char* layer, const char* field, int32_t value, int32_t groups) {
    if (value % groups != 0)
        refuse(layer, field, value, "a multiple of groups = " + std::to_string(groups));
}

// The zeroing matters: nn_conv2d writes only the interior of padded_, so its borders must start at
// zero.
aligned_f32 alloc_zeroed(int32_t n) {
    aligned_f32 p = make_aligned_f32(n);
    vector_zero_f32(p.get(), n);
    return p;
}

// For very negative x, expf overflows to infinity and the result is 0 rather than NaN.
float sigmoid(float x) { return 1.0f / (1.0f + expf(-x)); }

}  // namespace

void nn_relu(const float* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] < 0.0f ? 0.0f : src[i];
}

void nn_sigmoid(const float* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = sigmoid(src[i]);
}

// Element (r, c) moves from r*cols + c to c*rows + r; with rows 2 and cols 3, src[5] (r 1, c 2)
// lands in dst[5] = dst[2*2 + 1].
void nn_transpose(const float* src, float* dst, int32_t rows, int32_t cols) {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) dst[c * rows + r] = src[r * cols + c];
}

int32_t nn_matvec(const float* x, int32_t n_in, float* y, int32_t n_out, const float* weights,
                  const float* bias) {
    // Without a bias, y is not cleared, so the products add to whatever y holds; nn_lstm and
    // nn_dense_no_bias rely on this.
    if (bias != nullptr) vector_copy_f32(bias, y, n_out);
    for (int32_t i = 0; i < n_in; ++i) {
        if (x[i] == 0.0f) continue;  // a NaN compares unequal and is kept
        // The row offset is widened to 64 bits so i * n_out cannot overflow int32 for large weight
        // matrices.
        vector_add_scaled_f32(weights + static_cast<int64_t>(i) * n_out, x[i], y, n_out);
    }
    // Returns n_in whether or not rows were skipped.
    return n_in;
}

// ---- nn_conv2d ----------------------------------------------------------------------------

nn_conv2d::nn_conv2d(int32_t height, int32_t width, int32_t in_channels, const float* weights,
                     int32_t kernel_height, int32_t kernel_width, int32_t stride,
                     int32_t out_channels, int32_t pad_top, int32_t pad_bottom, int32_t groups)
    : weights_(weights),
      height_(height),
      width_(width),
      in_channels_(in_channels),
      out_channels_(out_channels),
      kernel_height_(kernel_height),
      kernel_width_(kernel_width),
      stride_(stride),
      pad_top_(pad_top),
      groups_(groups) {
    static const char* const layer = "nn_conv2d";
    // Positivity is checked before the multiple checks, so require_multiple never takes a modulo
    // by zero groups.
    require_positive(layer, "H", height);
    require_positive(layer, "W", width);
    require_positive(layer, "Cin", in_channels);
    require_positive(layer, "kH", kernel_height);
    require_positive(layer, "kW", kernel_width);
    require_positive(layer, "stride", stride);
    require_positive(layer, "Cout", out_channels);
    require_positive(layer, "groups", groups);
    require_non_negative(layer, "pad_top", pad_top);
    require_non_negative(layer, "pad_bottom", pad_bottom);
    require_multiple(layer, "Cin", in_channels, groups);
    require_multiple(layer, "Cout", out_channels, groups);
    // Columns get kW/2 zeros on each side: kW 3 gives 1 per side, so W 96 is padded to 98.
    pad_left_ = kernel_width / 2;
    padded_height_ = height + pad_top + pad_bottom;
    padded_width_ = width + 2 * pad_left_;
    if (kernel_height > padded_height_)
        refuse(layer, "kH", kernel_height,
               "<= H + pad_top + pad_bottom = " + std::to_string(padded_height_));
    inputs_per_group_ = in_channels / groups;
    outputs_per_group_ = out_channels / groups;
    // Valid output width over the padded columns: with padded width 98, kW 3, stride 1 this is 96,
    // and with stride 2 it is (98 - 3) / 2 + 1 = 48.
    out_width_ = (padded_width_ - kernel_width) / stride + 1;
    // Without padding the input is read in place; unless the kernel covers whole rows one column
    // wide, the values each weight meets are gathered into columns_ (see accumulate).
    if (pad_top != 0 || pad_bottom != 0 || pad_left_ != 0)
        padded_ = alloc_zeroed(in_channels * padded_height_ * padded_width_);
    // columns_ holds one out_width row for each (channel, r, u) triple, which is every input value
    // a weight meets.
    if (!depthwise() && (kernel_width != 1 || stride != 1 || kernel_height != padded_height_))
        columns_ = alloc_zeroed(in_channels * kernel_height * kernel_width * out_width_);
}

// Returns the caller's input untouched when no padding buffer was made, so the unpadded path
// copies nothing.
const float* nn_conv2d::pad_input(const float* input) {
    if (!padded_) return input;
    // The padding stays zero from construction; only the interior is rewritten.
    const int32_t padded_size = in_channels_ * padded_height_ * padded_width_;
    for (int32_t c = 0; c < in_channels_; ++c) {
        for (int32_t h = 0; h < height_; ++h) {
            // Start of row h of channel c inside the padded plane, shifted down by pad_top_ rows
            // and right by pad_left_ columns.
            const int32_t at = (c * padded_height_ + pad_top_ + h) * padded_width_ + pad_left_;
            assert(at + width_ <= padded_size);
            (void)padded_size;
            vector_copy_f32(input + (c * height_ + h) * width_, padded_.get() + at, width_);
        }
    }
    return padded_.get();
}

// out[oc][col] = sum over ic, r, u (in that order) of w[oc][ic][r][u] * P[g*ipg + ic][r][col*stride
// + u]: unless the convolution is depthwise, for each group the product of its weights
// [opg][ipg*kH*kW] and a matrix of the input values each weight meets, [ipg*kH*kW][out_width]. When
// the kernel covers whole rows one column wide, those are the group's input rows themselves.
void nn_conv2d::accumulate(const float* padded, float* output) const {
    // plane is the channel stride of the padded input; depth is the inner dimension of each
    // group's matrix product.
    const int32_t plane = padded_height_ * padded_width_;
    const int32_t depth = inputs_per_group_ * kernel_height_ * kernel_width_;
    // Depthwise means one input and one output channel per group, so output channel c reads only
    // padded channel c and its kH*kW weights.
    if (depthwise()) {
        // One input channel per output channel: a few taps, applied straight to the rows.
        const int32_t taps = kernel_height_ * kernel_width_;
        for (int32_t c = 0; c < out_channels_; ++c) {
            const float* channel = padded + c * plane;
            const float* w = weights_ + c * taps;
            float* out = output + c * out_width_;
            // The output is cleared first because every tap adds into it.
            for (int32_t col = 0; col < out_width_; ++col) out[col] = 0.0f;
            for (int32_t r = 0; r < kernel_height_; ++r) {
                for (int32_t u = 0; u < kernel_width_; ++u) {
                    const float weight = w[r * kernel_width_ + u];
                    const float* row = channel + r * padded_width_ + u;
                    if (stride_ == 1) {
                        for (int32_t col = 0; col < out_width_; ++col)
                            out[col] += weight * row[col];
                    } else {
                        for (int32_t col = 0; col < out_width_; ++col)
                            out[col] += weight * row[col * stride_];
                    }
                }
            }
        }
        return;
    }
    const float* inputs = padded;
    // Direct path: when kW is 1, stride is 1 and kH equals the padded height, the group's ipg*kH
    // rows of width padded_width lie back to back, which is exactly the [depth][out_width] matrix.
    int32_t group_stride = inputs_per_group_ * plane;
    if (columns_) {
        float* column = columns_.get();
        // The loop order channel, r, u matches the weight layout [ic][r][u], so gathered row
        // ic*kH*kW + r*kW + u lines up with its weight column.
        for (int32_t channel = 0; channel < in_channels_; ++channel)
            for (int32_t r = 0; r < kernel_height_; ++r)
                for (int32_t u = 0; u < kernel_width_; ++u, column += out_width_) {
                    const float* row = padded + channel * plane + r * padded_width_ + u;
                    if (stride_ == 1) {
                        vector_copy_f32(row, column, out_width_);
                    } else {
                        for (int32_t col = 0; col < out_width_; ++col)
                            column[col] = row[col * stride_];
                    }
                }
        inputs = columns_.get();
        // Gathered rows of one group are depth*out_width floats apart.
        group_stride = depth * out_width_;
    }
    // Group g takes its weights from g*opg*depth and writes its opg output rows from
    // g*opg*out_width on.
    for (int32_t g = 0; g < groups_; ++g)
        matrix_product_f32(weights_ + static_cast<int64_t>(g) * outputs_per_group_ * depth, depth,
                           inputs + static_cast<int64_t>(g) * group_stride, outputs_per_group_,
                           depth, out_width_, output + g * outputs_per_group_ * out_width_,
                           out_width_);
}

void nn_conv2d::forward(const float* input, float* output) { accumulate(pad_input(input), output); }

// For H 5, kH 5, kW 1, stride 1 and no padding, padded_ and columns_ are both null, so this reads
// the caller's input directly.
void nn_conv2d::forward_grouped_5x1(const float* input, float* output) {
    // Unpadded, the input is read in place and the grouped 5x1 kernel takes the matrix-product
    // path.
    accumulate(pad_input(input), output);
}

// ---- nn_batch_norm ------------------------------------------------------------------------

nn_batch_norm::nn_batch_norm(const float* gamma, const float* beta, const float* running_mean,
                             const float* running_variance, int32_t channels, int32_t height,
                             int32_t width)
    : beta_(beta), mean_(running_mean), channels_(channels) {
    static const char* const layer = "nn_batch_norm";
    require_positive(layer, "C", channels);
    require_positive(layer, "H", height);
    require_positive(layer, "W", width);
    // Only beta and mean pointers are kept; gamma and variance are folded into scale_ here and
    // never read again.
    plane_ = height * width;
    scale_ = make_aligned_f32(channels);
    constexpr float epsilon = 1e-5f;
    for (int32_t c = 0; c < channels; ++c)
        scale_[c] = gamma[c] / sqrtf(running_variance[c] + epsilon);
}

void nn_batch_norm::forward(const float* input, float* output) {
    for (int32_t c = 0; c < channels_; ++c) {
        const float mean = mean_[c], scale = scale_[c], beta = beta_[c];
        const float* x = input + c * plane_;
        float* y = output + c * plane_;
        // Each y[i] depends only on x[i], which is why in place is allowed.
        for (int32_t i = 0; i < plane_; ++i) y[i] = ((x[i] - mean) * scale) + beta;
    }
}

// ---- nn_grouped_linear --------------------------------------------------------------------

nn_grouped_linear::nn_grouped_linear(const float* weights, int32_t input_size, int32_t output_size,
                                     int32_t groups)
    : weights_(weights), input_size_(input_size), output_size_(output_size), groups_(groups) {
    static const char* const layer = "nn_grouped_linear";
    require_positive(layer, "input_size", input_size);
    require_positive(layer, "output_size", output_size);
    require_positive(layer, "groups", groups);
    // Checked separately from require_multiple, with its own message text.
    if (input_size % groups != 0)
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "The input_size = %i must be divisible by groups = %i, ",
                                input_size, groups);
    require_multiple(layer, "output_size", output_size, groups);
    inputs_per_group_ = input_size / groups;
    outputs_per_group_ = output_size / groups;
}

void nn_grouped_linear::forward(const float* input, float* output) {
    // One row, whose stride is the input size.
    forward_rows(input, input_size_, 1, output, output_size_);
}

void nn_grouped_linear::forward_rows(const float* input, int32_t input_stride, int32_t rows,
                                     float* output, int32_t output_stride) {
    // y[g][o] = sum over j, in order, of x[g][j] * w[g][j][o].
    const int32_t ipg = inputs_per_group_, opg = outputs_per_group_;
    // Each row's input slice for group g starts at g*ipg and its output slice at g*opg; for l1
    // ([8][384][64]) that maps 3072 inputs to 512 outputs.
    for (int32_t g = 0; g < groups_; ++g)
        matrix_product_f32(input + g * ipg, input_stride,
                           weights_ + static_cast<int64_t>(g) * ipg * opg, rows, ipg, opg,
                           output + g * opg, output_stride);
}

// ---- nn_gru -------------------------------------------------------------------------------

nn_gru::nn_gru(int32_t input_size, int32_t hidden_size, const float* w_ir, const float* w_iz,
               const float* w_in, const float* w_hr, const float* w_hz, const float* w_hn,
               const float* b_ir, const float* b_iz, const float* b_in, const float* b_hr,
               const float* b_hz, const float* b_hn)
    : input_size_(input_size),
      hidden_size_(hidden_size),
      w_ir_(w_ir),
      w_iz_(w_iz),
      w_in_(w_in),
      w_hr_(w_hr),
      w_hz_(w_hz),
      w_hn_(w_hn),
      b_ir_(b_ir),
      b_iz_(b_iz),
      b_in_(b_in),
      b_hr_(b_hr),
      b_hz_(b_hz),
      b_hn_(b_hn) {
    static const char* const layer = "nn_gru";
    require_positive(layer, "input_size", input_size);
    require_positive(layer, "hidden_size", hidden_size);
    // The input-product buffers hold max_rows rows; the hidden-side vectors hold one.
    for (aligned_f32* p : {&ir_, &iz_, &in_}) *p = alloc_zeroed(max_rows * hidden_size);
    for (aligned_f32* p : {&hr_, &hz_, &hn_, &n_, &h_}) *p = alloc_zeroed(hidden_size);
}

void nn_gru::step(const float* input, float* output) {
    step_rows(input, input_size_, 1, output, hidden_size_);
}

void nn_gru::step_rows(const float* input, int32_t input_stride, int32_t rows, float* output,
                       int32_t output_stride) {
    // Larger row counts would overrun ir_, iz_ and in_, which hold max_rows rows.
    assert(rows >= 1 && rows <= max_rows);
    const int32_t n = hidden_size_;
    // The weights do not fit in the core's cache: each input-matrix row is fetched once and used
    // for every input while it is at hand.
    matrix_vectors_product_f32(w_ir_, n, input_size_, input, input_stride, rows, ir_.get(), n);
    matrix_vectors_product_f32(w_iz_, n, input_size_, input, input_stride, rows, iz_.get(), n);
    matrix_vectors_product_f32(w_in_, n, input_size_, input, input_stride, rows, in_.get(), n);
    for (int32_t r = 0; r < rows; ++r) {
        const float* ir = ir_.get() + r * n;
        float* iz = iz_.get() + r * n;
        const float* in = in_.get() + r * n;
        // The hidden products are recomputed for every row because h_ changes after each step.
        matrix_vectors_product_f32(w_hr_, n, n, h_.get(), n, 1, hr_.get(), n);
        matrix_vectors_product_f32(w_hz_, n, n, h_.get(), n, 1, hz_.get(), n);
        matrix_vectors_product_f32(w_hn_, n, n, h_.get(), n, 1, hn_.get(), n);
        for (int32_t i = 0; i < n; ++i) {
            // The biases are added one at a time in this order, and reordering the float sums
            // would change results slightly.
            const float reset = sigmoid(((ir[i] + b_ir_[i]) + hr_[i]) + b_hr_[i]);
            const float update = sigmoid(((iz[i] + b_iz_[i]) + hz_[i]) + b_hz_[i]);
            // The reset gate scales only the hidden term, including b_hn, not the input term.
            n_[i] = ((hn_[i] + b_hn_[i]) * reset + in[i]) + b_in_[i];
            iz[i] = update;  // kept for the state update below
        }
        vector_tanh_f32(n_.get(), n_.get(), n);
        for (int32_t i = 0; i < n; ++i) {
            const float update = iz[i];
            // Each h_[i] reads only its own previous value, so the state is updated in place.
            h_[i] = (1.0f - update) * n_[i] + update * h_[i];
        }
        // The 64-bit offset keeps r * output_stride from overflowing.
        vector_copy_f32(h_.get(), output + static_cast<int64_t>(r) * output_stride, n);
    }
}

// ---- nn_conv_transpose --------------------------------------------------------------------

nn_conv_transpose::nn_conv_transpose(int32_t input_dim_1, int32_t input_dim_2, int32_t channels,
                                     const float* weights, int32_t kernel_dim_1,
                                     int32_t kernel_dim_2, int32_t pad_1, int32_t pad_2,
                                     int32_t out_pad_1, int32_t out_pad_2, int32_t stride_1,
                                     int32_t stride_2, int32_t groups)
    : weights_(weights),
      input_dim_2_(input_dim_2),
      kernel_dim_2_(kernel_dim_2),
      pad_2_(pad_2),
      stride_2_(stride_2),
      groups_(groups) {
    static const char* const layer = "nn_conv_transpose";
    require_positive(layer, "input_dim_1", input_dim_1);
    require_positive(layer, "input_dim_2", input_dim_2);
    require_positive(layer, "channels", channels);
    require_positive(layer, "kernel_dim_1", kernel_dim_1);
    require_positive(layer, "kernel_dim_2", kernel_dim_2);
    require_positive(layer, "stride_1", stride_1);
    require_positive(layer, "stride_2", stride_2);
    require_positive(layer, "groups", groups);
    // Only a first axis of size 1 is supported, so pad_1 and stride_1 are validated but not
    // stored.
    if (input_dim_1 != 1)
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE, "input_dim_1 is %i, must be 1",
                                input_dim_1);
    if (kernel_dim_1 != 1)
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE, "kernel_dim_1 is %i, must be 1",
                                kernel_dim_1);
    if (out_pad_1 >= stride_1)
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "out_pad_1 is %i, must be < stride_1 = %i", out_pad_1, stride_1);
    if (out_pad_2 >= stride_2)
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "out_pad_2 is %i, must be < stride_2 = %i", out_pad_2, stride_2);
    require_non_negative(layer, "pad_1", pad_1);
    require_non_negative(layer, "pad_2", pad_2);
    require_non_negative(layer, "out_pad_1", out_pad_1);
    require_non_negative(layer, "out_pad_2", out_pad_2);
    // Groups equal to channels makes the layer depthwise: channel c uses only weight row c and
    // input row c.
    if (groups != channels)
        refuse(layer, "groups", groups, "channels = " + std::to_string(channels));
    // The crop reads row[k + pad_2] for k < Lout; beyond pad_2 the output padding would read past
    // it.
    if (out_pad_2 > pad_2)
        refuse(layer, "out_pad_2", out_pad_2, "<= pad_2 = " + std::to_string(pad_2));
    // Length of the full transposed row before cropping; kernel 3, stride 2 and 48 inputs give 3 +
    // 2*47 = 97.
    row_length_ = kernel_dim_2 + stride_2 * (input_dim_2 - 1);
    // Continuing the example with out_pad 1 and pad 1: 97 + 1 - 2 = 96 outputs.
    out_length_ = row_length_ + out_pad_2 - 2 * pad_2;
    if (out_length_ <= 0)
        refuse(layer, "pad_2", pad_2,
               "< (kernel_dim_2 + stride_2 * (input_dim_2 - 1) + out_pad_2) / 2 = " +
                   std::to_string((row_length_ + out_pad_2 + 1) / 2));
    // Input k reaches row position p when 0 <= p - k*stride_2 < kernel_dim_2.
    first_input_.resize(out_length_);
    last_input_.resize(out_length_);
    // Worked with kernel 3, stride 2, pad 1 and 48 inputs: q 0 (p 1) gets input 0 only; q 1 (p 2)
    // gets inputs 0 and 1; q 95 (p 96, reach 94) gets input 47 only, through w[2].
    for (int32_t q = 0; q < out_length_; ++q) {
        const int32_t p = q + pad_2, reach = p - kernel_dim_2 + 1;
        // Ceiling of reach / stride_2: the first k whose kernel still covers p.
        first_input_[q] = reach <= 0 ? 0 : (reach + stride_2 - 1) / stride_2;
        // Clamped to the last input; out_pad_2 <= pad_2 keeps p inside the full row.
        last_input_[q] = std::min(p / stride_2, input_dim_2 - 1);
    }
}

void nn_conv_transpose::forward(const float* input, float* output) {
    // Output q of a channel is row position q + pad_2 of the full transposed convolution: the sum,
    // over the inputs k that reach it in increasing order, of w[q + pad_2 - k*stride] * x[k].
    for (int32_t c = 0; c < groups_; ++c) {
        const float* w = weights_ + c * kernel_dim_2_;
        const float* x = input + c * input_dim_2_;
        float* y = output + c * out_length_;
        for (int32_t q = 0; q < out_length_; ++q) {
            const int32_t p = q + pad_2_;
            float sum = 0.0f;
            // When stride_2 exceeds kernel_dim_2, a position in a gap has first > last, and its
            // output stays 0.
            for (int32_t k = first_input_[q]; k <= last_input_[q]; ++k)
                sum += w[p - k * stride_2_] * x[k];
            y[q] = sum;
        }
    }
}

// ---- kinds that the network does not use --------------------------------------------------

nn_layer_norm::nn_layer_norm(const float* gamma, const float* beta)
    : gamma_(gamma),
      beta_(beta),
      centred_(alloc_zeroed(features)),
      squared_(alloc_zeroed(features)) {}

void nn_layer_norm::forward(const float* input, float* output) {
    // Two means over the fixed 256 features: one for the centre and one for the variance of the
    // centred values.
    const float mean = vector_mean_f32(input, features);
    for (int32_t i = 0; i < features; ++i) centred_[i] = input[i] - mean;
    for (int32_t i = 0; i < features; ++i) squared_[i] = centred_[i] * centred_[i];
    // The 1e-7 inside the root keeps a constant input from dividing by zero.
    const float deviation = sqrtf(vector_mean_f32(squared_.get(), features) + 1e-7f);
    for (int32_t i = 0; i < features; ++i)
        output[i] = (centred_[i] / deviation) * gamma_[i] + beta_[i];
}

nn_lstm::nn_lstm(const float* bias, const float* w_ih, const float* w_hh, int32_t input_size,
                 int32_t hidden_size)
    : bias_(bias), w_ih_(w_ih), w_hh_(w_hh), input_size_(input_size), hidden_size_(hidden_size) {
    static const char* const layer = "nn_lstm";
    require_positive(layer, "input_size", input_size);
    require_positive(layer, "hidden_size", hidden_size);
    // Four gate blocks of hidden_size must fit the 512-value row, so hidden_size is at most 512 /
    // 4 = 128; smaller sizes leave the tail of pre_ unused.
    if (hidden_size > gate_row / 4) refuse(layer, "hidden_size", hidden_size, "<= 128");
    pre_ = alloc_zeroed(gate_row);
    h_ = alloc_zeroed(hidden_size);
    c_ = alloc_zeroed(hidden_size);
}

void nn_lstm::step(const float* input, float* output) {
    const int32_t n = hidden_size_;
    // The first call sets pre_ to bias + x * W_ih; the second, with no bias, adds h * W_hh on top,
    // so this order is required.
    nn_matvec(input, input_size_, pre_.get(), gate_row, w_ih_, bias_);
    nn_matvec(h_.get(), n, pre_.get(), gate_row, w_hh_, nullptr);
    float* i_gate = pre_.get();
    float* f_gate = i_gate + n;
    float* g_gate = i_gate + 2 * n;
    float* o_gate = i_gate + 3 * n;
    // The activations are applied in place on the four blocks of pre_.
    nn_sigmoid(i_gate, i_gate, n);
    nn_sigmoid(f_gate, f_gate, n);
    vector_tanh_f32(g_gate, g_gate, n);
    nn_sigmoid(o_gate, o_gate, n);
    // The cell update uses the previous c_ before it is overwritten, element by element.
    for (int32_t i = 0; i < n; ++i) c_[i] = f_gate[i] * c_[i] + i_gate[i] * g_gate[i];
    vector_tanh_f32(c_.get(), g_gate, n);  // g is spent; reuse its block for tanh(c)
    for (int32_t i = 0; i < n; ++i) h_[i] = o_gate[i] * g_gate[i];
    // h_ stays as state for the next step; output gets a copy, so output may be the input buffer.
    vector_copy_f32(h_.get(), output, n);
}

nn_dense::nn_dense(const float* bias, const float* weights, int32_t input_size, int32_t output_size)
    : bias_(bias), weights_(weights), input_size_(input_size), output_size_(output_size) {
    require_positive("nn_dense", "input_size", input_size);
    require_positive("nn_dense", "output_size", output_size);
}

void nn_dense::forward(const float* input, float* output) const {
    nn_matvec(input, input_size_, output, output_size_, weights_, bias_);
}

nn_dense_no_bias::nn_dense_no_bias(const float* weights, int32_t input_size, int32_t output_size)
    : weights_(weights), input_size_(input_size), output_size_(output_size) {
    require_positive("nn_dense_no_bias", "input_size", input_size);
    require_positive("nn_dense_no_bias", "output_size", output_size);
}

void nn_dense_no_bias::forward(const float* input, float* output) const {
    // With no bias, output is not cleared and the products accumulate onto what the caller left
    // there.
    nn_matvec(input, input_size_, output, output_size_, weights_, nullptr);
}

}  // namespace velmora
