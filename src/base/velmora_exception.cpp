#include "base/velmora_exception.h"

#include <cstdarg>
#include <new>

#include "base/text_format.h"

namespace velmora {

velmora_exception::velmora_exception(vlm_log_level level, int code, const char* format, ...)
    : code_(code) {
    va_list arguments;
    va_start(arguments, format);
    try {
        message_ = format_text(format, arguments);
        // "%s" so that percent signs inside the message are not interpreted a second time.
        vlm_logger::get_logger()->log(level, "%s", message_.c_str());
    } catch (const std::bad_alloc&) {
        // Memory is exhausted: the code alone reports the failure, with whatever message was made.
    }
    va_end(arguments);
}

}  // namespace velmora
