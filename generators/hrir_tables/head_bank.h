// Head-related responses over the whole sphere, kept onset-aligned: every ear response is a
// shape whose onset sits at a fixed tap plus the onset time it had in the measurement. Blending
// neighbours blends shapes and onset times apart, so interpolated responses keep one clean
// onset at the interpolated time instead of the double onset of a plain weighted sum.
#pragma once

#include <array>
#include <vector>

#include "band_limited.h"

namespace velmora::hrir {

inline constexpr double rate_hz = 48000.0;
inline constexpr int shape_taps = 512;         // aligned shape length at 48 kHz (before equalising)
inline constexpr int reflection_taps = 512;    // shorter shapes for room reflections
inline constexpr double shape_onset_tap = 24;  // where every aligned shape's onset sits

struct ear_response {
    std::vector<double> shape;  // onset at shape_onset_tap
    double onset = 0.0;         // onset in the common time base of the set, taps at 48 kHz
};

struct head_response {
    std::array<ear_response, 2> ear;  // 0 left, 1 right
};

// One elevation of the set: responses at increasing azimuth (degrees clockwise, 90 = right).
struct ring {
    double elevation_deg = 0.0;
    std::vector<double> azimuth_deg;
    std::vector<head_response> responses;
};

class head_bank {
public:
    // rings sorted by elevation, covering -90 to +90 (single-entry rings at the poles).
    explicit head_bank(std::vector<ring> rings);

    // The response at any direction: bilinear in the two neighbouring rings and, within each,
    // the two neighbouring azimuths; shapes cut to taps (0: the whole shape) with a short
    // fade-out when cut.
    head_response at(double azimuth_deg, double elevation_deg, int taps = 0) const;

    // Length of every shape of the bank.
    int shape_length() const;

    const std::vector<ring>& rings() const { return rings_; }

private:
    head_response ring_at(const ring& r, double azimuth_deg, int taps) const;
    std::vector<ring> rings_;
};

// Weighted sum of aligned responses: shapes and onsets blended apart.
head_response blend(const std::vector<std::pair<double, const head_response*>>& parts, int taps);

// Raised-cosine fade over the last `taps` values of x, so a cut-off response does not click.
void fade_out(std::vector<double>& x, int taps);

// Aligns a raw ear response: finds its onset and shifts it to shape_onset_tap.
ear_response align(const std::vector<double>& response,
                   const acoustics::band_limited_kernel& kernel);

}  // namespace velmora::hrir
