// The viewer area: what its start creates and binds, what its end removes, and its scene of
// boxes and spheres under the free camera and the hemisphere light, drawn through the engine
// on the headless device and compared with a golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/effect/effect_emitter.h"
#include "engine/framework/unit_system.h"
#include "engine/model/motion_camera.h"
#include "engine/model/motion_list.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/light_global.h"
#include "engine/render/scene_system.h"
#include "game/host/host_draw_backend.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/motion_data.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 1280, kH = 768;

class ViewerArea : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        mSystems.start();
    }
    void TearDown() override {
        mSystems.stop();
        mEngine.stop();
    }
    // One frame in the main system's order.
    std::vector<Rgba8> frame() {
        mSystems.update();
        mEngine.plainFrame();
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }
    Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) const { return f[size_t(y) * kW + x]; }

    datagen::test::DefaultDataEngine mEngine;
    HostDrawBackendScope mBackend;
    viewer_test::ViewerSystems mSystems;
    std::unique_ptr<sUnit>& mUnits = mSystems.units;
    std::unique_ptr<sCamera>& mCameras = mSystems.cameras;
};

TEST_F(ViewerArea, StartBindsTheCameraAndEndKillsTheUnits) {
    // A viewport the viewer does not use is switched off by the reset.
    mCameras->getViewport(3).mVisible = true;
    mCameras->mBGColor = 0xFF112233u;
    aViewer viewer;
    viewer.start();
    ASSERT_NE(viewer.getCamera(), nullptr);
    ASSERT_NE(viewer.getLight(), nullptr);
    EXPECT_EQ(mCameras->getViewport(0).mpCamera, viewer.getCamera());
    EXPECT_TRUE(mCameras->getViewport(0).mVisible);
    EXPECT_FALSE(mCameras->getViewport(3).mVisible);
    EXPECT_EQ(mCameras->mBGColor, aViewer::kClearColour);
    EXPECT_EQ(mUnits->getLine(aViewer::kCameraLine)->getFirst(), viewer.getCamera());
    EXPECT_EQ(mUnits->getLine(aViewer::kLightLine)->getFirst(), viewer.getLight());
    cUnit* shapes = mUnits->getLine(aViewer::kShapesLine)->getFirst();
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(static_cast<uViewerShapes*>(shapes)->getMeshCount(), 5u);
    frame();
    std::vector<cUnit*> created;
    for (uint32_t line : {aViewer::kCameraLine, aViewer::kLightLine, aViewer::kShapesLine})
        created.push_back(mUnits->getLine(line)->getFirst());
    for (cUnit* u : created) EXPECT_EQ(u->getState(), cUnit::kStateActive);
    viewer.releaseShaderArchive();
    for (cUnit* u : created) EXPECT_NE(u->getState(), cUnit::kStateActive) << "asked to end";
    EXPECT_EQ(viewer.getCamera(), nullptr);
    for (int i = 0; i < 4; ++i) frame();
}

TEST_F(ViewerArea, WithoutACameraSystemTheUnitsStillStart) {
    mCameras.reset();
    aViewer viewer;
    viewer.start();
    EXPECT_NE(viewer.getCamera(), nullptr);
    viewer.releaseShaderArchive();
    mUnits->update();
}

TEST_F(ViewerArea, SceneOfBoxesAndSpheres) {
    aViewer viewer;
    viewer.start();
    frame();
    const auto f = frame();
    // The clear colour above the horizon; lit shapes below it.
    const Rgba8 sky = at(f, 20, 20);
    EXPECT_NEAR(sky.r, 0x40, 3);
    EXPECT_NEAR(sky.g, 0x40, 3);
    EXPECT_NEAR(sky.b, 0x40, 3);
    int lit = 0;
    for (uint32_t y = kH / 2; y < kH; y += 8)
        for (uint32_t x = 0; x < kW; x += 8) lit += at(f, x, y).r > 0x60 || at(f, x, y).g > 0x60;
    EXPECT_GT(lit, 500);
    gpu::test::expectMatchesGolden("host_viewer_scene.png", f, kW, kH, 2);
}

// Without the camera list (this data set has no motion lists) the switch keeps the orbit camera.
TEST_F(ViewerArea, MotionCameraWithoutItsListKeepsTheOrbitCamera) {
    aViewer viewer;
    viewer.start();
    viewer.setMotionCameraOn(true);
    EXPECT_FALSE(viewer.isMotionCameraOn());
    EXPECT_EQ(viewer.getMotionCamera(), nullptr);
    EXPECT_EQ(mCameras->getViewport(0).mpCamera, viewer.getCamera());
    frame();
    viewer.releaseShaderArchive();
    mUnits->update();
}

// The viewer over the effect scene's data.
class ViewerEffectScene : public ViewerArea {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateEffectListData})) << error;
        mSystems.start();
    }
};

// A unit of the scene that ends by itself (as a burst that has run its course does) leaves the
// viewer's list and pointers when the unit system deletes it (the viewer's frames after that
// touched the freed unit), and its document is loaded again, so that it starts over.
TEST_F(ViewerEffectScene, AUnitOfTheSceneThatEndsIsLoadedAgain) {
    static const ViewerScene scene{"ending", "", {aViewer::kEmitterScenePath}, {}};
    aViewer::setStartScene(&scene);
    aViewer viewer;
    viewer.start();
    aViewer::setStartScene(nullptr);
    ASSERT_EQ(viewer.getSceneUnits().size(), 1u);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            viewer.update();
            frame();
        }
    };
    // Updates (each followed by its frame) until one has loaded the document again: the unit
    // it leaves in the list is running again. Null when none does.
    auto loadedAgain = [&]() -> cUnit* {
        for (int i = 0; i < 8; ++i) {
            viewer.update();
            const std::vector<cUnit*>& units = viewer.getSceneUnits();
            if (units.size() == 1 && units[0]->getState() == cUnit::kStateActive) return units[0];
            frame();
        }
        return nullptr;
    };
    frames(aViewer::kReloadAfter);
    uEffectEmitter* emitter = viewer.getEmitter();
    ASSERT_NE(emitter, nullptr);
    emitter->kill();
    cUnit* again = loadedAgain();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->getDTI()->isKindOf(&uEffectEmitter::DTI));
    EXPECT_EQ(static_cast<cUnit*>(viewer.getEmitter()), again);
    frame();
    frames(aViewer::kReloadAfter);
    ASSERT_EQ(viewer.getSceneUnits().size(), 1u);
    EXPECT_EQ(viewer.getSceneUnits()[0], again);
    EXPECT_EQ(again->getState(), cUnit::kStateActive);
    // One that ends soon after it came is not loaded again: its data would not keep it going,
    // and it would be read again every few frames.
    again->kill();
    cUnit* third = loadedAgain();
    ASSERT_NE(third, nullptr);
    third->kill();
    frame();
    frames(6);
    EXPECT_TRUE(viewer.getSceneUnits().empty());
    EXPECT_EQ(viewer.getEmitter(), nullptr);
    viewer.releaseShaderArchive();
    for (int i = 0; i < 4; ++i) mSystems.update();
}

// The viewer over a data set that holds the motion lists too.
class ViewerMotionCamera : public ViewerArea {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateMotionData})) << error;
        mSystems.start();
    }
};

// Key M's switch: viewport 0 takes the motion camera, which plays the default camera list (its
// eye on the fly-round's circle, moving from frame to frame, the picture changing with it), and
// gives it back to the orbit camera.
TEST_F(ViewerMotionCamera, FliesTheDefaultListAndSwitchesBack) {
    namespace cm = datagen::camera_motion;
    EXPECT_STREQ(aViewer::kCameraMotionPath, datagen::kCameraMotionPath);
    aViewer viewer;
    viewer.start();
    ASSERT_EQ(viewer.getMotionCamera(), nullptr);
    frame();
    const auto orbit = frame();
    viewer.setMotionCameraOn(true);
    ASSERT_TRUE(viewer.isMotionCameraOn());
    uMotionCamera* camera = viewer.getMotionCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(mCameras->getViewport(0).mpCamera, camera);
    ASSERT_NE(camera->getCameraList(), nullptr);
    EXPECT_EQ(camera->getCameraList()->getMotionNum(), cm::kCount);
    std::vector<JxVector3> eyes;
    std::vector<Rgba8> picture;
    for (uint32_t i = 0; i < 2 * cm::kRoundStep + 1; ++i) {
        picture = frame();
        eyes.push_back(camera->mCameraPos);
    }
    // Moves 0, 10 and 20 sampled the round's keys: on the circle, each a twelfth of a turn on.
    for (uint32_t i = 0; i < eyes.size(); i += cm::kRoundStep) {
        EXPECT_NEAR(std::hypot(eyes[i].x, eyes[i].z), cm::kRoundRadius, 0.5f) << i;
        EXPECT_NEAR(eyes[i].y, cm::kRoundHeight, 1e-3f);
    }
    EXPECT_NEAR(eyes[0].z, -cm::kRoundRadius, 0.5f);
    EXPECT_NEAR(eyes[cm::kRoundStep].x, -cm::kRoundRadius * 0.5f, 0.5f);
    EXPECT_GT(std::hypot(eyes[1].x - eyes[0].x, eyes[1].z - eyes[0].z), 1.0f)
        << "the eye moves every frame";
    // The world eye the camera reports is the played one.
    EXPECT_NEAR(camera->getWorldPosition().x, eyes.back().x, 1e-2f);
    int changed = 0;
    for (size_t p = 0; p < picture.size(); p += 97)
        changed += std::abs(int(picture[p].r) - int(orbit[p].r)) > 16 ||
                   std::abs(int(picture[p].g) - int(orbit[p].g)) > 16;
    EXPECT_GT(changed, 200) << "the view is not the orbit camera's";
    // Back to the orbit camera; on again starts the list from its beginning.
    viewer.setMotionCameraOn(false);
    EXPECT_FALSE(viewer.isMotionCameraOn());
    EXPECT_EQ(mCameras->getViewport(0).mpCamera, viewer.getCamera());
    viewer.setMotionCameraOn(true);
    EXPECT_EQ(viewer.getMotionCamera(), camera) << "made once";
    EXPECT_EQ(camera->mFrame, 0.0f);
    EXPECT_EQ(camera->mCut, 0u);
    EXPECT_EQ(mCameras->getViewport(0).mpCamera, camera);
    viewer.releaseShaderArchive();
    EXPECT_EQ(viewer.getMotionCamera(), nullptr);
    mUnits->update();
}

}  // namespace

// The shapes clear colour and depth before they draw, so they must come before every scene pass
// an effect's particles draw in (14, 16, 18 and 22 by the data's pass type): drawn after them
// they wiped the particles of any scene that stands the shapes in it.
TEST(ViewerShapesPass, TheShapesDrawBeforeEveryPassOfTheParticles) {
    for (uint32_t particlePass : {14u, 16u, 18u, 22u}) EXPECT_LT(uViewerShapes::kPass, particlePass);
    EXPECT_LT(uViewerShapes::kPass, uViewerPicture::kPass);
}
