// kit_eval --kit DIR --out DIR [--path standard|high-quality] [--weights FILE] [--nn-weights FILE]
//          [--files REL,REL,...]
// Pushes every file of a speech-evaluation kit (DIR/meta.json lists them) through the C interface
// at the file's own rate and writes what the listener hears as OUT/<file>.f32 (48 kHz float32),
// the layout the kit's score.py reads. The library: 48 kHz, 480-frame mono output blocks, spatial
// quality 1, room 1; listener 1 at 48 kHz with stereo bypass; talker 2, mono, with 3D mixing off
// and noise suppression on (standard or high-quality path), pushed in 10 ms blocks, one listener
// block pulled after each. The weights of both suppressors are read from files (by default the
// repository's data/ files, i.e. the compiled-in weights of the library).
// On the standard path the voice probability, which the C interface does not expose, is read
// from the denoiser core run alone on the talker as the library hands it over: resampled to
// 48 kHz by the library's resampler, probabilities moved back by its delay in whole frames.
// They are written as OUT/<file>.vad, one per 10 ms input frame.

#include <sndfile.h>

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

#include "denoise/denoiser_core.h"
#include "dsp/resampler.h"
#include "velmora.h"

// The writable weights images of replaceable_weights.S.
extern "C" {
extern unsigned char velmora_denoiser_weights_image[];
extern unsigned char velmora_denoiser_weights_image_end[];
}
extern float kit_eval_nn_image[] __asm__("velmora_nn_weights");

namespace {

constexpr int room_id = 1;
constexpr int listener_id = 1;
constexpr int talker_id = 2;
constexpr int rate48 = 48000;
constexpr int block48 = 480;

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
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) throw std::runtime_error("cannot read " + path);
  if (data.size() != bytes) {
    throw std::runtime_error(path + " holds " + std::to_string(data.size()) + " bytes, a " + what +
                             " weights file " + std::to_string(bytes));
  }
  std::memcpy(image, data.data(), bytes);
}

std::vector<float> read_wav(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  if (info.channels != 1) {
    sf_close(file);
    throw std::runtime_error(path + " is not mono");
  }
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) throw std::runtime_error("short read of " + path);
  rate = info.samplerate;
  return samples;
}

void require(int code, const char* call) {
  if (code != VLM_ERROR_NONE) throw std::runtime_error(std::string(call) + ": " + vlm_error_code_to_string(code));
}

// The listener's 48 kHz output for the talker `input` at `rate`, one listener block per input block.
std::vector<float> through_library(const std::vector<float>& input, int rate, bool high_quality) {
  const library_configuration output = {rate48, block48, 1, false, 1};
  int error = VLM_ERROR_NONE;
  vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
  if (library == nullptr) throw std::runtime_error(std::string("vlm_initialize_library: ") + vlm_error_code_to_string(error));
  std::vector<float> result;
  try {
    require(vlm_create_room(library, room_id), "vlm_create_room");
    require(vlm_add_participant(library, room_id, listener_id, "listener", {rate48, 1, VLM_PARTICIPANT_LISTENER_ONLY}),
            "vlm_add_participant");
    require(vlm_set_participant_state(library, room_id, listener_id, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
            "vlm_set_participant_state");
    require(vlm_add_participant(library, room_id, talker_id, "talker", {rate, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
            "vlm_add_participant");
    require(vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_MIXING_3D_ENABLE, 0),
            "vlm_set_participant_state");
    require(vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_ANC_ENABLE, 1),
            "vlm_set_participant_state");
    require(vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_ANC_HIGH, high_quality ? 1 : 0),
            "vlm_set_participant_state");
    const std::size_t block = static_cast<std::size_t>(rate / 100);
    const std::size_t blocks = input.size() / block;
    result.resize(blocks * block48);
    for (std::size_t b = 0; b < blocks; ++b) {
      require(vlm_input_audio_float(library, room_id, talker_id, &input[b * block], static_cast<int>(block)),
              "vlm_input_audio_float");
      require(vlm_output_audio_float(library, room_id, listener_id, &result[b * block48]), "vlm_output_audio_float");
    }
  } catch (...) {
    vlm_destroy_library(library);
    throw;
  }
  vlm_destroy_library(library);
  return result;
}

// One voice probability per 10 ms input frame from the standard core alone, on the talker
// resampled to 48 kHz by the library's resampler (its delay: 128 input samples).
std::vector<float> voice_probabilities(const std::vector<float>& input, int rate) {
  std::vector<float> at48;
  const std::size_t block = static_cast<std::size_t>(rate / 100);
  const std::size_t blocks = input.size() / block;
  int shift = 0;
  if (rate == rate48) {
    at48.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(blocks * block));
  } else {
    velmora::resampler to48(rate, rate48, 1, block48);
    at48.resize(blocks * block48);
    for (std::size_t b = 0; b < blocks; ++b) to48.process(&input[b * block], &at48[b * block48]);
    shift = (128 * (rate48 / rate) + block48 / 2) / block48;  // 1 frame at 16 kHz, 2 at 8 kHz
  }
  velmora::denoiser_core core;
  std::vector<float> voice;
  float frame[block48];
  for (std::size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < block48; ++i) frame[i] = at48[b * block48 + static_cast<std::size_t>(i)] * 32768.0f;
    voice.push_back(core.process_frame(frame, frame));
  }
  voice.erase(voice.begin(), voice.begin() + shift);
  voice.resize(blocks, 0.0f);
  return voice;
}

int usage() {
  std::fprintf(stderr,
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
               static_cast<std::size_t>(velmora_denoiser_weights_image_end - velmora_denoiser_weights_image), "denoiser");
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
      const std::vector<float> input = read_wav((std::filesystem::path(o.kit) / rel).string(), rate);
      const std::vector<float> output = through_library(input, rate, o.high_quality);
      std::filesystem::path stem = std::filesystem::path(o.out) / rel;
      stem.replace_extension();
      std::filesystem::create_directories(stem.parent_path());
      std::ofstream out(stem.string() + ".f32", std::ios::binary);
      out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * sizeof(float)));
      if (!out) throw std::runtime_error("cannot write " + stem.string() + ".f32");
      if (!o.high_quality) {
        std::ofstream vad(stem.string() + ".vad");
        for (float p : voice_probabilities(input, rate)) vad << p << '\n';
        if (!vad) throw std::runtime_error("cannot write " + stem.string() + ".vad");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kit_eval: %s\n", e.what());
    return 1;
  }
  return 0;
}
