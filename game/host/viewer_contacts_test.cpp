#include "game/host/viewer_contacts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/geometry/gjk_solver.h"

namespace {

float contactsDistance(const JxVector3& a, const JxVector3& b) {
    return vecLength(vecSub(a, b));
}

// Over a loop of the motion every contact pair both overlaps and comes apart; overlapping, the
// records carry a depth and opposed unit normals, apart the closest points lie the gap apart.
TEST(ViewerContacts, ContactPairsOverlapAndSeparateWithConsistentRecords) {
    uViewerContacts scene;
    bool touched[uViewerContacts::kPairCount] = {}, apart[uViewerContacts::kPairCount] = {};
    for (uint32_t frame = 0; frame < 900; frame += 3) {
        scene.buildFrame(frame);
        ASSERT_EQ(scene.getMeshCount(), 1u);
        for (uint32_t i = 0; i < uViewerContacts::kPairCount; ++i) {
            if (!uViewerContacts::kPairs[i].contact) continue;
            const uViewerContacts::PairState& s = scene.getState(i);
            if (s.touching) {
                touched[i] = true;
                EXPECT_LE(s.a.separation, 0.0f) << i << " frame " << frame;
                EXPECT_EQ(s.a.hit, 1) << i;
                EXPECT_NEAR(vecDot(s.a.normal, s.b.normal), -1.0f, 1e-4f) << i << " frame " << frame;
                EXPECT_NEAR(contactsDistance(s.a.point, s.b.point), -s.a.separation, 1e-3f) << i;
            } else {
                apart[i] = true;
                if (s.a.separation > 1e30f) continue;  // an expansion that failed
                EXPECT_GT(s.a.separation, 0.0f) << i << " frame " << frame;
                EXPECT_NEAR(contactsDistance(s.a.point, s.b.point), s.a.separation, 1e-2f) << i << " frame " << frame;
            }
        }
    }
    for (uint32_t i = 0; i < uViewerContacts::kPairCount; ++i) {
        if (!uViewerContacts::kPairs[i].contact) continue;
        EXPECT_TRUE(touched[i]) << i;
        EXPECT_TRUE(apart[i]) << i;
    }
}

// A swept mover is never drawn past its first touch: there the two shapes are within the
// push (and the threshold's slack) of each other, and 2 units short of it they are apart.
TEST(ViewerContacts, SweptShapesStopAtTheFirstTouch) {
    uViewerContacts scene;
    int stops = 0;
    for (uint32_t frame = 0; frame < 1200; frame += 20) {
        scene.buildFrame(frame);
        for (uint32_t i = 0; i < uViewerContacts::kPairCount; ++i) {
            if (!uViewerContacts::kPairs[i].sweep) continue;
            const uViewerContacts::PairState& s = scene.getState(i);
            if (!s.touching) {
                EXPECT_EQ(s.a.travel, 1.0f) << i;
                continue;
            }
            ++stops;
            EXPECT_GT(s.a.travel, 0.0f) << i << " frame " << frame;
            EXPECT_LE(s.shown, s.a.travel) << i;
            // The mover at the touch, and a tenth of the shapes' size short of it.
            const uViewerContacts::PairRow& row = uViewerContacts::kPairs[i];
            const float length = vecLength(s.move);
            uViewerContacts::Shape at;
            at.place(row.a, vecAdd(s.start, vecScale(s.move, s.a.travel)), row.sizeA, 0.0f);
            uViewerContacts::Shape before;
            before.place(row.a, vecAdd(s.start, vecScale(s.move, s.a.travel - 2.0f / length)), row.sizeA, 0.0f);
            // Placed again unturned only for the sphere, whose turn does not change it.
            if (row.a != uViewerContacts::kSphere) continue;
            JxCollisionGjk gjk;
            JxContact ca;
            // Within the push and the threshold's slack of each other: touching (an expansion
            // from outside the unpushed shapes fails, and says so with separation FLT_MAX), or
            // apart by no more than that.
            if (!gjk.getContact(at.get(), scene.getShapeB(i).get(), &ca, nullptr) && ca.separation != kJxGjkFar)
                EXPECT_LT(ca.separation, 0.08f + 0.0448f + 0.01f) << i << " frame " << frame;
            gjk.getContact(before.get(), scene.getShapeB(i).get(), &ca, nullptr);
            EXPECT_GT(ca.separation, 0.0f) << i << " frame " << frame;
        }
    }
    EXPECT_GT(stops, 100);
}

// The motion follows the unit's own frame count: move steps it by one, and a frame built again
// is the same frame.
TEST(ViewerContacts, TheMotionFollowsTheFrameCount) {
    uViewerContacts a, b;
    for (int i = 0; i < 41; ++i) a.move();
    EXPECT_EQ(a.getFrame(), 41u);
    b.buildFrame(41);
    for (uint32_t i = 0; i < uViewerContacts::kPairCount; ++i) {
        EXPECT_EQ(a.getState(i).touching, b.getState(i).touching);
        EXPECT_EQ(a.getState(i).a.point.x, b.getState(i).a.point.x);
        EXPECT_EQ(a.getState(i).shown, b.getState(i).shown);
    }
    b.buildFrame(42);
    bool moved = false;
    for (uint32_t i = 0; i < uViewerContacts::kPairCount; ++i) moved |= a.getState(i).a.point.x != b.getState(i).a.point.x;
    EXPECT_TRUE(moved);
}

}  // namespace
