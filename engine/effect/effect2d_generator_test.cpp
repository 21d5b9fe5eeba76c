// Emission, placement, fade and motion of the 2D generators and the birth and step of their
// shape kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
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

}  // namespace
