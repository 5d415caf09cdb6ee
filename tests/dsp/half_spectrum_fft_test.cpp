// Real-input half-spectrum transforms: zero padding that holds whatever the previous call staged,
// the forward / inverse round trips and sizes that are not powers of two.
#include "dsp/half_spectrum_fft.h"

#include <gtest/gtest.h>

#include <complex>
#include <stdexcept>
#include <vector>

#include "dsp/aligned_buffer.h"
#include "dsp/dsp_reference.h"

namespace velmora {
namespace {

// Checks that every bin holds 1 + 0i, the spectrum of a unit impulse at sample 0.
void expect_flat_unit_spectrum(const complex_f32* spectrum, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        EXPECT_NEAR(spectrum[k].real(), 1.0f, 1e-6f) << "bin " << k;
        EXPECT_NEAR(spectrum[k].imag(), 0.0f, 1e-6f) << "bin " << k;
    }
}

// Thirty-two samples of 3.0 are staged first. If the one-sample impulse left them in place, the
// spectrum would not be flat. The two-part overload (head, head count, tail, tail count) is
// checked the same way, ending with an empty tail.
TEST(half_spectrum_fft, a_shorter_call_transforms_only_its_own_samples) {
    constexpr int32_t size = 64;
    half_spectrum_fft fft(size);
    const aligned_c32 spectrum = make_aligned_c32(fft.bins());
    const std::vector<float> loud(size / 2, 3.0f);
    const float impulse[] = {1.0f};
    const float none[] = {0.0f};

    fft.forward(loud.data(), size / 2, spectrum.get());
    fft.forward(impulse, 1, spectrum.get());
    expect_flat_unit_spectrum(spectrum.get(), fft.bins());

    // Stages 20 + 12 = 32 samples, taken from two pointers into the same vector.
    fft.forward(loud.data(), 20, loud.data(), 12, spectrum.get());
    fft.forward(impulse, 1, none, 0, spectrum.get());
    expect_flat_unit_spectrum(spectrum.get(), fft.bins());
}

// A head of 10 and a tail of 6 fill samples 0..15, and the other 16 of the 32 are zero.
// inverse_add adds the scaled result onto the 1.0s. For example, sample 12 expects 1 + tail[2] = 1
// + 0.1.
TEST(half_spectrum_fft, forward_then_inverse_add_returns_the_samples) {
    constexpr int32_t size = 32;
    half_spectrum_fft fft(size);
    const aligned_c32 spectrum = make_aligned_c32(fft.bins());
    std::vector<float> head(10), tail(6);
    for (size_t i = 0; i < head.size(); ++i) head[i] = 0.1f * static_cast<float>(i) - 0.3f;
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = 0.5f - 0.2f * static_cast<float>(i);
    fft.forward(head.data(), 10, tail.data(), 6, spectrum.get());
    std::vector<float> out(size, 1.0f);
    fft.inverse_add(spectrum.get(), out.data());
    for (int32_t i = 0; i < size; ++i) {
        const float expected = i < 10 ? head[i] : i < 16 ? tail[i - 10] : 0.0f;
        EXPECT_NEAR(out[i], 1.0f + expected, 1e-6f) << "sample " << i;
    }
}

TEST(half_spectrum_fft, refuses_odd_and_tiny_sizes) {
    // Non-positive and odd sizes throw, 961 among them.
    for (int32_t n : {-4, 0, 1, 3, 961})
        EXPECT_THROW(half_spectrum_fft{n}, std::invalid_argument) << n;
}

// The denoiser's 960 points: the whole window staged, the naive DFT's bins, and an unscaled
// inverse that gives N times the samples.
TEST(half_spectrum_fft, a_size_that_is_not_a_power_of_two_matches_the_naive_dft) {
    constexpr int32_t size = 960;
    half_spectrum_fft fft(size);
    const auto x = reference::random_signal(size, 21u);
    const aligned_c32 spectrum = make_aligned_c32(fft.bins());
    // The bins() values of the half spectrum are compared with the first bins() values of the full
    // naive DFT. The 1e-3 tolerance covers float sums over 960 points.
    fft.forward(x.data(), size, spectrum.get());
    const auto want = reference::naive_dft(std::vector<std::complex<double>>(x.begin(), x.end()));
    for (int32_t k = 0; k < fft.bins(); ++k) {
        ASSERT_NEAR(spectrum[k].real(), want[k].real(), 1e-3) << "bin " << k;
        ASSERT_NEAR(spectrum[k].imag(), want[k].imag(), 1e-3) << "bin " << k;
    }

    const aligned_f32 back = make_aligned_f32(size);
    // Without the 1/N factor each sample comes back 960 times larger, hence the 1e-2 tolerance.
    fft.inverse_unscaled(spectrum.get(), back.get());
    for (int32_t i = 0; i < size; ++i) ASSERT_NEAR(back[i], size * x[i], 1e-2) << "sample " << i;

    // A shorter call after the full one is zero-padded.
    const float impulse[] = {1.0f};
    // One sample after a full 960-sample call must leave the other 959 positions zero.
    fft.forward(impulse, 1, spectrum.get());
    expect_flat_unit_spectrum(spectrum.get(), fft.bins());
}

}  // namespace
}  // namespace velmora
