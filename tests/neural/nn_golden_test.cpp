// The C++ model and layers against the Python reference (tools/nn_reference): golden vectors made
// by tools/nn_reference/make_golden.py from the seeded weights and inputs both sides draw.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "neural/nn_enhancement_model.h"
#include "neural/velmora_neural_network.h"
#include "nn_test_weights.h"

namespace velmora {
namespace {

// Reads a raw float32 file from the test data directory. The stream opens at the end
// (std::ios::ate), so tellg() gives the byte count, which divided by 4 gives the float count. It
// then seeks back to the start and reads the whole file in native byte order. A file that cannot
// be opened is recorded as a test failure.
std::vector<float> read_floats(const std::string& name) {
    std::ifstream file(std::string(VELMORA_TEST_DATA_DIR) + "/" + name,
                       std::ios::binary | std::ios::ate);
    EXPECT_TRUE(file.good()) << name;
    std::vector<float> v(static_cast<size_t>(file.tellg()) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(v.data()),
              static_cast<std::streamsize>(v.size() * sizeof(float)));
    return v;
}

// Each call takes n values from the shared stream, so the order of the draw calls decides which
// numbers each tensor gets and must follow the order the golden files were made in.
std::vector<float> draw(testing::splitmix64& rng, double lo, double hi, size_t n) {
    std::vector<float> v(n);
    for (float& x : v) x = rng.uniform(lo, hi);
    return v;
}

TEST(NnGolden, ModelMatchesThePythonReference) {
    // seeded_weights(1) must fill exactly nn_layout::total values, one per weight slot the model
    // reads.
    const auto weights = testing::seeded_weights(1);
    ASSERT_EQ(weights.size(), static_cast<size_t>(nn_layout::total));
    double sum = 0.0;
    for (float w : weights) sum += w;
    // The double sum is formed in index order and compared for exact equality, so one value that
    // differs by a single rounding step fails the test before any output is compared.
    ASSERT_EQ(sum, 0x1.e8c3d43438ea9p+10) << "the seeded weight generators disagree";

    constexpr int runs = 200, frame = 480, hop = 240;
    const auto golden = read_floats("nn_golden_output.f32");
    // The golden file holds one 480-sample output frame per run, stored run after run.
    ASSERT_EQ(golden.size(), static_cast<size_t>(runs * frame));
    testing::splitmix64 noise(2);
    // Seed 2 gives the input signal, separate from seed 1 for the weights; hop * (runs + 1)
    // samples cover the last run's frame exactly.
    const auto signal = draw(noise, -0.5, 0.5, hop * (runs + 1));

    nn_enhancement_model model(48000, weights.data());
    std::vector<float> out(frame);
    double max_difference = 0.0, energy = 0.0;
    int count = 0;
    for (int r = 0; r < runs; ++r) {
        model.run(signal.data() + hop * r, out.data());
        if (r < 2) continue;  // runs 3 to 200: the deep-filter history is cleared on run 3
        for (int n = 0; n < frame; ++n) {
            const double reference = golden[r * frame + n];
            max_difference = std::max(max_difference, std::abs(out[n] - reference));
            energy += reference * reference;
            ++count;
        }
    }
    const double rms = std::sqrt(energy / count);
    RecordProperty("max_difference", std::to_string(max_difference));
    RecordProperty("reference_rms", std::to_string(rms));
    // Requiring an RMS above 0.01 keeps a near-silent output from passing the relative bound
    // trivially.
    EXPECT_GT(rms, 0.01);
    // The bound scales with the reference RMS: at an RMS of 0.1 the worst sample may differ by at
    // most 1e-5.
    EXPECT_LE(max_difference, 1e-4 * rms) << "rms " << rms;
}

// Compares n values against golden at the cursor, with a tolerance of 1e-5 * (1 + |golden|): about
// 1e-5 near zero and relative for large values. The cursor then moves by n, so the cases read
// consecutive stretches of one file.
void expect_close(const std::vector<float>& golden, size_t& at, const float* actual, size_t n,
                  const char* what) {
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(actual[i], golden[at + i], 1e-5f * (1.0f + std::abs(golden[at + i])))
            << what << " at " << i;
    at += n;
}

// All inputs and weights come from one seed-3 stream, and the outputs sit in the file in this
// block order. Changing a block's size or moving a block shifts every later case.
TEST(NnGolden, LayersMatchPyTorch) {
    const auto golden = read_floats("nn_layer_cases.f32");
    testing::splitmix64 rng(3);
    size_t at = 0;
    {
        const auto x = draw(rng, -1, 1, 96), w = draw(rng, -0.5, 0.5, 576);
        // A 3x3 kernel over a 3-row, 32-wide single-channel input gives 64 channels of width 32.
        // The weights are 64 * 1 * 9 = 576.
        nn_conv2d conv(3, 32, 1, w.data(), 3, 3, 1, 64, 0, 0, 1);
        std::vector<float> y(64 * 32);
        conv.forward(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "3x3 convolution");
    }
    {
        const auto x = draw(rng, -1, 1, 64 * 32), w = draw(rng, -0.5, 0.5, 192);
        // Depthwise (64 groups) 1x3 kernel with stride 2: width 32 becomes 16, with 64 * 3 = 192
        // weights.
        nn_conv2d conv(1, 32, 64, w.data(), 1, 3, 2, 64, 0, 0, 64);
        std::vector<float> y(64 * 16);
        conv.forward(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "depthwise stride 2");
    }
    {
        const auto x = draw(rng, -1, 1, 64 * 5 * 96), w = draw(rng, -0.5, 0.5, 1600);
        // 64 inputs in 2 groups give 10 outputs over 5 history rows: 10 * 32 * 5 = 1600 weights
        // and 10 * 96 = 960 outputs.
        nn_conv2d conv(5, 96, 64, w.data(), 5, 1, 1, 10, 0, 0, 2);
        std::vector<float> y(960);
        conv.forward_grouped_5x1(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "5x1 grouped");
    }
    {
        const auto x = draw(rng, -1, 1, 64 * 8), w = draw(rng, -0.5, 0.5, 192);
        // A depthwise transposed 1x3 kernel with stride 2 doubles the width from 8 to 16.
        nn_conv_transpose layer(1, 8, 64, w.data(), 1, 3, 0, 1, 0, 1, 1, 2, 64);
        std::vector<float> y(64 * 16);
        layer.forward(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "transposed convolution");
    }
    {
        const auto xs = draw(rng, -1, 1, 3 * 24);
        const auto w_ih = draw(rng, -0.5, 0.5, 48 * 24), w_hh = draw(rng, -0.5, 0.5, 48 * 16);
        const auto b_ih = draw(rng, -0.1, 0.1, 48), b_hh = draw(rng, -0.1, 0.1, 48);
        // Each of w_ih, w_hh, b_ih and b_hh is split into three 16-row blocks, passed in the same
        // gate order that gru_reference uses as r, z, n.
        nn_gru gru(24, 16, w_ih.data(), w_ih.data() + 16 * 24, w_ih.data() + 32 * 24, w_hh.data(),
                   w_hh.data() + 16 * 16, w_hh.data() + 32 * 16, b_ih.data(), b_ih.data() + 16,
                   b_ih.data() + 32, b_hh.data(), b_hh.data() + 16, b_hh.data() + 32);
        std::vector<float> h(16);
        // Three steps share h, which starts at zero, so the second and third cases also test that
        // the hidden state carries over.
        for (int step = 0; step < 3; ++step) {
            gru.step(xs.data() + 24 * step, h.data());
            expect_close(golden, at, h.data(), h.size(), "GRU");
        }
    }
    {
        const auto x = draw(rng, -1, 1, 96);
        const auto gamma = draw(rng, 0.5, 1.5, 8), beta = draw(rng, -0.1, 0.1, 8),
                   mean = draw(rng, -0.1, 0.1, 8);
        const auto var = draw(rng, 0.5, 2.0, 8);
        // 8 channels of 12 values each give 96 elements, normalised per channel with that
        // channel's gamma, beta, mean and variance.
        nn_batch_norm bn(gamma.data(), beta.data(), mean.data(), var.data(), 8, 1, 12);
        std::vector<float> y(96);
        bn.forward(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "batch norm");
    }
    {
        const auto x = draw(rng, -1, 1, 64), w = draw(rng, -0.5, 0.5, 4 * 16 * 8);
        // 4 groups of 16 inputs and 8 outputs: w holds 4 * 16 * 8 = 512 values, mapping 64 inputs
        // to 32 outputs.
        nn_grouped_linear layer(w.data(), 64, 32, 4);
        std::vector<float> y(32);
        layer.forward(x.data(), y.data());
        expect_close(golden, at, y.data(), y.size(), "grouped linear");
    }
    // Every golden value must have been used, which catches a case dropped here but still present
    // in the file.
    EXPECT_EQ(at, golden.size());
}

}  // namespace
}  // namespace velmora
