/*
 * Checks how a generator gives a particle its size, scale, rotation, vector pairs, UV scroll,
 * colours and variation at birth, and how the updates step some of them. A fixture binds a
 * parameter block to the generator and starts its random cursors at a known seed. A draw advances
 * the cursor before it reads the table, so the first draw is at kSeed + 1 and the tests can
 * recompute every factor from the table. Where the cursor is checked too, a draw that is added,
 * dropped or reordered makes the test fail. Values kept for two frames live in two slots, and
 * tests that span frames flip the slot bits by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/particle_uv.h"

namespace {

using particletest::ParticleBlock;
using particletest::ParticleRecord;
using particletest::QuadTestGenerator;

constexpr uint32_t kSeed = 100;

// Works on its own copy of the cursor, so predicting a draw does not move the generator's cursor.
float tableFloat(uint32_t cursor) { return particleRandomFloat(cursor); }

struct ParamFixture : ::testing::Test {
    QuadTestGenerator gen;
    ParticleBlock block;
    ParticleRecord record;
    Particle* p = record.get();

    void SetUp() override {
        gen.mRandomA = gen.mRandomB = kSeed;
        bind();
    }
    // Takes the data pointer afresh after the block has changed, because a pointer taken before an
    // append need not still point at its bytes.
    void bind() { gen.mpParticleBlock = block.data(); }
    // Appends a curve, stores its offset as a u16 at `at` and answers the offset.
    uint32_t curveAt(uint32_t at, const KeyCurveWriter& curve) {
        const uint32_t offset = block.append(curve.bytes());
        // The field holds 16 bits, so a curve has to start below offset 65536; the cast would cut
        // off anything larger.
        block.u16(at, uint16_t(offset));
        bind();
        return offset;
    }
};

// ---- size -------------------------------------------------------------------------------------

TEST_F(ParamFixture, SizeFromRangeIsNotClamped) {
    // The size is the draw times the second value plus the first, here 200 whatever is drawn. The
    // fixed-point copies hold it in 1/256 units: 200 x 256 = 51200. The zero range still costs one
    // draw.
    gen.mBlockPairA = 200.0f;
    gen.mBlockPairB = 0.0f;
    gen.initParticleSize(p);
    EXPECT_EQ(p->mSize, 200.0f);
    EXPECT_EQ(p->mSizeFixed[0], 51200);
    EXPECT_EQ(p->mSizeFixed[1], 51200);
    EXPECT_EQ(gen.mRandomB, kSeed + 1);
    gen.mBlockPairA = 2.0f;
    gen.mBlockPairB = 4.0f;
    gen.initParticleSize(p);
    EXPECT_FLOAT_EQ(p->mSize, tableFloat(kSeed + 2) * 4.0f + 2.0f);
    // Bit 0x10000 marks a size that is read from a curve every frame; a size from the range must
    // leave it clear.
    EXPECT_EQ(p->spawnFlags & 0x10000, 0u);
}

// A size from a curve is held to 0..127, unlike one from the range. 200 becomes 127 and 127 x 256
// = 32512, -3 becomes 0, and 12.5 passes through as 3200.
TEST_F(ParamFixture, KeyedSizeIsClampedAndFlaggedWhenReadEveryFrame) {
    struct Case {
        float value;
        uint32_t flags;
        float size;
        int32_t fixed;
        uint32_t keyed;
    };
    const Case cases[] = {
        {200.0f, 0, 127.0f, 32512, 0x10000},
        {-3.0f, 0, 0.0f, 0, 0x10000},
        {12.5f, KeyCurve::kTakenAtBirth, 12.5f, 3200, 0},
    };
    for (const Case& k : cases) {
        block = ParticleBlock();
        curveAt(0x38, KeyCurveWriter().flags(k.flags).floatKey(0, k.value));
        // Clears the keyed flag of the case before, which would otherwise still be set when the
        // birth-only case expects it to be absent.
        record.clear();
        gen.mRandomB = kSeed;
        gen.initParticleSize(p);
        EXPECT_EQ(p->mSize, k.size) << k.value;
        EXPECT_EQ(p->mSizeFixed[0], k.fixed) << k.value;
        EXPECT_EQ(p->mSizeFixed[1], k.fixed) << k.value;
        // The random factor is kept for a birth-only curve too, not just for one that is read
        // again.
        EXPECT_EQ(p->mSizeRandom, tableFloat(kSeed + 1));
        EXPECT_EQ(p->spawnFlags & 0x10000, k.keyed) << k.value;
    }
}

TEST_F(ParamFixture, KeyedSizeFollowsItsCurveEveryFrame) {
    // The value runs from 0 to 100 over ten frames with a random range of 10 at both keys, so age
    // 5 gives 50 + 10r with the r drawn at birth.
    curveAt(0x38, KeyCurveWriter().floatKey(0, 0.0f, 10.0f).floatKey(10, 100.0f, 10.0f));
    gen.initParticleSize(p);
    const float r = p->mSizeRandom;
    p->age = 5;
    // Both bits are flipped together, so that current and previous go on naming different slots.
    p->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;  // slot 1 is current
    gen.updateParticleSize(p);
    EXPECT_FLOAT_EQ(p->mSize, 50.0f + 10.0f * r);
    EXPECT_EQ(p->mSizeFixed[1], int32_t(p->mSize * 256.0f));
    EXPECT_EQ(p->mSizeFixed[0], int32_t(10.0f * r * 256.0f));  // the birth value stays
}

// Bit 27 of mEmitFlags makes the generator pass over the curves at 0x38 and 0x3A. Both curves say
// 50, so a result built from the ranges proves that they were not read.
TEST_F(ParamFixture, LiteGeneratorsIgnoreSizeAndScaleCurves) {
    curveAt(0x38, KeyCurveWriter().floatKey(0, 50.0f));
    curveAt(0x3A, KeyCurveWriter().floatKey(0, 50.0f));
    block.f32(0x28, 1.0f).f32(0x2C, 2.0f).f32(0x30, 0.5f).f32(0x34, 0.25f);
    bind();
    gen.mEmitFlags |= 1u << 27;
    gen.mBlockPairA = 3.0f;
    gen.mBlockPairB = 1.0f;
    gen.initParticleSize(p);
    EXPECT_FLOAT_EQ(p->mSize, tableFloat(kSeed + 1) + 3.0f);
    const float s = gen.initParticleScale(p, 0.0f);
    EXPECT_FLOAT_EQ(s, tableFloat(kSeed + 2) * 2.0f + 1.0f);
    EXPECT_FLOAT_EQ(p->mScaleRate, tableFloat(kSeed + 3) * 0.25f + 0.5f);
    EXPECT_EQ(gen.mRandomB, kSeed + 3);
    // The rate flag 0x100 stands alone: neither the keyed size bit 0x10000 nor the keyed scale bit
    // 1 << 20 may be set.
    EXPECT_EQ(p->spawnFlags, 0x100u);
}

// Converting a float outside the integer range is undefined in C++, so the fixed-point conversion
// has to saturate: too large gives INT32_MAX, too small INT32_MIN and NaN 0. An ordinary 3.5 gives
// 3.5 x 256 = 896.
TEST_F(ParamFixture, SizePastTheIntegersHoldsItsFixedPointAtTheEnd) {
    struct Case {
        float size;
        int32_t fixed;
    };
    const Case cases[] = {{1.7e25f, INT32_MAX}, {-2.6e27f, INT32_MIN}, {std::nanf(""), 0}, {3.5f, 896}};
    for (const Case& c : cases) {
        bind();
        gen.mEmitFlags |= 1u << 27;  // the size from the block's pair, unclamped
        gen.mBlockPairA = c.size;
        gen.mBlockPairB = 0.0f;
        gen.initParticleSize(p);
        EXPECT_EQ(p->mSizeFixed[0], c.fixed) << c.size;
        EXPECT_EQ(p->mSizeFixed[1], c.fixed) << c.size;
        p->mSize = c.size;
        gen.updateParticleSize(p);
        EXPECT_EQ(p->mSizeFixed[p->currentSlot()], c.fixed) << c.size;
    }
}

// ---- scale ------------------------------------------------------------------------------------

TEST_F(ParamFixture, ScaleRateStopsAtTheMinimum) {
    block.f32(0x1C, 0.5f);  // rate decay
    bind();
    p->spawnFlags = 0x100;
    // The step adds the rate to the previous slot and writes the current one. 0.55 - 0.1 = 0.45
    // lies below the minimum, so 0.5 is stored and the call answers false, while the rate still
    // decays to -0.05.
    p->mScale[0] = p->mScale[1] = 0.55f;
    p->mScaleRate = -0.1f;
    // Current slot 0, previous slot 1.
    EXPECT_FALSE(gen.updateParticleScale(p, 0.5f));
    EXPECT_EQ(p->mScale[0], 0.5f);
    EXPECT_FLOAT_EQ(p->mScaleRate, -0.05f);
    p->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;
    EXPECT_FALSE(gen.updateParticleScale(p, 0.5f));
    EXPECT_EQ(p->mScale[1], 0.5f);
    EXPECT_FLOAT_EQ(p->mScaleRate, -0.025f);
    // 0.6 - 0.1 lands on the minimum without passing below it, and that still answers true.
    p->mScale[0] = p->mScale[1] = 0.6f;
    p->mScaleRate = -0.1f;
    EXPECT_TRUE(gen.updateParticleScale(p, 0.5f));
    EXPECT_EQ(p->mScale[1], 0.5f);
}

TEST_F(ParamFixture, ScaleInitDrawsValueThenRateAndKeysWhenAsked) {
    block.f32(0x28, 1.0f).f32(0x2C, 2.0f).f32(0x30, 0.0f).f32(0x34, 0.0f);
    bind();
    const float s = gen.initParticleScale(p, 100.0f);  // the minimum wins
    EXPECT_EQ(s, 100.0f);
    EXPECT_EQ(p->mScale[0], 100.0f);
    EXPECT_EQ(p->mScale[1], 100.0f);
    EXPECT_EQ(p->spawnFlags, 0u);  // rate 0: no rate flag
    // The value and the rate take one draw each, even though the rate's range is zero.
    EXPECT_EQ(gen.mRandomB, kSeed + 2);
    record.clear();
    curveAt(0x3A, KeyCurveWriter().floatKey(0, 0.0f, 4.0f).floatKey(8, 8.0f, 4.0f));
    gen.mRandomB = kSeed;
    const float v = gen.initParticleScale(p, 0.0f);
    EXPECT_FLOAT_EQ(v, 4.0f * tableFloat(kSeed + 1));
    EXPECT_EQ(p->spawnFlags, 1u << 20);
    // A keyed scale has no rate, so mScaleRate holds the random factor of the curve instead. That
    // is why just one draw is made and why the update below can repeat the same r.
    EXPECT_EQ(p->mScaleRate, tableFloat(kSeed + 1));
    p->age = 4;
    EXPECT_TRUE(gen.updateParticleScale(p, 0.0f));
    // Age 4 lies halfway between key 0 (value 0) and key 8 (value 8), which gives 4, plus the
    // range of 4 times the kept factor.
    EXPECT_FLOAT_EQ(p->mScale[0], 4.0f + 4.0f * tableFloat(kSeed + 1));
}

// ---- rotation and vectors ---------------------------------------------------------------------

TEST_F(ParamFixture, MirroredJointNegatesKeyedRotationButNotRates) {
    const uint32_t curve = curveAt(0x60, KeyCurveWriter().vec3Key(0, {0.1f, 0.2f, 0.3f, 0.0f}));
    // With 0x4000 in mSpawnStamp the keyed y and z angles change sign and x stays as it is.
    gen.mSpawnStamp = 0x4000;
    p->spawnFlags = 1u << 21;
    gen.updateParticleRotation(p, curve, 1.0f);
    EXPECT_FLOAT_EQ(p->mRotation[0].x, 0.1f);
    EXPECT_FLOAT_EQ(p->mRotation[0].y, -0.2f);
    EXPECT_FLOAT_EQ(p->mRotation[0].z, -0.3f);
    EXPECT_EQ(p->mRotation[0].w, 0.0f);
    // Now the rotation is stepped by rate: previous slot plus delta, then the delta times the
    // decay of 0.5. The mirror bit is still set, yet 1 + 0.25 = 1.25 shows that y keeps its sign.
    p->spawnFlags = 0x400;
    p->mRotation[1] = {1.0f, 1.0f, 1.0f, 0.0f};
    p->mRotationDelta = {0.5f, 0.25f, -1.0f, 0.0f};
    gen.updateParticleRotation(p, 0, 0.5f);
    EXPECT_FLOAT_EQ(p->mRotation[0].x, 1.5f);
    EXPECT_FLOAT_EQ(p->mRotation[0].y, 1.25f);
    EXPECT_FLOAT_EQ(p->mRotation[0].z, 0.0f);
    EXPECT_FLOAT_EQ(p->mRotationDelta.x, 0.25f);
    EXPECT_FLOAT_EQ(p->mRotationDelta.z, -0.5f);
}

TEST_F(ParamFixture, StopEventFreezesASpinningParticleForGood) {
    p->spawnFlags = 0x400 | (1u << 21) | 0x100;
    p->mRotation[1] = {1.0f, 2.0f, 3.0f, 9.0f};
    p->mRotationDelta = {0.5f, 0.5f, 0.5f, 0.0f};
    // Flag 0x0008 makes the update drop both rotation bits, 0x400 and 1 << 21, and copy the
    // previous angles with w set to 0. The unrelated bit 0x100 has to survive.
    p->flags |= 0x0008;
    gen.updateParticleRotation(p, 0, 1.0f);
    EXPECT_EQ(p->spawnFlags, 0x100u);
    EXPECT_EQ(p->mRotation[0].x, 1.0f);
    EXPECT_EQ(p->mRotation[0].z, 3.0f);
    EXPECT_EQ(p->mRotation[0].w, 0.0f);
    p->flags &= ~0x0008u;
    // If the rotation were still handled, the current slot would pick up these fives; with its
    // bits gone it keeps 1.0 even though the stop flag is clear again.
    p->mRotation[1] = {5.0f, 5.0f, 5.0f, 0.0f};
    gen.updateParticleRotation(p, 0, 1.0f);  // nothing is stepped any more
    EXPECT_EQ(p->mRotation[0].x, 1.0f);
}

TEST_F(ParamFixture, BounceEventScalesTheVectorDamping) {
    // The bounce factor lives in the particle's motion work, so this test uses a particle laid out
    // by the generator and not the fixture's bare record.
    gen.layoutForTest(1);
    Particle* q = gen.getParticleAt(0);
    gen.getMotionWork(q)->mBounce = 0.5f;
    JxVector3 out{}, previous{1.0f, 0.0f, 0.0f, 0.0f}, delta{2.0f, 4.0f, 8.0f, 0.0f};
    q->spawnFlags = 0x400;
    q->flags = 0x2000;
    gen.stepParticleVector(q, &out, previous, &delta, 0, 0.5f);
    // The full delta is added first, 1 + 2 = 3, and damped afterwards by decay times bounce, 0.5 x
    // 0.5 = 0.25, so 2 becomes 0.5 and 8 becomes 2.
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(delta.x, 0.5f);
    EXPECT_EQ(delta.z, 2.0f);
}

TEST_F(ParamFixture, VectorPairDrawsInItsFixedOrder) {
    // The arrays hold base and range pairs for x, y and z. The three values are drawn first and
    // the three deltas after them, six draws in all.
    const float valueRanges[6] = {1, 10, 2, 20, 3, 30};
    const float deltaRanges[6] = {0, 1, 0, 2, 0, 4};
    JxVector3 value{}, delta{};
    gen.initParticleVectorPair(p, &value, &delta, valueRanges, deltaRanges, 0);
    const uint32_t c = kSeed + 1;
    EXPECT_FLOAT_EQ(value.x, tableFloat(c) * 10 + 1);
    EXPECT_FLOAT_EQ(value.y, tableFloat(c + 1) * 20 + 2);
    EXPECT_FLOAT_EQ(value.z, tableFloat(c + 2) * 30 + 3);
    EXPECT_FLOAT_EQ(delta.x, tableFloat(c + 3));
    EXPECT_FLOAT_EQ(delta.y, tableFloat(c + 4) * 2);
    EXPECT_FLOAT_EQ(delta.z, tableFloat(c + 5) * 4);
    EXPECT_EQ(gen.mRandomB, c + 5);
    // A curve read every frame takes the factors in reverse order and keeps them as the delta.
    const uint32_t at = block.append(
        KeyCurveWriter().vec3Key(0, {0, 0, 0, 0}, {1, 1, 1, 0}).bytes());
    bind();
    gen.mRandomB = kSeed;
    gen.initParticleVectorPair(p, &value, &delta, valueRanges, deltaRanges, at);
    // The factors are drawn z first, then y, then x, so x gets the third draw.
    EXPECT_FLOAT_EQ(value.x, tableFloat(c + 2));
    EXPECT_FLOAT_EQ(value.y, tableFloat(c + 1));
    EXPECT_FLOAT_EQ(value.z, tableFloat(c));
    EXPECT_EQ(delta.x, tableFloat(c + 2));
    EXPECT_EQ(p->spawnFlags, 1u << 23);
    EXPECT_EQ(gen.mRandomB, c + 2);
}

// ---- UV scroll --------------------------------------------------------------------------------

TEST_F(ParamFixture, UvScrollWrapsBothSlotsTogether) {
    // The scroll record is addressed by its byte offset from the start of the particle, the same
    // 0xC0 that is passed to the update.
    UvScrollRecord* uv = reinterpret_cast<UvScrollRecord*>(reinterpret_cast<uint8_t*>(p) + 0xC0);
    ParticleBlock d(0x40);
    d.f32(0x20, 1.0f);
    p->spawnFlags = 0x800;
    uv->mUvRateX = 0.4f;
    uv->mUvDecay = 1.0f;
    // Current slot 0 = 2.1, previous slot 1 = 1.9: no wrap yet.
    uv->mUv[0] = 2.1f;
    uv->mUv[2] = 1.9f;
    p->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;  // next frame: slot 1 current
    gen.updateParticleFloatParam(p, d.data(), 0xC0);
    // 2.1 + 0.4 = 2.5 and the previous slot's 2.1 are both above 2, so 2 is taken from each. Their
    // distance stays 0.4; wrapping one slot alone would make the scroll jump between frames.
    EXPECT_FLOAT_EQ(uv->mUv[2], 0.5f);
    EXPECT_NEAR(uv->mUv[0], 0.1f, 1e-6f);
    p->flags ^= Particle::kCurrentSlotBit | Particle::kPreviousSlotBit;
    uv->mUv[2] = 1.9f;
    uv->mUv[0] = 1.5f;
    gen.updateParticleFloatParam(p, d.data(), 0xC0);
    EXPECT_FLOAT_EQ(uv->mUv[0], 2.3f);  // the previous slot is not above 2
    EXPECT_FLOAT_EQ(uv->mUv[2], 1.9f);
}

TEST_F(ParamFixture, UvScrollInitialisesFromRangesAndCurves) {
    UvScrollRecord* uv = reinterpret_cast<UvScrollRecord*>(reinterpret_cast<uint8_t*>(p) + 0xC0);
    ParticleBlock d(0x40);
    d.f32(0x00, 0.5f).f32(0x04, 0.0f).f32(0x10, 0.25f).f32(0x14, 0.0f).f32(0x20, 0.9f);
    EXPECT_FALSE(gen.initParticleVec2Param(p, d.data(), 0xC0));
    EXPECT_EQ(uv->mUv[0], 0.5f);
    EXPECT_EQ(uv->mUv[2], 0.5f);
    EXPECT_EQ(uv->mUvRateX, 0.25f);
    EXPECT_EQ(uv->mUvRateY, 0.0f);
    EXPECT_EQ(uv->mUvDecay, 0.9f);
    EXPECT_EQ(p->spawnFlags, 0x800u);  // y has no rate
    // Value and rate of both axes take a draw each, even where the range is zero.
    EXPECT_EQ(gen.mRandomB, kSeed + 4);
    // A held-key curve on y read every frame: keyed flag, random factor kept, stepped result.
    record.clear();
    const uint32_t at = block.append(KeyCurveWriter(KEY_STEP).floatKey(0, 0.75f).bytes());
    bind();
    d.u32(0x34, at);
    gen.mRandomB = kSeed;
    EXPECT_TRUE(gen.initParticleVec2Param(p, d.data(), 0xC0));
    EXPECT_EQ(uv->mUv[1], 0.75f);
    EXPECT_EQ(uv->mUv[3], 0.75f);
    // The y factor is the third draw, after the two for x, and it is kept in the field of the rate
    // that a keyed axis does not use.
    EXPECT_EQ(uv->mUvRateY, tableFloat(kSeed + 3));
    EXPECT_EQ(p->spawnFlags, 0x800u | (1u << 30));
}

// ---- colours and variation --------------------------------------------------------------------

// A random-table cursor whose float f has trunc(f x 256) == k.
uint32_t cursorWithFactor(uint32_t k) {
    for (uint32_t c = 0; c < kParticleRandomCount; ++c)
        if (uint32_t(tableFloat(c) * 256.0f) == k) return c;
    // No entry gives this factor; the caller must check for this before using the result as a
    // cursor.
    return ~0u;
}

TEST_F(ParamFixture, ColourBlendShiftsEachByte) {
    gen.mFirstColorA = 0x00000000;
    gen.mFirstColorB = 0xFFFFFFFF;
    gen.mColorPickMode = 0x01;
    for (auto [k, byte] : {std::pair<uint32_t, uint32_t>{128, 127}, {255, 254}, {0, 0}}) {
        const uint32_t c = cursorWithFactor(k);
        ASSERT_NE(c, ~0u) << k;
        // The draw steps the cursor before reading, so starting one short makes it land on c.
        gen.mRandomB = c - 1;
        uint32_t out = 0x12345678;
        EXPECT_EQ(gen.pickPrimaryColor(&out), &out);
        // Each byte is A + ((B - A) x k >> 8): 255 x 128 >> 8 = 127 and 255 x 255 >> 8 = 254, so a
        // blend does not quite reach B.
        EXPECT_EQ(out, byte * 0x01010101u) << k;
        EXPECT_EQ(gen.mRandomB, c);
    }
    // Blending down: (0 - 255) x 128 >> 8 = -128.
    gen.mFirstColorA = 0xFFFFFFFF;
    gen.mFirstColorB = 0x00000000;
    gen.mRandomB = cursorWithFactor(128) - 1;
    uint32_t out = 0;
    gen.pickPrimaryColor(&out);
    // -255 x 128 / 256 is -127.5, which the shift rounds down to -128, leaving 255 - 128 = 127. A
    // division that rounds towards zero would leave 128.
    EXPECT_EQ(out, 0x7F7F7F7Fu);
}

TEST_F(ParamFixture, ColourModesPerChannelChoiceAndPlain) {
    gen.mSecondColorA = 0x00000000;
    gen.mSecondColorB = 0xFFFFFFFF;
    gen.mColorPickMode = 0x11;  // one factor per channel
    uint32_t out = 0;
    gen.pickSecondaryColor(&out);
    const uint32_t c = kSeed + 1;
    uint8_t bytes[4];
    std::memcpy(bytes, &out, 4);
    // The factors are drawn from the highest byte down, so byte 3 uses the first draw and byte 0
    // the fourth.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bytes[k], uint32_t(255 * int32_t(tableFloat(c + 3 - k) * 256.0f)) >> 8) << k;
    EXPECT_EQ(gen.mRandomB, c + 3);
    gen.mColorPickMode = 0x20;
    gen.mRandomB = kSeed;
    gen.pickSecondaryColor(&out);
    // Mode 0x20 blends nothing: the low bit of one random word picks colour A when set and colour
    // B when clear.
    EXPECT_EQ(out, (particleRandomWord(kSeed + 1) & 1) ? 0x00000000u : 0xFFFFFFFFu);
    gen.mColorPickMode = 0;
    gen.mRandomB = kSeed;
    gen.mFirstColorA = 0xAABBCCDD;
    gen.pickPrimaryColor(&out);
    EXPECT_EQ(out, 0xAABBCCDDu);
    EXPECT_EQ(gen.mRandomB, kSeed);
}

TEST_F(ParamFixture, VariationByteModuloTheRange) {
    p->flags |= 0xFF0000;
    gen.mVariationBase = 7;
    gen.mVariationRange = 0;
    gen.pickVariation(p);
    EXPECT_EQ((p->flags >> 16) & 0xFF, 7u);
    EXPECT_EQ(gen.mRandomB, kSeed);  // no draw
    gen.mVariationBase = 250;
    gen.mVariationRange = 10;
    gen.pickVariation(p);
    // The sum is kept in eight bits: a remainder of 9 gives 259, which is stored as 3.
    EXPECT_EQ((p->flags >> 16) & 0xFF, (particleRandomWord(kSeed + 1) % 10 + 250) & 0xFF);
    // Bits 16 to 23 were all set beforehand, so the old byte has to be replaced and not merged,
    // and the other flags must stay untouched.
    EXPECT_EQ(p->flags & ~0xFF0000u, Particle::kPreviousSlotBit);
}

}  // namespace
