// The chain-unit scene's figure over the default data on a unit system of its own, the collision
// system's collider search after the units as a frame runs it: the chain and body-shape files
// load with their classes, the chain animator unit is made on the line before the figure's,
// binds and settles its chains in the first frame's late pass, the collider search reports the
// swinging sphere to it, its late moves meet the sphere, its tail stays out of that sphere and
// hangs below its root, and an ending figure takes the unit with it.
#include "game/host/viewer_chain_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/collision/system/collision_system.h"
#include "engine/framework/unit_system.h"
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
    sUnit units(32, 64);
    constexpr uint32_t kFigureLine = 5;
    auto* owned = new uViewerChainUnit;
    owned->setModelResource(static_cast<rModel*>(mModel));
    ASSERT_TRUE(units.addUnit(kFigureLine, owned));
    uViewerChainUnit& figure = *owned;
    uint32_t framesWithHits = 0;
    uint32_t lastSearchHits = 0;
    float nearest = 1e9f;
    for (uint32_t frame = 0; frame < 240; ++frame) {
        scene.beginFrame();
        scene.switchFrame();
        units.update();
        units.moveAfterAll();
        // The late move steps with the hits of the last search, kept by the unit through its
        // move, and empties the list once it has used them.
        if (figure.getChain()) {
            EXPECT_EQ(figure.getChain()->getHitCount(), lastSearchHits) << frame;
        }
        units.moveLateAll();
        if (figure.getChain()) {
            EXPECT_EQ(figure.getChain()->getHitCount(), 0u) << frame;
        }
        ASSERT_TRUE(figure.isBound()) << frame;
        ASSERT_NE(figure.getChain(), nullptr);
        uChain& unit = *figure.getChain();
        ASSERT_FALSE(unit.mForcedInvalid);
        ASSERT_TRUE(unit.isChainActive(0) && unit.isChainActive(1));
        if (frame == 0) {
            // "StabilizeForDemo": 16 settling steps and the frame's own, for both chains.
            EXPECT_EQ(unit.mStepsRun, 2u * 17u);
            EXPECT_EQ(unit.mCP.mPendingStabilize, 0u);
            EXPECT_EQ(units.getLine(chainLine(kFigureLine))->getUnitAt(0), &unit);
        }
        const JxVector3 root = chainUnitScenePos(figure, kTailFirst);
        const JxVector3 tip = chainUnitScenePos(figure, kTailFirst + kTailJoints - 1);
        EXPECT_LT(tip.y, root.y) << frame;
        // The frame's collider search (the collision system's step) reports to the unit, which
        // holds the sphere only.
        collision->update();
        lastSearchHits = unit.getHitCount();
        for (uint32_t k = 0; k < lastSearchHits; ++k)
            EXPECT_EQ(unit.getHit(k), &figure.getSwing()) << frame;
        if (lastSearchHits > 0) ++framesWithHits;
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
    // The figure ends: its chain unit ends with it.
    figure.kill();
    for (int i = 0; i < 4; ++i) {
        units.update();
        units.moveAfterAll();
        units.moveLateAll();
        collision->update();
    }
    EXPECT_EQ(units.getLine(kFigureLine)->getUnitNum(), 0u);
    EXPECT_EQ(units.getLine(chainLine(kFigureLine))->getUnitNum(), 0u);
}

}  // namespace
