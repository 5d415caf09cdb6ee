#include "voice/agc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;

// Feeds a sine continuously across blocks.
struct sine_source {
    double frequency_hz;
    float amplitude;
    long n = 0;
    void fill(float* block, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i, ++n) {
            block[i] = amplitude *
                       static_cast<float>(std::sin(2.0 * M_PI * frequency_hz * double(n) / rate));
        }
    }
};

TEST(Agc, RefusesInvalidConfiguration) {
    EXPECT_THROW(agc(0, 480), std::invalid_argument);
    EXPECT_THROW(agc(3, 480), std::invalid_argument);
    EXPECT_THROW(agc(1, 441), std::invalid_argument);
    EXPECT_THROW(agc(1, 2048), std::invalid_argument);
}

// With activity between the silence and speech thresholds the smoothed level stays at -24.2 dB,
// inside the target band, so every window gain is 1: the output is the input delayed and shaped
// only by the overlap-added Hann windows. An impulse shows the latency.
TEST(Agc, LatencyAndUnityGainWithoutSpeech) {
    struct {
        int32_t frames, window, latency;
    } cases[] = {{480, 240, 600}, {960, 240, 600}, {512, 256, 640}, {1024, 256, 640}};
    for (const auto& c : cases) {
        agc g(2, c.frames);
        EXPECT_EQ(g.window_frames(), c.window);
        EXPECT_EQ(g.latency_frames(), c.latency);
        const int32_t blocks = 8;
        const long impulse_at = 3L * c.frames + c.window / 4 + 7;  // away from the window edges
        std::vector<float> out(size_t(blocks) * c.frames);
        std::vector<float> block(2 * size_t(c.frames));
        for (int32_t b = 0; b < blocks; ++b) {
            std::fill(block.begin(), block.end(), 0.0f);
            const long local = impulse_at - long(b) * c.frames;
            if (local >= 0 && local < c.frames) block[local] = 0.1f;
            block[c.frames + 5] = 0.7f;  // channel 1 is overwritten
            g.process(block.data(), 0.5f);
            for (int32_t i = 0; i < c.frames; ++i) {
                ASSERT_EQ(block[c.frames + i], block[i]) << c.frames;
                out[size_t(b) * c.frames + i] = block[i];
            }
        }
        EXPECT_FLOAT_EQ(g.smoothed_level_db(), -24.2f);
        for (size_t i = 0; i < out.size(); ++i) {
            if (long(i) == impulse_at + c.latency) {
                EXPECT_NEAR(out[i], 0.1f, 0.01f) << c.frames;  // the window sum is near 1 here
            } else {
                ASSERT_EQ(out[i], 0.0f) << c.frames << " at " << i;
            }
        }
    }
}

TEST(Agc, FirstChunkIsSilent) {
    for (int32_t frames : {480, 512, 960, 1024}) {
        agc g(1, frames);
        std::vector<float> block(frames, 0.1f);
        g.process(block.data(), 0.9f);
        const int32_t chunk = 2 * g.window_frames();
        for (int32_t i = 0; i < chunk; ++i) ASSERT_EQ(block[i], 0.0f) << frames;
        if (frames > chunk) {
            EXPECT_GT(block[chunk + g.window_frames()], 0.0f) << frames;
        }
    }
}

// A tone whose period divides the window measures the same weighted level in every window, so the
// smoothed level converges to it and the gain to the distance from the band.
TEST(Agc, GainLawOnSteadyTones) {
    struct {
        int32_t frames;
        double frequency_hz;
        float amplitude;
        float gain_db, tolerance_db;
    } cases[] = {
        {480, 3600.0, 0.02f, 12.65f, 0.05f},  // about -37.85 dB weighted
        {1024, 3750.0, 0.02f, 12.65f, 0.05f},
        {480, 3600.0, 0.5f, -13.31f, 0.05f},  // loud: about -9.89 dB, pulled down to -23.2
        {480, 3600.0, 0.0002f, 35.0f, 0.0f},  // quiet: -77.85 dB, clamped at +35 dB
    };
    for (const auto& c : cases) {
        agc g(1, c.frames);
        sine_source sine{c.frequency_hz, c.amplitude};
        std::vector<float> block(c.frames);
        for (int b = 0; b < 1500; ++b) {
            sine.fill(block.data(), c.frames);
            g.process(block.data(), 0.9f);
        }
        EXPECT_NEAR(g.last_gain_db(), c.gain_db, c.tolerance_db) << c.frames << " " << c.amplitude;
    }
}

// The first four windows compare with a level of 0 dB "one chunk earlier", so a quiet start
// barely moves the smoothed level.
TEST(Agc, StartBarelyMovesTheSmoothedLevel) {
    agc g(1, 480);
    sine_source sine{3600.0, 0.02f};
    std::vector<float> block(480);
    sine.fill(block.data(), 480);
    g.process(block.data(), 0.9f);
    EXPECT_LT(g.smoothed_level_db(), -24.2f);
    EXPECT_GT(g.smoothed_level_db(), -24.21f);
}

// A voiced block of digital silence followed by a tone: every window of the tone block rose more
// than 40 dB from below -60 dB at its position one chunk earlier, so the smoothed level follows
// with 0.2 at once. From a quiet floor above -60 dB it moves at the usual 0.97.
TEST(Agc, FastRiseOutOfSilence) {
    struct {
        float floor_amplitude;  // of the block before the tone
        float min_level_db, max_level_db;
    } cases[] = {
        {0.0f, -39.0f, -37.0f},    // the tone measures about -37.85 dB: S lands next to it
        {0.002f, -30.0f, -24.2f},  // a floor of about -57.85 dB: the tone rises only 20 dB
    };
    for (const auto& c : cases) {
        agc g(1, 480);
        std::vector<float> block(480);
        sine_source floor{3600.0, c.floor_amplitude};
        for (int b = 0; b < 2; ++b) {
            floor.fill(block.data(), 480);
            g.process(block.data(), 0.9f);
        }
        sine_source sine{3600.0, 0.02f};
        sine.fill(block.data(), 480);
        g.process(block.data(), 0.9f);
        EXPECT_GT(g.smoothed_level_db(), c.min_level_db) << c.floor_amplitude;
        EXPECT_LT(g.smoothed_level_db(), c.max_level_db) << c.floor_amplitude;
    }
}

// The probability is compared in double precision: 0.85f is just above 0.85 and adapts; 0.84 not.
TEST(Agc, SpeechThreshold) {
    for (float v : {0.84f, 0.85f}) {
        agc g(1, 480);
        sine_source sine{3600.0, 0.02f};
        std::vector<float> block(480);
        for (int b = 0; b < 20; ++b) {
            sine.fill(block.data(), 480);
            g.process(block.data(), v);
        }
        if (v < 0.85f) {
            EXPECT_EQ(g.smoothed_level_db(), -24.2f);
            EXPECT_EQ(g.last_gain_db(), 0.0f);
        } else {
            EXPECT_LT(g.smoothed_level_db(), -25.2f);
        }
    }
}

// During silence the gain fades from the 17th window, is 0 after 50, and after 100 the smoothed
// level is reset and the count parked at 500 until activity returns.
TEST(Agc, FadeAndResetAfterSilence) {
    agc g(1, 480);  // four windows per block
    sine_source sine{3600.0, 0.02f};
    std::vector<float> block(480);
    for (int b = 0; b < 400; ++b) {
        sine.fill(block.data(), 480);
        g.process(block.data(), 0.9f);
    }
    const float settled_db = g.last_gain_db();
    ASSERT_NEAR(settled_db, 12.65f, 0.05f);
    auto silent_blocks = [&](int count) {
        for (int b = 0; b < count; ++b) {
            sine.fill(block.data(), 480);
            g.process(block.data(), 0.0f);
        }
    };
    silent_blocks(4);  // 16 windows: no fade yet
    EXPECT_EQ(g.silence_count(), 16.0f);
    EXPECT_EQ(g.last_gain_db(), settled_db);
    silent_blocks(1);  // 20 windows
    EXPECT_NEAR(g.last_gain_db(), settled_db * (1.0 - 20 * 0.02), 1e-5);
    silent_blocks(8);  // 52 windows
    EXPECT_EQ(g.last_gain_db(), 0.0f);
    EXPECT_LT(g.smoothed_level_db(), -25.2f);
    silent_blocks(13);  // 104 windows: reset at the 101st
    EXPECT_EQ(g.smoothed_level_db(), -24.2f);
    EXPECT_EQ(g.silence_count(), 500.0f);
    silent_blocks(1);
    EXPECT_EQ(g.silence_count(), 500.0f);
    sine.fill(block.data(), 480);
    g.process(block.data(), 0.025f);  // one window at the threshold clears the count
    EXPECT_EQ(g.silence_count(), 0.0f);
}

TEST(Agc, SilentWindowMeasuresFloor) {
    agc g(1, 512);
    std::vector<float> zeros(256, 0.0f);
    EXPECT_EQ(g.measure_level(zeros.data()), -180.0f);
}

TEST(Agc, ProcessAllocatesNothing) {
    agc g(2, 1024);
    std::vector<float> block(2048, 0.05f);
    const size_t before = velmora_test::allocation_count();
    g.process(block.data(), 0.9f);
    g.process(block.data(), 0.0f);
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

}  // namespace
}  // namespace velmora
