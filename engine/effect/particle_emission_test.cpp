#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/effect/particle_bind_test_support.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_random_tables.h"

namespace {

using particletest::Emission;
using particletest::QuietGenerator;
using EmissionTest = particletest::BoundGeneratorTest;

TEST_F(EmissionTest, OneCycleEndsByAKill) {
    for (uint32_t flags : {0u, 2u}) {
        QuietGenerator& g = bind(Emission{}, flags);
        EXPECT_EQ(run(g, 3), (std::vector<uint32_t>{2, 2, 2}));
        EXPECT_EQ(g.mEmitState, flags ? 6 : 5);
        EXPECT_EQ(g.mFrame, 3u);
        // Ended: nothing more, the frame still counts.
        if (!flags) {
            EXPECT_EQ(run(g, 2), (std::vector<uint32_t>{0, 0}));
            EXPECT_EQ(g.mFrame, 5u);
        }
    }
}

TEST_F(EmissionTest, EndlessCyclesWithAnInterval) {
    Emission e;
    e.cycles[0] = 0;
    e.duration[0] = 1;
    e.interval[0] = 2;
    QuietGenerator& g = bind(e);
    EXPECT_EQ(run(g, 9), (std::vector<uint32_t>{2, 0, 0, 2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(g.mFrame, 9u);
}

TEST_F(EmissionTest, StartDelayAndRestart) {
    Emission e;
    e.duration[0] = 1;
    e.perFrame[0] = 1;
    e.restart[0] = 2;
    QuietGenerator& g = bind(e, 2, 2, 2);
    // Two delay frames (mFrame does not count them), one emitting frame, then the restart
    // state sets the restart delay: two more frames of waiting before the next cycle.
    EXPECT_EQ(run(g, 8), (std::vector<uint32_t>{0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(g.mEmitState, 1);
}

TEST_F(EmissionTest, NothingCountsWhileNotRunning) {
    Emission e;
    QuietGenerator& g = bind(e, 0, 2, 3);
    g.mStateFlags &= ~cParticleManager::kStateRunning;
    EXPECT_EQ(run(g, 5), (std::vector<uint32_t>(5, 0)));
    EXPECT_EQ(g.mEmitState, 1);
    EXPECT_EQ(g.mEmitTimer, 3u);
    EXPECT_EQ(g.mFrame, 0u);
    g.mStateFlags |= cParticleManager::kStateRunning;
    EXPECT_EQ(run(g, 6), (std::vector<uint32_t>{0, 0, 0, 2, 2, 2}));
}

TEST_F(EmissionTest, VaryingDurationsStayAtTheEndOfTheirRange) {
    struct Case {
        float step;
        std::vector<uint32_t> lengths;
    };
    // Steps of the data's size carry the accumulator past the integers: it holds at the end.
    const Case cases[] = {{5.0f, {10, 15, 20, 25, 30, 30, 30}},
                          {-5.0f, {30, 25, 20, 15, 10, 10, 10}},
                          {1.0e38f, {10, 30, 30, 30, 30, 30, 30}},
                          {-1.0e38f, {30, 10, 10, 10, 10, 10, 10}}};
    for (const Case& c : cases) {
        Emission e;
        e.duration[0] = 10;
        e.duration[1] = 20;
        e.durationStep = c.step;
        e.interval[0] = 4;
        e.interval[1] = 4;
        e.intervalStep = c.step;
        QuietGenerator& g = bind(e);
        for (uint32_t expected : c.lengths) {
            g.nextDuration();
            EXPECT_EQ(g.mEmitTimer, expected) << c.step;
            EXPECT_TRUE(g.nextInterval());
        }
        EXPECT_EQ(g.mRandomA, 0u);  // stepped phases draw nothing
    }
    // Step 0 samples the record with counter A.
    Emission e;
    e.duration[0] = 5;
    e.duration[1] = 3;
    QuietGenerator& g = bind(e);
    g.nextDuration();
    EXPECT_EQ(g.mRandomA, 1u);
    EXPECT_EQ(g.mEmitTimer, 5u + particleRandomWord(1) % 4u);
    EXPECT_FALSE(g.nextInterval());
}

TEST_F(EmissionTest, ThinningByParticleVolume) {
    struct Case {
        uint32_t volume;
        uint32_t n;
        std::vector<uint32_t> out;
    };
    const Case cases[] = {
        {0, 1, {1, 0, 0, 1, 0, 0}},
        {0, 2, {1, 0, 1, 0}},
        {0, 3, {1, 1, 1}},
        {0, 6, {1, 3, 1, 3}},
        {0, 0, {0, 0}},
        {1, 1, {1, 0, 1, 0}},
        {1, 3, {1, 2, 1, 2}},
        {1, 4, {2, 2, 2}},
        {2, 7, {7, 7}},
        {5, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        QuietGenerator& g = bind(Emission{}, 0, c.volume);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.out.size(); ++i) got.push_back(g.thinEmission(c.n));
        EXPECT_EQ(got, c.out) << "volume " << c.volume << " n " << c.n;
    }
}

TEST_F(EmissionTest, ThinningAppliesUnlessTheMainFlagSaysNot) {
    Emission e;
    e.cycles[0] = 0;
    e.duration[0] = 100;
    e.perFrame[0] = 1;
    EXPECT_EQ(run(bind(e, 0, 0), 6), (std::vector<uint32_t>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(run(bind(e, 4, 0), 4), (std::vector<uint32_t>{1, 1, 1, 1}));
}

TEST_F(EmissionTest, RangesDrawOneWordEachEvenWhenFixed) {
    Emission e;
    e.perFrame[0] = 3;
    e.perFrame[1] = 5;
    QuietGenerator& g = bind(e);
    // Cycles, duration and the first frame's count: three draws of counter A.
    const uint32_t n = g.emitCount();
    EXPECT_EQ(g.mRandomA, 3u);
    EXPECT_EQ(n, 3u + particleRandomWord(3) % 6u);
    const uint8_t fixed[4] = {7, 0, 0, 0};
    const uint8_t spread[4] = {7, 0, 4, 0};
    EXPECT_EQ(sampleRangeU16(fixed, 12345), 7u);
    EXPECT_EQ(sampleRangeU16(spread, 12), 9u);
    EXPECT_EQ(sampleRangeU16(spread, 14), 11u);
}

TEST_F(EmissionTest, SingleShotEmitsOneAfterTheDelay) {
    for (uint32_t flags : {0u, 2u}) {
        Emission e;
        e.restart[0] = 1;
        QuietGenerator& g = bind(e, flags, 2, 2);
        EXPECT_EQ(run(g, 3, true), (std::vector<uint32_t>{0, 0, 1}));
        EXPECT_EQ(g.mEmitState, flags ? 6 : 5);
        EXPECT_EQ(g.mFrame, 1u);
        // Ended: nothing; restarting: the restart delay, then one more particle.
        EXPECT_EQ(run(g, 3, true),
                  flags ? (std::vector<uint32_t>{0, 0, 1}) : (std::vector<uint32_t>{0, 0, 0}));
    }
}

TEST_F(EmissionTest, CountFromAKeyCurve) {
    const KeyCurveWriter curve = KeyCurveWriter(KEY_LINEAR, false, 1).u16Key(0, 0).u16Key(4, 8);
    Emission e;
    e.duration[0] = 5;
    e.countCurve = &curve;
    QuietGenerator& g = bind(e, 0x4 | 0x200);
    // Time source 1: the generator's frame 0, 1, 2, ... gives 0, 2, 4, 6, 8.
    EXPECT_EQ(run(g, 5), (std::vector<uint32_t>{0, 2, 4, 6, 8}));
    // The curve's random word was drawn at the new cycle (main flag bit 9).
    EXPECT_EQ(g.mCurveRandom, static_cast<uint16_t>(particleRandomWord(3)));
}

TEST_F(EmissionTest, ACountCurveOutsideTheListIsRefused) {
    // Three keys announced at the end of the body, none present.
    KeyCurveWriter broken;
    Emission e;
    e.countCurve = &broken;
    QuietGenerator& g = bind(e);
    EXPECT_TRUE(g.checkEmissionCurve());
    EffectListBuilder b(1, 1);
    b.setJoint(0);
    const uint32_t main = b.addMainBlock();
    b.setEntry(0, main, 0, b.addBlock(0x80), 22);  // a particle block of 0x80 bytes
    const uint32_t at = b.addBlock(4);
    b.setU32(at, 3);
    b.setU16(main + 0xb4, static_cast<uint16_t>(at - main));
    rEffectList* list = effecttest::loadList(b.build());
    ASSERT_NE(list, nullptr);
    mGen.reset();
    mEffect.setEffectList(list);
    list->release();  // the effect's reference is the one kept
    QuietGenerator bad;
    // The entry fails its set-up; run anyway, it emits nothing and reads nothing outside.
    EXPECT_FALSE(bad.init(&mEffect, 0, 0));
    EXPECT_FALSE(bad.checkEmissionCurve());
    bad.resetEmission();
    bad.mStateFlags |= cParticleManager::kStateCurveCount;
    EXPECT_EQ(bad.mpCountCurve, nullptr);
    EXPECT_EQ(run(static_cast<QuietGenerator&>(bad), 3), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(EmissionTest, HoldFlagByBlendKind) {
    for (uint32_t blend = 0; blend <= 8; ++blend) {
        QuietGenerator& g = bind(Emission{});
        g.mKindWord = (g.mKindWord & ~0xf000u) | (blend << 12);
        g.resetEmission();
        const bool fromColourBlock = blend == 1 || blend == 2 || blend == 5 || blend == 6;
        // Without a colour block the colour word reads as 0.
        EXPECT_EQ((g.mKindWord & cParticleManager::kKindHold) != 0, !fromColourBlock) << blend;
    }
}

TEST_F(EmissionTest, SeedsFromTheMainBlock) {
    Emission one;
    one.seedCount = 1;
    one.seeds = {70000};
    QuietGenerator& g = bind(one);
    g.chooseSeed();
    EXPECT_EQ(g.mSeed & 0xffffu, 4464u);
    EXPECT_EQ(g.mRandomA, 4464u);
    EXPECT_EQ(g.mRandomB, 4464u);
    EXPECT_EQ(g.mSeed >> 28, 2u);  // the volume bits stay

    Emission random;
    random.seedCount = 1;
    random.seeds = {-1};
    for (int i = 0; i < 8; ++i) {
        QuietGenerator& r = bind(random);
        r.chooseSeed();
        EXPECT_LT(r.mSeed & 0xffffu, 4096u);
    }
    // Many seeds: one of those in the table; a count beyond the table's eight slots picks
    // among the eight.
    for (uint8_t count : {3, 200}) {
        Emission many;
        many.seedCount = count;
        many.seeds = {11, 22, 33, 44, 55, 66, 77, 88};
        const std::set<uint32_t> allowed(many.seeds.begin(),
                                         many.seeds.begin() + (count == 3 ? 3 : 8));
        for (int i = 0; i < 16; ++i) {
            QuietGenerator& m = bind(many);
            m.chooseSeed();
            EXPECT_TRUE(allowed.count(m.mSeed & 0xffffu)) << (m.mSeed & 0xffffu);
        }
    }
}

TEST_F(EmissionTest, EmitDirectionAgainstEigen) {
    const Eigen::Matrix3d joint =
        Eigen::AngleAxisd(0.9, Eigen::Vector3d(1, -1, 2).normalized()).toRotationMatrix();
    uEffectJoint j{};
    j.mMatrix = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            j.mMatrix.m[r][c] = static_cast<float>(joint(c, r));  // row form
    struct Case {
        uint32_t axis;
        Eigen::Vector3d unit;
    };
    const Case cases[] = {{0, {1, 0, 0}},  {1, {-1, 0, 0}}, {2, {0, 1, 0}},
                          {3, {0, -1, 0}}, {4, {0, 0, 1}},  {5, {0, 0, -1}},
                          {6, {0, 0, 1}},  {7, {0, 0, 0}},  {15, {0, 0, 0}}};
    const float angles[3] = {0.3f, -0.7f, 1.2f};
    // Order 0: X, then Y, then Z act on the row vector.
    const Eigen::Matrix3d euler = (Eigen::AngleAxisd(angles[2], Eigen::Vector3d::UnitZ()) *
                                   Eigen::AngleAxisd(angles[1], Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(angles[0], Eigen::Vector3d::UnitX()))
                                      .toRotationMatrix();
    for (const Case& c : cases) {
        uint8_t params[16] = {};
        const uint32_t word = c.axis << 8;
        std::memcpy(params, &word, 4);
        std::memcpy(params + 4, angles, 12);
        EmitDirection d{};
        d.update(params, &j);
        const Eigen::Vector3d local = euler * c.unit;
        const Eigen::Vector3d world = joint * local;
        EXPECT_NEAR(d.local.x, local.x(), 1e-5) << c.axis;
        EXPECT_NEAR(d.local.y, local.y(), 1e-5) << c.axis;
        EXPECT_NEAR(d.local.z, local.z(), 1e-5) << c.axis;
        EXPECT_EQ(d.local.w, 0.0f);
        for (const JxVector3& w : d.world) {
            EXPECT_NEAR(w.x, world.x(), 1e-5) << c.axis;
            EXPECT_NEAR(w.y, world.y(), 1e-5) << c.axis;
            EXPECT_NEAR(w.z, world.z(), 1e-5) << c.axis;
            EXPECT_EQ(w.w, 0.0f);
        }
    }
}

// A block that names no direction angles leaves the record without a direction, whatever it
// held before.
TEST_F(EmissionTest, EmitDirectionWithoutAnglesIsNone) {
    uEffectJoint j{};
    j.mMatrix = JxMatrix44::identity();
    EmitDirection d{};
    d.local = {1.0f, 2.0f, 3.0f, 0.0f};
    d.world[0] = d.world[1] = {4.0f, 5.0f, 6.0f, 0.0f};
    d.update(nullptr, &j);
    for (const JxVector3& v : {d.local, d.world[0], d.world[1]}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
}

// Particle block u16 0x02: bit 0 makes the answer true, bit 6 rebuilds the generator's record
// from the parameters at the block's u16 0x3E.
TEST_F(EmissionTest, EmitDirectionRebuiltByTheParticleBlockFlags) {
    struct Case {
        const char* what;
        uint16_t flags;
        bool params;
        bool answer;
        bool rebuilt;
    };
    const Case cases[] = {
        {"no flag", 0x40, true, false, false},
        {"answer only", 0x01, true, true, false},
        {"rebuilt", 0x41, true, true, true},
        {"no parameters", 0x41, false, true, false},
    };
    for (const Case& c : cases) {
        QuietGenerator& g = bind(Emission{}, 0, 2, 0, [&](EffectListBuilder& b, uint32_t block) {
            b.setU16(block + 0x02, c.flags);
            if (!c.params) return;
            const uint32_t params = b.addBlock(16);
            b.setU32(params, 2u << 8);  // axis +Y, order 0, no turn
            b.setU16(block + 0x3e, static_cast<uint16_t>(params - block));
        });
        EmitDirection record{};
        record.local = {9.0f, 9.0f, 9.0f, 0.0f};
        g.mpEmitDirection = &record;
        EXPECT_EQ(g.updateEmitDirection(), c.answer) << c.what;
        if (c.rebuilt) {
            EXPECT_EQ(record.local.x, 0.0f) << c.what;
            EXPECT_EQ(record.local.y, 1.0f) << c.what;
            EXPECT_EQ(record.world[1].y, 1.0f) << c.what;
        } else {
            EXPECT_EQ(record.local.x, 9.0f) << c.what;
        }
        g.mpEmitDirection = nullptr;
    }
}

TEST(FadeFrames, ShorteningKeepsNonZeroCountsAboveZero) {
    struct Case {
        uint16_t in[3];
        uint32_t shift;
        uint16_t out[3];
    };
    const Case cases[] = {
        {{5, 0, 1}, 2, {1, 0, 1}}, {{40, 9, 3}, 1, {20, 4, 1}}, {{0, 30, 2}, 2, {0, 7, 1}}};
    for (const Case& c : cases) {
        FadeEnvelope e{};
        e.mFadeIn = c.in[0], e.mHold = c.in[1], e.mFadeOut = c.in[2];
        e.shortenFrames(c.shift);
        EXPECT_EQ(e.mFadeIn, c.out[0]);
        EXPECT_EQ(e.mHold, c.out[1]);
        EXPECT_EQ(e.mFadeOut, c.out[2]);
        // The cycle fade shortens its fade-out and its period the same way.
        FadeCycle f{};
        f.mFadeOut = c.in[0], f.mPeriod = c.in[1];
        f.shortenFrames(c.shift);
        EXPECT_EQ(f.mFadeOut, c.out[0]);
        EXPECT_EQ(f.mPeriod, c.out[1]);
    }
}

}  // namespace

namespace {

using particletest::BoundGeneratorTest;

// The set-up checks what the entry's birth data names: a volume curve whose keys run past the
// list fails the generator's init, the same curve within the list passes.
class EntryCheckTest : public BoundGeneratorTest {};

TEST_F(EntryCheckTest, AVolumeCurveOutsideTheListFailsTheSetUp) {
    for (const bool inside : {true, false}) {
        mGen.reset();
        EffectListBuilder b(1, 1);
        b.setF32(b.setJoint(0) + 0x3c, 1.0f);
        const uint32_t main = b.addMainBlock();
        const KeyCurveWriter curve =
            KeyCurveWriter(KEY_LINEAR).vec3Key(0, {1, 1, 1, 0}).vec3Key(5, {2, 2, 2, 0});
        const uint32_t curveAt = b.addCurve(main, 0xb6, curve);
        if (!inside) b.at(curveAt)[0] = 200;  // 200 keys announced, two present
        b.setEntry(0, main, 0, b.addBlock(0x80), 22);
        rEffectList* list = effecttest::loadList(b.build());
        ASSERT_NE(list, nullptr);
        mEffect.setEffectList(list);
        list->release();  // the effect's reference is the one kept
        QuietGenerator g;
        EXPECT_EQ(g.init(&mEffect, 0, 0), inside) << (inside ? "inside" : "outside");
    }
}

}  // namespace
