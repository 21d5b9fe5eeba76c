/*
 * Casts one segment through the collision world and keeps the nearest hit in a record that lives
 * on the stack of findHitsSegment. The traversal reaches the tests through the callbacks that
 * setupCastCallbacks stores in a stage, so these have to be installed before the query runs. For
 * each object a begin callback first points the record's current pointers at the segment in that
 * object's frame; the triangle, quad, cell and geometry tests then read the segment through those
 * pointers. They share bestFraction, which shrinks with nearer hits and limits later tests.
 * Afterwards a hit on a moving object is turned back into the world and classified. The swept box
 * at the end serves convex casts and shares none of this state.
 */
#include "engine/collision/scroll/static_query_cast.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/scroll/static_query_segment.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace {

// Segments with a squared length below this walk the trees with their widened box.
constexpr float kSqcLongSegmentSq = 3000.0f * 3000.0f;
// The widening of that box on every side.
constexpr float kSqcBoxWidening = 1.0f;

// The callbacks receive the cast record as an untyped pointer, so whatever is passed as info must
// really be a ScrSegmentCast; nothing checks it here.
ScrSegmentCast& sqcCast(void* info) {
    return *static_cast<ScrSegmentCast*>(info);
}

// Rewrites the traversal's filter shape with the segment in the frame now in use. The filter keeps
// its kind: a segment stays a segment and a box stays a box, while a null filter or another type
// is left alone.
void sqcFillFilter(JxGeometry* filter, const JxVector3& p0, const JxVector3& p1) {
    if (!filter) return;
    if (filter->getType() == kJxGeomLineSegment) {
        auto& s = static_cast<JxGeomLineSegment*>(filter)->mLineSegment;
        s.p0 = JxVector3{p0.x, p0.y, p0.z, 0.0f};
        s.p1 = JxVector3{p1.x, p1.y, p1.z, 0.0f};
    } else if (filter->getType() == kJxGeomAABB) {
        auto& b = static_cast<JxGeomAABB*>(filter)->mAABB;
        // Without the widening, a segment parallel to an axis would give a box with no thickness.
        // With x equal to 1 at both ends, the box spans 0 to 2 in x.
        const float w = kSqcBoxWidening;
        b.min = JxVector3{std::min(p0.x, p1.x) - w, std::min(p0.y, p1.y) - w, std::min(p0.z, p1.z) - w, 0.0f};
        b.max = JxVector3{std::max(p0.x, p1.x) + w, std::max(p0.y, p1.y) + w, std::max(p0.z, p1.z) + w, 0.0f};
    }
}

// The nearest-hit bookkeeping of the triangle and quad tests.
uint32_t sqcKeep(ScrSegmentCast& c, const ScrHitLocation& hit, float t, const JxVector3& n, float d) {
    // Values are copied here, not pointers, because the current pointers are set again when the
    // next object is entered. No comparison with the earlier best is made, so callers must have
    // settled that this hit may replace it.
    c.positionAtHit = *c.currentPosition;
    c.motionAtHit = *c.currentMotion;
    c.hit = hit;
    // The direction is the full p1 - p0, not a unit vector, so t is a fraction of the segment:
    // from y 3 to y -1, a t of 0.25 gives y 2.
    const JxVector3 p = vecAdd(c.currentSegment->p0, vecScale(*c.currentDirection, t));
    c.hitPoint = JxVector3{p.x, p.y, p.z, 0.0f};
    const JxVector3& u = *c.currentUnit;
    c.reversed = JxVector3{-u.x, -u.y, -u.z, 0.0f};
    c.plane = JxPlane{n.x, n.y, n.z, d};
    c.bestFraction = t;
    c.meshHit = true;
    return 1;
}

// A point query: the triangle counts when the point lies on it.
uint32_t sqcPointTest(ScrSegmentCast& c, ScrHitLocation& hit, const JxTriangle& t, const JxVector3& n) {
    // A point hit is kept at fraction 0 and nothing can be nearer, so the first surface found wins
    // and later ones are refused here.
    if (c.bestFraction <= 0.0f) return 0;
    if (!contactTrianglePoint(t, c.currentSegment->p0, nullptr)) return 0;
    return sqcKeep(c, hit, 0.0f, n, -vecDot(n, t.p0));
}

// Shared body of the four triangle callbacks. It reads the triangle in the object's frame, tests
// it as a point or as a segment, and hands an accepted hit to sqcKeep.
uint32_t sqcTriangle(ScrHitLocation& hit, void* info, bool twoSided, bool edges) {
    ScrSegmentCast& c = sqcCast(info);
    // The shortcut reads the resource's arrays directly, so it is limited to triangles that come
    // from there. The edge test is left out because it can accept a segment lying in the
    // triangle's plane, and a point query has no usable direction.
    if (!edges && !c.pointQuery && !hit.liveOwner && hit.resource && !hit.field) {
        // Most triangles of a static object lie off the segment's plane crossing: their first
        // corner and stored normal settle it before the other two corners are read.
        const rCollision& res = *hit.resource;
        // Vertex numbers in a triangle record are relative to its part, hence the part's
        // firstVertex is added below.
        const rCollision::Triangle& record = res.getTriangles()[hit.triangle];
        const JxVector4& v = res.getVertices()[res.getParts()[hit.part].firstVertex + record.vertex[0]];
        if (segmentMissesTrianglePlane(c.currentSegment->p0, *c.currentDirection, JxVector3{v.x, v.y, v.z, 0.0f},
                                       hit.getLocalNormal(), c.bestFraction, twoSided))
            return 0;
    }
    const JxTriangle t = hit.getTriangle();
    if (hit.liveOwner && isDegenerateLiveTriangle(t)) return 0;
    const JxVector3 n = hit.getLocalNormal();
    if (c.pointQuery) return sqcPointTest(c, hit, t, n);
    float f = 0.0f;
    const JxVector3& p0 = c.currentSegment->p0;
    // Passing bestFraction lets the kernels refuse crossings beyond the hit already kept. f is
    // also a fraction of the segment, since the full direction goes in.
    const bool met = edges ? castSegmentTriangleEdgesFraction(p0, *c.currentDirection, t, n, c.bestFraction,
                                                              twoSided, &f)
                           : castSegmentTriangleFraction(p0, *c.currentDirection, t, n, c.bestFraction, twoSided, &f);
    if (!met) return 0;
    return sqcKeep(c, hit, f, n, -vecDot(n, t.p0));
}

// Tests two triangles stored as one map entry with a single plane crossing, then names the
// triangle that was met. The normal and plane of the first triangle stand for both.
uint32_t sqcQuad(ScrHitLocation& hit, void* info, bool twoSided) {
    ScrSegmentCast& c = sqcCast(info);
    const rCollision& res = *hit.resource;
    const rCollision::Part& part = res.getParts()[hit.part];
    // The entry number counts from the part's first item. The unpacked entry gives both triangles
    // and four corner selectors: the first three pick from the first triangle, the last from the
    // second.
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[part.firstItem + uint32_t(hit.entry)]);
    const uint32_t firstIndex = scrTriangleIndex(res, uint32_t(hit.part), e.first);
    const uint32_t secondIndex = scrTriangleIndex(res, uint32_t(hit.part), e.second);
    const JxTriangle first = scrTriangleVertices(res, uint32_t(hit.part), firstIndex);
    const JxTriangle second = scrTriangleVertices(res, uint32_t(hit.part), secondIndex);
    const JxVector3 n = scrTriangleNormal(res, firstIndex);
    const float d = -vecDot(n, first.p0);
    if (c.pointQuery) {
        // The index has to be set before each test, because sqcKeep copies the whole location when
        // the point is accepted.
        hit.triangle = int32_t(firstIndex);
        if (sqcPointTest(c, hit, first, n)) return 1;
        hit.triangle = int32_t(secondIndex);
        return sqcPointTest(c, hit, second, n);
    }
    float f = 0.0f;
    bool inSecond = false;
    if (!castSegmentQuadFraction(c.currentSegment->p0, *c.currentDirection, n, first.p0, scrCorner(first, e.corner[0]),
                                 scrCorner(first, e.corner[1]), scrCorner(first, e.corner[2]),
                                 scrCorner(second, e.corner[3]), c.bestFraction, twoSided, &f, &inSecond))
        return 0;
    hit.triangle = int32_t(inSecond ? secondIndex : firstIndex);
    return sqcKeep(c, hit, f, n, d);
}

JxVector3 sqcCorner(const JxVector4& v) {
    return JxVector3{v.x, v.y, v.z, 0.0f};
}

}  // namespace

uint32_t castSegmentCell(void*, TraverseWork& work, void* info) {
    // The cell is addressed through the height field in the work record's hit, so without a hit, a
    // field or a cast record there is nothing to test.
    if (!work.hit || !work.hit->field || !info) return 0;
    ScrSegmentCast& c = sqcCast(info);
    ScrHitLocation& hit = *work.hit;
    const rCollisionHeightField& res = *hit.field;
    const uint32_t item = res.getGridCellItem(hit.cellX, hit.cellZ);
    const rCollisionHeightField::Quad* quad = res.getEntry(item);
    JxVector4 t0[3], t1[3], a, b, cc, d;
    if (!quad || !res.getCellTriangles(t0, t1, &a, &b, &cc, &d, item)) return 0;
    if (c.pointQuery) {
        // Coinciding ends have no direction to meet a plane along: the point's own test on
        // each triangle.
        uint32_t result = 0;
        // Both triangles are tried, but once the first is kept at fraction 0 the second is
        // refused, so a point on their shared edge reports triangle 0. The side flag has no effect
        // on points.
        for (int32_t t = 0; t < 2; ++t) {
            hit.cellTriangle = t;
            result |= sqcTriangle(hit, info, c.twoSided, false);
        }
        return result;
    }
    const JxVector3& u = *c.currentUnit;
    const JxLineSegment& segment = *c.currentSegment;
    JxPlane plane{};
    float distance = 0.0f;
    if (quad->mFlat) {
        // A level cell is met from above only, whichever sides the query asks for.
        if (u.y > 0.0f) return 0;
        // Planes satisfy n.x + d = 0, so a level cell at height 5 gets the normal (0, 1, 0) and d
        // = -5.
        plane = JxPlane{0.0f, 1.0f, 0.0f, -a.y};
        if (!intersectSegmentPlane(segment, plane, &distance, kJxEpsilon)) return 0;
        // The distance runs along the unit direction, not as a fraction. Corners a and d span the
        // cell in x and z, and the borders are inclusive, so a crossing on a border shared by two
        // level cells lies within both.
        const JxVector3 p = vecAdd(segment.p0, vecScale(u, distance));
        if (p.x < std::min(a.x, d.x) || p.x > std::max(a.x, d.x) || p.z < std::min(a.z, d.z) ||
            p.z > std::max(a.z, d.z))
            return 0;
    } else if (quad->mPlanar) {
        QuadPatch patch;
        const float* n = quad->mNormal0;
        patch.set(sqcCorner(a), sqcCorner(b), sqcCorner(cc), sqcCorner(d),
                  JxVector3{n[0], n[1], n[2], 0.0f});
        // One-sided too: a segment running along the normal never meets the cell.
        if (vecDot(u, patch.normal) > 0.0f) return 0;
        plane = JxPlane{patch.normal.x, patch.normal.y, patch.normal.z, patch.d};
        if (!intersectSegmentPlane(segment, plane, &distance, kJxEpsilon)) return 0;
        // The crossing is measured from corner0 along the patch's two unit sides. With lengthA 4,
        // an alongA of 0 or 4 still counts, while 4.1 is outside.
        const JxVector3 from = vecSub(vecAdd(segment.p0, vecScale(u, distance)), patch.corner0);
        const float alongA = vecDot(from, patch.unitA);
        const float alongB = vecDot(from, patch.unitB);
        if (alongA < 0.0f || alongA > patch.lengthA || alongB < 0.0f || alongB > patch.lengthB)
            return 0;
    } else {
        return 0;
    }
    const float length = c.currentLength->x;
    if (!(length > 0.0f)) return 0;
    // The other tests compare fractions, so the distance is converted: 2.5 along a segment of
    // length 10 becomes 0.25. An equal fraction passes the next check and replaces the earlier
    // hit.
    const float fraction = distance / length;
    if (fraction > c.bestFraction) return 0;
    const JxVector3 p = vecAdd(segment.p0, vecScale(*c.currentDirection, fraction));
    // The crossing is already known to be inside the cell, so a point outside triangle 0 is
    // assigned to triangle 1.
    hit.cellTriangle =
        triangleOutcode(sqcCorner(t0[0]), sqcCorner(t0[1]), sqcCorner(t0[2]), p) != 0 ? 1 : 0;
    sqcKeep(c, hit, fraction, JxVector3{plane.x, plane.y, plane.z, 0.0f}, plane.d);
    // This must follow sqcKeep, which sets the flag to true.
    c.meshHit = false;
    return 1;
}

uint32_t castSegmentTriangle(void*, ScrHitLocation& hit, void* info) {
    return sqcTriangle(hit, info, false, false);
}
uint32_t castSegmentTriangleTwoSided(void*, ScrHitLocation& hit, void* info) {
    return sqcTriangle(hit, info, true, false);
}
uint32_t castSegmentTriangleEdges(void*, ScrHitLocation& hit, void* info) {
    return sqcTriangle(hit, info, false, true);
}
uint32_t castSegmentTriangleEdgesTwoSided(void*, ScrHitLocation& hit, void* info) {
    return sqcTriangle(hit, info, true, true);
}
uint32_t castSegmentQuad(void*, ScrHitLocation& hit, void* info) {
    return sqcQuad(hit, info, false);
}
uint32_t castSegmentQuadTwoSided(void*, ScrHitLocation& hit, void* info) {
    return sqcQuad(hit, info, true);
}

// Sweeps the current segment against one shape of a unit. The record is taken from work.info, not
// from the untyped parameters, so work.info must be set before the unit is walked.
bool castSegmentGeometry(void*, TraverseWork& work, ScrHitLocation& hit, const JxGeometry& shape,
                         void*, const ScrGeometryUnit&, uint32_t) {
    if (!work.info) return false;
    ScrSegmentCast& c = sqcCast(work.info);
    // A segment casts along itself: the travel is a distance along it, the motion unused.
    JxGeomLineSegment segment;
    segment.mLineSegment = *c.currentSegment;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    if (!segment.sweep(shape, *c.currentMotion, &contact)) return false;
    // The contact's normal is negated, and this one vector serves both as the plane's normal and
    // as the reversed direction of the kept hit.
    const JxVector3 n{-contact.normal.x, -contact.normal.y, -contact.normal.z, 0.0f};
    const float length = c.currentLength->x;
    // A segment without length cannot be divided by, so its contact counts as fraction 0.
    const float fraction = length > 0.0f ? contact.travel / length : 0.0f;
    if (!isNearerHit(c.bestSeparation, c.bestFraction, contact.separation, fraction)) return false;
    const JxVector3 p{contact.point.x, contact.point.y, contact.point.z, 0.0f};
    c.positionAtHit = *c.currentPosition;
    c.motionAtHit = *c.currentMotion;
    c.hit = hit;
    // The walk's view of the unit lives on its stack only; the unit answers the entry's word.
    if (c.hit.unit) c.hit.unitView = nullptr;
    c.bestFraction = fraction;
    c.plane = JxPlane{n.x, n.y, n.z, -vecDot(n, p)};
    c.hitPoint = p;
    c.reversed = n;
    c.bestSeparation = contact.separation;
    c.travel = contact.travel;
    c.contactHit = true;
    c.meshHit = true;
    return true;
}

bool castSegmentUnitView(void* owner, const JxGeometry* shape, TraverseWork& work,
                         const ScrGeometryUnit& unit, void* info) {
    return traverseObjectParts(shape, work, unit, info, owner, castSegmentGeometry) != 0;
}

uint32_t castSegmentUnit(void* owner, const JxGeometry* shape, TraverseWork& work,
                         uScrollCollisionGeometry* unit, void* info) {
    if (!unit) return 0;
    return castSegmentUnitView(owner, shape, work, scrUnitView(*unit, work), info) ? 1u : 0u;
}

// Selects the world values. The pointers must be set again for each such object, since a moving
// object entered earlier leaves them on its own values; the filter is refilled for the same
// reason.
void beginStaticSegmentCast(void*, JxGeometry* filter, ScrHitLocation&, void* info) {
    ScrSegmentCast& c = sqcCast(info);
    c.currentSegment = &c.worldSegment;
    c.currentDirection = &c.worldDirection;
    c.currentUnit = &c.worldUnit;
    c.currentLength = &c.worldLengths;
    c.currentPosition = &c.position;
    c.currentMotion = &c.motion;
    sqcFillFilter(filter, c.worldSegment.p0, c.worldSegment.p1);
}

// Brings the segment into the object's frame instead of moving the object's triangles. A fraction
// along the segment means the same in both frames, so bestFraction stays comparable between
// objects. Without an inverse matrix the object is treated as static.
void beginMovingSegmentCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    if (!hit.moving || !hit.inverse) {
        beginStaticSegmentCast(owner, filter, hit, info);
        return;
    }
    ScrSegmentCast& c = sqcCast(info);
    c.objectSegment.p0 = transformPoint(*hit.inverse, c.worldSegment.p0);
    c.objectSegment.p1 = transformPoint(*hit.inverse, c.worldSegment.p1);
    c.objectSegment.p0.w = c.objectSegment.p1.w = 0.0f;
    sqcFillFilter(filter, c.objectSegment.p0, c.objectSegment.p1);
    c.objectDirection = vecSub(c.objectSegment.p1, c.objectSegment.p0);
    const float length = vecLength(c.objectDirection);
    c.objectLengths = JxVector3{length, length, length, 0.0f};
    // The length is measured again in the object's frame, and a zero direction is kept as it is to
    // avoid dividing by zero.
    c.objectUnit = length > 0.0f ? vecScale(c.objectDirection, 1.0f / length) : c.objectDirection;
    c.currentSegment = &c.objectSegment;
    c.currentDirection = &c.objectDirection;
    c.currentUnit = &c.objectUnit;
    c.currentLength = &c.objectLengths;
    c.currentPosition = &c.position;
    c.currentMotion = &c.motion;
}

// Only the addresses of the owner and filter are stored, so both must outlive the work record's
// use. The edge-contact setting changes the triangle test alone; quads have one test for each side
// mode.
void setupCastCallbacks(void* owner, TraverseWork& work, const ScrTraverseFilter& param, bool twoSided) {
    work.owner = owner;
    work.param = &param;
    TraverseStage& s = work.stages[work.setupStage];
    s.quadTest = twoSided ? castSegmentQuadTwoSided : castSegmentQuad;
    if (param.edgeContact)
        s.triangleTest = twoSided ? castSegmentTriangleEdgesTwoSided : castSegmentTriangleEdges;
    else
        s.triangleTest = twoSided ? castSegmentTriangleTwoSided : castSegmentTriangle;
    s.beginMoving = beginMovingSegmentCast;
    s.beginStatic = beginStaticSegmentCast;
    s.unitStep = castSegmentUnit;
    s.cellQuadTest = castSegmentCell;
}

uint32_t findHitsSegment(const JxVector3& p0, const JxVector3& p1, bool twoSided, ScrSegmentResult* result,
                         TraverseWork& work, ScrTraversal traversal) {
    ScrSegmentCast cast;
    cast.worldSegment = JxLineSegment{JxVector3{p0.x, p0.y, p0.z, 0.0f}, JxVector3{p1.x, p1.y, p1.z, 0.0f}};
    cast.objectSegment = cast.worldSegment;
    cast.twoSided = twoSided;
    cast.result = result;
    cast.worldDirection = vecSub(cast.worldSegment.p1, cast.worldSegment.p0);
    const float length = vecLength(cast.worldDirection);
    cast.worldLengths = JxVector3{length, length, length, 0.0f};
    // Coinciding points have no direction to divide by: the point's own test.
    cast.pointQuery = !(length >= kJxEpsilon);
    cast.worldUnit = cast.pointQuery ? JxVector3{0, 0, 0, 0} : vecScale(cast.worldDirection, 1.0f / length);

    JxGeomAABB box;
    JxGeomLineSegment segment;
    const JxGeometry* shape = &box;
    // A length of 2999 gives 8,994,001, below 9,000,000, and uses the box; exactly 3000 already
    // walks with the segment.
    if (length * length < kSqcLongSegmentSq) {
        sqcFillFilter(&box, cast.worldSegment.p0, cast.worldSegment.p1);
    } else {
        segment.mLineSegment = cast.worldSegment;
        shape = &segment;
    }
    work.info = &cast;
    // The widened box decides which objects and parts are walked; within a part's hierarchy the
    // segment's slab walk offers the same triangles that could keep a hit, fewer of the others.
    ScrSegmentWalk slabs;
    // This is the address of the pointer, not of a segment, so the slab walk follows the begin
    // callbacks into each object's frame. The best fraction is likewise read live as it shrinks.
    slabs.segment = &cast.currentSegment;
    slabs.best = &cast.bestFraction;
    slabs.widening = 0.125f;
    const ScrSegmentWalk* const before = work.segmentWalk;
    if (shape == &box && !cast.pointQuery) work.segmentWalk = &slabs;
    const uint32_t flags = traversal(shape, work);
    // The slab record lives on this stack frame, so the earlier pointer is put back before
    // returning, on a miss as well.
    work.segmentWalk = before;
    // On a miss the caller's result is left untouched.
    if (flags == 0) return 0;

    JxVector3 normal = JxVector3{cast.plane.x, cast.plane.y, cast.plane.z, 0.0f};
    if (cast.hit.moving && cast.hit.matrix) {
        const JxMatrix44& m = *cast.hit.matrix;
        // Rotates with v as a row vector and leaves the translation out, as suits directions; the
        // hit point goes through the full transform instead.
        const auto rotate = [&m](const JxVector3& v) {
            return JxVector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                             v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                             v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
        };
        cast.hitPoint = transformPoint(m, cast.hitPoint);
        cast.hitPoint.w = 0.0f;
        normal = rotate(normal);
        cast.reversed = rotate(cast.reversed);
        // The object-frame d no longer fits after the move, so it is computed from the world
        // point, which must be converted first. A normal of z -1 through z -2 gives d = -2.
        cast.plane = JxPlane{normal.x, normal.y, normal.z, -vecDot(normal, cast.hitPoint)};
    }
    if (result) {
        result->hit = cast.hit;
        result->plane = cast.plane;
        result->point = cast.hitPoint;
        result->reversed = cast.reversed;
        result->fraction = cast.bestFraction;
    }
    // Classification may depend on slope, so it needs the normal after its rotation into the
    // world.
    const uint32_t surface = work.param->classifySurface(cast.hit.getAttribute(), normal);
    // Bit 0x20 marks a hit on a unit, so a surface of 1 returns 0x21. Both fields are checked
    // because castSegmentGeometry clears the view when the unit itself is known.
    return cast.hit.unit || cast.hit.unitView ? surface | 0x20u : surface;
}

// Returns a pointer into static storage, so the caller does not own the box, and the next
// successful call with the same set and slot overwrites it.
JxGeomAABB* computeSweptQueryBox(const ScrConvexCast& info, uint32_t set) {
    static JxGeomAABB boxes[6 * kCollisionSlotCount];
    const int32_t slotValue = getCollisionThreadSlot();
    // A slot number outside the table falls back to the common slot, which keeps the index within
    // the array.
    const uint32_t slot = slotValue < 0 || slotValue >= kCollisionSlotCount ? uint32_t(kCollisionSlotOther)
                                                                             : uint32_t(slotValue);
    if (set >= 6 || !info.queryShape) return nullptr;
    JxAABB b;
    if (!convexSweptBox(*info.queryShape, info.position, info.motion, &b)) return nullptr;
    // Each set owns a run of kCollisionSlotCount boxes, so set 2 with slot 3 is found at 2 *
    // kCollisionSlotCount + 3. The box is stored only after the shape was accepted, so a refused
    // shape leaves the previous one intact.
    JxGeomAABB* out = &boxes[set * kCollisionSlotCount + slot];
    out->mAABB.assign(b);
    return out;
}
