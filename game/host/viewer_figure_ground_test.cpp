// The models scene's figure walking its circle over the ground of the default data: with a
// collision system every foot that reaches the ground stands the heel height above the surface
// under it (the floor plate, the platform or the ramp), no foot ever sinks into the ground, the
// legs keep their lengths while they bend to reach their feet, and the ground is drawn from the
// very triangles the feet stand on; without a collision system nothing is placed and no foot is
// grounded.
#include "game/host/viewer_figure_ground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_query.h"
#include "engine/render/scene_system.h"
#include "game/host/viewer_figure.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"
#include "tools/datagen/viewer_model_data.h"

namespace {

TEST(ViewerFigureGround, NamesAreTheDataGeneratorsOwn) {
    EXPECT_STREQ(ViewerFigureGround::kGroundPath, datagen::kViewerGroundPath);
    EXPECT_EQ(uViewerFigure::kHeel, 6.0f);  // the walk's soles lie 6 below the ankles
    for (uint32_t side = 0; side < 2; ++side) {
        for (uint32_t k = 0; k < 4; ++k) {
            const datagen::figure::Joint& j = datagen::figure::kJoints[13 + 4 * side + k];
            EXPECT_EQ(uViewerFigure::kLegJoints[side][k], j.no) << j.name;
        }
    }
}

// The surface under (x, z) as the data generator lays it out, and whether (x, z) lies within a
// centimetre of an edge (too close to call).
float groundUnder(float x, float z, bool* nearEdge) {
    const auto near = [](float v, float a, float b) { return std::fabs(v - a) < 1.0f || std::fabs(v - b) < 1.0f; };
    const auto inside = [](float v, float a, float b) { return v > a && v < b; };
    *nearEdge = false;
    if (inside(x, 5, 110) && inside(z, -250, -130)) {
        *nearEdge = near(x, 5, 110) || near(z, -250, -130);
        return datagen::kViewerPlatformHeight;
    }
    if (inside(x, -150, -60) && inside(z, -320, -190)) {
        *nearEdge = near(x, -150, -60) || near(z, -320, -190);
        return datagen::kViewerRampHeight * (-60.0f - x) / 90.0f;
    }
    *nearEdge = near(x, 5, 110) || near(z, -250, -130) || near(x, -150, -60) || near(z, -320, -190) ||
                !inside(x, -160, 100) || !inside(z, -400, -125);
    return 0.0f;
}

float distance(const JxMatrix44& a, const JxMatrix44& b) {
    const float dx = a.m[3][0] - b.m[3][0], dy = a.m[3][1] - b.m[3][1], dz = a.m[3][2] - b.m[3][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class FigureOnGround : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 64, &error,
                                        {&datagen::generateModelData, &datagen::generateMotionData,
                                         &datagen::generateViewerModelData}))
            << error;
        mModel = mEngine.resources().getResource(&rModel::DTI, datagen::kFigureModelPath, 1);
        ASSERT_NE(mModel, nullptr);
    }
    void TearDown() override {
        if (mModel) mModel->release();
        mEngine.stop();
    }

    struct Walk {
        uint32_t grounded[3] = {0, 0, 0};  // feet grounded on the plate, the platform, the ramp
        uint32_t checked = 0;
    };
    // Walks the figure `frames` frames from the scene's start, checking every foot each frame.
    Walk walk(uint32_t frames) {
        Walk w;
        sScene scene(sScene::kDefaultCapacity);
        uViewerFigure figure;
        figure.setModelResource(static_cast<rModel*>(mModel));
        figure.setState(cUnit::kStateActive);
        figure.mPos = {-28.0f, 0.0f, -170.0f, 0.0f};
        figure.mQuat = {0.0f, std::sin(0.7854f), 0.0f, std::cos(0.7854f)};  // facing +x
        for (uint32_t f = 0; f < frames; ++f) {
            scene.beginFrame();
            scene.switchFrame();
            figure.move();
            for (uint32_t side = 0; side < 2; ++side) {
                const uint8_t* leg = uViewerFigure::kLegJoints[side];
                const JxMatrix44& hip = figure.findJoint(leg[0])->mWorldMat;
                const JxMatrix44& knee = figure.findJoint(leg[1])->mWorldMat;
                const JxMatrix44& ankle = figure.findJoint(leg[2])->mWorldMat;
                const JxMatrix44& toe = figure.findJoint(leg[3])->mWorldMat;
                // The legs keep their lengths (thigh 42, shin 41) and the toe stays on the foot.
                EXPECT_NEAR(distance(hip, knee), 42.0f, 0.05f) << f << " " << side;
                EXPECT_NEAR(distance(knee, ankle), 41.0f, 0.05f) << f << " " << side;
                EXPECT_NEAR(distance(ankle, toe), 13.0f, 0.05f) << f << " " << side;
                bool nearEdge = false;
                const float x = ankle.m[3][0], y = ankle.m[3][1], z = ankle.m[3][2];
                const float ground = groundUnder(x, z, &nearEdge);
                if (nearEdge) continue;
                ++w.checked;
                // No ankle sinks below the heel height over the ground.
                EXPECT_GE(y, ground + uViewerFigure::kHeel - 0.01f) << f << " " << side << " at " << x << ", " << z;
                if (!figure.isFootGrounded(side)) continue;
                EXPECT_NEAR(y, ground + uViewerFigure::kHeel, 0.01f) << f << " " << side << " at " << x << ", " << z;
                const uint32_t where = ground == datagen::kViewerPlatformHeight ? 1 : ground > 0.0f ? 2 : 0;
                ++w.grounded[where];
            }
        }
        return w;
    }

    datagen::test::DefaultDataEngine mEngine;
    cResource* mModel = nullptr;
};

TEST_F(FigureOnGround, FeetStandOnThePlatePlatformAndRamp) {
    sCollision* collision = sCollision::create();
    ASSERT_NE(collision, nullptr);
    // One circle (about 285 frames): over the plate, across the platform and up the ramp.
    const Walk w = walk(300);
    EXPECT_GT(w.checked, 400u);
    EXPECT_GT(w.grounded[0], 40u);
    EXPECT_GT(w.grounded[1], 40u);
    EXPECT_GT(w.grounded[2], 20u);
    delete collision;
}

TEST_F(FigureOnGround, WithoutACollisionSystemNoFootIsPlaced) {
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    sScene scene(sScene::kDefaultCapacity);
    uViewerFigure figure;
    figure.setModelResource(static_cast<rModel*>(mModel));
    figure.setState(cUnit::kStateActive);
    for (uint32_t f = 0; f < 40; ++f) {
        scene.beginFrame();
        scene.switchFrame();
        figure.move();
        EXPECT_EQ(figure.placeFeet(), 0u);
        EXPECT_FALSE(figure.isFootGrounded(0));
        EXPECT_FALSE(figure.isFootGrounded(1));
    }
    EXPECT_EQ(figure.getGround().getSlot(), ViewerFigureGround::kNoSlot);
    EXPECT_TRUE(figure.getGround().getMeshes().empty());
}

// The drawn ground is the placed collision, triangle for triangle, and leaves the collision
// system when the figure goes.
TEST_F(FigureOnGround, TheDrawnGroundIsThePlacedCollision) {
    sCollision* collision = sCollision::create();
    ASSERT_NE(collision, nullptr);
    {
        sScene scene(sScene::kDefaultCapacity);
        uViewerFigure figure;
        figure.setModelResource(static_cast<rModel*>(mModel));
        figure.setState(cUnit::kStateActive);
        scene.beginFrame();
        scene.switchFrame();
        figure.move();
        ViewerFigureGround& ground = figure.getGround();
        ASSERT_NE(ground.getSlot(), ViewerFigureGround::kNoSlot);
        EXPECT_EQ(collision->getSbcObject(int32_t(ground.getSlot())), ground.getCollision());
        const rCollision& c = *ground.getCollision();
        ASSERT_EQ(ground.getMeshes().size(), 1u);
        const std::vector<lit_mesh::Vertex>& v = ground.getMeshes()[0].vertices;
        ASSERT_EQ(v.size(), size_t(c.getTriangleCount()) * 3);
        // Every drawn corner is a corner of the collision's triangle, with its stored normal.
        uint32_t t = 0;
        for (uint32_t part = 0; part < c.getPartCount(); ++part) {
            const rCollision::Part& p = c.getParts()[part];
            const uint32_t end =
                part + 1 < c.getPartCount() ? c.getParts()[part + 1].firstTriangle : c.getTriangleCount();
            for (uint32_t i = p.firstTriangle; i < end; ++i, ++t) {
                const rCollision::Triangle& tri = c.getTriangles()[i];
                for (int k = 0; k < 3; ++k) {
                    const JxVector4& corner = c.getVertices()[p.firstVertex + tri.vertex[k]];
                    const lit_mesh::Vertex& d = v[t * 3 + k];
                    EXPECT_EQ(d.p[0], corner.x);
                    EXPECT_EQ(d.p[1], corner.y);
                    EXPECT_EQ(d.p[2], corner.z);
                    EXPECT_EQ(d.n[1], tri.normal[1]);
                }
            }
        }
        // A cast straight down onto the platform's middle meets its top.
        sCollision::Param param;
        sCollision::TriangleInfo hit;
        EXPECT_EQ(collision->checkSegmentHit({50, 100, -190, 0}, {50, -10, -190, 0}, 0, &hit, param), 1u);
        EXPECT_NEAR(hit.position.y, datagen::kViewerPlatformHeight, 1e-4f);
    }
    // The figure gone, the ground is gone from the collision system.
    sCollision::Param param;
    sCollision::TriangleInfo hit;
    EXPECT_EQ(collision->checkSegmentHit({50, 100, -190, 0}, {50, -10, -190, 0}, 0, &hit, param), 0u);
    delete collision;
}

// Two figures of one scene walk one ground: the first places and draws it, the second stands
// on that same object, and the collision system holds it once.
TEST_F(FigureOnGround, TwoFiguresShareOneGround) {
    sCollision* collision = sCollision::create();
    ASSERT_NE(collision, nullptr);
    {
        sScene scene(sScene::kDefaultCapacity);
        uViewerFigure first, second;
        for (uViewerFigure* f : {&first, &second}) {
            f->setModelResource(static_cast<rModel*>(mModel));
            f->setState(cUnit::kStateActive);
            f->mQuat = {0.0f, std::sin(0.7854f), 0.0f, std::cos(0.7854f)};
        }
        first.mPos = {-28.0f, 0.0f, -170.0f, 0.0f};
        second.mPos = {40.0f, 0.0f, -170.0f, 0.0f};
        uint32_t grounded = 0;
        for (uint32_t f = 0; f < 60; ++f) {
            scene.beginFrame();
            scene.switchFrame();
            first.move();
            second.move();
            grounded += uint32_t(second.isFootGrounded(0)) + uint32_t(second.isFootGrounded(1));
        }
        ASSERT_NE(first.getGround().getSlot(), ViewerFigureGround::kNoSlot);
        EXPECT_FALSE(first.getGround().isShared());
        EXPECT_TRUE(second.getGround().isShared());
        EXPECT_EQ(second.getGround().getSlot(), ViewerFigureGround::kNoSlot);
        EXPECT_TRUE(second.getGround().getMeshes().empty());
        uint32_t placed = 0;
        for (uint32_t i = 0; i < collision->getSbcCount(); ++i)
            placed += collision->getSbcObject(int32_t(i)) == first.getGround().getCollision();
        EXPECT_EQ(placed, 1u);
        // The second figure's feet still land: on the first figure's ground.
        EXPECT_GT(grounded, 20u);
    }
    delete collision;
}

}  // namespace
