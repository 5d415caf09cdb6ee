// The noise suppressor against its parts composed by hand: every mode, block lengths with and
// without re-blocking, and the wet/dry mix; around a fake frame denoiser, the frames each call
// hands over, the voice probability, the stereo rule and the dry copy; the high-quality path's
// latency with pass-through weights; alignment of the processed and dry signals.
#include "voice/noise_suppressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

#include "fake_frame_denoiser.h"
#include "neural/anc_high_denoiser.h"
#include "neural/nn_test_weights.h"
#include "support/counting_allocator.h"
#include "voice/rnnoise_denoiser.h"

namespace velmora {
namespace {

// What the suppressor should do, from a denoiser and a front end of its own, re-blocked and
// delayed by plain queues: blocks that are not whole frames pass through a FIFO that starts with
// one block of silence; each path's dry copy lags by its frame processor's latency plus that.
class plain_reblocker {
public:
    explicit plain_reblocker(int32_t block) : block_(block) {
        if (block % 480 != 0) out_.assign(block, 0.0f);
    }
    int32_t latency() const { return block_ % 480 != 0 ? block_ : 0; }
    template <typename F>
    void run(const float* x, float* y, F&& process_frame) {
        if (block_ % 480 == 0) {
            for (int32_t start = 0; start < block_; start += 480)
                process_frame(x + start, y + start);
            return;
        }
        in_.insert(in_.end(), x, x + block_);
        std::vector<float> frame(480);
        while (in_.size() >= 480) {
            std::copy_n(in_.begin(), 480, frame.begin());
            in_.erase(in_.begin(), in_.begin() + 480);
            process_frame(frame.data(), frame.data());
            out_.insert(out_.end(), frame.begin(), frame.end());
        }
        std::copy_n(out_.begin(), block_, y);
        out_.erase(out_.begin(), out_.begin() + block_);
    }

private:
    int32_t block_;
    std::deque<float> in_, out_;
};

class plain_delay {
public:
    explicit plain_delay(int32_t latency) : line_(latency, 0.0f) {}
    void run(const float* x, float* dry, int32_t n) {
        line_.insert(line_.end(), x, x + n);
        std::copy_n(line_.begin(), n, dry);
        line_.erase(line_.begin(), line_.begin() + n);
    }

private:
    std::deque<float> line_;
};

struct hand_composed {
    hand_composed(int32_t frames, int32_t channels)
        : frames(frames),
          channels(channels),
          denoiser_blocks(frames),
          high_blocks(frames),
          denoiser_dry(480 + denoiser_blocks.latency()),
          high_dry(720 + high_blocks.latency()),
          processed(frames),
          standard_dry(frames),
          high_dry_out(frames) {}

    float run_standard(float* block) {
        denoiser_dry.run(block, standard_dry.data(), frames);
        float highest = 0.0f;
        bool first = frames % 480 == 0;
        denoiser_blocks.run(block, processed.data(), [&](const float* x, float* y) {
            const float v = denoiser.process_frame(x, y);
            if (first || v > highest) highest = v;
            first = false;
        });
        if (channels == 2) std::copy_n(block, frames, block + frames);
        return highest;
    }

    float process(float* block, noise_suppression_mode mode, double mix) {
        float v = 1.0f;
        const std::vector<float>* dry = &standard_dry;
        if (mode == noise_suppression_mode::estimate_only) {
            v = run_standard(block);
        } else if (mode == noise_suppression_mode::standard) {
            v = run_standard(block);
            for (int32_t c = 0; c < channels; ++c)
                std::copy_n(processed.begin(), frames, block + c * frames);
        } else if (mode == noise_suppression_mode::high_quality) {
            high_dry.run(block, high_dry_out.data(), frames);
            dry = &high_dry_out;
            high_blocks.run(block, processed.data(), [&](const float* x, float* y) {
                if (mix > 0.0) {
                    high.process_frame(x, y);
                } else {
                    std::copy_n(x, 480, y);
                }
            });
            for (int32_t c = 0; c < channels; ++c)
                std::copy_n(processed.begin(), frames, block + c * frames);
            v = run_standard(block);  // for the estimates, on the cleaned block
        }
        if (mode == noise_suppression_mode::standard ||
            mode == noise_suppression_mode::high_quality) {
            const double g = std::pow(mix, 0.602);
            if (g != 1.0) {
                for (int32_t i = 0; i < frames; ++i) {
                    block[i] =
                        block[i] * static_cast<float>(g) + (*dry)[i] * static_cast<float>(1.0 - g);
                }
            }
        }
        return v;
    }

    int32_t frames;
    int32_t channels;
    rnnoise_denoiser denoiser;
    anc_high_denoiser high;
    plain_reblocker denoiser_blocks;
    plain_reblocker high_blocks;
    plain_delay denoiser_dry;
    plain_delay high_dry;
    std::vector<float> processed;
    std::vector<float> standard_dry;
    std::vector<float> high_dry_out;
};

TEST(noise_suppressor, every_mode_matches_its_parts_composed_by_hand) {
    struct case_ {
        noise_suppression_mode mode;
        int32_t frames;
        int32_t channels;
        double mix;
    };
    const case_ cases[] = {
        {noise_suppression_mode::off, 480, 1, 1.0},
        {noise_suppression_mode::estimate_only, 512, 1, 1.0},
        {noise_suppression_mode::standard, 480, 1, 1.0},
        {noise_suppression_mode::standard, 1024, 2, 0.5},
        {noise_suppression_mode::standard, 960, 1, 0.0},
        {noise_suppression_mode::high_quality, 480, 1, 0.7},
        {noise_suppression_mode::high_quality, 512, 2, 0.0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << static_cast<int>(c.mode) << ", " << c.frames << " frames, "
                     << c.channels << " channels, mix " << c.mix);
        noise_suppressor suppressor(c.frames, c.channels);
        hand_composed want(c.frames, c.channels);
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        const size_t samples = static_cast<size_t>(c.frames) * c.channels;
        std::vector<float> block(samples);
        std::vector<float> expected(samples);
        int32_t pitch_seen = 0;
        for (int call = 0; call < 12; ++call) {
            for (int32_t i = 0; i < c.frames; ++i) {
                const float t = static_cast<float>(call * c.frames + i);
                block[i] = noise(rng) + 0.3f * std::sin(0.04f * t);
            }
            for (int32_t i = c.frames; i < static_cast<int32_t>(samples); ++i)
                block[i] = block[i - c.frames];
            expected = block;
            const voice_estimate got = suppressor.process(block.data(), c.mode, c.mix);
            const float v = want.process(expected.data(), c.mode, c.mix);
            ASSERT_EQ(got.voice_probability, v) << "call " << call;
            ASSERT_EQ(got.pitch_hz, want.denoiser.pitch_hz()) << "call " << call;
            for (size_t i = 0; i < samples; ++i)
                ASSERT_EQ(block[i], expected[i]) << "call " << call << ", " << i;
            pitch_seen = std::max(pitch_seen, got.pitch_hz);
        }
        if (c.mode == noise_suppression_mode::off) {
            EXPECT_EQ(pitch_seen, 0);  // the denoiser never ran
        } else {
            EXPECT_GT(pitch_seen, 0);
        }
    }
}

TEST(noise_suppressor, refuses_block_lengths_and_channel_counts_it_cannot_carry) {
    for (const int32_t frames : {0, 256, 479, 481, 2048}) {
        EXPECT_THROW(noise_suppressor(frames, 1), std::invalid_argument) << frames << " frames";
    }
    for (const int32_t channels : {0, 3}) {
        EXPECT_THROW(noise_suppressor(480, channels), std::invalid_argument) << channels;
    }
}

TEST(noise_suppressor, process_allocates_nothing) {
    noise_suppressor suppressor(512, 2);
    std::vector<float> block(1024, 0.1f);
    const std::size_t before = velmora_test::allocation_count();
    for (noise_suppression_mode mode :
         {noise_suppression_mode::off, noise_suppression_mode::estimate_only,
          noise_suppression_mode::standard, noise_suppression_mode::high_quality}) {
        for (int call = 0; call < 4; ++call) suppressor.process(block.data(), mode, 0.5);
    }
    EXPECT_EQ(velmora_test::allocation_count(), before);
}

// Runs body(mode, frames) for both suppressing paths at every block length, with a trace.
template <typename Body>
void for_each_suppressing_path(Body&& body) {
    for (const noise_suppression_mode mode :
         {noise_suppression_mode::standard, noise_suppression_mode::high_quality}) {
        for (const int32_t frames : {480, 512, 960, 1024}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << static_cast<int>(mode) << ", " << frames << " frames");
            body(mode, frames);
        }
    }
}

// The wet/dry mix adds the processed block to the dry copy: the two must be aligned, or a mix
// between 0 and 100 % filters the talker with a comb (a 10 ms offset notches every 100 Hz). A
// sweep with a syllable envelope (no period, so one correlation peak) goes through two
// suppressors, one at mix 1 (processed only) and one at mix 0 (dry only); the processed output
// must correlate best with the dry output at lag 0.
TEST(noise_suppressor, processed_and_dry_signals_are_aligned) {
    for_each_suppressing_path([](noise_suppression_mode mode, int32_t frames) {
        noise_suppressor processed(frames, 1);
        noise_suppressor dry(frames, 1);
        const int32_t calls = 2 * 48000 / frames;
        std::vector<float> wet_out;
        std::vector<float> dry_out;
        std::vector<float> a(frames);
        std::vector<float> b(frames);
        for (int32_t call = 0; call < calls; ++call) {
            for (int32_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(call * frames + i) / 48000.0;
                const double phase = 2.0 * M_PI * (150.0 * t + 400.0 * t * t);  // 150 Hz up
                const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t);
                a[i] = static_cast<float>(0.3 * envelope * std::sin(phase));
            }
            b = a;
            processed.process(a.data(), mode, 1.0);
            dry.process(b.data(), mode, 0.0);
            wet_out.insert(wet_out.end(), a.begin(), a.end());
            dry_out.insert(dry_out.end(), b.begin(), b.end());
        }
        // Over the second second, lags of up to two frames either way.
        int best_lag = 0;
        double best = -1.0;
        for (int lag = -960; lag <= 960; ++lag) {
            double sum = 0.0;
            for (size_t i = 48000; i < 96000 - 960; ++i)
                sum += double(wet_out[i]) * dry_out[i - lag];
            if (sum > best) {
                best = sum;
                best_lag = lag;
            }
        }
        EXPECT_EQ(best_lag, 0);
    });
}

// Switching noise suppression on while the denoiser already runs for its estimates (gain control
// or equaliser on) must not mix in stale audio: at mix 0 the first suppressed block, like every
// later one, is the input delayed by the path's latency, bit for bit.
TEST(noise_suppressor, dry_signal_stays_current_through_estimate_only_blocks) {
    for (const int32_t frames : {480, 512, 960, 1024}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        noise_suppressor suppressor(frames, 1);
        const int32_t delay = 480 + (frames % 480 == 0 ? 0 : frames);
        std::vector<float> input;
        std::vector<float> block(frames);
        for (int call = 0; call < 12; ++call) {
            for (int32_t i = 0; i < frames; ++i) {
                block[i] = static_cast<float>((input.size() % 997) + 1) / 2048.0f;
                input.push_back(block[i]);
            }
            // Standard suppression for two blocks, then estimates only, then standard again.
            const bool suppressing = call < 2 || call >= 8;
            suppressor.process(block.data(),
                               suppressing ? noise_suppression_mode::standard
                                           : noise_suppression_mode::estimate_only,
                               0.0);
            if (!suppressing) continue;
            for (int32_t i = 0; i < frames; ++i) {
                const size_t at = static_cast<size_t>(call) * frames + i;
                ASSERT_EQ(block[i], at >= static_cast<size_t>(delay) ? input[at - delay] : 0.0f)
                    << "call " << call << ", sample " << i;
            }
        }
    }
}

// At 512 and 1024 frames the denoiser and the front end have nothing to give on their first call.
// A burst in the first block must then be heard once, after the path's lag, not also at once and
// unprocessed (a block-long echo): nothing may come out before the dry signal (mix 0) brings it.
TEST(noise_suppressor, a_burst_in_the_first_block_is_heard_once_after_the_lag) {
    for_each_suppressing_path([](noise_suppression_mode mode, int32_t frames) {
        // 8 ms of a voiced sound (harmonics of 150 Hz) an eighth into the first block.
        std::vector<float> burst(384);
        double burst_energy = 0.0;
        for (std::size_t i = 0; i < burst.size(); ++i) {
            double voiced = 0.0;
            for (int h = 1; h < 20; ++h) voiced += std::sin(2 * M_PI * 150 * h * i / 48000) / h;
            burst[i] =
                static_cast<float>(0.2 * voiced * (0.5 - 0.5 * std::cos(2 * M_PI * i / 383)));
            burst_energy += double(burst[i]) * burst[i];
        }
        auto run = [&](double mix) {
            noise_suppressor suppressor(frames, 1);
            std::vector<float> out;
            std::vector<float> block(frames);
            for (int call = 0; call < 6; ++call) {
                std::fill(block.begin(), block.end(), 0.0f);
                if (call == 0) std::copy(burst.begin(), burst.end(), block.begin() + frames / 8);
                suppressor.process(block.data(), mode, mix);
                out.insert(out.end(), block.begin(), block.end());
            }
            return out;
        };
        const std::vector<float> dry = run(0.0);
        const auto arrival = static_cast<std::size_t>(
            std::find_if(dry.begin(), dry.end(), [](float v) { return v != 0.0f; }) - dry.begin());
        ASSERT_LT(arrival, dry.size());
        for (const double mix : {1.0, 0.5}) {
            const std::vector<float> out = run(mix);
            double early = 0.0;
            double late = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                (i < arrival ? early : late) += double(out[i]) * out[i];
            }
            EXPECT_LT(early, 1e-3 * burst_energy) << "mix " << mix << ", before " << arrival;
            // The dry share alone, (1 - 0.5^0.602)^2 of the burst, is about 0.12 of it.
            if (mix == 0.5) {
                EXPECT_GT(late, 0.05 * burst_energy);
            }
        }
    });
}

// --- Around a fake frame denoiser (no latency, scripted probabilities) ------------------------

using velmora::testing::fake_log;
using velmora::testing::make_fake_core;

noise_suppressor fake_suppressor(int32_t frames, int32_t channels, fake_log* log,
                                 std::vector<float> p = {}) {
    return noise_suppressor(frames, channels, make_fake_core(log, std::move(p)), nn_weights);
}

TEST(noise_suppressor, frames_handed_over_per_call_on_every_block_length) {
    struct expectation {
        int32_t block;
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
        noise_suppressor suppressor = fake_suppressor(c.block, 1, &log);
        std::vector<float> block(c.block, 0.1f);
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int call = 0; call < 15; ++call) {
                const int before = log.frames;
                suppressor.process(block.data(), noise_suppression_mode::estimate_only, 1.0);
                EXPECT_EQ(log.frames - before, c.frames_per_call[call])
                    << "block " << c.block << " call " << call;
            }
        }
    }
}

TEST(noise_suppressor, voice_probability_is_the_highest_of_the_call) {
    const struct {
        int32_t block;
        std::vector<float> script;
        std::vector<float> per_call;
    } cases[] = {
        {960, {0.2f, 0.7f, 0.9f, 0.4f}, {0.7f, 0.9f}},
        {1024, {0.3f, 0.8f, 0.1f, 0.2f}, {0.8f, 0.2f}},
        {480, {0.0f}, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        fake_log log;
        noise_suppressor suppressor = fake_suppressor(c.block, 1, &log, c.script);
        std::vector<float> block(c.block, 0.5f);
        for (const float want : c.per_call) {
            const voice_estimate got =
                suppressor.process(block.data(), noise_suppression_mode::estimate_only, 1.0);
            EXPECT_FLOAT_EQ(got.voice_probability, want) << "block " << c.block;
        }
    }
}

// The dry copy is taken before the denoiser runs (the block is its own output array): at mix 0
// the fake's path gives the input back exactly, at mix 1 its 16-bit scaling round trip.
TEST(noise_suppressor, dry_copy_is_the_input_before_processing) {
    fake_log log;
    noise_suppressor suppressor = fake_suppressor(480, 1, &log);
    for (const double mix : {0.0, 1.0}) {
        std::vector<float> block(480, 0.5f);
        suppressor.process(block.data(), noise_suppression_mode::standard, mix);
        EXPECT_EQ(block[0], mix == 0.0 ? 0.5f : 16384.0f * 3.0518e-5f) << "mix " << mix;
    }
}

// Channel 1 receives channel 0: the input while estimating, the processed block when suppressing.
TEST(noise_suppressor, the_second_channel_copies_the_first) {
    for (const int32_t frames : {480, 512, 960, 1024}) {
        for (const noise_suppression_mode mode :
             {noise_suppression_mode::estimate_only, noise_suppression_mode::standard}) {
            SCOPED_TRACE(::testing::Message()
                         << frames << " frames, mode " << static_cast<int>(mode));
            fake_log log;
            noise_suppressor suppressor = fake_suppressor(frames, 2, &log);
            for (int call = 0; call < 3; ++call) {
                std::vector<float> block(2 * frames, -1.0f);
                for (int32_t i = 0; i < frames; ++i) block[i] = static_cast<float>(i + 1) / 2048.0f;
                const std::vector<float> input(block.begin(), block.begin() + frames);
                suppressor.process(block.data(), mode, 1.0);
                for (int32_t i = 0; i < frames; ++i) {
                    ASSERT_EQ(block[frames + i], block[i]) << "call " << call << ", " << i;
                    if (mode == noise_suppression_mode::estimate_only) {
                        ASSERT_EQ(block[i], input[i]);
                    }
                }
            }
        }
    }
}

// --- The high-quality path with pass-through weights ------------------------------------------

// The input with the front end's dither: -1, 0 or +1 units of 2^-18 at samples 12, 140, 268 and
// 396 of every frame that reaches the model, from the state sequence s = (3s + 20) mod 256, s0 = 2.
std::vector<float> dithered(std::vector<float> x) {
    int s = 2;
    for (size_t start = 0; start + 480 <= x.size(); start += 480)
        for (int i = 12; i < 480; i += 128) {
            s = (3 * s + 20) % 256;
            x[start + i] += static_cast<float>(s % 3 - 1) / 262144.0f;
        }
    return x;
}

// Processed (mix 1) and dry (mix 0) signals lag the input by the path's latency: the front end's
// frame and a half, and one block more when re-blocking. With pass-through weights the processed
// signal is the dithered input within the rounding of the window overlap; the dry one is exact,
// also while the model rests at mix 0.
TEST(noise_suppressor, high_quality_path_lags_by_its_stated_latency) {
    const std::vector<float> weights = velmora::testing::passthrough_weights();
    const struct {
        int32_t frames, latency;
    } cases[] = {{480, 720}, {512, 1232}, {960, 720}, {1024, 1744}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames");
        const int blocks = 16 * 1024 / c.frames + 3;
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> value(-0.9f, 0.9f);
        std::vector<float> input(static_cast<size_t>(blocks) * c.frames);
        for (float& x : input) x = value(rng);
        const std::vector<float> expected = dithered(input);
        for (const double mix : {1.0, 0.0}) {
            noise_suppressor suppressor(c.frames, 2, nullptr, weights.data());
            EXPECT_EQ(suppressor.high_quality_latency_frames(), c.latency);
            std::vector<float> block(2 * c.frames);
            float worst = 0.0f;
            for (int b = 0; b < blocks; ++b) {
                std::copy_n(input.begin() + b * c.frames, c.frames, block.begin());
                suppressor.process(block.data(), noise_suppression_mode::high_quality, mix);
                for (int32_t i = 0; i < c.frames; ++i) {
                    const int at = b * c.frames + i;
                    const bool before = at < c.latency;
                    if (mix == 0.0) {
                        ASSERT_EQ(block[i], before ? 0.0f : input[at - c.latency]) << at;
                    } else {
                        worst = std::max(
                            worst, std::abs(block[i] - (before ? 0.0f : expected[at - c.latency])));
                    }
                }
            }
            EXPECT_LE(worst, 1e-5f);
        }
    }
}

// A path that blocks went past starts again as if silence had come before, with the same lag:
// nothing of the audio before the gap comes out after it.
TEST(noise_suppressor, a_path_run_again_after_a_gap_starts_from_silence) {
    const std::vector<float> weights = velmora::testing::passthrough_weights();
    for (const int32_t frames : {480, 512, 1024}) {
        for (const noise_suppression_mode mode :
             {noise_suppression_mode::standard, noise_suppression_mode::high_quality}) {
            SCOPED_TRACE(::testing::Message()
                         << frames << " frames, mode " << static_cast<int>(mode));
            noise_suppressor suppressor(frames, 1, nullptr, weights.data());
            const int32_t latency = mode == noise_suppression_mode::standard
                                        ? suppressor.standard_latency_frames()
                                        : suppressor.high_quality_latency_frames();
            std::vector<float> block(frames);
            for (int call = 0; call < 7; ++call) {
                std::fill(block.begin(), block.end(), 0.8f);
                suppressor.process(block.data(), mode, 0.0);
            }
            std::fill(block.begin(), block.end(), 0.8f);
            suppressor.process(block.data(), noise_suppression_mode::off, 0.0);  // the gap
            const std::size_t allocations = velmora_test::allocation_count();
            for (int call = 0; call < 6; ++call) {
                for (int32_t i = 0; i < frames; ++i)
                    block[i] = static_cast<float>(call * frames + i + 1) / 8192.0f;
                suppressor.process(block.data(), mode, 0.0);
                for (int32_t i = 0; i < frames; ++i) {
                    const int at = call * frames + i - latency;
                    ASSERT_EQ(block[i], at < 0 ? 0.0f : static_cast<float>(at + 1) / 8192.0f)
                        << "call " << call << ", " << i;
                }
            }
            EXPECT_EQ(velmora_test::allocation_count(), allocations);
        }
    }
}

// The same for the processed signal, around the latency-free fake: after the gap the first call
// gives silence where re-blocking has nothing yet, never audio from before the gap.
TEST(noise_suppressor, after_a_gap_the_processed_signal_starts_from_silence) {
    for (const int32_t frames : {480, 512, 1024}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        fake_log log;
        noise_suppressor suppressor = fake_suppressor(frames, 1, &log);
        const int32_t lag = suppressor.standard_latency_frames();
        std::vector<float> block(frames);
        for (int call = 0; call < 7; ++call) {
            std::fill(block.begin(), block.end(), -0.75f);
            suppressor.process(block.data(), noise_suppression_mode::standard, 1.0);
        }
        suppressor.process(block.data(), noise_suppression_mode::off, 1.0);  // the gap
        EXPECT_EQ(log.forgotten, 0);
        for (int call = 0; call < 4; ++call) {
            for (int32_t i = 0; i < frames; ++i)
                block[i] = static_cast<float>(call * frames + i + 1) / 8192.0f;
            suppressor.process(block.data(), noise_suppression_mode::standard, 1.0);
            for (int32_t i = 0; i < frames; ++i) {
                const int at = call * frames + i - lag;
                const float want = static_cast<float>(at + 1) / 8192.0f * 32768.0f * 3.0518e-5f;
                ASSERT_EQ(block[i], at < 0 ? 0.0f : want) << "call " << call << ", " << i;
            }
        }
        EXPECT_EQ(log.forgotten, 1);
    }
}

}  // namespace
}  // namespace velmora
