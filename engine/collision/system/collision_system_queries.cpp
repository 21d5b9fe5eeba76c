// The collision system's static queries: hit gathering into result buffers, the sphere,
// capsule and box casts and the segment checks, all on the one static-collision traversal over
// the world the system mirrors from its static objects.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/position_adjust.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/jx_math.h"

// One traversal object per slot, in slot order; empty slots stay inactive.
struct sCollision::StaticWorldMirror {
    std::vector<ScrStaticObject> objects;
    std::vector<const ScrStaticObject*> pointers;
    std::vector<std::vector<uint8_t>> partEnabled;
    ScrStaticWorld world;
};

namespace {

bool scqAttributeMatch(const void*, uint32_t word, uint32_t mask) {
    const sCollision* s = sCollision::getInstance();
    if (!s) return (word & mask & 0x3fffffffu) != 0;
    return s->isAttributeMatch(mask, &word);
}

uint32_t scqClassify(const void*, uint32_t word, const JxVector3& normal) {
    const sCollision* s = sCollision::getInstance();
    return s ? s->classifySurface(0, normal, word) : 0u;
}

JxVector3 scqPoint(const JxMatrix44& m, const JxVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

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
    sCollision* system;
    const JxGeometry* shape;
    sCollision::cResultBuffer* buffer;
    bool haveLast = false;
    int32_t lastSlot = -1, lastPart = -1, lastPrim = -1;
};

uint32_t scqCollectTriangle(void* owner, ScrHitLocation& hit, void*) {
    ScqGather& g = *static_cast<ScqGather*>(owner);
    if (g.buffer->mOverflow) return 0;
    JxGeomTriangle tri;
    tri.mTriangle = scqWorldTriangle(hit);
    if (!g.shape->isHitTriangle(tri.mTriangle)) return 0;
    sCollision::SbcInfo record;
    g.system->fillHitRecord(hit, &record);
    // The same item of the same part found twice in a row is stored once.
    if (g.haveLast && record.mDataSbcIndex == g.lastSlot && record.mPartIndex == g.lastPart &&
        record.mPrimIndex == g.lastPrim)
        return 0;
    if (!g.buffer->append(record)) return 0;
    g.haveLast = true;
    g.lastSlot = record.mDataSbcIndex;
    g.lastPart = record.mPartIndex;
    g.lastPrim = record.mPrimIndex;
    return 1;
}

// The caller's output of a cast or a segment check: the hit record, the contact point and
// normal, the plane, the hit value, the attribute and the world corners.
void scqFillOutput(sCollision::TriangleInfo* out, const sCollision::SbcInfo& record, const JxVector3& point,
                   const JxVector3& normal, const JxPlane& plane, float value, uint32_t attribute,
                   const ScrHitLocation& hit) {
    out->assign(record);
    out->position = point;
    out->position2 = point;
    out->normal = normal;
    out->extra = {plane.x, plane.y, plane.z, plane.d};
    out->t = value;
    out->attr = attribute;
    out->kind = 0;
    out->skip = 0;
    const JxTriangle t = scqWorldTriangle(hit);
    out->corners[0] = t.p0;
    out->corners[1] = t.p1;
    out->corners[2] = t.p2;
}

// The class of a cast's hit: attribute masks first, else the slope class of mode 0.
uint32_t scqHitClass(const sCollision& s, uint32_t attribute, const JxVector3& n) {
    const uint32_t forced = s.classifyAttribute(attribute);
    return forced ? forced : s.classifySlope(0, n.y);
}

// The candidate walk: only the triangles the buffer's entries name, each offered to the
// stage with its object's placement.
struct ScqCandidates {
    const sCollision* system;
    const sCollision::cResultBuffer* buffer;
};
thread_local const ScqCandidates* tScqCandidates = nullptr;

}  // namespace

uint32_t sCollision::traverseStatic(const JxGeometry* shape, TraverseWork& work) { return traverseAll(shape, work); }

uint32_t sCollision::traverseCandidates(const JxGeometry* shape, TraverseWork& work) {
    const ScqCandidates* c = tScqCandidates;
    if (!c || !c->buffer || c->buffer->mOverflow) return traverseAll(shape, work);
    const TraverseStage& stage = work.stages[work.stage];
    const ScrTraverseFilter& param = *work.param;
    const ScrStaticWorld* world = c->system->getStaticWorld();
    uint32_t result = 0;
    for (uint32_t i = 0; i < c->buffer->mCount; ++i) {
        const sCollision::SbcInfoEntry* e = c->buffer->getEntry(i);
        if (!world || e->mSbcIndex < 0 || uint32_t(e->mSbcIndex) >= world->count) continue;
        const ScrStaticObject& o = *world->objects[e->mSbcIndex];
        if (!o.active || !o.resource || uint32_t(e->mPartIndex) >= o.resource->getPartCount()) continue;
        ScrHitLocation hit;
        hit.resource = o.resource;
        hit.object = &o;
        hit.moving = o.moving;
        hit.matrix = o.moving ? &o.matrix : nullptr;
        hit.inverse = o.moving ? &o.inverse : nullptr;
        hit.part = e->mPartIndex;
        hit.entry = e->mPrimIndex;
        hit.triangle = int32_t(scrTriangleIndex(*o.resource, uint32_t(e->mPartIndex), uint32_t(e->mTriangleIndex)));
        if (uint32_t(hit.triangle) >= o.resource->getTriangleCount()) continue;
        if (!param.matchAttribute(hit.getAttribute()) || !param.passHitFilter(hit)) continue;
        if (o.moving) {
            if (stage.beginMoving) stage.beginMoving(work.owner, nullptr, hit, work.info);
        } else if (stage.beginStatic) {
            stage.beginStatic(work.owner, nullptr, hit, work.info);
        }
        if (stage.triangleTest) result |= stage.triangleTest(work.owner, hit, work.info);
    }
    return result;
}

namespace {

// The object walk: the world of one object.
thread_local int32_t tScqObject = -1;

}  // namespace

uint32_t sCollision::traverseInObject(const JxGeometry* shape, TraverseWork& work) {
    if (tScqObject < 0 || !work.world || uint32_t(tScqObject) >= work.world->count) return traverseAll(shape, work);
    const ScrStaticObject* one = work.world->objects[tScqObject];
    ScrStaticWorld single{&one, 1};
    const ScrStaticWorld* all = work.world;
    work.world = &single;
    const uint32_t result = traverseAll(shape, work);
    work.world = all;
    return result;
}

// [SECTION] Walks the position adjustment shares

void colCastToWorld(ScrConvexCast* info) {
    if (!info->hit.moving || !info->hit.matrix) return;
    const JxMatrix44& m = *info->hit.matrix;
    const JxVector3 r = info->reversed;
    JxVector3 n = {r.x * m.m[0][0] + r.y * m.m[1][0] + r.z * m.m[2][0], r.x * m.m[0][1] + r.y * m.m[1][1] + r.z * m.m[2][1],
                   r.x * m.m[0][2] + r.y * m.m[1][2] + r.z * m.m[2][2], 0.0f};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len >= 1.1920929e-7f) n = {n.x / len, n.y / len, n.z / len, 0.0f};
    info->reversed = n;
    info->hitPoint = scqPoint(m, info->hitPoint);
    const JxVector3 pn = {info->plane.x, info->plane.y, info->plane.z, 0.0f};
    JxVector3 wn = {pn.x * m.m[0][0] + pn.y * m.m[1][0] + pn.z * m.m[2][0], pn.x * m.m[0][1] + pn.y * m.m[1][1] + pn.z * m.m[2][1],
                    pn.x * m.m[0][2] + pn.y * m.m[1][2] + pn.z * m.m[2][2], 0.0f};
    info->plane = {wn.x, wn.y, wn.z, -(wn.x * info->hitPoint.x + wn.y * info->hitPoint.y + wn.z * info->hitPoint.z)};
}

uint32_t colCastConvex(sCollision& s, const JxGeometry& shape, const JxVector3& start, const JxVector3& motion,
                       const sCollision::Param& param, const sCollision::cResultBuffer* candidates, ScrConvexCast* info) {
    if (!s.getStaticWorld()) s.refreshStaticWorld();
    ScrTraverseFilter filter;
    s.fillTraverseFilter(param, &filter);
    TraverseWork work;
    work.param = &filter;
    work.world = s.getStaticWorld();
    const ScqCandidates c{&s, candidates};
    const ScqCandidates* before = tScqCandidates;
    tScqCandidates = candidates ? &c : nullptr;
    const uint32_t found = castConvex(shape, start, motion, work, *info, false,
                                      candidates ? &sCollision::traverseCandidates : &sCollision::traverseStatic);
    tScqCandidates = before;
    if (!found || !info->hitFound) return 0;
    colCastToWorld(info);
    return 1;
}

// [SECTION] The mirrored world

void sCollision::refreshStaticWorld() {
    if (!mpWorldMirror) mpWorldMirror = new StaticWorldMirror();
    StaticWorldMirror& m = *mpWorldMirror;
    const uint32_t count = getSbcCount();
    m.objects.assign(count, ScrStaticObject{});
    m.partEnabled.resize(count);
    m.pointers.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        ScrStaticObject& o = m.objects[i];
        m.pointers[i] = &o;
        const Sbc* sbc = getSbc(int32_t(i));
        if (!sbc || !sbc->mpStaticData) {
            o.active = false;
            continue;
        }
        o.resource = sbc->mpStaticData;
        o.active = sbc->mActive != 0;
        o.typeBits = sbc->mFilter.mScrType;
        o.groupBits = sbc->mFilter.mScrGroup;
        o.groupNumber = sbc->mFilter.mScrGroupIndex;
        o.owner = sbc->mpOwner;
        o.moving = sbc->mMoveMatrix.mHasMatrix != 0;
        o.kind = sbc->mMoveMatrix.mStill == 0;
        if (o.moving) {
            o.matrix = *sbc->mMoveMatrix.mpMatrix[0];
            o.inverse = *sbc->mMoveMatrix.mpInverse[0];
        }
        std::vector<uint8_t>& enabled = m.partEnabled[i];
        enabled.resize(sbc->mPartsCount);
        for (uint32_t p = 0; p < sbc->mPartsCount; ++p) enabled[p] = sbc->mpParts[p].mActive;
        o.partEnabled = enabled.empty() ? nullptr : enabled.data();
    }
    m.world.objects = m.pointers.data();
    m.world.count = count;
}

void sCollision::deleteWorldMirror() {
    delete mpWorldMirror;
    mpWorldMirror = nullptr;
}

const ScrStaticWorld* sCollision::getStaticWorld() const { return mpWorldMirror ? &mpWorldMirror->world : nullptr; }

void sCollision::fillTraverseFilter(const Param& p, ScrTraverseFilter* f) const {
    f->typeMask = p.mTypeMask;
    f->groupMask = p.mGroupMask;
    f->attributeMask = p.mAttributeMask;
    f->kindFlags = p.mKindFlags;
    f->ignoreOwner = p.mpIgnoreOwner;
    f->ignoreKind = 0;
    f->ignore = nullptr;
    f->ignorePart = -1;
    if (p.mIgnoreKind == Param::kIgnoreStaticObject && p.mpIgnore && mpWorldMirror) {
        const Sbc* ignored = static_cast<const Sbc*>(p.mpIgnore);
        if (ignored->mHandle < mpWorldMirror->objects.size()) {
            f->ignoreKind = 1;
            f->ignore = &mpWorldMirror->objects[ignored->mHandle];
            if (p.mpIgnore2) f->ignorePart = int32_t(static_cast<const Sbc::Parts*>(p.mpIgnore2)->mPartIndex);
        }
    }
    f->attributeMatch = &scqAttributeMatch;
    f->classify = &scqClassify;
    f->rejectBehind = p.mFlgRejectBehind != 0;
}

void sCollision::fillHitRecord(const ScrHitLocation& hit, SbcInfo* out) const {
    out->clear();
    if (hit.field) {
        // A height-field cell: the field's index, the cell and the triangle met.
        out->setHeightFieldTriangle(hit.fieldIndex, hit.cellTriangle > 0 ? 1 : 0, hit.cellX, hit.cellZ);
        return;
    }
    if (!hit.resource || !mpWorldMirror || hit.part < 0 || hit.triangle < 0) return;
    const auto* o = static_cast<const ScrStaticObject*>(hit.object);
    const int32_t slot = int32_t(o - mpWorldMirror->objects.data());
    const Sbc* sbc = getSbc(slot);
    if (!sbc) return;
    const rCollision& res = *hit.resource;
    const rCollision::Part& part = res.getParts()[hit.part];
    out->mSbcIndex = out->mDataSbcIndex = slot;
    out->mPartIndex = hit.part;
    out->mPrimIndex = hit.entry;
    out->mTriangleIndex = hit.triangle - int32_t(part.firstTriangle);
    out->mpPartData = &part;
    out->mpTriangle = &res.getTriangles()[hit.triangle];
    out->mpVertices = res.getVertices() + part.firstVertex;
    const uint16_t a = out->mpTriangle->attribute;
    out->mpAttribute = a < res.getAttributeCount() ? &res.getAttributes()[a] : nullptr;
    if (sbc->mMoveMatrix.mHasMatrix)
        out->takeMoveMatrix(sbc->mMoveMatrix, 0, 2);
    else
        out->takeIdentity();
}

// [SECTION] Gathering

uint32_t sCollision::findHits(const JxGeometry& shape, cResultBuffer* buffer, const Param& param) {
    const uint32_t type = shape.getType();
    if (type != kJxGeomLineSegment && type != kJxGeomSphere && type != kJxGeomCapsule && type != kJxGeomAABB &&
        type != kJxGeomOBB)
        return 0;
    if (buffer->mpRun) releaseResultBuffer(buffer);
    buffer->mpRun = nullptr;
    buffer->mCount = 0;
    buffer->mOverflow = 0;
    if (!mpWorldMirror) refreshStaticWorld();
    ScrTraverseFilter filter;
    fillTraverseFilter(param, &filter);
    ScqGather gather{this, &shape, buffer};
    TraverseWork work;
    work.owner = &gather;
    work.stages[0].triangleTest = &scqCollectTriangle;
    work.param = &filter;
    work.world = getStaticWorld();
    JxAABB box;
    shape.getAABB(&box);
    findHitsAABB(box, work);
    return buffer->mCount;
}

// [SECTION] Casts

namespace {

uint32_t scqCast(sCollision& s, JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                 sCollision::TriangleInfo* out, const sCollision::Param& param,
                 const sCollision::cResultBuffer* candidates) {
    const JxVector3 motion = {target->x - start.x, target->y - start.y, target->z - start.z, 0.0f};
    ScrTraverseFilter filter;
    s.fillTraverseFilter(param, &filter);
    TraverseWork work;
    work.param = &filter;
    work.world = s.getStaticWorld();
    ScrConvexCast info;
    const ScqCandidates c{&s, candidates};
    const ScqCandidates* before = tScqCandidates;
    tScqCandidates = candidates ? &c : nullptr;
    const uint32_t found = castConvex(shape, start, motion, work, info, false,
                                      candidates ? &sCollision::traverseCandidates : &sCollision::traverseStatic);
    tScqCandidates = before;
    if (!found || !info.hitFound) return 0;
    sCollision::SbcInfo record;
    s.fillHitRecord(info.hit, &record);
    param.notifyHit(&info, &record);
    colCastToWorld(&info);
    const JxVector3 n = {info.reversed.x, info.reversed.y, info.reversed.z, 0.0f};
    if (info.bestFraction != 0.0f) {
        *target = {start.x + motion.x * info.bestFraction + 0.1f * n.x, start.y + motion.y * info.bestFraction + 0.1f * n.y,
                   start.z + motion.z * info.bestFraction + 0.1f * n.z, 0.0f};
    } else {
        const float k = 0.1f - info.bestSeparation;
        *target = {start.x + n.x * k, start.y + n.y * k, start.z + n.z * k, 0.0f};
    }
    const uint32_t attribute = record.getAttribute();
    const JxVector3 planeNormal = {info.plane.x, info.plane.y, info.plane.z, 0.0f};
    if (out) scqFillOutput(out, record, info.hitPoint, n, info.plane, info.bestFraction, attribute, info.hit);
    return scqHitClass(s, attribute, planeNormal);
}

}  // namespace

uint32_t sCollision::castConvexCore(JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                                    TriangleInfo* out, const Param& param, const cResultBuffer* candidates) {
    if (!mpWorldMirror) refreshStaticWorld();
    return scqCast(*this, target, start, shape, out, param, candidates);
}

uint32_t sCollision::castSphereQuery(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                     TriangleInfo* out, const Param& param) {
    return castSphereWithCandidates(target, start, sphere, nullptr, out, param);
}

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

uint32_t sCollision::castBoxQuery(JxVector3* target, const JxVector3& start, const JxAABB& box, TriangleInfo* out,
                                  const Param& param) {
    const JxGeomAABB shape(box);
    return castConvexCore(target, start, shape, out, param, nullptr);
}

uint32_t sCollision::castShape(JxVector3* target, const JxVector3& start, const JxGeometry& shape, TriangleInfo* out,
                               const Param& param) {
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

uint32_t scqSegment(sCollision& s, const JxVector3& p0, const JxVector3& p1, uint8_t mode, sCollision::TriangleInfo* out,
                    const sCollision::Param& param, ScrTraversal traversal) {
    if (!s.getStaticWorld()) s.refreshStaticWorld();
    ScrTraverseFilter filter;
    s.fillTraverseFilter(param, &filter);
    TraverseWork work;
    work.param = &filter;
    work.world = s.getStaticWorld();
    const bool twoSided = (mode & 1) != 0;
    setupCastCallbacks(nullptr, work, filter, twoSided);
    ScrSegmentResult r;
    const uint32_t found = findHitsSegment(p0, p1, twoSided, &r, work, traversal);
    if (!found) return 0;
    sCollision::SbcInfo record;
    s.fillHitRecord(r.hit, &record);
    param.notifyHit(&r, &record);
    const JxVector3 n = {r.plane.x, r.plane.y, r.plane.z, 0.0f};
    const uint32_t attribute = record.getAttribute();
    if (out) scqFillOutput(out, record, r.point, n, r.plane, r.fraction, attribute, r.hit);
    return scqHitClass(s, attribute, n);
}

}  // namespace

uint32_t sCollision::checkSegmentHit(const JxVector3& p0, const JxVector3& p1, uint8_t mode, TriangleInfo* out,
                                     const Param& param) {
    return scqSegment(*this, p0, p1, mode, out, param, &sCollision::traverseStatic);
}

uint32_t sCollision::checkSegmentHitWithCandidates(const JxVector3& p0, const JxVector3& p1,
                                                   const cResultBuffer* candidates, uint8_t mode, TriangleInfo* out,
                                                   const Param& param) {
    const ScqCandidates c{this, candidates};
    const ScqCandidates* before = tScqCandidates;
    tScqCandidates = &c;
    const uint32_t r = scqSegment(*this, p0, p1, mode, out, param, &sCollision::traverseCandidates);
    tScqCandidates = before;
    return r;
}

uint32_t sCollision::checkSegmentHitInObject(const JxVector3& p0, const JxVector3& p1, int32_t object, uint8_t mode,
                                             TriangleInfo* out, const Param& param) {
    const int32_t before = tScqObject;
    tScqObject = object;
    const uint32_t r = scqSegment(*this, p0, p1, mode, out, param, &sCollision::traverseInObject);
    tScqObject = before;
    return r;
}
