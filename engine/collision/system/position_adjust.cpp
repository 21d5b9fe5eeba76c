// Position adjustment: the collide-and-slide solver. A sphere or capsule is cast along its
// remaining motion pass after pass; a pass that starts inside a surface pushes the shape out,
// a pass that meets a surface stops just short of it and turns the rest of the motion by the
// surface's class (floors carry it along their slope and stop a straight-down move, walls,
// slopes and ceilings take away the part into them). The passes end when the motion is used up,
// nothing is met, a floor stops the shape or the pass limit is reached; a block without a limit
// of its own runs at most kAdjustPassCap passes, so a wedge between surfaces cannot hold it
// forever.
#include "engine/collision/system/position_adjust.h"

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_query_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

namespace {

constexpr float kPaEpsilon = 1.1920929e-7f;
constexpr float kPaContactBack = 0.01f;

JxVector3 paV(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 paAdd(const JxVector3& a, const JxVector3& b) { return paV(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 paSub(const JxVector3& a, const JxVector3& b) { return paV(a.x - b.x, a.y - b.y, a.z - b.z); }
JxVector3 paScale(const JxVector3& a, float s) { return paV(a.x * s, a.y * s, a.z * s); }
float paDot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float paLength(const JxVector3& a) { return std::sqrt(paDot(a, a)); }

// The unit horizontal direction of v, v's horizontal part itself when it is shorter than the
// epsilon.
JxVector3 paHorizontal(const JxVector3& v) {
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    return h < kPaEpsilon ? paV(v.x, 0.0f, v.z) : paV(v.x / h, 0.0f, v.z / h);
}

}  // namespace

// The solver, on the shape of one call.
class sCollisionAdjust {
public:
    sCollisionAdjust(sCollision& s, const JxGeometry& shape, const sCollision::Param& param,
                     const sCollision::cResultBuffer* candidates)
        : mSystem(s), mShape(shape), mCaller(param), mWork(param), mCandidates(candidates) {}

    int32_t run(JxVector3* target, const JxVector3& startIn);

private:
    // Whether the shape placed at `at` overlaps a surface (its front).
    bool overlapsAt(const JxVector3& at) {
        ScrConvexCast info;
        return colCastConvex(mSystem, mShape, at, paV(0, 0, 0), mWork, mCandidates, &info) && info.bestSeparation < 0.0f;
    }
    // Changes the remaining motion by the class of the hit: 0 go on, 1 stop, 2 stop at the
    // contact.
    uint32_t respondToHit(JxVector3* motion, const JxVector3& n, uint32_t cls, float fraction,
                          const JxVector3& initialMotion);

    sCollision& mSystem;
    const JxGeometry& mShape;
    const sCollision::Param& mCaller;
    sCollision::Param mWork;  // the working copy; its class mode may change
    const sCollision::cResultBuffer* mCandidates;
};

uint32_t sCollisionAdjust::respondToHit(JxVector3* m, const JxVector3& n, uint32_t cls, float fraction,
                                        const JxVector3& initialMotion) {
    const uint32_t kind = cls & 0x1f;
    if (kind & sCollision::kClassFloor) {
        const float len = paLength(*m);
        const JxVector3 u = len > 0.0f ? paScale(*m, 1.0f / len) : *m;
        if (std::fabs(u.x) <= 0.001f && u.y <= kPaEpsilon && std::fabs(u.z) <= 0.001f) {
            // Straight down onto a floor: the move ends here.
            *m = paV(0, 0, 0);
            return fraction <= mSystem.mLandFraction ? 2u : 1u;
        }
        const float r = m->x * n.x + m->z * n.z;
        *m = paV(m->x - r * n.x, -r * n.y, m->z - r * n.z);
        // What still points into the floor is taken away.
        const float into = paDot(*m, n);
        if (into < 0.0f) *m = paSub(*m, paScale(n, into));
        return 0;
    }
    if (kind & (sCollision::kClassSlope | sCollision::kClassCeiling | sCollision::kClassWall | sCollision::kClassAny)) {
        const float into = paDot(*m, n);
        if (into < 0.0f) *m = paSub(*m, paScale(n, into));
        if ((kind & sCollision::kClassWall) && mWork.mFlgWallNoClimb && m->y > 0.0f) {
            const bool byAttribute = mWork.mFlgWallNoClimbByAttribute != 0;
            if (!byAttribute) m->y = 0.0f;
        }
        if ((kind & sCollision::kClassAny) && paDot(paHorizontal(*m), paHorizontal(initialMotion)) < 0.0f) {
            *m = paV(0, 0, 0);
            return 1;
        }
    }
    return 0;
}

int32_t sCollisionAdjust::run(JxVector3* target, const JxVector3& startIn) {
    const JxVector3 initialStart = paV(startIn.x, startIn.y, startIn.z);
    const JxVector3 initialTarget = paV(target->x, target->y, target->z);
    const JxVector3 initialMotion = paSub(initialTarget, initialStart);
    const float h = std::sqrt(initialMotion.x * initialMotion.x + initialMotion.z * initialMotion.z);
    const JxVector3 d0 = paHorizontal(initialMotion);
    const float turnTolerance = h >= mSystem.mAdjustSpeedLimit ? mSystem.mAdjustFastTurnTolerance : mSystem.mAdjustTurnTolerance;
    // No limit of its own: still no more than the cap.
    const int32_t limit = mWork.mAdjustIterations > 0 ? mWork.mAdjustIterations : sCollision::kAdjustPassCap;
    int32_t pushRetries = mWork.mAdjustPushRetries;
    const int32_t slot = getCollisionThreadSlot();
    uint32_t& passes = mSystem.mAdjustPasses[slot >= 0 && slot < kCollisionSlotCount ? slot : kCollisionSlotOther];
    passes = 0;

    JxVector3 pos = initialStart;
    JxVector3 motion = initialMotion;
    uint32_t classBits = 0;
    bool stopAtContact = false;
    for (int32_t pass = 0; pass < limit; ++pass) {
        ++passes;
        ScrConvexCast info;
        if (!colCastConvex(mSystem, mShape, pos, motion, mWork, mCandidates, &info)) {
            // A free pass is taken only when the shape stands clear at its end: the casts do not
            // sweep motions shorter than sqrt(0.001), and a sweep may slip past a convex edge.
            const JxVector3 end = paAdd(pos, motion);
            if (!overlapsAt(end)) pos = end;
            motion = paV(0, 0, 0);
            break;
        }
        sCollision::SbcInfo record;
        toSbcInfo(info.hit, &record);
        mWork.notifyHit(&info, &record);
        const JxVector3 n = paV(info.reversed.x, info.reversed.y, info.reversed.z);
        const float len = paLength(motion);
        const JxVector3 unit = len > 0.0f ? paScale(motion, 1.0f / len) : motion;
        uint32_t cls = mSystem.classifyAttribute(record.getAttribute());
        if (!cls) cls = mSystem.classifySlope(mCaller.mClassMode, n.y);
        classBits |= cls;
        const float w = info.bestSeparation == 3.4028235e38f ? 0.0f : info.bestSeparation;
        if (info.bestFraction == 0.0f && w < 0.0f) {
            // Started inside the surface: out along its normal, with the motion kept.
            pos = paAdd(pos, paScale(n, mWork.mAdjustCastLength - w));
            if (pushRetries > 0) {
                --pushRetries;
                continue;
            }
        } else {
            // Just short of the contact, lifted off the surface by the cast length.
            const float travel = std::fmax(0.0f, info.bestFraction * len - kPaContactBack);
            const JxVector3 contact = paAdd(pos, paScale(unit, travel));
            const float rest = std::fmax(0.0f, len - travel);
            motion = paScale(unit, rest);
            pos = paAdd(contact, paScale(n, mWork.mAdjustCastLength));
        }
        // Motion that turned back against the way it came is dropped near its end.
        if (!(mCaller.mClassMode & 0x40000000u) && (cls & 0xc) && paDot(motion, motion) < mSystem.mAdjustStopMotion2) {
            const JxVector3 e = paHorizontal(paSub(pos, initialStart));
            if (turnTolerance > paDot(d0, e) && (e.x != 0.0f || e.z != 0.0f)) motion.x = motion.z = 0.0f;
        }
        const uint32_t r = respondToHit(&motion, n, cls, info.bestFraction, initialMotion);
        if (r == 1) break;
        if (r == 2) {
            stopAtContact = true;
            break;
        }
        if (paDot(motion, motion) < 1e-5f) break;
        if (pass + 1 == limit) {
            // Out of passes: the rest of the motion is not taken, so nothing is crossed blind.
            motion = paV(0, 0, 0);
        }
    }
    (void)stopAtContact;
    // Out of a surface the last pass left the shape in (a lift next to another surface).
    for (int k = 0; k < 2; ++k) {
        ScrConvexCast atEnd;
        if (!colCastConvex(mSystem, mShape, pos, paV(0, 0, 0), mWork, mCandidates, &atEnd) || atEnd.bestSeparation >= 0.0f)
            break;
        pos = paAdd(pos, paScale(paV(atEnd.reversed.x, atEnd.reversed.y, atEnd.reversed.z), kPaContactBack - atEnd.bestSeparation));
    }
    JxVector3 result = pos;
    // Snap-back: a move that ends close behind its target leaves the shape where it started.
    if ((mCaller.mClassMode & 0x20000000u) && h != 0.0f) {
        const JxVector3 diff = paSub(result, initialTarget);
        if (paDot(diff, diff) < mWork.mAdjustSnapDist2 && mWork.mAdjustTurnCos > paDot(d0, paHorizontal(diff)))
            result = initialStart;
    }
    *target = paV(result.x, result.y, result.z);
    return int32_t(classBits & 0xfffff);
}

int32_t sCollision::adjustSphere(JxVector3* target, const JxVector3& start, const JxSphere& sphere, const Param& param) {
    return adjustSphereWithCandidates(target, start, sphere, nullptr, param);
}

int32_t sCollision::adjustSphereWithCandidates(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                               const cResultBuffer* candidates, const Param& param) {
    return adjustSphereCore(target, start, sphere, candidates, param);
}

int32_t sCollision::adjustSphereCore(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                     const cResultBuffer* candidates, const Param& param) {
    JxGeomSphere shape;
    shape.mSphere = sphere;
    return adjustPosition(target, start, shape, candidates, param);
}

int32_t sCollision::adjustPosition(JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                                   const cResultBuffer* candidates, const Param& param) {
    sCollisionAdjust solver(*this, shape, param, candidates);
    return solver.run(target, start);
}

int32_t sCollision::adjustCapsule(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                  const Param& param) {
    return adjustCapsuleWithCandidates(target, start, capsule, nullptr, param);
}

int32_t sCollision::adjustCapsuleWithCandidates(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                                const cResultBuffer* candidates, const Param& param) {
    return adjustCapsuleCore(target, start, capsule, candidates, param);
}

int32_t sCollision::adjustCapsuleCore(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                      const cResultBuffer* candidates, const Param& param) {
    JxGeomCapsule shape;
    shape.mCapsule.assign(capsule);
    return adjustPosition(target, start, shape, candidates, param);
}
