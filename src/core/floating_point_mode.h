// Flush-to-zero and denormals-are-zero for the length of one audio call.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace velmora {

// Decaying filter and reverb state must not fall onto the processor's slow path for denormal
// numbers: the audio exports hold one of these. It sets flush-to-zero and denormals-are-zero on
// construction and restores the caller's floating-point mode, whatever it was, on destruction.
class denormals_flushed {
public:
#if defined(__SSE__)
    static constexpr unsigned flush_to_zero = 0x8000;      // MXCSR bit 15
    static constexpr unsigned denormals_are_zero = 0x0040;  // MXCSR bit 6

    denormals_flushed() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero);
    }
    ~denormals_flushed() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#else
    denormals_flushed() noexcept = default;
#endif

public:
    denormals_flushed(const denormals_flushed&) = delete;
    denormals_flushed& operator=(const denormals_flushed&) = delete;
};

}  // namespace velmora
