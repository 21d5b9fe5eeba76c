// Line shapes: emission (the first layout of a newborn line particle), the per-frame shape
// update and the point layouts both share, by shape kind. The chain kind's own state is set up
// and advanced in particle_chain_shape.cpp.
#include "engine/effect/particle_line_shape.h"

#include <cmath>
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_shape_support.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using shape_detail::mul3;
using shape_detail::rangesAt;

// mKindWord bit 29: the generator rebuilds both offset slots every step.
constexpr uint32_t kKindBothSlots = 1u << 29;

// One slot takes 16 bytes a point, so with n = 4 slot 0 starts at byte 0 and slot 1 at byte 64.
JxVector3* offsetsOf(uint8_t* area, uint32_t n, uint32_t slot) {
    return reinterpret_cast<JxVector3*>(area + size_t{slot} * 16 * n);
}
// The third array of n vectors, right behind both offset slots (byte 128 for n = 4). The trails
// keep past world positions in it, the jitter segment its per-point jitter.
JxVector3* historyOf(uint8_t* area, uint32_t n) { return reinterpret_cast<JxVector3*>(area + 32 * size_t{n}); }

// The kind and the type T are not checked against each other: the caller must pass the pair that
// belongs to this particle's shape, with the point count its area was sized for.
template <typename T>
T* stateOf(uint8_t* area, uint32_t kind, uint32_t n) {
    return reinterpret_cast<T*>(area + shapeStateOffset(kind, n));
}

// x * row0 + y * row1 + z * row2 (no translation), w 0.
JxVector3 rotateBy(const JxMatrix44& m, const JxVector3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// The points of a segment along the layout axis (mLodWord bits 20-23), `length[s] / (n - 1)`
// apart from the particle, each plus `jitter[i]` where given, through the slot's matrix
// (matrixOf(s, m)), into the offsets of the current slot and, with `both`, the previous one. A
// one-point segment has no spacing: its point sits on the particle.
template <typename MatrixOf>
void layAlongAxis(uint8_t* area, uint32_t n, const Particle* p, uint32_t lodWord, bool both, const float* length,
                  const JxVector3* jitter, MatrixOf matrixOf) {
    JxVector4 a4;
    getAxisVector(a4, (lodWord >> 20) & 0xF);
    const JxVector3 a = {a4.x, a4.y, a4.z, 0.0f};
    const uint32_t slots[2] = {p->currentSlot(), p->previousSlot()};
    // The current slot comes first, so leaving out `both` drops just the previous one.
    for (uint32_t k = 0; k < (both ? 2u : 1u); ++k) {
        const uint32_t s = slots[k];
        JxVector3* out = offsetsOf(area, n, s);
        // Must come before the spacing is worked out: n - 1 is zero for one point and wraps round
        // for none.
        if (n < 2) {
            for (uint32_t i = 0; i < n; ++i) out[i] = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        JxMatrix44 m;
        matrixOf(s, m);
        // Each slot has its own length. A length of 6 over 4 points gives a step of 2, with points
        // at 0, 2, 4 and 6 along the axis.
        const float step = length[s] / float(n - 1);
        // The jitter is added before the matrix is applied, so it turns and scales together with
        // the line.
        if (jitter)
            for (uint32_t i = 0; i < n; ++i) out[i] = rotateBy(m, vecAdd(jitter[i], vecScale(a, step * float(i))));
        else
            for (uint32_t i = 0; i < n; ++i) out[i] = rotateBy(m, vecScale(a, step * float(i)));
    }
}

}  // namespace

// Bytes the set-up data must hold for this shape. Zero means there is no size to check, and
// checkEmitterShape then accepts the shape without looking at the record. A template is the one
// kind that grows with its points: 4 points add 64 bytes.
uint32_t getShapeRecordSize(uint32_t shapeWord) {
    const uint32_t n = getShapePointCount(shapeWord);
    switch (getShapeKind(shapeWord)) {
        case SHAPE_TEMPLATE: return SHAPE_TEMPLATE_POINTS + 16 * n;
        case SHAPE_ROOTED_TRAIL: return SHAPE_ROOTED_RECORD_SIZE;
        case SHAPE_ROPE: return SHAPE_ROPE_RECORD_SIZE;
        case SHAPE_SEGMENT: return SHAPE_SEGMENT_RECORD_SIZE;
        case SHAPE_JITTER_SEGMENT: return SHAPE_JITTER_RECORD_SIZE;
        case SHAPE_CHAIN:
            switch (getShapeLineMode(shapeWord)) {
                case CHAIN_TETHER: return CHAIN_TETHER_RECORD_SIZE;
                case CHAIN_ARC: return CHAIN_ARC_RECORD_SIZE;
                case CHAIN_JITTER_ARC: return CHAIN_JITTER_ARC_RECORD_SIZE;
                case CHAIN_STRAIGHT: return CHAIN_STRAIGHT_RECORD_SIZE;
                default: return 0;
            }
        default: return 0;
    }
}

// ---- shared particle inputs ----------------------------------------------------------------

namespace shape_detail {

// Direction of travel at unit length, so (0, 0, 5) gives (0, 0, 1). A vector shorter than
// kShortVector is returned as it is, because dividing by a length near zero would blow it up;
// callers can therefore receive a zero vector.
JxVector3 travelOf(const cParticleGenerator& g, const Particle* p) {
    const JxVector3& t = g.getMotionWork(p)->mTravel;
    const JxVector3 v = {t.x, t.y, t.z, 0.0f};
    const float len = vecLength(v);
    return len < shape_detail::kShortVector ? v : vecScale(v, 1.0f / len);
}

// Either the joint or the generator's kind word can ask for both slots. A generator without a
// joint is decided by the kind word alone.
bool bothSlots(const cParticleGenerator& g) {
    return (g.mpJoint && (g.mpJoint->mFlags & uEffectJoint::kEveryStep)) || (g.mKindWord & kKindBothSlots);
}

// Draws a start value and what changes it later. The meaning of `delta` depends on the path: for a
// curve read over the particle's life it holds the three random factors, otherwise the amount
// added each step. kSpawnShapeScaleKeyed records which one it is, and the update methods must test
// that flag before using it.
void drawScaledVector(cParticleGenerator& g, Particle* p, const uint8_t* record, uint32_t curveAt, uint32_t startAt,
                      uint32_t deltaAt, JxVector3* value, JxVector3* delta) {
    if (const KeyCurve* curve = g.getParticleCurve(readU32(record, curveAt))) {
        const float r0 = g.randomFloatB();
        const float r1 = g.randomFloatB();
        const float r2 = g.randomFloatB();
        // The draws go in reverse, so x takes the last one. The same order is stored in `delta`
        // below, which lets later steps evaluate the curve with the factors used at birth.
        const float factors[3] = {r2, r1, r0};
        evalKeyRangeVec3(value, curve, g.getCurveTime(curve, p), factors);
        value->w = 0.0f;
        // A curve taken at birth gives just the start value. Control then goes on to draw a
        // per-step change, as it does without a curve, so both of those paths use six random
        // numbers and the keyed one three.
        if (!curve->isTakenAtBirth()) {
            *delta = {r2, r1, r0, 0.0f};
            p->spawnFlags |= kSpawnShapeScaleKeyed;
            return;
        }
    } else {
        const ValueRange3& v = rangesAt(record, startAt);
        // One statement for each draw fixes the order x, y, z; reordering them would hand the same
        // random sequence to other components.
        const float x = v.x + v.xRange * g.randomFloatB();
        const float y = v.y + v.yRange * g.randomFloatB();
        const float z = v.z + v.zRange * g.randomFloatB();
        *value = {x, y, z, 0.0f};
    }
    const ValueRange3& dr = rangesAt(record, deltaAt);
    const float x = dr.x + dr.xRange * g.randomFloatB();
    const float y = dr.y + dr.yRange * g.randomFloatB();
    const float z = dr.z + dr.zRange * g.randomFloatB();
    *delta = {x, y, z, 0.0f};
}

// The pair is a base and an inclusive range: 3 and 4 give a result from 3 to 7. The sum is done in
// 32 bits, so a range of 65535 does not wrap the divisor to zero.
uint32_t drawInterval(cParticleGenerator& g, const uint8_t* pair) {
    const uint32_t w = g.randomWordB();
    return readU16(pair, 0) + w % (uint32_t{readU16(pair, 2)} + 1);
}

// The root point of a rooted trail in world space: the attach record evaluated on the vertex
// resource when there is one (a local answer carried by the owner joint), else the record's local
// offset carried by the joint.
JxVector3 rootPoint(cParticleGenerator& g, const uint8_t* attach) {
    JxVector3 t;
    std::memcpy(&t, attach, sizeof(t));
    // The fourth float of the copied bytes is not part of the offset, so it is replaced.
    t.w = 0.0f;
    bool world = false;
    if (g.getVertices() && g.mpMainBlock) {
        AttachPoint a;
        std::memcpy(&a, attach, sizeof(a));
        JxVector3 dir = {0.0f, 0.0f, 0.0f, 0.0f};
        // The raw offset is cleared before the attach record is evaluated, so it cannot mix into
        // that answer.
        t = {0.0f, 0.0f, 0.0f, 0.0f};
        world = g.evalAttach(&a, &t, &dir);
        t.w = 0.0f;
    }
    // A world answer must skip the joint, which would otherwise move it a second time. Without a
    // joint a local answer is used unchanged.
    if (world || !g.mpJoint) return t;
    // The scale is applied in the joint's own axes, before its matrix turns and moves the point.
    return transformPoint3(g.mpJoint->mMatrix, mul3(t, g.mpJoint->mScale));
}

}  // namespace shape_detail

using shape_detail::travelOf;

// ---- dispatch ------------------------------------------------------------------------------

void cParticleGenerator::emitByShape(Particle* p, const uint8_t* record, const EmitContext* context) {
    const uint32_t kind = getShapeKind(p->shapeWord);
    // A line of no points has no kind area: nothing to lay out or to keep.
    if (kind <= SHAPE_JITTER_SEGMENT && getShapePointCount(p->shapeWord) == 0) return;
    switch (kind) {
        case SHAPE_TRAIL: emitTrail(p); break;
        case SHAPE_TEMPLATE: emitTemplate(p, record); break;
        case SHAPE_ROOTED_TRAIL: emitRootedTrail(p, record, context); break;
        case SHAPE_ROPE: emitRope(p, record); break;
        case SHAPE_SEGMENT: emitSegment(p, record); break;
        case SHAPE_CHAIN:
            // Raised before the mode is looked at, so it is set on each newborn chain, even one
            // whose mode has no case below.
            p->spawnFlags |= kSpawnChainStart;
            switch (getShapeLineMode(p->shapeWord)) {
                case CHAIN_TETHER: initChainTether(p, record); break;
                case CHAIN_ARC: initChainArc(p, record); break;
                case CHAIN_JITTER_ARC: initChainJitterArc(p, record); break;
                case CHAIN_STRAIGHT: initChainStraight(p, record); break;
                default: break;
            }
            break;
        case SHAPE_JITTER_SEGMENT: emitJitterSegment(p, record); break;
        default:
            // Kinds outside the built-in ones go to the owner effect; without an owner nothing is
            // laid out.
            if (mpOwner) mpOwner->emitCustomShape(this, p);
            break;
    }
}

// Advances one particle's shape by a step. False comes from the two segment kinds alone, when a
// length that changes by a rate has run down to zero or less; the other kinds return true.
bool cParticleGenerator::updateEmitterShape(Particle* p, const uint8_t* record) {
    const uint32_t kind = getShapeKind(p->shapeWord);
    if (kind <= SHAPE_JITTER_SEGMENT && getShapePointCount(p->shapeWord) == 0) return true;
    switch (kind) {
        case SHAPE_TRAIL: updateTrail(p); return true;
        case SHAPE_TEMPLATE: updateTemplate(p, record); return true;
        case SHAPE_ROOTED_TRAIL: updateRootedTrail(p, record); return true;
        case SHAPE_ROPE: updateRope(p, record); return true;
        case SHAPE_SEGMENT: return updateSegment(p, record);
        case SHAPE_CHAIN:
            // The owner can ask for a restart. The flag is raised before the mode's update runs,
            // so that update already sees it in this same step.
            if (mpOwner && (mpOwner->getControl() & uBaseEffect::kChainResetFlag)) p->spawnFlags |= kSpawnChainStart;
            switch (getShapeLineMode(p->shapeWord)) {
                case CHAIN_TETHER: updateChainTether(p, record); break;
                case CHAIN_ARC: updateChainArc(p, record); break;
                case CHAIN_JITTER_ARC: updateChainJitterArc(p, record); break;
                // A straight chain has no case here: its state is set up at birth and not stepped
                // by this method.
                default: break;
            }
            return true;
        case SHAPE_JITTER_SEGMENT: return updateJitterSegment(p, record);
        default:
            if (mpOwner) mpOwner->updateCustomShape(this, p);
            return true;
    }
}

// Lays the points of flagged particles again in both slots, without advancing lengths, rotations,
// histories or random numbers. It does nothing unless the generator is running and has a particle.
void cParticleGenerator::reemitFlaggedParticles(const uint8_t* record) {
    if (!mpActiveHead || !(mStateFlags & kStateRunning)) return;
    // The kind of the first particle stands for the whole list, so the particles of one generator
    // must share a kind.
    const uint32_t kind = getShapeKind(mpActiveHead->shapeWord);
    // These four kinds can rebuild their points from stored state. Rooted trails, ropes and chains
    // are passed over, since they have no separate layout step here.
    if (kind != SHAPE_TRAIL && kind != SHAPE_TEMPLATE && kind != SHAPE_SEGMENT && kind != SHAPE_JITTER_SEGMENT) return;
    for (Particle* p = mpActiveHead; p; p = p->next()) {
        // The flag is read but not cleared, so a particle that keeps it is laid again on the next
        // call.
        if (!(p->flags & Particle::kRelayPoints) || getShapePointCount(p->shapeWord) == 0) continue;
        switch (kind) {
            case SHAPE_TRAIL: layTrailPoints(p, true); break;
            case SHAPE_TEMPLATE: layTemplatePoints(p, record, true); break;
            case SHAPE_SEGMENT: laySegmentPoints(p, record, true); break;
            default: layJitterSegmentPoints(p, record, true); break;
        }
    }
}

// ---- kind 0: trail -------------------------------------------------------------------------

void cParticleGenerator::emitTrail(Particle* p) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    JxVector3* history = historyOf(area, n);
    const JxVector3 here = {p->current().x, p->current().y, p->current().z, 0.0f};
    for (uint32_t i = 0; i < n; ++i) {
        offsetsOf(area, n, 0)[i] = offsetsOf(area, n, 1)[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        // With the whole history at the birth position, the zero offsets above already agree with
        // it: the line starts as a single point and stretches out as the history fills.
        history[i] = here;
    }
}

void cParticleGenerator::layTrailPoints(Particle* p, bool both) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    const JxVector3* history = historyOf(area, n);
    const uint32_t s = p->currentSlot();
    JxVector3* current = offsetsOf(area, n, s);
    // Offsets are relative to the particle, so the past positions stay put in the world while it
    // moves on: a history entry at x = 10 and a particle at x = 12 give -2.
    for (uint32_t i = 0; i < n; ++i) current[i] = vecSub(history[i], p->pos[s]);
    if (!both) return;
    const uint32_t s2 = p->previousSlot();
    JxVector3* previous = offsetsOf(area, n, s2);
    // The same history is measured from the older position, so both slots describe the same world
    // points.
    for (uint32_t i = 0; i < n; ++i) previous[i] = vecSub(history[i], p->pos[s2]);
}

void cParticleGenerator::updateTrail(Particle* p) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    // The history shift counts down from n - 1: a line of no points has nothing to shift.
    if (n == 0) return;
    // With an owner, the history moves on only at step index 0. At other steps the stored
    // positions stay, and the layout below just measures them from the particle's new place.
    if (!mpOwner || mpOwner->mStepIndex == 0) {
        JxVector3* history = historyOf(getKindArea(p), n);
        // Runs from the tail down so that each entry is read before it is overwritten; going
        // upwards would copy history[0] into every entry. With one point the loop does not run.
        for (uint32_t k = n - 1; k >= 1; --k) history[k] = history[k - 1];
        history[0] = {p->current().x, p->current().y, p->current().z, 0.0f};
    }
    layTrailPoints(p, shape_detail::bothSlots(*this));
}

// ---- kind 1: template ----------------------------------------------------------------------

void cParticleGenerator::emitTemplate(Particle* p, const uint8_t* record) {
    TemplateState* st = stateOf<TemplateState>(getKindArea(p), SHAPE_TEMPLATE, getShapePointCount(p->shapeWord));
    JxVector3 v, f;
    // The scale is drawn before the rotation, and swapping the two calls would change what each
    // gets from the random sequence.
    shape_detail::drawScaledVector(*this, p, record, SHAPE_TEMPLATE_SCALE_CURVE, SHAPE_TEMPLATE_SCALE,
                                   SHAPE_TEMPLATE_SCALE_DELTA, &v, &f);
    // Both slots start equal, because the first update reads the previous slot and the layout
    // below fills both.
    st->scale[0] = st->scale[1] = v;
    st->scaleDelta = f;
    JxVector3 w, c;
    initParticleVectorRanged(p, &w, &c, rangesAt(record, SHAPE_TEMPLATE_ROTATION),
                             rangesAt(record, SHAPE_TEMPLATE_ROTATION_DELTA),
                             readU32(record, SHAPE_TEMPLATE_ROTATION_CURVE));
    st->rotation[0] = st->rotation[1] = w;
    st->rotationDelta = c;
    // Needs the scale and rotation stored above, as it reads them back from the state.
    layTemplatePoints(p, record, true);
}

void cParticleGenerator::layTemplatePoints(Particle* p, const uint8_t* record, bool both) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    const TemplateState* st = stateOf<TemplateState>(area, SHAPE_TEMPLATE, n);
    const JxVector3 d = travelOf(*this, p);
    const uint32_t drawFlags = p->flags & Particle::kFrameFlagsMask;
    const uint32_t slots[2] = {p->currentSlot(), p->previousSlot()};
    for (uint32_t k = 0; k < (both ? 2u : 1u); ++k) {
        const uint32_t s = slots[k];
        JxMatrix44 m;
        // Each slot is built from its own rotation, scale and particle size, while the travel
        // direction and frame flags are the present ones for both.
        buildParticleMatrixScaled(m, drawFlags, st->rotation[s], d, vecScale(st->scale[s], p->mScale[s]));
        JxVector3* out = offsetsOf(area, n, s);
        for (uint32_t i = 0; i < n; ++i) {
            // A template point takes 16 bytes in the record, of which the first three floats are
            // read. getShapeRecordSize counts the points the same way.
            const uint8_t* q = record + SHAPE_TEMPLATE_POINTS + 16 * i;
            out[i] = rotateBy(m, {readF32(q, 0), readF32(q, 4), readF32(q, 8), 0.0f});
        }
    }
}

void cParticleGenerator::updateTemplate(Particle* p, const uint8_t* record) {
    TemplateState* st = stateOf<TemplateState>(getKindArea(p), SHAPE_TEMPLATE, getShapePointCount(p->shapeWord));
    const uint32_t s = p->currentSlot();
    const uint32_t s2 = p->previousSlot();
    if (p->spawnFlags & kSpawnShapeScaleKeyed) {
        if (const KeyCurve* curve = getParticleCurve(readU32(record, SHAPE_TEMPLATE_SCALE_CURVE))) {
            // On this path scaleDelta holds the random factors from birth and not a step, so it
            // must not be added to the scale.
            const float factors[3] = {st->scaleDelta.x, st->scaleDelta.y, st->scaleDelta.z};
            evalKeyRangeVec3(&st->scale[s], curve, getCurveTime(curve, p), factors);
            st->scale[s].w = 0.0f;
        }
    } else {
        // Built on the previous slot: a scale of 1 with a delta of 0.25 goes 1.25, 1.5, 1.75.
        st->scale[s] = vecAdd(st->scale[s2], st->scaleDelta);
    }
    // With neither flag set nothing has to be written, as both slots still hold the rotation from
    // birth.
    if (p->spawnFlags & (kSpawnShapeVectorKeyed | kSpawnShapeVectorRate))
        stepParticleVector(p, &st->rotation[s], st->rotation[s2], &st->rotationDelta,
                           readU32(record, SHAPE_TEMPLATE_ROTATION_CURVE), readF32(record, SHAPE_TEMPLATE_DAMPING));
    layTemplatePoints(p, record, shape_detail::bothSlots(*this));
}

// ---- kind 2: rooted trail ------------------------------------------------------------------

void cParticleGenerator::emitRootedTrail(Particle* p, const uint8_t* record, const EmitContext* context) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    RootedTrailState* st = stateOf<RootedTrailState>(getKindArea(p), SHAPE_ROOTED_TRAIL, n);
    const float r = randomFloatB();
    st->maxLength = readF32(record, SHAPE_ROOTED_MAX_LENGTH) + readF32(record, SHAPE_ROOTED_MAX_LENGTH + 4) * r;
    // A rooted trail has the same offset and history arrays as a plain trail, so that set-up is
    // shared.
    emitTrail(p);
    if (context)
        std::memcpy(st->attach, context, sizeof(st->attach));
    else
        std::memset(st->attach, 0, sizeof(st->attach));
    // Must follow the copy or clear above, because the state byte lies inside the attach bytes and
    // would be overwritten. A maximum length of zero or less means the trail never tears.
    st->attach[kRootedTrailStateByte] = st->maxLength > 0.0f ? ROOTED_UNTIL_TORN : ROOTED_ALWAYS;
}

void cParticleGenerator::updateRootedTrail(Particle* p, const uint8_t*) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    if (n == 0) return;
    uint8_t* area = getKindArea(p);
    RootedTrailState* st = stateOf<RootedTrailState>(area, SHAPE_ROOTED_TRAIL, n);
    JxVector3* history = historyOf(area, n);
    const uint32_t s = p->currentSlot();
    const JxVector3 here = {p->pos[s].x, p->pos[s].y, p->pos[s].z, 0.0f};
    // Unlike updateTrail, this shifts on each call, whatever the owner's step index.
    for (uint32_t k = n - 1; k >= 1; --k) history[k] = history[k - 1];
    history[0] = here;
    JxVector3* out = offsetsOf(area, n, s);
    // Once torn, the line is a plain trail and the root is no longer worked out. No path in this
    // method leads back from this state.
    if (st->attach[kRootedTrailStateByte] == ROOTED_TORN) {
        for (uint32_t i = 0; i < n; ++i) out[i] = vecSub(history[i], here);
        return;
    }
    const JxVector3 root = shape_detail::rootPoint(*this, st->attach);
    out[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t j = 1; j + 1 < n; ++j) {
        // The pull towards the root grows with the square of the distance along the line. With 5
        // points, point 2 has u = 0.5 and moves a quarter of the way from its past position to the
        // root; point 3 moves 0.5625 of the way.
        const float u = float(j) / float(n - 1);
        out[j] = vecSub(vecAdd(history[j], vecScale(vecSub(root, history[j]), u * u)), here);
    }
    // The last point sits on the root itself. With a single point this replaces the zero written
    // to out[0].
    out[n - 1] = vecSub(root, here);
    // Tested after the points are laid, so the step that tears the trail still shows it attached.
    // A distance equal to the maximum does not tear it.
    if (st->attach[kRootedTrailStateByte] == ROOTED_UNTIL_TORN && st->maxLength < vecLength(vecSub(root, here))) {
        // The pulled points become the history, in world space, so the torn trail goes on from
        // where it was last laid; with the old history its points would jump back to the
        // particle's path. Entry 0 already holds the present position.
        for (uint32_t i = n - 1; i >= 1; --i) history[i] = vecAdd(out[i], here);
        st->attach[kRootedTrailStateByte] = ROOTED_TORN;
    }
}

// ---- kinds 4 and 6: segments ---------------------------------------------------------------

void cParticleGenerator::emitSegment(Particle* p, const uint8_t* record) {
    initSegment(p, stateOf<SegmentState>(getKindArea(p), SHAPE_SEGMENT, getShapePointCount(p->shapeWord)), record);
    laySegmentPoints(p, record, true);
}

// Shared by the plain and the jitter segment, whose state holds a SegmentState. It draws the
// rotation first and then the length, and leaves spawn flags that tell updateSegmentLength how the
// length changes.
void cParticleGenerator::initSegment(Particle* p, SegmentState* st, const uint8_t* record) {
    JxVector3 w, c;
    initParticleVectorRanged(p, &w, &c, rangesAt(record, SHAPE_SEGMENT_ROTATION),
                             rangesAt(record, SHAPE_SEGMENT_ROTATION_DELTA),
                             readU32(record, SHAPE_SEGMENT_ROTATION_CURVE));
    st->rotation[0] = st->rotation[1] = w;
    st->rotationDelta = c;
    float length;
    float e;
    if (const KeyCurve* curve = getParticleCurve(readU16(record, SHAPE_SEGMENT_LENGTH_CURVE))) {
        const float r = randomFloatB();
        length = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
        if (length < 0.0f) length = 0.0f;
        if (!curve->isTakenAtBirth()) {
            // For a curve read over the particle's life this field keeps the random factor instead
            // of a rate, so that each later evaluation uses the same one.
            st->lengthRate = r;
            p->spawnFlags |= kSpawnSegmentKeyed;
            st->length[0] = st->length[1] = length;
            return;
        }
        // Both branches that reach the rate below draw the length first and then this number; the
        // keyed path returns without drawing it.
        e = randomFloatB();
    } else {
        const float r = randomFloatB();
        length = readF32(record, SHAPE_SEGMENT_LENGTH) + readF32(record, SHAPE_SEGMENT_LENGTH + 4) * r;
        e = randomFloatB();
    }
    st->lengthRate = readF32(record, SHAPE_SEGMENT_RATE) + readF32(record, SHAPE_SEGMENT_RATE + 4) * e;
    // A zero rate leaves the flag clear: the length then stays fixed and is not tested for running
    // out.
    if (st->lengthRate != 0.0f) p->spawnFlags |= kSpawnSegmentRate;
    st->length[0] = st->length[1] = length;
}

void cParticleGenerator::laySegmentPoints(Particle* p, const uint8_t*, bool both) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    const SegmentState* st = stateOf<SegmentState>(area, SHAPE_SEGMENT, n);
    const JxVector3 d = travelOf(*this, p);
    const uint32_t drawFlags = p->flags & Particle::kFrameFlagsMask;
    // The lengths go in unscaled, and the particle's size comes in through each slot's matrix.
    layAlongAxis(area, n, p, mLodWord, both, st->length, nullptr, [&](uint32_t s, JxMatrix44& m) {
        buildParticleMatrix(m, drawFlags, st->rotation[s], d, p->mScale[s]);
    });
}

// Steps the length and then the rotation. False means the length has run out; the rotation is then
// not stepped, and both callers return before they lay any points.
bool cParticleGenerator::updateSegmentLength(Particle* p, SegmentState* st, const uint8_t* record) {
    const uint32_t s = p->currentSlot();
    const uint32_t s2 = p->previousSlot();
    if (p->spawnFlags & kSpawnSegmentKeyed) {
        if (const KeyCurve* curve = getParticleCurve(readU16(record, SHAPE_SEGMENT_LENGTH_CURVE))) {
            float length = evalKeyRangeFloat(curve, getCurveTime(curve, p), st->lengthRate);
            // A curve may bring the length down to zero without ending the segment, since this
            // path does not return false.
            st->length[s] = length < 0.0f ? 0.0f : length;
        }
    } else if (p->spawnFlags & kSpawnSegmentRate) {
        st->length[s] = st->length[s2] + st->lengthRate;
        // The rate is used first and decayed afterwards. Length 1, rate -0.4 and decay 0.5 give
        // 0.6, then 0.4, then 0.3.
        st->lengthRate *= readF32(record, SHAPE_SEGMENT_RATE_DECAY);
        if (st->length[s] <= 0.0f) return false;
    }
    if (p->spawnFlags & (kSpawnShapeVectorKeyed | kSpawnShapeVectorRate))
        stepParticleVector(p, &st->rotation[s], st->rotation[s2], &st->rotationDelta,
                           readU32(record, SHAPE_SEGMENT_ROTATION_CURVE), readF32(record, SHAPE_SEGMENT_DAMPING));
    return true;
}

bool cParticleGenerator::updateSegment(Particle* p, const uint8_t* record) {
    SegmentState* st = stateOf<SegmentState>(getKindArea(p), SHAPE_SEGMENT, getShapePointCount(p->shapeWord));
    if (!updateSegmentLength(p, st, record)) return false;
    laySegmentPoints(p, record, shape_detail::bothSlots(*this));
    return true;
}

void cParticleGenerator::emitJitterSegment(Particle* p, const uint8_t* record) {
    JitterSegmentState* st =
        stateOf<JitterSegmentState>(getKindArea(p), SHAPE_JITTER_SEGMENT, getShapePointCount(p->shapeWord));
    // Comes first, as it draws from the same random sequence as the values below and stores the
    // length that rollJitter may use as its limit.
    initSegment(p, &st->segment, record);
    JxVector3 a, f;
    shape_detail::drawScaledVector(*this, p, record, SHAPE_JITTER_AMPLITUDE_CURVE, SHAPE_JITTER_AMPLITUDE,
                                   SHAPE_JITTER_AMPLITUDE_DELTA, &a, &f);
    st->amplitude[0] = st->amplitude[1] = a;
    st->amplitudeDelta = f;
    const ValueRange3& k = rangesAt(record, SHAPE_JITTER_COEFFICIENTS);
    st->coefficients[0] = k.x + k.xRange * randomFloatB();
    st->coefficients[1] = k.y + k.yRange * randomFloatB();
    st->coefficients[2] = k.z + k.zRange * randomFloatB();
    // The jitter runs on its own counter from here on, so later rolls do not draw from the
    // generator's sequence for their offsets.
    st->randomCounter = mRandomA;
    st->countdown = shape_detail::drawInterval(*this, record + SHAPE_JITTER_INTERVAL);
    // Reads the amplitude, coefficients, counter and length set above, and fills the array that
    // the layout below adds to the points.
    rollJitter(p, record);
    layJitterSegmentPoints(p, record, true);
}

// Makes a new set of offsets for the inner points, using the amplitude, length and size of the
// current slot. The result stays in the array until the next roll, so several steps can share one
// set.
void cParticleGenerator::rollJitter(Particle* p, const uint8_t* record) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    JitterSegmentState* st = stateOf<JitterSegmentState>(area, SHAPE_JITTER_SEGMENT, n);
    JxVector3* jitter = historyOf(area, n);
    if (n == 0) return;
    // Both ends stay at zero, which holds the line's first and last point on the axis. With one
    // point the two are the same entry.
    jitter[0] = jitter[n - 1] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t j = 1; j + 1 < n; ++j) {
        float c[3];
        // Three numbers for each inner point, so a roll over 5 points moves the counter on by 9.
        for (float& v : c) v = particleRandomFloat(++st->randomCounter) - 0.5f;
        jitter[j] = {c[0], c[1], c[2], 0.0f};
    }
    const uint32_t s = p->currentSlot();
    JxVector3 amp = vecScale(
        {st->coefficients[0] * st->amplitude[s].x, st->coefficients[1] * st->amplitude[s].y,
         st->coefficients[2] * st->amplitude[s].z, 0.0f},
        p->mScale[s]);
    const uint32_t flags = readU32(record, SHAPE_JITTER_FLAGS);
    if ((flags & kJitterLimit) && n >= 2) {
        // Caps the amplitude at the spacing between neighbouring points. Length 6 over 4 points
        // allows 2, so an amplitude vector of length 5 is scaled by 0.4.
        const float limit = st->segment.length[s] / float(n - 1);
        const float len = vecLength(amp);
        if (len > limit) amp = vecScale(amp, limit / len);
    }
    // With fewer than three points there are no inner ones to scale, and h below would be zero for
    // a single point.
    if (n < 3) return;
    if (flags & kJitterEase) {
        const JxEaseCurve ease{readF32(record, SHAPE_JITTER_EASE), readF32(record, SHAPE_JITTER_EASE + 4)};
        const float h = float(n - 1) * 0.5f;
        for (uint32_t j = 1; j + 1 < n; ++j) {
            const float fj = float(j);
            // Rises from the ends to 1 in the middle before the ease curve shapes it. For 5 points
            // h is 2, and u is 0.5, 1 and 0.5 for points 1 to 3.
            const float u = fj < h ? fj / h : 1.0f - (fj - h) / h;
            jitter[j] = vecScale(mul3(jitter[j], amp), ease.getValue(u));
        }
    } else {
        for (uint32_t j = 1; j + 1 < n; ++j) jitter[j] = mul3(jitter[j], amp);
    }
}

void cParticleGenerator::layJitterSegmentPoints(Particle* p, const uint8_t*, bool both) {
    const uint32_t n = getShapePointCount(p->shapeWord);
    uint8_t* area = getKindArea(p);
    const JitterSegmentState* st = stateOf<JitterSegmentState>(area, SHAPE_JITTER_SEGMENT, n);
    const JxVector3 d = travelOf(*this, p);
    const uint32_t drawFlags = p->flags & Particle::kFrameFlagsMask;
    layAlongAxis(area, n, p, mLodWord, both, st->segment.length, historyOf(area, n), [&](uint32_t s, JxMatrix44& m) {
        // The matrix takes the slot's amplitude on each layout, so a changing amplitude shows even
        // between two rolls.
        buildParticleMatrixScaled(m, drawFlags, st->segment.rotation[s], d, vecScale(st->amplitude[s], p->mScale[s]));
    });
}

bool cParticleGenerator::updateJitterSegment(Particle* p, const uint8_t* record) {
    JitterSegmentState* st =
        stateOf<JitterSegmentState>(getKindArea(p), SHAPE_JITTER_SEGMENT, getShapePointCount(p->shapeWord));
    // A segment that has run out returns here, before its amplitude, countdown or points are
    // touched.
    if (!updateSegmentLength(p, &st->segment, record)) return false;
    const uint32_t s = p->currentSlot();
    if (p->spawnFlags & kSpawnShapeScaleKeyed) {
        if (const KeyCurve* curve = getParticleCurve(readU32(record, SHAPE_JITTER_AMPLITUDE_CURVE))) {
            // As with the template scale, the delta holds the factors drawn at birth when the
            // amplitude is keyed.
            const float factors[3] = {st->amplitudeDelta.x, st->amplitudeDelta.y, st->amplitudeDelta.z};
            evalKeyRangeVec3(&st->amplitude[s], curve, getCurveTime(curve, p), factors);
            st->amplitude[s].w = 0.0f;
        }
    } else {
        st->amplitude[s] = vecAdd(st->amplitude[p->previousSlot()], st->amplitudeDelta);
    }
    // A frozen segment keeps the offsets rolled at birth and its countdown stands still, but its
    // points are still laid again below.
    if (!(readU32(record, SHAPE_JITTER_FLAGS) & kJitterFrozen)) {
        // A drawn interval of 3 lets three updates count down and rolls on the fourth; an interval
        // of 0 rolls on each update. The roll comes after the length and amplitude steps so that
        // it uses this step's values.
        if (st->countdown != 0) {
            --st->countdown;
        } else {
            rollJitter(p, record);
            st->countdown = shape_detail::drawInterval(*this, record + SHAPE_JITTER_INTERVAL);
        }
    }
    layJitterSegmentPoints(p, record, shape_detail::bothSlots(*this));
    return true;
}

// ---- set-up check --------------------------------------------------------------------------

bool cParticleGenerator::checkEmitterShape(uint32_t shapeWord, const uint8_t* record, const uint8_t* end) const {
    const uint32_t kind = getShapeKind(shapeWord);
    const uint32_t n = getShapePointCount(shapeWord);
    const uint32_t mode = getShapeLineMode(shapeWord);
    // Kinds 7-255 belong to the owner effect's hooks; a line of no points reads nothing.
    if (kind > SHAPE_JITTER_SEGMENT || n == 0) return true;
    const uint32_t area = calcExtraBufferSize(n, kind, mode);
    // The shape must fit in the part of a particle's stride left after the work area. With a
    // stride of zero there is nothing to compare against yet.
    if (mStride && area > uint32_t(mStride - mWorkStride)) return false;
    const uint32_t bytes = getShapeRecordSize(shapeWord);
    if (bytes == 0) return true;
    // The order of the tests matters: the difference is taken as unsigned, so a record behind the
    // end would look like a huge size. Passing this test is what allows the curve fields below to
    // be read.
    if (!record || !end || record > end || uint64_t(end - record) < bytes) return false;
    const auto curve = [&](uint32_t offset, uint32_t keySize) { return checkParticleCurve(offset, keySize); };
    switch (kind) {
        case SHAPE_TEMPLATE:
            return curve(readU32(record, SHAPE_TEMPLATE_SCALE_CURVE), KEY_SIZE_VEC3) &&
                   curve(readU32(record, SHAPE_TEMPLATE_ROTATION_CURVE), KEY_SIZE_VEC3);
        case SHAPE_ROPE:
            // The field widths and key sizes must match what the rope reads: 16-bit offsets for
            // length and bias, 32-bit ones for the two directions.
            return curve(readU16(record, SHAPE_ROPE_LENGTH_CURVE), KEY_SIZE_FLOAT) &&
                   curve(readU16(record, SHAPE_ROPE_BIAS_CURVE), KEY_SIZE_FLOAT) &&
                   curve(readU32(record, SHAPE_ROPE_DIR1_CURVE), KEY_SIZE_VEC3) &&
                   curve(readU32(record, SHAPE_ROPE_DIR2_CURVE), KEY_SIZE_VEC3);
        case SHAPE_JITTER_SEGMENT:
            // The amplitude curve is the jitter segment's own. Its length and rotation fields are
            // read by the shared initSegment, so the plain segment's check covers the rest.
            if (!curve(readU32(record, SHAPE_JITTER_AMPLITUDE_CURVE), KEY_SIZE_VEC3)) return false;
            [[fallthrough]];
        case SHAPE_SEGMENT:
            return curve(readU16(record, SHAPE_SEGMENT_LENGTH_CURVE), KEY_SIZE_FLOAT) &&
                   curve(readU32(record, SHAPE_SEGMENT_ROTATION_CURVE), KEY_SIZE_VEC3);
        case SHAPE_CHAIN:
            if (mode == CHAIN_TETHER) {
                // The distance mode and the force falloff share their change over n - 1 segments.
                if (n < 2 && ((readU16(record, CHAIN_TETHER_MODE) & kTetherDistance) ||
                              (readU16(record, CHAIN_TETHER_FLAGS) & kTetherForce)))
                    return false;
                return curve(readU16(record, CHAIN_TETHER_LENGTH_CURVE), KEY_SIZE_FLOAT) &&
                       curve(readU32(record, CHAIN_TETHER_GRAVITY_A_CURVE), KEY_SIZE_VEC3) &&
                       curve(readU32(record, CHAIN_TETHER_GRAVITY_B_CURVE), KEY_SIZE_VEC3);
            }
            // Both arc modes keep the bend curve in the same field; the jitter arc adds an
            // amplitude curve to it.
            if (mode == CHAIN_ARC) return curve(readU32(record, CHAIN_ARC_BEND_CURVE), KEY_SIZE_VEC3);
            if (mode == CHAIN_JITTER_ARC)
                return curve(readU32(record, CHAIN_ARC_BEND_CURVE), KEY_SIZE_VEC3) &&
                       curve(readU32(record, CHAIN_ARC_AMPLITUDE_CURVE), KEY_SIZE_VEC3);
            return true;
        default: return true;
    }
}
