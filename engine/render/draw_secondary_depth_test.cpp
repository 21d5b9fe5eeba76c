// The secondary outputs of depth-tested forward draws, through the generated shader data on the
// headless device: the copies into the scene's readable depth target (an 8-bit colour texture)
// write the packed depth of the drawn surface, never its lit colour, for each forward scene
// pass that makes them; a draw that does not write depth leaves the cleared depth there. Lit
// meshes, lines and sprites alike, and only where the colour pass's alpha test keeps the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/lit_mesh.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_blend.h"
#include "engine/render/primitive_system.h"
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
        if (gpu::failed(device->createTexture(surface.width(), surface.height(), 1, 0,
                                              surface.format(), gpu::Pool::SystemMem, &copy))) {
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
        for (int j = 0; j < 3; ++j)
            dir[j] = ray[0] * mView.m[j][0] + ray[1] * mView.m[j][1] + ray[2] * mView.m[j][2];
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

    // The scene's depth texture holds the floor's packed depth where the floor is, the clear
    // above its far edge.
    void expectFloorDepth() {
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

    datagen::test::DefaultDataEngine mEngine;
    std::vector<lit_mesh::Mesh> mMeshes;
    JxMatrix44 mView, mProj;
};

// Scene passes 11 and 12 both copy their depth-tested draws into the pass-3 target.
class SecondaryDepthPass : public SecondaryDepth, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SecondaryDepthPass, ForwardDrawLeavesThePackedDepthOfItsSurface) {
    drawFloor(GetParam(), lit_mesh::kDepthTestWrite);
    expectFloorDepth();
}

INSTANTIATE_TEST_SUITE_P(ForwardPasses, SecondaryDepthPass, ::testing::Values(11u, 12u));

// Primitives drawn with depth written in scene pass 11, seen from (0, 0, 500) looking at the
// origin: their copies into the depth texture hold the packed depth of what they cover.
class SecondaryDepthPrimitives : public SecondaryDepth {
protected:
    // The scene's targets of the primitives' scene pass bound, as the scene's own link does.
    class SceneLink : public sPrimitive::Link {
    public:
        void setScenePass(cDraw& draw, uint32_t pass, bool force) override {
            draw.setScenePass(pass, force);
        }
        const float* getViewMatrix(const cDraw& draw) override {
            const JxMatrix44* view = draw.getViewMatrix();
            return view ? &view->m[0][0] : nullptr;
        }
    };

    // A primitive vertex with the billboard elements: scale (x 256 - 32768) and rotation
    // (1/4096 turns - 32768), corner bytes (+ 128, in 4 units at scale 1).
    struct Vertex {
        float x, y, z;
        uint8_t rgba[4];
        int16_t u, v, zero, alpha;
        int16_t scale, rotation;
        uint8_t corner[4];
    };
    static_assert(sizeof(Vertex) == 32);

    static constexpr uint32_t kLineKind = 1;   // world-space line strip
    static constexpr uint32_t kStripKind = 4;  // world-space triangle strip
    static constexpr uint32_t kOpaqueMode = 11;
    static constexpr uint32_t kDepthWrite = 1u << 4;  // depth tested and written (slot 419)
    static constexpr uint32_t kBillboards = 1u << 22;

    void SetUp() override {
        SecondaryDepth::SetUp();
        if (HasFatalFailure()) return;
        setLookAtRH(mView, {0, 0, 500, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        mPrimitives = &mEngine.startPrimitives();
        mPrimitives->setLink(&mLink);
    }
    void TearDown() override {
        if (mTexture) mTexture->release();
        mTexture = nullptr;
        if (mPrimitives) mPrimitives->setLink(nullptr);
        SecondaryDepth::TearDown();
    }

    static Vertex vertex(float x, float y, float z, uint32_t rgba) {
        Vertex v{};
        v.x = x;
        v.y = y;
        v.z = z;
        for (int i = 0; i < 4; ++i) v.rgba[i] = uint8_t(rgba >> (24 - 8 * i));
        v.alpha = int16_t(256 - 32768);
        v.scale = int16_t(256 - 32768);  // scale 1
        v.rotation = -32768;             // no turn
        v.corner[0] = v.corner[1] = 128;
        return v;
    }
    // A billboard of half-size 4 k world units around a centre: its four corners, texel
    // (0, 0) at the top left and (size, size) at the bottom right.
    static std::vector<Vertex> billboard(float x, float y, float z, int32_t k, uint32_t rgba,
                                         int16_t size = 0) {
        std::vector<Vertex> out;
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t cx = c & 1 ? k : -k, cy = c & 2 ? -k : k;
            Vertex v = vertex(x, y, z, rgba);
            v.corner[0] = uint8_t(128 + cx);
            v.corner[1] = uint8_t(128 + cy);
            v.u = c & 1 ? size : 0;
            v.v = c & 2 ? size : 0;
            out.push_back(v);
        }
        return out;
    }

    static void addTag(cPrim& batch, uint32_t kind, uint32_t flags, uint32_t texture,
                       const std::vector<Vertex>& vertices) {
        const uint32_t bytes = uint32_t(vertices.size() * sizeof(Vertex));
        uint8_t* out = batch.getVertexWindow().alloc(bytes);
        ASSERT_NE(out, nullptr);
        std::memcpy(out, vertices.data(), bytes);
        PrimTag tag{};
        tag.header = makePrimHeader(kind, kOpaqueMode, texture);
        tag.flags = flags;
        tag.sortKey = (11u << 27) | (100u << 12);
        tag.vertexCount = uint32_t(vertices.size());
        tag.vertices = batch.getVertexRef(out);
        tag.buffer = batch.getNumber() + 1;
        batch.getVertexWindow().commit();
        ASSERT_EQ(batch.appendRenderCommands(&tag, 1), 0);
    }

    // The handle of the fixture's texture in the batch's texture window.
    uint32_t textureHandle(cPrim& batch) {
        if (!mTexture) return 0;
        PrimTextureHandle record;
        record.flags = 2;  // a device texture
        record.textures[0] = mTexture;
        cPrimTexHandle& window = batch.getTextureWindow();
        const uint32_t found = window.find(record);
        return found ? found : window.add(record);
    }

    // One frame of scene pass 11: the targets cleared, then `tags` adds primitives.
    template <class Tags>
    void drawPrimitives(Tags&& tags) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            ASSERT_NE(scene, nullptr);
            d.setViewNumber(0);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kDepthW), int32_t(kDepthH)}, 780.0f);
            d.beginScene(scene, 1, "Depth");
            d.setScenePass(11, true);
            const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
            d.clear(31, clear, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            cPrim* batch = mPrimitives->beginPrim(d, 11, 0);
            ASSERT_NE(batch, nullptr);
            tags(*batch);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
            d.endScene();
        });
    }

    // The device depth z / w of a point at view distance `distance` in front of the eye.
    double depthAt(double distance) const {
        // Row vectors: view-space z = -distance, w = the view point times the projection's
        // columns 2 and 3.
        const double z = -distance;
        const double clipZ = z * mProj.m[2][2] + mProj.m[3][2],
                     clipW = z * mProj.m[2][3] + mProj.m[3][3];
        return clipZ / clipW;
    }
    // The target pixel column and row of a world point on the plane z = 0 (500 from the eye)
    // or at another view distance, the eye looking down -z.
    double columnOf(double x, double distance) const {
        return (1.0 + x * mProj.m[0][0] / distance) * kDepthW / 2;
    }
    double rowOf(double y, double distance) const {
        return (1.0 - y * mProj.m[1][1] / distance) * kDepthH / 2;
    }

    SceneLink mLink;
    sPrimitive* mPrimitives = nullptr;
    nDraw::Texture* mTexture = nullptr;
};

TEST_F(SecondaryDepthPrimitives, LineAndSpriteLeaveThePackedDepthOfWhatTheyCover) {
    // A green line across the plane 500 from the eye, a red sprite 700 away: both colours would
    // read as depths far from theirs (0.16 and 0.78).
    constexpr uint32_t kLineColour = 0x28C85AFF, kSpriteColour = 0xC8281EFF;
    constexpr double kLineY = 50.0, kLineHalf = 120.0;
    constexpr int32_t kSpriteK = 10;  // half-size 40 world units
    constexpr double kSpriteY = -60.0, kSpriteDistance = 700.0;
    drawPrimitives([&](cPrim& batch) {
        addTag(batch, kLineKind, kDepthWrite, 0,
               {vertex(float(-kLineHalf), float(kLineY), 0, kLineColour),
                vertex(float(kLineHalf), float(kLineY), 0, kLineColour)});
        addTag(
            batch, kStripKind, kDepthWrite | kBillboards, 0,
            billboard(0, float(kSpriteY), float(500.0 - kSpriteDistance), kSpriteK, kSpriteColour));
    });
    const std::vector<float> depth = readSceneDepth();
    ASSERT_EQ(depth.size(), size_t(kDepthW) * kDepthH);
    const double lineDepth = depthAt(500.0), spriteDepth = depthAt(kSpriteDistance);
    ASSERT_GT(spriteDepth - lineDepth, 1e-3);

    // The line: one pixel a column across its length on the row of its y, nothing else above
    // the middle of the target.
    const double lineRow = rowOf(kLineY, 500.0);
    const double left = columnOf(-kLineHalf, 500.0), right = columnOf(kLineHalf, 500.0);
    uint32_t linePixels = 0;
    for (uint32_t y = 0; y < kDepthH / 2; ++y)
        for (uint32_t x = 0; x < kDepthW; ++x) {
            const float got = depth[size_t(y) * kDepthW + x];
            if (got == 1.0f) continue;
            ++linePixels;
            EXPECT_NEAR(got, lineDepth, 2e-6) << x << ", " << y;
            EXPECT_LE(std::fabs(double(y) - lineRow), 1.0) << x << ", " << y;
            EXPECT_TRUE(double(x) >= left - 1.0 && double(x) <= right + 1.0) << x << ", " << y;
        }
    EXPECT_GE(double(linePixels), right - left - 2.0);
    EXPECT_LE(double(linePixels), right - left + 2.0);

    // The sprite: its square (8 k world units wide at its distance) holds its depth, with a
    // pixel's margin at the edges; around it the clear.
    const double halfColumns = 4.0 * kSpriteK * mProj.m[0][0] / kSpriteDistance * kDepthW / 2;
    const double halfRows = 4.0 * kSpriteK * mProj.m[1][1] / kSpriteDistance * kDepthH / 2;
    const double centreX = columnOf(0.0, kSpriteDistance),
                 centreY = rowOf(kSpriteY, kSpriteDistance);
    ASSERT_GT(halfColumns, 5.0);
    uint32_t inside = 0;
    for (uint32_t y = kDepthH / 2; y < kDepthH; ++y)
        for (uint32_t x = 0; x < kDepthW; ++x) {
            const float got = depth[size_t(y) * kDepthW + x];
            const double dx = std::fabs(double(x) - centreX), dy = std::fabs(double(y) - centreY);
            if (dx < halfColumns - 1.0 && dy < halfRows - 1.0) {
                ++inside;
                ASSERT_NEAR(got, spriteDepth, 2e-6) << x << ", " << y;
            } else if (dx > halfColumns + 1.0 || dy > halfRows + 1.0) {
                ASSERT_EQ(got, 1.0f) << x << ", " << y;
            } else {
                ASSERT_TRUE(got == 1.0f || std::fabs(got - spriteDepth) <= 2e-6) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 100u);
}

// A textured sprite whose texels' alpha is 255, 192, 64 and 0 by quarter, alpha tested against
// the primitive system's alpha clip as its colour pass is: the depth texture holds the sprite's
// depth where the test keeps a texel and the cleared far depth where it drops one.
struct AlphaClipCase {
    const char* name;
    float clip;    // the primitive system's alpha clip (0: no alpha test)
    bool kept[4];  // whether the quarters of alpha 255, 192, 64 and 0 pass
};
void PrintTo(const AlphaClipCase& c, std::ostream* out) {
    *out << c.name;
}

class SecondaryDepthAlphaTest : public SecondaryDepthPrimitives,
                                public ::testing::WithParamInterface<AlphaClipCase> {};

TEST_P(SecondaryDepthAlphaTest, HolesTheAlphaTestDropsKeepTheFarDepth) {
    const AlphaClipCase& c = GetParam();
    // 4 x 4 texels, white; alpha by column: 255, 192, 64, 0.
    constexpr uint8_t kAlpha[4] = {255, 192, 64, 0};
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t* t = &texels[(y * 4 + x) * 4];
            t[0] = t[1] = t[2] = 255;
            t[3] = kAlpha[x];
        }
    mTexture = nDraw::Texture::init2D(4, 4, 1, 1, nDraw::kFormatA8R8G8B8,
                                      nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
    ASSERT_NE(mTexture, nullptr);
    mPrimitives->mPrimAlphaClip = c.clip;
    constexpr int32_t kK = 20;  // half-size 80 world units, 500 from the eye
    drawPrimitives([&](cPrim& batch) {
        addTag(batch, kStripKind, kDepthWrite | kBillboards, textureHandle(batch),
               billboard(0, 0, 0, kK, 0xFFFFFFFF, 4));
    });
    const std::vector<float> depth = readSceneDepth();
    ASSERT_EQ(depth.size(), size_t(kDepthW) * kDepthH);
    const double spriteDepth = depthAt(500.0);
    const double half = 4.0 * kK, left = columnOf(-half, 500.0), right = columnOf(half, 500.0);
    const double top = rowOf(half, 500.0), bottom = rowOf(-half, 500.0);
    const double cell = (right - left) / 4;
    ASSERT_GT(cell, 8.0);
    uint32_t checked[4] = {};
    for (uint32_t y = 0; y < kDepthH; ++y)
        for (uint32_t x = 0; x < kDepthW; ++x) {
            const float got = depth[size_t(y) * kDepthW + x];
            const double u = (double(x) - left) / cell;
            const bool rows = double(y) > top + 1.0 && double(y) < bottom - 1.0;
            if (!rows || u < 0.0 || u >= 4.0) {
                if (double(y) < top - 1.0 || double(y) > bottom + 1.0 || u < -0.1 || u > 4.1) {
                    ASSERT_EQ(got, 1.0f) << c.name << ": " << x << ", " << y;
                }
                continue;
            }
            // Away from the texels' boundaries, where filtering mixes two alphas.
            const uint32_t column = uint32_t(u);
            const double within = u - double(column);
            if (within < 0.3 || within > 0.7) continue;
            ++checked[column];
            if (c.kept[column])
                ASSERT_NEAR(got, spriteDepth, 2e-6) << c.name << ": " << x << ", " << y;
            else
                ASSERT_EQ(got, 1.0f) << c.name << ": " << x << ", " << y;
        }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_GT(checked[k], 20u) << c.name << " " << k;
}

// Clip 0.5: reference 127, greater; 0.2: reference 51; 0: no test, every texel written.
INSTANTIATE_TEST_SUITE_P(AlphaClips, SecondaryDepthAlphaTest,
                         ::testing::Values(AlphaClipCase{"half", 0.5f, {true, true, false, false}},
                                           AlphaClipCase{"fifth", 0.2f, {true, true, true, false}},
                                           AlphaClipCase{"none", 0.0f, {true, true, true, true}}),
                         [](const ::testing::TestParamInfo<AlphaClipCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SecondaryDepth, DrawThatWritesNoDepthLeavesTheClearedDepth) {
    drawFloor(11, kDepthTestOnly);
    const std::vector<float> depth = readSceneDepth();
    ASSERT_EQ(depth.size(), size_t(kDepthW) * kDepthH);
    for (size_t i = 0; i < depth.size(); ++i) ASSERT_EQ(depth[i], 1.0f) << i;
}

}  // namespace
