// Console reporter that also prints each case's speed as a ratio against its plain reference in
// the same run, so the figures mean the same on any machine.
//
// Name cases "<family>/<variant>/<arguments>"; the variant "plain" is the reference. After the
// usual table, each other variant gets a line "<family>/<arguments>: <variant> 3.10x plain".
// A variant timed by hand (manual time) is compared on that time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = without_timing_suffix(run.benchmark_name());
            const size_t first = name.find('/');
            if (first == std::string::npos) continue;
            const size_t second = name.find('/', first + 1);
            const std::string family = name.substr(0, first);
            const std::string variant = name.substr(
                first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            const std::string arguments = second == std::string::npos ? "" : name.substr(second);
            times_[family + arguments][variant] = run.GetAdjustedRealTime();
            order_.push_back(family + arguments);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed against the plain reference (higher is faster):\n");
        std::map<std::string, bool> printed;
        for (const std::string& key : order_) {
            if (printed[key]) continue;
            printed[key] = true;
            const auto& variants = times_[key];
            const auto plain = variants.find("plain");
            if (plain == variants.end()) continue;
            for (const auto& [variant, time] : variants) {
                if (variant == "plain" || time <= 0.0) continue;
                std::printf("  %-40s %-12s %8.3gx plain\n", key.c_str(), variant.c_str(),
                            plain->second / time);
            }
        }
    }

private:
    // A case timed by hand or by wall clock gets a suffix its reference may not have.
    static std::string without_timing_suffix(std::string name) {
        for (const std::string suffix : {"/manual_time", "/real_time"}) {
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name.erase(name.size() - suffix.size());
            }
        }
        return name;
    }

    std::map<std::string, std::map<std::string, double>> times_;
    std::vector<std::string> order_;
};

// The body of main() for a benchmark binary that reports ratios; cases registered at run time
// must be registered before it.
inline int run_with_ratios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench

// main() for a benchmark binary that reports ratios.
#define VELMORA_BENCHMARK_MAIN_WITH_RATIOS() \
    int main(int argc, char** argv) { return velmora::bench::run_with_ratios(argc, argv); }
