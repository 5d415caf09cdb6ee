// spatial_setup's HRTF preparation: every HRIR row cut into partitions one renderer block apart and
// transformed once per library into spectra shared read-only by every binaural renderer.
#include <cstddef>
#include <new>
#include <utility>

#include "base/velmora_exception.h"
#include "dsp/fft_processor.h"
#include "spatial/hrir_tables.h"
#include "spatial/spatial_setup.h"
#include "spatial/spectrum_allocation.h"

namespace velmora {

static_assert(hrir_row_count == hrtf_direction_count);

void spatial_setup::prepare_hrtf_set() {
    prepare_hrtf_set(hrir_left_table(), hrir_right_table(), hrir_taps);
}

void spatial_setup::prepare_hrtf_set(const float* left_table, const float* right_table,
                                     int32_t taps_per_row) {
    const int32_t spectrum_length = fft_size * partition_count;
    // Built aside and taken over whole, so that a failure leaves nothing half prepared.
    hrtf_spectra left;
    hrtf_spectra right;
    try {
        for (int row = 0; row < hrtf_direction_count; ++row) {
            left[row] = make_spectrum(spectrum_length);
            right[row] = make_spectrum(spectrum_length);
        }
        fft_processor fft(fft_size, false);
        // The FFT keeps what a longer staging left beyond the taps it is given: a row's last
        // partition may be shorter than the others, and longer than the next row's first.
        int32_t staged = 0;
        for (int row = 0; row < hrtf_direction_count; ++row) {
            const std::size_t row_start = static_cast<std::size_t>(row) * taps_per_row;
            for (int32_t j = 0; j < partition_count; ++j) {
                const int32_t first_tap = j * partition_hop;
                const int32_t taps =
                    j + 1 < partition_count ? partition_hop : hrtf_length - first_tap;
                if (taps < staged) fft.clear_input();
                staged = taps;
                const std::size_t start = row_start + static_cast<std::size_t>(first_tap);
                const std::size_t offset = static_cast<std::size_t>(j) * fft_size;
                fft.forward(left_table + start, taps, left[row].get() + offset, fft_size);
                fft.forward(right_table + start, taps, right[row].get() + offset, fft_size);
            }
        }
    } catch (const std::bad_alloc&) {
        // A lower quality needs less: that is the host's remedy.
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Not enough memory to prepare spatial quality %i", spatial_quality);
    }
    hrtf_left = std::move(left);
    hrtf_right = std::move(right);
}

}  // namespace velmora
