// The compiled-in speaker filter set: four tables of 90 rows x 2048 taps at 48 kHz, embedded by
// speaker_filter_tables.S from the output of generators/speaker_filters.
//
// T1: left input to left speaker; T2: left input to right speaker; T3: right input to left
// speaker; T4: right input to right speaker. Row n serves loudspeakers at -n and +n degrees
// (rows 0, 1 and 2 are identical); the direct filters' main peak lies at tap 976 to 980.
#pragma once

#include <cstddef>

extern "C" {
extern const float velmora_speaker_t1[];
extern const float velmora_speaker_t1_end[];
extern const float velmora_speaker_t2[];
extern const float velmora_speaker_t2_end[];
extern const float velmora_speaker_t3[];
extern const float velmora_speaker_t3_end[];
extern const float velmora_speaker_t4[];
extern const float velmora_speaker_t4_end[];
}

namespace velmora {

inline constexpr int speaker_filter_rows = 90;
inline constexpr int speaker_filter_taps = 2048;

// Table k (1 to 4), row after row; null for any other k.
inline const float* speaker_filter_table(int k) {
    switch (k) {
        case 1: return velmora_speaker_t1;
        case 2: return velmora_speaker_t2;
        case 3: return velmora_speaker_t3;
        case 4: return velmora_speaker_t4;
        default: return nullptr;
    }
}

// Number of floats actually embedded in table k (speaker_filter_rows * speaker_filter_taps when
// intact); 0 for any other k.
inline std::size_t speaker_filter_table_size(int k) {
    switch (k) {
        case 1: return static_cast<std::size_t>(velmora_speaker_t1_end - velmora_speaker_t1);
        case 2: return static_cast<std::size_t>(velmora_speaker_t2_end - velmora_speaker_t2);
        case 3: return static_cast<std::size_t>(velmora_speaker_t3_end - velmora_speaker_t3);
        case 4: return static_cast<std::size_t>(velmora_speaker_t4_end - velmora_speaker_t4);
        default: return 0;
    }
}

}  // namespace velmora
