#include "voice/voice_activity_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"
#include "voice/level_tracker.h"

namespace velmora {
namespace {

constexpr int32_t frame = 480;

std::vector<float> constant_frame(float value) { return std::vector<float>(frame, value); }

TEST(LevelTracker, NormalisesByTheRunningMaximum) {
    level_tracker t(frame);
    const auto loud = constant_frame(0.5f), quiet = constant_frame(0.125f);
    EXPECT_EQ(t.normalised_level(loud.data(), false), 0.0f);  // no update without the flag
    EXPECT_EQ(t.max_rms(), 0.0f);
    EXPECT_FLOAT_EQ(t.normalised_level(quiet.data(), true), 1.0f);
    EXPECT_FLOAT_EQ(t.normalised_level(loud.data(), true), 1.0f);
    EXPECT_FLOAT_EQ(t.normalised_level(quiet.data(), true), 0.25f);
    EXPECT_FLOAT_EQ(t.max_rms(), 0.5f);
}

// Only silence so far: the maximum is 0 and the level is 0, not 0/0.
TEST(LevelTracker, SilenceBeforeAnySignalGivesZero) {
    level_tracker t(frame);
    const auto silence = constant_frame(0.0f);
    const float n = t.normalised_level(silence.data(), true);
    EXPECT_FALSE(std::isnan(n));
    EXPECT_EQ(n, 0.0f);
}

// A frame whose RMS is not a finite number (an infinite or NaN sample, or samples whose squares
// overflow) carries no usable level: it normalises to 0 and leaves the running maximum alone, so
// the frames after it still normalise against the loudest real frame.
TEST(LevelTracker, NonFiniteFrameLeavesTheMaximum) {
    const float glitches[] = {INFINITY, -INFINITY, NAN, 1.0e20f};
    for (const float glitch : glitches) {
        level_tracker t(frame);
        auto bad = constant_frame(0.1f);
        bad[17] = glitch;
        const auto loud = constant_frame(0.5f), quiet = constant_frame(0.125f);
        EXPECT_FLOAT_EQ(t.normalised_level(loud.data(), true), 1.0f);
        EXPECT_EQ(t.normalised_level(bad.data(), true), 0.0f) << glitch;
        EXPECT_FLOAT_EQ(t.max_rms(), 0.5f) << glitch;
        EXPECT_FLOAT_EQ(t.normalised_level(quiet.data(), true), 0.25f) << glitch;

        // Through the gate's level blend: a confident frame after the glitch still blends n = 1.
        voice_activity_gate g(frame, voice_activity_gate::mode_level_floor_and_blend, 50.0f, 100);
        float q;
        bool speech;
        g.process(bad.data(), 0.9f, &q, &speech);
        g.process(loud.data(), 0.9f, &q, &speech);
        EXPECT_FLOAT_EQ(q, 0.95f) << glitch;
        EXPECT_TRUE(speech) << glitch;
    }
}

TEST(LevelTracker, ShortFramesAndRefusals) {
    level_tracker t(160);  // the work buffer still holds 480
    const auto f = constant_frame(0.5f);
    t.update(f.data());
    EXPECT_FLOAT_EQ(t.current_rms(), 0.5f);
    EXPECT_THROW(level_tracker(0), std::invalid_argument);
    EXPECT_THROW(level_tracker(-480), std::invalid_argument);
    EXPECT_THROW(voice_activity_gate(0, 2, 50.0f, 100), std::invalid_argument);
}

TEST(VoiceActivityGate, ThresholdAndHangoverConversion) {
    struct {
        float percent;
        int32_t hangover_ms;
        float threshold;
        int32_t hangover_frames;
    } cases[] = {
        {150.0f, 250, 1.0f, 25}, {-20.0f, 5, 0.0f, 0}, {50.0f, 99, 0.5f, 9}, {100.0f, 0, 1.0f, 0}};
    for (const auto& c : cases) {
        voice_activity_gate g(frame, 0, c.percent, c.hangover_ms);
        EXPECT_EQ(g.threshold(), c.threshold) << c.percent;
        EXPECT_EQ(g.hangover_frames(), c.hangover_frames) << c.hangover_ms;
    }
}

TEST(VoiceActivityGate, LevelFloorSilencesQuietFrames) {
    voice_activity_gate g(frame, voice_activity_gate::mode_level_floor, 50.0f, 100);
    const auto silence = constant_frame(0.0f), quiet = constant_frame(0.009f),
               loud = constant_frame(0.011f);
    float q = -1.0f;
    bool speech = true;
    g.process(silence.data(), 0.99f, &q, &speech);
    EXPECT_EQ(q, 0.0f);
    EXPECT_FALSE(speech);
    g.process(quiet.data(), 0.99f, &q, &speech);  // -40.9 dB
    EXPECT_EQ(q, 0.0f);
    g.process(loud.data(), 0.99f, &q, &speech);  // -39.2 dB
    EXPECT_EQ(q, 0.99f);
    EXPECT_TRUE(speech);
}

// After more than five confident frames the hangover holds the flag through a pause; once the
// quiet run exceeds it the flag drops and the confident count restarts.
TEST(VoiceActivityGate, HangoverAfterConfidentRun) {
    voice_activity_gate g(frame, 0, 50.0f, 30);  // hangover 3 frames
    const auto f = constant_frame(0.1f);
    float q;
    bool speech;
    for (int i = 0; i < 6; ++i) {
        g.process(f.data(), 0.9f, &q, &speech);
        EXPECT_TRUE(speech);
    }
    EXPECT_EQ(g.confident_count(), 6);
    for (int i = 1; i <= 3; ++i) {
        g.process(f.data(), 0.1f, &q, &speech);
        EXPECT_TRUE(speech) << "quiet frame " << i;
    }
    g.process(f.data(), 0.1f, &q, &speech);
    EXPECT_FALSE(speech);
    EXPECT_EQ(g.confident_count(), 0);
    EXPECT_EQ(g.quiet_count(), 3);
    g.process(f.data(), 0.1f, &q, &speech);  // back to the short-run rule
    EXPECT_FALSE(speech);
}

TEST(VoiceActivityGate, ShortRunDropsAtFirstQuietFrame) {
    voice_activity_gate g(frame, 0, 50.0f, 1000);
    const auto f = constant_frame(0.1f);
    float q;
    bool speech;
    for (int i = 0; i < 5; ++i) g.process(f.data(), 0.9f, &q, &speech);
    EXPECT_TRUE(speech);
    g.process(f.data(), 0.6f, &q, &speech);  // above the threshold, not confident
    EXPECT_TRUE(speech);
    EXPECT_EQ(g.confident_count(), 5);
    g.process(f.data(), 0.4f, &q, &speech);
    EXPECT_FALSE(speech);
    EXPECT_EQ(g.confident_count(), 0);
}

TEST(VoiceActivityGate, LevelBlend) {
    voice_activity_gate g(frame, voice_activity_gate::mode_level_floor_and_blend, 50.0f, 100);
    const auto silence = constant_frame(0.0f), loud = constant_frame(0.2f),
               half = constant_frame(0.1f);
    float q;
    bool speech;
    // Silence first: floor gives 0 and the tracker's 0/0 case gives 0, so no speech.
    g.process(silence.data(), 0.95f, &q, &speech);
    EXPECT_EQ(q, 0.0f);
    EXPECT_EQ(g.last_normalised_level(), 0.0f);
    EXPECT_FALSE(speech);
    g.process(loud.data(), 0.6f, &q, &speech);  // sets the maximum: n = 1
    EXPECT_FLOAT_EQ(q, 0.8f);
    EXPECT_TRUE(speech);
    g.process(half.data(), 0.2f, &q, &speech);  // n = 0.5
    EXPECT_FLOAT_EQ(g.last_normalised_level(), 0.5f);
    EXPECT_FLOAT_EQ(q, 0.35f);
    EXPECT_FALSE(speech);
}

TEST(VoiceActivityGate, ProcessAllocatesNothing) {
    voice_activity_gate g(frame, voice_activity_gate::mode_level_floor_and_blend, 50.0f, 100);
    const auto f = constant_frame(0.1f);
    float q;
    bool speech;
    const size_t before = velmora_test::allocation_count();
    for (int i = 0; i < 10; ++i) g.process(f.data(), 0.9f, &q, &speech);
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

}  // namespace
}  // namespace velmora
