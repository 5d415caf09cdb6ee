// The standard denoiser's frame wrapper: the exact scalings into and out of the 16-bit range, the
// clamp, the pitch, forgetting; with the real core, silence, pitch, determinism, no allocation and
// recovery from garbage. How blocks reach it is the noise suppressor's (noise_suppressor_test).
#include "voice/rnnoise_denoiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "fake_frame_denoiser.h"
#include "support/counting_allocator.h"

namespace velmora {
namespace {

using testing::fake_log;
using testing::make_fake_core;

constexpr int frame = 480;

TEST(RnnoiseDenoiser, RefusesANullFrameDenoiser) {
    EXPECT_THROW(rnnoise_denoiser(std::unique_ptr<frame_denoiser>()), std::invalid_argument);
}

TEST(RnnoiseDenoiser, ScalingIsExactAndInPlaceWorks) {
    fake_log log;
    rnnoise_denoiser d(make_fake_core(&log));
    EXPECT_EQ(d.latency_frames(), 0);
    std::vector<float> buffer(frame, 0.5f);
    d.process_frame(buffer.data(), buffer.data());
    EXPECT_EQ(log.first_samples[0], 16384.0f);                  // x 32768 in
    EXPECT_EQ(buffer[0], 16384.0f * 3.0518e-5f);                // x 3.0518e-5 out, in float
    EXPECT_NE(buffer[0], 0.5f);                                 // neither 1/32768 ...
    EXPECT_NE(buffer[0], static_cast<float>(16384.0 / 32767));  // ... nor 1/32767
}

// The frame denoiser sees at most twice full scale; within that every sample passes unchanged.
TEST(RnnoiseDenoiser, FrameSamplesAreClampedAtTwiceFullScale) {
    const struct {
        float in, seen;
    } cases[] = {{1.5f, 49152.0f}, {2.0f, 65536.0f}, {2.5f, 65536.0f}, {-1e4f, -65536.0f}};
    for (const auto& c : cases) {
        fake_log log;
        rnnoise_denoiser d(make_fake_core(&log));
        std::vector<float> in(frame, c.in);
        std::vector<float> out(frame);
        d.process_frame(in.data(), out.data());
        EXPECT_EQ(log.first_samples[0], c.seen) << c.in;
        EXPECT_EQ(in[0], c.in) << "the input stays as it was";
    }
}

TEST(RnnoiseDenoiser, ForgettingReachesTheFrameDenoiser) {
    fake_log log;
    rnnoise_denoiser d(make_fake_core(&log));
    const std::size_t allocations = velmora_test::allocation_count();
    d.forget_held_audio();
    EXPECT_EQ(velmora_test::allocation_count(), allocations);
    EXPECT_EQ(log.forgotten, 1);
}

TEST(RnnoiseDenoiser, PitchFromPeriod) {
    struct row {
        int period;
        int hz;
    };
    for (const row& r :
         {row{0, 0}, row{100, 480}, row{60, 800}, row{767, 62}, row{96, 500}, row{480, 100}}) {
        fake_log log;
        log.period = r.period;
        rnnoise_denoiser d(make_fake_core(&log));
        EXPECT_EQ(d.pitch_hz(), r.hz) << "period " << r.period;
    }
}

// --- With the real denoiser core -------------------------------------------------------------

TEST(RnnoiseDenoiserReal, ZeroInGivesZeroOutAndNoVoice) {
    rnnoise_denoiser d;
    EXPECT_EQ(d.latency_frames(), 480);
    std::vector<float> buffer(frame, 0.0f);
    for (int call = 0; call < 40; ++call) {
        EXPECT_EQ(d.process_frame(buffer.data(), buffer.data()), 0.0f);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 0.0f; }));
    }
    // Digital silence settles the pitch search on its longest period.
    EXPECT_EQ(d.pitch_hz(), 62);
}

TEST(RnnoiseDenoiserReal, PulseTrainGivesItsPitch) {
    for (int period : {96, 120, 160, 200, 300}) {
        rnnoise_denoiser d;
        std::vector<float> buffer(frame);
        long position = 0;
        for (int call = 0; call < 30; ++call) {
            for (int i = 0; i < frame; ++i) buffer[i] = (position + i) % period == 0 ? 0.5f : 0.0f;
            d.process_frame(buffer.data(), buffer.data());
            position += frame;
        }
        const int expected = static_cast<int>(48000.0f / static_cast<float>(period));
        EXPECT_NEAR(d.pitch_hz(), expected, expected / 100 + 1) << "period " << period;
    }
}

TEST(RnnoiseDenoiserReal, ProcessAllocatesNothing) {
    rnnoise_denoiser d;
    std::vector<float> buffer(frame, 0.1f);
    const std::size_t before = velmora_test::allocation_count();
    for (int call = 0; call < 20; ++call) {
        d.process_frame(buffer.data(), buffer.data());
        d.pitch_hz();
    }
    d.forget_held_audio();
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

TEST(RnnoiseDenoiserReal, TwoDenoisersAgreeBitForBit) {
    rnnoise_denoiser a;
    rnnoise_denoiser b;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> in(frame);
    std::vector<float> out_a(frame);
    std::vector<float> out_b(frame);
    for (int call = 0; call < 50; ++call) {
        for (int i = 0; i < frame; ++i)
            in[i] = noise(rng) + 0.2f * std::sin(0.03f * static_cast<float>(call * frame + i));
        const float va = a.process_frame(in.data(), out_a.data());
        const float vb = b.process_frame(in.data(), out_b.data());
        ASSERT_EQ(va, vb);
        ASSERT_EQ(out_a, out_b);
        ASSERT_EQ(a.pitch_hz(), b.pitch_hz());
    }
}

// A host block of garbage far beyond full scale (at the most what the input chain lets through)
// must not leave the recurrent state changed for good: ten seconds later the denoised talker is
// as close to an undisturbed twin as after loud blocks in range (the first and fifth rows).
TEST(RnnoiseDenoiserReal, FarOutOfRangeBlocksLeaveNoLastingMark) {
    struct row {
        float level;
        int frames;
        bool noise;  // uniform noise of that amplitude, else a constant
    };
    for (const row r : {row{1.0f, 1, false}, row{-100.0f, 1, false}, row{1e4f, 1, false},
                        row{-1e4f, 1, false}, row{1.0f, 50, true}, row{1e4f, 50, true}}) {
        rnnoise_denoiser undisturbed;
        rnnoise_denoiser disturbed;
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::uniform_real_distribution<float> garbage(-r.level, r.level);
        std::vector<float> a(frame);
        std::vector<float> b(frame);
        double difference = 0.0;
        double energy = 0.0;
        long position = 0;
        for (int call = 0; call < 1200; ++call) {
            // Two harmonics of 200 Hz under a 4 Hz syllable envelope, and a little noise.
            for (int i = 0; i < frame; ++i, ++position) {
                const double t = static_cast<double>(position) / 48000.0;
                const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 4.0 * t);
                a[i] = static_cast<float>(envelope * (0.2 * std::sin(2.0 * M_PI * 200.0 * t) +
                                                      0.1 * std::sin(2.0 * M_PI * 400.0 * t))) +
                       noise(rng);
            }
            b = a;
            if (call >= 100 && call < 100 + r.frames) {
                for (float& x : b) x = r.noise ? garbage(rng) : r.level;
            }
            undisturbed.process_frame(a.data(), a.data());
            disturbed.process_frame(b.data(), b.data());
            if (call < 1000) continue;
            for (int i = 0; i < frame; ++i) {
                difference += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
                energy += static_cast<double>(a[i]) * a[i];
            }
        }
        EXPECT_LT(std::sqrt(difference / energy), 0.01)
            << "level " << r.level << ", " << r.frames << " frames" << (r.noise ? " of noise" : "");
    }
}

}  // namespace
}  // namespace velmora
