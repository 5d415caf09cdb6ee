#include "base/report.h"

#include <new>

#include "base/text_format.h"

namespace velmora {

std::string log_formatted(vlm_log_level level, const char* format, va_list arguments) {
    std::string message;
    try {
        message = format_text(format, arguments);
        // "%s" so that percent signs inside the message are not interpreted a second time.
        vlm_logger::get_logger()->log(level, "%s", message.c_str());
    } catch (const std::bad_alloc&) {
        // Memory is exhausted: the caller's code alone reports the failure.
    }
    return message;
}

int report(vlm_log_level level, int code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    log_formatted(level, format, arguments);
    va_end(arguments);
    return code;
}

}  // namespace velmora
