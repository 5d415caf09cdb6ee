/*
 * Formats printf-style text one directive at a time. format_text copies literal runs, then parses
 * each directive's flags, width, precision and length modifier. It hands the directive text and
 * any '*' values to append_argument, which pulls one argument of the promoted type and lets
 * snprintf format it through append_conversion and append_formatted. Every %s argument is first
 * rewritten by printable_text, which escapes control bytes and line-breaking UTF-8 sequences byte
 * by byte as \xNN. Arguments are read from a va_copy, so the va_list passed in is not advanced.
 */
#include "base/text_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace velmora {

namespace {

// Only ASCII controls match here; bytes 0x80 and above are left to line_breaking_sequence.
bool is_control_byte(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

// The length of the UTF-8 sequence at `at` when it is a C1 control (U+0080 to U+009F, U+0085 the
// next-line among them) or the line or paragraph separator (U+2028, U+2029), which terminals and
// log viewers may take for a line break or the start of an escape sequence; 0 otherwise.
std::size_t line_breaking_sequence(std::string_view text, std::size_t at) {
    // A position past the end reads as 0, so a sequence cut off by the end of the text never
    // matches and nothing is read out of range.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    // U+0080 to U+009F encode as C2 80 to C2 9F; C2 85, the next-line control, gives 2.
    if (byte(at) == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
    // U+2028 and U+2029 encode as E2 80 A8 and E2 80 A9.
    if (byte(at) == 0xE2 && byte(at + 1) == 0x80 &&
        (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) {
        return 3;
    }
    return 0;
}

// Appends one conversion, formatted by the C library from the directive as written ("%-8.3ld")
// with the values of its '*' fields first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Values>
void append_formatted(std::string& text, const std::string& directive, Values... values) {
    // The first pass with a null buffer only measures; an encoding error (negative) or an empty
    // conversion appends nothing.
    const int length = std::snprintf(nullptr, 0, directive.c_str(), values...);
    if (length <= 0) return;
    const std::size_t start = text.size();
    // The string grows first, and snprintf writes into it with room for length + 1 bytes, so its
    // NUL lands in the terminator slot std::string keeps and the size stays start + length.
    text.resize(start + static_cast<std::size_t>(length));
    std::snprintf(text.data() + start, static_cast<std::size_t>(length) + 1, directive.c_str(),
                  values...);
}
#pragma GCC diagnostic pop

template <typename Value>
void append_conversion(std::string& text, const std::string& directive, const int* stars,
                       int star_count, Value value) {
    // The '*' values go ahead of the converted value, width before precision, in the order
    // snprintf reads them; format_text stores at most two.
    switch (star_count) {
        case 0: append_formatted(text, directive, value); break;
        case 1: append_formatted(text, directive, stars[0], value); break;
        default: append_formatted(text, directive, stars[0], stars[1], value); break;
    }
}

enum class length_modifier { none, hh, h, l, ll, j, z, t, L };

// Reads the length modifier at `cursor` and moves past it.
length_modifier read_length(const char*& cursor) {
    // A second 'h' or 'l' is consumed only when it follows the first; any other letter is left in
    // place for the caller to read as the conversion.
    switch (*cursor) {
        case 'h':
            ++cursor;
            if (*cursor == 'h') {
                ++cursor;
                return length_modifier::hh;
            }
            return length_modifier::h;
        case 'l':
            ++cursor;
            if (*cursor == 'l') {
                ++cursor;
                return length_modifier::ll;
            }
            return length_modifier::l;
        case 'j': ++cursor; return length_modifier::j;
        case 'z': ++cursor; return length_modifier::z;
        case 't': ++cursor; return length_modifier::t;
        case 'L': ++cursor; return length_modifier::L;
        default: return length_modifier::none;
    }
}

// Takes one argument of the conversion's type from `arguments` (promoted types, as va_arg must)
// and appends it.
void append_argument(std::string& text, const std::string& directive, char conversion,
                     length_modifier length, const int* stars, int star_count, va_list& arguments) {
    switch (conversion) {
        case 'd':
        case 'i':
            switch (length) {
                case length_modifier::l:
                    append_conversion(text, directive, stars, star_count, va_arg(arguments, long));
                    return;
                case length_modifier::ll:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, long long));
                    return;
                case length_modifier::j:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, intmax_t));
                    return;
                case length_modifier::z:
                case length_modifier::t:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, ptrdiff_t));
                    return;
                default:
                    append_conversion(text, directive, stars, star_count, va_arg(arguments, int));
                    return;
            }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            switch (length) {
                case length_modifier::l:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, unsigned long));
                    return;
                case length_modifier::ll:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, unsigned long long));
                    return;
                case length_modifier::j:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, uintmax_t));
                    return;
                case length_modifier::z:
                case length_modifier::t:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, size_t));
                    return;
                default:
                    append_conversion(text, directive, stars, star_count,
                                      va_arg(arguments, unsigned int));
                    return;
            }
        // A plain %c takes an int, since a char argument is promoted; %lc takes wint_t.
        case 'c':
            if (length == length_modifier::l) {
                append_conversion(text, directive, stars, star_count, va_arg(arguments, wint_t));
            } else {
                append_conversion(text, directive, stars, star_count, va_arg(arguments, int));
            }
            return;
        case 's':
            if (length == length_modifier::l) {
                append_conversion(text, directive, stars, star_count,
                                  va_arg(arguments, const wchar_t*));
            } else {
                // A null pointer prints as "(null)". snprintf gets the escaped text, so width and
                // precision count escaped bytes: "\nab" under %.3s becomes "\x0".
                const char* argument = va_arg(arguments, const char*);
                const std::string printable =
                    printable_text(argument != nullptr ? argument : "(null)");
                append_conversion(text, directive, stars, star_count, printable.c_str());
            }
            return;
        case 'p':
            append_conversion(text, directive, stars, star_count, va_arg(arguments, void*));
            return;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == length_modifier::L) {
                append_conversion(text, directive, stars, star_count,
                                  va_arg(arguments, long double));
            } else {
                append_conversion(text, directive, stars, star_count, va_arg(arguments, double));
            }
            return;
        case 'n':
            (void)va_arg(arguments, void*);  // never written through
            return;
        default:
            // An unknown conversion letter takes no argument, but any '*' values read for it stay
            // consumed.
            text += directive;  // not a conversion: kept as written
            return;
    }
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    // The index advances in both branches; an escaped run moves it past every byte of the
    // sequence. "a\n" becomes "a\x0a", and U+2028 becomes "\xe2\x80\xa8".
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t escaped_bytes =
            is_control_byte(text[i]) ? 1 : line_breaking_sequence(text, i);
        if (escaped_bytes == 0) {
            result += text[i++];
            continue;
        }
        for (const std::size_t end = i + escaped_bytes; i < end; ++i) {
            // Five bytes hold the backslash, the x, two hex digits and the NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            result += escaped;
        }
    }
    return result;
}

std::string format_text(const char* format, va_list arguments) {
    std::string text;
    va_list remaining;
    // The copy is advanced by every va_arg below and ended before returning; the caller still ends
    // its own list.
    va_copy(remaining, arguments);
    const char* cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            // The whole literal run up to the next '%', or to the end, is appended in one step.
            const char* next = std::strchr(cursor, '%');
            if (next == nullptr) next = cursor + std::strlen(cursor);
            text.append(cursor, next);
            cursor = next;
            continue;
        }
        const char* start = cursor++;
        // "%%" yields one percent sign and consumes no argument.
        if (*cursor == '%') {
            text += '%';
            ++cursor;
            continue;
        }
        int stars[2] = {0, 0};
        int star_count = 0;
        while (*cursor != '\0' && std::strchr("-+ #0'", *cursor) != nullptr) ++cursor;
        // A '*' width takes its int from the arguments here, ahead of the value; a digit width
        // stays only in the directive text.
        if (*cursor == '*') {
            stars[star_count++] = va_arg(remaining, int);
            ++cursor;
        } else {
            while (*cursor >= '0' && *cursor <= '9') ++cursor;
        }
        // The precision is handled like the width, its '*' taking the next int.
        if (*cursor == '.') {
            ++cursor;
            if (*cursor == '*') {
                stars[star_count++] = va_arg(remaining, int);
                ++cursor;
            } else {
                while (*cursor >= '0' && *cursor <= '9') ++cursor;
            }
        }
        const length_modifier length = read_length(cursor);
        // For "rate 5%l" the length l is read, the format ends, and "%l" is copied as written.
        if (*cursor == '\0') {  // a directive cut off by the end of the format
            text.append(start, cursor);
            break;
        }
        const char conversion = *cursor++;
        // The cursor is already past the conversion letter, so the directive string runs from '%'
        // through that letter.
        append_argument(text, std::string(start, cursor), conversion, length, stars, star_count,
                        remaining);
    }
    va_end(remaining);
    return text;
}

}  // namespace velmora
