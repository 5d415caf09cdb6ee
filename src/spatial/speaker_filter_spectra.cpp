// spatial_setup's speaker filter preparation: the four compiled-in tables, transformed once per
// library into two-partition spectra shared read-only by every crosstalk canceller.
#include "spatial/speaker_filter_spectra.h"

#include <new>
#include <utility>

#include "base/velmora_exception.h"
#include "dsp/fft_processor.h"
#include "spatial/spectrum_allocation.h"

namespace velmora {

void spatial_setup::prepare_speaker_filters() {
    prepare_speaker_filters({speaker_filter_table(1), speaker_filter_table(2),
                             speaker_filter_table(3), speaker_filter_table(4)});
}

void spatial_setup::prepare_speaker_filters(const std::array<const float*, 4>& tables) {
    // Built aside and taken over whole, so that a failure leaves nothing half prepared.
    std::array<speaker_spectra, 4> spectra;
    try {
        for (int row = 0; row < speaker_angle_count; ++row) {
            for (speaker_spectra& set : spectra) set[row] = make_spectrum(speaker_spectrum_length);
        }
        // Every transform stages exactly 1024 taps, so the FFT input's upper half stays zero.
        fft_processor fft(speaker_fft_size, false);
        for (int row = 0; row < speaker_angle_count; ++row) {
            for (int table = 0; table < 4; ++table) {
                const float* taps =
                    tables[table] + static_cast<std::size_t>(row) * speaker_filter_taps;
                for (int j = 0; j < speaker_partition_count; ++j) {
                    fft.forward(taps + j * speaker_partition_taps, speaker_partition_taps,
                                spectra[table][row].get() + j * speaker_fft_size, speaker_fft_size);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_VALUE,
                                "Not enough memory to prepare the speaker filters");
    }
    speaker_t1 = std::move(spectra[0]);
    speaker_t2 = std::move(spectra[1]);
    speaker_t3 = std::move(spectra[2]);
    speaker_t4 = std::move(spectra[3]);
}

}  // namespace velmora
