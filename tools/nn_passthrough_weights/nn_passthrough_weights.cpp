// Writes the exact pass-through weights of the speech-enhancement model: every float 0 except
//   - the gain batch norm's beta (float 1,082,497) = 20: every ERB gain is sigmoid(20) = 1.0f;
//   - the deep-filter batch norm's beta of channel 8 (float 1,084,218) = 1: the real part of
//     tap 4 (the newest frame) is 1 for every bin, every other coefficient is tanh(0) = 0.
// With zero gammas and variances every batch norm outputs its beta, so the model returns the
// squared-window-weighted input two runs later and the front end passes audio through delayed.
// Output: little-endian float32, no header.

#include <cstdio>
#include <vector>

#include "neural/nn_weights.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    namespace L = velmora::nn_layout;
    std::vector<float> weights(L::total, 0.0f);
    weights[L::d0_bn + 1] = 20.0f;     // beta of the single gain channel
    weights[L::q_bn + 10 + 8] = 1.0f;  // beta of deep-filter output channel 8
    static_assert(L::d0_bn + 1 == 1082497 && L::q_bn + 10 + 8 == 1084218);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t written = std::fwrite(weights.data(), sizeof(float), weights.size(), file);
    if (std::fclose(file) != 0 || written != weights.size()) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
