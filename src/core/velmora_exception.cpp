#include "core/velmora_exception.h"

#include <cstdarg>

#include "core/text_format.h"

namespace velmora {

velmora_exception::velmora_exception(vlm_log_level level, int code, const char* format, ...)
    : code_(code) {
    va_list arguments;
    va_start(arguments, format);
    message_ = format_text(format, arguments);
    va_end(arguments);
    // "%s" so that percent signs inside the message are not interpreted a second time.
    vlm_logger::get_logger()->log(level, "%s", message_.c_str());
}

}  // namespace velmora
