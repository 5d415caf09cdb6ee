// Onset of an impulse response: where its magnitude first reaches a fraction of its peak.
#pragma once

#include <vector>

namespace velmora::acoustics {

// Fractional position of the first crossing of threshold * peak magnitude, linearly
// interpolated between the two taps around it. 0 for an all-zero response.
double onset_position(const std::vector<double>& x, double threshold = 0.1);

// Energy (sum of squares) of x[begin, end).
double energy(const std::vector<double>& x, std::size_t begin = 0,
              std::size_t end = static_cast<std::size_t>(-1));

}  // namespace velmora::acoustics
