// processing_setup's transform plans: every size a participant's processing objects transform.
#include "core/processing_setup.h"
#include "denoise/denoiser_core.h"
#include "dsp/fft_filter_cascade.h"
#include "dsp/fft_processor.h"
#include "dsp/half_spectrum_fft.h"
#include "neural/nn_deep_filter_synth.h"
#include "neural/nn_split_dft.h"
#include "spatial/speaker_filter_spectra.h"
#include "voice/auto_eq.h"

namespace velmora {

void processing_setup::prepare_transform_plans() const {
    // The HRTF spectra and binaural rendering of every output format: two sizes in all, so that
    // a library for another format, made later, plans nothing.
    for (const int32_t frames48 : admitted_frames48) {
        const int32_t fft_size = derive_spatial_sizes(frames48, spatial.spatial_quality).fft_size;
        fft_processor::prepare_plans(fft_size);
        half_spectrum_fft::prepare_plans(fft_size);
    }
    fft_processor::prepare_plans(speaker_fft_size);                     // loudspeaker crosstalk
    fft_processor::prepare_plans(auto_eq::fft_size);                    // automatic equaliser
    fft_processor::prepare_plans(fft_filter_cascade::fft_size);         // level weighting
    nn_split_dft::prepare_plans(nn_deep_filter_synth::transform_size);  // neural denoiser
    denoiser_core::prepare_plans();                                     // recurrent denoiser
}

}  // namespace velmora
