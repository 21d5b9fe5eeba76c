// Position adjustment in the default data's test room: landing, sliding, ceilings, the pass
// limit and random walks that must never end inside a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/collision_query.h"
#include "engine/collision/system/collision_system_test_support.h"

namespace {

// How deep a walker may end in a surface: the contact tests' own tolerance.
constexpr float kPaEdgeSlack = 2e-3f;

// Whether a capsule standing at `pos` (axis 0.8 up) comes within its radius of any triangle.
bool paOverlapsCapsule(const std::vector<ColTestTriangle>& tris, const JxVector3& pos, float radius) {
    for (float k : {0.0f, 0.4f, 0.8f})
        if (colTestOverlapsAny(tris, {pos.x, pos.y + k, pos.z, 0}, radius)) return true;
    return false;
}

class PaRoom : public ::testing::Test {
protected:
    void SetUp() override {
        mRoom = colTestLoadBytes(colTestDataFile("collision/test_room.sbc"));
        ASSERT_NE(mRoom, nullptr) << "the default data's test room";
        mWorld.system().registerSbc(mRoom, 1, 0, 1, 0);
        mTris = colTestTriangles(*mRoom);
    }
    void TearDown() override {
        mWorld.system().clearAll();
        if (mRoom) mRoom->release();
    }
    sCollision& sys() { return mWorld.system(); }

    ColTestWorld mWorld;
    rCollision* mRoom = nullptr;
    std::vector<ColTestTriangle> mTris;
};

TEST_F(PaRoom, AFallOntoTheFloorLands) {
    const sCollision::Param param;
    JxVector3 target = {-5, -2, 5, 0};
    const int32_t r = sys().adjustSphere(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, param);
    EXPECT_TRUE(r & sCollision::kClassFloor);
    EXPECT_GE(target.y, 0.5f);
    EXPECT_LE(target.y, 0.5f + 0.12f);
    EXPECT_EQ(target.x, -5.0f);
    EXPECT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), 2u);
    // Resting just off the floor, a step down lands again at once.
    const JxVector3 rest = target;
    target = {rest.x, rest.y - 0.2f, rest.z, 0};
    EXPECT_TRUE(sys().adjustSphere(&target, rest, {0, 0, 0, 0.5f}, param) & sCollision::kClassFloor);
    EXPECT_GE(target.y, 0.5f);
}

TEST_F(PaRoom, AMoveIntoAWallSlidesAlongIt) {
    const sCollision::Param param;
    // Towards the +x wall at 45 degrees: x stops short of it, z goes on.
    const JxVector3 start = {6, 3, 0, 0};
    JxVector3 target = {14, 3, 8, 0};
    const int32_t r = sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, param);
    EXPECT_TRUE(r & sCollision::kClassWall);
    EXPECT_LE(target.x, 10.0f - 0.5f);
    EXPECT_GT(target.x, 9.0f);
    EXPECT_GT(target.z, 6.0f);
    EXPECT_LT(target.z, 9.6f);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
    // The same with an upward part: no climbing with the wall rule on.
    sCollision::Param noClimb;
    noClimb.mFlgWallNoClimb = 1;
    target = {14, 3.5f, 0, 0};
    sys().adjustSphere(&target, start, {0, 0, 0, 0.5f}, noClimb);
    EXPECT_LE(target.y, 3.0f + 0.5f * (10 - 0.5f - 6) / 8 + 1e-3f);
    EXPECT_LE(target.x, 9.5f);
}

TEST_F(PaRoom, ACeilingStopsARise) {
    const sCollision::Param param;
    JxVector3 target = {-5, 12, 5, 0};
    const int32_t r = sys().adjustSphere(&target, {-5, 3, 5, 0}, {0, 0, 0, 0.5f}, param);
    EXPECT_TRUE(r & sCollision::kClassCeiling);
    EXPECT_LE(target.y, 6.0f - 0.5f);
    EXPECT_GT(target.y, 5.0f);
    // A capsule standing up stops with its top end under it.
    const JxCapsule capsule{{0, 0, 0, 0}, {0, 1.0f, 0, 0}, 0.3f, {}};
    target = {-5, 12, 5, 0};
    EXPECT_TRUE(sys().adjustCapsule(&target, {-5, 2, 5, 0}, capsule, param) & sCollision::kClassCeiling);
    EXPECT_LE(target.y + 1.0f, 6.0f - 0.3f);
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

TEST_F(PaRoom, AShapeStartingInsideAFloorIsPushedOut) {
    const sCollision::Param param;
    JxVector3 target = {-5, 0.3f, 5, 0};
    sys().adjustSphere(&target, {-5, 0.3f, 5, 0}, {0, 0, 0, 0.5f}, param);
    EXPECT_GE(target.y, 0.5f - 1e-3f);
    EXPECT_EQ(colTestFrontPenetration(mTris, target, 0.5f), 0.0f);
}

// Random walks under gravity through the whole room, spheres and capsules: no step ends inside
// a surface it came at from the front, none passes through one, each step keeps to the pass
// limit, and the walkers stand on floors.
TEST_F(PaRoom, RandomWalksNeverEndInsideASurface) {
    const sCollision::Param param;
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
            ASSERT_LE(sys().getAdjustPassCount(getCollisionThreadSlot()), uint32_t(param.mAdjustIterations));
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
