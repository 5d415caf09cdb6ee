// Generates the four speaker (crosstalk cancellation) filter tables, 90 rows x 2048 taps at
// 48 kHz each: T1 left input to left speaker, T2 left to right, T3 right to left, T4 right to
// right. Row n serves loudspeakers at -n and +n degrees and is designed for max(n, 2) degrees
// (a smaller span makes the 2 x 2 inversion degenerate).
//
// Design: the ear transfer functions of the rigid-sphere head model at elevation 0 (ipsilateral
// Hi, contralateral Hc) form the symmetric matrix [[Hi, Hc], [Hc, Hi]]. Its inverse in shuffler
// form (Cooper and Bauck, "Prospects for transaural recording", J. Audio Eng. Soc. 37, 1989) is
// T1 = T4 = (1/S + 1/D) / 2 and T2 = T3 = (1/S - 1/D) / 2 with S = Hi + Hc, D = Hi - Hc. Each
// branch is inverted with Tikhonov regularisation, X* / (|X|^2 + b), whose gain never exceeds
// 1 / (2 sqrt(b)); b is chosen so that no filter boosts any frequency by more than 15 dB after
// the level normalisation (Kirkeby et al., "Fast deconvolution of multichannel systems using
// regularization", IEEE Trans. Speech Audio Process. 6(2), 1998).
//
// Usage: velmora_speaker_filter_generator <t1 out> <t2 out> <t3 out> <t4 out>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "fft.h"
#include "rigid_sphere.h"
#include "table_file.h"

namespace velmora::speaker {
namespace {

constexpr int rows = 90;
constexpr int taps = 2048;
constexpr int design_size = 8192;  // frequency grid of the design, 5.9 Hz at 48 kHz
constexpr double rate_hz = 48000.0;
constexpr int main_peak_tap = 978;  // bulk (modelling) delay of the direct filters
constexpr double speaker_distance_m = 1.0;
constexpr double boost_limit_db = 15.0;
constexpr double design_boost_db = 14.0;  // the margin covers the time window's ripple
constexpr int level_row = 15;             // the default half-span angle
constexpr int fade_in_taps = 128;
constexpr int fade_out_taps = 256;
// Cross-filter energy may grow by at most this factor from one row to the next (the limit is 1.05;
// the rest is room for the rounding to float).
constexpr double cross_growth_limit = 1.049;

using acoustics::complex_vector;

struct filter_pair {
    std::vector<double> direct;  // T1 = T4
    std::vector<double> cross;   // T2 = T3
};

// Raised-cosine fades at both ends of the 2048-tap window.
void apply_window(std::vector<double>& x) {
    for (int i = 0; i < fade_in_taps; ++i) {
        x[static_cast<std::size_t>(i)] *= 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / fade_in_taps);
    }
    for (int i = 0; i < fade_out_taps; ++i) {
        x[static_cast<std::size_t>(taps - 1 - i)] *=
            0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / fade_out_taps);
    }
}

// The pair of filters for loudspeakers at -angle and +angle; branch gains at most branch_cap.
filter_pair design(const acoustics::sphere_head& head, double angle_deg, double branch_cap) {
    const double b = 1.0 / (4.0 * branch_cap * branch_cap);
    const double c_ipsi = acoustics::cos_incidence(head, angle_deg, 0.0, 1);
    const double c_contra = acoustics::cos_incidence(head, -angle_deg, 0.0, 1);
    complex_vector direct_half(design_size / 2 + 1), cross_half(design_size / 2 + 1);
    for (int k = 0; k <= design_size / 2; ++k) {
        const double f = rate_hz * k / design_size;
        const std::complex<double> hi =
            acoustics::sphere_transfer(head, f, c_ipsi, speaker_distance_m);
        const std::complex<double> hc =
            acoustics::sphere_transfer(head, f, c_contra, speaker_distance_m);
        const std::complex<double> s = hi + hc, d = hi - hc;
        const std::complex<double> inv_s = std::conj(s) / (std::norm(s) + b);
        const std::complex<double> inv_d = std::conj(d) / (std::norm(d) + b);
        const std::complex<double> delay =
            std::polar(1.0, -2.0 * M_PI * k * main_peak_tap / design_size);
        direct_half[static_cast<std::size_t>(k)] = 0.5 * (inv_s + inv_d) * delay;
        cross_half[static_cast<std::size_t>(k)] = 0.5 * (inv_s - inv_d) * delay;
    }
    const auto direct_full = acoustics::real_from_half_spectrum(direct_half, design_size);
    const auto cross_full = acoustics::real_from_half_spectrum(cross_half, design_size);
    // The inverse of the ipsilateral path leads or lags the head centre by a tap or so: move both
    // filters by whole taps so that the direct filter's main peak sits at main_peak_tap.
    int peak = 0;
    for (int i = 0; i < design_size; ++i) {
        if (std::fabs(direct_full[static_cast<std::size_t>(i)]) >
            std::fabs(direct_full[static_cast<std::size_t>(peak)])) {
            peak = i;
        }
    }
    const int shift = peak - main_peak_tap;
    filter_pair out{std::vector<double>(taps), std::vector<double>(taps)};
    for (int i = 0; i < taps; ++i) {
        const auto from =
            static_cast<std::size_t>(((i + shift) % design_size + design_size) % design_size);
        out.direct[static_cast<std::size_t>(i)] = direct_full[from];
        out.cross[static_cast<std::size_t>(i)] = cross_full[from];
    }
    apply_window(out.direct);
    apply_window(out.cross);
    return out;
}

double energy(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) {
        sum += v * v;
    }
    return sum;
}

// Largest magnitude of the filter's response on the design grid.
double peak_gain(const std::vector<double>& x) {
    complex_vector spectrum(design_size);
    for (int i = 0; i < taps; ++i) {
        spectrum[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)];
    }
    acoustics::fft_forward(spectrum);
    double peak = 0.0;
    for (const auto& v : spectrum) {
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

int run(const std::array<std::string, 4>& paths) {
    const acoustics::sphere_head head;
    const auto angle_of_row = [](int n) { return static_cast<double>(std::max(n, 2)); };

    // Level: white noise in one input keeps its energy in the two speaker feeds at row 15,
    // energy(T1) + energy(T2) = 1. The branch cap is set after the level so the final filters
    // respect the boost limit; a few rounds settle both.
    double level = 1.0;
    for (int round = 0; round < 6; ++round) {
        const double cap = std::pow(10.0, design_boost_db / 20.0) / level;
        const filter_pair reference = design(head, angle_of_row(level_row), cap);
        level = 1.0 / std::sqrt(energy(reference.direct) + energy(reference.cross));
    }
    const double cap = std::pow(10.0, design_boost_db / 20.0) / level;

    std::vector<filter_pair> designed(rows);
    auto compute = [&](int begin, int stride) {
        for (int n = begin; n < rows; n += stride) {
            designed[static_cast<std::size_t>(n)] = design(head, angle_of_row(n), cap);
        }
    };
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w) {
        pool.emplace_back(compute, w, workers);
    }
    compute(0, workers);
    for (auto& t : pool) {
        t.join();
    }

    // Where the plain inverse would need more cross-cancellation energy than the previous row (at
    // 3 degrees, where the regularisation lets go, and near 80 degrees, where the far ear's bright
    // spot strengthens the contralateral path), the cross filters are scaled down: partial
    // cancellation keeps neighbouring rows alike.
    std::array<std::vector<float>, 4> tables;
    for (auto& t : tables) {
        t.assign(static_cast<std::size_t>(rows) * taps, 0.0f);
    }
    double worst_gain_db = -1e9, previous_cross = 0.0, smallest_cross_scale = 1.0;
    for (int n = 0; n < rows; ++n) {
        filter_pair& pair = designed[static_cast<std::size_t>(n)];
        const double cross_energy = energy(pair.cross);
        if (n > 0 && cross_energy > cross_growth_limit * previous_cross) {
            const double scale = std::sqrt(cross_growth_limit * previous_cross / cross_energy);
            smallest_cross_scale = std::min(smallest_cross_scale, scale);
            for (double& v : pair.cross) {
                v *= scale;
            }
        }
        previous_cross = energy(pair.cross);
        for (int i = 0; i < taps; ++i) {
            const auto at = static_cast<std::size_t>(n) * taps + static_cast<std::size_t>(i);
            const float direct =
                static_cast<float>(level * pair.direct[static_cast<std::size_t>(i)]);
            const float cross = static_cast<float>(level * pair.cross[static_cast<std::size_t>(i)]);
            tables[0][at] = direct;  // T1
            tables[1][at] = cross;   // T2
            tables[2][at] = cross;   // T3
            tables[3][at] = direct;  // T4
        }
        // The filters themselves and the shuffler branches T1 + T2 and T1 - T2.
        std::vector<double> sum(taps), difference(taps);
        for (std::size_t i = 0; i < static_cast<std::size_t>(taps); ++i) {
            sum[i] = pair.direct[i] + pair.cross[i];
            difference[i] = pair.direct[i] - pair.cross[i];
        }
        const double gain = std::max(
            {peak_gain(pair.direct), peak_gain(pair.cross), peak_gain(sum), peak_gain(difference)});
        worst_gain_db = std::max(worst_gain_db, 20.0 * std::log10(level * gain));
    }
    if (worst_gain_db > boost_limit_db) {
        std::fprintf(stderr, "speaker filters boost %.2f dB, above the %.1f dB limit\n",
                     worst_gain_db, boost_limit_db);
        return 1;
    }
    for (int t = 0; t < 4; ++t) {
        acoustics::write_float_table(paths[static_cast<std::size_t>(t)],
                                     tables[static_cast<std::size_t>(t)]);
    }
    std::printf(
        "speaker filters: level %.4f, largest gain %.2f dB, smallest cross-filter scale %.3f\n",
        level, worst_gain_db, smallest_cross_scale);
    return 0;
}

}  // namespace
}  // namespace velmora::speaker

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <t1 out> <t2 out> <t3 out> <t4 out>\n", argv[0]);
        return 2;
    }
    try {
        return velmora::speaker::run({argv[1], argv[2], argv[3], argv[4]});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_speaker_filter_generator: %s\n", e.what());
        return 1;
    }
}
