#include "engine/collision/scroll/triangle_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/sweep/cast_test_support.h"
#include "engine/core/jx_stream.h"

namespace triangle_sweep_test {

using cast_test::v3;

// The floor triangle of the cases: y = 0, facing +Y, spanning x, z in 0..4 below the diagonal.
const JxTriangle kFloor{v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0)};
const JxVector3 kUp = v3(0, 1, 0);

JxContact blank() {
    JxContact c;
    c.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
    return c;
}

struct SphereRow {
    const char* name;
    JxSphere sphere;
    JxVector3 motion;
    bool hit;
    float travel;  // length along the motion
    bool edge;
    JxVector3 normal;
};

TEST(TriangleSweepTests, SphereAgainstTheFrontFace) {
    const SphereRow rows[] = {
        {"falls onto the face", {1, 3, 1, 1}, v3(0, -4, 0), true, 2.0f, false, v3(0, -1, 0)},
        {"moving away from the face", {1, 3, 1, 1}, v3(0, 4, 0), false, 0, false, {}},
        {"stops short of the face", {1, 3, 1, 1}, v3(0, -1.5f, 0), false, 0, false, {}},
        {"parallel, meets the edge x = 0 at its side", {-3, 0.5f, 1, 1}, v3(5, 0, 0), true,
         3.0f - std::sqrt(0.75f), true, v3(std::sqrt(0.75f), -0.5f, 0)},
        {"more than r behind the plane", {1, -1.5f, 1, 1}, v3(0, 4, 0), false, 0, false, {}},
        {"resting, short motion: the static contact", {1, 0.9f, 1, 1}, v3(0.01f, 0, 0), true, 0.0f, false,
         v3(0, -1, 0)},
        {"beyond the corner (4, 0, 0), falling", {5, 3, -0.5f, 1.2f}, v3(0, -4, 0), true, -1, true, {}},
    };
    for (const SphereRow& row : rows) {
        JxContact c = blank();
        bool edge = !row.edge;
        const bool got = sweepSphereTriangleFront(row.sphere, row.motion, kFloor, kUp, &edge, c, true, true, true);
        ASSERT_EQ(got, row.hit) << row.name;
        if (!got) continue;
        EXPECT_EQ(edge, row.edge) << row.name;
        if (row.travel >= 0) {
            EXPECT_NEAR(c.travel, row.travel, 1e-4f) << row.name;
            EXPECT_NEAR(c.normal.x, row.normal.x, 1e-4f) << row.name;
            EXPECT_NEAR(c.normal.y, row.normal.y, 1e-4f) << row.name;
        } else {
            // The corner is met: the contact point is the corner.
            EXPECT_NEAR(c.point.x, 4.0f, 1e-3f) << row.name;
            EXPECT_NEAR(c.point.z, 0.0f, 1e-3f) << row.name;
        }
    }
}

TEST(TriangleSweepTests, SphereSeamEdgeIsNotHitAwayFromIt) {
    // Parallel slide into the edge x = 0: with its flag clear it is a seam and not hit.
    JxContact c = blank();
    bool edge = false;
    EXPECT_FALSE(sweepSphereTriangleFront({-3, 0.5f, 1, 1}, v3(5, 0, 0), kFloor, kUp, &edge, c, false, true, true));
    // The same slide hits with the edge collidable (the first case of the table above).
    c = blank();
    EXPECT_TRUE(sweepSphereTriangleFront({-3, 0.5f, 1, 1}, v3(5, 0, 0), kFloor, kUp, &edge, c, true, true, true));
}

JxCapsule capsule(JxVector3 p0, JxVector3 p1, float r) {
    JxCapsule c{};
    c.p0 = p0;
    c.p1 = p1;
    c.radius = r;
    return c;
}

TEST(TriangleSweepTests, CapsuleAgainstTheTriangle) {
    struct Row {
        const char* name;
        JxCapsule capsule;
        JxVector3 motion;
        float largest;
        bool hit;
        float travel;  // length along the motion; < 0 for a touch at the start
        bool face;
    };
    const Row rows[] = {
        {"lying, falls flat onto the face", capsule(v3(0.5f, 2, 1), v3(2, 2, 1), 0.5f), v3(0, -3, 0), 1, true, 1.5f,
         true},
        {"upright, falls onto the face", capsule(v3(1, 2, 1), v3(1, 4, 1), 0.5f), v3(0, -3, 0), 1, true, 1.5f, true},
        {"touching at the start needs no motion", capsule(v3(1, 0.3f, 1), v3(2, 0.3f, 1), 0.5f), v3(0, 0, 0), 1,
         true, -1, false},
        {"moving away", capsule(v3(1, 2, 1), v3(2, 2, 1), 0.5f), v3(0, 3, 0), 1, false, 0, false},
        {"no motion, apart", capsule(v3(1, 2, 1), v3(2, 2, 1), 0.5f), v3(0, 0, 0), 1, false, 0, false},
        {"first touch beyond the largest travel", capsule(v3(1, 2, 1), v3(2, 2, 1), 0.5f), v3(0, -3, 0), 0.25f, false,
         0, false},
        {"passes beside", capsule(v3(6, 2, 1), v3(7, 2, 1), 0.5f), v3(0, -3, 0), 1, false, 0, false},
    };
    for (const Row& row : rows) {
        JxContact c = blank();
        float travel = -5.0f;
        bool face = !row.face;
        const bool got =
            sweepCapsuleTriangle(row.capsule, kFloor, kUp, row.motion, row.largest, &travel, c, &face, true, true, true);
        ASSERT_EQ(got, row.hit) << row.name;
        if (!got) continue;
        if (row.travel < 0) {
            EXPECT_EQ(travel, 0.0f) << row.name;
            EXPECT_EQ(face, !row.face) << row.name << ": left as the caller set it";
            EXPECT_LT(c.separation, 0.0f) << row.name;
        } else {
            EXPECT_EQ(travel, -5.0f) << row.name << ": not written for a moving hit";
            EXPECT_NEAR(c.travel, row.travel, 2e-3f) << row.name;
            EXPECT_EQ(face, row.face) << row.name;
        }
    }
}

// A two-triangle entry: the square 0..4 of the floor split along its diagonal, the first
// triangle (0,0,0) (0,0,4) (4,0,0), the second (4,0,4) (4,0,0) (0,0,4); corner bytes 1, 2, 0 of
// the first make the region beyond its edge c1-c2 (the diagonal) the second's.
struct EntryFixture {
    rCollision res;
    std::vector<uint8_t> bytes;

    explicit EntryFixture(uint8_t diagonalEdgeByte) {
        SbcWriterMesh mesh;
        SbcWriterPart part;
        part.vertices = {0, 0, 0, 0, 0, 4, 4, 0, 0, 4, 0, 4};
        part.triangles = {{{0, 1, 2}, 0}, {{3, 2, 1}, 0}};
        mesh.parts = {part};
        mesh.attributes = {1};
        bytes = writeSbc(mesh);
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        EXPECT_TRUE(res.load(&stream));
        // Make item 0 the pair (0, 1) with the corner bytes above; the first triangle's
        // edge v1-v2 (the diagonal) carries the given edge byte.
        auto* entry = const_cast<rCollision::ItemMapEntry*>(res.getItemMap());
        const uint16_t second = 1;
        const uint8_t corners[4] = {1, 2, 0, 0};
        std::memcpy(entry->reserved02, &second, 2);
        std::memcpy(entry->reserved02 + 2, corners, 4);
        auto* tri = const_cast<rCollision::Triangle*>(res.getTriangles());
        tri[0].reserved14[1] = diagonalEdgeByte;
        tri[1].reserved14[2] = diagonalEdgeByte;
    }
};

TEST(TriangleSweepTests, EntrySphereChoosesTheTriangleOfThePlaneTouch) {
    EntryFixture f(0);
    struct Row {
        const char* name;
        JxSphere sphere;
        JxVector3 offset;
        JxVector3 motion;
        bool hit;
        bool second;
        float travel;
    };
    const Row rows[] = {
        {"onto the first triangle", {1, 3, 1, 1}, v3(0, 0, 0), v3(0, -4, 0), true, false, 2.0f},
        {"onto the second triangle, centre by the offset", {0, 3, 0, 1}, v3(3, 0, 3), v3(0, -4, 0), true, true, 2.0f},
        {"resting on the second", {3, 0.5f, 3, 1}, v3(0, 0, 0), v3(0, 0, 0), true, true, 0.0f},
        {"moving up, away from the face", {1, 3, 1, 1}, v3(0, 0, 0), v3(0, 4, 0), false, false, 0},
        {"behind the plane", {1, -2, 1, 1}, v3(0, 0, 0), v3(0, 1, 0), false, false, 0},
    };
    for (const Row& row : rows) {
        JxContact c = blank();
        ScrEntryHit hit;
        const bool got = sweepSphereSbcEntry(f.res, 0, 0, row.offset, row.motion, row.sphere, c, hit);
        ASSERT_EQ(got, row.hit) << row.name;
        if (!got) continue;
        EXPECT_EQ(hit.second, row.second) << row.name;
        EXPECT_EQ(hit.triangle, row.second ? 1u : 0u) << row.name;
        EXPECT_EQ(hit.vertices.p0.x, row.second ? 4.0f : 0.0f) << row.name;
        EXPECT_NEAR(c.travel, row.travel, 1e-4f) << row.name;
        EXPECT_NEAR(hit.planeDistance, row.sphere.y + row.offset.y, 1e-5f) << row.name;
        EXPECT_FALSE(hit.edge) << row.name;
    }
}

// An entry naming a second triangle the resource does not hold is a single one, as the
// traversal treats it: the first triangle is met. Falling on the half of the square the second
// would cover misses (the first's diagonal edge lies sqrt(2) from the falling centre, beyond
// r); resting there, the first triangle's nearest point (2, 0, 2) is 1.5 from the centre, a
// separation of 0.5, within r of the static rule.
TEST(TriangleSweepTests, EntrySphereWithASecondTrianglePastTheTrianglesIsSingle) {
    for (uint16_t second : {uint16_t(2), uint16_t(7), uint16_t(0xfffe)}) {
        EntryFixture f(0);
        auto* entry = const_cast<rCollision::ItemMapEntry*>(f.res.getItemMap());
        std::memcpy(entry->reserved02, &second, 2);
        struct Row {
            const char* name;
            JxSphere sphere;
            JxVector3 motion;
            bool hit;
            float travel;
        };
        const Row rows[] = {
            {"onto the first triangle", {1, 3, 1, 1}, v3(0, -4, 0), true, 2.0f},
            {"onto the half the second would cover", {3, 3, 3, 1}, v3(0, -4, 0), false, 0},
            {"resting on that half", {3, 0.5f, 3, 1}, v3(0, 0, 0), true, 0.0f},
        };
        for (const Row& row : rows) {
            JxContact c = blank();
            ScrEntryHit hit;
            const bool got =
                sweepSphereSbcEntry(f.res, 0, 0, v3(0, 0, 0), row.motion, row.sphere, c, hit);
            ASSERT_EQ(got, row.hit) << row.name << ", second " << second;
            if (!got) continue;
            EXPECT_FALSE(hit.second) << row.name;
            EXPECT_EQ(hit.triangle, 0u) << row.name;
            EXPECT_EQ(hit.vertices.p2.x, 4.0f) << row.name;
            EXPECT_NEAR(c.travel, row.travel, 1e-4f) << row.name;
        }
    }
}

// A two-triangle entry goes to the quad test whole only when both its triangles pass the hit
// filter (or no filter is set); otherwise each passing triangle goes to the triangle test on its
// own, and a stage without a quad test is offered both triangles.
struct EntryOffers {
    std::vector<int32_t> triangles;
    std::vector<int32_t> quads;
    static uint32_t triangle(void* owner, ScrHitLocation& hit, void*) {
        static_cast<EntryOffers*>(owner)->triangles.push_back(hit.triangle);
        return 0x1;
    }
    static uint32_t quad(void* owner, ScrHitLocation& hit, void*) {
        static_cast<EntryOffers*>(owner)->quads.push_back(hit.triangle);
        return 0x2;
    }
};

bool refuseTriangle(void* object, const ScrHitLocation& hit, uint32_t) {
    const int32_t refused = *static_cast<const int32_t*>(object);
    return refused != 2 && hit.triangle != refused;  // 2: refuse both
}

TEST(TriangleSweepTests, EntryDispatchByTheHitFilter) {
    EntryFixture f(0);
    struct Case {
        const char* name;
        int32_t refused;  // -1: no filter
        bool withQuad;
        std::vector<int32_t> triangles, quads;
        uint32_t result;
    };
    const Case cases[] = {
        {"no filter: the quad test", -1, true, {}, {0}, 0x2},
        {"first refused: the second alone", 0, true, {1}, {}, 0x1},
        {"second refused: the first alone", 1, true, {0}, {}, 0x1},
        {"both refused: nothing", 2, true, {}, {}, 0},
        {"both pass the filter: the quad test", 5, true, {}, {0}, 0x2},
        {"no quad test: both triangles", -1, false, {0, 1}, {}, 0x1},
        {"no quad test, first refused", 0, false, {1}, {}, 0x1},
    };
    for (const Case& c : cases) {
        EntryOffers offers;
        int32_t refused = c.refused;
        ScrTraverseFilter filter;
        filter.attributeMask = 0x3fffffff;  // the entry's attribute word is 1
        if (c.refused >= 0) {
            filter.filterObject = &refused;
            filter.filter = refuseTriangle;
        }
        ScrHitLocation hit;
        hit.resource = &f.res;
        hit.part = 0;
        TraverseWork w;
        w.owner = &offers;
        w.param = &filter;
        w.hit = &hit;
        w.stages[0].triangleTest = EntryOffers::triangle;
        if (c.withQuad) w.stages[0].quadTest = EntryOffers::quad;
        EXPECT_EQ(traverseTestEntry(w, 0), c.result) << c.name;
        EXPECT_EQ(offers.triangles, c.triangles) << c.name;
        EXPECT_EQ(offers.quads, c.quads) << c.name;
        EXPECT_EQ(hit.entry, 0) << c.name;
    }
}

TEST(TriangleSweepTests, EntrySphereBesideTheOutline) {
    // Falling beside the edge z = 0 (v0-v2 of the first triangle, collidable): the edge's
    // capsule is met, the contact on the edge, an edge contact.
    {
        EntryFixture f(0);
        JxContact c = blank();
        ScrEntryHit hit;
        ASSERT_TRUE(sweepSphereSbcEntry(f.res, 0, 0, v3(0, 0, 0), v3(0, -4, 0), {2, 3, -0.6f, 1}, c, hit));
        EXPECT_TRUE(hit.edge);
        EXPECT_NEAR(c.point.z, 0.0f, 1e-4f);
        EXPECT_NEAR(c.point.y, 0.0f, 1e-4f);
        EXPECT_NEAR(c.travel, 3.0f - 0.8f, 1e-3f);  // centre meets height sqrt(1 - 0.36) = 0.8
    }
    // The same edge made a seam: beside it the plane touch is refused unless within
    // sqrt(0.001) of the edge line.
    EntryFixture seam(0);
    auto* tri = const_cast<rCollision::Triangle*>(seam.res.getTriangles());
    tri[0].reserved14[2] = 1;  // edge v2-v0 of the first triangle: no bit 1, not collidable
    JxContact c = blank();
    ScrEntryHit hit;
    EXPECT_FALSE(sweepSphereSbcEntry(seam.res, 0, 0, v3(0, 0, 0), v3(0, -4, 0), {2, 3, -0.6f, 1}, c, hit));
    c = blank();
    ASSERT_TRUE(sweepSphereSbcEntry(seam.res, 0, 0, v3(0, 0, 0), v3(0, -4, 0), {2, 3, -0.02f, 1}, c, hit));
    EXPECT_FALSE(hit.edge);
    // A byte with bit 1 set collides again.
    tri[0].reserved14[2] = 2;
    c = blank();
    EXPECT_TRUE(sweepSphereSbcEntry(seam.res, 0, 0, v3(0, 0, 0), v3(0, -4, 0), {2, 3, -0.6f, 1}, c, hit));
}

}  // namespace triangle_sweep_test
