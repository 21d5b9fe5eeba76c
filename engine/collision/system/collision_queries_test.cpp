// The collision system's static queries over its own static objects: segment checks and casts
// against brute force over every triangle of the placed test room, hit gathering into result
// buffers, the candidate and single-object walks, and the effect units' query forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_query.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/height_field.h"
#include "engine/collision/system/height_field_writer.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"

namespace {

// The test room of the default data, placed twice: once as it is and once turned and moved.
class CqRoom : public ::testing::Test {
protected:
    void SetUp() override {
        mRoom = colTestLoadBytes(colTestDataFile("collision/test_room.sbc"));
        ASSERT_NE(mRoom, nullptr) << "the default data's test room";
        mStill = mWorld.system().registerSbc(mRoom, 1, 0, 1, 0);
        mMoved = mWorld.system().registerSbc(mRoom, 1, 0, 1, 0);
        mPlacement = colTestPlacement(0.4f, 40, 1, 0);
        ASSERT_TRUE(mWorld.system().moveSbc(int32_t(mMoved), &mPlacement, true));
        for (const auto& t : colTestTriangles(*mRoom)) mTris.push_back({t, mStill});
        for (const auto& t : colTestTriangles(*mRoom, &mPlacement)) mTris.push_back({t, mMoved});
    }
    void TearDown() override {
        mWorld.system().clearAll();
        if (mRoom) mRoom->release();
    }

    struct Placed {
        ColTestTriangle t;
        uint32_t slot;
    };

    // The nearest one-sided crossing of the segment with a triangle it crosses well inside
    // (margin from every edge), and whether any crossing lies near an edge (then the case is
    // too close to call).
    float bruteSegment(const JxVector3& p0, const JxVector3& p1, bool* nearEdge) const {
        float best = 2.0f;
        *nearEdge = false;
        const JxVector3 d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0};
        for (const Placed& pl : mTris) {
            const ColTestTriangle& t = pl.t;
            const float along = d.x * t.n.x + d.y * t.n.y + d.z * t.n.z;
            if (along >= -1e-4f) continue;
            const float s = ((t.p[0].x - p0.x) * t.n.x + (t.p[0].y - p0.y) * t.n.y + (t.p[0].z - p0.z) * t.n.z) / along;
            if (s < -1e-3f || s > 1.001f) continue;
            const JxVector3 x = {p0.x + d.x * s, p0.y + d.y * s, p0.z + d.z * s, 0};
            float margin = 1e9f;
            for (int k = 0; k < 3; ++k) {
                const JxVector3& a = t.p[k];
                const JxVector3& b = t.p[(k + 1) % 3];
                const JxVector3 e = {b.x - a.x, b.y - a.y, b.z - a.z, 0};
                const JxVector3 r = {x.x - a.x, x.y - a.y, x.z - a.z, 0};
                const JxVector3 c = {e.y * r.z - e.z * r.y, e.z * r.x - e.x * r.z, e.x * r.y - e.y * r.x, 0};
                const float el = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
                margin = std::fmin(margin, (c.x * t.n.x + c.y * t.n.y + c.z * t.n.z) / el);
            }
            if (std::fabs(margin) < 0.15f || s < 1e-3f || s > 0.999f) {
                *nearEdge = true;
                continue;
            }
            if (margin > 0 && s < best) best = s;
        }
        return best;
    }

    ColTestWorld mWorld;
    rCollision* mRoom = nullptr;
    uint32_t mStill = 0, mMoved = 0;
    JxMatrix44 mPlacement{};
    std::vector<Placed> mTris;
};

TEST_F(CqRoom, SegmentChecksMatchBruteForce) {
    sCollision& s = mWorld.system();
    sCollision::Param param;
    std::mt19937 rng(87);
    std::uniform_real_distribution<float> x(-12, 52), y(-1, 7), z(-12, 12), step(-6, 6);
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const JxVector3 p0 = {x(rng), y(rng), z(rng), 0};
        const JxVector3 p1 = {p0.x + step(rng), p0.y + step(rng), p0.z + step(rng), 0};
        bool nearEdge = false;
        const float brute = bruteSegment(p0, p1, &nearEdge);
        sCollision::TriangleInfo out;
        const uint32_t cls = s.checkSegmentHit(p0, p1, 0, &out, param);
        if (nearEdge) continue;
        ASSERT_EQ(cls != 0, brute <= 1.0f) << i;
        if (!cls) continue;
        ++hits;
        EXPECT_NEAR(out.t, brute, 1e-4f) << i;
        // The record names a triangle of the right object whose plane holds the point.
        ASSERT_TRUE(out.mSbcIndex == int32_t(mStill) || out.mSbcIndex == int32_t(mMoved));
        JxVector3 a, b, c;
        out.getWorldTriangle(&a, &b, &c);
        const float plane = (out.position.x - a.x) * out.normal.x + (out.position.y - a.y) * out.normal.y +
                            (out.position.z - a.z) * out.normal.z;
        EXPECT_NEAR(plane, 0.0f, 1e-3f) << i;
        EXPECT_EQ(out.attr, out.getAttribute());
    }
    EXPECT_GT(hits, 1000);
}

TEST_F(CqRoom, SphereCastsStopOffTheSurfaceAndMissesLeaveTheTarget) {
    sCollision& s = mWorld.system();
    sCollision::Param param;
    const JxSphere ball{0, 0, 0, 0.5f};
    // Straight down onto the floor of the still room.
    JxVector3 target = {-5, -3, 5, 0};
    sCollision::TriangleInfo out;
    EXPECT_EQ(s.castSphereQuery(&target, {-5, 3, 5, 0}, ball, &out, param), 1u);
    EXPECT_NEAR(target.y, 0.5f + 0.1f, 1e-3f);  // touching at 0.5, then 0.1 along the normal
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-5f);
    EXPECT_EQ(out.mSbcIndex, int32_t(mStill));
    EXPECT_EQ(out.attr, 0x1u);
    // Across the room's middle without touching anything.
    JxVector3 free = {-5, 3, 6, 0};
    EXPECT_EQ(s.castSphereQuery(&free, {-5, 3, 5, 0}, ball, nullptr, param), 0u);
    EXPECT_EQ(free.z, 6.0f);
    // Into the wall of the turned room: the class is wall.
    const JxVector3 inside = {40, 3, 0, 0};
    const JxVector3 dir = {mPlacement.m[0][0], 0, mPlacement.m[0][2], 0};  // the room's +x in the world
    JxVector3 wallTarget = {inside.x + dir.x * 15, 3, inside.z + dir.z * 15, 0};
    EXPECT_EQ(s.castSphereQuery(&wallTarget, inside, ball, &out, param), 4u);
    const float along = (wallTarget.x - inside.x) * dir.x + (wallTarget.z - inside.z) * dir.z;
    EXPECT_NEAR(along, 10.0f - 0.5f - 0.1f, 1e-2f);
    EXPECT_EQ(out.mSbcIndex, int32_t(mMoved));
    // Capsules and boxes through the same entry.
    JxGeomCapsule capsule;
    capsule.mCapsule.p0 = {0, 0, 0, 0};
    capsule.mCapsule.p1 = {0, 1, 0, 0};
    capsule.mCapsule.radius = 0.25f;
    JxVector3 capTarget = {-5, -3, 5, 0};
    EXPECT_EQ(s.castShape(&capTarget, {-5, 3, 5, 0}, capsule, nullptr, param), 1u);
    EXPECT_NEAR(capTarget.y, 0.25f + 0.1f, 1e-3f);
    const JxGeomAABB box(JxAABB{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}});
    JxVector3 boxTarget = {-5, -3, 5, 0};
    EXPECT_EQ(s.castShape(&boxTarget, {-5, 3, 5, 0}, box, nullptr, param), 1u);
    // The box cast keeps the shapes' margin apart: it stops a little earlier.
    EXPECT_GE(boxTarget.y, 0.5f + 0.1f - 1e-3f);
    EXPECT_LE(boxTarget.y, 0.5f + 0.1f + 0.1f);
    JxGeomOBB other;
    JxVector3 same = {1, 1, 1, 0};
    EXPECT_EQ(s.castShape(&same, {1, 2, 1, 0}, other, nullptr, param), 0u);
    EXPECT_EQ(same.y, 1.0f);
}

// A box given by corners away from its start is cast as the box about their midpoint: corners
// (0, 0, 0) and (2, 4, 6) put the centre at (1, 2, 3) from the start with half extents (1, 2, 3),
// so the leading face lies 0, 2 or 6 ahead of the start along -y, +x and +z. The moved room is
// met in its own frame; its floor lies at y = 1.
TEST_F(CqRoom, BoxCastsFromCornersAwayFromTheStart) {
    sCollision& s = mWorld.system();
    const sCollision::Param param;
    const JxAABB corners{{0, 0, 0, 0}, {2, 4, 6, 0}};
    // The moved room's local point (-6, 0), clear of its steps, slopes and walls by more than
    // the box's reach, less the centre's offset.
    const float c = mPlacement.m[0][0], sn = mPlacement.m[2][0];
    const float mx = -6 * c + 40 - 1, mz = 6 * sn - 3;
    struct Row {
        const char* what;
        JxVector3 start, target;
        int axis;      // the axis the cast runs along
        float stop;    // where the start ends: the leading face at the surface, 0.1 back
        uint32_t cls;  // the hit's class
    };
    const Row rows[] = {
        {"down onto the floor", {-8, 1.5f, -2, 0}, {-8, -3, -2, 0}, 1, 0.1f, 1},
        {"along +x into a wall", {4, 1, -2, 0}, {20, 1, -2, 0}, 0, 10 - 2 - 0.1f, 4},
        {"along +z into a wall", {-8, 1, 0, 0}, {-8, 1, 20, 0}, 2, 10 - 6 - 0.1f, 4},
        {"down onto the moved floor", {mx, 2.5f, mz, 0}, {mx, -3, mz, 0}, 1, 1.1f, 1},
    };
    for (const Row& r : rows) {
        JxVector3 target = r.target;
        EXPECT_EQ(s.castBoxQuery(&target, r.start, corners, nullptr, param), r.cls) << r.what;
        const float got[3] = {target.x, target.y, target.z};
        const float from[3] = {r.start.x, r.start.y, r.start.z};
        // The box sweep keeps its margin apart: it may stop a little short, never beyond.
        const float ahead = r.axis == 1 ? r.stop - got[1] : got[r.axis] - r.stop;
        EXPECT_LE(ahead, 1e-3f) << r.what << ": " << got[r.axis];
        EXPECT_GE(ahead, -0.1f) << r.what << ": " << got[r.axis];
        for (int k = 0; k < 3; ++k) {
            if (k == r.axis) continue;
            EXPECT_NEAR(got[k], from[k], 1e-4f) << r.what << " axis " << k;
        }
    }
}

TEST_F(CqRoom, FiltersLeaveObjectsOut) {
    sCollision& s = mWorld.system();
    sCollision::Param param;
    const JxVector3 p0 = {-5, 3, 5, 0}, p1 = {-5, -1, 5, 0};
    EXPECT_NE(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    // The floor's attribute (bit 0) masked out: the segment goes through.
    param.mAttributeMask = 0x3ffffffe;
    EXPECT_EQ(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    param.mAttributeMask = 0x3fffffff;
    // The still room's type does not share the mask.
    param.mTypeMask = 0x2;
    EXPECT_EQ(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    s.setSbcScrType(int32_t(mStill), 0x3);
    EXPECT_NE(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    param.mTypeMask = 0x7fffffff;
    // Nor its group.
    param.mGroupMask = 0x2;
    EXPECT_EQ(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    param.mGroupMask = 0x1;
    // Left out by name.
    param.mIgnoreKind = sCollision::Param::kIgnoreStaticObject;
    param.mpIgnore = s.getSbc(int32_t(mStill));
    EXPECT_EQ(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    param.mIgnoreKind = 0;
    // Inactive objects are not walked; the queued release keeps it inactive.
    s.setSbcActive(int32_t(mStill), 0);
    EXPECT_EQ(s.checkSegmentHit(p0, p1, 0, nullptr, param), 0u);
    s.setSbcActive(int32_t(mStill), 1);
    // From below, one-sided: the floor's back; with both faces it counts.
    EXPECT_EQ(s.checkSegmentHit(p1, p0, 0, nullptr, param), 0u);
    EXPECT_NE(s.checkSegmentHit(p1, p0, 1, nullptr, param), 0u);
}

TEST_F(CqRoom, GatheredHitsAreEveryTriangleTheShapeTouches) {
    sCollision& s = mWorld.system();
    sCollision::Param param;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> x(-12, 12), y(-1, 7), size(0.1f, 3.0f);
    sCollision::cResultBuffer buffer;
    for (int i = 0; i < 500; ++i) {
        const JxVector3 c = {x(rng), y(rng), x(rng), 0};
        const float r = size(rng);
        JxGeomSphere sphere;
        sphere.mSphere = {c.x, c.y, c.z, r};
        const uint32_t n = s.findHits(sphere, &buffer, param);
        EXPECT_EQ(n, buffer.mCount);
        std::set<std::tuple<int32_t, int32_t, int32_t>> got;
        for (uint32_t k = 0; k < n; ++k) {
            sCollision::SbcInfo hit;
            buffer.getEntry(k)->expand(&hit);
            got.insert({hit.mSbcIndex, hit.mPartIndex, hit.mTriangleIndex});
        }
        std::set<std::tuple<int32_t, int32_t, int32_t>> want;
        for (uint32_t part = 0; part < mRoom->getPartCount(); ++part) {
            const rCollision::Part& p = mRoom->getParts()[part];
            const uint32_t end = part + 1 < mRoom->getPartCount() ? mRoom->getParts()[part + 1].firstTriangle
                                                                 : mRoom->getTriangleCount();
            for (uint32_t t = p.firstTriangle; t < end; ++t) {
                const rCollision::Triangle& tri = mRoom->getTriangles()[t];
                JxTriangle world;
                JxVector3* corners[3] = {&world.p0, &world.p1, &world.p2};
                for (int k = 0; k < 3; ++k) {
                    const JxVector4& v = mRoom->getVertices()[p.firstVertex + tri.vertex[k]];
                    *corners[k] = {v.x, v.y, v.z, 0};
                }
                if (sphere.isHitTriangle(world)) want.insert({int32_t(mStill), int32_t(part), int32_t(t - p.firstTriangle)});
            }
        }
        // The turned room lies far away: the still room alone answers.
        EXPECT_EQ(got, want) << i;
    }
    // A second query starts from an empty buffer.
    JxGeomSphere none;
    none.mSphere = {0, 3, 0, 0.1f};
    EXPECT_EQ(s.findHits(none, &buffer, param), 0u);
    EXPECT_EQ(buffer.mpRun, nullptr);
    // Unsupported shapes gather nothing.
    JxGeomTriangle tri;
    EXPECT_EQ(s.findHits(tri, &buffer, param), 0u);
    buffer.release();
}

// An item-map entry that holds both triangles of the floor quad offers them one after the
// other under one primitive: the gathering stores the first and drops the second, while the
// second triangle's own entry is a primitive of its own and is stored.
TEST(CollisionGathering, BothTrianglesOfOneEntryStoreOneEntry) {
    ColTestWorld world;
    std::vector<uint8_t> bytes = writeSbc(colTestRoom());
    // The floor's first entry: triangle 0, no second (0xffff), corners 0 1 2 0, attribute 0.
    const uint8_t single[] = {0, 0, 0xff, 0xff, 0, 1, 2, 0, 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(single), std::end(single));
    ASSERT_NE(at, bytes.end());
    at[2] = 1;  // second triangle 1
    at[3] = 0;
    rCollision* room = colTestLoadBytes(bytes);
    ASSERT_NE(room, nullptr);
    sCollision& s = world.system();
    const uint32_t slot = s.registerSbc(room, 1, 0, 1, 0);
    const sCollision::Param param;
    sCollision::cResultBuffer buffer;
    // On the floor's diagonal, touching both of its triangles and nothing else.
    JxGeomSphere sphere;
    sphere.mSphere = {0, 0.2f, 0, 0.5f};
    ASSERT_EQ(s.findHits(sphere, &buffer, param), 2u);
    std::set<std::pair<int32_t, int32_t>> got;  // (primitive, triangle)
    for (uint32_t k = 0; k < buffer.mCount; ++k) {
        sCollision::SbcInfo hit;
        buffer.getEntry(k)->expand(&hit);
        EXPECT_EQ(hit.mSbcIndex, int32_t(slot));
        EXPECT_EQ(hit.mPartIndex, 0);
        got.insert({hit.mPrimIndex, hit.mTriangleIndex});
    }
    const std::set<std::pair<int32_t, int32_t>> want = {{0, 0}, {1, 1}};
    EXPECT_EQ(got, want);
    buffer.release();
    s.clearAll();
    room->release();
}

// A height field of 4 x 4 unit cells from the origin with one attribute record (word 0x1),
// written and loaded into `entry`; false when it does not load.
bool cqLoadField(cSbcHeightField::cHeightField& entry, const std::vector<float>& heights,
                 const std::vector<uint8_t>& diagonals = {}) {
    SbchWriterField f;
    f.width = 4;
    f.height = 4;
    f.heights = heights;
    f.diagonals = diagonals;
    f.attributes = {0x1};
    const std::vector<uint8_t> bytes = writeSbch(f);
    auto* res = new rCollisionHeightField();
    JxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                          JxMemoryStream::kModeRead);
    if (!res->load(&stream)) {
        res->release();
        return false;
    }
    entry.setResource(res);
    return true;
}

// A flat height field of 4 x 4 unit cells at y 0, every diagonal from corner A (x0, z0) to D
// (x1, z1). A sphere of radius 0.6 at height 0.2 over the corner (2, 2) meets the ground in a
// circle of radius sqrt(0.32) ~ 0.566 about it: both triangles of cell (1, 1), which end in
// D = (2, 2), and of cell (2, 2), which start in A = (2, 2); of cell (2, 1) only A B D (its
// B is the corner; A D C lies 1/sqrt(2) away), of cell (1, 2) only A D C (its C is the corner).
// Six triangles, none a static part's: each is an entry of its own.
TEST(CollisionGathering, EveryHeightFieldTriangleTheShapeTouchesIsStored) {
    ColTestWorld world;
    cSbcHeightField::cHeightField entry;
    ASSERT_TRUE(cqLoadField(entry, std::vector<float>(25, 0.0f)));
    ScrHeightField field(&entry);
    sCollision& s = world.system();
    ASSERT_TRUE(s.setHeightField(0, &field));
    const sCollision::Param param;
    sCollision::cResultBuffer buffer;
    JxGeomSphere sphere;
    sphere.mSphere = {2, 0.2f, 2, 0.6f};
    EXPECT_EQ(s.findHits(sphere, &buffer, param), 6u);
    std::set<std::tuple<int32_t, int32_t, int32_t>> got;  // (x, z, triangle)
    for (uint32_t k = 0; k < buffer.mCount; ++k) {
        // The entry as stored (a full record is expanded from static-object entries only).
        const sCollision::SbcInfoEntry& e = *buffer.getEntry(k);
        EXPECT_EQ(e.mHeightFieldIndex, 0);
        got.insert({e.mCellX, e.mCellZ, e.mCellTriangle});
    }
    // Triangle 0 of a cell is A D C, triangle 1 is A B D.
    const std::set<std::tuple<int32_t, int32_t, int32_t>> want = {{1, 1, 0}, {1, 1, 1}, {2, 2, 0},
                                                                  {2, 2, 1}, {2, 1, 1}, {1, 2, 0}};
    EXPECT_EQ(got, want);
    buffer.release();
    s.clearAll();
}

TEST_F(CqRoom, KindFlagsChooseStillOrMovingObjects) {
    sCollision& s = mWorld.system();
    // New matrices set the turned room moving (the first after a still one counts as still):
    // it rises by half a unit.
    const JxMatrix44 risen = colTestPlacement(0.4f, 40, 1.5f, 0);
    const JxMatrix44 rising = colTestPlacement(0.4f, 40, 1.25f, 0);
    ASSERT_TRUE(s.moveSbc(int32_t(mMoved), &rising, false));
    ASSERT_TRUE(s.moveSbc(int32_t(mMoved), &risen, false));
    ASSERT_EQ(s.getSbc(int32_t(mMoved))->mMoveMatrix.mStill, 0);
    ASSERT_EQ(s.getSbc(int32_t(mStill))->mMoveMatrix.mHasMatrix, 0);
    // Straight down onto the floor of each room: the still one at y 0, the moving one at y 1.5.
    const float c = std::cos(0.4f), sn = std::sin(0.4f);
    const JxVector3 movedFloor = {40 - 5 * c + 5 * sn, 0, 5 * sn + 5 * c, 0};
    const JxVector3 still0 = {-5, 3, 5, 0}, still1 = {-5, -1, 5, 0};
    const JxVector3 moved0 = {movedFloor.x, 4, movedFloor.z, 0},
                    moved1 = {movedFloor.x, -1, movedFloor.z, 0};
    struct Case {
        uint32_t flags;
        bool still, moving;
    };
    // Bit 0 the still objects, bit 1 the moving ones, bit 2 the objects at all.
    const Case cases[] = {{0xf, true, true},  {0xd, true, false}, {0xe, false, true},
                          {0x5, true, false}, {0x6, false, true}, {0xc, false, false},
                          {0x3, false, false}};
    for (const Case& k : cases) {
        sCollision::Param param;
        param.mKindFlags = k.flags;
        sCollision::TriangleInfo hit;
        EXPECT_EQ(s.checkSegmentHit(still0, still1, 0, &hit, param) != 0, k.still)
            << std::hex << k.flags;
        if (k.still) {
            EXPECT_EQ(hit.mSbcIndex, int32_t(mStill));
        }
        EXPECT_EQ(s.checkSegmentHit(moved0, moved1, 0, &hit, param) != 0, k.moving)
            << std::hex << k.flags;
        if (k.moving) {
            EXPECT_EQ(hit.mSbcIndex, int32_t(mMoved));
            EXPECT_NEAR(hit.position.y, 1.5f, 1e-4f);
        }
    }
}

TEST_F(CqRoom, CandidatesAndOneObjectRestrictTheSearch) {
    sCollision& s = mWorld.system();
    sCollision::Param param;
    // Candidates: the floor under a point only.
    JxGeomSphere near;
    near.mSphere = {-5, 0, 5, 0.3f};
    sCollision::cResultBuffer candidates;
    ASSERT_GT(s.findHits(near, &candidates, param), 0u);
    const JxVector3 down0 = {-5, 3, 5, 0}, down1 = {-5, -1, 5, 0};
    sCollision::TriangleInfo out;
    EXPECT_NE(s.checkSegmentHitWithCandidates(down0, down1, &candidates, 0, &out, param), 0u);
    EXPECT_NEAR(out.position.y, 0.0f, 1e-4f);
    // Straight up the ceiling is not among them.
    const JxVector3 up1 = {-5, 7, 5, 0};
    EXPECT_EQ(s.checkSegmentHitWithCandidates({-5, 3, 5, 0}, up1, &candidates, 0, nullptr, param), 0u);
    EXPECT_NE(s.checkSegmentHit({-5, 3, 5, 0}, up1, 0, nullptr, param), 0u);
    // A sphere cast with the same candidates lands on the floor.
    JxVector3 target = down1;
    EXPECT_EQ(s.castSphereWithCandidates(&target, down0, {0, 0, 0, 0.5f}, &candidates, nullptr, param), 1u);
    EXPECT_NEAR(target.y, 0.6f, 1e-3f);
    // An overflowed buffer falls back to the whole world.
    candidates.mOverflow = 1;
    EXPECT_NE(s.checkSegmentHitWithCandidates({-5, 3, 5, 0}, up1, &candidates, 0, nullptr, param), 0u);
    candidates.release();
    // One object: the moved room's floor is not in the still room.
    const JxVector3 m0 = {40, 4, 0, 0}, m1 = {40, -2, 0, 0};
    EXPECT_NE(s.checkSegmentHitInObject(m0, m1, int32_t(mMoved), 0, nullptr, param), 0u);
    EXPECT_EQ(s.checkSegmentHitInObject(m0, m1, int32_t(mStill), 0, nullptr, param), 0u);
}

TEST_F(CqRoom, EffectUnitQueriesReachTheSystem) {
    sCollision::TriangleInfo hit;
    const sCollision::Param param;
    const sCollision::Segment seg{{-5, 3, 5, 0}, {-5, -1, 5, 0}};
    ASSERT_NE(sCollision::checkSegmentHit(seg, 0, &hit, param), 0u);
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
    JxVector3 a, b, c;
    hit.getTriangleVertices(&a, &b, &c);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    const sCollision::Sphere ball{{0, 0, 0, 0}, 0.5f};
    EXPECT_NE(sCollision::castSphere({-5, 3, 5, 0}, {0, -4, 0, 0}, ball, &hit, param), 0u);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
    // Moves queued during a frame reach the queries after the step.
    sCollision& s = mWorld.system();
    const JxMatrix44 up = colTestPlacement(0.0f, 0, 2, 0);
    ASSERT_TRUE(s.reserveMoveSbc(int32_t(mStill), up, true));
    ASSERT_NE(sCollision::checkSegmentHit(seg, 0, &hit, param), 0u);
    EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
    s.update();
    ASSERT_NE(sCollision::checkSegmentHit(seg, 0, &hit, param), 0u);
    EXPECT_NEAR(hit.position.y, 2.0f, 1e-4f);
}

// A system holding one geometry unit alone: a box element from (-1, -1, -1) to (1, 1, 1) in
// group 0, registered by a step and walked by the queries (active, with its move bit).
class CqUnit : public ::testing::Test {
protected:
    void SetUp() override {
        mUnit.getElementForEdit(0)->setGeometry(
            new JxGeomAABB(JxAABB{{-1, -1, -1, 0}, {1, 1, 1, 0}}));
        mUnit.ScrollCollisionFilter.mScrGroupIndex = 0;
        mUnit.ScrollCollisionFilter.mScrGroup = 1;
        mUnit.mpRegisterInfo = system().mpSbcObject->add(&mUnit);
        system().update();
        mUnit.mStateWord = 2u | 0x400u;
        ASSERT_EQ(system().mpSbcObject->getRegisteredCount(), 1u);
    }
    void TearDown() override { mUnit.mStateWord = 0; }
    sCollision& system() { return mWorld.system(); }
    // The element's attribute word, through its setter and the bounds update that mirrors it.
    void setAttribute(uint32_t word) {
        uScrollCollisionGeometry::Attributes a;
        a.Attribute = word;
        mUnit.getElementForEdit(0)->setAttributes(a);
        mUnit.updateBounds();
        ASSERT_EQ(mUnit.getEntryAttribute(0), word);
    }

    ColTestWorld mWorld;
    uScrollCollisionGeometry mUnit;
};

TEST_F(CqUnit, CastsOntoAUnitNameItAndAddItsBit) {
    const sCollision::Param param;
    const JxSphere ball{0, 0, 0, 0.5f};
    const JxVector3 start{0.2f, 5, -0.1f, 0};
    // Straight down onto the top face: the floor class (normal y 1) with the unit's 0x20; the
    // target stops 0.1 off the contact, the centre at 1 + 0.5 + 0.1.
    JxVector3 target{0.2f, -5, -0.1f, 0};
    sCollision::TriangleInfo out;
    EXPECT_EQ(system().castSphereQuery(&target, start, ball, &out, param), 0x21u);
    EXPECT_NEAR(target.y, 1.6f, 1e-3f);
    EXPECT_NEAR(target.x, 0.2f, 1e-5f);
    EXPECT_EQ(out.mpGeometryObject, &mUnit);
    EXPECT_EQ(out.mGeometryIndex, 0u);
    EXPECT_EQ(out.mSbcIndex, -1);
    // The capsule cast the same way.
    JxCapsule capsule;
    capsule.p0 = {0, 0, 0, 0};
    capsule.p1 = {0, 1, 0, 0};
    capsule.radius = 0.5f;
    target = {0.2f, -5, -0.1f, 0};
    EXPECT_EQ(system().castCapsuleQuery(&target, start, capsule, nullptr, param), 0x21u);
    // A side face met sideways is a wall: 4 with 0x20.
    target = {-5, 0, 0, 0};
    EXPECT_EQ(system().castSphereQuery(&target, JxVector3{5, 0, 0, 0}, ball, nullptr, param),
              0x24u);
    EXPECT_NEAR(target.x, 1.6f, 1e-3f);
    // The entry's attribute word forces the class: floor by attribute is 0x81, with the unit's
    // bit 0xa1, also for the side face.
    setAttribute(0x10);
    system().mFloorAttribute = 0x10;
    target = {-5, 0, 0, 0};
    EXPECT_EQ(system().castSphereQuery(&target, JxVector3{5, 0, 0, 0}, ball, nullptr, param),
              0xa1u);
    // The entry's own word decides, not every attribute bit: a floor attribute the entry does
    // not carry leaves the side face a wall.
    system().mFloorAttribute = 0x20;
    target = {-5, 0, 0, 0};
    EXPECT_EQ(system().castSphereQuery(&target, JxVector3{5, 0, 0, 0}, ball, nullptr, param),
              0x24u);
    system().mFloorAttribute = 0;
    system().mWallAttribute = 0x10;
    target = {0.2f, -5, -0.1f, 0};
    EXPECT_EQ(system().castSphereQuery(&target, start, ball, nullptr, param), 0x224u);
}

TEST_F(CqUnit, SegmentChecksMeetAUnitsElementAndAddItsBit) {
    const sCollision::Param param;
    sCollision::TriangleInfo out;
    // Straight down from height 5 to -5 through (0.2, -0.1): the top face at height 1 is met
    // after 4 of the 10, a floor (normal y 1) with the unit's 0x20.
    EXPECT_EQ(system().checkSegmentHit({0.2f, 5, -0.1f, 0}, {0.2f, -5, -0.1f, 0}, 0, &out, param),
              0x21u);
    EXPECT_NEAR(out.t, 0.4f, 1e-5f);
    EXPECT_NEAR(out.position.x, 0.2f, 1e-5f);
    EXPECT_NEAR(out.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.position.z, -0.1f, 1e-5f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.extra.w, -1.0f, 1e-5f);  // the plane's d: n.x + d = 0 on the face
    EXPECT_EQ(out.mpGeometryObject, &mUnit);
    EXPECT_EQ(out.mGeometryIndex, 0u);
    EXPECT_EQ(out.mSbcIndex, -1);
    // Sideways from x 5 toward -5 (length 10) the side face x = 1 is met after 4: a wall, 4
    // with 0x20.
    EXPECT_EQ(system().checkSegmentHit({5, 0.3f, 0, 0}, {-5, 0.3f, 0, 0}, 0, &out, param), 0x24u);
    EXPECT_NEAR(out.t, 0.4f, 1e-5f);
    EXPECT_NEAR(out.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.normal.x, 1.0f, 1e-5f);
    // A segment that ends short of the box or passes beside it meets nothing.
    EXPECT_EQ(system().checkSegmentHit({0.2f, 5, 0, 0}, {0.2f, 1.5f, 0, 0}, 0, nullptr, param), 0u);
    // Raised by 2 through its move matrix, the unit is met in its own frame and the hit comes
    // back to the world: the top face at height 3, after 2 of the 10.
    JxMatrix44 raised = JxMatrix44::identity();
    raised.m[3][1] = 2.0f;
    mUnit.reserveMatrix(raised, true);
    system().update();
    EXPECT_EQ(system().checkSegmentHit({0.2f, 5, -0.1f, 0}, {0.2f, -5, -0.1f, 0}, 0, &out, param),
              0x21u);
    EXPECT_NEAR(out.t, 0.2f, 1e-5f);
    EXPECT_NEAR(out.position.y, 3.0f, 1e-5f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.extra.w, -3.0f, 1e-5f);
    mUnit.resetMoveMatrix();
    mUnit.reserveMatrix(JxMatrix44::identity(), true);
    system().update();
    EXPECT_EQ(system().checkSegmentHit({1.5f, 5, 0, 0}, {1.5f, -5, 0, 0}, 0, nullptr, param), 0u);
    // An element whose attribute the mask refuses is passed over.
    sCollision::Param refusing;
    refusing.mAttributeMask = 0x1;
    setAttribute(0x2);
    EXPECT_EQ(
        system().checkSegmentHit({0.2f, 5, -0.1f, 0}, {0.2f, -5, -0.1f, 0}, 0, nullptr, refusing),
        0u);
}

TEST_F(CqUnit, AdjustmentOntoAUnitCountsItsBit) {
    const sCollision::Param param;
    const JxSphere ball{0, 0, 0, 0.5f};
    JxVector3 target{0.2f, -5, -0.1f, 0};
    const int32_t bits = system().adjustSphere(&target, JxVector3{0.2f, 5, -0.1f, 0}, ball, param);
    EXPECT_EQ(bits & 0x21, 0x21);
    // Stopped on top of the box, not through it.
    EXPECT_GT(target.y, 1.4f);
    EXPECT_LT(target.y, 1.7f);
    // The same move beside the box meets nothing and no class bit is set.
    target = {4, -5, 0, 0};
    EXPECT_EQ(system().adjustSphere(&target, JxVector3{4, 5, 0, 0}, ball, param), 0);
    EXPECT_NEAR(target.y, -5.0f, 1e-5f);
}

TEST_F(CqUnit, GatheringStoresTheEntriesWhoseBoxTheShapeMeets) {
    const sCollision::Param param;
    sCollision::cResultBuffer buffer;
    JxGeomSphere sphere;
    // Over the top face: one entry, naming the unit and its element.
    sphere.mSphere = {0.3f, 1.2f, 0, 0.5f};
    ASSERT_EQ(system().findHits(sphere, &buffer, param), 1u);
    sCollision::SbcInfo hit;
    buffer.getEntry(0)->expand(&hit);
    EXPECT_EQ(hit.mpGeometryObject, &mUnit);
    EXPECT_EQ(hit.mGeometryIndex, 0u);
    // Off the corner: the sphere misses the box, but its box meets the element's, and the
    // box test is what decides for an element.
    sphere.mSphere = {1.4f, 1.4f, 0, 0.5f};
    EXPECT_EQ(system().findHits(sphere, &buffer, param), 1u);
    // Clear of the element's box: nothing.
    sphere.mSphere = {1.6f, 1.6f, 0, 0.5f};
    EXPECT_EQ(system().findHits(sphere, &buffer, param), 0u);
    // An element whose attribute the mask refuses is not stored.
    sCollision::Param refusing;
    refusing.mAttributeMask = 0x1;
    setAttribute(0x2);
    sphere.mSphere = {0.3f, 1.2f, 0, 0.5f};
    EXPECT_EQ(system().findHits(sphere, &buffer, refusing), 0u);
    // The gathered entry serves a cast restricted to the candidates: it meets the unit.
    ASSERT_EQ(system().findHits(sphere, &buffer, param), 1u);
    JxVector3 target{0.3f, -5, 0, 0};
    EXPECT_EQ(system().castSphereWithCandidates(&target, JxVector3{0.3f, 5, 0, 0},
                                                JxSphere{0, 0, 0, 0.5f}, &buffer, nullptr, param),
              0x21u);
    EXPECT_NEAR(target.y, 1.6f, 1e-3f);
    buffer.release();
}

// [SECTION] Candidate walks over a height field

// One height field of 4 x 4 unit cells from the origin, in a collision system of its own, with
// one attribute record (word 0x1).
class CqTerrain : public ::testing::Test {
protected:
    void load(const std::vector<float>& heights, const std::vector<uint8_t>& diagonals = {}) {
        ASSERT_TRUE(cqLoadField(mEntry, heights, diagonals));
        ASSERT_TRUE(system().setHeightField(0, &mField));
    }
    void TearDown() override {
        mList.release();
        system().clearAll();
    }
    sCollision& system() { return mWorld.system(); }

    // The list of the named cells: (field, x, z, triangle) each.
    void name(std::initializer_list<std::array<int32_t, 4>> cells) {
        mList.release();
        mList.mOverflow = 0;
        for (const auto& c : cells) {
            sCollision::SbcInfo r;
            r.setHeightFieldTriangle(c[0], c[3], c[1], c[2]);
            ASSERT_TRUE(mList.append(r));
        }
    }
    std::set<std::tuple<int32_t, int32_t, int32_t>> named() const {
        std::set<std::tuple<int32_t, int32_t, int32_t>> got;
        for (uint32_t k = 0; k < mList.mCount; ++k) {
            const sCollision::SbcInfoEntry& e = *mList.getEntry(k);
            EXPECT_EQ(e.mHeightFieldIndex, 0);
            got.insert({e.mCellX, e.mCellZ, e.mCellTriangle});
        }
        return got;
    }

    ColTestWorld mWorld;
    cSbcHeightField::cHeightField mEntry;
    ScrHeightField mField{&mEntry};
    sCollision::cResultBuffer mList;
};

constexpr float kCqFlat[25] = {};

// The flat field at y 0, every diagonal from A (x0, z0) to D (x1, z1): triangle 0 of a cell (A D
// C) is the half with x - x0 >= z - z0, triangle 1 (A B D) the other. The point (1.25, 1.75)
// lies in triangle 1 of cell (1, 1), 0.25 from the cell's sides x = 1 and z = 2 and 0.354 from
// its diagonal. A sphere of radius 0.3 resting on it there touches that triangle, triangle 0 of
// cell (0, 1) (across x = 1) and triangle 0 of cell (1, 2) (across z = 2), and nothing else (the
// corner (1, 2) and both diagonals are 0.354 away).
TEST_F(CqTerrain, CandidateCastsAndAdjustmentsMeetTheFieldAsTheFullWalkDoes) {
    load(std::vector<float>(std::begin(kCqFlat), std::end(kCqFlat)));
    sCollision& s = system();
    const sCollision::Param param;
    JxGeomSphere resting;
    resting.mSphere = {1.25f, 0.0f, 1.75f, 0.3f};
    ASSERT_EQ(s.findHits(resting, &mList, param), 3u);
    const std::set<std::tuple<int32_t, int32_t, int32_t>> want = {{1, 1, 1}, {0, 1, 0}, {1, 2, 0}};
    ASSERT_EQ(named(), want);

    // A sphere of radius 0.5 dropped from y 3 to y -1 over the point touches the ground at the
    // point when its centre is at y 0.5 (fraction 2.5 / 4) and stops 0.1 above: y 0.6.
    const JxVector3 start = {1.25f, 3, 1.75f, 0}, end = {1.25f, -1, 1.75f, 0};
    const JxSphere ball = {0, 0, 0, 0.5f};
    JxVector3 full = end, listed = end;
    sCollision::TriangleInfo fullHit, listedHit;
    EXPECT_EQ(s.castSphereQuery(&full, start, ball, &fullHit, param), 1u);
    EXPECT_EQ(s.castSphereWithCandidates(&listed, start, ball, &mList, &listedHit, param), 1u);
    for (const auto* c : {&full, &listed}) {
        EXPECT_NEAR(c->x, 1.25f, 1e-5f);
        EXPECT_NEAR(c->y, 0.6f, 1e-4f);
        EXPECT_NEAR(c->z, 1.75f, 1e-5f);
    }
    for (const sCollision::TriangleInfo* h : {&fullHit, &listedHit}) {
        EXPECT_EQ(h->mHeightFieldIndex, 0);
        EXPECT_EQ(h->mCellX, 1);
        EXPECT_EQ(h->mCellZ, 1);
        EXPECT_EQ(h->mCellTriangle, 1);
        EXPECT_NEAR(h->position.x, 1.25f, 1e-4f);
        EXPECT_NEAR(h->position.y, 0.0f, 1e-4f);
        EXPECT_NEAR(h->position.z, 1.75f, 1e-4f);
        EXPECT_NEAR(h->extra.x, 0.0f, 1e-5f);
        EXPECT_NEAR(h->extra.y, 1.0f, 1e-5f);
        EXPECT_NEAR(h->extra.z, 0.0f, 1e-5f);
        JxVector3 n;
        h->getNormal(&n);
        EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    }

    // A segment down through the point meets the ground at y 0.
    sCollision::TriangleInfo segmentHit;
    EXPECT_NE(s.checkSegmentHitWithCandidates(start, end, &mList, 0, &segmentHit, param), 0u);
    EXPECT_NEAR(segmentHit.position.y, 0.0f, 1e-4f);
    EXPECT_EQ(segmentHit.mHeightFieldIndex, 0);
    EXPECT_EQ(segmentHit.mCellTriangle, 1);

    // Position adjustment of the same sphere falling to y -2 lands 0.01 above the contact and
    // stops the cast length 0.1 above that: y 0.61, a floor met, with or without the list.
    JxVector3 adjusted = {1.25f, -2, 1.75f, 0}, adjustedListed = adjusted;
    const int32_t r = s.adjustSphere(&adjusted, start, ball, param);
    const int32_t rListed =
        s.adjustSphereWithCandidates(&adjustedListed, start, ball, &mList, param);
    EXPECT_TRUE(r & sCollision::kClassFloor);
    EXPECT_EQ(rListed, r);
    for (const auto* c : {&adjusted, &adjustedListed}) {
        EXPECT_NEAR(c->x, 1.25f, 1e-5f);
        EXPECT_NEAR(c->y, 0.61f, 1e-4f);
        EXPECT_NEAR(c->z, 1.75f, 1e-5f);
    }
    // A capsule standing upright (axis 0 to 0.4 above its position, radius 0.5) lands the same.
    JxCapsule upright{};
    upright.p1 = {0, 0.4f, 0, 0};
    upright.radius = 0.5f;
    JxVector3 capsule = {1.25f, -2, 1.75f, 0}, capsuleListed = capsule;
    const int32_t rc = s.adjustCapsule(&capsule, start, upright, param);
    EXPECT_EQ(s.adjustCapsuleWithCandidates(&capsuleListed, start, upright, &mList, param), rc);
    EXPECT_TRUE(rc & sCollision::kClassFloor);
    EXPECT_NEAR(capsuleListed.y, capsule.y, 1e-5f);
    EXPECT_NEAR(capsule.y, 0.61f, 1e-4f);
}

// A bumpy field (no two cells alike, diagonals mixed) where most cells are not planar: casts
// and adjustments restricted to what a box about their sweep gathers find what the full walk
// finds, triangle for triangle.
TEST_F(CqTerrain, CandidatesOverBumpyGroundMatchTheFullWalk) {
    load({0.0f, 0.2f, 0.5f, 0.3f, 0.0f, 0.1f, 0.6f, 0.9f, 0.4f, 0.2f, 0.0f, 0.4f, 1.2f,
          0.7f, 0.3f, 0.2f, 0.3f, 0.8f, 0.5f, 0.1f, 0.0f, 0.1f, 0.3f, 0.2f, 0.0f},
         {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1});
    sCollision& s = system();
    const sCollision::Param param;
    const float r = 0.3f;
    const JxVector3 starts[] = {{0.3f, 3, 0.6f, 0}, {1.7f, 3, 1.2f, 0}, {2.4f, 3, 2.6f, 0},
                                {3.2f, 3, 0.8f, 0}, {1.1f, 3, 3.4f, 0}, {2.2f, 3, 1.6f, 0}};
    for (const JxVector3& start : starts) {
        SCOPED_TRACE(testing::Message() << start.x << ", " << start.z);
        const JxVector3 end = {start.x + 0.4f, -1, start.z - 0.2f, 0};
        JxGeomAABB sweep(
            {{std::fmin(start.x, end.x) - r, end.y - r, std::fmin(start.z, end.z) - r, 0},
             {std::fmax(start.x, end.x) + r, start.y + r, std::fmax(start.z, end.z) + r, 0}});
        ASSERT_GT(s.findHits(sweep, &mList, param), 0u);
        ASSERT_EQ(mList.mOverflow, 0);
        JxVector3 full = end, listed = end;
        sCollision::TriangleInfo fullHit, listedHit;
        const uint32_t c = s.castSphereQuery(&full, start, {0, 0, 0, r}, &fullHit, param);
        ASSERT_NE(c, 0u) << "the ground lies across every sweep";
        EXPECT_EQ(
            s.castSphereWithCandidates(&listed, start, {0, 0, 0, r}, &mList, &listedHit, param), c);
        EXPECT_NEAR(listed.x, full.x, 1e-4f);
        EXPECT_NEAR(listed.y, full.y, 1e-4f);
        EXPECT_NEAR(listed.z, full.z, 1e-4f);
        EXPECT_EQ(listedHit.mHeightFieldIndex, 0);
        EXPECT_EQ(listedHit.mCellX, fullHit.mCellX);
        EXPECT_EQ(listedHit.mCellZ, fullHit.mCellZ);
        EXPECT_EQ(listedHit.mCellTriangle, fullHit.mCellTriangle);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&listedHit.position.x)[k], (&fullHit.position.x)[k], 1e-4f);
            EXPECT_NEAR((&listedHit.extra.x)[k], (&fullHit.extra.x)[k], 1e-5f);
        }
        JxVector3 adjusted = end, adjustedListed = end;
        const int32_t a = s.adjustSphere(&adjusted, start, {0, 0, 0, r}, param);
        EXPECT_NE(a & 0xf, 0);
        EXPECT_EQ(s.adjustSphereWithCandidates(&adjustedListed, start, {0, 0, 0, r}, &mList, param),
                  a);
        EXPECT_NEAR(adjustedListed.x, adjusted.x, 1e-4f);
        EXPECT_NEAR(adjustedListed.y, adjusted.y, 1e-4f);
        EXPECT_NEAR(adjustedListed.z, adjusted.z, 1e-4f);
    }
}

// Only the triangles a list names are tested: a sphere of radius 0.3 dropped at a point of
// one triangle of the flat field stops at y 0.3 + 0.1 when the list names that triangle, and
// passes through when it names only the other triangle of the same cell (0.354 away, out of
// reach). Both triangles named send the flat cell to the cell test as a whole.
TEST_F(CqTerrain, ACandidateListTestsOnlyTheTrianglesItNames) {
    load(std::vector<float>(std::begin(kCqFlat), std::end(kCqFlat)));
    sCollision& s = system();
    sCollision::Param param;
    struct Case {
        const char* what;
        float x, z;
        std::array<int32_t, 4> cell;
        bool hit;
    };
    const Case cases[] = {
        {"triangle 1 named, dropped on it", 1.25f, 1.75f, {0, 1, 1, 1}, true},
        {"triangle 0 named, dropped on triangle 1", 1.25f, 1.75f, {0, 1, 1, 0}, false},
        {"triangle 0 named, dropped on it", 1.75f, 1.25f, {0, 1, 1, 0}, true},
        {"triangle 1 named, dropped on triangle 0", 1.75f, 1.25f, {0, 1, 1, 1}, false},
        {"a cell beside the drop named", 1.25f, 1.75f, {0, 2, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name({c.cell});
        JxVector3 target = {c.x, -1, c.z, 0};
        sCollision::TriangleInfo hit;
        const uint32_t got = s.castSphereWithCandidates(&target, {c.x, 3, c.z, 0}, {0, 0, 0, 0.3f},
                                                        &mList, &hit, param);
        EXPECT_EQ(got, c.hit ? 1u : 0u);
        EXPECT_NEAR(target.y, c.hit ? 0.4f : -1.0f, 1e-4f);
        if (c.hit) {
            EXPECT_EQ(hit.mCellX, c.cell[1]);
            EXPECT_EQ(hit.mCellZ, c.cell[2]);
            EXPECT_EQ(hit.mCellTriangle, c.cell[3]);
        }
    }
    // Both triangles of the cell named, in either order, one after the other.
    for (int32_t first : {0, 1}) {
        name({{0, 1, 1, first}, {0, 1, 1, 1 - first}});
        JxVector3 target = {1.25f, -1, 1.75f, 0};
        sCollision::TriangleInfo hit;
        EXPECT_EQ(s.castSphereWithCandidates(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, &mList,
                                             &hit, param),
                  1u);
        EXPECT_NEAR(target.y, 0.4f, 1e-4f);
        EXPECT_EQ(hit.mCellTriangle, 1);
    }
    // The filters of the full walk hold for a named triangle: an attribute mask that the
    // field's word 0x1 does not pass, and the field itself left out.
    name({{0, 1, 1, 1}});
    param.mAttributeMask = 0x2;
    JxVector3 target = {1.25f, -1, 1.75f, 0};
    EXPECT_EQ(s.castSphereWithCandidates(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, &mList,
                                         nullptr, param),
              0u);
    EXPECT_EQ(s.castSphereQuery(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, nullptr, param),
              0u);
    param.mAttributeMask = 0x3fffffff;
    param.mIgnoreKind = 4;
    param.mpIgnore = &mField;
    EXPECT_EQ(s.castSphereWithCandidates(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, &mList,
                                         nullptr, param),
              0u);
    EXPECT_EQ(s.castSphereQuery(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, nullptr, param),
              0u);
}

// An entry naming a field the system does not hold, a cell outside the field's 4 x 4 grid or a
// third triangle of a cell is refused. Each bad cell below would, packed as x + 4 z without a
// bounds check, land on cell (1, 1), under the drop; the last row is that cell itself.
TEST_F(CqTerrain, EntriesOutsideTheFieldAreRefused) {
    load(std::vector<float>(std::begin(kCqFlat), std::end(kCqFlat)));
    sCollision& s = system();
    const sCollision::Param param;
    struct Case {
        std::array<int32_t, 4> cell;
        bool hit;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, false},   // no field 1
        {{5, 1, 1, 1}, false},   // far past the field table
        {{0, 5, 0, 1}, false},   // x beyond the width
        {{0, -3, 2, 1}, false},  // x negative
        {{0, 9, -1, 1}, false},  // z negative
        {{0, 1, 4, 1}, false},   // z at the height
        {{0, 1, 1, 2}, false},   // no third triangle
        {{0, 1, 1, -1}, false},  // no triangle
        {{0, 1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.cell[0] << ": " << c.cell[1] << ", " << c.cell[2] << " / " << c.cell[3]);
        name({c.cell});
        JxVector3 target = {1.25f, -1, 1.75f, 0};
        EXPECT_EQ(s.castSphereWithCandidates(&target, {1.25f, 3, 1.75f, 0}, {0, 0, 0, 0.3f}, &mList,
                                             nullptr, param),
                  c.hit ? 1u : 0u);
        EXPECT_NEAR(target.y, c.hit ? 0.4f : -1.0f, 1e-4f);
        JxVector3 adjusted = {1.25f, -1, 1.75f, 0};
        const int32_t r = s.adjustSphereWithCandidates(&adjusted, {1.25f, 3, 1.75f, 0},
                                                       {0, 0, 0, 0.3f}, &mList, param);
        EXPECT_EQ(bool(r & sCollision::kClassFloor), c.hit);
        EXPECT_EQ(adjusted.y > 0.0f, c.hit);
    }
}

// A second flat field over the same ground at y 1 (field 1). A segment straight down through
// (1.25, 1.75) meets it before the ground of field 0, so a plain walk answers field 1 at y 1.
// A previous hit on field 0's cell (1, 1) that still crosses the segment is answered at once,
// from y 0, without the walk; one that no longer hits, or names what the walk would leave out
// or the system lacks, gives the walk's answer.
TEST_F(CqTerrain, APreviousFieldCellThatStillHitsIsAnsweredBeforeTheWalk) {
    load(std::vector<float>(std::begin(kCqFlat), std::end(kCqFlat)));
    sCollision& s = system();
    cSbcHeightField::cHeightField upperEntry;
    ASSERT_TRUE(cqLoadField(upperEntry, std::vector<float>(25, 1.0f)));
    ScrHeightField upper{&upperEntry};
    ASSERT_TRUE(s.setHeightField(1, &upper));

    const JxVector3 a = {1.25f, 3, 1.75f, 0}, b = {1.25f, -1, 1.75f, 0};
    sCollision::Param param;
    sCollision::TriangleInfo plain;
    ASSERT_NE(s.checkSegmentHitWithPrevious(a, b, nullptr, 0, &plain, param), 0u);
    EXPECT_EQ(plain.mHeightFieldIndex, 1);
    EXPECT_NEAR(plain.position.y, 1.0f, 1e-4f);

    struct Case {
        const char* what;
        std::array<int32_t, 4> previous;  // field, x, z, triangle
        bool excludeGround;
        int32_t field;
        float y;
        int32_t triangle;
    };
    const Case cases[] = {
        {"the triangle crossed", {0, 1, 1, 1}, false, 0, 0.0f, 1},
        {"the other triangle of the crossed cell: the whole cell is tested", {0, 1, 1, 0}, false, 0, 0.0f, 1},
        {"a cell the segment misses", {0, 2, 2, 1}, false, 1, 1.0f, 1},
        {"the ground left out of the query", {0, 1, 1, 1}, true, 1, 1.0f, 1},
        {"a field the system lacks", {4, 1, 1, 1}, false, 1, 1.0f, 1},
        {"a cell outside the grid", {0, 7, 1, 1}, false, 1, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        param.mIgnoreKind = c.excludeGround ? 4 : 0;
        param.mpIgnore = c.excludeGround ? &mField : nullptr;
        sCollision::SbcInfo previous;
        previous.setHeightFieldTriangle(c.previous[0], c.previous[3], c.previous[1], c.previous[2]);
        sCollision::TriangleInfo hit;
        ASSERT_NE(s.checkSegmentHitWithPrevious(a, b, &previous, 0, &hit, param), 0u);
        EXPECT_EQ(hit.mHeightFieldIndex, c.field);
        EXPECT_NEAR(hit.position.y, c.y, 1e-4f);
        EXPECT_EQ(hit.mCellX, 1);
        EXPECT_EQ(hit.mCellZ, 1);
        EXPECT_EQ(hit.mCellTriangle, c.triangle);
    }
    s.setHeightField(1, nullptr);
}

}  // namespace
