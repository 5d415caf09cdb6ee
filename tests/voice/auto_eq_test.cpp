/*
 * Tests the automatic equaliser from outside: the constructor's limits and derived tables, the
 * pitch-dependent drawing of the target curve, and the filter that process applies in place or
 * between buffers. process takes an input block, an output, a voicing value and a pitch. Unvoiced
 * blocks are filtered with the current taps but leave the pitch mean, the taps and the level
 * correction unchanged. Voiced blocks update them. One test rebuilds that update in double
 * precision with a plain DFT and compares band gains and taps. Others check that the state stays
 * finite under silence and NaN and that process allocates nothing.
 */
#include "voice/auto_eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"
#include "voice/eq_target_table.h"
#include "voice/hermite_spline.h"

namespace velmora {
namespace {

constexpr int32_t rate = 48000;

TEST(AutoEq, RefusesInvalidConfiguration) {
    // Each call breaks one rule: a 44100 Hz rate, three channels, zero frames, or 1025 frames, one
    // more than the largest block used in these tests.
    EXPECT_THROW(auto_eq(44100, 1, 480), std::invalid_argument);
    EXPECT_THROW(auto_eq(rate, 3, 480), std::invalid_argument);
    EXPECT_THROW(auto_eq(rate, 1, 0), std::invalid_argument);
    EXPECT_THROW(auto_eq(rate, 1, 1025), std::invalid_argument);
}

TEST(AutoEq, BandTable) {
    struct row {
        int32_t centre_hz, lower_bin, centre_bin, upper_bin, bin_count;
    };
    // A bin is 48000/2048 = 23.4375 Hz, so 1000 Hz falls at 42.67 and becomes bin 43. Each band's
    // lower and upper bins are its neighbours' centres (100 Hz runs from 3 to 5). The last band
    // stops at 1023, and bin_count is upper minus lower.
    const row rows[auto_eq::band_count] = {
        {80, 2, 3, 4, 2},
        {100, 3, 4, 5, 2},
        {125, 4, 5, 6, 2},
        {160, 5, 6, 8, 3},
        {200, 6, 8, 10, 4},
        {250, 8, 10, 13, 5},
        {315, 10, 13, 17, 7},
        {400, 13, 17, 21, 8},
        {500, 17, 21, 27, 10},
        {630, 21, 27, 34, 13},
        {800, 27, 34, 43, 16},
        {1000, 34, 43, 54, 20},
        {1250, 43, 54, 69, 26},
        {1600, 54, 69, 86, 32},
        {2000, 69, 86, 108, 39},
        {2500, 86, 108, 136, 50},
        {3150, 108, 136, 173, 65},
        {4000, 136, 173, 217, 81},
        {5000, 173, 217, 273, 100},
        {6300, 217, 273, 347, 130},
        {8000, 273, 347, 434, 161},
        {10000, 347, 434, 543, 196},
        {12500, 434, 543, 695, 261},
        {16000, 543, 695, 869, 326},
        {20000, 695, 869, 1023, 328},
    };
    auto_eq eq(rate, 1, 480);
    for (int32_t j = 0; j < auto_eq::band_count; ++j) {
        const auto_eq_band& b = eq.band(j);
        EXPECT_EQ(b.centre_frequency_hz(), rows[j].centre_hz) << j;
        EXPECT_EQ(b.lower_bin(), rows[j].lower_bin) << j;
        EXPECT_EQ(b.centre_bin(), rows[j].centre_bin) << j;
        EXPECT_EQ(b.upper_bin(), rows[j].upper_bin) << j;
        EXPECT_EQ(b.bin_count(), rows[j].bin_count) << j;
    }
}

TEST(AutoEq, SmoothingFactorAndInitialState) {
    struct {
        int32_t frames;
        float smoothing;
    } cases[] = {{480, 0.99666667f}, {512, 0.99644444f}, {960, 0.99333333f}, {1024, 0.99288889f}};
    // The cases fit 1 - frames/144000: 1 - 480/144000 = 0.99666667, and 1 - 1024/144000 =
    // 0.99288889.
    for (const auto& c : cases) {
        auto_eq eq(rate, 1, c.frames);
        EXPECT_NEAR(eq.smoothing_factor(), c.smoothing, 1e-6f) << c.frames;
        // Before any block the level correction is 1 and the pitch mean is 124 Hz, the pitch the
        // target is first drawn for.
        EXPECT_EQ(eq.level_correction(), 1.0f);
        EXPECT_EQ(eq.pitch_mean_hz(), 124);
    }
}

// The compiled-in target: its fixed levels and unique extremes.
TEST(AutoEq, TargetTable) {
    const float* t = velmora_eq_target_db;
    struct {
        int32_t bin;
        float level_db;
    } anchors[] = {{0, -42.48f},   {5, -23.84f},   {42, -36.32f},   {86, -46.09f},
                   {136, -52.92f}, {217, -56.45f}, {347, -54.87f},  {543, -58.2f},
                   {695, -75.07f}, {869, -78.63f}, {1020, -78.94f}, {1023, -78.9f}};
    // The anchors pin exact values; the loop then proves that bin 5 is the unique maximum and bin
    // 1020 the unique minimum.
    for (const auto& a : anchors) EXPECT_EQ(t[a.bin], a.level_db) << a.bin;
    for (int32_t k = 0; k < eq_target_bins; ++k) {
        if (k != 5) {
            ASSERT_LT(t[k], t[5]) << k;
        }
        if (k != 1020) {
            ASSERT_GT(t[k], t[1020]) << k;
        }
        ASSERT_EQ(t[k], float(std::round(double(t[k]) * 100.0) / 100.0)) << k;  // two decimals
    }
    for (int32_t k = 8; k <= 43; ++k) {
        EXPECT_LE(t[k], -30.0f) << k;
        EXPECT_GE(t[k], -36.7f) << k;
    }
}

// Pitch points scale with the mean pitch; bins between them are filled linearly and bin 42 keeps
// any point that lands on it.
TEST(AutoEq, PitchPointFill) {
    // The twelve levels the pitch points write, in order. A point whose bin would fall past 42 is
    // not written, so fewer levels are checked.
    const float levels[12] = {-36, -29, -16, -25, -22, -28, -31, -33, -34, -35, -34, -33};
    // At 248 Hz every 124 Hz position doubles (3 to 6, 21 to 42), and only eight points fit. At
    // 140 Hz the listed positions are the 124 Hz ones times 140/124, rounded down: 13 gives 14.68,
    // so 14, and 38 gives 42.9, so 42.
    struct {
        int32_t pitch_hz;
        std::vector<int32_t> bins;  // positions of the points that are written
    } cases[] = {
        {124, {0, 3, 5, 8, 11, 13, 17, 21, 26, 30, 34, 38}},
        {248, {0, 6, 10, 16, 22, 26, 34, 42}},
        {140, {0, 3, 5, 9, 12, 14, 19, 23, 29, 33, 38, 42}},
    };
    for (const auto& c : cases) {
        std::vector<float> t(velmora_eq_target_db, velmora_eq_target_db + eq_target_bins);
        auto_eq::apply_pitch_points(t.data(), c.pitch_hz);
        for (size_t i = 0; i < c.bins.size(); ++i)
            EXPECT_EQ(t[c.bins[i]], levels[i]) << c.pitch_hz << " point " << i;
        std::vector<int32_t> points = c.bins;
        // The linear fill is checked up to bin 42 even when no point lands there, as at 124 Hz,
        // whose last point is 38.
        if (points.back() != 42) points.push_back(42);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            for (int32_t k = points[i] + 1; k < points[i + 1]; ++k) {
                const float u = float(k - points[i]) / float(points[i + 1] - points[i]);
                EXPECT_NEAR(t[k], t[points[i + 1]] * u + t[points[i]] * (1 - u), 1e-5f)
                    << c.pitch_hz << " bin " << k;
            }
        }
        for (int32_t k = 43; k < eq_target_bins; ++k) ASSERT_EQ(t[k], velmora_eq_target_db[k]);
        if (c.pitch_hz == 140) {
            // Redrawing at 124 Hz puts its last point at 38 and leaves bin 42 at the -33 written
            // at 140 Hz, so bin 40 lies between -33 and -33.
            auto_eq::apply_pitch_points(t.data(), 124);
            EXPECT_EQ(t[42], -33.0f);  // latched
            EXPECT_NEAR(t[40], -33.0f, 1e-5f);
        }
    }
    // The equaliser starts from the 124 Hz drawing.
    auto_eq eq(rate, 1, 480);
    std::vector<float> t(velmora_eq_target_db, velmora_eq_target_db + eq_target_bins);
    auto_eq::apply_pitch_points(t.data(), 124);
    for (int32_t k = 0; k < eq_target_bins; ++k) ASSERT_EQ(eq.target_db()[k], t[k]) << k;
}

// A unit impulse comes out centred 512 samples later through an even (linear-phase) filter.
TEST(AutoEq, ImpulseResponseIsSymmetricAboutTheLatency) {
    constexpr int32_t frames = 480;
    auto_eq eq(rate, 2, frames);
    std::vector<float> block(2 * frames), out;
    // Four 480-frame blocks give 1920 samples, enough for the whole response to an impulse at
    // sample 0.
    for (int b = 0; b < 4; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        if (b == 0) block[0] = 1.0f;
        // Processing in place with an unvoiced 0.5 leaves the taps as built, so the output is the
        // starting filter itself. Channel 1 starts at zero yet must come out equal to channel 0.
        eq.process(block.data(), block.data(), 0.5f, 124.0f);
        for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(block[frames + i], block[i]);
        out.insert(out.end(), block.begin(), block.begin() + frames);
    }
    const auto peak = std::max_element(
        out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - out.begin(), auto_eq::latency_frames);
    const float p = std::fabs(*peak);
    for (int32_t d = 1; d < 512; ++d) ASSERT_NEAR(out[512 + d], out[512 - d], 1e-6f * p) << d;
    for (size_t i = 1024; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6f * p);
    // From the peak on, the output equals the taps from 512 on, so an impulse at sample 0 reads
    // out the tap array unshifted.
    for (int32_t d = 0; d < 512; ++d) ASSERT_NEAR(out[512 + d], eq.taps()[512 + d], 1e-6f * p) << d;
}

// Unvoiced blocks (0.85 included: compared in single precision) change nothing but are still
// filtered: the same input gives the same output at any time.
TEST(AutoEq, TimeInvariantWhileUnvoiced) {
    constexpr int32_t frames = 512;
    auto_eq eq(rate, 1, frames);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> burst(frames), silence(frames, 0.0f), out(frames), first;
    for (float& x : burst) x = noise(rng);
    const std::vector<float> taps(eq.taps(), eq.taps() + auto_eq::tap_count);
    for (int b = 0; b < 40; ++b) {
        // Bursts go in at blocks 3 and 30 with silence between. The output one block after each is
        // compared, long after the first burst has left the filter.
        const bool send = b == 3 || b == 30;
        eq.process(send ? burst.data() : silence.data(), out.data(), 0.85f, 200.0f);
        if (b == 4) first = out;
        if (b == 31) {
            for (int32_t i = 0; i < frames; ++i) ASSERT_EQ(out[i], first[i]) << i;
        }
    }
    // The 200 Hz pitch passed with every call left the mean at 124, and neither the level
    // correction nor any tap moved.
    EXPECT_EQ(eq.pitch_mean_hz(), 124);
    EXPECT_EQ(eq.level_correction(), 1.0f);
    for (int32_t k = 0; k < auto_eq::tap_count; ++k) ASSERT_EQ(eq.taps()[k], taps[k]);
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

// While voiced, the level correction keeps the output level at the input level.
TEST(AutoEq, KeepsTheLevelOfVoicedWhiteNoise) {
    for (int32_t frames : {480, 1024}) {
        constexpr int blocks = 2000;
        auto_eq eq(rate, 1, frames);
        std::mt19937 rng(20240611);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::vector<float> in(size_t(blocks) * frames), out(in.size());
        for (float& x : in) x = noise(rng);
        for (int b = 0; b < blocks; ++b) {
            eq.process(in.data() + size_t(b) * frames, out.data() + size_t(b) * frames, 0.9f,
                       124.0f);
        }
        // Only the last quarter is measured, after 1500 blocks of adaptation.
        const size_t from = in.size() * 3 / 4;
        const double change_db =
            20.0 * std::log10(rms(out, from, out.size()) / rms(in, from, in.size()));
        EXPECT_NEAR(change_db, 0.0, 1.0) << frames;
        RecordProperty("level_change_db_" + std::to_string(frames), std::to_string(change_db));
    }
}

// An output level mean of 0 leaves the level alone instead of dividing by it.
TEST(AutoEq, LevelRatio) {
    std::vector<float> in(auto_eq::level_ring_size, 0.02f), out(auto_eq::level_ring_size, 0.01f);
    // 0.02 against 0.01 gives 2, the input level over the output level. A silent output gives 1
    // whether or not the input is silent too.
    EXPECT_FLOAT_EQ(auto_eq::level_ratio(in.data(), out.data()), 2.0f);
    std::fill(out.begin(), out.end(), 0.0f);
    EXPECT_EQ(auto_eq::level_ratio(in.data(), out.data()), 1.0f);
    std::fill(in.begin(), in.end(), 0.0f);
    EXPECT_EQ(auto_eq::level_ratio(in.data(), out.data()), 1.0f);
}

// Voiced digital silence keeps every state finite (zero bins are replaced before the logarithm).
TEST(AutoEq, VoicedSilenceStaysFinite) {
    constexpr int32_t frames = 480;
    auto_eq eq(rate, 1, frames);
    std::vector<float> silence(frames, 0.0f), tone(frames), out(frames);
    for (int b = 0; b < 120; ++b) eq.process(silence.data(), out.data(), 0.95f, 124.0f);
    for (int32_t i = 0; i < frames; ++i) tone[i] = 0.1f * std::sin(2.0 * M_PI * 500.0 * i / rate);
    for (int b = 0; b < 3; ++b) {
        eq.process(tone.data(), out.data(), 0.95f, 124.0f);
        for (float y : out) ASSERT_TRUE(std::isfinite(y));
    }
    for (int32_t k = 0; k < auto_eq::tap_count; ++k) ASSERT_TRUE(std::isfinite(eq.taps()[k]));
    EXPECT_TRUE(std::isfinite(eq.level_correction()));
    EXPECT_GT(eq.level_correction(), 0.0f);
}

// One voiced block with a NaN sample spoils only the blocks it overlaps, not the adapted state.
TEST(AutoEq, NonFiniteBlockDoesNotPoisonTheState) {
    constexpr int32_t frames = 480;
    auto_eq eq(rate, 1, frames);
    std::vector<float> tone(frames), bad(frames), out(frames);
    for (int32_t i = 0; i < frames; ++i) tone[i] = 0.1f * std::sin(2.0 * M_PI * 500.0 * i / rate);
    bad = tone;
    bad[100] = std::nanf("");
    // The NaN block is voiced, so it goes through the update. Five clean blocks of 480, 2400
    // samples, follow before the output is checked.
    eq.process(bad.data(), out.data(), 0.95f, 124.0f);
    for (int b = 0; b < 5; ++b) eq.process(tone.data(), out.data(), 0.95f, 124.0f);
    for (float y : out) ASSERT_TRUE(std::isfinite(y));
    for (int32_t k = 0; k < auto_eq::tap_count; ++k) ASSERT_TRUE(std::isfinite(eq.taps()[k]));
    EXPECT_TRUE(std::isfinite(eq.level_correction()));
}

// The filter update computed independently in double precision: the smoothed voice spectrum
// against the pitch-adapted target gives the band gains, and the band gains, through the spline,
// the power-ratio curve and the centred inverse transform, give the taps. The level correction
// hides any fault of the filter from a level measurement, so the gains and taps are compared.
TEST(AutoEq, BandGainsAndTapsFollowTheUpdate) {
    struct {
        int32_t frames;
        float pitch_hz;
        int voiced_blocks;
    } cases[] = {{480, 250.0f, 30}, {1024, 90.0f, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto_eq eq(rate, 1, c.frames);
        const double s = eq.smoothing_factor();
        std::vector<float> target(velmora_eq_target_db, velmora_eq_target_db + eq_target_bins);
        auto_eq::apply_pitch_points(target.data(), 124);
        const double silent_db = 10.0 * std::log10(1e-14 / 1048576.0);
        std::vector<double> smoothed(1024);
        // The reference spectrum starts as the 124 Hz target moved one smoothing step towards
        // silent_db; 1048576 is 1024 squared.
        for (int k = 0; k < 1024; ++k) smoothed[k] = (1.0 - s) * silent_db + s * target[k];

        // A 300-block pitch history, all 124 Hz at first, whose mean is truncated to an integer.
        // Thirty blocks at 250 Hz give (270·124 + 30·250)/300 = 136.6, so 136; twelve blocks at 90
        // Hz give 122.64, so 122.
        std::vector<double> pitches(300, 124.0);
        std::mt19937 rng(77);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::vector<float> in(c.frames), out(c.frames);
        int32_t pitch_mean = 124;
        for (int b = 0; b < c.voiced_blocks; ++b) {
            for (float& x : in) x = noise(rng);
            eq.process(in.data(), out.data(), 0.9f, c.pitch_hz);
            pitches[b % 300] = c.pitch_hz;
            double sum = 0.0;
            for (double p : pitches) sum += p;
            pitch_mean = static_cast<int32_t>(sum / 300.0);
            for (int k = 0; k < 1024; ++k) {
                double re = 0.0, im = 0.0;
                for (int32_t n = 0; n < c.frames; ++n) {
                    // A 2048-point DFT of the block zero-padded, first 1024 bins. The index
                    // product is reduced mod 2048 to keep the phase argument small.
                    const double phase = 2.0 * M_PI * double((int64_t(k) * n) % 2048) / 2048.0;
                    re += in[n] * std::cos(phase);
                    im -= in[n] * std::sin(phase);
                }
                // Each bin's power in dB, normalised by 1048576, is smoothed with weight 1 - s on
                // the new value.
                smoothed[k] = (1.0 - s) * 10.0 * std::log10((re * re + im * im) / 1048576.0) +
                              s * smoothed[k];
            }
            // The target is redrawn from the new mean after each block, so the final comparison
            // uses the target drawn for the last mean.
            auto_eq::apply_pitch_points(target.data(), pitch_mean);
        }
        ASSERT_EQ(eq.pitch_mean_hz(), pitch_mean);

        std::vector<double> difference(1024);
        double headroom = -1e300;
        for (int k = 0; k < 1024; ++k) {
            difference[k] = target[k] - smoothed[k];
            headroom = std::max(headroom, difference[k]);
        }
        double gains[auto_eq::band_count];
        for (int32_t j = 0; j < auto_eq::band_count; ++j) {
            const auto_eq_band& band = eq.band(j);
            double mean = 0.0;
            for (int32_t k = band.lower_bin(); k < band.upper_bin(); ++k) mean += difference[k];
            mean /= band.bin_count();
            // Bands above 14 kHz all get -headroom. The others get 0.7 of their mean distance
            // below headroom, which is never positive: a mean of 5 dB with a headroom of 8 dB
            // gives -2.1 dB.
            gains[j] = band.centre_frequency_hz() > 14000 ? -headroom : 0.7 * (mean - headroom);
            EXPECT_NEAR(eq.band_gain_db(j), gains[j], 2e-3) << "band " << j;
        }

        double x[49], y[49];
        for (int32_t j = 0; j < 25; ++j) {
            x[j] = eq.band(j).centre_bin();
            y[j] = gains[j];
        }
        // Spline points are the 25 band centres, then bands 24 to 1 mirrored about bin 1024 (869
        // becomes 1179), 49 in all. This makes the curve keep its shape up to bin 1023.
        for (int32_t j = 24, n = 25; j >= 1; --j, ++n) {
            x[n] = 2048 - eq.band(j).centre_bin();
            y[n] = gains[j];
        }
        hermite_spline spline;
        spline.set_points(x, y, 49);
        std::vector<double> curve(2048);
        for (int k = 0; k < 1024; ++k) curve[k] = std::pow(10.0, spline(k) / 10.0);
        // The upper half mirrors the lower for a real, even spectrum, and bin 1024 takes the mean
        // of its neighbours.
        for (int k = 1025; k < 2048; ++k) curve[k] = curve[2048 - k];
        curve[1024] = (curve[1023] + curve[1025]) / 2.0;
        double peak = 0.0;
        std::vector<double> taps(auto_eq::tap_count);
        for (int32_t m = 0; m < auto_eq::tap_count; ++m) {
            // Taps 0 to 511 read times -512 to -1 (n = 1536 + m), and taps from 512 read times
            // from 0, centring the inverse transform at tap 512.
            const int n = m < 512 ? 1536 + m : m - 512;
            double sum = 0.0;
            for (int k = 0; k < 2048; ++k)
                sum += curve[k] * std::cos(2.0 * M_PI * double((int64_t(k) * n) % 2048) / 2048.0);
            taps[m] = sum / 2048.0;
            peak = std::max(peak, std::fabs(taps[m]));
        }
        for (int32_t m = 0; m < auto_eq::tap_count; ++m)
            ASSERT_NEAR(eq.taps()[m], taps[m], 1e-4 * peak) << "tap " << m;
    }
}

TEST(AutoEq, ProcessAllocatesNothing) {
    auto_eq eq(rate, 2, 1024);
    std::vector<float> block(2048, 0.05f);
    // Counts allocations across one voiced and one unvoiced call on a stereo 1024-frame block
    // processed in place.
    const size_t before = velmora_test::allocation_count();
    eq.process(block.data(), block.data(), 0.9f, 150.0f);
    eq.process(block.data(), block.data(), 0.1f, 150.0f);
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

}  // namespace
}  // namespace velmora
