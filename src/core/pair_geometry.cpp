#include "core/pair_geometry.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr float pi = 3.1415927f;

float to_degrees(float radians) { return (radians * 180.0f) / pi; }
float to_radians(float degrees) { return (degrees / 180.0f) * pi; }

// Only the integer difference is wider than 32 bits; everything after it stays in float.
float difference(int32_t source, int32_t listener) {
    return static_cast<float>(static_cast<int64_t>(source) - static_cast<int64_t>(listener));
}

float signed_right_angle(float v) {
    if (v > 0.0f) return 90.0f;
    if (v < 0.0f) return -90.0f;
    return 0.0f;
}

int32_t truncate_distance(float d) {
    // Clamped to 0..INT32_MAX: a float at or above 2^31 has no int32 value.
    if (!(d > 0.0f)) return 0;
    if (d >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(d);
}

}  // namespace

spherical_position compute_spherical(const ::seat& source, const ::seat& listener) {
    const float dx = difference(source.x, listener.x);
    float dy = difference(source.y, listener.y);
    float dz = difference(source.z, listener.z);

    // Tilting the listener turns the source the other way in the vertical y-z plane.
    if (listener.elevation_heading != 0) {
        float angle = 0.0f;
        if (dz == 0.0f) {
            angle = signed_right_angle(dy);
        } else if (dz < 0.0f && dy == 0.0f) {
            angle = -180.0f;
        } else {
            angle = to_degrees(std::atan(dy / dz));
            if (dz < 0.0f) angle = angle - 180.0f;
        }
        angle = angle - static_cast<float>(listener.elevation_heading);
        const float radius = std::sqrt(dy * dy + dz * dz);
        dy = std::sin(to_radians(angle)) * radius;
        dz = std::cos(to_radians(angle)) * radius;
    }

    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float horizontal = std::sqrt(dx * dx + dz * dz);

    float azimuth = 0.0f;
    float elevation = 0.0f;
    if (horizontal == 0.0f) {
        elevation = signed_right_angle(dy);
    } else {
        azimuth = to_degrees(std::acos(dz / horizontal));
        if (dx != 0.0f) {
            // Taken against the x difference, not against the horizontal length.
            elevation = to_degrees(std::atan(dy / dx));
        } else {
            elevation = to_degrees(std::atan(dy / dz));
            if (dz < 0.0f) elevation = -elevation;
        }
    }
    if (source.x < listener.x) {
        azimuth = -azimuth;
        elevation = -elevation;
    }
    if (dx != 0.0f || dz != 0.0f) azimuth = azimuth - static_cast<float>(listener.azimuth_heading);
    if (azimuth > 180.0f) azimuth = azimuth - 360.0f;
    if (azimuth < -180.0f) azimuth = azimuth + 360.0f;

    spherical_position result;
    result.azimuth_deg = static_cast<int32_t>(azimuth);
    result.elevation_deg = static_cast<int32_t>(elevation);
    result.distance = truncate_distance(distance);
    return result;
}

}  // namespace velmora
