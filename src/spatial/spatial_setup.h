// The spatial layer's setup: the block and filter sizes that follow from the output's block length
// at 48 kHz and the spatial quality, and the HRTF and speaker-filter spectra prepared once per
// library and shared read-only by every binaural renderer and crosstalk canceller.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/aligned_buffer.h"

namespace velmora {

// Number of HRIR directions per ear and of loudspeaker half-span angles with a filter set.
inline constexpr int hrtf_direction_count = 672;
inline constexpr int speaker_angle_count = 90;

// The sizes that follow from frames48 (480, 512, 960 or 1024) and the spatial quality (1..5).
//
// The renderer hears partition j of a filter j blocks of frames48 late, so partition j starts at
// tap j x frames48: then the partitions add up to the convolution with the whole response at any
// block length. A block convolved with m taps fills frames48 + m - 1 values, so the last partition
// may run to fft_size - frames48 + 1 taps without wrapping round the transform. Where frames48 is
// B this is hrtf_length / B partitions of B taps; at 480 and 960 frames the longer responses need
// one partition more than that (5, 9 and 17 at 480 frames, 5 and 9 at 960).
struct spatial_sizes {
    int32_t block_length;     // B: frames48 rounded up to a power of two
    int32_t hrtf_size;        // nominal HRTF taps for the quality: 512 .. 8192
    int32_t fft_size;         // 2 B
    int32_t hrtf_length;      // HRTF taps in use: hrtf_size, or B when that is longer
    int32_t partition_hop;    // taps from one partition's start to the next: frames48
    int32_t partition_count;  // partitions of partition_hop taps, the last one longer as needed
};
spatial_sizes derive_spatial_sizes(int32_t frames48, int32_t spatial_quality);

// Built once per library (or by tests, without spectra) and never moved: renderers, engines and
// cancellers keep a pointer to it. Read-only once prepared.
class spatial_setup {
public:
    using spectrum_value = complex_f32;  // real part first, as the FFT layer's complex
    // One owned spectrum per HRIR direction, and per loudspeaker half-span angle.
    using hrtf_spectra = std::array<aligned_c32, hrtf_direction_count>;
    using speaker_spectra = std::array<aligned_c32, speaker_angle_count>;

    // frames48 and spatial_quality as for derive_spatial_sizes, already checked by the caller. The
    // spectra stay null until prepared.
    spatial_setup(int32_t frames48, int32_t spatial_quality);
    spatial_setup(const spatial_setup&) = delete;
    spatial_setup& operator=(const spatial_setup&) = delete;

    // Cuts the first hrtf_length taps of every compiled-in HRIR row into partition_count
    // partitions, partition j from tap j x partition_hop up to the next one's start (the last up
    // to hrtf_length), and transforms each, zero-padded, into hrtf_left / hrtf_right (defined in
    // hrtf_set.cpp), replacing any set prepared before. When the memory cannot be had, releases
    // what it took, leaves hrtf_left / hrtf_right as they were and raises velmora_exception at
    // ERROR with VLM_ERROR_INVALID_VALUE.
    void prepare_hrtf_set();
    // The same from two tables of hrtf_direction_count rows x taps_per_row taps each
    // (taps_per_row >= hrtf_length), so tests can prepare small synthetic sets.
    void prepare_hrtf_set(const float* left_table, const float* right_table, int32_t taps_per_row);

    // Transforms the compiled-in speaker filter tables into speaker_t1 .. speaker_t4 (defined in
    // speaker_filter_spectra.cpp), replacing any prepared before. When the memory cannot be had,
    // releases what it took, leaves speaker_t1 .. speaker_t4 as they were and raises
    // velmora_exception at ERROR with VLM_ERROR_INVALID_VALUE.
    void prepare_speaker_filters();
    // The same from four tables T1 .. T4 of speaker_angle_count rows x 2048 taps each.
    void prepare_speaker_filters(const std::array<const float*, 4>& tables);

    int32_t spatial_quality;
    int32_t hrtf_size;
    int32_t fft_size;
    int32_t hrtf_length;
    int32_t partition_hop;
    int32_t partition_count;
    // One spectrum per HRIR direction: fft_size x partition_count values.
    hrtf_spectra hrtf_left;
    hrtf_spectra hrtf_right;
    // One spectrum per half-span angle: 4096 values (two partitions of 2048 bins) each, for the
    // direct-left (t1), left-to-right (t2), right-to-left (t3) and direct-right (t4) filters.
    speaker_spectra speaker_t1;
    speaker_spectra speaker_t2;
    speaker_spectra speaker_t3;
    speaker_spectra speaker_t4;
};

}  // namespace velmora
