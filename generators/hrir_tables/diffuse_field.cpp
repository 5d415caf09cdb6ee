#include "diffuse_field.h"

#include <algorithm>
#include <cmath>

#include "spectral_shaping.h"

namespace velmora::hrir {
namespace {

using acoustics::minimum_phase;
using acoustics::power_spectrum;
using acoustics::smoothed;

constexpr int design_grid = 8192;  // 5.9 Hz at 48 kHz

double to_db(double power) { return 10.0 * std::log10(power); }

}  // namespace

double band_power(const std::vector<double>& response, double low_hz, double high_hz, int grid) {
    const auto p = power_spectrum(response, grid);
    double sum = 0.0;
    int bins = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * rate_hz / grid;
        if (f >= low_hz && f < high_hz) {
            sum += p[k];
            ++bins;
        }
    }
    return bins > 0 ? sum / bins : 0.0;
}

diffuse_field_equaliser design_diffuse_field_equaliser(const head_bank& bank,
                                                       const diffuse_field_settings& settings) {
    diffuse_field_equaliser out;
    out.grid = design_grid;
    const std::size_t bins = design_grid / 2 + 1;
    // Every response stands for the solid angle around it: its ring's zone between the
    // elevations halfway to the neighbouring rings, shared equally by the ring's azimuths.
    const auto& rings = bank.rings();
    std::vector<double> average(bins, 0.0);
    double total_weight = 0.0;
    constexpr double deg = M_PI / 180.0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const double el = rings[r].elevation_deg;
        const double lower = r == 0 ? -90.0 : 0.5 * (rings[r - 1].elevation_deg + el);
        const double upper = r + 1 == rings.size() ? 90.0 : 0.5 * (el + rings[r + 1].elevation_deg);
        const double weight = (std::sin(upper * deg) - std::sin(lower * deg)) /
                              static_cast<double>(rings[r].responses.size());
        for (const head_response& response : rings[r].responses) {
            for (const ear_response& ear : response.ear) {
                const auto p = power_spectrum(ear.shape, design_grid);
                for (std::size_t k = 0; k < bins; ++k) average[k] += weight * p[k];
                total_weight += weight;
            }
        }
    }
    for (double& v : average) v /= total_weight;
    const auto smooth = smoothed(average, settings.smoothing_octaves);
    out.average_db.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) out.average_db[k] = to_db(smooth[k]);

    // The frontal response, both ears in power, smoothed alike; the target blends it in, in dB.
    std::vector<double> frontal(bins, 0.0);
    for (const ear_response& ear : bank.at(0.0, 0.0).ear) {
        const auto p = power_spectrum(ear.shape, design_grid);
        for (std::size_t k = 0; k < bins; ++k) frontal[k] += 0.5 * p[k];
    }
    const auto frontal_smooth = smoothed(frontal, settings.smoothing_octaves);
    out.frontal_db.resize(bins);
    out.target_db.resize(bins);
    const double w = settings.frontal_weight;
    for (std::size_t k = 0; k < bins; ++k) {
        out.frontal_db[k] = to_db(frontal_smooth[k]);
        out.target_db[k] = (1.0 - w) * out.average_db[k] + w * out.frontal_db[k];
    }

    // The inverse, held at its edge values outside the trusted band and referred to the
    // target's mean level in dB over 250 Hz - 4 kHz (a mean of levels, which the ear canal's
    // resonance does not dominate); boosts above that level are bounded.
    const double bin_hz = rate_hz / design_grid;
    const auto bin_of = [&](double f) { return static_cast<std::size_t>(std::lround(f / bin_hz)); };
    const std::size_t low = bin_of(settings.low_hz), high = bin_of(settings.high_hz);
    double reference_db = 0.0;
    for (std::size_t k = bin_of(250.0); k <= bin_of(4000.0); ++k) reference_db += out.target_db[k];
    reference_db /= static_cast<double>(bin_of(4000.0) - bin_of(250.0) + 1);
    std::vector<double> inverse_db(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t at = std::clamp(k, low, high);
        inverse_db[k] = std::min(reference_db - out.target_db[at], settings.max_boost_db);
    }
    out.filter = minimum_phase(inverse_db, settings.filter_taps);
    const auto realised = power_spectrum(out.filter, design_grid);
    out.response_db.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) out.response_db[k] = to_db(realised[k]);
    return out;
}

head_bank equalised(const head_bank& bank, const std::vector<double>& filter) {
    std::vector<ring> rings = bank.rings();
    for (ring& r : rings) {
        for (head_response& response : r.responses) {
            for (ear_response& ear : response.ear)
                ear.shape = acoustics::convolved(ear.shape, filter);
        }
    }
    return head_bank(std::move(rings));
}

}  // namespace velmora::hrir
