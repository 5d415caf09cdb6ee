// The fuzz targets' log sink: the logger formats every line as the real sink would receive it
// (VERBOSE, so no line is skipped), and the sink drops it.
#pragma once

#include "velmora.h"

namespace fuzzing {

class discarding_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override {}
};

// Installs the sink on the first call; later calls do nothing.
inline void install_discarding_log_sink() {
    static discarding_sink sink;
    static const bool installed = [] {
        vlm_logger::get_logger()->initialize(&sink);
        vlm_logger::get_logger()->set_log_level(VERBOSE);
        return true;
    }();
    (void)installed;
}

}  // namespace fuzzing
