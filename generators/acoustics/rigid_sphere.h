// Sound pressure on a rigid sphere (the spherical head model) from a point source, by the
// classical series solution (Rayleigh; Duda and Martens, "Range dependence of the response of
// a spherical head model", J. Acoust. Soc. Am. 104(5), 1998):
//   H(rho, mu, theta) = -(rho / mu) e^{-i mu rho} sum_m (2m + 1) P_m(cos theta) h_m(mu rho) /
//   h'_m(mu)
// with mu = 2 pi f a / c, rho = r / a, theta the angle between the source and the ear as seen from
// the centre, and h_m the spherical Hankel function of the first kind. H is the pressure at the
// ear relative to the free-field pressure at the centre of the (absent) head.
#pragma once

#include <complex>
#include <vector>

namespace velmora::acoustics {

struct sphere_head {
    double radius_m = 0.0875;  // a typical adult head (Algazi et al. 2001: 8.7 cm)
    double ear_azimuth_deg =
        100.0;  // ears 10 degrees behind the interaural axis (Brown and Duda 1998)
    double speed_of_sound_m_s = 343.0;
};

// The transfer function in signal-processing convention: a delay tau is e^{-i 2 pi f tau}.
std::complex<double> sphere_transfer(const sphere_head& head, double frequency_hz,
                                     double cos_incidence, double range_m);

// Cosine of the angle between a source direction and an ear. Azimuth in degrees clockwise from
// straight ahead (90 = right), elevation in degrees up; ear_sign -1 for the left ear, +1 for the
// right ear (both on the horizontal plane through the centre).
double cos_incidence(const sphere_head& head, double azimuth_deg, double elevation_deg,
                     int ear_sign);

// Impulse response of length n at rate_hz, delayed by bulk_delay samples (so that the early ear
// of a near source stays causal), gently band-limited above 0.6 of the Nyquist frequency.
std::vector<double> sphere_impulse_response(const sphere_head& head, double cos_incidence,
                                            double range_m, int n, double rate_hz,
                                            double bulk_delay);

}  // namespace velmora::acoustics
