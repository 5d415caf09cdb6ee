/*
 * Produces a talker's microphone noise and measures signal levels. make_noise picks between
 * generated Gaussian noise (white, or pink through a three-pole filter) scaled to RMS 1, and noise
 * looped from a sound file at its own level. Generated noise is made as one flat run of frames ×
 * channels samples, so interleaved channels share one random stream and one filter. File noise is
 * addressed frame by frame and mapped onto the talker's channels. root_mean_square also provides
 * the normalisation here.
 */
#include "talker_noise.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include "wav_files.h"

namespace {

// The same seed always gives the same sequence, so each talker's noise is repeatable. For 0
// samples the result is empty: the level is 0 and the scaling is skipped.
std::vector<float> generated_noise(bool pink, int64_t samples, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> gaussian(0.0f, 1.0f);
    std::vector<float> noise(static_cast<size_t>(samples));
    // Pink: white noise through Paul Kellet's economy filter (within 0.05 dB of -3 dB per octave
    // above 1/100 of the rate); its gain is normalised below.
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (float& sample : noise) {
        const float white = gaussian(random);
        if (!pink) {
            sample = white;
            continue;
        }
        // The three filter states carry over from sample to sample across the whole interleaved
        // vector.
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        sample = b0 + b1 + b2 + white * 0.1848f;
    }
    const double level = root_mean_square(noise);
    // Scaling by the measured RMS brings the final level to 1.0, whatever the filter's gain was.
    if (level > 0.0) {
        for (float& sample : noise) sample = static_cast<float>(sample / level);
    }
    return noise;
}

// No resampling is done, so the file's rate must equal rate_hz exactly. A mono file is copied to
// every channel; any other channel count must match. The result is not normalised.
std::vector<float> file_noise(const std::string& path, int rate_hz, int channels, int64_t frames) {
    wav_format format;
    const std::vector<float> file = read_sound_file<float>(path, format);
    if (format.rate_hz != rate_hz) {
        throw std::runtime_error(path + ": noise at " + std::to_string(format.rate_hz) +
                                 " Hz for a talker at " + std::to_string(rate_hz) + " Hz");
    }
    if (format.channels != 1 && format.channels != channels) {
        throw std::runtime_error(path + ": noise with " + std::to_string(format.channels) +
                                 " channels for a talker with " + std::to_string(channels));
    }
    // Checked before the loop, because i % format.frames would divide by zero.
    if (format.frames == 0) throw std::runtime_error(path + ": no noise in the file");
    std::vector<float> noise(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i) {
        // Looping by frame: a 3-frame file read for 7 frames gives file frames 0,1,2,0,1,2,0.
        const int64_t from = i % format.frames;
        for (int c = 0; c < channels; ++c) {
            // The source column is 0 for mono, otherwise the same channel c.
            noise[i * channels + c] = file[from * format.channels + (format.channels == 1 ? 0 : c)];
        }
    }
    return noise;
}

}  // namespace

std::vector<float> make_noise(const std::string& noise, int rate_hz, int channels, int64_t frames,
                              unsigned seed) {
    // The match is exact and case-sensitive; every other string is opened as a path.
    if (noise == "white" || noise == "pink") {
        return generated_noise(noise == "pink", frames * channels, seed);
    }
    return file_noise(noise, rate_hz, channels, frames);
}

double root_mean_square(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    // The squares are summed in double, so long blocks of floats do not lose precision.
    for (float sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}
