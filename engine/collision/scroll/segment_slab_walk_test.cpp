// The segment casts' slab walk of the part hierarchies against the walk it replaced, the
// segment's box widened by 1: the same nearest hit (fraction to the bit, the same object, part,
// entry and triangle, plane and point) on soups with four-wide and binary trees, resting and
// moving, one- and two-sided, with and without edge contact, and on a tiled floor where many
// casts meet two triangles at the very same fraction (the later one offered must still win).
// Then the tree walk itself: every item it reports is one the widened-box walk reports, in the
// same order, and none is missed that the segment passes within the widening of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_test_support.h"

namespace segment_slab_walk_test {

using namespace sq_test;

// The walk before the slab test: the parts' trees taken with the widened box.
uint32_t widenedBoxWalk(const JxGeometry* shape, TraverseWork& work) {
    work.segmentWalk = nullptr;
    return sCollision::traverseAll(shape, work);
}

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A floor of w x w unit cells on y = 0, two triangles a cell with attributes of their own.
SbcWriterMesh tiledFloor(int w, int32_t tree) {
    SbcWriterMesh mesh;
    mesh.attributes = {1, 2, 4};
    mesh.parts.resize(2);
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < w; ++k) {
            SbcWriterPart& part = mesh.parts[size_t(i < w / 2 ? 0 : 1)];
            const auto first = uint16_t(part.vertices.size() / 3);
            const float x = float(i - w / 2), z = float(k - w / 2);
            const float v[12] = {x, 0, z, x, 0, z + 1, x + 1, 0, z + 1, x + 1, 0, z};
            part.vertices.insert(part.vertices.end(), v, v + 12);
            part.triangles.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, uint16_t((i + k) % 3)});
            part.triangles.push_back({{first, uint16_t(first + 2), uint16_t(first + 3)}, uint16_t((i + k + 1) % 3)});
        }
    mesh.partKind = 1;
    mesh.globalKind = 1;
    mesh.partTree = tree;
    mesh.globalTree = tree;
    return mesh;
}

struct WorldRow {
    const char* name;
    bool floor;
    int32_t tree;
    bool moving;
    bool twoFaced;
};

const WorldRow kWorlds[] = {
    {"soup, four-wide trees", false, 1, false, false},
    {"soup, binary trees", false, 2, false, false},
    {"soup, four-wide trees, moving", false, 1, true, false},
    {"soup, binary trees, moving", false, 2, true, false},
    {"two-faced soup, four-wide trees", false, 1, false, true},
    {"tiled floor, four-wide trees", true, 1, false, false},
    {"tiled floor, binary trees", true, 2, false, false},
    {"tiled floor, four-wide trees, moving", true, 1, true, false},
};

struct World {
    LoadedSbc sbc;
    ScrStaticObject object;
    QueryWorld query;

    explicit World(const WorldRow& row) : sbc(write(row)), object(make(row)), query({&object}) {}

    static std::vector<uint8_t> write(const WorldRow& row) {
        if (row.floor) return writeSbc(tiledFloor(24, row.tree));
        SbcWriterMesh mesh = makeSoup(5, 2000, 4, 1, row.twoFaced);
        mesh.partTree = row.tree;
        mesh.globalTree = row.tree;
        return writeSbc(mesh);
    }
    ScrStaticObject make(const WorldRow& row) {
        if (!row.moving) return restingObject(sbc.res);
        return movingObject(sbc.res, placement(vecNormalize(JxVector3{0.2f, 1.0f, 0.4f, 0.0f}), 0.7f,
                                               JxVector3{-2.0f, 1.5f, 4.0f, 0.0f}));
    }
};

// Segments of every kind the casts see: any direction, vertical, along an axis (flat in two),
// along the floor's cell edges, short and long.
void randomSegment(std::mt19937& rng, int i, bool floor, JxVector3* a, JxVector3* b) {
    std::uniform_real_distribution<float> x(floor ? -13.0f : -55.0f, floor ? 13.0f : 55.0f);
    std::uniform_real_distribution<float> y(floor ? -3.0f : -3.0f, floor ? 3.0f : 23.0f), c(-1.0f, 1.0f),
        l(0.0f, 40.0f);
    *a = JxVector3{x(rng), y(rng), x(rng), 0.0f};
    JxVector3 d = vecScale(vecNormalize(JxVector3{c(rng), c(rng), c(rng), 0.0f}), l(rng));
    switch (i % 6) {
        case 0: d = JxVector3{0.0f, -std::fabs(d.y) - 4.0f, 0.0f, 0.0f}; break;
        case 1: d = JxVector3{d.x, 0.0f, 0.0f, 0.0f}; break;
        case 2:
            // On a cell edge: a whole x, a whole or half z (the cells' diagonals and sides meet).
            a->x = std::round(a->x);
            a->z = std::round(a->z * 2.0f) * 0.5f;
            d = JxVector3{0.0f, -std::fabs(d.y) - 4.0f, 0.0f, 0.0f};
            break;
        case 3: d = vecScale(d, 0.02f); break;
        default: break;
    }
    *b = vecAdd(*a, d);
}

// The walks take their pending nodes from the shared query stacks when these exist, and walk
// recursively (another order) when not: both forms are checked, each against the widened-box
// walk of the same form.
struct StackMode {
    explicit StackMode(bool shared) : shared(shared) {
        if (shared) cBVHCollision::createQueryStacks();
        else cBVHCollision::destroyQueryStacks();
    }
    ~StackMode() { cBVHCollision::destroyQueryStacks(); }
    bool shared;
};

TEST(SegmentSlabWalk, NearestHitEqualsTheWidenedBoxWalk) {
    for (const bool shared : {false, true})
    for (const WorldRow& row : kWorlds) {
        const StackMode mode(shared);
        World world(row);
        ASSERT_TRUE(world.sbc.ok) << row.name;
        std::mt19937 rng(64);
        int hits = 0, ties = 0;
        for (int i = 0; i < 6000; ++i) {
            JxVector3 a, b;
            randomSegment(rng, i, row.floor, &a, &b);
            const bool twoSided = (i / 6) % 2 == 0;
            world.query.filter.edgeContact = (i / 12) % 3 == 0;
            ScrSegmentResult got, want;
            const float g = world.query.segment(a, b, twoSided, sCollision::traverseAll, &got);
            const float w = world.query.segment(a, b, twoSided, widenedBoxWalk, &want);
            const std::string what = std::string(row.name) + (shared ? ", shared stacks" : ", recursive") +
                                     " segment " + std::to_string(i);
            ASSERT_EQ(g >= 0, w >= 0) << what;
            if (w < 0) continue;
            ++hits;
            // The floor's cells meet at whole coordinates: a cast down a shared edge ties.
            if (row.floor && i % 6 == 2) ++ties;
            EXPECT_EQ(bits(got.fraction), bits(want.fraction)) << what;
            EXPECT_EQ(got.hit.object, want.hit.object) << what;
            EXPECT_EQ(got.hit.part, want.hit.part) << what;
            EXPECT_EQ(got.hit.entry, want.hit.entry) << what;
            EXPECT_EQ(got.hit.triangle, want.hit.triangle) << what;
            EXPECT_EQ(bits(got.plane.x), bits(want.plane.x)) << what;
            EXPECT_EQ(bits(got.plane.y), bits(want.plane.y)) << what;
            EXPECT_EQ(bits(got.plane.d), bits(want.plane.d)) << what;
            EXPECT_EQ(bits(got.point.x), bits(want.point.x)) << what;
            EXPECT_EQ(bits(got.point.y), bits(want.point.y)) << what;
            EXPECT_EQ(bits(got.point.z), bits(want.point.z)) << what;
        }
        EXPECT_GT(hits, 200) << row.name;
        if (row.floor) {
            EXPECT_GT(ties, 100) << row.name;
        }
    }
}

// The triangle test keeps crossings up to 0.1 outside an edge: segments aimed just inside and
// just outside that reach, at every part of the soup, find what the widened-box walk finds.
TEST(SegmentSlabWalk, CrossingsBesideAnEdgeAreStillFound) {
    for (const WorldRow& row : kWorlds) {
        if (row.floor || row.twoFaced) continue;
        World world(row);
        ASSERT_TRUE(world.sbc.ok) << row.name;
        const rCollision& res = world.sbc.res;
        std::mt19937 rng(12);
        std::uniform_real_distribution<float> u(0.0f, 1.0f), out(0.0f, 0.12f), c(-1.0f, 1.0f), l(0.5f, 6.0f);
        int hits = 0, outside = 0;
        for (int i = 0; i < 4000; ++i) {
            const uint32_t part = uint32_t(i) % res.getPartCount();
            const rCollision::Part& p = res.getParts()[part];
            const uint32_t end = part + 1 < res.getPartCount() ? res.getParts()[part + 1].firstItem : res.getItemMapCount();
            const uint32_t item = uint32_t(u(rng) * float(end - p.firstItem - 1));
            const ScrEntryFields e = scrReadEntry(res.getItemMap()[p.firstItem + item]);
            const uint32_t index = scrTriangleIndex(res, part, e.first);
            const JxTriangle t = scrTriangleVertices(res, part, index);
            const JxVector3 n = scrTriangleNormal(res, index);
            // A point of edge k pushed out of the triangle, in its plane, by up to 0.12.
            const JxVector3* v[3] = {&t.p0, &t.p1, &t.p2};
            const int k = i % 3;
            const JxVector3 x = *v[k], y = *v[(k + 1) % 3];
            const JxVector3 onEdge = vecAdd(x, vecScale(vecSub(y, x), u(rng)));
            const JxVector3 outward = vecNormalize(vecCross(vecSub(y, x), n));
            const float beyond = out(rng);
            JxVector3 target = vecAdd(onEdge, vecScale(outward, beyond));
            // In the object's frame; the placed object's world is the frame's image.
            const JxVector3 dir = vecNormalize(vecAdd(vecScale(n, -1.0f), vec3(0.5f * c(rng), 0.5f * c(rng), 0.5f * c(rng))));
            JxVector3 a = vecSub(target, vecScale(dir, l(rng)));
            JxVector3 b = vecAdd(target, vecScale(dir, l(rng)));
            if (row.moving) {
                a = transformPoint(world.object.matrix, a);
                b = transformPoint(world.object.matrix, b);
                a.w = b.w = 0.0f;
            }
            const bool twoSided = i % 2 == 0;
            ScrSegmentResult got, want;
            const float g = world.query.segment(a, b, twoSided, sCollision::traverseAll, &got);
            const float w = world.query.segment(a, b, twoSided, widenedBoxWalk, &want);
            const std::string what = std::string(row.name) + " segment " + std::to_string(i);
            ASSERT_EQ(g >= 0, w >= 0) << what;
            if (w < 0) continue;
            ++hits;
            if (want.hit.triangle == int32_t(index) && beyond > 0.02f) ++outside;
            EXPECT_EQ(bits(got.fraction), bits(want.fraction)) << what;
            EXPECT_EQ(got.hit.triangle, want.hit.triangle) << what;
        }
        EXPECT_GT(hits, 1000) << row.name;
        // Crossings kept beside the edge they lie beyond.
        EXPECT_GT(outside, 300) << row.name;
    }
}

// The tree walk alone on one part: the items in the order they are reported.
struct ItemLog {
    std::vector<uint32_t> items;
};

int32_t logItem(void*, void* info, uint32_t item, uint32_t) {
    static_cast<ItemLog*>(info)->items.push_back(item);
    return 0;
}

// The box of a part's item (its triangle) widened by w.
JxAABB itemBox(const rCollision& res, uint32_t part, uint32_t item, float w) {
    const ScrEntryFields e = scrReadEntry(res.getItemMap()[res.getParts()[part].firstItem + item]);
    const JxTriangle t = scrTriangleVertices(res, part, scrTriangleIndex(res, part, e.first));
    JxAABB box;
    box.min = JxVector3{std::fmin(t.p0.x, std::fmin(t.p1.x, t.p2.x)) - w, std::fmin(t.p0.y, std::fmin(t.p1.y, t.p2.y)) - w,
                        std::fmin(t.p0.z, std::fmin(t.p1.z, t.p2.z)) - w, 0.0f};
    box.max = JxVector3{std::fmax(t.p0.x, std::fmax(t.p1.x, t.p2.x)) + w, std::fmax(t.p0.y, std::fmax(t.p1.y, t.p2.y)) + w,
                        std::fmax(t.p0.z, std::fmax(t.p1.z, t.p2.z)) + w, 0.0f};
    return box;
}

// Where the segment enters the box (closed), in fractions 0..1; -1 when it does not meet it.
float entersAt(const JxAABB& box, const JxVector3& a, const JxVector3& b) {
    double t0 = 0.0, t1 = 1.0;
    const double o[3] = {a.x, a.y, a.z}, d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) {
            if (o[k] < lo[k] || o[k] > hi[k]) return -1.0f;
            continue;
        }
        double ta = (lo[k] - o[k]) / d[k], tb = (hi[k] - o[k]) / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::fmax(t0, ta);
        t1 = std::fmin(t1, tb);
    }
    return t0 <= t1 ? float(t0) : -1.0f;
}

TEST(SegmentSlabWalk, TreeWalkKeepsOrderAndMissesNothingItCouldMeet) {
    const float widening = 0.25f;
    for (const bool shared : {false, true})
    for (const int32_t tree : {1, 2}) {
        const StackMode mode(shared);
        const uint32_t slot = shared ? 0u : 99u;
        SbcWriterMesh mesh = makeSoup(9, 1500, 3, 1);
        mesh.partTree = tree;
        LoadedSbc sbc(writeSbc(mesh));
        ASSERT_TRUE(sbc.ok);
        const rCollision& res = sbc.res;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> cut(0.0f, 1.2f);
        int reported = 0, cutShort = 0;
        for (int i = 0; i < 1500; ++i) {
            JxVector3 a, b;
            randomSegment(rng, i, false, &a, &b);
            // A best fraction already found, or none (no hit yet).
            const float best = i % 3 == 0 ? 3.4028235e38f : cut(rng);
            for (uint32_t p = 0; p < res.getPartCount(); ++p) {
                const cBVHCollision* bvh = res.getParts()[p].bvh;
                ASSERT_NE(bvh, nullptr);
                ItemLog slab, box;
                int32_t result = -1;
                ASSERT_TRUE(bvh->traverseSegmentCast(JxLineSegment{a, b}, widening, &best, nullptr, logItem, &slab,
                                                     slot, &result));
                EXPECT_EQ(result, 0);
                JxGeomAABB shape;
                shape.mAABB.min = JxVector3{std::fmin(a.x, b.x) - widening, std::fmin(a.y, b.y) - widening,
                                            std::fmin(a.z, b.z) - widening, 0.0f};
                shape.mAABB.max = JxVector3{std::fmax(a.x, b.x) + widening, std::fmax(a.y, b.y) + widening,
                                            std::fmax(a.z, b.z) + widening, 0.0f};
                bvh->traverse(&shape, nullptr, logItem, &box, slot);
                // A subsequence of the widened box's walk.
                size_t k = 0;
                for (const uint32_t item : slab.items) {
                    while (k < box.items.size() && box.items[k] != item) ++k;
                    ASSERT_LT(k, box.items.size()) << "item " << item << " out of order, segment " << i;
                    ++k;
                }
                reported += int(slab.items.size());
                cutShort += int(box.items.size() - slab.items.size());
                // Every item whose widened box the segment enters before best (less a rounding
                // band) is reported.
                std::vector<bool> seen(res.getItemMapCount(), false);
                for (const uint32_t item : slab.items) seen[item] = true;
                const uint32_t first = res.getParts()[p].firstItem;
                const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstItem : res.getItemMapCount();
                for (uint32_t item = 0; item < end - first; ++item) {
                    const float t = entersAt(itemBox(res, p, item, widening - 1e-3f), a, b);
                    if (t < 0.0f || t > best - 1e-4f) continue;
                    EXPECT_TRUE(seen[item]) << "item " << item << " of part " << p << " missed, segment " << i;
                }
            }
        }
        EXPECT_GT(reported, 300) << "tree kind " << tree;
        EXPECT_GT(cutShort, reported) << "tree kind " << tree;
    }
}

// The in-memory kind has no slab walk: the caller walks it with its shape.
TEST(SegmentSlabWalk, InMemoryTreesAreLeftToTheShapeWalk) {
    cBVHCollision tree;
    const float best = 1.0f;
    int32_t result = 7;
    EXPECT_FALSE(tree.traverseSegmentCast(JxLineSegment{JxVector3{0, 0, 0, 0}, JxVector3{1, 1, 1, 0}}, 0.25f, &best,
                                          nullptr, logItem, nullptr, 0, &result));
    EXPECT_EQ(result, 7);
}

}  // namespace segment_slab_walk_test
