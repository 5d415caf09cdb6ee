/*
 * Runs a direct-form-I IIR filter of fixed length n over float blocks, keeping past inputs and
 * outputs in two history arrays between calls. set_coefficients replaces coefficient values in
 * place without changing n, and reset clears the histories.
 */
#include "dsp/velmora_filter.h"

#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

const float zero_coefficients[3] = {0.0f, 0.0f, 0.0f};

}  // namespace

velmora_filter::velmora_filter(int32_t n, const float* a, const float* b) : n_(n) {
    if (n < 1 || a == nullptr || b == nullptr) {
        throw std::invalid_argument("velmora_filter: needs at least one coefficient in a and b");
    }
    // One float more than the n - 1 entries that are read lets the shift loop in process write
    // index n without a bounds test.
    x_history_ = make_aligned_f32(n_ + 1);
    y_history_ = make_aligned_f32(n_ + 1);
    a_ = make_aligned_f32(n_);
    b_ = make_aligned_f32(n_);
    vector_copy_f32(a, a_.get(), n_);
    vector_copy_f32(b, b_.get(), n_);
    reset();
}

// With every coefficient zero, process writes zeros until set_coefficients installs a design.
velmora_filter::velmora_filter() : velmora_filter(3, zero_coefficients, zero_coefficients) {}

velmora_filter::~velmora_filter() = default;

void velmora_filter::process(const float* in, float* out, int32_t count) {
    const float* const a = a_.get();
    const float* const b = b_.get();
    float* const x_history = x_history_.get();
    float* const y_history = y_history_.get();
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];  // read before out[i] is written: in place works
        float y = b[0] * x;
        // For n = 3: y = b0*x + b1*x[i-1] - a1*y[i-1] + b2*x[i-2] - a2*y[i-2].
        for (int32_t j = 1; j < n_; ++j) {
            y = y + (b[j] * x_history[j] - a[j] * y_history[j]);
        }
        out[i] = y;
        // Shifting from the oldest end down keeps each value from being overwritten before it has
        // moved.
        for (int32_t j = n_; j >= 2; --j) {
            x_history[j] = x_history[j - 1];
            y_history[j] = y_history[j - 1];
        }
        x_history[1] = x;
        y_history[1] = y;
    }
}

void velmora_filter::set_coefficients(int32_t count, const float* a, const float* b) {
    if (count < 0 || count > n_ || a == nullptr || b == nullptr) {
        throw std::invalid_argument(
            "velmora_filter: coefficient count outside the filter's length");
    }
    // A count below n leaves the remaining coefficients as they were, and a count of 0 copies
    // nothing.
    vector_copy_f32(a, a_.get(), count);
    vector_copy_f32(b, b_.get(), count);
}

const float* velmora_filter::get_a_coefficients() const { return a_.get(); }

const float* velmora_filter::get_b_coefficients() const { return b_.get(); }

int32_t velmora_filter::get_length() const { return n_; }

void velmora_filter::reset() {
    vector_zero_f32(x_history_.get(), n_ + 1);
    vector_zero_f32(y_history_.get(), n_ + 1);
}

}  // namespace velmora
