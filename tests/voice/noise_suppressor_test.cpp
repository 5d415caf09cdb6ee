// The noise suppressor against its parts composed by hand: every mode, block lengths with and
// without re-blocking, and the wet/dry mix.
#include "voice/noise_suppressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "neural/anc_high_denoiser.h"
#include "support/counting_allocator.h"
#include "voice/rnnoise_denoiser.h"

namespace velmora {
namespace {

// What the suppressor should do, from a denoiser and a front end of its own. The suppressing
// paths process into a zeroed block: the first call at 512 and 1024 frames writes nothing.
struct hand_composed {
    hand_composed(int32_t frames, int32_t channels)
        : frames(frames),
          denoiser(frames, channels),
          high(48000, channels, frames),
          scratch(2 * frames),
          dry(static_cast<size_t>(channels) * 4096) {}

    float process(float* block, noise_suppression_mode mode, double mix) {
        float v = 1.0f;
        const bool suppressing = mode == noise_suppression_mode::standard ||
                                 mode == noise_suppression_mode::high_quality;
        if (mode == noise_suppression_mode::estimate_only) {
            v = denoiser.process(block, scratch.data(), nullptr);
        } else if (mode == noise_suppression_mode::standard) {
            std::vector<float> processed(2 * frames, 0.0f);
            v = denoiser.process(block, processed.data(), dry.data());
            std::copy_n(processed.begin(), frames, block);
        } else if (mode == noise_suppression_mode::high_quality) {
            std::vector<float> processed(2 * frames, 0.0f);
            high.process(block, processed.data(), dry.data(), mix > 0.0);
            std::copy_n(processed.begin(), frames, block);
            v = denoiser.process(block, scratch.data(), nullptr);
        }
        if (suppressing) {
            const double g = std::pow(mix, 0.602);
            for (int32_t i = 0; i < frames; ++i) {
                block[i] = block[i] * static_cast<float>(g) + dry[i] * static_cast<float>(1.0 - g);
            }
        }
        return v;
    }

    int32_t frames;
    rnnoise_denoiser denoiser;
    anc_high_denoiser high;
    std::vector<float> scratch;
    std::vector<float> dry;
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
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", " << c.frames
                                        << " frames, " << c.channels << " channels, mix " << c.mix);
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
            for (int32_t i = 0; i < c.frames; ++i)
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
            SCOPED_TRACE(testing::Message()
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
        SCOPED_TRACE(testing::Message() << frames << " frames");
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

}  // namespace
}  // namespace velmora
