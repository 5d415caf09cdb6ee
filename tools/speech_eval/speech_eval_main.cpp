// speech_eval [--weights FILE] [--nn-weights FILE] [--only standard|high-quality]
// speech_eval --write-match-input FILE
// Evaluates the standard denoiser (compiled-in weights, or FILE in its weights format) and the
// high-quality suppressor (compiled-in weights, or FILE: nn_layout::total little-endian float32
// values) by the protocol of speech_eval.h on the same noisy signals, and prints every figure of
// each, then the two side by side. --write-match-input writes the noisy signal the high-quality
// suppressor gets for the first clip in pink noise (float32, no header) and exits.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "denoise/denoiser_weights.h"
#include "dsp/aligned_buffer.h"
#include "high_quality_processor.h"
#include "neural/nn_weights.h"
#include "speech_eval.h"
#include "standard_processor.h"

namespace {

// A file that cannot be opened yields no bytes.
std::vector<char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int usage() {
    std::fprintf(
        stderr,
        "usage: speech_eval [--weights FILE] [--nn-weights FILE] [--only standard|high-quality]\n"
        "       speech_eval --write-match-input FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    denoiser_weights weights = builtin_denoiser_weights();
    // image is declared outside the loop so the bytes passed to bind_denoiser_weights stay alive
    // for the rest of main.
    std::vector<char> image;
    std::string standard_title = "standard denoiser, compiled-in weights";
    // nn starts at the compiled-in weights and is redirected to nn_candidate only when a file is
    // accepted.
    const float* nn = nn_weights;
    aligned_f32 nn_candidate;
    std::string nn_title = "high-quality suppressor, compiled-in weights";
    std::string only;
    const char* match_input = nullptr;
    // Arguments come in flag-value pairs. A trailing flag with no value, or an unknown flag, ends
    // with usage and exit code 2. If a flag repeats, its last value wins.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        if (std::strcmp(argv[i], "--weights") == 0) {
            image = read_file(argv[i + 1]);
            if (!bind_denoiser_weights(image.data(), image.size(), weights)) {
                std::fprintf(stderr,
                             "speech_eval: %s is not a denoiser weights file of this layout\n",
                             argv[i + 1]);
                return 1;
            }
            standard_title = std::string("standard denoiser, weights ") + argv[i + 1];
        } else if (std::strcmp(argv[i], "--nn-weights") == 0) {
            const std::vector<char> bytes = read_file(argv[i + 1]);
            // The file must hold exactly nn_layout::total float32 values. An empty or short read
            // fails this check.
            if (bytes.size() != sizeof(float) * nn_layout::total) {
                std::fprintf(stderr, "speech_eval: %s does not hold %d float32 values\n",
                             argv[i + 1], nn_layout::total);
                return 1;
            }
            // The values are copied into an aligned buffer that lives until main returns, because
            // nn keeps pointing at it.
            nn_candidate = make_aligned_f32(nn_layout::total);
            std::memcpy(nn_candidate.get(), bytes.data(), bytes.size());
            nn = nn_candidate.get();
            nn_title = std::string("high-quality suppressor, weights ") + argv[i + 1];
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
            if (only != "standard" && only != "high-quality") return usage();
        } else if (std::strcmp(argv[i], "--write-match-input") == 0) {
            match_input = argv[i + 1];
        } else {
            return usage();
        }
    }
    // A default-constructed sources is used; no option changes which clips or babble directories
    // are read.
    const speech_eval::sources sources;
    if (!speech_eval::sources_available(sources)) {
        std::fprintf(stderr, "speech_eval: needs alsa-utils and klettres-data installed\n");
        return 1;
    }
    try {
        // This mode ignores --only, writes the signal and returns before any evaluation runs. It
        // builds the high-quality processor only to read its latency_samples, so the signal's tail
        // length matches a real evaluation.
        if (match_input != nullptr) {
            const std::vector<float> signal = speech_eval::noisy_signal(
                sources, 0, 0, speech_eval::high_quality_processor(nn).latency_samples);
            std::ofstream out(match_input, std::ios::binary);
            out.write(reinterpret_cast<const char*>(signal.data()),
                      static_cast<std::streamsize>(signal.size() * sizeof(float)));
            if (!out) throw std::runtime_error(std::string("cannot write ") + match_input);
            std::printf("%zu samples of %s in pink noise written to %s\n", signal.size(),
                        sources.clips[0].c_str(), match_input);
            return 0;
        }
        // processors and titles are filled in step, so titles[k] labels summary s[k]. With no
        // --only, the standard denoiser comes first and the high-quality suppressor second.
        std::vector<speech_eval::processor> processors;
        std::vector<std::string> titles;
        if (only != "high-quality") {
            processors.push_back(speech_eval::standard_denoiser_processor(weights));
            titles.push_back(standard_title);
        }
        if (only != "standard") {
            processors.push_back(speech_eval::high_quality_processor(nn));
            titles.push_back(nn_title);
        }
        const std::vector<speech_eval::summary> s = speech_eval::evaluate(processors, sources);
        for (std::size_t k = 0; k < s.size(); ++k)
            std::fputs((speech_eval::format_summary(titles[k], s[k]) + "\n").c_str(), stdout);
        // The side-by-side table is printed only when both processors were evaluated.
        if (s.size() > 1) {
            std::vector<std::string> columns;
            for (const speech_eval::processor& p : processors) columns.push_back(p.name);
            std::fputs(speech_eval::format_side_by_side(columns, s).c_str(), stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "speech_eval: %s\n", e.what());
        return 1;
    }
    return 0;
}
