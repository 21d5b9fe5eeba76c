/*
 * Builds small colour blocks, lets a generator run one particle through them and compares its fade
 * value frame by frame with hand-computed sequences. FadeRig ties the steps together: the block
 * and blend kind go into the generator, spawn initialises the fade record that fits the kind, and
 * run steps the generator until the particle ends or the frame limit is reached. Kind bits go into
 * mKindWord before the particle is born, since birth already applies some of them, while release
 * and kill flags are raised between moves. Expected values count surviving frames, so the step
 * that ends a particle adds no entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_motion_test_support.h"

namespace {

using motiontest::Rig;

// Every count is written with a range of 0, so the random draw cannot change it and the expected
// sequences stay exact. The delay is written for each blend kind, although the plain envelope
// block (size 0x10) ends just before it.
ParticleBlockWriter envelopeBlock(uint16_t fadeIn, uint16_t hold, uint16_t fadeOut, uint32_t holdWord = 0, uint16_t delay = 0) {
    ParticleBlockWriter b = makeColorBlock();
    b.range16(COLOR_FADE_IN, fadeIn, 0).range16(COLOR_HOLD, hold, 0).range16(COLOR_FADE_OUT, fadeOut, 0);
    b.u32(COLOR_HOLD_WORD, holdWord).range16(COLOR_DELAY, delay, 0);
    return b;
}

// A generator of blend kind `blend` whose particles stand still, the owner's fade frame counts
// unshortened (the owner's mLifeFrameVolume, state bits 16-19, = 2).
struct FadeRig : Rig {
    FadeRig(uint32_t blend, const ParticleBlockWriter& color, uint32_t lifeFrameVolume = 2)
        : Rig(MOVE_ACCEL, blend, makeMotionBlock(), color) {
        // The nibble has to be in place before spawn, because the counts are shortened when the
        // fade record is initialised, not while it runs.
        owner.setStateNibble(16, lifeFrameVolume);
    }
    // A new particle with its fade record initialised as the generator's initParticle does.
    Particle* spawn() {
        Particle* p = emit();
        void* f = gen.getFadeRecord(p);
        // Kinds 5 and 6 share the FadeEnvelope record with 1 and 2 but need their own initialiser
        // for the delay. Any other kind, 0 included, falls to the cycle initialiser, so spawn is
        // meant for kinds 1 to 8.
        switch (gen.getBlendKind()) {
        case 1: case 2: gen.initFadeEnvelope(p, static_cast<FadeEnvelope*>(f)); break;
        case 3: case 4: gen.initFadeKeyed(p, static_cast<FadeKeyed*>(f)); break;
        case 5: case 6: gen.initFadeDelayed(p, static_cast<FadeEnvelope*>(f)); break;
        default: gen.initFadeCycle(p, static_cast<FadeCycle*>(f)); break;
        }
        return p;
    }
    // Works for each record type because the fade value is the first field in all of them.
    float value(Particle* p) const { return *static_cast<const float*>(gen.getFadeRecord(p)); }
    // Fade values after each frame until the particle ends (at most `limit` frames).
    std::vector<float> run(Particle* p, int limit = 64) {
        std::vector<float> values;
        for (int n = 0; n < limit && liveCount(); ++n) {
            gen.moveParticles();
            // The particle is read only while it still lives; the move that ends it adds no value,
            // so the vector's size is the number of frames survived.
            if (liveCount()) values.push_back(value(p));
        }
        return values;
    }
};

TEST(EnvelopeFade, PhasesFromTheCounts) {
    struct Case {
        uint32_t blend;
        uint16_t fadeIn, hold, fadeOut, delay;
        float initial;
        std::vector<float> values;  // one per frame the particle survives
    };
    // First row: a fade-in of 3 climbs in quarters, 1/4 at birth, then 2/4, 3/4 and 1; two hold
    // frames stay at 1; a fade-out of 4 gives 3/4, 2/4, 1/4, and the step to 0 ends the particle.
    // With no fade-in the value is 1 from birth. The delayed kinds start at 0 even with a delay of
    // 0, so the last row still shows one frame at 1 before it ends.
    const Case cases[] = {
        {1, 3, 2, 4, 0, 0.25f, {0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f}},
        {2, 0, 0, 0, 0, 1.0f, {}},
        {1, 0, 0, 1, 0, 1.0f, {}},
        {1, 0, 2, 1, 0, 1.0f, {1, 1}},
        {5, 1, 0, 2, 5, 0.0f, {0, 0, 0, 0, 0.5f, 1, 0.5f}},
        {6, 0, 0, 0, 0, 0.0f, {1}},
    };
    for (const Case& c : cases) {
        FadeRig rig(c.blend, envelopeBlock(c.fadeIn, c.hold, c.fadeOut, 0, c.delay));
        Particle* p = rig.spawn();
        EXPECT_EQ(rig.value(p), c.initial);
        EXPECT_EQ(rig.run(p), c.values) << c.fadeIn << "/" << c.hold << "/" << c.fadeOut << "/" << c.delay;
        EXPECT_EQ(rig.liveCount(), 0u);
    }
}

TEST(EnvelopeFade, OwnerShortensTheCountsButNeverToZero) {
    struct Case {
        uint32_t control;
        uint16_t in, hold, out;
        uint16_t expIn, expHold, expOut;
    };
    // The first number picks the shift: 0 shifts by 2, 1 by 1, 2 by none, and 5 behaves like 1. So
    // 8 and 16 become 2 and 4 at control 0, and 9 becomes 4 at control 5. A count of 1 stays 1
    // instead of vanishing, but a count of 0 remains 0, so a phase that was absent is not created.
    const Case cases[] = {{0, 1, 2, 3, 1, 1, 1}, {0, 0, 8, 16, 0, 2, 4}, {2, 1, 2, 3, 1, 2, 3},
                          {1, 1, 2, 7, 1, 1, 3}, {5, 0, 9, 4, 0, 4, 2}};
    for (const Case& c : cases) {
        FadeRig rig(1, envelopeBlock(c.in, c.hold, c.out), c.control);
        Particle* p = rig.spawn();
        const auto* f = static_cast<const FadeEnvelope*>(rig.gen.getFadeRecord(p));
        EXPECT_EQ(f->mFadeIn, c.expIn) << c.control;
        EXPECT_EQ(f->mHold, c.expHold) << c.control;
        EXPECT_EQ(f->mFadeOut, c.expOut) << c.control;
    }
    // The delay of kinds 5 and 6 is not shortened.
    FadeRig delayed(5, envelopeBlock(0, 0, 0, 0, 5), 0);
    // Control 0 would cut a shortened 5 down to 1, so the 5 in the counter shows that the delay
    // was taken whole.
    EXPECT_EQ(static_cast<const FadeEnvelope*>(delayed.gen.getFadeRecord(delayed.spawn()))->mCounter, 5);
}

TEST(EnvelopeFade, DrawsEachCountEvenWithoutRange) {
    FadeRig rig(1, envelopeBlock(2, 2, 2));
    Particle* p = rig.emit();
    // Read after emit, so that only the draws of the fade initialiser are counted. One draw per
    // count, even with a range of 0, keeps the random sequence of later particles independent of
    // the ranges in the block.
    const uint32_t before = rig.gen.mRandomA;
    rig.gen.initFadeEnvelope(p, static_cast<FadeEnvelope*>(rig.gen.getFadeRecord(p)));
    EXPECT_EQ(rig.gen.mRandomA - before, 3u);
    FadeRig delayed(5, envelopeBlock(2, 2, 2, 0, 1));
    Particle* q = delayed.emit();
    const uint32_t beforeDelayed = delayed.gen.mRandomA;
    delayed.gen.initFadeDelayed(q, static_cast<FadeEnvelope*>(delayed.gen.getFadeRecord(q)));
    // The fourth draw belongs to the delay.
    EXPECT_EQ(delayed.gen.mRandomA - beforeDelayed, 4u);
}

TEST(EnvelopeFade, HoldCurveGivesTheHoldFrames) {
    KeyCurveWriter hold(0, false, 1);  // generator time
    hold.u16Key(0, 3);
    ParticleBlockWriter color = envelopeBlock(0, 50, 2);
    const uint32_t at = color.append(hold.bytes());
    // The curve offset sits in bits 1-15, hence the shift; bit 0 stays clear, so the hold is a
    // counted one and does not wait for a release. The key value 3 then replaces the block's 50
    // hold frames.
    color.u32(COLOR_HOLD_WORD, at << 1);
    FadeRig rig(1, color);
    Particle* p = rig.spawn();
    EXPECT_EQ(static_cast<const FadeEnvelope*>(rig.gen.getFadeRecord(p))->mHold, 3);
    EXPECT_EQ(rig.run(p), (std::vector<float>{1, 1, 1, 0.5f}));
}

TEST(EnvelopeFade, IndefiniteHoldWaitsForReleaseOrLimit) {
    // Hold until released (bit 0), no limit.
    FadeRig rig(1, envelopeBlock(0, 0, 3, 0x1));
    rig.gen.mKindWord |= cParticleManager::kKindHold;
    Particle* p = rig.spawn();
    const auto* f = static_cast<const FadeEnvelope*>(rig.gen.getFadeRecord(p));
    EXPECT_EQ(f->mPhase, FADE_OUT);  // no fade-in and no hold frames: fade-out at once
    // A fade-in of one frame is enough to get the particle into the hold: it is born at 1/2 and
    // reaches 1 on the first move, which is why all 30 frames read 1.
    FadeRig held(1, envelopeBlock(1, 0, 3, 0x1));
    held.gen.mKindWord |= cParticleManager::kKindHold;
    Particle* q = held.spawn();
    for (int n = 0; n < 30; ++n) {
        held.gen.moveParticles();
        ASSERT_EQ(held.liveCount(), 1u);
        EXPECT_EQ(held.value(q), 1.0f);
    }
    // The release frame itself still shows 1; the fade-out of 3 starts to lower the value on the
    // frame after it.
    held.gen.mFrameFlags = FADE_RELEASE;
    EXPECT_EQ(held.run(q), (std::vector<float>{1, 2.0f / 3, 1.0f / 3}));

    // A hold limit of 4 ends the hold by itself.
    FadeRig limited(1, envelopeBlock(1, 0, 2, 0x1 | (4u << 16)));
    limited.gen.mKindWord |= cParticleManager::kKindHold;
    Particle* r = limited.spawn();
    // Five frames at 1 are the end of the one-frame fade-in plus the four hold frames; 1/2 is the
    // first step of the fade-out.
    EXPECT_EQ(limited.run(r), (std::vector<float>{1, 1, 1, 1, 1, 0.5f}));
}

TEST(EnvelopeFade, KillFlagStartsTheFadeOut) {
    FadeRig rig(1, envelopeBlock(0, 100, 2));
    Particle* p = rig.spawn();
    rig.gen.moveParticles();
    rig.gen.mStateFlags |= cParticleManager::kStateKillFlagged;
    rig.gen.moveParticles();
    // The flag is raised for a single move. The phase remains FADE_OUT after it is cleared, and
    // the fade-out of 2 then yields 1/2 before the particle ends, far short of the 100 hold
    // frames.
    rig.gen.mStateFlags &= ~cParticleManager::kStateKillFlagged;
    EXPECT_EQ(static_cast<const FadeEnvelope*>(rig.gen.getFadeRecord(p))->mPhase, FADE_OUT);
    EXPECT_EQ(rig.run(p), (std::vector<float>{0.5f}));
}

TEST(EnvelopeFade, SquaredValueAfterEachStep) {
    FadeRig rig(1, envelopeBlock(0, 0, 2));
    rig.gen.mKindWord |= cParticleManager::kKindSquareFade;
    Particle* p = rig.spawn();
    rig.gen.moveParticles();
    // The fade-out of 2 gives 1/2 on its first step, and the square of that is stored as the fade
    // value.
    EXPECT_EQ(rig.value(p), 0.25f);
}

TEST(KeyedFade, CurveValueTimesTheFadeOut) {
    KeyCurveWriter curve;  // particle age
    curve.floatKey(0, 0.8f).floatKey(10, 0.4f);
    ParticleBlockWriter color = makeColorBlock();
    color.range16(COLOR_KEYED_FADE_OUT, 4, 0).curve32(COLOR_KEYED_CURVE, curve);
    FadeRig rig(3, color);
    Particle* p = rig.spawn();
    EXPECT_FLOAT_EQ(rig.value(p), 0.8f);
    EXPECT_NE(p->spawnFlags & kSpawnKeyedFade, 0u);
    // The curve falls by 0.04 per frame, from 0.8 at age 0 to 0.4 at age 10. The multiplier would
    // be 0 at age 5, so four values remain.
    const std::vector<float> values = rig.run(p);
    ASSERT_EQ(values.size(), 4u);
    // Age 1 leaves the hold (multiplier 1); ages 2, 3, 4 fade out by 3/4, 2/4, 1/4.
    EXPECT_NEAR(values[0], 0.8f - 0.04f, 1e-6);
    EXPECT_NEAR(values[1], (0.8f - 0.08f) * 0.75f, 1e-6);
    EXPECT_NEAR(values[2], (0.8f - 0.12f) * 0.5f, 1e-6);
    EXPECT_NEAR(values[3], (0.8f - 0.16f) * 0.25f, 1e-6);
}

TEST(KeyedFade, ASquaredFadeIsSquaredAtBirthAndHandedToTheBirth) {
    KeyCurveWriter curve;
    curve.floatKey(0, 0.8f);
    ParticleBlockWriter color = makeColorBlock();
    color.range16(COLOR_KEYED_FADE_OUT, 4, 0).curve32(COLOR_KEYED_CURVE, curve);
    FadeRig rig(3, color);
    rig.gen.mKindWord |= cParticleManager::kKindSquareFade;
    // Goes through initParticle instead of spawn, because the context it fills in is part of the
    // check: mFade must carry the squared value, 0.8 x 0.8 = 0.64, and not the curve's 0.8.
    Particle* p = rig.gen.allocParticle(0);
    EmitContext c;
    ASSERT_TRUE(rig.gen.initParticle(p, &c));
    EXPECT_FLOAT_EQ(rig.value(p), 0.64f);
    EXPECT_FLOAT_EQ(c.mFade, 0.64f);
}

TEST(KeyedFade, HoldLastsWhileTheKindHoldsAndNoReleaseCame) {
    KeyCurveWriter curve;
    curve.floatKey(0, 1.0f);
    ParticleBlockWriter color = makeColorBlock();
    color.range16(COLOR_KEYED_FADE_OUT, 2, 0).curve32(COLOR_KEYED_CURVE, curve);
    FadeRig rig(4, color);
    rig.gen.mKindWord |= cParticleManager::kKindHold;
    Particle* p = rig.spawn();
    // Five moves outlast the fade-out of 2, so a value of 1 afterwards shows that the hold has not
    // started to run down.
    for (int n = 0; n < 5; ++n) rig.gen.moveParticles();
    EXPECT_EQ(rig.value(p), 1.0f);
    rig.gen.mFrameFlags = FADE_RELEASE;
    EXPECT_EQ(rig.run(p), (std::vector<float>{1, 0.5f}));
}

TEST(KeyedFade, WithoutCurveEndsOnTheFirstStep) {
    ParticleBlockWriter color = makeColorBlock();
    color.range16(COLOR_KEYED_FADE_OUT, 20, 0);
    FadeRig rig(3, color);
    Particle* p = rig.spawn();
    EXPECT_EQ(rig.value(p), 0.0f);
    // With no curve the fade value is 0 from birth, and the 20 fade-out frames do not keep the
    // particle alive.
    EXPECT_EQ(rig.run(p), std::vector<float>{});
}

TEST(KeyedFade, ZeroAfterTheLastKeyEndsTheParticle) {
    KeyCurveWriter curve;
    curve.floatKey(0, 1.0f).floatKey(2, 0.0f);
    ParticleBlockWriter color = makeColorBlock();
    color.range16(COLOR_KEYED_FADE_OUT, 100, 0).curve32(COLOR_KEYED_CURVE, curve);
    FadeRig rig(3, color);
    Particle* p = rig.spawn();
    const std::vector<float> values = rig.run(p);
    // At age 1 the curve is halfway between its keys, at 0.5. At age 2 it reaches 0 on its last
    // key, which ends the particle although nearly all of the 100 fade-out frames are left.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], 0.5f, 1e-6);
}

TEST(CycleFade, LoopsOrEndsAfterThePeriod) {
    // A ramp 0 -> 1 (non-looping) and a loop back to 0.
    struct Case {
        uint32_t loop;
        float v0, v3;
        size_t frames;
        uint16_t period = 4;  // 0: a looping pass of no frames stays at its start
    };
    const Case cases[] = {{0, 1.0f, 0.0f, 4}, {1, 0.5f, 0.0f, 30}, {1, 0.5f, 0.0f, 30, 0}};
    for (const Case& c : cases) {
        ParticleBlockWriter color = makeColorBlock();
        // Three key times, then the loop word at offset 12; the four curve values follow from
        // offset 16.
        color.f32(0, 0.0f).f32(4, 0.3f).f32(8, 0.6f).u32(12, c.loop);
        color.f32(16, c.v0).f32(20, c.v0 * 0.66f).f32(24, c.v0 * 0.33f).f32(28, c.v3);
        color.range16(COLOR_CYCLE_PERIOD, c.period, 0).range16(COLOR_CYCLE_FADE_OUT, 60, 0);
        FadeRig rig(7, color);
        rig.gen.mKindWord |= cParticleManager::kKindHold;
        Particle* p = rig.spawn();
        const std::vector<float> values = rig.run(p, 30);
        // A non-looping curve of period 4 ends on its fourth frame and leaves 3 values; a looping
        // one is stopped by the 30-frame limit instead.
        EXPECT_EQ(values.size(), c.frames - (c.loop ? 0 : 1)) << c.loop;
        const auto* f = static_cast<const FadeCycle*>(rig.gen.getFadeRecord(p));
        if (c.loop) {
            EXPECT_LT(f->mTime, c.period ? c.period : 1);
        }
    }
}

TEST(EntryCount, FramesLeftByPhase) {
    struct Case {
        uint32_t blend;
        uint8_t phase;
        uint16_t counter;
        bool holdUntilRelease;
        int32_t expected;
    };
    // Worked from the counts below (5 in, 10 hold, 4 out): a delay with 3 left gives 3 + 5 + 10 +
    // 4 = 22, a hold with 6 left gives 6 + 4 = 10, and a fade-out with 3 left gives 3. The two
    // kind 1 fade-in rows differ just in the release flag, which turns 17 into -1.
    const Case cases[] = {{1, FADE_IN, 2, false, 17},  {2, FADE_DELAY, 3, false, 22}, {5, FADE_HOLD, 6, false, 10},
                          {6, FADE_OUT, 3, false, 3},  {1, FADE_DONE, 0, false, 0},   {1, FADE_IN, 2, true, -1},
                          {3, FADE_IN, 2, false, -1},  {7, FADE_HOLD, 2, false, -1},  {0, FADE_HOLD, 2, false, -1}};
    for (const Case& c : cases) {
        FadeRig rig(c.blend, makeColorBlock());
        rig.gen.mKindWord |= cParticleManager::kKindHold;
        FadeEnvelope f{};
        f.mFadeIn = 5;
        f.mHold = 10;
        f.mFadeOut = 4;
        f.mPhase = c.phase;
        f.mCounter = c.counter;
        f.mHoldFlags = c.holdUntilRelease ? FADE_HOLD_UNTIL_RELEASE : 0;
        // The record is a local one, not a particle's, so the query has to work from the record
        // and the generator's kind alone.
        EXPECT_EQ(rig.gen.getEntryCount(&f), c.expected) << c.blend << "/" << int(c.phase);
    }
}

}  // namespace
