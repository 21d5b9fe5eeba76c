/*
 * Adapts raw curve bytes from the parameter blocks to the shared key curve evaluators, viewing
 * them in place and unpacking vector results into plain float arrays. No length is passed in, so
 * the caller must know that the header and its keys lie inside the data.
 */
#include "engine/effect/effect2d_curves.h"

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_curve.h"

namespace effect2d_curve {

namespace {

const KeyCurve* asCurve(const uint8_t* curve) { return reinterpret_cast<const KeyCurve*>(curve); }

}  // namespace

uint32_t header(const uint8_t* curve) { return asCurve(curve)->header; }

// Keys follow the 4-byte header and start with their time: 3 keys of 12 bytes put the last time at
// 4 + 2 * 12 = 28. A count of 0 reads at offset 4, since n - 1 would wrap around.
uint32_t lastKeyTime(const uint8_t* curve, uint32_t keySize) {
    const uint32_t n = asCurve(curve)->getKeyCount();
    return effect_io::readU32(curve, 4 + (n ? n - 1 : 0) * keySize);
}

uint16_t evalU16(const uint8_t* curve, uint32_t time, uint32_t word) {
    return evalKeyRangeU16(asCurve(curve), time, word);
}

float evalFloat(const uint8_t* curve, uint32_t time, float random) {
    return evalKeyRangeFloat(asCurve(curve), time, random);
}

void evalVec2(float out[2], const uint8_t* curve, uint32_t time, float r0, float r1) {
    const float r[2] = {r0, r1};
    JxVector2 v;
    evalKeyRangeVec2(&v, asCurve(curve), time, r);
    out[0] = v.x;
    out[1] = v.y;
}

void evalVec3(float out[3], const uint8_t* curve, uint32_t time, const float r[3]) {
    JxVector3 v;
    evalKeyRangeVec3(&v, asCurve(curve), time, r);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

uint32_t evalColor(const uint8_t* curve, uint32_t time, uint32_t weight) {
    uint32_t out = 0;
    evalKeyRangeColor(&out, asCurve(curve), time, weight);
    return out;
}

float evalWave(const uint8_t* wave, float x) {
    return evalFourPointCurve(wave, x);
}

}  // namespace effect2d_curve
