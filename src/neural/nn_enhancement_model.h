#pragma once
// The neural speech enhancer: one run takes a 480-sample analysis frame (successive runs advance
// by 240 samples) and returns 480 windowed samples of enhanced speech for overlap-add, the
// synthesis of the frame given two runs earlier. An ERB encoder (32 band energies) and a
// deep-filter encoder (the lowest 96 bins) over the last three frames meet in a recurrent
// embedding; an ERB decoder gives 32 band gains and a deep-filter decoder a complex 5-tap filter
// per low bin. Allocates everything at construction; run allocates, locks and logs nothing. One
// thread at a time (the owning participant's input mutex); the weights are shared read-only.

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
    // (nn_layout::total floats), read in place (only the deep-filter decoder's 1600-value
    // convolution is copied, rotated five ways for the history ring); it must outlive the model.
    explicit nn_enhancement_model(int32_t rate, const float* weights = nn_weights);
    nn_enhancement_model(const nn_enhancement_model&) = delete;
    nn_enhancement_model& operator=(const nn_enhancement_model&) = delete;

    // input: 480 samples (read only); output: 480 samples (distinct from input).
    void run(const float* input, float* output);
    // Two successive runs, equal to run(input_a, output_a) then run(input_b, output_b): the layers
    // whose weights do not stay in the core's cache read them once for both. No input may be an
    // output; the outputs are distinct.
    void run_pair(const float* input_a, const float* input_b, float* output_a, float* output_b);

    // Drops the audio it holds: the spectra kept back for the synthesis and those the deep filter
    // reaches back to, so the next two runs return silence and no later run mixes in earlier
    // audio. The recurrent states, the running normalisations and the encoders' frame histories
    // stay, as through any pause. Allocates nothing.
    void forget_held_audio();

    // Runs so far, saturating at 4 (only "below 3" and "exactly 3" matter).
    int32_t run_count() const { return run_count_; }

private:
    static constexpr int32_t lanes = 2;           // runs that run_pair computes together
    static constexpr int32_t history_frames = 5;  // frames the deep filter's taps span

    // One activation of each lane, `size` floats (rounded up to 64 bytes) apart, so that a layer
    // can take both lanes as rows of one matrix.
    class activation {
    public:
        explicit activation(int32_t size);
        float* operator()(int32_t lane) const {
            return data_.get() + static_cast<int64_t>(lane) * stride_;
        }
        int32_t stride() const { return stride_; }

    private:
        int32_t stride_;
        aligned_f32 data_;
    };

    // The three stages of a run. encode and decode carry the state of the feature extractor, the
    // deep-filter history and the synthesis, so lanes pass through them in order; embed runs the
    // large layers for lanes 0 .. count - 1 at once.
    void encode(int32_t lane, const float* input);
    void embed(int32_t count);
    void decode(int32_t lane, float* output);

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
    // The deep-filter decoder's convolution reads the history ring in place: its weights once for
    // each slot the oldest frame can be in, the taps rotated to match.
    aligned_f32 q_weights_by_oldest_;
    nn_conv2d q_conv_[history_frames];
    nn_conv2d q_pointwise_;
    nn_batch_norm q_bn_;
    nn_grouped_linear l5_;
    nn_gru g3_;
    nn_grouped_linear l6_;
    nn_deep_filter_synth synth_;
    // the deep-filter history [64][5][96]: a ring of frames per channel, the newest in slot
    // history_newest_
    aligned_f32 df_history_;
    int32_t history_newest_ = history_frames - 1;
    // activations that live from one stage to the next, per lane
    aligned_c32 spectrum_[lanes];
    activation e0_, e1_, e2_, e3_, c1_transposed_;
    activation embedding_in_, embedding_, erb_a_, erb_b_, erb_d_;
    activation q_transposed_, df_a_, df_b_, df_r_;
    // work memory of one stage (zeroed at construction, so runs 1 and 2 see no stale memory)
    aligned_f32 erb_in_, cplx_in_, c0_, c1_, erb_d_transposed_, p_, d3_, d2_, d1_, gains_, q_;
    aligned_f32 work_a_, work_b_;
    aligned_c32 coefficients_;
};

}  // namespace velmora
