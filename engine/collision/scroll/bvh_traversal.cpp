// The walks over the static hierarchies: box tests only, items reported through the caller's
// callback. Pending nodes live on per-thread-slot stacks; a child that does not fit on a full
// stack (the loader refuses trees that could need that) is walked recursively instead.
#include <cmath>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/core/allocator.h"

namespace {

struct BvhStackEntry {
    uint32_t node;
    uint32_t hits;  // bit per side or lane whose box passed
};

BvhStackEntry* gBvhStackBlock = nullptr;
BvhStackEntry* gBvhStacks[cBVHCollision::kStackLevels * cBVHCollision::kStackSlots] = {};
uint32_t gBvhDepth[cBVHCollision::kStackSlots] = {};

bool bvhOverlap(const JxAABB& node, const JxAABB& query) {
    return node.min.x <= query.max.x && query.min.x <= node.max.x && node.min.y <= query.max.y &&
           query.min.y <= node.max.y && node.min.z <= query.max.z && query.min.z <= node.max.z;
}

bool bvhRayYHit(const JxRayY& ray, const JxAABB& box) {
    if (ray.x < box.min.x || ray.x > box.max.x || ray.z < box.min.z || ray.z > box.max.z) return false;
    return ray.dir < 0.0f ? !(ray.y < box.min.y) : !(ray.y > box.max.y);
}

JxAABB bvhLaneBox(const cBVHCollision::Node4& n, int lane) {
    JxAABB b;
    b.min = {n.minX[lane], n.minY[lane], n.minZ[lane], 0.0f};
    b.max = {n.maxX[lane], n.maxY[lane], n.maxZ[lane], 0.0f};
    return b;
}

// The lanes of a four-wide node whose boxes overlap `query` (closed intervals), as bits 0-3.
uint32_t bvhBoxLanes(const cBVHCollision::Node4& n, const JxAABB& query) {
    const __m128 minX = _mm_loadu_ps(n.minX), minY = _mm_loadu_ps(n.minY), minZ = _mm_loadu_ps(n.minZ);
    const __m128 maxX = _mm_loadu_ps(n.maxX), maxY = _mm_loadu_ps(n.maxY), maxZ = _mm_loadu_ps(n.maxZ);
    __m128 in = _mm_and_ps(_mm_cmple_ps(minX, _mm_set1_ps(query.max.x)), _mm_cmple_ps(_mm_set1_ps(query.min.x), maxX));
    in = _mm_and_ps(in, _mm_cmple_ps(minY, _mm_set1_ps(query.max.y)));
    in = _mm_and_ps(in, _mm_cmple_ps(_mm_set1_ps(query.min.y), maxY));
    in = _mm_and_ps(in, _mm_cmple_ps(minZ, _mm_set1_ps(query.max.z)));
    in = _mm_and_ps(in, _mm_cmple_ps(_mm_set1_ps(query.min.z), maxZ));
    return uint32_t(_mm_movemask_ps(in));
}

// One box test per query shape, chosen once per walk.
struct BvhQuery {
    enum Test { kSegment, kSegmentSat, kRay, kBox, kRayY, kShape } test;
    const JxLineSegment* segment = nullptr;
    const JxRay* ray = nullptr;
    JxAABB box{};
    const JxRayY* rayY = nullptr;
    const JxGeometry* shape = nullptr;
    const JxAABB* itemBoxes = nullptr;  // in-memory trees: items are tested by the shape itself

    bool hits(const JxAABB& b) const {
        switch (test) {
            case kSegment: return isHitAABBSegment(b, *segment);
            case kSegmentSat: return isHitAABBSegmentSat(b, *segment);
            case kRay: return isHitAABBRay(b, *ray);
            case kBox: return bvhOverlap(b, box);
            case kRayY: return bvhRayYHit(*rayY, b);
            case kShape: return shape->isHitAABB(b);
        }
        return false;
    }
};

// Sides or lanes of a node whose child exists and whose box passes, and of those the inner
// ones and the items.
struct BvhChildren {
    uint32_t hits = 0, inner = 0, items = 0;
    uint32_t index[4] = {};
};

BvhChildren bvhChildrenOf(const cBVHCollision& tree, uint32_t at, const BvhQuery& q) {
    BvhChildren c;
    if (tree.getKind() == cBVHCollision::kKindOnline) {
        const cBVHCollision::OnlineNode* pool = tree.getOnlineNodes();
        const cBVHCollision::OnlineNode& n = pool[at];
        const cBVHCollision::OnlineNode* child[2] = {n.childA, n.childB};
        const uint16_t item[2] = {n.itemA, n.itemB};
        for (int side = 0; side < 2; ++side) {
            const bool inner = (n.flags & (1u << side)) && child[side];
            const bool isItem = n.flags & (4u << side);
            if (inner) {
                c.inner |= 1u << side;
                c.index[side] = uint32_t(child[side] - pool);
                if (q.hits(child[side]->box)) c.hits |= 1u << side;
            } else if (isItem) {
                c.items |= 1u << side;
                c.index[side] = item[side];
                if (!q.itemBoxes || q.shape->isHitAABB(q.itemBoxes[item[side]])) c.hits |= 1u << side;
            }
        }
    } else if (tree.getKind() == cBVHCollision::kKindWide4) {
        const cBVHCollision::Node4& n = tree.getNodes4()[at];
        // A box query tests the four lanes at once (the same closed comparisons lane by lane).
        const uint32_t boxLanes = q.test == BvhQuery::kBox ? bvhBoxLanes(n, q.box) : 0u;
        for (int j = 0; j < 4; ++j) {
            if (!(n.flags[0] & (0x11u << j))) continue;
            if (q.test == BvhQuery::kBox ? (boxLanes >> j) & 1u : q.hits(bvhLaneBox(n, j))) c.hits |= 1u << j;
            if (n.flags[j] & (1u << j)) c.inner |= 1u << j;
            if (n.flags[j] & (0x10u << j)) c.items |= 1u << j;
            c.index[j] = n.child[j];
        }
    } else {
        const cBVHCollision::Node2& n = tree.getNodes2()[at];
        const JxAABB* boxes[2] = {&n.boxA, &n.boxB};
        c.index[0] = n.childA;
        c.index[1] = n.childB;
        for (int side = 0; side < 2; ++side) {
            const bool inner = n.flags & (1u << side), item = n.flags & (4u << side);
            if (!inner && !item) continue;
            if (q.hits(*boxes[side])) c.hits |= 1u << side;
            if (inner) c.inner |= 1u << side;
            if (item) c.items |= 1u << side;
        }
    }
    return c;
}

template <bool kFirst>
int32_t bvhWalkRecursive(const cBVHCollision& tree, uint32_t at, const BvhQuery& q, void* user,
                         ScrItemCallback callback, void* info) {
    const BvhChildren c = bvhChildrenOf(tree, at, q);
    int32_t result = 0;
    for (int j = 0; j < 4; ++j) {
        if (!(c.hits & (1u << j))) continue;
        if (c.inner & (1u << j)) result |= bvhWalkRecursive<kFirst>(tree, c.index[j], q, user, callback, info);
        else if (c.items & (1u << j)) result |= callback(user, info, c.index[j], 0);
        if (kFirst && result) return result;
    }
    return result;
}

template <bool kFirst>
int32_t bvhWalk(const cBVHCollision& tree, const BvhQuery& q, void* user, ScrItemCallback callback, void* info,
                uint32_t slot) {
    if (slot >= cBVHCollision::kStackSlots || gBvhDepth[slot] >= cBVHCollision::kStackLevels ||
        !gBvhStackBlock)
        return bvhWalkRecursive<kFirst>(tree, 0, q, user, callback, info);
    BvhStackEntry* stack = gBvhStacks[gBvhDepth[slot] * cBVHCollision::kStackSlots + slot];
    ++gBvhDepth[slot];
    uint32_t depth = 0;
    int32_t result = 0;
    stack[depth++] = {0, 0};
    while (depth) {
        const uint32_t at = stack[--depth].node;
        const BvhChildren c = bvhChildrenOf(tree, at, q);
        for (int j = 0; j < 4; ++j) {
            if (!(c.hits & (1u << j))) continue;
            if (c.inner & (1u << j)) {
                if (depth < cBVHCollision::kStackEntries) stack[depth++] = {c.index[j], 0};
                else result |= bvhWalkRecursive<kFirst>(tree, c.index[j], q, user, callback, info);
            } else if (c.items & (1u << j)) {
                result |= callback(user, info, c.index[j], 0);
            }
            if (kFirst && result) {
                --gBvhDepth[slot];
                return result;
            }
        }
    }
    --gBvhDepth[slot];
    return result;
}

template <bool kFirst>
int32_t bvhTraverse(const cBVHCollision& tree, const JxGeometry* shape, void* user, ScrItemCallback callback,
                    void* info, uint32_t slot) {
    if (!shape || !callback) return 0;
    const JxAABB& rootBox = tree.getHeader().root;
    if (!shape->isHitAABB(rootBox)) return 0;
    const int32_t kind = tree.getKind();
    if (kind != cBVHCollision::kKindWide4 && kind != cBVHCollision::kKindTwoBox && kind != cBVHCollision::kKindOnline)
        return 0;
    if (tree.getNodeCount() < 1) return 0;
    const bool wide = kind == cBVHCollision::kKindWide4;
    BvhQuery q{};
    q.shape = shape;
    if (kind == cBVHCollision::kKindOnline) {
        // In-memory trees need their build state; node indices are pool positions.
        if (!tree.getWork() || !tree.getOnlineNodes()) return 0;
        q.itemBoxes = tree.getWork()->itemBoxes;
    }
    switch (shape->getType()) {
        case kJxGeomLineSegment:
            q.test = wide ? BvhQuery::kSegmentSat : BvhQuery::kSegment;
            q.segment = &static_cast<const JxGeomLineSegment*>(shape)->mLineSegment;
            break;
        case kJxGeomRay:
            if (!wide) return 0;
            q.test = BvhQuery::kRay;
            q.ray = &static_cast<const JxGeomRay*>(shape)->mRay;
            break;
        case kJxGeomAABB:
            q.test = BvhQuery::kBox;
            q.box = static_cast<const JxGeomAABB*>(shape)->mAABB;
            break;
        case kJxGeomRayY:
            if (kind == cBVHCollision::kKindTwoBox) return 0;
            q.test = wide ? BvhQuery::kRayY : BvhQuery::kShape;
            q.rayY = &static_cast<const JxGeomRayY*>(shape)->mRayY;
            break;
        default:
            return 0;
    }
    // Binary walks test the root once more with their own test; four-wide first-hit walks do
    // so for the line-like shapes.
    const bool lineLike = q.test != BvhQuery::kBox;
    if (!wide || (kFirst && lineLike)) {
        const bool exact = q.test == BvhQuery::kSegmentSat ? isHitAABBSegment(rootBox, *q.segment) : q.hits(rootBox);
        if (!exact) return 0;
    }
    return bvhWalk<kFirst>(tree, q, user, callback, info, slot);
}

// [SECTION] The segment casts' slab walk

// The segment of a slab walk: origin, inverse direction, which axes it does not move along, and
// the lanes' forms of the origin shifted by the widening either way.
struct BvhSlabRay {
    float origin[3];
    float inverse[3];
    bool flat[3];
    float widening;
    const float* best;
    __m128 low[3], high[3], inv[3];  // origin + widening, origin - widening, inverse
};

BvhSlabRay bvhMakeSlabRay(const JxLineSegment& s, float widening, const float* best) {
    BvhSlabRay r{};
    const float o[3] = {s.p0.x, s.p0.y, s.p0.z};
    const float d[3] = {s.p1.x - s.p0.x, s.p1.y - s.p0.y, s.p1.z - s.p0.z};
    for (int a = 0; a < 3; ++a) {
        r.origin[a] = o[a];
        r.flat[a] = d[a] == 0.0f;
        r.inverse[a] = r.flat[a] ? 0.0f : 1.0f / d[a];
        r.low[a] = _mm_set1_ps(o[a] + widening);
        r.high[a] = _mm_set1_ps(o[a] - widening);
        r.inv[a] = _mm_set1_ps(r.inverse[a]);
    }
    r.widening = widening;
    r.best = best;
    return r;
}

// The fraction a walk may still use: the nearest hit so far, never past the segment's end.
float bvhSlabLimit(const BvhSlabRay& r) {
    const float b = *r.best;
    return b < 1.0f ? b : 1.0f;
}

// One box (widened): whether the segment's interval within limit meets it, and where it enters.
bool bvhSlabAABB(const BvhSlabRay& r, const JxAABB& b, float limit, float* enter) {
    const float mn[3] = {b.min.x, b.min.y, b.min.z}, mx[3] = {b.max.x, b.max.y, b.max.z};
    float t0 = 0.0f, t1 = limit;
    for (int a = 0; a < 3; ++a) {
        const float lo = mn[a] - r.widening, hi = mx[a] + r.widening;
        if (r.flat[a]) {
            if (!(lo <= r.origin[a] && r.origin[a] <= hi)) return false;
            continue;
        }
        float ta = (lo - r.origin[a]) * r.inverse[a], tb = (hi - r.origin[a]) * r.inverse[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
    }
    *enter = t0;
    return t0 <= t1;
}

// The four lanes of a four-wide node at once: bits of the lanes met, their entry fractions.
[[gnu::always_inline]] inline uint32_t bvhSlabLanes(const cBVHCollision::Node4& n, const BvhSlabRay& r, float limit, float enter[4]) {
    const float* mins[3] = {n.minX, n.minY, n.minZ};
    const float* maxs[3] = {n.maxX, n.maxY, n.maxZ};
    __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(limit);
    __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a) {
        // min - widening - origin and max + widening - origin.
        const __m128 lo = _mm_sub_ps(_mm_loadu_ps(mins[a]), r.low[a]);
        const __m128 hi = _mm_sub_ps(_mm_loadu_ps(maxs[a]), r.high[a]);
        if (r.flat[a]) {
            in = _mm_and_ps(in, _mm_and_ps(_mm_cmple_ps(lo, _mm_setzero_ps()), _mm_cmple_ps(_mm_setzero_ps(), hi)));
            continue;
        }
        const __m128 ta = _mm_mul_ps(lo, r.inv[a]), tb = _mm_mul_ps(hi, r.inv[a]);
        t0 = _mm_max_ps(t0, _mm_min_ps(ta, tb));
        t1 = _mm_min_ps(t1, _mm_max_ps(ta, tb));
    }
    in = _mm_and_ps(in, _mm_cmple_ps(t0, t1));
    _mm_storeu_ps(enter, t0);
    return uint32_t(_mm_movemask_ps(in));
}

// The children of a node the segment meets within the limit, with their entry fractions.
struct BvhSlabChildren {
    uint32_t hits = 0, inner = 0, items = 0;
    int count = 2;
    uint32_t index[4] = {};
    float enter[4] = {};
};

template <bool wide>
[[gnu::always_inline]] inline BvhSlabChildren bvhSlabChildren(const cBVHCollision& tree, uint32_t at,
                                                              const BvhSlabRay& r) {
    BvhSlabChildren c;
    const float limit = bvhSlabLimit(r);
    if constexpr (wide) {
        const cBVHCollision::Node4& n = tree.getNodes4()[at];
        c.count = 4;
        // The reader refuses nodes whose four flag copies differ: the first one stands for all.
        const uint32_t f = n.flags[0];
        c.hits = bvhSlabLanes(n, r, limit, c.enter) & ((f | (f >> 4)) & 0xfu);
        c.inner = f & 0xfu;
        c.items = (f >> 4) & ~f & 0xfu;
        for (int j = 0; j < 4; ++j) c.index[j] = n.child[j];
    } else {
        const cBVHCollision::Node2& n = tree.getNodes2()[at];
        const JxAABB* boxes[2] = {&n.boxA, &n.boxB};
        c.index[0] = n.childA;
        c.index[1] = n.childB;
        c.inner = n.flags & 3u;
        c.items = (n.flags >> 2) & 3u;
        for (int side = 0; side < 2; ++side)
            if (((c.inner | c.items) >> side & 1u) && bvhSlabAABB(r, *boxes[side], limit, &c.enter[side]))
                c.hits |= 1u << side;
    }
    return c;
}

// Without a stack, depth first in bvhWalkRecursive's order: the children in their order, each
// inner one walked before the next child.
template <bool wide>
int32_t bvhSlabRecursive(const cBVHCollision& tree, uint32_t at, const BvhSlabRay& r, void* user,
                         ScrItemCallback callback, void* info) {
    const BvhSlabChildren c = bvhSlabChildren<wide>(tree, at, r);
    int32_t result = 0;
    for (int j = 0; j < c.count; ++j) {
        if (!(c.hits & (1u << j)) || c.enter[j] > *r.best) continue;
        if (c.inner & (1u << j)) result |= bvhSlabRecursive<wide>(tree, c.index[j], r, user, callback, info);
        else if (c.items & (1u << j)) result |= callback(user, info, c.index[j], 0);
    }
    return result;
}

uint32_t bvhFloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bvhBitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The walk, in the order the box walks of the same slot take: on the slot's query stack when
// one is free, as bvhWalk (a node's items as it is taken, its inner children pushed in their
// order and taken last pushed first; the walk's nesting counted, so a walk a callback starts
// takes the next stack), else recursively as bvhWalkRecursive. Pending nodes keep their entry
// fractions and are dropped when a nearer hit has come since they were pushed; the pushes are
// a part of bvhWalk's, so the stack never holds more than the reader allowed.
template <bool wide>
int32_t bvhSlabWalk(const cBVHCollision& tree, const BvhSlabRay& r, void* user, ScrItemCallback callback, void* info,
                    uint32_t slot) {
    if (slot >= cBVHCollision::kStackSlots || gBvhDepth[slot] >= cBVHCollision::kStackLevels || !gBvhStackBlock)
        return bvhSlabRecursive<wide>(tree, 0, r, user, callback, info);
    BvhStackEntry* stack = gBvhStacks[gBvhDepth[slot] * cBVHCollision::kStackSlots + slot];
    ++gBvhDepth[slot];
    uint32_t depth = 0;
    int32_t result = 0;
    stack[depth++] = {0, bvhFloatBits(0.0f)};
    while (depth) {
        const BvhStackEntry top = stack[--depth];
        if (bvhBitsFloat(top.hits) > *r.best) continue;
        const BvhSlabChildren c = bvhSlabChildren<wide>(tree, top.node, r);
        for (int j = 0; j < c.count; ++j) {
            if (!(c.hits & (1u << j)) || c.enter[j] > *r.best) continue;
            if (c.inner & (1u << j)) {
                if (depth < cBVHCollision::kStackEntries) stack[depth++] = {c.index[j], bvhFloatBits(c.enter[j])};
                else result |= bvhSlabRecursive<wide>(tree, c.index[j], r, user, callback, info);
            } else if (c.items & (1u << j)) {
                result |= callback(user, info, c.index[j], 0);
            }
        }
    }
    --gBvhDepth[slot];
    return result;
}

}  // namespace

bool isHitAABBSegmentSat(const JxAABB& box, const JxLineSegment& s) {
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const float e[3] = {box.max.x - c[0], box.max.y - c[1], box.max.z - c[2]};
    const float m[3] = {(s.p0.x + s.p1.x) * 0.5f, (s.p0.y + s.p1.y) * 0.5f, (s.p0.z + s.p1.z) * 0.5f};
    const float d[3] = {s.p1.x - m[0], s.p1.y - m[1], s.p1.z - m[2]};
    const float t[3] = {m[0] - c[0], m[1] - c[1], m[2] - c[2]};
    float a[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = std::fabs(d[k]) + 1.1920929e-7f;
        if (!(std::fabs(t[k]) <= e[k] + std::fabs(d[k]))) return false;
    }
    return std::fabs(t[1] * d[2] - t[2] * d[1]) <= e[1] * a[2] + e[2] * a[1] &&
           std::fabs(t[2] * d[0] - t[0] * d[2]) <= e[0] * a[2] + e[2] * a[0] &&
           std::fabs(t[0] * d[1] - t[1] * d[0]) <= e[0] * a[1] + e[1] * a[0];
}

int32_t cBVHCollision::traverse(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                uint32_t slot) const {
    return bvhTraverse<false>(*this, shape, user, callback, info, slot);
}

int32_t cBVHCollision::traverseFirst(const JxGeometry* shape, void* user, ScrItemCallback callback, void* info,
                                     uint32_t slot) const {
    return bvhTraverse<true>(*this, shape, user, callback, info, slot);
}

void cBVHCollision::createQueryStacks() {
    if (gBvhStackBlock) return;
    JxAllocator* a = getAllocator(kJxAllocSystem);
    const size_t count = size_t(kStackLevels) * kStackSlots * kStackEntries;
    gBvhStackBlock = a ? static_cast<BvhStackEntry*>(a->allocate(count * sizeof(BvhStackEntry), 16)) : nullptr;
    if (!gBvhStackBlock) return;
    for (uint32_t i = 0; i < kStackLevels * kStackSlots; ++i) gBvhStacks[i] = gBvhStackBlock + size_t(i) * kStackEntries;
    std::memset(gBvhDepth, 0, sizeof gBvhDepth);
}

void cBVHCollision::destroyQueryStacks() {
    if (gBvhStackBlock)
        if (JxAllocator* a = getAllocator(kJxAllocSystem)) a->free(gBvhStackBlock);
    gBvhStackBlock = nullptr;
    std::memset(gBvhStacks, 0, sizeof gBvhStacks);
}

uint32_t cBVHCollision::getStackDepth(uint32_t slot) { return slot < kStackSlots ? gBvhDepth[slot] : 0; }

bool cBVHCollision::traverseSegmentCast(const JxLineSegment& segment, float widening, const float* best, void* user,
                                        ScrItemCallback callback, void* info, uint32_t slot, int32_t* result) const {
    const int32_t kind = getKind();
    if (kind != kKindWide4 && kind != kKindTwoBox) return false;
    *result = 0;
    if (!callback || !best || getNodeCount() < 1) return true;
    const BvhSlabRay r = bvhMakeSlabRay(segment, widening, best);
    float enter = 0.0f;
    if (!bvhSlabAABB(r, mHeader.root, bvhSlabLimit(r), &enter)) return true;
    *result = kind == kKindWide4 ? bvhSlabWalk<true>(*this, r, user, callback, info, slot)
                                 : bvhSlabWalk<false>(*this, r, user, callback, info, slot);
    return true;
}
