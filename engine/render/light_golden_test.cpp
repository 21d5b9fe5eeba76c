// The lights drawn through the generated shader data on the headless device and compared with
// golden images: a small scene of boxes and spheres, lit by each kind of light in turn, forward
// (the lit meshes bind the light as light 0) and deferred (the meshes write the G-buffer, the
// light's volume adds it into the light-accumulation target, the meshes combine).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/light_area.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/light_test_support.h"
#include "engine/render/light_volume.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture_resource.h"
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;
using namespace light_test;

// The light's frame phases, as the unit system runs them.
void step(uLight& light) {
    light.move();
    light.moveLate();
}

constexpr uint32_t kW = 160;
constexpr uint32_t kH = 96;

class LightGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        mCamera.mCameraPos = {0.0f, 420.0f, -720.0f, 0.0f};
        mCamera.mTargetPos = {0.0f, 40.0f, 0.0f, 0.0f};
        mCamera.mNearPlane = 50.0f;
        mCamera.mFarPlane = 4000.0f;
        mCamera.mFov = 45.0f;
        mCamera.mAspect = float(kW) / float(kH);
        mMeshes = smallScene();
    }
    void TearDown() override { mEngine.stop(); }

    void setCamera(cDraw& d) {
        d.setCamera(mCamera.getViewMatrix(), mCamera.getProjectionMatrix(),
                    JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
    }
    static void clear(cDraw& d, uint32_t flags, float alpha) {
        const float black[4] = {0.0f, 0.0f, 0.0f, alpha};
        d.clear(flags, black, 1.0f, 0);
    }


    // Forward: every mesh lit by `light` as light 0 with a dim constant ambient term, or by the
    // light's spherical-harmonic contribution alone when `approximate`.
    std::vector<Rgba8> forward(uLight& light, bool approximate) {
        step(light);
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.beginScene(scene, 1, "Lights");
            d.setScenePass(21, true);
            setCamera(d);
            clear(d, 31, 1.0f);
            LightSH sh{};
            const float centre[4] = {0.0f, 0.0f, 0.0f, 500.0f};
            const bool summed = approximate && light.addApproximateLighting(&d, centre, &sh);
            writeAmbientBlock(d, summed ? &sh : nullptr, kDim);
            light.apply(&d, 0, false);
            drawMeshes(d, mMeshes, kForwardPass);
            d.endScene();
        });
        return frontBuffer();
    }

    // Deferred: G-buffer and depth in a deferred scene, the light's volume into its
    // accumulation target, then the meshes combining it on the screen.
    std::vector<Rgba8> deferred(uLight& light) {
        auto* scene = new nDraw::Scene(kW, kH, 0, 0,
                                       nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth,
                                       0.0f, 0, 1, 3, 0);
        step(light);
        EXPECT_NE(light.getVolume(), nullptr);
        EXPECT_EQ(light.mDrawMode & uLight::kDrawPassBits, uLight::kDrawPassBits);
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Deferred");
            d.setScenePass(3, true);
            setCamera(d);
            const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            d.clear(31, far, 1.0f, 0);
            drawMeshes(d, mMeshes, kDepthPass);
            d.setScenePass(4, true);
            clear(d, 15, 0.0f);
            drawMeshes(d, mMeshes, kGBufferPass);
            d.setScenePass(7, true);
            clear(d, 15, 0.0f);
            light.draw(&d);
            d.endScene();

            d.beginScene(mEngine.render().getPrimaryScene(), 1, "Combine");
            d.setScenePass(21, true);
            setCamera(d);
            clear(d, 31, 1.0f);
            writeAmbientBlock(d, nullptr, kDim);
            d.setTextureSlot(kAccumulationMap, scene->getPassResult(7));
            drawMeshes(d, mMeshes, kCombinePass);
            d.endScene();
        });
        std::vector<Rgba8> pixels = frontBuffer();
        scene->release();
        return pixels;
    }

    std::vector<Rgba8> frontBuffer() {
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }

    static Rgba8 at(const std::vector<Rgba8>& f, uint32_t x, uint32_t y) {
        return f[size_t(y) * kW + x];
    }
    static int brightness(Rgba8 c) { return int(c.r) + int(c.g) + int(c.b); }
    // The picture is neither black nor one flat colour.
    static void expectLitPicture(const std::vector<Rgba8>& f) {
        ASSERT_EQ(f.size(), size_t(kW) * kH);
        int darkest = 1000, brightest = 0;
        for (const Rgba8& c : f) {
            darkest = std::min(darkest, brightness(c));
            brightest = std::max(brightest, brightness(c));
        }
        EXPECT_GT(brightest, 300);
        EXPECT_GT(brightest - darkest, 200);
    }

    static constexpr JxVector3 kDim = {0.04f, 0.04f, 0.05f, 0.0f};

    datagen::test::DefaultDataEngine mEngine;
    LookAtCamera mCamera;
    std::vector<Mesh> mMeshes;
};

// --- the lights -------------------------------------------------------------------------------

void aimSun(uInfiniteLight& sun) {
    sun.mDir = {-0.45f, 0.8f, -0.4f, 0.0f};
    sun.mColor = {1.0f, 0.95f, 0.85f, 0.0f};
}

void placePoint(uPointLight& point) {
    point.mPos = {-60.0f, 180.0f, -120.0f, 0.0f};
    point.mColor = {1.4f, 1.2f, 0.9f, 0.0f};
    point.mStart = 60.0f;
    point.mEnd = 480.0f;
}

void aimSpot(uSpotLight& spot) {
    spot.mPos = {-150.0f, 420.0f, -200.0f, 0.0f};
    spot.mTargetMode = true;
    spot.mTargetPos = {20.0f, 0.0f, 0.0f, 0.0f};
    spot.mColor = {1.5f, 1.5f, 1.3f, 0.0f};
    spot.mStart = 200.0f;
    spot.mEnd = 900.0f;
    spot.mCone = 50.0f;
    spot.mSpread = 20.0f;
}

void placeCapsule(uCapsuleLight& capsule) {
    capsule.mPos0 = {-350.0f, 150.0f, -150.0f, 0.0f};
    capsule.mPos1 = {350.0f, 150.0f, -150.0f, 0.0f};
    capsule.mColor = {0.7f, 0.9f, 1.4f, 0.0f};
    capsule.mStart = 40.0f;
    capsule.mEnd = 380.0f;
}

void aimCuboid(uCuboidLight& cuboid) {
    cuboid.mPos = {0.0f, 600.0f, 0.0f, 0.0f};
    cuboid.mDir = {0.0f, -1.0f, 0.0f, 0.0f};
    cuboid.mUpDir = {0.0f, 0.0f, 1.0f, 0.0f};
    cuboid.mWidth = 560.0f;
    cuboid.mHeight = 380.0f;
    cuboid.mIncreaseStart = 50.0f;
    cuboid.mIncreaseEnd = 150.0f;
    cuboid.mDecreaseStart = 500.0f;
    cuboid.mDecreaseEnd = 700.0f;
    cuboid.mSpread = 0.3f;
    cuboid.mColor = {1.2f, 1.0f, 1.2f, 0.0f};
}

// One light of each kind, set up for the scene.
struct LightCase {
    const char* name;
    std::unique_ptr<uLight> (*make)();
};

template <class Light, void (*Setup)(Light&)>
std::unique_ptr<uLight> makeLight() {
    auto light = std::make_unique<Light>();
    Setup(*light);
    return light;
}

const LightCase kDirectLights[] = {
    {"infinite", &makeLight<uInfiniteLight, aimSun>},
    {"point", &makeLight<uPointLight, placePoint>},
    {"spot", &makeLight<uSpotLight, aimSpot>},
    {"capsule", &makeLight<uCapsuleLight, placeCapsule>},
    {"cuboid", &makeLight<uCuboidLight, aimCuboid>},
};

// Forward: each light kind in turn as light 0 of the meshes.
TEST_F(LightGolden, EachLightForward) {
    for (const LightCase& c : kDirectLights) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uLight> light = c.make();
        const auto f = forward(*light, false);
        expectLitPicture(f);
        gpu::test::expectMatchesGolden(std::string("light_forward_") + c.name + ".png", f, kW, kH, 1);
    }
}

// Deferred: the same lights through their volumes. The infinite light's quad takes part only
// with hybrid lighting off.
TEST_F(LightGolden, EachLightDeferred) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    for (const LightCase& c : kDirectLights) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uLight> light = c.make();
        const auto f = deferred(*light);
        expectLitPicture(f);
        gpu::test::expectMatchesGolden(std::string("light_deferred_") + c.name + ".png", f, kW, kH, 1);
    }
}

// The hemisphere light acts through its spherical harmonics alone.
TEST_F(LightGolden, HemisphereApproximate) {
    uHemiSphereLight sky;
    sky.mColor = {0.55f, 0.65f, 0.9f, 0.0f};
    sky.mRevColor = {0.25f, 0.18f, 0.1f, 0.0f};
    const auto f = forward(sky, true);
    expectLitPicture(f);
    gpu::test::expectMatchesGolden("light_forward_hemisphere.png", f, kW, kH, 1);
}

// The back light lights the faces turned to the camera, through its spherical harmonics.
TEST_F(LightGolden, BackLightApproximate) {
    uBackLight back;
    back.mColor = {2.6f, 2.2f, 1.8f, 0.0f};
    const auto f = forward(back, true);
    expectLitPicture(f);
    gpu::test::expectMatchesGolden("light_forward_back.png", f, kW, kH, 1);
}

}  // namespace

namespace {

// With the camera inside the light's volume the far faces carry the light: the picture matches
// the forward one within the rounding of the 8-bit accumulation target (one step of linear
// light in the darkest tones is up to 12 steps on the sRGB screen).
TEST_F(LightGolden, CameraInsideThePointLightVolume) {
    uPointLight point;
    placePoint(point);
    point.mEnd = 2400.0f;
    point.mStart = 300.0f;
    // Within the range of the 8-bit accumulation target.
    point.mColor = {0.9f, 0.8f, 0.6f, 0.0f};
    const auto f = deferred(point);
    auto* volume = dynamic_cast<cLightVolumeSphere*>(point.getVolume());
    ASSERT_NE(volume, nullptr);
    expectLitPicture(f);
    const auto reference = forward(point, false);
    // The light volume's pixels find the very points the forward pass lights (the device's pixel
    // centres, not half a pixel off them): no pixel differs by more than the rounding of the
    // dark tones.
    int worst = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const int difference = gpu::test::channelDifference(f[i], reference[i]);
        worst = std::max(worst, difference);
        beyond += difference > 12;
    }
    EXPECT_EQ(beyond, 0u);
    EXPECT_LE(worst, 8);
}

}  // namespace

namespace {

// The translucent light pass of a deferred scene with a light mask: the translucent surfaces'
// normals in pass 8's first target and their packed depth in its second, the mask cleared to one
// colour, the light drawn; answers the translucent light-accumulation target's texels (red,
// green, blue a word's bytes) and, in `opaque`, the opaque one's.
class TranslucentLight : public LightGolden {
protected:
    std::vector<uint32_t> lightOf(uLight& light, const float mask[4], int32_t transMode,
                                  std::vector<uint32_t>* opaque) {
        auto* scene =
            new nDraw::Scene(kW, kH, 0, 0,
                             nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth |
                                 nDraw::Scene::kFlagTranslucent | nDraw::Scene::kFlagLightMask,
                             0.0f, 0, 1, 3, transMode);
        step(light);
        nDraw::Texture* normals = scene->getPassTarget(8, 0);
        nDraw::Texture* depths = scene->getPassTarget(8, 1);
        EXPECT_NE(normals, nullptr);
        EXPECT_NE(depths, nullptr);
        EXPECT_NE(scene->getPassResult(6), nullptr);
        if (!normals || !depths) {
            scene->release();
            return {};
        }
        mEngine.frame([&](cDraw& d) {
            d.beginScene(scene, 1, "Translucent");
            // The opaque pass's surfaces too: the same meshes.
            d.setScenePass(3, true);
            setCamera(d);
            const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            d.clear(31, far, 1.0f, 0);
            drawMeshes(d, mMeshes, kDepthPass);
            d.setScenePass(4, true);
            clear(d, 15, 0.0f);
            drawMeshes(d, mMeshes, kGBufferPass);
            // The translucent G-buffer, one target at a time, over pass 8's depth.
            d.setScenePass(8, true);
            setCamera(d);
            nDraw::DepthStencilView* depth = scene->getDepthSurface(8);
            d.setRenderTarget(depths->getRenderTargetView(0), depth, 0);
            d.clear(31, far, 1.0f, 0);
            drawMeshes(d, mMeshes, kDepthPass);
            d.setRenderTarget(normals->getRenderTargetView(0), depth, 0);
            clear(d, 31, 0.0f);
            drawMeshes(d, mMeshes, kGBufferPass);
            d.setScenePass(6, true);
            d.clear(15, mask, 1.0f, 0);
            d.setScenePass(9, true);
            clear(d, 15, 0.0f);
            d.setScenePass(7, true);
            clear(d, 15, 0.0f);
            light.draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        std::vector<uint32_t> out = texels(scene->getPassResult(9));
        if (opaque) *opaque = texels(scene->getPassResult(7));
        scene->release();
        return out;
    }
    static std::vector<uint32_t> texels(nDraw::Texture* t) {
        std::vector<uint32_t> out;
        EXPECT_NE(t, nullptr);
        if (!t) return out;
        out.resize(size_t(t->getWidth()) * t->getHeight());
        nDraw::MappedSubresource m = t->map(0, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return out;
        for (uint32_t y = 0; y < t->getHeight(); ++y)
            std::memcpy(&out[size_t(y) * t->getWidth()],
                        static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                        size_t(t->getWidth()) * 4);
        t->unmap(0);
        return out;
    }
    static int channel(uint32_t word, int k) { return int((word >> (16 - 8 * k)) & 0xff); }
};

// The translucent pass lights the translucent G-buffer's surfaces as the opaque pass lights its
// own (the same surfaces here: the same light, whichever of the scene's translucent modes), and
// through the light mask by the groups the light's weights choose: a group-0 light under a mask
// whose red is 0.6 keeps 0.4 of its light, a group-1 light under it all of it, one of both
// groups under red 0.6 and green 0.5 a fifth; the opaque pass reads the same mask alike.
TEST_F(TranslucentLight, ThePassLightsItsSurfacesThroughTheMask) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    struct Case {
        const char* name;
        float weight0, weight1;
        float mask[4];
        double factor;
    };
    const Case cases[] = {
        {"no weight: the plain light", 0.0f, 0.0f, {0.6f, 0.5f, 0.0f, 0.0f}, 1.0},
        {"group 0 under red", 1.0f, 0.0f, {0.6f, 0.0f, 0.0f, 0.0f}, 0.4},
        {"group 1 under red alone", 0.0f, 1.0f, {0.6f, 0.0f, 0.0f, 0.0f}, 1.0},
        {"group 1 under green", 0.0f, 1.0f, {0.0f, 0.5f, 0.0f, 0.0f}, 0.5},
        {"both groups", 1.0f, 1.0f, {0.6f, 0.5f, 0.0f, 0.0f}, 0.2},
    };
    const float empty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t mode : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "translucent mode " << mode);
        uPointLight reference;
        placePoint(reference);
        reference.mColor = {0.9f, 0.8f, 0.6f, 0.0f};
        reference.mShadowWeight0 = reference.mShadowWeight1 = 0.0f;
        std::vector<uint32_t> opaqueReference;
        const std::vector<uint32_t> plain = lightOf(reference, empty, mode, &opaqueReference);
        ASSERT_FALSE(plain.empty());
        // The translucent target at its size (full in mode 2, half otherwise) is lit.
        uint32_t lit = 0;
        for (uint32_t w : plain) lit += channel(w, 0) > 40;
        EXPECT_GT(lit, plain.size() / 8);
        if (mode == 2) {
            // The same surfaces as the opaque pass: the same light, texel for texel.
            ASSERT_EQ(plain.size(), opaqueReference.size());
            size_t differing = 0;
            for (size_t i = 0; i < plain.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    differing +=
                        std::abs(channel(plain[i], k) - channel(opaqueReference[i], k)) > 1;
            EXPECT_EQ(differing, 0u);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            uPointLight light;
            placePoint(light);
            light.mColor = reference.mColor;
            light.mShadowWeight0 = c.weight0;
            light.mShadowWeight1 = c.weight1;
            std::vector<uint32_t> opaque;
            const std::vector<uint32_t> masked = lightOf(light, c.mask, mode, &opaque);
            ASSERT_EQ(masked.size(), plain.size());
            size_t off = 0, checked = 0;
            for (size_t i = 0; i < plain.size(); ++i)
                for (int k = 0; k < 3; ++k) {
                    const int p = channel(plain[i], k);
                    if (p < 40) continue;
                    ++checked;
                    // Within the rounding of the 8-bit targets.
                    off += std::abs(double(channel(masked[i], k)) - p * c.factor) > 1.5;
                }
            EXPECT_GT(checked, 0u);
            EXPECT_EQ(off, 0u);
            if (mode == 2) {
                size_t opaqueOff = 0;
                for (size_t i = 0; i < opaque.size(); ++i)
                    for (int k = 0; k < 3; ++k) {
                        const int p = channel(opaqueReference[i], k);
                        if (p >= 40)
                            opaqueOff +=
                                std::abs(double(channel(opaque[i], k)) - p * c.factor) > 1.5;
                    }
                EXPECT_EQ(opaqueOff, 0u);
            }
        }
    }
}

// The translucent pass draws a volume's far faces depth tested against the translucent surfaces:
// whether the camera is outside the volume, inside it, or the volume reaches past the far
// plane, it lights the translucent G-buffer's surfaces (the opaque pass's own here) as the
// opaque pass lights them, texel for texel.
TEST_F(TranslucentLight, LightsItsSurfacesAsTheOpaquePassFromInsideAndPastTheFarPlane) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    const float empty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const struct {
        const char* name;
        float end;
    } cases[] = {{"outside", 480.0f}, {"camera inside", 2400.0f}, {"past the far plane", 3900.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uPointLight light;
        placePoint(light);
        light.mEnd = c.end;
        light.mStart = c.end * 0.125f;
        light.mColor = {0.9f, 0.8f, 0.6f, 0.0f};
        std::vector<uint32_t> opaque;
        const std::vector<uint32_t> translucent = lightOf(light, empty, 2, &opaque);
        ASSERT_FALSE(translucent.empty());
        ASSERT_EQ(translucent.size(), opaque.size());
        size_t lit = 0, differing = 0;
        for (size_t i = 0; i < translucent.size(); ++i) {
            lit += channel(opaque[i], 0) > 40;
            for (int k = 0; k < 3; ++k) differing += std::abs(channel(translucent[i], k) - channel(opaque[i], k)) > 1;
        }
        EXPECT_GT(lit, opaque.size() / 16);
        EXPECT_EQ(differing, 0u);
    }
}

// The scene's start leaves the translucent G-buffer without surfaces whatever a texture slot
// still holds (here the opaque G-buffer, all of whose surfaces are covered): the translucent
// light then lands on the one translucent ball drawn into the pass and nowhere else, exactly
// as after clearing the pass's targets by hand.
TEST_F(TranslucentLight, TheSceneStartLeavesOnlyTheTranslucentSurfacesLit) {
    mEngine.render().mDeferredLightingHybridLighting = 0;
    const std::vector<Mesh> ball = {mMeshes[3]};
    for (int32_t mode : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "translucent mode " << mode);
        uPointLight light;
        placePoint(light);
        light.mColor = {0.9f, 0.8f, 0.6f, 0.0f};
        light.mShadowWeight0 = light.mShadowWeight1 = 0.0f;
        struct Result {
            std::vector<uint32_t> light, coverage, opaqueLight;
        };
        auto run = [&](bool clearByHand) {
            Result r;
            auto* scene =
                new nDraw::Scene(kW, kH, 0, 0,
                                 nDraw::Scene::kFlagDeferred | nDraw::Scene::kFlagReadableDepth |
                                     nDraw::Scene::kFlagTranslucent | nDraw::Scene::kFlagLightMask,
                                 0.0f, 0, 1, 3, mode);
            nDraw::Texture* normals = scene->getPassTarget(8, 0);
            nDraw::Texture* depths = scene->getPassTarget(8, 1);
            EXPECT_NE(normals, nullptr);
            EXPECT_NE(depths, nullptr);
            if (!normals || !depths) {
                scene->release();
                return r;
            }
            step(light);
            mEngine.frame([&](cDraw& d) {
                d.setTextureSlot(790, scene->getPassResult(4));
                d.beginScene(scene, 1, "Translucent");
                d.setScenePass(3, true);
                setCamera(d);
                const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                d.clear(31, far, 1.0f, 0);
                drawMeshes(d, mMeshes, kDepthPass);
                d.setScenePass(4, true);
                clear(d, 15, 0.0f);
                drawMeshes(d, mMeshes, kGBufferPass);
                // After the scene's own start of the pass, as the replayed translucent draws are.
                d.setScenePass(8, true);
                d.setScenePassWord(8, 1);
                setCamera(d);
                nDraw::DepthStencilView* depth = scene->getDepthSurface(8);
                // One target at a time, each over a cleared depth; by hand the target is cleared
                // with it.
                const uint32_t flags = clearByHand ? 31 : 16;
                d.setRenderTarget(depths->getRenderTargetView(0), depth, 0);
                d.clear(flags, far, 1.0f, 0);
                drawMeshes(d, ball, kDepthPass);
                d.setRenderTarget(normals->getRenderTargetView(0), depth, 0);
                clear(d, flags, 0.0f);
                drawMeshes(d, ball, kGBufferPass);
                d.setScenePassWord(8, 0);
                d.setScenePass(6, true);
                clear(d, 15, 0.0f);
                d.setScenePass(9, true);
                clear(d, 15, 0.0f);
                d.setScenePass(7, true);
                clear(d, 15, 0.0f);
                light.draw(&d);
                d.endScene();
            });
            EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
            r.light = texels(scene->getPassResult(9));
            r.coverage = texels(normals);
            r.opaqueLight = texels(scene->getPassResult(7));
            scene->release();
            return r;
        };
        const Result byHand = run(true);
        const Result started = run(false);
        ASSERT_FALSE(byHand.light.empty());
        ASSERT_EQ(started.light.size(), byHand.light.size());
        ASSERT_EQ(started.coverage.size(), byHand.light.size());
        // The ball is lit, the rest of the picture is not, though (full size, texel for pixel)
        // the opaque pass lights its surfaces there.
        const bool fullSize = started.opaqueLight.size() == byHand.light.size();
        EXPECT_EQ(fullSize, mode == 2);
        size_t ballLit = 0, elsewhereLit = 0, covered = 0, opaqueLitElsewhere = 0;
        for (size_t i = 0; i < byHand.light.size(); ++i) {
            const bool ballHere = (started.coverage[i] >> 24) != 0;
            covered += ballHere;
            const bool lit = channel(started.light[i], 0) > 40;
            ballLit += ballHere && lit;
            elsewhereLit += !ballHere && channel(started.light[i], 0) != 0;
            opaqueLitElsewhere += fullSize && !ballHere && channel(started.opaqueLight[i], 0) > 40;
        }
        EXPECT_GT(covered, 0u);
        EXPECT_LT(covered, byHand.light.size() / 4);
        EXPECT_GT(ballLit, covered / 2);
        EXPECT_EQ(elsewhereLit, 0u);
        if (fullSize) {
            EXPECT_GT(opaqueLitElsewhere, covered);
        }
        // Texel for texel the light of the targets cleared by hand.
        size_t differing = 0;
        for (size_t i = 0; i < byHand.light.size(); ++i)
            for (int k = 0; k < 3; ++k)
                differing += channel(started.light[i], k) != channel(byHand.light[i], k);
        EXPECT_EQ(differing, 0u);
    }
}

}  // namespace

namespace {

// A cube texture resource with its spherical-harmonic block: coefficient k of the 27 is k + 1.
class HarmonicCube : public rTexture {
public:
    HarmonicCube() {
        for (uint32_t k = 0; k < kExtraWords; ++k) {
            const float f = float(k + 1);
            std::memcpy(&mExtra[k], &f, sizeof(f));
        }
    }
};

// With the resource system running the light holds one counted reference to its cube texture
// and copies the texture's coefficients; the same texture again changes nothing, null keeps
// the coefficients and ends the contribution.
TEST_F(LightGolden, CubeMapTakesOneReferenceAndItsCoefficients) {
    auto* cube = new HarmonicCube;
    auto* other = new HarmonicCube;
    const int32_t base = cube->getRefCount();
    {
        uCubeMapLight light;
        light.mColor = {1.0f, 0.5f, 2.0f, 0.0f};
        light.setCubeMap(cube);
        EXPECT_EQ(cube->getRefCount(), base + 1);
        light.FactorR[0].x = 99.0f;
        light.setCubeMap(cube);
        EXPECT_EQ(cube->getRefCount(), base + 1);
        EXPECT_EQ(light.FactorR[0].x, 99.0f);
        light.setCubeMap(other);
        EXPECT_EQ(cube->getRefCount(), base);
        EXPECT_EQ(light.FactorR[0].x, 1.0f);
        EXPECT_EQ(light.FactorG[2].x, 18.0f);
        EXPECT_EQ(light.FactorB[2].x, 27.0f);
        LightSH sh{};
        const float sphere[4] = {0, 0, 0, 1};
        ASSERT_TRUE(light.addApproximateLighting(nullptr, sphere, &sh));
        EXPECT_EQ(sh.c[0], 1.0f);
        EXPECT_EQ(sh.c[12], 5.0f);  // green coefficient 0 (10) x 0.5
        EXPECT_EQ(sh.c[24 + 8], 54.0f);
        light.setCubeMap(nullptr);
        EXPECT_EQ(other->getRefCount(), base);
        EXPECT_EQ(light.FactorB[2].x, 27.0f);
        EXPECT_FALSE(light.addApproximateLighting(nullptr, sphere, &sh));
        light.setCubeMap(other);
    }
    EXPECT_EQ(other->getRefCount(), base);
    cube->release();
    other->release();
}

// A light gives back the reference it took on its projected texture when it is destroyed.
TEST_F(LightGolden, ALightReleasesItsProjectedTexture) {
    auto* texture = new rTexture;
    const int32_t base = texture->getRefCount();
    {
        uSpotLight spot;
        spot.setProjectionTexture(texture);
        EXPECT_EQ(texture->getRefCount(), base + 1);
    }
    EXPECT_EQ(texture->getRefCount(), base);
    texture->release();
}

// Fading out with the distance: a light at depth 900 with the fade distance 1000 is at half
// strength ((1000 - 900) / 200); beyond the distance it is culled. The light-depth constant
// holds the sphere's depth range.
TEST_F(LightGolden, DistanceFadeOfTheLightVolume) {
    sRender& render = mEngine.render();
    render.mDeferredLightingFadeOutLighting = 1;
    render.mDeferredLightingFadeOutLightinDistance = 1000.0f;
    uPointLight point;
    point.setAttr(point.getAttr() | uLight::kAttrFadeOut);
    point.mEnd = 100.0f;
    point.mPos = {0.0f, 0.0f, -900.0f, 0.0f};
    step(point);
    mEngine.frame([&](cDraw& d) {
        JxMatrix44 view, projection;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(projection, 10.0f, 5000.0f, 1.0f, 1.0f);
        d.setCamera(view, projection, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 100.0f);
        ASSERT_FALSE(point.getVolume()->cull(&d, &point));
        const float* depth = d.getConstantBlock(cLightVolume::kSlotLightDepth);
        ASSERT_NE(depth, nullptr);
        EXPECT_NEAR(depth[0], 0.5f, 1e-4f);
        EXPECT_NEAR(depth[1], 800.0f, 1e-2f);
        EXPECT_NEAR(depth[2], 1000.0f, 1e-2f);
        point.mPos.z = -1100.0f;
        step(point);
        EXPECT_TRUE(point.getVolume()->cull(&d, &point));
        // Without the attribute the light is neither faded nor culled.
        point.setAttr(point.getAttr() & ~uLight::kAttrFadeOut);
        EXPECT_FALSE(point.getVolume()->cull(&d, &point));
        EXPECT_EQ(d.getConstantBlock(cLightVolume::kSlotLightDepth)[0], 1.0f);
    });
}

}  // namespace

// The small scene's floor draws its top face before its bottom face: from eyes above the floor,
// at a grazing height, inside it and below it, forward and through the deferred depth pass, the
// picture is byte for byte the one of the floor in box()'s own order, and without the floor it
// is another (the floor is in view).
TEST_F(LightGolden, FloorTopFirstDrawsAsTheBoxesOrder) {
    const float grey[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    const Mesh boxOrder = box({0, -10, 0, 0}, {500, 10, 400, 0}, grey);
    const std::vector<Mesh> topFirst = smallScene();
    ASSERT_EQ(topFirst[0].vertices.size(), boxOrder.vertices.size());
    ASSERT_NE(std::memcmp(topFirst[0].vertices.data(), boxOrder.vertices.data(),
                          boxOrder.vertices.size() * sizeof(Vertex)),
              0);
    // The same triangles: the +y face's six vertices first, then the -y face's.
    EXPECT_EQ(std::memcmp(topFirst[0].vertices.data() + 12, boxOrder.vertices.data() + 18, 6 * sizeof(Vertex)), 0);
    EXPECT_EQ(std::memcmp(topFirst[0].vertices.data() + 18, boxOrder.vertices.data() + 12, 6 * sizeof(Vertex)), 0);
    struct Eye {
        const char* name;
        JxVector3 pos, target;
    };
    const Eye eyes[] = {
        {"above", {0.0f, 420.0f, -720.0f, 0.0f}, {0.0f, 40.0f, 0.0f, 0.0f}},
        {"above from the side", {650.0f, 300.0f, 380.0f, 0.0f}, {0.0f, 40.0f, 0.0f, 0.0f}},
        {"grazing", {-300.0f, 4.0f, -800.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"inside", {100.0f, -10.0f, -700.0f, 0.0f}, {0.0f, 30.0f, 0.0f, 0.0f}},
        {"below", {200.0f, -420.0f, -650.0f, 0.0f}, {0.0f, -10.0f, 0.0f, 0.0f}},
    };
    mEngine.render().mDeferredLightingHybridLighting = 0;
    uInfiniteLight sun;
    aimSun(sun);
    for (const Eye& e : eyes) {
        SCOPED_TRACE(e.name);
        mCamera.mCameraPos = e.pos;
        mCamera.mTargetPos = e.target;
        for (const bool deferredPath : {false, true}) {
            SCOPED_TRACE(deferredPath ? "deferred" : "forward");
            auto draw = [&](const std::vector<Mesh>& meshes) {
                mMeshes = meshes;
                return deferredPath ? deferred(sun) : forward(sun, false);
            };
            std::vector<Mesh> inBoxOrder = topFirst, withoutFloor = topFirst;
            inBoxOrder[0] = boxOrder;
            withoutFloor.erase(withoutFloor.begin());
            const auto a = draw(topFirst);
            const auto b = draw(inBoxOrder);
            const auto c = draw(withoutFloor);
            ASSERT_EQ(a.size(), size_t(kW) * kH);
            EXPECT_EQ(a, b);
            EXPECT_NE(a, c);
        }
    }
}
