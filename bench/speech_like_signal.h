// A steady speech-like test signal made in the benchmark itself: a glottal pulse train with a
// little jitter, tilted and passed through three formant resonators that move from vowel to
// vowel, under a syllable-rate envelope with short pauses, plus faint breath noise. Each seed
// gives a different voice (pitch, timing), so the talkers of a room are not copies of each other.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace velmora::bench {

// samples values at 48 kHz in [-1, 1], speech level (about -26 dBFS RMS while voiced).
inline std::vector<float> speech_like_signal(std::size_t samples, unsigned seed) {
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;
    // First three formants of /a/, /i/, /u/, /e/, /o/ in Hz.
    constexpr double formants[5][3] = {{730, 1090, 2440},
                                       {270, 2290, 3010},
                                       {300, 870, 2240},
                                       {530, 1840, 2480},
                                       {570, 840, 2410}};
    constexpr double bandwidth_hz[3] = {80, 100, 140};

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double pitch_hz = 95.0 + 130.0 * unit(random);
    const double syllable_hz = 3.5 + 1.5 * unit(random);
    const double syllable_phase = unit(random);

    // Two-pole resonators in series: y = (1 - r) x + a1 y[-1] + a2 y[-2].
    double a1[5][3], a2[5][3], input_gain[3];
    for (int f = 0; f < 3; ++f) {
        const double radius = std::exp(-pi * bandwidth_hz[f] / rate);
        input_gain[f] = 1.0 - radius;
        for (int v = 0; v < 5; ++v) {
            a1[v][f] = 2.0 * radius * std::cos(2.0 * pi * formants[v][f] / rate);
            a2[v][f] = -radius * radius;
        }
    }
    double state[3][2] = {};
    double tilt = 0.0;
    double phase = 0.0;
    double step = pitch_hz / rate;
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double cycle = t * syllable_hz + syllable_phase;
        const int vowel = static_cast<int>(std::floor(cycle)) % 5;
        const double within = cycle - std::floor(cycle);
        // Voiced for 80 % of each syllable, with a smooth rise and fall; silent between.
        const double envelope = within < 0.8 ? std::sin(pi * within / 0.8) : 0.0;

        double x = 0.0;
        phase += step;
        if (phase >= 1.0) {
            // A new glottal pulse: the next period carries a slow vibrato and a little jitter.
            phase -= 1.0;
            x = 1.0;
            step = pitch_hz *
                   (1.0 + 0.05 * std::sin(2.0 * pi * 0.7 * t) + 0.01 * (unit(random) - 0.5)) / rate;
        }
        tilt = 0.97 * tilt + x;  // about -6 dB per octave above a few hundred hertz
        double y = envelope * (tilt + 0.07 * (unit(random) - 0.5));
        for (int f = 0; f < 3; ++f) {
            const double next =
                input_gain[f] * y + a1[vowel][f] * state[f][0] + a2[vowel][f] * state[f][1];
            state[f][1] = state[f][0];
            state[f][0] = next;
            y = next;
        }
        out[i] = static_cast<float>(std::clamp(2.0 * y, -1.0, 1.0));
    }
    return out;
}

}  // namespace velmora::bench
