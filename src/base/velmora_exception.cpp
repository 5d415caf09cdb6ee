/*
 * Formats and logs the message once through log_formatted, keeping the code and the text it
 * returns.
 */
#include "base/velmora_exception.h"

#include <cstdarg>

#include "base/report.h"

namespace velmora {

velmora_exception::velmora_exception(vlm_log_level level, int code, const char* format, ...)
    : code_(code) {
    va_list arguments;
    va_start(arguments, format);
    message_ = log_formatted(level, format, arguments);
    va_end(arguments);
}

}  // namespace velmora
