/*
 * Checks how a particle's draw settings become sort-key bits, fade factors, a scaled alpha and an
 * occlusion record on a primitive batch. The alpha tests build on the distance and angle fades,
 * which are first checked alone. Expected values sit on band edges and midpoints, so a shifted
 * bound or a changed rounding shows up.
 */
#include "engine/effect/particle_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render/primitive_test_support.h"

namespace {

// Ramps up over 10 to 20 and down over 100 to 200, so 15 and 150 are the midpoints. All other
// fields stay zero, the minimum level and the angles included.
ParticleDrawParam fadeRecord(uint32_t flags) {
    ParticleDrawParam r{};
    r.flags = flags;
    r.nearStart = 10;
    r.nearEnd = 20;
    r.farStart = 100;
    r.farEnd = 200;
    return r;
}

TEST(ParticleDrawKey, PatternFlagsGoToBits26To28) {
    struct Case {
        uint32_t blend, pattern, flags, word0;
    };
    // Pattern 0x1100 sets bits 26 and 28, 0x0200 sets bit 27. The blend value is cut to 11 bits
    // and starts at bit 5.
    const Case cases[] = {
        {3, 0x1100, 0xABCD, (5u << 26) | (3u << 5)},
        {16, 0x0200, 7, (2u << 26) | (16u << 5)},
        {0x7FF, 0, 0, 0x7FFu << 5},
        {0xFFFF, 0xFFFF, 1, (7u << 26) | (0x7FFu << 5)},  // other bits stay 0
    };
    for (const Case& k : cases) {
        // Starts with all bits set: a setter that only ORed its fields in would leave stale bits
        // and fail.
        ParticleDrawKey key{0xFFFFFFFF, 0};
        setCommandSortKey(&key, k.blend, k.pattern, k.flags);
        EXPECT_EQ(key.blend, k.word0) << k.blend;
        EXPECT_EQ(key.flags, k.flags);
    }
}

TEST(ParticleDrawParam, DistanceFadeBands) {
    struct Case {
        uint32_t flags;
        float x, fade;
    };
    // Both ends of each ramp are covered. A hard flag turns only its own band into a cut:
    // kHardNear gives 0 at 15 but still 0.5 at 150.
    const Case cases[] = {
        {0, 15, 0.5f}, {0, 150, 0.5f}, {0, 10, 0.0f}, {0, 50, 1.0f}, {0, 200, 0.0f}, {0, 5, 0.0f},
        {0, 20, 1.0f}, {0, 100, 1.0f}, {ParticleDrawParam::kHardNear, 15, 0.0f},
        {ParticleDrawParam::kHardNear, 150, 0.5f}, {ParticleDrawParam::kHardFar, 150, 0.0f},
        {ParticleDrawParam::kHardFar, 15, 0.5f},
    };
    for (const Case& k : cases) EXPECT_FLOAT_EQ(fadeRecord(k.flags).getDistanceFade(k.x), k.fade) << k.flags << " " << k.x;
}

TEST(ParticleDrawParam, AngleFadeOneAndTwoSided) {
    ParticleDrawParam r{};
    r.angleStart = float(M_PI / 4);
    r.angleEnd = float(M_PI / 2);
    const JxVector3 d{0, 0, 1, 0};
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, 0, 5, 0}), 1.0f);  // normalised first
    // 3π/8 lies halfway between start and end. The ramp is linear in the angle; one linear in the
    // cosine would give about 0.54.
    EXPECT_NEAR(calcAngleFade(r, d, {0, std::sin(float(M_PI * 3 / 8)), std::cos(float(M_PI * 3 / 8)), 0}), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, 1, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, 0, -1, 0}), 0.0f);
    r.flags = ParticleDrawParam::kAngleTwoSided;
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, 0, -1, 0}), 1.0f);  // the back side counts
    r.flags |= ParticleDrawParam::kAngleSmallerSide;
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, 0, -1, 0}), 0.0f);
    // Start = end: a step.
    r.flags = 0;
    // The ramp has no width here, so the fade can't come from dividing by end minus start.
    r.angleStart = r.angleEnd = 0.5f;
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, std::sin(0.49f), std::cos(0.49f), 0}), 1.0f);
    EXPECT_FLOAT_EQ(calcAngleFade(r, d, {0, std::sin(0.51f), std::cos(0.51f), 0}), 0.0f);
}

TEST(ParticleDrawParam, AlphaFadeKeepsTheMinimumLevel) {
    const JxVector3 d{0, 0, 1, 0};
    ParticleDrawParam r = fadeRecord(ParticleDrawParam::kDistanceFade);
    // The level is minimum + (1 - minimum) x fade, scaled to 256: fade 0 gives 128, and 128 x 255
    // >> 8 = 127. A full level of 256 leaves 255 intact.
    r.minimum = 0.5f;
    EXPECT_EQ(scaleAlphaByFade(r, 5, d, d, 255), 127u);   // fade 0: halved
    EXPECT_EQ(scaleAlphaByFade(r, 50, d, d, 255), 255u);  // full
    EXPECT_EQ(scaleAlphaByFade(r, 15, d, d, 200), 150u);  // level 0.75: 192 x 200 >> 8
    r.minimum = 0.0f;
    EXPECT_EQ(scaleAlphaByFade(r, 15, d, d, 255), 127u);
    r.flags = 0;  // no fade flags: alpha unchanged
    // Distance 5 would fade to 0 if the flag were set.
    EXPECT_EQ(scaleAlphaByFade(r, 5, d, d, 255), 255u);
    r.flags = ParticleDrawParam::kAngleFade | ParticleDrawParam::kDistanceFade;
    r.angleStart = 0.1f;
    r.angleEnd = 0.2f;
    EXPECT_EQ(scaleAlphaByFade(r, 50, d, {1, 0, 0, 0}, 255), 0u);  // angle fade alone cuts it
}

TEST(ParticleDrawParam, OcclusionRecordOnlyWhenTested) {
    prim_test::PrimSystem s;
    prim_test::PrimContext c;
    cPrim& batch = *s.system.getBatch(0);
    batch.pushFrame(0);
    batch.begin(&c.draw, nullptr);
    ParticleDrawParam r{};
    r.occlusion = 0.25f;
    r.occlusionPosition[0] = 1;
    r.occlusionPosition[1] = 2;
    r.occlusionPosition[2] = 3;
    r.attachOcclusionRecord(&batch);
    EXPECT_EQ(batch.getConstants(cPrim::kOcclusionRecord), nullptr);
    // Must be read before the second attach, which sets it.
    EXPECT_FALSE(batch.getConstantsChanged());
    r.flags = ParticleDrawParam::kOcclusionTested;
    r.attachOcclusionRecord(&batch);
    const float* record = static_cast<const float*>(batch.getConstants(cPrim::kOcclusionRecord));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 1.0f);
    EXPECT_EQ(record[1], 2.0f);
    EXPECT_EQ(record[2], 3.0f);
    EXPECT_EQ(record[3], 0.25f);
    // The batch holds its own copy of the values, not a pointer into r.
    EXPECT_NE(static_cast<const void*>(record), static_cast<const void*>(r.occlusionPosition));
    EXPECT_TRUE(batch.getConstantsChanged());
}

}  // namespace
