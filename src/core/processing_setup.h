// The library-wide processing setup: the output format, the block and filter sizes derived from
// it, and the prepared HRTF and speaker-filter spectra shared read-only by every listener.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/vector_math.h"
#include "velmora.h"

namespace velmora {

// Number of HRIR directions per ear and of loudspeaker half-span angles with a filter set.
inline constexpr int hrtf_direction_count = 672;
inline constexpr int speaker_angle_count = 90;

// The block length at 48 kHz: the float product (48000 / rate) x frames truncated toward zero,
// the way hosts have always had it computed (683 frames at 32 kHz give 1024). A product outside
// the int32 range, or a rate of 0, gives 0, which no check admits.
int32_t frames_at_48k(int32_t output_sampling_rate, int32_t output_number_frames);

// The sizes that follow from frames48 (480, 512, 960 or 1024) and the spatial quality (1..5).
struct processing_sizes {
    int32_t block_length;     // B: frames48 rounded up to a power of two
    int32_t hrtf_size;        // nominal HRTF taps for the quality: 512 .. 8192
    int32_t fft_size;         // 2 B
    int32_t hrtf_length;      // HRTF taps in use: hrtf_size, or B when that is longer
    int32_t partition_count;  // hrtf_length / B
};
processing_sizes derive_processing_sizes(int32_t frames48, int32_t spatial_quality);

// Checks an output format in the order rate, frames, channels, quality; the first failure raises
// velmora_exception at ERROR with its code and message. `interleaved` is not checked.
void check_library_configuration(const library_configuration& configuration);

// Built once per library (or by tests, from a checked configuration, without spectra) and never
// moved: rooms, participants and engines keep a pointer to it. Read-only after construction.
class processing_setup {
public:
    using spectrum_value = complex_f32;  // real part first, as the FFT layer's complex

    // Copies a checked configuration and derives the sizes; the spectra stay null until prepared.
    explicit processing_setup(const library_configuration& checked_configuration);
    // Releases whatever spectra are still prepared.
    ~processing_setup();
    processing_setup(const processing_setup&) = delete;
    processing_setup& operator=(const processing_setup&) = delete;

    // Makes every shared transform plan (dsp/fft_plans.h) that a participant of this setup may
    // use, so that joining and changing controls plan nothing: FFTW's planner cannot report a
    // failed allocation. Throws std::bad_alloc when memory for a plan runs out.
    void prepare_transform_plans() const;

    // Cuts the first hrtf_length taps of every compiled-in HRIR row into partitions of
    // fft_size / 2 taps and transforms each, zero-padded, into hrtf_left / hrtf_right (defined in
    // spatial/hrtf_set.cpp). When the memory cannot be had, releases what it took and raises
    // velmora_exception at ERROR with VLM_ERROR_INVALID_VALUE.
    void prepare_hrtf_set();
    // The same from two tables of hrtf_direction_count rows x taps_per_row taps each
    // (taps_per_row >= hrtf_length), so tests can prepare small synthetic sets.
    void prepare_hrtf_set(const float* left_table, const float* right_table, int32_t taps_per_row);
    // Frees the HRTF spectra and nulls the pointers; harmless when none or some are prepared.
    void release_hrtf_set();

    library_configuration configuration;
    int32_t hrtf_size;
    int32_t fft_size;
    int32_t hrtf_length;
    int32_t partition_count;
    // One spectrum per HRIR direction: fft_size x partition_count values.
    std::array<spectrum_value*, hrtf_direction_count> hrtf_left{};
    std::array<spectrum_value*, hrtf_direction_count> hrtf_right{};
    // One spectrum per half-span angle: 4096 values (two partitions of 2048 bins) each, for the
    // direct-left (t1), left-to-right (t2), right-to-left (t3) and direct-right (t4) filters.
    std::array<spectrum_value*, speaker_angle_count> speaker_t1{};
    std::array<spectrum_value*, speaker_angle_count> speaker_t2{};
    std::array<spectrum_value*, speaker_angle_count> speaker_t3{};
    std::array<spectrum_value*, speaker_angle_count> speaker_t4{};

    // Transforms the compiled-in speaker filter tables into speaker_t1 .. speaker_t4 (defined in
    // spatial/speaker_filter_spectra.cpp). When the memory cannot be had, releases what it took
    // and raises velmora_exception at ERROR with VLM_ERROR_INVALID_VALUE.
    void prepare_speaker_filters();
    // The same from four tables T1 .. T4 of speaker_angle_count rows x 2048 taps each.
    void prepare_speaker_filters(const std::array<const float*, 4>& tables);
    // Frees the speaker spectra and nulls the pointers; harmless when none or some are prepared.
    void release_speaker_filters();
};

}  // namespace velmora
