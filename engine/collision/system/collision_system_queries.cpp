// The collision system's static queries: hit gathering into result buffers, the sphere,
// capsule and box casts and the segment checks, all on the one static-collision traversal over
// the system's static objects (their broad phase) and geometry units. Earlier hits kept in a
// candidate buffer are re-tested alone; a walk may be restricted to one object.
#include <cmath>
#include <cstring>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/scroll/static_query_system.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/position_adjust.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/jx_math.h"

namespace {

// Row-vector transform: the rows of the upper 3x3 are the axes and row 3 is the translation. With
// identity axes and a row 3 of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3). The fourth
// column is not read and the result's w is 0.
JxVector3 scqPoint(const JxMatrix44& m, const JxVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// A moving part's triangle is stored in the part's own frame, so its corners go through the part's
// matrix. With no moving flag or no matrix the corners are returned as they are, already usable as
// world corners.
JxTriangle scqWorldTriangle(const ScrHitLocation& hit) {
    JxTriangle t = hit.getTriangle();
    if (hit.moving && hit.matrix) {
        t.p0 = scqPoint(*hit.matrix, t.p0);
        t.p1 = scqPoint(*hit.matrix, t.p1);
        t.p2 = scqPoint(*hit.matrix, t.p2);
    }
    return t;
}

// What the gathering's triangle test carries.
struct ScqGather {
    // The three pointers are borrowed for one findHits call; the walk carries this struct as its
    // owner and the callbacks cast it back.
    sCollision* system;
    const JxGeometry* shape;
    sCollision::cResultBuffer* buffer;
    // While this is false the three last values mean nothing and the next hit is stored without
    // comparison.
    bool haveLast = false;
    int32_t lastSlot = -1, lastPart = -1, lastPrim = -1;
};

// Runs the exact test: the walk has only matched boxes, so the triangle is brought to world space
// and tested against the shape itself. The answer is 1 only when a record was added; a miss, a
// repeat and a full buffer all give 0.
uint32_t scqCollectTriangle(void* owner, ScrHitLocation& hit, void*) {
    ScqGather& g = *static_cast<ScqGather*>(owner);
    if (g.buffer->mOverflow) return 0;
    JxGeomTriangle tri;
    tri.mTriangle = scqWorldTriangle(hit);
    if (!g.shape->isHitTriangle(tri.mTriangle)) return 0;
    sCollision::SbcInfo record;
    toSbcInfo(hit, &record);
    // The same item of the same static-object part found twice in a row (the two triangles of
    // one entry) is stored once. Height-field cells and skinned triangles carry no static slot,
    // part and item of their own, so they never count as the same item.
    const bool staticPart = !hit.field && !hit.skin;
    // Only the directly preceding record is compared. If slot 4, part 0, item 9 comes twice in a
    // row the second is dropped, but with another stored hit between them both stay, so the buffer
    // can still hold an item twice.
    if (staticPart && g.haveLast && record.mDataSbcIndex == g.lastSlot &&
        record.mPartIndex == g.lastPart && record.mPrimIndex == g.lastPrim)
        return 0;
    // The last values are updated only after a successful append, so they describe a record that
    // is really in the buffer.
    if (!g.buffer->append(record)) return 0;
    // A field or skin hit sets this to false, so the static hit after it is not compared with an
    // older one.
    g.haveLast = staticPart;
    g.lastSlot = record.mDataSbcIndex;
    g.lastPart = record.mPartIndex;
    g.lastPrim = record.mPrimIndex;
    return 1;
}

// A gathering stage's part set-ups: the filter box of a resting part or unit is the shape's
// world box; a moving one takes the cube about the box's centre brought into its frame, half
// the box's diagonal to each side.
void scqGatherStill(void* owner, JxGeometry* filter, ScrHitLocation&, void*) {
    const ScqGather& g = *static_cast<const ScqGather*>(owner);
    // The filter is written through a cast to the box type, so another filter type must be left
    // alone.
    if (!filter || !g.shape || filter->getType() != kJxGeomAABB) return;
    JxAABB box;
    g.shape->getAABB(&box);
    static_cast<JxGeomAABB*>(filter)->mAABB.assign(box);
}

void scqGatherMoving(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
    const ScqGather& g = *static_cast<const ScqGather*>(owner);
    // Without the moving flag or the inverse matrix there is no local frame to go to, and the
    // world box is used directly.
    if (!hit.moving || !hit.inverse) return scqGatherStill(owner, filter, hit, info);
    if (!filter || !g.shape || filter->getType() != kJxGeomAABB) return;
    JxAABB box;
    g.shape->getAABB(&box);
    const JxVector3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                         (box.min.z + box.max.z) * 0.5f, 0.0f};
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    // Half the diagonal is the farthest any corner lies from the centre, so the cube holds the box
    // however the part is turned. A box of 2 by 4 by 4 has a diagonal of 6 and gives r = 3. The
    // cube can be larger than needed; the exact triangle test removes the extra hits.
    const float r = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    const JxVector3 local = scqPoint(*hit.inverse, c);
    static_cast<JxGeomAABB*>(filter)->mAABB.assign(
        JxAABB{{local.x - r, local.y - r, local.z - r, 0.0f},
               {local.x + r, local.y + r, local.z + r, 0.0f}});
}

// An element of a geometry unit whose box met the filter: stored, no duplicate check.
bool scqCollectGeometry(void* caller, TraverseWork&, ScrHitLocation& hit, const JxGeometry&, void*,
                        const ScrGeometryUnit&, uint32_t) {
    // The owner is the same ScqGather as for triangles, because scqGatherUnit passes its own owner
    // on to the part walk.
    ScqGather& g = *static_cast<ScqGather*>(caller);
    if (g.buffer->mOverflow) return false;
    sCollision::SbcInfo record;
    toSbcInfo(hit, &record);
    if (!g.buffer->append(record)) return false;
    // An element between two hits of one primitive keeps the second from being dropped.
    g.haveLast = false;
    return true;
}

// Walks the elements of one geometry unit with the gathering's shape. The view is a local that
// only has to last through this call, and each element found goes to scqCollectGeometry.
uint32_t scqGatherUnit(void* owner, const JxGeometry* shape, TraverseWork& work,
                       uScrollCollisionGeometry* unit, void*) {
    if (!unit) return 0;
    const ScrGeometryUnit view = scrUnitView(*unit, work);
    return traverseObjectParts(shape, work, view, nullptr, owner, scqCollectGeometry);
}

// The caller's output of a cast or a segment check: the hit record, the contact point and
// normal, the plane, the hit value, the attribute and the world corners.
void scqFillOutput(sCollision::TriangleInfo* out, const sCollision::SbcInfo& record, const JxVector3& point,
                   const JxVector3& normal, const JxPlane& plane, float value, uint32_t attribute,
                   const ScrHitLocation& hit) {
    // Copies the record first, then fills the contact fields. The point, normal and plane must
    // already be in world space, since only the triangle's corners are transformed here.
    out->assign(record);
    out->position = point;
    out->position2 = point;
    out->normal = normal;
    out->extra = {plane.x, plane.y, plane.z, plane.d};
    out->t = value;
    out->attr = attribute;
    out->kind = 0;
    out->skip = 0;
    if (hit.unit || hit.unitView) {
        // A geometry unit's element has no triangle: the corners are the contact point.
        out->corners[0] = out->corners[1] = out->corners[2] = point;
        return;
    }
    const JxTriangle t = scqWorldTriangle(hit);
    out->corners[0] = t.p0;
    out->corners[1] = t.p1;
    out->corners[2] = t.p2;
}

// The class of a cast's hit: attribute masks first, else the slope class of mode 0.
uint32_t scqHitClass(const sCollision& s, uint32_t attribute, const JxVector3& n) {
    // A non-zero class from the attribute wins whatever the slope; the normal counts only when it
    // is 0, and then only through its y part.
    const uint32_t forced = s.classifyAttribute(attribute);
    return forced ? forced : s.classifySlope(0, n.y);
}

// A cast's answer: the class of the hit, with 0x20 when the surface is a geometry unit's.
uint32_t scqCastClass(const sCollision& s, const sCollision::SbcInfo& record, const JxVector3& n) {
    const uint32_t cls = scqHitClass(s, record.getAttribute(), n);
    // The bit is added to the class, not put in its place: class 2 on a geometry unit is answered
    // as 0x22. Callers comparing classes have to mask it off.
    return record.mpGeometryObject ? cls | 0x20u : cls;
}

}  // namespace

// [SECTION] Walks the position adjustment shares

void colCastToWorld(ScrConvexCast* info) {
    // A hit on a moving part is expressed in that part's frame, and a resting one needs no change.
    // The moving flag stays set afterwards, so a second call on the same info would apply the
    // matrix twice.
    if (!info->hit.moving || !info->hit.matrix) return;
    const JxMatrix44& m = *info->hit.matrix;
    const JxVector3 r = info->reversed;
    // Directions use only the 3x3 part; adding the translation would bend them.
    JxVector3 n = {r.x * m.m[0][0] + r.y * m.m[1][0] + r.z * m.m[2][0], r.x * m.m[0][1] + r.y * m.m[1][1] + r.z * m.m[2][1],
                   r.x * m.m[0][2] + r.y * m.m[1][2] + r.z * m.m[2][2], 0.0f};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A nearly zero vector is kept as it is, which avoids dividing by almost nothing.
    if (len >= 1.1920929e-7f) n = {n.x / len, n.y / len, n.z / len, 0.0f};
    info->reversed = n;
    info->hitPoint = scqPoint(m, info->hitPoint);
    const JxVector3 pn = {info->plane.x, info->plane.y, info->plane.z, 0.0f};
    JxVector3 wn = {pn.x * m.m[0][0] + pn.y * m.m[1][0] + pn.z * m.m[2][0], pn.x * m.m[0][1] + pn.y * m.m[1][1] + pn.z * m.m[2][1],
                    pn.x * m.m[0][2] + pn.y * m.m[1][2] + pn.z * m.m[2][2], 0.0f};
    // The distance is rebuilt from the transformed hit point, so that point must be converted
    // before this line. With a normal of (0, 1, 0) and a hit point at y = 5 it is -5, and the
    // plane passes through the contact.
    info->plane = {wn.x, wn.y, wn.z, -(wn.x * info->hitPoint.x + wn.y * info->hitPoint.y + wn.z * info->hitPoint.z)};
}

// Casts the shape along motion and leaves the raw result in info, in world space, without moving a
// target or classifying the hit. On 0 the contents of info are not converted and should not be
// used.
uint32_t colCastConvex(sCollision& s, const JxGeometry& shape, const JxVector3& start, const JxVector3& motion,
                       const sCollision::Param& param, const sCollision::cResultBuffer* candidates, ScrConvexCast* info) {
    const ScrTraverseFilter filter = makeTraverseFilter(param, &s);
    TraverseWork work;
    work.owner = &s;
    work.param = &filter;
    work.retestList = candidates;
    // The choice depends on the pointer alone: an empty candidate buffer still selects the
    // candidate walk, and only null gives the full static walk.
    const uint32_t found =
        castConvex(shape, start, motion, work, *info, false, candidates ? &sCollision::traverseCandidates : &sCollision::traverseStatic);
    if (!found || !info->hitFound) return 0;
    colCastToWorld(info);
    return 1;
}

// [SECTION] Gathering

uint32_t sCollision::findHits(const JxGeometry& shape, cResultBuffer* buffer, const Param& param) {
    // Other shape types are refused before the buffer is touched, so its earlier contents remain;
    // go by the returned 0 in that case.
    const uint32_t type = shape.getType();
    if (type != kJxGeomLineSegment && type != kJxGeomSphere && type != kJxGeomCapsule && type != kJxGeomAABB &&
        type != kJxGeomOBB)
        return 0;
    // The old run has to be released while mpRun still points to it; the reset below would lose
    // it.
    if (buffer->mpRun) releaseResultBuffer(buffer);
    buffer->mpRun = nullptr;
    buffer->mCount = 0;
    // The collectors stop at once while this flag is set, so one left over from an earlier
    // gathering would block every new hit.
    buffer->mOverflow = 0;
    const ScrTraverseFilter filter = makeTraverseFilter(param, this);
    ScqGather gather{this, &shape, buffer};
    TraverseWork work;
    // The owner must be the gather struct here, not the system as in the casts, because every
    // callback set below casts it to ScqGather.
    work.owner = &gather;
    work.stages[0].triangleTest = &scqCollectTriangle;
    work.stages[0].beginMoving = &scqGatherMoving;
    work.stages[0].beginStatic = &scqGatherStill;
    work.stages[0].unitStep = &scqGatherUnit;
    work.param = &filter;
    JxAABB box;
    shape.getAABB(&box);
    // The walk is driven by the shape's world box. The result is the buffer's own count, so
    // dropped repeats are not included.
    sCollision::findHitsAABB(box, work);
    return buffer->mCount;
}

// [SECTION] Casts

namespace {

// On entry target holds the wanted end position; on a hit it is replaced by the place where the
// shape may stand. On a miss it keeps its value and 0 is returned, so the caller can use target
// either way.
uint32_t scqCast(sCollision& s, JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                 sCollision::TriangleInfo* out, const sCollision::Param& param,
                 const sCollision::cResultBuffer* candidates) {
    const JxVector3 motion = {target->x - start.x, target->y - start.y, target->z - start.z, 0.0f};
    const ScrTraverseFilter filter = makeTraverseFilter(param, &s);
    TraverseWork work;
    work.owner = &s;
    work.param = &filter;
    work.retestList = candidates;
    ScrConvexCast info;
    const uint32_t found =
        castConvex(shape, start, motion, work, info, false, candidates ? &sCollision::traverseCandidates : &sCollision::traverseStatic);
    if (!found || !info.hitFound) return 0;
    sCollision::SbcInfo record;
    toSbcInfo(info.hit, &record);
    // The callback runs before the conversion to world space, so for a moving part it sees the hit
    // in the part's own frame. Swapping these two lines would change what it receives.
    param.notifyHit(&info, &record);
    colCastToWorld(&info);
    const JxVector3 n = {info.reversed.x, info.reversed.y, info.reversed.z, 0.0f};
    // Contact along the way: stop at the fraction and back off 0.1 along the normal. From x = 0 to
    // x = 10 with fraction 0.5 and normal (-1, 0, 0), the target becomes x = 4.9.
    if (info.bestFraction != 0.0f) {
        *target = {start.x + motion.x * info.bestFraction + 0.1f * n.x, start.y + motion.y * info.bestFraction + 0.1f * n.y,
                   start.z + motion.z * info.bestFraction + 0.1f * n.z, 0.0f};
    } else {
        // Contact at the very start: the motion is dropped and the shape is shifted from start
        // until the separation is 0.1. A separation of -0.3 gives a shift of 0.4, and one of 0.1
        // gives none.
        const float k = 0.1f - info.bestSeparation;
        *target = {start.x + n.x * k, start.y + n.y * k, start.z + n.z * k, 0.0f};
    }
    const uint32_t attribute = record.getAttribute();
    // Two normals are in play: the contact normal n moves the target and goes to the output, while
    // the plane's normal decides the slope class. They need not be equal.
    const JxVector3 planeNormal = {info.plane.x, info.plane.y, info.plane.z, 0.0f};
    if (out) scqFillOutput(out, record, info.hitPoint, n, info.plane, info.bestFraction, attribute, info.hit);
    return scqCastClass(s, record, planeNormal);
}

}  // namespace

// Takes any JxGeometry without checking its type; the typed casts below all end here. A null out
// skips the output, and null candidates mean the full static walk.
uint32_t sCollision::castConvexCore(JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                                    TriangleInfo* out, const Param& param, const cResultBuffer* candidates) {
    return scqCast(*this, target, start, shape, out, param, candidates);
}

uint32_t sCollision::castSphereQuery(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                     TriangleInfo* out, const Param& param) {
    return castSphereWithCandidates(target, start, sphere, nullptr, out, param);
}

// Wraps the sphere in a geometry that lives for this call only. The candidates come before out
// here but last in castConvexCore, so mind the order.
uint32_t sCollision::castSphereWithCandidates(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                              const cResultBuffer* candidates, TriangleInfo* out, const Param& param) {
    JxGeomSphere shape;
    shape.mSphere = sphere;
    return castConvexCore(target, start, shape, out, param, candidates);
}

uint32_t sCollision::castCapsuleQuery(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                      TriangleInfo* out, const Param& param) {
    return castCapsuleWithCandidatesQuery(target, start, capsule, nullptr, out, param);
}

uint32_t sCollision::castCapsuleWithCandidatesQuery(JxVector3* target, const JxVector3& start,
                                                    const JxCapsule& capsule, const cResultBuffer* candidates,
                                                    TriangleInfo* out, const Param& param) {
    JxGeomCapsule shape;
    shape.mCapsule.assign(capsule);
    return castConvexCore(target, start, shape, out, param, candidates);
}

// Boxes have no variant with candidates and always take the full static walk.
uint32_t sCollision::castBoxQuery(JxVector3* target, const JxVector3& start, const JxAABB& box, TriangleInfo* out,
                                  const Param& param) {
    const JxGeomAABB shape(box);
    return castConvexCore(target, start, shape, out, param, nullptr);
}

uint32_t sCollision::castShape(JxVector3* target, const JxVector3& start, const JxGeometry& shape, TriangleInfo* out,
                               const Param& param) {
    // The type value decides the static_cast, so it must match the real class. Types outside these
    // three, such as the oriented box that findHits accepts, return 0 and leave target as it was.
    switch (shape.getType()) {
        case kJxGeomSphere: return castSphereQuery(target, start, static_cast<const JxGeomSphere&>(shape).mSphere, out, param);
        case kJxGeomCapsule:
            return castCapsuleQuery(target, start, static_cast<const JxGeomCapsule&>(shape).mCapsule, out, param);
        case kJxGeomAABB: return castBoxQuery(target, start, static_cast<const JxGeomAABB&>(shape).mAABB, out, param);
        default: return 0;
    }
}

// [SECTION] Segment checks

namespace {

// Shared body of the four segment checks. The caller prepares work with whatever its traversal
// reads, such as a candidate list, a previous hit or a single object, and passes the matching
// traversal.
uint32_t scqSegment(sCollision& s, const JxVector3& p0, const JxVector3& p1, uint8_t mode, sCollision::TriangleInfo* out,
                    const sCollision::Param& param, TraverseWork& work, ScrTraversal traversal) {
    const ScrTraverseFilter filter = makeTraverseFilter(param, &s);
    work.param = &filter;
    // Only bit 0 counts: modes 1 and 3 test both sides, modes 0 and 2 one side.
    const bool twoSided = (mode & 1) != 0;
    work.setupStage = 0;
    work.stage = 0;
    // The callbacks are set up for the stage chosen just above and with the filter, so this has to
    // come before the search.
    setupCastCallbacks(&s, work, filter, twoSided);
    ScrSegmentResult r;
    const uint32_t found = findHitsSegment(p0, p1, twoSided, &r, work, traversal);
    // The filter is a local while work belongs to the caller, so the pointer is cleared before any
    // return, on a miss as well as on a hit.
    work.param = nullptr;
    if (!found) return 0;
    sCollision::SbcInfo record;
    toSbcInfo(r.hit, &record);
    param.notifyHit(&r, &record);
    // Unlike a cast, a segment check has a single normal, the plane's, for both the output and the
    // class. The plane and point are used as the search returned them, without colCastToWorld.
    const JxVector3 n = {r.plane.x, r.plane.y, r.plane.z, 0.0f};
    const uint32_t attribute = record.getAttribute();
    if (out) scqFillOutput(out, record, r.point, n, r.plane, r.fraction, attribute, r.hit);
    return scqCastClass(s, record, n);
}

}  // namespace

uint32_t sCollision::checkSegmentHit(const JxVector3& p0, const JxVector3& p1, uint8_t mode, TriangleInfo* out,
                                     const Param& param) {
    TraverseWork work;
    return scqSegment(*this, p0, p1, mode, out, param, work, &sCollision::traverseStatic);
}

// The candidate traversal is chosen even when candidates is null, unlike the casts, where null
// selects the full walk.
uint32_t sCollision::checkSegmentHitWithCandidates(const JxVector3& p0, const JxVector3& p1,
                                                   const cResultBuffer* candidates, uint8_t mode, TriangleInfo* out,
                                                   const Param& param) {
    TraverseWork work;
    work.retestList = candidates;
    return scqSegment(*this, p0, p1, mode, out, param, work, &sCollision::traverseCandidates);
}

// The earlier hit reaches the traversal through work.previousHit, passed on as given with no check
// here.
uint32_t sCollision::checkSegmentHitWithPrevious(const JxVector3& p0, const JxVector3& p1, SbcInfo* previous,
                                                 uint8_t mode, TriangleInfo* out, const Param& param) {
    TraverseWork work;
    work.previousHit = previous;
    return scqSegment(*this, p0, p1, mode, out, param, work, &sCollision::retestPreviousHit);
}

// Here object is a slot number, resolved once before the walk starts.
uint32_t sCollision::checkSegmentHitInObject(const JxVector3& p0, const JxVector3& p1, int32_t object, uint8_t mode,
                                             TriangleInfo* out, const Param& param) {
    TraverseWork work;
    // A bad or empty slot restricts nothing: every object is walked.
    work.restrictObject = getSbc(object);
    return scqSegment(*this, p0, p1, mode, out, param, work, &sCollision::traverseInObject);
}
