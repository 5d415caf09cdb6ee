// printf-style formatting into a string sized to the text: no length limit, no shared buffer.
#pragma once

#include <cstdarg>
#include <string>

namespace velmora {

std::string format_text(const char* format, va_list arguments);

}  // namespace velmora
