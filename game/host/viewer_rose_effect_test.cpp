// The viewer's rose effect: the custom particles it owns run along the rose about their joint
// (born on the curve, a step of its speed each frame), end after their life, and get a billboard
// context of their generator to be drawn through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_custom.h"
#include "engine/effect/particle_custom_test_support.h"
#include "game/host/viewer_rose_effect.h"

namespace {

using R = uViewerRoseEffect;

kindtest::EntrySpec roseSpec(const R::RoseParams& rose) {
    kindtest::EntrySpec s;
    s.kind = 16;
    s.blockBytes = R::kBlockBytes;
    s.budget = 8;
    s.fill = [rose](EffectListBuilder& b, uint32_t block) {
        std::memcpy(b.at(block + R::kRoseParams), &rose, sizeof rose);
    };
    return s;
}

R::RoseParams testRose() {
    R::RoseParams r{};
    r.radius = 50.0f;
    r.petals = 3.0f;
    r.speed = 0.1f;
    r.spacing = 1.0f;
    r.life = 4;
    r.tipColour = 0xFFFFFFFFu;
    r.midColour = 0xFF0000FFu;
    r.tipSize = 0.2f;
    r.midSize = 0.1f;
    r.blendMode = 1;
    return r;
}

TEST(ViewerRoseEffect, RosePointsLieOnTheCurve) {
    const R::RoseParams rose = testRose();
    for (float a : {0.0f, 0.3f, 1.1f, 2.5f, 4.0f}) {
        const JxVector3 p = R::rosePoint(rose, a);
        const float r = 50.0f * std::cos(3.0f * a);
        EXPECT_NEAR(p.x, r * std::cos(a), 1e-4f) << a;
        EXPECT_NEAR(p.y, r * std::sin(a), 1e-4f) << a;
        EXPECT_EQ(p.z, 0.0f);
    }
    // Petal tips at cos(k a) = 1 lie a radius out; midway between petals at the centre.
    const JxVector3 tip = R::rosePoint(rose, 0.0f);
    EXPECT_NEAR(std::sqrt(tip.x * tip.x + tip.y * tip.y), 50.0f, 1e-4f);
    const JxVector3 mid = R::rosePoint(rose, 3.14159265f / 6.0f);
    EXPECT_NEAR(std::sqrt(mid.x * mid.x + mid.y * mid.y), 0.0f, 1e-4f);
}

TEST(ViewerRoseEffect, ParticlesRunAlongTheRoseAndEndAfterTheirLife) {
    kindtest::KindRig rig;
    const R::RoseParams rose = testRose();
    auto* g = rig.play<cParticleGeneratorCustom>(roseSpec(rose), std::make_unique<R>());
    ASSERT_NE(g, nullptr);
    ASSERT_GE(g->getOwnerByteCount(), sizeof(R::RoseBytes));
    Particle* a = g->allocParticle(0);
    Particle* b = g->allocParticle(0);
    ASSERT_TRUE(a && b);
    EmitContext c;
    ASSERT_TRUE(g->initParticle(a, &c));
    ASSERT_TRUE(g->initParticle(b, &c));
    auto angleOf = [g](Particle* p) { return reinterpret_cast<const R::RoseBytes*>(g->getOwnerBytes(p))->angle; };
    // Born on the curve in both slots, the second a spacing further on.
    EXPECT_FLOAT_EQ(angleOf(b) - angleOf(a), 1.0f);
    for (const Particle* p : {a, b}) {
        const JxVector3 want = R::rosePoint(rose, angleOf(const_cast<Particle*>(p)));
        for (const JxVector3& slot : p->pos) {
            EXPECT_NEAR(slot.x, want.x, 1e-4f);
            EXPECT_NEAR(slot.y, want.y, 1e-4f);
        }
    }
    for (uint32_t step = 1; step < rose.life; ++step) {
        const float before = angleOf(a);
        ASSERT_TRUE(kindtest::KindRig::step(g));
        ASSERT_EQ(kindtest::KindRig::live(g), 2u) << step;
        EXPECT_NEAR(angleOf(a), before + 0.1f, 1e-5f);
        const JxVector3 want = R::rosePoint(rose, angleOf(a));
        EXPECT_NEAR(a->current().x, want.x, 1e-4f);
        EXPECT_NEAR(a->current().y, want.y, 1e-4f);
    }
    kindtest::KindRig::step(g);
    EXPECT_EQ(kindtest::KindRig::live(g), 0u);
}

TEST(ViewerRoseEffect, TheGeneratorGetsABillboardContextAtItsExtraStep) {
    sGpuParticle gpu;  // outlives the rig, whose generator gives its context back
    kindtest::KindRig rig;
    auto* g = rig.play<cParticleGeneratorCustom>(roseSpec(testRose()), std::make_unique<R>());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mpGpuContext, nullptr);
    g->lateUpdate();
    ASSERT_NE(g->mpGpuContext, nullptr);
    void* first = g->mpGpuContext;
    g->lateUpdate();
    EXPECT_EQ(g->mpGpuContext, first);  // made once
    EXPECT_EQ(static_cast<sGpuParticle::Context*>(first)->getCapacity(), 8u);
}

}  // namespace
