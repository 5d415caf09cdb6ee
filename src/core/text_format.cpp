/*
 * Formats a printf-style argument list into an exactly sized string, measuring first on a copy of
 * the list.
 */
#include "core/text_format.h"

#include <cstdio>

namespace velmora {

std::string format_text(const char* format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // Empty output or an encoding error yields an empty string.
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

}  // namespace velmora
