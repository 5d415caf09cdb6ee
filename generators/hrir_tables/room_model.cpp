/*
 * Builds the room part of each response. image_sources places a source along a direction from the
 * listener, pulled in so that it stays clear of the walls, and lists every wall reflection up to
 * the room's maximum order, with its arrival direction, its delay after the direct sound and its
 * gain relative to it, sorted by delay. late_tail makes a seeded two-channel noise tail split into
 * low and high bands, each rising with a raised-cosine build-up and then decaying at its own rate,
 * with a set interaural correlation. The private generator makes the tail depend on the seed
 * alone.
 */
#include "room_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::hrir {
namespace {

constexpr double deg = M_PI / 180.0;

// splitmix64 (Steele, Lea and Flood 2014) feeding Box-Muller: portable, bit-reproducible noise.
class noise_source {
public:
    explicit noise_source(std::uint64_t seed) : state_(seed) {}
    double gaussian() {
        // Keeping the top 53 bits, adding 0.5 and scaling by 2^-53 puts u strictly inside (0, 1),
        // so log(u1) stays finite.
        const double u1 = (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
        // Only the cosine branch is used, so each Gaussian consumes two draws.
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    // The state advances by a fixed increment on each call and is then mixed; state_ is the only
    // thing carried between calls.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

}  // namespace

std::vector<reflection_path> image_sources(const shoebox& room, double azimuth_deg,
                                           double elevation_deg, double distance_m,
                                           double& model_distance_m) {
    // x points ahead at azimuth 0, azimuth 90 points along +y, and z points up.
    const std::array<double, 3> direction{
        std::cos(elevation_deg * deg) * std::cos(azimuth_deg * deg),
        std::cos(elevation_deg * deg) * std::sin(azimuth_deg * deg), std::sin(elevation_deg * deg)};
    double distance = distance_m;
    // The source is pulled in until it sits boundary_margin_m inside every wall it heads toward.
    // For example, with a listener at 2 m on a 5 m axis, a 0.5 m margin and a component of 0.5,
    // the limit is (5 - 0.5 - 2) / 0.5 = 5 m, so a 3 m layer is kept.
    for (int axis = 0; axis < 3; ++axis) {
        const double d = direction[static_cast<std::size_t>(axis)];
        const double listener = room.listener_m[static_cast<std::size_t>(axis)];
        const double room_size = room.size_m[static_cast<std::size_t>(axis)];
        // Axes almost perpendicular to the direction cannot limit the distance and are skipped,
        // which avoids dividing by about zero.
        if (std::fabs(d) > 1e-12) {
            const double room_left = d > 0 ? room_size - room.boundary_margin_m - listener
                                           : listener - room.boundary_margin_m;
            distance = std::min(distance, room_left / std::fabs(d));
        }
    }
    // Handed back so callers see the distance actually used.
    model_distance_m = distance;
    std::array<double, 3> source{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        source[axis] = room.listener_m[axis] + distance * direction[axis];
    }

    // Image coordinate along one axis for (q, j): (1 - 2q) s + 2 j L; it meets the wall at 0
    // |j - q| times and the wall at L |j| times.
    std::vector<reflection_path> paths;
    const int n = room.max_order;
    for (int jx = -n; jx <= n; ++jx) {
        for (int jy = -n; jy <= n; ++jy) {
            for (int jz = -n; jz <= n; ++jz) {
                // The three bits of q choose, per axis, whether the source is mirrored, giving
                // eight image families for each j.
                for (int q = 0; q < 8; ++q) {
                    const std::array<int, 3> j{jx, jy, jz};
                    const std::array<int, 3> qs{q & 1, (q >> 1) & 1, (q >> 2) & 1};
                    int order = 0;
                    double gain = 1.0;
                    std::array<double, 3> offset{};
                    for (std::size_t axis = 0; axis < 3; ++axis) {
                        // For example, j = 0 with q = 1 gives image -s, one hit on the wall at 0;
                        // j = 1 with q = 1 gives 2L - s, one hit on the wall at L.
                        const int low_hits = std::abs(j[axis] - qs[axis]);
                        const int high_hits = std::abs(j[axis]);
                        order += low_hits + high_hits;
                        gain *= std::pow(room.reflection[axis][0], low_hits) *
                                std::pow(room.reflection[axis][1], high_hits);
                        const double image =
                            (1 - 2 * qs[axis]) * source[axis] + 2.0 * j[axis] * room.size_m[axis];
                        offset[axis] = image - room.listener_m[axis];
                    }
                    // Order 0 is the direct sound itself. Orders above n appear because the j
                    // loops run to n on each axis independently.
                    if (order == 0 || order > n) {
                        continue;
                    }
                    const double length = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] +
                                                    offset[2] * offset[2]);
                    reflection_path path;
                    path.azimuth_deg = std::atan2(offset[1], offset[0]) / deg;
                    path.elevation_deg = std::asin(std::clamp(offset[2] / length, -1.0, 1.0)) / deg;
                    // The delay counts from the direct sound's arrival, and the gain applies 1/r
                    // spreading relative to it. A path twice as long with wall product 0.8 gets
                    // gain 0.4.
                    path.delay_s = (length - distance) / room.speed_of_sound_m_s;
                    path.gain = gain * distance / length;
                    paths.push_back(path);
                }
            }
        }
    }
    std::sort(paths.begin(), paths.end(), [](const reflection_path& a, const reflection_path& b) {
        return a.delay_s < b.delay_s;
    });
    return paths;
}

std::array<std::vector<double>, 2> late_tail(const late_tail_shape& shape, std::uint64_t seed,
                                             int taps, double rate_hz, double direct_tap) {
    noise_source noise(seed);
    // Two noises per band: common and difference parts give the requested interaural correlation
    // (left = a u + b v, right = a u - b v, correlation a^2 - b^2).
    const double a = std::sqrt((1.0 + shape.interaural_correlation) / 2.0);
    const double b = std::sqrt((1.0 - shape.interaural_correlation) / 2.0);
    const double pole = std::exp(-2.0 * M_PI * shape.crossover_hz / rate_hz);
    // The amplitude falls by 1000 (60 dB) over rt60. For example, 0.5 s at 48 kHz gives 6.908 /
    // 24000, about 2.9e-4 per tap.
    const double decay_low = std::log(1000.0) / (shape.rt60_low_s * rate_hz);  // per tap, amplitude
    const double decay_high = std::log(1000.0) / (shape.rt60_high_s * rate_hz);
    const double start = direct_tap + shape.start_s * rate_hz;
    const double build_up = shape.build_up_s * rate_hz;

    std::array<std::vector<double>, 2> tail{
        std::vector<double>(static_cast<std::size_t>(taps), 0.0),
        std::vector<double>(static_cast<std::size_t>(taps), 0.0)};
    double low_u = 0.0, low_v = 0.0;
    // Noise is drawn and filtered from tap 0, before start, so the low-pass state is already
    // settled when output begins.
    for (int i = 0; i < taps; ++i) {
        const double u = noise.gaussian();
        const double v = noise.gaussian();
        // One-pole low band; the high band is the rest of the same noise.
        low_u = (1.0 - pole) * u + pole * low_u;
        low_v = (1.0 - pole) * v + pole * low_v;
        const double t = i - start;
        if (t < 0.0) {
            continue;
        }
        // Rises from 0 to 1 over build_up taps. With a zero build-up, the comparison fails for
        // every t >= 0, so there is no division by zero.
        const double rise = t < build_up ? 0.5 - 0.5 * std::cos(M_PI * t / build_up) : 1.0;
        const double g_low = rise * std::exp(-decay_low * t);
        const double g_high = rise * std::exp(-decay_high * t);
        // The high band is the noise minus its low-pass, so the two bands add back to the plain
        // noise when g_low equals g_high.
        const double mixed_u = g_low * low_u + g_high * (u - low_u);
        const double mixed_v = g_low * low_v + g_high * (v - low_v);
        tail[0][static_cast<std::size_t>(i)] = a * mixed_u + b * mixed_v;
        tail[1][static_cast<std::size_t>(i)] = a * mixed_u - b * mixed_v;
    }
    return tail;
}

}  // namespace velmora::hrir
