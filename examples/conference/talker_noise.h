// Noise for a talker's microphone: generated (white or pink) or read from a sound file, so the
// demo can show what the noise suppressors do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// frames frames of channels interleaved float samples (full scale 1.0, RMS 1.0 for the generated
// kinds) of the named noise: "white", "pink" (Gaussian, seeded by seed so that talkers differ),
// or the path of a sound file at rate_hz, mono or with channels channels, looped. Throws
// std::runtime_error for a file that cannot be used.
std::vector<float> make_noise(const std::string& noise, int rate_hz, int channels, int64_t frames,
                              unsigned seed);

// Root mean square of the samples; 0 for none.
double root_mean_square(const std::vector<float>& samples);
