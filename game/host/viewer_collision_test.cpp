#include "game/host/viewer_collision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float distance(const JxVector3& a, const JxVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Over a loop of the motion every pair both touches and comes apart, and apart pairs have
// closest points that are apart too.
TEST(ViewerCollision, EveryPairTouchesAndSeparatesWithClosestPointsApart) {
    uViewerCollision scene;
    bool touched[uViewerCollision::kPairCount] = {}, apart[uViewerCollision::kPairCount] = {};
    for (uint32_t frame = 0; frame < 900; frame += 3) {
        scene.buildFrame(frame);
        ASSERT_EQ(scene.getMeshCount(), 1u);
        for (uint32_t i = 0; i < uViewerCollision::kPairCount; ++i) {
            if (scene.isTouching(i)) {
                touched[i] = true;
            } else {
                apart[i] = true;
                EXPECT_GT(distance(scene.getClosestA(i), scene.getClosestB(i)), 1e-3f) << "pair " << i << " frame " << frame;
            }
        }
    }
    for (uint32_t i = 0; i < uViewerCollision::kPairCount; ++i) {
        EXPECT_TRUE(touched[i]) << i;
        EXPECT_TRUE(apart[i]) << i;
    }
}

// The motion follows the unit's own frame count: move steps it by one, and a frame built again
// is the same frame.
TEST(ViewerCollision, TheMotionFollowsTheFrameCount) {
    uViewerCollision a, b;
    for (int i = 0; i < 37; ++i) a.move();
    EXPECT_EQ(a.getFrame(), 37u);
    b.buildFrame(37);
    for (uint32_t i = 0; i < uViewerCollision::kPairCount; ++i) {
        EXPECT_EQ(a.isTouching(i), b.isTouching(i));
        EXPECT_EQ(a.getClosestA(i).x, b.getClosestA(i).x);
        EXPECT_EQ(a.getClosestB(i).y, b.getClosestB(i).y);
    }
    b.buildFrame(38);
    bool moved = false;
    for (uint32_t i = 0; i < uViewerCollision::kPairCount; ++i) moved |= a.getClosestB(i).x != b.getClosestB(i).x;
    EXPECT_TRUE(moved);
}

}  // namespace
