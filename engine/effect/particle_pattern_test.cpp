#include "engine/effect/particle_pattern.h"

#include <gtest/gtest.h>

#include "engine/effect/effect_list.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/particle_uv.h"

namespace {

using particletest::ParticleBlock;
using particletest::ParticleRecord;
using particletest::QuadTestGenerator;

constexpr uint32_t kPatternSeed = 300;

// The first cursor after `from` whose random word has bit 0 equal to `bit`.
uint32_t cursorWithWordBit(uint32_t from, uint32_t bit) {
    for (uint32_t c = from + 1;; ++c)
        if ((particleRandomWord(c) & 1) == bit) return c;
}

struct PatternFixture : ::testing::Test {
    QuadTestGenerator gen;
    ParticleBlock block;
    ParticleRecord record;
    Particle* p = record.get();
    rEffectAnim anim;
    rEffectList::TextureSet set{};

    void SetUp() override {
        ASSERT_TRUE(particletest::makePatternSheet(anim, {8, 4, 6}));
        set.anim = &anim;
        gen.mpTextureSet = &set;
        gen.mRandomB = kPatternSeed;
        bind();
    }
    void bind() { gen.mpParticleBlock = block.data(); }
};

TEST_F(PatternFixture, StartEntryAndSpeedFromTheBlock) {
    block.u16(0x50, 0x0003).u8(0x52, 1).u8(0x53, 1).u16(0x54, 2).u16(0x56, 3).f32(0x58, 0.5f);
    bind();
    PatternSetup s;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0x0003u);
    EXPECT_EQ(s.start, float(2 + particleRandomWord(kPatternSeed + 1) % 4));
    EXPECT_EQ(s.entry, 1 + particleRandomWord(kPatternSeed + 2) % 2);
    EXPECT_EQ(s.speed, 0.5f);
    EXPECT_EQ(s.random, 0.0f);
    EXPECT_EQ(gen.mRandomB, kPatternSeed + 2);
    // Without ranges the base values, but both words are still drawn.
    block.u8(0x53, 0).u16(0x56, 0);
    bind();
    gen.mRandomB = kPatternSeed;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.start, 2.0f);
    EXPECT_EQ(s.entry, 1u);
    EXPECT_EQ(gen.mRandomB, kPatternSeed + 2);
    EXPECT_EQ(gen.pickPatternStart(12345), 2u);
}

TEST_F(PatternFixture, RandomMirrorsAndTheMirroredJoint) {
    // Mirror V, backwards and mirror U each take a word when asked for, in that order.
    block.u16(0x50, 0x0C10);
    bind();
    const uint32_t v = cursorWithWordBit(kPatternSeed, 1);
    gen.mRandomB = v - 1;
    const uint32_t b = particleRandomWord(v + 1) & 1, u = particleRandomWord(v + 2) & 1;
    PatternSetup s;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0x0C10u | 0x0200u | (b ? 0x4u : 0u) | (u ? 0x100u : 0u));
    // A mirrored joint flips mirror U after the choices: a fixed mirror U is undone.
    block.u16(0x50, 0x0100);
    bind();
    gen.mSpawnStamp = 0x4000;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0u);
    // Without a pattern resource only the flags are chosen.
    set.anim = nullptr;
    block.u16(0x50, 0x0001).u16(0x54, 7);
    bind();
    gen.mSpawnStamp = 0;
    gen.mRandomB = kPatternSeed;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.start, 0.0f);
    EXPECT_EQ(gen.mRandomB, kPatternSeed);
}

TEST_F(PatternFixture, KeyedFrameCurveForcesInterpolationAndRunning) {
    const uint32_t curve = block.append(KeyCurveWriter().floatKey(0, 30.0f).bytes());
    block.u32(0x44, curve).f32(0x58, 0.25f).f32(0x5C, 5.0f);
    bind();
    PatternSetup s;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0x8001u);
    EXPECT_EQ(s.start, 5.0f);  // at most block 0x5C
    EXPECT_EQ(s.speed, 0.25f);
    EXPECT_EQ(s.random, particleRandomFloat(kPatternSeed + 1));
    EXPECT_EQ(p->spawnFlags, 0x80000u);
    // Curve for the speed: the start comes from the start range and a word.
    record.clear();
    block.u32(0x40, 0x100);
    bind();
    gen.mRandomB = kPatternSeed;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0x0001u);
    EXPECT_EQ(s.speed, 30.0f);
    EXPECT_EQ(s.start, 0.0f);
    EXPECT_EQ(gen.mRandomB, kPatternSeed + 3);
    // Lite generators ignore the curve.
    record.clear();
    gen.mEmitFlags = 1u << 27;
    gen.mRandomB = kPatternSeed;
    gen.calcPatternPlayback(p, &s);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.speed, 0.25f);
    EXPECT_EQ(p->spawnFlags, 0u);
}

TEST_F(PatternFixture, InitialisersStartTheCounterOrClearTheState) {
    const PatternSetup setup{0x0103, 2, 1.5f, 20.0f, 0.75f};
    PolygonPatternState poly{};
    EXPECT_FALSE(p->initPatternPlayback(poly, &anim, setup));
    EXPECT_EQ(poly.mPattern.mCounter.mCount, 6);
    EXPECT_EQ(poly.mPattern.mCounter.mLast, 5);
    EXPECT_EQ(poly.mPattern.mCounter.mEntry, 2);
    EXPECT_FLOAT_EQ(poly.mPattern.mCounter.mStep, 2.0f);  // 20 - 6 x 3
    EXPECT_EQ(poly.mPattern.mPatternFrame[0], 1.5f);
    EXPECT_EQ(poly.mPattern.mPatternFrame[1], 1.5f);
    EXPECT_EQ(poly.mPattern.mPatternRandom, 0.75f);
    EXPECT_EQ(poly.mPatternSign, -1.0f);
    EXPECT_EQ(poly.mMirrorU, 1);
    EXPECT_EQ(poly.mMirrorOdd, 1);
    EXPECT_TRUE(p->flags & Particle::kPatternRunning);
    poly.mUvScrollPos = 0x80;
    EXPECT_TRUE(p->initPatternPlayback(poly, nullptr, PatternSetup{0x0300, 2, 1.5f, 2.0f, 0.5f}));
    EXPECT_EQ(poly.mPatternSign, -1.0f);
    EXPECT_EQ(poly.mMirrorOdd, 0);  // both mirrors
    EXPECT_EQ(poly.mUvScrollPos, 0);
    EXPECT_EQ(poly.mPattern.mCounter.mFlags, 0x0300);
    EXPECT_EQ(poly.mPattern.mCounter.mCount, 1);
    EXPECT_EQ(poly.mPattern.mCounter.mEntry, 0);
    EXPECT_EQ(poly.mPattern.mPatternFrame[1], 0.0f);
    EXPECT_EQ(poly.mPattern.mPatternRandom, 0.0f);
    EXPECT_FALSE(p->flags & Particle::kPatternRunning);
    // The Model kind keeps neither flags nor entry without a resource, and no stages.
    ModelPatternState model{};
    EXPECT_TRUE(p->initPatternModel(model, nullptr, setup, 0x5));
    EXPECT_EQ(model.mPattern.mCounter.mFlags, 0);
    EXPECT_EQ(model.mPatternStages, 0);
    EXPECT_FALSE(p->initPatternModel(model, &anim, setup, 0x5));
    EXPECT_EQ(model.mPatternStages, 0x5);
    // Billboards keep their frame slots 16 bytes apart.
    BillboardPatternState bill{};
    p->initPatternBillboard(bill, &anim, setup);
    EXPECT_EQ(bill.mPatternFrame0, 1.5f);
    EXPECT_EQ(bill.mPatternFrame1, 1.5f);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&bill.mPatternFrame1) - reinterpret_cast<uint8_t*>(&bill.mPatternFrame0), 16);
    // Mass billboards keep the curve factor in the header word after the age.
    PatternState mass{};
    p->initPatternMassBillboard(mass, &anim, setup);
    float kept;
    std::memcpy(&kept, &p->word0, 4);
    EXPECT_EQ(kept, 0.75f);
    // Kinds with a field of their own clear it first.
    uint16_t field = 0xBEEF;
    PatternState trail{};
    p->initPatternTrail(trail, field, &anim, setup);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(trail.mCounter.mCount, 6);
}

TEST_F(PatternFixture, FrameUpdatePlaysStopsAndFollowsKeyedCurves) {
    PatternState s{};
    p->initPatternStrip(s, &anim, PatternSetup{0x000B, 0, 6.0f, 1.5f, 0.0f});  // running, loop, stop
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mFrame, 7.5f);
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mFrame, 1.0f);  // looped
    // A stop event halts the counter for good.
    p->flags |= 0x0004;
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mFrame, 1.0f);
    EXPECT_EQ(s.mCounter.mFlags & 1, 0);
    // Keyed frame: limited to block 0x5C, a negative value plays frame 0, and a frame beyond
    // the count is held at the end (reported with stop-at-end).
    record.clear();
    const uint32_t curve = block.append(KeyCurveWriter().floatKey(0, -2.0f).floatKey(10, 18.0f).bytes());
    block.u32(0x44, curve).f32(0x5C, 9.0f);
    bind();
    p->spawnFlags = 0x80000;
    p->initPatternStrip(s, &anim, PatternSetup{0x8009, 0, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));  // -2
    EXPECT_EQ(s.mCounter.mFrame, 0.0f);
    p->age = 5;
    EXPECT_FALSE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));  // 8: beyond the 8 frames
    EXPECT_EQ(s.mCounter.mFrame, 7.99999f);
    p->age = 10;  // 18, limited to 9: a looping counter wraps it once
    s.mCounter.mFlags = 0x8003;
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mFrame, 1.0f);
    // Keyed speed: the curve sets the step (never below 0), then the counter advances.
    const uint32_t speed = block.append(KeyCurveWriter().floatKey(0, -4.0f).floatKey(4, 4.0f).bytes());
    block.u32(0x44, speed).u32(0x40, 0x100);
    bind();
    p->initPatternStrip(s, &anim, PatternSetup{0x0003, 0, 1.0f, 0.0f, 0.0f});
    p->age = 1;  // speed -2
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mStep, 0.0f);
    EXPECT_EQ(s.mCounter.mFrame, 1.0f);
    p->age = 3;  // speed 2
    EXPECT_TRUE(gen.updatePatternFrame(p, &s.mCounter, 0.0f));
    EXPECT_EQ(s.mCounter.mFrame, 3.0f);
}

TEST_F(PatternFixture, FrameRecordOfTheDrawnFrame) {
    PatternState s{};
    p->initPatternStrip(s, &anim, PatternSetup{0x0001, 1, 0.0f, 1.0f, 0.0f});
    s.mPatternFrame[1] = 1.2f;  // previous (slot 1)
    s.mPatternFrame[0] = 2.2f;  // current
    const auto* r = reinterpret_cast<const rEffectAnim::PatternRecord*>(p->getPatternRecord(s, &anim, 0.5f));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->u0, 0.25f);  // frame 2 of entry 1
    EXPECT_EQ(r->v0, 0.25f);
    EXPECT_EQ(p->getPatternRecord(s, nullptr, 0.5f), nullptr);
    s.mCounter.mEntry = 9;  // an entry the resource does not have: no record
    EXPECT_EQ(p->getPatternRecord(s, &anim, 0.5f), nullptr);
}

TEST_F(PatternFixture, ModelUvOffsetsByStageAndSwap) {
    ModelPatternState s{};
    p->initPatternModel(s, &anim, PatternSetup{0x2001, 0, 3.0f, 1.0f, 0.0f}, 0x3);  // no-lerp flag
    auto* bytes = record.bytes();
    auto* main = reinterpret_cast<UvScrollRecord*>(bytes + 0x100);
    auto* extra = reinterpret_cast<UvScrollRecord*>(bytes + 0x120);
    main->mUv[0] = 0.1f;     // current slot 0
    extra[0].mUv[0] = 0.2f;
    extra[1].mUv[0] = 0.3f;
    // Without a main record: the four pattern offsets (frame 3 less frame 0 on stages 0, 1).
    ModelUvOffsets out{};
    p->writeModelUvOffsets(s, &out, &anim, 0.5f);
    ASSERT_EQ(out.count, 4u);
    EXPECT_EQ(out.uv[0][0], 0.375f);
    EXPECT_EQ(out.uv[1][0], 0.375f);
    EXPECT_EQ(out.uv[2][0], 0.0f);
    // Main plus two extra records, stage 2 swapped: extra 1, extra 0, main.
    s.mUvMainPos = 0x100;
    s.mUvExtraPos = 0x120;
    s.mUvStages = 2u << 8 | 2u << 10;
    p->spawnFlags = 0x10;  // stepped: the current slot itself
    out = {};
    p->writeModelUvOffsets(s, &out, &anim, 0.5f);
    ASSERT_EQ(out.count, 3u);
    EXPECT_FLOAT_EQ(out.uv[0][0], 0.3f + 0.375f);
    EXPECT_FLOAT_EQ(out.uv[1][0], 0.2f + 0.375f);
    EXPECT_FLOAT_EQ(out.uv[2][0], 0.1f);
    // Unswapped: main, extra 0, extra 1; a swap without extra records writes nothing.
    s.mUvStages = 2u << 8;
    out = {};
    p->writeModelUvOffsets(s, &out, &anim, 0.5f);
    ASSERT_EQ(out.count, 3u);
    EXPECT_FLOAT_EQ(out.uv[0][0], 0.1f + 0.375f);
    EXPECT_FLOAT_EQ(out.uv[2][0], 0.3f);
    s.mUvStages = 1u << 10;
    out = {};
    p->writeModelUvOffsets(s, &out, &anim, 0.5f);
    EXPECT_EQ(out.count, 0u);
}

}  // namespace
