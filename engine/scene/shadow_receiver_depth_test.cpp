// The scene's readable depth texture under shadow receivers: the receivers draw the lit
// technique's receiver pass depth tested and written in scene pass 12, so their copies go into
// the depth texture too; they must leave there the packed depth of the surfaces they shade,
// never the shadowed light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/shadow/shadow_test_backend.h"
#include "engine/framework/unit_system.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/shadow_filter.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "tools/datagen/default_data_engine.h"

namespace receiver_depth_test {

constexpr uint32_t kW = 160, kH = 120;

using Backend = shadow_test::UnitBackend;

// A floor with a box over it, casting and receiving.
class Meshes : public cUnit {
public:
    Meshes() {
        mDrawMode = 1 | uShadow::kCasterBit0 | uShadow::kReceiverBit0;
        setDrawView(1);
        const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f}, red[4] = {0.9f, 0.3f, 0.2f, 1.0f};
        meshes.push_back(lit_mesh::box({0, -10, 0, 0}, {300, 10, 300, 0}, grey));
        meshes.push_back(lit_mesh::box({0, 60, 0, 0}, {40, 20, 40, 0}, red));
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
            lit_mesh::drawMeshes(d, meshes, lit_mesh::kForwardPass);
        }
    }
    std::vector<lit_mesh::Mesh> meshes;
};

class ShadowReceiverDepth : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        sUnit::setDrawBackend(&mBackend);
        mUnits = std::make_unique<sUnit>();
        setLookAtRH(mView, {0, 500, 600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 5000.0f, 0.8f, float(kW) / float(kH));
    }
    void TearDown() override {
        mUnits.reset();
        sUnit::setDrawBackend(nullptr);
        mEngine.stop();
    }

    // One frame of the units; the scene's depth texture's bytes (blue, green, red of each
    // texel: the packed depth).
    std::vector<uint8_t> frameDepth() {
        mUnits->update();
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.beginScene(scene, 1, "Shadows");
            d.setViewNumber(0);
            d.setScenePass(11, true);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 780.0f);
            const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            mUnits->drawUnits(&d);
            d.endScene();
        });
        uint32_t w = 0, h = 0;
        mPicture = mEngine.frontBuffer(&w, &h);
        std::vector<uint8_t> out;
        nDraw::Scene* scene = mEngine.render().getPrimaryScene();
        nDraw::Texture* texture = scene ? scene->mpDepthTexture : nullptr;
        nDraw::RenderTargetView* view = texture ? texture->getRenderTargetView(0) : nullptr;
        gpu::Device* device = mEngine.render().getDevice();
        EXPECT_TRUE(view && view->getSurface() && device);
        if (!view || !view->getSurface() || !device) return out;
        const gpu::Surface& surface = *view->getSurface();
        EXPECT_EQ(surface.format(), gpu::Format::A8R8G8B8);
        std::shared_ptr<gpu::Texture2D> copy;
        if (gpu::failed(device->createTexture(surface.width(), surface.height(), 1, 0,
                                              surface.format(), gpu::Pool::SystemMem, &copy)))
            return out;
        gpu::Surface* level = copy->level(0);
        device->getRenderTargetData(surface, *level);
        gpu::LockedRect locked{};
        if (!level->lockRect(&locked, nullptr)) return out;
        for (uint32_t y = 0; y < surface.height(); ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
            for (uint32_t x = 0; x < surface.width(); ++x)
                out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
        }
        level->unlockRect();
        return out;
    }

    datagen::test::DefaultDataEngine mEngine;
    Backend mBackend;
    std::unique_ptr<sUnit> mUnits;
    JxMatrix44 mView, mProj;
    std::vector<gpu::Rgba8> mPicture;  // the last frame's
};

// The device depth z / w of the floor's top face (y = 0) at pixel (x, y), or a negative value
// where the pixel's ray misses the floor or passes near the box (shaded at the target point
// (x, y), in double precision).
double floorDepthAt(const JxMatrix44& view, const JxMatrix44& proj, uint32_t x, uint32_t y) {
    const double nx = double(x) / kW * 2 - 1, ny = 1 - double(y) / kH * 2;
    const double ray[3] = {nx / proj.m[0][0], ny / proj.m[1][1], -1.0};
    const double eye[3] = {0.0, 500.0, 600.0};
    double dir[3];
    for (int j = 0; j < 3; ++j)
        dir[j] = ray[0] * view.m[j][0] + ray[1] * view.m[j][1] + ray[2] * view.m[j][2];
    if (dir[1] >= 0.0) return -1.0;
    // Near the box ([-40, 40] x [40, 80] x [-40, 40], with a margin): not the floor.
    double t0 = 0.0, t1 = 1e30;
    const double lo[3] = {-44, 36, -44}, hi[3] = {44, 84, 44};
    for (int k = 0; k < 3; ++k) {
        double a = (lo[k] - eye[k]) / dir[k], b = (hi[k] - eye[k]) / dir[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 <= t1) return -1.0;
    const double t = -eye[1] / dir[1];
    const double p[4] = {eye[0] + t * dir[0], 0.0, eye[2] + t * dir[2], 1.0};
    if (std::fabs(p[0]) > 290.0 || std::fabs(p[2]) > 290.0) return -1.0;
    double v[4] = {}, clip[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) v[c] += p[r] * view.m[r][c];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) clip[c] += v[r] * proj.m[r][c];
    return clip[2] / clip[3];
}

TEST_F(ShadowReceiverDepth, ReceiversLeaveTheFloorsPackedDepth) {
    ASSERT_TRUE(mUnits->addUnit(0, new Meshes));
    frameDepth();
    const std::vector<gpu::Rgba8> unshadowed = mPicture;
    uUniformShadow* shadow = new uUniformShadow;
    ASSERT_TRUE(mUnits->addUnit(0, shadow));
    shadow->mLightDir = vecNormalize({0.3f, 1.0f, 0.2f, 0});
    shadow->mShadowViewSize = {400, 400, 0, 0};
    shadow->mShadowViewDistance = 2000;
    shadow->mBackforwardViewDistance = 1000;
    shadow->setMapSize(256);
    const std::vector<uint8_t> depth = frameDepth();
    ASSERT_EQ(depth.size(), size_t(kW) * kH * 3);
    // The receivers drew: the picture changed.
    ASSERT_EQ(mPicture.size(), unshadowed.size());
    uint32_t changed = 0;
    for (size_t i = 0; i < mPicture.size(); ++i)
        changed += mPicture[i].r != unshadowed[i].r || mPicture[i].g != unshadowed[i].g;
    EXPECT_GT(changed, 100u);
    uint32_t floor = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const double want = floorDepthAt(mView, mProj, x, y);
            if (want < 0.0) continue;
            ++floor;
            const uint8_t* b = &depth[(size_t(y) * kW + x) * 3];
            const double got =
                double(uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]) / 16777215.0;
            ASSERT_NEAR(got, want, 2e-6) << x << ", " << y;
        }
    EXPECT_GT(floor, kW * kH / 3);
}

}  // namespace receiver_depth_test
