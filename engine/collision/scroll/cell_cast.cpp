/*
 * Walks height fields cell by cell and sweeps spheres and capsules against the cells.
 * traverseHeightFields hangs a hit record on the shared TraverseWork, and the grid walk leads
 * through ccVisitQuad to visitHeightFieldCell, which fills in the cell, applies the filters and
 * calls the current stage's tests. castSphereCell and castCapsuleCell have the form of the
 * whole-cell test: they read the cell back from the record, and ccKeep stores a hit in the
 * ScrConvexCast if it is no later than the best so far. The record must therefore be in place
 * before any cell is visited.
 */
#include "engine/collision/scroll/cell_cast.h"

#include <cmath>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/scroll/cell_sweep.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/core/jx_math.h"

namespace {

// The largest finite float, put into a fresh contact before a sweep.
constexpr float kCcFar = 3.4028235e38f;

JxVector3 ccPoint(const JxVector4& v) {
    return JxVector3{v.x, v.y, v.z, 0.0f};
}

// The quad of a hit record's cell with its two triangles and four corners.
struct CcCell {
    // Points into the resource rather than holding a copy, so a CcCell must not outlive its field.
    const rCollisionHeightField::Quad* quad = nullptr;
    JxVector4 t0[3] = {};
    JxVector4 t1[3] = {};
    JxVector4 a = {}, b = {}, c = {}, d = {};
};

// Fails for a missing field, a cell without an entry, or a cell whose triangles cannot be fetched.
// In the last case quad is already set, so the result must be checked before out is used.
bool ccCell(const rCollisionHeightField* res, int32_t x, int32_t z, CcCell& out) {
    if (!res) return false;
    const uint32_t n = res->getGridCellItem(x, z);
    out.quad = res->getEntry(n);
    if (!out.quad) return false;
    return res->getCellTriangles(out.t0, out.t1, &out.a, &out.b, &out.c, &out.d, n);
}

// A cell triangle without an attribute record answers with sCollision::kAttributeBits instead of
// failing, so filters can match on the word directly.
uint32_t ccAttributeWord(const rCollisionHeightField& res, int32_t x, int32_t z, uint32_t t) {
    const rCollision::Attribute* a = res.getCellAttribute(x, z, t);
    return a ? a->word : sCollision::kAttributeBits;
}

// The walk over one field's grid: each quad once, when the walk's box meets the quad's box.
struct CcWalk {
    TraverseWork* work;
    // Changed for each field, while bounds is computed once and serves them all.
    const rCollisionHeightField* res;
    JxAABB bounds;
};

// Boxes that merely touch count as meeting: only a strict gap on some axis rejects the quad. An
// unordered (NaN) bound fails every comparison and so keeps it.
bool ccQuadMeets(const rCollisionHeightField::Quad& q, const JxAABB& b) {
    const float* lo = q.mItem.boxMin;
    const float* hi = q.mItem.boxMax;
    return !(lo[0] > b.max.x || hi[0] < b.min.x || lo[1] > b.max.y || hi[1] < b.min.y ||
             lo[2] > b.max.z || hi[2] < b.min.z);
}

// Rejects by box before the cell's attributes and filters are looked at. The returned bits are
// gathered by the grid walk.
int32_t ccVisitQuad(void* user, uint32_t x, uint32_t z, uint32_t quad, void*,
                    const GridStampInfo*) {
    CcWalk& w = *static_cast<CcWalk*>(user);
    const rCollisionHeightField::Quad* q = w.res->getEntry(quad);
    if (!q || !ccQuadMeets(*q, w.bounds)) return 0;
    return int32_t(visitHeightFieldCell(int32_t(x), int32_t(z), *w.work));
}

// An explicit list in the work takes precedence over the global system. Null means out of range,
// an empty list place, no system, or a registered field of another type, so callers have to test
// for it.
const ScrHeightField* ccFieldOf(const TraverseWork& work, uint32_t n) {
    if (work.heightFields)
        return n < work.heightFields->count ? work.heightFields->fields[n] : nullptr;
    const sCollision* system = sCollision::getInstance();
    return system ? dynamic_cast<const ScrHeightField*>(system->getHeightField(int32_t(n)))
                  : nullptr;
}

// Must choose its source exactly as ccFieldOf does, or indices below this count would refer to a
// different set of fields.
uint32_t ccFieldCount(const TraverseWork& work) {
    if (work.heightFields) return work.heightFields->count;
    const sCollision* system = sCollision::getInstance();
    return system ? system->getHeightFieldCount() : 0u;
}

// With ignoreKind 4 the ignore pointer may name the field object, its entry or its resource.
// Naming the resource excludes every field that shares it.
bool ccExcluded(const ScrTraverseFilter& param, const ScrHeightField& field) {
    return param.ignoreKind == 4 && param.ignore &&
           (param.ignore == &field || param.ignore == field.getEntry() ||
            param.ignore == field.getResource());
}

}  // namespace

// [SECTION] The field entry

void ScrHeightField::getCellTriangle(int32_t x, int32_t z, int32_t t, JxVector3 corners[3]) const {
    // The sign test comes before the cast because -1, the record's mark for no triangle, would
    // become 4294967295. On failure all corners are zeroed, so the caller gets a degenerate
    // triangle and never leftovers.
    JxVector4 v[3] = {};
    const rCollisionHeightField* res = getResource();
    if (!res || t < 0 || !res->getCellTriangle(v, res->getGridCellItem(x, z), uint32_t(t)))
        for (JxVector4& c : v) c = JxVector4{0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) corners[k] = ccPoint(v[k]);
}

// A zero vector means there is no normal, so callers must not assume unit length.
JxVector3 ScrHeightField::getCellNormal(int32_t x, int32_t z, int32_t t) const {
    const rCollisionHeightField* res = getResource();
    const float* n = res && t >= 0 ? res->getCellNormal(x, z, uint32_t(t)) : nullptr;
    return n ? JxVector3{n[0], n[1], n[2], 0.0f} : JxVector3{0, 0, 0, 0};
}

uint32_t ScrHeightField::getCellAttribute(int32_t x, int32_t z, int32_t t) const {
    const rCollisionHeightField* res = getResource();
    return res && t >= 0 ? ccAttributeWord(*res, x, z, uint32_t(t)) : sCollision::kAttributeBits;
}

// [SECTION] Hit-record answers

JxTriangle scrCellTriangle(const ScrHitLocation& hit) {
    // The record must have its field set. Anything not above zero selects triangle 0, including
    // the -1 of a record that names only the cell.
    JxVector4 v[3] = {};
    const uint32_t t = hit.cellTriangle > 0 ? 1u : 0u;
    if (!hit.field->getCellTriangle(v, hit.field->getGridCellItem(hit.cellX, hit.cellZ), t))
        for (JxVector4& c : v) c = JxVector4{0, 0, 0, 0};
    return JxTriangle{ccPoint(v[0]), ccPoint(v[1]), ccPoint(v[2])};
}

JxVector3 scrCellNormal(const ScrHitLocation& hit) {
    const float* n = hit.field->getCellNormal(hit.cellX, hit.cellZ, hit.cellTriangle > 0 ? 1u : 0u);
    return n ? JxVector3{n[0], n[1], n[2], 0.0f} : JxVector3{0, 0, 0, 0};
}

uint32_t scrCellAttribute(const ScrHitLocation& hit) {
    return ccAttributeWord(*hit.field, hit.cellX, hit.cellZ, hit.cellTriangle > 0 ? 1u : 0u);
}

// [SECTION] The walk

uint32_t traverseHeightFields(const JxGeometry* shape, TraverseWork& work) {
    // Returns the OR of all visits over all fields; 0 also covers a missing shape or filter and an
    // empty field list.
    if (!shape || !work.param) return 0;
    const uint32_t count = ccFieldCount(work);
    if (!count) return 0;
    CcWalk walk{&work, nullptr, {}};
    shape->getAABB(&walk.bounds);
    ScrHitLocation hit;
    // The caller's record is put back at the end, so a walk started from inside another one leaves
    // the outer record intact.
    ScrHitLocation* before = work.hit;
    uint32_t result = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const ScrHeightField* field = ccFieldOf(work, n);
        if (!field || !field->isActive() || !field->getResource() ||
            !field->getResource()->getGrid())
            continue;
        if (ccExcluded(*work.param, *field)) continue;
        // Reset for each field so that no cell or triangle of the previous field carries over.
        hit = ScrHitLocation{};
        hit.field = field->getResource();
        hit.fieldIndex = int32_t(n);
        work.hit = &hit;
        walk.res = hit.field;
        result |= uint32_t(walk.res->traverse(shape, &walk, ccVisitQuad, nullptr, -1));
    }
    // The record lived on this stack.
    work.hit = before;
    return result;
}

// Visits one known cell without a grid walk, limited to the triangles in the mask: bit 0 for
// triangle 0, bit 1 for triangle 1. It repeats the active, exclusion and box checks the full walk
// makes, using work.bounds, which must already hold the query's box.
uint32_t visitHeightFieldTriangles(int32_t field, int32_t x, int32_t z, uint32_t triangles,
                                   TraverseWork& work) {
    // Higher bits are dropped first, so a mask of 4 becomes 0 and ends the call, while 6 becomes
    // 2.
    triangles &= 3u;
    // The sign is tested before the unsigned comparison.
    if (!work.param || !triangles || field < 0 || uint32_t(field) >= ccFieldCount(work)) return 0;
    const ScrHeightField* f = ccFieldOf(work, uint32_t(field));
    if (!f || !f->isActive() || ccExcluded(*work.param, *f)) return 0;
    const rCollisionHeightField* res = f->getResource();
    const cGridCollision* grid = res ? res->getGrid() : nullptr;
    if (!grid || x < 0 || z < 0 || x >= int32_t(grid->getWidth()) ||
        z >= int32_t(grid->getHeight()))
        return 0;
    const rCollisionHeightField::Quad* q = res->getEntry(res->getGridCellItem(x, z));
    if (!q || !ccQuadMeets(*q, work.bounds)) return 0;
    ScrHitLocation hit;
    hit.field = res;
    hit.fieldIndex = field;
    ScrHitLocation* before = work.hit;
    work.hit = &hit;
    const uint32_t result = visitHeightFieldCell(x, z, work, triangles);
    // The record lived on this stack.
    work.hit = before;
    return result;
}

// Expects work.hit to name the field and fills in the cell itself. The result is the OR of what
// the stage's tests return.
uint32_t visitHeightFieldCell(int32_t x, int32_t z, TraverseWork& work, uint32_t triangles) {
    if (!work.hit || !work.hit->field || !work.param) return 0;
    ScrHitLocation& h = *work.hit;
    const rCollisionHeightField& res = *h.field;
    const ScrTraverseFilter& param = *work.param;
    const TraverseStage& stage = work.stages[work.stage];
    h.cellX = x;
    h.cellZ = z;
    // -1 stands for the cell as a whole, and that is what beginStatic and the cell-level filter
    // see.
    h.cellTriangle = -1;
    // Runs before the quad is looked up, so it is called even when the cell then yields nothing.
    if (stage.beginStatic) stage.beginStatic(work.owner, nullptr, h, work.info);
    const rCollisionHeightField::Quad* q = res.getEntry(res.getGridCellItem(x, z));
    if (!q) return 0;
    // Leaves the triangle number in the record, unlike passes, which puts -1 back.
    const auto offer = [&](int32_t t) -> uint32_t {
        h.cellTriangle = t;
        return stage.triangleTest ? stage.triangleTest(work.owner, h, work.info) : 0u;
    };
    // The filter reads the triangle from the record, so it is set for the call and then cleared; a
    // whole-cell test that follows must not see a single triangle selected.
    const auto passes = [&](int32_t t) {
        h.cellTriangle = t;
        const bool ok = param.passHitFilter(h);
        h.cellTriangle = -1;
        return ok;
    };
    // Without both an object and a filter, asking per triangle can be skipped and the quad goes
    // straight to the whole-cell test.
    const bool filtered = param.filterObject && param.filter;
    uint32_t result = 0;
    // A planar cell with both triangles present shares its first attribute record.
    if (q->mPlanar && q->mUse0 && q->mUse1) {
        // Triangle 0's word decides for both triangles here; the loop further down does not check
        // attributes again.
        if (!param.matchAttribute(ccAttributeWord(res, x, z, 0))) return 0;
        if (!param.passHitFilter(h)) return 0;
        // The whole-cell test covers both triangles at once, so it is used only when the caller's
        // mask asks for both.
        if (stage.cellQuadTest && (triangles & 3u) == 3u) {
            if (!filtered) return stage.cellQuadTest(work.owner, work, work.info);
            // If the filter turns down one triangle, the quad can no longer be tested as a whole.
            // With only triangle 1 passing, the mask is 2 and just that one is offered.
            const uint32_t mask = (passes(0) ? 1u : 0u) | (passes(1) ? 2u : 0u);
            if (mask == 3u) return stage.cellQuadTest(work.owner, work, work.info);
            if (mask & 1u) result |= offer(0);
            if (mask & 2u) result |= offer(1);
            return result;
        }
        for (int32_t t = 0; t < 2; ++t)
            if ((triangles >> t & 1u) && passes(t)) result |= offer(t);
        return result;
    }
    // Here the triangles are independent: each needs its own presence flag, attribute match and
    // filter pass.
    const uint8_t present[2] = {q->mUse0, q->mUse1};
    for (int32_t t = 0; t < 2; ++t) {
        if (!(triangles >> t & 1u) || !present[t] ||
            !param.matchAttribute(ccAttributeWord(res, x, z, uint32_t(t))) || !passes(t))
            continue;
        result |= offer(t);
    }
    return result;
}

// [SECTION] The cell tests of the casts

namespace {

// A kept cell hit: the info's kept hit becomes this one (best separation unchanged).
uint32_t ccKeep(ScrConvexCast& c, ScrHitLocation& h, const CcCell& cell, const JxContact& contact,
                const JxPlane& plane, int edgeCode, float fraction) {
    const JxVector3 p = JxVector3{contact.point.x, contact.point.y, contact.point.z, 0.0f};
    // Only the first triangle is tested: a contact point with a zero outcode lies within it, and
    // any other is credited to triangle 1.
    h.cellTriangle =
        triangleOutcode(ccPoint(cell.t0[0]), ccPoint(cell.t0[1]), ccPoint(cell.t0[2]), p) != 0 ? 1
                                                                                               : 0;
    c.kept = contact;
    c.kept.hit = 1;
    c.hitPoint = p;
    c.reversed = JxVector3{-contact.normal.x, -contact.normal.y, -contact.normal.z, 0.0f};
    c.plane = plane;
    // Copied after cellTriangle is set, because the record itself lives on the walk's stack and
    // ends with it.
    c.hit = h;
    // Tightens the limit that the following cells are compared with.
    c.bestFraction = fraction;
    c.edgeHit = edgeCode != 0;
    c.hitFound = true;
    c.positionAtHit = JxVector3{c.objectPosition.x, c.objectPosition.y, c.objectPosition.z, 0.0f};
    c.motionAtHit = JxVector3{c.objectMotion.x, c.objectMotion.y, c.objectMotion.z, 0.0f};
    return 1;
}

// The fraction of a cell contact; false for a contact that a motion too short to divide by
// claims to reach only after travelling (such a motion is not a direction to sweep along).
bool ccFraction(const JxContact& contact, const JxVector3& motion, float* fraction) {
    // Turns travelled distance into a share of the motion: travel 2 along (3, 0, 4), whose length
    // is 5, gives 0.4. Zero travel means contact at the start and gives 0 for any motion, even
    // none, so it is settled before the division.
    const float lengthSq = vecDot(motion, motion);
    if (contact.travel == 0.0f) {
        *fraction = 0.0f;
        return true;
    }
    if (lengthSq < kJxEpsilon) return false;
    *fraction = contact.travel / std::sqrt(lengthSq);
    return true;
}

// Takes the height from corner a alone, which holds only for a flat quad, whose corners share one
// height.
ScrRectXZ ccRect(const CcCell& cell) {
    return ScrRectXZ{{cell.a.x, cell.a.z},
                     {cell.b.x, cell.b.z},
                     {cell.c.x, cell.c.z},
                     {cell.d.x, cell.d.z},
                     cell.a.y};
}

// Uses the first triangle's normal for all four corners, so the quad has to be planar.
QuadPatch ccPatch(const CcCell& cell) {
    QuadPatch p;
    const float* n = cell.quad->mNormal0;
    p.set(ccPoint(cell.a), ccPoint(cell.b), ccPoint(cell.c), ccPoint(cell.d),
          JxVector3{n[0], n[1], n[2], 0.0f});
    return p;
}

}  // namespace

// Returns 1 when this cell becomes the kept hit, otherwise 0. The info must be a ScrConvexCast
// whose current shape is a sphere, since both casts are unchecked.
uint32_t castSphereCell(void*, TraverseWork& work, void* info) {
    if (!work.hit || !work.hit->field) return 0;
    ScrConvexCast& c = *static_cast<ScrConvexCast*>(info);
    ScrHitLocation& h = *work.hit;
    CcCell cell;
    if (!ccCell(h.field, h.cellX, h.cellZ, cell)) return 0;
    const JxSphere& s = static_cast<const JxGeomSphere&>(*c.currentShape).mSphere;
    const JxVector3& p = *c.currentPosition;
    // The shape's centre is relative to the object, so the current position is added before the
    // sweep.
    const JxSphere sphere{s.x + p.x, s.y + p.y, s.z + p.z, s.r};
    const JxVector3& m = *c.currentMotion;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCcFar, 0.0f, 0);
    int edge = 0;
    JxPlane plane{};
    if (cell.quad->mFlat) {
        if (!sweepSphereFlatRect(sphere, ccRect(cell), m, contact, &edge, true)) return 0;
        // The plane y = a.y in normal-and-distance form: a height of 3 gives (0, 1, 0, -3).
        plane = JxPlane{0.0f, 1.0f, 0.0f, -cell.a.y};
    } else if (cell.quad->mPlanar) {
        const QuadPatch patch = ccPatch(cell);
        // A motion this short gives no direction to sweep along, so the sphere is tested where it
        // stands.
        const bool hitCell = vecDot(m, m) < kJxEpsilon
                                 ? contactSphereQuadPatch(sphere, patch, contact, &edge)
                                 : sweepSphereQuadPatch(sphere, patch, m, contact, &edge, true);
        if (!hitCell) return 0;
        plane = JxPlane{patch.normal.x, patch.normal.y, patch.normal.z, patch.d};
    } else {
        return 0;
    }
    float f = 0.0f;
    // An equal fraction is accepted, so the later of two tied cells wins: with a best of 0.4, 0.4
    // replaces it and 0.5 does not.
    if (!ccFraction(contact, m, &f) || f > c.bestFraction) return 0;
    return ccKeep(c, h, cell, contact, plane, edge, f);
}

// Follows the same steps as castSphereCell, with the same demands on the record and the info, but
// expects a capsule as the current shape.
uint32_t castCapsuleCell(void*, TraverseWork& work, void* info) {
    if (!work.hit || !work.hit->field) return 0;
    ScrConvexCast& c = *static_cast<ScrConvexCast*>(info);
    ScrHitLocation& h = *work.hit;
    CcCell cell;
    if (!ccCell(h.field, h.cellX, h.cellZ, cell)) return 0;
    const JxCapsule& shape = static_cast<const JxGeomCapsule&>(*c.currentShape).mCapsule;
    const JxVector3& p = *c.currentPosition;
    // Copying the shape first carries over its other members, such as the radius; only the two end
    // points are moved to the current position.
    JxCapsule capsule = shape;
    capsule.p0 = vecAdd(shape.p0, p);
    capsule.p1 = vecAdd(shape.p1, p);
    const JxVector3& m = *c.currentMotion;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, kCcFar, 0.0f, 0);
    int edge = 0;
    JxPlane plane{};
    if (cell.quad->mFlat) {
        if (!sweepCapsuleFlatRect(capsule, ccRect(cell), m, contact, &edge, true)) return 0;
        plane = JxPlane{0.0f, 1.0f, 0.0f, -cell.a.y};
    } else if (cell.quad->mPlanar) {
        const QuadPatch patch = ccPatch(cell);
        // There is no separate standing test here, so the sweep is called even for a tiny motion.
        // ccFraction then lets through only a contact with zero travel.
        if (!sweepCapsuleQuadPatch(capsule, patch, m, contact, &edge, true)) return 0;
        plane = JxPlane{patch.normal.x, patch.normal.y, patch.normal.z, patch.d};
    } else {
        return 0;
    }
    float f = 0.0f;
    if (!ccFraction(contact, m, &f) || f > c.bestFraction) return 0;
    return ccKeep(c, h, cell, contact, plane, edge, f);
}
