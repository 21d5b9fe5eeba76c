/*
 * Walks static collision data for a query and hands the elements that pass its filters to the
 * callbacks of the current stage. Control runs from sCollision::traverseAll through the object
 * list or broad phase to traverseObject, then to each part and each item-map entry, where
 * sqDispatchEntry picks the triangle or quad test. One TraverseWork carries the state all the way
 * down: the object visits lend it a hit record, a filter shape and a part flag, and take them back
 * before they return. Hit records answer for their own triangle, normal and attribute, whichever
 * kind of surface they name.
 */
#include "engine/collision/scroll/static_query.h"

#include <cmath>

#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/scroll/unit_cast.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

// [SECTION] Hit records

JxTriangle ScrHitLocation::getTriangle() const {
    // Field and skin records are answered before the resource is looked at, so they work with a
    // null resource.
    if (field) return scrCellTriangle(*this);
    if (skin) return skinCorners;
    // A geometry unit's element is a shape, not a triangle of a resource.
    if (!resource || part < 0 || triangle < 0) return JxTriangle{};
    // The guard above matters for these casts: an unset index of -1 would become 4294967295.
    return scrTriangleVertices(*resource, uint32_t(part), uint32_t(triangle));
}

JxVector3 ScrHitLocation::getLocalNormal() const {
    if (field) return scrCellNormal(*this);
    if (skin) {
        // The corners are offered as (c0, c2, c1), so this is the hit records' (c2 - c0) x
        // (c1 - c0) and the winding the triangle tests expect; normalised unless it vanishes.
        const JxVector3 n = vecCross(vecSub(skinCorners.p1, skinCorners.p0), vecSub(skinCorners.p2, skinCorners.p0));
        // Collapsed corners give a length near zero, and dividing by it would produce infinities
        // or NaN, so the raw vector is returned and callers can't count on unit length. With p0 at
        // the origin, p1 (0,0,2) and p2 (2,0,0), the cross product is (0,4,0) and the result
        // (0,1,0).
        const float len = vecLength(n);
        return len >= 1.1920929e-7f ? vecScale(n, 1.0f / len) : n;
    }
    // The part isn't checked, because the stored normal is looked up by triangle index alone.
    if (!resource || triangle < 0) return JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
    return scrTriangleNormal(*resource, uint32_t(triangle));
}

JxVector3 ScrHitLocation::getNormal() const {
    const JxVector3 n = getLocalNormal();
    if (!moving || !matrix) return n;
    const JxMatrix44& m = *matrix;
    // The normal is a row vector multiplied by the upper 3x3 of the matrix; row 3, the
    // translation, must stay out because a normal is a direction. Scale in the matrix stays in the
    // result: a uniform scale of 2 turns (0,1,0) into (0,2,0).
    return JxVector3{n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                     n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                     n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2], 0.0f};
}

uint32_t ScrHitLocation::getAttribute() const {
    if (field) return scrCellAttribute(*this);
    if (unit || unitView) return scrUnitAttribute(*this);
    if (skin) {
        // Missing tables read as a word with all 30 attribute bits set, so the default match
        // accepts it for any plain mask that has one of those bits. An attribute number past the
        // records reads as 0 instead, which shares no bit with any mask.
        if (!skin->mpMeshTriangles || !skin->mpAttributeRecords) return 0x3fffffff;
        // Each mesh triangle takes four 16-bit values and the last is its attribute number, so
        // triangle 5 reads index 23.
        const uint16_t a = skin->mpMeshTriangles[size_t{skinMeshTriangle} * 4 + 3];
        if (a >= skin->mAttributeRecordCount) return 0u;
        uint32_t word;
        // The word sits at the start of its record; copying it avoids any demand on the alignment
        // of the record data.
        __builtin_memcpy(&word, skin->mpAttributeRecords + size_t{a} * 32, 4);
        return word;
    }
    if (!resource || triangle < 0) return 0x3fffffff;
    const uint16_t a = resource->getTriangles()[triangle].attribute;
    return a < resource->getAttributeCount() ? resource->getAttributes()[a].word : 0u;
}

bool ScrHitLocation::isEdgeCollidable(int edge) const {
    if (!resource || part < 0 || triangle < 0) return true;
    return scrEdgeCollidable(resource->getTriangles()[triangle], edge);
}

bool ScrTraverseFilter::passHitFilter(const ScrHitLocation& hit) const {
    if (!filterObject || !filter) return true;
    return filter(filterObject, hit, filterWord);
}

// A callback replaces the built-in rule entirely. The built-in rule compares the low 30 bits only,
// so the inverting bit never counts as shared. Mask 0x40000005 refuses word 0x4, which shares a
// bit, and accepts word 0x2; word 0 can match only an inverting mask.
bool ScrTraverseFilter::matchAttribute(uint32_t word) const {
    if (attributeMatch) return attributeMatch(context, word, attributeMask);
    const bool shares = (word & attributeMask & 0x3fffffffu) != 0;
    return (attributeMask & 0x40000000u) ? !shares : shares;
}

uint32_t ScrTraverseFilter::classifySurface(uint32_t word, const JxVector3& normal) const {
    if (classify) return classify(context, word, normal);
    // Both comparisons are strict, so a normal y of exactly 0.5 or -0.5 classes as 4. The value is
    // used as passed, so the length of the normal affects the class.
    return normal.y > 0.5f ? 1u : (normal.y < -0.5f ? 8u : 4u);
}

// Corner1 and corner2 must differ from corner0, because the edge lengths are used as divisors. A
// point p lies on the plane when dot(normal, p) + d is 0: with normal (0,1,0) and corner0 at
// height 3, d is -3, and a point at height 5 gives 2. Corner3 is stored but enters no derived
// value.
void QuadPatch::set(const JxVector3& c0, const JxVector3& c1, const JxVector3& c2, const JxVector3& c3,
                    const JxVector3& storedNormal) {
    corner0 = JxVector3{c0.x, c0.y, c0.z, 0.0f};
    corner1 = JxVector3{c1.x, c1.y, c1.z, 0.0f};
    corner2 = JxVector3{c2.x, c2.y, c2.z, 0.0f};
    corner3 = JxVector3{c3.x, c3.y, c3.z, 0.0f};
    normal = JxVector3{storedNormal.x, storedNormal.y, storedNormal.z, 0.0f};
    d = -vecDot(normal, corner0);
    edgeA = vecSub(corner2, corner0);
    edgeB = vecSub(corner1, corner0);
    lengthA = vecLength(edgeA);
    lengthB = vecLength(edgeB);
    unitA = vecScale(edgeA, 1.0f / lengthA);
    unitB = vecScale(edgeB, 1.0f / lengthB);
}

// [SECTION] The walk

namespace {

const TraverseStage& sqStage(const TraverseWork& w) {
    return w.stages[w.stage];
}

uint32_t sqTriangleTest(TraverseWork& w, ScrHitLocation& hit) {
    const auto test = sqStage(w).triangleTest;
    return test ? test(w.owner, hit, w.info) : 0u;
}

// Entry (relative to the part's first) of the part named by the work record's hit record:
// the hit record's entry and triangle set as each triangle is offered.
uint32_t sqDispatchEntry(TraverseWork& w, uint32_t entry) {
    // The work record must already hold a hit record with a resource and a valid part; sqVisitPart
    // sees to that in the normal walk.
    ScrHitLocation& hit = *w.hit;
    const rCollision& res = *hit.resource;
    const rCollision::Part& p = res.getParts()[hit.part];
    // The entry number counts from the part's first item: with firstItem 40, entry 3 reads item
    // 43.
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[p.firstItem + entry]);
    hit.entry = int32_t(entry);
    // The entry's attribute record; a number past the records reads as attribute word 0.
    const uint32_t word = e.attribute < res.getAttributeCount() ? res.getAttributes()[e.attribute].word : 0u;
    // One attribute record covers the whole entry, so a mismatch drops both triangles of a pair
    // before the hit filter is called.
    if (!w.param->matchAttribute(word)) return 0;
    const int32_t first = int32_t(scrTriangleIndex(res, uint32_t(hit.part), e.first));
    // A second triangle the resource does not hold makes the entry a single one.
    const uint32_t secondIndex = e.isPair() ? scrTriangleIndex(res, uint32_t(hit.part), e.second) : 0u;
    const bool pair = e.isPair() && secondIndex < res.getTriangleCount();
    const int32_t second = int32_t(secondIndex);
    const ScrTraverseFilter& param = *w.param;
    const bool filtering = param.filterObject && param.filter;
    if (!pair) {
        hit.triangle = first;
        if (!param.passHitFilter(hit)) return 0;
        return sqTriangleTest(w, hit);
    }
    const auto quad = sqStage(w).quadTest;
    // Bit 1 stands for the first triangle and bit 2 for the second; without a hit filter both stay
    // set. The filter reads the triangle from the hit record, so the index is written before each
    // call.
    uint32_t mask = 3;
    if (filtering) {
        mask = 0;
        hit.triangle = first;
        if (param.passHitFilter(hit)) mask |= 1;
        hit.triangle = second;
        if (param.passHitFilter(hit)) mask |= 2;
    }
    if (mask == 3 && quad) {
        // Filtering leaves the second triangle in the record, so the first is put back before the
        // quad test.
        hit.triangle = first;
        return quad(w.owner, hit, w.info);
    }
    // Reached when one triangle was filtered out or the stage has no quad test. The second
    // triangle is tested even if the first gave a result, and both results are combined.
    uint32_t result = 0;
    if (mask & 1) {
        hit.triangle = first;
        result |= sqTriangleTest(w, hit);
    }
    if (mask & 2) {
        hit.triangle = second;
        result |= sqTriangleTest(w, hit);
    }
    return result;
}

}  // namespace

uint32_t traverseTestEntry(TraverseWork& work, uint32_t entry) { return sqDispatchEntry(work, entry); }

ScrHitLocation makeHitLocation(const ScrStaticObject& o) {
    ScrHitLocation h;
    h.resource = o.resource;
    h.object = o.identity;
    h.sbcIndex = o.sbcIndex;
    h.moving = o.moving;
    // Without a matrix store the record points into the object view itself, so it's valid only as
    // long as that view lives. A resting object gets null pointers.
    h.matrix = o.moving ? (o.matrixStore ? o.matrixStore : &o.matrix) : nullptr;
    h.inverse = o.moving ? (o.inverseStore ? o.inverseStore : &o.inverse) : nullptr;
    return h;
}

namespace {

int32_t sqVisitTriangle(void* user, void*, uint32_t entry, uint32_t) {
    return int32_t(sqDispatchEntry(*static_cast<TraverseWork*>(user), entry));
}

int32_t sqVisitPart(void* user, void*, uint32_t part, uint32_t) {
    TraverseWork& w = *static_cast<TraverseWork*>(user);
    const ScrStaticObject& o = *w.sbc;
    // The flags may be embedded in larger per-part records: part 3 with a stride of 16 reads byte
    // 48.
    if (o.partEnabled && !o.partEnabled[size_t(part) * o.partStride]) return 0;
    const ScrTraverseFilter& param = *w.param;
    // Handles an ignored single part; ignoring a whole object, with ignorePart below 0, is decided
    // in admitObject.
    if (param.ignoreKind == 1 && param.ignore == o.identity && param.ignorePart == int32_t(part)) return 0;
    // A part visited on its own must skip this check, since partWithObject leaves out exactly the
    // parts that move separately.
    if (o.partWithObject && !w.onePart && !o.partWithObject(o, part)) return 0;
    ScrHitLocation local;
    // A null hit record marks a resting object, which gets a fresh record and a begin call per
    // part. For a moving object sqVisitMoving has already done both, so only the part number
    // changes.
    const bool made = w.hit == nullptr;
    if (made) {
        local = makeHitLocation(o);
        local.part = int32_t(part);
        w.hit = &local;
        // The world query shape is already the filter of a resting object: the callback only
        // points the query's current values at the world ones.
        if (const auto begin = sqStage(w).beginStatic) begin(w.owner, nullptr, local, w.info);
    } else {
        w.hit->part = int32_t(part);
    }
    // For a moving object w.shape is by now the filter in the object's frame, not the query shape.
    // The segment walk gives way to the alternate filter when that is in use.
    const JxGeometry* filter = w.useAlternate ? w.alternateFilter : w.shape;
    const ScrSegmentWalk* segment = w.useAlternate ? nullptr : w.segmentWalk;
    // The segment is read through two pointers here, after the begin callback, so the walk uses
    // whichever segment the cast has made current.
    const int32_t result =
        segment ? o.resource->traversePartSegment(part, **segment->segment, segment->widening, segment->best, filter,
                                                  &w, sqVisitTriangle, nullptr, w.threadSlot)
                : o.resource->traversePart(part, filter, &w, sqVisitTriangle, nullptr, w.threadSlot);
    // The record is about to leave scope, and a pointer left behind would make the next part look
    // like one of a moving object.
    if (made) w.hit = nullptr;
    return result;
}

}  // namespace

// The object filter of every object walk.
bool admitObject(const TraverseWork& w, const ScrStaticObject& o) {
    const ScrTraverseFilter& param = *w.param;
    if (!o.active || !o.resource) return false;
    // The null test keeps objects without an owner from matching an unset ignoreOwner.
    if (o.owner && o.owner == param.ignoreOwner) return false;
    if (param.ignoreKind == 1 && param.ignore == o.identity && param.ignorePart < 0) return false;
    if (w.restrictObject && o.identity != w.restrictObject) return false;
    // The group mask is applied twice, to the group bits here and to the group number below. With
    // mask 0x5, an object with group bits 0x4 but group number 1 is still refused. The range test
    // below also keeps the shift under 32.
    if ((o.typeBits & param.typeMask) == 0 || (o.groupBits & param.groupMask) == 0) return false;
    // An object sits in the tree of its group number alone.
    return o.groupNumber < 32 && (param.groupMask >> o.groupNumber & 1u) != 0;
}

namespace {

uint32_t sqVisitResting(TraverseWork& w, const ScrStaticObject& o) {
    w.sbc = &o;
    // Tells sqVisitPart to build its own record for each part.
    w.hit = nullptr;
    return uint32_t(o.resource->traverseParts(traverseQueryShape(w), &w, sqVisitPart, nullptr, w.threadSlot));
}

uint32_t sqVisitMoving(TraverseWork& w, const ScrStaticObject& o, int32_t onlyPart) {
    const uint32_t flags = w.param->kindFlags;
    // Kind flag 0x1 admits the still objects, 0x2 the moving ones.
    if (!(flags & (o.kind ? 0x1u : 0x2u))) return 0;
    ScrHitLocation hit = makeHitLocation(o);
    JxGeomLineSegment segmentFilter;
    JxGeomAABB boxFilter;
    segmentFilter.mLineSegment.p0.w = segmentFilter.mLineSegment.p1.w = 0.0f;
    boxFilter.mAABB.min.w = boxFilter.mAABB.max.w = 0.0f;
    const JxGeometry* query = w.shape;
    // Only a segment query descends as a segment; every other shape descends as a box.
    JxGeometry* filter = query && query->getType() == kJxGeomLineSegment ? static_cast<JxGeometry*>(&segmentFilter)
                                                                          : static_cast<JxGeometry*>(&boxFilter);
    // With the alternate pair the begin callback fills nothing: the parts descend with the
    // alternate filter.
    const JxGeometry* descend = w.useAlternate ? w.alternateFilter : filter;
    if (const auto begin = sqStage(w).beginMoving) {
        begin(w.owner, w.useAlternate ? nullptr : filter, hit, w.info);
    } else if (!w.useAlternate && query && hit.inverse) {
        // A stage without a moving set-up: the filter is the query brought into the object's
        // frame, so that its parts are still found.
        if (filter == &segmentFilter) {
            const JxLineSegment& seg = static_cast<const JxGeomLineSegment*>(query)->mLineSegment;
            segmentFilter.mLineSegment.p0 = transformPoint(*hit.inverse, seg.p0);
            segmentFilter.mLineSegment.p1 = transformPoint(*hit.inverse, seg.p1);
        } else {
            JxAABB box;
            query->getAABB(&box);
            boxFilter.mAABB = sbcTransformBox(box, *hit.inverse);
        }
    }
    w.hit = &hit;
    // sqVisitPart takes its filter from w.shape, so the query shape is swapped out for this visit
    // and must be restored below, or the next object would be walked with a filter in this
    // object's frame.
    w.shape = descend;
    w.sbc = &o;
    w.onePart = onlyPart >= 0;
    const uint32_t result =
        onlyPart >= 0 ? uint32_t(sqVisitPart(&w, nullptr, uint32_t(onlyPart), 0))
                      : uint32_t(o.resource->traverseParts(descend, &w, sqVisitPart, nullptr, w.threadSlot));
    w.onePart = false;
    w.shape = query;
    w.hit = nullptr;
    return result;
}

}  // namespace

uint32_t traverseObject(TraverseWork& w, const ScrStaticObject& o, int32_t onlyPart) {
    if (o.moving) return sqVisitMoving(w, o, onlyPart);
    // An object without a matrix is still.
    if (!(w.param->kindFlags & 0x1u)) return 0;
    if (onlyPart < 0) return sqVisitResting(w, o);
    w.sbc = &o;
    w.hit = nullptr;
    // A part number past the resource's parts yields no result; the visit below would otherwise
    // index with it.
    if (onlyPart >= int32_t(o.resource->getPartCount())) return 0;
    // Makes sqVisitPart skip the partWithObject check, and is cleared again so that later
    // whole-object visits apply it.
    w.onePart = true;
    const uint32_t result = uint32_t(sqVisitPart(&w, nullptr, uint32_t(onlyPart), 0));
    w.onePart = false;
    return result;
}

namespace {

uint32_t sqTraverseObjects(const JxGeometry* shape, TraverseWork& work) {
    const int32_t slot = getCollisionThreadSlot();
    // A thread whose slot is out of range uses the shared fallback slot number, which keeps the
    // value within the range of slots.
    work.threadSlot = uint32_t(slot < 0 || slot >= kCollisionSlotCount ? kCollisionSlotOther : slot);
    // Without a shape the bounds keep whatever the caller put there.
    if (shape) shape->getAABB(&work.bounds);
    work.shape = shape;
    work.hit = nullptr;
    const ScrTraverseFilter& param = *work.param;
    uint32_t result = 0;
    // Every tree and part query takes the query shape (the alternate one when in use); none
    // walks nothing.
    if ((param.kindFlags & 0x4u) && traverseQueryShape(work)) {
        if (!work.world) {
            result |= traverseSystemObjects(work);
        } else {
            // A list of objects: resting ones first, then the moving ones.
            const ScrStaticWorld& world = *work.world;
            for (uint32_t i = 0; i < world.count; ++i) {
                const ScrStaticObject& o = *world.objects[i];
                // The list has no broad phase, so each object goes through admitObject here before
                // it's visited.
                if (!o.moving && admitObject(work, o)) result |= traverseObject(work, o);
            }
            for (uint32_t i = 0; i < world.count; ++i) {
                const ScrStaticObject& o = *world.objects[i];
                if (o.moving && admitObject(work, o)) result |= traverseObject(work, o);
            }
        }
        work.sbc = nullptr;
        work.shape = shape;
    }
    // Units and skinned meshes have their own switches and don't depend on the object walk above
    // having run. Skinned meshes are left out for a listed world, as they belong to the collision
    // system.
    if (param.geometryUnits && (param.kindFlags & 0x8u)) result |= sCollision::traverseGeometryUnits(work);
    if (param.skinMeshes && (param.kindFlags & 0x4u) && !work.world) result |= traverseSkinMeshes(work);
    return result;
}

}  // namespace

uint32_t sCollision::traverseAll(const JxGeometry* shape, TraverseWork& work) {
    // The bitwise OR makes both walks run even when one of them already reports a hit.
    return sqTraverseObjects(shape, work) | traverseHeightFields(shape, work);
}

uint32_t sCollision::findHitsAABB(const JxAABB& box, TraverseWork& work) {
    // The shape lives on this stack frame, so work.shape must not be used after the call returns.
    const JxGeomAABB shape(box);
    return traverseAll(&shape, work);
}

uint32_t sCollision::callCellQuadTest(TraverseWork& work) {
    const auto test = work.stages[work.stage].cellQuadTest;
    // Yields 0 without calling anything when the work record has no owner or the stage has no cell
    // test.
    return work.owner && test ? test(work.owner, work, work.info) : 0u;
}
