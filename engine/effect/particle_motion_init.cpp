// Initial motion of a new particle: the MotionWork values its mover needs from the first frame
// on, drawn from the generator's motion and main blocks in a fixed order (one seed replays one
// effect), and the Euler direction builder the free-flight movers share.
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_random_tables.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

// Also inside the file's unnamed namespace, so that a reader of the same name there cannot hide
// these when files are compiled together.
using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

constexpr float kPi = 3.14159265358979f;

JxVector3 scalePerAxis(const JxVector3& v, const JxVector3& s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f};
}

}  // namespace

// [SECTION] Draws

float MotionDraws::nextFloat() {
    // The counter moves before the lookup, so consecutive draws use successive counter values, and
    // everything that draws from the same source effect continues one sequence.
    if (mpSource) return particleRandomFloat(++mpSource->mRandomCounter);
    return mGenerator.randomFloatA();
}

uint32_t MotionDraws::nextWord() {
    if (mpSource) return particleRandomWord(++mpSource->mRandomCounter);
    return mGenerator.randomWordA();
}

// One float is consumed whatever the range is, so a range of 0 does not shift later draws. Base 2,
// range 4 and a draw of 0.25 give 3.
float MotionDraws::range(const uint8_t* block, uint32_t at) {
    return readF32(block, at) + nextFloat() * readF32(block, at + 4);
}

// The modulus is computed in 32 bits, so a range of 0xFFFF divides by 65536 and not by 0. Base 10,
// range 5 and word 17 give 10 + 17 % 6 = 15. The mask wraps the sum to 16 bits.
uint32_t MotionDraws::range16(const uint8_t* block, uint32_t at) {
    const uint32_t base = readU16(block, at);
    const uint32_t span = readU16(block, at + 2);
    const uint32_t w = nextWord();
    return (base + w % (span + 1)) & 0xFFFF;
}

// Separate statements pin the draw order to x, y, z. Each pair takes 8 bytes, hence the steps of 8
// and 16.
JxVector3 MotionDraws::range3(const uint8_t* block, uint32_t at) {
    const float x = range(block, at);
    const float y = range(block, at + 8);
    const float z = range(block, at + 16);
    return {x, y, z, 0.0f};
}

// [SECTION] Direction

JxVector3 cParticleGenerator::calcDirection(const JxVector3& angles, const JxVector3& blend, uint32_t flags) {
    // Works on a copy of the angles, because mirroring changes them. Bits 4-7 of mGenFlags choose
    // the axis that is rotated, the low four bits the rotation order. The result carries the
    // joint's scale, so it is generally not a unit vector and speeds multiplied by it scale too.
    JxVector3 a = {angles.x, angles.y, angles.z, 0.0f};
    const uint32_t axis = (mGenFlags >> 4) & 0xF;
    // On a mirrored joint the angles are reflected before the rotation, and which ones depends on
    // the axis. For axis 0 or 1, x 0.2 and y 0.5 become -0.2 and about 2.64; axis values above 6
    // stay unmirrored.
    if (mSpawnStamp & kSpawnMirrored) {
        if (axis <= 1) {
            a.x = -a.x;
            a.y = kPi - a.y;
        } else if (axis <= 3) {
            a.z = -a.z;
            a.y = -a.y;
        } else if (axis <= 6) {
            a.y = -a.y;
        }
    }
    JxVector4 d4;
    rotateAxisByEuler(d4, a, mGenFlags & 0xF, axis);
    const JxVector3 d = {d4.x, d4.y, d4.z, 0.0f};
    const JxVector3& s = mpJoint->mScale;
    const JxMatrix44& joint = mpJoint->mMatrix;
    const bool inJointFrame = (flags & PARTICLE_CARRIED) != 0;
    JxVector3 out;
    if (flags & Particle::kHasDirection) {
        // This weight comes from the generator's counter A even when the caller's draws use a
        // source effect, and it is drawn only for particles with a birth direction. A weight of
        // 0.25 mixes three quarters of the built direction with one quarter of the birth
        // direction.
        const float w = readF32(mpMainBlock, kMainDirectionWeight) +
                        randomFloatA() * readF32(mpMainBlock, kMainDirectionWeight + 4);
        if (flags & Particle::kWorldDirection) {
            // The birth direction is already in world space here, so only the built direction goes
            // through the joint matrix before mixing. The sum is not normalised.
            const JxVector3 ds = scalePerAxis(d, s);
            const JxVector3 from = inJointFrame ? ds : transformDir3(joint, ds);
            out = vecAdd(vecScale(from, 1.0f - w), vecScale(scalePerAxis(blend, s), w));
        } else {
            // Both directions share the joint's frame in this case, so they are mixed first,
            // normalised, then scaled and transformed together. Scaling before the normalisation
            // would lose the joint's scale.
            const JxVector3 v = scalePerAxis(vecNormalize(vecAdd(vecScale(d, 1.0f - w), vecScale(blend, w))), s);
            out = inJointFrame ? v : transformDir3(joint, v);
        }
    } else {
        const JxVector3 ds = scalePerAxis(d, s);
        out = inJointFrame ? ds : transformDir3(joint, ds);
    }
    out.w = 0.0f;
    return out;
}

// [SECTION] Curves

const KeyCurve* getMotionCurve(const cParticleGenerator& g, uint32_t at) {
    // Offsets count from the start of the motion block. Zero can mean "no curve" because the
    // block's own flags word sits there.
    const uint32_t offset = readU16(g.mpMotionBlock, at);
    return offset ? reinterpret_cast<const KeyCurve*>(g.mpMotionBlock + offset) : nullptr;
}

// The block must have a direction curve, since the pointer is used without a test. The angle
// argument must match the way drawDirectionCurve filled mDirRandom, as the same storage holds
// either raw words or floats.
JxVector3 evalMotionDirection(const cParticleGenerator& g, const Particle* p, const MotionWork* m, bool angle) {
    const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE);
    JxVector3 a = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t time = g.getCurveTime(curve, p);
    if (angle) {
        uint32_t words[3];
        // The array is declared as floats but holds integer bit patterns for an angle curve.
        // Copying the bytes keeps them exact, where a float conversion would change them.
        std::memcpy(words, m->mDirRandom, sizeof(words));
        evalKeyRangeAngle(&a, curve, time, words);
    } else {
        evalKeyRangeVec3(&a, curve, time, m->mDirRandom);
    }
    a.w = 0.0f;
    return a;
}

// [SECTION] Initialisers

namespace {

// Either bit is enough. The free-flight initialisers set MOTION_FLAG_JUMP from this, and the
// carried and timed bits of the motion block count only when it is true.
bool isLateMove(const cParticleGenerator& g) {
    return (g.mpJoint->mFlags & uEffectJoint::kEveryStep) != 0 || (g.mKindWord & cParticleManager::kKindPostUpdate) != 0;
}

// The direction angles of a direction curve: three random words (angle curves) or floats into
// mDirRandom, then the curve at the particle's curve time. Answers whether it is an angle curve.
bool drawDirectionCurve(cParticleGenerator& g, MotionDraws& draw, const KeyCurve* curve, const Particle* p,
                        MotionWork* m, JxVector3* angles) {
    // Both kinds consume three draws, so the curve's kind does not shift what is drawn afterwards.
    // The factors stay in the record, so evaluating the curve again later uses the same ones.
    const bool angle = (curve->header & kAngleCurveFlag) != 0;
    if (angle) {
        const uint32_t w0 = draw.nextWord();
        const uint32_t w1 = draw.nextWord();
        const uint32_t w2 = draw.nextWord();
        const uint32_t words[3] = {w0, w1, w2};
        std::memcpy(m->mDirRandom, words, sizeof(words));
    } else {
        for (float& r : m->mDirRandom) r = draw.nextFloat();
    }
    *angles = evalMotionDirection(g, p, m, angle);
    return angle;
}

// Speed from the speed curve with factor r, or the speed pair of the motion block.
void initSpeed(cParticleGenerator& g, const Particle* p, MotionWork* m, float r) {
    // The caller draws r in either case, so a speed curve does not change the draw count. The
    // factor is stored with the curve, and the flag is set only when the curve is not fixed at
    // birth. Without a curve, base 1, range 2 and r 0.5 give a speed of 2.
    if (const KeyCurve* speed = getMotionCurve(g, MOTION_SPEED_CURVE)) {
        m->mSpeedRandom = r;
        m->mSpeed = evalKeyRangeFloat(speed, g.getCurveTime(speed, p), r);
        if (!speed->isTakenAtBirth()) m->mFlags |= MOTION_FLAG_SPEED_CURVE;
    } else {
        m->mSpeed = readF32(g.mpMotionBlock, MOTION_SPEED) + r * readF32(g.mpMotionBlock, MOTION_SPEED + 4);
    }
}

void initGravity(const cParticleGenerator& g, MotionWork* m, float gravity) {
    m->mGravity = gravity * g.mpOwner->mGravityCoef;
    // MOTION_STATE_FALL_SCALED is set by initMotionCommon, which therefore has to run before any
    // free-flight initialiser.
    if (m->mState & MOTION_STATE_FALL_SCALED) m->mGravity *= g.mpJoint->mScale.y;
}

void finishFreeFlight(Particle* p, MotionWork* m, const JxVector3& dir, bool accel) {
    // mSpeed and, for accelerating types, mAccel must be set before this call. The damped types
    // leave mAccelVec alone; the orbit types use it for their anchor.
    m->mVelocity = vecScale(dir, m->mSpeed);
    if (accel) m->mAccelVec = vecScale(dir, m->mAccel);
    p->flags |= PARTICLE_MOVED;
    m->mTravel = {dir.x, dir.y, dir.z, 0.0f};
}

// MOVE_ACCEL (accel) and MOVE_DAMPED: jump flags and timer, direction (curve or angles), speed,
// acceleration or resistance, gravity and fall.
void initFreeFlight(cParticleGenerator& g, Particle* p, MotionWork* m, EmitContext* c, bool accel) {
    MotionDraws draw(g, c->mpRandomSource);
    const uint8_t* mb = g.mpMotionBlock;
    const uint32_t flags = readU32(mb, MOTION_FLAGS);
    m->mFlags = 0;
    if (isLateMove(g)) {
        m->mFlags = MOTION_FLAG_JUMP;
        // Bit 0x20 sets both the carried and the timed flag, 0x08 only the carried one. The timer
        // takes a draw only in the first case, so that bit moves every later draw of this particle
        // by one.
        if (flags & 0x28) m->mFlags |= MOTION_FLAG_CARRIED;
        if (flags & 0x20) {
            m->mFlags |= MOTION_FLAG_TIMED;
            m->mTimer = static_cast<int16_t>(draw.range16(mb, MOTION_TIMER));
        }
    }
    JxVector3 dir;
    if (const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE)) {
        JxVector3 a;
        const bool angle = drawDirectionCurve(g, draw, curve, p, m, &a);
        if (!curve->isTakenAtBirth())
            m->mFlags |= angle ? (MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_ANGLE_CURVE) : MOTION_FLAG_DIRECTION_CURVE;
        // A curve direction ignores the birth direction: with flags 0, calcDirection skips the
        // blend and its weight draw, and transforms the result by the joint matrix.
        dir = g.calcDirection(a, JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, 0);
    } else {
        const JxVector3 a = draw.range3(mb, MOTION_ANGLES);
        // mTravel still holds the birth direction here and serves as the blend input.
        // finishFreeFlight overwrites it with the final direction, so this call has to come first.
        dir = g.calcDirection(a, m->mTravel, p->flags);
    }
    // All three factors are drawn before any is used, which keeps speed, acceleration and gravity
    // on fixed places in the sequence whether or not a speed curve exists.
    const float r1 = draw.nextFloat();
    const float r2 = draw.nextFloat();
    const float r3 = draw.nextFloat();
    initSpeed(g, p, m, r1);
    m->mAccel = readF32(mb, MOTION_ACCEL) + r2 * readF32(mb, MOTION_ACCEL + 4);
    initGravity(g, m, readF32(mb, MOTION_GRAVITY) + r3 * readF32(mb, MOTION_GRAVITY + 4));
    if (const KeyCurve* fall = getMotionCurve(g, MOTION_FALL_CURVE)) {
        // This extra draw happens only with a fall curve. The value is scaled by the joint's y
        // scale here without looking at MOTION_STATE_FALL_SCALED, unlike gravity.
        m->mGravityRandom = draw.nextFloat();
        m->mFall = evalKeyRangeFloat(fall, g.getCurveTime(fall, p), m->mGravityRandom) * g.mpJoint->mScale.y;
        if (!fall->isTakenAtBirth()) m->mFlags |= MOTION_FLAG_FALL_CURVE;
    } else {
        m->mFall = 0.0f;
    }
    finishFreeFlight(p, m, dir, accel);
}

// MOVE_ACCEL_SIMPLE (accel) and MOVE_DAMPED_SIMPLE: no timer and no curves.
void initFreeFlightSimple(cParticleGenerator& g, Particle* p, MotionWork* m, EmitContext* c, bool accel) {
    MotionDraws draw(g, c->mpRandomSource);
    const uint8_t* mb = g.mpMotionBlock;
    m->mFlags = isLateMove(g) ? MOTION_FLAG_JUMP : 0;
    // The draws run x, y and z angle, speed, acceleration, gravity. That is the order
    // initFreeFlight follows when it has no timer and no curves, so the same counter gives the
    // same values in both.
    const JxVector3 a = draw.range3(mb, MOTION_ANGLES);
    const JxVector3 dir = g.calcDirection(a, m->mTravel, p->flags);
    m->mSpeed = draw.range(mb, MOTION_SPEED);
    m->mAccel = draw.range(mb, MOTION_ACCEL);
    initGravity(g, m, draw.range(mb, MOTION_GRAVITY));
    m->mFall = 0.0f;
    finishFreeFlight(p, m, dir, accel);
}

}  // namespace

// Runs the common part first, then the initialiser of the move type. The record's state bits must
// be ready before gravity is computed, and the common draws come before the type's own, so
// reordering the calls changes every value drawn.
void cParticleGenerator::initParticleMotion(Particle* p, MotionWork* m, EmitContext* c) {
    // Move types without a motion record (9-15 named directly by the data): nothing to write.
    if (mMotionSize == 0) return;
    // Without a motion block the particle rests where it was born (its fade decides its life).
    if (!mpMotionBlock) {
        // Clears at most the common head, and less when the record is smaller than a MotionWork,
        // so the write stays inside this particle's element. Fields after the head are left as
        // they were.
        std::memset(m, 0, mMotionSize < sizeof(MotionWork) ? mMotionSize : sizeof(MotionWork));
        return;
    }
    initMotionCommon(m, c);
    switch (getMoveType()) {
    case MOVE_FOLLOW: initFollow(p, m, c); break;
    case MOVE_ACCEL: initAccel(p, m, c); break;
    case MOVE_DAMPED: initDamped(p, m, c); break;
    case MOVE_STRIP: p->flags |= initStrip(p, m, c); break;
    case MOVE_POLYLINE: p->flags |= initPolyline(p, m, c); break;
    case MOVE_CURVE: p->flags |= initCurve(p, m, c); break;
    case MOVE_LINE: p->flags |= initLine(p, m, c); break;
    case MOVE_CUSTOM: mpOwner->initCustomMotion(this, p, m, c, c->mFade); break;
    case MOVE_ORBIT:
        // The orbit types are damped free flight plus an offset. The second call draws after the
        // first and replaces the position, using the birth position as the anchor.
        initDamped(p, m, c);
        initOrbitOffset(p, m, c);
        break;
    case MOVE_ACCEL_SIMPLE: initAccelSimple(p, m, c); break;
    case MOVE_DAMPED_SIMPLE: initDampedSimple(p, m, c); break;
    case MOVE_ORBIT_SIMPLE:
        initDampedSimple(p, m, c);
        initOrbitOffset(p, m, c);
        break;
    default: break;
    }
}

void cParticleGenerator::initMotionCommon(MotionWork* m, EmitContext* c) {
    MotionDraws draw(*this, c->mpRandomSource);
    const uint8_t* mb = mpMotionBlock;
    // Drops the upper four bits, MOTION_STATE_GROWING among them, so growth left in the record
    // does not carry over. The collision branch sets it again when its block asks for growth.
    m->mState &= 0x0F;
    uint8_t state;
    if (const uint32_t collisionAt = readU16(mb, MOTION_COLLISION)) {
        const uint8_t* cb = mb + collisionAt;
        state = MOTION_STATE_COLLIDE;
        m->mHoldOff = cb[COLLISION_HOLD_OFF];
        m->mBounces = static_cast<uint8_t>(draw.range16(cb, COLLISION_BOUNCES));
        // The bounce factor is drawn only when the bounce count is not 0, so that count decides
        // how many draws are used before the type's own initialiser starts.
        m->mBounce = m->mBounces ? draw.range(cb, COLLISION_BOUNCE) : 0.0f;
        m->mRadius = readF32(cb, COLLISION_RADIUS);
        if (readF32(cb, COLLISION_GROWTH) != 0.0f) m->mState |= MOTION_STATE_GROWING;
    } else {
        state = MOTION_STATE_FREE;
        m->mBounces = 0;
        m->mHoldOff = 0;
        m->mRadius = 0.0f;
        m->mBounce = 0.0f;
    }
    // Replaces the two state bits and clears the fall bit, but keeps the growing bit set above.
    // For example 0x1A becomes 0x18, then 0x19 with collision, and 0x1D once the fall scaling is
    // added below.
    m->mState = static_cast<uint8_t>((m->mState & ~(MOTION_STATE_MASK | MOTION_STATE_FALL_SCALED)) | state);
    // The data bit works in reverse: when 0x2 is set, gravity is not scaled by the joint.
    if (!(readU32(mb, MOTION_FLAGS) & 0x2)) m->mState |= MOTION_STATE_FALL_SCALED;
    m->mForceKind = mb[MOTION_FORCE_KIND];
    m->mForceScale = draw.range(mb, MOTION_FORCE_SCALE);
}

void cParticleGenerator::initFollow(Particle* p, MotionWork* m, EmitContext* c) {
    uint8_t* attach = attachOf(*m);
    // Copies the first 32 bytes of the emission context as they stand, so the start of EmitContext
    // must keep the layout of the attach record. They land from mSpeed on, over the free-flight
    // fields.
    std::memcpy(attach, c, kAttachRecordSize);
    uint32_t word;
    std::memcpy(&word, attach + kAttachFlagsAt, 4);
    // The copied flag word may already hold these two bits. They are cleared so that only this
    // particle's own flags decide them.
    word &= ~(kAttachBirthDirection | kAttachBirthWorld);
    if (p->flags & (Particle::kHasDirection | Particle::kWorldDirection)) {
        MotionDraws draw(*this, c->mpRandomSource);
        // The weight is drawn only for a particle with a direction, and here it scales the length
        // of mTravel instead of blending two directions.
        const float f = draw.range(mpMainBlock, kMainDirectionWeight);
        m->mTravel.x *= f;
        m->mTravel.y *= f;
        m->mTravel.z *= f;
        if (p->flags & Particle::kHasDirection) word |= kAttachBirthDirection;
        if (p->flags & Particle::kWorldDirection) word |= kAttachBirthWorld;
    }
    std::memcpy(attach + kAttachFlagsAt, &word, 4);
}

void cParticleGenerator::initAccel(Particle* p, MotionWork* m, EmitContext* c) { initFreeFlight(*this, p, m, c, true); }

void cParticleGenerator::initDamped(Particle* p, MotionWork* m, EmitContext* c) { initFreeFlight(*this, p, m, c, false); }

void cParticleGenerator::initAccelSimple(Particle* p, MotionWork* m, EmitContext* c) {
    initFreeFlightSimple(*this, p, m, c, true);
}

void cParticleGenerator::initDampedSimple(Particle* p, MotionWork* m, EmitContext* c) {
    initFreeFlightSimple(*this, p, m, c, false);
}

void cParticleGenerator::initOrbitOffset(Particle* p, MotionWork* m, EmitContext* c) {
    MotionDraws draw(*this, c->mpRandomSource);
    float r[10];
    // All ten factors and the sign word are drawn up front, eleven draws whatever the flags say,
    // so turning a sign flag on or off leaves the rest of the sequence alone.
    for (float& v : r) v = draw.nextFloat();
    const uint32_t s = draw.nextWord();
    const uint8_t* mb = mpMotionBlock;
    const uint8_t flags = mb[MOTION_ORBIT_FLAGS];
    auto pair = [mb](uint32_t at, float f) { return readF32(mb, at) + f * readF32(mb, at + 4); };
    const JxVector3& birth = p->current();
    // The anchor has to be saved before the end of this method, where both position slots are
    // overwritten with the point on the orbit.
    anchorOf(*m) = {birth.x, birth.y, birth.z, 0.0f};
    OrbitTail& o = orbitOf(*m);
    o.mOrbitAngles.x = pair(MOTION_ORBIT_ANGLES, r[0]);
    o.mOrbitAngles.y = pair(MOTION_ORBIT_ANGLES + 8, r[1]);
    o.mOrbitAngles.z = pair(MOTION_ORBIT_ANGLES + 16, r[2]);
    o.mOrbitSpin = {pair(MOTION_ORBIT_SPIN, r[3]), pair(MOTION_ORBIT_SPIN + 8, r[4]), pair(MOTION_ORBIT_SPIN + 16, r[5]), 0.0f};
    // A sign flips only when the data flag and the matching random bit are both set. With flags 5
    // and word 6, spin keeps its sign because bit 0 of the word is clear, growth keeps it because
    // its flag is off, and speed is negated.
    if ((flags & 1) && (s & 1)) o.mOrbitSpin = {-o.mOrbitSpin.x, -o.mOrbitSpin.y, -o.mOrbitSpin.z, 0.0f};
    o.mOrbitRadius = pair(MOTION_ORBIT_RADIUS, r[6]);
    o.mOrbitGrowth = pair(MOTION_ORBIT_GROWTH, r[7]);
    if ((flags & 2) && (s & 2)) o.mOrbitGrowth = -o.mOrbitGrowth;
    o.mOrbitPhase = pair(MOTION_ORBIT_PHASE, r[8]);
    o.mOrbitSpeed = pair(MOTION_ORBIT_SPEED, r[9]);
    if ((flags & 4) && (s & 4)) o.mOrbitSpeed = -o.mOrbitSpeed;
    JxVector3 at;
    // The position is computed from the anchor and the orbit fields in the record, so this must
    // follow all the assignments above.
    if (flags & 0x08)
        m->orbitPositionAligned(&at, mpJoint->mScale, mGenFlags & 0xF, (mGenFlags >> 4) & 0xF);
    else
        m->orbitPosition(&at, mpJoint->mScale, mGenFlags & 0xF);
    at.w = 0.0f;
    p->pos[0] = at;
    p->pos[1] = at;
}

// [SECTION] Path initialisers

namespace {

// The first position of a path particle (into `at`); answers the particle flag bits added. A
// particle that draws along its travel direction (per-frame flag 0x4000) also gets the
// direction of its first step.
uint32_t placeOnPath(cParticleGenerator& g, Particle* p, MotionWork* m, uint32_t moveType, JxVector3* at) {
    const uint32_t s = p->currentSlot();
    const bool travel = (p->flags & kParticleDrawsAlongTravel) != 0;
    PathTail& path = pathOf(*m);
    switch (moveType) {
    case MOVE_STRIP: {
        // A strip the path resource does not hold refuses the particle.
        if (g.getPathStripPoints() == 0) {
            // Only the two state bits change. The output position is untouched and no flags are
            // added, so the particle keeps its birth position.
            m->mState = static_cast<uint8_t>((m->mState & ~MOTION_STATE_MASK) | MOTION_STATE_DEAD);
            return 0;
        }
        if (!travel) return g.evalStripPath(m, at, s);
        // The travel direction comes from a trial step: advance the parameter, evaluate that
        // point, restore the saved state, then evaluate the real first point. The real evaluation
        // comes last so that the record and the returned bits belong to the start and not to the
        // trial.
        const float param = m->mParam[s];
        const uint16_t hop = path.mHopIndex;
        g.advanceStripParam(m, s);
        JxVector3 a = *at;
        g.evalStripPath(m, &a, s);
        m->mParam[s] = param;
        path.mParamHint[s] = 0.0f;
        path.mHopIndex = hop;
        const uint32_t bits = g.evalStripPath(m, at, s);
        const JxVector3 d = vecSub(a, *at);
        // A step too short to give a direction leaves mTravel as it was, although PARTICLE_MOVED
        // is still returned.
        if (vecDot(d, d) > kEffectEpsilon) m->mTravel = d;
        return bits | PARTICLE_MOVED;
    }
    case MOVE_POLYLINE: return g.evalPolylinePath(m, at, s, g.currentSlotBit());
    case MOVE_CURVE: {
        // Without a position curve the path is evaluated with a zero vector. Otherwise the factors
        // must already be in mCurveRandom, which initPath fills before it calls this.
        JxVector3 c = {0.0f, 0.0f, 0.0f, 0.0f};
        if (const KeyCurve* curve = g.getPositionCurve())
            evalKeyRangeVec3(&c, curve, g.getCurveTime(curve, p), curvePathOf(*m).mCurveRandom);
        return g.evalCurvePath(m, c, at);
    }
    case MOVE_LINE: {
        if (!travel) return g.evalLinePath(m, at, s);
        const float param = m->mParam[s];
        // Same trial step as for a strip, but only the parameter has to be put back. With
        // parameter 0.2 and speed 0.05 the trial point is at 0.25. The saved value is restored,
        // not recomputed, so no rounding error remains.
        m->mParam[s] += m->mSpeed;
        JxVector3 a = *at;
        g.evalLinePath(m, &a, s);
        m->mParam[s] = param;
        const uint32_t bits = g.evalLinePath(m, at, s);
        const JxVector3 d = vecSub(a, *at);
        if (vecDot(d, d) > kEffectEpsilon) m->mTravel = d;
        return bits | PARTICLE_MOVED;
    }
    default: return 0;
    }
}

// The steps of the path initialisers; answers the particle flag bits added.
uint32_t initPath(cParticleGenerator& g, Particle* p, MotionWork* m, EmitContext* c, uint32_t moveType) {
    MotionDraws draw(g, c->mpRandomSource);
    const uint8_t* mb = g.mpMotionBlock;
    m->mFlags = MOTION_FLAG_ON_PATH;
    // MOVE_CURVE takes no speed or start parameter: its block keeps the position curve's offset at
    // 0x70, where the other path types keep the start pair.
    if (moveType != MOVE_CURVE) {
        const float r1 = draw.nextFloat();
        const float r2 = draw.nextFloat();
        const float r3 = draw.nextFloat();
        initSpeed(g, p, m, r1);
        m->mAccel = readF32(mb, MOTION_PATH_ACCEL) + r2 * readF32(mb, MOTION_PATH_ACCEL + 4);
        m->mParam[0] = m->mParam[1] = readF32(mb, MOTION_PATH_START) + r3 * readF32(mb, MOTION_PATH_START + 4);
    }
    PathTail& path = pathOf(*m);
    if (moveType == MOVE_STRIP) {
        path.mParamHint[0] = path.mParamHint[1] = 0.0f;
        const uint8_t ends = mb[MOTION_PATH_END];
        if (ends & 0x18) {
            // The hop draw happens only when a hop bit is set. The range part is truncated: base
            // 2, range 3 and a draw of 0.9 give 2 + 2 = 4 hops. When both direction bits are set,
            // forward wins.
            const float f = draw.nextFloat();
            path.mHopCount = static_cast<uint16_t>(readU16(mb, MOTION_PATH_HOPS) +
                                                   static_cast<uint32_t>(readU16(mb, MOTION_PATH_HOPS + 2) * f));
            if (path.mHopCount) {
                m->mFlags |= (ends & 0x08) ? MOTION_FLAG_HOP_FORWARD : MOTION_FLAG_HOP_BACKWARD;
                path.mHopIndex = 0;
                cParticleGenerator::StripTable table;
                // Finds the hop in which the start parameter lies: 4 hops, start 2.5 and total 10
                // give index 1. A missing table, or a start at or past the total, leaves index 0;
                // that test also keeps a start of 0 on an empty table out of the division.
                if (g.getStripTable(&table) && m->mParam[0] < table.total)
                    path.mHopIndex = static_cast<uint16_t>(
                        truncSaturated<uint32_t>(static_cast<float>(path.mHopCount) * m->mParam[0] / table.total));
            }
        }
    }
    if (moveType == MOVE_POLYLINE) {
        path.mOrigin = {c->mLocal.x, c->mLocal.y, c->mLocal.z, c->mLocal.w};
    } else {
        // The 32 bytes fill mOrigin and mAccelVec together. A polyline takes only the origin,
        // because its path angles occupy mAccelVec.
        std::memcpy(&path.mOrigin, c, 32);
    }
    JxVector3& angles = moveType == MOVE_POLYLINE ? path.mAccelVec : path.mPathAngles;
    if (const KeyCurve* curve = getMotionCurve(g, MOTION_DIRECTION_CURVE)) {
        const bool angle = drawDirectionCurve(g, draw, curve, p, m, &angles);
        // A curve that keeps running marks the path as oriented even if its angles are 0 now,
        // since later values may differ. Angles fixed at birth set the flag only when one of them
        // is not 0, as do angles drawn from the block.
        if (!curve->isTakenAtBirth())
            m->mFlags |= MOTION_FLAG_PATH_ORIENTED | MOTION_FLAG_DIRECTION_CURVE | (angle ? MOTION_FLAG_ANGLE_CURVE : 0);
        else if (angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f)
            m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    } else {
        angles = draw.range3(mb, MOTION_ANGLES);
        if (angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f) m->mFlags |= MOTION_FLAG_PATH_ORIENTED;
    }
    if (moveType == MOVE_CURVE) {
        float r[3];
        // Three floats are drawn even without a position curve, so the timer word below keeps its
        // place in the sequence.
        for (float& v : r) v = draw.nextFloat();
        if (readU32(mb, MOTION_PATH_CURVE) != 0) std::memcpy(curvePathOf(*m).mCurveRandom, r, sizeof(r));
    }
    // One word serves both timer sources. The curve is read at the generator's curve time, not the
    // particle's. Without a curve, base 30, range 10 and word 25 give 30 + 25 % 11 = 33.
    const uint32_t s = draw.nextWord();
    if (const KeyCurve* timer = getMotionCurve(g, MOTION_PATH_TIMER_CURVE)) {
        m->mTimer = static_cast<int16_t>(evalKeyRangeU16(timer, g.getGeneratorCurveTime(timer), s));
    } else {
        const uint32_t span = readU16(mb, MOTION_PATH_TIMER + 2);
        m->mTimer = static_cast<int16_t>(readU16(mb, MOTION_PATH_TIMER) + (span ? s % (span + 1) : 0));
    }
    // Starts from the birth position, which remains the result if placeOnPath writes nothing. Both
    // slots then get the same point, so neither is left with a stale position.
    JxVector3 at = p->current();
    const uint32_t bits = placeOnPath(g, p, m, moveType, &at);
    p->pos[0] = {at.x, at.y, at.z, 0.0f};
    p->pos[1] = p->pos[0];
    return bits;
}

}  // namespace

uint32_t cParticleGenerator::initStrip(Particle* p, MotionWork* m, EmitContext* c) { return initPath(*this, p, m, c, MOVE_STRIP); }

uint32_t cParticleGenerator::initPolyline(Particle* p, MotionWork* m, EmitContext* c) {
    return initPath(*this, p, m, c, MOVE_POLYLINE);
}

uint32_t cParticleGenerator::initCurve(Particle* p, MotionWork* m, EmitContext* c) { return initPath(*this, p, m, c, MOVE_CURVE); }

uint32_t cParticleGenerator::initLine(Particle* p, MotionWork* m, EmitContext* c) { return initPath(*this, p, m, c, MOVE_LINE); }

// [SECTION] Data checks

namespace {

// A curve at the u16 (or u32) offset `at` of a block of `available` bytes: absent, or whole.
bool curveFits(const uint8_t* block, size_t available, uint32_t offset, uint32_t keySize) {
    if (offset == 0) return true;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge size for
    // an offset past the end.
    if (offset >= available) return false;
    return checkKeyCurve(block + offset, available - offset, keySize);
}

// The smallest block each type may have. The default of 0x40 reaches past the fall curve offset at
// 0x3C, the last field checkMotionData reads for every type.
uint32_t motionBlockSize(uint32_t moveType) {
    switch (moveType) {
    case MOVE_ACCEL:
    case MOVE_DAMPED:
    case MOVE_ACCEL_SIMPLE:
    case MOVE_DAMPED_SIMPLE: return MOTION_BLOCK_FREE_SIZE;
    case MOVE_ORBIT:
    case MOVE_ORBIT_SIMPLE: return MOTION_BLOCK_ORBIT_SIZE;
    case MOVE_STRIP: return MOTION_BLOCK_STRIP_SIZE;
    case MOVE_CURVE: return MOTION_BLOCK_PATH_SIZE;
    case MOVE_POLYLINE:
    case MOVE_LINE: return MOTION_BLOCK_LINE_SIZE;
    default: return 0x40;
    }
}

}  // namespace

// Checks sizes and offsets and changes nothing. A missing block fails here, while
// initParticleMotion accepts one as a particle at rest, so a caller has to tell the two cases
// apart.
bool cParticleGenerator::checkMotionData(size_t available) const {
    const uint8_t* mb = mpMotionBlock;
    const uint32_t type = getMoveType();
    // The size test comes first because every check below reads offsets out of the block.
    if (!mb || available < motionBlockSize(type)) return false;
    const uint32_t collision = readU16(mb, MOTION_COLLISION);
    // The collision block must fit completely: with 0x100 bytes available, an offset of 0xE0
    // leaves 0x20, less than the 0x24 needed, and the data is refused.
    if (collision && (collision >= available || available - collision < COLLISION_BLOCK_SIZE)) return false;
    if (!curveFits(mb, available, readU16(mb, MOTION_DIRECTION_CURVE), KEY_SIZE_VEC3)) return false;
    if (!curveFits(mb, available, readU16(mb, MOTION_SPEED_CURVE), KEY_SIZE_FLOAT)) return false;
    if (!curveFits(mb, available, readU16(mb, MOTION_FALL_CURVE), KEY_SIZE_FLOAT)) return false;
    // Relies on the path types lying between MOVE_STRIP and MOVE_LINE in the enum. For the
    // free-flight types, 0x42 lies inside the acceleration pair and must not be read as an offset.
    if (type >= MOVE_STRIP && type <= MOVE_LINE &&
        !curveFits(mb, available, readU16(mb, MOTION_PATH_TIMER_CURVE), KEY_SIZE_U16))
        return false;
    // This offset is 32 bits wide, unlike the other curve offsets. It is tested only for
    // MOVE_CURVE, because the other path types hold the start parameter there.
    if (type == MOVE_CURVE && !curveFits(mb, available, readU32(mb, MOTION_PATH_CURVE), KEY_SIZE_VEC3)) return false;
    return true;
}
