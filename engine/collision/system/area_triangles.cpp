/*
 * Gathers the triangles that a query shape meets into the caller's array by running the collision
 * system's traversal with callbacks. An AtQuery travels through it as the owner and holds the
 * output, the count and the shape to test with. The begin callbacks set that shape for each
 * object, in world space or carried into a moving object's frame, and atCollect then tests
 * triangles against it and stores their corners in world space. Entries of geometry units go
 * through atVisitUnit to atCollectGeometry instead. The two entry points at the end differ in the
 * kind of output and in whether the plane filter applies.
 */
#include "engine/collision/system/area_triangles.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_segment.h"
#include "engine/collision/scroll/static_query_system.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/system/collision_system.h"
#include "engine/core/matrix44.h"

namespace {

// Points are row vectors: rows 0 to 2 of m hold the axes and row 3 the translation. In a product
// multiply(a, b) used below, a is therefore the transform applied first.
JxVector3 atPoint(const JxMatrix44& m, const JxVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// Row 3 is left out, because a direction must not shift with the object's position.
JxVector3 atRotate(const JxMatrix44& m, const JxVector3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// The query's state: its output, the world shape and the shape of the object in hand.
struct AtQuery {
    sCollision* system;
    const JxGeometry* world;
    // Points at the caller's shape or at one of the local shapes below, inside this same struct; a
    // copied AtQuery would still point into the one it was copied from.
    const JxGeometry* inUse;
    JxGeomSphere localSphere;
    JxGeomCapsule localCapsule;
    JxGeomLineSegment localSegment;
    JxGeomOBB localBox;
    const sCollisionArea::Filter* filter;
    // An entry point sets either triangles or corners, and atCollect picks the layout to write by
    // whether corners is null.
    sCollisionArea::AreaTriangle* triangles = nullptr;
    sCollisionArea::AreaCorners* corners = nullptr;
    uint32_t capacity = 0;
    // Entries stored so far, and so also the index of the next free slot.
    uint32_t count = 0;
};

// The query's box widened by 1.0 on each axis into a box filter (other filters are left).
void atFillFilter(JxGeometry* filter, const JxGeometry& shape) {
    // The cast below relies on this type check.
    if (!filter || filter->getType() != kJxGeomAABB) return;
    JxAABB box;
    shape.getAABB(&box);
    box.min = {box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f, 0};
    box.max = {box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f, 0};
    static_cast<JxGeomAABB*>(filter)->mAABB.assign(box);
}

void atBeginStatic(void* owner, JxGeometry* filter, ScrHitLocation&, void*) {
    AtQuery& q = *static_cast<AtQuery*>(owner);
    // An earlier moving object may have left inUse on a local shape in its own frame, so it is set
    // back here.
    q.inUse = q.world;
    // A resting geometry unit's entries are sifted by the filter box: the world query's.
    atFillFilter(filter, *q.world);
}

// A moving object: the world shape carried into its frame; the walk's filter gets its box.
void atBeginMoving(void* owner, JxGeometry* filter, ScrHitLocation& hit, void*) {
    AtQuery& q = *static_cast<AtQuery*>(owner);
    // The world shape is the fallback for a hit that is not moving or has no inverse.
    q.inUse = q.world;
    if (!hit.moving || !hit.inverse) return;
    const JxMatrix44& inv = *hit.inverse;
    switch (q.world->getType()) {
        case kJxGeomSphere: {
            const JxSphere& s = static_cast<const JxGeomSphere*>(q.world)->mSphere;
            const JxVector3 c = atPoint(inv, {s.x, s.y, s.z, 0});
            // Only the centre is transformed. The radius is kept, which presumes a matrix that
            // turns and shifts without scaling.
            q.localSphere.mSphere = {c.x, c.y, c.z, s.r};
            q.inUse = &q.localSphere;
            break;
        }
        case kJxGeomCapsule: {
            const JxCapsule& c = static_cast<const JxGeomCapsule*>(q.world)->mCapsule;
            q.localCapsule.mCapsule.p0 = atPoint(inv, c.p0);
            q.localCapsule.mCapsule.p1 = atPoint(inv, c.p1);
            q.localCapsule.mCapsule.radius = c.radius;
            q.inUse = &q.localCapsule;
            break;
        }
        case kJxGeomLineSegment: {
            const JxLineSegment& s = static_cast<const JxGeomLineSegment*>(q.world)->mLineSegment;
            q.localSegment.mLineSegment.p0 = atPoint(inv, s.p0);
            q.localSegment.mLineSegment.p1 = atPoint(inv, s.p1);
            q.inUse = &q.localSegment;
            break;
        }
        case kJxGeomAABB: {
            // The box as an oriented box about its centre, carried into the object's frame.
            const JxAABB& b = static_cast<const JxGeomAABB*>(q.world)->mAABB;
            // Once turned, the box is no longer aligned to the axes, hence the oriented form. A
            // box from (0, 0, 0) to (2, 4, 6) gets the centre (1, 2, 3) and the half extents (1,
            // 2, 3).
            JxMatrix44 frame = JxMatrix44::identity();
            frame.m[3][0] = (b.min.x + b.max.x) * 0.5f;
            frame.m[3][1] = (b.min.y + b.max.y) * 0.5f;
            frame.m[3][2] = (b.min.z + b.max.z) * 0.5f;
            q.localBox.mOBB.frame = multiply(frame, inv);
            q.localBox.mOBB.extent = {(b.max.x - b.min.x) * 0.5f, (b.max.y - b.min.y) * 0.5f, (b.max.z - b.min.z) * 0.5f, 0};
            q.inUse = &q.localBox;
            break;
        }
        case kJxGeomOBB: {
            const JxOBB& b = static_cast<const JxGeomOBB*>(q.world)->mOBB;
            q.localBox.mOBB.frame = multiply(b.frame, inv);
            q.localBox.mOBB.extent = b.extent;
            q.inUse = &q.localBox;
            break;
        }
        // atRun admits only the five types handled above.
        default: return;
    }
    if (!filter) return;
    if (filter->getType() == kJxGeomAABB) {
        // The filter must be in the same frame as the shape in use, so its box comes from the
        // local shape and not from the world one.
        atFillFilter(filter, *q.inUse);
    } else if (filter->getType() == kJxGeomLineSegment && q.inUse == &q.localSegment) {
        static_cast<JxGeomLineSegment*>(filter)->mLineSegment = q.localSegment.mLineSegment;
    }
}

uint32_t atCollect(void* owner, ScrHitLocation& hit, void*) {
    AtQuery& q = *static_cast<AtQuery*>(owner);
    // Once the array is full, further triangles are turned away and count stays at capacity, so a
    // result equal to capacity can mean that more were met.
    if (q.count >= q.capacity) return 0;
    const JxTriangle local = hit.getTriangle();
    // A skinned mesh's triangles may have collapsed under its joints: points and slivers have
    // no surface to hand on.
    if (hit.liveOwner && isDegenerateLiveTriangle(local)) return 0;
    // The test runs in the object's frame, so only triangles that are met have their corners
    // carried to world space.
    if (!q.inUse->isHitTriangle(local)) return 0;
    JxTriangle world = local;
    if (hit.moving && hit.matrix) {
        world.p0 = atPoint(*hit.matrix, local.p0);
        world.p1 = atPoint(*hit.matrix, local.p1);
        world.p2 = atPoint(*hit.matrix, local.p2);
    }
    const sCollisionArea::Filter& f = *q.filter;
    if (f.usePlane) {
        JxVector3 n = hit.getLocalNormal();
        if (hit.moving && hit.matrix) n = atRotate(*hit.matrix, n);
        // Drops triangles whose world normal leans towards f.normal by the constant or more. With
        // normal (0, 1, 0) and constant 0.5, a floor facing up gives 1 and is dropped, while an
        // upright wall gives 0 and is kept.
        if (n.x * f.normal.x + n.y * f.normal.y + n.z * f.normal.z >= f.constant) return 0;
    }
    if (q.corners) {
        sCollisionArea::AreaCorners& e = q.corners[q.count];
        e.corners[0] = world.p0;
        e.corners[1] = world.p1;
        e.corners[2] = world.p2;
    } else {
        sCollisionArea::AreaTriangle& e = q.triangles[q.count];
        toSbcInfo(hit, &e.hit);
        // The part's first triangle plus the hit's triangle; a skinned mesh's or a height
        // field's triangle is no triangle of a static part.
        e.triangle = hit.skin || hit.field ? -1 : hit.triangle;
        e.corners[0] = world.p0;
        e.corners[1] = world.p1;
        e.corners[2] = world.p2;
    }
    ++q.count;
    return 1;
}

// A geometry unit's entry (getAreaTriangles only): the shape in use must meet the entry's box
// and its shape; stored with triangle number -1 and no corners.
bool atCollectGeometry(void* caller, TraverseWork&, ScrHitLocation& hit, const JxGeometry& shape,
                       void*, const ScrGeometryUnit& unit, uint32_t index) {
    AtQuery& q = *static_cast<AtQuery*>(caller);
    // getAreaTriangleCorners leaves triangles null, so geometry entries never enter its result.
    if (!q.triangles || q.count >= q.capacity) return false;
    if (!q.inUse->isHitAABB(unit.entries[index].box) || !q.inUse->isHit(shape)) return false;
    sCollisionArea::AreaTriangle& e = q.triangles[q.count];
    toSbcInfo(hit, &e.hit);
    // The slot's corners keep what the caller's array held. atCollect also stores -1 for skinned
    // and height field triangles, whose corners are set, so the number alone does not mark a
    // geometry entry.
    e.triangle = -1;
    ++q.count;
    return true;
}

uint32_t atVisitUnit(void* owner, const JxGeometry* shape, TraverseWork& work,
                     uScrollCollisionGeometry* unit, void*) {
    if (!unit) return 0;
    const ScrGeometryUnit view = scrUnitView(*unit, work);
    return traverseObjectParts(shape, work, view, nullptr, owner, atCollectGeometry);
}

// Refuses other shape types before the traversal starts, since atBeginMoving can carry only these
// five into an object's frame.
uint32_t atRun(const JxGeometry& shape, AtQuery& q) {
    const uint32_t type = shape.getType();
    if (type != kJxGeomLineSegment && type != kJxGeomSphere && type != kJxGeomCapsule && type != kJxGeomAABB &&
        type != kJxGeomOBB)
        return 0;
    if (!q.system || q.capacity == 0) return 0;
    // work keeps pointers to this local and to q, so both must live until findHitsAABB returns.
    const ScrTraverseFilter filter = makeTraverseFilter(q.filter->param);
    TraverseWork work;
    work.owner = &q;
    work.stages[0].triangleTest = &atCollect;
    work.stages[0].beginStatic = &atBeginStatic;
    work.stages[0].beginMoving = &atBeginMoving;
    work.stages[0].unitStep = &atVisitUnit;
    work.param = &filter;
    JxAABB box;
    shape.getAABB(&box);
    // The margin only widens the search. Triangles it brings in must still pass the exact test in
    // atCollect, so it adds none that the shape does not meet.
    box.min = {box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f, 0};
    box.max = {box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f, 0};
    sCollision::findHitsAABB(box, work);
    return q.count;
}

}  // namespace

uint32_t getAreaTriangles(const JxGeometry& shape, sCollisionArea::AreaTriangle* out, uint32_t capacity,
                          const sCollisionArea::Filter& filter) {
    sCollisionArea::Filter noPlane;
    // Only param is carried over, so the caller's usePlane, normal and constant have no effect
    // here. q points at noPlane, which therefore has to outlive atRun.
    noPlane.param = filter.param;
    AtQuery q{sCollision::getInstance(), &shape, &shape, {}, {}, {}, {}, &noPlane};
    q.triangles = out;
    // A null array counts as capacity 0, which makes atRun return 0 before any traversal.
    q.capacity = out ? capacity : 0;
    return atRun(shape, q);
}

uint32_t getAreaTriangleCorners(const JxGeometry& shape, sCollisionArea::AreaCorners* out, uint32_t capacity,
                                const sCollisionArea::Filter& filter) {
    // The braces fill AtQuery by position, with the four local shapes left empty between inUse and
    // filter, so a change in the order of its fields must be followed in both entry points.
    AtQuery q{sCollision::getInstance(), &shape, &shape, {}, {}, {}, {}, &filter};
    q.corners = out;
    q.capacity = out ? capacity : 0;
    return atRun(shape, q);
}
