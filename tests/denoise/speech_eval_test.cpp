// The committed weights of both noise suppressors on real speech they never saw (protocol in
// evaluation/speech_eval.h): eight alsa-utils recordings in pink noise and in babble
// of five held-out klettres-data voices, 5 dB SNR, averaged over the clips; and the evaluation's
// own figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../neural/nn_test_weights.h"
#include "denoise/denoiser_weights.h"
#include "high_quality_processor.h"
#include "neural/nn_weights.h"
#include "speech_eval.h"
#include "standard_processor.h"

namespace velmora {
namespace {

TEST(SpeechEval, SiSdrAndActiveFramesFollowTheirDefinitions) {
    std::vector<float> reference(4800);
    for (int i = 0; i < 4800; ++i) reference[i] = std::sin(0.05f * static_cast<float>(i));
    std::vector<float> scaled(reference);
    for (float& v : scaled) v *= 0.3f;
    EXPECT_GT(speech_eval::si_sdr_db(scaled.data(), reference.data(), 4800),
              100.0);  // scale-invariant
    std::vector<float> noisy(reference);
    for (int i = 0; i < 4800; ++i) noisy[i] += (i % 2 ? 0.1f : -0.1f);
    // Target power 0.5, error power 0.01 (the alternating error is orthogonal to the tone).
    EXPECT_NEAR(speech_eval::si_sdr_db(noisy.data(), reference.data(), 4800),
                10.0 * std::log10(50.0), 0.05);

    std::vector<float> clip(480 * 3, 0.0f);
    for (int i = 0; i < 480; ++i) clip[i] = 1.0f;        // loudest frame
    for (int i = 480; i < 960; ++i) clip[i] = 0.011f;    // -39.2 dB: active
    for (int i = 960; i < 1440; ++i) clip[i] = 0.0099f;  // -40.1 dB: not
    EXPECT_EQ(speech_eval::active_frames(clip), (std::vector<bool>{true, true, false}));
}

TEST(SpeechEval, SteadyGainShareCountsLoudFramesNearTheMedianGain) {
    constexpr int block = 4800;  // 100 ms
    // Ten loud frames and one 30 dB down; gains 0 dB except +3 dB, -6 dB and silence on three loud
    // frames and -20 dB on the quiet one, which is left out.
    const double amplitude[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.0316};
    const double gain_db[11] = {0, 0, 0, 0, 0, 0, 0, 3, -6, -400, -20};
    std::vector<float> in(11 * block + 100), out(in.size(), 0.0f);  // a partial frame is not scored
    for (int b = 0; b < 11; ++b) {
        for (int i = 0; i < block; ++i) {
            const int n = b * block + i;
            in[n] = static_cast<float>(amplitude[b] * std::sin(0.03 * n));
            out[n] = gain_db[b] < -300
                         ? 0.0f
                         : static_cast<float>(in[n] * std::pow(10.0, gain_db[b] / 20.0));
        }
    }
    EXPECT_NEAR(speech_eval::steady_gain_share(in, out), 0.7, 1e-9);
    EXPECT_NEAR(speech_eval::steady_gain_share(in, in), 1.0, 1e-9);
}

TEST(SpeechEval, HighQualityProcessorIsAlignedByItsLatency) {
    // Pass-through weights: the aligned output is the input again, apart from the dither.
    const std::vector<float> weights = testing::passthrough_weights();
    const speech_eval::processor p = speech_eval::high_quality_processor(weights.data());
    std::vector<float> in = speech_eval::pink_noise(48000, 7), out, voice;
    for (float& v : in) v *= 0.05f;
    p.run(in, out, voice);
    ASSERT_EQ(out.size(), in.size());
    const int n =
        static_cast<int>(in.size()) - p.latency_samples - 480;  // past the first, cleared frame
    EXPECT_GT(speech_eval::si_sdr_db(out.data() + p.latency_samples + 480, in.data() + 480, n),
              60.0);
}

// The bar the compiled-in high-quality weights must reach, beside the standard denoiser on the same
// signals.
TEST(SpeechEval, HighQualityWeightsOnHeldOutSpeech) {
    const speech_eval::sources sources;
    if (!speech_eval::sources_available(sources))
        GTEST_SKIP() << "alsa-utils or klettres-data not installed";
    const std::vector<speech_eval::summary> s =
        speech_eval::evaluate({speech_eval::standard_denoiser_processor(builtin_denoiser_weights()),
                               speech_eval::high_quality_processor(nn_weights)},
                              sources);
    const speech_eval::summary& standard = s[0];
    const speech_eval::summary& high = s[1];
    std::fputs(speech_eval::format_side_by_side({"standard", "high-quality"}, s).c_str(), stdout);
    EXPECT_GE(high.pink_gain_db, 4.0);
    EXPECT_GE(high.pink_gain_db, standard.pink_gain_db - 1.0);
    EXPECT_GE(high.babble_gain_db, 0.0);
    EXPECT_GE(high.babble_gain_db, standard.babble_gain_db - 1.0);
    EXPECT_GE(high.pink_lead_in_attenuation_db, 10.0);
    EXPECT_LE(std::abs(high.clean_level_db), 1.0);
    for (const speech_eval::level_result& clip : high.clean)
        EXPECT_GE(clip.steady_gain_share, 0.9) << clip.clip;
}

}  // namespace
}  // namespace velmora
