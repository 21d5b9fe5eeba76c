/*
 * Tests a query against the entries of one collision unit and, for convex casts, keeps the nearest
 * hit. castConvexUnit wraps the unit in a view, and traverseObjectParts filters that view, calls
 * the stage's begin callback once, then passes each surviving entry to castConvexGeometry. That
 * test places a scratch copy of the cast shape, measures contact or sweep, and updates the
 * ScrConvexCast reached through work.info. Since that record carries the best hit from entry to
 * entry, work.info must be set before the walk starts.
 */
#include "engine/collision/scroll/unit_cast.h"

#include <cmath>

#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_math.h"

namespace {

// One shape of each kind per scratch set and thread slot.
struct UcScratch {
    // Arrays are indexed by set * kCollisionSlotCount + slot, so one set's shapes for all slots
    // lie together.
    JxGeomLineSegment segment[kScrScratchSets * kCollisionSlotCount];
    JxGeomSphere sphere[kScrScratchSets * kCollisionSlotCount];
    JxGeomCapsule capsule[kScrScratchSets * kCollisionSlotCount];
    JxGeomAABB box[kScrScratchSets * kCollisionSlotCount];
    JxGeomOBB obb[kScrScratchSets * kCollisionSlotCount];
    JxGeomTriangle triangle[kScrScratchSets * kCollisionSlotCount];
};

UcScratch& ucScratch() {
    // C++ runs a function-local static's initialiser once even when threads arrive together, so
    // the first call needs no lock.
    static UcScratch* store =
        new UcScratch();  // lives for the process: threads may still cast at exit
    return *store;
}

// Keeps w from the point; the offset's w is ignored.
JxVector3 ucMoved(const JxVector3& p, const JxVector3& offset) {
    return JxVector3{p.x + offset.x, p.y + offset.y, p.z + offset.z, p.w};
}

}  // namespace

uint8_t traverseObjectParts(const JxGeometry* shape, TraverseWork& work,
                            const ScrGeometryUnit& unit, void* user, void* caller,
                            ScrEntryTest entryTest) {
    if (!work.param || !entryTest) return 0;
    const ScrTraverseFilter& param = *work.param;
    if (param.ignoreKind == 2 && param.ignore && param.ignore == unit.identity) return 0;
    // Each pair needs at least one shared bit, so a zero mask rejects every unit.
    if (!(unit.typeBits & param.typeMask) || !(unit.groupBits & param.groupMask)) return 0;
    if (shape && !shape->isHitAABB(unit.bounds)) return 0;
    ScrHitLocation hit;
    hit.unitView = &unit;
    hit.unit = unit.source;
    hit.object = unit.identity;
    // Moving requires both matrices. A unit flagged as moving but lacking one is entered through
    // beginStatic, with both pointers null in the hit.
    hit.moving = unit.moving && unit.matrix && unit.inverse;
    hit.matrix = hit.moving ? unit.matrix : nullptr;
    hit.inverse = hit.moving ? unit.inverse : nullptr;
    JxGeomLineSegment segmentFilter;
    JxGeomAABB boxFilter;
    // Both filters start as a point at the origin; the begin callback receives the chosen one and
    // can write the real extent into it before the entry loop reads it.
    segmentFilter.mLineSegment = JxLineSegment{{0, 0, 0, 0}, {0, 0, 0, 0}};
    boxFilter.mAABB.min = boxFilter.mAABB.max = JxVector3{0, 0, 0, 0};
    JxGeometry* filter = nullptr;
    // Other query shapes leave the filter null, which skips the per-entry box test below.
    if (shape && shape->getType() == kJxGeomLineSegment)
        filter = &segmentFilter;
    else if (shape && shape->getType() == kJxGeomAABB)
        filter = &boxFilter;
    const TraverseStage& stage = work.stages[work.stage];
    if (hit.moving) {
        if (stage.beginMoving) stage.beginMoving(work.owner, filter, hit, work.info);
    } else if (stage.beginStatic) {
        stage.beginStatic(work.owner, filter, hit, work.info);
    }
    // The record is a local, so work.hit must go back to its previous value before returning or it
    // would dangle.
    ScrHitLocation* before = work.hit;
    work.hit = &hit;
    uint8_t result = 0;
    for (uint32_t i = 0; i < unit.count; ++i) {
        const ScrGeometryEntry& e = unit.entries[i];
        if (!e.active || !e.shape) continue;
        if (!param.matchAttribute(e.attribute)) continue;
        // Set before passHitFilter, because a filter callback may decide by entry index.
        hit.entry = int32_t(i);
        if (!param.passHitFilter(hit)) continue;
        if (filter && !filter->isHitAABB(e.box)) continue;
        // No early exit on a hit: entries are in no distance order, so a later one may be nearer.
        if (entryTest(caller, work, hit, *e.shape, user, unit, i)) result = 1;
    }
    work.hit = before;
    return result;
}

ScrGeometryUnit scrUnitView(uScrollCollisionGeometry& unit, const TraverseWork& work) {
    ScrGeometryUnit v;
    v.identity = &unit;
    v.owner = unit.mpOwner;
    v.typeBits = unit.ScrollCollisionFilter.mScrType;
    v.groupBits = unit.ScrollCollisionFilter.mScrGroup;
    v.bounds = unit.mAABB;
    const nCollision::cScrCollisionMoveMatrix& m = unit.mMoveMatrix;
    if (m.mHasMatrix) {
        const sCollision* system = sCollision::getInstance();
        // An out-of-range thread slot falls back to 0, and the modulo below keeps the matrix index
        // inside kSlots.
        const uint32_t slot = work.threadSlot < uint32_t(kCollisionSlotCount) ? work.threadSlot : 0u;
        const uint32_t current =
            (system ? system->mCurMatrixSlot[slot] : 0u) % nCollision::cScrCollisionMoveMatrix::kSlots;
        v.moving = m.mpMatrix[current] && m.mpInverse[current];
        v.matrix = m.mpMatrix[current];
        v.inverse = m.mpInverse[current];
    }
    // Borrowed from the unit's own storage, so the view is valid only while the entry list is not
    // resized or destroyed.
    v.entries = unit.mEntries.data();
    v.count = uint32_t(unit.mEntries.size());
    v.source = &unit;
    return v;
}

uint32_t castConvexUnit(void* owner, const JxGeometry* shape, TraverseWork& work, uScrollCollisionGeometry* unit,
                        void* info) {
    if (!unit) return 0;
    return castConvexUnitView(owner, shape, work, scrUnitView(*unit, work), info) ? 1u : 0u;
}

bool castConvexUnitView(void* owner, const JxGeometry* shape, TraverseWork& work, const ScrGeometryUnit& unit,
                        void* info) {
    // Here info becomes the walk's user and owner its caller. castConvexGeometry ignores user and
    // reads the cast from work.info instead.
    return traverseObjectParts(shape, work, unit, info, owner, castConvexGeometry) != 0;
}

bool castConvexGeometry(void* caller, TraverseWork& work, ScrHitLocation& hit,
                        const JxGeometry& shape, void*, const ScrGeometryUnit&, uint32_t) {
    if (!work.info) return false;
    ScrConvexCast& c = *static_cast<ScrConvexCast*>(work.info);
    if (!c.currentShape) return false;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    // Copied afresh for each entry, overwriting this thread's previous shape of the same kind in
    // set 5.
    JxGeometry* s = getScratchShape(caller, *c.currentShape, 5, *c.currentPosition);
    if (!s) return false;
    const JxVector3& m = *c.currentMotion;
    const float lengthSq = vecDot(m, m);
    float f = 0.0f;
    // A near-zero motion has no usable direction and would make the division below blow up, so it
    // takes the overlap test and keeps fraction 0.
    if (lengthSq < kJxEpsilon) {
        if (!s->getContact(shape, &contact)) return false;
    } else {
        if (!s->sweep(shape, m, &contact)) return false;
        // Turns distance into a share of the motion: travel 3.5 over a motion of length 10 gives
        // 0.35.
        f = contact.travel / std::sqrt(lengthSq);
    }
    if (!isNearerHit(c.bestSeparation, c.bestFraction, contact.separation, f)) return false;
    // The bias makes an equally deep static contact replace the kept one: -0.7 is stored as
    // -0.699, so another -0.7 counts as deeper. An exact 0 stays 0, so a second exact touch does
    // not replace it.
    const float biased = contact.separation == 0.0f ? 0.0f : contact.separation + 0.001f;
    c.kept = contact;
    c.kept.hit = 1;
    c.positionAtHit =
        JxVector3{c.currentPosition->x, c.currentPosition->y, c.currentPosition->z, 0.0f};
    c.motionAtHit = JxVector3{m.x, m.y, m.z, 0.0f};
    c.meshHit = true;
    // Copied by value because the walk's record ends with the walk. A hit without a unit keeps its
    // unitView, so that view must outlive the result.
    c.hit = hit;
    // The kept hit outlives the walk's view of the unit: it names the unit itself.
    if (c.hit.unit) c.hit.unitView = nullptr;
    c.hitFound = true;
    c.bestFraction = f;
    c.bestSeparation = biased;
    const JxVector3& p = contact.point;
    const JxVector3& n = contact.normal;
    c.hitPoint = JxVector3{p.x, p.y, p.z, 0.0f};
    c.reversed = JxVector3{-n.x, -n.y, -n.z, 0.0f};
    // The plane uses the flipped normal, so d is +n·p. With n (0,0,1) and p (0,0,4) it is
    // (0,0,-1,4), and -4 + 4 = 0 at the contact point.
    c.plane = JxPlane{-n.x, -n.y, -n.z, n.x * p.x + n.y * p.y + n.z * p.z};
    // Must follow the copy into kept, which still held the unbiased value; now it equals
    // bestSeparation.
    c.kept.separation = biased;
    return true;
}

JxGeometry* getScratchShape(void*, const JxGeometry& shape, uint32_t set, const JxVector3& offset) {
    if (set >= kScrScratchSets) return nullptr;
    int32_t slot = getCollisionThreadSlot();
    // Any slot outside the range maps to kCollisionSlotOther, keeping the index within the arrays.
    if (slot < 0 || slot >= kCollisionSlotCount) slot = kCollisionSlotOther;
    const uint32_t at = set * kCollisionSlotCount + uint32_t(slot);
    UcScratch& store = ucScratch();
    switch (shape.getType()) {
        case kJxGeomLineSegment: {
            JxGeomLineSegment& s = store.segment[at];
            // Copy first, then move: the copy discards the offset left by the previous use, so
            // offsets never add up.
            s.copyFrom(shape);
            s.mLineSegment.p0 = ucMoved(s.mLineSegment.p0, offset);
            s.mLineSegment.p1 = ucMoved(s.mLineSegment.p1, offset);
            return &s;
        }
        case kJxGeomSphere: {
            JxGeomSphere& s = store.sphere[at];
            s.copyFrom(shape);
            s.mSphere.x += offset.x;
            s.mSphere.y += offset.y;
            s.mSphere.z += offset.z;
            return &s;
        }
        case kJxGeomCapsule: {
            JxGeomCapsule& s = store.capsule[at];
            s.copyFrom(shape);
            s.mCapsule.p0 = ucMoved(s.mCapsule.p0, offset);
            s.mCapsule.p1 = ucMoved(s.mCapsule.p1, offset);
            return &s;
        }
        case kJxGeomAABB: {
            JxGeomAABB& s = store.box[at];
            s.copyFrom(shape);
            s.mAABB.min = ucMoved(s.mAABB.min, offset);
            s.mAABB.max = ucMoved(s.mAABB.max, offset);
            return &s;
        }
        case kJxGeomOBB: {
            JxGeomOBB& s = store.obb[at];
            s.copyFrom(shape);
            // Row 3 of the frame holds the translation; the axes and extents stay as copied.
            s.mOBB.frame.m[3][0] += offset.x;
            s.mOBB.frame.m[3][1] += offset.y;
            s.mOBB.frame.m[3][2] += offset.z;
            return &s;
        }
        case kJxGeomTriangle: {
            JxGeomTriangle& s = store.triangle[at];
            s.copyFrom(shape);
            s.mTriangle.p0 = ucMoved(s.mTriangle.p0, offset);
            s.mTriangle.p1 = ucMoved(s.mTriangle.p1, offset);
            s.mTriangle.p2 = ucMoved(s.mTriangle.p2, offset);
            return &s;
        }
        default:
            // castConvexGeometry treats this null as no hit.
            return nullptr;
    }
}

uint32_t scrUnitAttribute(const ScrHitLocation& hit) {
    // The view wins when present. Hits kept by a cast on a real unit have it cleared, so they read
    // the attribute from the unit itself, as it is at the time of the call.
    if (hit.unitView) {
        const ScrGeometryUnit& u = *hit.unitView;
        return hit.entry >= 0 && uint32_t(hit.entry) < u.count ? u.entries[hit.entry].attribute : 0u;
    }
    const uScrollCollisionGeometry* u = hit.unit;
    return u && hit.entry >= 0 && uint32_t(hit.entry) < u->getEntryCount() ? u->getEntryAttribute(uint32_t(hit.entry))
                                                                            : 0u;
}
