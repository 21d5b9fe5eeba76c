/*
 * Loads randomly built collision meshes and checks that their bounding-volume walks report the
 * same triangles as a brute-force pass over triangle boxes. A soup goes through writeSbc into an
 * rCollision, whose part walk calls bvhWalkPart, which starts the walk inside that part and ends
 * in bvhWalkTriangle. One WalkState travels through both levels as the user pointer, so the part
 * callback must record its part before triangles arrive. The edge tests at the end use tiny
 * hand-made inputs and bvhCountItem, which just lists the item numbers it is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "engine/collision/geometry/box_hit.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/jx_stream.h"
#include "engine/core/stream_reader.h"

namespace {

// How a mesh's parts and the structure over them are indexed: hierarchy layout (1 four-wide,
// 2 binary) or, for structure kind 2, a grid; list cells instead of packed ones when asked.
struct WalkLayout {
    // Goes to the writer for both the part trees and the tree over the parts, so one layout cannot
    // mix binary and four-wide.
    int32_t tree;
    uint32_t partKind, globalKind;
    bool listCells = false;
    uint8_t gridFormat = 1;
};

// The walks over one structure answer this shape at all: grids and four-wide trees every line
// and box query; binary trees no rays or vertical rays.
bool walkHandles(const WalkLayout& l, uint32_t kind, int shape) {
    // The shape number is the query number modulo 4: 0 box, 1 segment, 2 ray, 3 vertical ray. A
    // query crosses two levels, so the caller asks this for the part kind and the global kind and
    // needs both to agree.
    if (kind == rCollision::kKindGrid || l.tree == cBVHCollision::kKindWide4) return true;
    return shape == 0 || shape == 1;
}

// A soup of small random triangles in `parts` parts.
SbcWriterMesh bvhWalkSoup(uint32_t parts, uint32_t perPart, const WalkLayout& layout, std::mt19937& rng) {
    std::uniform_real_distribution<float> at(-50.0f, 50.0f), step(-4.0f, 4.0f);
    SbcWriterMesh mesh;
    mesh.attributes = {1};
    mesh.partTree = mesh.globalTree = layout.tree;
    mesh.partKind = layout.partKind;
    mesh.globalKind = layout.globalKind;
    mesh.gridPacked = !layout.listCells;
    mesh.gridFormat = layout.gridFormat;
    for (uint32_t p = 0; p < parts; ++p) {
        SbcWriterPart part;
        for (uint32_t t = 0; t < perPart; ++t) {
            // Centres span 100 units in x and z but only 20 in y, and corners stray at most 4 from
            // them, so the soup is a flat slab within about 54 by 14 by 54 units of the origin.
            const float x = at(rng), y = at(rng) * 0.2f, z = at(rng);
            for (int k = 0; k < 3; ++k) part.vertices.insert(part.vertices.end(), {x + step(rng), y + step(rng), z + step(rng)});
            // Triangles share no vertices: triangle t owns 3t to 3t+2. With 100 per part the
            // highest index is 299; the 16-bit indices would wrap beyond 21845 triangles in a
            // part.
            part.triangles.push_back({{uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)}, 0});
        }
        mesh.parts.push_back(part);
    }
    return mesh;
}

struct WalkState {
    const rCollision* res;
    const JxGeometry* shape;
    uint32_t slot;
    bool first;
    // Written by bvhWalkPart before each inner walk; bvhWalkTriangle needs it to turn a part-local
    // item into a mesh-wide triangle number.
    uint32_t part = 0;
    uint32_t target = UINT32_MAX;  // the triangle whose report answers non-zero in first-hit walks
    // A multiset keeps repeats, so comparing its size with that of a plain set exposes a triangle
    // reported twice.
    std::multiset<uint32_t> found{};
    uint32_t last = UINT32_MAX;  // the latest triangle reported
};

// Items are numbered within their part: firstItem leads into the item map, whose triangle is again
// part-local, and firstTriangle makes it mesh-wide. A full walk gets 1 for each item; a first-hit
// walk gets 0 until the target, then 7, a value distinct enough to show that the answer is passed
// up unchanged.
int32_t bvhWalkTriangle(void* user, void*, uint32_t item, uint32_t extra) {
    auto* s = static_cast<WalkState*>(user);
    EXPECT_EQ(extra, 0u);
    const rCollision::Part& part = s->res->getParts()[s->part];
    const uint32_t t = part.firstTriangle + s->res->getItemMap()[part.firstItem + item].triangle;
    s->found.insert(t);
    s->last = t;
    return s->first ? (t == s->target ? 7 : 0) : 1;
}

// The inner walk starts on the same slot while the outer walk is still in progress, so the test
// also covers nested use of one query stack.
int32_t bvhWalkPart(void* user, void* info, uint32_t item, uint32_t) {
    auto* s = static_cast<WalkState*>(user);
    s->part = item;
    return s->first ? s->res->traversePartFirst(item, s->shape, s, bvhWalkTriangle, info, s->slot)
                    : s->res->traversePart(item, s->shape, s, bvhWalkTriangle, info, s->slot);
}

// Relies on ascending firstTriangle values. With 100 triangles per part, t = 250 steps past the
// parts starting at 100 and 200, stops before 300 and gives part 2.
JxAABB bvhTriangleBox(const rCollision& res, uint32_t t) {
    // Triangles of the soup are numbered in part order; find the part by its first triangle.
    uint32_t p = 0;
    while (p + 1 < res.getPartCount() && res.getParts()[p + 1].firstTriangle <= t) ++p;
    // The triangle table is indexed mesh-wide, but the vertex numbers in it are part-local, hence
    // the firstVertex offset below.
    const rCollision::Triangle& tri = res.getTriangles()[t];
    JxAABB b;
    // Starts inside out, so the first vertex sets both corners.
    b.min = {INFINITY, INFINITY, INFINITY, 0};
    b.max = {-INFINITY, -INFINITY, -INFINITY, 0};
    for (uint16_t v : tri.vertex) {
        const JxVector4& q = res.getVertices()[res.getParts()[p].firstVertex + v];
        b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y), std::min(b.min.z, q.z), 0};
        b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y), std::max(b.max.z, q.z), 0};
    }
    return b;
}

class BvhWalk : public testing::TestWithParam<WalkLayout> {
protected:
    void SetUp() override { cBVHCollision::createQueryStacks(); }
    void TearDown() override { cBVHCollision::destroyQueryStacks(); }
};

// Every query shape the walks take, against brute force over every triangle box: the walk
// reports each triangle at most once, every box the shape touches, and none the kernel's own
// box test rejects (grids test each item's box with the shape itself, so there both bounds
// are the exact test). The first-hit walk answers non-zero exactly when its target is among
// them.
TEST_P(BvhWalk, AgreesWithBruteForceOverEveryTriangle) {
    const WalkLayout layout = GetParam();
    const int32_t tree = layout.tree;
    // The seed depends on the layout, so layouts get different soups while a failing query number
    // can be reproduced.
    std::mt19937 rng(87 + uint32_t(tree) + 3 * layout.partKind + 7 * layout.globalKind + (layout.listCells ? 11 : 0));
    const std::vector<uint8_t> bytes = writeSbc(bvhWalkSoup(6, 100, layout, rng));
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), 1);
    rCollision res;
    ASSERT_TRUE(res.load(&stream));
    std::vector<JxAABB> boxes;
    for (uint32_t t = 0; t < res.getTriangleCount(); ++t) boxes.push_back(bvhTriangleBox(res, t));

    std::uniform_real_distribution<float> at(-60.0f, 60.0f), span(0.0f, 12.0f), dir(-1.0f, 1.0f);
    // One object per shape is refilled for each query; the pointers in shapes therefore stay valid
    // throughout.
    JxGeomAABB box;
    JxGeomLineSegment segment;
    JxGeomRay ray;
    JxGeomRayY rayY;
    const JxGeometry* shapes[] = {&box, &segment, &ray, &rayY};
    // Four-wide part trees test segments with the looser separating-axis kernel, which may accept
    // boxes the exact test rejects. The part kind decides, because triangles are items of the
    // part's structure.
    const bool wide = tree == cBVHCollision::kKindWide4 && layout.partKind != rCollision::kKindGrid;
    const bool grids = layout.partKind == rCollision::kKindGrid || layout.globalKind == rCollision::kKindGrid;
    // Confirms that the loaded mesh carries the structures asked for; otherwise the comparison
    // would exercise a different walk.
    ASSERT_EQ(res.getGlobalGrid() != nullptr, layout.globalKind == rCollision::kKindGrid);
    ASSERT_EQ(res.getParts()[0].grid != nullptr, layout.partKind == rCollision::kKindGrid);
    size_t reported = 0;
    for (int q = 0; q < 100000; ++q) {
        const int kind = q % 4;
        const JxVector3 p = {at(rng), at(rng) * 0.3f, at(rng), 0};
        if (kind == 0) {
            box.mAABB.min = p;
            box.mAABB.max = {p.x + span(rng), p.y + span(rng), p.z + span(rng), 0};
        } else if (kind == 1) {
            segment.mLineSegment.p0 = p;
            // Every 16th segment has no length.
            const float len = (q % 64 == 1) ? 0.0f : 30.0f;
            segment.mLineSegment.p1 = {p.x + len * dir(rng), p.y + len * dir(rng), p.z + len * dir(rng), 0};
        } else if (kind == 2) {
            ray.mRay.from = p;
            ray.mRay.dir = {dir(rng), dir(rng), dir(rng), 0};
        } else {
            // Successive vertical rays alternate: q = 3 goes up, q = 7 goes down.
            rayY.mRayY = {p.x, p.y, p.z, (q & 4) ? -1.0f : 1.0f};
        }
        // lower holds the triangles that must be reported, upper those that may be. For shapes the
        // layout does not handle both stay empty, which forces the walk to report nothing.
        std::set<uint32_t> lower, upper;
        const bool handled = walkHandles(layout, layout.partKind, kind) && walkHandles(layout, layout.globalKind, kind);
        for (uint32_t t = 0; handled && t < boxes.size(); ++t) {
            bool exact = false, kernel = false;
            switch (kind) {
                case 0: exact = kernel = box.isHitAABB(boxes[t]); break;
                case 1:
                    exact = isHitAABBSegment(boxes[t], segment.mLineSegment);
                    kernel = wide ? isHitAABBSegmentSat(boxes[t], segment.mLineSegment) : exact;
                    break;
                case 2: exact = kernel = isHitAABBRay(boxes[t], ray.mRay); break;
                default: exact = kernel = isHitRayYAABB(rayY.mRayY, boxes[t]); break;
            }
            if (exact) lower.insert(t);
            if (kernel || exact) upper.insert(t);
        }
        // Grids keep stamps for slots 0 to 40 only.
        const uint32_t slot = (q % 5 == 0 && !grids) ? 45u : uint32_t(q % 41);
        // Without grids every fifth query uses slot 45, which walks recursively instead of on a
        // query stack; the others cycle through 0 to 40.
        WalkState all{&res, shapes[kind], slot, false};
        const int32_t orAll = res.traverseParts(shapes[kind], &all, bvhWalkPart, nullptr, slot);
        const std::set<uint32_t> found(all.found.begin(), all.found.end());
        ASSERT_EQ(found.size(), all.found.size()) << "a triangle reported twice, query " << q;
        // std::includes needs sorted ranges, which the sets provide.
        ASSERT_TRUE(std::includes(found.begin(), found.end(), lower.begin(), lower.end())) << "query " << q;
        ASSERT_TRUE(std::includes(upper.begin(), upper.end(), found.begin(), found.end())) << "query " << q;
        ASSERT_EQ(orAll, found.empty() ? 0 : 1);
        reported += found.size();

        WalkState first{&res, shapes[kind], slot, true};
        // The target is drawn from lower, since a triangle found only in upper might legitimately
        // go unreported. Unaimed queries keep a target no triangle matches, so they must run to
        // the end and return 0.
        const bool aim = !lower.empty() && (q & 8);
        first.target = aim ? *std::next(lower.begin(), long(rng() % lower.size())) : UINT32_MAX;
        const int32_t hit = res.traversePartsFirst(shapes[kind], &first, bvhWalkPart, nullptr, slot);
        ASSERT_EQ(hit, aim ? 7 : 0) << "query " << q;
        // The first-hit walk stops at its target.
        if (aim) {
            ASSERT_EQ(first.last, first.target) << "query " << q;
        }
        // Checked after the first-hit walk too, because stopping early must still unwind
        // everything it pushed.
        for (uint32_t s = 0; s < cBVHCollision::kStackSlots; ++s) ASSERT_EQ(cBVHCollision::getStackDepth(s), 0u);
    }
    EXPECT_GT(reported, 1000u);  // the queries did meet the soup
}

// The last layout puts a binary tree over grid parts: the grids would take rays, but the tree
// above does not, so ray queries must find nothing.
INSTANTIATE_TEST_SUITE_P(Layouts, BvhWalk,
                         testing::Values(WalkLayout{cBVHCollision::kKindWide4, 1, 1}, WalkLayout{cBVHCollision::kKindTwoBox, 1, 1},
                                         WalkLayout{cBVHCollision::kKindWide4, 2, 2},
                                         WalkLayout{cBVHCollision::kKindWide4, 2, 2, true, 0},
                                         WalkLayout{cBVHCollision::kKindWide4, 1, 2},
                                         WalkLayout{cBVHCollision::kKindTwoBox, 2, 1}));

// Always answers non-zero, so a full walk returns 1 once anything is reported.
int32_t bvhCountItem(void* user, void*, uint32_t item, uint32_t) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(item);
    return 1;
}

TEST(BvhWalkEdges, OnePartIsDecidedByItsBoxAndOtherShapesReportNothing) {
    cBVHCollision::createQueryStacks();
    SbcWriterMesh mesh;
    SbcWriterPart part;
    part.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    part.triangles = {{{0, 1, 2}, 0}};
    mesh.parts = {part};
    mesh.attributes = {1};
    mesh.globalKind = 3;  // no tree over the parts
    std::vector<uint8_t> bytes = writeSbc(mesh);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rCollision res;
    ASSERT_TRUE(res.load(&stream));
    struct Row {
        // The part box spans 0 to 1 in x and z at y = 0. The second query meets it only at (1, 0,
        // 1), a point off the triangle, so a report there shows that the box decides and that
        // touching counts.
        JxAABB query;
        std::vector<uint32_t> parts;
    } rows[] = {
        {{{0.5f, -1, 0.5f, 0}, {2, 1, 2, 0}}, {0}},
        {{{1, 0, 1, 0}, {2, 1, 2, 0}}, {0}},  // touching the part box's corner
        {{{1.01f, 0, 0, 0}, {2, 1, 2, 0}}, {}},
    };
    for (const Row& row : rows) {
        JxGeomAABB q(row.query);
        std::vector<uint32_t> items;
        EXPECT_EQ(res.traverseParts(&q, &items, bvhCountItem, nullptr, 0), row.parts.empty() ? 0 : 1);
        EXPECT_EQ(items, row.parts);
    }
    // This sphere overlaps the triangle, so an empty result comes from the shape kind and not from
    // a miss.
    JxGeomSphere sphere;
    sphere.mSphere = {0.2f, 0, 0.2f, 1};
    std::vector<uint32_t> items;
    EXPECT_EQ(res.traversePart(0, &sphere, &items, bvhCountItem, nullptr, 0), 0);
    EXPECT_EQ(res.traversePart(1, &sphere, &items, bvhCountItem, nullptr, 0), 0);
    EXPECT_TRUE(items.empty());
    // A box over the triangle finds it in part 0; the part number equal to the count finds nothing.
    JxGeomAABB over(JxAABB{{0, -1, 0, 0}, {1, 1, 1, 0}});
    EXPECT_NE(res.traversePart(0, &over, &items, bvhCountItem, nullptr, 0), 0);
    EXPECT_EQ(items, std::vector<uint32_t>{0});
    items.clear();
    EXPECT_EQ(res.traversePart(1, &over, &items, bvhCountItem, nullptr, 0), 0);
    EXPECT_EQ(res.traversePartFirst(1, &over, &items, bvhCountItem, nullptr, 0), 0);
    EXPECT_TRUE(items.empty());
    cBVHCollision::destroyQueryStacks();
}

TEST(BvhWalkEdges, FourWideVerticalRayBelowABoxHitsOnlyGoingUp) {
    // Six floats per box, minimum then maximum: item 0 spans 0 to 1 in x and z, item 1 spans 3 to
    // 4, and both lie between y = 5 and 6.
    std::vector<uint8_t> block = writeBvhcBlock({0, 5, 0, 1, 6, 1, 3, 5, 3, 4, 6, 4}, cBVHCollision::kKindWide4);
    JxMemoryStream stream(block.data(), uint32_t(block.size()), 1);
    JxStreamReader reader(&stream, 4096);
    cBVHCollision tree;
    ASSERT_TRUE(tree.read(&reader, nullptr));
    struct Row {
        JxRayY ray;
        std::vector<uint32_t> items;
    } rows[] = {
        {{0.5f, 0, 0.5f, -1}, {}}, {{0.5f, 0, 0.5f, 1}, {0}}, {{0.5f, 7, 0.5f, -1}, {0}},
        {{1, 0, 1, 1}, {0}},  // on the box's edge
        {{3.5f, 0, 3.5f, 1}, {1}}, {{2, 0, 2, 1}, {}},
    };
    // Runs the same rows on a query stack and recursively, and both must give the same items.
    for (uint32_t slot : {0u, 45u})
        for (const Row& row : rows) {
            JxGeomRayY q;
            q.mRayY = row.ray;
            std::vector<uint32_t> items;
            tree.traverse(&q, &items, bvhCountItem, nullptr, slot);
            EXPECT_EQ(items, row.items) << row.ray.x << " " << row.ray.y << " " << row.ray.dir << " slot " << slot;
        }
}

}  // namespace
