/*
 * Tests the feature extractor, which turns each 480-sample frame into ERB-band features, complex
 * features and a 241-bin spectrum. The ERB output holds ctx rows of nb_erb values, with the newest
 * frame in the last row. The complex output holds two halves, each of ctx rows of nb_df values,
 * and it shifts the same way. The spectrum returned by a call is the windowed DFT, scaled by
 * 1/480, of the frame given two calls earlier. The first two calls therefore return zeros. Every
 * analyse call advances the extractor's state by one frame, so the tests depend on the order of
 * their calls.
 */
#include "neural/nn_feature_extractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

namespace velmora {
namespace {

// 241 bins = 480 / 2 + 1, the non-negative frequencies of a 480-point real DFT; ctx is the number
// of frame rows kept in each feature output.
constexpr int frame = 480, bins = 241, nb_erb = 32, nb_df = 96, ctx = 3;

struct outputs {
    std::vector<float> erb = std::vector<float>(ctx * nb_erb);
    std::vector<float> cplx = std::vector<float>(2 * ctx * nb_df);
    std::vector<complex_f32> spectrum = std::vector<complex_f32>(bins);
};

// Each call returns a fresh outputs object, so earlier results stay unchanged while the extractor
// moves on.
outputs analyse(nn_feature_extractor& fx, const std::vector<float>& x) {
    outputs o;
    fx.analyse(x.data(), o.erb.data(), o.cplx.data(), o.spectrum.data());
    return o;
}

TEST(NnFeatureExtractor, ErbWidthsWindowNormAndAlpha) {
    nn_feature_extractor fx(480.0f, 240.0f, nb_erb, nb_df, ctx);
    std::vector<int16_t> widths(nb_erb);
    fx.get_erb_widths(widths.data());
    // The first 20 bands are 2 bins wide and the widths then grow; 20 * 2 + 201 = 241, so the
    // bands tile every bin once.
    const std::vector<int16_t> expected = {2, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,
                                           2, 2, 2, 2, 6, 8, 9, 10, 12, 14, 16, 18, 21, 25, 28, 34};
    EXPECT_EQ(widths, expected);
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), bins);
    EXPECT_EQ(fx.bins(), bins);
    EXPECT_FLOAT_EQ(fx.alpha(), 0.995f);
    EXPECT_FLOAT_EQ(fx.window_norm(), 1.0f / 480.0f);
    // The window reconstructs under 50 % overlap.
    for (int n = 0; n < 240; ++n)
        EXPECT_NEAR(fx.window()[n] * fx.window()[n] + fx.window()[n + 240] * fx.window()[n + 240],
                    1.0f, 1e-6f);
}

// The frames go in as first, ones, impulse, first, first. Calls 2, 3 and 4 must return the spectra
// of frames 0, 1 and 2, each compared against a double-precision DFT.
TEST(NnFeatureExtractor, SpectrumIsTheScaledDftTwoCallsLater) {
    nn_feature_extractor fx(480.0f, 240.0f, nb_erb, nb_df, ctx);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> first(frame), ones(frame, 1.0f), impulse(frame, 0.0f);
    for (float& v : first) v = dist(rng);
    impulse[77] = 1.0f;
    // first is repeated at the end only to push the earlier frames out to calls 3 and 4.
    const std::vector<std::vector<float>> frames = {first, ones, impulse, first, first};
    std::vector<outputs> results;
    for (const auto& x : frames) results.push_back(analyse(fx, x));
    for (int call = 0; call < 2; ++call)
        for (const complex_f32& v : results[call].spectrum) ASSERT_EQ(v, complex_f32(0.0f, 0.0f));
    const float* w = fx.window();
    for (int call = 2; call < 5; ++call) {
        const auto& x = frames[call - 2];
        for (int k = 0; k < bins; ++k) {
            std::complex<double> sum = 0;
            for (int n = 0; n < frame; ++n)
                sum +=
                    static_cast<double>(w[n]) * x[n] * std::polar(1.0, -2.0 * M_PI * k * n / frame);
            // The 1/480 scale matches window_norm() as checked in the previous test.
            sum /= 480.0;
            ASSERT_NEAR(results[call].spectrum[k].real(), sum.real(), 2e-7)
                << "call " << call << " bin " << k;
            ASSERT_NEAR(results[call].spectrum[k].imag(), sum.imag(), 2e-7)
                << "call " << call << " bin " << k;
        }
    }
    // An impulse at sample 77 has the same magnitude w[77]/480 in every bin.
    for (int k = 0; k < bins; ++k)
        EXPECT_NEAR(std::abs(results[4].spectrum[k]), w[77] / 480.0f, 1e-8f) << k;
    // All ones: only the window's own low bins are non-zero.
    EXPECT_NEAR(results[3].spectrum[0].real(), std::accumulate(w, w + frame, 0.0) / 480.0, 1e-6);
}

// A zero frame makes each band's energy the floor value, so the newest ERB row shows only how far
// each band's mean state has moved.
TEST(NnFeatureExtractor, SilentFirstFrame) {
    nn_feature_extractor fx(480.0f, 240.0f, nb_erb, nb_df, ctx);
    const auto o = analyse(fx, std::vector<float>(frame, 0.0f));
    for (int i = 0; i < 2 * nb_erb; ++i) EXPECT_EQ(o.erb[i], 0.0f) << "older rows start at zero";
    // Energy 10*log10(1e-16) = -160; band 0's mean state goes from -60 to -60.5.
    EXPECT_NEAR(o.erb[2 * nb_erb], (-160.0f + 60.5f) / 40.0f, 1e-4f);
    // Band 31's mean state starts at -90: 0.995 * -90 + 0.005 * -160 = -90.35.
    EXPECT_NEAR(o.erb[2 * nb_erb + 31], (-160.0f + 90.35f) / 40.0f, 1e-4f);
    // With zero input all complex features are exactly zero, so the division by the running
    // magnitude yields no NaN.
    for (float v : o.cplx) EXPECT_EQ(v, 0.0f);
}

// Three random frames: row 2 of call 0 must reappear unchanged as row 0 of call 2, and row 2 of
// call 1 as row 1.
TEST(NnFeatureExtractor, FeaturesOfTheNewestFrameMoveUpOneRowPerCall) {
    nn_feature_extractor fx(480.0f, 240.0f, nb_erb, nb_df, ctx);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<outputs> results;
    for (int call = 0; call < 3; ++call) {
        std::vector<float> x(frame);
        for (float& v : x) v = dist(rng);
        results.push_back(analyse(fx, x));
    }
    for (int i = 0; i < nb_erb; ++i) {
        EXPECT_EQ(results[2].erb[i], results[0].erb[2 * nb_erb + i]);
        EXPECT_EQ(results[2].erb[nb_erb + i], results[1].erb[2 * nb_erb + i]);
    }
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < nb_df; ++i) {
            // base selects one of the two halves of ctx * nb_df values; the rows shift within each
            // half separately.
            const int base = half * ctx * nb_df;
            EXPECT_EQ(results[2].cplx[base + i], results[0].cplx[base + 2 * nb_df + i]);
            EXPECT_EQ(results[2].cplx[base + nb_df + i], results[1].cplx[base + 2 * nb_df + i]);
        }
    // The complex features are the bins over the square root of the running magnitude.
    EXPECT_NE(results[2].cplx[2 * nb_df], 0.0f);
}

// freq_to_erb maps 0 Hz to 0 and erb_to_freq inverts it to within 0.01 Hz at 1000 Hz.
// fill_linspace includes both endpoints, so 4 points from -60 to -90 step by -10.
TEST(NnFeatureExtractor, ErbScaleConversions) {
    EXPECT_EQ(freq_to_erb(0.0f), 0.0f);
    EXPECT_NEAR(erb_to_freq(freq_to_erb(1000.0f)), 1000.0f, 0.01f);
    std::vector<float> v(4);
    fill_linspace(-60.0f, -90.0f, v.data(), 4);
    EXPECT_EQ(v, (std::vector<float>{-60.0f, -70.0f, -80.0f, -90.0f}));
    EXPECT_FLOAT_EQ(compute_norm_alpha(240.0f, 1.0f), 0.995f);
}

}  // namespace
}  // namespace velmora
