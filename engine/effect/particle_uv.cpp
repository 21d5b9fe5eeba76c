/*
 * Blends or reads a record's two scroll slots, adds the caller's base and wraps each component on
 * its own.
 */
#include "engine/effect/particle_uv.h"

#include <cmath>


namespace {

// Shifts by a whole number, so 2.5 gives -0.5; exactly 1 or -1 stays as it is.
float wrapUv(float u) {
    if (u < -1.0f) return u - std::trunc(u) + 1.0f;
    if (u > 1.0f) return u - std::trunc(u) - 1.0f;
    return u;
}

}  // namespace

UvOffset lerpUvScroll(const UvScrollRecord& record, uint32_t slot, float t, UvOffset base) {
    // Only the low bit of slot counts; t = 0 gives the other slot and t = 1 gives `slot`.
    const uint32_t s = slot & 1, o = s ^ 1;
    const float u = record.mUv[2 * o] + (record.mUv[2 * s] - record.mUv[2 * o]) * t;
    const float v = record.mUv[2 * o + 1] + (record.mUv[2 * s + 1] - record.mUv[2 * o + 1]) * t;
    return {wrapUv(base.u + u), wrapUv(base.v + v)};
}

UvOffset getUvScroll(const UvScrollRecord& record, uint32_t slot, UvOffset base) {
    const uint32_t s = slot & 1;
    return {wrapUv(base.u + record.mUv[2 * s]), wrapUv(base.v + record.mUv[2 * s + 1])};
}
