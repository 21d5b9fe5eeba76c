// Fixtures of the static-query tests and benchmarks: the triangle soup (random triangles from
// a fixed seed, written as an sbc with any structure kind), loading written bytes, placed
// objects, and the brute-force walk that offers every triangle of every object to a stage,
// without trees or grids, as the reference of the traversal.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"

namespace sq_test {

// `count` triangles with edges up to 4 about centres in [-50, 50] x [0, 20] x [-50, 50],
// in `parts` parts; `twoFaced` adds each triangle once more with the opposite winding (a
// one-sided test then meets both faces).
inline SbcWriterMesh makeSoup(uint32_t seed, int count, int parts, uint32_t partKind, bool twoFaced = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> cx(-50.0f, 50.0f), cy(0.0f, 20.0f), edge(-2.0f, 2.0f);
    SbcWriterMesh mesh;
    mesh.attributes = {1, 2, 4};
    mesh.parts.resize(size_t(parts));
    for (int i = 0; i < count; ++i) {
        const float x = cx(rng), y = cy(rng), z = cx(rng);
        // Parts are slabs along x, as a level's parts are pieces of it.
        const int slab = std::min(parts - 1, int((x + 50.0f) / 100.0f * float(parts)));
        SbcWriterPart& part = mesh.parts[size_t(slab)];
        float v[9];
        for (int k = 0; k < 3; ++k) {
            v[3 * k] = x + edge(rng);
            v[3 * k + 1] = y + edge(rng) * 0.5f;
            v[3 * k + 2] = z + edge(rng);
        }
        const auto first = uint16_t(part.vertices.size() / 3);
        part.vertices.insert(part.vertices.end(), v, v + 9);
        const auto attribute = uint16_t(i % 3);
        part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, attribute});
        if (twoFaced) part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 1)}, attribute});
    }
    mesh.partKind = partKind;
    mesh.globalKind = partKind == 2 ? 2 : 1;
    return mesh;
}

// A resource loaded from written bytes (the bytes kept beside it).
struct LoadedSbc {
    std::vector<uint8_t> bytes;
    rCollision res;
    bool ok = false;

    explicit LoadedSbc(std::vector<uint8_t> b) : bytes(std::move(b)) {
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        ok = res.load(&stream);
    }
};

// A rigid placement: a turn of `angle` about the unit axis, then the translation.
inline JxMatrix44 placement(const JxVector3& axis, float angle, const JxVector3& at) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    JxMatrix44 m{};
    // Rows are the images of the axes (row vectors, p' = p M).
    m.m[0][0] = t * x * x + c;
    m.m[0][1] = t * x * y + s * z;
    m.m[0][2] = t * x * z - s * y;
    m.m[1][0] = t * x * y - s * z;
    m.m[1][1] = t * y * y + c;
    m.m[1][2] = t * y * z + s * x;
    m.m[2][0] = t * x * z + s * y;
    m.m[2][1] = t * y * z - s * x;
    m.m[2][2] = t * z * z + c;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    m.m[3][3] = 1.0f;
    return m;
}

inline ScrStaticObject restingObject(const rCollision& res) {
    ScrStaticObject o;
    o.resource = &res;
    return o;
}

inline ScrStaticObject movingObject(const rCollision& res, const JxMatrix44& m) {
    ScrStaticObject o;
    o.resource = &res;
    o.moving = true;
    o.kind = true;
    o.matrix = m;
    o.inverse = inverse(m);
    return o;
}

// The reference walk: every admitted object, every part and entry, with the same begin calls
// and filters as the traversal but no box tests at all.
inline uint32_t bruteTraverse(const JxGeometry*, TraverseWork& work) {
    const TraverseStage& stage = work.stages[work.stage];
    const ScrTraverseFilter& param = *work.param;
    uint32_t result = 0;
    for (uint32_t i = 0; i < work.world->count; ++i) {
        const ScrStaticObject& o = *work.world->objects[i];
        if (!o.active || !o.resource || (o.typeBits & param.typeMask) == 0 || (o.groupBits & param.groupMask) == 0)
            continue;
        if (o.moving && !(param.kindFlags & (o.kind ? 2u : 1u))) continue;
        if (!o.moving && !(param.kindFlags & 2u)) continue;
        const rCollision& res = *o.resource;
        ScrHitLocation hit;
        hit.resource = &res;
        hit.object = o.identity;
        hit.sbcIndex = o.sbcIndex;
        hit.moving = o.moving;
        hit.matrix = o.moving ? &o.matrix : nullptr;
        hit.inverse = o.moving ? &o.inverse : nullptr;
        if (o.moving && stage.beginMoving) stage.beginMoving(work.owner, nullptr, hit, work.info);
        for (uint32_t p = 0; p < res.getPartCount(); ++p) {
            if (o.partEnabled && !o.partEnabled[size_t(p) * o.partStride]) continue;
            const uint32_t first = res.getParts()[p].firstItem;
            const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstItem : res.getItemMapCount();
            hit.part = int32_t(p);
            if (!o.moving && stage.beginStatic) stage.beginStatic(work.owner, nullptr, hit, work.info);
            for (uint32_t e = first; e < end; ++e) {
                const ScrEntryFields f = scrReadEntry(res.getItemMap()[e]);
                const uint32_t word = res.getAttributes()[f.attribute].word;
                if (!param.matchAttribute(word)) continue;
                hit.entry = int32_t(e - first);
                hit.triangle = int32_t(scrTriangleIndex(res, p, f.first));
                if (!param.passHitFilter(hit)) continue;
                if (stage.triangleTest) result |= stage.triangleTest(work.owner, hit, work.info);
            }
        }
    }
    return result;
}

// The relative difference of two distances (against the larger, at least 1).
inline double relativeGap(double a, double b) {
    const double scale = std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) / scale;
}

}  // namespace sq_test

#include <set>
#include <utility>

#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_segment.h"

namespace sq_test {

// One world of placed objects with a filter, and the queries of the tests on it.
struct QueryWorld {
    std::vector<const ScrStaticObject*> objects;
    ScrStaticWorld world;
    ScrTraverseFilter filter;

    explicit QueryWorld(std::vector<const ScrStaticObject*> list) : objects(std::move(list)) {
        world.objects = objects.data();
        world.count = uint32_t(objects.size());
        // No floors preferred: moving hits are decided by their fractions alone.
        filter.classify = [](const void*, uint32_t, const JxVector3&) { return 4u; };
    }

    TraverseWork work() const {
        TraverseWork w;
        w.param = &filter;
        w.world = &world;
        return w;
    }

    // The nearest hit's fraction, or -1.
    float segment(const JxVector3& p0, const JxVector3& p1, bool twoSided, ScrTraversal traversal = sCollision::traverseAll,
                  ScrSegmentResult* out = nullptr) const {
        TraverseWork w = work();
        setupCastCallbacks(nullptr, w, filter, twoSided);
        ScrSegmentResult r;
        if (!findHitsSegment(p0, p1, twoSided, &r, w, traversal)) return -1.0f;
        if (out) *out = r;
        return r.fraction;
    }

    uint32_t convex(const JxGeometry& shape, const JxVector3& start, const JxVector3& motion, ScrConvexCast& info,
                    ScrTraversal traversal = sCollision::traverseAll) const {
        TraverseWork w = work();
        return castConvex(shape, start, motion, w, info, false, traversal);
    }
};

// The all-hits family: every (object, triangle) the segment crosses, and the nearest fraction.
struct SegmentCollector : ScrSegmentCast {
    std::set<std::pair<const void*, int32_t>> hits;
    float nearest = 3.4028235e38f;
};

inline uint32_t collectSegmentTriangle(void*, ScrHitLocation& hit, void* info) {
    auto& c = *static_cast<SegmentCollector*>(static_cast<ScrSegmentCast*>(info));
    const JxTriangle t = hit.getTriangle();
    float f = 0.0f;
    if (!castSegmentTriangleFraction(c.currentSegment->p0, *c.currentDirection, t, hit.getLocalNormal(),
                                     3.4028235e38f, c.twoSided, &f))
        return 0;
    c.hits.insert({hit.object, hit.triangle});
    if (f < c.nearest) c.nearest = f;
    return 1;
}

inline SegmentCollector collectSegment(const QueryWorld& q, const JxVector3& p0, const JxVector3& p1, bool twoSided,
                                       ScrTraversal traversal) {
    SegmentCollector c;
    c.worldSegment = JxLineSegment{p0, p1};
    c.objectSegment = c.worldSegment;
    c.worldDirection = vecSub(p1, p0);
    const float length = vecLength(c.worldDirection);
    c.worldLengths = JxVector3{length, length, length, 0.0f};
    c.worldUnit = vecScale(c.worldDirection, 1.0f / length);
    c.twoSided = twoSided;
    TraverseWork w = q.work();
    w.stages[0].triangleTest = collectSegmentTriangle;
    w.stages[0].beginMoving = beginMovingSegmentCast;
    w.stages[0].beginStatic = beginStaticSegmentCast;
    w.info = static_cast<ScrSegmentCast*>(&c);
    JxGeomAABB box;
    box.mAABB.min = JxVector3{std::fmin(p0.x, p1.x) - 1, std::fmin(p0.y, p1.y) - 1, std::fmin(p0.z, p1.z) - 1, 0};
    box.mAABB.max = JxVector3{std::fmax(p0.x, p1.x) + 1, std::fmax(p0.y, p1.y) + 1, std::fmax(p0.z, p1.z) + 1, 0};
    traversal(&box, w);
    return c;
}

// The box find family: every (object, triangle) of resting objects that the box touches.
struct BoxCollector {
    JxAABB box;
    std::set<std::pair<const void*, int32_t>> hits;
};

inline uint32_t collectBoxTriangle(void*, ScrHitLocation& hit, void* info) {
    auto& c = *static_cast<BoxCollector*>(info);
    if (!isHitTriangleAABB(hit.getTriangle(), c.box)) return 0;
    c.hits.insert({hit.object, hit.triangle});
    return 1;
}

inline BoxCollector collectBox(const QueryWorld& q, const JxAABB& box, ScrTraversal traversal) {
    BoxCollector c;
    c.box = box;
    TraverseWork w = q.work();
    w.stages[0].triangleTest = collectBoxTriangle;
    w.info = &c;
    const JxGeomAABB shape(box);
    traversal(&shape, w);
    return c;
}

}  // namespace sq_test
