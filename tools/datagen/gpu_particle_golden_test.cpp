// GPU particle contexts drawn from fixed records with the generated shader data, played on the
// headless device: every context kind in one picture against its golden image, billboards
// expanded by the device against the same quads expanded here, and the vertex bytes of two
// runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/gpu_particle.h"
#include "engine/render/buffer.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_resource_data.h"

namespace datagen {
namespace {

using Ctx = sGpuParticle::Context;
using gpu::Rgba8;

constexpr uint32_t kGpuShotW = 320;
constexpr uint32_t kGpuShotH = 240;

GpuParticleVertex gpuRecord(float x, float y, float z, uint32_t argb, float size, float turns = 0.0f,
                         uint32_t frame = 0) {
    GpuParticleVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.colour = argb;
    v.value = 0x8000 + 256;
    v.frame = uint16_t(0x8000 + frame);
    v.size = uint16_t(0x8000 + int32_t(std::lround(size * 256.0f)));
    v.rotation = uint16_t(0x8000 + int32_t(std::lround(turns * 4096.0f)) % 4096);
    return v;
}

// A billboard record: a quad `width` world units wide over frame cells `frameWidth` texels wide
// (the device makes it 8 trunc(frameWidth / 8) x scale wide, the scale in 1/256 steps), size 1.
GpuParticleVertex boardRecord(float x, float y, float z, uint32_t rgba, float width, uint32_t frameWidth,
                              float turns = 0.0f, uint32_t frame = 0) {
    GpuParticleVertex v = gpuRecord(x, y, z, rgba, 1.0f, turns, frame);
    v.value = uint16_t(0x8000 + int32_t(std::lround(width / float(8 * (frameWidth / 8)) * 256.0f)));
    return v;
}

ParticleDrawKey gpuKeyOf(uint32_t blendMode, uint32_t flags = 0) {
    ParticleDrawKey key{};
    setCommandSortKey(&key, blendMode, 0, flags);
    return key;
}

class GpuParticleGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        DataSet set(mEngine.dir().path());
        ASSERT_TRUE(generateEffectResourceData(set)) << set.error();
        ASSERT_TRUE(mEngine.startSystems(kGpuShotW, kGpuShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mSheet = mEngine.loadTexture("effect\\texture\\numbered_4x4");
        ASSERT_NE(mSheet, nullptr);
        mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mGpu = std::make_unique<sGpuParticle>();
        mGpu->requestBufferSizes(1u << 18, 1u << 16, 1u << 18, 1u << 16);
        mGpu->endFrame();
        mGpu->mDrawParticle = true;
        setLookAtRH(mView, JxVector3{0.0f, 0.0f, 10.0f, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(mProj, 0.5f, 100.0f, 0.9f, float(kGpuShotW) / float(kGpuShotH));
    }
    void TearDown() override { mGpu.reset(); }

    // One frame: `draw` fills and draws contexts on the main context; the particle frame ends
    // once the frame is recorded, before it is played.
    std::vector<Rgba8> frame(const std::function<void(cDraw&)>& draw) {
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = r.mDraw;
            d.setRenderTarget(r.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(mView, mProj, JxRect{0, 0, int32_t(kGpuShotW), int32_t(kGpuShotH)}, 0.0f);
            const float background[4] = {16.0f / 255, 20.0f / 255, 32.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            draw(d);
        });
        mGpu->beginFrame();
        render.beginFrame();
        render.recordFrame();
        mGpu->endFrame();
        render.present();
        render.setRecordFunction(nullptr);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    // The world corners of a billboard as the device turns them: the corner (±1, ±1) × 4 trunc(W
    // / 8) × scale (W the frame width) rotated in view space, along the camera's right and up
    // axes.
    void expandOnCpu(const GpuParticleVertex& r, uint32_t frameWidth, GpuParticleVertex out[4]) const {
        const JxMatrix44 camera = inverse(mView);
        const float half = float(4 * (frameWidth / 8)) * float(int32_t(r.value) - 0x8000) / 256.0f;
        const float angle = float(int32_t(r.rotation) - 0x8000) * (6.28318530718f / 4096.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (uint32_t k = 0; k < 4; ++k) {
            const float x = corners[k][0] * half, y = corners[k][1] * half;
            const float dx = x * c - y * s, dy = x * s + y * c;
            out[k] = r;
            for (uint32_t a = 0; a < 3; ++a)
                out[k].position[a] = r.position[a] + dx * camera.m[0][a] + dy * camera.m[1][a];
        }
    }

    test::DefaultDataEngine mEngine;
    std::unique_ptr<sGpuParticle> mGpu;
    rTexture* mSheet = nullptr;
    JxMatrix44 mView;
    JxMatrix44 mProj;
};

// The fixed records of every kind: upper left billboards (plain, turned, numbered cells of the
// 4 x 4 sheet), upper right points, lower left lines, lower right a polyline ribbon, and the
// node context's grid across the middle.
void drawEveryGpuKind(cDraw& d, sGpuParticle& gpu, rTexture* sheet, std::vector<uint32_t>& results) {
    Ctx* boards = gpu.createBillboardContext(16);
    Ctx* cells = gpu.createBillboardContext(16);
    Ctx* points = gpu.createPointContext(32);
    auto* lines = static_cast<sGpuParticle::LineContext*>(gpu.createLineContext(16));
    auto* ribbon = static_cast<sGpuParticle::PolylineContext*>(gpu.createPolylineContext(32));
    sGpuParticle::NodeContext* nodes = gpu.createNodeContext(64);
    const ParticleDrawKey opaque = gpuKeyOf(0);
    const ParticleDrawKey additive = gpuKeyOf(3);

    // Billboard colours are red, green, blue and alpha bytes in memory order.
    results.push_back(boards->begin(&d));
    const int32_t origin[2] = {0, 0};
    boards->setDrawParams(&d, nullptr, origin, 8, 1, 1);
    const uint32_t colours[4] = {0xFF4040E0u, 0xFF40E040u, 0xFFF06040u, 0xFF40D0F0u};
    for (uint32_t i = 0; i < 4; ++i)
        boards->push(&d, boardRecord(-4.6f + 0.9f * float(i), 2.9f, 0.0f, colours[i], 0.7f, 8, 0.08f * float(i)));
    results.push_back(boards->draw(&d, 16, 4, &opaque, 100));

    // Cells of the 4 x 4 sheet: 64-texel frames from its corner, four a row, sixteen in all.
    results.push_back(cells->begin(&d));
    cells->setDrawParams(&d, sheet, origin, 64, 4, 16);
    for (uint32_t i = 0; i < 4; ++i)
        cells->push(&d, boardRecord(-4.6f + 0.9f * float(i), 1.8f, 0.0f, 0xFFFFFFFFu, 0.8f, 64, 0.0f, 3 * i + 1));
    results.push_back(cells->draw(&d, 16, 4, &opaque, 101));

    // Point colours too: red from 0x30 up, green 0xC0, blue from 0xF0 down.
    results.push_back(points->begin(&d));
    for (uint32_t i = 0; i < 24; ++i) {
        const float a = 6.28318530718f * float(i) / 24.0f;
        points->push(&d, gpuRecord(3.0f + 1.1f * std::cos(a), 2.3f + 1.1f * std::sin(a), 0.0f,
                                0xFF000000u | (0xF0u - 8 * i) << 16 | 0xC0u << 8 | (0x30u + 8 * i), 2.0f + float(i % 4)));
    }
    results.push_back(points->draw(&d, 16, 24, &additive, 102));

    // Line colours, as the CPU lines', are red, green, blue and alpha bytes in memory order.
    results.push_back(lines->begin(&d));
    for (uint32_t i = 0; i < 12; ++i) {
        const float a = 6.28318530718f * float(i) / 12.0f;
        lines->pushLineSegment(&d, gpuRecord(-3.2f, -2.3f, 0.0f, 0xFFFFFFFFu, 0.0f),
                        gpuRecord(-3.2f + 1.3f * std::cos(a), -2.3f + 1.3f * std::sin(a), 0.0f, 0xFFFFC040u, 0.0f));
    }
    results.push_back(lines->draw(&d, 16, 12, &opaque, 103));

    // The ribbon's chain too: red rising from 0x40, blue falling from 0xBF, green 0x20 below and
    // 0xA0 above.
    results.push_back(ribbon->begin(&d));
    std::vector<GpuParticleVertex> strip;
    for (uint32_t i = 0; i < 12; ++i) {
        const float x = 1.4f + 0.32f * float(i), y = -2.4f + 0.5f * std::sin(0.7f * float(i));
        const uint32_t shade = 0x40 + 16 * i;
        strip.push_back(gpuRecord(x, y - 0.25f, 0.0f,
                                  0xFF000000u | (0xFFu - shade) << 16 | 0x20u << 8 | shade, 0.0f));
        strip.push_back(gpuRecord(x, y + 0.25f, 0.0f,
                                  0xFF000000u | (0xFFu - shade) << 16 | 0xA0u << 8 | shade, 0.0f));
    }
    ribbon->pushChain(&d, strip.data(), uint32_t(strip.size()));
    results.push_back(ribbon->draw(&d, 16, 1, &opaque, 104));

    // Curves that hold still: each particle at its own direction (no centre, a spread of 1),
    // in its own colour at full alpha: red from 0x40 up along a row, green from 0x50 up by row,
    // blue 0xE0.
    nodes->mNodeValues[2] = 0.05f;
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 4; ++c) {
            nodes->mKeyRows[k][c] = 0.0f;
            nodes->mSizeRows[k][c] = 1.0f;
            nodes->mColourRows[k][c] = 255.0f;
        }
    const float matrix[4][4] = {{1.6f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0.2f, 0, 1}};
    std::memcpy(nodes->mNodeMatrix, matrix, sizeof matrix);
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t j = 0; j < 3; ++j) {
            NodeParticle p{};
            p.position[0] = -1.0f + 2.0f * float(i) / 7.0f;
            p.position[1] = -1.0f + float(j);
            p.colour = 0xFF000000u | 0xE0u << 16 | (0x50u + 60 * j) << 8 | (0x40u + 24 * i);
            p.size = int16_t(6 + i);
            p.rotation = 0.2f * float(i);
            p.flag = 1;
            if (nodes->pushParticle(p) == 0) ++pushed;
        }
    results.push_back(pushed == 24 ? 0u : 99u);
    results.push_back(nodes->draw(&d, 16, int32_t(pushed), &opaque, 105));
}

TEST_F(GpuParticleGolden, EveryContextKindMatchesTheGoldenImage) {
    std::vector<uint32_t> results;
    const std::vector<Rgba8> pixels = frame([&](cDraw& d) { drawEveryGpuKind(d, *mGpu, mSheet, results); });
    EXPECT_EQ(results, std::vector<uint32_t>(results.size(), 0u));
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    EXPECT_EQ(mGpu->mContextDrawNum, 4u + 4u + 24u + 12u + 1u);
    gpu::test::expectMatchesGolden("gpu_particle_contexts.png", pixels, kGpuShotW, kGpuShotH, 2);
}

// Billboards the device expands from their centre records against the same quads expanded here
// and drawn as plain world-space strips of the same colour words: the pictures agree within one
// step per channel.
TEST_F(GpuParticleGolden, DeviceBillboardsEqualQuadsExpandedOnTheCpu) {
    std::vector<GpuParticleVertex> records;
    for (uint32_t i = 0; i < 20; ++i) {
        const float x = -4.0f + 0.42f * float(i), y = 1.6f * std::sin(0.9f * float(i));
        records.push_back(boardRecord(x, y, -0.3f * float(i % 5),
                                      0xFF000000u | (0x20u + 11 * i) << 16 | 0x90u << 8 | (0xF0u - 9 * i),
                                      0.35f + 0.05f * float(i % 7), 8, 0.037f * float(i)));
    }
    const ParticleDrawKey key = gpuKeyOf(0);
    const int32_t origin[2] = {0, 0};
    const std::vector<Rgba8> device = frame([&](cDraw& d) {
        Ctx* c = mGpu->createBillboardContext(uint32_t(records.size()));
        ASSERT_EQ(c->begin(&d), 0u);
        c->setDrawParams(&d, nullptr, origin, 8, 1, 1);
        for (const GpuParticleVertex& r : records) ASSERT_EQ(c->push(&d, r), 0u);
        ASSERT_EQ(c->draw(&d, 16, int32_t(records.size()), &key, 10), 0u);
        mGpu->releaseContext(c);
    });
    const std::vector<Rgba8> cpu = frame([&](cDraw& d) {
        auto* c = static_cast<sGpuParticle::PolylineContext*>(mGpu->createPolylineContext(uint32_t(records.size()) * 2));
        ASSERT_EQ(c->begin(&d), 0u);
        for (const GpuParticleVertex& r : records) {
            GpuParticleVertex quad[4];
            expandOnCpu(r, 8, quad);
            ASSERT_EQ(c->pushChain(&d, quad, 4), 0u);
        }
        ASSERT_EQ(c->draw(&d, 16, 0, &key, 10), 0u);
        mGpu->releaseContext(c);
    });
    ASSERT_EQ(device.size(), cpu.size());
    uint32_t lit = 0, worst = 0;
    for (size_t i = 0; i < device.size(); ++i) {
        const Rgba8 a = device[i], b = cpu[i];
        const uint32_t d = std::max({uint32_t(std::abs(a.r - b.r)), uint32_t(std::abs(a.g - b.g)),
                                     uint32_t(std::abs(a.b - b.b))});
        worst = std::max(worst, d);
        if (a.r != 16 || a.g != 20 || a.b != 32) ++lit;
    }
    EXPECT_GT(lit, 2000u);  // the quads cover a good part of the picture
    EXPECT_LE(worst, 1u);
}

// Two runs of the same records leave the same bytes in the shared vertex buffer and the same
// picture.
TEST_F(GpuParticleGolden, TheSameRecordsGiveTheSameVertexBytesAndPicture) {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::vector<Rgba8>> pictures;
    for (uint32_t run = 0; run < 2; ++run) {
        std::vector<uint32_t> results;
        std::vector<uint8_t> copy;
        pictures.push_back(frame([&](cDraw& d) {
            drawEveryGpuKind(d, *mGpu, mSheet, results);
            const sGpuParticle::BufferSet* set = mGpu->getBufferSet();
            copy.assign(set->vertexWrite - set->vertexOffset, set->vertexWrite);
        }));
        bytes.push_back(copy);
        for (Ctx* c = mGpu->getFirstContext(); c; c = mGpu->getFirstContext()) mGpu->releaseContext(c);
        // The other buffer of the pair is used in between.
        frame([](cDraw&) {});
    }
    ASSERT_GT(bytes[0].size(), 1000u);
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
}  // namespace datagen
