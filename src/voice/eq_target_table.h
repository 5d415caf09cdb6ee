#pragma once

#include <cstdint>

namespace velmora {

constexpr int32_t eq_target_bins = 1024;

// The equaliser's long-term speech target: bin k of a 2048-point spectrum at 48 kHz, in dB on the
// scale 10 log10(|X[k]|^2 / 1024^2). Made at build time by generators/eq_target.
extern "C" const float velmora_eq_target_db[eq_target_bins];

}  // namespace velmora
