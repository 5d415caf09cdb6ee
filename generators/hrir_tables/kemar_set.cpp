/*
 * Reads a SOFA head-response set with libmysofa, resamples every ear response to 48 kHz,
 * onset-aligns it and groups the measurements into rings by elevation, each sorted by azimuth. It
 * then models the lowest measured ring with the rigid sphere and compares the two to get one
 * broadband gain, one mean onset offset and one minimum-phase colouring filter. These are applied
 * to modelled rings at -90 and -60 degrees, which are placed in front of the measured rings. The
 * caller's model_match record is filled along the way for reporting.
 */
#include "kemar_set.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "onset.h"
#include "spectral_shaping.h"

namespace velmora::hrir {
namespace {

// Kernel for the 44.1 -> 48 kHz conversion and the onset alignment: 64 taps, flat to about
// 20 kHz, about 80 dB of stopband.
const acoustics::band_limited_kernel& interpolation_kernel() {
    // A function-local static is built once, on first use, and then shared by every resample and
    // align call in this file, so measured and modelled responses get one onset definition.
    static const acoustics::band_limited_kernel kernel(32, 0.95, 8.0);
    return kernel;
}

// Lets unique_ptr free the libmysofa structure on every exit path, including the throws that
// follow the load.
struct sofa_deleter {
    void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

// Ear 0 is evaluated with side -1 and ear 1 with +1. Each 1024-tap sphere response is aligned with
// the same kernel as the measurements, so model onsets and measured onsets are comparable.
head_response model_response(const acoustics::sphere_head& head, double azimuth_deg,
                             double elevation_deg, double range_m) {
    head_response out;
    for (int e = 0; e < 2; ++e) {
        const double c =
            acoustics::cos_incidence(head, azimuth_deg, elevation_deg, e == 0 ? -1 : 1);
        const auto response =
            acoustics::sphere_impulse_response(head, c, range_m, 1024, rate_hz, 128.0);
        out.ear[e] = align(response, interpolation_kernel());
    }
    return out;
}

// Responses follow the order of the azimuths passed in, so a ring is sorted only if its caller
// passes sorted azimuths.
ring model_ring(const acoustics::sphere_head& head, double elevation_deg,
                const std::vector<double>& azimuths, double range_m) {
    ring r;
    r.elevation_deg = elevation_deg;
    r.azimuth_deg = azimuths;
    for (double az : azimuths) {
        r.responses.push_back(model_response(head, az, elevation_deg, range_m));
    }
    return r;
}

// The model has neither the measurement chain's weak low end nor the ear canal's resonance,
// which every measured response carries. The smoothed ratio of the measured ring's power average
// (both ears) to the model's on the same directions, as a minimum-phase filter, gives the modelled
// rings that common colouring, so that they join the measured ones in timbre and the set's
// diffuse-field average holds one colouring.
std::vector<double> spectral_match(const ring& measured, const ring& model, double model_gain) {
    constexpr int grid = 8192;
    constexpr double low_hz = 50.0, high_hz = 20000.0;  // held outside
    constexpr double limit_db = 20.0;
    std::vector<double> measured_power(grid / 2 + 1, 0.0), model_power(grid / 2 + 1, 0.0);
    // Index i pairs the two rings, so the model ring must hold the same directions in the same
    // order; model_ring built from measured.azimuth_deg provides this.
    for (std::size_t i = 0; i < measured.responses.size(); ++i) {
        for (int e = 0; e < 2; ++e) {
            const auto m = acoustics::power_spectrum(measured.responses[i].ear[e].shape, grid);
            const auto s = acoustics::power_spectrum(model.responses[i].ear[e].shape, grid);
            for (std::size_t k = 0; k < m.size(); ++k) {
                measured_power[k] += m[k];
                // The model power is scaled by gain squared, so the ratio keeps only the colouring
                // left after the broadband level match.
                model_power[k] += model_gain * model_gain * s[k];
            }
        }
    }
    const auto measured_smooth = acoustics::smoothed(measured_power, 1.0 / 3.0);
    const auto model_smooth = acoustics::smoothed(model_power, 1.0 / 3.0);
    // With grid 8192 at 48 kHz: 50 Hz maps to bin round(8.53) = 9 and 20 kHz to bin round(3413.3)
    // = 3413.
    const auto bin_of = [](double f) {
        return static_cast<std::size_t>(std::lround(f * grid / rate_hz));
    };
    std::vector<double> ratio_db(measured_smooth.size());
    for (std::size_t k = 0; k < ratio_db.size(); ++k) {
        // Bins below 9 reuse the ratio at bin 9, and bins above 3413 reuse the ratio at bin 3413,
        // so the correction is flat at both ends.
        const std::size_t at = std::clamp(k, bin_of(low_hz), bin_of(high_hz));
        // A 30 dB ratio becomes 20 and a -25 dB ratio becomes -20. A zero model power gives an
        // infinite log, which is also held at 20.
        ratio_db[k] = std::clamp(10.0 * std::log10(measured_smooth[at] / model_smooth[at]),
                                 -limit_db, limit_db);
    }
    return acoustics::minimum_phase(ratio_db, shape_taps);
}

}  // namespace

head_bank load_head_bank(const std::string& sofa_path, const acoustics::sphere_head& head,
                         double model_range_m, model_match& match) {
    int error = 0;
    std::unique_ptr<MYSOFA_HRTF, sofa_deleter> sofa(mysofa_load(sofa_path.c_str(), &error));
    if (!sofa || error != MYSOFA_OK) {
        throw std::runtime_error("cannot read SOFA file " + sofa_path + " (libmysofa error " +
                                 std::to_string(error) + ")");
    }
    // mysofa_getAttribute takes a non-const name, hence the cast on a literal.
    const char* type =
        mysofa_getAttribute(sofa->SourcePosition.attributes, const_cast<char*>("Type"));
    // Two receivers with three coordinates each, spherical source positions (azimuth and elevation
    // in degrees first), and at least six receiver values, so values[1] below is in range.
    if (sofa->R != 2 || sofa->C != 3 || sofa->DataSamplingRate.elements < 1 || type == nullptr ||
        std::string(type) != "spherical" || sofa->ReceiverPosition.elements < 6) {
        throw std::runtime_error("unexpected SOFA layout in " + sofa_path);
    }
    // SOFA's y axis points to the listener's left: the receiver with positive y is the left ear.
    const unsigned left_receiver = sofa->ReceiverPosition.values[1] > 0.0f ? 0u : 1u;
    const double measured_rate = sofa->DataSamplingRate.values[0];
    const int taps_in = static_cast<int>(sofa->N);
    // For example, 512 taps at 44.1 kHz become ceil(512 x 48000 / 44100) = ceil(557.3) = 558 taps
    // at 48 kHz.
    const int taps_out = static_cast<int>(std::ceil(taps_in * rate_hz / measured_rate));
    match.measured_rate_hz = measured_rate;
    match.measurements = static_cast<int>(sofa->M);

    // Measurements share a ring only when their elevation values are exactly equal. The map
    // iterates in ascending elevation, so rings come out sorted.
    std::map<double, ring> measured;
    for (unsigned m = 0; m < sofa->M; ++m) {
        // SourcePosition holds three floats per measurement: azimuth, elevation, distance.
        const float* position = sofa->SourcePosition.values + 3 * m;
        // SOFA counts azimuth counter-clockwise (90 = left); the tables count clockwise.
        double azimuth = std::fmod(360.0 - position[0], 360.0);
        // A source azimuth of 90 (left) becomes 270. An input above 360 gives a negative fmod
        // result, which is lifted here.
        if (azimuth < 0.0) {
            azimuth += 360.0;
        }
        const double elevation = position[1];
        head_response response;
        for (unsigned r = 0; r < 2; ++r) {
            // DataIR is laid out per measurement, then per receiver, with N taps each.
            const float* ir = sofa->DataIR.values + (m * 2 + r) * sofa->N;
            const std::vector<double> raw(ir, ir + taps_in);
            const auto resampled =
                interpolation_kernel().resample(raw, measured_rate, rate_hz, taps_out);
            // Receivers are stored by ear, so ear 0 is the left ear whatever the receiver order in
            // the file.
            response.ear[r == left_receiver ? 0 : 1] = align(resampled, interpolation_kernel());
        }
        ring& target = measured[elevation];
        target.elevation_deg = elevation;
        target.azimuth_deg.push_back(azimuth);
        target.responses.push_back(std::move(response));
    }

    std::vector<ring> rings;
    for (auto& [elevation, r] : measured) {
        // Sorting an index permutation keeps each azimuth paired with its response while both
        // vectors are reordered.
        std::vector<std::size_t> order(r.azimuth_deg.size());
        std::iota(order.begin(), order.end(), 0);
        const auto& azimuths =
            r.azimuth_deg;  // clang before 16 cannot capture a structured binding
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return azimuths[a] < azimuths[b]; });
        ring sorted;
        sorted.elevation_deg = elevation;
        for (std::size_t i : order) {
            sorted.azimuth_deg.push_back(r.azimuth_deg[i]);
            sorted.responses.push_back(std::move(r.responses[i]));
        }
        rings.push_back(std::move(sorted));
    }
    // Requires a ring at exactly +90 and a lowest measured ring above -60, so the -90 and -60
    // modelled rings put in front keep the elevations ascending.
    if (rings.empty() || rings.back().elevation_deg != 90.0 ||
        rings.front().elevation_deg <= -60.0) {
        throw std::runtime_error("the SOFA set does not span the expected elevations");
    }

    // Match the model to the lowest measured ring: one broadband gain (energy over the ring, both
    // ears) and one onset offset (mean over the ring, both ears).
    const ring& lowest = rings.front();
    // Same elevation and azimuths as the lowest measured ring, so index i refers to one direction
    // in both rings.
    const ring model_lowest =
        model_ring(head, lowest.elevation_deg, lowest.azimuth_deg, model_range_m);
    double measured_energy = 0.0, model_energy = 0.0, measured_onset = 0.0, model_onset = 0.0;
    for (std::size_t i = 0; i < lowest.responses.size(); ++i) {
        for (int e = 0; e < 2; ++e) {
            measured_energy += acoustics::energy(lowest.responses[i].ear[e].shape);
            model_energy += acoustics::energy(model_lowest.responses[i].ear[e].shape);
            measured_onset += lowest.responses[i].ear[e].onset;
            model_onset += model_lowest.responses[i].ear[e].onset;
        }
    }
    // This is an amplitude ratio: if the model carries four times the measured energy, the gain is
    // 0.5.
    match.gain = std::sqrt(measured_energy / model_energy);
    const std::vector<double> correction = spectral_match(lowest, model_lowest, match.gain);
    // The onset differences are averaged over both ears of every direction, that is, 2 x N values.
    match.onset_offset =
        (measured_onset - model_onset) / (2.0 * static_cast<double>(lowest.responses.size()));

    // Gives 72 azimuths, 0 to 355 degrees.
    std::vector<double> every_5_deg;
    for (int a = 0; a < 360; a += 5) {
        every_5_deg.push_back(a);
    }
    std::vector<ring> modelled = {model_ring(head, -90.0, {0.0}, model_range_m),
                                  model_ring(head, -60.0, every_5_deg, model_range_m)};
    for (ring& r : modelled) {
        for (head_response& response : r.responses) {
            for (ear_response& ear : response.ear) {
                // Order matters: the gain comes first, because the correction was designed for the
                // gain-scaled model. The convolution lengthens the shape, resize cuts it back to
                // shape_taps (or pads it), and the fade covers the last 64 taps so the cut does
                // not click.
                for (double& v : ear.shape) {
                    v *= match.gain;
                }
                ear.shape = acoustics::convolved(ear.shape, correction);
                ear.shape.resize(shape_taps);
                fade_out(ear.shape, shape_taps / 8);
                // Moves model onsets into the measured time base.
                ear.onset += match.onset_offset;
            }
        }
    }
    // Resulting order: -90, -60, then the measured rings ascending, as head_bank expects.
    rings.insert(rings.begin(), std::make_move_iterator(modelled.begin()),
                 std::make_move_iterator(modelled.end()));
    return head_bank(std::move(rings));
}

}  // namespace velmora::hrir
