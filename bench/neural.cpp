// The speech-enhancement model and the high-quality front end.
//
// model_run/velmora is one nn_enhancement_model::run; model_run/plain runs the same graph on the
// same weights with plain scalar loops (same feature extractor and synthesis), the reference the
// ratio is taken against. A run serves 5 ms of audio (two runs per 10 ms): "load" is the run's
// share of that. front_end/<frames> reports the mean and the worst call of
// the high-quality noise suppression of one block against the block period, and the mean as a share
// of one core in percent (core_pct), the front end running behind the noise suppressor's re-blocker
// and dry line as the talker chain runs it; front_ends_8 runs eight front ends that share the
// weights, one block each, on one or two threads. participant_input/<frames> is a whole source-only
// talker's input call with high-quality noise cancellation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "../tests/neural/nn_test_weights.h"
#include "neural/anc_high_denoiser.h"
#include "neural/nn_enhancement_model.h"
#include "ratio_reporter.h"
#include "velmora.h"
#include "voice/noise_suppressor.h"

namespace velmora {
namespace {

// Built once on first call and then shared by every case, so the plain reference, the optimised
// model and all the front ends run on the same seeded weights.
const std::vector<float>& bench_weights() {
    static const std::vector<float> weights = testing::seeded_weights(1);
    return weights;
}

// The same seed always gives the same samples, uniform in [-0.5, 0.5), so runs can be compared
// with each other.
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// ---- The plain reference: the model's graph in scalar loops -------------------------------

namespace plain {

namespace L = nn_layout;

// The input is [cin][h][width] and the output is one row per channel, [cout][out_w]. The kernel
// spans all kh rows with no vertical sliding, so kh must equal h. Columns are zero-padded by kw/2,
// and taps that fall outside are skipped. With groups, output channel oc reads input channels
// (oc/opg)*ipg onward. For example, width 32, kw 3 and stride 2 give pad 1 and out_w (32+2-3)/2+1
// = 16.
std::vector<float> conv(const std::vector<float>& x, int h, int width, int cin, const float* w,
                        int kh, int kw, int stride, int cout, int groups) {
    const int pad = kw / 2, out_w = (width + 2 * pad - kw) / stride + 1, ipg = cin / groups,
              opg = cout / groups;
    std::vector<float> y(cout * out_w, 0.0f);
    for (int oc = 0; oc < cout; ++oc)
        for (int col = 0; col < out_w; ++col) {
            float sum = 0.0f;
            for (int ic = 0; ic < ipg; ++ic)
                for (int r = 0; r < kh; ++r)
                    for (int u = 0; u < kw; ++u) {
                        const int c = col * stride + u - pad;
                        if (c < 0 || c >= width) continue;
                        sum += w[((oc * ipg + ic) * kh + r) * kw + u] *
                               x[(((oc / opg) * ipg + ic) * h + r) * width + c];
                    }
            y[oc * out_w + col] = sum;
        }
    return y;
}

// Inference batch norm with the weights packed as four runs of c values: scale, shift, mean,
// variance. Each value becomes (v-mean)*scale/sqrt(var+1e-5)+shift, followed by ReLU unless relu
// is false.
std::vector<float> bn(std::vector<float> x, const float* w, int c, bool relu = true) {
    const int width = static_cast<int>(x.size()) / c;
    for (int ch = 0; ch < c; ++ch) {
        const float scale = w[ch] / std::sqrt(w[3 * c + ch] + 1e-5f);
        for (int i = 0; i < width; ++i) {
            float& v = x[ch * width + i];
            v = (v - w[2 * c + ch]) * scale + w[c + ch];
            if (relu && v < 0.0f) v = 0.0f;
        }
    }
    return x;
}

// A block-diagonal matrix: the input and the output are split into the same number of groups, and
// each group has its own ipg×opg weights laid out row-major. For example, 1024 inputs to 256
// outputs with 8 groups gives 128×32 per group.
std::vector<float> linear(const std::vector<float>& x, int out, const float* w, int groups = 8) {
    const int in = static_cast<int>(x.size()), ipg = in / groups, opg = out / groups;
    std::vector<float> y(out, 0.0f);
    for (int g = 0; g < groups; ++g)
        for (int j = 0; j < ipg; ++j)
            for (int o = 0; o < opg; ++o)
                y[g * opg + o] += x[g * ipg + j] * w[(g * ipg + j) * opg + o];
    return y;
}

std::vector<float> relu(std::vector<float> x) {
    for (float& v : x) v = v < 0.0f ? 0.0f : v;
    return x;
}

// Turns a row-major rows×cols matrix into cols×rows, switching between channel-major and
// time-major layouts.
std::vector<float> transpose(const std::vector<float>& x, int rows, int cols) {
    std::vector<float> y(x.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) y[c * rows + r] = x[r * cols + c];
    return y;
}

// Depthwise transposed convolution with stride 2 and 3 taps on 64 channels. Input column k adds
// into outputs 2k-1, 2k and 2k+1, clipped at both ends, so the width doubles (8 to 16, 16 to 32).
std::vector<float> upsample(const std::vector<float>& x, const float* w) {
    const int width = static_cast<int>(x.size()) / 64;
    std::vector<float> y(64 * 2 * width, 0.0f);
    for (int c = 0; c < 64; ++c)
        for (int k = 0; k < width; ++k)
            for (int l = 0; l < 3; ++l) {
                const int o = 2 * k + l - 1;
                if (o >= 0 && o < 2 * width)
                    y[c * 2 * width + o] += w[c * 3 + l] * x[c * width + k];
            }
    return y;
}

// The weights are six 256×256 matrices followed by six 256-long biases, in the order input reset,
// input update, input candidate, hidden reset, hidden update, hidden candidate. The state h starts
// at zero and carries over between calls.
struct gru {
    const float* w;
    std::vector<float> h = std::vector<float>(256, 0.0f);
    std::vector<float> step(const std::vector<float>& x) {
        constexpr int n = 256, m = n * n;
        const float* b = w + 6 * m;
        auto dot = [&](const float* row, const std::vector<float>& v) {
            float s = 0.0f;
            for (int j = 0; j < n; ++j) s += row[j] * v[j];
            return s;
        };
        std::vector<float> next(n);
        // Every gate reads the old h; the new state goes into next and replaces h only after all
        // 256 units are done.
        for (int i = 0; i < n; ++i) {
            const float r = 1.0f / (1.0f + std::exp(-(dot(w + i * n, x) + b[i] +
                                                      dot(w + 3 * m + i * n, h) + b[3 * n + i])));
            const float z = 1.0f / (1.0f + std::exp(-(dot(w + m + i * n, x) + b[n + i] +
                                                      dot(w + 4 * m + i * n, h) + b[4 * n + i])));
            // The reset gate scales the hidden term together with its bias, not the input term.
            const float c = std::tanh((dot(w + 5 * m + i * n, h) + b[5 * n + i]) * r +
                                      dot(w + 2 * m + i * n, x) + b[2 * n + i]);
            next[i] = (1.0f - z) * c + z * h[i];
        }
        h = next;
        return h;
    }
};

class model {
public:
    // The GRUs get pointers into the weight block at their layout offsets. The extractor fills
    // widths_ before synth_ is built with them, so that order must stay.
    explicit model(const float* w) : w_(w), g1_{w + L::g1}, g2_{w + L::g2}, g3_{w + L::g3} {
        extractor_.get_erb_widths(widths_);
        synth_ = std::make_unique<nn_deep_filter_synth>(241, widths_, 32, 96, 5);
    }

    void run(const float* input, float* output) {
        const float* w = w_;
        // runs_ stops at 4, so it never overflows and equals 3 only on the third call. The history
        // clear below happens exactly once.
        runs_ = std::min(runs_ + 1, 4);
        // erb is 3 frames × 32 bands. cplx is 2 parts × 3 frames × 96 bins, matching the h and
        // width given to the first convolutions.
        std::vector<float> erb(96), cplx(576);
        extractor_.analyse(input, erb.data(), cplx.data(), spectrum_);
        // Depthwise 1×3 with stride, then pointwise 1×1, then batch norm with ReLU. The widths run
        // 32→16 for e1, 16→8 for e2 and 8→8 for e3.
        auto separable = [&](const std::vector<float>& x, int width, int stride, int dw, int pw,
                             int norm) {
            const auto d = conv(x, 1, width, 64, w + dw, 1, 3, stride, 64, 64);
            return bn(conv(d, 1, static_cast<int>(d.size()) / 64, 64, w + pw, 1, 1, 1, 64, 1),
                      w + norm, 64);
        };
        const auto e0 = bn(conv(erb, 3, 32, 1, w + L::e0_conv, 3, 3, 1, 64, 1), w + L::e0_bn, 64);
        const auto e1 = separable(e0, 32, 2, L::e1_depthwise, L::e1_pointwise, L::e1_bn);
        const auto e2 = separable(e1, 16, 2, L::e2_depthwise, L::e2_pointwise, L::e2_bn);
        const auto e3 = separable(e2, 8, 1, L::e3_depthwise, L::e3_pointwise, L::e3_bn);
        // The 2-group 3×3 gives each input part 32 of the 64 channels. The pointwise mix then
        // yields 64×96.
        const auto c0 = bn(conv(conv(cplx, 3, 96, 2, w + L::c0_conv, 3, 3, 1, 64, 2), 1, 96, 64,
                                w + L::c0_pointwise, 1, 1, 1, 64, 1),
                           w + L::c0_bn, 64);
        if (runs_ == 3) std::fill(history_.begin(), history_.end(), 0.0f);
        // history_ holds 64 channels × 5 rows × 96 bins. Each channel moves rows 1–4 down to 0–3
        // and writes the newest c0 row as row 4, so it keeps the last five frames.
        for (int c = 0; c < 64; ++c) {
            std::copy_n(history_.begin() + c * 480 + 96, 384, history_.begin() + c * 480);
            std::copy_n(c0.begin() + c * 96, 96, history_.begin() + c * 480 + 384);
        }
        const auto c1 = separable(c0, 96, 2, L::c1_depthwise, L::c1_pointwise, L::c1_bn);
        // The encoder's 8×64 bottleneck and 512 features from c1 (48×64 in) are joined into 1024
        // values, then reduced to 256 before the first GRU.
        auto u = transpose(e3, 64, 8);
        const auto t = relu(linear(transpose(c1, 64, 48), 512, w + L::l1));
        u.insert(u.end(), t.begin(), t.end());
        const auto emb = g1_.step(relu(linear(u, 256, w + L::l2)));
        const auto a = relu(linear(emb, 256, w + L::l3));
        // Residual GRU: its output is added to its own input.
        auto b = g2_.step(a);
        for (int i = 0; i < 256; ++i) b[i] += a[i];
        // The 512 outputs are read as 8×64 and turned back to channel-major 64×8 to match e3.
        const auto d = transpose(relu(linear(b, 512, w + L::l4)), 8, 64);
        auto add = [](std::vector<float> x, const std::vector<float>& y) {
            for (size_t i = 0; i < x.size(); ++i) x[i] += y[i];
            return x;
        };
        // Per-channel 1×1 convolution plus batch norm on an encoder output, added to the decoder
        // path at the same width.
        auto skip = [&](const std::vector<float>& e, int conv_at, int norm_at) {
            return bn(conv(e, 1, static_cast<int>(e.size()) / 64, 64, w + conv_at, 1, 1, 1, 64, 64),
                      w + norm_at, 64);
        };
        const auto p3 = add(skip(e3, L::s3_conv, L::s3_bn), d);
        const auto d3 = separable(p3, 8, 1, L::d3_depthwise, L::d3_pointwise, L::d3_bn);
        const auto p2 = add(skip(e2, L::s2_conv, L::s2_bn), d3);
        const auto d2 = bn(
            conv(upsample(p2, w + L::d2_transpose), 1, 16, 64, w + L::d2_pointwise, 1, 1, 1, 64, 1),
            w + L::d2_bn, 64);
        const auto p1 = add(skip(e1, L::s1_conv, L::s1_bn), d2);
        const auto d1 = bn(
            conv(upsample(p1, w + L::d1_transpose), 1, 32, 64, w + L::d1_pointwise, 1, 1, 1, 64, 1),
            w + L::d1_bn, 64);
        const auto p0 = add(skip(e0, L::s0_conv, L::s0_bn), d1);
        // A single output channel of 32 values, one per band. Batch norm is applied without ReLU,
        // then a sigmoid maps the values into (0,1).
        auto gains = bn(conv(p0, 1, 32, 64, w + L::d0_conv, 1, 3, 1, 1, 1), w + L::d0_bn, 1, false);
        for (float& g : gains) g = 1.0f / (1.0f + std::exp(-g));
        // The 5-row kernel collapses the five-frame history into 10 channels × 96 bins. The
        // transpose makes it 96×10, so q[10*j+...] belongs to bin j.
        const auto q = transpose(bn(conv(conv(history_, 5, 96, 64, w + L::q_conv, 5, 1, 1, 10, 2),
                                         1, 96, 10, w + L::q_pointwise, 1, 1, 1, 10, 1),
                                    w + L::q_bn, 10),
                                 10, 96);
        const auto a2 = relu(linear(emb, 256, w + L::l5));
        auto b2 = g3_.step(a2);
        for (int i = 0; i < 256; ++i) b2[i] += a2[i];
        // 960 = 96 bins × 5 taps × real and imaginary parts. tanh bounds the head's part before
        // the history term q is added.
        auto v = linear(b2, 960, w + L::l6);
        for (int i = 0; i < 960; ++i) v[i] = std::tanh(v[i]) + q[i];
        // coefficients_ is tap-major [k][j]; bin j's tap k takes v[10j+2k] as the real part and
        // the next value as the imaginary part.
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 96; ++j)
                coefficients_[k * 96 + j] = complex_f32(v[10 * j + 2 * k], v[10 * j + 2 * k + 1]);
        // Applies the band gains and the filter taps to the spectrum that analyse stored, writing
        // the output block.
        synth_->apply(output, spectrum_, gains.data(), coefficients_);
    }

private:
    const float* w_;
    int runs_ = 0;
    int16_t widths_[32];
    nn_feature_extractor extractor_{480.0f, 240.0f, 32, 96, 3};
    std::unique_ptr<nn_deep_filter_synth> synth_;
    gru g1_, g2_, g3_;
    std::vector<float> history_ = std::vector<float>(64 * 5 * 96, 0.0f);
    complex_f32 spectrum_[241];
    complex_f32 coefficients_[480];
};

}  // namespace plain

template <typename Model>
void model_run(benchmark::State& state) {
    Model model(bench_weights().data());
    // 401 hops of 240 samples, while the offset only reaches hop 399, so each run reads inside the
    // buffer.
    const auto signal = noise(240 * 401, 1);
    std::vector<float> out(480);
    int t = 0;
    for (auto _ : state) {
        model.run(signal.data() + 240 * (t++ % 400), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // An inverted rate gives elapsed time / (iterations × 5 ms): mean run time as a share of 5 ms.
    // For example, 1 ms per run gives 0.2.
    state.counters["load"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 5e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Fixes the sample rate at 48 kHz so that both models can be built from a weight pointer alone by
// model_run.
struct velmora_model : nn_enhancement_model {
    explicit velmora_model(const float* w) : nn_enhancement_model(48000, w) {}
};

BENCHMARK(model_run<plain::model>)->Name("model_run/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(model_run<velmora_model>)->Name("model_run/velmora")->Unit(benchmark::kMicrosecond);

void front_end(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    noise_suppressor denoiser(frames, 1, nullptr, bench_weights().data());
    const auto signal = noise(static_cast<size_t>(frames) * 64, 2);
    std::vector<float> block(frames);
    double worst_s = 0.0, total_s = 0.0;
    int b = 0;
    for (auto _ : state) {
        // Cycles through 64 distinct blocks. The copy sits outside the clocked span, so worst_s
        // and total_s time only process.
        std::copy_n(signal.begin() + (b++ % 64) * frames, frames, block.begin());
        const auto start = std::chrono::steady_clock::now();
        denoiser.process(block.data(), noise_suppression_mode::high_quality, 1.0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst_s = std::max(worst_s, took.count());
        total_s += took.count();
        benchmark::DoNotOptimize(block.data());
    }
    // The block period, e.g. 480 frames is 10 ms and 512 frames is about 10.67 ms.
    const double period_s = frames / 48000.0;
    state.counters["worst_us"] = worst_s * 1e6;
    // Above 1 means a single call took longer than the audio it covers.
    state.counters["worst_of_period"] = worst_s / period_s;
    // Wall time per iteration over the period, copy included. core_pct below counts only the timed
    // calls, e.g. a 2 ms mean at 480 frames gives 20.
    state.counters["mean_of_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * period_s,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_pct"] =
        100.0 * total_s / (static_cast<double>(state.iterations()) * period_s);
}
BENCHMARK(front_end)
    ->Arg(480)
    ->Arg(512)
    ->Arg(960)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Eight talkers' front ends on the shared weights, 10 ms of audio each per iteration, spread over
// state.range(0) threads.
void front_ends_8(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    constexpr int frames = 480, talkers = 8;
    // Each talker keeps its own denoiser state; only the weight pointer is shared.
    std::vector<std::unique_ptr<anc_high_denoiser>> denoisers;
    for (int i = 0; i < talkers; ++i)
        denoisers.push_back(std::make_unique<anc_high_denoiser>(bench_weights().data()));
    const auto signal = noise(frames * 64, 3);
    std::vector<std::vector<float>> blocks(talkers, std::vector<float>(frames));
    int b = 0;
    // Strided split: with step 2, the calling thread takes the even talkers and the other thread
    // the odd ones. b is advanced only after the join, so both threads read the same block index.
    auto work = [&](int first, int step) {
        for (int i = first; i < talkers; i += step) {
            std::copy_n(signal.begin() + (b % 64) * frames, frames, blocks[i].begin());
            denoisers[i]->process_frame(blocks[i].data(), blocks[i].data());
        }
    };
    for (auto _ : state) {
        // Any argument other than 1 takes the two-thread path. The thread is created and joined
        // every iteration, so that cost is in the timing.
        if (threads == 1) {
            work(0, 1);
        } else {
            std::thread other(work, 1, 2);
            work(0, 2);
            other.join();
        }
        ++b;
    }
    // Wall time per iteration over 10 ms, the audio each talker gets.
    state.counters["of_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(front_ends_8)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A whole 48 kHz source-only participant through the C interface: one input call per block with
// high-quality noise cancellation on (mix 100, the compiled-in weights), nobody listening.
void participant_input(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    library_configuration output{48000, frames, 2, false, 1};
    int error = 0;
    // Logging is off only during this case and is turned back on after the library is destroyed.
    vlm_enable_logging(false);
    vlm_handle handle = vlm_initialize_library_from_memory(nullptr, nullptr, &output, &error);
    vlm_create_room(handle, 1);
    vlm_add_participant(handle, 1, 1, "talker",
                        participant_configuration{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY});
    // Enables noise cancellation, selects the high-quality path and sets the mix to 100 on room 1,
    // participant 1.
    vlm_set_participant_state(handle, 1, 1, VLM_CONTROL_ANC_ENABLE, 1);
    vlm_set_participant_state(handle, 1, 1, VLM_CONTROL_ANC_HIGH, 1);
    vlm_set_participant_state(handle, 1, 1, VLM_CONTROL_ANC_MIX, 100);
    const auto signal = noise(static_cast<size_t>(frames) * 64, 4);
    int b = 0;
    for (auto _ : state) {
        vlm_input_audio_float(handle, 1, 1, signal.data() + (b++ % 64) * frames, frames);
    }
    // Mean wall time per input call as a share of the block's duration at 48 kHz.
    state.counters["mean_of_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 48000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    vlm_destroy_library(handle);
    vlm_enable_logging(true);
}
BENCHMARK(participant_input)
    ->Arg(480)
    ->Arg(512)
    ->Arg(960)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

// Expands to main() with the ratio reporter, which pairs model_run/plain with model_run/velmora.
VELMORA_BENCHMARK_MAIN_WITH_RATIOS()
