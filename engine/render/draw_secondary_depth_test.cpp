// The secondary outputs of depth-tested forward draws, through the generated shader data on the
// headless device: the copies into the scene's readable depth target (an 8-bit colour texture)
// write the packed depth of the drawn surface, never its lit colour, for each forward scene
// pass that makes them; a draw that does not write depth leaves the cleared depth there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "tools/datagen/default_data_engine.h"

namespace {

constexpr uint32_t kDepthW = 160, kDepthH = 120;
// Depth-tested, not written: no secondary output.
constexpr uint32_t kDepthTestOnly = 421;

class SecondaryDepth : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kDepthW, kDepthH, &error)) << error;
        setLookAtRH(mView, {0, 500, 600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 10.0f, 5000.0f, 0.8f, float(kDepthW) / float(kDepthH));
        // A bright red floor, its top face at y = 0: its colour packed as depth would read
        // about 0.9, far from the floor's depth.
        const float red[4] = {0.95f, 0.2f, 0.1f, 1.0f};
        mMeshes.push_back(lit_mesh::box({0, -10, 0, 0}, {300, 10, 300, 0}, red));
    }
    void TearDown() override { mEngine.stop(); }

    // One frame: the floor drawn with the forward pass in `scenePass`.
    void drawFloor(uint32_t scenePass, uint32_t depthSlot) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            // The camera first, as the camera system sets it: the scene's pass clears cover
            // its viewport.
            d.setViewNumber(0);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kDepthW), int32_t(kDepthH)}, 780.0f);
            d.beginScene(scene, 1, "Depth");
            d.setScenePass(scenePass, true);
            const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            lit_mesh::writeAmbientBlock(d, nullptr, JxVector3{0.6f, 0.6f, 0.6f, 0.0f});
            lit_mesh::drawMeshes(d, mMeshes, lit_mesh::kForwardPass, depthSlot);
            d.endScene();
        });
    }

    // The scene's readable depth target read back as the depth each texel packs.
    std::vector<float> readSceneDepth() {
        std::vector<float> out;
        nDraw::Scene* scene = mEngine.render().getPrimaryScene();
        nDraw::Texture* texture = scene ? scene->mpDepthTexture : nullptr;
        EXPECT_NE(texture, nullptr);
        if (!texture) return out;
        EXPECT_TRUE(texture->getMiscFlags() & nDraw::Texture::kMiscDepthColour);
        nDraw::RenderTargetView* view = texture->getRenderTargetView(0);
        gpu::Device* device = mEngine.render().getDevice();
        EXPECT_TRUE(view && view->getSurface() && device);
        if (!view || !view->getSurface() || !device) return out;
        const gpu::Surface& surface = *view->getSurface();
        EXPECT_EQ(surface.format(), gpu::Format::A8R8G8B8);
        EXPECT_EQ(surface.width(), kDepthW);
        EXPECT_EQ(surface.height(), kDepthH);
        std::shared_ptr<gpu::Texture2D> copy;
        if (gpu::failed(device->createTexture(surface.width(), surface.height(), 1, 0, surface.format(),
                                              gpu::Pool::SystemMem, &copy))) {
            ADD_FAILURE() << "no read-back texture";
            return out;
        }
        gpu::Surface* level = copy->level(0);
        device->getRenderTargetData(surface, *level);
        gpu::LockedRect locked{};
        if (!level->lockRect(&locked, nullptr)) {
            ADD_FAILURE() << "read-back not locked";
            return out;
        }
        out.resize(size_t(kDepthW) * kDepthH);
        for (uint32_t y = 0; y < kDepthH; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
            for (uint32_t x = 0; x < kDepthW; ++x) {
                // Blue, green, red, alpha bytes: red the most significant byte of 24.
                const uint8_t* b = row + 4 * x;
                out[size_t(y) * kDepthW + x] =
                    float(uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]) / 16777215.0f;
            }
        }
        level->unlockRect();
        return out;
    }

    // The device depth z / w of the floor's top face at pixel (x, y), or a
    // negative value when the pixel's ray misses the floor (or comes near its edge). The
    // device's pixel (x, y) is shaded at the target point (x, y), as Direct3D 9 does. In double
    // precision: the view-space ray of the pixel, by the projection's scales, turned into the
    // world by the view's rotation (its transpose) from the eye.
    double floorDepthAt(uint32_t x, uint32_t y) const {
        const double nx = double(x) / kDepthW * 2 - 1, ny = 1 - double(y) / kDepthH * 2;
        const double ray[3] = {nx / mProj.m[0][0], ny / mProj.m[1][1], -1.0};
        const double eye[3] = {0.0, 500.0, 600.0};
        double dir[3];
        for (int j = 0; j < 3; ++j) dir[j] = ray[0] * mView.m[j][0] + ray[1] * mView.m[j][1] + ray[2] * mView.m[j][2];
        if (dir[1] >= 0.0) return -1.0;
        const double t = -eye[1] / dir[1];
        const double p[4] = {eye[0] + t * dir[0], 0.0, eye[2] + t * dir[2], 1.0};
        if (std::fabs(p[0]) > 290.0 || std::fabs(p[2]) > 290.0) return -1.0;
        double v[4] = {}, clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) v[c] += p[r] * mView.m[r][c];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) clip[c] += v[r] * mProj.m[r][c];
        return clip[2] / clip[3];
    }

    datagen::test::DefaultDataEngine mEngine;
    std::vector<lit_mesh::Mesh> mMeshes;
    JxMatrix44 mView, mProj;
};

// Scene passes 11 and 12 both copy their depth-tested draws into the pass-3 target.
class SecondaryDepthPass : public SecondaryDepth, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SecondaryDepthPass, ForwardDrawLeavesThePackedDepthOfItsSurface) {
    drawFloor(GetParam(), lit_mesh::kDepthTestWrite);
    const std::vector<float> depth = readSceneDepth();
    ASSERT_EQ(depth.size(), size_t(kDepthW) * kDepthH);
    uint32_t floor = 0, sky = 0;
    for (uint32_t y = 0; y < kDepthH; ++y)
        for (uint32_t x = 0; x < kDepthW; ++x) {
            const float got = depth[size_t(y) * kDepthW + x];
            const double want = floorDepthAt(x, y);
            if (want >= 0.0) {
                ++floor;
                // 24-bit packing (6e-8 a step) and the rasteriser's interpolation: far under
                // the depth step of one pixel row here (1e-4).
                ASSERT_NEAR(got, want, 2e-6) << x << ", " << y;
            } else if (y < 8) {
                // Above the floor's far edge: the pass-3 clear (white, packing depth 1).
                ++sky;
                ASSERT_EQ(got, 1.0f) << x << ", " << y;
            }
        }
    EXPECT_GT(floor, kDepthW * kDepthH / 3);
    EXPECT_GT(sky, 0u);
}

INSTANTIATE_TEST_SUITE_P(ForwardPasses, SecondaryDepthPass, ::testing::Values(11u, 12u));

TEST_F(SecondaryDepth, DrawThatWritesNoDepthLeavesTheClearedDepth) {
    drawFloor(11, kDepthTestOnly);
    const std::vector<float> depth = readSceneDepth();
    ASSERT_EQ(depth.size(), size_t(kDepthW) * kDepthH);
    for (size_t i = 0; i < depth.size(); ++i) ASSERT_EQ(depth[i], 1.0f) << i;
}

}  // namespace
