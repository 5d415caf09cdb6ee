// The floating-point mode of one audio call: flush-to-zero, denormals-are-zero, rounding to
// nearest and every floating-point exception masked.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace velmora {

// Decaying filter and reverb state must not fall onto the processor's slow path for denormal
// numbers, and what a listener hears must not depend on the host's rounding mode (the 16-bit
// conversion rounds by it), and a host that runs with floating-point traps on must not be killed
// by an overflow inside the chains (loud host samples overflow there, and are then neutralised):
// the audio exports hold one of these. It sets flush-to-zero, denormals-are-zero,
// round-to-nearest and masks every exception on construction, and restores the caller's
// floating-point mode, whatever it was, on destruction.
class audio_float_mode {
public:
#if defined(__SSE__)
    static constexpr unsigned flush_to_zero = 0x8000;       // MXCSR bit 15
    static constexpr unsigned denormals_are_zero = 0x0040;  // MXCSR bit 6
    static constexpr unsigned rounding_control = 0x6000;    // MXCSR bits 13-14; 0 is to nearest
    static constexpr unsigned exception_masks = 0x1F80;     // MXCSR bits 7-12

    audio_float_mode() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ & ~rounding_control) | flush_to_zero | denormals_are_zero |
                   exception_masks);
    }
    ~audio_float_mode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#else
    audio_float_mode() noexcept = default;
#endif

public:
    audio_float_mode(const audio_float_mode&) = delete;
    audio_float_mode& operator=(const audio_float_mode&) = delete;
};

}  // namespace velmora
