// A host log sink for tests: records every line the library writes, and restores the logger's
// defaults (default sink, enabled, minimum level WARNING) when it goes.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "velmora.h"

namespace velmora::testing {

struct log_line {
    vlm_log_level level;
    std::string message;
    bool operator==(const log_line&) const = default;
};

class log_capture : public vlm_logger_handler {
public:
    explicit log_capture(vlm_log_level minimum_level = VERBOSE) {
        vlm_logger::get_logger()->initialize(this);
        vlm_logger::get_logger()->set_enabled(true);
        vlm_logger::get_logger()->set_log_level(minimum_level);
    }
    ~log_capture() override {
        vlm_logger::get_logger()->initialize(nullptr);
        vlm_logger::get_logger()->set_enabled(true);
        vlm_logger::get_logger()->set_log_level(WARNING);
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    void handle(vlm_log_level level, const char* message) override {
        lines.push_back({level, message});
    }

    // The messages only, for comparisons that do not care about levels.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const log_line& line : lines) texts.push_back(line.message);
        return texts;
    }
    void clear() { lines.clear(); }

    std::vector<log_line> lines;
};

inline void PrintTo(const log_line& line, std::ostream* out) {
    *out << "{" << vlm_logger::to_string(line.level) << ", \"" << line.message << "\"}";
}

}  // namespace velmora::testing
