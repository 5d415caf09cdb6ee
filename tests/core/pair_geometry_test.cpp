/*
 * Checks compute_spherical against a table of expected values and at the edges of the int32 range.
 * It turns a source seat and a listener seat into a whole-degree azimuth, a whole-degree elevation
 * and a whole-unit distance. Only the difference between the two positions and the listener's
 * headings should matter.
 */
#include "core/pair_geometry.h"

#include <climits>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One table row: the two seats, and the azimuth, elevation and distance expected from
// compute_spherical(source, listener).
struct geometry_case {
    ::seat listener;
    ::seat source;
    int32_t azimuth;
    int32_t elevation;
    int32_t distance;
};

::seat at(int32_t x, int32_t y, int32_t z, int32_t azimuth = 0, int32_t elevation = 0) {
    // Every seat gets id -1; the tests vary only its position and headings.
    return ::seat{-1, x, y, z, azimuth, elevation};
}

TEST(pair_geometry, matches_the_reference_table) {
    // Azimuth runs from +z toward +x, and the listener's heading is subtracted and then wrapped.
    // Heading 90 with the source at (-1, 0, -1) gives -135 - 90 = -225, expected as 135. Distances
    // are cut to whole units, so (1, 0, 1) at √2 ≈ 1.41 expects 1.
    const geometry_case cases[] = {
        {at(0, 0, 0), at(1, 0, 1), 45, 0, 1},
        {at(0, 0, 0), at(-1, 0, 1), -45, 0, 1},
        {at(0, 0, 0), at(0, 0, -5), 180, 0, 5},
        {at(0, 0, 0), at(0, 3, 0), 0, 90, 3},
        {at(0, 0, 0), at(0, -3, 0), 0, -90, 3},
        {at(0, 0, 0), at(0, 0, 0), 0, 0, 0},
        {at(0, 0, 0), at(2, 2, 100), 1, 45, 100},
        {at(0, 0, 0, 90), at(0, 0, 1), -90, 0, 1},
        {at(0, 0, 0, 90), at(0, 0, -1), 90, 0, 1},
        {at(0, 0, 0, -170), at(-1, 0, -1), 35, 0, 1},
        {at(0, 0, 0, 170), at(1, 0, -1), -35, 0, 1},
        {at(0, 0, 0, -90), at(-1, 0, -1), -45, 0, 1},
        {at(0, 0, 0, 90), at(-1, 0, -1), 135, 0, 1},
        {at(0, 0, 0), at(0, 4, -3), 180, 53, 5},
        {at(0, 0, 0), at(-1, 1, 0), -90, 45, 1},
        {at(0, 0, 0, 0, 45), at(0, 0, 10), 0, -45, 10},
        {at(0, 0, 0, 0, -30), at(0, 0, 10), 0, 30, 10},
        // After a rotation the distance can come out a hair below the whole number.
        {at(0, 0, 0, 0, 45), at(0, 0, 1), 0, -45, 0},
        // Only relative positions count.
        {at(100, 50, -20), at(101, 50, -19), 45, 0, 1},
    };
    for (const auto& c : cases) {
        const spherical_position p = compute_spherical(c.source, c.listener);
        SCOPED_TRACE(testing::Message() << "source (" << c.source.x << ", " << c.source.y << ", "
                                        << c.source.z << ") heading (" << c.listener.azimuth_heading
                                        << ", " << c.listener.elevation_heading << ")");
        EXPECT_EQ(p.azimuth_deg, c.azimuth);
        EXPECT_EQ(p.elevation_deg, c.elevation);
        EXPECT_EQ(p.distance, c.distance);
    }
}

TEST(pair_geometry, extreme_coordinates_neither_overflow_nor_wrap) {
    // The differences span the whole int32 range twice over.
    const spherical_position far =
        compute_spherical(at(INT32_MAX, 0, INT32_MAX), at(INT32_MIN, 0, INT32_MIN));
    EXPECT_EQ(far.azimuth_deg, 45);
    // √2 · (2^32 − 1) is far beyond INT32_MAX, so the distance is expected to saturate there
    // rather than wrap to a small or negative value.
    EXPECT_EQ(far.distance, INT32_MAX);
    const spherical_position behind = compute_spherical(at(0, 0, INT32_MIN), at(0, 0, INT32_MAX));
    EXPECT_EQ(behind.azimuth_deg, 180);
    EXPECT_EQ(behind.distance, INT32_MAX);
    const spherical_position near = compute_spherical(at(INT32_MAX, 0, 0), at(INT32_MAX - 3, 0, 0));
    EXPECT_EQ(near.azimuth_deg, 90);
    EXPECT_EQ(near.distance, 3);
}

}  // namespace
}  // namespace velmora
