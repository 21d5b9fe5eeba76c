#include "engine/effect/particle_uv.h"

#include <cmath>

uint32_t calcPatternFrame(const cFrameCounter& counter, float p, float c, float t) {
    const uint16_t flags = counter.mFlags;
    if (!(flags & cFrameCounter::kRunning) || (flags & 0x2000)) return p > 0.0f ? uint32_t(p) : 0u;
    const bool inOrder = (flags & cFrameCounter::kBackwards) ? p > c : c > p;
    float d;
    if ((flags & 0x8000) || inOrder)
        d = (1.0f - t) * p + t * c;
    else
        d = t < 0.5f ? p : c;
    uint32_t f = d > 0.0f ? uint32_t(d) : 0u;
    if (f > counter.mLast) f = counter.mLast;
    uint32_t next = counter.mLast;
    if (f < counter.mLast)
        next = f + 1;
    else if (flags & cFrameCounter::kLoop)
        next = 0;
    return d - float(f) < 0.5f ? f : next;
}

namespace {

float wrapUv(float u) {
    if (u < -1.0f) return u - std::trunc(u) + 1.0f;
    if (u > 1.0f) return u - std::trunc(u) - 1.0f;
    return u;
}

}  // namespace

UvOffset lerpUvScroll(const UvScrollRecord& record, uint32_t slot, float t, UvOffset base) {
    const uint32_t s = slot & 1, o = s ^ 1;
    const float u = record.mUv[2 * o] + (record.mUv[2 * s] - record.mUv[2 * o]) * t;
    const float v = record.mUv[2 * o + 1] + (record.mUv[2 * s + 1] - record.mUv[2 * o + 1]) * t;
    return {wrapUv(base.u + u), wrapUv(base.v + v)};
}

UvOffset getUvScroll(const UvScrollRecord& record, uint32_t slot, UvOffset base) {
    const uint32_t s = slot & 1;
    return {wrapUv(base.u + record.mUv[2 * s]), wrapUv(base.v + record.mUv[2 * s + 1])};
}
