/*
 * Tests the frame denoiser and its helpers: binding a weights image, the window and band helpers,
 * whole-frame processing in denoiser_core, and the pitch search. pass_through_image builds an
 * image whose network leaves the spectrum unchanged, and white_noise gives seeded test signals.
 * run feeds a signal through a core one frame at a time and can collect each frame's voice
 * probability. The core tests check that the output comes out exactly one frame late, that the
 * dispatched and reference matrix-vector paths agree, and that process_frame never allocates.
 */
#include "denoise/denoiser_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "denoise/band_layout.h"
#include "denoise/denoiser_weights.h"
#include "denoise/pitch_search.h"
#include "support/counting_allocator.h"

namespace velmora {
namespace {

// Samples per frame. Every buffer handed to process_frame holds exactly this many samples.
constexpr int frame = denoise_frame_size;

// A weights image whose network lets everything through: all weights zero, output biases large,
// so every band gain is 1 and the voice probability sigmoid(0) = 0.5.
std::vector<float> pass_through_image() {
    const std::size_t count = denoiser_weight_count();
    // The layout is four 32-bit header words and then count weights. Because float and uint32_t
    // are both four bytes, the header fills the first four floats.
    std::vector<float> image(4 + count, 0.0f);
    const std::uint32_t header[4] = {0x574e4456u /* "VDNW" */, denoiser_weights_version,
                                     static_cast<std::uint32_t>(count), 0};
    std::memcpy(image.data(), header, sizeof(header));
    // Sets the last denoise_band_count floats, the output biases, to 30. sigmoid(30) rounds to
    // 1.0f, so every gain is 1.
    for (int b = 0; b < denoise_band_count; ++b) image[image.size() - 1 - b] = 30.0f;
    return image;
}

// Gaussian samples with standard deviation rms. The same seed always gives the same signal.
std::vector<float> white_noise(int n, float rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, rms);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

std::vector<float> run(denoiser_core& core, const std::vector<float>& in,
                       std::vector<float>* voice = nullptr) {
    std::vector<float> out(in.size());
    // Only whole frames are processed. A trailing partial frame stays zero in the output.
    for (std::size_t f = 0; f + frame <= in.size(); f += frame) {
        // process_frame writes one frame of output and returns that frame's voice probability.
        const float v = core.process_frame(out.data() + f, in.data() + f);
        if (voice) voice->push_back(v);
    }
    return out;
}

TEST(DenoiserWeights, BuiltinModelBindsAndBadImagesAreRefused) {
    const denoiser_weights& w = builtin_denoiser_weights();
    EXPECT_EQ(w.input_dense.inputs, 42);
    EXPECT_EQ(w.denoise_output.outputs, 22);
    // A lower bound on the size, not an exact count.
    EXPECT_GT(denoiser_weight_count(), 85000u);

    std::vector<float> image = pass_through_image();
    const std::size_t bytes = image.size() * sizeof(float);
    denoiser_weights bound;
    EXPECT_TRUE(bind_denoiser_weights(image.data(), bytes, bound));
    // An image one float short must be refused, as must a null pointer on the next line.
    EXPECT_FALSE(bind_denoiser_weights(image.data(), bytes - 4, bound));
    EXPECT_FALSE(bind_denoiser_weights(nullptr, bytes, bound));
    // Header word 1 holds the version. Writing 0.0f stores all-zero bits there.
    image[1] = 0.0f;  // version
    EXPECT_FALSE(bind_denoiser_weights(image.data(), bytes, bound));
}

TEST(DenoiseBands, WindowIsPowerComplementaryAndInterpolationHitsEdges) {
    std::vector<float> w(denoise_window_size);
    fill_denoise_window(w.data());
    for (int i = 0; i < frame; ++i) {
        // Overlapping halves of the window must have squares that sum to 1, and the window must be
        // symmetric.
        ASSERT_NEAR(w[i] * w[i] + w[i + frame] * w[i + frame], 1.0f, 1e-6f);
        ASSERT_EQ(w[i], w[denoise_window_size - 1 - i]);
    }
    std::vector<float> bands(denoise_band_count);
    for (int b = 0; b < denoise_band_count; ++b) bands[b] = static_cast<float>(b);
    std::vector<float> bins(denoise_bin_count);
    // -1 fills every bin past the last band edge.
    interpolate_band_values(bands.data(), -1.0f, bins.data());
    for (int b = 0; b + 1 < denoise_band_count; ++b)
        EXPECT_EQ(bins[denoise_band_edges[b]], static_cast<float>(b));
    // Bins 32 and 40 are the edges carrying band values 8 and 9, so the midpoint interpolates to
    // 8.5.
    EXPECT_NEAR(bins[36], 8.5f, 1e-6f);  // halfway between edges 32 and 40
    EXPECT_EQ(bins[denoise_top_bin], -1.0f);
    EXPECT_EQ(bins[denoise_bin_count - 1], -1.0f);

    // A flat unit spectrum: each inner band collects its triangle, width (left + right) / 2.
    std::vector<float> flat(2 * denoise_bin_count, 0.0f);
    // The spectrum is interleaved as re, im pairs. Only the real parts are set to 1.
    for (int k = 0; k < denoise_bin_count; ++k) flat[2 * k] = 1.0f;
    compute_band_energy(flat.data(), bands.data());
    EXPECT_NEAR(bands[5], 4.0f, 1e-5f);
    EXPECT_NEAR(bands[13], 16.0f, 1e-5f);
}

TEST(DenoiserCore, PassThroughNetworkReconstructsTheHighPassedInputOneFrameLate) {
    std::vector<float> image = pass_through_image();
    denoiser_weights weights;
    ASSERT_TRUE(bind_denoiser_weights(image.data(), image.size() * sizeof(float), weights));
    denoiser_core core(weights);
    // Tones between 300 Hz and 12 kHz: untouched by the DC blocker and below the 20 kHz cut.
    const int n = 60 * frame;
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 48000.0;
        in[i] = static_cast<float>(3000.0 * std::sin(2 * std::numbers::pi * 310.0 * t) +
                                   2000.0 * std::sin(2 * std::numbers::pi * 2170.0 * t + 1.0) +
                                   1000.0 * std::sin(2 * std::numbers::pi * 11930.0 * t + 2.0));
    }
    std::vector<float> voice;
    const std::vector<float> out = run(core, in, &voice);
    // The core applies a DC blocker first, so the expected output is a separate blocker run over
    // the whole input.
    denoise_dc_blocker dc_blocker;
    std::vector<float> expected(n);
    for (int i = 0; i < n; ++i) expected[i] = dc_blocker.process(in[i]);
    double error = 0.0;
    double energy = 0.0;
    // Skips the first 20 frames so start-up transients are not counted. The output is compared
    // with the expected signal delayed by one frame.
    for (int i = 20 * frame; i < n; ++i) {
        const double d = out[i] - expected[i - frame];
        error += d * d;
        energy += static_cast<double>(expected[i - frame]) * expected[i - frame];
    }
    // The residual must be more than 40 dB below the signal energy.
    EXPECT_LT(10.0 * std::log10(error / energy), -40.0);
    EXPECT_FLOAT_EQ(voice.back(), 0.5f);
}

TEST(DenoiserCore, OutputLagsInputByOneFrame) {
    denoiser_core core;
    const std::vector<float> in = white_noise(200 * frame, 3000.0f, 5);
    const std::vector<float> out = run(core, in);
    int best_lag = -1;
    double best = -1.0;
    // Cross-correlates input and output at every lag from 0 to two frames. Starting at 2*frame
    // keeps the start-up out of the sums. White noise gives a single sharp peak at the true delay.
    for (int lag = 0; lag <= 2 * frame; ++lag) {
        double sum = 0.0;
        for (int i = 2 * frame; i + lag < static_cast<int>(in.size()); ++i)
            sum += static_cast<double>(in[i]) * out[i + lag];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    EXPECT_EQ(best_lag, frame);
}

TEST(DenoiserCore, DispatchedNetworkMatchesTheReferenceLoops) {
    denoiser_core fast(builtin_denoiser_weights(), denoiser_matvec::dispatched);
    denoiser_core reference(builtin_denoiser_weights(), denoiser_matvec::reference);
    std::vector<float> in = white_noise(100 * frame, 1000.0f, 9);
    // Adds a strong slow sinusoid on top of the noise so the network sees structured input.
    for (int i = 0; i < static_cast<int>(in.size()); ++i)
        in[i] += 8000.0f * std::sin(0.02f * static_cast<float>(i));
    std::vector<float> v_fast;
    std::vector<float> v_reference;
    const std::vector<float> a = run(fast, in, &v_fast);
    const std::vector<float> b = run(reference, in, &v_reference);
    for (std::size_t f = 0; f < v_fast.size(); ++f)
        ASSERT_NEAR(v_fast[f], v_reference[f], 1e-4f) << "frame " << f;
    double error = 0.0;
    // The tiny starting energy keeps the ratio finite if the reference output is silent.
    double energy = 1e-9;
    for (std::size_t i = 0; i < a.size(); ++i) {
        error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
        energy += static_cast<double>(b[i]) * b[i];
    }
    EXPECT_LT(error / energy, 1e-8);
}

TEST(DenoiserCore, ProcessFrameAllocatesNothing) {
    denoiser_core core;
    std::vector<float> in = white_noise(20 * frame, 2000.0f, 3);
    std::vector<float> out(in.size());
    // Any allocation inside the loop would raise the counter. Construction and buffer setup happen
    // before this snapshot.
    const std::size_t before = velmora_test::allocation_count();
    for (std::size_t f = 0; f < in.size(); f += frame)
        core.process_frame(out.data() + f, in.data() + f);
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

TEST(PitchSearch, SilenceSettlesOnTheLongestPeriodAndPeriodsStayInRange) {
    pitch_search search;
    // Before any search the last period is 0.
    EXPECT_EQ(search.last_period(), 0);
    std::vector<float> history(pitch_history_size, 0.0f);
    // An all-zero history is expected to give 766.
    EXPECT_EQ(search.search(history.data()), 766);
    std::mt19937 rng(2);
    std::normal_distribution<float> d(0.0f, 1000.0f);
    for (int trial = 0; trial < 50; ++trial) {
        // Fifty random histories must each give a period in [pitch_min_period, pitch_max_period).
        for (float& v : history) v = d(rng);
        const int period = search.search(history.data());
        ASSERT_GE(period, pitch_min_period);
        ASSERT_LT(period, pitch_max_period);
    }
}

}  // namespace
}  // namespace velmora
