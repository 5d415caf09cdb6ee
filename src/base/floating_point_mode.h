// The floating-point mode of the library's own arithmetic: rounding to nearest and every
// floating-point exception masked for every export, and also flush-to-zero and
// denormals-are-zero for the audio calls.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace velmora {

// What a listener hears and the directions the library works out must not depend on the host's
// rounding mode (the 16-bit conversion rounds by it; a cosine rounded upward can exceed 1), and a
// host that runs with floating-point traps on must not be killed by an overflow inside the
// library (loud host samples overflow in the chains, and are then neutralised). A scope sets
// round-to-nearest, masks every exception and sets `extra_bits` on construction, and restores the
// caller's floating-point mode, whatever it was, on destruction.
template <unsigned extra_bits>
class scoped_float_mode {
public:
#if defined(__SSE__)
    static constexpr unsigned rounding_control = 0x6000;  // MXCSR bits 13-14; 0 is to nearest
    static constexpr unsigned exception_masks = 0x1F80;   // MXCSR bits 7-12

    scoped_float_mode() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ & ~rounding_control) | exception_masks | extra_bits);
    }
    ~scoped_float_mode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#else
    scoped_float_mode() noexcept = default;
#endif

public:
    scoped_float_mode(const scoped_float_mode&) = delete;
    scoped_float_mode& operator=(const scoped_float_mode&) = delete;
};

#if defined(__SSE__)
inline constexpr unsigned flush_to_zero = 0x8000;       // MXCSR bit 15
inline constexpr unsigned denormals_are_zero = 0x0040;  // MXCSR bit 6
#else
inline constexpr unsigned flush_to_zero = 0;
inline constexpr unsigned denormals_are_zero = 0;
#endif

// Every export and initialiser holds one of these.
using export_float_mode = scoped_float_mode<0>;
// The six audio exports also hold one of these: decaying filter and reverb state must not fall
// onto the processor's slow path for denormal numbers.
using audio_float_mode = scoped_float_mode<flush_to_zero | denormals_are_zero>;

}  // namespace velmora
