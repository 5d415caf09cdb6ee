#include "voice/rnnoise_denoiser.h"

#include <gtest/gtest.h>

#include "support/counting_allocator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

// A frame denoiser that passes each frame straight through (no latency), returns scripted
// probabilities and records what it saw.
struct fake_log {
    int frames = 0;
    std::vector<float> first_samples;  // in[0] of each frame, in the 16-bit range
    int period = 0;
    int forgotten = 0;  // calls of forget_held_audio
};

class fake_frame_denoiser : public frame_denoiser {
public:
    fake_frame_denoiser(fake_log* log, std::vector<float> probabilities)
        : log_(log), probabilities_(std::move(probabilities)) {}
    float process_frame(float* out, const float* in) override {
        std::copy(in, in + 480, out);
        log_->first_samples.push_back(in[0]);
        const float p =
            probabilities_.empty() ? 0.25f : probabilities_[log_->frames % probabilities_.size()];
        ++log_->frames;
        return p;
    }
    int last_period() const override { return log_->period; }
    int latency_samples() const override { return 0; }
    void forget_held_audio() override { ++log_->forgotten; }

private:
    fake_log* log_;
    std::vector<float> probabilities_;
};

std::unique_ptr<rnnoise_denoiser> make_fake(int frames, int channels, fake_log* log,
                                            std::vector<float> p = {}) {
    return std::make_unique<rnnoise_denoiser>(
        frames, channels, std::make_unique<fake_frame_denoiser>(log, std::move(p)));
}

// Sample i of the test stream: distinct, small, exactly representable after the 16-bit scaling.
float ramp(long i) { return static_cast<float>(i % 4096 + 1) / 8192.0f; }

// How far output and dry lag the input around the latency-free fake: 0 on the direct paths, one
// block when re-blocking.
int fake_path_lag(int block) { return (block == 512 || block == 1024) ? block : 0; }

TEST(RnnoiseDenoiser, RefusesBadConstruction) {
    for (int frames : {0, 256, 479, 481, 2048})
        EXPECT_THROW(rnnoise_denoiser(frames, 1), std::invalid_argument);
    for (int channels : {0, 3})
        EXPECT_THROW(rnnoise_denoiser(480, channels), std::invalid_argument);
    EXPECT_THROW(rnnoise_denoiser(480, 1, nullptr), std::invalid_argument);
}

TEST(RnnoiseDenoiser, FramesPerCallOnEveryBlockLength) {
    struct expectation {
        int block;
        std::vector<int> frames_per_call;  // one cycle of 15 calls
    };
    const std::vector<expectation> cases = {
        {480, std::vector<int>(15, 1)},
        {960, std::vector<int>(15, 2)},
        {512, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
        {1024, {2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 3}},
    };
    for (const auto& c : cases) {
        fake_log log;
        auto d = make_fake(c.block, 1, &log);
        std::vector<float> block(c.block, 0.1f);
        std::vector<float> out(c.block);
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int call = 0; call < 15; ++call) {
                const int before = log.frames;
                d->process(block.data(), out.data(), nullptr);
                EXPECT_EQ(log.frames - before, c.frames_per_call[call])
                    << "block " << c.block << " call " << call;
            }
        }
    }
}

TEST(RnnoiseDenoiser, ReturnsHighestProbabilityOfTheCall) {
    {
        fake_log log;
        auto d = make_fake(960, 1, &log, {0.2f, 0.7f, 0.9f, 0.4f});
        std::vector<float> block(960, 0.0f);
        EXPECT_FLOAT_EQ(d->process(block.data(), block.data(), nullptr), 0.7f);
        EXPECT_FLOAT_EQ(d->process(block.data(), block.data(), nullptr), 0.9f);
    }
    {
        fake_log log;
        auto d = make_fake(1024, 1, &log, {0.3f, 0.8f, 0.1f, 0.2f});
        std::vector<float> block(1024, 0.5f);
        std::vector<float> scratch(1024, -7.0f);
        // First call into a scratch buffer: two frames processed, output untouched.
        EXPECT_FLOAT_EQ(d->process(block.data(), scratch.data(), nullptr), 0.8f);
        EXPECT_TRUE(
            std::all_of(scratch.begin(), scratch.end(), [](float v) { return v == -7.0f; }));
        EXPECT_EQ(log.frames, 2);
    }
    {
        fake_log log;
        auto d = make_fake(480, 1, &log, {0.0f});
        std::vector<float> block(480, 0.0f);
        EXPECT_EQ(d->process(block.data(), block.data(), nullptr), 0.0f);
    }
}

// Streams a ramp through in-place calls with a dry target and checks output and dry against the
// input delayed by the path's lag (0 on the direct paths, one block when re-blocking).
TEST(RnnoiseDenoiser, OutputAndDryTimingInPlace) {
    for (int block : {480, 512, 960, 1024}) {
        fake_log log;
        auto d = make_fake(block, 1, &log);
        const int lag = fake_path_lag(block);
        std::vector<float> buffer(block);
        std::vector<float> dry(block, -1.0f);
        long position = 0;
        for (int call = 0; call < 40; ++call) {
            for (int i = 0; i < block; ++i) buffer[i] = ramp(position + i);
            const std::vector<float> input = buffer;
            d->process(buffer.data(), buffer.data(), dry.data());
            for (int i = 0; i < block; ++i) {
                const long source = position + i - lag;
                const float expected_dry = source < 0 ? 0.0f : ramp(source);
                ASSERT_EQ(dry[i], expected_dry)
                    << "block " << block << " call " << call << " sample " << i;
                if (source < 0) {
                    // First call of the re-blocking path: the block is left as it was.
                    ASSERT_EQ(buffer[i], input[i]);
                } else {
                    ASSERT_EQ(buffer[i], ramp(source) * 32768.0f * 3.0518e-5f)
                        << "block " << block << " call " << call;
                }
            }
            position += block;
        }
    }
}

// After forgetting what it held the wrapper streams on as if silence had come before, with the
// same lag: the re-blocking path's first call writes a block of silence (not the input left as
// it was, which the next call would repeat, processed), and the frame denoiser forgets too.
TEST(RnnoiseDenoiser, ForgettingHeldAudioRestartsFromSilenceWithTheSameLag) {
    for (int block : {480, 512, 960, 1024}) {
        fake_log log;
        auto d = make_fake(block, 1, &log);
        std::vector<float> buffer(block), dry(block);
        // Negative samples before, so that any of them coming out shows; seven calls leave less
        // than a frame in the input FIFO at 512 and 1024 frames.
        for (int call = 0; call < 7; ++call) {
            for (int i = 0; i < block; ++i) buffer[i] = -ramp(call * block + i);
            d->process(buffer.data(), buffer.data(), dry.data());
        }
        const std::size_t allocations = velmora_test::allocation_count();
        d->forget_held_audio();
        EXPECT_EQ(velmora_test::allocation_count(), allocations);
        EXPECT_EQ(log.forgotten, 1);
        for (int call = 0; call < 6; ++call) {
            for (int i = 0; i < block; ++i) buffer[i] = ramp(call * block + i);
            d->process(buffer.data(), buffer.data(), dry.data());
            for (int i = 0; i < block; ++i) {
                const long source = static_cast<long>(call) * block + i - fake_path_lag(block);
                ASSERT_EQ(dry[i], source < 0 ? 0.0f : ramp(source))
                    << "block " << block << " call " << call << " sample " << i;
                ASSERT_EQ(buffer[i], source < 0 ? 0.0f : ramp(source) * 32768.0f * 3.0518e-5f)
                    << "block " << block << " call " << call << " sample " << i;
            }
        }
    }
}

TEST(RnnoiseDenoiser, DryCopyIsTakenBeforeProcessingAndScalingIsExact) {
    fake_log log;
    auto d = make_fake(480, 1, &log);
    std::vector<float> buffer(480, 0.5f);
    std::vector<float> dry(480);
    d->process(buffer.data(), buffer.data(), dry.data());
    EXPECT_EQ(dry[0], 0.5f);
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
        auto d = make_fake(480, 1, &log);
        std::vector<float> buffer(480, c.in);
        d->process(buffer.data(), buffer.data(), nullptr);
        EXPECT_EQ(log.first_samples[0], c.seen) << c.in;
    }
}

TEST(RnnoiseDenoiser, CallsWithoutADryTargetStillFeedTheDryLine) {
    fake_log log;
    auto d = make_fake(512, 1, &log);
    std::vector<float> a(512, 0.25f);
    std::vector<float> b(512, 0.5f);
    std::vector<float> c(512, 0.75f);
    std::vector<float> out(512);
    std::vector<float> dry(512);
    d->process(a.data(), out.data(), dry.data());  // dry: the constructor's zeros
    EXPECT_EQ(dry[0], 0.0f);
    d->process(b.data(), out.data(), nullptr);
    d->process(c.data(), out.data(), dry.data());  // dry: one block back (b), in step with out
    EXPECT_EQ(dry[0], 0.5f);
    EXPECT_EQ(dry[511], 0.5f);
    EXPECT_EQ(out[0], 0.5f * 32768.0f * 3.0518e-5f);
}

TEST(RnnoiseDenoiser, SecondChannelCopiesTheFirst) {
    for (int block : {480, 512, 960, 1024}) {
        fake_log log;
        auto d = make_fake(block, 2, &log);
        std::vector<float> input(2 * block);
        for (int i = 0; i < block; ++i) {
            input[i] = ramp(i);
            input[block + i] = -1.0f;
        }
        std::vector<float> out(2 * block, -3.0f);
        for (int call = 0; call < 3; ++call) {
            std::vector<float> in = input;
            d->process(in.data(), out.data(), nullptr);
            for (int i = 0; i < block; ++i) {
                ASSERT_EQ(in[block + i], in[i]) << "block " << block;
                if (block == 512 || block == 1024) {
                    ASSERT_EQ(out[block + i], out[i]) << "block " << block << " call " << call;
                }
            }
        }
        // In place: channel 1 ends as the processed channel 0.
        std::vector<float> in = input;
        d->process(in.data(), in.data(), nullptr);
        for (int i = 0; i < block; ++i) ASSERT_EQ(in[block + i], in[i]);
    }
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
        auto d = make_fake(480, 1, &log);
        EXPECT_EQ(d->pitch_hz(), r.hz) << "period " << r.period;
    }
}

// --- With the real denoiser core
// ------------------------------------------------------------------

TEST(RnnoiseDenoiserReal, ZeroInGivesZeroOutAndNoVoice) {
    for (int block : {480, 512, 960, 1024}) {
        rnnoise_denoiser d(block, 1);
        std::vector<float> buffer(block, 0.0f);
        std::vector<float> dry(block, 1.0f);
        for (int call = 0; call < 20; ++call) {
            EXPECT_EQ(d.process(buffer.data(), buffer.data(), dry.data()), 0.0f);
            EXPECT_TRUE(
                std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 0.0f; }));
            EXPECT_TRUE(std::all_of(dry.begin(), dry.end(), [](float v) { return v == 0.0f; }));
        }
        // Digital silence settles the pitch search on its longest period.
        EXPECT_EQ(d.pitch_hz(), 62);
    }
}

TEST(RnnoiseDenoiserReal, PulseTrainGivesItsPitch) {
    for (int period : {96, 120, 160, 200, 300}) {
        rnnoise_denoiser d(480, 1);
        std::vector<float> buffer(480);
        long position = 0;
        for (int call = 0; call < 30; ++call) {
            for (int i = 0; i < 480; ++i) buffer[i] = (position + i) % period == 0 ? 0.5f : 0.0f;
            d.process(buffer.data(), buffer.data(), nullptr);
            position += 480;
        }
        const int expected = static_cast<int>(48000.0f / static_cast<float>(period));
        EXPECT_NEAR(d.pitch_hz(), expected, expected / 100 + 1) << "period " << period;
    }
}

TEST(RnnoiseDenoiserReal, ProcessAllocatesNothing) {
    for (int block : {480, 512, 960, 1024}) {
        rnnoise_denoiser d(block, 2);
        std::vector<float> buffer(2 * block, 0.1f);
        std::vector<float> dry(block);
        const std::size_t before = velmora_test::allocation_count();
        for (int call = 0; call < 20; ++call) {
            d.process(buffer.data(), buffer.data(), dry.data());
            d.pitch_hz();
        }
        EXPECT_EQ(velmora_test::allocation_count(), before) << "block " << block;
    }
}

TEST(RnnoiseDenoiserReal, TwoDenoisersAgreeBitForBit) {
    rnnoise_denoiser a(512, 2);
    rnnoise_denoiser b(512, 2);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> in(1024);
    std::vector<float> out_a(1024);
    std::vector<float> out_b(1024);
    for (int call = 0; call < 50; ++call) {
        for (int i = 0; i < 512; ++i)
            in[i] = noise(rng) + 0.2f * std::sin(0.03f * static_cast<float>(call * 512 + i));
        std::vector<float> in_a = in;
        std::vector<float> in_b = in;
        const float va = a.process(in_a.data(), out_a.data(), nullptr);
        const float vb = b.process(in_b.data(), out_b.data(), nullptr);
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
        rnnoise_denoiser undisturbed(480, 1);
        rnnoise_denoiser disturbed(480, 1);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::uniform_real_distribution<float> garbage(-r.level, r.level);
        std::vector<float> a(480);
        std::vector<float> b(480);
        double difference = 0.0;
        double energy = 0.0;
        long position = 0;
        for (int call = 0; call < 1200; ++call) {
            // Two harmonics of 200 Hz under a 4 Hz syllable envelope, and a little noise.
            for (int i = 0; i < 480; ++i, ++position) {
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
            undisturbed.process(a.data(), a.data(), nullptr);
            disturbed.process(b.data(), b.data(), nullptr);
            if (call < 1000) continue;
            for (int i = 0; i < 480; ++i) {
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
