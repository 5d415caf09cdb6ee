/*
 * Tests a peak limiter that delays audio by a whole-sample look-ahead and scales all channels of a
 * frame by one shared gain. The gain is lowered before a peak reaches the output and released
 * afterwards. Buffers are planar: channel c holds samples c*frames to c*frames + frames - 1 of
 * each block. The tests check the derived constants, the delay of quiet audio, the gain curve
 * around one peak, the channel linking, in-place use with NaN and infinity, and the refusal of bad
 * settings.
 */
#include "dsp/lookahead_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

using fvec = std::vector<float>;

// The listener's limiter: -0.2 dB ceiling, 0.2 ms look-ahead at 48 kHz, stereo.
constexpr float ceiling_db = -0.2f;
constexpr float lookahead_ms = 0.2f;
constexpr int32_t rate = 48000;
constexpr int32_t frames = 480;

TEST(lookahead_limiter, derives_its_constants_from_the_settings) {
    lookahead_limiter limiter(ceiling_db, lookahead_ms, rate, 2, frames);
    EXPECT_EQ(limiter.lookahead(), 9);  // 9.6 samples, truncated
    // The linear ceiling, 10^(-0.2 / 20) ≈ 0.97724.
    EXPECT_NEAR(limiter.threshold(), 0.97724f, 1e-5f);
    EXPECT_NEAR(limiter.attack(), 0.61897f, 1e-5f);
    EXPECT_NEAR(limiter.release(), 0.99045f, 1e-5f);
}

// A constant 0.5 stays below the threshold, so the output is the input shifted by 9 samples. The
// first 9 outputs of block 0 are the zeros the delay starts with, and every later sample is
// exactly 0.5 in both channels.
TEST(lookahead_limiter, passes_quiet_audio_delayed_by_the_lookahead) {
    lookahead_limiter limiter(ceiling_db, lookahead_ms, rate, 2, frames);
    fvec in(2 * frames, 0.5f);
    fvec out(2 * frames);
    for (int block = 0; block < 2; ++block) {
        limiter.process(in.data(), out.data());
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                const float want = (block == 0 && i < 9) ? 0.0f : 0.5f;
                ASSERT_EQ(out[c * frames + i], want)
                    << "block " << block << " channel " << c << " " << i;
            }
        }
    }
}

// Right channel: a small constant probe, so out_right[i] / probe is the gain of frame i.
fvec gains_for_left_input(const fvec& left, int blocks) {
    // The probe never nears the ceiling, so right output over probe reads the shared gain. The
    // first 9 values read 0, since the delay is still giving out zeros.
    constexpr float probe = 1e-3f;
    lookahead_limiter limiter(ceiling_db, lookahead_ms, rate, 2, frames);
    fvec gains;
    fvec in(2 * frames), out(2 * frames);
    for (int b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < frames; ++i) {
            in[i] = left[b * frames + i];
            in[frames + i] = probe;
        }
        limiter.process(in.data(), out.data());
        for (int32_t i = 0; i < frames; ++i) gains.push_back(out[frames + i] / probe);
    }
    return gains;
}

// A single 2.0 sample at position 100 of the left channel. gains[at] is the gain 9 samples before
// that peak leaves the delay, and gains[at + 9] is the gain applied to it.
TEST(lookahead_limiter, lowers_the_gain_ahead_of_a_peak_and_recovers) {
    constexpr int32_t at = 100;
    fvec left(3 * frames, 0.0f);
    left[at] = 2.0f;
    const fvec gains = gains_for_left_input(left, 3);
    EXPECT_NEAR(gains[at], 0.7149f, 1e-3f);
    // The delayed peak leaves 9 frames later, slightly above the ceiling.
    EXPECT_NEAR(2.0f * gains[at + 9], 0.9887f, 1e-3f);
    EXPECT_GT(2.0f * gains[at + 9], 0.97724f);
    // Monotonic release back to unity.
    for (int32_t i = at + 10; i < 3 * frames; ++i) ASSERT_GE(gains[i], gains[i - 1]) << i;
    // The release keeps 1 % of the envelope's excess over the ceiling after each 10 ms.
    EXPECT_NEAR(gains[at + 9 + 480], 0.9898f, 1e-3f);
    EXPECT_NEAR(gains[at + 9 + 960], 1.0f, 1e-3f);
    // The gain never exceeds 1; the limiter only attenuates.
    EXPECT_LE(*std::max_element(gains.begin(), gains.end()), 1.0f);
}

// The right channel is 6 times the left. Equal ratios of output to 9-sample-delayed input show
// that one gain is applied to both channels. In the second half the louder channel's peak stays
// under 1.05.
TEST(lookahead_limiter, limits_both_channels_by_the_louder_one) {
    lookahead_limiter limiter(ceiling_db, lookahead_ms, rate, 2, frames);
    fvec in(2 * frames, 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        in[i] = 0.5f * std::sin(0.05f * i);
        in[frames + i] = 3.0f * std::sin(0.05f * i);
    }
    fvec out(2 * frames);
    limiter.process(in.data(), out.data());
    for (int32_t i = 9; i < frames; ++i) {
        if (std::abs(in[i - 9]) > 1e-3f) {
            ASSERT_NEAR(out[i] / in[i - 9], out[frames + i] / in[frames + i - 9], 1e-5f) << i;
        }
    }
    float right_peak = 0.0f;
    for (int32_t i = frames / 2; i < frames; ++i)
        right_peak = std::max(right_peak, std::abs(out[frames + i]));
    EXPECT_LT(right_peak, 1.05f);
}

// A limiter working in place must match one given separate buffers sample for sample. NaN outputs
// are compared by isnan, since NaN never equals NaN. Block 1 puts a NaN at left sample 10 and
// infinity at right sample 20.
TEST(lookahead_limiter, in_place_matches_separate_buffers_and_survives_non_finite_samples) {
    lookahead_limiter separate(ceiling_db, lookahead_ms, rate, 2, frames);
    lookahead_limiter in_place(ceiling_db, lookahead_ms, rate, 2, frames);
    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    for (int block = 0; block < 6; ++block) {
        fvec in(2 * frames);
        for (auto& v : in) v = dist(rng);
        if (block == 1) {
            in[10] = std::numeric_limits<float>::quiet_NaN();
            in[frames + 20] = std::numeric_limits<float>::infinity();
        }
        fvec out(2 * frames);
        separate.process(in.data(), out.data());
        in_place.process(in.data(), in.data());
        for (size_t i = 0; i < in.size(); ++i) {
            if (std::isnan(out[i])) {
                ASSERT_TRUE(std::isnan(in[i])) << block << " " << i;
            } else {
                ASSERT_EQ(out[i], in[i]) << block << " " << i;
            }
        }
        if (block >= 3) {  // the envelope has released from the 9e20 peak: finite and limited again
            for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 1.1f);
        }
    }
}

// Refused: a NaN ceiling, a negative or NaN look-ahead, a zero rate, 0 or 3 channels, and 0
// frames. A refused set_channels(3) leaves the count at 1, and set_channels(2) then succeeds.
TEST(lookahead_limiter, refuses_invalid_settings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(lookahead_limiter(nan, lookahead_ms, rate, 2, frames), std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, -1.0f, rate, 2, frames), std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, nan, rate, 2, frames), std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, lookahead_ms, 0, 2, frames), std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, lookahead_ms, rate, 0, frames),
                 std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, lookahead_ms, rate, 3, frames),
                 std::invalid_argument);
    EXPECT_THROW(lookahead_limiter(ceiling_db, lookahead_ms, rate, 2, 0), std::invalid_argument);
    lookahead_limiter limiter(ceiling_db, lookahead_ms, rate, 1, frames);
    EXPECT_THROW(limiter.set_channels(3), std::invalid_argument);
    EXPECT_EQ(limiter.channels(), 1);
    limiter.set_channels(2);
    EXPECT_EQ(limiter.channels(), 2);
}

}  // namespace
}  // namespace velmora
