#include "rigid_sphere.h"

#include <cmath>

#include "fft.h"

namespace velmora::acoustics {

std::complex<double> sphere_transfer(const sphere_head& head, double frequency_hz,
                                     double cos_incidence, double range_m) {
    if (frequency_hz <= 0.0) {
        return 1.0;
    }
    const double mu = 2.0 * M_PI * frequency_hz * head.radius_m / head.speed_of_sound_m_s;
    const double rho = range_m / head.radius_m;
    const double x_ear = mu;
    const double x_source = mu * rho;
    const std::complex<double> i(0.0, 1.0);

    // h_0 and h_1 of the first kind; higher orders by h_{m+1} = (2m+1)/x h_m - h_{m-1}, which is
    // stable upward for Hankel functions. h'_m = h_{m-1} - (m+1)/x h_m.
    auto h0 = [&](double x) { return -i * std::exp(i * x) / x; };
    auto h1 = [&](double x) { return -std::exp(i * x) * (x + i) / (x * x); };
    std::complex<double> hs_prev = h0(x_source), hs = h1(x_source);
    std::complex<double> he_prev = h0(x_ear), he = h1(x_ear);
    double p_prev = 1.0, p = cos_incidence;

    std::complex<double> sum = hs_prev / (-he);  // m = 0, h'_0 = -h_1
    const int max_order = static_cast<int>(x_ear) + 120;
    for (int m = 1; m < max_order; ++m) {
        const std::complex<double> derivative = he_prev - (m + 1.0) / x_ear * he;
        const std::complex<double> term = (2.0 * m + 1.0) * p * hs / derivative;
        sum += term;
        if (m > x_ear + 10 && std::norm(term) < 1e-26 * std::norm(sum)) {
            break;
        }
        if (std::fabs(he.real()) + std::fabs(he.imag()) > 1e250 ||
            std::fabs(hs.real()) + std::fabs(hs.imag()) > 1e250) {
            break;  // further terms are far below double precision
        }
        const std::complex<double> hs_next = (2.0 * m + 1.0) / x_source * hs - hs_prev;
        const std::complex<double> he_next = (2.0 * m + 1.0) / x_ear * he - he_prev;
        hs_prev = hs;
        hs = hs_next;
        he_prev = he;
        he = he_next;
        const double p_next = ((2.0 * m + 1.0) * cos_incidence * p - m * p_prev) / (m + 1.0);
        p_prev = p;
        p = p_next;
    }
    const std::complex<double> physics = -(rho / mu) * std::exp(-i * x_source) * sum;
    // The series assumes time dependence e^{-i omega t}; the conjugate is the same response in
    // the e^{+i omega t} convention of the FFT used here.
    return std::conj(physics);
}

double cos_incidence(const sphere_head& head, double azimuth_deg, double elevation_deg,
                     int ear_sign) {
    const double deg = M_PI / 180.0;
    const double az = azimuth_deg * deg;
    const double el = elevation_deg * deg;
    const double ear = ear_sign * head.ear_azimuth_deg * deg;
    // Unit vectors with x ahead, y to the right, z up.
    const double sx = std::cos(el) * std::cos(az), sy = std::cos(el) * std::sin(az);
    return sx * std::cos(ear) + sy * std::sin(ear);
}

std::vector<double> sphere_impulse_response(const sphere_head& head, double cos_incidence,
                                            double range_m, int n, double rate_hz,
                                            double bulk_delay) {
    complex_vector half(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        const double f = rate_hz * k / n;
        const double relative = f / (rate_hz / 2.0);
        // A raised-cosine taper from 0.6 to 1.0 of Nyquist (like the roll-off of measured sets)
        // keeps the sharp near-ear responses free of band-edge ringing before their onset.
        const double taper =
            relative <= 0.6 ? 1.0 : 0.5 * (1.0 + std::cos(M_PI * (relative - 0.6) / 0.4));
        const std::complex<double> delay =
            std::polar(1.0, -2.0 * M_PI * k * bulk_delay / static_cast<double>(n));
        half[static_cast<std::size_t>(k)] =
            taper * delay * sphere_transfer(head, f, cos_incidence, range_m);
    }
    return real_from_half_spectrum(half, n);
}

}  // namespace velmora::acoustics
