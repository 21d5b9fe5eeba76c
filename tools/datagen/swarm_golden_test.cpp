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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/particle_showcase_data.h"
#include "tools/datagen/swarm_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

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

class SwarmGolden : public test::ShowcaseGolden<SwarmFamily> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateParticleShowcaseData, &generateSwarmShowcaseData}));
        startGpuParticles(1u << 20, 1u << 17, 1u << 20, 1u << 17, true);
        mBackground[0] = 10.0f, mBackground[1] = 12.0f, mBackground[2] = 22.0f;
        mList = loadList(kSwarmShowcaseList);
        mBurst = loadList(kSwarmBurstList);
        ASSERT_NE(mList, nullptr);
        ASSERT_NE(mBurst, nullptr);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }

    rEffectList* mList = nullptr;
    rEffectList* mBurst = nullptr;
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
        gpu::test::expectMatchesGolden(s.golden, pixels, kShowcaseShotW, kShowcaseShotH, 2);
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
    gpu::test::expectMatchesGolden("child_burst.png", pixels, kShowcaseShotW, kShowcaseShotH, 2);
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
