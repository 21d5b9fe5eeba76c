// Emission, placement, fade and motion of the 2D generators and the birth and step of their
// shape kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/effect/effect2d_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_random_tables.h"

namespace {

using effect2dtest::World;
using Generator = uEffect2D::Generator;
using Particle2D = uEffect2D::Particle;

class Effect2DGeneratorTest : public ::testing::Test {
protected:
    ~Effect2DGeneratorTest() override { drop(); }
    void drop() {
        mUnit.reset();
        if (mResource) mResource->release();
        mResource = nullptr;
    }
    // The first generator of a unit playing one entry; the unit must set up.
    Generator& play(const Effect2DBuilder::Entry& entry) {
        drop();
        Effect2DBuilder b;
        b.entries = {entry};
        mResource = mWorld.load(b.build());
        EXPECT_NE(mResource, nullptr);
        mUnit = std::make_unique<uEffect2D>();
        mUnit->setState(cUnit::kStateActive);
        mUnit->setResource(mResource);
        EXPECT_TRUE(mUnit->isSetUp());
        return *mUnit->getGenerator(0);
    }
    // Particles emitted in each of `steps` steps.
    static std::vector<uint32_t> emissions(Generator& g, uint32_t steps) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < steps; ++i) {
            const uint32_t before = g.emitted;
            g.step();
            out.push_back(g.emitted - before);
        }
        return out;
    }
    static Effect2DBuilder::Entry sprite(uint32_t capacity = 64) { return effect2dtest::spriteEntry(capacity); }

    World mWorld;
    rEffect2D* mResource = nullptr;
    std::unique_ptr<uEffect2D> mUnit;
};

TEST_F(Effect2DGeneratorTest, EmissionModeZeroEmitsOneParticleAfterTheDelayThenFinishes) {
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.emission.u16(0x1c, 3).rangeU16(0x20, 5);  // the count is ignored in mode 0
    e.fadeKind = 1;
    e.fade = Effect2DBlock(0x14).rangeU16(0x04, 2).rangeU16(0x08, 1);
    Generator& g = play(e);
    EXPECT_EQ(emissions(g, 6), (std::vector<uint32_t>{0, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(g.flags & Generator::kFinished);
    EXPECT_EQ(g.state, 5);
    // Hold 2 then fade-out 1: the particle is gone and the generator dies with it.
    bool alive = true;
    for (uint32_t i = 0; i < 4 && alive; ++i) alive = g.step();
    EXPECT_FALSE(alive);
    EXPECT_EQ(g.liveCount, 0);
    EXPECT_EQ(g.flags & (Generator::kSimulate | Generator::kDraw | Generator::kInitBit), 0);
}

TEST_F(Effect2DGeneratorTest, BurstSchedules) {
    struct Case {
        const char* name;
        uint16_t bursts, length, lengthRange, pause;
        float ramp;
        std::vector<uint32_t> pattern;
        bool finished;
    };
    const Case cases[] = {
        {"endless bursts of 2, pause 1", 0, 2, 0, 1, 0.0f, {1, 1, 0, 1, 1, 0, 1, 1, 0}, false},
        {"two bursts", 2, 2, 0, 1, 0.0f, {1, 1, 0, 1, 1, 0, 0, 0}, true},
        {"pause 0 runs bursts back to back", 0, 1, 0, 0, 0.0f, {1, 1, 1, 1}, false},
        {"ramp 0.5 without range stays at the base", 0, 3, 0, 1, 0.5f, {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}, false},
        {"ramp 0.5 grows to base + range", 0, 3, 2, 1, 0.5f,
         {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}, false},
        {"a burst of no steps ends at once", 3, 0, 0, 1, 0.0f, {0, 0, 0, 0, 0}, true},
        // First burst at the base; the ramp then passes any integer, so the length is clamped.
        {"a ramp past every integer ends at base + range", 0, 2, 3, 1, 3.0e9f, {1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0},
         false},
        // A falling ramp starts at the range: base + range first, then far below the base.
        {"a ramp far below zero ends at the base", 0, 2, 3, 1, -3.0e9f, {1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0}, false},
    };
    for (const Case& c : cases) {
        Effect2DBuilder::Entry e = sprite();
        e.emission.rangeU16(0x24, c.bursts).rangeU16(0x28, c.length, c.lengthRange).rangeU16(0x2c, c.pause);
        e.emission.f32(0x30, c.ramp);
        Generator& g = play(e);
        EXPECT_EQ(emissions(g, uint32_t(c.pattern.size())), c.pattern) << c.name;
        EXPECT_EQ((g.flags & Generator::kFinished) != 0, c.finished) << c.name;
    }
}

TEST_F(Effect2DGeneratorTest, EndlessEmissionKeepsTheGeneratorAlive) {
    Generator& g = play(sprite(4));
    for (uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(g.step());
    // A full pool drops further emissions without counting them.
    EXPECT_EQ(g.liveCount, 4);
    EXPECT_EQ(g.emitted, 4u);
}

TEST_F(Effect2DGeneratorTest, ParticleBornInAStepIsUpdatedInIt) {
    Generator& g = play(sprite());
    g.step();
    ASSERT_EQ(g.liveCount, 1);
    EXPECT_EQ(g.firstLive()->age, 1u);
    g.step();
    EXPECT_EQ(g.firstLive()->age, 2u);
    EXPECT_EQ(g.nextOf(g.firstLive())->age, 1u);
}

TEST_F(Effect2DGeneratorTest, DivisionsPlaceBySequenceNumber) {
    Effect2DBuilder::Entry e = sprite();
    e.emission.rangeU16(0x20, 5).u8(0x50, 1).u32(0x54, 4).f32(0x40, 100.0f);
    Generator& g = play(e);
    g.step();
    std::vector<float> xs;
    for (const Particle2D* p = g.firstLive(); p; p = g.nextOf(p)) {
        xs.push_back(p->pos[p->newest()][0]);
        EXPECT_EQ(p->pos[p->newest()][1], 0.0f);
    }
    EXPECT_EQ(xs, (std::vector<float>{-100.0f, -50.0f, 0.0f, 50.0f, 100.0f}));

    e.emission.rangeU16(0x20, 4).u8(0x50, 3).f32(0x48, 50.0f);
    Generator& ring = play(e);
    ring.step();
    const float expected[4][2] = {{100, 0}, {0, 50}, {-100, 0}, {0, -50}};
    uint32_t i = 0;
    for (const Particle2D* p = ring.firstLive(); p; p = ring.nextOf(p), ++i) {
        ASSERT_LT(i, 4u);
        EXPECT_NEAR(p->pos[p->newest()][0], expected[i][0], 1e-3) << i;
        EXPECT_NEAR(p->pos[p->newest()][1], expected[i][1], 1e-3) << i;
    }
    EXPECT_EQ(i, 4u);
}

TEST_F(Effect2DGeneratorTest, OutwardDirectionAndGeneratorOffset) {
    Effect2DBuilder::Entry e = sprite();
    e.emission.u8(0x50, 1).u32(0x54, 1).f32(0x40, 10.0f).u8(0x51, 2).f32(0x10, 5.0f).f32(0x14, -3.0f);
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38).range(0x08, 2.0f).range(0x30, 1.0f);
    e.emission.range(0x58, 1.0f);  // start direction = emission direction
    Generator& g = play(e);
    g.step();
    // Sequence 0 sits at x = -10 (r = 0); inward points to +x; one step of speed 2.
    const Particle2D* p = g.firstLive();
    EXPECT_NEAR(p->pos[p->newest()][0], 5.0f - 10.0f + 2.0f, 1e-5);
    EXPECT_NEAR(p->pos[p->newest()][1], -3.0f, 1e-5);
}

TEST_F(Effect2DGeneratorTest, FadeInFactorsRiseToOne) {
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.fadeKind = 1;
    e.fade = Effect2DBlock(0x14).rangeU16(0x00, 3).rangeU16(0x04, 5).rangeU16(0x08, 2);
    Generator& g = play(e);
    Particle2D* p = g.allocParticle(0);
    ASSERT_NE(p, nullptr);
    g.initParticle(p);
    std::vector<float> factors{p->fadeFactor};
    for (uint32_t i = 0; i < 3; ++i) {
        g.moveParticle(p);
        factors.push_back(p->fadeFactor);
    }
    EXPECT_EQ(factors, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(Effect2DGeneratorTest, FadeKindsScaleAlphaOrColour) {
    Effect2DBuilder::Entry e = sprite();
    e.fadeKind = 1;
    e.fade = Effect2DBlock(0x14);
    Generator& odd = play(e);
    EXPECT_EQ(odd.fadeColor(0x80402010, 0.5f), 0x40402010u);
    e.fadeKind = 2;
    Generator& even = play(e);
    EXPECT_EQ(even.fadeColor(0x80402010, 0.5f), 0x80201008u);
    EXPECT_EQ(even.fadeColor(0x80402010, 1.0f), 0x80402010u);
    EXPECT_EQ(even.fadeColor(0x80402010, 4.0f), 0x80402010u);  // never past full
    e.fadeKind = 0;
    e.fade = Effect2DBlock();
    Generator& none = play(e);
    EXPECT_EQ(none.fadeColor(0x80402010, 0.0f), 0x80402010u);
}

TEST_F(Effect2DGeneratorTest, CurveFadeWithoutCurveDiesAtTheFirstUpdate) {
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.fadeKind = 3;
    e.fade = Effect2DBlock(0x08).rangeU16(0x00, 4);
    Generator& g = play(e);
    EXPECT_TRUE(g.step());  // the particle was still visited in this step
    EXPECT_EQ(g.liveCount, 0);
    EXPECT_EQ(g.emitted, 1u);
    EXPECT_FALSE(g.step());
}

TEST_F(Effect2DGeneratorTest, WaveFadeOfPeriodZeroPlaysAsOneStep) {
    // The wave 1 -> 0.5 -> 0.2 -> 0 at 0, 0.5, 0.75 and 1 of its period, held (never released:
    // the fade-out factor stays 1). A particle is updated in the step of its birth; an open wave
    // dies once its steps reach the period with the wave at its end (0), a looped one starts over
    // at 1.
    struct Case {
        uint16_t period;
        bool looped;
        std::vector<float> factors;  // of the live particle after each step
        bool dies;                   // in the step after those
    } cases[] = {
        {0, false, {}, true},  // plays as a period of 1: the first update reaches the end
        {1, false, {}, true},
        {2, false, {0.5f}, true},                    // half way at the first update
        {0, true, {1.0f, 1.0f, 1.0f, 1.0f}, false},  // each update ends the one-step period
        {1, true, {1.0f, 1.0f, 1.0f, 1.0f}, false},
        {2, true, {0.5f, 1.0f, 0.5f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + (c.looped ? " looped" : " open"));
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.fadeKind = 7;
        e.fade = Effect2DBlock(0x28)
                     .f32(0x04, 0.5f)
                     .f32(0x08, 0.75f)
                     .u32(0x0c, c.looped ? 1 : 0)
                     .f32(0x10, 1.0f)
                     .f32(0x14, 0.5f)
                     .f32(0x18, 0.2f)
                     .f32(0x1c, 0.0f)
                     .rangeU16(0x20, c.period)
                     .rangeU16(0x24, 3);
        Generator& g = play(e);
        for (const float want : c.factors) {
            EXPECT_TRUE(g.step());
            ASSERT_EQ(g.liveCount, 1);
            ASSERT_NE(g.firstLive(), nullptr);
            EXPECT_FLOAT_EQ(g.firstLive()->fadeFactor, want);
        }
        if (c.dies) {
            EXPECT_TRUE(g.step());  // the particle is visited in the step it dies
            EXPECT_EQ(g.liveCount, 0);
            EXPECT_FALSE(g.step());
        }
        EXPECT_EQ(g.emitted, 1u);
    }
}

TEST_F(Effect2DGeneratorTest, SpriteWhoseScaleReachesZeroEnds) {
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.kind.range(0x178, -0.5f);
    Generator& g = play(e);
    EXPECT_TRUE(g.step());
    ASSERT_EQ(g.liveCount, 1);
    const auto& d = g.kindData<uEffect2D::SpriteData>(g.firstLive());
    EXPECT_FLOAT_EQ(d.scaleX, 0.5f);
    EXPECT_FLOAT_EQ(d.sizeX[g.firstLive()->newest()], 0.5f);
    EXPECT_FLOAT_EQ(d.sizeX[g.firstLive()->older()], 1.0f);
    g.step();
    EXPECT_EQ(g.liveCount, 0);
}

TEST_F(Effect2DGeneratorTest, AlphaFromACurveIsClampedRangedAlphaIsNot) {
    Effect2DBuilder::Entry e = sprite();
    e.kind.range(0x28, 200.0f);
    Generator& ranged = play(e);
    ranged.step();
    EXPECT_EQ(ranged.firstLive()->alpha[0], 51200);
    const uint32_t curve = e.kind.addCurve(KeyCurveWriter().flags(KeyCurve::kTakenAtBirth).floatKey(0, 200.0f));
    e.kind.u16(0x40, uint16_t(curve));
    Generator& curved = play(e);
    curved.step();
    EXPECT_EQ(curved.firstLive()->alpha[0], 32512);
    EXPECT_EQ(curved.firstLive()->alpha[1], 32512);
}

TEST_F(Effect2DGeneratorTest, ColourCurveWeightOfAZeroLowByteComesFromBitEight) {
    // Start cursors whose colour draw (the fourth of a sprite's birth) reads a word with a zero
    // low byte, with and without bit 8.
    for (const uint32_t bit8 : {0x100u, 0u}) {
        uint32_t start = 0;
        while ((particleRandomWord(start + 4) & 0x1ff) != bit8) ++start;
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;  // no schedule draws before the birth
        e.emission.u32(0x0c, start);
        const uint32_t curve = e.kind.addCurve(KeyCurveWriter().colorKey(0, 0xff000000, 0xffffffff));
        e.kind.u16(0x42, uint16_t(curve));
        Generator& g = play(e);
        g.step();
        const auto& d = g.kindData<uEffect2D::SpriteData>(g.firstLive());
        EXPECT_EQ(d.colorRandom, bit8);
        EXPECT_EQ(d.baseColor, bit8 ? 0xffffffffu : 0xff000000u);
    }
}

TEST_F(Effect2DGeneratorTest, TrailRepeatsTheBirthPositionForItsLength) {
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(4);
    e.emissionMode = 0;
    e.shapeKind = 2;
    e.kind = Effect2DBuilder::kindBlock(2, 0x0400);  // 4 points, trail
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38).range(0x08, 3.0f).range(0x30, 1.0f);
    Generator& g = play(e);
    for (uint32_t step = 1; step <= 5; ++step) {
        g.step();
        Particle2D* p = g.firstLive();
        const float* rel = g.chainRecord(p) + 2 * 4 * p->newest();
        for (uint32_t k = 0; k < 4; ++k) {
            // Point k lags k steps behind; no further back than the birth.
            const float lag = float(k < step ? k : step);
            EXPECT_FLOAT_EQ(rel[2 * k], -3.0f * lag) << step << " " << k;
            EXPECT_FLOAT_EQ(rel[2 * k + 1], 0.0f);
        }
    }
}

TEST_F(Effect2DGeneratorTest, StraightLineChainsSpaceTheirPoints) {
    for (uint32_t count : {1u, 2u, 3u}) {
        Effect2DBuilder::Entry e;
        e.emission = Effect2DBuilder::emissionBlock(2);
        e.emissionMode = 0;
        e.shapeKind = 3;
        e.kind = Effect2DBuilder::kindBlock(3, (count << 8) | 2);
        e.kind.range(0x30, 6.0f).range(0x60 + 0x10, 2.0f);  // size 6, length scale 2
        Generator& g = play(e);
        g.step();
        Particle2D* p = g.firstLive();
        const float* pts = g.chainRecord(p) + 2 * count * p->newest();
        for (uint32_t i = 0; i < count; ++i) {
            const float expected = count < 2 ? 0.0f : 12.0f * float(i) / float(count - 1);
            EXPECT_FLOAT_EQ(pts[2 * i], expected) << count << " " << i;
            EXPECT_FLOAT_EQ(pts[2 * i + 1], 0.0f);
        }
    }
}

TEST_F(Effect2DGeneratorTest, RangeRefreshStaysInEachGenerator) {
    Effect2DBuilder b;
    b.entries.push_back({});
    Effect2DBuilder::Entry& e = b.entries[0];
    e.emission = Effect2DBuilder::emissionBlock(4);
    e.kind = Effect2DBuilder::kindBlock(0);
    Effect2DBlock record(32);
    const uint32_t at = e.kind.append(record.bytes());
    const uint32_t curve = e.kind.addCurve(KeyCurveWriter(0, false, 2).floatKey(0, 0.0f, 0.5f).floatKey(100, 1.0f));
    e.kind.u16(0x48, uint16_t(at)).u32(at + 28, curve);
    mResource = mWorld.load(b.build());
    ASSERT_NE(mResource, nullptr);
    uEffect2D a, c;
    for (uEffect2D* u : {&a, &c}) {
        u->setState(cUnit::kStateActive);
        u->setControl(uEffect2D::kTimerControlMode, true);
        u->setResource(mResource);
    }
    a.mTimer = 21;
    c.mTimer = 61;
    a.moveLate();
    c.moveLate();
    auto range = [](const uEffect2D& u, uint32_t i) {
        float v;
        const uint32_t w = u.getGenerator(0)->getRange(i);
        std::memcpy(&v, &w, 4);
        return v;
    };
    // Time 20 (the step before the unit's timer) and 60: low from factor 0, high from factor 1.
    EXPECT_NEAR(range(a, 0), 0.2f, 1e-6);
    EXPECT_NEAR(range(a, 1), 0.6f, 1e-6);
    EXPECT_NEAR(range(c, 0), 0.6f, 1e-6);
    EXPECT_NEAR(range(c, 1), 0.8f, 1e-6);
    const uint8_t* shared = mResource->getBlock(mResource->getWord(0, 1)) + at;
    EXPECT_EQ(std::vector<uint8_t>(shared + 8, shared + 16), std::vector<uint8_t>(8, 0));
}

TEST_F(Effect2DGeneratorTest, RangeRefreshKeepsHighAtOrAboveLowWithinZeroToOne) {
    // Factor 0 gives the key's base, factor 1 base + range.
    struct Case {
        float base, range, low, high;
    } cases[] = {
        {0.6f, -0.4f, 0.6f, 0.6f},  // high below low is raised to it
        {1.5f, 0.5f, 1.0f, 1.0f},   // both lowered to 1
        {-0.5f, 0.25f, 0.0f, 0.0f}, // low raised to 0, high to low
        {0.25f, 0.5f, 0.25f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Effect2DBuilder::Entry e = sprite();
        const uint32_t at = e.kind.append(Effect2DBlock(32).bytes());
        const uint32_t curve = e.kind.addCurve(KeyCurveWriter().floatKey(0, c.base, c.range));
        e.kind.u16(0x48, uint16_t(at)).u32(at + 28, curve);
        Generator& g = play(e);
        g.step();
        float low, high;
        const uint32_t w0 = g.getRange(0), w1 = g.getRange(1);
        std::memcpy(&low, &w0, 4);
        std::memcpy(&high, &w1, 4);
        EXPECT_FLOAT_EQ(low, c.low);
        EXPECT_FLOAT_EQ(high, c.high);
    }
}

TEST_F(Effect2DGeneratorTest, RibbonWidthsFollowSizeAndScale) {
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.emissionMode = 0;
    e.shapeKind = 1;
    e.kind = Effect2DBuilder::kindBlock(1, 0x0300);
    e.kind.range(0x30, 2.0f).range(0x180, 3.0f).range(0x188, 1.0f).u32(0x174, 0x10000).range(0x190, 0.5f);
    Generator& g = play(e);
    g.step();
    Particle2D* p = g.firstLive();
    const auto& w = g.kindData<uEffect2D::RibbonData>(p).widths;
    EXPECT_FLOAT_EQ(w.head[p->older()], 6.0f);
    EXPECT_FLOAT_EQ(w.head[p->newest()], 8.0f);
    EXPECT_FLOAT_EQ(w.tail[p->newest()], 1.0f);
}

// Curves in the kind block: one key each, taken at birth or evaluated every step.
uint32_t floatCurve(Effect2DBlock& kind, float value, bool atBirth) {
    return kind.addCurve(KeyCurveWriter().flags(atBirth ? KeyCurve::kTakenAtBirth : 0).floatKey(0, value));
}
uint32_t vec2Curve(Effect2DBlock& kind, float x, float y, bool atBirth) {
    return kind.addCurve(KeyCurveWriter().flags(atBirth ? KeyCurve::kTakenAtBirth : 0).vec2Key(0, {x, y}));
}

// A curve taken at birth gives the start value only: the property then moves by its ranged
// speed like one without a curve. A curve evaluated every step keeps the property on it.
TEST_F(Effect2DGeneratorTest, SpriteRotationAndScaleCurvesTakenAtBirthMoveByTheirSpeeds) {
    for (const bool atBirth : {true, false}) {
        SCOPED_TRACE(atBirth ? "taken at birth" : "every step");
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.kind.u32(0x1ac, floatCurve(e.kind, 1.0f, atBirth)).range(0x198, 0.25f);
        e.kind.u32(0x1a8, vec2Curve(e.kind, 2.0f, 3.0f, atBirth)).range(0x178, 0.5f).range(0x188, 0.25f);
        Generator& g = play(e);
        for (uint32_t step = 1; step <= 3; ++step) {
            g.step();
            Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            const auto& d = g.kindData<uEffect2D::SpriteData>(p);
            const float k = atBirth ? float(step) : 0.0f;
            EXPECT_FLOAT_EQ(d.rotation[p->newest()], 1.0f + 0.25f * k) << step;
            EXPECT_FLOAT_EQ(d.scaleX, 2.0f + 0.5f * k) << step;
            EXPECT_FLOAT_EQ(d.scaleY, 3.0f + 0.25f * k) << step;
            EXPECT_FLOAT_EQ(d.sizeX[p->newest()], 2.0f + 0.5f * k) << step;
        }
    }
}

TEST_F(Effect2DGeneratorTest, TwoComponentCurvesTakeOneRandomPerComponent) {
    // Scale curve (1, 1) + random x (1, 2), evaluated every step: the particle keeps the two
    // randoms in its scale speeds, x's first.
    for (const uint32_t start : {0u, 9u, 700u}) {
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.emission.u32(0x0c, start);
        e.kind.u32(0x1a8, e.kind.addCurve(KeyCurveWriter().vec2Key(0, {1.0f, 1.0f}, {1.0f, 2.0f})));
        Generator& g = play(e);
        g.step();
        Particle2D* p = g.firstLive();
        ASSERT_NE(p, nullptr);
        const auto& d = g.kindData<uEffect2D::SpriteData>(p);
        ASSERT_NE(d.scaleSpeedX, d.scaleSpeedY);
        EXPECT_FLOAT_EQ(d.scaleX, 1.0f + d.scaleSpeedX) << start;
        EXPECT_FLOAT_EQ(d.scaleY, 1.0f + 2.0f * d.scaleSpeedY) << start;
    }
}

TEST_F(Effect2DGeneratorTest, RibbonWidthCurvesTakenAtBirthMoveByTheirSpeeds) {
    for (const bool atBirth : {true, false}) {
        SCOPED_TRACE(atBirth ? "taken at birth" : "every step");
        Effect2DBuilder::Entry e;
        e.emission = Effect2DBuilder::emissionBlock(2);
        e.emissionMode = 0;
        e.shapeKind = 1;
        e.kind = Effect2DBuilder::kindBlock(1, 0x0300);
        e.kind.u32(0x174, 0x10000);  // a tail width of its own
        e.kind.u32(0x1a4, floatCurve(e.kind, 2.0f, atBirth)).range(0x188, 1.0f);
        e.kind.u32(0x1a8, floatCurve(e.kind, 4.0f, atBirth)).range(0x198, -0.5f);
        Generator& g = play(e);
        for (uint32_t step = 1; step <= 3; ++step) {
            g.step();
            Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            const auto& w = g.kindData<uEffect2D::RibbonData>(p).widths;
            const float k = atBirth ? float(step) : 0.0f;
            EXPECT_FLOAT_EQ(w.head[p->newest()], 2.0f + 1.0f * k) << step;
            EXPECT_FLOAT_EQ(w.tail[p->newest()], 4.0f - 0.5f * k) << step;
        }
    }
}

TEST_F(Effect2DGeneratorTest, ChainCurvesTakenAtBirthMoveByTheirSpeeds) {
    constexpr uint32_t chain = 0x60;  // plain line
    struct Case {
        const char* name;
        uint32_t mode;
        bool atBirth;
    };
    for (const Case c : {Case{"polygon, taken at birth", 1, true}, Case{"polygon, every step", 1, false},
                         Case{"straight line, taken at birth", 2, true}, Case{"straight line, every step", 2, false}}) {
        SCOPED_TRACE(c.name);
        Effect2DBuilder::Entry e;
        e.emission = Effect2DBuilder::emissionBlock(2);
        e.emissionMode = 0;
        e.shapeKind = 3;
        e.kind = Effect2DBuilder::kindBlock(3, 0x0200 | c.mode);
        if (c.mode == 1) {
            // scale x, y, their speeds; rotation, its speed
            e.kind.u32(chain + 0x38, vec2Curve(e.kind, 2.0f, 3.0f, c.atBirth))
                .range(chain + 0x08, 0.5f)
                .range(chain + 0x18, 0.25f);
            e.kind.u32(chain + 0x3c, floatCurve(e.kind, 1.0f, c.atBirth)).range(chain + 0x28, 0.125f);
        } else {
            // length scale, its speed; rotation, its speed
            e.kind.u32(chain + 0x2c, floatCurve(e.kind, 2.0f, c.atBirth)).range(chain + 0x18, 0.5f);
            e.kind.u32(chain + 0x28, floatCurve(e.kind, 1.0f, c.atBirth)).range(chain + 0x08, 0.125f);
        }
        Generator& g = play(e);
        for (uint32_t step = 1; step <= 3; ++step) {
            g.step();
            Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            const float* extra = g.chainRecord(p) + 4 * 2;
            const float k = c.atBirth ? float(step) : 0.0f;
            if (c.mode == 1) {
                EXPECT_FLOAT_EQ(extra[0], 2.0f + 0.5f * k) << step;
                EXPECT_FLOAT_EQ(extra[1], 3.0f + 0.25f * k) << step;
                EXPECT_FLOAT_EQ(extra[4], 1.0f + 0.125f * k) << step;
            } else {
                EXPECT_FLOAT_EQ(extra[0], 2.0f + 0.5f * k) << step;
                EXPECT_FLOAT_EQ(extra[2], 1.0f + 0.125f * k) << step;
            }
        }
    }
}

// ---- random draws ---------------------------------------------------------------------------
// The expected values below come straight from the shared tables: the generator's cursor starts
// at the emission block's start value and every draw first advances it.

// A start cursor at or above `from` whose word at `start + ahead`, modulo `period`, is `want`.
uint32_t startWhereWord(uint32_t ahead, uint32_t period, uint32_t want, uint32_t from = 0) {
    uint32_t start = from;
    while (particleRandomWord(start + ahead) % period != want) ++start;
    return start;
}
uint32_t startWhereFloat(uint32_t ahead, float low, float high) {
    uint32_t start = 0;
    while (particleRandomFloat(start + ahead) < low || particleRandomFloat(start + ahead) >= high) ++start;
    return start;
}

TEST_F(Effect2DGeneratorTest, RangedCountsAndDelaysReachTheTopOfTheirRange) {
    // A start delay of 0 + 3: the top value (3) is drawn at c + 1.
    {
        const uint32_t start = startWhereWord(1, 4, 3);
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.emission.u32(0x0c, start).rangeU16(0x1c, 0, 3);
        Generator& g = play(e);
        EXPECT_EQ(emissions(g, 5), (std::vector<uint32_t>{0, 0, 0, 1, 0}));
    }
    // Particles per step 0 + 3: the bursts draw at c + 1, the length at c + 2, the count at c + 3.
    for (const uint32_t want : {3u, 1u}) {
        const uint32_t start = startWhereWord(3, 4, want);
        Effect2DBuilder::Entry e = sprite();
        e.emission.u32(0x0c, start).rangeU16(0x20, 0, 3);
        Generator& g = play(e);
        g.step();
        EXPECT_EQ(g.emitted, want) << start;
    }
}

TEST_F(Effect2DGeneratorTest, SpeedIsBasePlusRandomTimesRange) {
    // Motion kind 2 draws angle (c + 1) then speed (c + 2); one step moves by the speed.
    for (const uint32_t start : {0u, 17u, 300u}) {
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.emission.u32(0x0c, start);
        e.motionKind = 2;
        e.motion = Effect2DBlock(0x38).range(0x08, 1.0f, 2.0f).range(0x30, 1.0f);
        Generator& g = play(e);
        g.step();
        const Particle2D* p = g.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->pos[p->newest()][0], 1.0f + 2.0f * particleRandomFloat(start + 2), 1e-5) << start;
    }
}

TEST_F(Effect2DGeneratorTest, GeneratorRotationTurnsTheEmissionOffset) {
    // Rotation 0.25 + 0.5 random (c + 2); offsets (-10, 0) from a rectangle row and (0, -10) from
    // a column, both at r = 0. Offset (x, y) turns to x (cos, sin) + y (-sin, cos).
    for (const uint32_t start : {5u, 900u}) {
        const float a = 0.25f + 0.5f * particleRandomFloat(start + 2);
        for (const uint8_t shape : {uint8_t(1), uint8_t(2)}) {
            Effect2DBuilder::Entry e = sprite();
            e.emissionMode = 0;
            e.emission.u32(0x0c, start).u8(0x50, shape).u32(0x54, 1).range(0x68, 0.25f, 0.5f);
            e.emission.f32(shape == 1 ? 0x40 : 0x48, 10.0f);
            Generator& g = play(e);
            g.step();
            const Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            const float x = shape == 1 ? -10.0f : 0.0f, y = shape == 1 ? 0.0f : -10.0f;
            EXPECT_NEAR(p->pos[p->newest()][0], x * std::cos(a) - y * std::sin(a), 1e-4) << int(shape);
            EXPECT_NEAR(p->pos[p->newest()][1], x * std::sin(a) + y * std::cos(a), 1e-4) << int(shape);
        }
    }
}

TEST_F(Effect2DGeneratorTest, RandomPlacementAcrossTheAreaAndTheRing) {
    // Rectangle row: y = (2 random - 1) x half-height, the random at c + 1.
    for (const uint32_t start : {3u, 77u}) {
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.emission.u32(0x0c, start).u8(0x50, 1).u32(0x54, 1).f32(0x48, 10.0f);
        Generator& g = play(e);
        g.step();
        const Particle2D* p = g.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->pos[p->newest()][1], (2.0f * particleRandomFloat(start + 1) - 1.0f) * 10.0f, 1e-4);
    }
    // Ellipse at angle 0 (sequence 0 of 4 divisions): x = (thickness f + half-width) with
    // f = 1 - sin(random x pi / 2), the random at c + 1; the table sine is good to about 2e-3.
    const uint32_t start = startWhereFloat(1, 0.6f, 0.9f);
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.emission.u32(0x0c, start).u8(0x50, 3).u32(0x54, 4).f32(0x40, 100.0f).f32(0x44, 20.0f).f32(0x48, 50.0f);
    Generator& g = play(e);
    g.step();
    const Particle2D* p = g.firstLive();
    ASSERT_NE(p, nullptr);
    const float f = 1.0f - std::sin(particleRandomFloat(start + 1) * 1.5707963f);
    EXPECT_NEAR(p->pos[p->newest()][0], 20.0f * f + 100.0f, 0.05f);
    EXPECT_NEAR(p->pos[p->newest()][1], 0.0f, 1e-3);
}

TEST_F(Effect2DGeneratorTest, SequenceNumbersCountParticlesOrEmissionSteps) {
    for (const bool bySteps : {false, true}) {
        Effect2DBuilder::Entry e = sprite();
        e.emission.rangeU16(0x20, 2).u8(0x52, bySteps ? 1 : 0);
        Generator& g = play(e);
        for (uint32_t i = 0; i < 3; ++i) g.step();
        std::vector<uint32_t> sequences;
        for (const Particle2D* p = g.firstLive(); p; p = g.nextOf(p)) sequences.push_back(p->sequence);
        EXPECT_EQ(sequences, bySteps ? (std::vector<uint32_t>{0, 0, 1, 1, 2, 2})
                                     : (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(g.emissionSteps, 3u);
    }
}

TEST_F(Effect2DGeneratorTest, PassWordsFromTheKindFlags) {
    struct Case {
        uint32_t flag, word;
    } cases[] = {
        {0x01, 0x0},        {0x00, 0x40},       {0x03, 0x1}, {0x05, 0x2},
        {0x09, 0x8},        {0x11, 0x200001},   {0x41, 0x4}, {0x21, 0x0},  // no parameter record
        {0x10, 0x200041},
    };
    for (const Case& c : cases) {
        Effect2DBuilder::Entry e = sprite();
        e.kind.u32(0x00, c.flag);
        Generator& g = play(e);
        EXPECT_EQ(g.passWords[0], c.word) << std::hex << c.flag;
        EXPECT_EQ(g.passWords[1], 0u);  // one pass on the screen
    }
}

// ---- fades, step by step --------------------------------------------------------------------

// Fade factors of one particle driven by hand: at birth, then after each update while it lives;
// `lived` counts the updates it survived.
struct FadeRun {
    std::vector<float> factors;
    uint32_t lived = 0;
};
FadeRun runFade(Generator& g, uint32_t maxUpdates, uint8_t holdAfterBirth = 0xff) {
    FadeRun run;
    Particle2D* p = g.allocParticle(0);
    EXPECT_NE(p, nullptr);
    if (!p) return run;
    g.initParticle(p);
    run.factors.push_back(p->fadeFactor);
    if (holdAfterBirth != 0xff)
        g.stateBits = uint8_t(holdAfterBirth ? (g.stateBits | Generator::kHold) : (g.stateBits & ~Generator::kHold));
    for (uint32_t i = 0; i < maxUpdates; ++i) {
        p->stepFlags = 0;
        if (!g.moveParticle(p)) return run;
        ++run.lived;
        run.factors.push_back(p->fadeFactor);
    }
    return run;
}

TEST_F(Effect2DGeneratorTest, TimedFadePhases) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t in, hold, out, delay;
        uint32_t word0c;       // hold bit and limit
        uint8_t holdAfterBirth;  // 0xff: as the block says
        std::vector<float> factors;  // the first ones, when the particle stays held
        uint32_t lived;              // updates survived out of factors + 2
    } cases[] = {
        // In 3: 1/4 .. 3/4 then full; hold 2, fade-out 2: 1/2, then dead.
        {"in, hold, out", 1, 3, 2, 2, 0, 0, 0xff, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 0.5f}, 6},
        // A delay of 3 at factor 0, then no fade-in and no hold: fade-out 2.
        {"delayed", 5, 0, 0, 2, 3, 0, 0xff, {0.0f, 0.0f, 0.0f, 1.0f, 0.5f}, 4},
        // Born while held, hold 2 kept by the hold; the limit of 3 ends it, fade-out 1.
        {"hold limit", 1, 0, 2, 1, 0, 1 | (3u << 16), 0xff, {1.0f, 1.0f, 1.0f, 1.0f}, 3},
        // Held only after birth: the particle was not born held, so no hold step after fade-in.
        {"held after birth", 1, 1, 0, 2, 0, 0, 1, {0.5f, 1.0f, 0.5f}, 2},
        // Born held with no hold length: one held step per update until released.
        {"born held", 1, 1, 0, 2, 0, 1, 0xff, {0.5f, 1.0f, 1.0f, 1.0f, 1.0f}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.fadeKind = c.kind;
        e.fade = Effect2DBlock(0x14)
                     .rangeU16(0x00, c.in)
                     .rangeU16(0x04, c.hold)
                     .rangeU16(0x08, c.out)
                     .u32(0x0c, c.word0c)
                     .rangeU16(0x10, c.delay);
        Generator& g = play(e);
        const FadeRun run = runFade(g, uint32_t(c.factors.size()) + 2, c.holdAfterBirth);
        EXPECT_EQ(run.lived, c.lived);
        ASSERT_GE(run.factors.size(), c.factors.size());
        EXPECT_EQ(std::vector<float>(run.factors.begin(), run.factors.begin() + std::ptrdiff_t(c.factors.size())),
                  c.factors);
        if (run.lived < uint32_t(c.factors.size()) + 2) {
            EXPECT_EQ(run.factors.size(), c.factors.size());  // nothing after its death
        }
    }
}

TEST_F(Effect2DGeneratorTest, CurveFadeOutScalesTheCurve) {
    // A constant curve of 1, evaluated every step; the hold is let go after birth: fade-out 4
    // gives 1 (the release step), 3/4, 1/2, 1/4, then the particle dies.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.fadeKind = 3;
    e.fade = Effect2DBlock(0x08).rangeU16(0x00, 4);
    e.fade.u32(0x04, e.fade.addCurve(KeyCurveWriter().floatKey(0, 1.0f)));
    Generator& g = play(e);
    const FadeRun run = runFade(g, 8, 0);
    EXPECT_EQ(run.factors, (std::vector<float>{1.0f, 1.0f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(run.lived, 4u);
}

TEST_F(Effect2DGeneratorTest, CurveFadeEndsWhenItsLastKeyIsReachedAtZero) {
    // 1 at age 0 down to 0 at age 2, not looped: the particle dies in the step it turns 2.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.fadeKind = 3;
    e.fade = Effect2DBlock(0x08).rangeU16(0x00, 4);
    e.fade.u32(0x04, e.fade.addCurve(KeyCurveWriter().floatKey(0, 1.0f).floatKey(2, 0.0f)));
    Generator& g = play(e);
    EXPECT_TRUE(g.step());
    ASSERT_EQ(g.liveCount, 1);
    EXPECT_FLOAT_EQ(g.firstLive()->fadeFactor, 0.5f);
    EXPECT_TRUE(g.step());
    EXPECT_EQ(g.liveCount, 0);

    // At 0 from age 1 but with a last key at 3: the particle lives until its age reaches 3.
    e.fade = Effect2DBlock(0x08).rangeU16(0x00, 4);
    e.fade.u32(0x04, e.fade.addCurve(KeyCurveWriter().floatKey(0, 1.0f).floatKey(1, 0.0f).floatKey(3, 0.0f)));
    Generator& late = play(e);
    for (uint32_t step = 1; step <= 2; ++step) {
        late.step();
        ASSERT_EQ(late.liveCount, 1) << step;
        EXPECT_EQ(late.firstLive()->fadeFactor, 0.0f) << step;
    }
    late.step();
    EXPECT_EQ(late.liveCount, 0);
}

// ---- motion, step by step -------------------------------------------------------------------

// Newest positions of the one particle after each of `steps` steps.
std::vector<std::pair<float, float>> track(Generator& g, uint32_t steps) {
    std::vector<std::pair<float, float>> out;
    for (uint32_t i = 0; i < steps; ++i) {
        g.step();
        const Particle2D* p = g.firstLive();
        if (!p) break;
        out.emplace_back(p->pos[p->newest()][0], p->pos[p->newest()][1]);
    }
    return out;
}

void expectTrack(const std::vector<std::pair<float, float>>& got, const std::vector<std::pair<float, float>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-4) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << i;
    }
}

TEST_F(Effect2DGeneratorTest, MotionKindOneAcceleratesAndGathersGravity) {
    // Angle 0, speed 2, acceleration 0.5 along +x, gravity (-1, 1). Each step moves by the
    // velocity plus the gravity gathered so far, then both grow.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.motionKind = 1;
    e.motion = Effect2DBlock(0x38).range(0x08, 2.0f).range(0x30, 0.5f).range(0x10, -1.0f).range(0x18, 1.0f);
    Generator& g = play(e);
    // d = (2, 0), (2.5 - 1, 1), (3 - 2, 2)
    expectTrack(track(g, 3), {{2.0f, 0.0f}, {3.5f, 1.0f}, {4.5f, 3.0f}});
}

TEST_F(Effect2DGeneratorTest, MotionKindTwoScalesTheStepAndGathersGravity) {
    // Angle 0, speed 2, factor 0.5, gravity (-1, 1): d = velocity + gathered gravity; the next
    // velocity is half of d.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38).range(0x08, 2.0f).range(0x30, 0.5f).range(0x10, -1.0f).range(0x18, 1.0f);
    Generator& g = play(e);
    // d = (2, 0), (1 - 1, 1), (0 - 2, 0.5 + 2)
    expectTrack(track(g, 3), {{2.0f, 0.0f}, {2.0f, 1.0f}, {0.0f, 3.5f}});
}

TEST_F(Effect2DGeneratorTest, MotionKindOneSpeedCurveKeepsTheHeading) {
    // Heading +y (angle pi/2), the speed curve 1 + age; the step moves by the velocity before it
    // takes the new speed: 1, 2, 3.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.motionKind = 1;
    e.motion = Effect2DBlock(0x38).range(0x00, 1.5707963f);
    e.motion.u32(0x24, e.motion.addCurve(KeyCurveWriter().floatKey(0, 1.0f).floatKey(10, 11.0f)));
    Generator& g = play(e);
    expectTrack(track(g, 3), {{0.0f, 1.0f}, {0.0f, 3.0f}, {0.0f, 6.0f}});
}

// ---- shape-kind properties, step by step ----------------------------------------------------

TEST_F(Effect2DGeneratorTest, SizeEndsAtZeroAndItsSpeedIsDamped) {
    // Size 1, speed -0.5: 0.5 after the birth step, then exactly 0, which ends the particle.
    {
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.kind.range(0x38, -0.5f);
        Generator& g = play(e);
        g.step();
        ASSERT_EQ(g.liveCount, 1);
        EXPECT_FLOAT_EQ(g.firstLive()->sizeBase, 0.5f);
        g.step();
        EXPECT_EQ(g.liveCount, 0);
    }
    // Size 4, speed -1, damping 0.5: 3, 2.5, 2.25.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.kind.range(0x30, 4.0f).range(0x38, -1.0f).f32(0x1c, 0.5f);
    Generator& g = play(e);
    for (const float want : {3.0f, 2.5f, 2.25f}) {
        g.step();
        ASSERT_EQ(g.liveCount, 1);
        EXPECT_FLOAT_EQ(g.firstLive()->sizeBase, want);
    }
}

TEST_F(Effect2DGeneratorTest, StraightLineOfLengthZeroEnds) {
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.emissionMode = 0;
    e.shapeKind = 3;
    e.kind = Effect2DBuilder::kindBlock(3, 0x0202);
    e.kind.range(0x60 + 0x10, 1.0f).range(0x60 + 0x18, -0.5f);  // length 1, speed -0.5
    Generator& g = play(e);
    g.step();
    ASSERT_EQ(g.liveCount, 1);
    g.step();
    EXPECT_EQ(g.liveCount, 0);
}

TEST_F(Effect2DGeneratorTest, RotationSpeedsAreDampedEveryStep) {
    // Speed 1, damping 0.5: the angle runs 1, 1.5, 1.75 for a sprite and for a polygon chain.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.kind.range(0x198, 1.0f).f32(0x1a0, 0.5f);
    Generator& sprites = play(e);
    for (const float want : {1.0f, 1.5f, 1.75f}) {
        sprites.step();
        Particle2D* p = sprites.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(sprites.kindData<uEffect2D::SpriteData>(p).rotation[p->newest()], want);
    }
    Effect2DBuilder::Entry c;
    c.emission = Effect2DBuilder::emissionBlock(2);
    c.emissionMode = 0;
    c.shapeKind = 3;
    c.kind = Effect2DBuilder::kindBlock(3, 0x0201);
    c.kind.range(0x60 + 0x28, 1.0f).f32(0x60 + 0x30, 0.5f);
    Generator& chains = play(c);
    for (const float want : {1.0f, 1.5f, 1.75f}) {
        chains.step();
        Particle2D* p = chains.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(chains.chainRecord(p)[4 * 2 + 4], want);
    }
}

TEST_F(Effect2DGeneratorTest, RandomSignOfRotationSpeeds) {
    // Over many start cursors a signed speed comes out both ways; without the flag never negative.
    struct Case {
        const char* name;
        bool polygon;
        bool signed_;
    };
    for (const Case c : {Case{"sprite", false, true}, Case{"sprite, no sign", false, false},
                         Case{"polygon", true, true}, Case{"polygon, no sign", true, false}}) {
        SCOPED_TRACE(c.name);
        uint32_t negative = 0, positive = 0;
        for (uint32_t start = 0; start < 32; ++start) {
            Effect2DBuilder::Entry e;
            if (c.polygon) {
                e.emission = Effect2DBuilder::emissionBlock(2);
                e.shapeKind = 3;
                e.kind = Effect2DBuilder::kindBlock(3, 0x0201);
                e.kind.range(0x60 + 0x28, 1.0f).u32(0x60 + 0x34, c.signed_ ? 1 : 0);
            } else {
                e = sprite();
                e.kind.range(0x198, 1.0f).u32(0x1a4, c.signed_ ? 1 : 0);
            }
            e.emissionMode = 0;
            e.emission.u32(0x0c, start * 37);
            Generator& g = play(e);
            g.step();
            Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            const float angle = c.polygon ? g.chainRecord(p)[4 * 2 + 4]
                                          : g.kindData<uEffect2D::SpriteData>(p).rotation[p->newest()];
            EXPECT_EQ(std::fabs(angle), 1.0f);
            (angle < 0.0f ? negative : positive) += 1;
        }
        EXPECT_GT(positive, 0u);
        if (c.signed_) {
            EXPECT_GT(negative, 0u);
        } else {
            EXPECT_EQ(negative, 0u);
        }
    }
}

TEST_F(Effect2DGeneratorTest, ConstantColoursPickOrBlendByTheColourFlags) {
    // The sprite's colour draw is the fourth of its birth (after the frame start, the animation
    // entry and the alpha): random float or word at start + 4 on.
    const uint32_t c1 = 0x10203040, c2 = 0xf0e0d0c0;
    auto blend = [&](const float r[4]) {
        uint32_t out = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const int32_t x = int32_t((c1 >> (8 * i)) & 0xff), y = int32_t((c2 >> (8 * i)) & 0xff);
            const int32_t k = int32_t(r[i] * 256.0f);
            out |= uint32_t(x + (y - x) * k / 256) << (8 * i);
        }
        return out;
    };
    for (const uint32_t start : {0u, 5u, 64u, 1000u}) {
        SCOPED_TRACE(start);
        const float one = particleRandomFloat(start + 4);
        const float one4[4] = {one, one, one, one};
        const float each[4] = {particleRandomFloat(start + 4), particleRandomFloat(start + 5),
                               particleRandomFloat(start + 6), particleRandomFloat(start + 7)};
        struct Case {
            uint8_t flags;
            uint32_t want;
        } cases[] = {
            {0x00, c1},
            {0x20, one < 0.5f ? c2 : c1},
            {0x01, blend(one4)},
            {0x11, blend(each)},
        };
        for (const Case& c : cases) {
            Effect2DBuilder::Entry e = sprite();
            e.emissionMode = 0;
            e.emission.u32(0x0c, start);
            e.kind.u8(0x18, c.flags).u32(0x20, c1).u32(0x24, c2);
            Generator& g = play(e);
            g.step();
            Particle2D* p = g.firstLive();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(g.kindData<uEffect2D::SpriteData>(p).baseColor, c.want) << std::hex << int(c.flags);
        }
    }
}

TEST_F(Effect2DGeneratorTest, ColourFadesOnlyWhileTheFadeIsActive) {
    // Kind 5: two steps of delay at factor 0 (not fading: the plain colour), then fade-in 3
    // from 1/4, which scales the alpha byte.
    Effect2DBuilder::Entry e = sprite();
    e.emissionMode = 0;
    e.kind.u32(0x20, 0x80402010).u32(0x24, 0x80402010);
    e.fadeKind = 5;
    e.fade = Effect2DBlock(0x14).rangeU16(0x00, 3).rangeU16(0x04, 4).rangeU16(0x08, 2).rangeU16(0x10, 2);
    Generator& g = play(e);
    for (const uint32_t want : {0x80402010u, 0x20402010u, 0x40402010u}) {
        g.step();
        Particle2D* p = g.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(g.kindData<uEffect2D::SpriteData>(p).color[p->newest()], want);
    }
}

TEST_F(Effect2DGeneratorTest, SpriteAlphaScaleAndPassWordsAtBirth) {
    for (const uint32_t start : {2u, 333u}) {
        SCOPED_TRACE(start);
        Effect2DBuilder::Entry e = sprite();
        e.emissionMode = 0;
        e.emission.u32(0x0c, start);
        e.kind.range(0x28, 0.5f, 0.25f);                  // alpha: the third draw of the birth
        e.kind.range(0x170, 2.0f).range(0x180, 3.0f);     // scale x, scale y
        e.kind.u32(0x04, 0x7ff).u16(0x54, 0x1300);        // render state; flips 0x100, 0x200, 0x1000
        Generator& g = play(e);
        g.step();
        Particle2D* p = g.firstLive();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->alphaBase, int32_t(std::nearbyint((0.5f + 0.25f * particleRandomFloat(start + 3)) * 256.0f)));
        const auto& d = g.kindData<uEffect2D::SpriteData>(p);
        EXPECT_FLOAT_EQ(d.scaleX, 2.0f);
        EXPECT_FLOAT_EQ(d.scaleY, 3.0f);
        EXPECT_EQ(p->passWords[0][0], (0x7ffu << 5) | (1u << 26) | (1u << 27) | (1u << 28));
        EXPECT_EQ(p->passWords[0][1], g.passWords[0]);
    }
}

TEST_F(Effect2DGeneratorTest, PolygonChainTurnsWithTheMotion) {
    // Points (1, 0) and (0, 1) scaled by (2, 3), turned by the rotation 0.5 and then on to the
    // direction of motion (0.3): a turn of 0.8 in all (the motion direction comes from the
    // sine table, good to about 1e-3).
    Effect2DBuilder::Entry e;
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.emissionMode = 0;
    e.shapeKind = 3;
    e.kind = Effect2DBuilder::kindBlock(3, 0x0201);
    constexpr uint32_t chain = 0x60;
    e.kind.range(chain + 0x00, 2.0f).range(chain + 0x10, 3.0f);
    e.kind.f32(chain + 0x40, 1.0f).f32(chain + 0x44, 0.0f).f32(chain + 0x48, 0.0f).f32(chain + 0x4c, 1.0f);
    e.kind.u32(chain + 0x3c, floatCurve(e.kind, 0.5f, true));
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38).range(0x00, 0.3f).range(0x08, 1.0f).range(0x30, 1.0f);
    Generator& g = play(e);
    g.step();
    Particle2D* p = g.firstLive();
    ASSERT_NE(p, nullptr);
    const float* pts = g.chainRecord(p) + 2 * 2 * p->newest();
    const float a = 0.8f;
    EXPECT_NEAR(pts[0], 2.0f * std::cos(a), 1e-2);
    EXPECT_NEAR(pts[1], 2.0f * std::sin(a), 1e-2);
    EXPECT_NEAR(pts[2], -3.0f * std::sin(a), 1e-2);
    EXPECT_NEAR(pts[3], 3.0f * std::cos(a), 1e-2);
}

}  // namespace
