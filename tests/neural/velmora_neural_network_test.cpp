/*
 * Unit-tests the individual layer types and element-wise helpers against hand-computed values or
 * straightforward double-precision references. reference_conv2d and gru_reference restate the
 * convolution and GRU formulas loop by loop. Random inputs come from seeded Mersenne Twisters, so
 * any failure can be reproduced. expect_refusal checks that each constructor rejects a bad shape
 * with a velmora_exception, VLM_ERROR_INVALID_VALUE and exactly one matching ERROR log line. The
 * shapes tried are those the network uses plus a few odd ones.
 */
#include "neural/velmora_neural_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/velmora_exception.h"
#include "support/log_capture.h"

namespace velmora {
namespace {

std::vector<float> random_vector(std::mt19937& rng, size_t n, float scale = 1.0f) {
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// The convolution formula, straight: zero padding, kernel at the top, groups.
std::vector<float> reference_conv2d(const std::vector<float>& x, const std::vector<float>& w, int h,
                                    int width, int cin, int kh, int kw, int stride, int cout,
                                    int pad_top, int groups) {
    // The kernel spans the input rows from -pad_top downward and yields one output row;
    // horizontally, kw / 2 zero columns go on each side. For example, width 32, kw 3 and stride 2
    // give (34 - 3) / 2 + 1 = 16 columns.
    const int pad = kw / 2, wp = width + 2 * pad, out_w = (wp - kw) / stride + 1;
    // Input channels per group and output channels per group; output channel oc reads only the
    // input channels of group oc / opg.
    const int ipg = cin / groups, opg = cout / groups;
    std::vector<float> y(cout * out_w, 0.0f);
    for (int oc = 0; oc < cout; ++oc) {
        const int g = oc / opg;
        for (int col = 0; col < out_w; ++col) {
            double sum = 0.0;
            for (int ic = 0; ic < ipg; ++ic)
                for (int r = 0; r < kh; ++r)
                    for (int u = 0; u < kw; ++u) {
                        const int row = r - pad_top, column = col * stride + u - pad;
                        // Taps that land in the padding add nothing, which is the zero padding.
                        // pad_bottom is not needed because rows at or past h are skipped.
                        if (row < 0 || row >= h || column < 0 || column >= width) continue;
                        // Weights are indexed [Cout][Cin / groups][kH][kW] and input as
                        // [Cin][H][W]; the sum is taken in double.
                        sum += static_cast<double>(w[((oc * ipg + ic) * kh + r) * kw + u]) *
                               x[((g * ipg + ic) * h + row) * width + column];
                    }
            y[oc * out_w + col] = static_cast<float>(sum);
        }
    }
    return y;
}

void expect_near_all(const std::vector<float>& expected, const float* actual, float tolerance) {
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(expected[i], actual[i], tolerance) << "at " << i;
}

// A 1x3 kernel on a 4-wide row with one zero column each side keeps the width: y[1] = 1*1 + 2*2 +
// 3*3 = 14 and y[2] = 2 + 6 + 12 = 20.
TEST(NnConv2d, HandComputedThreeTapRow) {
    const float w[] = {1.0f, 2.0f, 3.0f};
    nn_conv2d conv(1, 4, 1, w, 1, 3, 1, 1, 0, 0, 1);
    const float x[] = {1.0f, 2.0f, 3.0f, 4.0f};
    float y[4];
    conv.forward(x, y);
    EXPECT_EQ(conv.output_width(), 4);
    EXPECT_FLOAT_EQ(y[0], 8.0f);  // 0*1 + 1*2 + 2*3
    EXPECT_FLOAT_EQ(y[1], 14.0f);
    EXPECT_FLOAT_EQ(y[2], 20.0f);
    EXPECT_FLOAT_EQ(y[3], 11.0f);  // 3*1 + 4*2 + 0*3
}

struct conv_case {
    // The fields follow the constructor's argument order, with out_w added as the expected output
    // width.
    int h, w, cin, kh, kw, stride, cout, pad_top, pad_bottom, groups, out_w;
};

TEST(NnConv2d, MatchesFormulaForTheNetworksShapes) {
    const conv_case cases[] = {
        {1, 32, 64, 1, 3, 2, 64, 0, 0, 64, 16},  // depthwise stride 2: 32 -> 16
        {1, 16, 64, 1, 3, 2, 64, 0, 0, 64, 8},   // 16 -> 8
        {1, 8, 64, 1, 3, 1, 64, 0, 0, 64, 8},    // stride 1 keeps 8
        {1, 96, 64, 1, 1, 1, 64, 0, 0, 1, 96},   // pointwise
        {1, 32, 64, 1, 1, 1, 64, 0, 0, 64, 32},  // depthwise 1x1 skip
        {3, 32, 1, 3, 3, 1, 64, 0, 0, 1, 32},    // ERB input: one row of the full width
        {3, 96, 2, 3, 3, 1, 64, 0, 0, 2, 96},    // complex input, two groups
        {1, 32, 64, 1, 3, 1, 1, 0, 0, 1, 32},    // gains, 64 to 1
        {5, 96, 64, 5, 1, 1, 10, 0, 0, 2, 96},   // over the DF history
        {2, 7, 4, 3, 2, 3, 6, 1, 0, 2, 3},       // odd shape: even kernel, row padding, stride 3
        {1, 9, 2, 1, 1, 2, 2, 0, 0, 1, 5},       // 1x1 with stride 2
    };
    std::mt19937 rng(13);
    for (const conv_case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.h << "x" << c.w << " cin " << c.cin << " k " << c.kh << "x" << c.kw
                     << " stride " << c.stride << " groups " << c.groups);
        const auto x = random_vector(rng, c.cin * c.h * c.w);
        const auto w = random_vector(rng, c.cout * (c.cin / c.groups) * c.kh * c.kw);
        nn_conv2d conv(c.h, c.w, c.cin, w.data(), c.kh, c.kw, c.stride, c.cout, c.pad_top,
                       c.pad_bottom, c.groups);
        ASSERT_EQ(conv.output_width(), c.out_w);
        // Starting the output at 99 shows that forward writes every element rather than adding to
        // what is already there.
        std::vector<float> y(c.cout * c.out_w, 99.0f);
        for (int repeat = 0; repeat < 2; ++repeat) {  // the padded buffer is reused
            conv.forward(x.data(), y.data());
            expect_near_all(reference_conv2d(x, w, c.h, c.w, c.cin, c.kh, c.kw, c.stride, c.cout,
                                             c.pad_top, c.groups),
                            y.data(), 1e-5f);
        }
    }
}

// The specialised 5x1 path must match the general forward exactly, not just within a tolerance.
TEST(NnConv2d, Grouped5x1EqualsForward) {
    std::mt19937 rng(5);
    const auto x = random_vector(rng, 64 * 5 * 96);
    const auto w = random_vector(rng, 10 * 32 * 5);
    nn_conv2d conv(5, 96, 64, w.data(), 5, 1, 1, 10, 0, 0, 2);
    std::vector<float> a(960), b(960);
    conv.forward(x.data(), a.data());
    conv.forward_grouped_5x1(x.data(), b.data());
    EXPECT_EQ(a, b);
}

// Each refused shape: the message, code -9990, one ERROR line in the log.
void expect_refusal(const std::function<void()>& build, const std::string& message) {
    // log_capture collects the log lines written while it is alive, so the comparison below sees
    // only this constructor's output.
    velmora::testing::log_capture log;
    try {
        build();
        // Reached only if build() returns normally; a velmora_exception skips it and goes to the
        // checks below.
        ADD_FAILURE() << "accepted; expected \"" << message << "\"";
    } catch (const velmora_exception& e) {
        EXPECT_EQ(e.error_code(), VLM_ERROR_INVALID_VALUE);
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(log.lines, (std::vector<velmora::testing::log_line>{{ERROR, message}}));
    }
}

TEST(NnLayers, RefuseShapesTheyCannotRun) {
    const float w[64] = {};
    // Constructor arguments: H, W, Cin, weights, kH, kW, stride, Cout, pad_top, pad_bottom,
    // groups.
    expect_refusal([&] { nn_conv2d(1, 8, 4, w, 1, 3, 1, 4, 0, 0, 0); },
                   "nn_conv2d: groups is 0, must be > 0");
    expect_refusal([&] { nn_conv2d(1, 8, 4, w, 1, 3, 0, 4, 0, 0, 1); },
                   "nn_conv2d: stride is 0, must be > 0");
    expect_refusal([&] { nn_conv2d(0, 8, 4, w, 1, 3, 1, 4, 0, 0, 1); },
                   "nn_conv2d: H is 0, must be > 0");
    expect_refusal([&] { nn_conv2d(1, 8, 3, w, 1, 3, 1, 4, 0, 0, 2); },
                   "nn_conv2d: Cin is 3, must be a multiple of groups = 2");
    expect_refusal([&] { nn_conv2d(1, 8, 4, w, 1, 3, 1, 5, 0, 0, 2); },
                   "nn_conv2d: Cout is 5, must be a multiple of groups = 2");
    expect_refusal([&] { nn_conv2d(2, 8, 1, w, 3, 3, 1, 1, 0, 0, 1); },
                   "nn_conv2d: kH is 3, must be <= H + pad_top + pad_bottom = 2");
    expect_refusal([&] { nn_conv2d(1, 8, 1, w, 1, 3, 1, 1, -1, 1, 1); },
                   "nn_conv2d: pad_top is -1, must be >= 0");
    expect_refusal([&] { nn_batch_norm(w, w, w, w, 0, 1, 8); },
                   "nn_batch_norm: C is 0, must be > 0");

    expect_refusal([&] { nn_grouped_linear(w, 1000, 256, 12); },
                   "The input_size = 1000 must be divisible by groups = 12, ");
    expect_refusal([&] { nn_grouped_linear(w, 1000, 256, 0); },
                   "nn_grouped_linear: groups is 0, must be > 0");
    expect_refusal([&] { nn_grouped_linear(w, 1024, 250, 8); },
                   "nn_grouped_linear: output_size is 250, must be a multiple of groups = 8");
    // 3072 / 8 and 512 / 8 both divide evenly, so this shape is accepted.
    EXPECT_NO_THROW(nn_grouped_linear(w, 3072, 512, 8));

    expect_refusal([&] { nn_gru(0, 4, w, w, w, w, w, w, w, w, w, w, w, w); },
                   "nn_gru: input_size is 0, must be > 0");

    // The transposed convolution's own checks, in order: only the first failing one is reported.
    expect_refusal([&] { nn_conv_transpose(2, 8, 64, w, 2, 3, 0, 1, 0, 1, 1, 2, 64); },
                   "input_dim_1 is 2, must be 1");
    expect_refusal([&] { nn_conv_transpose(1, 8, 64, w, 2, 3, 0, 1, 0, 1, 1, 2, 64); },
                   "kernel_dim_1 is 2, must be 1");
    expect_refusal([&] { nn_conv_transpose(1, 8, 64, w, 1, 3, 0, 1, 1, 1, 1, 2, 64); },
                   "out_pad_1 is 1, must be < stride_1 = 1");
    expect_refusal([&] { nn_conv_transpose(1, 8, 64, w, 1, 3, 0, 2, 0, 2, 1, 2, 64); },
                   "out_pad_2 is 2, must be < stride_2 = 2");
    // input_dim_1 = 0 is reported as not positive, though kernel_dim_1 = 2 is also wrong: the
    // positivity checks run before the must-be-1 checks.
    expect_refusal([&] { nn_conv_transpose(0, 8, 64, w, 2, 3, 0, 1, 0, 1, 1, 2, 64); },
                   "nn_conv_transpose: input_dim_1 is 0, must be > 0");
    expect_refusal([&] { nn_conv_transpose(1, 8, 64, w, 1, 3, 0, 1, 0, 1, 1, 0, 64); },
                   "nn_conv_transpose: stride_2 is 0, must be > 0");
    expect_refusal([&] { nn_conv_transpose(1, 8, 64, w, 1, 3, 0, 1, 0, 1, 1, 2, 32); },
                   "nn_conv_transpose: groups is 32, must be channels = 64");
    expect_refusal([&] { nn_conv_transpose(1, 8, 4, w, 1, 3, 0, 0, 0, 1, 1, 2, 4); },
                   "nn_conv_transpose: out_pad_2 is 1, must be <= pad_2 = 0");
    // The arguments are bias, w_ih, w_hh, input size and hidden size; 128 is the largest hidden
    // size accepted.
    expect_refusal([&] { nn_lstm(w, w, w, 4, 129); },
                   "nn_lstm: hidden_size is 129, must be <= 128");
}

TEST(NnBatchNorm, ScalesEachChannelInPlace) {
    const float gamma[] = {2.0f, 1.0f}, beta[] = {1.0f, 0.0f}, mean[] = {0.5f, -1.0f};
    // The variances are given as 4 - 1e-5 and 1 - 1e-5 so that variance + 1e-5 yields divisors of
    // exactly 2 and 1.
    const float variance[] = {4.0f - 1e-5f, 1.0f - 1e-5f};
    nn_batch_norm bn(gamma, beta, mean, variance, 2, 1, 3);
    float x[] = {0.5f, 1.5f, -0.5f, -1.0f, 0.0f, 2.0f};
    bn.forward(x, x);
    // Channel 0: (x - 0.5) / 2 * 2 + 1, so 1.5 gives 2. Channel 1: x + 1, so 2 gives 3. Input and
    // output are the same buffer.
    const float expected[] = {1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 3.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], expected[i], 1e-6f) << i;
}

TEST(NnGroupedLinear, EachGroupIsItsOwnMatrix) {
    // Two groups of 2 inputs and 3 outputs: w[g][j][o].
    const float w[] = {1, 2, 3, 4, 5, 6, /* group 1 */ -1, 0, 1, 0.5f, 0.25f, 0};
    nn_grouped_linear layer(w, 4, 6, 2);
    const float x[] = {1, 2, 4, -2};
    float y[6];
    layer.forward(x, y);
    // Group 0: y0 = 1*1 + 2*4 = 9. Group 1 reads x[2..3]: y3 = 4*-1 + -2*0.5 = -5.
    const float expected[] = {9, 12, 15, -5, -0.5f, 4};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y[i], expected[i]) << i;
}

// w[0..2] hold the input weights for r, z and n; w[3..5] hold the hidden weights in the same
// order. Matrices are row-major with one row per hidden unit, and h starts as zeros.
struct gru_reference {
    int in, hid;
    std::vector<float> w[6], b[6];
    std::vector<double> h;
    std::vector<double> step(const std::vector<float>& x) {
        auto mv = [&](const std::vector<float>& m, const std::vector<double>& v, int cols, int i) {
            double s = 0;
            for (int j = 0; j < cols; ++j) s += m[i * cols + j] * v[j];
            return s;
        };
        std::vector<double> xd(x.begin(), x.end()), next(hid);
        for (int i = 0; i < hid; ++i) {
            const double r =
                1 /
                (1 + std::exp(-(mv(w[0], xd, in, i) + b[0][i] + mv(w[3], h, hid, i) + b[3][i])));
            const double z =
                1 /
                (1 + std::exp(-(mv(w[1], xd, in, i) + b[1][i] + mv(w[4], h, hid, i) + b[4][i])));
            // The reset gate scales the hidden part including its bias, b[5], before the input
            // part is added.
            const double n =
                std::tanh((mv(w[5], h, hid, i) + b[5][i]) * r + mv(w[2], xd, in, i) + b[2][i]);
            // z near 1 keeps the old state and z near 0 takes the new candidate n.
            next[i] = (1 - z) * n + z * h[i];
        }
        h = next;
        return h;
    }
};

TEST(NnGru, MatchesTheGruFormulasWithDifferentSizes) {
    std::mt19937 rng(7);
    // Square, wider and narrower hidden sizes, so a swapped in/hid stride in the matrix indexing
    // would show.
    for (const auto& [in, hid] : {std::pair{16, 16}, std::pair{12, 20}, std::pair{33, 9}}) {
        gru_reference ref{in, hid, {}, {}, std::vector<double>(hid, 0.0)};
        for (int k = 0; k < 6; ++k) {
            ref.w[k] = random_vector(rng, hid * (k < 3 ? in : hid), 0.4f);
            ref.b[k] = random_vector(rng, hid, 0.1f);
        }
        nn_gru gru(in, hid, ref.w[0].data(), ref.w[1].data(), ref.w[2].data(), ref.w[3].data(),
                   ref.w[4].data(), ref.w[5].data(), ref.b[0].data(), ref.b[1].data(),
                   ref.b[2].data(), ref.b[3].data(), ref.b[4].data(), ref.b[5].data());
        std::vector<float> y(hid);
        for (int t = 0; t < 5; ++t) {
            const auto x = random_vector(rng, in);
            gru.step(x.data(), y.data());
            const auto expected = ref.step(x);
            for (int i = 0; i < hid; ++i)
                ASSERT_NEAR(y[i], expected[i], 1e-5) << in << "/" << hid << " t " << t;
        }
    }
}

TEST(NnGru, InPlaceStepEqualsSeparateBuffersAndStateCarriesOver) {
    std::mt19937 rng(3);
    constexpr int n = 8;
    std::vector<float> w[6], b[6];
    for (int k = 0; k < 6; ++k) {
        w[k] = random_vector(rng, n * n, 0.5f);
        b[k] = random_vector(rng, n, 0.1f);
    }
    auto make = [&] {
        return nn_gru(n, n, w[0].data(), w[1].data(), w[2].data(), w[3].data(), w[4].data(),
                      w[5].data(), b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data(),
                      b[5].data());
    };
    // Both GRUs start from the same weights and a zero state, built through the lambda that
    // returns by value.
    nn_gru separate = make(), in_place = make();
    const auto x = random_vector(rng, n);
    std::vector<float> y1(n), y2(n), buffer = x;
    separate.step(x.data(), y1.data());
    // Input and output share one buffer, so the step must read all of x before it writes the new
    // state.
    in_place.step(buffer.data(), buffer.data());
    EXPECT_EQ(y1, buffer);
    separate.step(x.data(), y2.data());
    // The same input a second time gives a different output, because the hidden state from the
    // first step is fed back.
    EXPECT_NE(y1, y2);
}

TEST(NnConvTranspose, UpsamplesLikeTheTransposedConvolution) {
    std::mt19937 rng(11);
    for (const int width : {8, 16}) {
        const auto x = random_vector(rng, 64 * width);
        const auto w = random_vector(rng, 64 * 3);
        // pad_2 = 1, out_pad_2 = 1 and stride_2 = 2 with a 3-wide kernel give (W - 1) * 2 - 2 + 3
        // + 1 = 2W outputs.
        nn_conv_transpose layer(1, width, 64, w.data(), 1, 3, 0, 1, 0, 1, 1, 2, 64);
        ASSERT_EQ(layer.output_length(), 2 * width);
        std::vector<float> y(64 * 2 * width);
        layer.forward(x.data(), y.data());
        // y[o] = sum over k, l with 2k + l - 1 = o of w[l] x[k].
        for (int c = 0; c < 64; ++c)
            for (int o = 0; o < 2 * width; ++o) {
                double sum = 0;
                for (int k = 0; k < width; ++k)
                    for (int l = 0; l < 3; ++l)
                        if (2 * k + l - 1 == o)
                            sum += static_cast<double>(w[c * 3 + l]) * x[c * width + k];
                ASSERT_NEAR(y[c * 2 * width + o], sum, 1e-6) << c << " " << o;
            }
    }
}

TEST(NnFunctions, ElementWiseHelpers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float x[] = {-1.0f, 0.0f, 2.0f, nan};
    // relu clamps -1 to 0 and passes NaN through instead of mapping it to 0.
    nn_relu(x, x, 4);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[2], 2.0f);
    EXPECT_TRUE(std::isnan(x[3]));

    float s[] = {0.0f, 20.0f, -20.0f};
    nn_sigmoid(s, s, 3);
    // sigmoid(20) rounds to exactly 1.0f in float, which the all-ones passthrough gains depend on.
    EXPECT_EQ(s[0], 0.5f);
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_NEAR(s[2], 2.06e-9f, 1e-11f);

    const float m[] = {1, 2, 3, 4, 5, 6};  // [2][3]
    float t[6];
    // A [2][3] matrix becomes [3][2]: column j of m is row j of t.
    nn_transpose(m, t, 2, 3);
    const float expected[] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], expected[i]);
}

TEST(NnFunctions, MatvecSkipsExactZerosButNotNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Row 0 holds an infinity: a zero input must skip it rather than make 0 * inf = NaN.
    const float w[] = {inf, 1.0f, 2.0f, 3.0f};
    const float bias[] = {0.5f, 0.5f};
    float y[2];
    const float zero_first[] = {0.0f, 2.0f};
    // w is stored input-major, w[j * out + o]. y0 = 0.5 + 2 * 2 = 4.5, with the 0 * inf term never
    // formed; y1 = 0.5 + 2 * 3 = 6.5.
    EXPECT_EQ(nn_matvec(zero_first, 2, y, 2, w, bias), 2);
    EXPECT_EQ(y[0], 4.5f);
    EXPECT_EQ(y[1], 6.5f);
    const float nan_first[] = {nan, 0.0f};
    nn_matvec(nan_first, 2, y, 2, w, bias);
    // A NaN input is not skipped, so NaN * inf and NaN * 1 make y[0] NaN.
    EXPECT_TRUE(std::isnan(y[0]));
}

TEST(NnUnusedKinds, LayerNormLstmAndDense) {
    std::mt19937 rng(21);
    const auto gamma = random_vector(rng, 256), beta = random_vector(rng, 256),
               x = random_vector(rng, 256, 3.0f);
    nn_layer_norm norm(gamma.data(), beta.data());
    std::vector<float> y(256);
    norm.forward(x.data(), y.data());
    double mean = 0, var = 0;
    for (float v : x) mean += v;
    mean /= 256;
    for (float v : x) var += (v - mean) * (v - mean);
    // The reference uses the population variance (divided by 256) plus 1e-7 under the square root;
    // the layer has a fixed width of 256.
    const double deviation = std::sqrt(var / 256 + 1e-7);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(y[i], (x[i] - mean) / deviation * gamma[i] + beta[i], 1e-4);

    // LSTM, hidden 2 (gate rows of 512, blocks at 0, 2, 4, 6).
    std::vector<float> bias(512, 0.0f), w_ih(3 * 512, 0.0f), w_hh(2 * 512, 0.0f);
    bias[4] = 1.0f;              // g of unit 0 = tanh(1)
    w_ih[0 * 512 + 0] = 100.0f;  // i of unit 0 saturates for x0 = 1
    w_ih[0 * 512 + 6] = 100.0f;  // o of unit 0 as well
    // w_ih is indexed [input][512], so w_ih[0 * 512 + k] is the weight from input 0 to gate row k.
    nn_lstm lstm(bias.data(), w_ih.data(), w_hh.data(), 3, 2);
    const float in[] = {1.0f, 0.0f, 0.0f};
    float h[2];
    lstm.step(in, h);
    EXPECT_NEAR(h[0], std::tanh(std::tanh(1.0f)), 1e-6f);  // c = 1 * tanh(1), h = 1 * tanh(c)
    // Unit 1 has all pre-activations zero: i = o = 0.5 and g = tanh(0) = 0, so c = 0 and h = 0.
    EXPECT_NEAR(h[1], 0.5f * std::tanh(0.5f * 0.0f), 1e-6f);

    const float dw[] = {1, 2, 3, 4, 5, 6};  // [2][3]
    const float db[] = {1, 1, 1};
    const float dx[] = {1, -1};
    float dy[3];
    // The weights are [input][output]: dy[0] = 1 + 1*1 - 1*4 = -2 and dy[2] = 1 + 3 - 6 = -2.
    nn_dense(db, dw, 2, 3).forward(dx, dy);
    EXPECT_EQ(dy[0], -2.0f);
    EXPECT_EQ(dy[2], -2.0f);
    nn_dense_no_bias(dw, 2, 3).forward(dx, dy);  // accumulates onto y
    // Without bias the layer adds x·w onto the existing y: -2 + (1 - 4) = -5.
    EXPECT_EQ(dy[0], -5.0f);
}

}  // namespace
}  // namespace velmora
