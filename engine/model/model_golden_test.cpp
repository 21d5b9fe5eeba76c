// Models drawn on the headless software device through the generated shader data and compared
// with golden images: the default crate at its three detail levels, chosen by distance; the sky;
// the figure skinned in its bind pose, posed and walking; columns of 1 to 8 weights against a
// reference skin; the figure drawn through the GPU vertex update against the plain figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/base_model.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_list.h"
#include "engine/render/scene_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_sky.h"
#include "tools/datagen/shader_data.h"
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
        mSun.mDir = {0.45f, 0.75f, 0.5f, 0.0f};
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
            // The unit system's common pass (view 9) first, where models with vertex-update
            // data render their update textures.
            if (mCommonPass) {
                d.setViewNumber(9);
                for (auto& u : mUnits)
                    if (shown(u.get())) u->draw(&d);
            }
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
            for (auto& u : mUnits)
                if (shown(u.get())) u->draw(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    bool shown(const uBaseModel* u) const { return std::find(mHidden.begin(), mHidden.end(), u) == mHidden.end(); }

    datagen::test::DefaultDataEngine mEngine;
    bool mCommonPass = false;
    std::vector<const uBaseModel*> mHidden;  // units the frames leave out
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
        mSun.mDir = {-0.5f, 0.6f, 0.62f, 0.0f};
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

// Columns of 1 to 8 weights over a chain of eight joints, bent at four of them, against the same
// columns skinned here on the processor (each vertex the weighted sum of its joints' skinning
// matrices, inverse bind times world, applied to it) and drawn as a rigid mesh with the same
// material. 1 and 2 weights draw with their own programs, 3 and 4 with the four-weight one, 5
// to 8 with the eight-weight one.
TEST_F(FigureGolden, WeightColumnsMatchTheReferenceSkin) {
    const datagen::ModelFile file = datagen::weightColumnsModelFile();
    ASSERT_EQ(file.primitives.size(), 8u);
    base_model_test::ModelRef skinned = base_model_test::loadModel(file);
    ASSERT_EQ(skinned->getJointNum(), 8u);
    uModel& columns = addUnit<uModel>(skinned.get(), 0.0f, 0.0f);
    columns.setLODType(1);
    columns.setVFCullLevel(0);
    columns.setMaterial(mModel->getMaterial(1), 0);
    mHidden = {mFigure};
    mCamera.mCameraPos = {40.0f, 160.0f, 330.0f, 0.0f};
    mCamera.mTargetPos = {0.0f, 70.0f, 0.0f, 0.0f};
    std::vector<std::unique_ptr<uPoseConstraint>> bends;
    auto bend = [&](int32_t no, float x, float z) {
        auto c = std::make_unique<uPoseConstraint>();
        c->setModel(&columns);
        c->mJointNo = no;
        c->mAngle = {x, 0.0f, z, 0.0f};
        EXPECT_TRUE(c->update()) << no;
        bends.push_back(std::move(c));
    };
    auto frameOf = [&](const std::vector<const uBaseModel*>& hidden) {
        mHidden = hidden;
        mScene->beginFrame();
        mScene->switchFrame();
        columns.move();
        return drawFrame();
    };
    const std::vector<Rgba8> straight = frameOf({mFigure});
    bend(1, 0.25f, 0.3f);
    bend(3, -0.2f, 0.35f);
    bend(5, 0.3f, -0.25f);
    bend(6, 0.0f, 0.4f);
    const std::vector<Rgba8> bent = frameOf({mFigure});
    ASSERT_GT(countCovered(bent, 0, kW, 0, kH), 1500u);

    // The reference: every vertex skinned from the joints' matrices of this frame.
    const float corner[3] = {skinned->getBoxMin().x, skinned->getBoxMin().y, skinned->getBoxMin().z};
    const float extent = skinned->mVertexScale;
    datagen::ModelFile rigid;
    rigid.parts = file.parts;
    rigid.materials = file.materials;
    constexpr size_t kStride = 48;
    const size_t vertexCount = file.vertices.size() / kStride;
    auto floatAt = [&](size_t at) {
        float f;
        std::memcpy(&f, file.vertices.data() + at, 4);
        return f;
    };
    // The primitives' vertices follow one another: each vertex takes the weight code of the
    // last primitive that starts at or before it.
    std::vector<uint32_t> weightsOf(vertexCount, 0);
    for (const datagen::ModelFilePrimitive& p : file.primitives)
        for (size_t v = p.baseVertex; v < vertexCount; ++v) weightsOf[v] = p.weightCode;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t v = 0; v < vertexCount; ++v) {
        const size_t at = v * kStride;
        float model[3], normal[3];
        for (int k = 0; k < 3; ++k) {
            model[k] = corner[k] + floatAt(at + 4 * k) * extent;
            normal[k] = floatAt(at + 12 + 4 * k);
        }
        double world[3] = {}, turned[3] = {};
        for (uint32_t k = 0; k < weightsOf[v]; ++k) {
            const uint8_t joint = file.vertices[at + (k < 4 ? 32 : 40) + k % 4];
            const double w = weightsOf[v] == 1 ? 1.0 : file.vertices[at + (k < 4 ? 36 : 44) + k % 4] / 255.0;
            const JxMatrix44 s = multiply(skinned->getJointMatrix(joint), columns.getJoint(joint).mWorldMat);
            for (int c = 0; c < 3; ++c) {
                world[c] += w * (model[0] * s.m[0][c] + model[1] * s.m[1][c] + model[2] * s.m[2][c] + s.m[3][c]);
                turned[c] += w * (normal[0] * s.m[0][c] + normal[1] * s.m[1][c] + normal[2] * s.m[2][c]);
            }
        }
        const float out[12] = {float(world[0]),  float(world[1]),  float(world[2]),  1.0f,
                               float(turned[0]), float(turned[1]), float(turned[2]), 0.0f,
                               1.0f,             1.0f,             1.0f,             1.0f};
        const size_t r = rigid.vertices.size();
        rigid.vertices.resize(r + sizeof(out));
        std::memcpy(rigid.vertices.data() + r, out, sizeof(out));
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], out[k]);
            hi[k] = std::max(hi[k], out[k]);
        }
    }
    rigid.indices = file.indices;
    std::copy(lo, lo + 3, rigid.boxMin);
    std::copy(hi, hi + 3, rigid.boxMax);
    rigid.sphere[3] = 400.0f;
    const uint32_t litLayout = datagen::buildShaderEntries()[datagen::shader_entry::kLitMeshLayout].id();
    for (datagen::ModelFilePrimitive p : file.primitives) {
        p.weightCode = 0;
        p.layoutId = litLayout;
        rigid.primitives.push_back(p);
    }
    rigid.vertexCount = uint32_t(vertexCount);
    rigid.polygonCount = file.polygonCount;
    base_model_test::ModelRef reference = base_model_test::loadModel(rigid);
    uBaseModel& referenceUnit = addUnit(reference.get(), 0.0f, 0.0f);
    referenceUnit.setLODType(1);
    referenceUnit.setVFCullLevel(0);
    referenceUnit.setMaterial(mModel->getMaterial(1), 0);
    const std::vector<Rgba8> expected = frameOf({mFigure, &columns});
    const std::vector<Rgba8> again = frameOf({mFigure, &referenceUnit});

    int largest = 0;
    uint32_t differing = 0;
    for (size_t i = 0; i < again.size(); ++i) {
        const int d = std::max({std::abs(int(again[i].r) - int(expected[i].r)),
                                std::abs(int(again[i].g) - int(expected[i].g)),
                                std::abs(int(again[i].b) - int(expected[i].b))});
        largest = std::max(largest, d);
        differing += d > 2;
    }
    EXPECT_LE(largest, 2) << differing << " pixels beyond 2";
    // The bend moved every column: the straight frame is not the bent one.
    uint32_t moved = 0;
    for (size_t i = 0; i < bent.size(); ++i) moved += !(bent[i].r == straight[i].r && bent[i].g == straight[i].g);
    EXPECT_GT(moved, 400u);
    EXPECT_EQ(std::memcmp(again.data(), bent.data(), bent.size() * sizeof(Rgba8)), 0);
    bends.clear();
    mUnits.clear();
    mFigure = nullptr;
}

// The figure with a vertex-update block: skinned once a frame in the common pass into the update
// textures (world positions; normals summed from the unit normals of the triangles around each
// vertex), and drawn in the camera pass from them. Where the skinning moves the boxes rigidly
// (the bind pose, the whole figure turned at its root) its frames match those of the plain
// figure, skinned in the camera pass, within 2 steps per channel. Where a bend stretches a box
// between two joints its faces are no longer flat: the normals taken from the bent surface then
// differ a little from the skinned ones, on the bent boxes only.
class FigureUpdateGolden : public FigureGolden {
protected:
    void SetUp() override {
        FigureGolden::SetUp();
        if (!mFigure) return;
        mUpdateModel = model(datagen::kFigureUpdateModelPath);
        ASSERT_NE(mUpdateModel, nullptr);
        ASSERT_TRUE(mUpdateModel->hasVertexUpdate());
        mUpdated = &addUnit<uModel>(mUpdateModel, 0.0f, 0.0f);
        mUpdated->setLODType(1);
        mUpdated->setVFCullLevel(0);
        mCommonPass = true;
    }
    void TearDown() override {
        mUpdatedPoses.clear();
        FigureGolden::TearDown();
        if (mUpdateModel) mUpdateModel->release();
        mUpdateModel = nullptr;
    }
    // The same test pose on both figures.
    void poseBoth(int32_t no, float x, float y, float z) {
        pose(no, x, y, z);
        auto c = std::make_unique<uPoseConstraint>();
        c->setModel(mUpdated);
        c->mJointNo = no;
        c->mAngle = {x, y, z, 0.0f};
        ASSERT_TRUE(c->update()) << no;
        mUpdatedPoses.push_back(std::move(c));
    }
    // One frame of one of the two figures (the joint world passes of both run).
    std::vector<Rgba8> drawOne(uModel* shownUnit) {
        mHidden = {shownUnit == mFigure ? static_cast<const uBaseModel*>(mUpdated) : mFigure};
        mScene->beginFrame();
        mScene->switchFrame();
        mFigure->move();
        mUpdated->move();
        return drawFrame();
    }
    // The largest difference of any channel of any pixel, and the pixels that differ at all.
    static std::pair<int, uint32_t> difference(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        int largest = 0;
        uint32_t differing = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const int d = std::max({std::abs(int(a[i].r) - int(b[i].r)), std::abs(int(a[i].g) - int(b[i].g)),
                                    std::abs(int(a[i].b) - int(b[i].b))});
            largest = std::max(largest, d);
            differing += d != 0;
        }
        return {largest, differing};
    }

    rModel* mUpdateModel = nullptr;
    uModel* mUpdated = nullptr;
    std::vector<std::unique_ptr<uPoseConstraint>> mUpdatedPoses;
};

TEST_F(FigureUpdateGolden, MatchesTheSkinnedFigureWithin2Steps) {
    ASSERT_NE(mUpdated, nullptr);
    // Before any common pass the update textures hold nothing: every vertex sits at the origin
    // and the figure does not show.
    mCommonPass = false;
    const std::vector<Rgba8> empty = drawOne(mUpdated);
    EXPECT_EQ(countCovered(empty, 0, kW, 0, kH), 0u);
    mCommonPass = true;

    const std::vector<Rgba8> plainBind = drawOne(mFigure);
    const std::vector<Rgba8> updatedBind = drawOne(mUpdated);
    ASSERT_GT(countCovered(updatedBind, 0, kW, 0, kH), 1000u);
    const auto [bindLargest, bindDiffering] = difference(plainBind, updatedBind);
    EXPECT_LE(bindLargest, 2) << bindDiffering << " pixels differ";

    // Turned and leaning at the root: every box moves rigidly, through 1, 2 and 4 weights.
    poseBoth(0, 0.3f, 0.7f, 0.2f);
    const std::vector<Rgba8> plainTurned = drawOne(mFigure);
    const std::vector<Rgba8> updatedTurned = drawOne(mUpdated);
    EXPECT_GT(difference(updatedBind, updatedTurned).second, 500u);
    const auto [turnedLargest, turnedDiffering] = difference(plainTurned, updatedTurned);
    EXPECT_LE(turnedLargest, 2) << turnedDiffering << " pixels differ";
    mPoses.clear();
    mUpdatedPoses.clear();

    // Bent over joints of 1, 2 and 4 weights: the same silhouette, shading within 2 steps but
    // on the bent boxes.
    poseBoth(11, 0.0f, 0.0f, 1.3f);
    poseBoth(13, 0.0f, 0.0f, 0.8f);
    poseBoth(1, 0.35f, 0.0f, 0.0f);
    poseBoth(40, -0.6f, 0.0f, 0.0f);
    const std::vector<Rgba8> plainPosed = drawOne(mFigure);
    const std::vector<Rgba8> updatedPosed = drawOne(mUpdated);
    gpu::test::expectMatchesGolden("model_figure_vu_posed.png", updatedPosed, kW, kH, 1);
    const uint32_t covered = countCovered(plainPosed, 0, kW, 0, kH);
    EXPECT_EQ(countCovered(updatedPosed, 0, kW, 0, kH), covered);
    uint32_t beyond2 = 0;
    for (size_t i = 0; i < plainPosed.size(); ++i) {
        const Rgba8 a = plainPosed[i], b = updatedPosed[i];
        beyond2 += std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)),
                             std::abs(int(a.b) - int(b.b))}) > 2;
    }
    EXPECT_LT(beyond2, covered / 4);
    EXPECT_LE(difference(plainPosed, updatedPosed).first, 48);

    // The camera pass draws what the common pass left in the textures: without a common pass
    // the pose taken back still shows the bent figure.
    mPoses.clear();
    mUpdatedPoses.clear();
    mCommonPass = false;
    const std::vector<Rgba8> stale = drawOne(mUpdated);
    EXPECT_EQ(difference(stale, updatedPosed).first, 0);
    mCommonPass = true;
    const std::vector<Rgba8> back = drawOne(mUpdated);
    EXPECT_LE(difference(back, plainBind).first, 2);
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
