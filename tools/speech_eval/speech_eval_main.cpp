// speech_eval [--weights FILE]: evaluates the standard denoiser (the compiled-in weights, or FILE
// in the weights format) by the protocol of speech_eval.h and prints every figure.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "denoise/denoiser_weights.h"
#include "speech_eval.h"
#include "standard_processor.h"

int main(int argc, char** argv) {
  using namespace velmora;
  denoiser_weights weights = builtin_denoiser_weights();
  std::vector<char> image;
  std::string title = "standard denoiser, compiled-in weights";
  if (argc == 3 && std::strcmp(argv[1], "--weights") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!bind_denoiser_weights(image.data(), image.size(), weights)) {
      std::fprintf(stderr, "speech_eval: %s is not a denoiser weights file of this layout\n", argv[2]);
      return 1;
    }
    title = std::string("standard denoiser, weights ") + argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: speech_eval [--weights FILE]\n");
    return 2;
  }
  const speech_eval::sources sources;
  if (!speech_eval::sources_available(sources)) {
    std::fprintf(stderr, "speech_eval: needs alsa-utils and klettres-data installed\n");
    return 1;
  }
  try {
    const speech_eval::summary s = speech_eval::evaluate(speech_eval::standard_denoiser_processor(weights), sources);
    std::fputs(speech_eval::format_summary(title, s).c_str(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "speech_eval: %s\n", e.what());
    return 1;
  }
  return 0;
}
