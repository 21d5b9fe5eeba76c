// The hit and light generators: the hit value's growth, limit and end, published by slot and
// scaled; the light particles' distances, colour, spot angles and the light each one drives (made
// through the linked-unit factory, fed every step, replaced when it ended, killed with the
// particle, and the particle freed when no light can be made).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/linked_unit_test_support.h"
#include "engine/effect/particle_custom_test_support.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_hit_light.h"
#include "engine/effect/particle_motion.h"
#include "engine/effect/particle_test_support.h"

namespace {

using H = cParticleGeneratorHit;
using L = cParticleGeneratorLight;
using kindtest::KindRig;

// ---- hit -----------------------------------------------------------------------------------

kindtest::EntrySpec hitSpec(float start, float growth, float rate) {
    kindtest::EntrySpec s;
    s.kind = 11;
    // The lambda captures its three values by copy, because it runs only when the rig builds the
    // list, after this function has returned. Growth is relative to the start: start 1 and growth
    // 2 give a limit of 3.
    s.fill = [=](EffectListBuilder& b, uint32_t block) {
        b.setF32(block + H::kParamStart, start);
        b.setF32(block + H::kParamGrowth, growth);
        b.setF32(block + H::kParamRate, rate);
    };
    return s;
}

TEST(HitGenerator, EffectListsCreateTheKindWhichDrawsNothing) {
    KindRig rig;
    H* g = rig.play<H>(hitSpec(1.0f, 2.0f, 0.5f));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, 54);
    // A particle is made before the draw, so the empty recording cannot come from a generator with
    // nothing in it.
    ASSERT_NE(KindRig::emit(g), nullptr);
    particletest::RecordingBatch rec;
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_TRUE(rec.tags().empty());
}

TEST(HitGenerator, TheValueGrowsByItsRateUpToStartPlusGrowthAndIsPublishedScaled) {
    KindRig rig;
    H* g = rig.play<H>(hitSpec(1.0f, 2.0f, 0.75f));
    ASSERT_NE(g, nullptr);
    // The scale is set before the particle is born, because the birth already publishes the scaled
    // value: 1 x 2 = 2. Both slots get it, so a draw moment before the first step has no jump to
    // interpolate across.
    g->mScale = 2.0f;
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    const H::Body* b = H::bodyOf(p);
    EXPECT_FLOAT_EQ(b->published[0], 2.0f);
    EXPECT_FLOAT_EQ(b->published[1], 2.0f);
    EXPECT_FLOAT_EQ(b->limit, 3.0f);
    EXPECT_NE(p->spawnFlags & H::kStepGrowing, 0u);
    // 1 -> 1.75 -> 2.5 -> 3 (held at the limit, growth ends) -> 3.
    const float want[] = {1.75f, 2.5f, 3.0f, 3.0f};
    // The third step would reach 2.5 + 0.75 = 3.25 and is cut to the limit of 3. The fourth shows
    // that a particle at its limit lives on with an unchanged value, where a negative rate would
    // end it below 0.
    for (float v : want) {
        ASSERT_TRUE(KindRig::step(g));
        EXPECT_FLOAT_EQ(b->value, v);
        EXPECT_FLOAT_EQ(b->published[p->currentSlot()], v * 2.0f);
    }
    EXPECT_EQ(p->spawnFlags & H::kStepGrowing, 0u);
    // The previous slot keeps the step before; the draw moment lies between.
    g->mLerpT = 0.5f;
    // Steps three and four both published 3 x 2 = 6, so a blend of the two slots is 6 at any
    // factor. The scale is already in the slots; applying it again here would give 12.
    EXPECT_FLOAT_EQ(g->lerpPublished(p), 6.0f);
}

// With a rate of 0 the growing flag is not set at birth, so the value stays at 4 although the
// limit is 14. The particle does not end either, as its value never falls below 0.
TEST(HitGenerator, ARateOfZeroNeverChangesTheValue) {
    KindRig rig;
    H* g = rig.play<H>(hitSpec(4.0f, 10.0f, 0.0f));
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->spawnFlags & H::kStepGrowing, 0u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(KindRig::step(g));
    EXPECT_FLOAT_EQ(H::bodyOf(p)->value, 4.0f);
    EXPECT_FLOAT_EQ(H::bodyOf(p)->published[p->currentSlot()], 4.0f);
}

// A growth of 0 puts the limit at the start value, 1, which does not hold back a falling value.
// The particle ends when the value is below 0, here on the third step.
TEST(HitGenerator, ANegativeRateEndsTheParticleOnceTheValueFallsBelowZero) {
    KindRig rig;
    H* g = rig.play<H>(hitSpec(1.0f, 0.0f, -0.4f));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    ASSERT_TRUE(KindRig::step(g));  // 0.6
    ASSERT_TRUE(KindRig::step(g));  // 0.2
    EXPECT_EQ(KindRig::live(g), 1u);
    KindRig::step(g);  // -0.2: ends
    EXPECT_EQ(KindRig::live(g), 0u);
    // This count still reads 1 with no particle alive, so it must not be used as the number of
    // live ones; KindRig::live gives that.
    EXPECT_EQ(g->getParticleCount(), 1u);
}

// The collision block's radius becomes the start (2), its growth the rate per step (0.5) and its
// growth limit the distance from start to limit (2 + 1 = 3). The particle block holds 10, 20 and
// 3, so a value taken from the wrong block shows at once.
TEST(HitGenerator, ACollisionBlockGivesTheStartGrowthAndRateInPlaceOfTheParticleBlock) {
    KindRig rig;
    auto spec = hitSpec(10.0f, 20.0f, 3.0f);
    spec.fillMotion = [](EffectListBuilder& b, uint32_t motion) {
        const uint32_t collision = b.addBlock(COLLISION_BLOCK_SIZE);
        // The offset counts from the start of the motion block and has 16 bits, so the collision
        // block has to lie behind the motion block and within 65535 bytes of it.
        b.setU16(motion + MOTION_COLLISION, uint16_t(collision - motion));
        b.setF32(collision + COLLISION_GROWTH, 0.5f);
        b.setF32(collision + COLLISION_RADIUS, 2.0f);
        b.setF32(collision + COLLISION_GROWTH_LIMIT, 1.0f);
    };
    H* g = rig.play<H>(spec);
    ASSERT_NE(g, nullptr);
    g->mScale = 2.0f;
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    const H::Body* b = H::bodyOf(p);
    EXPECT_FLOAT_EQ(b->value, 2.0f);
    EXPECT_FLOAT_EQ(b->rate, 0.5f);
    EXPECT_FLOAT_EQ(b->limit, 3.0f);
    EXPECT_FLOAT_EQ(b->published[0], 4.0f);
    EXPECT_FLOAT_EQ(b->published[1], 4.0f);
    // 2 -> 2.5 -> 3 -> 3 (held at the block's limit).
    for (float v : {2.5f, 3.0f, 3.0f}) {
        ASSERT_TRUE(KindRig::step(g));
        EXPECT_FLOAT_EQ(b->value, v);
        EXPECT_FLOAT_EQ(b->published[p->currentSlot()], v * 2.0f);
    }
    EXPECT_EQ(p->spawnFlags & H::kStepGrowing, 0u);
}

TEST(HitGenerator, ABlockTooShortForTheValuesIsRefused) {
    KindRig rig;
    auto spec = hitSpec(1.0f, 1.0f, 1.0f);
    // Four bytes less than 0x4C cuts off the rate at 0x48, the last of the three values. The block
    // is placed last in the list so that no later block can supply the bytes it lacks.
    spec.blockBytes = H::kParamBytes - 4;
    spec.particleLast = true;
    // The usual fill would write the rate beyond the end of the shortened block.
    spec.fill = nullptr;
    EXPECT_EQ(rig.play<H>(spec), nullptr);
    spec.blockBytes = H::kParamBytes;
    EXPECT_NE(rig.play<H>(spec), nullptr);
    // Refusing the short block again after a full one was accepted shows that the outcome depends
    // on the size alone and not on what was played before.
    spec.blockBytes = H::kParamBytes - 4;
    EXPECT_EQ(rig.play<H>(spec), nullptr);
}

// ---- light ---------------------------------------------------------------------------------

// A light that records what it is fed.
class RecordingLight : public cUnit, public LightReceiver {
public:
    // The registry keeps plain pointers to the living lights: each light enters itself here and
    // takes itself out in its destructor, so the registry has to outlive every light made with it.
    RecordingLight(linkedtest::UnitRegistry* r, LinkedUnitKind k) : registry(r), kind(k) {
        setState(kStateBorn);
        registry->live.insert(this);
    }
    ~RecordingLight() override { registry->live.erase(this); }
    void setShadowGroups(uint32_t a, uint32_t b) override {
        shadow[0] = a;
        shadow[1] = b;
        ++shadowSets;
    }
    // Each feed is kept as a copy, so a test can count the passes and read the values of one of
    // them later.
    void feedLight(const LightFeed& f) override { feeds.push_back(f); }
    linkedtest::UnitRegistry* registry;
    LinkedUnitKind kind;
    uint32_t shadow[2] = {0, 0};
    // Counts the calls, because the shadow groups are to be handed over once per light and not
    // with each feed.
    uint32_t shadowSets = 0;
    std::vector<LightFeed> feeds;
};

// Takes the place of the current linked-unit factory for as long as it lives and puts the earlier
// one back at its end. Two of these must therefore end in the reverse order of their making. Its
// registry is used by the lights' destructors, which is why it must outlive them.
class LightFactory : public LinkedUnitFactory {
public:
    LightFactory() { previous = setLinkedUnitFactory(this); }
    ~LightFactory() override { setLinkedUnitFactory(previous); }
    cUnit* create(LinkedUnitKind kind, uEffect*, bool) override {
        // The request is noted before a refusal, so the list counts what was asked for and not
        // what was made.
        kinds.push_back(kind);
        if (refuse) return nullptr;
        if (kind != LinkedUnitKind::PointLight && kind != LinkedUnitKind::SpotLight) return nullptr;
        // The factory keeps no hold on the light beyond the registry entry and never deletes it.
        return new RecordingLight(&registry, kind);
    }
    linkedtest::UnitRegistry registry;
    std::vector<LinkedUnitKind> kinds;
    bool refuse = false;
    LinkedUnitFactory* previous = nullptr;
};

// The pairs are a base and a random range. All ranges are 0, so the drawn values equal the bases
// and the tests can expect exact numbers.
struct LightSpec {
    bool particleLast = false;
    uint32_t flags = 0;
    uint32_t lightKind = 0;
    float start[2] = {10.0f, 0.0f}, startRate[2] = {0.0f, 0.0f};
    float end[2] = {40.0f, 0.0f}, endRate[2] = {0.0f, 0.0f};
    float cone[2] = {30.0f, 0.0f}, coneRate[2] = {0.0f, 0.0f};
    float spread[2] = {10.0f, 0.0f}, spreadRate[2] = {0.0f, 0.0f};
    uint32_t colour = 0x80FF4020u;  // a 128, r 255, g 64, b 32
    // From the low end the nibbles are axis 4, rotation order 0 and travel axis 6. The high half,
    // the offset of the rotation curve, is 0.
    uint32_t drawMode = 0x604;      // axis +Z
    uint32_t blockBytes = L::kParamSpotBytes;
};

kindtest::EntrySpec lightSpec(const LightSpec& l) {
    kindtest::EntrySpec s;
    s.kind = 10;
    s.blockBytes = l.blockBytes;
    s.particleLast = l.particleLast;
    s.fill = [l](EffectListBuilder& b, uint32_t block) {
        b.setU32(block + L::kParamFlags, l.flags);
        // This one 32-bit write also clears the low byte, the colour mode, and the high half at
        // 0x46, the offset of the colour curve.
        b.setU32(block + L::kParamKindWord, (l.lightKind & 0xF) << 8);
        // Both colours are the same, so the result does not depend on how a particle draws between
        // them.
        b.setU32(block + L::kParamColours, l.colour);
        b.setU32(block + L::kParamColours + 4, l.colour);
        auto pair = [&](uint32_t at, const float v[2]) {
            b.setF32(block + at, v[0]);
            b.setF32(block + at + 4, v[1]);
        };
        pair(L::kParamStart, l.start);
        pair(L::kParamStartRate, l.startRate);
        pair(L::kParamEnd, l.end);
        pair(L::kParamEndRate, l.endRate);
        b.setU32(block + L::kParamShadowGroups, 0x11);
        b.setU32(block + L::kParamShadowGroups + 4, 0x22);
        // A point light's block may end at 0x78, and the spot fields start behind that, so they
        // are written only when the block has room for all of them.
        if (l.blockBytes >= L::kParamSpotBytes) {
            b.setU32(block + L::kParamDrawMode, l.drawMode);
            pair(L::kParamCone, l.cone);
            pair(L::kParamConeRate, l.coneRate);
            pair(L::kParamSpread, l.spread);
            pair(L::kParamSpreadRate, l.spreadRate);
        }
    };
    return s;
}

struct LightGenerator : ::testing::Test {
    LightFactory factory;  // outlives the rig, whose unit system deletes the lights
    KindRig rig;
    L* play(const LightSpec& l) { return rig.play<L>(lightSpec(l)); }
    // Gives null both for a particle without a light and for a linked unit of another class, so
    // tests check it before use.
    static RecordingLight* lightOf(const Particle* p) { return dynamic_cast<RecordingLight*>(p->linkedUnit); }
};

TEST_F(LightGenerator, EffectListsCreateTheKindAndItsRecordHoldsTheSpotFieldsOnlyForSpots) {
    LightSpec point;
    L* g = play(point);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, 53);
    // A point light needs no kind area, so its record ends with the work area. A spot adds its two
    // angles, each with two slots and a rate, plus padding: eight words, 32 bytes.
    EXPECT_EQ(g->mStride, g->mWorkStride);
    LightSpec spot;
    spot.lightKind = 1;
    g = play(spot);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride - g->mWorkStride, sizeof(L::SpotFields));
    // A spot's block must hold the spot fields; a point light's needs only its own.
    spot.particleLast = point.particleLast = true;
    // 0xD0 - 4 cuts off the range of the spread rate, the last spot field. The same shortening
    // below takes a point light's block under 0x78, into its second shadow group.
    spot.blockBytes = L::kParamSpotBytes - 4;
    EXPECT_EQ(play(spot), nullptr);
    point.blockBytes = L::kParamPointBytes;
    EXPECT_NE(play(point), nullptr);
    point.blockBytes = L::kParamPointBytes - 4;
    EXPECT_EQ(play(point), nullptr);
}

TEST_F(LightGenerator, TheFlagWordGivesModeAttributeAndBalance) {
    struct Case {
        uint32_t flags;
        uint8_t mode;
        uint32_t attr;
        // Bit 4 sets mode 1 and a balance of 1. Bit 1 selects attribute 66 only while bit 4 is
        // clear: 0x12 has both bits and still gives 72.
        float balance;
    } cases[] = {{0x00, 0, 72, 0.0f}, {0x02, 0, 66, 0.0f}, {0x10, 1, 72, 1.0f}, {0x12, 1, 72, 1.0f}};
    for (const Case& c : cases) {
        LightSpec l;
        l.flags = c.flags;
        L* g = play(l);
        ASSERT_NE(g, nullptr);
        Particle* p = KindRig::emit(g);
        ASSERT_NE(p, nullptr);
        // The birth makes no light; this extra pass makes it and feeds it at once, hence exactly
        // one feed.
        g->lateUpdate();
        RecordingLight* light = lightOf(p);
        ASSERT_NE(light, nullptr);
        ASSERT_EQ(light->feeds.size(), 1u);
        EXPECT_EQ(light->feeds[0].mode, c.mode) << c.flags;
        EXPECT_EQ(light->feeds[0].attr, c.attr) << c.flags;
        EXPECT_FLOAT_EQ(light->feeds[0].balance, c.balance) << c.flags;
    }
}

TEST_F(LightGenerator, LightKindsOtherThanOneMakePointLights) {
    // The field has four bits, so 15 is its largest value. Numbers other than 1 are not refused
    // but treated as point lights.
    for (uint32_t kind : {0u, 2u, 5u, 15u, 1u}) {
        // The factory lasts through all rounds, so its list is emptied to count this round's
        // request alone.
        factory.kinds.clear();
        LightSpec l;
        l.lightKind = kind;
        L* g = play(l);
        ASSERT_NE(g, nullptr) << kind;
        ASSERT_NE(KindRig::emit(g), nullptr);
        g->lateUpdate();
        ASSERT_EQ(factory.kinds.size(), 1u);
        EXPECT_EQ(factory.kinds[0], kind == 1 ? LinkedUnitKind::SpotLight : LinkedUnitKind::PointLight) << kind;
    }
}

TEST_F(LightGenerator, TheLightTakesColourPositionAndDistancesOfItsParticle) {
    LightSpec l;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    // Set before the birth, because the particle stores its distances already multiplied by the
    // generator's scale.
    g->mScale = 2.0f;
    rig.owner->mLightPriority = 9;
    Particle* p = KindRig::emit(g, {3.0f, 4.0f, 5.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    RecordingLight* light = lightOf(p);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->shadow[0], 0x11u);
    EXPECT_EQ(light->shadow[1], 0x22u);
    // With at(), a light that was never fed throws and fails the test instead of reading past the
    // end of the list.
    const LightFeed& f = light->feeds.at(0);
    // Size 1: (r a, g a, b a) / 65025.
    EXPECT_NEAR(f.colour.x, 255.0f * 128.0f / 65025.0f, 1e-6f);
    EXPECT_NEAR(f.colour.y, 64.0f * 128.0f / 65025.0f, 1e-6f);
    EXPECT_NEAR(f.colour.z, 32.0f * 128.0f / 65025.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f.position.x, 3.0f);
    EXPECT_FLOAT_EQ(f.position.z, 5.0f);
    EXPECT_FLOAT_EQ(f.start, 20.0f);  // 10 x scale 1 x generator scale 2
    EXPECT_FLOAT_EQ(f.end, 80.0f);
    EXPECT_EQ(f.priority, 9);
    EXPECT_FALSE(f.spot);
}

// The start of 30 is left alone and only the end moves, to 30 + 1, so the light gets a range of
// some width to fade over.
TEST_F(LightGenerator, AnEndNotBeyondTheStartGivesTheLightStartPlusOne) {
    LightSpec l;
    l.start[0] = 30.0f;
    l.end[0] = 30.0f;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    EXPECT_FLOAT_EQ(lightOf(p)->feeds.at(0).end, 31.0f);
}

// The start goes 3, 1, then -1 held at 0; the end goes 5, 3, 1, then -1 held at 0. A start of 0
// alone is a valid light, so the particle lives through the second step and ends only when the end
// is 0 as well.
TEST_F(LightGenerator, DistanceRatesMoveBothDistancesAndBothReachingZeroEndsTheParticle) {
    LightSpec l;
    l.start[0] = 3.0f;
    l.startRate[0] = -2.0f;
    l.end[0] = 5.0f;
    l.endRate[0] = -2.0f;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(KindRig::step(g));  // start 1, end 3
    EXPECT_FLOAT_EQ(L::bodyOf(p)->start[p->currentSlot()], 1.0f);
    EXPECT_FLOAT_EQ(L::bodyOf(p)->end[p->currentSlot()], 3.0f);
    ASSERT_TRUE(KindRig::step(g));  // start 0 (held), end 1
    EXPECT_FLOAT_EQ(L::bodyOf(p)->start[p->currentSlot()], 0.0f);
    EXPECT_EQ(KindRig::live(g), 1u);
    KindRig::step(g);  // both 0: ends
    EXPECT_EQ(KindRig::live(g), 0u);
}

TEST_F(LightGenerator, SpotConeAndSpreadRatesStopAtZeroAndOneHundredEighty) {
    LightSpec l;
    l.lightKind = 1;
    l.cone[0] = 170.0f;
    l.coneRate[0] = 6.0f;
    l.spread[0] = 8.0f;
    l.spreadRate[0] = -5.0f;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    // The second step would give a cone of 182 and a spread of -2, and both are held at their
    // bounds. Unlike the distances, angles at their bounds do not end the particle.
    const float cone[] = {176.0f, 180.0f, 180.0f};
    const float spread[] = {3.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(KindRig::step(g));
        const L::SpotFields* s = g->spotOf(p);
        EXPECT_FLOAT_EQ(s->cone[p->currentSlot()], cone[i]) << i;
        EXPECT_FLOAT_EQ(s->spread[p->currentSlot()], spread[i]) << i;
    }
    // The first extra pass comes after three steps, so feed 0 holds the state after the third.
    // Both cone slots are 180 by then, and interpolation gives 180 at any draw moment.
    g->lateUpdate();
    const LightFeed& f = lightOf(p)->feeds.at(0);
    EXPECT_TRUE(f.spot);
    EXPECT_FLOAT_EQ(f.cone, 180.0f);
    EXPECT_FLOAT_EQ(f.falloff, 1.0f);
    // No rotation: the spot shines along its axis (+Z).
    EXPECT_NEAR(f.direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(f.direction.y, 0.0f, 1e-6f);
    EXPECT_NEAR(f.direction.z, 1.0f, 1e-6f);
}

TEST_F(LightGenerator, EachParticleKeepsItsLightWhichIsReplacedWhenItEndsAndKilledWithTheParticle) {
    LightSpec l;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g);
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    g->lateUpdate();
    // Two passes asked for one light, fed it twice and gave it its shadow groups once: a living
    // light is kept and only fed again.
    ASSERT_EQ(factory.kinds.size(), 1u);
    RecordingLight* first = lightOf(p);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->feeds.size(), 2u);
    EXPECT_EQ(first->shadowSets, 1u);
    // The light ended on its own: the next pass makes another.
    first->setState(cUnit::kStateDead);
    g->lateUpdate();
    EXPECT_EQ(factory.kinds.size(), 2u);
    RecordingLight* second = lightOf(p);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    g->freeParticle(p);
    // Freeing the particle sets its light to dying and does not delete it, so the object can still
    // be read here.
    EXPECT_EQ(second->getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(LightGenerator, AParticleWhoseLightCannotBeMadeIsFreed) {
    LightSpec l;
    L* g = play(l);
    ASSERT_NE(g, nullptr);
    // Two particles are needed: the pass has to free the first and still reach the second.
    ASSERT_NE(KindRig::emit(g), nullptr);
    ASSERT_NE(KindRig::emit(g), nullptr);
    factory.refuse = true;
    g->lateUpdate();
    EXPECT_EQ(KindRig::live(g), 0u);
}

TEST_F(LightGenerator, TheOwnersColourHookDecidesTheLightsColour) {
    class TintOwner : public uEffect {
    public:
        // Swaps red and blue and adds the position's x, so the result shows that the hook received
        // both the colour and the particle's place, and that its output is what the light is
        // given.
        void adjustLightColor(JxVector3* out, cParticleManager*, const JxVector3& position, const JxVector3& c) override {
            *out = {c.z, c.y, c.x + position.x, 0.0f};
        }
    };
    L* g = rig.play<L>(lightSpec(LightSpec{}), std::make_unique<TintOwner>());
    ASSERT_NE(g, nullptr);
    Particle* p = KindRig::emit(g, {1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    g->lateUpdate();
    const LightFeed& f = lightOf(p)->feeds.at(0);
    EXPECT_NEAR(f.colour.x, 32.0f * 128.0f / 65025.0f, 1e-6f);
    // About 0.502 + 1 = 1.502: the hook's result reaches the light without being held to 1.
    EXPECT_NEAR(f.colour.z, 255.0f * 128.0f / 65025.0f + 1.0f, 1e-6f);
}

}  // namespace
