// kit_eval --kit DIR --out DIR [--path standard|high-quality] [--weights FILE] [--nn-weights FILE]
//          [--files REL,REL,...]
// Pushes every file of a speech-evaluation kit (DIR/meta.json lists them) through the C interface
// at the file's own rate (protocol in kit_runner.h) and writes what the listener hears as
// OUT/<file>.f32 (48 kHz float32), the layout the kit's score.py reads, and the voice
// probabilities the path hands the stages after it as OUT/<file>.vad. The weights of both
// suppressors are read from files (by default the repository's data/ files, i.e. the compiled-in
// weights of the library).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit_runner.h"
#include "velmora.h"

// The writable weights images of replaceable_weights.S.
extern "C" {
extern unsigned char velmora_denoiser_weights_image[];
extern unsigned char velmora_denoiser_weights_image_end[];
}
extern float kit_eval_nn_image[] __asm__("velmora_nn_weights");

namespace {

struct options {
    std::string kit;
    std::string out;
    bool high_quality = false;
    std::string weights = KIT_EVAL_DEFAULT_WEIGHTS;
    std::string nn_weights = KIT_EVAL_DEFAULT_NN_WEIGHTS;
    std::vector<std::string> files;
};

void load_image(const std::string& path, void* image, std::size_t bytes, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (data.size() != bytes) {
        throw std::runtime_error(path + " holds " + std::to_string(data.size()) + " bytes, a " +
                                 what + " weights file " + std::to_string(bytes));
    }
    std::memcpy(image, data.data(), bytes);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: kit_eval --kit DIR --out DIR [--path standard|high-quality] [--weights FILE]\n"
        "                [--nn-weights FILE] [--files REL,REL,...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--kit") {
            o.kit = value;
        } else if (key == "--out") {
            o.out = value;
        } else if (key == "--path") {
            if (value != "standard" && value != "high-quality") return usage();
            o.high_quality = value == "high-quality";
        } else if (key == "--weights") {
            o.weights = value;
        } else if (key == "--nn-weights") {
            o.nn_weights = value;
        } else if (key == "--files") {
            std::stringstream list(value);
            for (std::string rel; std::getline(list, rel, ',');) o.files.push_back(rel);
        } else {
            return usage();
        }
    }
    if (o.kit.empty() || o.out.empty()) return usage();
    try {
        load_image(o.weights, velmora_denoiser_weights_image,
                   static_cast<std::size_t>(velmora_denoiser_weights_image_end -
                                            velmora_denoiser_weights_image),
                   "denoiser");
        load_image(o.nn_weights, kit_eval_nn_image, KIT_EVAL_NN_IMAGE_BYTES, "high-quality");
        std::ifstream meta_file(std::filesystem::path(o.kit) / "meta.json");
        if (!meta_file) throw std::runtime_error("no meta.json in " + o.kit);
        const nlohmann::json meta = nlohmann::json::parse(meta_file);
        if (o.files.empty()) {
            for (const auto& [rel, entry] : meta.at("files").items()) o.files.push_back(rel);
        }
        vlm_enable_logging(false);
        for (const std::string& rel : o.files) {
            int rate = 0;
            const std::vector<float> input =
                velmora::kit::read_wav((std::filesystem::path(o.kit) / rel).string(), rate);
            std::filesystem::path stem = std::filesystem::path(o.out) / rel;
            stem.replace_extension();
            std::filesystem::create_directories(stem.parent_path());
            velmora::kit::write_f32(stem.string() + ".f32",
                                    velmora::kit::through_library(input, rate, o.high_quality));
            velmora::kit::write_text(
                stem.string() + ".vad",
                o.high_quality ? velmora::kit::high_quality_voice_probabilities(input, rate)
                               : velmora::kit::voice_probabilities(input, rate));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kit_eval: %s\n", e.what());
        return 1;
    }
    return 0;
}
