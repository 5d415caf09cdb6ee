// Listeners on threads of their own taking a talker's shared spectra at once (run under
// ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "noise_block.h"
#include "spatial/talker_spectra.h"

namespace velmora {
namespace {

using testing::noise;

// Whichever listener claims a block's spectrum, every one gets the same numbers.
TEST(talker_spectra, listeners_taking_the_spectra_at_once_agree) {
    constexpr int32_t frames = 480, size = 1024, bins = size / 2 + 1;
    constexpr int listeners = 4;
    talker_spectra talker(frames, size);
    half_spectrum_fft fft(size);
    aligned_c32 expected = make_aligned_c32(bins);
    for (unsigned k = 0; k < 50; ++k) {
        const std::vector<float> block = noise(frames, 100 + k);
        fft.forward(block.data(), frames, expected.get());
        block_spectra* spectra = talker.share_block(block.data());
        ASSERT_NE(spectra, nullptr);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int l = 0; l < listeners; ++l) {
            hold_block_spectra(spectra);
            threads.emplace_back([&] {
                half_spectrum_fft own(size);
                aligned_c32 scratch = make_aligned_c32(bins);
                const complex_f32* whole = whole_spectrum(*spectra, own, scratch.get());
                for (int32_t i = 0; i < bins; ++i) mismatches += whole[i] != expected.get()[i];
                release_block_spectra(spectra);
            });
        }
        release_block_spectra(spectra);
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(mismatches.load(), 0) << "block " << k;
    }
}

}  // namespace
}  // namespace velmora
