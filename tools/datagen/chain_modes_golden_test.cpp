// The four line modes of chain-shaped particles side by side, each chain rebuilt by its
// generator's per-frame pass and drawn as a line strip with its points marked, played on the
// headless device with the generated shader data and compared with a golden image: a tether
// hanging between its two pinned ends after 120 frames, a sine arc, a jittered Hermite arc and a
// straight line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/particle_chain_test_support.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_point_chain.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/primitive_vertex_test_support.h"

namespace datagen {
namespace chain_modes {
namespace {

using chaintest::ChainTestGenerator;
using chaintest::v3;
using gpu::Rgba8;
using test::PrimVertex;
using test::primVertex;

constexpr uint32_t kW = 400;
constexpr uint32_t kH = 200;
constexpr uint32_t kLineStrip = 9;   // screen-space line strip
constexpr uint32_t kTriStrip = 10;   // screen-space triangle strip
constexpr uint32_t kAlphaMode = 1;
constexpr uint32_t kKey = (16u << 27) | (100u << 12);
constexpr float kSpanY = 70.0f;      // both ends of every chain lie on this row

// Chain ends of panel i (screen pixels, y down): the particle on the left, the anchor on the right.
JxVector3 particleAt(uint32_t panel) { return v3(100.0f * float(panel) + 10.0f, kSpanY, 0); }
JxVector3 anchorAt(uint32_t panel) { return v3(100.0f * float(panel) + 90.0f, kSpanY, 0); }

struct ChainPanel {
    const char* label;
    uint32_t mode;
    uint32_t points;
    uint32_t colour;  // 0xRRGGBBAA
};
constexpr ChainPanel kPanels[4] = {
    {"tether", CHAIN_TETHER, 16, 0xF0C040FF},
    {"arc", CHAIN_ARC, 16, 0x50D0FFFF},
    {"jitter", CHAIN_JITTER_ARC, 16, 0xC080FFFF},
    {"straight", CHAIN_STRAIGHT, 8, 0x70F070FF},
};

// One chain generator with a single particle, its chain state set as emission leaves it.
struct ChainRig {
    ChainTestGenerator gen;
    uEffectJoint joint{};
    Particle* particle = nullptr;
    uint8_t shapeRecord[0xC0] = {};

    bool build(const ChainPanel& panel, uint32_t index) {
        joint.mMatrix = JxMatrix44::identity();
        joint.mSecondMatrix = JxMatrix44::identity();
        gen.mpJoint = &joint;
        gen.mScale = 1.0f;
        gen.mLerpT = 1.0f;
        if (!gen.layout(1, calcExtraBufferSize(panel.points, SHAPE_CHAIN, panel.mode)) ||
            !gen.addPointTables(panel.mode, panel.points))
            return false;
        particle = gen.add(particleAt(index));
        if (!particle) return false;
        particle->shapeWord = SHAPE_CHAIN | panel.points << 8 | panel.mode << 28;
        particle->spawnFlags |= kSpawnChainStart;
        uint8_t* area = gen.getKindArea(particle);
        const JxVector3 up = v3(0, -1, 0), down = v3(0, 1, 0);
        switch (panel.mode) {
            case CHAIN_TETHER: {
                auto* t = reinterpret_cast<ChainTether*>(area);
                t->anchor = anchorAt(index);
                t->gravityA[0] = t->gravityA[1] = t->gravityB[0] = t->gravityB[1] = down;
                t->length[0] = t->length[1] = 130.0f;
                t->tetherFlags = ChainTether::kAnchorPinned | ChainTether::kParticlePinned;
                t->startupSteps = 30;
                t->gravity = 0.5f;
                t->damping = 0.8f;
                t->stiffness = 0.1f;
                break;
            }
            case CHAIN_ARC:
            case CHAIN_JITTER_ARC: {
                auto* a = reinterpret_cast<ChainArc*>(area);
                a->anchor = anchorAt(index);
                a->bend[0] = a->bend[1] = up;
                a->arcShape = panel.mode == CHAIN_ARC ? 1 : 0;
                a->arcHeight = panel.mode == CHAIN_ARC ? 30.0f : 24.0f;
                if (panel.mode == CHAIN_JITTER_ARC) {
                    a->amplitude[0] = a->amplitude[1] = v3(1, 1, 1);
                    a->coefficients = v3(4, 16, 4);
                    a->randomCounter = 321;
                    a->jitterFlags = ChainArc::kRenewJitter;
                    // Jitter eased towards both ends (ease curve 0.4, 0.6).
                    const uint16_t flags = 0x100;
                    const float ease[2] = {0.4f, 0.6f};
                    std::memcpy(shapeRecord + 0x52, &flags, 2);
                    std::memcpy(shapeRecord + 0x60, ease, 8);
                }
                break;
            }
            default:
                reinterpret_cast<ChainStraight*>(area)->anchor = anchorAt(index);
                break;
        }
        return true;
    }
    void step(uint32_t mode) {
        switch (mode) {
            case CHAIN_TETHER: gen.updateLinePoints0(shapeRecord); break;
            case CHAIN_ARC: gen.updateLinePoints1(shapeRecord); break;
            case CHAIN_JITTER_ARC: gen.updateLinePoints2(shapeRecord); break;
            default: gen.updateLinePoints3(); break;
        }
    }
    std::vector<JxVector3> points() const {
        const PointTableEntry* e = gen.getPointTableEntry(particle);
        return std::vector<JxVector3>(e->points, e->points + e->count);
    }
};

void addTag(cPrim& batch, uint32_t kind, uint32_t texture, const std::vector<PrimVertex>& vertices) {
    const uint32_t bytes = uint32_t(vertices.size() * sizeof(PrimVertex));
    uint8_t* out = batch.getVertexWindow().alloc(bytes);
    ASSERT_NE(out, nullptr);
    std::memcpy(out, vertices.data(), bytes);
    PrimTag tag{};
    tag.header = makePrimHeader(kind, kAlphaMode, texture);
    tag.sortKey = kKey;
    tag.vertexCount = uint32_t(vertices.size());
    tag.vertices = batch.getVertexRef(out);
    tag.buffer = batch.getNumber() + 1;
    batch.getVertexWindow().commit();
    ASSERT_EQ(batch.appendRenderCommands(&tag, 1), 0);
}

void addSquare(cPrim& batch, uint32_t texture, float x, float y, float half, uint32_t rgba, int16_t u0 = 0,
               int16_t v0 = 0, int16_t u1 = 0, int16_t v1 = 0) {
    addTag(batch, kTriStrip, texture,
           {primVertex(x - half, y - half, rgba, u0, v0), primVertex(x + half, y - half, rgba, u1, v0),
            primVertex(x - half, y + half, rgba, u0, v1), primVertex(x + half, y + half, rgba, u1, v1)});
}

// Text from the system font's 16 x 8 grid of 16-pixel cells, 12 pixels a character, centred on x.
void addLabel(cPrim& batch, uint32_t font, float centreX, float y, const char* text, uint32_t rgba) {
    float x = centreX - 6.0f * float(std::strlen(text)) - 2.0f;
    for (const char* c = text; *c; ++c, x += 12.0f) {
        const int16_t u = int16_t((*c % 16) * 16), v = int16_t((*c / 16) * 16);
        addTag(batch, kTriStrip, font,
               {primVertex(x, y, rgba, u, v), primVertex(x + 16, y, rgba, int16_t(u + 16), v),
                primVertex(x, y + 16, rgba, u, int16_t(v + 16)),
                primVertex(x + 16, y + 16, rgba, int16_t(u + 16), int16_t(v + 16))});
    }
}

class ChainModesGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mFont = mEngine.loadTexture("system\\texture\\sysfont_AM_NOMIP");
        ASSERT_NE(mFont, nullptr);
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
    }

    std::vector<Rgba8> draw(const std::vector<std::vector<JxVector3>>& chains) {
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            d.setScenePassWord(0, 0);
            const float background[4] = {18.0f / 255, 20.0f / 255, 34.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            cPrim* batch = mPrimitives->beginPrim(d, 16, 0);
            ASSERT_NE(batch, nullptr);
            const uint32_t font = batch->setTextures(mFont, nullptr, nullptr, nullptr);
            for (uint32_t i = 0; i < 4; ++i) {
                const ChainPanel& panel = kPanels[i];
                // Panel divider and the row both ends lie on.
                if (i > 0)
                    addTag(*batch, kLineStrip, 0,
                           {primVertex(100.0f * i, 8, 0x3A3F5AFF), primVertex(100.0f * i, kH - 8.0f, 0x3A3F5AFF)});
                addTag(*batch, kLineStrip, 0,
                       {primVertex(100.0f * i + 6, kSpanY, 0x2A2E44FF), primVertex(100.0f * i + 94, kSpanY, 0x2A2E44FF)});
                std::vector<PrimVertex> strip;
                for (const JxVector3& p : chains[i]) strip.push_back(primVertex(p.x, p.y, panel.colour));
                addTag(*batch, kLineStrip, 0, strip);
                for (const JxVector3& p : chains[i]) addSquare(*batch, 0, p.x, p.y, 1.5f, panel.colour);
                // The particle end (white) and the anchor end (grey).
                addSquare(*batch, 0, particleAt(i).x, particleAt(i).y, 3.0f, 0xFFFFFFFF);
                addSquare(*batch, 0, anchorAt(i).x, anchorAt(i).y, 3.0f, 0x9098B0FF);
                addLabel(*batch, font, 100.0f * i + 50.0f, 168.0f, panel.label, panel.colour);
            }
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }

    test::DefaultDataEngine mEngine;
    sPrimitive* mPrimitives = nullptr;
    rTexture* mFont = nullptr;
};

TEST_F(ChainModesGolden, TheFourLineModesSideBySide) {
    ChainRig rigs[4];
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(rigs[i].build(kPanels[i], i)) << kPanels[i].label;
    for (uint32_t frame = 0; frame < 120; ++frame)
        for (uint32_t i = 0; i < 4; ++i) rigs[i].step(kPanels[i].mode);
    std::vector<std::vector<JxVector3>> chains;
    for (const ChainRig& r : rigs) chains.push_back(r.points());

    // What the picture must show, independent of the golden file: every chain runs from its
    // particle to its anchor; the tether sags below the row in segments of its rest length; the
    // arcs rise above it, the jittered one off its smooth arc; the straight line stays on it.
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(chains[i].size(), kPanels[i].points);
        EXPECT_NEAR(chains[i].front().x, particleAt(i).x, 1e-4f) << kPanels[i].label;
        EXPECT_NEAR(chains[i].back().x, anchorAt(i).x, 1e-4f) << kPanels[i].label;
    }
    float lowest = 0.0f;
    for (const JxVector3& p : chains[0]) lowest = std::fmax(lowest, p.y);
    EXPECT_GT(lowest, kSpanY + 30.0f);
    // The last pass runs from the particle end: every segment it relaxes has its rest length.
    for (size_t k = 1; k + 1 < chains[0].size(); ++k)
        EXPECT_NEAR(vecLength(vecSub(chains[0][k], chains[0][k - 1])), 130.0f / 15.0f, 1e-3f) << k;
    EXPECT_NEAR(chains[1][chains[1].size() / 2].y, kSpanY - 30.0f, 2.0f);
    float jitter = 0.0f;
    for (size_t k = 1; k + 1 < chains[2].size(); ++k) EXPECT_LT(chains[2][k].y, kSpanY) << k;
    {
        ChainRig smooth;
        ASSERT_TRUE(smooth.build(kPanels[2], 2));
        smooth.gen.updateLinePoints1(smooth.shapeRecord);
        const std::vector<JxVector3> arc = smooth.points();
        for (size_t k = 0; k < arc.size(); ++k) jitter = std::fmax(jitter, std::fabs(arc[k].y - chains[2][k].y));
    }
    EXPECT_GT(jitter, 2.0f);
    for (const JxVector3& p : chains[3]) EXPECT_EQ(p.y, kSpanY);

    const std::vector<Rgba8> pixels = draw(chains);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // The tether's lowest point is lit in its colour.
    bool lit = false;
    const uint32_t bottom = uint32_t(std::lround(lowest));
    for (uint32_t y = bottom - 2; y <= bottom + 2; ++y)
        for (uint32_t x = 40; x < 60; ++x) lit |= pixels[size_t(y) * kW + x].r > 150 && pixels[size_t(y) * kW + x].b < 120;
    EXPECT_TRUE(lit);
    gpu::test::expectMatchesGolden("particle_chain_modes.png", pixels, kW, kH, 2);
}

}  // namespace
}  // namespace chain_modes
}  // namespace datagen
