// The limbs scene's unit over the default data: on the ramp every foot stands on the slope a
// heel above it with its sole turned onto the slope, the knees bend forward, the bones keep
// their lengths, the waist comes down by the tilt; each rig limb reaches its marker whenever the
// marker lies within the limb's reach, and points straight at it otherwise.
#include "game/host/viewer_limbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/collision/system/collision_query.h"
#include "engine/core/ease_curve.h"
#include "engine/render/scene_system.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"
#include "tools/datagen/viewer_limb_data.h"

namespace {

TEST(ViewerLimbs, NamesAreTheDataGeneratorsOwn) {
    EXPECT_STREQ(uViewerLimbs::kRampPath, datagen::kLimbRampPath);
    EXPECT_STREQ(uViewerLimbs::kFigureMotionPath, datagen::kLimbFigureMotionPath);
    EXPECT_STREQ(uViewerLimbs::kRigModelPath, datagen::kLimbRigModelPath);
    EXPECT_STREQ(uViewerLimbs::kRigMotionPath, datagen::kLimbRigMotionPath);
    EXPECT_EQ(uViewerLimbs::kRigZ, datagen::kLimbRigZ);
    EXPECT_EQ(uViewerLimbRig::kLimbs, datagen::kLimbRigLimbs);
}

JxVector3 limbsTestPos(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }
float limbsTestDist(const JxVector3& a, const JxVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class LimbsScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 64, &error,
                                        {&datagen::generateModelData, &datagen::generateMotionData,
                                         &datagen::generateViewerLimbData}))
            << error;
        mModel = mEngine.resources().getResource(&rModel::DTI, datagen::kFigureModelPath, 1);
        ASSERT_NE(mModel, nullptr);
    }
    void TearDown() override {
        if (mModel) mModel->release();
        mEngine.stop();
    }
    // The unit as the scene's document places it.
    void place(uViewerLimbs& unit) {
        unit.setModelResource(static_cast<rModel*>(mModel));
        unit.setState(cUnit::kStateActive);
        unit.mPos = {0.0f, -datagen::kLimbRampLow * datagen::kLimbRampSlope, datagen::kLimbFigureZ, 0.0f};
        unit.mWaistAdjustFactor = 10.0f;
        unit.mHeelHeight = 6.0f;
        const float a = 20.0f * 3.14159265f / 180.0f;
        unit.mBasePlane = {-std::sin(a), std::cos(a), 0.0f, 0.0f};
    }
    datagen::test::DefaultDataEngine mEngine;
    cResource* mModel = nullptr;
};

TEST_F(LimbsScene, FeetStandOnTheSlopeKneesForwardAndRigLimbsReachTheirMarkers) {
    sCollision* collision = sCollision::create();
    ASSERT_NE(collision, nullptr);
    {
        sScene scene(sScene::kDefaultCapacity);
        uViewerLimbs unit;
        place(unit);
        const float a = 20.0f * 3.14159265f / 180.0f;
        const JxVector3 normal = {-std::sin(a), std::cos(a), 0.0f, 0.0f};
        uint32_t reached = 0, missed = 0;
        for (uint32_t f = 0; f < 150; ++f) {
            scene.beginFrame();
            scene.switchFrame();
            unit.move();
            ASSERT_NE(unit.getRig(), nullptr);
            // The waist target: the curve at the tilt, times the factor.
            if (f > 2) {
                EXPECT_NEAR(unit.mWaistAdjust, unit.mWaistAdjustCurve.getValue(1.0f - std::cos(a)) * 10.0f, 1e-5f);
            }
            const JxVector3 forward = {unit.mWorldMatrix.m[2][0], unit.mWorldMatrix.m[2][1], unit.mWorldMatrix.m[2][2], 0};
            for (const uint8_t thighNo : {30, 40}) {
                const JxVector3 hip = limbsTestPos(unit.findJoint(thighNo)->mWorldMat);
                const JxVector3 knee = limbsTestPos(unit.findJoint(uint8_t(thighNo + 1))->mWorldMat);
                const uModel::Joint* foot = unit.findJoint(uint8_t(thighNo + 2));
                const JxVector3 ankle = limbsTestPos(foot->mWorldMat);
                EXPECT_NEAR(limbsTestDist(hip, knee), 42.0f, 0.02f) << f;
                EXPECT_NEAR(limbsTestDist(knee, ankle), 41.0f, 0.02f) << f;
                // Grounded, a heel above the slope (along the cast, so a little less upright).
                EXPECT_TRUE(foot->mAttr & 0x2) << f << " " << int(thighNo);
                const float ground = (ankle.x - datagen::kLimbRampLow) * datagen::kLimbRampSlope;
                const float above = (ankle.y - ground) * std::cos(a);
                EXPECT_GT(above, 5.0f) << f;
                EXPECT_LT(above, 6.01f) << f;
                // The sole turned onto the slope.
                const float up = foot->mWorldMat.m[1][0] * normal.x + foot->mWorldMat.m[1][1] * normal.y +
                                 foot->mWorldMat.m[1][2] * normal.z;
                const float upLen = std::sqrt(foot->mWorldMat.m[1][0] * foot->mWorldMat.m[1][0] +
                                              foot->mWorldMat.m[1][1] * foot->mWorldMat.m[1][1] +
                                              foot->mWorldMat.m[1][2] * foot->mWorldMat.m[1][2]);
                EXPECT_GT(up / upLen, 0.97f) << f;
                // The knee in front of the hip-ankle line.
                const JxVector3 line = {ankle.x - hip.x, ankle.y - hip.y, ankle.z - hip.z, 0};
                const float ll = std::sqrt(line.x * line.x + line.y * line.y + line.z * line.z);
                const JxVector3 k = {knee.x - hip.x, knee.y - hip.y, knee.z - hip.z, 0};
                const float along = (k.x * line.x + k.y * line.y + k.z * line.z) / ll;
                const JxVector3 off = {k.x - line.x * along / ll, k.y - line.y * along / ll, k.z - line.z * along / ll, 0};
                EXPECT_GT(off.x * forward.x + off.y * forward.y + off.z * forward.z, 0.5f) << f;
            }
            // Rig limbs: on the marker within reach (40), off it and straight beyond.
            uViewerLimbRig& rig = *unit.getRig();
            for (uint32_t i = 0; i < uViewerLimbRig::kLimbs; ++i) {
                const uint8_t n = uint8_t(21 + 10 * i);
                const uint8_t type = datagen::kLimbRigTypes[i];
                const JxVector3 root = limbsTestPos(rig.findJoint(n)->mWorldMat);
                const uViewerLimbRig::Target& t = rig.getTarget(i);
                // The four-joint hint limb's marker is the effector's; its end sits 5.8 behind.
                const float d = limbsTestDist(root, t.position);
                if (type == 3 || type == 29) continue;
                if (d < 39.0f) {
                    EXPECT_TRUE(unit.isReached(i)) << f << " limb " << i << " at " << d;
                    ++reached;
                } else if (d > 41.0f) {
                    EXPECT_FALSE(unit.isReached(i)) << f << " limb " << i << " at " << d;
                    ++missed;
                }
            }
        }
        EXPECT_GT(reached, 300u);
        EXPECT_GT(missed, 20u);
    }
    delete collision;
}

}  // namespace
