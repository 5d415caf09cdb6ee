// The library-wide processing setup: the output format, and the spatial layer's sizes and spectra
// derived from it, shared read-only by every participant.
#pragma once

#include <array>
#include <cstdint>

#include "spatial/spatial_setup.h"
#include "velmora.h"

namespace velmora {

// The block lengths at 48 kHz an output format may have: 10 or 20 ms, or 512 or 1024 frames.
inline constexpr std::array<int32_t, 4> admitted_frames48{480, 512, 960, 1024};

// The block length at 48 kHz: the float product (48000 / rate) x frames truncated toward zero,
// the way hosts have always had it computed (683 frames at 32 kHz give 1024). A product outside
// the int32 range, or a rate of 0, gives 0, which no check admits.
int32_t frames_at_48k(int32_t output_sampling_rate, int32_t output_number_frames);

// Checks an output format in the order rate, frames, channels, quality; the first failure raises
// velmora_exception at ERROR with its code and message. `interleaved` is not checked.
void check_library_configuration(const library_configuration& configuration);

// Built once per library (or by tests, from a checked configuration, without spectra) and never
// moved: rooms and participants keep a pointer to it. Read-only after construction.
class processing_setup {
public:
    // Copies a checked configuration and derives the spatial sizes; the spectra stay null until
    // prepared (spatial.prepare_hrtf_set, spatial.prepare_speaker_filters).
    explicit processing_setup(const library_configuration& checked_configuration);
    processing_setup(const processing_setup&) = delete;
    processing_setup& operator=(const processing_setup&) = delete;

    // Makes every shared transform plan (dsp/fft_plans.h) that a participant of any output format
    // may use, so that joining, changing controls and creating a library for another format plan
    // nothing once one library was created: FFTW's planner cannot report a failed allocation.
    // Throws std::bad_alloc when memory for a plan runs out.
    void prepare_transform_plans() const;

    library_configuration configuration;
    spatial_setup spatial;
};

}  // namespace velmora
