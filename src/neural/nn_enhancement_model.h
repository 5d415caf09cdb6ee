#pragma once
// The neural speech enhancer: one run takes a 480-sample analysis frame (successive runs advance
// by 240 samples) and returns 480 windowed samples of enhanced speech for overlap-add, the
// synthesis of the frame given two runs earlier. An ERB encoder (32 band energies) and a deep-filter
// encoder (the lowest 96 bins) over the last three frames meet in a recurrent embedding; an ERB
// decoder gives 32 band gains and a deep-filter decoder a complex 5-tap filter per low bin.
// Allocates everything at construction; run allocates, locks and logs nothing. One thread at a
// time (the owning participant's input mutex); the weights are shared read-only.

#include <cstdint>

#include "dsp/vector_math.h"
#include "neural/nn_deep_filter_synth.h"
#include "neural/nn_feature_extractor.h"
#include "neural/nn_weights.h"
#include "neural/velmora_neural_network.h"

namespace velmora {

class nn_enhancement_model {
public:
    static constexpr int32_t frame_size = 480;

    // rate is not used (the model runs at 48000 Hz). weights: a block laid out as nn_weights
    // (nn_layout::total floats), read in place and never copied; it must outlive the model.
    explicit nn_enhancement_model(int32_t rate, const float* weights = nn_weights);
    nn_enhancement_model(const nn_enhancement_model&) = delete;
    nn_enhancement_model& operator=(const nn_enhancement_model&) = delete;

    // input: 480 samples (read only); output: 480 samples (distinct from input).
    void run(const float* input, float* output);

    // Runs so far, saturating at 4 (only "below 3" and "exactly 3" matter).
    int32_t run_count() const { return run_count_; }

private:
    // state
    int32_t run_count_ = 0;
    int16_t erb_widths_[32];
    nn_feature_extractor extractor_;
    // layers, in weight order
    nn_conv2d e0_conv_;
    nn_batch_norm e0_bn_;
    nn_conv2d e1_depthwise_, e1_pointwise_;
    nn_batch_norm e1_bn_;
    nn_conv2d e2_depthwise_, e2_pointwise_;
    nn_batch_norm e2_bn_;
    nn_conv2d e3_depthwise_, e3_pointwise_;
    nn_batch_norm e3_bn_;
    nn_conv2d c0_conv_, c0_pointwise_;
    nn_batch_norm c0_bn_;
    nn_conv2d c1_depthwise_, c1_pointwise_;
    nn_batch_norm c1_bn_;
    nn_grouped_linear l1_, l2_;
    nn_gru g1_;
    nn_grouped_linear l3_;
    nn_gru g2_;
    nn_grouped_linear l4_;
    nn_conv2d s3_conv_;
    nn_batch_norm s3_bn_;
    nn_conv2d d3_depthwise_, d3_pointwise_;
    nn_batch_norm d3_bn_;
    nn_conv2d s2_conv_;
    nn_batch_norm s2_bn_;
    nn_conv_transpose d2_transpose_;
    nn_conv2d d2_pointwise_;
    nn_batch_norm d2_bn_;
    nn_conv2d s1_conv_;
    nn_batch_norm s1_bn_;
    nn_conv_transpose d1_transpose_;
    nn_conv2d d1_pointwise_;
    nn_batch_norm d1_bn_;
    nn_conv2d s0_conv_;
    nn_batch_norm s0_bn_;
    nn_conv2d d0_conv_;
    nn_batch_norm d0_bn_;
    nn_conv2d q_conv_, q_pointwise_;
    nn_batch_norm q_bn_;
    nn_grouped_linear l5_;
    nn_gru g3_;
    nn_grouped_linear l6_;
    nn_deep_filter_synth synth_;
    // activation buffers (one zeroed block), including the DF history [64][5][96]
    aligned_f32 arena_;
    complex_f32* spectrum_;
    complex_f32* coefficients_;
    float *erb_in_, *cplx_in_, *e0_, *e1_, *e2_, *e3_, *c0_, *df_history_, *c1_;
    float *c1_transposed_, *embedding_in_, *embedding_, *erb_a_, *erb_b_, *erb_d_, *erb_d_transposed_;
    float *p_, *d3_, *d2_, *d1_, *gains_, *q_, *q_transposed_, *df_a_, *df_b_, *df_r_;
    float *work_a_, *work_b_;
};

}  // namespace velmora
