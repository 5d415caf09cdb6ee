/*
 * Interpolates head responses for any direction. at() picks the two elevation rings around the
 * direction, ring_at() the two azimuths around it on each ring, and blend() mixes their shapes and
 * onsets linearly. align() turns a measurement into a fixed-length shape with its onset moved to
 * shape_onset_tap.
 */
#include "head_bank.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "onset.h"

namespace velmora::hrir {

// Weights are used as given, without normalising; each part must hold at least taps samples.
head_response blend(const std::vector<std::pair<double, const head_response*>>& parts, int taps) {
    head_response out;
    for (int e = 0; e < 2; ++e) {
        out.ear[e].shape.assign(static_cast<std::size_t>(taps), 0.0);
        for (const auto& [weight, response] : parts) {
            const auto& source = response->ear[e];
            for (int i = 0; i < taps; ++i) {
                out.ear[e].shape[static_cast<std::size_t>(i)] +=
                    weight * source.shape[static_cast<std::size_t>(i)];
            }
            out.ear[e].onset += weight * source.onset;
        }
    }
    return out;
}

void fade_out(std::vector<double>& x, int taps) {
    const std::size_t size = x.size();
    for (int i = 0; i < taps; ++i) {
        // This is half a raised cosine with the final sample weighted least: with taps = 4, that
        // sample is scaled by about 0.038. x must hold at least taps samples.
        x[size - 1 - static_cast<std::size_t>(i)] *= 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / taps);
    }
}

ear_response align(const std::vector<double>& response,
                   const acoustics::band_limited_kernel& kernel) {
    ear_response out;
    out.onset = acoustics::onset_position(response);
    out.shape.assign(shape_taps, 0.0);
    // The shift of shape_onset_tap minus the onset puts every shape's onset on the same tap.
    kernel.add_shifted(response.data(), static_cast<int>(response.size()),
                       shape_onset_tap - out.onset, 1.0, out.shape.data(), shape_taps);
    fade_out(out.shape, shape_taps / 8);  // the cut-off end of the measurement
    return out;
}

head_bank::head_bank(std::vector<ring> rings) : rings_(std::move(rings)) {
    if (rings_.size() < 2 || rings_.front().elevation_deg != -90.0 ||
        rings_.back().elevation_deg != 90.0) {
        throw std::invalid_argument("head_bank needs rings from -90 to +90 degrees");
    }
}

head_response head_bank::ring_at(const ring& r, double azimuth_deg, int taps) const {
    const std::size_t count = r.azimuth_deg.size();
    if (count == 1) {
        return blend({{1.0, &r.responses[0]}}, taps);
    }
    // Wraps the azimuth into [0, 360); for example, -30 becomes 330.
    double az = std::fmod(azimuth_deg, 360.0);
    if (az < 0.0) {
        az += 360.0;
    }
    // The last azimuth below or at az, and the next one around the circle.
    std::size_t lo = count - 1;
    // Assumes ascending azimuths. When az lies below all of them, lo stays at the last entry and
    // interpolation runs across 360.
    for (std::size_t i = 0; i < count; ++i) {
        if (r.azimuth_deg[i] <= az) {
            lo = i;
        }
    }
    const std::size_t hi = (lo + 1) % count;
    double span = r.azimuth_deg[hi] - r.azimuth_deg[lo];
    double offset = az - r.azimuth_deg[lo];
    // For azimuths 350 and 0 with az = 355, span is 10, offset 5 and w 0.5.
    if (span <= 0.0) {
        span += 360.0;
    }
    if (offset < 0.0) {
        offset += 360.0;
    }
    const double w = offset / span;
    if (w < 1e-9) {
        return blend({{1.0, &r.responses[lo]}}, taps);
    }
    return blend({{1.0 - w, &r.responses[lo]}, {w, &r.responses[hi]}}, taps);
}

int head_bank::shape_length() const {
    return static_cast<int>(rings_.front().responses.front().ear[0].shape.size());
}

head_response head_bank::at(double azimuth_deg, double elevation_deg, int taps) const {
    const int whole = shape_length();
    if (taps <= 0 || taps > whole) taps = whole;
    const double el = std::clamp(elevation_deg, -90.0, 90.0);
    std::size_t upper = 1;
    // Stops at the first ring at or above el without passing the last one, so rings a and b
    // bracket el.
    while (upper + 1 < rings_.size() && rings_[upper].elevation_deg < el) {
        ++upper;
    }
    const ring& a = rings_[upper - 1];
    const ring& b = rings_[upper];
    const double w = (el - a.elevation_deg) / (b.elevation_deg - a.elevation_deg);
    head_response out;
    if (w < 1e-9) {
        out = ring_at(a, azimuth_deg, taps);
    } else if (w > 1.0 - 1e-9) {
        out = ring_at(b, azimuth_deg, taps);
    } else {
        const head_response low = ring_at(a, azimuth_deg, taps);
        const head_response high = ring_at(b, azimuth_deg, taps);
        out = blend({{1.0 - w, &low}, {w, &high}}, taps);
    }
    // A shortened shape ends in a fade over its last fifth, not in a step.
    if (taps < whole) {
        for (auto& ear : out.ear) fade_out(ear.shape, taps / 5);
    }
    return out;
}

}  // namespace velmora::hrir
