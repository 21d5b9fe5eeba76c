// The viewer area's effect scene of the default data: the emitter document makes an emitter of the
// sparks list that the viewer triggers every kEmitInterval frames (each trigger one new effect),
// and the snow document a camera effect of the snow list that wraps its particles around the
// camera; without the files there is neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/camera_effect.h"
#include "engine/effect/effect_emitter.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/particle_generator.h"
#include "game/host/host_draw_backend.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/particle_showcase_data.h"

namespace viewer_effect_test {

class ViewerEffectScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(
            320, 240, &error,
            {&datagen::generateEffectResourceData, &datagen::generateEffectListData,
             &datagen::generateParticleShowcaseData}))
            << error;
        mSystems.start();
        mEffects = std::make_unique<sEffect>();
    }
    void TearDown() override {
        mSystems.units->killAll();
        mSystems.update();
        mSystems.stop();
        mEffects.reset();
        mEngine.stop();
    }
    void frame(aViewer& viewer) {
        viewer.update();
        mEffects->update();
        mSystems.update();
        mEngine.plainFrame();
    }
    void removeScene(const char* path) {
        std::remove(datagen::DataSet(mEngine.dir().path()).hostPath(std::string("nativePC\\") + path).c_str());
    }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    viewer_test::ViewerSystems mSystems;
    std::unique_ptr<sEffect> mEffects;
};

TEST_F(ViewerEffectScene, TheEmitterMakesAnEffectEveryIntervalAndTheSnowFollowsTheCamera) {
    aViewer viewer;
    viewer.start();
    uEffectEmitter* emitter = viewer.getEmitter();
    uCameraEffect* snow = viewer.getSnow();
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(snow, nullptr);
    ASSERT_NE(emitter->getEffectList(), nullptr);
    EXPECT_NE(emitter->getEffectList()->getListNum(), 0u);
    EXPECT_TRUE(snow->mRepeatFlag);
    EXPECT_NE(snow->getEffectList(), nullptr);
    EXPECT_EQ(emitter->mControlFlag, 0u);  // fire and forget: one effect a trigger

    // The serial counter counts the effects made; the camera effect took its own at its start.
    std::vector<uint32_t> made;
    uint32_t before = mEffects->mEffectSerial;
    for (uint32_t f = 0; f < 3 * aViewer::kEmitInterval + 1; ++f) {
        frame(viewer);
        if (mEffects->mEffectSerial != before) made.push_back(f);
        before = mEffects->mEffectSerial;
    }
    const std::vector<uint32_t> expected = {0, aViewer::kEmitInterval, 2 * aViewer::kEmitInterval,
                                            3 * aViewer::kEmitInterval};
    EXPECT_EQ(made, expected);
    EXPECT_FALSE(emitter->mEmitFlag);  // each trigger is taken at once

    viewer.releaseShaderArchive();
    EXPECT_EQ(viewer.getEmitter(), nullptr);
    EXPECT_EQ(viewer.getSnow(), nullptr);
}

// The live particles of `effect`'s generators, and how far (on x and z) the farthest lies from its
// generator's joint.
struct Particles {
    uint32_t count = 0;
    float spread = 0.0f;
};
Particles particlesOf(const uEffect& effect) {
    Particles out;
    for (cParticleManager* g = effect.getGenerators(); g; g = g->mpNext) {
        if (!g->getDTI()->isKindOf(&cParticleGenerator::DTI) || !g->mpJoint) continue;
        const JxMatrix44 joint = g->mpJoint->getScaledMatrix();
        for (Particle* p = static_cast<cParticleGenerator*>(g)->getActiveHead(); p; p = p->next()) {
            ++out.count;
            out.spread = std::max({out.spread, std::fabs(p->current().x - joint.m[3][0]),
                                   std::fabs(p->current().z - joint.m[3][2])});
        }
    }
    return out;
}

// The effects the emitter made (every effect unit but the snow) and their particles.
Particles emittedParticles(sUnit& units, const uCameraEffect* snow, uint32_t* effects) {
    Particles all;
    *effects = 0;
    for (uint32_t line = 0; line < units.getLineCount(); ++line)
        for (cUnit* u = units.getLine(line)->getFirst(); u; u = u->getNext()) {
            if (u == snow || !u->getDTI()->isKindOf(&uEffect::DTI)) continue;
            ++*effects;
            const Particles p = particlesOf(*static_cast<uEffect*>(u));
            all.count += p.count;
            all.spread = std::max(all.spread, p.spread);
        }
    return all;
}

// Each trigger of the emitter throws a burst of sparks from both of its generators, and the snow
// fills the box around the camera with flakes, spread far from its joint (the camera's place).
TEST_F(ViewerEffectScene, TheSparksBurstAndTheSnowFillsTheSpaceRoundTheCamera) {
    aViewer viewer;
    viewer.start();
    uCameraEffect* snow = viewer.getSnow();
    ASSERT_NE(snow, nullptr);
    ASSERT_NE(viewer.getEmitter(), nullptr);
    for (uint32_t f = 0; f < 12; ++f) frame(viewer);
    uint32_t effects = 0;
    const Particles sparks = emittedParticles(*mSystems.units, snow, &effects);
    EXPECT_GE(effects, 1u);
    EXPECT_GE(sparks.count, 30u);
    EXPECT_GT(sparks.spread, 10.0f);  // flying apart
    for (uint32_t f = 0; f < 100; ++f) frame(viewer);
    const Particles flakes = particlesOf(*snow);
    EXPECT_GE(flakes.count, 200u);
    EXPECT_GT(flakes.spread, 100.0f);
    viewer.releaseShaderArchive();
}

TEST_F(ViewerEffectScene, WithoutTheSceneFilesTheViewerHasNoEffects) {
    removeScene(aViewer::kEmitterScenePath);
    removeScene(aViewer::kSnowScenePath);
    aViewer viewer;
    viewer.start();
    EXPECT_EQ(viewer.getEmitter(), nullptr);
    EXPECT_EQ(viewer.getSnow(), nullptr);
    EXPECT_EQ(mSystems.units->getLine(aViewer::kEffectLine)->getFirst(), nullptr);
    frame(viewer);
    viewer.releaseShaderArchive();
}

TEST_F(ViewerEffectScene, ADocumentOfAnotherUnitTypeIsNotTaken) {
    // The snow document under the emitter's name: the viewer takes no emitter from it.
    const std::string snow = datagen::viewerSnowScene();
    ASSERT_TRUE(datagen::DataSet(mEngine.dir().path())
                    .write(std::string("nativePC\\") + aViewer::kEmitterScenePath, snow.data(), snow.size()));
    aViewer viewer;
    viewer.start();
    EXPECT_EQ(viewer.getEmitter(), nullptr);
    EXPECT_NE(viewer.getSnow(), nullptr);
    viewer.releaseShaderArchive();
}

}  // namespace viewer_effect_test
