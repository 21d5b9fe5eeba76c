#include "game/host/viewer_contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/collision/geometry/gjk_solver.h"
#include "game/host/viewer_meshes.h"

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
            if (!gjk.getContact(at.get(), scene.getShapeB(i).get(), &ca, nullptr) && ca.separation != kJxGjkFar) {
                EXPECT_LT(ca.separation, 0.08f + 0.0448f + 0.01f) << i << " frame " << frame;
            }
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

// The face counts round the scene's curved shapes: more for larger shapes, within 8 to 12,
// and even, so that a capsule's tube meets both its domes corner to corner (the dome at p0
// turns about the reversed axis; an odd count leaves its ring half a step off the tube's).
TEST(ViewerContacts, FaceCountsKeepCapsuleSeamsClosed) {
    int previous = 0;
    for (float r = 1.0f; r <= 40.0f; r += 0.5f) {
        const int n = uViewerContacts::facesAround(r);
        EXPECT_GE(n, 8) << r;
        EXPECT_LE(n, 12) << r;
        EXPECT_EQ(n % 2, 0) << r;
        EXPECT_GE(n, previous) << r;
        previous = n;
    }
    EXPECT_LT(uViewerContacts::facesAround(12), uViewerContacts::facesAround(28));
    const float colour[4] = {1, 1, 1, 1};
    for (float r : {12.0f, 14.0f, 16.0f, 22.0f}) {
        const int n = uViewerContacts::facesAround(r);
        JxCapsule c{};
        c.p0 = vec3(3, -20, 5);
        c.p1 = vec3(-4, 25, 1);
        c.radius = r;
        std::vector<lit_mesh::Mesh> meshes;
        viewer_meshes::addCapsule(meshes, c, colour, n, 3);
        ASSERT_EQ(meshes.size(), 3u);
        // Every corner of the tube lies on a corner of the dome at its end.
        for (const lit_mesh::Vertex& t : meshes[0].vertices) {
            const JxVector3 p = vec3(t.p[0], t.p[1], t.p[2]);
            const bool atP0 = contactsDistance(p, c.p0) < contactsDistance(p, c.p1);
            float nearest = 1e9f;
            for (const lit_mesh::Vertex& d : meshes[atP0 ? 1 : 2].vertices)
                nearest = std::min(nearest, contactsDistance(p, vec3(d.p[0], d.p[1], d.p[2])));
            EXPECT_LT(nearest, 1e-3f) << "radius " << r << (atP0 ? " at p0" : " at p1");
        }
    }
}

}  // namespace
