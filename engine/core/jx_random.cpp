/*
 * Defines the shared generator and the unit vector draw; uniform height and angle spread points
 * evenly over the sphere.
 */
#include "engine/core/jx_random.h"

#include <cmath>

constinit JxRandom gJxRandom;

JxVector3 JxRandom::getUnitVector() {
    constexpr float kScale = 0x1p-32f;
    constexpr float kPi = 3.1415927f;
    float y = static_cast<float>(next()) * kScale * 2.0f - 1.0f;
    float angle = static_cast<float>(next()) * kScale * 2.0f * kPi;
    // y stays within [-1, 1], so the root never gets a negative argument.
    float r = std::sqrt(1.0f - y * y);
    return {std::cos(angle) * r, y, std::sin(angle) * r, 0.0f};
}
