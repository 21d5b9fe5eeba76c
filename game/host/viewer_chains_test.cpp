// The chains scene's figure over the default data on a unit system of its own: the chain files
// load with their classes, both chain units are made on the line before the figure's and bind,
// the tail, scarf and hair hang below their roots at their link lengths and stay out of the
// body's shapes, the hair swings in the wind, a quarter turn swings the tail before it settles
// again; the unit system's passes move the chains (the hair steps in the late pass), and an
// ending figure takes its chain units with it.
#include "game/host/viewer_chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/render/scene_system.h"
#include "tools/datagen/chain_data.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"

namespace {

JxVector4 chainScenePos(uModel& m, uint32_t no) {
    const JxMatrix44& w = m.findJoint(no)->mWorldMat;
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0};
}

class ChainsScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(64, 64, &error, {&datagen::generateModelData, &datagen::generateChainData}))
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

TEST_F(ChainsScene, ChainsHangOutsideTheBodyAndSwingAfterATurn) {
    using namespace viewer_chains;
    sScene scene(sScene::kDefaultCapacity);
    sUnit units(32, 64);
    constexpr uint32_t kFigureLine = 5;
    auto* owned = new uViewerChains;
    owned->setModelResource(static_cast<rModel*>(mModel));
    ASSERT_TRUE(units.addUnit(kFigureLine, owned));
    uViewerChains& figure = *owned;
    ASSERT_TRUE(figure.findJoint(kTailFirst + kTailJoints - 1));
    ASSERT_TRUE(figure.findJoint(kHairFirst[1] + kHairJoints - 1));
    const std::vector<ChainShapeInfoRecord> shapes = datagen::bodyChainShapes();
    float hairSwing = 0.0f, tailBeforeTurn = 0.0f, tailSwing = 0.0f;
    JxVector4 prevHair = {0, 0, 0, 0};
    for (uint32_t frame = 0; frame < 200; ++frame) {
        scene.beginFrame();
        scene.switchFrame();
        units.update();
        units.moveAfterAll();
        units.moveLateAll();
        ASSERT_TRUE(figure.isBound()) << frame;
        ASSERT_TRUE(figure.getChain() && figure.getHair());
        ASSERT_FALSE(figure.getChain()->mForcedInvalid);
        if (frame == 0) {
            // The chain units on the line before the figure's, the constraint first; the hair
            // in late calculation.
            sUnit::MoveLine* line = units.getLine(chainLine(kFigureLine));
            ASSERT_EQ(line->getUnitNum(), 2u);
            EXPECT_EQ(line->getUnitAt(0), figure.getChain());
            EXPECT_EQ(line->getUnitAt(1), figure.getHair());
            EXPECT_TRUE(figure.getHair()->mAttr & uCnsTinyChain::kAttrLateCalc);
        }
        // The late pass stepped the hair this frame.
        EXPECT_TRUE(figure.getHair()->mCalculated) << frame;
        EXPECT_EQ(figure.getHair()->mStepCount, 1u) << frame;
        // The tail's tip hangs below its root; every strand keeps its links near their lengths.
        const JxVector4 tailRoot = chainScenePos(figure, kTailFirst);
        const JxVector4 tailTip = chainScenePos(figure, kTailFirst + kTailJoints - 1);
        EXPECT_LT(tailTip.y, tailRoot.y) << frame;
        for (uint32_t s = 0; s < 2; ++s) {
            for (uint32_t i = 1; i < kHairJoints; ++i) {
                const float l = cns::length3(cns::sub(chainScenePos(figure, kHairFirst[s] + i),
                                                      chainScenePos(figure, kHairFirst[s] + i - 1)));
                EXPECT_NEAR(l, std::sqrt(27.0f), 0.5f) << frame << " strand " << s << " link " << i;
            }
        }
        // No hair node deep inside the head sphere.
        const JxMatrix44& head = figure.findJoint(kHead)->mWorldMat;
        const JxVector4 hc = {shapes[0].point1[0] * head.m[0][0] + shapes[0].point1[1] * head.m[1][0] +
                                  shapes[0].point1[2] * head.m[2][0] + head.m[3][0],
                              shapes[0].point1[0] * head.m[0][1] + shapes[0].point1[1] * head.m[1][1] +
                                  shapes[0].point1[2] * head.m[2][1] + head.m[3][1],
                              shapes[0].point1[0] * head.m[0][2] + shapes[0].point1[1] * head.m[1][2] +
                                  shapes[0].point1[2] * head.m[2][2] + head.m[3][2],
                              0};
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t i = 1; i < kHairJoints; ++i)
                EXPECT_GT(cns::length3(cns::sub(chainScenePos(figure, kHairFirst[s] + i), hc)), shapes[0].radius - 0.5f)
                    << frame;
        const JxVector4 hair = chainScenePos(figure, kHairFirst[0] + kHairJoints - 1);
        if (frame > 60) hairSwing = std::max(hairSwing, cns::length3(cns::sub(hair, prevHair)));
        prevHair = hair;
        if (frame == kTurnPeriod - 1) tailBeforeTurn = tailTip.x;
        if (frame >= kTurnPeriod && frame < kTurnPeriod + 40)
            tailSwing = std::max(tailSwing, std::fabs(tailTip.x - tailBeforeTurn));
    }
    // The wind keeps the hair moving; the turn swings the tail's tip round.
    EXPECT_GT(hairSwing, 0.05f);
    EXPECT_GT(tailSwing, 5.0f);
    // The figure ends: its chain units end with it and leave its joints.
    figure.kill();
    for (int i = 0; i < 4; ++i) {
        units.update();
        units.moveAfterAll();
        units.moveLateAll();
    }
    EXPECT_EQ(units.getLine(kFigureLine)->getUnitNum(), 0u);
    EXPECT_EQ(units.getLine(chainLine(kFigureLine))->getUnitNum(), 0u);
}

TEST_F(ChainsScene, ChainFilesLoadWithTheirClasses) {
    using namespace viewer_chains;
    sResource& r = mEngine.resources();
    cResource* chain = r.getResource(&rChainSetting::DTI, kChainPath, 1);
    cResource* shapes = r.getResource(&rChainShape::DTI, kShapePath, 1);
    cResource* hair = r.getResource(&rCnsTinyChain::DTI, kHairPath, 1);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(shapes);
    ASSERT_TRUE(hair);
    EXPECT_TRUE(chain->isGood() && shapes->isGood() && hair->isGood());
    EXPECT_EQ(static_cast<rChainSetting*>(chain)->getChainNum(), 2u);
    EXPECT_EQ(static_cast<rChainSetting*>(chain)->getChain(0)->nodeNum, kTailJoints);
    EXPECT_EQ(static_cast<rChainShape*>(shapes)->getShapeNum(), 5u);
    EXPECT_EQ(static_cast<rCnsTinyChain*>(hair)->mChain.groupNum, 2u);
    for (cResource* x : {chain, shapes, hair}) x->release();
}

}  // namespace
