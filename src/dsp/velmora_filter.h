#pragma once

#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// General IIR filter in direct form I with n feed-forward coefficients b[0..n-1] and n feedback
// coefficients a[0..n-1]; a[0] is taken to be 1 and never read:
//   y[i] = b[0]*x[i] + sum_{j=1}^{n-1} (b[j]*x[i-j] - a[j]*y[i-j])   (single precision)
// The histories are carried across calls until `reset`. Not thread-safe: one thread at a time.
class velmora_filter {
public:
    // n >= 1 coefficients in each of a and b (non-null); otherwise throws std::invalid_argument.
    velmora_filter(int32_t n, const float* a, const float* b);
    // Three coefficients, all zero.
    velmora_filter();
    virtual ~velmora_filter();
    velmora_filter(const velmora_filter&) = delete;
    velmora_filter& operator=(const velmora_filter&) = delete;

    // Filters count samples; in and out may be the same array. Allocates and throws nothing.
    virtual void process(const float* in, float* out, int32_t count);
    // Copies count values of a and b into the coefficient arrays; the length n is unchanged.
    // count outside 0..n or a null array throws std::invalid_argument and changes nothing.
    virtual void set_coefficients(int32_t count, const float* a, const float* b);
    virtual const float* get_a_coefficients() const;
    virtual const float* get_b_coefficients() const;
    virtual int32_t get_length() const;
    // Zeroes both histories.
    virtual void reset();

private:
    // x_history[j] / y_history[j]: input / output j samples ago, j = 1 .. n - 1 (n + 1 floats;
    // element 0 is never read, element n receives the oldest value when the history shifts).
    aligned_f32 x_history_;
    aligned_f32 y_history_;
    aligned_f32 a_;
    aligned_f32 b_;
    int32_t n_;
};

}  // namespace velmora
