// The viewer area's effect scene of the default data: the emitter document makes an emitter of the
// sparks list that the viewer triggers every kEmitInterval frames (each trigger one new effect),
// and the snow document a camera effect of the snow list that wraps its particles around the
// camera; without the files there is neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect/camera_effect.h"
#include "engine/effect/effect_emitter.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "game/host/host_draw_backend.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/effect_resource_data.h"

namespace viewer_effect_test {

class ViewerEffectScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(
            320, 240, &error, {&datagen::generateEffectResourceData, &datagen::generateEffectListData}))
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
