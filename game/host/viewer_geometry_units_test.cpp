// The geometry-unit scene: the casts over the walkers stop on their heads as the static world
// holds them (geometry-unit hits), the row's casts stop on the riding slab or fall to the floor,
// the walkers' contacts come only when they are close, and two runs give the same frames.
#include "game/host/viewer_geometry_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/collision/system/collision_system.h"

namespace {

class GeometryUnitsScene : public ::testing::Test {
protected:
    void SetUp() override {
        mpSystem = sCollision::create();
        ASSERT_NE(mpSystem, nullptr);
    }
    void TearDown() override {
        if (mpSystem) {
            mpSystem->update();
            delete mpSystem;
        }
    }
    // One frame in the program's order: the scene's move, then the collision step.
    void frame(uViewerGeometryUnits& scene) {
        scene.step();
        mpSystem->update();
    }
    sCollision* mpSystem = nullptr;
};

float guTestDistanceXZ(const JxVector3& a, const JxVector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

TEST_F(GeometryUnitsScene, CastsStopOnTheWalkersAndTheSlab) {
    auto scene = std::make_unique<uViewerGeometryUnits>();
    uint32_t headHits = 0, rowHits = 0, falls = 0;
    std::vector<JxSphere> heads(uViewerGeometryUnits::kWalkerCount);
    for (int f = 0; f < 240; ++f) {
        // The heads as the static world holds them now: the next frame's casts meet these.
        for (uint32_t w = 0; w < uViewerGeometryUnits::kWalkerCount && f > 0; ++w) {
            const uScrollCollisionGeometry* scroll = scene->getWalker(w).model->getScrollUnit();
            const JxGeometry* head = scroll ? scroll->getElementGeometry(0) : nullptr;
            ASSERT_NE(head, nullptr);
            ASSERT_EQ(head->getType(), uint32_t(kJxGeomSphere));
            heads[w] = static_cast<const JxGeomSphere*>(head)->mSphere;
        }
        frame(*scene);
        ASSERT_TRUE(scene->isReady());
        if (f < 2) continue;  // the first steps file the units
        const std::vector<uViewerGeometryUnits::Cast>& casts = scene->getCasts();
        ASSERT_EQ(casts.size(), uViewerGeometryUnits::kCastCount + uViewerGeometryUnits::kWalkerCount);
        // Each cast over a head (8 and 6 off its axis) stops where the cast sphere (radius 6)
        // first touches a head sphere: its walker's, or a taller one it passes over first when
        // two walkers meet (the heads are the highest shapes, the slab never rides over them).
        for (uint32_t w = 0; w < uViewerGeometryUnits::kWalkerCount; ++w) {
            const uViewerGeometryUnits::Cast& c = casts[uViewerGeometryUnits::kCastCount + w];
            ASSERT_NE(c.result, 0u) << f << " " << w;
            float expected = -1e9f;
            for (const JxSphere& h : heads) {
                const float dx = c.start.x - h.x, dz = c.start.z - h.z;
                const float reach = h.r + 6.0f;
                const float across = reach * reach - dx * dx - dz * dz;
                if (across > 0) expected = std::fmax(expected, h.y + std::sqrt(across));
            }
            EXPECT_NEAR(c.stop.y, expected, 0.5f) << f << " " << w;
            // The hit record of a geometry unit's element: the contact point on the head, and
            // as its element has no triangle, the point as all three corners.
            const JxVector3& at = c.hit.position;
            float onHead = 1e9f;
            for (const JxSphere& h : heads)
                onHead = std::fmin(onHead, std::fabs(std::hypot(at.x - h.x, at.y - h.y, at.z - h.z) - h.r));
            EXPECT_LT(onHead, 0.5f) << f << " " << w;
            for (const JxVector3& corner : c.hit.corners) {
                EXPECT_EQ(corner.x, at.x);
                EXPECT_EQ(corner.y, at.y);
                EXPECT_EQ(corner.z, at.z);
            }
            ++headHits;
        }
        for (uint32_t i = 0; i < uViewerGeometryUnits::kCastCount; ++i) {
            const uViewerGeometryUnits::Cast& c = casts[i];
            if (!c.result) {
                ++falls;
                EXPECT_EQ(c.stop.y, -20.0f) << f << " " << i;  // ran its whole way
            } else {
                ++rowHits;
                EXPECT_GT(c.stop.y, 20.0f) << f << " " << i;  // on the slab or a walker
                EXPECT_LT(c.stop.y, 270.0f) << f << " " << i;
            }
        }
    }
    EXPECT_GT(headHits, 0u);
    EXPECT_GT(rowHits, 0u);
    EXPECT_GT(falls, 0u);
}

TEST_F(GeometryUnitsScene, WalkersTouchOnlyWhenClose) {
    auto scene = std::make_unique<uViewerGeometryUnits>();
    uint32_t touchingFrames = 0, apartFrames = 0;
    std::vector<JxVector3> before(uViewerGeometryUnits::kWalkerCount);
    for (int f = 0; f < 600; ++f) {
        for (uint32_t w = 0; w < uViewerGeometryUnits::kWalkerCount; ++w) before[w] = scene->getWalker(w).owner.mPos;
        frame(*scene);
        if (f < 3) continue;
        // Contacts read this frame come from the step of the poses in `before`.
        for (uint32_t w = 0; w < uViewerGeometryUnits::kWalkerCount; ++w) {
            float nearest = 1e9f;
            for (uint32_t o = 0; o < uViewerGeometryUnits::kWalkerCount; ++o)
                if (o != w) nearest = std::fmin(nearest, guTestDistanceXZ(before[w], before[o]));
            if (scene->getWalker(w).touching) {
                ++touchingFrames;
                EXPECT_LT(nearest, 110.0f) << f << " " << w;  // the widest shapes reach 2 x 50
            } else {
                ++apartFrames;
                EXPECT_GT(nearest, 40.0f) << f << " " << w;  // closer than that the bodies overlap
            }
        }
    }
    EXPECT_GT(touchingFrames, 0u);
    EXPECT_GT(apartFrames, 0u);
}

TEST_F(GeometryUnitsScene, TheSlabRidesItsLiftAsMovingStaticCollision) {
    auto scene = std::make_unique<uViewerGeometryUnits>();
    for (int f = 0; f < 30; ++f) frame(*scene);
    const uScrollCollisionSbc& slab = scene->getSlabUnit();
    ASSERT_NE(slab.SbcHandle, 0xFFFFFFFFu);
    const sCollision::Sbc* object = mpSystem->getSbc(int32_t(slab.SbcHandle));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->mMoveMatrix.mHasMatrix);
    // The object's current matrix is the lift's world matrix the unit sent last.
    EXPECT_NEAR(object->mMoveMatrix.mpMatrix[0]->m[3][1], slab.WMat.m[3][1], 1e-4f);
    EXPECT_NEAR(slab.WMat.m[3][1], scene->getLift().mWorldMatrix.m[3][1], 1e-4f);
    EXPECT_EQ(mpSystem->isSbcActive(int32_t(slab.SbcHandle)), 1u);
}

TEST_F(GeometryUnitsScene, TwoRunsGiveTheSameFrames) {
    std::vector<float> first;
    {
        auto scene = std::make_unique<uViewerGeometryUnits>();
        for (int f = 0; f < 90; ++f) {
            frame(*scene);
            for (const auto& c : scene->getCasts()) first.push_back(c.stop.y);
        }
    }
    mpSystem->update();
    delete mpSystem;
    mpSystem = sCollision::create();
    std::vector<float> second;
    auto scene = std::make_unique<uViewerGeometryUnits>();
    for (int f = 0; f < 90; ++f) {
        frame(*scene);
        for (const auto& c : scene->getCasts()) second.push_back(c.stop.y);
    }
    EXPECT_EQ(first, second);
}
