// spatial_setup's HRTF preparation: every HRIR row cut into partitions of fft_size / 2 taps and
// transformed once per library into spectra shared read-only by every binaural renderer.
#include <cstddef>
#include <new>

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
    const int32_t partition_taps = fft_size / 2;
    const int32_t spectrum_length = fft_size * partition_count;
    try {
        for (int row = 0; row < hrtf_direction_count; ++row) {
            hrtf_left[row] = alloc_spectrum(spectrum_length);
            if (hrtf_left[row] == nullptr) throw std::bad_alloc();
            hrtf_right[row] = alloc_spectrum(spectrum_length);
            if (hrtf_right[row] == nullptr) throw std::bad_alloc();
        }
        // Every transform stages exactly fft_size / 2 taps, so the upper half of the FFT's input
        // stays zero: each partition is zero-padded to fft_size.
        fft_processor fft(fft_size, false);
        for (int row = 0; row < hrtf_direction_count; ++row) {
            const std::size_t row_start = static_cast<std::size_t>(row) * taps_per_row;
            for (int32_t j = 0; j < partition_count; ++j) {
                const std::size_t start = row_start + static_cast<std::size_t>(j) * partition_taps;
                fft.forward(left_table + start, partition_taps,
                            hrtf_left[row] + static_cast<std::size_t>(j) * fft_size, fft_size);
                fft.forward(right_table + start, partition_taps,
                            hrtf_right[row] + static_cast<std::size_t>(j) * fft_size, fft_size);
            }
        }
    } catch (const std::bad_alloc&) {
        release_hrtf_set();
        // A lower quality needs less: that is the host's remedy.
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Not enough memory to prepare spatial quality %i",
                                spatial_quality);
    }
}

void spatial_setup::release_hrtf_set() {
    for (auto* set : {&hrtf_left, &hrtf_right}) {
        for (spectrum_value*& spectrum : *set) {
            free_aligned(spectrum);
            spectrum = nullptr;
        }
    }
}

}  // namespace velmora
