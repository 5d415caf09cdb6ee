/*
 * Tests a block resampler that turns a fixed count of planar input frames into a fixed count of
 * output frames per call, carrying history across calls. The helper cuts each channel's stream
 * into in_frames blocks and fills the output with a sentinel. It then checks that each call writes
 * every output sample and nothing beyond them. Outputs are checked against a direct windowed-sinc
 * reference, and also for impulse delay, DC gain, stop- and pass-band levels, in-place use, an
 * explicit input count, and the refusal of bad parameters.
 */
#include "dsp/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "dsp/dsp_reference.h"

namespace velmora {
namespace {

using fvec = std::vector<float>;

// Any sentinel left after a call marks an output sample the call did not write.
constexpr float sentinel = -12345.0f;

// Runs `blocks` calls over planar blocks cut from one stream per channel; returns each channel's
// concatenated output. Checks that every call writes exactly out_frames samples per channel.
std::vector<fvec> run_blocks(resampler& r, const std::vector<fvec>& streams, int32_t blocks) {
    const int32_t in_frames = r.in_frames();
    const int32_t out_frames = r.out_frames();
    const int32_t channels = r.channels();
    std::vector<fvec> out(channels);
    fvec in_block(static_cast<size_t>(channels) * in_frames);
    // Eight extra slots after the channels * out_frames outputs, also holding the sentinel, catch
    // writes past the block.
    fvec out_block(static_cast<size_t>(channels) * out_frames + 8);
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t c = 0; c < channels; ++c) {
            std::copy_n(streams[c].begin() + static_cast<ptrdiff_t>(b) * in_frames, in_frames,
                        in_block.begin() + static_cast<ptrdiff_t>(c) * in_frames);
        }
        std::fill(out_block.begin(), out_block.end(), sentinel);
        r.process(in_block.data(), out_block.data());
        for (int32_t c = 0; c < channels; ++c) {
            const auto first = out_block.begin() + static_cast<ptrdiff_t>(c) * out_frames;
            EXPECT_EQ(std::count(first, first + out_frames, sentinel), 0) << "channel " << c;
            out[c].insert(out[c].end(), first, first + out_frames);
        }
        EXPECT_EQ(std::count(out_block.end() - 8, out_block.end(), sentinel), 8) << "overrun";
    }
    return out;
}

// Fields are in_rate, out_rate, out_frames, then the in_frames that default_in_frames must return.
struct conversion {
    int32_t in_rate, out_rate, out_frames, in_frames;
};

// The conversions of the library's participants (input rates to 48 kHz, 48 kHz to output rates).
const conversion conversions[] = {
    {16000, 48000, 480, 160}, {8000, 48000, 960, 160},   {24000, 48000, 512, 256},
    {32000, 48000, 960, 640}, {44100, 48000, 480, 441},  {44100, 48000, 960, 882},
    {48000, 8000, 80, 480},   {48000, 16000, 160, 480},  {48000, 24000, 512, 1024},
    {48000, 32000, 320, 480}, {48000, 32000, 683, 1024},
};

TEST(resampler, block_sizes_and_output_match_a_direct_windowed_sinc_across_blocks) {
    for (const auto& c : conversions) {
        SCOPED_TRACE(testing::Message()
                     << c.in_rate << " -> " << c.out_rate << " @" << c.out_frames);
        // The expected counts are out_frames * in_rate / out_rate with the fraction dropped. For
        // example, 480 * 44100 / 48000 = 441, and 683 * 48000 / 32000 = 1024.5 gives 1024.
        EXPECT_EQ(resampler::default_in_frames(c.in_rate, c.out_rate, c.out_frames), c.in_frames);
        resampler r(c.in_rate, c.out_rate, 1, c.out_frames);
        ASSERT_EQ(r.in_frames(), c.in_frames);
        constexpr int32_t blocks = 4;
        const fvec stream =
            reference::random_signal(static_cast<size_t>(blocks) * c.in_frames, 42u);
        const auto got = run_blocks(r, {stream}, blocks);
        const auto want =
            reference::resample_direct(stream, c.in_rate, c.out_rate, c.in_frames, c.out_frames);
        ASSERT_EQ(got[0].size(), want.size());
        double worst = 0.0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(got[0][i] - want[i]));
        EXPECT_LT(worst, 2e-5);
    }
}

// With 128 input samples of delay: 16000→48000 with the impulse at 0 peaks at 128 * 3 = 384.
// 44100→48000 at 19 peaks at 147 * 48000 / 44100 = 160. 48000→16000 at 1 peaks at 129 / 3 = 43,
// and 48000→8000 at 4 at 132 / 6 = 22.
TEST(resampler, delays_an_impulse_by_128_input_samples) {
    // An impulse at input sample s of the first block comes out at output (128 + s) * out / in.
    const struct {
        int32_t in_rate, out_rate, out_frames, impulse_at, peak_at;
    } cases[] = {
        {16000, 48000, 480, 0, 384},
        {44100, 48000, 480, 19, 160},
        {48000, 16000, 160, 1, 43},
        {48000, 8000, 80, 4, 22},
    };
    for (const auto& c : cases) {
        resampler r(c.in_rate, c.out_rate, 1, c.out_frames);
        fvec in(r.in_frames(), 0.0f);
        in[c.impulse_at] = 1.0f;
        fvec out(r.out_frames());
        r.process(in.data(), out.data());
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_EQ(peak, c.peak_at) << c.in_rate << " -> " << c.out_rate;
    }
}

// A constant 1.0 comes out as 0.98 at every sample once three calls have filled the filter's
// history, so the DC gain is 0.98 rather than 1.
TEST(resampler, settles_at_a_gain_of_0_98) {
    for (const auto& c : conversions) {
        resampler r(c.in_rate, c.out_rate, 1, c.out_frames);
        fvec in(r.in_frames(), 1.0f);
        fvec out(r.out_frames());
        // Past the start-up transient: the filter reaches 128 + 127 input samples back.
        for (int call = 0; call < 3; ++call) r.process(in.data(), out.data());
        for (int32_t i = 0; i < r.out_frames(); ++i) {
            ASSERT_NEAR(out[i], 0.98f, 1e-5f) << c.in_rate << " -> " << c.out_rate << " at " << i;
        }
    }
}

// Resamples 20 blocks of a sine and drops the first two output blocks. The mean square of the
// rest, times 2, gives the squared peak amplitude, which is returned in dB.
double tone_level_db(int32_t in_rate, int32_t out_rate, int32_t out_frames, double tone_hz) {
    resampler r(in_rate, out_rate, 1, out_frames);
    constexpr int32_t blocks = 20;
    fvec stream(static_cast<size_t>(blocks) * r.in_frames());
    for (size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<float>(std::sin(2.0 * M_PI * tone_hz * i / in_rate));
    }
    const auto out = run_blocks(r, {stream}, blocks)[0];
    double energy = 0.0;
    const size_t skip = 2 * static_cast<size_t>(out_frames);  // past the start-up transient
    for (size_t i = skip; i < out.size(); ++i) energy += static_cast<double>(out[i]) * out[i];
    const double amplitude = std::sqrt(2.0 * energy / static_cast<double>(out.size() - skip));
    return 20.0 * std::log10(amplitude);
}

TEST(resampler, rejects_the_stop_band_and_keeps_the_pass_band) {
    // 10 kHz lies above the 8 kHz Nyquist frequency of 16 kHz: it must not alias back.
    EXPECT_LT(tone_level_db(48000, 16000, 160, 10000.0), -60.0);
    // 6 kHz lies above the 4 kHz Nyquist frequency of an 8 kHz output.
    EXPECT_LT(tone_level_db(48000, 8000, 80, 6000.0), -60.0);
    // In the pass band a 1 kHz tone keeps the 0.98 gain, about -0.175 dB, in both directions.
    EXPECT_NEAR(tone_level_db(48000, 16000, 160, 1000.0), 20.0 * std::log10(0.98), 0.01);
    EXPECT_NEAR(tone_level_db(16000, 48000, 480, 1000.0), 20.0 * std::log10(0.98), 0.01);
}

TEST(resampler, in_place_use_matches_separate_buffers) {
    for (const auto& c : {conversion{16000, 48000, 480, 160}, conversion{48000, 16000, 160, 480}}) {
        resampler separate(c.in_rate, c.out_rate, 2, c.out_frames);
        resampler in_place(c.in_rate, c.out_rate, 2, c.out_frames);
        // The shared buffer must hold the larger of the two planar blocks. At 16000→48000 with two
        // channels that is the 960-sample output against a 320-sample input.
        const size_t big = 2 * static_cast<size_t>(std::max(c.in_frames, c.out_frames));
        for (uint32_t block = 0; block < 3; ++block) {
            const fvec in =
                reference::random_signal(2 * static_cast<size_t>(c.in_frames), 10u + block);
            fvec out(2 * static_cast<size_t>(c.out_frames));
            separate.process(in.data(), out.data());
            fvec shared(big, 0.0f);
            std::copy(in.begin(), in.end(), shared.begin());
            in_place.process(shared.data(), shared.data());
            // The first 2 * out_frames values of the in-place buffer must equal the separate
            // output exactly.
            ASSERT_TRUE(std::equal(out.begin(), out.end(), shared.begin())) << "block " << block;
        }
    }
}

TEST(resampler, caller_feed_count_of_683_at_32000_hz_fills_every_output_sample) {
    // 683 input frames at 32 kHz for 1024 output frames at 48 kHz: every call takes all 683 samples
    // of each channel (the stride of the planar input) and writes all 1024 outputs.
    resampler r(32000, 48000, 2, 1024, 683);
    EXPECT_EQ(r.in_frames(), 683);
    constexpr int32_t blocks = 3;
    const std::vector<fvec> streams = {reference::random_signal(blocks * 683, 1u),
                                       reference::random_signal(blocks * 683, 2u)};
    const auto got = run_blocks(r, streams, blocks);
    for (int c = 0; c < 2; ++c) {
        const auto want = reference::resample_direct(streams[c], 32000, 48000, 683, 1024);
        ASSERT_EQ(got[c].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(got[c][i], want[i], 2e-5) << "channel " << c << " sample " << i;
        }
    }
}

// Refuses non-positive rates, channel counts and frame counts. It also refuses 100 input frames
// for 480 outputs at 16000→48000, where 160 are needed.
TEST(resampler, refuses_invalid_construction_parameters) {
    const struct {
        int32_t in_rate, out_rate, channels, out_frames, in_frames;
    } bad[] = {
        {0, 48000, 1, 480, 160},      {-16000, 48000, 1, 480, 160}, {16000, 0, 1, 480, 160},
        {16000, -48000, 1, 480, 160}, {16000, 48000, 0, 480, 160},  {16000, 48000, 1, 0, 160},
        {16000, 48000, 1, -480, 160}, {16000, 48000, 1, 480, 0},    {16000, 48000, 1, 480, -1},
        {16000, 48000, 1, 480, 100},  // 480 outputs reach past a block of 100 inputs
    };
    for (const auto& b : bad) {
        EXPECT_THROW(resampler(b.in_rate, b.out_rate, b.channels, b.out_frames, b.in_frames),
                     std::invalid_argument)
            << b.in_rate << " " << b.out_rate << " " << b.channels << " " << b.out_frames << " "
            << b.in_frames;
    }
    EXPECT_THROW(resampler(16000, 48000, 1, 2), std::invalid_argument);  // no whole input frame
    EXPECT_THROW(resampler(0, 48000, 1, 480), std::invalid_argument);
    EXPECT_THROW(resampler(16000, 0, 1, 480), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
