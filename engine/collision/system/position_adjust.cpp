// Position adjustment: the collide-and-slide solver. A sphere or capsule is cast along its
// remaining motion pass after pass through the static objects (the broad phase, or only the
// triangles a candidate buffer names); a pass that starts inside a surface pushes the shape
// out, a pass that meets a surface stops just short of it and turns the rest of the motion by
// the surface's class (floors carry it along their slope and stop a straight-down move, walls,
// slopes and ceilings take away the part into them). The passes end when the motion is used up,
// nothing is met, a floor stops the shape or the pass limit is reached; a block without a limit
// of its own runs at most kAdjustPassCap passes, so a wedge between surfaces cannot hold it
// forever.
//
// Each pass walks with the work record the set-up operations fill: the shape's own cast
// callbacks keep the nearest hit in the walk's cast record; in segment or swept-sphere mode a
// first stage also runs the push-out record's segment or sphere tests, which fill its primary
// and probe slots, until a landing switches the class mode and moves the walk to the last stage.
#include "engine/collision/system/position_adjust.h"

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/query_records.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/scroll/static_query_system.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"

namespace {

constexpr float kPaEpsilon = 1.1920929e-7f;
constexpr float kPaContactBack = 0.01f;
constexpr float kPaFar = 3.4028235e38f;
// Flags of the push-out record's flag byte the solver keeps: a landing switched the class
// mode; that landing also stops the motion on the floor.
constexpr uint8_t kPaLanded = 0x1;
constexpr uint8_t kPaStopOnFloor = 0x2;

JxVector3 paV(float x, float y, float z) { return {x, y, z, 0.0f}; }
JxVector3 paAdd(const JxVector3& a, const JxVector3& b) { return paV(a.x + b.x, a.y + b.y, a.z + b.z); }
JxVector3 paSub(const JxVector3& a, const JxVector3& b) { return paV(a.x - b.x, a.y - b.y, a.z - b.z); }
JxVector3 paScale(const JxVector3& a, float s) { return paV(a.x * s, a.y * s, a.z * s); }
float paDot(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float paLength(const JxVector3& a) { return std::sqrt(paDot(a, a)); }
JxVector3 paUnit(const JxVector3& a) {
    const float len = paLength(a);
    return len > 0.0f ? paScale(a, 1.0f / len) : a;
}
JxVector3 paRotate(const JxMatrix44& m, const JxVector3& v) {
    return paV(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
               v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}
JxVector3 paPoint(const JxMatrix44& m, const JxVector3& p) {
    return paAdd(paRotate(m, p), paV(m.m[3][0], m.m[3][1], m.m[3][2]));
}

// The unit horizontal direction of v, v's horizontal part itself when it is shorter than the
// epsilon.
JxVector3 paHorizontal(const JxVector3& v) {
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    return h < kPaEpsilon ? paV(v.x, 0.0f, v.z) : paV(v.x / h, 0.0f, v.z / h);
}

// What one walk of the solver carries: the shape's cast record, read by the shape's own
// callbacks, and the push-out record the first stage's tests fill.
struct PaWalk : ScrConvexCast {
    sCollision::ScrCollisionInfoAdjustPosition* record = nullptr;
};

PaWalk& paWalkOf(void* info) { return *static_cast<PaWalk*>(static_cast<ScrConvexCast*>(info)); }

bool paIsPushOutRecord(const PaWalk& walk) {
    return walk.record && walk.record->getDTI() == &sCollision::ScrCollisionInfoAdjustPosition::DTI;
}

// The first stage: the shape's own test, then the push-out record's segment (kSegment) or
// swept-sphere test on the same triangle; the results or-ed.
template <uint32_t (*ShapeTest)(void*, ScrHitLocation&, void*), bool kSegment>
uint32_t paFirstStageTriangle(void* owner, ScrHitLocation& hit, void* info) {
    uint32_t r = ShapeTest(owner, hit, info);
    PaWalk& walk = paWalkOf(info);
    if (!paIsPushOutRecord(walk)) return r;
    sCollision::SbcInfo record;
    toSbcInfo(hit, &record);
    r |= kSegment ? walk.record->testTriangleSegment(record) : walk.record->testTriangleSphere(record);
    return r;
}

// The first stage's part set-ups: the shape's, then the record's segment or sphere brought into
// the part's frame (moving) or taken as it is (still).
template <void (*ShapeSetup)(void*, JxGeometry*, ScrHitLocation&, void*), bool kSegment>
void paFirstStageMoving(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    ShapeSetup(owner, filter, hit, info);
    PaWalk& walk = paWalkOf(info);
    if (!walk.record) return;
    if (hit.moving && hit.inverse) {
        if (kSegment)
            walk.record->setupPartSegment(*hit.inverse, nullptr);
        else
            walk.record->setupPartSphere(*hit.inverse, nullptr);
    } else if (kSegment) {
        walk.record->setupWorldSegment(nullptr);
    } else {
        walk.record->setupWorldSphere(nullptr);
    }
}

template <void (*ShapeSetup)(void*, JxGeometry*, ScrHitLocation&, void*), bool kSegment>
void paFirstStageStill(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    ShapeSetup(owner, filter, hit, info);
    PaWalk& walk = paWalkOf(info);
    if (!walk.record) return;
    if (kSegment)
        walk.record->setupWorldSegment(nullptr);
    else
        walk.record->setupWorldSphere(nullptr);
}

// Fills the stages of a shape: the shape's own callbacks last, and before them, in segment or
// swept-sphere mode, the wrapping stage.
template <uint32_t (*Test)(void*, ScrHitLocation&, void*), void (*Moving)(void*, JxGeometry*, ScrHitLocation&, void*),
          void (*Still)(void*, JxGeometry*, ScrHitLocation&, void*)>
void paFillStages(sCollision* owner, TraverseWork* work, const sCollision::Param& param, ScrTraverseFilter* filter) {
    *work = TraverseWork{};
    work->owner = owner;
    *filter = makeTraverseFilter(param, owner);
    work->param = filter;
    work->world = nullptr;  // the collision system's objects through their broad phase
    uint32_t count = 0;
    if (param.isLineSegmentMode() || param.isSphereMode()) {
        TraverseStage& first = work->stages[0];
        if (param.isLineSegmentMode()) {
            first.triangleTest = paFirstStageTriangle<Test, true>;
            first.beginMoving = paFirstStageMoving<Moving, true>;
            first.beginStatic = paFirstStageStill<Still, true>;
        } else {
            first.triangleTest = paFirstStageTriangle<Test, false>;
            first.beginMoving = paFirstStageMoving<Moving, false>;
            first.beginStatic = paFirstStageStill<Still, false>;
        }
        // Geometry units: the shape's own entry tests.
        first.unitStep = castConvexUnit;
        ++count;
    }
    TraverseStage& last = work->stages[count];
    last.triangleTest = Test;
    last.beginMoving = Moving;
    last.beginStatic = Still;
    last.unitStep = castConvexUnit;
    work->setupStage = count;  // the last filled stage
    work->stage = 0;
}


// The shape's reach from its position: a sphere's radius about its centre offset, a capsule's
// radius about the nearest point of its axis to `point`.
float paShapeDistance(const JxGeometry& shape, const JxVector3& position, const JxVector3& point, JxVector3* centre,
                      float* radius) {
    if (shape.getType() == kJxGeomCapsule) {
        const JxCapsule& c = static_cast<const JxGeomCapsule&>(shape).mCapsule;
        const JxVector3 a = paAdd(position, c.p0), b = paAdd(position, c.p1);
        const JxVector3 ab = paSub(b, a);
        const float len2 = paDot(ab, ab);
        float t = len2 > 0.0f ? paDot(paSub(point, a), ab) / len2 : 0.0f;
        t = std::fmax(0.0f, std::fmin(1.0f, t));
        *centre = paAdd(a, paScale(ab, t));
        *radius = c.radius;
    } else {
        const JxSphere& s = static_cast<const JxGeomSphere&>(shape).mSphere;
        *centre = paAdd(position, paV(s.x, s.y, s.z));
        *radius = s.r;
    }
    return paLength(paSub(*centre, point));
}

}  // namespace

// [SECTION] Work record set-up

void sCollision::setupAdjustSphereCallbacks(TraverseWork* work, const Param& param, ScrTraverseFilter* filter) {
    paFillStages<castSphereTriangle, beginMovingSphereCast, beginStaticSphereCast>(this, work, param, filter);
}

void sCollision::setupAdjustCapsuleCallbacks(TraverseWork* work, const Param& param, ScrTraverseFilter* filter) {
    paFillStages<castCapsuleTriangle, beginMovingCapsuleCast, beginStaticCapsuleCast>(this, work, param, filter);
}

void sCollision::fixVerticalLanding(JxVector3* position, const JxVector3& motion, const JxVector3& normal,
                                    const SbcInfo& hit, const ScrCollisionInfoAdjustPosition& record) const {
    if (!(record.mAdjustFlag & kPaLanded)) return;
    if (!(motion.x == 0.0f && motion.z == 0.0f && motion.y < 0.0f)) return;
    if (!(normal.x == 0.0f && normal.z == 0.0f && normal.y > 0.0f)) return;
    JxVector3 own = paV(1.0f, 0.0f, 0.0f);
    if (!hit.mpGeometryObject) {
        hit.getNormal(&own);
        own = paV(own.x, own.y, own.z);
    }
    if (std::fabs(own.x - normal.x) > 1e-4f || std::fabs(own.y - normal.y) > 1e-4f ||
        std::fabs(own.z - normal.z) > 1e-4f)
        *position = paAdd(*position, paAdd(own, normal));
}

// [SECTION] The solver

// The solver, on the shape of one call.
class sCollisionAdjust {
public:
    sCollisionAdjust(sCollision& s, const JxGeometry& shape, const sCollision::Param& param,
                     const sCollision::cResultBuffer* candidates)
        : mSystem(s), mShape(shape), mCaller(param), mWork(param), mCandidates(candidates) {}

    int32_t run(JxVector3* target, const JxVector3& startIn);

private:
    // One walk of the shape from `at` along `motion` with the stage in use; whether it hit.
    bool walk(const JxVector3& at, const JxVector3& motion, bool firstPass);
    // Whether the shape placed at `at` overlaps a surface from its front.
    bool overlapsAt(const JxVector3& at);
    // Changes the remaining motion by the class of the hit: 0 go on, 1 stop, 2 stop at the
    // contact, 4 the wall rule turned the motion.
    uint32_t respondToHit(JxVector3* position, JxVector3* motion, const JxVector3& hitPoint, const JxVector3& n,
                          const sCollision::SbcInfo& hit, const JxVector3& initialMotion);

    sCollision& mSystem;
    const JxGeometry& mShape;
    const sCollision::Param& mCaller;
    sCollision::Param mWork;  // the working copy; its class mode may change
    const sCollision::cResultBuffer* mCandidates;
    TraverseWork mWalkWork;
    ScrTraverseFilter mFilter;
    PaWalk mWalk;
    sCollision::ScrCollisionInfoAdjustPosition* mRecord = nullptr;
    bool mProbe = true;
};

bool sCollisionAdjust::walk(const JxVector3& at, const JxVector3& motion, bool firstPass) {
    PaWalk& w = mWalk;
    w.reset();
    w.position = paV(at.x, at.y, at.z);
    w.motion = paV(motion.x, motion.y, motion.z);
    w.end = paAdd(w.position, w.motion);
    w.objectPosition = w.position;
    w.objectMotion = w.motion;
    w.currentPosition = &w.position;
    w.currentMotion = &w.motion;
    w.queryShape = &mShape;
    w.currentShape = &mShape;
    w.param = &mFilter;
    if (mShape.getType() == kJxGeomSphere) {
        const JxSphere& s = static_cast<const JxGeomSphere&>(mShape).mSphere;
        setSphereQueryBounds(JxSphere{s.x + at.x, s.y + at.y, s.z + at.z, s.r}, w);
    } else {
        const float r = static_cast<const JxGeomCapsule&>(mShape).mCapsule.radius;
        w.queryExtents = paV(r, r, r);
    }
    // The box the shape sweeps, reaching the 0.01 within which the shape tests touch; on the
    // first pass also the block's segment or its sphere at start and end.
    JxAABB box;
    if (!convexSweptBox(mShape, w.position, w.motion, &box)) return false;
    const JxVector3 reach = paV(0.01f, 0.01f, 0.01f);
    box.min = paSub(box.min, reach);
    box.max = paAdd(box.max, reach);
    auto grow = [&box](const JxVector3& p, float pad) {
        box.min = paV(std::fmin(box.min.x, p.x - pad), std::fmin(box.min.y, p.y - pad), std::fmin(box.min.z, p.z - pad));
        box.max = paV(std::fmax(box.max.x, p.x + pad), std::fmax(box.max.y, p.y + pad), std::fmax(box.max.z, p.z + pad));
    };
    if (firstPass && mWork.isLineSegmentMode()) {
        grow(mWork.mSegment[0], 0.0f);
        grow(mWork.mSegment[1], 0.0f);
    } else if (firstPass && mWork.isSphereMode()) {
        const JxVector3 c = paV(mWork.mSphere.x, mWork.mSphere.y, mWork.mSphere.z);
        grow(c, mWork.mSphere.w);
        grow(paAdd(c, mWork.mMotion), mWork.mSphere.w);
    }
    const JxGeomAABB shape(box);
    mWalkWork.info = static_cast<ScrConvexCast*>(&w);
    // With candidates the walk re-tests the buffer's entries alone (every object when it
    // overflowed).
    mWalkWork.retestList = mCandidates;
    if (mCandidates)
        sCollision::traverseCandidates(&shape, mWalkWork);
    else
        sCollision::traverseStatic(&shape, mWalkWork);
    if (!w.hitFound) return false;
    // The kept hit of a moving object in the world.
    if (w.hit.moving && w.hit.matrix) {
        w.reversed = paUnit(paRotate(*w.hit.matrix, w.reversed));
        w.hitPoint = paPoint(*w.hit.matrix, w.hitPoint);
    }
    return true;
}

bool sCollisionAdjust::overlapsAt(const JxVector3& at) {
    const uint32_t stage = mWalkWork.stage;
    mWalkWork.stage = mWalkWork.setupStage;  // the shape's own tests alone
    const bool hit = walk(at, paV(0, 0, 0), false) && mWalk.bestFraction == 0.0f && mWalk.bestSeparation < 0.0f;
    mWalkWork.stage = stage;
    return hit;
}

uint32_t sCollisionAdjust::respondToHit(JxVector3* position, JxVector3* m, const JxVector3& hitPoint,
                                        const JxVector3& nIn, const sCollision::SbcInfo& hit,
                                        const JxVector3& initialMotion) {
    const sCollision::ScrCollisionInfoAdjustPosition& rec = *mRecord;
    const uint32_t mode = mWork.mClassMode;
    const bool flagA = (mode & 0x80000000u) != 0;
    const bool flagB = (mode & 0x40000000u) != 0;
    const uint32_t attribute = hit.getAttribute();
    // The class: a downward move under flag B takes the hit surface's own normal.
    JxVector3 n = nIn;
    uint32_t cls = mSystem.classifyAttribute(attribute);
    if (!cls) {
        float y = n.y;
        if (m->y < 0.0f && flagB && (hit.mpPartData || hit.mHeightFieldIndex >= 0 || hit.mpOwnerMesh)) {
            JxVector3 own;
            hit.getNormal(&own);
            y = own.y;
        }
        cls = mSystem.classifySlope(mode, y);
    }
    const uint32_t kind = cls & 0x1f;
    const auto removeAlongNormal = [&]() { *m = paSub(*m, paScale(n, paDot(*m, n))); };
    uint32_t result = 0;
    bool wallRule = false;
    if (kind & sCollision::kClassFloor) {
        if (rec.mAdjustFlag & kPaStopOnFloor) {
            *m = paV(0, 0, 0);
        } else {
            const JxVector3 u = paUnit(*m);
            if (std::fabs(u.x) <= 0.001f && u.y <= kPaEpsilon && std::fabs(u.z) <= 0.001f) {
                // Straight down onto a floor: the move ends here, at the contact when the hit
                // came early in the move.
                *m = paV(0, 0, 0);
                const bool movingUnit = hit.mpGeometryObject && !hit.mStill;
                const float land = movingUnit ? mSystem.mLandFractionMoving : mSystem.mLandFraction;
                return mWalk.bestFraction <= land ? 2u : 1u;
            }
            // Along the floor: the horizontal part stays, y follows the floor.
            const float r = m->x * n.x + m->z * n.z;
            *m = paV(m->x - r * n.x, -r * n.y, m->z - r * n.z);
        }
    } else if (kind & (sCollision::kClassSlope | sCollision::kClassCeiling)) {
        if (!mWork.mFlgSlopeAsWall || rec.mPrimarySlot.mClass) {
            mSystem.fixVerticalLanding(position, *m, n, hit, rec);
            removeAlongNormal();
        } else {
            wallRule = true;
        }
    } else if (kind & sCollision::kClassWall) {
        wallRule = true;
    } else if (kind & sCollision::kClassAny) {
        mSystem.fixVerticalLanding(position, *m, n, hit, rec);
        removeAlongNormal();
        if (paDot(paUnit(*m), paUnit(initialMotion)) < 0.0f) {
            *m = paV(0, 0, 0);
            return 1;
        }
    }
    if (wallRule) {
        mSystem.fixVerticalLanding(position, *m, n, hit, rec);
        removeAlongNormal();
        bool ruleOn = mWork.mFlgWallNoClimb && !(mWork.mFlgWallNoClimbByAttribute && !(attribute & mSystem.mWallAttribute));
        if (mWork.mFlgSlopeAsWall && mWork.isLineSegmentMode() && !rec.mPrimarySlot.mClass && rec.mFlgHeadOn)
            ruleOn = false;
        if (!flagB && ruleOn) {
            // The wall's horizontal tangent: n x world up.
            const JxVector3 t = paUnit(paV(-n.z, 0.0f, n.x));
            const uint32_t probeClass = mProbe ? rec.mProbeSlot.mClass : 0u;
            if (probeClass == 0 || (probeClass & sCollision::kClassWall)) {
                if (m->y > 0.0f) *m = paScale(t, paDot(*m, t));
            } else {
                // The probe line ahead met another surface: no climbing either, and the result
                // says the wall turned the motion when the probe line meets the wall's plane.
                JxVector3 p0, p1;
                if (m->y > 0.0f) *m = paScale(t, paDot(*m, t));
                if (rec.getProbeSegment(&p0, &p1) && paDot(paSub(p1, p0), n) < 0.0f) result = 4;
            }
            if (flagA && std::fabs(paDot(*m, t)) < mWork.mAdjustWallLimit) {
                // Under flag A a sideways part below the wall limit is no slide.
                m->x = m->z = 0.0f;
                result = 4;
            }
        }
    }
    // Pushed out of the hit point: downward moves under bit 28, walls with the push flag.
    if (((mode & 0x10000000u) && m->y < 0.0f) || ((kind & sCollision::kClassWall) && mWork.mFlgWallPush)) {
        JxVector3 centre;
        float radius = 0.0f;
        const float d = paShapeDistance(mShape, *position, hitPoint, &centre, &radius);
        // Out to 0.01 beyond the radius (towards the hit point when the shape already stands
        // further off), no further than the motion left.
        const float push = std::fmin(radius - d + 0.01f, paLength(*m));
        const JxVector3 dir = d > kPaEpsilon ? paScale(paSub(centre, hitPoint), 1.0f / d) : n;
        *m = paScale(dir, push);
        return 0;
    }
    return result;
}

int32_t sCollisionAdjust::run(JxVector3* target, const JxVector3& startIn) {
    const JxVector3 initialStart = paV(startIn.x, startIn.y, startIn.z);
    const JxVector3 initialTarget = paV(target->x, target->y, target->z);
    const JxVector3 initialMotion = paSub(initialTarget, initialStart);
    const float h = std::sqrt(initialMotion.x * initialMotion.x + initialMotion.z * initialMotion.z);
    const JxVector3 d0 = paHorizontal(initialMotion);
    const float turnTolerance = h >= mSystem.mAdjustSpeedLimit ? mSystem.mAdjustFastTurnTolerance : mSystem.mAdjustTurnTolerance;

    // The push-out record: start, motion, both shapes, no output, the cast length and the
    // block's record word; it reads the working block.
    JxGeometry* shape = const_cast<JxGeometry*>(&mShape);
    sCollision::ScrCollisionInfoAdjustPosition record(initialStart, initialMotion, shape, shape, nullptr,
                                                      mWork.mAdjustCastLength, mWork.mAdjustCastLength,
                                                      mWork.mAdjustRecordWord);
    record.mpParam = &mWork;
    mRecord = &record;
    mWalk.record = &record;
    mProbe = !mWork.mFlgNoProbeSlot;
    if (mWork.isLineSegmentMode()) record.mpSegmentInUse = mWork.mSegment;
    if (mShape.getType() == kJxGeomCapsule)
        mSystem.setupAdjustCapsuleCallbacks(&mWalkWork, mWork, &mFilter);
    else
        mSystem.setupAdjustSphereCallbacks(&mWalkWork, mWork, &mFilter);

    // No limit of its own: still no more than the cap.
    const int32_t limit = mWork.mAdjustIterations > 0 ? mWork.mAdjustIterations : sCollision::kAdjustPassCap;
    int32_t pushRetries = mWork.mAdjustPushRetries;
    const int32_t slot = getCollisionThreadSlot();
    uint32_t& passes = mSystem.mAdjustPasses[slot >= 0 && slot < kCollisionSlotCount ? slot : kCollisionSlotOther];
    passes = 0;

    JxVector3 pos = initialStart;
    JxVector3 motion = initialMotion;
    uint32_t classBits = 0;
    bool firstPass = true;
    for (int32_t pass = 0; pass < limit;) {
        record.mStart = record.mStartWork = pos;
        record.mMotion = record.mMotionWork = motion;
        record.resetResults();
        record.mPrimarySlot = {};
        record.mProbeSlot = {};
        record.mFlgHeadOn = 0;
        const bool hit = walk(pos, motion, firstPass);
        firstPass = false;
        if (!hit) {
            // A free pass is taken only when the shape stands clear at its end: the casts do not
            // sweep motions shorter than sqrt(0.001), and a sweep may slip past a convex edge.
            const JxVector3 end = paAdd(pos, motion);
            if (!overlapsAt(end)) pos = end;
            motion = paV(0, 0, 0);
            break;
        }
        record.finishSlots();
        sCollision::SbcInfo hitRecord;
        toSbcInfo(mWalk.hit, &hitRecord);
        mWork.notifyHit(&record, &hitRecord);
        const JxVector3 n = mWalk.reversed;
        const float len = paLength(motion);
        const JxVector3 unit = len > 0.0f ? paScale(motion, 1.0f / len) : motion;
        const float v = mWalk.bestFraction * len;  // the hit value: the travel to the contact
        JxVector3 contact = v != 0.0f ? paAdd(pos, paScale(unit, v - kPaContactBack)) : paAdd(pos, paScale(n, kPaContactBack));
        // Head-on: the motion runs straight against the surface.
        const JxVector3 against = paAdd(unit, n);
        record.mFlgHeadOn = len > 0.0f && paDot(against, against) < 1e-6f ? 1 : 0;
        uint32_t c = mSystem.classifyAttribute(hitRecord.getAttribute());
        if (!c) c = mSystem.classifySlope(mCaller.mClassMode, n.y);

        // Landing switch of the shape modes: the class mode turns to slopes once the shape
        // lands, and the walk leaves the block's own tests behind.
        const uint32_t low = mWork.mClassMode & 0xffffu;
        if (mWalkWork.stage < mWalkWork.setupStage && (mWork.isLineSegmentMode() || mWork.isSphereMode()) &&
            (low == 0 || (low & 0x5u))) {
            uint32_t mode = mWork.mClassMode;
            const uint32_t primary = record.mPrimarySlot.mClass;
            const bool land = record.mFlgHeadOn && mWork.mFlgLandSwitch;
            if (primary == 0) {
                if ((c & sCollision::kClassFloor) && land) {
                    mode = (mode & 0xd0000002u) | 0x10000002u;
                    record.mAdjustFlag |= kPaStopOnFloor;
                } else {
                    mode = (mode & 0xc0000002u) | 2u;
                }
                classBits |= 0x400;
            } else if (!(primary & sCollision::kClassFloor)) {
                mode |= 2u;
            } else if ((mode & 0x40000000u) && land) {
                mode = (mode & 0xd0000002u) | 0x10000002u;
                record.mAdjustFlag |= kPaStopOnFloor;
            }
            record.mAdjustFlag |= kPaLanded;
            mWork.setClassMode(mode, true);
            ++mWalkWork.stage;
        }

        // Separation: a pass that started inside the surface pushes the shape out first.
        const float w = mWalk.bestFraction == 0.0f && mWalk.bestSeparation != kPaFar ? mWalk.bestSeparation : 0.0f;
        const bool geometryUnit = hitRecord.mpGeometryObject != nullptr;
        const float yBefore = pos.y;
        classBits |= geometryUnit ? (c | 0x20u) : c;
        if (w == 0.0f) {
            // Just short of the contact, lifted off the surface by the cast length.
            if (len > 0.0f) motion = paScale(unit, std::fmax(0.0f, len - paLength(paSub(contact, pos))));
            pos = paAdd(contact, paScale(n, mWork.mAdjustCastLength));
        } else {
            // Out along the normal to the cast length off the surface, a further 0.1 while
            // push-out passes remain; those passes start again at once with the motion kept.
            pos = paAdd(pos, paScale(n, mWork.mAdjustCastLength - w));
            // A stop at the contact keeps the shape out: the contact is where the push left it.
            contact = pos;
            if (pushRetries > 0) {
                pos = paAdd(pos, paScale(n, 0.1f));
                --pushRetries;
                if (geometryUnit && mWork.mFlgCastBack) {
                    JxVector3 back = paAdd(pos, motion);
                    if (mSystem.castShape(&back, pos, mShape, nullptr, mWork)) pos = paAdd(back, paScale(n, 0.1f));
                }
                continue;
            }
        }
        if (!geometryUnit && mProbe && record.mProbeSlot.mDistance != kPaFar && record.mProbeSlot.mDistance <= -0.5f) {
            JxVector3 castTo = paAdd(pos, motion);
            if (mSystem.castShape(&castTo, pos, mShape, nullptr, mWork)) {
                pos = castTo;
                motion = paV(0, 0, 0);
                break;
            }
        }
        // Motion that turned back against the way it came is dropped near its end.
        if (!(mCaller.mClassMode & 0x40000000u) && (c & 0xc) && paDot(motion, motion) < mSystem.mAdjustStopMotion2) {
            const JxVector3 e = paHorizontal(paSub(pos, initialStart));
            if (turnTolerance > paDot(d0, e)) motion.x = motion.z = 0.0f;
        }
        if (pass + 1 == limit) {
            // Out of passes: the shape stays at the contact; the rest of the motion is not taken,
            // so nothing is crossed blind. A wall by attribute gives back the height of the pass.
            if (hitRecord.getAttribute() & mSystem.mWallAttribute) pos.y = yBefore;
            motion = paV(0, 0, 0);
            ++passes;
            break;
        }
        const uint32_t r = respondToHit(&pos, &motion, mWalk.hitPoint, n, hitRecord, initialMotion);
        if (r == 1) {
            motion = paV(0, 0, 0);
            break;
        }
        if (r == 2) {
            pos = contact;
            motion = paV(0, 0, 0);
            break;
        }
        ++passes;
        ++pass;
        if (paDot(motion, motion) < 1e-5f) break;
    }
    JxVector3 result = paAdd(pos, motion);
    int32_t bits = int32_t(classBits & 0xfffff);
    bits |= int32_t((record.mPrimarySlot.mClass & 0xfu) << 20);
    bits |= int32_t(record.mProbeSlot.mClass << 24);
    // The final pass from where the shape ended: pushed out by walls with the push flag, or a
    // landed downward move that ended above its target.
    if (mWork.mFlgFinalPass &&
        (((classBits & sCollision::kClassWall) && mWork.mFlgWallPush) ||
         ((mWork.mClassMode & 0x10000000u) && initialMotion.y < 0.0f && result.y > initialTarget.y))) {
        mWork = mCaller;
        mWork.mFlgFinalPass = 0;  // one final pass, not a chain of them
        JxVector3 again = result;
        int32_t more = 0;
        if (mShape.getType() == kJxGeomCapsule)
            more = mSystem.adjustCapsule(&again, result, static_cast<const JxGeomCapsule&>(mShape).mCapsule, mWork);
        else
            more = mSystem.adjustSphere(&again, result, static_cast<const JxGeomSphere&>(mShape).mSphere, mWork);
        bits |= more;
        result = again;
    }
    // Snap-back: a move that ends close behind its target leaves the shape where it started.
    if ((mCaller.mClassMode & 0x20000000u) && h != 0.0f) {
        const JxVector3 diff = paSub(result, initialTarget);
        if (paDot(diff, diff) < mCaller.mAdjustSnapDist2 && mCaller.mAdjustTurnCos > paDot(d0, paHorizontal(diff)))
            result = initialStart;
    }
    *target = paV(result.x, result.y, result.z);
    mRecord = nullptr;
    mWalk.record = nullptr;
    return bits;
}

// [SECTION] Entries

int32_t sCollision::adjustSphere(JxVector3* target, const JxVector3& start, const JxSphere& sphere, const Param& param) {
    return adjustSphereCore(target, start, sphere, nullptr, param);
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
    if (shape.getType() != kJxGeomSphere && shape.getType() != kJxGeomCapsule) return 0;
    sCollisionAdjust solver(*this, shape, param, candidates);
    return solver.run(target, start);
}

int32_t sCollision::adjustCapsule(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                  const Param& param) {
    return adjustCapsuleCore(target, start, capsule, nullptr, param);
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
