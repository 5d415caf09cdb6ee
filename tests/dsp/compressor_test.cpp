#include "dsp/compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

using fvec = std::vector<float>;

constexpr int32_t frames = 480;

TEST(compressor, gain_curve_has_a_10_to_1_slope_above_the_knee) {
    compressor comp(48000, 1, frames);
    const struct {
        float level, reduction;
    } cases[] = {
        {-std::numeric_limits<float>::infinity(), 0.0f},  // silence
        {0.0f, 0.0f},
        {4.5f, 0.0f},
        {14.5f, 9.0f},
        {20.0f, 13.95f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(comp.gain_curve(c.level), c.reduction, 1e-5f) << c.level;
    EXPECT_NEAR(comp.smoothing(), 0.99521f, 1e-5f);
}

TEST(compressor, full_scale_input_settles_at_the_curve_gain) {
    compressor comp(48000, 1, frames);
    fvec in(frames, 1.0f), out(frames);
    comp.process(in.data(), out.data());
    const float first_reduction = 0.99999f * 13.95f * std::sqrt(1.0f - comp.smoothing());
    EXPECT_NEAR(out[0], std::pow(10.0f, -first_reduction / 20.0f), 1e-4f);
    EXPECT_NEAR(out[0], 0.895f, 1e-3f);
    for (int block = 0; block < 10; ++block) comp.process(in.data(), out.data());
    EXPECT_NEAR(out[frames - 1], std::pow(10.0f, -13.95f / 20.0f), 1e-4f);
    EXPECT_NEAR(out[frames - 1], 0.2007f, 1e-4f);
}

TEST(compressor, passes_quiet_input_unchanged_and_copies_channel_0) {
    compressor comp(48000, 2, frames);
    fvec in(2 * frames), out(2 * frames);
    for (int32_t i = 0; i < frames; ++i) {
        // The knee lies at 10^(-15.5/20) = 0.16788 of full scale.
        in[i] = 0.1678f * std::sin(0.01f * i);
        in[frames + i] = 0.9f;  // ignored
    }
    comp.process(in.data(), out.data());
    for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(out[i], in[i]) << i;
        ASSERT_EQ(out[frames + i], out[i]) << i;
    }
    // Loud input, in place: channel 1 still mirrors channel 0.
    for (int32_t i = 0; i < frames; ++i) in[i] = std::sin(0.01f * i);
    comp.process(in.data(), in.data());
    for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(in[frames + i], in[i]) << i;
}

// process() against the documented steps sample by sample with libm (20*log10|x| + 20, the three
// per-sample steps, the gain 10^(-envelope/20)): the vector logarithm and power stray by an ulp,
// so the gains agree to float rounding, on a signal that swells through the knee, stays under it
// and falls silent, so the reduction rises, decays and ends at exactly 0 (gain exactly 1).
TEST(compressor, follows_the_per_sample_steps) {
    constexpr int32_t blocks = 70;  // the last 40 silent: the reduction decays to exactly 0
    compressor comp(48000, 1, frames);
    compressor steps(48000, 1, frames);
    fvec in(frames), out(frames);
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t t = b * frames + i;
            const float swell = b < 10 ? 0.02f * b * b : b < 30 ? 0.1f : 0.0f;
            in[i] = swell * std::sin(0.05f * t);
        }
        if (b == 6) in[9] = 0.1679f;  // just over the knee
        comp.process(in.data(), out.data());
        for (int32_t i = 0; i < frames; ++i) {
            const float level = std::log10(std::fabs(in[i])) * 20.0f + 20.0f;
            steps.track_peak(steps.smooth_power(steps.gain_curve(level)));
            const float gain = std::pow(10.0f, -steps.envelope() * (1.0f / 20.0f));
            ASSERT_NEAR(out[i], in[i] * gain, 2e-6f * std::fabs(in[i]))
                << "block " << b << " sample " << i;
        }
    }
    EXPECT_EQ(comp.envelope(), 0.0f);
    for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(compressor, recovers_from_non_finite_samples) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        compressor comp(48000, 1, frames);
        compressor clean(48000, 1, frames);
        fvec in(frames, 1.0f), out(frames), clean_out(frames);
        in[5] = bad;
        comp.process(in.data(), out.data());
        EXPECT_TRUE(std::isfinite(comp.power()) && std::isfinite(comp.envelope()));
        EXPECT_FALSE(std::isfinite(out[5]));  // the sample itself passes on times its gain
        for (int32_t i = 0; i < frames; ++i) {
            if (i != 5) {
                ASSERT_TRUE(std::isfinite(out[i])) << i;
            }
        }
        fvec ones(frames, 1.0f);
        for (int block = 0; block < 10; ++block) {
            comp.process(ones.data(), out.data());
            clean.process(ones.data(), clean_out.data());
        }
        EXPECT_NEAR(out[frames - 1], clean_out[frames - 1], 1e-4f) << bad;
    }
}

TEST(compressor, refuses_invalid_settings) {
    EXPECT_THROW(compressor(0, 1, frames), std::invalid_argument);
    EXPECT_THROW(compressor(-48000, 1, frames), std::invalid_argument);
    EXPECT_THROW(compressor(48000, 0, frames), std::invalid_argument);
    EXPECT_THROW(compressor(48000, 3, frames), std::invalid_argument);
    EXPECT_THROW(compressor(48000, 1, 0), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
