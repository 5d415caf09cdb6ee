#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/aligned_buffer.h"
#include "dsp/fft_processor.h"
#include "dsp/velmora_filter.h"

namespace velmora {

// A chain of IIR filters applied in one 512-point FFT pass: `response` holds the product over all
// filters of B(e^jw) / A(e^jw) at 512 points, and each block is filtered on its own as a 512-point
// circular convolution (no history, no overlap-add: what would extend past 512 samples wraps to
// the start, what lies past `count` is dropped). With no filter added the cascade passes blocks
// through unchanged.
//
// Not thread-safe: one thread at a time (its owner's lock). `process` allocates, locks and throws
// nothing; `add_filter` is set-up work (it allocates the filter).
class fft_filter_cascade {
public:
    static constexpr int32_t fft_size = 512;

    fft_filter_cascade();
    fft_filter_cascade(const fft_filter_cascade&) = delete;
    fft_filter_cascade& operator=(const fft_filter_cascade&) = delete;

    // Appends a velmora_filter(n, a, b) (a[0] taken as stored; pass 1) and rebuilds `response`.
    // n must lie in 1 .. 512 and a, b be non-null; otherwise throws std::invalid_argument and
    // changes nothing.
    void add_filter(int32_t n, const float* a, const float* b);

    // Filters count samples (1 .. 512) of in, zero-padded to 512, into out; in and out may alias.
    void process(const float* in, float* out, int32_t count);

    int32_t filter_count() const { return static_cast<int32_t>(filters_.size()); }
    const complex_f32* response() const { return response_.get(); }

private:
    std::vector<std::unique_ptr<velmora_filter>> filters_;
    aligned_c32 response_;    // 512 bins, starts as pass-through (1, 0)
    aligned_c32 work_;        // bins 0 .. 256 of the block being filtered
    aligned_c32 a_spectrum_;  // set-up scratch of add_filter
    aligned_c32 b_spectrum_;
    std::unique_ptr<fft_processor> real_fft_;     // forward transforms
    std::unique_ptr<fft_processor> inverse_fft_;  // real mode too: the filtered block is real
};

}  // namespace velmora
