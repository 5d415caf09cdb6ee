// The dry/wet mixer: the dry signal lags its input by exactly the latency it was given (silence
// first, again after forgetting), and the mix follows g = mix^0.602 with mix 1 leaving the wet
// block untouched.
#include "voice/dry_wet_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "support/counting_allocator.h"

namespace velmora {
namespace {

float ramp(long i) { return static_cast<float>(i % 997 + 1) / 1024.0f; }

// The dry samples of `calls` blocks pushed from input position `first`.
std::vector<float> dry_of(dry_wet_mixer& mixer, int32_t block, long first, int calls) {
    std::vector<float> heard;
    std::vector<float> in(block);
    for (int call = 0; call < calls; ++call) {
        for (int32_t i = 0; i < block; ++i) in[i] = ramp(first + call * block + i);
        mixer.push_dry(in.data());
        heard.insert(heard.end(), mixer.dry(), mixer.dry() + block);
    }
    return heard;
}

TEST(dry_wet_mixer, dry_signal_lags_by_the_latency_also_after_forgetting) {
    const struct {
        int32_t block, latency;
    } cases[] = {{480, 480}, {512, 992}, {960, 720}, {1024, 1744}, {480, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << " frames, latency " << c.latency);
        dry_wet_mixer mixer(c.block, c.latency);
        EXPECT_EQ(mixer.latency_frames(), c.latency);
        for (const bool after_forgetting : {false, true}) {
            if (after_forgetting) {
                dry_of(mixer, c.block, 50000, 3);  // held audio, to be forgotten
                const std::size_t allocations = velmora_test::allocation_count();
                mixer.forget_held_audio();
                EXPECT_EQ(velmora_test::allocation_count(), allocations);
            }
            const std::vector<float> heard = dry_of(mixer, c.block, 0, 6);
            for (size_t at = 0; at < heard.size(); ++at) {
                const long source = static_cast<long>(at) - c.latency;
                ASSERT_EQ(heard[at], source < 0 ? 0.0f : ramp(source)) << "sample " << at;
            }
        }
    }
}

TEST(dry_wet_mixer, mixes_as_mix_to_the_power_0_602) {
    constexpr int32_t block = 480;
    dry_wet_mixer mixer(block, 0);  // no latency: the dry block is the pushed one
    std::vector<float> dry(block, 0.25f);
    dry[7] = -0.0f;
    mixer.push_dry(dry.data());
    const std::vector<float> wet_in(block, -0.5f);
    for (const double mix : {1.0, 0.5, 0.0, 0.3}) {
        std::vector<float> wet = wet_in;
        wet[7] = 0.0f;
        mixer.mix_into(wet.data(), mix);
        const float g = static_cast<float>(std::pow(mix, 0.602));
        const float one_minus_g = static_cast<float>(1.0 - std::pow(mix, 0.602));
        for (int32_t i = 0; i < block; ++i) {
            if (mix == 1.0) {
                ASSERT_EQ(wet[i], i == 7 ? 0.0f : -0.5f) << "sample " << i;
            } else {
                const float want = i == 7 ? 0.0f : -0.5f * g + 0.25f * one_minus_g;
                ASSERT_NEAR(wet[i], want, 1e-7f) << "mix " << mix << ", sample " << i;
            }
        }
        if (mix == 1.0) {
            EXPECT_FALSE(std::signbit(wet[7])) << "mix 1 leaves even a zero's sign";
        }
    }
    // 0.5^0.602 = 0.65884: the processed share at half mix.
    std::vector<float> wet(block, 1.0f);
    std::vector<float> zero(block, 0.0f);
    mixer.push_dry(zero.data());
    mixer.mix_into(wet.data(), 0.5);
    EXPECT_NEAR(wet[0], 0.65884f, 1e-5f);
}

TEST(dry_wet_mixer, refuses_a_line_it_cannot_hold) {
    EXPECT_THROW(dry_wet_mixer(0, 480), std::invalid_argument);
    EXPECT_THROW(dry_wet_mixer(480, -1), std::invalid_argument);
    EXPECT_THROW(dry_wet_mixer(1024, 3073), std::invalid_argument);
    EXPECT_NO_THROW(dry_wet_mixer(1024, 3072));
}

}  // namespace
}  // namespace velmora
