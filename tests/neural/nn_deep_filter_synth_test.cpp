/*
 * Tests the synthesis stage that turns a 241-bin half spectrum into 480 windowed time samples. It
 * applies per-band gains and a five-tap complex filter to the lowest 96 bins. The fixture builds
 * the band widths, a Vorbis window and a coefficient set that passes the current frame through.
 * The checks trace single bins into windowed cosines and sines, show that zero coefficients
 * silence only the filtered bins, and show that the history holds gained spectra. They also show
 * that apply leaves its spectrum gained and conjugated.
 */
#include "neural/nn_deep_filter_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "neural/nn_feature_extractor.h"
#include "neural/nn_split_dft.h"

namespace velmora {
namespace {

// A 480-sample frame gives 480/2 + 1 = 241 bins. The deep filter covers 96 of them with 5 taps.
constexpr int n = 480, bins = 241, nb_df = 96, order = 5;

class NnDeepFilterSynth : public ::testing::Test {
protected:
    NnDeepFilterSynth() {
        nn_feature_extractor fx(480.0f, 240.0f, 32, nb_df, 3);
        fx.get_erb_widths(widths);
        make_vorbis_window(window.data(), n);
        // Coefficients are tap-major, with tap t of bin j at t*nb_df + j. A 1 on the last tap
        // alone passes the current frame through.
        for (int j = 0; j < nb_df; ++j) pass_through[(order - 1) * nb_df + j] = 1.0f;
    }
    // The spectrum is taken by value because apply modifies it in place.
    std::vector<float> run(nn_deep_filter_synth& synth, std::vector<complex_f32> spectrum,
                           const std::vector<float>& gains, const std::vector<complex_f32>& coefs) {
        std::vector<float> out(n);
        synth.apply(out.data(), spectrum.data(), gains.data(), coefs.data());
        return out;
    }
    static std::vector<complex_f32> single_bin(int k, complex_f32 value) {
        std::vector<complex_f32> s(bins);
        s[k] = value;
        return s;
    }
    int16_t widths[32];
    std::vector<float> window = std::vector<float>(n);
    std::vector<float> ones = std::vector<float>(32, 1.0f);
    std::vector<complex_f32> pass_through = std::vector<complex_f32>(order * nb_df);
};

TEST_F(NnDeepFilterSynth, SingleBinsGiveWindowedCosinesAndSines) {
    nn_deep_filter_synth synth(bins, widths, 32, nb_df, order);
    auto out = run(synth, single_bin(0, {1, 0}), ones, pass_through);
    // Bin 0 alone gives the window itself. Other bins come out with amplitude 2 because the
    // Hermitian extension adds the conjugate bin.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i], window[i], 1e-6f) << i;
    for (int k : {1, 37, 95, 96, 150, 239}) {
        out = run(synth, single_bin(k, {1, 0}), ones, pass_through);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], 2 * window[i] * std::cos(2 * M_PI * k * i / n), 2e-5)
                << "bin " << k << " at " << i;
        // An imaginary-only bin: the odd part must survive the Hermitian extension.
        out = run(synth, single_bin(k, {0, 1}), ones, pass_through);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], -2 * window[i] * std::sin(2 * M_PI * k * i / n), 2e-5)
                << "bin " << k << " at " << i;
    }
}

TEST_F(NnDeepFilterSynth, ZeroCoefficientsSilenceTheLowBins) {
    nn_deep_filter_synth synth(bins, widths, 32, nb_df, order);
    const std::vector<complex_f32> zero(order * nb_df);
    // Bin 40 lies within the 96 filtered bins, so zero coefficients give exact silence.
    for (float v : run(synth, single_bin(40, {1, 1}), ones, zero)) ASSERT_EQ(v, 0.0f);
    float peak = 0.0f;
    // Bin 120 lies above the filtered range and keeps its windowed cosine with amplitude 2, so its
    // peak exceeds 1.
    for (float v : run(synth, single_bin(120, {1, 0}), ones, zero))
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 1.0f);
}

TEST_F(NnDeepFilterSynth, HistoryHoldsGainedSpectra) {
    // Tap 3 reads the previous frame: a frame gained to 0 leaves nothing for the next one.
    std::vector<complex_f32> previous_tap(order * nb_df);
    // Tap order-2, that is 3, weights the previous frame.
    for (int j = 0; j < nb_df; ++j) previous_tap[(order - 2) * nb_df + j] = 1.0f;
    const std::vector<complex_f32> silent(bins);
    for (float gain : {0.0f, 0.5f}) {
        nn_deep_filter_synth synth(bins, widths, 32, nb_df, order);
        // The first frame holds bin 7 gained by 0 or 0.5. The silent second frame, read through
        // the previous tap, must return that gained bin as gain * 2 * window * cos.
        run(synth, single_bin(7, {1, 0}), std::vector<float>(32, gain), pass_through);
        const auto out = run(synth, silent, ones, previous_tap);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], gain * 2 * window[i] * std::cos(2 * M_PI * 7 * i / n), 1e-5)
                << gain << " " << i;
    }
}

TEST_F(NnDeepFilterSynth, LeavesTheSpectrumGainedAndConjugated) {
    nn_deep_filter_synth synth(bins, widths, 32, nb_df, order);
    std::vector<complex_f32> spectrum(bins);
    spectrum[3] = {1, 2};
    spectrum[200] = {3, 4};
    std::vector<float> gains(32, 0.5f), out(n);
    synth.apply(out.data(), spectrum.data(), gains.data(), pass_through.data());
    // Gain 0.5 and conjugation turn {1, 2} into {0.5, -1}. Bin 200 lies above the filtered range
    // and still comes back gained and conjugated, as {1.5, -2}.
    EXPECT_EQ(spectrum[3], complex_f32(0.5f, -1.0f));
    EXPECT_EQ(spectrum[200], complex_f32(1.5f, -2.0f));
}

}  // namespace
}  // namespace velmora
