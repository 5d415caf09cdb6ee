/*
 * Tests a general direct-form filter and a biquad that designs its own coefficients. The
 * direct-form checks trace impulse responses of hand-written coefficient sets and show that the
 * output history persists across process calls until reset. The biquad checks rebuild the
 * frequency response from the stored a and b arrays and compare each design's level at its design
 * frequency. They also run a sine through a low-pass and confirm that invalid designs throw and
 * leave the filter as it was.
 */
#include "dsp/velmora_filter.h"
#include "dsp/velmora_biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

using fvec = std::vector<float>;

// The unit impulse is filtered in place, so the returned vector is the first n samples of the
// impulse response, added to whatever the filter's history still holds.
fvec impulse_response(velmora_filter& f, int32_t n) {
    fvec x(n, 0.0f);
    x[0] = 1.0f;
    f.process(x.data(), x.data(), n);  // in place
    return x;
}

TEST(velmora_filter, direct_form_impulse_responses) {
    // y[n] = 0.5 x[n] + 0.5 x[n-1], so the impulse gives 0.5, 0.5 and then zeros.
    const float avg_a[2] = {1.0f, 0.0f}, avg_b[2] = {0.5f, 0.5f};
    velmora_filter average(2, avg_a, avg_b);
    EXPECT_EQ(impulse_response(average, 4), (fvec{0.5f, 0.5f, 0.0f, 0.0f}));

    const float pole_b[2] = {1.0f, 0.0f};
    for (float a0 : {1.0f, 7.0f}) {  // a[0] is never read
        const float pole_a[2] = {a0, -0.5f};
        velmora_filter pole(2, pole_a, pole_b);
        // The denominator is 1 + a1 z^-1, so a1 = -0.5 gives y[n] = x[n] + 0.5 y[n-1]: 1, 0.5,
        // 0.25, 0.125.
        EXPECT_EQ(impulse_response(pole, 4), (fvec{1.0f, 0.5f, 0.25f, 0.125f})) << a0;
    }

    // The histories carry across calls until reset.
    const float pole_a[2] = {1.0f, -0.5f};
    velmora_filter pole(2, pole_a, pole_b);
    fvec x = {1.0f, 0.0f};
    pole.process(x.data(), x.data(), 2);
    fvec y = {0.0f, 0.0f};
    pole.process(y.data(), y.data(), 2);
    // The first call leaves the output 0.5 in the history, so the silent block continues the decay
    // at 0.25 and 0.125.
    EXPECT_EQ(y, (fvec{0.25f, 0.125f}));
    pole.reset();
    y = {0.0f, 0.0f};
    pole.process(y.data(), y.data(), 2);
    EXPECT_EQ(y, (fvec{0.0f, 0.0f}));
}

TEST(velmora_filter, refuses_bad_lengths_and_coefficient_counts) {
    const float c[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_THROW(velmora_filter(0, c, c), std::invalid_argument);
    EXPECT_THROW(velmora_filter(2, nullptr, c), std::invalid_argument);
    velmora_filter f(2, c, c);
    // Passing 3 to a filter built with length 2 is refused, and neither failed call changes the
    // length.
    EXPECT_THROW(f.set_coefficients(3, c, c), std::invalid_argument);
    EXPECT_THROW(f.set_coefficients(-1, c, c), std::invalid_argument);
    EXPECT_EQ(f.get_length(), 2);
    // A default-constructed filter is expected to have length 3 and a zero b[0].
    velmora_filter zero;
    EXPECT_EQ(zero.get_length(), 3);
    EXPECT_EQ(zero.get_b_coefficients()[0], 0.0f);
}

// Evaluates (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) in double, in Horner form, at z^-1
// = e^(-j2πf/rate). It reads three coefficients and takes a[0] as 1, so it only fits second-order
// filters. At f = 0, z^-1 = 1 and H = (b0+b1+b2)/(1+a1+a2).
std::complex<double> response_at(const velmora_filter& f, double frequency, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    const float* a = f.get_a_coefficients();
    const float* b = f.get_b_coefficients();
    const std::complex<double> num =
        static_cast<double>(b[0]) +
        z1 * (static_cast<double>(b[1]) + z1 * static_cast<double>(b[2]));
    const std::complex<double> den =
        1.0 + z1 * (static_cast<double>(a[1]) + z1 * static_cast<double>(a[2]));
    return num / den;
}

// For example, a magnitude of 1/sqrt(2) gives -3.0103 dB.
double db(double x) { return 20.0 * std::log10(x); }

TEST(velmora_biquad, cookbook_designs_meet_their_design_frequencies) {
    constexpr float rate = 48000.0f;
    constexpr float f0 = 1000.0f;
    constexpr float q = 0.70710677f;
    const struct {
        int32_t type;
        float gain_db;
        double frequency;
        double want_db;
    } cases[] = {
        {velmora_biquad::low_pass, 0.0f, 0.0, 0.0},     // unit gain at DC
        {velmora_biquad::low_pass, 0.0f, f0, -3.0103},  // -3 dB at f0 for q = 1/sqrt(2)
        {velmora_biquad::high_pass, 0.0f, f0, -3.0103},
        {velmora_biquad::high_pass, 0.0f, 24000.0, 0.0},  // unit gain at Nyquist
        {velmora_biquad::band_pass, 0.0f, f0, 0.0},       // 0 dB peak
        {velmora_biquad::peaking, 6.0f, f0, 6.0},
        {velmora_biquad::peaking, -9.0f, f0, -9.0},
        {velmora_biquad::low_shelf, 6.0f, 0.0, 6.0},
        {velmora_biquad::low_shelf, 6.0f, f0, 3.0},  // half the gain at the corner
        {velmora_biquad::high_shelf, -6.0f, 24000.0, -6.0},
        {velmora_biquad::high_shelf, -6.0f, f0, -3.0},
    };
    for (const auto& c : cases) {
        // Each case designs at 1 kHz and 48 kHz with q = 1/sqrt(2) and must land within 0.01 dB of
        // the wanted level.
        velmora_biquad bq(c.type, c.gain_db, f0, rate, q);
        EXPECT_NEAR(db(std::abs(response_at(bq, c.frequency, rate))), c.want_db, 0.01)
            << "type " << c.type << " at " << c.frequency << " Hz";
    }
    velmora_biquad notch(velmora_biquad::notch, 0.0f, f0, rate, q);
    // A magnitude below 1e-3 is under -60 dB at the notch frequency.
    EXPECT_LT(std::abs(response_at(notch, f0, rate)), 1e-3);

    // Peaking with 0 dB is a pass-through: b = a.
    velmora_biquad flat(velmora_biquad::peaking, 0.0f, f0, rate, q);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(flat.get_a_coefficients()[j], flat.get_b_coefficients()[j]);
}

TEST(velmora_biquad, filtering_a_sine_follows_the_design) {
    // A 1 kHz sine through a -3 dB low-pass at 1 kHz, measured after the transient.
    velmora_biquad lp(velmora_biquad::low_pass, 0.0f, 1000.0f, 48000.0f, 0.70710677f);
    // 4800 samples are 0.1 s, or 100 cycles of 48 samples each.
    fvec x(4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    lp.process(x.data(), x.data(), static_cast<int32_t>(x.size()));
    float peak = 0.0f;
    // Only samples 2400 to 4799 are scanned for the peak.
    for (size_t i = 2400; i < x.size(); ++i) peak = std::max(peak, std::abs(x[i]));
    EXPECT_NEAR(db(peak), -3.0103, 0.01);
}

TEST(velmora_biquad, refuses_invalid_designs_and_setters_leave_the_filter_unchanged) {
    const struct {
        int32_t type;
        float frequency, rate, q;
    } bad[] = {
        {-1, 1000, 48000, 1}, {7, 1000, 48000, 1},   {0, 1000, 48000, 0},
        {4, 1000, 48000, -1}, {2, 1000, 48000, NAN}, {0, 0, 48000, 1},
        {0, 24000, 48000, 1}, {0, 1000, 0, 1},       {3, -5, 48000, 1},
    };
    // The rejected designs are types -1 and 7, a q of zero, negative or NaN, a frequency of zero,
    // at Nyquist (24000 of 48000) or negative, and a rate of zero.
    for (const auto& b : bad) {
        EXPECT_THROW(velmora_biquad(b.type, 0.0f, b.frequency, b.rate, b.q), std::invalid_argument)
            << b.type << " " << b.frequency << " " << b.rate << " " << b.q;
    }
    // The shelves do not use q.
    EXPECT_NO_THROW(velmora_biquad(velmora_biquad::low_shelf, 3.0f, 1000.0f, 48000.0f, 0.0f));

    velmora_biquad bq(velmora_biquad::peaking, 3.0f, 1000.0f, 48000.0f, 1.0f);
    // Copies of the coefficients are taken so the failed setters below can be shown to leave them
    // unchanged.
    const fvec a(bq.get_a_coefficients(), bq.get_a_coefficients() + 3);
    const fvec b(bq.get_b_coefficients(), bq.get_b_coefficients() + 3);
    EXPECT_THROW(bq.set_type(9), std::invalid_argument);
    EXPECT_THROW(bq.set_q(0.0f), std::invalid_argument);
    EXPECT_THROW(bq.set_frequency(30000.0f), std::invalid_argument);
    EXPECT_EQ(bq.get_type(), velmora_biquad::peaking);
    EXPECT_EQ(bq.get_q(), 1.0f);
    EXPECT_EQ(bq.get_frequency(), 1000.0f);
    EXPECT_EQ(fvec(bq.get_a_coefficients(), bq.get_a_coefficients() + 3), a);
    EXPECT_EQ(fvec(bq.get_b_coefficients(), bq.get_b_coefficients() + 3), b);

    // A valid setter redesigns from all stored values.
    bq.set_gain(0.0f);
    // A peaking design at 0 dB gain makes b equal a exactly.
    EXPECT_EQ(bq.get_gain(), 0.0f);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(bq.get_a_coefficients()[j], bq.get_b_coefficients()[j]);
}

}  // namespace
}  // namespace velmora
