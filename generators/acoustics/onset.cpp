/*
 * Locates where a response first reaches a fraction of its peak magnitude, interpolating between
 * taps, and sums squared samples over a range.
 */
#include "onset.h"

#include <algorithm>
#include <cmath>

namespace velmora::acoustics {

double onset_position(const std::vector<double>& x, double threshold) {
    double peak = 0.0;
    for (double v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    if (peak == 0.0) {
        return 0.0;
    }
    const double level = threshold * peak;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double now = std::fabs(x[i]);
        if (now >= level) {
            if (i == 0) {
                return 0.0;
            }
            const double before = std::fabs(x[i - 1]);
            // With level 0.5 and magnitudes 0.2 then 0.8 at i = 5, the result is 4 + 0.3/0.6 =
            // 4.5.
            return static_cast<double>(i - 1) + (level - before) / (now - before);
        }
    }
    return 0.0;
}

double energy(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    // Clamping lets the default end mean the end of x; a begin at or past end gives 0.
    end = std::min(end, x.size());
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += x[i] * x[i];
    }
    return sum;
}

}  // namespace velmora::acoustics
