// Chain shapes (shape kind 5): the per-particle chain state that the line modes read, set up at
// birth and advanced every update step, by line mode: tether, arc, jittered arc, straight line.
// The chain's points themselves are built by the line modes from this state.
#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_shape_support.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using shape_detail::kSeedDelta;
using shape_detail::kSeedDeltaSign;
using shape_detail::kShortVector;
using shape_detail::mul3;
using shape_detail::rangesAt;

// Bit 26 of the arc record's word: the jitter is never renewed.
constexpr uint32_t kArcJitterFrozen = 1u << 26;

// A (base f32, range f32) pair with one draw.
float drawPair(cParticleGenerator& g, const uint8_t* record, uint32_t at) {
    // One number is drawn even if the range is 0, so editing a range does not shift later draws.
    // Base 2, range 0.5 and r = 0.5 give 2.25.
    const float r = g.randomFloatB();
    return readF32(record, at) + readF32(record, at + 4) * r;
}

// A (u16 base, u16 range) count: one word draw; the base alone without a range.
uint32_t drawCount(cParticleGenerator& g, const uint8_t* record, uint32_t at) {
    // The word is drawn before the range is looked at, so the draw order is the same with and
    // without one. The range is inclusive: base 3, range 2 and w = 7 give 3 + 7 % 3 = 4. The sum
    // range + 1 is taken in 32 bits, so 65535 does not wrap to a zero divisor.
    const uint32_t w = g.randomWordB();
    const uint32_t range = readU16(record, at + 2);
    return readU16(record, at) + (range ? w % (range + 1) : 0);
}

// Turns one coordinate axis by the Euler angles and clears w, so the result can be used as a plain
// direction.
JxVector3 axisTurned(const JxVector3& angles, uint32_t order, uint32_t axis) {
    JxVector4 v;
    rotateAxisByEuler(v, angles, order, axis);
    return {v.x, v.y, v.z, 0.0f};
}

// Both views lie over the same per-particle bytes, so a particle must be read only through the
// type that belongs to its line mode.
ChainTether* tetherOf(cParticleGenerator& g, Particle* p) { return reinterpret_cast<ChainTether*>(g.getKindArea(p)); }
ChainArc* arcOf(cParticleGenerator& g, Particle* p) { return reinterpret_cast<ChainArc*>(g.getKindArea(p)); }

// The joint's second matrix, or the identity without a joint.
const JxMatrix44& secondMatrixOf(const cParticleGenerator& g) {
    // Static storage lets the function return a reference to the identity after it has ended.
    static constexpr JxMatrix44 kIdentity = JxMatrix44::identity();
    return g.mpJoint ? g.mpJoint->mSecondMatrix : kIdentity;
}

JxVector3 jointScaleOf(const cParticleGenerator& g) {
    return g.mpJoint ? JxVector3{g.mpJoint->mScale.x, g.mpJoint->mScale.y, g.mpJoint->mScale.z, 0.0f}
                     : JxVector3{1.0f, 1.0f, 1.0f, 0.0f};
}

// One end of a tether's gravity: A (particle end, generator matrix) or B (anchor end, the joint's
// second matrix).
struct GravityEnd {
    uint16_t localFlag;      // record flag: multiplied by the joint scale instead of turned
    uint16_t fromTravel;     // record flag: taken from the travel direction
    uint16_t keyedFlag;      // tether flag: follows its curve
    uint32_t curveAt;        // record offset of the curve offset
    uint32_t rangesAt;       // record offset of the three angle pairs
    uint32_t orderShift;     // where the rotation order and axis lie
    uint32_t axisShift;
    bool second;             // B: the joint's second matrix
};

// End A finds its rotation order in bits 16-19 and its axis in bits 20-23 of the generator's word;
// end B finds them in bits 12-15 and 8-11 of the record's word.
constexpr GravityEnd kGravityA = {kTetherGravityALocal, kTetherGravityAFromTravel, ChainTether::kGravityAKeyed,
                                  CHAIN_TETHER_GRAVITY_A_CURVE, CHAIN_TETHER_GRAVITY_A, 16, 20, false};
constexpr GravityEnd kGravityB = {kTetherGravityBLocal, kTetherGravityBFromTravel, ChainTether::kGravityBKeyed,
                                  CHAIN_TETHER_GRAVITY_B_CURVE, CHAIN_TETHER_GRAVITY_B, 12, 8, true};

}  // namespace

namespace chain_detail {

using shape_detail::travelOf;

// Takes a local gravity to world space by the end's rule.
JxVector3 gravityToWorld(const cParticleGenerator& g, const GravityEnd& end, uint16_t recordFlags,
                         const JxVector3& local) {
    // This scales each component without turning it: (0, 1, 0) with a joint scale of (2, 3, 2)
    // becomes (0, 3, 0).
    if (recordFlags & end.localFlag) return mul3(local, jointScaleOf(g));
    return transformDir3(end.second ? secondMatrixOf(g) : g.mMatrix, local);
}

// The rotation order and axis of an end: gravity A reads the generator's mode word, gravity B
// the record's axis word.
void gravityAxes(const cParticleGenerator& g, const GravityEnd& end, const uint8_t* record, uint32_t* order,
                 uint32_t* axis) {
    const uint32_t w = end.second ? readU32(record, CHAIN_TETHER_AXES) : g.mLodWord;
    *order = (w >> end.orderShift) & 0xF;
    *axis = (w >> end.axisShift) & 0xF;
}

// Gravity of one end at birth (both slots) or in an update (the current slot).
void setGravity(cParticleGenerator& g, Particle* p, ChainTether* t, const uint8_t* record, const GravityEnd& end,
                bool birth) {
    // The same code serves both ends; these references choose which fields of the state are read
    // and written, and the `end` constants supply the flags and offsets.
    const uint16_t recordFlags = readU16(record, CHAIN_TETHER_FLAGS);
    JxVector3* slots = end.second ? t->gravityB : t->gravityA;
    JxVector3& local = end.second ? t->localGravityB : t->localGravityA;
    float* factors = end.second ? t->gravityBFactors : t->gravityAFactors;
    JxVector3 world;
    // A gravity taken from the travel direction makes no random draws and ignores the curve and
    // the angles. It is recomputed on each call, so it follows the particle as its direction
    // changes.
    if ((p->flags & Particle::kHasDirection) && (recordFlags & end.fromTravel)) {
        const JxVector3 d = travelOf(g, p);
        if (p->flags & Particle::kWorldDirection) {
            // The direction is already in world space, so only the joint scale applies, and the
            // stored local gravity is left as it was.
            world = mul3(d, jointScaleOf(g));
        } else {
            local = d;
            world = gravityToWorld(g, end, recordFlags, local);
        }
    } else {
        uint32_t order, axis;
        gravityAxes(g, end, record, &order, &axis);
        const KeyCurve* curve = g.getParticleCurve(readU32(record, end.curveAt));
        if (birth) {
            JxVector3 angles;
            if (curve) {
                // The first draw becomes the last factor and the third becomes the first. The
                // named variables fix this order, and changing it would change the result for a
                // given seed.
                const float r0 = g.randomFloatB();
                const float r1 = g.randomFloatB();
                const float r2 = g.randomFloatB();
                const float f[3] = {r2, r1, r0};
                evalKeyRangeVec3(&angles, curve, g.getCurveTime(curve, p), f);
                // A curve that goes on after birth keeps its factors, in the order used above, so
                // updates evaluate it with the same random choice. A curve taken at birth leaves
                // the flag clear, and updates then reuse the stored local gravity.
                if (!curve->isTakenAtBirth()) {
                    t->tetherFlags |= end.keyedFlag;
                    factors[0] = r2;
                    factors[1] = r1;
                    factors[2] = r0;
                }
            } else {
                const ValueRange3& v = rangesAt(record, end.rangesAt);
                // Separate statements fix the draw order as x, y, z; inside one larger expression
                // the order could be left to the compiler.
                const float x = v.x + v.xRange * g.randomFloatB();
                const float y = v.y + v.yRange * g.randomFloatB();
                const float z = v.z + v.zRange * g.randomFloatB();
                angles = {x, y, z, 0.0f};
            }
            local = axisTurned(angles, order, axis);
        } else if ((t->tetherFlags & end.keyedFlag) && curve) {
            // Updates draw nothing: the curve is evaluated at the present time with the factors
            // kept at birth.
            JxVector3 angles;
            evalKeyRangeVec3(&angles, curve, g.getCurveTime(curve, p), factors);
            local = axisTurned(angles, order, axis);
        }
        // Runs even when the local gravity has not changed, because the matrix or the joint scale
        // may have.
        world = gravityToWorld(g, end, recordFlags, local);
    }
    world.w = 0.0f;
    // At birth there is no earlier step, so both slots get the value and a reader of the previous
    // slot finds a valid one. Updates write the current slot only.
    if (birth)
        slots[0] = slots[1] = world;
    else
        slots[p->currentSlot()] = world;
}

// The anchor carried by the joint's second matrix (translation included).
JxVector3 anchorWorld(const cParticleGenerator& g, const ChainTether* t) {
    // The anchor is stored in local space and transformed on each call, so it moves with the
    // joint.
    return transformPoint3(secondMatrixOf(g), t->anchor);
}

// The bend from the travel direction (arc modes, alignment other than 6): angles and world bend.
void bendFromTravel(cParticleGenerator& g, Particle* p, ChainArc* a, JxVector3* world) {
    const JxVector3 d = travelOf(g, p);
    JxVector3 local;
    if (p->flags & Particle::kWorldDirection) {
        // The angles are measured in the generator's space, so a world direction is brought back
        // through the inverse matrix. That can change its length, hence the rescaling to 1; a
        // vector shorter than kShortVector is left alone to avoid dividing by almost nothing.
        local = transformDir3(inverse(g.mMatrix), d);
        const float len = vecLength(local);
        if (len >= kShortVector) local = vecScale(local, 1.0f / len);
        *world = mul3(d, jointScaleOf(g));
    } else {
        local = d;
        *world = transformDir3(g.mMatrix, d);
    }
    // Finds the smallest rotation from the chosen axis to the direction and stores it as Euler
    // angles. Axis and order come from the same bits of mLodWord that the arc functions pass to
    // axisTurned, so turning the axis by these angles gives the direction again.
    JxVector4 axis;
    getAxisVector(axis, (g.mLodWord >> 20) & 0xF);
    getEulerFromQuat(&a->bendAngles, shortestArc({axis.x, axis.y, axis.z, 0.0f}, local), (g.mLodWord >> 16) & 0xF);
}

bool bendFollowsTravel(const Particle* p, const uint8_t* record) {
    // Bits 8-11 of the arc word hold the alignment. A word of 0x1600 gives 6, so the bend comes
    // from the record; 0x1002 gives 0, so the bend follows travel, provided the particle has a
    // direction.
    return ((readU32(record, CHAIN_ARC_WORD) >> 8) & 0xF) != 6 && (p->flags & Particle::kHasDirection);
}

}  // namespace chain_detail

using namespace chain_detail;
using shape_detail::drawScaledVector;

// ---- tether --------------------------------------------------------------------------------

void cParticleGenerator::initChainTether(Particle* p, const uint8_t* record) {
    // Sets up the whole tether state at birth. The order of the draws is part of the result for a
    // seed. lengthRate has three uses that the update must tell apart: the extra length in
    // distance mode, the random factor of a keyed length, and otherwise the change per step.
    ChainTether* t = tetherOf(*this, p);
    const uint32_t n = getShapePointCount(p->shapeWord);
    const uint16_t mode = readU16(record, CHAIN_TETHER_MODE);
    // Both ends start pinned. The plain assignment also clears old flags, so it must come before
    // the code below that adds the keyed and rate flags.
    t->tetherFlags = ChainTether::kAnchorPinned | ChainTether::kParticlePinned;
    t->startupSteps = readU16(record, CHAIN_TETHER_STARTUP);
    t->releaseCountdown = 0;
    if (mode & (kTetherReleaseParticle | kTetherReleaseAnchor)) {
        t->releaseCountdown = uint16_t(drawCount(*this, record, CHAIN_TETHER_RELEASE));
        // A drawn count of 0 releases the end at birth. If the mode names both ends, the particle
        // end is the one let go.
        if (t->releaseCountdown == 0)
            t->tetherFlags &= (mode & kTetherReleaseParticle) ? ~ChainTether::kParticlePinned : ~ChainTether::kAnchorPinned;
    }
    sampleEmitVolume(&t->anchor, p->emitIndex, readU32(record, CHAIN_TETHER_VOLUME_KIND),
                     readU16(record, CHAIN_TETHER_DIVISION), rangesAt(record, CHAIN_TETHER_VOLUME), nullptr);
    t->anchor.w = 0.0f;

    if (mode & kTetherDistance) {
        // In distance mode the chain starts at the present distance from particle to anchor plus a
        // drawn extra, so the anchor must have been sampled already.
        const JxVector3 w = anchorWorld(*this, t);
        const float extra = drawPair(*this, record, CHAIN_TETHER_EXTRA_LENGTH);
        t->length[0] = t->length[1] = vecLength(vecSub(p->current(), w)) + extra;
        t->lengthRate = extra;
        const uint32_t k = drawCount(*this, record, CHAIN_TETHER_BLEND_FRAMES);
        // The share of the remaining gap closed per step: k = 3 gives 1/4, and k = 0 gives 1,
        // which closes it at once.
        t->lengthBlend = 1.0f / float(k + 1);
    } else if (const KeyCurve* curve = getParticleCurve(readU16(record, CHAIN_TETHER_LENGTH_CURVE))) {
        const float r = randomFloatB();
        float length = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
        // A curve or range may yield a negative length, which is raised to 0 here and again in the
        // update.
        if (length < 0.0f) length = 0.0f;
        t->length[0] = t->length[1] = length;
        // A length that stays keyed keeps its random factor in lengthRate and draws no rate. One
        // taken at birth draws a rate instead, as the unkeyed length does.
        if (!curve->isTakenAtBirth()) {
            t->tetherFlags |= ChainTether::kLengthKeyed;
            t->lengthRate = r;
        } else {
            t->lengthRate = drawPair(*this, record, CHAIN_TETHER_LENGTH_RATE);
            if (t->lengthRate != 0.0f) t->tetherFlags |= ChainTether::kLengthRate;
        }
    } else {
        float length = drawPair(*this, record, CHAIN_TETHER_LENGTH);
        if (length < 0.0f) length = 0.0f;
        t->length[0] = t->length[1] = length;
        t->lengthRate = drawPair(*this, record, CHAIN_TETHER_LENGTH_RATE);
        // With a rate of 0 the flag stays clear and the update leaves the length alone; both slots
        // already hold the birth value.
        if (t->lengthRate != 0.0f) t->tetherFlags |= ChainTether::kLengthRate;
    }

    t->gravity = drawPair(*this, record, CHAIN_TETHER_GRAVITY);
    t->damping = drawPair(*this, record, CHAIN_TETHER_DAMPING);
    t->stiffness = drawPair(*this, record, CHAIN_TETHER_STIFFNESS);
    // Force and falloff are drawn only when the flag is set, so switching it on also shifts the
    // gravity draws that follow. The falloff is shared among the segments: 0.7 on eight points
    // gives 0.1 for each.
    if (readU16(record, CHAIN_TETHER_FLAGS) & kTetherForce) {
        t->force = drawPair(*this, record, CHAIN_TETHER_FORCE);
        // A one-point chain has no segment to share the falloff (checkEmitterShape refuses it).
        t->forceFalloff = drawPair(*this, record, CHAIN_TETHER_FALLOFF) / float(n > 1 ? n - 1 : 1);
    } else {
        t->force = t->forceFalloff = 0.0f;
    }
    // The end at the particle draws before the end at the anchor; swapping the two calls would
    // give each the other's random numbers.
    setGravity(*this, p, t, record, kGravityA, true);
    setGravity(*this, p, t, record, kGravityB, true);
}

// Advances the tether by one step: release first, then length, then gravity. The later parts look
// at the pinned flags, so an end released in this step is already treated as free.
void cParticleGenerator::updateChainTether(Particle* p, const uint8_t* record) {
    ChainTether* t = tetherOf(*this, p);
    const uint32_t n = getShapePointCount(p->shapeWord);
    const uint16_t mode = readU16(record, CHAIN_TETHER_MODE);
    if (mode & (kTetherReleaseParticle | kTetherReleaseAnchor)) {
        // A count of 3 releases the end on the third update. It then stays at 0, and clearing the
        // same flag again changes nothing.
        if (t->releaseCountdown != 0) --t->releaseCountdown;
        if (t->releaseCountdown == 0)
            t->tetherFlags &= (mode & kTetherReleaseParticle) ? ~ChainTether::kParticlePinned : ~ChainTether::kAnchorPinned;
    }
    const uint32_t s = p->currentSlot();
    const uint32_t s2 = p->previousSlot();
    if (!(mode & kTetherDistance)) {
        if (t->tetherFlags & ChainTether::kLengthKeyed) {
            if (const KeyCurve* curve = getParticleCurve(readU16(record, CHAIN_TETHER_LENGTH_CURVE))) {
                // lengthRate is the random factor kept at birth here, so the length moves along
                // one curve and does not jump between steps.
                const float length = evalKeyRangeFloat(curve, getCurveTime(curve, p), t->lengthRate);
                t->length[s] = length < 0.0f ? 0.0f : length;
            }
        } else if (t->tetherFlags & ChainTether::kLengthRate) {
            // Adds the rate to the previous slot's length and then scales the rate. Length 3, rate
            // 0.5 and decay 0.5 give 3.5, 3.75 and 3.875.
            const float length = t->length[s2] + t->lengthRate;
            t->length[s] = length < 0.0f ? 0.0f : length;
            t->lengthRate *= readF32(record, CHAIN_TETHER_RATE_DECAY);
        }
    } else if ((t->tetherFlags & ChainTether::kAnchorPinned) && (t->tetherFlags & ChainTether::kParticlePinned)) {
        // In distance mode lengthRate is the extra length, so c is the wanted length for the
        // present distance. It is followed only while both ends are pinned; once one is released,
        // this function no longer changes the length.
        const float c = vecLength(vecSub(p->current(), anchorWorld(*this, t))) + t->lengthRate;
        const float e = t->length[s2];
        // One segment's worth of change is taken at once (checkEmitterShape refuses n < 2 here).
        const float segment = c / float(n > 1 ? n - 1 : 1);
        // With eight points and c = 7 a segment is 1. From e = 6.5 the gap of 0.5 is smaller, so
        // the length becomes 7 at once; from e = 3 with a blend of 0.25 it moves to 3 + 4 * 0.25 =
        // 4.
        t->length[s] = std::fabs(c - e) < segment ? c : e + (c - e) * t->lengthBlend;
    }
    // Only a pinned end has its gravity refreshed; a released one keeps what was last stored.
    if (t->tetherFlags & ChainTether::kParticlePinned) setGravity(*this, p, t, record, kGravityA, false);
    if (t->tetherFlags & ChainTether::kAnchorPinned) setGravity(*this, p, t, record, kGravityB, false);
}

// ---- arcs ----------------------------------------------------------------------------------

void cParticleGenerator::initChainArc(Particle* p, const uint8_t* record) {
    ChainArc* a = arcOf(*this, p);
    const uint32_t order = (mLodWord >> 16) & 0xF;
    const uint32_t axis = (mLodWord >> 20) & 0xF;
    JxVector3 world;
    // Chooses the source of the bend: the travel direction, or the angles in the record. The
    // update makes the same test, so both must read the same bits.
    if (bendFollowsTravel(p, record)) {
        bendFromTravel(*this, p, a, &world);
        a->bendDelta = {0.0f, 0.0f, 0.0f, 0.0f};
        if (mSeed & kSeedDelta) {
            float sign = 1.0f;
            // One random bit gives all three components the same sign, so the delta is reversed as
            // a whole. The word is drawn only when the sign option is set.
            if ((mSeed & kSeedDeltaSign) && (randomWordB() & 1)) sign = -1.0f;
            const ValueRange3& d = rangesAt(record, CHAIN_ARC_BEND_DELTA);
            const float x = (d.x + d.xRange * randomFloatB()) * sign;
            const float y = (d.y + d.yRange * randomFloatB()) * sign;
            const float z = (d.z + d.zRange * randomFloatB()) * sign;
            a->bendDelta = {x, y, z, 0.0f};
            p->spawnFlags |= kSpawnShapeVectorRate;
        }
    } else {
        initParticleVectorRanged(p, &a->bendAngles, &a->bendDelta, rangesAt(record, CHAIN_ARC_BEND),
                                 rangesAt(record, CHAIN_ARC_BEND_DELTA), readU32(record, CHAIN_ARC_BEND_CURVE));
        // The angles turn the chosen axis in the generator's space, and its matrix then takes the
        // result to world space.
        world = transformDir3(mMatrix, axisTurned(a->bendAngles, order, axis));
    }
    // Both slots get the birth bend, since no earlier step exists for the previous one.
    a->bend[0] = a->bend[1] = world;
    // Clears the jitter flags for plain arcs too; the jittered setup sets its own flag after this
    // call.
    a->jitterFlags = 0;
    // The shape lies in bits 12-15 of the word: 0x1002 gives 1.
    a->arcShape = uint8_t((readU32(record, CHAIN_ARC_WORD) >> 12) & 0xF);
    a->arcHeight = drawPair(*this, record, CHAIN_ARC_HEIGHT);
    sampleEmitVolume(&a->anchor, p->emitIndex, readU32(record, CHAIN_ARC_VOLUME_KIND),
                     readU16(record, CHAIN_ARC_DIVISION), rangesAt(record, CHAIN_ARC_VOLUME), nullptr);
    a->anchor.w = 0.0f;
}

void cParticleGenerator::updateChainArc(Particle* p, const uint8_t* record) {
    ChainArc* a = arcOf(*this, p);
    const uint32_t s = p->currentSlot();
    if (bendFollowsTravel(p, record)) {
        // The bend is taken afresh from the present direction, so the stepping of angles below is
        // skipped. Only the current slot is written, which leaves the previous step's bend in the
        // other.
        bendFromTravel(*this, p, a, &a->bend[s]);
        return;
    }
    // Without a curve or a rate the angles stay as set at birth.
    if (p->spawnFlags & (kSpawnShapeVectorKeyed | kSpawnShapeVectorRate))
        stepParticleVector(p, &a->bendAngles, a->bendAngles, &a->bendDelta, readU32(record, CHAIN_ARC_BEND_CURVE),
                           readF32(record, CHAIN_ARC_DAMPING));
    // The world bend is rebuilt even if the angles are unchanged, because the generator's matrix
    // may have moved.
    a->bend[s] = transformDir3(mMatrix, axisTurned(a->bendAngles, (mLodWord >> 16) & 0xF, (mLodWord >> 20) & 0xF));
}

void cParticleGenerator::initChainJitterArc(Particle* p, const uint8_t* record) {
    // The common arc setup comes first: it clears jitterFlags, so calling it later would wipe out
    // the renewal request made below.
    initChainArc(p, record);
    ChainArc* a = arcOf(*this, p);
    const ValueRange3& k = rangesAt(record, CHAIN_ARC_COEFFICIENTS);
    const float x = k.x + k.xRange * randomFloatB();
    const float y = k.y + k.yRange * randomFloatB();
    const float z = k.z + k.zRange * randomFloatB();
    a->coefficients = {x, y, z, 0.0f};
    // Keeps the present value of counter A with the particle and does not advance it; the draws in
    // this function use the other counter.
    a->randomCounter = mRandomA;
    a->countdown = drawCount(*this, record, CHAIN_ARC_INTERVAL);
    // Asks for a jitter at birth, without waiting for the first countdown to run out.
    a->jitterFlags |= ChainArc::kRenewJitter;
    JxVector3 amplitude, delta;
    // For a keyed amplitude `delta` carries the random factors of the curve and not a change per
    // step; updateChainJitterArc reads it by that rule.
    drawScaledVector(*this, p, record, CHAIN_ARC_AMPLITUDE_CURVE, CHAIN_ARC_AMPLITUDE, CHAIN_ARC_AMPLITUDE_DELTA,
                     &amplitude, &delta);
    a->amplitude[0] = a->amplitude[1] = amplitude;
    a->amplitudeDelta = delta;
}

void cParticleGenerator::updateChainJitterArc(Particle* p, const uint8_t* record) {
    updateChainArc(p, record);
    ChainArc* a = arcOf(*this, p);
    // With the frozen bit set the countdown stands still and no interval is drawn, so the request
    // made at birth is the only one from these two functions.
    if (!(readU32(record, CHAIN_ARC_WORD) & kArcJitterFrozen)) {
        // The update that finds 0 renews and draws the next interval, so a count of 3 means three
        // updates of waiting and a renewal on the fourth.
        if (a->countdown != 0) {
            --a->countdown;
        } else {
            a->countdown = drawCount(*this, record, CHAIN_ARC_INTERVAL);
            a->jitterFlags |= ChainArc::kRenewJitter;
        }
    }
    const uint32_t s = p->currentSlot();
    if (p->spawnFlags & kSpawnShapeScaleKeyed) {
        if (const KeyCurve* curve = getParticleCurve(readU32(record, CHAIN_ARC_AMPLITUDE_CURVE))) {
            // The delta fields serve as the three random factors kept since birth, so the
            // amplitude follows the curve without new draws.
            const float factors[3] = {a->amplitudeDelta.x, a->amplitudeDelta.y, a->amplitudeDelta.z};
            evalKeyRangeVec3(&a->amplitude[s], curve, getCurveTime(curve, p), factors);
            a->amplitude[s].w = 0.0f;
        }
    } else {
        // Adds the delta to the previous slot's amplitude: 1.0 with a delta of 0.1 gives 1.1, then
        // 1.2. There is no lower limit, so a negative delta can carry it below 0.
        a->amplitude[s] = vecAdd(a->amplitude[p->previousSlot()], a->amplitudeDelta);
    }
}

// A straight chain sets only its anchor here. It reads the volume fields at the arc record's
// offsets, so one record can serve both kinds, and emitIndex picks the place in the volume for
// this particle.
void cParticleGenerator::initChainStraight(Particle* p, const uint8_t* record) {
    ChainStraight* c = reinterpret_cast<ChainStraight*>(getKindArea(p));
    sampleEmitVolume(&c->anchor, p->emitIndex, readU32(record, CHAIN_ARC_VOLUME_KIND),
                     readU16(record, CHAIN_ARC_DIVISION), rangesAt(record, CHAIN_ARC_VOLUME), nullptr);
    c->anchor.w = 0.0f;
}
