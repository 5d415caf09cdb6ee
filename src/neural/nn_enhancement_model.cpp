#include "neural/nn_enhancement_model.h"

namespace velmora {

namespace {

namespace L = nn_layout;

constexpr int32_t channels = 64;
constexpr int32_t erb_bands = 32;
constexpr int32_t df_bins = 96;
constexpr int32_t df_order = 5;
constexpr int32_t context = 3;
constexpr int32_t hidden = 256;
constexpr int32_t df_outputs = 10;  // two values (real, imaginary) for each of the 5 taps
constexpr int32_t history_size = channels * df_order * df_bins;

nn_batch_norm batch_norm(const float* w, int32_t c, int32_t width) {
    return {w, w + c, w + 2 * c, w + 3 * c, c, 1, width};
}

// The convolutions' groups: gcd(Cin, Cout), pointwise ones excepted.
nn_conv2d depthwise(const float* w, int32_t width, int32_t stride) {
    return {1, width, channels, w, 1, 3, stride, channels, 0, 0, gcd(channels, channels)};
}

nn_conv2d pointwise(const float* w, int32_t width, int32_t c = channels) {
    return {1, width, c, w, 1, 1, 1, c, 0, 0, 1};
}

nn_conv2d skip(const float* w, int32_t width) {
    return {1, width, channels, w, 1, 1, 1, channels, 0, 0, gcd(channels, channels)};
}

nn_gru recurrence(const float* w) {
    constexpr int32_t m = hidden * hidden;
    const float* b = w + 6 * m;
    return {hidden, hidden, w, w + m, w + 2 * m, w + 3 * m, w + 4 * m, w + 5 * m,
            b, b + hidden, b + 2 * hidden, b + 3 * hidden, b + 4 * hidden, b + 5 * hidden};
}

nn_conv_transpose upsample(const float* w, int32_t width) {
    return {1, width, channels, w, 1, 3, 0, 1, 0, 1, 1, 2, channels};
}

const int16_t* widths_of(const nn_feature_extractor& extractor, int16_t* out) {
    extractor.get_erb_widths(out);
    return out;
}

}  // namespace

nn_enhancement_model::nn_enhancement_model(int32_t /*rate*/, const float* w)
    : extractor_(480.0f, 240.0f, erb_bands, df_bins, context),
      e0_conv_(3, 32, 1, w + L::e0_conv, 3, 3, 1, channels, 0, 0, gcd(1, channels)),
      e0_bn_(batch_norm(w + L::e0_bn, channels, 32)),
      e1_depthwise_(depthwise(w + L::e1_depthwise, 32, 2)),
      e1_pointwise_(pointwise(w + L::e1_pointwise, 16)),
      e1_bn_(batch_norm(w + L::e1_bn, channels, 16)),
      e2_depthwise_(depthwise(w + L::e2_depthwise, 16, 2)),
      e2_pointwise_(pointwise(w + L::e2_pointwise, 8)),
      e2_bn_(batch_norm(w + L::e2_bn, channels, 8)),
      e3_depthwise_(depthwise(w + L::e3_depthwise, 8, 1)),
      e3_pointwise_(pointwise(w + L::e3_pointwise, 8)),
      e3_bn_(batch_norm(w + L::e3_bn, channels, 8)),
      c0_conv_(3, df_bins, 2, w + L::c0_conv, 3, 3, 1, channels, 0, 0, gcd(2, channels)),
      c0_pointwise_(pointwise(w + L::c0_pointwise, df_bins)),
      c0_bn_(batch_norm(w + L::c0_bn, channels, df_bins)),
      c1_depthwise_(depthwise(w + L::c1_depthwise, df_bins, 2)),
      c1_pointwise_(pointwise(w + L::c1_pointwise, 48)),
      c1_bn_(batch_norm(w + L::c1_bn, channels, 48)),
      l1_(w + L::l1, 3072, 512, 8),
      l2_(w + L::l2, 1024, hidden, 8),
      g1_(recurrence(w + L::g1)),
      l3_(w + L::l3, hidden, hidden, 8),
      g2_(recurrence(w + L::g2)),
      l4_(w + L::l4, hidden, 512, 8),
      s3_conv_(skip(w + L::s3_conv, 8)),
      s3_bn_(batch_norm(w + L::s3_bn, channels, 8)),
      d3_depthwise_(depthwise(w + L::d3_depthwise, 8, 1)),
      d3_pointwise_(pointwise(w + L::d3_pointwise, 8)),
      d3_bn_(batch_norm(w + L::d3_bn, channels, 8)),
      s2_conv_(skip(w + L::s2_conv, 8)),
      s2_bn_(batch_norm(w + L::s2_bn, channels, 8)),
      d2_transpose_(upsample(w + L::d2_transpose, 8)),
      d2_pointwise_(pointwise(w + L::d2_pointwise, 16)),
      d2_bn_(batch_norm(w + L::d2_bn, channels, 16)),
      s1_conv_(skip(w + L::s1_conv, 16)),
      s1_bn_(batch_norm(w + L::s1_bn, channels, 16)),
      d1_transpose_(upsample(w + L::d1_transpose, 16)),
      d1_pointwise_(pointwise(w + L::d1_pointwise, 32)),
      d1_bn_(batch_norm(w + L::d1_bn, channels, 32)),
      s0_conv_(skip(w + L::s0_conv, 32)),
      s0_bn_(batch_norm(w + L::s0_bn, channels, 32)),
      d0_conv_(1, 32, channels, w + L::d0_conv, 1, 3, 1, 1, 0, 0, gcd(channels, 1)),
      d0_bn_(batch_norm(w + L::d0_bn, 1, 32)),
      q_conv_(df_order, df_bins, channels, w + L::q_conv, df_order, 1, 1, df_outputs, 0, 0,
              gcd(channels, df_outputs)),
      q_pointwise_(pointwise(w + L::q_pointwise, df_bins, df_outputs)),
      q_bn_(batch_norm(w + L::q_bn, df_outputs, df_bins)),
      l5_(w + L::l5, hidden, hidden, 8),
      g3_(recurrence(w + L::g3)),
      l6_(w + L::l6, hidden, df_bins * df_outputs, 8),
      synth_(nn_deep_filter_synth::half_spectrum, widths_of(extractor_, erb_widths_), erb_bands,
             df_bins, df_order) {
    // One zeroed block for every activation: runs 1 and 2 then see no stale memory.
    struct slice {
        float** at;
        int32_t floats;
    };
    const slice slices[] = {
        {&erb_in_, context * erb_bands}, {&cplx_in_, 2 * context * df_bins},
        {&e0_, channels * 32}, {&e1_, channels * 16}, {&e2_, channels * 8}, {&e3_, channels * 8},
        {&c0_, channels * df_bins}, {&df_history_, history_size}, {&c1_, channels * 48},
        {&c1_transposed_, channels * 48}, {&embedding_in_, 1024}, {&embedding_, hidden},
        {&erb_a_, hidden}, {&erb_b_, hidden}, {&erb_d_, 512}, {&erb_d_transposed_, 512},
        {&p_, channels * 32}, {&d3_, channels * 8}, {&d2_, channels * 16}, {&d1_, channels * 32},
        {&gains_, erb_bands}, {&q_, df_bins * df_outputs}, {&q_transposed_, df_bins * df_outputs},
        {&df_a_, hidden}, {&df_b_, hidden}, {&df_r_, df_bins * df_outputs},
        {&work_a_, channels * df_bins}, {&work_b_, channels * df_bins},
    };
    constexpr int32_t align = 16;  // floats per 64 bytes
    int32_t total = 0;
    for (const slice& s : slices) total += (s.floats + align - 1) / align * align;
    const int32_t spectrum_floats = 2 * nn_deep_filter_synth::half_spectrum + 2 * align;
    const int32_t coefficient_floats = 2 * df_order * df_bins;
    total += spectrum_floats + coefficient_floats;
    arena_ = make_aligned_f32(total);
    vector_zero_f32(arena_.get(), total);
    float* cursor = arena_.get();
    spectrum_ = reinterpret_cast<complex_f32*>(cursor);
    cursor += spectrum_floats / align * align;
    coefficients_ = reinterpret_cast<complex_f32*>(cursor);
    cursor += coefficient_floats;
    for (const slice& s : slices) {
        *s.at = cursor;
        cursor += (s.floats + align - 1) / align * align;
    }
}

void nn_enhancement_model::run(const float* input, float* output) {
    // Saturates so that it never wraps (the DF history is cleared only on the third run).
    if (run_count_ < 4) ++run_count_;

    extractor_.analyse(input, erb_in_, cplx_in_, spectrum_);

    // ERB encoder.
    e0_conv_.forward(erb_in_, work_a_);
    e0_bn_.forward(work_a_, work_a_);
    nn_relu(work_a_, e0_, channels * 32);
    const auto encode = [this](nn_conv2d& dw, nn_conv2d& pw, nn_batch_norm& bn, const float* in,
                               float* out, int32_t width) {
        dw.forward(in, work_a_);
        pw.forward(work_a_, work_b_);
        bn.forward(work_b_, work_b_);
        nn_relu(work_b_, out, channels * width);
    };
    encode(e1_depthwise_, e1_pointwise_, e1_bn_, e0_, e1_, 16);
    encode(e2_depthwise_, e2_pointwise_, e2_bn_, e1_, e2_, 8);
    encode(e3_depthwise_, e3_pointwise_, e3_bn_, e2_, e3_, 8);

    // Deep-filter encoder input and the history of its last five frames.
    c0_conv_.forward(cplx_in_, work_a_);
    c0_pointwise_.forward(work_a_, work_b_);
    c0_bn_.forward(work_b_, work_b_);
    nn_relu(work_b_, c0_, channels * df_bins);
    if (run_count_ == 3) vector_zero_f32(df_history_, history_size);
    for (int32_t c = 0; c < channels; ++c) {
        float* frames = df_history_ + c * df_order * df_bins;
        vector_move_f32(frames + df_bins, frames, (df_order - 1) * df_bins);
        vector_copy_f32(c0_ + c * df_bins, frames + (df_order - 1) * df_bins, df_bins);
    }
    encode(c1_depthwise_, c1_pointwise_, c1_bn_, c0_, c1_, 48);

    // Embedding.
    nn_transpose(c1_, c1_transposed_, channels, 48);
    l1_.forward(c1_transposed_, embedding_in_ + 512);
    nn_relu(embedding_in_ + 512, embedding_in_ + 512, 512);
    nn_transpose(e3_, embedding_in_, channels, 8);
    l2_.forward(embedding_in_, embedding_);
    nn_relu(embedding_, embedding_, hidden);
    g1_.step(embedding_, embedding_);

    // ERB decoder.
    l3_.forward(embedding_, erb_a_);
    nn_relu(erb_a_, erb_a_, hidden);
    g2_.step(erb_a_, erb_b_);
    vector_add_inplace_f32(erb_a_, erb_b_, hidden);
    l4_.forward(erb_b_, erb_d_);
    nn_relu(erb_d_, erb_d_, 512);
    nn_transpose(erb_d_, erb_d_transposed_, 8, channels);

    // p = relu(bn(skip(e))) + d.
    const auto skip_sum = [this](nn_conv2d& conv, nn_batch_norm& bn, const float* e, const float* d,
                                 int32_t width) {
        conv.forward(e, p_);
        bn.forward(p_, p_);
        nn_relu(p_, p_, channels * width);
        vector_add_inplace_f32(d, p_, channels * width);
    };
    const auto decode = [this](nn_conv2d& pw, nn_batch_norm& bn, float* out, int32_t width) {
        pw.forward(work_a_, work_b_);
        bn.forward(work_b_, work_b_);
        nn_relu(work_b_, out, channels * width);
    };
    skip_sum(s3_conv_, s3_bn_, e3_, erb_d_transposed_, 8);
    d3_depthwise_.forward(p_, work_a_);
    decode(d3_pointwise_, d3_bn_, d3_, 8);
    skip_sum(s2_conv_, s2_bn_, e2_, d3_, 8);
    d2_transpose_.forward(p_, work_a_);
    decode(d2_pointwise_, d2_bn_, d2_, 16);
    skip_sum(s1_conv_, s1_bn_, e1_, d2_, 16);
    d1_transpose_.forward(p_, work_a_);
    decode(d1_pointwise_, d1_bn_, d1_, 32);
    skip_sum(s0_conv_, s0_bn_, e0_, d1_, 32);
    d0_conv_.forward(p_, gains_);
    d0_bn_.forward(gains_, gains_);
    nn_sigmoid(gains_, gains_, erb_bands);

    // Deep-filter decoder (from the embedding, not the ERB decoder).
    q_conv_.forward_grouped_5x1(df_history_, work_a_);
    q_pointwise_.forward(work_a_, q_);
    q_bn_.forward(q_, q_);
    nn_relu(q_, q_, df_outputs * df_bins);
    nn_transpose(q_, q_transposed_, df_outputs, df_bins);
    l5_.forward(embedding_, df_a_);
    nn_relu(df_a_, df_a_, hidden);
    g3_.step(df_a_, df_b_);
    vector_add_inplace_f32(df_a_, df_b_, hidden);
    l6_.forward(df_b_, df_r_);
    vector_tanh_f32(df_r_, df_r_, df_bins * df_outputs);
    vector_add_inplace_f32(q_transposed_, df_r_, df_bins * df_outputs);

    // v[10j + 2k], v[10j + 2k + 1] are tap k of bin j.
    for (int32_t k = 0; k < df_order; ++k)
        for (int32_t j = 0; j < df_bins; ++j)
            coefficients_[k * df_bins + j] =
                complex_f32(df_r_[df_outputs * j + 2 * k], df_r_[df_outputs * j + 2 * k + 1]);

    synth_.apply(output, spectrum_, gains_, coefficients_);
}

}  // namespace velmora
