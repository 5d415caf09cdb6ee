/*
 * Tests a power-of-two FFT wrapper that runs either complex or real-input transforms and stages
 * input in an internal area kept between calls. Forward transforms are unscaled and inverses
 * divide by the size, so a round trip returns the samples. A shorter input overwrites only the
 * start of the staging area, and the rest stays from the previous call until clear_input. Both
 * modes are checked against a naive DFT, against each other, against a direct circular
 * convolution, and on buffers off the SIMD alignment.
 */
#include "dsp/fft_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "dsp/aligned_buffer.h"
#include "dsp/dsp_reference.h"
#include "dsp/vector_math.h"

namespace velmora {
namespace {

// Compares the first want.size() bins of got with a double-precision reference, real and imaginary
// parts separately, using an absolute tolerance; what labels the failure.
void expect_bins_near(const complex_f32* got, const std::vector<std::complex<double>>& want,
                      double tolerance, const char* what) {
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_NEAR(got[k].real(), want[k].real(), tolerance) << what << " bin " << k;
        ASSERT_NEAR(got[k].imag(), want[k].imag(), tolerance) << what << " bin " << k;
    }
}

// Negative sizes, zero, 1 and non-powers of two such as 12 and 1000 throw in both modes.
TEST(fft_processor, refuses_sizes_that_are_not_powers_of_two) {
    for (int32_t n : {-8, 0, 1, 3, 12, 1000}) {
        EXPECT_THROW(fft_processor(n, true), std::invalid_argument) << n;
        EXPECT_THROW(fft_processor(n, false), std::invalid_argument) << n;
    }
}

// Four ones in an eight-point transform: bin 0 is their plain sum, 4, so the forward has no 1/N
// factor. Bin 4 adds them with alternating signs, giving 0. The inverse returns the zero-padded
// input, so it divides by 8.
TEST(fft_processor, small_transform_is_unscaled_forward_and_scaled_inverse) {
    fft_processor fft(8, false);
    const float ones[4] = {1, 1, 1, 1};
    aligned_c32 spectrum = make_zeroed_c32(8);
    fft.forward(ones, 4, spectrum.get(), 8);
    EXPECT_NEAR(spectrum[0].real(), 4.0f, 1e-6f);
    EXPECT_NEAR(spectrum[0].imag(), 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(spectrum[4]), 0.0f, 1e-6f);

    float back[8];
    fft.inverse(spectrum.get(), back, 8);
    const float expected[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(back[i], expected[i], 1e-6f) << i;

    // Real mode gives the same full spectrum, the upper bins the conjugates of the lower ones.
    fft_processor real_fft(8, true);
    aligned_c32 real_spectrum = make_zeroed_c32(8);
    real_fft.forward_real(ones, 4, real_spectrum.get(), 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(std::abs(real_spectrum[k] - spectrum[k]), 0.0f, 1e-6f) << k;
    }
    // Bins 5..7 must equal the conjugates of bins 3..1 exactly, with no rounding tolerance.
    for (int k = 5; k < 8; ++k) {
        EXPECT_EQ(real_spectrum[k], std::conj(real_spectrum[8 - k])) << k;
    }
}

// The second call stages four zeros over the eight ones left from the first, so the transform sees
// the stale tail. After clear_input the same call sees only zeros, and every bin is exactly 0.
// Both modes are run.
TEST(fft_processor, shorter_input_keeps_the_stale_tail_until_cleared) {
    for (bool real : {false, true}) {
        fft_processor fft(8, real);
        aligned_c32 spectrum = make_zeroed_c32(8);
        auto transform = [&](const float* src, int32_t count) {
            if (real) {
                fft.forward_real(src, count, spectrum.get(), 8);
            } else {
                fft.forward(src, count, spectrum.get(), 8);
            }
        };
        const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        const float zeros[4] = {0, 0, 0, 0};
        transform(ones, 8);
        transform(zeros, 4);
        // The transform saw {0, 0, 0, 0, 1, 1, 1, 1}.
        std::vector<std::complex<double>> stale(8, 0.0);
        for (int t = 4; t < 8; ++t) stale[t] = 1.0;
        expect_bins_near(spectrum.get(), reference::naive_dft(stale), 1e-5,
                         real ? "real" : "complex");

        fft.clear_input();
        transform(zeros, 4);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(std::abs(spectrum[k]), 0.0f) << k;
    }
}

// inverse_add adds the scaled inverse into acc, so two calls give twice the ramp.
// inverse_add_complex adds onto complex values: the real parts gain the ramp, and the imaginary
// parts stay at 1 because this real ramp's spectrum inverts to a real signal.
TEST(fft_processor, inverse_add_accumulates_and_partial_real_spectrum_writes_only_n_bins) {
    fft_processor fft(8, true);
    const float ramp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    aligned_c32 spectrum = make_zeroed_c32(8);
    fft.forward_real(ramp, 8, spectrum.get(), 8);

    float acc[8] = {};
    fft.inverse_add(spectrum.get(), acc, 8);
    fft.inverse_add(spectrum.get(), acc, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(acc[i], 2.0f * ramp[i], 1e-5f) << i;

    aligned_c32 sum = make_zeroed_c32(8);
    vector_fill_c32(sum.get(), complex_f32(1.0f, 1.0f), 8);
    fft.inverse_add_complex(spectrum.get(), sum.get(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(sum[i].real(), 1.0f + ramp[i], 1e-5f) << i;
        EXPECT_NEAR(sum[i].imag(), 1.0f, 1e-5f) << i;
    }

    // n below N: bins n.. stay untouched, both below and above N/2.
    for (int32_t n : {3, 6}) {
        aligned_c32 partial = make_zeroed_c32(8);
        vector_fill_c32(partial.get(), complex_f32(-7.0f, -7.0f), 8);
        // n = 3 lies below N/2 and n = 6 above it. In both cases only bins 0..n-1 are written, and
        // the -7 fill shows the rest untouched.
        fft.forward_real(ramp, 8, partial.get(), n);
        for (int k = 0; k < 8; ++k) {
            if (k < n) {
                EXPECT_EQ(partial[k], spectrum[k]) << n << " " << k;
            } else {
                EXPECT_EQ(partial[k], complex_f32(-7.0f, -7.0f)) << n << " " << k;
            }
        }
    }
}

TEST(fft_processor, matches_a_naive_dft_in_both_modes) {
    // Sizes 32 to 512 by doubling. The tolerance grows as 1e-5 per point: 3.2e-4 at 32 and 5.12e-3
    // at 512. forward_complex takes a full n-value complex array with no count.
    for (int32_t n = 32; n <= 512; n *= 2) {
        const auto x = reference::random_signal(n, 1234u + n);
        std::vector<std::complex<double>> xd(x.begin(), x.end());
        const auto want = reference::naive_dft(xd);
        const double tolerance = 1e-5 * n;

        fft_processor complex_fft(n, false);
        aligned_c32 spectrum = make_zeroed_c32(n);
        complex_fft.forward(x.data(), n, spectrum.get(), n);
        expect_bins_near(spectrum.get(), want, tolerance, "forward");

        fft_processor real_fft(n, true);
        real_fft.forward_real(x.data(), n, spectrum.get(), n);
        expect_bins_near(spectrum.get(), want, tolerance, "forward_real");

        // A complex input: real and imaginary parts from two signals.
        const auto y = reference::random_signal(n, 99u + n);
        aligned_c32 in = make_zeroed_c32(n);
        std::vector<std::complex<double>> zd(n);
        for (int32_t i = 0; i < n; ++i) {
            in[i] = complex_f32(x[i], y[i]);
            zd[i] = {x[i], y[i]};
        }
        complex_fft.forward_complex(in.get(), spectrum.get());
        expect_bins_near(spectrum.get(), reference::naive_dft(zd), tolerance, "forward_complex");
    }
}

// Each mode runs its own transforms (real-input ones in real mode); the operations on real signals
// give the same results in both, up to rounding.
TEST(fft_processor, both_modes_answer_the_real_signal_operations_alike) {
    // Both objects transform the same 64 samples, so their spectra can be compared bin by bin
    // within 1e-4.
    constexpr int32_t n = 64;
    const auto x = reference::random_signal(n, 31u);
    fft_processor real_fft(n, true);
    fft_processor complex_fft(n, false);
    EXPECT_TRUE(real_fft.is_real());
    EXPECT_FALSE(complex_fft.is_real());

    aligned_c32 from_real = make_zeroed_c32(n);
    aligned_c32 from_complex = make_zeroed_c32(n);
    // The real-mode object is also called through forward, not forward_real, and must agree with
    // the complex mode.
    real_fft.forward(x.data(), n, from_real.get(), n);
    complex_fft.forward(x.data(), n, from_complex.get(), n);
    for (int32_t k = 0; k < n; ++k)
        ASSERT_NEAR(std::abs(from_real[k] - from_complex[k]), 0.0f, 1e-4f) << k;

    // forward_real with n below N writes only the first n bins in either mode.
    for (fft_processor* fft : {&real_fft, &complex_fft}) {
        aligned_c32 partial = make_zeroed_c32(n);
        vector_fill_c32(partial.get(), complex_f32(-7.0f, -7.0f), n);
        // n - 5 = 59 bins are requested: bins 0..58 match the full spectrum and bins 59..63 keep
        // the -7 fill.
        fft->forward_real(x.data(), n, partial.get(), n - 5);
        for (int32_t k = 0; k < n; ++k) {
            if (k < n - 5) {
                ASSERT_NEAR(std::abs(partial[k] - from_complex[k]), 0.0f, 1e-4f)
                    << fft->is_real() << " " << k;
            } else {
                ASSERT_EQ(partial[k], complex_f32(-7.0f, -7.0f)) << fft->is_real() << " " << k;
            }
        }
    }

    // The inverses give the samples back, here of a signal the real-mode object never transformed.
    const auto y = reference::random_signal(n, 32u);
    aligned_c32 y_spectrum = make_zeroed_c32(n);
    complex_fft.forward(y.data(), n, y_spectrum.get(), n);
    // Starting from 0.5 shows that inverse_add adds to the destination rather than overwriting it.
    std::vector<float> real_back(n, 0.5f);
    std::vector<float> complex_back(n, 0.5f);
    real_fft.inverse_add(y_spectrum.get(), real_back.data(), n);
    complex_fft.inverse_add(y_spectrum.get(), complex_back.data(), n);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_NEAR(real_back[i], 0.5f + y[i], 1e-5f) << i;
        ASSERT_NEAR(complex_back[i], 0.5f + y[i], 1e-5f) << i;
    }
    // inverse with a count of n / 2 = 32 overwrites only the first 32 samples with y. The upper
    // half still holds 0.5 + y from inverse_add.
    real_fft.inverse(y_spectrum.get(), real_back.data(), n / 2);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_NEAR(real_back[i], (i < n / 2 ? 0.0f : 0.5f) + y[i], 1e-5f) << i;
}

// A spectrum from the real-mode forward_real is inverted by the complex-mode object and gives x
// back within 2e-6, so the two modes share their scaling.
TEST(fft_processor, round_trip_and_circular_convolution_at_2048) {
    constexpr int32_t n = 2048;
    const auto x = reference::random_signal(n, 7u);
    const auto h = reference::random_signal(n, 8u);
    fft_processor real_fft(n, true);
    fft_processor complex_fft(n, false);
    aligned_c32 xs = make_zeroed_c32(n);
    aligned_c32 hs = make_zeroed_c32(n);

    real_fft.forward_real(x.data(), n, xs.get(), n);
    std::vector<float> back(n);
    complex_fft.inverse(xs.get(), back.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 2e-6f) << i;

    // A short filter, zero-padded by the fresh staging area of the complex object.
    constexpr int32_t taps = 64;
    // The product of the two spectra is left in xs and then inverted. This gives the circular sum
    // over j < 64 of h[j] x[(i - j) mod n]. For example, output 0 uses x[0], then x[2047] down to
    // x[1985].
    complex_fft.forward(h.data(), taps, hs.get(), n);
    vector_mul_inplace_c32(hs.get(), xs.get(), n);
    complex_fft.inverse(xs.get(), back.data(), n);
    for (int32_t i = 0; i < n; ++i) {
        double want = 0.0;
        for (int32_t j = 0; j < taps; ++j) want += static_cast<double>(h[j]) * x[(i - j + n) % n];
        ASSERT_NEAR(back[i], want, 1e-4) << i;
    }
}

// A reference is built on 64-byte-aligned buffers. The transforms are then repeated on pointers
// into one 4n + 2 value allocation at offsets 1, n + 2 = 34 and 2n + 1 = 65. None of these is a
// multiple of 8 complex values, so none is 64-byte aligned.
TEST(fft_processor, arrays_without_simd_alignment_give_the_same_result) {
    constexpr int32_t n = 32;
    const auto x = reference::random_signal(2 * n + 1, 5u);
    fft_processor fft(n, false);
    aligned_c32 storage = make_zeroed_c32(4 * n + 2);
    aligned_c32 aligned_in = make_zeroed_c32(n);
    aligned_c32 aligned_out = make_zeroed_c32(n);
    // Consecutive samples of x become the real and imaginary parts of one complex value, using 2n
    // of the 2n + 1 samples.
    for (int32_t i = 0; i < n; ++i) aligned_in[i] = complex_f32(x[2 * i], x[2 * i + 1]);
    fft.forward_complex(aligned_in.get(), aligned_out.get());

    // One complex value (8 bytes) off the 64-byte alignment.
    complex_f32* in = storage.get() + 1;
    complex_f32* out = storage.get() + n + 2;
    // Copies the n complex values as 2n floats into the offset input.
    vector_copy_f32(reinterpret_cast<const float*>(aligned_in.get()), reinterpret_cast<float*>(in),
                    2 * n);
    fft.forward_complex(in, out);
    for (int32_t k = 0; k < n; ++k)
        EXPECT_NEAR(std::abs(out[k] - aligned_out[k]), 0.0f, 1e-5f) << k;

    // In place, unaligned.
    fft.forward_complex(in, in);
    for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(in[k] - aligned_out[k]), 0.0f, 1e-5f) << k;

    std::vector<float> back(n);
    // The inverse of the in-place spectrum yields real output, which must match the real parts of
    // aligned_in.
    fft.inverse(in, back.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], aligned_in[i].real(), 1e-5f) << i;

    complex_f32* dst = storage.get() + 2 * n + 1;
    fft.forward(x.data(), n, dst, n);
    aligned_c32 want = make_zeroed_c32(n);
    fft.forward(x.data(), n, want.get(), n);
    for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(dst[k] - want[k]), 0.0f, 1e-5f) << k;
}

}  // namespace
}  // namespace velmora
