// The figure's face, belt and hat drawn on the headless software device from the default data
// and compared with golden images: the face open, blinking and smiling (a facial unit playing
// "face\figure"), the belt driven by a material-control unit, and the hat an actor model carries
// on the figure's head.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/actor_model.h"
#include "engine/model/constraint_unit.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/facial_unit.h"
#include "engine/model/material_control.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/light_global.h"
#include "engine/render/light_test_support.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/material.h"
#include "engine/render/render_scene.h"
#include "engine/render/scene_system.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/face_data.h"
#include "tools/datagen/figure_shape.h"
#include "tools/datagen/model_data.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kFaceW = 192;
constexpr uint32_t kFaceH = 112;

class FaceGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kFaceW, kFaceH, &error, {&datagen::generateModelData, &datagen::generateFaceData}))
            << error;
        mScene = std::make_unique<sScene>(sScene::kDefaultCapacity);
        mCamera.mNearPlane = 5.0f;
        mCamera.mFarPlane = 4000.0f;
        mCamera.mFov = 40.0f;
        mCamera.mAspect = float(kFaceW) / float(kFaceH);
        mSun.mDir = {-0.35f, 0.55f, 0.75f, 0.0f};
        mSun.mColor = {1.0f, 0.97f, 0.9f, 0.0f};
        mSun.move();
        mSun.moveLate();
        mFigureResource = resource<rModel>(datagen::kFigureModelPath);
        ASSERT_NE(mFigureResource, nullptr);
        mFigure = std::make_unique<uModel>();
        mFigure->setModelResource(mFigureResource);
        mFigure->setState(cUnit::kStateActive);
        mFigure->setLODType(1);
        mFigure->setVFCullLevel(0);
    }
    void TearDown() override {
        mUnits.clear();
        mFigure.reset();
        for (cResource* r : mHeld) r->release();
        mHeld.clear();
        mEngine.stop();
        mScene.reset();
    }

    template <class R>
    R* resource(const char* path) {
        cResource* r = mEngine.resources().getResource(&R::DTI, path, 1);
        EXPECT_TRUE(r && r->isLoaded() && r->isGood()) << path;
        if (!r) return nullptr;
        mHeld.push_back(r);
        return static_cast<R*>(r);
    }
    void look(float x, float y, float z, float tx, float ty, float tz) {
        mCamera.mCameraPos = {x, y, z, 0.0f};
        mCamera.mTargetPos = {tx, ty, tz, 0.0f};
    }
    // One frame: the figure's move, then `between` (the units that act on it), the late move
    // (materials), then the draw of the figure and the extra models.
    template <class F>
    std::vector<Rgba8> frame(F between) {
        mScene->beginFrame();
        mScene->switchFrame();
        mFigure->move();
        between();
        mFigure->moveLate();
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Face");
            d.setScenePass(21, true);
            d.setPassKind(0x1);
            d.setViewNumber(0);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(),
                        JxRect{0, 0, int32_t(kFaceW), int32_t(kFaceH)}, 4000.0f);
            const float clear[4] = {0.55f, 0.66f, 0.8f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.3f, 0.3f, 0.34f, 0.0f});
            mSun.apply(&d, 0, false);
            mFigure->draw(&d);
            for (auto& u : mUnits) u->draw(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kFaceW);
        EXPECT_EQ(h, kFaceH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }
    std::vector<Rgba8> frame() {
        return frame([] {});
    }
    // Felt-red pixels (red well above green and blue) in a rectangle.
    static uint32_t countRed(const std::vector<Rgba8>& f, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const Rgba8 p = f[size_t(y) * kFaceW + x];
                n += p.r > 80 && p.r * 10 > p.g * 18 && p.r * 10 > p.b * 18;
            }
        return n;
    }
    // Bright, nearly grey pixels: the eyes' whites.
    static uint32_t countWhite(const std::vector<Rgba8>& f) {
        uint32_t n = 0;
        for (const Rgba8& p : f) n += p.r > 200 && p.g > 200 && p.b > 190 && std::abs(int(p.r) - int(p.b)) < 30;
        return n;
    }

    datagen::test::DefaultDataEngine mEngine;
    std::unique_ptr<sScene> mScene;
    light_test::LookAtCamera mCamera;
    uInfiniteLight mSun;
    rModel* mFigureResource = nullptr;
    std::unique_ptr<uModel> mFigure;
    std::vector<std::unique_ptr<uModel>> mUnits;
    std::vector<cResource*> mHeld;
};

TEST_F(FaceGolden, FaceOpenBlinkingAndSmiling) {
    // Close to the head (the face looks along +z).
    look(0.0f, 167.0f, 46.0f, 0.0f, 165.0f, 0.0f);
    auto* animation = resource<rFacialAnimation>(datagen::kFigureFacePath);
    auto* pattern = resource<rFacialPattern>(datagen::kFigureFacePath);
    ASSERT_TRUE(animation && pattern);
    uFacial face;
    ASSERT_TRUE(face.setModel(mFigure.get()));
    ASSERT_TRUE(face.setAnimation(animation));
    ASSERT_TRUE(face.setPattern(pattern));
    face.mPause = true;
    auto at = [&](float f) {
        face.setFrame(f);
        return frame([&] { face.move(); });
    };
    const std::vector<Rgba8> open = at(0.0f);
    gpu::test::expectMatchesGolden("model_face_open.png", open, kFaceW, kFaceH, 1);
    const std::vector<Rgba8> blink = at(float(datagen::face::kBlinkFrames[0]));
    gpu::test::expectMatchesGolden("model_face_blink.png", blink, kFaceW, kFaceH, 1);
    const std::vector<Rgba8> smile = at(float(datagen::face::kSmileFrame));
    gpu::test::expectMatchesGolden("model_face_smile.png", smile, kFaceW, kFaceH, 1);
    // Open eyes show their whites; closed lids hide them; the smile's half-closed lids hide some.
    const uint32_t whiteOpen = countWhite(open), whiteBlink = countWhite(blink), whiteSmile = countWhite(smile);
    EXPECT_GT(whiteOpen, 60u);
    EXPECT_LT(whiteBlink, whiteOpen / 10);
    EXPECT_LT(whiteSmile, whiteOpen * 3 / 4);
    EXPECT_GT(whiteSmile, whiteBlink);
    // Without the facial unit the lids stay closed (scale 1): the figure's own pose.
    uModel plain;
    plain.setModelResource(mFigureResource);
    EXPECT_EQ(plain.findJoint(8)->mScale.y, 1.0f);
}

TEST_F(FaceGolden, BeltDrivenByMaterialControl) {
    look(40.0f, 130.0f, 150.0f, 0.0f, 100.0f, 0.0f);
    uMaterialControl control;
    ASSERT_TRUE(control.setTarget(mFigure.get()));
    uMaterialControl::Controller& belt = control.getController(0);
    belt.mControlID = int32_t(datagen::figure::kBeltMaterialID);
    belt.mAnimation = datagen::figure::kBeltAnimation;
    nDraw::Material* material = mFigure->getMaterial(datagen::figure::kBeltMaterial);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->getAnimation(), nullptr);
    EXPECT_EQ(material->getID(), datagen::figure::kBeltMaterialID);
    auto at = [&](float f) {
        belt.mFrame = f;
        mFigure->mDeltaTime = 0.0f;  // the slot plays exactly the controller's frame
        return frame([&] { control.move(); });
    };
    const std::vector<Rgba8> plain = at(0.0f);
    const float* block = material->findParameterBlock(nDraw::Material::kCommonBlockId);
    ASSERT_NE(block, nullptr);
    EXPECT_NEAR(block[11], 0.0f, 1e-6f);
    const std::vector<Rgba8> bright = at(float(datagen::figure::kBeltScrollFrames / 2));
    gpu::test::expectMatchesGolden("model_belt.png", bright, kFaceW, kFaceH, 1);
    // Half way the UV offset has scrolled half the way, and the colour is the bright one.
    EXPECT_NEAR(block[11], 0.5f, 1e-5f);
    EXPECT_NEAR(block[0], datagen::figure::kBeltBright[0], 1e-5f);
    // Only the belt changed colour: its band is bright in one frame, leather in the other.
    uint32_t changed = 0, outside = 0;
    for (uint32_t y = 0; y < kFaceH; ++y)
        for (uint32_t x = 0; x < kFaceW; ++x) {
            const Rgba8 a = plain[size_t(y) * kFaceW + x], b = bright[size_t(y) * kFaceW + x];
            const bool differs = std::abs(int(a.r) - int(b.r)) + std::abs(int(a.g) - int(b.g)) > 60;
            changed += differs;
            outside += differs && b.g < b.r / 2;  // a change that is not toward the bright yellow
        }
    EXPECT_GT(changed, 80u);
    EXPECT_LT(outside, changed / 20);
    // The material's own UV set 0 offset reads back through the controller.
    EXPECT_NEAR(belt.getBaseUVOffset().x, 0.5f, 1e-5f);
    // A controller of another ID leaves the belt alone.
    belt.mControlID = 1;
    at(float(datagen::figure::kBeltScrollFrames / 2));
    EXPECT_EQ(material->getAnimationSlot(0).track, -1);
}

TEST_F(FaceGolden, HatRidesTheHead) {
    look(70.0f, 185.0f, 130.0f, 0.0f, 160.0f, 0.0f);
    rModel* hatResource = resource<rModel>(datagen::kHatModelPath);
    ASSERT_NE(hatResource, nullptr);
    mUnits.push_back(std::make_unique<uActorModel>());
    auto& hat = static_cast<uActorModel&>(*mUnits.back());
    hat.setModelResource(hatResource);
    hat.setState(cUnit::kStateActive);
    hat.setLODType(1);
    hat.setVFCullLevel(0);
    hat.setParent(mFigure.get(), -1);
    uActorModel::Constraint& ride = hat.getConstraint(0);
    ride.mParentJntNo = datagen::figure::kJoints[4].no;  // the head
    ride.setJntNo(0);
    // The head nods and turns: the hat follows.
    uPoseConstraint nod;
    nod.setModel(mFigure.get());
    nod.mJointNo = datagen::figure::kJoints[3].no;  // the neck
    nod.mAngle = {0.35f, 0.5f, 0.0f, 0.0f};
    ASSERT_TRUE(nod.update());
    const std::vector<Rgba8> f = frame([&] { hat.move(); });
    gpu::test::expectMatchesGolden("model_hat.png", f, kFaceW, kFaceH, 1);
    const JxMatrix44& head = mFigure->getJoint(4).mWorldMat;
    const JxMatrix44& bound = hat.getJoint(0).mWorldMat;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(bound.m[r][c], head.m[r][c], 1e-5f) << r << c;
    // The felt's red shows above the face.
    EXPECT_GT(countRed(f, 0, kFaceW, 0, kFaceH / 2), 150u);
    EXPECT_EQ(countRed(f, 0, kFaceW, kFaceH * 3 / 4, kFaceH), 0u);
}

}  // namespace
