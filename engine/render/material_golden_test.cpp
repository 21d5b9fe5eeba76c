// Materials drawn through the generated shader data on the headless device and compared with
// golden images: a sphere under a low sun, once per material class (each shader variant of the
// standard material, the constant and the subsurface material), and a material animated over
// frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/light_global.h"
#include "engine/render/light_test_support.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"
#include "engine/render/material_resource.h"
#include "engine/render/material_sss.h"
#include "engine/render/material_std.h"
#include "engine/render/material_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;
using namespace light_test;

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 96;

class MaterialGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        mCamera.mCameraPos = {0.0f, 60.0f, -300.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
        mCamera.mNearPlane = 50.0f;
        mCamera.mFarPlane = 2000.0f;
        mCamera.mFov = 45.0f;
        mCamera.mAspect = float(kW) / float(kH);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        mSphere = sphere({0, 0, 0, 0}, 90, white);
        // A low sun from the upper left, behind the sphere's right half.
        mSun.mDir = {-0.6f, 0.5f, -0.55f, 0.0f};
        mSun.mColor = {1.1f, 1.0f, 0.9f, 0.0f};
        mSun.move();
        mSun.moveLate();
    }
    void TearDown() override { mEngine.stop(); }

    // One frame of the sphere drawn with `material`.
    std::vector<Rgba8> draw(nDraw::Material& material) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Material");
            d.setScenePass(21, true);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(),
                        JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
            const float grey[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, grey, 1.0f, 0);
            writeAmbientBlock(d, nullptr, kDim);
            mSun.apply(&d, 0, false);
            drawWithMaterial(d, material);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    void drawWithMaterial(cDraw& d, nDraw::Material& material) {
        drawWithMaterial(d, material, mSphere);
    }
    void drawWithMaterial(cDraw& d, nDraw::Material& material, const Mesh& mesh) {
        cDraw::ShaderSource* shaders = d.getShaderSource();
        d.setBlendStateFromSlot(kOpaqueBlend);
        d.setDepthStencilStateFromSlot(kDepthTestWrite);
        d.setRasterizerStateFromSlot(kCullNone);
        d.setVertexLayoutId(0, shaders->getObjectId(kLitMeshLayoutEntry));
        d.setPrimitiveType(3);
        if (float* rows = d.newConstantBlock(kWorldRows, 12))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) rows[r * 4 + c] = mesh.world.m[c][r];
        if (d.beginMaterial(&material) > 0) {
            d.beginDraw();
            if (void* v = d.allocVertices(uint32_t(mesh.vertices.size()), sizeof(Vertex)))
                std::memcpy(v, mesh.vertices.data(), mesh.vertices.size() * sizeof(Vertex));
            d.endDraw();
        }
        d.endMaterial();
    }

    static void colour(nDraw::Material& m, std::initializer_list<float> base) {
        material_test::ParameterSet set;
        set.common(base);
        set.applyTo(m);
    }

    static int brightness(Rgba8 c) { return int(c.r) + int(c.g) + int(c.b); }
    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) {
        return f[size_t(y) * kW + x];
    }

    static constexpr JxVector3 kDim = {0.06f, 0.06f, 0.08f, 0.0f};

    datagen::test::DefaultDataEngine mEngine;
    LookAtCamera mCamera;
    Mesh mSphere;
    uInfiniteLight mSun;
};

struct VariantCase {
    const char* name;
    nDraw::Material* (*make)();
};

template <class M>
nDraw::Material* make() {
    return new M();
}

const VariantCase kVariants[] = {
    {"std", &make<nDraw::MaterialStd>},           {"std_dm", &make<nDraw::MaterialStdDM>},
    {"std_pn", &make<nDraw::MaterialStdPN>},      {"std_est", &make<nDraw::MaterialStdEst>},
    {"constant", &make<nDraw::MaterialConstant>}, {"sss", &make<nDraw::MaterialSSS>},
};

TEST_F(MaterialGolden, EachMaterialVariantOnASphere) {
    std::vector<std::vector<Rgba8>> frames;
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.name);
        nDraw::Material* m = c.make();
        colour(*m, {0.95f, 0.8f, 0.7f, 1.0f});
        if (auto* sss = dynamic_cast<nDraw::MaterialSSS*>(m))
            material_test::setScattering(*sss, 2, 32);
        m->updateAnimation(0.0f);
        const auto f = draw(*m);
        ASSERT_EQ(f.size(), size_t(kW) * kH);
        // The sphere covers the centre and leaves the corners to the clear colour.
        EXPECT_GT(brightness(at(f, kW / 2, kH / 2)), brightness(at(f, 2, 2)) + 60);
        gpu::test::expectMatchesGolden(std::string("material_") + c.name + ".png", f, kW, kH, 1);
        frames.push_back(f);
        m->release();
    }
    // Every variant draws its own picture.
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_NE(frames[i], frames[j]) << kVariants[i].name << " and " << kVariants[j].name;
}

// The standard material of the generated sample file draws the picture of the one built in code.
TEST_F(MaterialGolden, TheSampleFilesStandardMaterialDrawsAsTheOneBuiltInCode) {
    cResource* r = mEngine.resources().getResource(&rMaterial::DTI, datagen::kSampleMaterialPath,
                                                   sResource::kLoadNow);
    ASSERT_TRUE(r && r->isLoaded());
    nDraw::Material* m = static_cast<rMaterial*>(r)->findMaterial("Std");
    ASSERT_EQ(m->getDTI(), &nDraw::MaterialStd::DTI);
    m->updateAnimation(0.0f);
    const auto f = draw(*m);
    gpu::test::expectMatchesGolden("material_std.png", f, kW, kH, 1);
    r->release();
}

TEST_F(MaterialGolden, AMaterialWithoutAlphaDrawsNothing) {
    nDraw::MaterialStd m;
    colour(m, {1.0f, 1.0f, 1.0f, 0.0f});
    const auto f = draw(m);
    EXPECT_EQ(at(f, kW / 2, kH / 2), at(f, 2, 2));
}

// The base colour's red channel animated from 0.2 to 1.0 over 40 frames: the sphere's centre
// grows redder frame by frame while green and blue stay.
TEST_F(MaterialGolden, AnAnimatedBaseColourChangesThePictureOverFrames) {
    nDraw::MaterialStd m;
    colour(m, {0.2f, 0.6f, 0.6f, 1.0f});
    using material_test::AnimationBlock;
    AnimationBlock::Channel red{nDraw::Material::kCommonBlockId,
                                nDraw::Animation::kScalar | 1u << 4 | 2u << 8,
                                0,
                                {0, AnimationBlock::bits(0.2f), 40, AnimationBlock::bits(1.0f)}};
    const std::vector<uint32_t> words = AnimationBlock().build({AnimationBlock::Track{
        40, nDraw::Animation::kTrackAutoPlay, "redden", {nDraw::Material::kCommonBlockId}, {red}}});
    auto* animation = new nDraw::Animation(words.data(), uint32_t(words.size() * 4));
    m.setAnimation(animation);
    ASSERT_EQ(m.getAnimationSlot(0).track, 0);
    Rgba8 previous{};
    for (int frame = 0; frame <= 40; frame += 10) {
        if (frame > 0) m.updateAnimation(10.0f);
        m.updateAnimation(0.0f);  // evaluate at the frame's time
        const auto f = draw(m);
        const Rgba8 centre = at(f, kW / 2, kH / 2);
        if (frame > 0) {
            EXPECT_GT(centre.r, previous.r) << frame;
            EXPECT_NEAR(centre.g, previous.g, 1) << frame;
        }
        previous = centre;
        if (frame == 40) gpu::test::expectMatchesGolden("material_animated_40.png", f, kW, kH, 1);
    }
    m.setAnimation(nullptr);
    animation->release();
}

// --- protocol in scenes
// ---------------------------------------------------------------------------

// Scene passes of the draw commands recorded since entry `first`.
std::vector<uint32_t> drawPasses(const cDraw& d, uint32_t first) {
    std::vector<uint32_t> passes;
    for (uint32_t i = first; i < d.getTagNum(); ++i) {
        const auto* command = static_cast<const uint32_t*>(d.fromRef(d.getEntries()[i].command));
        if (command && cDraw::headerKind(command[0]) <= cDraw::kCmdDrawIndexed)
            passes.push_back(d.getEntries()[i].key >> 27);
    }
    return passes;
}

TEST_F(MaterialGolden, InADeferredSceneTheStandardMaterialAddsTheGBufferPass) {
    auto* deferred = new nDraw::Scene(
        kW, kH, 0, 0, nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth, 0.0f, 0, 1, 3,
        0);
    nDraw::MaterialStd m;
    colour(m, {1, 1, 1, 1});
    struct Case {
        nDraw::Scene* scene;
        uint32_t pass;
        std::vector<uint32_t> expected;
    } cases[] = {// Depth-writing draws of pass 11 leave their secondary output in pass 3; the
                 // material's further pass replays only the draw itself.
                 {deferred, 11, {11, 3, 4}},
                 {deferred, 14, {14, 5}},
                 {mEngine.render().getPrimaryScene(), 11, {11, 3}},
                 {deferred, 21, {21}}};
    for (const Case& c : cases) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(c.scene, 1, "Deferred");
            d.setScenePass(c.pass, true);
            const uint32_t first = d.getTagNum();
            drawWithMaterial(d, m);
            EXPECT_EQ(drawPasses(d, first), c.expected) << c.pass;
            if (c.expected.size() == 3 || c.pass == 14) {
                // The G-buffer pass binds the accumulated light of scene pass 7.
                const cDraw::ObjectSlot slot =
                    d.getObjectSlot(nDraw::MaterialStd::kSlotLightAccumulation);
                EXPECT_EQ(slot.object,
                          d.getFrameMemory()->getObjectRef(c.scene->getPassTarget(7, 0)));
            }
            d.endScene();
        });
    }
    // With the lighting slot bound elsewhere the material keeps to its colour pass.
    mEngine.frame([&](cDraw& d) {
        d.beginScene(deferred, 1, "Deferred");
        d.setScenePass(11, true);
        d.setSlotDefault(nDraw::MaterialStd::kSlotLighting, nDraw::MaterialStd::kSlotLighting + 1);
        const uint32_t first = d.getTagNum();
        drawWithMaterial(d, m);
        EXPECT_EQ(drawPasses(d, first), (std::vector<uint32_t>{11, 3}));
        d.endScene();
    });
    deferred->release();
}

TEST_F(MaterialGolden, SubsurfaceTargetsFollowTheBlurCountAndSize) {
    nDraw::MaterialSSS m;
    colour(m, {1, 1, 1, 1});
    EXPECT_EQ(m.beginMaterial(mEngine.render().mDraw, 11), 0u);  // no blur count yet: nothing drawn
    material_test::setScattering(m, 1, 32);
    ASSERT_NE(m.getStageTexture(0), nullptr);
    EXPECT_EQ(m.getStageTexture(1), nullptr);
    EXPECT_EQ(m.getLightMaskTexture()->getWidth(), 32u);
    ASSERT_NE(m.getTempTexture(), nullptr);
    ASSERT_NE(m.getDistortionTexture(), nullptr);
    const nDraw::Texture* firstStage = m.getStageTexture(0);
    material_test::setScattering(m, 3, 32);  // only the count changes: everything is made again
    EXPECT_NE(m.getStageTexture(0), firstStage);
    EXPECT_NE(m.getStageTexture(2), nullptr);
    EXPECT_EQ(m.getStageTexture(3), nullptr);
    material_test::setScattering(m, 3, 16);
    EXPECT_EQ(m.getStageTexture(2)->getWidth(), 16u);
    // A colour pass: the mask-clear and distortion pass and the irradiance pass besides it,
    // each inside its own tag.
    mEngine.frame([&](cDraw& d) {
        d.beginScene(mEngine.render().getPrimaryScene(), 1, "SSS");
        d.setScenePass(11, true);
        const uint32_t branches = d.getBranchNum();
        EXPECT_EQ(d.beginMaterial(&m), 3u);
        d.endMaterial();
        EXPECT_EQ(d.getBranchNum(), branches + 3);
        d.endScene();
    });
}

// A 16 x 16 subsurface stage holding one white texel at (8, 8) on black, blurred by `blur`
// in a frame; then `check` reads the stages back (bytes per texel, alpha last).
class SubsurfaceBlur : public MaterialGolden {
protected:
    static constexpr uint32_t kSide = 16;
    static constexpr int32_t kSpot = 8;

    template <class Blur>
    void blurSpot(nDraw::MaterialSSS& m, Blur blur) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Blur");
            d.setScenePass(21, true);
            d.setRenderTarget(m.getStageTexture(0)->getRenderTargetView(0), nullptr, 0);
            d.setViewport(0, 0, int32_t(kSide), int32_t(kSide));
            const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
            d.clear(15, black, 1.0f, 0);
            d.setViewport(kSpot, kSpot, kSpot + 1, kSpot + 1);  // left, top, right, bottom
            d.clear(15, white, 1.0f, 0);
            blur(d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    }
    // The texels of a stage: one grey level each (the three colour bytes must agree), alpha 255.
    static std::vector<int> levels(nDraw::Texture* texture) {
        std::vector<int> out(kSide * kSide, -1);
        if (!texture || !texture->getDeviceTexture().tex2D) {
            ADD_FAILURE() << "no device texture";
            return out;
        }
        const std::vector<Rgba8> pixels =
            gpu::test::pixelsOf(*texture->getDeviceTexture().tex2D->level(0));
        EXPECT_EQ(pixels.size(), out.size());
        for (uint32_t i = 0; i < pixels.size() && i < out.size(); ++i) {
            const Rgba8 p = pixels[i];
            EXPECT_EQ(p.r, p.g) << i % kSide << "," << i / kSide;
            EXPECT_EQ(p.r, p.b) << i % kSide << "," << i / kSide;
            EXPECT_EQ(p.a, 255) << i % kSide << "," << i / kSide;
            out[i] = p.r;
        }
        return out;
    }
    // Texel (x, y) of a spot blurred along both axes with taps `spacing` texels apart: the
    // product of the 1, 4, 6, 4, 1 weights over 16 of its offsets, zero off the taps.
    static float expected(int32_t x, int32_t y, int32_t spacing) {
        static const float kWeights[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
        const int32_t dx = x - kSpot, dy = y - kSpot;
        if (dx % spacing || dy % spacing) return 0.0f;
        const int32_t i = dx / spacing + 2, j = dy / spacing + 2;
        if (i < 0 || i > 4 || j < 0 || j > 4) return 0.0f;
        return kWeights[i] * kWeights[j];
    }
    static void expectBlurred(const std::vector<int>& got, int32_t spacing) {
        for (int32_t y = 0; y < int32_t(kSide); ++y)
            for (int32_t x = 0; x < int32_t(kSide); ++x) {
                // Each of the two passes stores 8 bits: within two steps of the exact value.
                const float want = expected(x, y, spacing) * 255.0f;
                EXPECT_NEAR(float(got[y * kSide + x]), want, 2.0f) << x << "," << y;
            }
    }
};

TEST_F(SubsurfaceBlur, TheFirstStageIsBlurredInPlaceWithTheFiveTapWeights) {
    nDraw::MaterialSSS m;
    colour(m, {1, 1, 1, 1});
    material_test::setScattering(m, 1, kSide);
    ASSERT_NE(m.getStageTexture(0), nullptr);
    blurSpot(m, [&](cDraw& d) { m.blurFirst(d); });
    const std::vector<int> got = levels(m.getStageTexture(0));
    // A copy would leave the white texel alone; the blur spreads it: 36/256 of it in the middle,
    // 24/256 beside, 1/256 at the far corners.
    EXPECT_NEAR(got[kSpot * kSide + kSpot], 36, 2);
    EXPECT_NEAR(got[kSpot * kSide + kSpot + 1], 24, 2);
    expectBlurred(got, 1);
}

TEST_F(SubsurfaceBlur, ALaterStageTakesTheStageAboveBlurredWithWiderTaps) {
    nDraw::MaterialSSS m;
    colour(m, {1, 1, 1, 1});
    material_test::setScattering(m, 2, kSide);
    ASSERT_NE(m.getStageTexture(1), nullptr);
    blurSpot(m, [&](cDraw& d) { m.blurStage(d, 2); });
    // Stage 1 is only read; stage 2 holds the spot with taps two texels apart.
    const std::vector<int> source = levels(m.getStageTexture(0));
    for (int32_t y = 0; y < int32_t(kSide); ++y)
        for (int32_t x = 0; x < int32_t(kSide); ++x)
            EXPECT_EQ(source[y * kSide + x], x == kSpot && y == kSpot ? 255 : 0) << x << "," << y;
    const std::vector<int> got = levels(m.getStageTexture(1));
    EXPECT_EQ(got[kSpot * kSide + kSpot + 1], 0);
    expectBlurred(got, 2);
}

TEST_F(MaterialGolden, TheGBufferPassResetsItsTwoShaderObjectSlots) {
    auto* deferred = new nDraw::Scene(kW, kH, 0, 0, nDraw::Scene::kFlagDeferred, 0.0f, 0, 1, 3, 0);
    nDraw::MaterialStd m;
    colour(m, {1, 1, 1, 1});
    using Std = nDraw::MaterialStd;
    for (const uint32_t pass : {11u, 12u, 14u}) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(deferred, 1, "GBuffer");
            d.setScenePass(pass, true);
            cDraw::ShaderSource* shaders = d.getShaderSource();
            ASSERT_NE(shaders, nullptr);
            // Something else in both slots beforehand.
            d.setSlotDefault(Std::kSlotGBufferFirst, Std::kGBufferSecondPass14);
            d.setSlotDefault(Std::kSlotGBufferSecond, Std::kSlotGBufferFirst);
            ASSERT_NE(d.getObjectSlot(Std::kSlotGBufferFirst).value, Std::kSlotGBufferFirst);
            EXPECT_TRUE(m.beginPass(d, 0));
            // The first slot holds its own default.
            const cDraw::ObjectSlot first = d.getObjectSlot(Std::kSlotGBufferFirst);
            EXPECT_EQ(first.object, shaders->getDefaultSlots()[Std::kSlotGBufferFirst].object)
                << pass;
            EXPECT_EQ(first.value, shaders->getDefaultSlots()[Std::kSlotGBufferFirst].value)
                << pass;
            // The second its own default, in pass 14 the next entry's, named by its full id.
            const cDraw::ObjectSlot second = d.getObjectSlot(Std::kSlotGBufferSecond);
            if (pass == 14) {
                EXPECT_EQ(second.value, 0x9ac506c2u);
                EXPECT_EQ(second.object,
                          shaders->getDefaultSlots()[Std::kGBufferSecondPass14].object);
            } else {
                EXPECT_EQ(second.object, shaders->getDefaultSlots()[Std::kSlotGBufferSecond].object)
                    << pass;
                EXPECT_EQ(second.value, shaders->getDefaultSlots()[Std::kSlotGBufferSecond].value)
                    << pass;
            }
            d.endScene();
        });
    }
    deferred->release();
}

TEST_F(MaterialGolden, TheTranslucentPassReplaysIntoPass8WithReversedPriority) {
    auto* scene =
        new nDraw::Scene(kW, kH, 0, 0, nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent,
                         0.0f, 0, 1, 3, 0);
    nDraw::MaterialStd m;
    colour(m, {1, 1, 1, 1});
    mEngine.frame([&](cDraw& d) {
        d.beginScene(scene, 1, "Translucent");
        d.setScenePass(16, true);
        d.setScenePassWord(16, 100);
        const uint32_t first = d.getTagNum();
        drawWithMaterial(d, m);
        const std::vector<uint32_t> passes = drawPasses(d, first);
        // Pass 16 leaves its secondary output in pass 17; the translucent replay draws once.
        ASSERT_EQ(passes, (std::vector<uint32_t>{16, 17, 8}));
        // The copy sits under scene pass 8 at the reversed priority: its order bits moved by
        // (0x7fff000 - 100) - 100, the pass word's priority as the pass set it. Afterwards the
        // context is back in pass 16 at the first pass's priority, its targets bound.
        const uint32_t original = d.getEntries()[first].key;
        const uint32_t replayed = d.getEntries()[first + 2].key;  // after the pass-17 copy
        EXPECT_EQ(original, 16u << 27 | 100u);
        EXPECT_EQ(replayed, 8u << 27 | (0x7fff000u - 100u));
        EXPECT_EQ(d.getState().core[cDraw::kPassWord], 16u | 100u << 5);
        EXPECT_EQ(d.getColourTarget(0), scene->getTargetSurface(16, 0));
        d.endScene();
    });
    // Two objects of priorities 100 and 300: first and second in pass 16, the other way round
    // in pass 8.
    mEngine.frame([&](cDraw& d) {
        d.beginScene(scene, 1, "Translucent");
        const uint32_t first = d.getTagNum();
        for (const uint32_t priority : {100u, 300u}) {
            d.setScenePass(16, true);
            d.setScenePassWord(16, priority);
            drawWithMaterial(d, m);
        }
        std::vector<uint32_t> pass16, pass8;
        for (uint32_t i = first; i < d.getTagNum(); ++i) {
            const cDraw::CommandEntry e = d.getEntries()[i];
            const auto* command = static_cast<const uint32_t*>(d.fromRef(e.command));
            if (!command || cDraw::headerKind(command[0]) > cDraw::kCmdDrawIndexed) continue;
            if (e.key >> 27 == 16) pass16.push_back(e.key);
            if (e.key >> 27 == 8) pass8.push_back(e.key);
        }
        ASSERT_EQ(pass16.size(), 2u);
        ASSERT_EQ(pass8.size(), 2u);
        EXPECT_LT(pass16[0], pass16[1]);
        EXPECT_GT(pass8[0], pass8[1]);
        // Each copy 0x7fff000 - 2 x its priority away from its first-pass key.
        EXPECT_EQ(pass8[0] & 0x7FFFFFFu,
                  ((pass16[0] & 0x7FFFFFFu) + 0x7fff000u - 200u) & 0x7FFFFFFu);
        EXPECT_EQ(pass8[1] & 0x7FFFFFFu,
                  ((pass16[1] & 0x7FFFFFFu) + 0x7fff000u - 600u) & 0x7FFFFFFu);
        d.endScene();
    });
    scene->release();
}

// A deferred scene drawn for real: the colour pass of pass 11 multiplies the albedo by what the
// light accumulation (scene pass 7) holds, the copy in pass 4 writes the normal with full
// coverage where the sphere is and leaves the G-buffer empty elsewhere; from pass 16 the copy
// writes the translucent G-buffer (pass 8) alike.
TEST_F(MaterialGolden, InADeferredSceneTheColourPassReadsTheLightAndTheCopyWritesTheGBuffer) {
    auto* scene = new nDraw::Scene(kW, kH, 0, 0,
                                   nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth |
                                       nDraw::Scene::kFlagTranslucent,
                                   0.0f, 0, 1, 0, 2);
    ASSERT_NE(scene->getPassTarget(7, 0), nullptr);
    ASSERT_NE(scene->getPassTarget(8, 0), nullptr);
    nDraw::MaterialStd m;
    colour(m, {1, 1, 1, 1});
    auto pixel = [](nDraw::Texture* texture, uint32_t x, uint32_t y) {
        const std::vector<Rgba8> p =
            gpu::test::pixelsOf(*texture->getDeviceTexture().tex2D->level(0));
        return p[size_t(y) * texture->getWidth() + x];
    };
    auto drawWith = [&](const float light[4], uint32_t pass) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Deferred");
            // Far depth in the scene's depth target (the readable depth of pass 3) and in the
            // translucent one (pass 8), and the light the volumes would have added: one colour
            // over the whole target.
            d.setScenePass(3, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {0, 0, 0, 0};
            d.clear(31, far, 1.0f, 0);
            d.setScenePass(8, true);
            d.clear(31, none, 1.0f, 0);
            d.setScenePass(7, true);
            d.clear(15, light, 1.0f, 0);
            d.setScenePass(pass, true);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(),
                        JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
            writeAmbientBlock(d, nullptr, JxVector3{0, 0, 0, 0});
            const uint32_t refused = d.getRefusedDraws();
            drawWithMaterial(d, m);
            EXPECT_EQ(d.getRefusedDraws(), refused) << pass;
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    };
    const float warm[4] = {0.8f, 0.4f, 0.0f, 1.0f}, cool[4] = {0.0f, 0.4f, 0.8f, 1.0f};
    drawWith(warm, 11);
    nDraw::Texture* colourTarget = scene->getPassTarget(11, 0);
    nDraw::Texture* gbuffer = scene->getPassTarget(4, 0);
    const Rgba8 warmCentre = pixel(colourTarget, kW / 2, kH / 2);
    const Rgba8 normal = pixel(gbuffer, kW / 2, kH / 2);
    const Rgba8 empty = pixel(gbuffer, 2, 2);
    drawWith(cool, 11);
    const Rgba8 coolCentre = pixel(colourTarget, kW / 2, kH / 2);
    // White albedo: the light's colour, red and blue swapping with it.
    EXPECT_GT(warmCentre.r, 2 * warmCentre.b + 60);
    EXPECT_GT(coolCentre.b, 2 * coolCentre.r + 60);
    EXPECT_NEAR(warmCentre.r, coolCentre.b, 2);
    EXPECT_NEAR(warmCentre.g, coolCentre.g, 2);
    // The centre faces the camera at (0, 60, -300): a normal near (0, 0.2, -0.98), stored as
    // n x 0.5 + 0.5, full coverage; nothing outside the sphere.
    EXPECT_EQ(normal.a, 255);
    EXPECT_NEAR(normal.r, 128, 6);
    EXPECT_NEAR(normal.g, 153, 10);
    EXPECT_LT(normal.b, 20);
    EXPECT_EQ(empty.a, 0);
    // The translucent pass writes the translucent G-buffer in its place, and its colour reads
    // the translucent light (scene pass 9, empty here): black where pass 11 showed the light.
    drawWith(warm, 16);
    const Rgba8 dark = pixel(colourTarget, kW / 2, kH / 2);
    EXPECT_LT(int(dark.r) + dark.g + dark.b, 6);
    EXPECT_EQ(dark.a, 255);
    const Rgba8 translucent = pixel(scene->getPassTarget(8, 0), kW / 2, kH / 2);
    EXPECT_EQ(translucent.a, 255);
    EXPECT_NEAR(translucent.r, 128, 6);
    EXPECT_EQ(pixel(scene->getPassTarget(8, 0), 2, 2).a, 0);
    scene->release();
}

// Materials drawn one after another in a deferred scene, each object under its own priority
// in pass 11 as a sorted list sets it: a material whose G-buffer copy went before must still
// draw its colour pass into pass 11's target and its copy into the G-buffer, so that the near
// sphere's pixels hold its colour and its normal whichever order the spheres came in, and the
// far sphere's pixels beside it hold the far sphere's.
TEST_F(MaterialGolden, AMaterialAfterAnotherMaterialsGBufferCopyDrawsInItsOwnPasses) {
    auto* scene = new nDraw::Scene(kW, kH, 0, 0,
                                   nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth,
                                   0.0f, 0, 1, 0, 0);
    ASSERT_NE(scene->getPassTarget(4, 0), nullptr);
    ASSERT_NE(scene->getPassTarget(11, 0), nullptr);
    const float white[4] = {1, 1, 1, 1};
    // The far sphere fills the middle of the picture; the near one covers part of it.
    const Mesh far = sphere({0, 0, 250, 0}, 200, white);
    const Mesh near = sphere({-40, 30, -60, 0}, 30, white);
    nDraw::MaterialStd farMaterial, nearMaterial;
    colour(farMaterial, {0.3f, 0.9f, 0.3f, 1.0f});
    colour(nearMaterial, {0.9f, 0.3f, 0.3f, 1.0f});
    struct Picture {
        Rgba8 colour[2], normal[2];  // at the near sphere's pixel, at the far one's beside it
    };
    // The near sphere's middle (its left, -x, is the picture's right) and a pixel of the far
    // sphere alone on the other side.
    constexpr uint32_t kNearX = 67, kNearY = 40, kFarX = 30, kFarY = 40;
    auto drawInOrder = [&](std::initializer_list<int> order) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Order");
            d.setScenePass(3, true);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            const float farDepth[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
            const float light[4] = {0.7f, 0.7f, 0.7f, 1.0f};
            d.clear(31, farDepth, 1.0f, 0);
            d.setScenePass(4, true);
            d.clear(15, none, 1.0f, 0);
            d.setScenePass(7, true);
            d.clear(15, light, 1.0f, 0);
            d.setScenePass(11, true);
            d.clear(15, none, 1.0f, 0);
            d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(),
                        JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
            writeAmbientBlock(d, nullptr, JxVector3{0, 0, 0, 0});
            uint32_t priority = 10;
            for (const int which : order) {
                d.setScenePassWord(11, priority += 10);
                drawWithMaterial(d, which ? nearMaterial : farMaterial, which ? near : far);
            }
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        auto pixel = [](nDraw::Texture* texture, uint32_t x, uint32_t y) {
            const std::vector<Rgba8> p =
                gpu::test::pixelsOf(*texture->getDeviceTexture().tex2D->level(0));
            return p[size_t(y) * texture->getWidth() + x];
        };
        Picture p;
        const uint32_t xs[2] = {kNearX, kFarX}, ys[2] = {kNearY, kFarY};
        for (int k = 0; k < 2; ++k) {
            p.colour[k] = pixel(scene->getPassTarget(11, 0), xs[k], ys[k]);
            p.normal[k] = pixel(scene->getPassTarget(4, 0), xs[k], ys[k]);
        }
        return p;
    };
    const Picture nearAlone = drawInOrder({1});
    const Picture farAlone = drawInOrder({0});
    // The pixels chosen show what they should: the near sphere red, the far one green, each with
    // full coverage in the G-buffer; the near sphere's normal leans left of the far one's there.
    EXPECT_GT(nearAlone.colour[0].r, nearAlone.colour[0].g + 60);
    EXPECT_EQ(nearAlone.normal[0].a, 255);
    EXPECT_EQ(nearAlone.normal[1].a, 0);
    EXPECT_GT(farAlone.colour[1].g, farAlone.colour[1].r + 60);
    EXPECT_EQ(farAlone.normal[1].a, 255);
    EXPECT_GT(std::abs(int(farAlone.normal[0].r) - int(nearAlone.normal[0].r)) +
                  std::abs(int(farAlone.normal[0].g) - int(nearAlone.normal[0].g)),
              12);
    for (const auto order : {std::initializer_list<int>{0, 1}, std::initializer_list<int>{1, 0}}) {
        SCOPED_TRACE(*order.begin() ? "near first" : "far first");
        const Picture both = drawInOrder(order);
        for (int k = 0; k < 2; ++k) {
            const Picture& alone = k ? farAlone : nearAlone;
            EXPECT_LE(gpu::test::channelDifference(both.colour[k], alone.colour[k]), 2) << k;
            EXPECT_LE(gpu::test::channelDifference(both.normal[k], alone.normal[k]), 2) << k;
            EXPECT_EQ(both.normal[k].a, 255) << k;
        }
    }
    scene->release();
}

// The states of the G-buffer copies: in the translucent G-buffer (from pass 16) the context's
// G-buffer blend with factor 0x00ffffff and, in the reduced translucent mode 0, its
// translucent depth-stencil with reference 2 + state bits 23-24, else its default depth-stencil
// with reference 0; from pass 14 the second G-buffer blend with that factor; from pass 11 the
// material's own blend and factor.
TEST_F(MaterialGolden, TheGBufferCopiesTakeTheContextsBlendAndDepthStencilObjects) {
    using Std = nDraw::MaterialStd;
    // The material's own states, so that a copy that kept them shows.
    nDraw::BlendState own(
        nDraw::BlendStateDesc{2u | 5u << 9 | 6u << 17, 5, 6, 0, {15, 15, 15, 15}, 0});
    nDraw::DepthStencilState ownDepth(nDraw::DepthStencilStateDesc{1u | 3u << 2, 7u << 4});
    struct Case {
        uint32_t pass;
        int32_t transMode;
        uint32_t bits23;    // state bits 23-24
        uint32_t copyPass;  // where the copy draws
        int which;          // 0 material's own states, 1 translucent G-buffer, 2 second G-buffer
        bool translucentDepth;
        uint32_t stencil;
    } cases[] = {
        {16, 0, 0, 8, 1, true, 2},  {16, 0, 1, 8, 1, true, 3},  {16, 0, 2, 8, 1, true, 4},
        {16, 0, 3, 8, 1, true, 5},  {16, 1, 2, 8, 1, false, 0}, {16, 2, 1, 8, 1, false, 0},
        {14, 0, 1, 5, 2, false, 9}, {11, 0, 1, 4, 0, false, 9},
    };
    for (const Case& c : cases) {
        auto* scene = new nDraw::Scene(kW, kH, 0, 0,
                                       nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent,
                                       0.0f, 0, 1, 3, c.transMode);
        Std m;
        colour(m, {1, 1, 1, 1});
        m.setBlend(m.getBlendStateId(), JxVector4{1.0f, 0.0f, 0.5f, 1.0f});  // packed 0xFF7F00FF
        m.setStates(&own, nullptr, &ownDepth);
        // Stencil reference 9.
        m.setStateWord((m.getStateWord() & ~(3u << 23 | 0xFFu)) | c.bits23 << 23 | 9u);
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Copies");
            d.setScenePass(c.pass, true);
            ASSERT_EQ(m.beginMaterial(d, c.pass), 2u) << c.pass;
            // The first pass draws with the material's own states.
            EXPECT_EQ(d.getState().blend, &own);
            EXPECT_EQ(d.getState().depthStencil, &ownDepth);
            EXPECT_TRUE(m.beginPass(d, 0));
            EXPECT_EQ(d.getScenePass(), c.copyPass) << c.pass;
            const cDraw::StateBlock& s = d.getState();
            const uint32_t reference = s.core[cDraw::kRenderStateWord] & 0xFF;
            if (c.which == 0) {
                EXPECT_EQ(s.blend, &own);
                EXPECT_EQ(s.core[cDraw::kBlendFactor], 0xFF7F00FFu);
                EXPECT_EQ(s.depthStencil, &ownDepth);
                EXPECT_EQ(reference, 9u);
            } else {
                const nDraw::BlendState* blend =
                    c.which == 1 ? d.getGBufferBlendState() : d.getSecondGBufferBlendState();
                EXPECT_EQ(s.blend, blend) << c.pass;
                EXPECT_EQ(s.core[cDraw::kBlendState], d.getFrameMemory()->getObjectRef(blend));
                EXPECT_EQ(s.core[cDraw::kBlendFactor], 0x00FFFFFFu) << c.pass;
                if (c.pass == 16) {
                    const nDraw::DepthStencilState* depth =
                        c.translucentDepth ? d.getTranslucentDepthStencilState()
                                           : d.getDefaultDepthStencilState();
                    EXPECT_EQ(s.depthStencil, depth) << c.transMode << " " << c.bits23;
                    EXPECT_EQ(s.core[cDraw::kDepthStencilState],
                              d.getFrameMemory()->getObjectRef(depth));
                    EXPECT_EQ(reference, c.stencil) << c.transMode << " " << c.bits23;
                } else {
                    EXPECT_EQ(s.depthStencil, &ownDepth);  // the second copy keeps the material's
                    EXPECT_EQ(reference, 9u);
                }
            }
            d.endMaterial();
            d.endScene();
        });
        scene->release();
    }
}

// What the context's own objects are: both G-buffer blends write without blending, the first
// every channel of targets 0 and 1, the second of target 0 alone; the translucent depth-stencil
// tests and writes depth and draws only where the stencil equals the reference, leaving the
// scene's sub-pixel marks as they are; the default one tests and
// writes depth with no stencil. Each context keeps one of each.
TEST(DrawGBufferObjects, TheBlendsWriteTheirTargetsAndTheDepthStencilsMarkTheNearestSurface) {
    cDraw d;
    const nDraw::BlendState* first = d.getGBufferBlendState();
    const nDraw::BlendState* second = d.getSecondGBufferBlendState();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(d.getGBufferBlendState(), first);
    for (const nDraw::BlendState* b : {first, second}) {
        EXPECT_EQ(b->getDesc().mode & 2u, 0u);            // no blending
        EXPECT_EQ((b->getDesc().mode >> 9) & 0xFF, 1u);   // source one
        EXPECT_EQ((b->getDesc().mode >> 17) & 0xFF, 0u);  // destination zero
        EXPECT_EQ(b->getDesc().writeMask[0], 15u);
        EXPECT_EQ(b->getDesc().writeMask[2], 0u);
    }
    EXPECT_EQ(first->getDesc().writeMask[1], 15u);
    EXPECT_EQ(second->getDesc().writeMask[1], 0u);
    const nDraw::DepthStencilState* translucent = d.getTranslucentDepthStencilState();
    const nDraw::DepthStencilState* plain = d.getDefaultDepthStencilState();
    ASSERT_NE(translucent, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(d.getTranslucentDepthStencilState(), translucent);
    const uint32_t t0 = translucent->getDesc().word0, t1 = translucent->getDesc().word1;
    EXPECT_EQ(t0 & 3u, 3u);                      // depth test and write
    EXPECT_EQ((t0 >> 2) & 15u, 3u);              // less or equal
    EXPECT_EQ((t0 >> 6) & 1u, 1u);               // stencil on
    EXPECT_EQ((t0 >> 7) & 0xFFu, 0xFFu);         // read mask
    EXPECT_EQ((t0 >> 15) & 0xFFu, 0u);           // write mask: the scene's marks stay
    EXPECT_EQ((t0 >> 23) & 0xFFu, 0u);           // front fail and depth-fail: keep
    EXPECT_EQ(t1 & 0xFFFFFu & ~(15u << 4), 0u);  // every other operation: keep
    EXPECT_EQ((t1 >> 4) & 15u, 2u);              // front comparison: equal
    EXPECT_EQ((t1 >> 20) & 15u, 2u);             // back comparison: equal
    const uint32_t p0 = plain->getDesc().word0;
    EXPECT_EQ(p0 & 3u, 3u);
    EXPECT_EQ((p0 >> 2) & 15u, 3u);
    EXPECT_EQ((p0 >> 6) & 1u, 0u);  // no stencil
}

TEST_F(MaterialGolden, WithoutAlphaInAStencilLightingPassTheStandardMaterialUsesTechnique3) {
    nDraw::MaterialStd m;
    colour(m, {1, 1, 1, 0});
    mEngine.frame([&](cDraw& d) {
        d.beginScene(mEngine.render().getPrimaryScene(), 1, "Pass");
        d.setScenePass(11, true);
        d.setPassKind(0x4000);
        EXPECT_EQ(d.beginMaterial(&m), 1u);
        EXPECT_EQ(d.getState().core[cDraw::kTechniquePassWord] >> 16, 3u);
        d.endMaterial();
        d.setPassKind(0x1);
        EXPECT_EQ(d.beginMaterial(&m), 0u);
        d.endMaterial();
        d.endScene();
    });
}

// --- the ambient mask and the standard material's lighting objects ----------------------------

TEST_F(MaterialGolden, PassesElevenAndTwelveReadTheScenesAmbientMaskThroughItsOwnSampler) {
    auto* masked = new nDraw::Scene(kW, kH, 0, 0, nDraw::Scene::kFlagAmbientMask, 0.0f, 0, 1, 3, 0);
    ASSERT_NE(masked->mpAmbientMask, nullptr);
    ASSERT_EQ(masked->getPassTarget(10, 0), masked->mpAmbientMask);
    nDraw::Material m;
    colour(m, {1, 1, 1, 1});
    struct Case {
        nDraw::Scene* scene;
        uint32_t pass;
        bool bound;
    } cases[] = {{masked, 11, true},
                 {masked, 12, true},
                 {masked, 14, false},
                 {masked, 16, false},
                 {masked, 21, false},
                 {mEngine.render().getPrimaryScene(), 11, false}};  // a scene without a mask
    for (const Case& c : cases) {
        mEngine.frame([&](cDraw& d) {
            d.beginScene(c.scene, 1, "Ambient");
            d.setScenePass(c.pass, true);
            cDraw::ShaderSource* shaders = d.getShaderSource();
            ASSERT_NE(shaders, nullptr);
            ASSERT_EQ(d.beginMaterial(&m), 1u);
            const cDraw::ObjectSlot texture = d.getObjectSlot(cDraw::kSlotAmbientMask);
            const cDraw::ObjectSlot sampler = d.getObjectSlot(cDraw::kSlotAmbientMaskSampler);
            if (c.bound) {
                EXPECT_EQ(texture.object, d.getFrameMemory()->getObjectRef(masked->mpAmbientMask))
                    << c.pass;
                // The ambient-mask sampler state, named by its full id.
                EXPECT_EQ(sampler.value, 0x49d9b6e8u) << c.pass;
                EXPECT_EQ(sampler.object, shaders->getDefaultSlots()[0x6e8].object) << c.pass;
            } else {
                EXPECT_EQ(texture.object, 0u) << c.pass;
                EXPECT_EQ(texture.value, 0u) << c.pass;
                EXPECT_EQ(sampler.object,
                          shaders->getDefaultSlots()[cDraw::kSlotAmbientMaskSampler].object)
                    << c.pass;
                EXPECT_EQ(sampler.value,
                          shaders->getDefaultSlots()[cDraw::kSlotAmbientMaskSampler].value)
                    << c.pass;
                EXPECT_NE(sampler.value, 0x49d9b6e8u) << c.pass;
            }
            d.endMaterial();
            d.endScene();
        });
    }
    masked->release();
}

TEST_F(MaterialGolden, TheLightingPassBindsTheLightingAndVariantObjectsOfTheScenesModes) {
    using Std = nDraw::MaterialStd;
    struct Case {
        uint32_t flags;
        int32_t accumulation, trans;
        uint32_t pass;
        uint32_t object;   // the lighting object's id; 0: the main passes' object
        uint32_t variant;  // the lighting variant's id
    } cases[] = {
        {nDraw::Scene::kFlagDeferred, 1, 0, 11, 0, 0xfa80b535},
        {nDraw::Scene::kFlagDeferred, 0, 0, 12, 0, 0x3dcf8534},
        {nDraw::Scene::kFlagDeferred, 2, 0, 14, 0, 0x6820d536},
        {nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent, 1, 0, 16, 0x1e320531,
         0xfa80b535},
        {nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent, 1, 1, 16, 0x22920532,
         0xfa80b535},
        {nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent, 2, 2, 16, 0x9ffed533,
         0x6820d536},
        {nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagTranslucent, 0, 1, 16, 0x22920532,
         0x3dcf8534},
    };
    Std m;
    colour(m, {1, 1, 1, 1});
    for (const Case& c : cases) {
        auto* scene = new nDraw::Scene(kW, kH, 0, 0, c.flags, 0.0f, 0, c.accumulation, 3, c.trans);
        ASSERT_EQ(scene->mLightAccumulationMode, c.accumulation);
        ASSERT_EQ(scene->mTransMode, c.trans);
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Lighting");
            d.setScenePass(c.pass, true);
            cDraw::ShaderSource* shaders = d.getShaderSource();
            ASSERT_NE(shaders, nullptr);
            // Both slots hold something else beforehand.
            d.setSlotDefault(Std::kSlotLightingObject, Std::kSlotLightingVariant);
            d.setSlotDefault(Std::kSlotLightingVariant, Std::kSlotLightingObject);
            ASSERT_EQ(d.beginMaterial(&m), 2u) << c.pass;
            const cDraw::ObjectSlot object = d.getObjectSlot(Std::kSlotLightingObject);
            const cDraw::ObjectSlot variant = d.getObjectSlot(Std::kSlotLightingVariant);
            const uint32_t objectEntry = c.object ? c.object & 0xFFF : Std::kLightingMainObject;
            EXPECT_EQ(object.value, c.object ? c.object : shaders->getObjectId(objectEntry))
                << c.pass;
            EXPECT_EQ(object.object, shaders->getDefaultSlots()[objectEntry].object) << c.pass;
            EXPECT_EQ(variant.value, c.variant) << c.pass << " " << c.accumulation;
            EXPECT_EQ(variant.object, shaders->getDefaultSlots()[c.variant & 0xFFF].object)
                << c.pass;
            // The light textures: pass 7 for the main passes, pass 9 (with pass 8's second
            // target) for the translucent one; the second one in accumulation mode 2 only.
            cDraw::FrameMemory* memory = d.getFrameMemory();
            const uint32_t lightPass = c.pass == 16 ? 9 : 7;
            EXPECT_EQ(d.getObjectSlot(Std::kSlotLightAccumulation).object,
                      memory->getObjectRef(scene->getPassTarget(lightPass, 0)));
            if (c.accumulation == 2) {
                ASSERT_NE(scene->getPassTarget(lightPass, 1), nullptr);
                EXPECT_EQ(d.getObjectSlot(Std::kSlotLightAccumulation1).object,
                          memory->getObjectRef(scene->getPassTarget(lightPass, 1)));
            }
            if (c.pass == 16) {
                ASSERT_NE(scene->mpDSFBufferTrans, nullptr);
                EXPECT_EQ(d.getObjectSlot(Std::kSlotTranslucentDSF).object,
                          memory->getObjectRef(scene->mpDSFBufferTrans));
            }
            d.endMaterial();
            d.endScene();
        });
        scene->release();
    }
}

}  // namespace
