// Models drawn on the headless software device through the generated shader data and compared
// with golden images: the default crate at its three detail levels, chosen by distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/base_model.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_list.h"
#include "engine/render/scene_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_sky.h"
#include "tools/datagen/shader_entry_table.h"
#include "engine/render/light_global.h"
#include "engine/render/light_test_support.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/material.h"
#include "engine/render/render_scene.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/model_data.h"
#include "tools/datagen/motion_data.h"

namespace {

using gpu::Rgba8;

static_assert(uModelSky::kFogBlock == datagen::shader_entry::kSkyFogBlock, "the sky's block is the shader data's");

constexpr uint32_t kW = 192;
constexpr uint32_t kH = 112;

class ModelGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error, {&datagen::generateModelData, &datagen::generateMotionData})) << error;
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

    template <class Unit = uBaseModel>
    Unit& addUnit(rModel* m, float x, float z) {
        mUnits.push_back(std::make_unique<Unit>());
        Unit& u = static_cast<Unit&>(*mUnits.back());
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
            // A camera view (view 9 is the common pass, where models only update).
            d.setViewNumber(0);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(), JxRect{0, 0, int32_t(kW), int32_t(kH)},
                        8000.0f);
            d.clear(31, mClear, 1.0f, 0);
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
    float mClear[4] = {0.55f, 0.66f, 0.8f, 1.0f};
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

TEST_F(ModelGolden, SkyWithTwoFogRates) {
    mModel = model(datagen::kSkyModelPath);
    ASSERT_NE(mModel, nullptr);
    const float ground[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    std::copy(ground, ground + 4, mClear);
    mCamera.mCameraPos = {0.0f, 100.0f, 0.0f, 0.0f};
    mCamera.mTargetPos = {0.0f, 480.0f, -2000.0f, 0.0f};
    ASSERT_NE(mModel->getMaterial(0), nullptr);
    EXPECT_STREQ(mModel->getMaterial(0)->getDTI()->getName(), "nDraw::MaterialSky");
    uModelSky& sky = addUnit<uModelSky>(mModel, 0.0f, 0.0f);
    sky.setVFCullLevel(0);
    const std::vector<Rgba8> plain = drawFrame();
    gpu::test::expectMatchesGolden("model_sky_fog_1_1.png", plain, kW, kH, 1);
    sky.mFogMulRate = 0.6f;
    sky.mFogAddRate = 1.5f;
    const std::vector<Rgba8> hazy = drawFrame();
    gpu::test::expectMatchesGolden("model_sky_fog_06_15.png", hazy, kW, kH, 1);
    // Rates 1 and 1 give the dome's own colour: vertex colour x the material's base colour. At
    // the top of the frame (high on the dome) blue leads; with the second rates every channel
    // moves toward the haze.
    const Rgba8 top = plain[size_t(4) * kW + kW / 2];
    const Rgba8 topHazy = hazy[size_t(4) * kW + kW / 2];
    EXPECT_GT(top.b, top.r + 40);
    EXPECT_LT(std::abs(int(topHazy.b) - int(topHazy.r)), std::abs(int(top.b) - int(top.r)));
    EXPECT_GT(topHazy.r, top.r);
}

// The figure skinned from the joint-matrix store: in its bind pose, and posed by test
// constraints that turn joints whose boxes take 1, 2 and 4 weights.
class FigureGolden : public ModelGolden {
protected:
    void SetUp() override {
        ModelGolden::SetUp();
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        mCamera.mCameraPos = {60.0f, 120.0f, 300.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 88.0f, 0.0f, 0.0f};
        // A sun from the front left, above.
        mSun.mDir = {0.5f, -0.6f, -0.62f, 0.0f};
        mSun.move();
        mSun.moveLate();
        mModel = model(datagen::kFigureModelPath);
        ASSERT_NE(mModel, nullptr);
        mFigure = &addUnit<uModel>(mModel, 0.0f, 0.0f);
        mFigure->setLODType(1);
        mFigure->setVFCullLevel(0);
    }
    void TearDown() override {
        mPoses.clear();
        ModelGolden::TearDown();
        mScene.reset();
    }
    // A test constraint turning joint number `no` by `angle` (X, Y, Z).
    void pose(int32_t no, float x, float y, float z) {
        auto c = std::make_unique<uPoseConstraint>();
        c->setModel(mFigure);
        c->mJointNo = no;
        c->mAngle = {x, y, z, 0.0f};
        ASSERT_TRUE(c->update()) << no;
        mPoses.push_back(std::move(c));
    }
    // One frame: the joint world pass, then the skinned draw.
    std::vector<Rgba8> drawFigure() {
        mScene->beginFrame();
        mScene->switchFrame();
        mFigure->move();
        return drawFrame();
    }

    std::unique_ptr<sScene> mScene;
    uModel* mFigure = nullptr;
    std::vector<std::unique_ptr<uPoseConstraint>> mPoses;
};

uint32_t countCovered(const std::vector<Rgba8>& f, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    const Rgba8 clear = f[0];
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const Rgba8 c = f[size_t(y) * kW + x];
            n += std::abs(int(c.r) - int(clear.r)) + std::abs(int(c.g) - int(clear.g)) +
                     std::abs(int(c.b) - int(clear.b)) >
                 24;
        }
    return n;
}

TEST_F(FigureGolden, BindPoseAndPosedBy1To4Weights) {
    const std::vector<Rgba8> bind = drawFigure();
    gpu::test::expectMatchesGolden("model_figure_bind.png", bind, kW, kH, 1);
    // The figure stands in the middle: its column is covered, the frame's sides are not.
    EXPECT_GT(countCovered(bind, kW / 2 - 2, kW / 2 + 2, 0, kH), 4 * kH / 3);
    EXPECT_EQ(countCovered(bind, 0, 20, 0, kH), 0u);
    // Raise the left upper arm (2 weights) and bend its hand (1 weight) and the spine (4
    // weights); the right leg steps forward (2 weights).
    pose(11, 0.0f, 0.0f, 1.3f);
    pose(13, 0.0f, 0.0f, 0.8f);
    pose(1, 0.35f, 0.0f, 0.0f);
    pose(40, -0.6f, 0.0f, 0.0f);
    const std::vector<Rgba8> posed = drawFigure();
    gpu::test::expectMatchesGolden("model_figure_posed.png", posed, kW, kH, 1);
    // The raised arm and its hand reach out to the figure's left (the frame's right), past
    // every column the bind pose covers.
    uint32_t right = 0;
    for (uint32_t x = 0; x < kW; ++x)
        if (countCovered(bind, x, x + 1, 0, kH)) right = x;
    ASSERT_GT(right, 0u);
    EXPECT_GT(countCovered(posed, right + 1, kW, 0, kH), 40u);
    // Undoing the pose restores the bind pose exactly.
    mPoses.clear();
    const std::vector<Rgba8> again = drawFigure();
    EXPECT_EQ(countCovered(again, right + 1, kW, 0, kH), 0u);
    gpu::test::expectMatchesGolden("model_figure_bind.png", again, kW, kH, 1);
}

// The figure playing the data set's motion list: the walk at frames 0, 15 and 30, and the walk
// with the wave laid over it.
class WalkGolden : public FigureGolden {
protected:
    void SetUp() override {
        FigureGolden::SetUp();
        if (!mModel) return;
        mList = mEngine.resources().getResource(&rMotionList::DTI, datagen::kFigureMotionPath, 1);
        ASSERT_TRUE(mList && mList->isLoaded() && mList->isGood());
        mFigure->setMotionList(0, mList);
        mFigure->mDeltaTime = 1.0f;
        mFigure->mPos = {0.0f, 0.0f, -60.0f, 0.0f};
        mCamera.mCameraPos = {260.0f, 150.0f, 250.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 95.0f, -30.0f, 0.0f};
    }
    void TearDown() override {
        // The figure keeps its own reference until its unit goes.
        if (mList) mList->release();
        mList = nullptr;
        FigureGolden::TearDown();
    }
    // Runs updates until the last one sampled `frame`, then draws.
    std::vector<Rgba8> drawAt(uint32_t frame) {
        while (mUpdates < frame) {
            mScene->beginFrame();
            mScene->switchFrame();
            mFigure->move();
            ++mUpdates;
        }
        ++mUpdates;
        return drawFigure();
    }
    cResource* mList = nullptr;
    uint32_t mUpdates = 0;
};

TEST_F(WalkGolden, WalkAtFrames0To30) {
    ASSERT_TRUE(mFigure->setMotion(0, datagen::figure_motion::kWalk, 0.0f, 0.0f, 1.0f, 0));
    const std::vector<Rgba8> f0 = drawAt(0);
    gpu::test::expectMatchesGolden("model_walk_0.png", f0, kW, kH, 1);
    const std::vector<Rgba8> f15 = drawAt(15);
    gpu::test::expectMatchesGolden("model_walk_15.png", f15, kW, kH, 1);
    const std::vector<Rgba8> f30 = drawAt(30);
    gpu::test::expectMatchesGolden("model_walk_30.png", f30, kW, kH, 1);
    // The root carried the figure forward by the walk's own travel to frame 30.
    const rMotionList::MotionData* walk = static_cast<rMotionList*>(mList)->getMotion(datagen::figure_motion::kWalk);
    ASSERT_NE(walk, nullptr);
    EXPECT_GT(mFigure->mPos.z, -60.0f + 0.3f * walk->mLoopTrans[2]);
    EXPECT_LT(mFigure->mPos.z, -60.0f + 0.7f * walk->mLoopTrans[2]);
    EXPECT_NE(f0, f15);
    EXPECT_NE(f15, f30);
}

TEST_F(WalkGolden, WalkWithTheWaveLaidOver) {
    ASSERT_TRUE(mFigure->setMotion(0, datagen::figure_motion::kWalk, 0.0f, 0.0f, 1.0f, 0));
    ASSERT_TRUE(
        mFigure->setMotion(1, datagen::figure_motion::kWave, 0.0f, 0.0f, 1.0f, uModel::Motion::kAttrAdditive));
    const std::vector<Rgba8> f = drawAt(24);
    gpu::test::expectMatchesGolden("model_walk_wave.png", f, kW, kH, 1);
    // The raised right hand sits above the head.
    const uModel::Joint* hand = mFigure->findJoint(23);
    const uModel::Joint* head = mFigure->findJoint(4);
    ASSERT_TRUE(hand && head);
    EXPECT_GT(hand->mWorldMat.m[3][1], head->mWorldMat.m[3][1]);
}

}  // namespace
