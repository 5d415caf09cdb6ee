// The C++ model against the Python reference with the compiled-in weights, on real speech in
// noise: the evaluation's first clip (Front_Center) in its pink noise at 5 dB SNR, as the
// high-quality suppressor gets it. The reference output tests/data/nn_match_output.f32 belongs to
// data/nn_weights.bin and is re-made with it whenever the weights change:
//     build/tools/speech_eval/speech_eval --write-match-input /tmp/hq-match-input.f32
//     OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/make_match_reference.py
//         /tmp/hq-match-input.f32 data/nn_weights.bin tests/data/nn_match_output.f32
// (one command over two lines).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "high_quality_processor.h"
#include "neural/nn_enhancement_model.h"
#include "neural/nn_weights.h"
#include "speech_eval.h"

namespace velmora {
namespace {

TEST(NnSpeechMatch, CompiledInWeightsMatchThePythonReference) {
    const speech_eval::sources sources;
    if (!speech_eval::sources_available(sources))
        GTEST_SKIP() << "alsa-utils or klettres-data not installed";
    ASSERT_EQ(sources.clips.front(), "Front_Center");
    const std::vector<float> signal = speech_eval::noisy_signal(
        sources, 0, 0, speech_eval::high_quality_processor(nn_weights).latency_samples);

    constexpr int frame = 480, hop = 240;
    const int runs = (static_cast<int>(signal.size()) - frame) / hop + 1;
    std::ifstream file(std::string(VELMORA_TEST_DATA_DIR) + "/nn_match_output.f32",
                       std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file.good()) << "nn_match_output.f32 missing";
    std::vector<float> reference(static_cast<size_t>(file.tellg()) / sizeof(float));
    ASSERT_EQ(reference.size(), static_cast<size_t>(runs) * frame) << "made from another signal";
    file.seekg(0);
    file.read(reinterpret_cast<char*>(reference.data()),
              static_cast<std::streamsize>(reference.size() * sizeof(float)));

    nn_enhancement_model model(48000, nn_weights);
    std::vector<float> out(frame);
    double max_difference = 0.0, energy = 0.0;
    int count = 0;
    for (int r = 0; r < runs; ++r) {
        model.run(signal.data() + hop * r, out.data());
        if (r < 6) continue;  // runs 7 onward: the deep-filter history starts at run 3
        for (int n = 0; n < frame; ++n) {
            const double expected = reference[static_cast<size_t>(r) * frame + n];
            max_difference = std::max(max_difference, std::abs(out[n] - expected));
            energy += expected * expected;
            ++count;
        }
    }
    const double rms = std::sqrt(energy / count);
    char figures[96];
    std::snprintf(figures, sizeof figures, "max difference %.3g, reference rms %.6g",
                  max_difference, rms);
    RecordProperty("figures", figures);
    EXPECT_GT(rms, 0.001);
    EXPECT_LE(max_difference, 1e-4 * rms) << "rms " << rms;
}

}  // namespace
}  // namespace velmora
