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

#include "engine/core/matrix44.h"
#include "engine/effect/camera_effect.h"
#include "engine/effect/effect_emitter.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/projection_effect.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/projection_texture.h"
#include "game/host/host_draw_backend.h"
#include "game/host/viewer_area.h"
#include "game/host/viewer_scenes.h"
#include "game/host/viewer_test_support.h"
#include "os/gpu/gpu_device_test_support.h"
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

// The effects scene's projection effect, as its document sets it up: the data switches the
// projection texture unit on after the other settings, so the unit holds every one of them;
// each draw renders the pinwheel into the render target from straight above, and the view
// follows the effect (mCalcViewPos), sitting mViewDirDist above it.
TEST_F(ViewerEffectScene, TheProjectionEffectDrawsItsPinwheelIntoTheTargetItsUnitProjects) {
    aViewer::setStartScene(viewer_scenes::find("effects"));
    aViewer viewer;
    viewer.start();
    aViewer::setStartScene(nullptr);
    uProjectionEffect* effect = nullptr;
    for (cUnit* unit : viewer.getSceneUnits())
        if (unit->getDTI()->isKindOf(&uProjectionEffect::DTI))
            effect = static_cast<uProjectionEffect*>(unit);
    ASSERT_NE(effect, nullptr);
    uProjectionTexture* unit = effect->getProjectionTexture();
    ASSERT_NE(unit, nullptr);
    rRenderTargetTexture* target = effect->getRTTexture();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(unit->getTexture(), target);
    EXPECT_EQ(target->getWidth(), 256u);
    EXPECT_EQ(target->getHeight(), 256u);
    EXPECT_TRUE(effect->getFlag(uProjectionEffect::kCalcViewPos));
    // The document's values, each as the unit received it.
    EXPECT_EQ(unit->mCameraDir.x, 0.0f);
    EXPECT_EQ(unit->mCameraDir.y, -1.0f);
    EXPECT_EQ(unit->mCameraDir.z, 0.0f);
    EXPECT_EQ(unit->mUpVector.z, -1.0f);
    EXPECT_EQ(unit->mWidth, 600.0f);
    EXPECT_EQ(unit->mHeight, 600.0f);
    EXPECT_EQ(unit->mNear, 280.0f);
    EXPECT_EQ(unit->mFar, 515.0f);
    EXPECT_EQ(unit->mFadeInEnd, 310.0f);
    EXPECT_EQ(unit->mFadeOutStart, 505.0f);
    EXPECT_EQ(unit->mUVWrap, 0.0f);
    EXPECT_EQ(unit->mBlendMode, 0u);
    EXPECT_EQ(unit->mProjectionMode, 0u);
    EXPECT_EQ(unit->mColor.w, 1.0f);

    // Alpha of the target's texels.
    const auto alphaOf = [&] {
        std::vector<uint8_t> alpha;
        for (const gpu::Rgba8& p :
             gpu::test::pixelsOf(*target->getTexture()->getDeviceTexture().tex2D->level(0)))
            alpha.push_back(p.a);
        return alpha;
    };
    // One frame drawing the effect alone into the screen, from in front of the shapes.
    sPrimitive& primitives = mEngine.startPrimitives();
    const auto drawEffect = [&] {
        JxMatrix44 view, projection;
        setLookAtRH(view, JxVector3{0, 300, -800, 0}, JxVector3{0, 100, 0, 0},
                    JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(projection, 1.0f, 4000.0f, 0.8f, 320.0f / 240.0f);
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, projection, JxRect{0, 0, 320, 240}, 0.0f);
            d.setPassKind(1);
            ASSERT_EQ(primitives.prepareUnitDraw(&d, nullptr, 0, 1), 0);
            effect->draw(&d);
            ASSERT_EQ(primitives.finishUnitDraw(&d, nullptr, 0), 0);
        });
    };
    // Two and a half seconds: 75 steps of the list (30 a second), longer than a disc lives, so
    // that the arms are whole and only turn from now on.
    for (uint32_t f = 0; f < 150; ++f) frame(viewer);
    // From (0, 200, 0) 300 back along (0, -1, 0).
    EXPECT_EQ(unit->mCameraPos.x, 0.0f);
    EXPECT_EQ(unit->mCameraPos.y, 500.0f);
    EXPECT_EQ(unit->mCameraPos.z, 0.0f);
    drawEffect();
    const std::vector<uint8_t> first = alphaOf();
    // The target's texels (the device may keep it smaller than its file's size on a small screen).
    const uint32_t side = uint32_t(std::lround(std::sqrt(double(first.size()))));
    ASSERT_EQ(size_t(side) * side, first.size());
    ASSERT_GE(side, 64u);
    const auto at = [&](const std::vector<uint8_t>& a, uint32_t x, uint32_t y) {
        return a[y * side + x];
    };
    // The middle texel looks down on the joints, where the discs are born; the middle of each
    // edge lies 300 from them, beyond the farthest a disc flies (3.5 a step for the 62 steps
    // of its longest life, 217).
    const uint32_t mid = side / 2, last = side - 1;
    EXPECT_GT(at(first, mid, mid), 0u);
    for (const auto& [x, y] : {std::pair{0u, mid}, {last, mid}, {mid, 0u}, {mid, last}})
        EXPECT_EQ(at(first, x, y), 0u) << x << "," << y;
    uint32_t lit = 0;
    for (uint8_t a : first) lit += a != 0;
    EXPECT_GT(lit, first.size() / 50);  // two arms, not a dot

    // A quarter of a second on, the arms have turned about the middle: the orange texels'
    // centre of mass has swung round with the joints, by 0.05 a step for 7 or 8 steps.
    const auto orangeAngle = [&] {
        double sx = 0, sy = 0;
        const std::vector<gpu::Rgba8> pixels =
            gpu::test::pixelsOf(*target->getTexture()->getDeviceTexture().tex2D->level(0));
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const gpu::Rgba8& p = pixels[y * side + x];
                if (p.a == 0 || p.r < p.b + 64) continue;
                sx += double(x) - mid;
                sy += double(y) - mid;
            }
        EXPECT_GT(std::hypot(sx, sy), 0.0);
        return std::atan2(sy, sx);
    };
    const double before = orangeAngle();
    for (uint32_t f = 0; f < 15; ++f) frame(viewer);
    drawEffect();
    double turned = std::fabs(orangeAngle() - before);
    turned = std::min(turned, 2 * 3.14159265358979 - turned);
    EXPECT_GT(turned, 0.25);
    EXPECT_LT(turned, 0.5);
    viewer.releaseShaderArchive();
}

}  // namespace viewer_effect_test
