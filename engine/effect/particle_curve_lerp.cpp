/*
 * Picks the times at which a keyed curve is read and mixes the two readings. The chosen time goes
 * into the three evaluators, which read the curve once, return early when no blend is asked for,
 * and otherwise read one frame later and interpolate. No state is kept between calls.
 */
#include "engine/effect/particle_curve_lerp.h"

#include <cstring>

#include "engine/effect/particle_curve.h"

CurveLerpTime getCurveLerpTime(uint32_t source, uint32_t raw, bool timerControl, uint32_t steps) {
    // The zero test keeps the unsigned time from wrapping to 0xffffffff. With source 2, raw 7 and
    // 2 steps the reading starts at 6 + 2 = 8.
    const uint32_t t = (raw != 0 && source != 1) ? raw - 1 : raw;
    if (source == 2 && timerControl) return {t, false};
    return {t + steps, true};
}

JxVector3 lerpVec3(const JxVector3& a, const JxVector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

uint32_t lerpColorBytes(uint32_t a, uint32_t b, float t) {
    const int32_t m = static_cast<int32_t>(t * 256.0f);
    uint8_t pa[4], pb[4], out[4];
    std::memcpy(pa, &a, 4);
    std::memcpy(pb, &b, 4);
    for (int i = 0; i < 4; ++i) {
        // Channels are widened to signed and handled one by one, so a falling channel can go down
        // and no borrow reaches its neighbour.
        const int32_t d = static_cast<int32_t>(pb[i]) - static_cast<int32_t>(pa[i]);
        out[i] = static_cast<uint8_t>(pa[i] + ((d * m) >> 8));
    }
    uint32_t v;
    std::memcpy(&v, out, 4);
    return v;
}

JxVector3 evalCurveVec3At(const KeyCurve* curve, CurveLerpTime when, float t,
                          const float factors[3]) {
    JxVector3 a;
    evalKeyRangeVec3(&a, curve, when.time, factors);
    if (!when.blend) return a;
    JxVector3 b;
    evalKeyRangeVec3(&b, curve, when.time + 1, factors);
    return lerpVec3(a, b, t);
}

uint32_t evalCurveColorAt(const KeyCurve* curve, CurveLerpTime when, float t, uint32_t factor) {
    uint32_t a;
    evalKeyRangeColor(&a, curve, when.time, factor);
    if (!when.blend) return a;
    uint32_t b;
    evalKeyRangeColor(&b, curve, when.time + 1, factor);
    return lerpColorBytes(a, b, t);
}

float evalCurveFloatAt(const KeyCurve* curve, CurveLerpTime when, float t, float factor) {
    const float a = evalKeyRangeFloat(curve, when.time, factor);
    if (!when.blend) return a;
    const float b = evalKeyRangeFloat(curve, when.time + 1, factor);
    return a + (b - a) * t;
}
