// The particle movers: one mover loop per move type (chosen once per generator and frame), the
// per-particle steps of the free move types, the single-particle step and the late
// re-synchronisation.
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_placement.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

// Compares the squared length, so no square root is taken and kEffectEpsilon bounds the square of
// the distance, not the distance itself.
bool isLongerThanEpsilon(const JxVector3& v) {
    return vecDot(v, v) > kEffectEpsilon;
}

// This frame's displacement of a free particle: its velocity with the fall taken off y.
JxVector3 frameDisplacement(const MotionWork& m) {
    // mFall is kept apart from mVelocity and grows downward: a velocity y of 3 with a fall of 1
    // gives a displacement y of 2. Whoever stores this result back as a velocity must therefore
    // clear mFall.
    return {m.mVelocity.x, m.mVelocity.y - m.mFall, m.mVelocity.z, 0.0f};
}

JxVector3 withW0(const JxVector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// The state gate of the steps: 1 keeps the particle unmoved (rest), 0 ends it (dead), -1 lets
// the step go on.
int gateMotion(const MotionWork& m) {
    const uint32_t state = m.motionState();
    if (state == MOTION_STATE_REST) return 1;
    if (state == MOTION_STATE_DEAD) return 0;
    return -1;
}

// mSpeedRandom is read from the particle's motion record and not redrawn here, so a particle keeps
// its own place in the key range from frame to frame.
float evalSpeedCurve(const cParticleGenerator& g, const Particle* p, const MotionWork* m) {
    const KeyCurve* speed = getMotionCurve(g, MOTION_SPEED_CURVE);
    return evalKeyRangeFloat(speed, g.getCurveTime(speed, p), m->mSpeedRandom);
}

// The direction, speed and fall curves of a free particle at its curve time.
void applyMotionCurves(cParticleGenerator& g, const Particle* p, MotionWork* m) {
    // With a direction curve the velocity is rebuilt from the curve and mSpeed, so whatever
    // acceleration had added to it is dropped. mSpeed has to be refreshed before the scaling, or
    // the new direction would run at the old speed.
    if (m->mFlags & MOTION_FLAG_DIRECTION_CURVE) {
        const JxVector3 a = evalMotionDirection(g, p, m, (m->mFlags & MOTION_FLAG_ANGLE_CURVE) != 0);
        const JxVector3 dir = g.calcDirection(a, JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, 0);
        if (m->mFlags & MOTION_FLAG_SPEED_CURVE) m->mSpeed = evalSpeedCurve(g, p, m);
        m->mVelocity = vecScale(dir, m->mSpeed);
    } else if (m->mFlags & MOTION_FLAG_SPEED_CURVE) {
        // With a speed curve alone the heading comes from the current velocity, so turns made by
        // acceleration survive and only the length is replaced. The fall does not bend this
        // heading, as it is not part of mVelocity.
        m->mSpeed = evalSpeedCurve(g, p, m);
        m->mVelocity = vecScale(vecNormalize(m->mVelocity), m->mSpeed);
    }
    if (m->mFlags & MOTION_FLAG_FALL_CURVE) {
        const KeyCurve* fall = getMotionCurve(g, MOTION_FALL_CURVE);
        // The curve replaces the accumulated fall. It is scaled by the joint's y scale because the
        // fall acts on y only.
        m->mFall = evalKeyRangeFloat(fall, g.getCurveTime(fall, p), m->mGravityRandom) * g.mpJoint->mScale.y;
    }
}

// The late-move marks: a jump is not interpolated, once; a carried particle (not of the simple
// types) moves with its joint's displacement.
uint32_t carryAlong(const cParticleGenerator& g, Particle* p, MotionWork* m, bool carry) {
    // The jump is tested first and its flag cleared, so a particle that is both jumping and
    // carried reports the jump on this call and takes the joint's displacement only from the next
    // one.
    if (m->mFlags & MOTION_FLAG_JUMP) {
        m->mFlags &= static_cast<uint16_t>(~MOTION_FLAG_JUMP);
        return PARTICLE_JUMPED;
    }
    if (carry && (m->mFlags & MOTION_FLAG_CARRIED)) {
        // Both slots get the same shift, so the difference between them stays the particle's own
        // movement and does not include the joint's.
        const JxVector3& shift = g.mpJoint->mMotion;
        p->pos[0] = withW0(vecAdd(p->pos[0], shift));
        p->pos[1] = withW0(vecAdd(p->pos[1], shift));
        return PARTICLE_JUMPED;
    }
    return 0;
}

// How a free step runs.
constexpr uint32_t FREE_DAMPED = 1;   // resistance instead of acceleration
constexpr uint32_t FREE_COLLIDE = 2;  // collision test in motion state 1
constexpr uint32_t FREE_SIMPLE = 4;   // no timer, curves, collision or joint displacement

// One frame of the free move types; `how` is fixed per move type, so each one gets its own step.
template <uint32_t how>
bool stepFree(cParticleGenerator& g, Particle* p, MotionWork* m) {
    // A gate of 1 becomes true (keep) and 0 becomes false (the mover loop frees the particle).
    // Either way neither position nor motion record is touched.
    const int gate = gateMotion(*m);
    if (gate >= 0) return gate != 0;
    const bool full = !(how & FREE_SIMPLE);
    const JxVector3 old = p->current();
    const JxVector3 d = frameDisplacement(*m);
    JxVector3 moved = vecAdd(old, d);
    // A displacement that is almost zero does not overwrite mTravel, so a particle that has
    // stopped keeps its last usable travel direction.
    if (isLongerThanEpsilon(d)) m->mTravel = d;
    uint32_t f = PARTICLE_MOVED;
    if (full && (m->mFlags & MOTION_FLAG_TIMED)) {
        // The flags go one step after the count reaches zero: with mTimer at 2, two steps count
        // down and still carry the particle, and the third clears the flags before carryAlong is
        // reached.
        if (m->mTimer == 0)
            m->mFlags &= static_cast<uint16_t>(~(MOTION_FLAG_JUMP | MOTION_FLAG_CARRIED | MOTION_FLAG_TIMED));
        else
            --m->mTimer;
    }
    // The force works on the new position, not on the velocity, and mTravel was already taken
    // without it. The returned bits replace f, so PARTICLE_MOVED has to be added again.
    if (m->mForceKind) f = g.mpOwner->applyForce(m->mForceKind, m->mForceScale, g.mForce, &moved) | PARTICLE_MOVED;
    // This frame's displacement is already fixed, so the curves, the acceleration or resistance
    // and the gravity below shape the next frame. The curves come first, so the other changes are
    // applied on top of their values.
    if (full && (m->mFlags & (MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE)))
        applyMotionCurves(g, p, m);
    if (how & FREE_DAMPED) {
        // Speed and velocity shrink by the same factor to stay in agreement: a speed of 10 with
        // mAccel 0.9 becomes 9, and so does the length of a matching velocity.
        m->mSpeed *= m->mAccel;
        m->mVelocity = vecScale(m->mVelocity, m->mAccel);
    } else {
        m->mVelocity = vecAdd(m->mVelocity, m->mAccelVec);
    }
    m->mFall += m->mGravity;
    if (full && (how & FREE_COLLIDE) && m->motionState() == MOTION_STATE_COLLIDE) {
        // The collision gets both this frame's path (old, d, moved) and the displacement planned
        // for the next frame, which it may change through the pointer.
        JxVector3 next = frameDisplacement(*m);
        const uint32_t result = g.collideParticle(m, old, d, &moved, &next);
        if (result & Particle::kRemove) return false;
        f |= result;
        if (result & PARTICLE_COLLIDED) {
            // Left on, these curves would overwrite the speed and fall again on the next step.
            // They are switched off for good after a hit, bounce or not.
            m->mFlags &= static_cast<uint16_t>(~(MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE));
            if (result & PARTICLE_BOUNCED) {
                // next already has the fall taken off y, so mFall must be cleared with it. If
                // next.y is 3 and a fall of 5 stayed, the following displacement would be -2
                // instead of 3.
                m->mVelocity = withW0(next);
                m->mFall = 0.0f;
            }
        }
    }
    p->current() = withW0(moved);
    // Runs after the new position is stored, since the carry shifts the slots in place and would
    // otherwise be overwritten.
    if (m->mFlags & (MOTION_FLAG_JUMP | MOTION_FLAG_CARRIED)) f |= carryAlong(g, p, m, full);
    p->flags |= f;
    return true;
}

}  // namespace

// [SECTION] Mover loops

namespace {

// Walks the active list: frame begin, then the step; a step answering false frees its particle.
template <typename Step>
void runMoverLoop(cParticleGenerator& g, Step step) {
    for (Particle* p = g.mpActiveHead; p;) {
        p->beginMove(g.mFrameFlags);
        MotionWork* m = g.getMotionWork(p);
        // A freed particle's own link is not read afterwards; the walk goes on from what
        // freeParticle returns.
        p = step(p, m) ? p->next() : g.freeParticle(p);
    }
}

}  // namespace

void cParticleGenerator::moveFollow() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepFollow(p, m, false); });
}

void cParticleGenerator::moveAccel() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepAccel(p, m); });
}

void cParticleGenerator::moveDamped() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepDamped(p, m, true); });
}

void cParticleGenerator::moveStrip() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepStrip(p, m, false); });
}

void cParticleGenerator::movePolyline() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepPolyline(p, m, false); });
}

void cParticleGenerator::moveCurve() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepCurve(p, m, false); });
}

void cParticleGenerator::moveLine() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepLine(p, m, false); });
}

void cParticleGenerator::moveCustom() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepCustom(p, m, false); });
}

void cParticleGenerator::moveOrbit() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepOrbit(p, m); });
}

void cParticleGenerator::moveAccelSimple() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepAccelSimple(p, m); });
}

void cParticleGenerator::moveDampedSimple() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepDampedSimple(p, m); });
}

void cParticleGenerator::moveOrbitSimple() {
    runMoverLoop(*this, [this](Particle* p, MotionWork* m) { return stepOrbitSimple(p, m); });
}

// [SECTION] Steps

bool cParticleGenerator::stepFollow(Particle* p, MotionWork* m, bool resync) {
    // Copied by value before both slots are overwritten below, because the collision test needs
    // the previous position.
    const JxVector3 old = p->current();
    const uint8_t* attach = attachOf(*m);
    const JxVector3& s = mpJoint->mScale;
    JxVector3 position;
    if (!getVertices()) {
        JxVector3 offset;
        std::memcpy(&offset, attach, sizeof(offset));
        // The position is rebuilt from the stored offset each frame, not accumulated. The joint
        // scale is applied before the matrix: offset (1, 2, 0) at scale 2 enters it as (2, 4, 0).
        position = transformPoint3(mpJoint->mMatrix, {offset.x * s.x, offset.y * s.y, offset.z * s.z, 0.0f});
        uint32_t word;
        std::memcpy(&word, attach + kAttachFlagsAt, 4);
        if (word & kAttachBirthDirection) p->flags |= Particle::kHasDirection;
    } else {
        JxVector3 point = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector3 dir = {0.0f, 0.0f, 0.0f, 0.0f};
        // On true the point is used as it is; on false it is still local to the joint and goes
        // through its scale and matrix.
        if (evalAttach(reinterpret_cast<const AttachPoint*>(attach), &point, &dir)) {
            position = point;
            p->flags |= PARTICLE_MOVED;
        } else {
            position = transformPoint3(mpJoint->mMatrix, {point.x * s.x, point.y * s.y, point.z * s.z, 0.0f});
            p->flags |= Particle::kHasDirection;
        }
        m->mTravel = withW0(dir);
    }
    position.w = 0.0f;
    p->pos[0] = position;
    p->pos[1] = position;
    // A resync only places the particle again and marks the jump, so it runs no collision test and
    // cannot end the particle.
    if (resync) {
        p->flags |= PARTICLE_JUMPED;
        return true;
    }
    if (m->motionState() == MOTION_STATE_COLLIDE) {
        JxVector3 step = vecSub(position, old);
        // velocity and moved are local copies and are not written back: the particle stays on its
        // attachment, and the collision can only add flags or end it.
        JxVector3 velocity = step;
        JxVector3 moved = position;
        const uint32_t result = collideParticle(m, old, step, &moved, &velocity);
        if (result & Particle::kRemove) return false;
        p->flags |= result;
    }
    return true;
}

bool cParticleGenerator::stepAccel(Particle* p, MotionWork* m) { return stepFree<FREE_COLLIDE>(*this, p, m); }

bool cParticleGenerator::stepDamped(Particle* p, MotionWork* m, bool collide) {
    return collide ? stepFree<FREE_DAMPED | FREE_COLLIDE>(*this, p, m) : stepFree<FREE_DAMPED>(*this, p, m);
}

bool cParticleGenerator::stepAccelSimple(Particle* p, MotionWork* m) { return stepFree<FREE_SIMPLE>(*this, p, m); }

bool cParticleGenerator::stepDampedSimple(Particle* p, MotionWork* m) { return stepFree<FREE_SIMPLE | FREE_DAMPED>(*this, p, m); }

bool cParticleGenerator::stepCustom(Particle* p, MotionWork* m, bool resync) {
    // Resting and dead particles are settled here, so the owner's hook sees neither, on a resync
    // as well.
    const int gate = gateMotion(*m);
    if (gate >= 0) return gate != 0;
    return mpOwner->moveCustomMotion(this, p, m, resync);
}

bool cParticleGenerator::stepOrbit(Particle* p, MotionWork* m) {
    // Without a motion block the particle rests where it was born (no orbit to follow).
    if (!mpMotionBlock) return true;
    // The free step works on current(), so the anchor is loaded there first and travels like a
    // damped particle, without a collision test. stepOrbitOffset then runs on the result, and is
    // skipped if the free step ended the particle.
    p->current() = withW0(anchorOf(*m));
    return stepDamped(p, m, false) && stepOrbitOffset(p, m, true);
}

bool cParticleGenerator::stepOrbitSimple(Particle* p, MotionWork* m) {
    if (!mpMotionBlock) return true;
    p->current() = withW0(anchorOf(*m));
    return stepDampedSimple(p, m) && stepOrbitOffset(p, m, false);
}

bool cParticleGenerator::stepParticle(Particle* p, MotionWork* m) {
    p->beginMove(mFrameFlags);
    // Must come before motionState(), since with a size of zero there is no motion record to read.
    if (mMotionSize == 0) return true;  // move types 12-15: no motion record, no move
    const uint32_t state = m->motionState();
    // False tells the caller that the particle has ended; it is not freed here. Checking the state
    // before the switch also covers stepFollow, which has no gate of its own.
    if (state == MOTION_STATE_DEAD) return false;
    if (state == MOTION_STATE_REST) return true;
    switch (getMoveType()) {
    case MOVE_FOLLOW: return stepFollow(p, m, false);
    case MOVE_ACCEL: return stepAccel(p, m);
    case MOVE_DAMPED: return stepDamped(p, m, true);
    case MOVE_STRIP: return stepStrip(p, m, false);
    case MOVE_POLYLINE: return stepPolyline(p, m, false);
    case MOVE_CURVE: return stepCurve(p, m, false);
    case MOVE_LINE: return stepLine(p, m, false);
    case MOVE_CUSTOM: return stepCustom(p, m, false);
    case MOVE_ORBIT: return stepOrbit(p, m);
    case MOVE_ACCEL_SIMPLE: return stepAccelSimple(p, m);
    case MOVE_DAMPED_SIMPLE: return stepDampedSimple(p, m);
    case MOVE_ORBIT_SIMPLE: return stepOrbitSimple(p, m);
    default: return true;
    }
}

// [SECTION] Late re-synchronisation

void cParticleGenerator::resyncFree(Particle* p, MotionWork* m) {
    // Velocity and fall are only read here: the travel direction is refreshed and a pending jump
    // or carry applied, without advancing the motion a second time.
    const JxVector3 d = frameDisplacement(*m);
    if (isLongerThanEpsilon(d)) m->mTravel = d;
    const uint32_t carried = carryAlong(*this, p, m, true);
    p->flags |= PARTICLE_MOVED | carried;
}

void cParticleGenerator::resyncOrbit(Particle* p, MotionWork* m) {
    resyncFree(p, m);
    // stepOrbit and stepOrbitSimple start each frame from the anchor, not from the drawn position,
    // so the joint's displacement must reach the anchor too or it would be lost on the next step.
    if ((m->mFlags & MOTION_FLAG_CARRIED) && !(m->mFlags & MOTION_FLAG_JUMP))
        anchorOf(*m) = withW0(vecAdd(anchorOf(*m), mpJoint->mMotion));
}
