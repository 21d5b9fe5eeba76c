// Shadow maps drawn through the generated shader data on the headless device: the caster pass
// fills an R32F map that the receivers read back at their own light depth, the receiver filters
// darken exactly the floor under a box, and the frame matches its golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/shadow/shadow_test_backend.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/unit_system.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/projection_texture.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

constexpr uint32_t kShadowW = 160, kShadowH = 120;
// The camera looks from (0, 500, 600) at the origin: the distance to its focus point.
const float kFocusDistance = std::sqrt(500.0f * 500.0f + 600.0f * 600.0f);

using ShadowTestBackend = shadow_test::UnitBackend;

// A floor with a box over it: the box casts, both receive.
class ShadowMeshes : public cUnit {
public:
    // part 0: the floor and the box; 1: the floor alone (static casters); 2: the box alone.
    explicit ShadowMeshes(uint32_t part = 0, uint32_t extraBits = 0) {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0 | extraBits;
        setDrawView(1);
        const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f}, red[4] = {0.9f, 0.3f, 0.2f, 1.0f};
        if (part != 2) meshes.push_back(lit_mesh::box({0, -10, 0, 0}, {300, 10, 300, 0}, grey));
        if (part != 1) meshes.push_back(lit_mesh::box({0, 60, 0, 0}, {40, 20, 40, 0}, red));
    }
    void draw(cDraw* context) override {
        cDraw& d = *context;

        const uint32_t kind = d.getPassKind();
        if (kind & uShadow::kCasterBit0) {
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kShadowCasterPass);
        } else if (kind & uShadow::kReceiverBit0) {
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kShadowReceiverPass);
        } else {
            d.setScenePass(11, false);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.15f, 0.15f, 0.18f, 0.0f});
            d.setSlotDefault(1284, 1284);
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kForwardPass);
        }
    }
    std::vector<lit_mesh::Mesh> meshes;
};

class ShadowGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(mW, mH, &error)) << error;
        sUnit::setDrawBackend(&mBackend);
        mUnits = std::make_unique<sUnit>();
        setLookAtRH(mView, {0, 500, 600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 5000.0f, 0.8f, float(mW) / float(mH));
    }
    void TearDown() override {
        mUnits.reset();
        sUnit::setDrawBackend(nullptr);
        mEngine.stop();
    }
    template <class T>
    T* add(T* unit) {
        EXPECT_TRUE(mUnits->addUnit(0, unit));
        return unit;
    }
    std::vector<gpu::Rgba8> frame() {
        mUnits->update();

        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.beginScene(scene, 1, "Shadows");
            d.setViewNumber(0);
            d.setScenePass(11, true);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(mW), int32_t(mH)}, kFocusDistance);
            const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            mUnits->drawUnits(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        std::vector<gpu::Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        return pixels;
    }
    // Level 0 of an R32F map.
    std::vector<float> readMap(nDraw::Texture* map) {
        std::vector<float> out(size_t(map->getWidth()) * map->getHeight());
        nDraw::MappedSubresource m = map->map(0, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return out;
        for (uint32_t y = 0; y < map->getHeight(); ++y)
            std::memcpy(&out[size_t(y) * map->getWidth()], static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                        map->getWidth() * 4);
        map->unmap(0);
        return out;
    }
    // World position of the screen pixel (x, y) on the plane y = h.
    JxVector3 onPlane(float px, float py, float h) const {
        const JxMatrix44 inv = inverse(multiply(mView, mProj));
        const float nx = (px + 0.5f) / mW * 2 - 1, ny = 1 - (py + 0.5f) / mH * 2;
        auto un = [&](float z) {
            float q[4];
            for (int c = 0; c < 4; ++c) q[c] = nx * inv.m[0][c] + ny * inv.m[1][c] + z * inv.m[2][c] + inv.m[3][c];
            return JxVector3{q[0] / q[3], q[1] / q[3], q[2] / q[3], 0};
        };
        const JxVector3 a = un(0), b = un(1);
        const float t = (h - a.y) / (b.y - a.y);
        return vecAdd(a, vecScale(vecSub(b, a), t));
    }
    // The screen pixel of a world point.
    void toScreen(const JxVector3& p, int* x, int* y) const {
        const JxMatrix44 vp = multiply(mView, mProj);
        float q[4];
        for (int c = 0; c < 4; ++c) q[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        *x = int((q[0] / q[3] * 0.5f + 0.5f) * mW);
        *y = int((0.5f - q[1] / q[3] * 0.5f) * mH);
    }

    // The frame's size: the goldens' unless a fixture asks for another.
    uint32_t mW = kShadowW, mH = kShadowH;
    datagen::test::DefaultDataEngine mEngine;
    ShadowTestBackend mBackend;
    std::unique_ptr<sUnit> mUnits;
    JxMatrix44 mView, mProj;
};

// The map coordinate and depth of a world point through a receiver matrix.
struct MapPoint {
    float u, v, z;
};
MapPoint throughMatrix(const JxMatrix44& t, const JxVector3& p) {
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = p.x * t.m[0][c] + p.y * t.m[1][c] + p.z * t.m[2][c] + t.m[3][c];
    return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
}

TEST_F(ShadowGolden, UniformReceiversReadBackTheirCastersDepth) {
    add(new ShadowMeshes);
    uUniformShadow* s = add(new uUniformShadow);
    s->mShadowViewSize = {400, 400, 0, 0};
    s->mShadowViewDistance = 2000;
    s->mBackforwardViewDistance = 1000;
    s->setMapSize(256);
    s->mPCFType = 0;
    frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    ASSERT_EQ(s->mpDepthMap->getFormat(), 14u);
    const std::vector<float> map = readMap(s->mpDepthMap);
    // The camera the draw used: eye, view direction and distance of the context's camera.
    const JxMatrix44 camera = inverse(mView);
    JxMatrix44 lv, lp;
    ASSERT_TRUE(s->computeLightCamera({camera.m[3][0], camera.m[3][1], camera.m[3][2], 0},
                                      {-camera.m[2][0], -camera.m[2][1], -camera.m[2][2], 0}, kFocusDistance, &lv, &lp));
    const JxMatrix44 t = shadowTextureMatrix(lv, lp);
    auto texelAt = [&](const MapPoint& m) {
        const int x = int(m.u * 256), y = int(m.v * 256);
        return map[size_t(y) * 256 + size_t(x)];
    };
    int lit = 0, shadowed = 0;
    for (float x = -280; x <= 280; x += 23)
        for (float z = -280; z <= 280; z += 29) {
            const JxVector3 floor = {x, 0, z, 0};
            const MapPoint m = throughMatrix(t, floor);
            ASSERT_TRUE(m.u > 0 && m.u < 1 && m.v > 0 && m.v < 1) << x << " " << z;
            const bool under = std::fabs(x) < 38 && std::fabs(z) < 38;
            const bool clear = std::fabs(x) > 42 || std::fabs(z) > 42;
            if (under) {
                // The box's top (y 80) is nearer the light than the floor.
                EXPECT_NEAR(texelAt(m), throughMatrix(t, {x, 80, z, 0}).z, 2e-5f) << x << " " << z;
                EXPECT_LT(texelAt(m) + 1e-3f, m.z);
                ++shadowed;
            } else if (clear) {
                // A floor point reads back its own depth.
                EXPECT_NEAR(texelAt(m), m.z, 2e-5f) << x << " " << z;
                ++lit;
            }
        }
    EXPECT_GT(lit, 100);
    EXPECT_GT(shadowed, 4);
}

TEST_F(ShadowGolden, ReceiverFiltersDarkenTheFloorUnderTheBox) {
    add(new ShadowMeshes);
    uUniformShadow* s = add(new uUniformShadow);
    s->mShadowViewSize = {400, 400, 0, 0};
    s->mShadowViewDistance = 2000;
    s->mBackforwardViewDistance = 1000;
    s->setMapSize(256);
    int ux, uy, ox, oy;
    toScreen({0, 0, 25, 0}, &ux, &uy);    // floor under the box, in front of it as the camera sees
    toScreen({200, 0, 150, 0}, &ox, &oy);  // open floor
    for (const uint32_t pcf : {0u, 1u, 2u, 3u}) {
        s->mPCFType = pcf;
        const std::vector<gpu::Rgba8> f = frame();
        const gpu::Rgba8 under = f[size_t(uy) * mW + ux], open = f[size_t(oy) * mW + ox];
        EXPECT_LT(int(under.r) + 60, int(open.r)) << "filter " << pcf;
        EXPECT_GT(int(open.r), 150) << "filter " << pcf;
        if (pcf == 1) gpu::test::expectMatchesGolden("shadow_uniform_pcf.png", f, mW, mH, 2);
    }
    // Standing by, the shadow draws nothing: the floor under the box and the open floor show
    // the ambient pass alone, alike.
    s->setStandBy(true);
    const std::vector<gpu::Rgba8> f = frame();
    EXPECT_NEAR(int(f[size_t(uy) * mW + ux].r), int(f[size_t(oy) * mW + ox].r), 3);
    EXPECT_LT(int(f[size_t(oy) * mW + ox].r), 120);
}

TEST_F(ShadowGolden, SpotShadowFromAboveTheBox) {
    add(new ShadowMeshes);
    uSpotShadow* s = add(new uSpotShadow);
    s->mLightPos = {-150, 400, 100, 0};
    s->mLightDir = vecNormalize({150, -400, -100, 0});
    s->mLightCone = 80;
    s->mLightSpread = 20;
    s->mShadowViewDistance = 1500;
    s->mPCFType = 1;
    const std::vector<gpu::Rgba8> f = frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    // The box's shadow falls away from the light: beyond the box along (150, -, -100).
    const JxVector3 towards = vecNormalize({150, 0, -100, 0});
    int sx, sy, lx, ly;
    toScreen(vecScale(towards, 75), &sx, &sy);
    toScreen(vecScale(towards, -110), &lx, &ly);
    EXPECT_LT(int(f[size_t(sy) * mW + sx].r) + 40, int(f[size_t(ly) * mW + lx].r));
    gpu::test::expectMatchesGolden("shadow_spot_pcf.png", f, mW, mH, 2);
    // The receiver coordinate of a lit floor point reads back its own depth.
    JxMatrix44 lv, lp;
    ASSERT_TRUE(s->computeLightCamera(&lv, &lp));
    const std::vector<float> map = readMap(s->mpDepthMap);
    // The point's depth lies within the depths of the texels round it (the perspective depth
    // changes across a texel).
    const MapPoint m = throughMatrix(shadowTextureMatrix(lv, lp), vecScale(towards, -110));
    float lo = 2, hi = -2;
    const int tx = int(m.u * 512 - 0.5f), ty = int(m.v * 512 - 0.5f);
    for (int y = ty; y <= ty + 1; ++y)
        for (int x = tx; x <= tx + 1; ++x) {
            lo = std::min(lo, map[size_t(y) * 512 + size_t(x)]);
            hi = std::max(hi, map[size_t(y) * 512 + size_t(x)]);
        }
    EXPECT_GE(m.z, lo - 1e-6f);
    EXPECT_LE(m.z, hi + 1e-6f);
    EXPECT_LT(hi - lo, 1e-3f);
}

// The projection texture drawn in its default scene pass (21) over the floor, the scene's depth
// texture holding the floor's depth (z / w of each pixel's floor point, read as the first
// channel): the grid slide's opaque arrow lands on the floor points the projector's matrix maps
// into it, and every pixel outside the projector's footprint keeps the colour of the frame drawn
// without the projector.
TEST_F(ShadowGolden, ProjectedGridLandsOnTheFloorAndLeavesThePixelsOutsideIt) {
    add(new ShadowMeshes(1));
    const JxMatrix44 viewProj = multiply(mView, mProj);
    std::vector<float> depth(size_t(mW) * mH, 1.0f);
    for (uint32_t y = 0; y < mH; ++y)
        for (uint32_t x = 0; x < mW; ++x) {
            const JxVector3 p = onPlane(float(x), float(y), 0.0f);
            if (std::fabs(p.x) > 300.0f || std::fabs(p.z) > 300.0f) continue;
            float q[4];
            for (int c = 0; c < 4; ++c)
                q[c] = p.x * viewProj.m[0][c] + p.y * viewProj.m[1][c] + p.z * viewProj.m[2][c] + viewProj.m[3][c];
            depth[size_t(y) * mW + x] = q[2] / q[3];
        }
    nDraw::Texture* floorDepth = nDraw::Texture::init2D(mW, mH, 1, 1, 14, nDraw::Buffer::kUsageManaged,
                                                        0, nullptr, depth.data());
    ASSERT_NE(floorDepth, nullptr);
    ASSERT_EQ(readMap(floorDepth)[size_t(60) * mW + 80], depth[size_t(60) * mW + 80]);
    nDraw::Scene* scene = mEngine.render().getPrimaryScene();
    ASSERT_NE(scene, nullptr);
    nDraw::Texture* sceneDepth = scene->mpDepthTexture;
    scene->mpDepthTexture = floorDepth;

    cResource* grid = sResource::getInstance()->getResource(&rTexture::DTI, "system\\texture\\ProjectorGrid_LIN",
                                                             sResource::kLoadNow);
    ASSERT_NE(grid, nullptr);
    // Straight down over the middle, 200 x 200, the arrow pointing away from the camera (-z).
    uProjectionTexture* projector = add(new uProjectionTexture);
    projector->setDrawView(1);
    projector->setTexture(grid);
    grid->release();
    projector->setCameraPos({0, 400, 0, 0});
    projector->setCameraDir({0, -1, 0, 0});
    projector->setUpVector({0, 0, -1, 0});
    projector->setWidth(200);
    projector->setHeight(200);
    projector->setNear(10);
    projector->setFar(800);
    projector->setFadeInEnd(20);
    projector->setFadeOutStart(780);
    projector->setUVWrap(0);
    const std::vector<gpu::Rgba8> projected = frame();
    projector->setTexture(nullptr);
    const std::vector<gpu::Rgba8> plain = frame();
    scene->mpDepthTexture = sceneDepth;
    floorDepth->release();

    // The slide's texel under each pixel's floor point, through the projector's matrix.
    const JxMatrix44 slide = projector->getViewProjMatrix();
    int outside = 0, arrow = 0;
    for (uint32_t y = 0; y < mH; ++y)
        for (uint32_t x = 0; x < mW; ++x) {
            const size_t i = size_t(y) * mW + x;
            const JxVector3 p = onPlane(float(x), float(y), 0.0f);
            const bool onFloor = std::fabs(p.x) < 290.0f && std::fabs(p.z) < 290.0f;
            const MapPoint m = throughMatrix(slide, p);
            const float s = m.u * 0.5f + 0.5f, t = 0.5f - m.v * 0.5f;
            const gpu::Rgba8 a = projected[i], b = plain[i];
            if (!onFloor || s < -0.03f || s > 1.03f || t < -0.03f || t > 1.03f) {
                // Outside the footprint (or off the floor, where the volume meets nothing).
                if (onFloor || depth[i] == 1.0f) {
                    ++outside;
                    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << ", " << y;
                }
                continue;
            }
            // Well inside the arrow (head: a triangle from texel row 24 to 72; shaft below it).
            const float tx = s * 256.0f - 128.0f, ty = t * 256.0f;
            const bool head = ty >= 30 && ty < 66 && std::fabs(tx) * 2 <= ty - 24 - 8;
            const bool shaft = ty >= 76 && ty < 116 && std::fabs(tx) < 6;
            if (!head && !shaft) continue;
            ++arrow;
            // The arrow's yellow over the grey floor (not the red of the middle line below it).
            EXPECT_GT(int(a.r), int(b.r) + 100) << x << ", " << y;
            EXPECT_GT(int(a.g), int(b.g) + 80) << x << ", " << y;
            EXPECT_GT(int(a.r), int(a.b) + 100) << x << ", " << y;
        }
    EXPECT_GT(outside, 4000);
    EXPECT_GE(arrow, 10);
    gpu::test::expectMatchesGolden("shadow_projection_grid.png", projected, mW, mH, 2);
}

// The spot kind's map cache: the static floor drawn once into the cache, copied into the live
// map every frame, the box drawn over it: the live map equals the map drawn without a cache,
// byte for byte, on the frame the cache is drawn and on the frames after.
TEST_F(ShadowGolden, CachePlusCopyPlusDynamicCastersEqualsTheUncachedMap) {
    // The static box over a dynamic floor: the floor, drawn after the copy, must stay behind the
    // cached box (the cache's depth comes along with its map).
    add(new ShadowMeshes(2, uShadow::kStaticCasterBit));
    add(new ShadowMeshes(1));
    auto spot = [](uSpotShadow* s) {
        s->mLightPos = {-150, 400, 100, 0};
        s->mLightDir = vecNormalize({150, -400, -100, 0});
        s->mLightCone = 80;
        s->mShadowViewDistance = 1500;
    };
    uSpotShadow* cached = add(new uSpotShadow);
    spot(cached);
    cached->setMapCacheEnable(true);
    uSpotShadow* plain = add(new uSpotShadow);
    spot(plain);
    for (int f = 0; f < 3; ++f) {
        frame();
        mUnits->moveLateAll();
        ASSERT_NE(cached->getCacheMap(), nullptr);
        const std::vector<float> a = readMap(cached->mpDepthMap), b = readMap(plain->mpDepthMap);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "frame " << f;
        // The floor and the box both are in the map: depths of two kinds.
        EXPECT_NE(*std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()));
    }
    EXPECT_TRUE(cached->isCacheValidFlag());
}

// A static caster that counts the caster passes it is drawn in.
class CountedStaticCaster : public cUnit {
public:
    CountedStaticCaster() {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kStaticCasterBit;
        setDrawView(1);
    }
    void draw(cDraw* context) override {
        if (context->getPassKind() & uShadow::kCasterBit0) ++casts;
    }
    int casts = 0;
};

// With the cache, static casters are drawn only while the cache is drawn: once it is valid the
// live pass draws the other casters over the copy, and the static ones no more.
TEST_F(ShadowGolden, StaticCastersAreDrawnOnlyIntoTheCache) {
    add(new ShadowMeshes(1));
    CountedStaticCaster* counter = add(new CountedStaticCaster);
    uSpotShadow* cached = add(new uSpotShadow);
    cached->mLightPos = {-150, 400, 100, 0};
    cached->mLightDir = vecNormalize({150, -400, -100, 0});
    cached->mLightCone = 80;
    cached->mShadowViewDistance = 1500;
    cached->setMapCacheEnable(true);
    for (int f = 0; f < 6 && !cached->isCacheValidFlag(); ++f) {
        frame();
        mUnits->moveLateAll();
    }
    ASSERT_TRUE(cached->isCacheValidFlag());
    const int drawn = counter->casts;
    EXPECT_GT(drawn, 0);
    for (int f = 0; f < 3; ++f) {
        frame();
        mUnits->moveLateAll();
        EXPECT_EQ(counter->casts, drawn) << "frame " << f;
    }
}

// A spot VSM map's mip chain: each level the filtered level above (the two moments averaged over
// 2 x 2 texels), down to 8 texels.
TEST_F(ShadowGolden, VsmMapMipsAverageTheLevelAbove) {
    add(new ShadowMeshes);
    uSpotShadow* s = add(new uSpotShadow);
    s->mLightPos = {-150, 400, 100, 0};
    s->mLightDir = vecNormalize({150, -400, -100, 0});
    s->mLightCone = 80;
    s->mShadowViewDistance = 1500;
    s->setShadowMapType(1);
    s->setMapSize(64);
    frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    ASSERT_EQ(s->mpDepthMap->getLevelCount(), 4u);
    auto level = [&](uint32_t i, uint32_t side) {
        std::vector<uint16_t> out(size_t(side) * side * 2);
        nDraw::MappedSubresource m = s->mpDepthMap->map(i, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return out;
        for (uint32_t y = 0; y < side; ++y)
            std::memcpy(&out[size_t(y) * side * 2], static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch, side * 4);
        s->mpDepthMap->unmap(i);
        return out;
    };
    for (uint32_t i = 1; i < 4; ++i) {
        const uint32_t side = 64 >> i;
        const std::vector<uint16_t> above = level(i - 1, side * 2), here = level(i, side);
        int varied = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (uint32_t k = 0; k < 2; ++k) {
                    double sum = 0;
                    for (uint32_t j = 0; j < 4; ++j)
                        sum += above[(size_t(2 * y + (j >> 1)) * side * 2 + 2 * x + (j & 1)) * 2 + k];
                    EXPECT_NEAR(double(here[(size_t(y) * side + x) * 2 + k]), sum / 4, 2.0) << i << " " << x << " " << y;
                    varied += here[(size_t(y) * side + x) * 2 + k] != 65535;
                }
        EXPECT_GT(varied, 0) << i;
    }
}

// The VSM blur: the map of a five-tap Gaussian mode equals the unblurred map (a mode without
// taps) blurred along u then v with those weights, the taps clamped to the map.
TEST_F(ShadowGolden, VsmBlurIsTheSeparableGaussianOfTheRawMap) {
    add(new ShadowMeshes);
    uSpotShadow* s = add(new uSpotShadow);
    s->mLightPos = {-150, 400, 100, 0};
    s->mLightDir = vecNormalize({150, -400, -100, 0});
    s->mLightCone = 80;
    s->mShadowViewDistance = 1500;
    s->setShadowMapType(1);
    s->setMapSize(64);
    auto moments = [&]() {
        std::vector<float> out(64 * 64);
        nDraw::MappedSubresource m = s->mpDepthMap->map(0, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return out;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                uint16_t g[2];
                std::memcpy(g, static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch + x * 4, 4);
                out[y * 64 + x] = float(g[0]);
            }
        s->mpDepthMap->unmap(0);
        return out;
    };
    s->setVSMBlurType(7);  // no taps: not blurred
    frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    const std::vector<float> raw = moments();
    s->setVSMBlurType(0);
    frame();
    const std::vector<float> blurred = moments();
    const float* w = s->getBlurWeights();
    auto at = [](const std::vector<float>& m, int x, int y) {
        return m[size_t(std::clamp(y, 0, 63)) * 64 + size_t(std::clamp(x, 0, 63))];
    };
    std::vector<float> h(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float sum = 0;
            for (int k = 0; k < 5; ++k) sum += w[k] * at(raw, x + k - 2, y);
            h[size_t(y) * 64 + size_t(x)] = std::round(sum);
        }
    int differing = 0, changed = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float sum = 0;
            for (int k = 0; k < 5; ++k) sum += w[k] * at(h, x, y + k - 2);
            differing += std::fabs(sum - blurred[size_t(y) * 64 + size_t(x)]) > 4.0f;
            changed += raw[size_t(y) * 64 + size_t(x)] != blurred[size_t(y) * 64 + size_t(x)];
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(changed, 50);
}

// The point kind's atlas cache: the static box drawn once into the cache atlas, copied every
// frame, the dynamic floor drawn over it: the live atlas's faces equal the uncached ones byte for
// byte, and their margins agree.
TEST_F(ShadowGolden, PointCachePlusCopyPlusDynamicCastersEqualsTheUncachedAtlas) {
    add(new ShadowMeshes(2, uShadow::kStaticCasterBit));
    add(new ShadowMeshes(1));
    auto lamp = [](uPointShadow* s) {
        s->mLightPos = {60, 260, 40, 0};
        s->mShadowViewDistance = 1200;
        s->setShadowMapType(0);
        s->setMapSize(128);
    };
    uPointShadow* cached = add(new uPointShadow);
    lamp(cached);
    cached->setMapCacheEnable(true);
    uPointShadow* plain = add(new uPointShadow);
    lamp(plain);
    for (int f = 0; f < 3; ++f) {
        frame();
        mUnits->moveLateAll();
        ASSERT_NE(cached->getCacheMap(), nullptr);
        const std::vector<float> a = readMap(cached->mpDepthMap), b = readMap(plain->mpDepthMap);
        ASSERT_EQ(a.size(), b.size());
        // The faces byte for byte; the margins, filtered from the faces, within the float error of
        // their sampling positions.
        int faceDiffers = 0, marginDiffers = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int x = int(i % 384) % 128, y = int(i / 384) % 128;
            const bool face = x >= 8 && x < 120 && y >= 8 && y < 120;
            if (face) faceDiffers += a[i] != b[i];
            else marginDiffers += std::fabs(a[i] - b[i]) > 1e-4f;
        }
        EXPECT_EQ(faceDiffers, 0) << "frame " << f;
        EXPECT_EQ(marginDiffers, 0) << "frame " << f;
        EXPECT_NE(*std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()));
    }
    EXPECT_TRUE(cached->isCacheValidFlag());
}

// Maps of several splits cleared whole once before the first split leave the bytes the splits'
// own clears leave, and so does a cache atlas cleared whole to zeros before its faces: the maps
// and the frame byte for byte, with the one clear and without, for the stable kind's two and
// three cascades, the light-space kind's cascades and the point kind's cached atlas (depth, VSM).
TEST_F(ShadowGolden, WholeMapClearedOnceEqualsTheSplitsClearedOneByOne) {
    struct Case {
        const char* name;
        uint32_t kind;  // 0 stable, 1 light-space, 2 point
        uint32_t splits, mapType;
        bool cache;
    };
    const Case cases[] = {{"stable 3", 0, 3, 0, false},
                          {"stable 2", 0, 2, 0, false},
                          {"light-space", 1, 3, 0, false},
                          {"point depth cached", 2, 6, 0, true},
                          {"point vsm cached", 2, 6, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> maps[2];
        std::vector<gpu::Rgba8> frames[2];
        for (const bool once : {false, true}) {
            // A fresh scene each time, so that a cache atlas is drawn under the setting.
            mUnits = std::make_unique<sUnit>();
            add(new ShadowMeshes(2, uShadow::kStaticCasterBit));
            add(new ShadowMeshes(1, uShadow::kStaticCasterBit));
            uShadow* shadow = nullptr;
            if (c.kind == 0) {
                uStableShadow* s = add(new uStableShadow);
                s->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
                s->mShadowViewDistance = 1600;
                s->mBackforwardViewDistance = 1000;
                s->setMapSize(128);
                s->setCascadeMode(c.splits);
                s->mPCFType = 1;
                shadow = s;
            } else if (c.kind == 1) {
                uLightSpaceShadow* s = add(new uLightSpaceShadow);
                s->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
                s->mShadowViewDistance = 1600;
                s->mBackforwardViewDistance = 1000;
                s->setMapSize(128);
                s->setCascadeEnable(true);
                s->mPCFType = 1;
                shadow = s;
            } else {
                uPointShadow* s = add(new uPointShadow);
                s->mLightPos = {60, 260, 40, 0};
                s->mShadowViewDistance = 1200;
                s->setShadowMapType(c.mapType);
                s->setMapSize(128);
                s->setMapCacheEnable(c.cache);
                shadow = s;
            }
            shadow->mShadowDepthBias = 0.0005f;
            shadow->mShadowSlopeScaledDepthBias = 2.0f;
            const bool before = uShadow::setClearWholeMapOnce(once);
            for (int f = 0; f < 3; ++f) {
                frames[once] = frame();
                mUnits->moveLateAll();
            }
            uShadow::setClearWholeMapOnce(before);
            ASSERT_NE(shadow->mpDepthMap, nullptr);
            if (c.cache) {
                EXPECT_TRUE(shadow->isCacheValidFlag());
            }
            maps[once] = readMap(shadow->mpDepthMap);
        }
        ASSERT_EQ(maps[0].size(), maps[1].size());
        EXPECT_EQ(std::memcmp(maps[0].data(), maps[1].data(), maps[0].size() * sizeof(float)), 0);
        // The casters reached the map: depths (or moments) of more than one value.
        EXPECT_NE(*std::min_element(maps[1].begin(), maps[1].end()), *std::max_element(maps[1].begin(), maps[1].end()));
        ASSERT_EQ(frames[0].size(), frames[1].size());
        EXPECT_EQ(std::memcmp(frames[0].data(), frames[1].data(), frames[0].size() * sizeof(gpu::Rgba8)), 0);
    }
}

// Whether the ray from p along d (double precision) meets the box [lo, hi] at a positive distance.
bool rayHitsBox(const double p[3], const double d[3], const double lo[3], const double hi[3]) {
    double t0 = 1e-6, t1 = 1e30;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-15) {
            if (p[k] < lo[k] || p[k] > hi[k]) return false;
            continue;
        }
        double a = (lo[k] - p[k]) / d[k], b = (hi[k] - p[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    return true;
}

// The ray-cast oracle: every visible floor pixel is shadowed exactly when a double-precision ray
// from its floor point toward the light meets the box; 99% agree, and every pixel that does not
// lies within `edge` world units (two map texels) of the shadow's edge.
class ShadowOracle : public ShadowGolden {
protected:
    // With `spotAxis`, only the floor inside the cone of cosine `cosLimit` about it (from the
    // light's position) counts: outside it the spot lights nothing.
    void expectFloorAgreesWithRays(const std::vector<gpu::Rgba8>& f, const JxVector3& lightDir, double edge,
                                   const JxVector3* lightPos = nullptr, const JxVector3* spotAxis = nullptr,
                                   double cosLimit = 1.0) {
        const double boxLo[3] = {-40, 40, -40}, boxHi[3] = {40, 80, 40};
        const JxMatrix44 camera = inverse(mView);
        const double eye[3] = {camera.m[3][0], camera.m[3][1], camera.m[3][2]};
        // Toward a direction, or toward a position.
        auto shadowed = [&](double x, double z) {
            const double p[3] = {x, 0, z};
            double light[3] = {lightDir.x, lightDir.y, lightDir.z};
            if (lightPos) {
                light[0] = lightPos->x - x;
                light[1] = lightPos->y;
                light[2] = lightPos->z - z;
            }
            return rayHitsBox(p, light, boxLo, boxHi);
        };
        int floorPixels = 0, agree = 0, farMismatches = 0;
        for (uint32_t py = 0; py < mH; ++py)
            for (uint32_t px = 0; px < mW; ++px) {
                const JxVector3 q = onPlane(float(px), float(py), 0.0f);
                if (!(std::fabs(q.x) < 290 && std::fabs(q.z) < 290)) continue;  // off the floor's top
                if (spotAxis && lightPos) {
                    const double v[3] = {q.x - lightPos->x, -lightPos->y, q.z - lightPos->z};
                    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    const double c = (v[0] * spotAxis->x + v[1] * spotAxis->y + v[2] * spotAxis->z) / len;
                    if (c < cosLimit) continue;
                }
                // Hidden behind the box from the camera, or on its outline (within a pixel): not
                // floor.
                const double dir[3] = {q.x - eye[0], q.y - eye[1], q.z - eye[2]};
                const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                const double unit[3] = {dir[0] / len, dir[1] / len, dir[2] / len};
                const double outlineLo[3] = {boxLo[0] - 3, boxLo[1] - 3, boxLo[2] - 3};
                const double outlineHi[3] = {boxHi[0] + 3, boxHi[1] + 3, boxHi[2] + 3};
                if (rayHitsBox(eye, unit, outlineLo, outlineHi)) continue;
                ++floorPixels;
                const bool dark = f[size_t(py) * mW + px].r < 125;
                const bool expect = shadowed(q.x, q.z);
                if (dark == expect) {
                    ++agree;
                    continue;
                }
                bool nearEdge = false;
                for (int k = 0; k < 16 && !nearEdge; ++k) {
                    const double a = k * 3.14159265358979 / 8;
                    nearEdge = shadowed(q.x + edge * std::cos(a), q.z + edge * std::sin(a)) != expect;
                }
                farMismatches += !nearEdge;
            }
        ASSERT_GT(floorPixels, int(mW * mH / 8));
        EXPECT_GE(double(agree), 0.99 * floorPixels) << agree << " of " << floorPixels;
        EXPECT_EQ(farMismatches, 0);
    }
};

TEST_F(ShadowOracle, FloorShadowsAgreeWithRaysToTheLight) {
    add(new ShadowMeshes);
    uUniformShadow* s = add(new uUniformShadow);
    s->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
    s->mShadowViewSize = {400, 400, 0, 0};
    s->mShadowViewDistance = 2000;
    s->mBackforwardViewDistance = 1000;
    s->setMapSize(256);
    s->mPCFType = 0;
    s->mShadowDepthBias = 0.0002f;
    s->mShadowSlopeScaledDepthBias = 1.0f;
    expectFloorAgreesWithRays(frame(), s->mLightDir, 2 * 800.0 / 256.0);
}

// The stable kind's three cascades over the view: the floor's shadow agrees with the rays
// across all of them (the coarsest split's texels bound the edge), and the frame matches its
// golden.
TEST_F(ShadowOracle, StableCascadesAgreeWithRaysToTheLight) {
    add(new ShadowMeshes);
    uStableShadow* s = add(new uStableShadow);
    s->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
    s->mShadowViewDistance = 1600;
    s->mBackforwardViewDistance = 1000;
    s->setMapSize(256);
    s->mPCFType = 0;
    s->mShadowDepthBias = 0.0005f;
    s->mShadowSlopeScaledDepthBias = 2.0f;
    const std::vector<gpu::Rgba8> f = frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    EXPECT_EQ(s->mpDepthMap->getHeight(), 768u);
    JxMatrix44 lv, lp;
    s->computeSplitCamera(&lv, &lp, nullptr, mView, mProj, 10.0f, 2, 3);
    expectFloorAgreesWithRays(f, s->mLightDir, 2 * 2.0 / (lp.m[0][0] * 256.0));
    s->mPCFType = 1;
    gpu::test::expectMatchesGolden("shadow_stable_cascades.png", frame(), mW, mH, 2);
}

// The light-space kind, warped map and cascades: the floor's shadow agrees with the rays.
TEST_F(ShadowOracle, LightSpaceMapsAgreeWithRaysToTheLight) {
    add(new ShadowMeshes);
    uLightSpaceShadow* s = add(new uLightSpaceShadow);
    s->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
    s->mShadowViewDistance = 1600;
    s->mBackforwardViewDistance = 1000;
    s->setMapSize(256);
    s->mPCFType = 0;
    s->mShadowDepthBias = 0.0005f;
    s->mShadowSlopeScaledDepthBias = 2.0f;
    for (const bool cascades : {false, true}) {
        s->setCascadeEnable(cascades);
        expectFloorAgreesWithRays(frame(), s->mLightDir, 8.0);
    }
    s->mPCFType = 1;
    gpu::test::expectMatchesGolden("shadow_light_space_cascades.png", frame(), mW, mH, 2);
}

// The point kind's cube atlas: faces drawn inside their cells, margins filled from the
// neighbours, receivers reading the face the light's direction leaves through. The floor's
// shadow agrees with rays to the light's position, a receiver coordinate reads back its
// caster's depth, and the frame matches its golden.
TEST_F(ShadowOracle, PointShadowAgreesWithRaysToTheLight) {
    add(new ShadowMeshes);
    uPointShadow* s = add(new uPointShadow);
    s->mLightPos = {60, 260, 40, 0};
    s->mShadowViewDistance = 1200;
    s->setShadowMapType(0);
    s->setMapSize(256);
    s->mPCFType = 0;
    s->mShadowDepthBias = 0.00005f;
    s->mShadowSlopeScaledDepthBias = 2.0f;
    const std::vector<gpu::Rgba8> f = frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    EXPECT_EQ(s->mpDepthMap->getWidth(), 768u);
    EXPECT_EQ(s->mpDepthMap->getHeight(), 512u);
    // Texels grow with the distance from the light: 2 r tan 45 / 240 at the floor's far corner.
    expectFloorAgreesWithRays(f, {0, 1, 0, 0}, 2.0 * 2.0 * 420.0 / 240.0, &s->mLightPos);
    // A floor point straight below the light reads back its own depth in face 3 (-Y).
    const std::vector<float> map = readMap(s->mpDepthMap);
    JxMatrix44 view, projection;
    ASSERT_TRUE(s->computeFaceCamera(3, &view, &projection));
    const JxVector3 below = {s->mLightPos.x + 150, 0, s->mLightPos.z - 120, 0};
    const MapPoint m = throughMatrix(multiply(view, projection), below);
    const JxRect vp = s->getFaceViewport(3);
    const float px = float(vp.left) + (m.u * 0.5f + 0.5f) * float(vp.right - vp.left);
    const float py = float(vp.top) + (0.5f - m.v * 0.5f) * float(vp.bottom - vp.top);
    const float texel = map[size_t(py) * 768 + size_t(px)];
    EXPECT_NEAR(texel, m.z, 2e-4f);
    // The margins hold the neighbouring faces' strips: face 0's left margin is face 4's right-most
    // drawn strip (within the float error of the sampling position).
    const int c = 256;
    int checked = 0, equal = 0;
    for (int y = 8; y < c - 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ++checked;
            equal += std::fabs(map[size_t(y) * 768 + size_t(x)] - map[size_t(c + y) * 768 + size_t(2 * c - 16 + x)]) < 1e-3f;
        }
    EXPECT_GE(equal, checked * 99 / 100) << equal << " of " << checked;
    // Face 1's bottom margin: texel (c + 8 + i, c - 8 + j) from face 3's texel (8 + j, 2c - 9 - i),
    // its strip turned: the floor below the light (nearer than the cleared 1).
    checked = equal = 0;
    int floorTexels = 0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < c - 16; ++i) {
            const float source = map[size_t(2 * c - 9 - i) * 768 + size_t(8 + j)];
            ++checked;
            floorTexels += source < 1.0f;
            equal += std::fabs(map[size_t(c - 8 + j) * 768 + size_t(c + 8 + i)] - source) < 1e-3f;
        }
    EXPECT_GT(floorTexels, checked / 2);
    EXPECT_GE(equal, checked * 99 / 100) << equal << " of " << checked;
    s->mPCFType = 1;
    gpu::test::expectMatchesGolden("shadow_point_pcf.png", frame(), mW, mH, 2);
}

// The oracle at 320 x 240 for every kind, its map of depths and of VSM moments: the floor's
// shadow agrees with the rays to the light in 99% of the floor's pixels, the rest within two
// map texels of the shadow's edge.
struct OracleCase {
    const char* name;
    uint32_t kind;  // 0 uniform, 1 stable, 2 light-space, 3 spot, 4 point
    uint32_t mapType;
    uint32_t vsmBlurType = 0;
    float dispersion = 1.0f;
};

class ShadowOracleKinds : public ShadowOracle, public ::testing::WithParamInterface<OracleCase> {
protected:
    ShadowOracleKinds() {
        mW = 320;
        mH = 240;
    }
};

TEST_P(ShadowOracleKinds, FloorAgreesWithRaysAt320x240) {
    const OracleCase& c = GetParam();
    add(new ShadowMeshes);
    const JxVector3 sun = vecNormalize({0.3f, 1.0f, 0.2f, 0});
    switch (c.kind) {
        case 0: {
            uUniformShadow* s = add(new uUniformShadow);
            s->mLightDir = sun;
            s->mShadowViewSize = {400, 400, 0, 0};
            s->mShadowViewDistance = 2000;
            s->mBackforwardViewDistance = 1000;
            s->setMapSize(256);
            s->setShadowMapType(c.mapType);
            s->mPCFType = 0;
            s->mShadowDepthBias = 0.0002f;
            s->mShadowSlopeScaledDepthBias = 1.0f;
            expectFloorAgreesWithRays(frame(), sun, 2 * 800.0 / 256.0);
            break;
        }
        case 1:
        case 2: {
            auto setUp = [&](auto* s) {
                s->mLightDir = sun;
                s->mShadowViewDistance = 1600;
                s->mBackforwardViewDistance = 1000;
                s->setMapSize(256);
                s->setShadowMapType(c.mapType);
                s->mPCFType = 0;
                s->mShadowDepthBias = 0.0005f;
                s->mShadowSlopeScaledDepthBias = 2.0f;
                return s;
            };
            uStableShadow* stable = c.kind == 1 ? setUp(add(new uStableShadow)) : nullptr;
            if (!stable) setUp(add(new uLightSpaceShadow));
            const std::vector<gpu::Rgba8> f = frame();
            double edge = 8.0;
            if (stable) {
                JxMatrix44 lv, lp;
                stable->computeSplitCamera(&lv, &lp, nullptr, mView, mProj, 10.0f, 2, 3);
                edge = 2 * 2.0 / (lp.m[0][0] * 256.0);
            }
            expectFloorAgreesWithRays(f, sun, edge);
            break;
        }
        case 3: {
            uSpotShadow* s = add(new uSpotShadow);
            s->mLightPos = {-150, 400, 100, 0};
            s->mLightDir = vecNormalize({150, -400, -100, 0});
            s->mLightCone = 80;
            s->mLightSpread = 20;
            s->mShadowViewDistance = 1500;
            s->setMapSize(512);
            s->setShadowMapType(c.mapType);
            s->mPCFType = 0;
            // Inside the inner cone (half angle 30 degrees), less a degree.
            const double cosLimit = std::cos(29.0 * 3.14159265358979 / 180.0);
            // Texels grow with the distance from the light: at most 2 d tan 40 / 512 across, d
            // the distance to the inner cone's far edge on the floor.
            const double far = 400.0 / std::cos((29.0 + 20.6) * 3.14159265358979 / 180.0);
            const double texel = 2 * far * std::tan(40.0 * 3.14159265358979 / 180.0) / 512.0;
            // A VSM map's edge is soft: the blur (two texels each side for the default 5 taps)
            // and the bilinear read of the moments (one more) mix the box's and the floor's
            // depths, and the Chebyshev bound (raised to mPmaxPower, with the variance floor)
            // lifts the shadow's inner rim toward the light there. The spot's perspective depths
            // put the box only about 0.005 in front of the floor, of the order of the floor's
            // square root (0.01), so the lift reaches the whole mix: the mismatches lie within
            // 2 + 3 texels of the edge, all on the shadowed side.
            const double edge = (c.mapType == 1 ? 5.0 : 2.0) * texel;
            expectFloorAgreesWithRays(frame(), {0, 1, 0, 0}, edge, &s->mLightPos, &s->mLightDir, cosLimit);
            break;
        }
        default: {
            uPointShadow* s = add(new uPointShadow);
            s->mLightPos = {60, 260, 40, 0};
            s->mShadowViewDistance = 1200;
            s->setShadowMapType(c.mapType);
            s->setMapSize(256);
            s->setVSMBlurType(c.vsmBlurType);
            s->setDispersion(c.dispersion);
            s->mPCFType = 0;
            s->mShadowDepthBias = 0.00005f;
            s->mShadowSlopeScaledDepthBias = 2.0f;
            expectFloorAgreesWithRays(frame(), {0, 1, 0, 0}, 2.0 * 2.0 * 420.0 / 240.0, &s->mLightPos);
            break;
        }
    }
}

const OracleCase kOracleCases[] = {
    {"UniformDepth", 0, 0}, {"UniformVsm", 0, 1},  {"StableDepth", 1, 0}, {"StableVsm", 1, 1},
    {"LightSpaceDepth", 2, 0}, {"LightSpaceVsm", 2, 1}, {"SpotDepth", 3, 0}, {"SpotVsm", 3, 1}, {"PointDepth", 4, 0},
    {"PointVsm", 4, 1}, {"PointVsmNineTapBlur", 4, 1, 2, 2.0f}, {"PointVsmElevenTapBlur", 4, 1, 3, 2.0f},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ShadowOracleKinds, ::testing::ValuesIn(kOracleCases),
                         [](const ::testing::TestParamInfo<OracleCase>& i) { return std::string(i.param.name); });

// The point kind's VSM atlas blurred by each Gaussian mode (5 to 11 taps, deviation 2 texels):
// away from the cell edges every texel holds the separable Gaussian of the unblurred moments,
// worked out here in double precision from the map drawn with the blur off.
TEST_F(ShadowOracle, PointVsmBlurHoldsTheGaussianOfTheMoments) {
    add(new ShadowMeshes);
    uPointShadow* s = add(new uPointShadow);
    s->mLightPos = {60, 260, 40, 0};
    s->mShadowViewDistance = 1200;
    s->setShadowMapType(1);
    s->setMapSize(128);
    s->mShadowDepthBias = 0.00005f;
    s->mShadowSlopeScaledDepthBias = 2.0f;
    const uint32_t c = 128, w = 3 * c, h = 2 * c;
    auto moments = [&] {
        const std::vector<float> raw = readMap(s->mpDepthMap);
        std::vector<double> m(raw.size() * 2);
        for (size_t i = 0; i < raw.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &raw[i], 4);
            m[2 * i] = double(bits & 0xffff) / 65535.0;
            m[2 * i + 1] = double(bits >> 16) / 65535.0;
        }
        return m;
    };
    s->setVSMBlurType(7);  // no taps: the map stays unblurred
    frame();
    ASSERT_NE(s->mpDepthMap, nullptr);
    ASSERT_EQ(s->mpDepthMap->getWidth(), w);
    const std::vector<double> plain = moments();
    for (uint32_t mode = 0; mode <= 3; ++mode) {
        s->setVSMBlurType(mode);
        s->setDispersion(2.0f);
        frame();
        const std::vector<double> blurred = moments();
        const int taps = int(5 + 2 * mode), half = taps / 2;
        std::vector<double> kernel(static_cast<size_t>(taps));
        double sum = 0;
        for (int i = 0; i < taps; ++i) sum += kernel[size_t(i)] = std::exp(-double((i - half) * (i - half)) / 8.0);
        for (double& x : kernel) x /= sum;
        int checked = 0, equal = 0, shaded = 0;
        double worst = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t cx = x % c, cy = y % c;
                if (cx < 8 || cx >= c - 8 || cy < 8 || cy >= c - 8) continue;
                for (int k = 0; k < 2; ++k) {
                    double expect = 0;
                    for (int j = 0; j < taps; ++j)
                        for (int i = 0; i < taps; ++i)
                            expect += kernel[size_t(j)] * kernel[size_t(i)] *
                                      plain[2 * (size_t(int(y) + j - half) * w + size_t(int(x) + i - half)) + size_t(k)];
                    const double got = blurred[2 * (size_t(y) * w + x) + size_t(k)];
                    worst = std::max(worst, std::fabs(got - expect));
                    ++checked;
                    equal += std::fabs(got - expect) < 3.0 / 65535.0;
                    shaded += k == 0 && expect < 0.999;
                }
            }
        // The casters and the floor fill over an eighth of the atlas (not only the cleared 1).
        EXPECT_GT(shaded, checked / 16) << "mode " << mode;
        EXPECT_EQ(equal, checked) << "mode " << mode << ", worst " << worst;
    }
}

}  // namespace
