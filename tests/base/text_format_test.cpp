// printf-style formatting of log texts: every conversion as the C library writes it, and control
// bytes escaped inside text arguments only.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/text_format.h"

namespace velmora::testing {
namespace {

std::string formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_text(format, arguments);
    va_end(arguments);
    return text;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Values>
std::string c_library(const char* format, Values... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}
#pragma GCC diagnostic pop

// Arguments of every type in between, so one misread argument shifts all that follow.
#define EXPECT_AS_C_LIBRARY(format, ...) \
    EXPECT_EQ(formatted(format, __VA_ARGS__), c_library(format, __VA_ARGS__)) << format

TEST(TextFormat, ConversionsMatchTheCLibrary) {
    const int value = -42;
    EXPECT_AS_C_LIBRARY("%d %i %5d|%-5d|%05d %+d % d", value, 7, value, value, 42, 42, 42);
    EXPECT_AS_C_LIBRARY("%u %x %X %#o %02x %hhd %hu", 42u, 255u, 255u, 8u, 10, 300, 70000);
    EXPECT_AS_C_LIBRARY("%zu %zd %ld %lld %lu %jd %td", std::size_t{1} << 40, std::ptrdiff_t{-3},
                        -5L, -(1LL << 40), 9UL, std::intmax_t{-7}, std::ptrdiff_t{11});
    EXPECT_AS_C_LIBRARY("%.3f %e %g %10.2f %a %Lg", 3.14159, 1e-300, 0.5, -2.0, 1.0, 2.5L);
    EXPECT_AS_C_LIBRARY("%c%c %s|%8s|%-8s|%.2s %p", 'o', 'k', "text", "right", "left", "cut",
                        static_cast<void*>(nullptr));
    EXPECT_AS_C_LIBRARY("%*d|%-*d|%.*f|%*.*s|", 6, 1, 6, 2, 2, 3.14159, 8, 3, "stars");
    EXPECT_AS_C_LIBRARY("100%% of %s, %d%%", "it", 7);
    EXPECT_EQ(formatted("plain, no conversions"), "plain, no conversions");
    EXPECT_EQ(formatted("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(TextFormat, ControlBytesAreEscapedInTextArgumentsOnly) {
    EXPECT_EQ(formatted("\n%s\t%d", "a\nb\x01\x1f\x7f c\xc3\xa9", 5),
              "\na\\x0ab\\x01\\x1f\\x7f c\xc3\xa9\t5");
    // Widths count the escaped text.
    EXPECT_EQ(formatted("[%6s]", "\n"), "[  \\x0a]");
    EXPECT_EQ(printable_text(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(printable_text("\\x0a stays"), "\\x0a stays");
    // Line breaks and controls outside ASCII: C1 controls (next line U+0085, CSI U+009B) and the
    // line and paragraph separators; their neighbours in UTF-8 stay as they are.
    EXPECT_EQ(printable_text("a\xc2\x85"
                             "b\xc2\x9b"
                             "c\xe2\x80\xa8"
                             "d\xe2\x80\xa9"
                             "e"),
              "a\\xc2\\x85b\\xc2\\x9bc\\xe2\\x80\\xa8d\\xe2\\x80\\xa9e");
    EXPECT_EQ(printable_text("\xc2\xa0\xc2\x7f\xe2\x80\xa7\xe2\x80\xaa\xc2"),
              "\xc2\xa0\xc2\\x7f\xe2\x80\xa7\xe2\x80\xaa\xc2");
}

TEST(TextFormat, PercentNWritesNothing) {
    int written = -1;
    EXPECT_EQ(formatted("ab%n%d", &written, 3), "ab3");
    EXPECT_EQ(written, -1);
}

}  // namespace
}  // namespace velmora::testing
