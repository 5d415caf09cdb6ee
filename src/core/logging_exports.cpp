// The exports that switch the log and set its level.
#include "base/report.h"
#include "velmora.h"

extern "C" {

int vlm_enable_logging(bool enable) {
    vlm_logger::get_logger()->set_enabled(enable);
    return VLM_ERROR_NONE;
}

int vlm_set_log_level(int level) {
    if (level < VERBOSE || level > ERROR) {
        return velmora::report(WARNING, VLM_ERROR_INVALID_VALUE,
                               "Valid log levels are between %i and %i", VERBOSE, ERROR);
    }
    vlm_logger::get_logger()->set_log_level(static_cast<vlm_log_level>(level));
    return VLM_ERROR_NONE;
}

}  // extern "C"
