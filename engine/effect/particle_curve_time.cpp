// Curve times of generators and particles, generator curves between update steps, and the
// draw range of the particle block's draw parameter record.
#include <cstring>

#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_curve_lerp.h"
#include "engine/effect/particle_generator.h"

namespace {

// Maps a time source to a frame count. Sources other than 2 to 4 give the caller's own time; a
// missing owner or effect system gives 0.
uint32_t ownerTime(const uEffect* owner, uint32_t source, uint32_t own) {
    switch (source) {
        case 2:
            return owner ? owner->mTimer : 0;
        case 3: {
            // Without a parent the owner's own timer stands in; without an owner e is null and the
            // time is 0.
            const uEffect* e = owner && owner->mpParentEffect ? owner->mpParentEffect : owner;
            return e ? e->mTimer : 0;
        }
        case 4: {
            const sEffect* effects = sEffect::getInstance();
            return effects ? effects->mFrameCount : 0;
        }
        default:
            return own;
    }
}

}  // namespace

uint32_t cParticleManager::getGeneratorCurveTime(const KeyCurve* curve) const {
    return ownerTime(mpOwner, curve->getTimeSource(), mFrame);
}

uint32_t cParticleManager::getGeneratorCurveTimePrev(const KeyCurve* curve) const {
    const uint32_t t = getGeneratorCurveTime(curve);
    // Source 1 is not moved back, and the zero test avoids an unsigned wrap: time 7 from source 2
    // gives 6, time 0 stays 0.
    return t != 0 && curve->getTimeSource() != 1 ? t - 1 : t;
}

uint32_t cParticleGenerator::getCurveTimePrev(const KeyCurve* curve, const Particle* p) const {
    const uint32_t t = getCurveTime(curve, p);
    // Here source 0 is the one left unmoved, unlike the manager's version, so the two functions
    // are not interchangeable.
    return t != 0 && curve->getTimeSource() != 0 ? t - 1 : t;
}

namespace {

CurveLerpTime lerpTimeOf(const cParticleManager& m, const KeyCurve* curve) {
    const bool timerControl = m.mpOwner && (m.mpOwner->getControl() & uEffect::kTimerControlMode);
    // Takes the unshifted time because the helper does the step back itself; the Prev variant
    // would move the curve back twice. Without an owner there is no timer control and the step
    // count is 0.
    return getCurveLerpTime(curve->getTimeSource(), m.getGeneratorCurveTime(curve), timerControl,
                            m.mpOwner ? m.mpOwner->mStepCount : 0u);
}

// The owner's interpolation rate takes precedence; the manager's own value serves only when it has
// no owner.
float ownerLerp(const cParticleManager& m) {
    return m.mpOwner ? m.mpOwner->mTimeInterpolationRate : m.mLerpT;
}

}  // namespace

JxVector3& cParticleManager::evalCurveVec3Lerp(JxVector3& out, const KeyCurve* curve,
                                               const float factors[3]) const {
    out = evalCurveVec3At(curve, lerpTimeOf(*this, curve), ownerLerp(*this), factors);
    return out;
}

uint32_t& cParticleManager::evalCurveColorLerp(uint32_t& out, const KeyCurve* curve,
                                               uint32_t factor) const {
    out = evalCurveColorAt(curve, lerpTimeOf(*this, curve), ownerLerp(*this), factor);
    return out;
}

float cParticleManager::evalCurveFloatLerp(const KeyCurve* curve, float factor) const {
    return evalCurveFloatAt(curve, lerpTimeOf(*this, curve), ownerLerp(*this), factor);
}

// Evaluates the record's curve at both ends of its random range and stores the clamped pair. Any
// early return leaves the stored range as it was.
void cParticleManager::updateDrawRange() {
    const rEffectList* list = getList();
    if (!mpParticleBlock || !list) return;
    // The block's offset in the list body, kept in 64 bits so that adding a 32-bit offset from the
    // data does not wrap in the bounds tests.
    const uint64_t block = static_cast<uint64_t>(mpParticleBlock - list->getBody());
    const uint16_t recordOffset = effect_io::readU16(mpParticleBlock, 0x3c);
    // Offset 0 means no record. The 0x20 bytes tested cover the last word used, at 0x1c.
    if (recordOffset == 0 || block + recordOffset + 0x20 > list->getBodySize()) return;
    // The record lives in the loaded list, which owns it; the two range words are the
    // generator's to rewrite.
    uint8_t* record = const_cast<uint8_t*>(mpParticleBlock) + recordOffset;
    const uint32_t curveOffset = effect_io::readU32(record, 0x1c);
    if (curveOffset == 0 || block + curveOffset >= list->getBodySize()) return;
    const uint8_t* curve = mpParticleBlock + curveOffset;
    // The key count comes from the data, so extent and time order are checked before a key is
    // read.
    if (!checkKeyCurve(curve, list->getBodySize() - (block + curveOffset), KEY_SIZE_FLOAT)) return;
    const KeyCurve* c = reinterpret_cast<const KeyCurve*>(curve);
    const uint32_t t = getGeneratorCurveTimePrev(c);
    float lo = evalKeyRangeFloat(c, t, 0.0f);
    float hi = evalKeyRangeFloat(c, t, 1.0f);
    // lo is clamped first because hi is then held at or above it: -0.2 and 1.3 become 0 and 1,
    // while 0.7 and 0.4 become 0.7 and 0.7.
    lo = lo < 0.0f ? 0.0f : (lo > 1.0f ? 1.0f : lo);
    hi = hi < lo ? lo : (hi > 1.0f ? 1.0f : hi);
    effect_io::writeF32(record, 0x08, lo);
    effect_io::writeF32(record, 0x0c, hi);
}
