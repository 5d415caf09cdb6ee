#pragma once

// The speech-evaluation kit's protocol for this library (used by kit_eval and the bar test): a
// kit file goes through the C interface at its own rate and comes out as the listener's 48 kHz
// stream. The library: 48 kHz, 480-frame mono output blocks, spatial quality 1, room 1; listener 1
// at 48 kHz with stereo bypass; talker 2, mono, 3D mixing off, noise suppression on (standard or
// high-quality path), pushed in 10 ms blocks, one listener block pulled after each.

#include <string>
#include <vector>

namespace velmora::kit {

// A mono WAV file as floats (full scale 1.0) and its rate. Throws std::runtime_error.
std::vector<float> read_wav(const std::string& path, int& rate);

// The listener's output for the talker `input` at `rate` (whole 10 ms blocks). Throws
// std::runtime_error when a call of the C interface fails.
std::vector<float> through_library(const std::vector<float>& input, int rate, bool high_quality);

// One voice probability per 10 ms input frame, which the C interface does not expose: the
// standard denoiser core (compiled-in weights) run alone on the talker as the library hands it
// over, resampled to 48 kHz by the library's resampler, moved back by its delay in whole frames.
std::vector<float> voice_probabilities(const std::vector<float>& input, int rate);

// The voice probability the high-quality path hands the stages after it, one per 10 ms input
// frame: the talker as the library hands it over (at 48 kHz, as above) through the noise
// suppressor in its high-quality mode (compiled-in weights of both suppressors), moved back by the
// resampler's and the front end's delays in whole frames.
std::vector<float> high_quality_voice_probabilities(const std::vector<float>& input, int rate);

// Writes floats as raw float32 (binary) or as text, one number a line. Throws on failure.
void write_f32(const std::string& path, const std::vector<float>& data);
void write_text(const std::string& path, const std::vector<float>& data);

}  // namespace velmora::kit
