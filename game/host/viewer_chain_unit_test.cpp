// The chain-unit scene's figure over the default data: the chain and body-shape files load
// with their classes, the chain animator unit binds and settles its chains in the first frame,
// the collision system's collider search reports the swinging sphere to it, and its tail stays
// out of that sphere and hangs below its root.
#include "game/host/viewer_chain_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/collision/system/collision_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/render/scene_system.h"
#include "game/host/viewer_chains.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"

namespace {

JxVector3 chainUnitScenePos(uModel& m, uint32_t no) {
    const JxMatrix44& w = m.findJoint(no)->mWorldMat;
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0};
}

class ChainUnitScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 64, &error,
                                        {&datagen::generateModelData, &datagen::generateChainData}))
            << error;
        mModel = mEngine.resources().getResource(&rModel::DTI, viewer_chains::kModelPath, 1);
        ASSERT_NE(mModel, nullptr);
    }
    void TearDown() override {
        if (mModel) mModel->release();
        mEngine.stop();
    }
    datagen::test::DefaultDataEngine mEngine;
    cResource* mModel = nullptr;
};

TEST_F(ChainUnitScene, SettlesAtOnceMeetsTheSwingingColliderAndKeepsOutOfIt) {
    using namespace viewer_chains;
    std::unique_ptr<sCollision> collision(sCollision::create());
    sScene scene(sScene::kDefaultCapacity);
    uViewerChainUnit figure;
    figure.setModelResource(static_cast<rModel*>(mModel));
    figure.setState(cUnit::kStateActive);
    uint32_t framesWithHits = 0;
    float nearest = 1e9f;
    for (uint32_t frame = 0; frame < 240; ++frame) {
        scene.beginFrame();
        scene.switchFrame();
        figure.move();
        ASSERT_TRUE(figure.isBound()) << frame;
        uChain& unit = figure.getChain();
        ASSERT_FALSE(unit.mForcedInvalid);
        ASSERT_TRUE(unit.isChainActive(0) && unit.isChainActive(1));
        if (frame == 0) {
            // "StabilizeForDemo": 16 settling steps and the frame's own, for both chains.
            EXPECT_EQ(unit.mStepsRun, 2u * 17u);
            EXPECT_EQ(unit.mCP.mPendingStabilize, 0u);
        }
        const JxVector3 root = chainUnitScenePos(figure, kTailFirst);
        const JxVector3 tip = chainUnitScenePos(figure, kTailFirst + kTailJoints - 1);
        EXPECT_LT(tip.y, root.y) << frame;
        // The frame's collider search (the collision system's step) reports to the unit.
        collision->update();
        if (unit.getHitCount() > 0) ++framesWithHits;
        const JxSphere& s = figure.getSwing().mSphere;
        // (The first frame settles before the first collider search has reported.)
        for (uint32_t i = 1; i < kTailJoints && frame > 0; ++i) {
            const JxVector3 p = chainUnitScenePos(figure, kTailFirst + i);
            const float d = std::sqrt((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) +
                                      (p.z - s.z) * (p.z - s.z));
            nearest = std::fmin(nearest, d - s.r);
        }
    }
    EXPECT_GT(framesWithHits, 20u) << "the swinging sphere meets the chain's box";
    // The tail's nodes (radius 2.6) stay out of the sphere, a sub-step's motion aside.
    EXPECT_GT(nearest, 2.0f);
}

}  // namespace
