// The standard noise suppressor's bars on the shared speech-evaluation kit (its files, its
// score.py, and its RNNoise 0.1 reference figures), through the C interface at each file's own
// rate with the committed weights: a reduced set of the kit's files, each group's figures averaged
// over the SNRs taken and compared with RNNoise's on the same files. The kit lies beside the
// repository (shared/speech-eval, or VELMORA_SPEECH_KIT); the test is skipped without it or
// without Python 3 and SciPy. tools/kit_eval/kit_eval.py gives the full table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit_runner.h"
#include "velmora.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Group names in the form group_of produces. The three wideband gains are also averaged at the end
// of the test.
const std::vector<std::string> wideband_groups = {"wideband pink", "wideband white",
                                                  "wideband babble"};
const std::vector<std::string> narrowband_groups = {"nb16k pink", "nb16k babble", "nb8k pink",
                                                    "nb8k babble"};

// VELMORA_SPEECH_KIT, else shared/speech-eval beside the repository or beside its worktree folder.
fs::path kit_dir() {
    // The environment variable is returned without checking that it exists. The test itself skips
    // if score.py is absent.
    if (const char* env = std::getenv("VELMORA_SPEECH_KIT")) return env;
    const fs::path source = VELMORA_SOURCE_DIR;
    for (const fs::path& candidate : {source / ".." / "shared" / "speech-eval",
                                      source / ".." / ".." / "shared" / "speech-eval"}) {
        // The first candidate that contains score.py wins.
        if (fs::exists(candidate / "score.py")) return candidate;
    }
    // With neither candidate present, this returns the first one, so the existence check in the
    // test then skips.
    return source / ".." / "shared" / "speech-eval";
}

std::vector<std::string> reduced_files() {
    // Three clean files, three noise-only files and fourteen mixtures: 3 noises by 2 SNRs at
    // wideband, plus 2 rates by 2 noises by 2 SNRs at the narrowband rates.
    std::vector<std::string> files = {"wideband/clean.wav", "nb16k/clean.wav", "nb8k/clean.wav",
                                      "noise/pink.wav",     "noise/white.wav", "noise/babble.wav"};
    for (const char* noise : {"pink", "white", "babble"}) {
        for (const char* snr : {"00", "10"})
            files.push_back(std::string("wideband/") + noise + "_" + snr + "dB.wav");
    }
    for (const char* rate : {"nb16k", "nb8k"}) {
        for (const char* noise : {"pink", "babble"}) {
            for (const char* snr : {"00", "10"})
                files.push_back(std::string(rate) + "/" + noise + "_" + snr + "dB.wav");
        }
    }
    return files;
}

// "wideband/pink_00dB.wav" -> "wideband pink"; clean and noise files -> "clean", "noise".
std::string group_of(const std::string& rel) {
    // For example, "nb8k/babble_10dB.wav" gives folder "nb8k" and name "babble_10dB.wav", hence
    // group "nb8k babble". All clean files share one "clean" group whatever their rate.
    const std::string folder = rel.substr(0, rel.find('/'));
    if (folder == "noise" || rel.find("clean") != std::string::npos)
        return folder == "noise" ? "noise" : "clean";
    const std::string name = rel.substr(rel.find('/') + 1);
    return folder + " " + name.substr(0, name.find('_'));
}

// Mean of each figure per group over the given files of a result's "files".
std::map<std::string, std::map<std::string, double>> group_means(
    const nlohmann::json& files, const std::vector<std::string>& rels) {
    std::map<std::string, std::map<std::string, double>> sums;
    std::map<std::string, int> counts;
    for (const std::string& rel : rels) {
        const std::string g = group_of(rel);
        ++counts[g];
        // at() throws if a file is missing from the results. Every figure of the file is added to
        // its group.
        for (const auto& [figure, value] : files.at(rel).items())
            sums[g][figure] += value.get<double>();
    }
    for (auto& [g, figures] : sums) {
        // Divides by the number of files in the group, not by how many of them had that figure.
        for (auto& [figure, value] : figures) value /= counts[g];
    }
    return sums;
}

// The DISABLED_ prefix keeps this test out of normal runs unless disabled tests are requested.
TEST(SpeechKit, DISABLED_StandardSuppressorMeetsItsBarsOnTheKit) {
    const fs::path kit = kit_dir();
    if (!fs::exists(kit / "score.py") || !fs::exists(kit / "scores" / "rnnoise-0.1.json")) {
        GTEST_SKIP() << "no speech-evaluation kit at " << kit;
    }
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        // An exit status of 0 means the interpreter started and both imports succeeded.
        // /usr/bin/python3 is tried before the one on PATH.
        if (std::system(
                (std::string(candidate) + " -c 'import numpy, scipy' > /dev/null 2>&1").c_str()) ==
            0) {
            python = candidate;
            break;
        }
    }
    if (python.empty()) GTEST_SKIP() << "no Python 3 with NumPy and SciPy";
    vlm_enable_logging(false);  // each library's creation notes that no websocket server runs
    const fs::path out =
        fs::temp_directory_path() / ("velmora-kit-bars-" + std::to_string(::getpid()));
    const std::vector<std::string> files = reduced_files();
    for (const std::string& rel : files) {
        int rate = 0;
        const std::vector<float> input = kit::read_wav((kit / rel).string(), rate);
        fs::path stem = out / rel;
        // Removing ".wav" leaves a stem that mirrors the kit's layout under out. The .f32 and .vad
        // files below take this stem.
        stem.replace_extension();
        fs::create_directories(stem.parent_path());
        kit::write_f32(stem.string() + ".f32", kit::through_library(input, rate, false));
        kit::write_text(stem.string() + ".vad", kit::voice_probabilities(input, rate));
    }
    const fs::path result_path = out / "result.json";
    const std::string command = python + " '" + (kit / "score.py").string() + "' --dir '" +
                                out.string() + "' --json '" + result_path.string() +
                                "' > /dev/null 2>&1";
    // A nonzero exit from the scorer fails the test and prints the command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    nlohmann::json result;
    nlohmann::json rnnoise;
    std::ifstream(result_path) >> result;
    std::ifstream(kit / "scores" / "rnnoise-0.1.json") >> rnnoise;
    // The temporary folder is removed once both JSON files are read, before any check.
    fs::remove_all(out);
    auto ours = group_means(result.at("files"), files);
    // Both sides are averaged over exactly the same files, so the figures are comparable.
    auto theirs = group_means(rnnoise.at("files"), files);

    for (const auto& [g, figures] : ours) {
        // Groups without a gain figure are not printed.
        if (!figures.count("gain")) continue;
        std::printf(
            "%-16s gain %+.2f (RNNoise %+.2f)  STOI %.3f (%.3f)  level kept %+.2f  voice %.1f %% (%.1f %%)\n",
            g.c_str(), figures.at("gain"), theirs[g]["gain"], figures.at("stoi"), theirs[g]["stoi"],
            figures.at("level_kept"), 100 * figures.at("vad_050"), 100 * theirs[g]["vad_050"]);
    }
    double ours_wideband = 0.0;
    double theirs_wideband = 0.0;
    for (const std::string& g : wideband_groups) {
        // Dividing by 3.0 yields the mean over the three wideband groups.
        ours_wideband += ours[g]["gain"] / 3.0;
        theirs_wideband += theirs[g]["gain"] / 3.0;
        // Each wideband group may trail RNNoise's gain by up to 0.5, but the mean must lead it by
        // 0.5.
        EXPECT_GE(ours[g]["gain"], theirs[g]["gain"] - 0.5) << g;
        EXPECT_GE(ours[g]["stoi"], theirs[g]["stoi"]) << g;
    }
    EXPECT_GE(ours_wideband, theirs_wideband + 0.5);
    for (const std::string& g : narrowband_groups) {
        // operator[] yields 0 for a missing group or figure, so a missing entry compares as 0.
        EXPECT_GE(ours[g]["gain"], theirs[g]["gain"]) << g;
        EXPECT_LE(std::abs(ours[g]["level_kept"]), 2.0) << g;
    }
    EXPECT_LE(std::abs(ours["wideband babble"]["level_kept"]), 2.0);
    for (const char* rel : {"wideband/clean.wav", "nb16k/clean.wav", "nb8k/clean.wav"}) {
        // Each clean file's level change must stay within 0.5, and noise-only pink and white must
        // be attenuated by at least 20.
        EXPECT_LE(std::abs(result["files"][rel]["level_change"].get<double>()), 0.5) << rel;
    }
    for (const char* rel : {"noise/pink.wav", "noise/white.wav"}) {
        EXPECT_GE(result["files"][rel]["attenuation"].get<double>(), 20.0) << rel;
    }
    for (const char* rel : {"noise/pink.wav", "noise/white.wav", "noise/babble.wav"}) {
        // These bars are read per file from the raw results, not from group means.
        EXPECT_GE(result["files"][rel]["vad_050"].get<double>(), 0.95) << rel;
    }
    for (const std::string& g : wideband_groups)
        EXPECT_GE(ours[g]["vad_050"], theirs[g]["vad_050"]) << g;
    for (const std::string& g : narrowband_groups)
        EXPECT_GE(ours[g]["vad_050"], theirs[g]["vad_050"]) << g;
}

}  // namespace
}  // namespace velmora
