// denoiser_dump: the denoiser core's view of audio, for training and evaluation.
//
//   denoiser_dump features CLEAN NOISY OUT [--max-hz HZ]
//     CLEAN and NOISY: raw float32 mono at 48 kHz, full scale 1.0, the same length. Appends one
//     record of 66 float32 per 480-sample frame to OUT: 42 features of the noisy frame, 22 band
//     gain targets sqrt(E_clean / E_noisy) clipped to 1 (-1 where both energies are negligible or
//     the band lies above HZ, the clean source's bandwidth), the voice-activity target (1 when the
//     clean frame's energy is within 40 dB of the file's loudest clean frame), and 1 when the
//     noisy frame is digitally silent (the network does not run on it), else 0.
//
//   denoiser_dump process NOISY OUT VAD [--weights FILE]
//     Denoises NOISY (raw float32, 48 kHz, full scale 1.0) frame by frame as the denoiser wrapper
//     does; writes OUT (same length, 480 samples late) and one float32 voice probability per
//     frame to VAD. FILE replaces the compiled-in weights.
//
//   denoiser_dump bandlimit RATE IN OUT
//     Passes IN (raw float32, 48 kHz) through the library's resamplers to RATE and back in 10 ms
//     blocks, as a talker at RATE reaches the denoiser, and writes OUT (same length) with the
//     round trip's delay removed: the band limit and 0.98^2 gain of a narrowband talker.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "denoise/denoiser_core.h"
#include "denoise/frame_analyser.h"
#include "dsp/resampler.h"

namespace {

using namespace velmora;

constexpr int frame = denoise_frame_size;
constexpr float to_int16_range = 32768.0f;
constexpr float from_int16_range = 3.0518e-5f;
constexpr float voice_range_db = 40.0f;
constexpr int resampler_delay = channel_resampler::start_position;
constexpr int record_floats = denoise_feature_count + denoise_band_count + 2;

bool read_floats(const std::string& path, std::vector<float>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.resize(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return true;
}

bool write_floats(const std::string& path, const std::vector<float>& data, bool append) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size() * sizeof(float)));
    return static_cast<bool>(out);
}

int dump_features(const std::string& clean_path, const std::string& noisy_path,
                  const std::string& out_path, float max_hz) {
    std::vector<float> clean;
    std::vector<float> noisy;
    if (!read_floats(clean_path, clean) || !read_floats(noisy_path, noisy) ||
        clean.size() != noisy.size()) {
        std::fprintf(stderr, "denoiser_dump: cannot read %s and %s as equal-length float32\n",
                     clean_path.c_str(), noisy_path.c_str());
        return 1;
    }
    const std::size_t frames = clean.size() / frame;
    std::vector<float> frame_energy(frames);
    float loudest = 0.0f;
    for (std::size_t f = 0; f < frames; ++f) {
        double e = 0.0;
        for (int i = 0; i < frame; ++i)
            e += static_cast<double>(clean[f * frame + i]) * clean[f * frame + i];
        frame_energy[f] = static_cast<float>(e / frame);
        loudest = std::max(loudest, frame_energy[f]);
    }
    // -90 dBFS: below that a frame is never speech, whatever the file's loudest frame.
    const float voice_floor = std::max(loudest * std::pow(10.0f, -voice_range_db / 10.0f), 1e-9f);

    int first_masked_band = denoise_band_count;
    for (int b = 0; b < denoise_band_count; ++b) {
        if (denoise_band_edges[b] * 50.0f > max_hz) {
            first_masked_band = b;
            break;
        }
    }

    frame_analyser clean_analyser;
    frame_analyser noisy_analyser;
    std::vector<float> records;
    records.reserve(frames * record_floats);
    float clean_in[frame];
    float noisy_in[frame];
    for (std::size_t f = 0; f < frames; ++f) {
        for (int i = 0; i < frame; ++i) {
            clean_in[i] = clean[f * frame + i] * to_int16_range;
            noisy_in[i] = noisy[f * frame + i] * to_int16_range;
        }
        clean_analyser.analyse(clean_in);
        const bool active = noisy_analyser.analyse(noisy_in);
        const float* features = noisy_analyser.features();
        records.insert(records.end(), features, features + denoise_feature_count);
        const float* clean_energy = clean_analyser.band_energy();
        const float* noisy_energy = noisy_analyser.band_energy();
        for (int b = 0; b < denoise_band_count; ++b) {
            float gain = -1.0f;
            if (b < first_masked_band && (clean_energy[b] >= 5e-2f || noisy_energy[b] >= 5e-2f)) {
                gain = std::min(1.0f, std::sqrt(clean_energy[b] / (noisy_energy[b] + 1e-3f)));
            }
            records.push_back(gain);
        }
        records.push_back(frame_energy[f] >= voice_floor ? 1.0f : 0.0f);
        records.push_back(active ? 0.0f : 1.0f);
    }
    if (!write_floats(out_path, records, true)) {
        std::fprintf(stderr, "denoiser_dump: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}

int process(const std::string& noisy_path, const std::string& out_path, const std::string& vad_path,
            const std::string& weights_path) {
    std::vector<float> noisy;
    if (!read_floats(noisy_path, noisy)) {
        std::fprintf(stderr, "denoiser_dump: cannot read %s\n", noisy_path.c_str());
        return 1;
    }
    std::vector<char> image;
    denoiser_weights weights = builtin_denoiser_weights();
    if (!weights_path.empty()) {
        std::ifstream in(weights_path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::vector<char>(image).swap(image);
        if (!bind_denoiser_weights(image.data(), image.size(), weights)) {
            std::fprintf(stderr,
                         "denoiser_dump: %s is not a denoiser weights file of this layout\n",
                         weights_path.c_str());
            return 1;
        }
    }
    denoiser_core core(weights);
    const std::size_t frames = noisy.size() / frame;
    std::vector<float> out(noisy.size(), 0.0f);
    std::vector<float> vad(frames);
    float buffer[frame];
    for (std::size_t f = 0; f < frames; ++f) {
        for (int i = 0; i < frame; ++i) buffer[i] = noisy[f * frame + i] * to_int16_range;
        vad[f] = core.process_frame(buffer, buffer);
        for (int i = 0; i < frame; ++i) out[f * frame + i] = buffer[i] * from_int16_range;
    }
    if (!write_floats(out_path, out, false) || !write_floats(vad_path, vad, false)) {
        std::fprintf(stderr, "denoiser_dump: cannot write %s or %s\n", out_path.c_str(),
                     vad_path.c_str());
        return 1;
    }
    return 0;
}

int bandlimit(int rate, const std::string& in_path, const std::string& out_path) {
    std::vector<float> in;
    if (!read_floats(in_path, in)) {
        std::fprintf(stderr, "denoiser_dump: cannot read %s\n", in_path.c_str());
        return 1;
    }
    if (rate <= 0 || 48000 % rate != 0 || rate % 100 != 0) {
        std::fprintf(stderr, "denoiser_dump: RATE must divide 48000 into whole 10 ms blocks\n");
        return 2;
    }
    const int ratio = 48000 / rate;
    // Each resampler delays by 128 of its input samples.
    const std::size_t delay = static_cast<std::size_t>(resampler_delay + resampler_delay * ratio);
    const std::size_t length = in.size();
    const std::size_t blocks = (length + delay) / frame + 1;
    in.resize(blocks * frame, 0.0f);
    resampler down(48000, rate, 1, rate / 100);
    resampler up(rate, 48000, 1, frame);
    std::vector<float> low(static_cast<std::size_t>(rate / 100));
    std::vector<float> out(blocks * frame);
    for (std::size_t b = 0; b < blocks; ++b) {
        down.process(&in[b * frame], low.data());
        up.process(low.data(), &out[b * frame]);
    }
    const std::vector<float> aligned(out.begin() + static_cast<std::ptrdiff_t>(delay),
                                     out.begin() + static_cast<std::ptrdiff_t>(delay + length));
    if (!write_floats(out_path, aligned, false)) {
        std::fprintf(stderr, "denoiser_dump: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: denoiser_dump features CLEAN NOISY OUT [--max-hz HZ]\n"
                 "       denoiser_dump process NOISY OUT VAD [--weights FILE]\n"
                 "       denoiser_dump bandlimit RATE IN OUT\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        usage();
        return 2;
    }
    const std::string mode = argv[1];
    std::string option_value;
    if (argc == 7) option_value = argv[6];
    if (mode == "features" && (argc == 5 || (argc == 7 && std::strcmp(argv[5], "--max-hz") == 0))) {
        const float max_hz = option_value.empty() ? 24000.0f : std::stof(option_value);
        return dump_features(argv[2], argv[3], argv[4], max_hz);
    }
    if (mode == "bandlimit" && argc == 5) return bandlimit(std::atoi(argv[2]), argv[3], argv[4]);
    if (mode == "process" && (argc == 5 || (argc == 7 && std::strcmp(argv[5], "--weights") == 0))) {
        return process(argv[2], argv[3], argv[4], option_value);
    }
    usage();
    return 2;
}
