// The room of the distance layers: a shoebox image-source model for the early reflections
// (Allen and Berkley, "Image method for efficiently simulating small-room acoustics",
// J. Acoust. Soc. Am. 65(4), 1979) and a decaying, partly decorrelated noise tail for the late
// reverberation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::hrir {

struct shoebox {
    // Axes: x ahead of the listener, y to the listener's right, z up; the room spans [0, size].
    std::array<double, 3> size_m{8.0, 7.0, 3.0};
    std::array<double, 3> listener_m{4.2, 3.3, 1.2};
    // Pressure reflection coefficients of the walls at 0 and at size, per axis: plastered walls,
    // a carpeted floor and an absorbent ceiling of a furnished meeting room.
    std::array<std::array<double, 2>, 3> reflection{{{0.7, 0.7}, {0.7, 0.7}, {0.6, 0.5}}};
    int max_order = 3;
    // A source that would lie outside the room (high above or far below the listener) is moved
    // along its direction to this distance from the boundary for the room model.
    double boundary_margin_m = 0.25;
    double speed_of_sound_m_s = 343.0;
};

struct reflection_path {
    double azimuth_deg = 0.0;  // direction of arrival, clockwise, 90 = right
    double elevation_deg = 0.0;
    double delay_s = 0.0;  // after the direct sound
    double gain = 0.0;     // relative to the direct sound
};

// Image sources up to max_order for a source at the given direction and distance from the
// listener. model_distance_m receives the distance used (smaller when the source was moved in).
std::vector<reflection_path> image_sources(const shoebox& room, double azimuth_deg,
                                           double elevation_deg, double distance_m,
                                           double& model_distance_m);

struct late_tail_shape {
    double rt60_low_s = 0.45;   // reverberation time below the crossover
    double rt60_high_s = 0.25;  // and above it (walls and air absorb high frequencies faster)
    double crossover_hz = 2000.0;
    double interaural_correlation = 0.2;  // of the two ears' tails
    double start_s = 0.003;               // the tail starts this long after the direct sound
    double build_up_s = 0.025;            // and rises with a raised-cosine over this time
};

// Unit-scale tail for both ears, taps long at rate_hz, starting start_s after direct_tap; the
// noise comes from a fixed-seed generator, so equal seeds give equal tails.
std::array<std::vector<double>, 2> late_tail(const late_tail_shape& shape, std::uint64_t seed,
                                             int taps, double rate_hz, double direct_tap);

}  // namespace velmora::hrir
