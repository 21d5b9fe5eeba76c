// The constraints scene's figure over the default data: with a collision system each foot
// stands on its own step (the left one a step up, its knee bent, the legs their lengths), the
// hat stays in the right hand, the eyes follow the ball left and right and stop at their
// limits; every generated constraint file loads with its class; without a collision system the
// legs find no ground and stay as animated.
#include "game/host/viewer_constraints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/collision/system/collision_system.h"
#include "engine/core/jx_stream.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/render/scene_system.h"
#include "tools/datagen/constraint_data.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"

namespace {

JxVector4 positionOf(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0}; }

class ConstraintsScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 64, &error, {&datagen::generateModelData, &datagen::generateConstraintData}))
            << error;
        mModel = mEngine.resources().getResource(&rModel::DTI, datagen::kFigureModelPath, 1);
        ASSERT_NE(mModel, nullptr);
    }
    void TearDown() override {
        if (mModel) mModel->release();
        mEngine.stop();
    }
    datagen::test::DefaultDataEngine mEngine;
    cResource* mModel = nullptr;
};

// The eye's turn about the head's Y axis (degrees, + toward the figure's left, +x).
float eyeYaw(uViewerConstraints& f, uint8_t eye) {
    const JxMatrix44& e = f.findJoint(eye)->mWorldMat;
    const JxMatrix44& h = f.findJoint(viewer_constraints::kHead)->mWorldMat;
    const JxVector4 z = cns::normalise3(cns::row(e, 2));
    const float x = cns::dot3(z, cns::normalise3(cns::row(h, 0))), fwd = cns::dot3(z, cns::normalise3(cns::row(h, 2)));
    return std::atan2(x, fwd) * cns::kToDeg;
}

TEST_F(ConstraintsScene, FeetOnTwoStepsHatInHandEyesOnTheBall) {
    using namespace viewer_constraints;
    std::unique_ptr<sCollision> collision(sCollision::create());
    ASSERT_NE(collision, nullptr);
    sScene scene(sScene::kDefaultCapacity);
    {
        uViewerConstraints figure;
        figure.setModelResource(static_cast<rModel*>(mModel));
        figure.setState(cUnit::kStateActive);
        figure.mPos = {-4.0f, 0.0f, 0.0f, 0.0f};
        float maxLeft[2] = {-1e9f, -1e9f}, maxRight[2] = {1e9f, 1e9f};
        for (uint32_t frame = 0; frame < 360; ++frame) {
            scene.beginFrame();
            scene.switchFrame();
            figure.move();
            ASSERT_TRUE(figure.isBound()) << frame;
            // Left foot (+x) lifted onto the first step, its ankle the heel offset (6) above it;
            // the right one within its heel band over the floor (its animated ankle stands a
            // little higher than 6), left where it is.
            const float left = positionOf(figure.findJoint(kLeg[0][2])->mWorldMat).y;
            const float right = positionOf(figure.findJoint(kLeg[1][2])->mWorldMat).y;
            ASSERT_NEAR(left, kStepRise + 6.0f, 0.05f) << frame;
            ASSERT_GE(right, 6.0f) << frame;
            ASSERT_LE(right, 6.0f + 4.0f) << frame;
            ASSERT_TRUE(figure.getLeg(0).getStatus() & uCnsIK::kStatusGrounded) << frame;
            ASSERT_TRUE(figure.getLeg(1).getStatus() & uCnsIK::kStatusInHeelBand) << frame;
            for (uint32_t side = 0; side < 2; ++side) {
                const JxVector4 hip = positionOf(figure.findJoint(kLeg[side][0])->mWorldMat);
                const JxVector4 knee = positionOf(figure.findJoint(kLeg[side][1])->mWorldMat);
                const JxVector4 ankle = positionOf(figure.findJoint(kLeg[side][2])->mWorldMat);
                ASSERT_NEAR(cns::length3(cns::sub(knee, hip)), 42.0f, 1e-3) << frame;
                ASSERT_NEAR(cns::length3(cns::sub(ankle, knee)), 41.0f, 1e-3) << frame;
            }
            // The left knee bends forward (+z) to stand a step up.
            EXPECT_GT(positionOf(figure.findJoint(kLeg[0][1])->mWorldMat).z, 2.0f);
            // The hat: its joint 29 under the right hand.
            const JxVector4 hand = positionOf(figure.findJoint(kHandR)->mWorldMat);
            const JxVector4 hat = positionOf(figure.getProp()->getJoint(0).mWorldMat);
            ASSERT_NEAR(hat.x, hand.x, 1e-3);
            ASSERT_NEAR(hat.y, hand.y - 29.0f, 1e-3);
            ASSERT_NEAR(hat.z, hand.z, 1e-3);
            for (uint32_t k = 0; k < 2; ++k) {
                const float yaw = eyeYaw(figure, k == 0 ? kEyeL : kEyeR);
                maxLeft[k] = std::max(maxLeft[k], yaw);
                maxRight[k] = std::min(maxRight[k], yaw);
            }
            if (frame == 87 || frame == 262) {
                // The ball far to one side: both eyes turned its way.
                const float sign = frame == 87 ? 1.0f : -1.0f;
                EXPECT_GT(eyeYaw(figure, kEyeL) * sign, 10.0f) << frame;
                EXPECT_GT(eyeYaw(figure, kEyeR) * sign, 10.0f) << frame;
            }
        }
        // The limits (inside 25, outside 35): the left eye turns out to +x, in to -x; the
        // right eye the other way; the ball is far enough aside for the inward limits.
        EXPECT_NEAR(maxLeft[1], 25.0f, 0.5f);   // right eye, inward
        EXPECT_NEAR(maxRight[0], -25.0f, 0.5f);  // left eye, inward
        EXPECT_LE(maxLeft[0], 35.0f + 0.5f);
        EXPECT_GE(maxRight[1], -35.0f - 0.5f);
    }
}

TEST_F(ConstraintsScene, WithoutACollisionSystemTheFeetStayAsAnimated) {
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    sScene scene(sScene::kDefaultCapacity);
    uViewerConstraints figure;
    figure.setModelResource(static_cast<rModel*>(mModel));
    figure.setState(cUnit::kStateActive);
    for (uint32_t frame = 0; frame < 5; ++frame) {
        scene.beginFrame();
        scene.switchFrame();
        figure.move();
    }
    for (uint32_t side = 0; side < 2; ++side) {
        EXPECT_LT(positionOf(figure.findJoint(viewer_constraints::kLeg[side][2])->mWorldMat).y, 7.0f) << side;
        EXPECT_EQ(figure.getLeg(side).getStatus() & (uCnsIK::kStatusGrounded | uCnsIK::kStatusInHeelBand), 0u);
    }
}

TEST(ConstraintFiles, EveryGeneratedFileLoadsWithItsClass) {
    struct Kind {
        const char* ext;
        cResource* (*make)();
    };
    const Kind kinds[] = {
        {"eye", [] { return static_cast<cResource*>(new rCnsLookAtEyeball); }},
        {"ctc", [] { return static_cast<cResource*>(new rCnsTinyChain); }},
        {"pan", [] { return static_cast<cResource*>(new rCnsParentN); }},
        {"par", [] { return static_cast<cResource*>(new rCnsParent); }},
        {"lat", [] { return static_cast<cResource*>(new rCnsLookAt); }},
        {"scl", [] { return static_cast<cResource*>(new rCnsScaleNormalize); }},
        {"lim", [] { return static_cast<cResource*>(new rCnsRotateLimit); }},
        {"mtx", [] { return static_cast<cResource*>(new rCnsMatrix); }},
        {"jof", [] { return static_cast<cResource*>(new rCnsJointOffset); }},
        {"tik", [] { return static_cast<cResource*>(new rCnsTinyIK); }},
        {"ik", [] { return static_cast<cResource*>(new rCnsIK); }},
    };
    uint32_t seen[11] = {};
    for (const datagen::ConstraintFile& f : datagen::constraintFiles()) {
        const std::string ext = f.path.substr(f.path.rfind('.') + 1);
        bool known = false;
        for (uint32_t k = 0; k < 11; ++k) {
            if (ext != kinds[k].ext) continue;
            known = true;
            ++seen[k];
            std::unique_ptr<cResource> r(kinds[k].make());
            std::vector<uint8_t> bytes = f.bytes;
            JxMemoryStream s(bytes.data(), uint32_t(bytes.size()), 1);
            EXPECT_TRUE(r->load(&s)) << f.path;
            // The serialised kinds that save write the very bytes again.
            if (ext == "mtx" || ext == "jof" || ext == "ik") {
                JxMemoryStream out;
                ASSERT_TRUE(r->save(&out)) << f.path;
                EXPECT_EQ(std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell()), f.bytes) << f.path;
            }
        }
        EXPECT_TRUE(known) << f.path;
    }
    for (uint32_t k = 0; k < 11; ++k) EXPECT_GE(seen[k], 1u) << kinds[k].ext;
}

}  // namespace
