/*
 * Turns a filter type, a gain in decibels, a frequency, a sampling rate and a q into the three
 * normalised feed-forward and feedback coefficients of a velmora_filter of length 3. The
 * constructor and every setter go through compute_coefficients. It validates with check_design
 * before changing anything, designs in float, divides by a0 and installs the result with
 * set_coefficients. The stored parameters are updated only after that has succeeded.
 */
#include "dsp/velmora_biquad.h"

#include <cmath>
#include <stdexcept>

namespace velmora {

velmora_biquad::velmora_biquad(int32_t type, float gain_db, float frequency, float sample_rate,
                               float q)
    : velmora_filter(),
      type_(type),
      gain_db_(gain_db),
      frequency_(frequency),
      sample_rate_(sample_rate),
      q_(q) {
    // The base default constructor has already allocated length 3 with zero coefficients, so the
    // count of 3 installed here fills it exactly.
    compute_coefficients(type_, gain_db_, frequency_, sample_rate_, q_);
    reset();
}

velmora_biquad::~velmora_biquad() = default;

void velmora_biquad::check_design(int32_t type, float gain_db, float frequency, float sample_rate,
                                  float q) {
    if (type < low_pass || type > high_shelf) {
        throw std::invalid_argument("velmora_biquad: filter type must be 0 to 6");
    }
    // Negated comparisons such as !(sample_rate > 0.0f) also reject NaN, which fails every
    // comparison.
    if (!std::isfinite(gain_db) || !std::isfinite(sample_rate) || !(sample_rate > 0.0f)) {
        throw std::invalid_argument(
            "velmora_biquad: gain and sampling rate must be finite, rate > 0");
    }
    // A NaN frequency fails both tests, and an infinite one fails the upper bound against a finite
    // rate.
    if (!(frequency > 0.0f) || !(frequency < 0.5f * sample_rate)) {
        throw std::invalid_argument(
            "velmora_biquad: frequency must lie between 0 and half the rate");
    }
    // The shelves (5 and 6) skip this test because their alpha is 0 and q is never read.
    if (type <= peaking && (!std::isfinite(q) || !(q > 0.0f))) {
        throw std::invalid_argument("velmora_biquad: q must be positive");
    }
}

void velmora_biquad::compute_coefficients(int32_t type, float gain_db, float frequency,
                                          float sample_rate, float q) {
    check_design(type, gain_db, frequency, sample_rate, q);
    // A is the square root of the linear gain: 6 dB gives 10^(6/40) ≈ 1.413. 0 dB gives A = 1,
    // which makes the peaking and shelf numerators equal their denominators, a pass-through.
    const float A = static_cast<float>(std::pow(10.0, static_cast<double>(gain_db / 40.0f)));
    // Example: 1000 Hz at 48000 Hz gives w0 ≈ 0.1309 rad, s ≈ 0.1305, and with q = 0.7071 alpha ≈
    // 0.0923. The frequency check keeps w0 in (0, pi), so s is always positive.
    const float w0 = 6.2831855f * frequency / sample_rate;
    const float s = static_cast<float>(std::sin(static_cast<double>(w0)));
    const float c = static_cast<float>(std::cos(static_cast<double>(w0)));
    // The shelves ignore q; with slope 1 the cookbook's 2*sqrt(A)*alpha is k*s.
    const float alpha = type <= peaking ? s / (2.0f * q) : 0.0f;
    // With A ≈ 1.413, k = sqrt(2.826) ≈ 1.681.
    const float k = static_cast<float>(std::sqrt(static_cast<double>(2.0f * A)));

    float b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
        case low_pass:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case high_pass:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case band_pass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case notch:
            b0 = 1;
            b1 = -2 * c;
            b2 = 1;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case peaking:
            b0 = 1 + alpha * A;
            b1 = -2 * c;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * c;
            a2 = 1 - alpha / A;
            break;
        case low_shelf:
            b0 = A * ((A + 1) - (A - 1) * c + k * s);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - k * s);
            a0 = (A + 1) + (A - 1) * c + k * s;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - k * s;
            break;
        case high_shelf:
            b0 = A * ((A + 1) + (A - 1) * c + k * s);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - k * s);
            a0 = (A + 1) - (A - 1) * c + k * s;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - k * s;
            break;
    }
    // Dividing by a0 makes a[0] equal to 1, the value velmora_filter assumes without reading. a0
    // is positive for every accepted design: 1 + alpha or 1 + alpha / A with alpha > 0, and for
    // the shelves (A + 1) ± (A - 1) * c is at least 2 * min(A, 1) because |c| < 1, plus k * s > 0.
    const float a[3] = {1.0f, a1 / a0, a2 / a0};
    const float b[3] = {b0 / a0, b1 / a0, b2 / a0};
    set_coefficients(3, a, b);
}

// Designing before assigning means a refused type throws while type_ and the coefficients still
// hold the previous design. The other three setters keep the same order.
void velmora_biquad::set_type(int32_t type) {
    compute_coefficients(type, gain_db_, frequency_, sample_rate_, q_);
    type_ = type;
}

void velmora_biquad::set_gain(float gain_db) {
    compute_coefficients(type_, gain_db, frequency_, sample_rate_, q_);
    gain_db_ = gain_db;
}

void velmora_biquad::set_frequency(float frequency) {
    compute_coefficients(type_, gain_db_, frequency, sample_rate_, q_);
    frequency_ = frequency;
}

void velmora_biquad::set_q(float q) {
    compute_coefficients(type_, gain_db_, frequency_, sample_rate_, q);
    q_ = q;
}

}  // namespace velmora
