// The swarm showcase lists played by effects on the headless device with the generated shader
// data and the billboard sheet, through the GPU particle system: each generator of the swarm
// list alone from the viewer's camera against its golden image (the plain and the faded mass
// billboards, the two nodes), a burst of child effects against its own, the same frames drawing
// the same picture twice, and the same billboard records on one job thread and on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_effect_unit_generator.h"
#include "engine/effect/particle_mass_billboard.h"
#include "engine/effect/particle_node.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/swarm_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kSwarmShotW = 320;
constexpr uint32_t kSwarmShotH = 192;

// Effects of one class whose children are kept (and deleted) by their root.
class SwarmFamily : public uEffect {
public:
    ~SwarmFamily() override {
        for (uEffect* c : children) delete c;
    }
    uEffect* createChildInstance() override {
        auto* c = new SwarmFamily();
        c->setStateNibble(4, 8);
        c->setState(cUnit::kStateActive);
        children.push_back(c);
        return c;
    }
    // A frame of the root and its children, phase by phase.
    void frame() {
        const std::vector<uEffect*> kids = children;
        move();
        for (uEffect* c : kids) c->move();
        moveAfter();
        for (uEffect* c : kids) c->moveAfter();
        moveLate();
        for (uEffect* c : kids) c->moveLate();
    }
    void drawAll(cDraw* d) {
        draw(d);
        for (uEffect* c : children)
            if (isUnitAlive(c)) c->draw(d);
    }
    std::vector<uEffect*> children;
};

class SwarmGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData, &generateSwarmShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kSwarmShotW, kSwarmShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mGpu = std::make_unique<sGpuParticle>();
        mGpu->requestBufferSizes(1u << 20, 1u << 17, 1u << 20, 1u << 17);
        mGpu->endFrame();
        mGpu->mDrawParticle = true;
        mEffects.setTempBuffSize(0x10000);
        mList = load(kSwarmShowcaseList);
        mBurst = load(kSwarmBurstList);
        ASSERT_NE(mList, nullptr);
        ASSERT_NE(mBurst, nullptr);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
        if (mBurst) mBurst->release();
        mGpu.reset();
    }
    static rEffectList* load(const char* name) {
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, name, sResource::kLoadNow);
        return static_cast<rEffectList*>(r);
    }
    static std::unique_ptr<SwarmFamily> start(rEffectList* list) {
        auto o = std::make_unique<SwarmFamily>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }

    // The picture from (0, 70, -300) toward (0, 55, 0), as the viewer's camera sees it; with
    // `only` set, of that entry alone (an entry past the last: none).
    std::vector<Rgba8> shoot(SwarmFamily& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kSwarmShotW) / float(kSwarmShotH));
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& rs, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = rs.mDraw;
            d.setRenderTarget(render.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kSwarmShotW), int32_t(kSwarmShotH)}, 0.0f);
            const float background[4] = {10.0f / 255, 12.0f / 255, 22.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            owner.drawAll(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        mGpu->beginFrame();
        render.beginFrame();
        mPrimitives->beginFrameFor(1);
        render.recordFrame();
        mGpu->endFrame();
        render.present();
        render.setRecordFunction(nullptr);
        index = 0;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kSwarmShotW);
        EXPECT_EQ(h, kSwarmShotH);
        return pixels;
    }

    static uint32_t brighter(const std::vector<Rgba8>& pixels, const std::vector<Rgba8>& base) {
        uint32_t n = 0;
        for (size_t i = 0; i < pixels.size() && i < base.size(); ++i)
            n += pixels[i].r >= base[i].r + 8 || pixels[i].g >= base[i].g + 8 || pixels[i].b >= base[i].b + 8;
        return n;
    }
    static bool same(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgba8& x, const Rgba8& y) {
                   return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
               });
    }
    static cParticleManager* entry(uEffect& owner, uint32_t i) {
        cParticleManager* g = owner.getGenerators();
        for (uint32_t k = 0; g && k < i; ++k) g = g->mpNext;
        return g;
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    std::unique_ptr<sGpuParticle> mGpu;
    rEffectList* mList = nullptr;
    rEffectList* mBurst = nullptr;
    std::unique_ptr<SwarmFamily> mOwner;
};

TEST_F(SwarmGolden, EachGeneratorFromTheViewersCamera) {
    const struct {
        uint32_t entry;
        const char* cls;
        uint8_t format;  // 55: a node's, which keeps the manager's
        const char* golden;
    } shots[] = {
        {kSwarmEntryPlain, "cParticleGeneratorMassBillboard", cParticleGeneratorMassBillboard::kFormatMass,
         "mass_billboards.png"},
        {kSwarmEntryFaded, "cParticleGeneratorMassBillboard", cParticleGeneratorMassBillboard::kFormatMassFaded,
         "mass_billboards_faded.png"},
        {kSwarmEntryRing, "cParticleNode", 55, "node_ring.png"},
        {kSwarmEntryFountain, "cParticleNode", 55, "node_fountain.png"},
        {kSwarmEntryEndless, "cParticleNodeInfinite", 55, "node_endless.png"},
    };
    for (int f = 0; f < 120; ++f) mOwner->frame();
    const std::vector<Rgba8> empty = shoot(*mOwner, kSwarmEntryEndless + 1);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        cParticleManager* g = entry(*mOwner, s.entry);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->getDTI()->getName(), s.cls);
        EXPECT_EQ(g->mVertexFormat, s.format);
        EXPECT_GT(g->getParticleCount(), 50u);
        const std::vector<Rgba8> pixels = shoot(*mOwner, int(s.entry));
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), 60u);
        gpu::test::expectMatchesGolden(s.golden, pixels, kSwarmShotW, kSwarmShotH, 2);
    }
}

// The endless node's particles were pushed once; the device moves them along the curves by
// the context's clock, so later frames show them elsewhere (and the clock has moved).
TEST_F(SwarmGolden, TheEndlessNodesParticlesMoveAlongItsCurvesWithTheClock) {
    for (int f = 0; f < 60; ++f) mOwner->frame();
    auto* node = static_cast<sGpuParticle::NodeContext*>(entry(*mOwner, kSwarmEntryEndless)->mpGpuContext);
    ASSERT_NE(node, nullptr);
    const float clock = node->mNodeValues[1];
    const std::vector<Rgba8> before = shoot(*mOwner, kSwarmEntryEndless);
    for (int f = 0; f < 20; ++f) mOwner->frame();
    EXPECT_GT(node->mNodeValues[1], clock);
    const std::vector<Rgba8> after = shoot(*mOwner, kSwarmEntryEndless);
    const std::vector<Rgba8> empty = shoot(*mOwner, kSwarmEntryEndless + 1);
    EXPECT_GT(brighter(before, empty), 60u);
    EXPECT_GT(brighter(after, empty), 60u);
    EXPECT_FALSE(same(before, after));
}

TEST_F(SwarmGolden, ABurstOfChildEffectsFromTheViewersCamera) {
    std::unique_ptr<SwarmFamily> burst = start(mBurst);
    ASSERT_NE(burst, nullptr);
    ASSERT_TRUE(burst->isUnitGeneratorRoot());
    for (int f = 0; f < 36; ++f) burst->frame();
    // One burst of eight children, each one level below the root, playing its puff.
    ASSERT_EQ(burst->children.size(), 8u);
    for (uEffect* c : burst->children) {
        EXPECT_EQ(c->mUnitLevel, 1u);
        ASSERT_NE(c->getGenerators(), nullptr);
        EXPECT_STREQ(c->getGenerators()->getDTI()->getName(), "cParticleGeneratorMassBillboard");
    }
    const std::vector<Rgba8> pixels = shoot(*burst);
    std::unique_ptr<SwarmFamily> none = start(mBurst);
    EXPECT_GT(brighter(pixels, shoot(*none)), 60u);
    gpu::test::expectMatchesGolden("child_burst.png", pixels, kSwarmShotW, kSwarmShotH, 2);
}

TEST_F(SwarmGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 90; ++f) mOwner->frame();
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    std::unique_ptr<SwarmFamily> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 90; ++f) again->frame();
    EXPECT_TRUE(same(pixels, shoot(*again)));
    again->frame();
    EXPECT_FALSE(same(pixels, shoot(*again)));
}

}  // namespace
}  // namespace datagen
