// Models drawn on the headless software device through the generated shader data and compared
// with golden images: the default crate at its three detail levels, chosen by distance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/base_model.h"
#include "engine/model/model_resource.h"
#include "engine/render/light_global.h"
#include "engine/render/light_test_support.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 192;
constexpr uint32_t kH = 112;

class ModelGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateModelData})) << error;
        mCamera.mCameraPos = {0.0f, 260.0f, 300.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 60.0f, -900.0f, 0.0f};
        mCamera.mNearPlane = 20.0f;
        mCamera.mFarPlane = 8000.0f;
        mCamera.mFov = 40.0f;
        mCamera.mAspect = float(kW) / float(kH);
        mSun.mDir = {-0.45f, -0.75f, -0.5f, 0.0f};
        mSun.mColor = {1.0f, 0.97f, 0.9f, 0.0f};
        mSun.move();
        mSun.moveLate();
    }
    void TearDown() override {
        mUnits.clear();
        if (mModel) mModel->release();
        mModel = nullptr;
        mEngine.stop();
    }

    rModel* model(const char* path) {
        cResource* r = mEngine.resources().getResource(&rModel::DTI, path, 1);
        EXPECT_NE(r, nullptr) << path;
        EXPECT_TRUE(r && r->isLoaded() && r->isGood()) << path;
        return static_cast<rModel*>(r);
    }

    uBaseModel& addUnit(rModel* m, float x, float z) {
        mUnits.push_back(std::make_unique<uBaseModel>());
        uBaseModel& u = *mUnits.back();
        u.setModelResource(m);
        u.mPos = {x, 0.0f, z, 0.0f};
        u.updateLocalMatrix();
        u.updateWorldMatrix();
        return u;
    }

    std::vector<Rgba8> drawFrame() {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Models");
            d.setScenePass(21, true);
            d.setPassKind(0x1);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(), JxRect{0, 0, int32_t(kW), int32_t(kH)},
                        8000.0f);
            const float sky[4] = {0.55f, 0.66f, 0.8f, 1.0f};
            d.clear(31, sky, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.28f, 0.28f, 0.32f, 0.0f});
            mSun.apply(&d, 0, false);
            for (auto& u : mUnits) u->draw(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    datagen::test::DefaultDataEngine mEngine;
    light_test::LookAtCamera mCamera;
    uInfiniteLight mSun;
    rModel* mModel = nullptr;
    std::vector<std::unique_ptr<uBaseModel>> mUnits;
};

TEST_F(ModelGolden, CratesAtThreeDetailLevels) {
    mModel = model(datagen::kCrateModelPath);
    ASSERT_NE(mModel, nullptr);
    // Near (level 1, pine), beyond 800 (level 2, red-brown) and beyond 2000 (level 4, grey).
    uBaseModel& nearCrate = addUnit(mModel, -170.0f, -250.0f);
    uBaseModel& midCrate = addUnit(mModel, 60.0f, -1000.0f);
    uBaseModel& farCrate = addUnit(mModel, 700.0f, -2600.0f);
    const std::vector<Rgba8> f = drawFrame();
    gpu::test::expectMatchesGolden("model_crates_lod.png", f, kW, kH, 1);
    // Each level has its own wood: pine (green over red about 0.72, little blue), red-brown
    // (green over red below 0.62), grey-brown (blue over red above a half).
    auto ratios = [&](const std::vector<Rgba8>& frame, uint32_t x, uint32_t y) {
        const Rgba8 c = frame[size_t(y) * kW + x];
        return std::pair{float(c.g) / float(c.r), float(c.b) / float(c.r)};
    };
    const auto [nearG, nearB] = ratios(f, 48, 92);
    const auto [midG, midB] = ratios(f, 103, 56);
    const auto [farG, farB] = ratios(f, 133, 42);
    EXPECT_GT(nearG, 0.66f);
    EXPECT_LT(nearB, 0.45f);
    EXPECT_LT(midG, 0.62f);
    EXPECT_GT(farB, 0.5f);
    (void)midB;
    (void)farG;
    // A fixed detail level overrides the distance: all three show the near level's wood.
    for (uBaseModel* u : {&nearCrate, &midCrate, &farCrate}) u->setLODType(1);
    const std::vector<Rgba8> fixed = drawFrame();
    for (auto [x, y] : {std::pair{48u, 92u}, std::pair{103u, 56u}, std::pair{133u, 42u}}) {
        const auto [g, b] = ratios(fixed, x, y);
        EXPECT_GT(g, 0.66f) << x;
        EXPECT_LT(b, 0.45f) << x;
    }
}

}  // namespace
