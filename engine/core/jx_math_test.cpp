/*
 * Checks the sine table and its lookups, the constants, the vector helpers, the chaos wave and the
 * random integer. Comparisons are exact where a table entry or a rounding rule fixes the result,
 * and use a tolerance where single-precision steps leave rounding error.
 */
#include "engine/core/jx_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

TEST(SineTable, EveryEntryIsTheExtendedSineRoundedToFloat) {
    for (uint32_t i = 0; i < kJxSinTableSize; ++i) {
        // The product of a 24-bit constant and a 12-bit index is exact in long double, and
        // dividing by 4096 only changes the exponent. The angle is therefore the same one the
        // table builder forms, although the operations come in another order.
        const long double angle = static_cast<long double>(i) * kJxTwoPi / 4096.0L;
        ASSERT_EQ(gJxSinTable[i], static_cast<float>(std::sin(angle))) << "entry " << i;
    }
    EXPECT_EQ(gJxSinTable[0], 0.0f);
    EXPECT_EQ(gJxSinTable[1024], 1.0f);
    EXPECT_EQ(gJxSinTable[3072], -1.0f);
}

TEST(SineTable, LookupRoundsToTheNearestEntryAndWraps) {
    struct Case {
        float angle;
        uint32_t index;
    };
    // Negative angles wrap through the low 12 bits: -1.0 gives -651.9 steps, rounds to -652 and
    // reads entry 3444.
    const Case cases[] = {
        {kJxHalfPi, 1024},   // pi/2
        {-kJxHalfPi, 3072},  // -pi/2 wraps
        {kJxTwoPi, 0},       // 2pi wraps to 0
        {0.0f, 0},
        {kJxPi, 2048},
        {3.0f * kJxTwoPi + 1.0f, 652},  // 4096 x 3 + 651.8986 -> 12939.9 -> 652
        {-1.0f, 4096 - 652},
        {0.4f / kJxSinTableScale, 0},  // 0.4 step rounds down
        {0.6f / kJxSinTableScale, 1},  // 0.6 step rounds up
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jxSinTableIndex(c.angle * kJxSinTableScale), c.index) << c.angle;
        EXPECT_EQ(tableSin(c.angle), gJxSinTable[c.index]) << c.angle;
    }
    EXPECT_EQ(tableSin(kJxHalfPi), 1.0f);
    EXPECT_EQ(tableSin(-kJxHalfPi), -1.0f);
    EXPECT_EQ(tableSin(kJxTwoPi), 0.0f);
}

TEST(SineTable, CosineReadsTheEntryAQuarterTurnOn) {
    struct Case {
        float angle;
        uint32_t index;  // entry read
    };
    // A quarter turn is 1024 entries, added after rounding and then masked. For -1.0 that is 3444
    // + 1024 = 4468, which wraps to 372.
    const Case cases[] = {
        {0.0f, 1024},
        {kJxHalfPi, 2048},
        {kJxPi, 3072},
        {-kJxHalfPi, 0},             // 3072 + 1024 wraps to 0
        {kJxPi + kJxHalfPi, 0},      // 3072 + 1024 wraps
        {1.0f, 652 + 1024},
        {-1.0f, (4096 - 652 + 1024) & 4095},
    };
    for (const Case& c : cases) EXPECT_EQ(fastCos(c.angle), gJxSinTable[c.index]) << c.angle;
    EXPECT_EQ(fastCos(0.0f), 1.0f);
    EXPECT_EQ(fastCos(kJxPi), -1.0f);
}

// Adding 1.5 x 2^23 moves the sum to where adjacent floats are 1 apart, so the addition itself
// rounds, and ties go to even. Thus 2.5 gives 2 but 3.5 gives 4, and -1.5 gives -2, which wraps to
// 4094.
TEST(SineTable, HalfStepsRoundToEven) {
    EXPECT_EQ(jxSinTableIndex(2.5f), 2u);
    EXPECT_EQ(jxSinTableIndex(3.5f), 4u);
    EXPECT_EQ(jxSinTableIndex(-0.5f), 0u);
    EXPECT_EQ(jxSinTableIndex(-1.5f), 4094u);
}

TEST(SineTable, AnyInputGivesAnIndexInRange) {
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    // The mask bounds the index whatever bits the sum has, so even NaN and the infinities read
    // inside the table.
    for (float v : odd) {
        EXPECT_LT(jxSinTableIndex(v), kJxSinTableSize);
        (void)tableSin(v);
    }
}

TEST(MathConstants, VectorConstantsHoldTheirSinglePrecisionValues) {
    EXPECT_EQ(kJxVecEpsilon.x, std::numeric_limits<float>::epsilon());
    EXPECT_EQ(std::bit_cast<uint32_t>(kJxVecAlmostOne.w), 0x3F7FFFFEu);
    EXPECT_FLOAT_EQ(kJxVecAlmostOne.x, 0.99999988f);
    EXPECT_FLOAT_EQ(kJxVecInv65535.z, 1.0f / 65535.0f);
    EXPECT_EQ(kJxVec65535.y, 65535.0f);
    EXPECT_EQ(kJxVecMinusTenth.x, -0.1f);
    const JxVector4& v = kJxVecHalf;
    EXPECT_TRUE(v.x == 0.5f && v.y == 0.5f && v.z == 0.5f && v.w == 0.5f);
}

TEST(MathConstants, ColourWordsPutRedLowAndAlphaHigh) {
    EXPECT_EQ(kJxColorRed, 0xFF0000FFu);
    EXPECT_EQ(kJxColorBlue, 0xFFFF0000u);
    // Built from (255, 20, 147): 147 is 0x93 and 20 is 0x14, so the word reads alpha FF, blue 93,
    // green 14, red FF.
    EXPECT_EQ(kJxColorDeepPink, 0xFF9314FFu);
    EXPECT_EQ(kJxColorSkyBlue, 0xFFEBCE87u);
    EXPECT_EQ(kJxColorMagenta, kJxColorFuchsia);
    EXPECT_EQ(kJxColorBlack, 0xFF000000u);
}

TEST(VectorHelpers, NormaliseLeavesTinyVectorsAlone) {
    const JxVector3 tiny = vec3(1e-8f, 0.0f, 0.0f);
    // 1e-8 is below kJxEpsilon, so the vector comes back unscaled instead of being multiplied by a
    // huge reciprocal. The next case has length 5 and gives 0.6 and 0.8.
    const JxVector3 n = vecNormalize(tiny);
    EXPECT_EQ(n.x, 1e-8f);
    const JxVector3 u = vecNormalize(vec3(3.0f, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(u.z, 0.8f);
    const JxVector3 c = vecCross(vec3(1, 0, 0), vec3(0, 1, 0));
    EXPECT_EQ(c.z, 1.0f);
}

TEST(ChaosWave, WrapsThePhaseAndStepsTheLogisticMap) {
    JxChaosWave w{0.5f, 3.9f, 0.9f, 0.2f};
    // 0.9 + 0.2 passes 1 and wraps to 0.1, and the amplitude becomes 3.9 x 0.5 x 0.5 = 0.975. The
    // result already uses the new phase and amplitude.
    const float out = w.update(1.0f);
    EXPECT_NEAR(w.phase, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(w.amplitude, 0.975f);
    EXPECT_EQ(out, tableSin(w.phase * kJxTwoPi) * 0.975f);

    // Without a wrap the amplitude stays.
    const float before = w.amplitude;
    w.update(1.0f);
    EXPECT_NEAR(w.phase, 0.3f, 1e-6f);
    EXPECT_EQ(w.amplitude, before);
}

TEST(ChaosWave, NegativePhaseWrapsFromTheTop) {
    JxChaosWave w{0.5f, 2.0f, 0.1f, -0.35f};
    w.update(1.0f);  // 0.1 - 0.35 = -0.25 -> 0.75
    EXPECT_NEAR(w.phase, 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(w.amplitude, 0.5f);  // 2 x 0.5 x 0.5
    JxChaosWave edge{0.5f, 2.0f, 0.8f, 0.2f};
    edge.update(1.0f);  // lands on 1.0 exactly: still inside [0, 1]
    EXPECT_EQ(edge.phase, 1.0f);
    EXPECT_EQ(edge.amplitude, 0.5f);
}

TEST(CrtRand, FollowsTheRunTimeLibrarySequence) {
    // The state belongs to the thread and may have been advanced earlier, so the test seeds it
    // first. From 1 the state becomes 2745024, whose bits 16-30 are 41.
    jxCrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(jxCrtRand(), e);
    for (int i = 0; i < 1000; ++i) {
        const int r = jxCrtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
    jxCrtSrand(1);
    EXPECT_EQ(jxCrtRand(), 41);
}

}  // namespace
