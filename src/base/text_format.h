// printf-style formatting into a string sized to the text: no length limit, no shared buffer.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace velmora {

// Formats as vsnprintf does, except that every %s argument is passed through printable_text
// first: names, paths and command texts come from hosts, files and peers, and a line feed among
// them would let one log call write a second line that looks like the library's own. Control
// bytes of the format itself are kept. %n writes nothing.
std::string format_text(const char* format, va_list arguments);

// The text with each control byte (below 0x20, and 0x7F) written as "\xNN" (two lower-case hex
// digits), and each byte of the UTF-8 sequences of the C1 controls (U+0080 to U+009F, U+0085
// included) and of U+2028 and U+2029 likewise; every other byte, UTF-8 included, as it is.
std::string printable_text(std::string_view text);

}  // namespace velmora
