// Position adjustment in the default data's test room: landing, sliding, ceilings, the pass
// limit and random walks that must never end inside a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_query_entry.h"
#include "engine/collision/system/collision_query.h"
#include "engine/collision/scroll/query_records.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/result_pool.h"

namespace {

// How deep a walker may end in a surface: the contact tests' own tolerance.
constexpr float kPaEdgeSlack = 2e-3f;

// Whether a capsule standing at `pos` (axis 0.8 up) comes within its radius of any triangle.
bool paOverlapsCapsule(const std::vector<ColTestTriangle>& tris, const JxVector3& pos, float radius) {
    for (float k : {0.0f, 0.4f, 0.8f})
        if (colTestOverlapsAny(tris, {pos.x, pos.y + k, pos.z, 0}, radius)) return true;
    return false;
}

// A hit record of every triangle of the room (slot `slot`) whose attribute word is `word`,
// each with its stored normal.
std::vector<sCollision::SbcInfo> paRoomRecords(const rCollision& res, int32_t slot, uint32_t word) {
    std::vector<sCollision::SbcInfo> out;
    for (uint32_t part = 0; part < res.getPartCount(); ++part) {
        const uint32_t first = res.getParts()[part].firstTriangle;
        const uint32_t end = part + 1 < res.getPartCount() ? res.getParts()[part + 1].firstTriangle : res.getTriangleCount();
        for (uint32_t t = first; t < end; ++t) {
            const rCollision::Triangle& tri = res.getTriangles()[t];
            if (tri.attribute >= res.getAttributeCount() || res.getAttributes()[tri.attribute].word != word) continue;
            // The item-map entry that holds the triangle, as a hit record names it.
            const uint32_t local = t - first;
            const uint32_t items = res.getParts()[part].firstItem;
            const uint32_t itemsEnd =
                part + 1 < res.getPartCount() ? res.getParts()[part + 1].firstItem : res.getItemMapCount();
            int32_t entry = -1;
            for (uint32_t k = items; k < itemsEnd && entry < 0; ++k) {
                const ScrEntryFields e = scrReadEntry(res.getItemMap()[k]);
                if (e.first == local || (e.isPair() && e.second == local)) entry = int32_t(k - items);
            }
            if (entry < 0) continue;
            sCollision::SbcInfo& r = out.emplace_back();
            r.setTriangle(slot, int32_t(part), 0, 0);
            r.mPrimIndex = entry;
            r.mTriangleIndex = int32_t(local);
            r.mpTriangle = &tri;
        }
    }
    return out;
}

class PaRoom : public ::testing::Test {
protected:
    void SetUp() override {
        mRoom = colTestLoadBytes(colTestDataFile("collision/test_room.sbc"));
        ASSERT_NE(mRoom, nullptr) << "the default data's test room";
        mSlot = int32_t(mWorld.system().registerSbc(mRoom, 1, 0, 1, 0));
        mTris = colTestTriangles(*mRoom);
    }
    void TearDown() override {
        mWorld.system().clearAll();
        if (mRoom) mRoom->release();
    }
    sCollision& sys() { return mWorld.system(); }

    ColTestWorld mWorld;
    rCollision* mRoom = nullptr;
    int32_t mSlot = -1;
    std::vector<ColTestTriangle> mTris;
};

// The solver's own numbers: a contact is approached to 0.01 short of it along the motion and
// the shape then stands the cast length (0.1) off the surface, except after a straight-down
// landing within the land fraction (0.0625 of the move), which stays at the contact.
TEST_F(PaRoom, AFallOntoTheFloorLandsByTheLandFraction) {
    struct Case {
        const char* name;
        float startY, targetY;
        float landFraction;
        float expectY;
        uint32_t passes;
    };
    // Sphere of radius 0.5 over the floor at y 0: it touches at centre y 0.5.
    const Case cases[] = {
        {"a long fall stops the cast length off the floor", 3.0f, -2.0f, 0.0625f, 0.5f + 0.01f + 0.1f, 0},
        {"a short fall within the land fraction stays at the contact", 0.55f, -1.0f, 0.0625f, 0.5f + 0.01f, 0},
        {"a larger land fraction keeps a long fall at its contact", 3.0f, -2.0f, 0.6f, 0.5f + 0.01f, 0},
        {"a fall that ends above the floor is free", 3.0f, 1.0f, 0.0625f, 1.0f, 0},
    };
    const sCollision::Param param;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys().mLandFraction = c.landFraction;
        JxVector3 target = {-5, c.targetY, 5, 0};
        const int32_t r = sys().adjustSphere(&target, {-5, c.startY, 5, 0}, {0, 0, 0, 0.5f}, param);
        EXPECT_NEAR(target.y, c.expectY, 1e-4f);
        EXPECT_EQ(target.x, -5.0f);
        EXPECT_EQ(target.z, 5.0f);
        EXPECT_EQ(bool(r & sCollision::kClassFloor), c.targetY < 0.5f);
        EXPECT_EQ(sys().getAdjustPassCount(getCollisionThreadSlot()), c.passes);
        EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
    }
    sys().mLandFraction = 0.0625f;
}

// Along a 30-degree floor the horizontal part of a move stays and y follows the floor.
TEST_F(PaRoom, AMoveUpAFloorSlopeFollowsIt) {
    const sCollision::Param param;
    // The slope rises along +x from x 2 to 6 (z -8 to -4); a sphere of radius 0.3 rolling along
    // +x a little above the ground meets it and climbs.
    JxVector3 target = {5, 0.35f, -6, 0};
    const int32_t r = sys().adjustSphere(&target, {0, 0.35f, -6, 0}, {0, 0, 0, 0.3f}, param);
    EXPECT_TRUE(r & sCollision::kClassFloor);
    const float surfaceY = (target.x - 2.0f) * std::tan(30.0f * 3.14159265f / 180.0f);
    const float clearance = (target.y - surfaceY) * std::cos(30.0f * 3.14159265f / 180.0f);
    EXPECT_GT(target.x, 4.0f);  // most of the move is kept, along the slope
    EXPECT_GE(clearance, 0.3f);
    EXPECT_LE(clearance, 0.3f + 0.1f + 0.02f);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.3f), 0.0f);
}

TEST_F(PaRoom, AMoveIntoAWallSlidesAlongIt) {
    const sCollision::Param param;
    // Towards the +x wall at 45 degrees: x stops the cast length off the contact, 0.01 short
    // of it along the move, and z keeps the whole move.
    const JxVector3 start = {6, 3, 0, 0};
    JxVector3 target = {14, 3, 8, 0};
    const int32_t r = sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, param);
    EXPECT_TRUE(r & sCollision::kClassWall);
    EXPECT_NEAR(target.x, 10.0f - 0.5f - 0.01f * std::sqrt(0.5f) - 0.1f, 1e-4f);
    EXPECT_NEAR(target.z, 8.0f, 1e-4f);
    EXPECT_NEAR(target.y, 3.0f, 1e-5f);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);

    // With an upward part the slide climbs the wall unless the wall rule is on, which keeps
    // only the part along the wall's horizontal tangent (none for a move straight at it).
    const JxVector3 rising = {14, 3.5f, 0, 0};
    const float along = std::sqrt(64.0f + 0.25f);
    const float travel = 3.5f * along / 8.0f;  // to the contact at x 9.5
    const float contactY = 3.0f + (travel - 0.01f) * 0.5f / along;
    struct Case {
        const char* name;
        uint8_t noClimb, byAttribute;
        uint32_t wallAttribute;
        float expectY;
    };
    const Case cases[] = {
        {"the slide climbs", 0, 0, 0, 3.5f},
        {"no climbing with the rule on", 1, 0, 0, contactY},
        {"the rule by attribute skips walls not named", 1, 1, 0, 3.5f},
        {"the rule by attribute holds on walls named", 1, 1, 0x4, contactY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mFlgWallNoClimb = c.noClimb;
        p.mFlgWallNoClimbByAttribute = c.byAttribute;
        sys().mWallAttribute = c.wallAttribute;
        target = rising;
        EXPECT_TRUE(sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, p) & sCollision::kClassWall);
        EXPECT_NEAR(target.y, c.expectY, 1e-4f);
        EXPECT_NEAR(target.x, 10.0f - 0.5f - 0.01f * 8.0f / along - 0.1f, 1e-4f);
    }
    sys().mWallAttribute = 0;
}

TEST_F(PaRoom, ACeilingStopsARise) {
    const sCollision::Param param;
    // Straight up: the sphere stops the cast length under its contact with the ceiling at 6.
    JxVector3 target = {-5, 12, 5, 0};
    const int32_t r = sys().adjustSphere(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, param);
    EXPECT_TRUE(r & sCollision::kClassCeiling);
    EXPECT_NEAR(target.y, 6.0f - 0.5f - 0.01f - 0.1f, 1e-4f);
    // A slanted rise keeps its horizontal part under the ceiling.
    target = {-3, 8, 5, 0};
    EXPECT_TRUE(sys().adjustSphere(&target, {-5, 5, 5, 0}, {0, 0, 0, 0.5f}, param) & sCollision::kClassCeiling);
    EXPECT_NEAR(target.x, -3.0f, 1e-4f);
    EXPECT_NEAR(target.y, 6.0f - 0.5f - 0.01f * 3.0f / std::sqrt(13.0f) - 0.1f, 1e-4f);
    // A capsule standing up stops with its top end under it.
    const JxCapsule capsule{{0, 0, 0, 0}, {0, 1.0f, 0, 0}, 0.3f, {}};
    target = {-5, 12, 5, 0};
    EXPECT_TRUE(sys().adjustCapsule(&target, {-5, 2, 5, 0}, capsule, param) & sCollision::kClassCeiling);
    EXPECT_NEAR(target.y + 1.0f, 6.0f - 0.3f - 0.01f - 0.1f, 1e-4f);
}

// The block's own segment or swept sphere is tested in a first stage: what it meets lands in
// the result word's primary-slot class bits, and a landing with nothing under that shape
// switches the working class mode (0x400) while the caller's block stays as it was.
TEST_F(PaRoom, TheBlocksOwnShapeFillsThePrimarySlotAndSwitchesOnLanding) {
    struct Case {
        const char* name;
        uint32_t mode;
        JxVector3 a, b;  // segment ends, or the sphere's centre and motion
        uint32_t expectPrimary;
        bool expectSwitch;
    };
    const Case cases[] = {
        {"a segment through the floor", sCollision::Param::kModeSegment, {-5, 3, 5, 0}, {-5, -1, 5, 0}, 1, false},
        {"a segment in the air", sCollision::Param::kModeSegment, {-5, 3, 5, 0}, {-5, 2, 5, 0}, 0, true},
        {"a sphere swept onto the floor", sCollision::Param::kModeSphere, {-5, 3, 5, 0.3f}, {0, -4, 0, 0}, 1, false},
        {"a sphere swept in the air", sCollision::Param::kModeSphere, {-5, 3, 5, 0.3f}, {1, 0, 0, 0}, 0, true},
        {"no shape of its own", sCollision::Param::kModeNone, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mMode = c.mode;
        if (c.mode == sCollision::Param::kModeSegment) {
            p.mSegment[0] = c.a;
            p.mSegment[1] = c.b;
        } else if (c.mode == sCollision::Param::kModeSphere) {
            p.mSphere = c.a;
            p.mMotion = c.b;
        }
        JxVector3 target = {-5, -2, 5, 0};
        const int32_t r = sys().adjustSphere(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, p);
        EXPECT_TRUE(r & sCollision::kClassFloor);
        EXPECT_EQ((uint32_t(r) >> 20) & 0xfu, c.expectPrimary);
        EXPECT_EQ(uint32_t(r) >> 24, c.expectPrimary);  // the probe runs along the same shape
        EXPECT_EQ((r & 0x400) != 0, c.expectSwitch);
        EXPECT_EQ(p.mClassMode, 0u);
        EXPECT_NEAR(target.y, 0.61f, 1e-4f);
    }
}

// The straight-down landing fix: only with the record's landing flag, a motion exactly
// (0, -y, 0) and a contact normal exactly up, and only when the hit surface's own normal is not.
TEST_F(PaRoom, AVerticalLandingOnATiltedSurfaceMovesByBothNormals) {
    const sCollision::Param param;
    // A hit record of a slope triangle and one of the floor.
    const std::vector<sCollision::SbcInfo> slopes = paRoomRecords(*mRoom, mSlot, 0x2);
    const std::vector<sCollision::SbcInfo> floors = paRoomRecords(*mRoom, mSlot, 0x1);
    ASSERT_FALSE(slopes.empty());
    ASSERT_FALSE(floors.empty());
    const sCollision::SbcInfo& slope = slopes[0];
    const sCollision::SbcInfo& floor = floors[0];
    JxVector3 own, flat;
    slope.getNormal(&own);
    floor.getNormal(&flat);
    ASSERT_GT(own.y, 0.1f);
    ASSERT_LT(own.y, 0.9f);
    ASSERT_EQ(flat.y, 1.0f);
    sCollision::ScrCollisionInfoAdjustPosition landed, notLanded;
    landed.mAdjustFlag = 1;
    const JxVector3 up = {0, 1, 0, 0};
    struct Case {
        const char* name;
        const sCollision::ScrCollisionInfoAdjustPosition* record;
        JxVector3 motion, normal;
        const sCollision::SbcInfo* hit;
        bool moves;
    };
    const Case cases[] = {
        {"landed on a tilted surface", &landed, {0, -1, 0, 0}, up, &slope, true},
        {"not landed", &notLanded, {0, -1, 0, 0}, up, &slope, false},
        {"a motion with a sideways part", &landed, {0.01f, -1, 0, 0}, up, &slope, false},
        {"a contact normal not straight up", &landed, {0, -1, 0, 0}, {0, 0.99f, 0.141f, 0}, &slope, false},
        {"the surface itself is flat", &landed, {0, -1, 0, 0}, up, &floor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxVector3 pos = {1, 2, 3, 0};
        sys().fixVerticalLanding(&pos, c.motion, c.normal, *c.hit, *c.record);
        if (c.moves) {
            EXPECT_NEAR(pos.x, 1 + own.x + c.normal.x, 1e-6f);
            EXPECT_NEAR(pos.y, 2 + own.y + c.normal.y, 1e-6f);
            EXPECT_NEAR(pos.z, 3 + own.z + c.normal.z, 1e-6f);
        } else {
            EXPECT_EQ(pos.x, 1.0f);
            EXPECT_EQ(pos.y, 2.0f);
            EXPECT_EQ(pos.z, 3.0f);
        }
    }
}

// With candidates only the triangles the buffer names count.
TEST_F(PaRoom, CandidatesRestrictTheSurfacesMet) {
    const sCollision::Param param;
    sCollision::cResultBuffer floorOnly, ceilingOnly;
    for (const sCollision::SbcInfo& r : paRoomRecords(*mRoom, mSlot, 0x1)) ASSERT_TRUE(floorOnly.append(r));
    for (const sCollision::SbcInfo& r : paRoomRecords(*mRoom, mSlot, 0x8)) ASSERT_TRUE(ceilingOnly.append(r));
    JxVector3 target = {-5, -2, 5, 0};
    EXPECT_TRUE(sys().adjustSphereWithCandidates(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, &floorOnly, param) &
                sCollision::kClassFloor);
    EXPECT_NEAR(target.y, 0.61f, 1e-4f);
    // Only the ceiling named: the fall goes through where the floor is.
    target = {-5, -2, 5, 0};
    EXPECT_EQ(sys().adjustSphereWithCandidates(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, &ceilingOnly, param) & 0xf, 0);
    EXPECT_EQ(target.y, -2.0f);
    // ... and a rise stops under it.
    target = {-5, 12, 5, 0};
    EXPECT_TRUE(sys().adjustSphereWithCandidates(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, &ceilingOnly, param) &
                sCollision::kClassCeiling);
    EXPECT_NEAR(target.y, 5.39f, 1e-4f);
    // A capsule on the same candidates.
    const JxCapsule capsule{{0, 0, 0, 0}, {0, 0.8f, 0, 0}, 0.3f, {}};
    target = {-5, -2, 5, 0};
    EXPECT_TRUE(sys().adjustCapsuleWithCandidates(&target, {-5, 3, 5, 0}, capsule, &floorOnly, param) &
                sCollision::kClassFloor);
    EXPECT_NEAR(target.y, 0.3f + 0.11f, 1e-4f);
    // An overflowed buffer stands for every surface.
    ceilingOnly.mOverflow = 1;
    target = {-5, -2, 5, 0};
    EXPECT_TRUE(sys().adjustSphereWithCandidates(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, &ceilingOnly, param) &
                sCollision::kClassFloor);
    sys().releaseResultBuffer(&floorOnly);
    sys().releaseResultBuffer(&ceilingOnly);
}

TEST_F(PaRoom, AnUnlimitedBlockStillStopsInAWedge) {
    // The corner of the floor and two walls, pushed into with a long move: the passes end
    // whatever the block's limit says.
    sCollision::Param unlimited;
    unlimited.mAdjustIterations = 0;
    JxVector3 target = {30, -20, 30, 0};
    sys().adjustSphere(&target, {8, 1, 8, 0}, {0, 0, 0, 0.5f}, unlimited);
    EXPECT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), uint32_t(sCollision::kAdjustPassCap));
    EXPECT_GT(sys().getAdjustPassCount(getCollisionThreadSlot()), 1u);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
    EXPECT_LE(target.x, 9.5f);
    EXPECT_LE(target.z, 9.5f);
    EXPECT_GE(target.y, 0.5f);
    // A limit of its own is kept.
    sCollision::Param three;
    three.mAdjustIterations = 3;
    target = {30, -20, 30, 0};
    sys().adjustSphere(&target, {8, 1, 8, 0}, {0, 0, 0, 0.5f}, three);
    EXPECT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), 3u);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
}

// A pass that starts inside a surface pushes the shape out to the cast length off it (the cast
// keeps its separation 0.001 deeper); while push-out passes remain a further 0.1 is added and
// the pass starts again, without spending the block's pass limit.
TEST_F(PaRoom, AShapeStartingInsideAFloorIsPushedOut) {
    struct Case {
        const char* name;
        int32_t retries;
        int32_t iterations;
        JxVector3 motion;
        float expectY;
    };
    const float depth = 0.2f + 0.001f;
    const Case cases[] = {
        {"with push-out passes left", 3, 10, {0, 0, 0, 0}, 0.3f + depth + 0.1f + 0.1f},
        {"without push-out passes", 0, 10, {0, 0, 0, 0}, 0.3f + depth + 0.1f},
        {"a one-pass block still gets its push-out pass", 3, 1, {0, 0, 0, 0}, 0.3f + depth + 0.1f + 0.1f},
        {"pushed out, then the move goes on", 3, 10, {1, 0, 0, 0}, 0.3f + depth + 0.1f + 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mAdjustPushRetries = c.retries;
        p.mAdjustIterations = c.iterations;
        const JxVector3 start = {-5, 0.3f, 5, 0};
        JxVector3 target = {start.x + c.motion.x, start.y + c.motion.y, start.z + c.motion.z, 0};
        EXPECT_TRUE(sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, p) & sCollision::kClassFloor);
        EXPECT_NEAR(target.y, c.expectY, 1e-4f);
        EXPECT_NEAR(target.x, start.x + c.motion.x, 1e-4f);
        EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
    }
}

// The pass limit: the last pass stops at its contact (the rest of the motion is not taken), and
// a wall named by the wall attribute gives back the height the pass gained.
TEST_F(PaRoom, TheLastPassStopsAtItsContact) {
    const JxVector3 start = {6, 3, 0, 0};
    const JxVector3 aim = {14, 3.5f, 8, 0};
    const float along = std::sqrt(64.0f + 0.25f + 64.0f);
    const float travel = 3.5f * along / 8.0f;  // to the contact at x 9.5
    const float contactX = 6.0f + (travel - 0.01f) * 8.0f / along;
    struct Case {
        const char* name;
        int32_t iterations;
        uint32_t wallAttribute;
        float expectX, expectY, expectZ;
    };
    const Case cases[] = {
        {"one pass: at the contact", 1, 0, contactX - 0.1f, 3.0f + (travel - 0.01f) * 0.5f / along, contactX - 6.0f},
        {"one pass on a wall by attribute: its height back", 1, 0x4, contactX - 0.1f, 3.0f, contactX - 6.0f},
        {"two passes: the slide", 2, 0, contactX - 0.1f, 3.5f, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mAdjustIterations = c.iterations;
        sys().mWallAttribute = c.wallAttribute;
        JxVector3 target = aim;
        EXPECT_TRUE(sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, p) & sCollision::kClassWall);
        EXPECT_NEAR(target.x, c.expectX, 1e-4f);
        EXPECT_NEAR(target.y, c.expectY, 1e-4f);
        EXPECT_NEAR(target.z, c.expectZ, 1e-4f);
        EXPECT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), uint32_t(c.iterations));
    }
    sys().mWallAttribute = 0;
}

// With bit 29 of the class mode a move that ends within the snap distance behind its target
// leaves the shape at its start; with the wall push the shape hugs the wall where it met it.
TEST_F(PaRoom, SnapBackAndWallPush) {
    const JxVector3 start = {6, 3, 0, 0};
    const float stopX = 10.0f - 0.5f - 0.01f - 0.1f;
    struct Case {
        const char* name;
        uint32_t mode;
        uint8_t wallPush;
        JxVector3 target;
        float expectX, expectZ;
    };
    const Case cases[] = {
        {"no snap-back asked", 0, 0, {9.8f, 3, 0, 0}, stopX, 0},
        {"ends 0.41 behind the target", 0x20000000u, 0, {9.8f, 3, 0, 0}, 6.0f, 0},
        {"ends 0.56 behind: beyond the snap distance", 0x20000000u, 0, {9.95f, 3, 0, 0}, stopX, 0},
        {"the wall push: 0.01 beyond the radius from the hit point", 0, 1, {14, 3, 8, 0}, 10.0f - 0.51f, 3.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::Param p;
        p.mClassMode = c.mode;
        p.mFlgWallPush = c.wallPush;
        JxVector3 target = c.target;
        EXPECT_TRUE(sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, p) & sCollision::kClassWall);
        EXPECT_NEAR(target.x, c.expectX, 2e-3f);
        EXPECT_NEAR(target.z, c.expectZ, 2e-2f);
        EXPECT_NEAR(target.y, 3.0f, 1e-5f);
        EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
    }
}

// Class mode 4 meets every surface as "any" (0x10): the motion loses its part into the surface
// and slides on, or stops on a floor it falls onto straight.
TEST_F(PaRoom, ClassModeFourMeetsEverySurfaceAsAny) {
    sCollision::Param p;
    p.mClassMode = 4;
    JxVector3 target = {14, 3, 8, 0};
    int32_t r = sys().adjustSphere(&target, {6, 3, 0, 0}, {0, 0, 0, 0.5f}, p);
    EXPECT_EQ(r & 0x1f, 0x10);
    EXPECT_NEAR(target.x, 10.0f - 0.5f - 0.01f * std::sqrt(0.5f) - 0.1f, 1e-4f);
    EXPECT_NEAR(target.z, 8.0f, 1e-4f);
    target = {-5, -2, 5, 0};
    r = sys().adjustSphere(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, p);
    EXPECT_EQ(r & 0x1f, 0x10);
    EXPECT_NEAR(target.y, 0.61f, 1e-4f);
}

// Back-slide stop: a short remaining motion (squared length below the stop motion, 5) after a
// wall has pushed the shape back against the way it came loses its horizontal part; a longer
// one, or bit 30 of the class mode, lets it slide. The turn tolerance (0.001, 1e-5 from the
// speed limit of 15 on) decides what counts as turned back.
TEST_F(PaRoom, AShortMoveTurnedBackByAWallStops) {
    const JxVector3 start = {9.45f, 3, 0, 0};  // 0.05 short of touching the +x wall
    const float stopX = 10.0f - 0.5f - 0.1f;
    struct Case {
        const char* name;
        JxVector3 motion;
        uint32_t mode;
        float stopMotion2, turnTolerance, speedLimit, fastTurnTolerance;
        float expectZ;
    };
    // z at the contact: the travel to it is 0.05 / (the motion's unit x).
    const float shortStopZ = (0.05f * std::sqrt(1.09f) - 0.01f) * 0.3f / std::sqrt(1.09f);
    const Case cases[] = {
        {"a short move stops", {1, 0, 0.3f, 0}, 0, 5.0f, 0.001f, 15.0f, 1e-5f, shortStopZ},
        {"a long move slides", {3, 0, 0.9f, 0}, 0, 5.0f, 0.001f, 15.0f, 1e-5f, 0.9f},
        {"bit 30 lets a short move slide", {1, 0, 0.3f, 0}, 0x40000000u, 5.0f, 0.001f, 15.0f, 1e-5f, 0.3f},
        {"a smaller stop motion lets it slide", {1, 0, 0.3f, 0}, 0, 1.0f, 0.001f, 15.0f, 1e-5f, 0.3f},
        {"no turn counts as back", {1, 0, 0.3f, 0}, 0, 5.0f, -2.0f, 15.0f, 1e-5f, 0.3f},
        {"above the speed limit the fast tolerance counts", {1, 0, 0.3f, 0}, 0, 5.0f, 0.001f, 0.5f, -2.0f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys().mAdjustStopMotion2 = c.stopMotion2;
        sys().mAdjustTurnTolerance = c.turnTolerance;
        sys().mAdjustSpeedLimit = c.speedLimit;
        sys().mAdjustFastTurnTolerance = c.fastTurnTolerance;
        sCollision::Param p;
        p.mClassMode = c.mode;
        JxVector3 target = {start.x + c.motion.x, start.y, start.z + c.motion.z, 0};
        EXPECT_TRUE(sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, p) & sCollision::kClassWall);
        EXPECT_NEAR(target.x, stopX - 0.01f * c.motion.x / std::sqrt(c.motion.x * c.motion.x + c.motion.z * c.motion.z),
                    1e-4f);
        EXPECT_NEAR(target.z, c.expectZ, 1e-4f);
    }
    sys().mAdjustStopMotion2 = 5.0f;
    sys().mAdjustTurnTolerance = 0.001f;
    sys().mAdjustSpeedLimit = 15.0f;
    sys().mAdjustFastTurnTolerance = 1e-5f;
}

// A narrow V-shaped trough of two walls five degrees off the vertical: a long fall into it
// bounces from side to side, each pass keeping almost all of the motion, so only the pass cap
// ends a block without a limit of its own.
TEST(PaTrough, AWedgeHeldByThePassCapOnly) {
    ColTestWorld world;
    const float t = std::tan(5.0f * 3.14159265f / 180.0f);
    SbcWriterMesh mesh;
    SbcWriterPart part;
    // Side at z = y tan 5 (facing -z) and side at z = -y tan 5 (facing +z), x from -20 to 20.
    part.vertices = {-20, 0, 0, 20, 0, 0, 20, 20, 20 * t, -20, 20, 20 * t, 20, 20, -20 * t, -20, 20, -20 * t};
    part.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{0, 1, 4}, 0}, {{0, 4, 5}, 0}};
    mesh.parts = {part};
    mesh.attributes = {0x4};
    world.add(mesh);
    sCollision& sys = world.system();
    const std::vector<ColTestTriangle> tris = colTestTriangles(*world.mesh(0));
    for (const ColTestTriangle& tri : tris) ASSERT_GT(tri.n.y, 0.0f);  // both sides face into the trough

    sCollision::Param unlimited;
    unlimited.mAdjustIterations = 0;
    const JxVector3 start = {0, 15, 0.3f, 0};
    JxVector3 target = {0, -85, 0.3f, 0};
    const int32_t r = sys.adjustSphere(&target, start, {0, 0, 0, 0.5f}, unlimited);
    EXPECT_TRUE(r & sCollision::kClassWall);
    EXPECT_EQ(sys.getAdjustPassCount(getCollisionThreadSlot()), uint32_t(sCollision::kAdjustPassCap));
    EXPECT_EQ(colTestFrontPenetration(tris, target, 0.5f), 0.0f);
    EXPECT_GT(target.y, 0.5f / std::sin(5.0f * 3.14159265f / 180.0f) - 1.0f);  // above where the sides close in
    // A limit of its own is kept the same way.
    sCollision::Param five;
    five.mAdjustIterations = 5;
    target = {0, -85, 0.3f, 0};
    sys.adjustSphere(&target, start, {0, 0, 0, 0.5f}, five);
    EXPECT_EQ(sys.getAdjustPassCount(getCollisionThreadSlot()), 5u);
    EXPECT_EQ(colTestFrontPenetration(tris, target, 0.5f), 0.0f);
    sys.clearAll();
}

// Random walks under gravity through the whole room, spheres and capsules: no step ends inside
// a surface it came at from the front, none passes through one, each step keeps to the pass
// limit, and the walkers stand on floors.
TEST_F(PaRoom, RandomWalksNeverEndInsideASurface) {
    // Every fourth walker has a block without a pass limit of its own: the cap holds it.
    sCollision::Param limited, unlimited;
    unlimited.mAdjustIterations = 0;
    std::mt19937 rng(1087);
    std::uniform_real_distribution<float> turn(-0.35f, 0.35f), place(-9, 9);
    constexpr int kWalkers = 20;
    constexpr int kSteps = 5000;  // 100,000 steps in all
    int landed = 0;
    int stepsDone = 0;
    int respawns = 0;
    for (int w = 0; w < kWalkers; ++w) {
        const bool capsule = w % 2 == 1;
        const float radius = capsule ? 0.3f : 0.4f + 0.02f * float(w % 5);
        const JxCapsule shape{{0, 0, 0, 0}, {0, 0.8f, 0, 0}, radius, {}};
        const sCollision::Param& param = w % 4 == 3 ? unlimited : limited;
        const uint32_t passCap = w % 4 == 3 ? uint32_t(sCollision::kAdjustPassCap) : uint32_t(limited.mAdjustIterations);
        JxVector3 pos = {place(rng), 2.0f + float(w % 3), place(rng), 0};
        JxVector3 vel = {turn(rng), 0, turn(rng), 0};
        for (int i = 0; i < kSteps; ++i) {
            vel.x = std::fmax(-0.5f, std::fmin(0.5f, vel.x + turn(rng) * 0.3f));
            vel.z = std::fmax(-0.5f, std::fmin(0.5f, vel.z + turn(rng) * 0.3f));
            // Now and then a jump, otherwise gravity.
            const float vy = (i % 97 == 0) ? 1.5f : -0.3f;
            JxVector3 target = {pos.x + vel.x, pos.y + vy, pos.z + vel.z, 0};
            const JxVector3 start = pos;
            const JxVector3 wanted = target;
            const int32_t r = capsule ? sys().adjustCapsule(&target, start, shape, param)
                                      : sys().adjustSphere(&target, start, {0, 0, 0, radius}, param);
            ASSERT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), passCap);
            const float deep = capsule ? colTestStepFault(mTris, start, target, radius, {0.0f, 0.4f, 0.8f})
                                       : colTestStepFault(mTris, start, target, radius);
            ASSERT_LE(deep, kPaEdgeSlack) << "walker " << w << " step " << i << " from " << start.x << "," << start.y << ","
                                   << start.z << " to " << target.x << "," << target.y << "," << target.z << " aiming at " << wanted.x << "," << wanted.y << ","
                                   << wanted.z;
            if (r & sCollision::kClassFloor) ++landed;
            pos = target;
            ++stepsDone;
            // One-sided surfaces may be passed from behind (under a slope, beside the steps):
            // a walker that ends overlapping one from its back is set down somewhere clear.
            while (capsule ? paOverlapsCapsule(mTris, pos, radius) : colTestOverlapsAny(mTris, pos, radius)) {
                pos = {place(rng), 3.0f, place(rng), 0};
                ++respawns;
            }
            // A walker that found a way out of the room starts again inside.
            if (pos.y < -2 || pos.y > 8 || std::fabs(pos.x) > 11 || std::fabs(pos.z) > 11)
                pos = {place(rng), 3.0f, place(rng), 0};
        }
    }
    EXPECT_EQ(stepsDone, kWalkers * kSteps);
    EXPECT_LT(respawns, stepsDone / 20);
    EXPECT_GT(landed, stepsDone / 2);  // under gravity most steps end standing on a floor
}

}  // namespace
