// The compiled-in HRIR set: two tables (left ear, right ear) of 672 rows x 8192 taps at 48 kHz,
// embedded by hrir_tables.S from the output of generators/hrir_tables.
//
// Row = a + 24 e + 168 l: azimuth 15a degrees clockwise from straight ahead (90 = the listener's
// right), elevation -90 + 30e degrees, distance layer l for 0, 100, 200 and 300 units. The left
// table feeds the left output channel. The rows of e = 0 and e = 6 (the poles) are the same for
// every azimuth.
#pragma once

#include <cstddef>

extern "C" {
extern const float velmora_hrir_left[];
extern const float velmora_hrir_left_end[];
extern const float velmora_hrir_right[];
extern const float velmora_hrir_right_end[];
}

namespace velmora {

inline constexpr int hrir_azimuth_count = 24;
inline constexpr int hrir_elevation_count = 7;
inline constexpr int hrir_layer_count = 4;
inline constexpr int hrir_row_count = hrir_azimuth_count * hrir_elevation_count * hrir_layer_count;
inline constexpr int hrir_taps = 8192;
static_assert(hrir_row_count == 672);

// Row index of azimuth step a (0..23), elevation step e (0..6) and layer l (0..3).
constexpr int hrir_row(int a, int e, int l) {
    return a + hrir_azimuth_count * e + hrir_azimuth_count * hrir_elevation_count * l;
}

// The tables, row after row.
inline const float* hrir_left_table() { return velmora_hrir_left; }
inline const float* hrir_right_table() { return velmora_hrir_right; }

// Number of floats actually embedded in each table (hrir_row_count * hrir_taps when intact).
inline std::size_t hrir_left_size() {
    return static_cast<std::size_t>(velmora_hrir_left_end - velmora_hrir_left);
}
inline std::size_t hrir_right_size() {
    return static_cast<std::size_t>(velmora_hrir_right_end - velmora_hrir_right);
}

}  // namespace velmora
