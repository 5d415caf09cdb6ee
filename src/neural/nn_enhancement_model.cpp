/*
 * Builds a speech-enhancement network from one flat weights block and runs it on 480-sample
 * windows in three steps. encode analyses one window into one lane and runs the ERB and
 * deep-filter encoders. embed runs the grouped linear layers and the three recurrences over all
 * encoded lanes as rows of one batch. decode turns one lane's results into band gains and
 * deep-filter coefficients for the synthesis. Every lane must be encoded in time order before
 * embed, then decoded in the same order. The deep-filter feature ring, run_count_, the extractor
 * and the synthesis are shared by all lanes.
 */
#include "neural/nn_enhancement_model.h"

#include <numeric>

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
    return {1, width, channels, w, 1, 3, stride, channels, 0, 0, std::gcd(channels, channels)};
}

nn_conv2d pointwise(const float* w, int32_t width, int32_t c = channels) {
    return {1, width, c, w, 1, 1, 1, c, 0, 0, 1};
}

nn_conv2d skip(const float* w, int32_t width) {
    return {1, width, channels, w, 1, 1, 1, channels, 0, 0, std::gcd(channels, channels)};
}

// Six hidden × hidden matrices of 65536 floats each come first, then six bias vectors of hidden
// floats starting at w + 6 * 65536.
nn_gru recurrence(const float* w) {
    constexpr int32_t m = hidden * hidden;
    const float* b = w + 6 * m;
    return {hidden,         hidden,        w, w + m,      w + 2 * m,      w + 3 * m,
            w + 4 * m,      w + 5 * m,     b, b + hidden, b + 2 * hidden, b + 3 * hidden,
            b + 4 * hidden, b + 5 * hidden};
}

nn_conv_transpose upsample(const float* w, int32_t width) {
    return {1, width, channels, w, 1, 3, 0, 1, 0, 1, 1, 2, channels};
}

aligned_f32 zeroed(int32_t n) {
    aligned_f32 p = make_aligned_f32(n);
    vector_zero_f32(p.get(), n);
    return p;
}

aligned_c32 zeroed_complex(int32_t n) {
    aligned_c32 p = make_aligned_c32(n);
    vector_zero_c32(p.get(), n);
    return p;
}

// Weights [10][32][5][1] of the convolution over the five history frames, once for each ring slot
// s0 the oldest frame can be in: the tap of frame age r moves to slot (s0 + r) mod 5.
constexpr int32_t history_weights = df_outputs * (channels / 2) * df_order;

// Example: with the oldest frame in slot 2, age 0 lands in slot 2 and age 4, the newest, in (2 +
// 4) mod 5 = 1, so the convolution reads the ring as stored without reordering it. The table holds
// 5 × 1600 floats in 320 rows of 5 taps.
aligned_f32 rotated_history_weights(const float* w) {
    aligned_f32 rotated = make_aligned_f32(df_order * history_weights);
    for (int32_t oldest = 0; oldest < df_order; ++oldest)
        for (int32_t row = 0; row < history_weights / df_order; ++row)
            for (int32_t age = 0; age < df_order; ++age)
                rotated[oldest * history_weights + row * df_order + (oldest + age) % df_order] =
                    w[row * df_order + age];
    return rotated;
}

nn_conv2d history_convolution(const float* rotated, int32_t oldest) {
    return {df_order,   df_bins, channels, rotated + oldest * history_weights, df_order, 1, 1,
            df_outputs, 0,       0,        std::gcd(channels, df_outputs)};
}

// Fills the model's erb_widths_ array while synth_ is being built, which needs extractor_ to be
// declared, and so constructed, before synth_.
const int16_t* widths_of(const nn_feature_extractor& extractor, int16_t* out) {
    extractor.get_erb_widths(out);
    return out;
}

}  // namespace

// Widths: the ERB encoder goes 32 → 16 → 8 → 8 and the deep-filter encoder 96 → 48. l1 maps 64 ×
// 48 = 3072 features to 512. l2 reads 1024 = 512 ERB features plus those 512. l6 gives 96 bins ×
// 10 values.
nn_enhancement_model::nn_enhancement_model(int32_t /*rate*/, const float* w)
    : extractor_(480.0f, 240.0f, erb_bands, df_bins, context),
      e0_conv_(3, 32, 1, w + L::e0_conv, 3, 3, 1, channels, 0, 0, std::gcd(1, channels)),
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
      c0_conv_(3, df_bins, 2, w + L::c0_conv, 3, 3, 1, channels, 0, 0, std::gcd(2, channels)),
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
      d0_conv_(1, 32, channels, w + L::d0_conv, 1, 3, 1, 1, 0, 0, std::gcd(channels, 1)),
      d0_bn_(batch_norm(w + L::d0_bn, 1, 32)),
      q_weights_by_oldest_(rotated_history_weights(w + L::q_conv)),
      q_conv_{history_convolution(q_weights_by_oldest_.get(), 0),
              history_convolution(q_weights_by_oldest_.get(), 1),
              history_convolution(q_weights_by_oldest_.get(), 2),
              history_convolution(q_weights_by_oldest_.get(), 3),
              history_convolution(q_weights_by_oldest_.get(), 4)},
      q_pointwise_(pointwise(w + L::q_pointwise, df_bins, df_outputs)),
      q_bn_(batch_norm(w + L::q_bn, df_outputs, df_bins)),
      l5_(w + L::l5, hidden, hidden, 8),
      g3_(recurrence(w + L::g3)),
      l6_(w + L::l6, hidden, df_bins * df_outputs, 8),
      synth_(nn_deep_filter_synth::half_spectrum, widths_of(extractor_, erb_widths_), erb_bands,
             df_bins, df_order),
      df_history_(zeroed(history_size)),
      spectrum_{zeroed_complex(nn_deep_filter_synth::half_spectrum),
                zeroed_complex(nn_deep_filter_synth::half_spectrum)},
      e0_(channels * 32),
      e1_(channels * 16),
      e2_(channels * 8),
      e3_(channels * 8),
      c1_transposed_(channels * 48),
      embedding_in_(1024),
      embedding_(hidden),
      erb_a_(hidden),
      erb_b_(hidden),
      erb_d_(512),
      q_transposed_(df_bins * df_outputs),
      df_a_(hidden),
      df_b_(hidden),
      df_r_(df_bins * df_outputs),
      erb_in_(zeroed(context * erb_bands)),
      cplx_in_(zeroed(2 * context * df_bins)),
      c0_(zeroed(channels * df_bins)),
      c1_(zeroed(channels * 48)),
      erb_d_transposed_(zeroed(512)),
      p_(zeroed(channels * 32)),
      d3_(zeroed(channels * 8)),
      d2_(zeroed(channels * 16)),
      d1_(zeroed(channels * 32)),
      gains_(zeroed(erb_bands)),
      q_(zeroed(df_bins * df_outputs)),
      work_a_(zeroed(channels * df_bins)),
      work_b_(zeroed(channels * df_bins)),
      coefficients_(zeroed_complex(df_order * df_bins)) {
    static_assert(history_frames == df_order,
                  "the history ring holds one frame per deep-filter tap");
}

// Each lane's row is rounded up to a multiple of 16 floats, so 960 stays 960 and 1000 becomes
// 1008.
nn_enhancement_model::activation::activation(int32_t size)
    : stride_((size + 15) / 16 * 16), data_(zeroed(lanes * stride_)) {}

void nn_enhancement_model::forget_held_audio() {
    extractor_.forget_held_spectra();
    synth_.forget_held_spectra();
}

void nn_enhancement_model::run(const float* input, float* output) {
    encode(0, input);
    embed(1);
    decode(0, output);
}

// input_b is encoded second, so it is the later frame in the feature ring, the extractor and the
// synthesis. decode keeps the same order.
void nn_enhancement_model::run_pair(const float* input_a, const float* input_b, float* output_a,
                                    float* output_b) {
    encode(0, input_a);
    encode(1, input_b);
    embed(2);
    decode(0, output_a);
    decode(1, output_b);
}

void nn_enhancement_model::encode(int32_t lane, const float* input) {
    // Saturates so that it never wraps (the DF history is cleared only on the third run).
    if (run_count_ < 4) ++run_count_;

    // spectrum_[lane] must survive until this lane's decode, which in run_pair follows the other
    // lane's encode. The same holds for e0_ to e3_ and q_transposed_, hence one row per lane.
    extractor_.analyse(input, erb_in_.get(), cplx_in_.get(), spectrum_[lane].get());
    float* const work_a = work_a_.get();
    float* const work_b = work_b_.get();

    // ERB encoder.
    e0_conv_.forward(erb_in_.get(), work_a);
    e0_bn_.forward(work_a, work_a);
    nn_relu(work_a, e0_(lane), channels * 32);
    const auto encode_layer = [&](nn_conv2d& dw, nn_conv2d& pw, nn_batch_norm& bn, const float* in,
                                  float* out, int32_t width) {
        dw.forward(in, work_a);
        pw.forward(work_a, work_b);
        bn.forward(work_b, work_b);
        nn_relu(work_b, out, channels * width);
    };
    encode_layer(e1_depthwise_, e1_pointwise_, e1_bn_, e0_(lane), e1_(lane), 16);
    encode_layer(e2_depthwise_, e2_pointwise_, e2_bn_, e1_(lane), e2_(lane), 8);
    encode_layer(e3_depthwise_, e3_pointwise_, e3_bn_, e2_(lane), e3_(lane), 8);

    // Deep-filter encoder input and the history of its last five frames.
    c0_conv_.forward(cplx_in_.get(), work_a);
    c0_pointwise_.forward(work_a, work_b);
    c0_bn_.forward(work_b, work_b);
    nn_relu(work_b, c0_.get(), channels * df_bins);
    float* const history = df_history_.get();
    // On the third encode the ring is zeroed before this frame is written, so later runs no longer
    // see the frames of the first two encodes. From then on run_count_ stays at 4 and the ring is
    // not cleared again.
    if (run_count_ == 3) vector_zero_f32(history, history_size);
    history_newest_ =
        (history_newest_ + 1) % df_order;  // the oldest frame's slot takes the new one
    // Layout is [channel][slot][bin]: channel c, slot s starts at (c * 5 + s) * 96.
    for (int32_t c = 0; c < channels; ++c)
        vector_copy_f32(c0_.get() + c * df_bins,
                        history + (c * df_order + history_newest_) * df_bins, df_bins);
    encode_layer(c1_depthwise_, c1_pointwise_, c1_bn_, c0_.get(), c1_.get(), 48);

    // The deep-filter decoder's convolution reads this run's history before the next run moves it.
    q_conv_[(history_newest_ + 1) % df_order].forward_grouped_5x1(history, work_a);
    q_pointwise_.forward(work_a, q_.get());
    q_bn_.forward(q_.get(), q_.get());
    nn_relu(q_.get(), q_.get(), df_outputs * df_bins);
    // The result is [96 bins][10 values], the same layout as df_r_, so decode can add the two
    // element by element.
    nn_transpose(q_.get(), q_transposed_(lane), df_outputs, df_bins);

    // Embedding input: the ERB encoding, then room for the deep-filter encoding's linear layer.
    nn_transpose(c1_.get(), c1_transposed_(lane), channels, 48);
    nn_transpose(e3_(lane), embedding_in_(lane), channels, 8);
}

void nn_enhancement_model::embed(int32_t count) {
    // The grouped linear layers and recurrences take the lanes as rows.
    const auto linear = [count](nn_grouped_linear& layer, const activation& in, float* in_at,
                                const activation& out, float* out_at) {
        layer.forward_rows(in_at, in.stride(), count, out_at, out.stride());
    };
    const auto relu = [count](const activation& x, float* at, int32_t n) {
        for (int32_t lane = 0; lane < count; ++lane)
            nn_relu(at + lane * x.stride(), at + lane * x.stride(), n);
    };
    const auto add = [count](const activation& a, const activation& b, int32_t n) {
        for (int32_t lane = 0; lane < count; ++lane) vector_add_inplace_f32(a(lane), b(lane), n);
    };

    // Each embedding_in_ row holds the transposed e3 encoding in its first 512 floats and l1's
    // output in the next 512.
    linear(l1_, c1_transposed_, c1_transposed_(0), embedding_in_, embedding_in_(0) + 512);
    relu(embedding_in_, embedding_in_(0) + 512, 512);
    linear(l2_, embedding_in_, embedding_in_(0), embedding_, embedding_(0));
    relu(embedding_, embedding_(0), hidden);
    g1_.step_rows(embedding_(0), embedding_.stride(), count, embedding_(0), embedding_.stride());

    // ERB decoder, linear part.
    linear(l3_, embedding_, embedding_(0), erb_a_, erb_a_(0));
    relu(erb_a_, erb_a_(0), hidden);
    g2_.step_rows(erb_a_(0), erb_a_.stride(), count, erb_b_(0), erb_b_.stride());
    // vector_add_inplace_f32 adds its first argument into its second, so erb_b_ becomes the
    // recurrence output plus its input, and l4 reads that sum.
    add(erb_a_, erb_b_, hidden);
    linear(l4_, erb_b_, erb_b_(0), erb_d_, erb_d_(0));
    relu(erb_d_, erb_d_(0), 512);

    // Deep-filter decoder, linear part (from the embedding, not the ERB decoder).
    linear(l5_, embedding_, embedding_(0), df_a_, df_a_(0));
    relu(df_a_, df_a_(0), hidden);
    g3_.step_rows(df_a_(0), df_a_.stride(), count, df_b_(0), df_b_.stride());
    add(df_a_, df_b_, hidden);
    linear(l6_, df_b_, df_b_(0), df_r_, df_r_(0));
    // tanh bounds each of the 960 values per lane to (-1, 1) before decode adds the convolution
    // part.
    for (int32_t lane = 0; lane < count; ++lane)
        vector_tanh_f32(df_r_(lane), df_r_(lane), df_bins * df_outputs);
}

void nn_enhancement_model::decode(int32_t lane, float* output) {
    float* const work_a = work_a_.get();
    float* const work_b = work_b_.get();
    float* const p = p_.get();
    // l4's 512 outputs, read as [8][64], become [64 channels][8 positions], the layout of the
    // convolution layers.
    nn_transpose(erb_d_(lane), erb_d_transposed_.get(), 8, channels);

    // p = relu(bn(skip(e))) + d.
    const auto skip_sum = [p](nn_conv2d& conv, nn_batch_norm& bn, const float* e, const float* d,
                              int32_t width) {
        // Every skip_sum overwrites p, so the convolution that follows must consume p before the
        // next level starts.
        conv.forward(e, p);
        bn.forward(p, p);
        nn_relu(p, p, channels * width);
        vector_add_inplace_f32(d, p, channels * width);
    };
    const auto decode_layer = [&](nn_conv2d& pw, nn_batch_norm& bn, float* out, int32_t width) {
        pw.forward(work_a, work_b);
        bn.forward(work_b, work_b);
        nn_relu(work_b, out, channels * width);
    };
    // Width climbs 8 → 8 → 16 → 32 through the transposed convolutions, and each level adds the
    // encoder output of the same width.
    skip_sum(s3_conv_, s3_bn_, e3_(lane), erb_d_transposed_.get(), 8);
    d3_depthwise_.forward(p, work_a);
    decode_layer(d3_pointwise_, d3_bn_, d3_.get(), 8);
    skip_sum(s2_conv_, s2_bn_, e2_(lane), d3_.get(), 8);
    d2_transpose_.forward(p, work_a);
    decode_layer(d2_pointwise_, d2_bn_, d2_.get(), 16);
    skip_sum(s1_conv_, s1_bn_, e1_(lane), d2_.get(), 16);
    d1_transpose_.forward(p, work_a);
    decode_layer(d1_pointwise_, d1_bn_, d1_.get(), 32);
    skip_sum(s0_conv_, s0_bn_, e0_(lane), d1_.get(), 32);
    float* const gains = gains_.get();
    // Reduces 64 channels at 32 positions to one value per ERB band; the sigmoid puts each gain in
    // (0, 1).
    d0_conv_.forward(p, gains);
    d0_bn_.forward(gains, gains);
    nn_sigmoid(gains, gains, erb_bands);

    // The deep filter: the decoder's convolution part plus its linear part.
    float* const v = df_r_(lane);
    vector_add_inplace_f32(q_transposed_(lane), v, df_bins * df_outputs);
    // v[10j + 2k], v[10j + 2k + 1] are tap k of bin j.
    complex_f32* const coefficients = coefficients_.get();
    // Example: tap 2 of bin 5 comes from v[52] and v[53] and lands at coefficients[2 * 96 + 5] =
    // 197. Tap 0 is the oldest frame, as the synthesis expects.
    for (int32_t k = 0; k < df_order; ++k)
        for (int32_t j = 0; j < df_bins; ++j)
            coefficients[k * df_bins + j] =
                complex_f32(v[df_outputs * j + 2 * k], v[df_outputs * j + 2 * k + 1]);

    // Uses the spectrum stored by this lane's encode. apply leaves it modified, and the next
    // encode of the lane overwrites it.
    synth_.apply(output, spectrum_[lane].get(), gains, coefficients);
}

}  // namespace velmora
