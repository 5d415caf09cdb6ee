// Where a source sits as heard by a listener: azimuth, elevation and distance from the two seat
// records and the listener's heading.
#pragma once

#include <cstdint>

#include "velmora.h"

namespace velmora {

struct spherical_position {
    int32_t azimuth_deg = 0;    // -180..180, 0 straight ahead, positive to the listener's right
    int32_t elevation_deg = 0;  // -90..90, positive upward
    int32_t distance = 0;       // in the units of the seat coordinates, truncated
};

// The source's place relative to the listener's seat, x/y/z and both headings. Single-precision
// arithmetic throughout (the results' truncation depends on it); y is the vertical axis and, with
// both headings 0, +z is straight ahead and +x to the right.
spherical_position compute_spherical(const ::seat& source, const ::seat& listener);

}  // namespace velmora
