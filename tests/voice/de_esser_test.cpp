#include "voice/de_esser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"

namespace velmora {
namespace {

constexpr int32_t rate = 48000;

TEST(DeEsser, RefusesInvalidConfiguration) {
    EXPECT_THROW(de_esser(0, 1, 480), std::invalid_argument);
    EXPECT_THROW(de_esser(rate, 3, 480), std::invalid_argument);
    EXPECT_THROW(de_esser(rate, 0, 480), std::invalid_argument);
    EXPECT_THROW(de_esser(rate, 1, 0), std::invalid_argument);
}

// A fresh mono de-esser on a constant 0.5: the step raises set B's ratio on sample 0; set A only
// ever sees smooth signal, so its ratio stays 1 and every odd sample passes exactly.
TEST(DeEsser, StepToConstantFollowsTheFormulas) {
    constexpr int32_t frames = 480;
    de_esser d(rate, 1, frames);
    std::vector<float> x(frames, 0.5f), y(frames);
    d.process(x.data(), y.data());
    EXPECT_NEAR(y[0], 0.117987119, 1e-8);
    EXPECT_EQ(y[1], 0.5f);
    EXPECT_NEAR(y[2], 0.162321016, 1e-8);
    for (int32_t i = 1; i < frames; i += 2) ASSERT_EQ(y[i], 0.5f) << "sample " << i;
    // Set B's ratio falls back toward 1 and the even samples approach the input.
    EXPECT_LT(std::fabs(y[frames - 2] - 0.5f), std::fabs(y[2] - 0.5f));
    EXPECT_NEAR(y[frames - 2], 0.5, 1e-2);
}

// The documented steps one sample at a time, both channels, shared alternating set.
class reference_de_esser {
public:
    explicit reference_de_esser(int32_t channels) : channels_(channels) {}
    void process(const float* in, float* out, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            for (int32_t c = 0; c < channels_; ++c)
                out[c * frames + i] = static_cast<float>(step(state_[c], in[c * frames + i]));
            use_a_ = !use_a_;
        }
    }

private:
    struct channel {
        double s1 = 0, s2 = 0, s3 = 0, ratio_a = 1, ratio_b = 1, iir_a = 0, iir_b = 0;
    };
    double step(channel& st, double x) const {
        const double overall = rate * 2.2675736961451248e-05;
        const double intensity = std::pow(0.5, 5.0) * (8192.0 / overall);
        const double amount = 0.5 * 0.5 / overall;
        st.s3 = st.s2;
        st.s2 = st.s1;
        st.s1 = x;
        const double d = st.s1 - st.s2;
        const double m1 = d * (d / 1.3);
        const double m2 = (st.s2 - st.s3) * (d / 1.3);
        const double e = m1 - m2;
        double sense = std::fabs(e * (e / 1.3));
        const double attack = 7.0 + 1024.0 * sense;
        sense = 1.0 + intensity * intensity * sense;
        if (sense > intensity) sense = intensity;
        const double recovery = 1.0 + 0.01 / sense;
        const double offset = std::max(0.0, 1.0 - std::fabs(x));
        double& ratio = use_a_ ? st.ratio_a : st.ratio_b;
        double& iir = use_a_ ? st.iir_a : st.iir_b;
        iir = iir * (1.0 - offset * amount) + x * (offset * amount);
        if (std::isinf(iir)) iir = static_cast<double>(9e20f);
        ratio = sense > ratio ? (ratio * attack + sense) / (attack + 1.0)
                              : 1.0 + (ratio - 1.0) / recovery;
        if (ratio > 1.0 / std::pow(10.0, -1.2)) ratio = 1.0 / std::pow(10.0, -1.2);
        return iir + (x - iir) / ratio;
    }
    int32_t channels_;
    channel state_[2];
    bool use_a_ = false;
};

// The block is processed in stretches (detector first, then the recursion); every output must
// equal the sample-by-sample steps exactly, for block lengths that split into odd and even
// stretches, mono and stereo, in place and not, over a stream of blocks with hiss bursts.
TEST(DeEsser, StretchesMatchTheSampleBySampleSteps) {
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (int32_t frames : {1, 2, 3, 257, 480, 513, 1024}) {
        for (int32_t channels : {1, 2}) {
            for (bool in_place : {false, true}) {
                de_esser d(rate, channels, frames);
                reference_de_esser r(channels);
                std::vector<float> x(static_cast<size_t>(channels) * frames), y(x.size()),
                    expected(x.size());
                for (int block = 0; block < 6; ++block) {
                    for (size_t i = 0; i < x.size(); ++i) {
                        const bool hiss = (block + static_cast<int>(i) / 97) % 3 == 0;
                        x[i] =
                            hiss
                                ? noise(rng)
                                : 0.3f * std::sin(0.01f * static_cast<float>(i + block * x.size()));
                    }
                    r.process(x.data(), expected.data(), frames);
                    if (in_place) {
                        y = x;
                        d.process(y.data(), y.data());
                    } else {
                        d.process(x.data(), y.data());
                    }
                    for (size_t i = 0; i < y.size(); ++i) {
                        ASSERT_EQ(y[i], expected[i])
                            << frames << " frames, " << channels << " channels, block " << block
                            << ", sample " << i << (in_place ? ", in place" : "");
                    }
                }
            }
        }
    }
}

TEST(DeEsser, SilenceStaysSilent) {
    de_esser d(rate, 2, 512);
    std::vector<float> block(1024, 0.0f);
    for (int b = 0; b < 4; ++b) {
        d.process(block.data(), block.data());
        for (float v : block) ASSERT_EQ(v, 0.0f);
    }
}

// Beyond full scale the smoothing offset 1 - |x| would turn negative and the smoothing state
// would grow without bound; it is clamped at 0.
TEST(DeEsser, StaysBoundedAboveFullScale) {
    de_esser d(rate, 1, 400);
    std::vector<float> x(400), y(400);
    for (int i = 0; i < 400; ++i) x[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (i < 200 ? 0.9f : 1.5f);
    d.process(x.data(), y.data());
    float peak = 0.0f;
    for (float v : y) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.124, 0.001);

    de_esser sustained(rate, 1, 480);
    std::vector<float> in(480), out(480);
    for (int i = 0; i < 480; ++i) in[i] = i % 2 == 0 ? 1.5f : -1.5f;
    for (int b = 0; b < 200; ++b) {
        sustained.process(in.data(), out.data());
        for (float v : out) ASSERT_LE(std::fabs(v), 1.5f) << "block " << b;
    }
}

double rms(const std::vector<float>& v, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(v.size() - from));
}

// Hiss (white noise) is pulled toward its smoothing and loses level; a low voiced tone barely
// changes.
TEST(DeEsser, SoftensHissAndKeepsVoicedTone) {
    constexpr int32_t frames = 480, blocks = 50;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> noise(frames * blocks), tone(frames * blocks);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = uniform(rng);
        tone[i] = 0.3f * std::sin(2.0 * M_PI * 150.0 * double(i) / rate);
    }
    auto run = [&](const std::vector<float>& in) {
        de_esser d(rate, 1, frames);
        std::vector<float> out(in.size());
        for (int b = 0; b < blocks; ++b) d.process(in.data() + b * frames, out.data() + b * frames);
        return out;
    };
    const std::vector<float> noise_out = run(noise);
    const std::vector<float> tone_out = run(tone);
    EXPECT_LT(20.0 * std::log10(rms(noise_out, frames) / rms(noise, frames)), -6.0);
    EXPECT_NEAR(20.0 * std::log10(rms(tone_out, frames) / rms(tone, frames)), 0.0, 0.5);
}

// Channels run the same formulas on their own state; equal channels give equal outputs, channel 0
// does not depend on channel 1, and in place equals out of place.
TEST(DeEsser, StereoChannelsAndInPlace) {
    constexpr int32_t frames = 960;
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> mono(frames), stereo(2 * frames);
    for (int32_t i = 0; i < frames; ++i) stereo[i] = stereo[frames + i] = mono[i] = uniform(rng);

    de_esser m(rate, 1, frames), s(rate, 2, frames), in_place(rate, 2, frames);
    std::vector<float> mono_out(frames), stereo_out(2 * frames), block = stereo;
    for (int b = 0; b < 3; ++b) {
        m.process(mono.data(), mono_out.data());
        s.process(stereo.data(), stereo_out.data());
        in_place.process(block.data(), block.data());
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(stereo_out[i], mono_out[i]);
            ASSERT_EQ(stereo_out[frames + i], stereo_out[i]);
            ASSERT_EQ(block[i], stereo_out[i]);
            ASSERT_EQ(block[frames + i], stereo_out[frames + i]);
        }
        block = stereo;
    }
}

TEST(DeEsser, ProcessAllocatesNothing) {
    de_esser d(rate, 2, 1024);
    std::vector<float> block(2048, 0.25f);
    const size_t before = velmora_test::allocation_count();
    d.process(block.data(), block.data());
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

}  // namespace
}  // namespace velmora
