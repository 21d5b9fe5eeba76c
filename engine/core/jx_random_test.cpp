/*
 * Pins the generator to known words for seed 4357, then checks reseeding, the single step and the
 * unit vector draw. The known words are shared by the run-time tests, the compile-time checks and
 * the unit vector test, so a change in seeding or stepping shows up in several places.
 */
#include "engine/core/jx_random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Copied during dynamic initialisation, before any test draws from the global generator.
const JxRandom gGlobalAtStart = gJxRandom;

struct State {
    uint32_t x, y, z, w;
};

State stateOf(const JxRandom& r) {
    return {r.getX(), r.getY(), r.getZ(), r.getW()};
}

void expectState(const JxRandom& r, const State& s) {
    EXPECT_EQ(r.getX(), s.x);
    EXPECT_EQ(r.getY(), s.y);
    EXPECT_EQ(r.getZ(), s.z);
    EXPECT_EQ(r.getW(), s.w);
}

// The state right after seeding, before any draw, followed by the first three values drawn from
// it.
constexpr State kSeed4357State = {0xcab55256u, 0x08501947u, 0x5c500e44u, 0xd9a8fda2u};
constexpr uint32_t kSeed4357Values[] = {0xbc0f4c1cu, 0xb8b3e92fu, 0xe676c24au};

TEST(JxRandomSeed, Seed4357GivesKnownStateAndValues) {
    JxRandom byDefault;
    JxRandom bySeed(4357);
    JxRandom reseeded(1);
    reseeded.setSeed(4357);
    for (JxRandom* r : {&byDefault, &bySeed, &reseeded}) {
        // Must precede the draws, since each call to next shifts the state.
        expectState(*r, kSeed4357State);
        for (uint32_t expected : kSeed4357Values) EXPECT_EQ(r->next(), expected);
    }
}

// The generator works in constant evaluation, so the global needs no start-up code.
static_assert(JxRandom().getX() == kSeed4357State.x && JxRandom().getW() == kSeed4357State.w);
// next changes the object, so the lambda supplies a local generator that can be modified during
// constant evaluation. A mismatch stops the build.
static_assert([] {
    JxRandom g;
    return g.next();
}() == kSeed4357Values[0]);

TEST(JxRandomSeed, GlobalInstanceStartsSeededWith4357) {
    expectState(gGlobalAtStart, kSeed4357State);
    EXPECT_EQ(&getGlobalRandom(), &gJxRandom);
}

TEST(JxRandomSeed, SameSeedSameSequenceAfterDraws) {
    // 0x00AC9365 is the constant setSeed combines with the seed, so that case starts the mixing
    // from zero; the first step's own constant moves it off zero.
    for (uint32_t seed : {0u, 1u, 4357u, 0x00AC9365u, 0xffffffffu, 0x19700709u}) {
        JxRandom a(seed);
        JxRandom b(seed);
        for (int i = 0; i < 37; ++i) b.next();
        b.setSeed(seed);  // reseeding forgets earlier draws
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.next(), b.next()) << "seed " << seed;
    }
}

TEST(JxRandomSeed, DifferentSeedsDiffer) {
    JxRandom a(12345);
    JxRandom b(12346);
    State sa = stateOf(a);
    State sb = stateOf(b);
    EXPECT_FALSE(sa.x == sb.x && sa.y == sb.y && sa.z == sb.z && sa.w == sb.w);
}

// Reference step taken straight from the shift-register definition.
TEST(JxRandomNext, ShiftsWordsAndMixesNewW) {
    JxRandom r(777);
    State s = stateOf(r);
    for (int i = 0; i < 100; ++i) {
        // Uses the old x and old w. The other words only move down one place, so the whole state
        // can be predicted from the previous one.
        uint32_t t = s.x ^ (s.x << 15);
        State expected = {s.y, s.z, s.w, s.w ^ t ^ ((t ^ (s.w >> 17)) >> 4)};
        ASSERT_EQ(r.next(), expected.w);
        expectState(r, expected);
        s = expected;
    }
}

TEST(JxRandomUnitVector, DrawsYThenAngleFromTwoValues) {
    JxRandom r;  // values 0xbc0f4c1c, 0xb8b3e92f, then 0xe676c24a
    JxVector3 v = r.getUnitVector();
    // Repeats the generator's own single-precision operations, so y can be compared exactly; it
    // comes to about 0.469.
    float expectedY = static_cast<float>(kSeed4357Values[0]) * 0x1p-32f * 2.0f - 1.0f;
    EXPECT_EQ(v.y, expectedY);
    double angle = std::atan2(double(v.z), double(v.x));
    // atan2 answers within -pi to pi, while the drawn angle runs from 0 to 2pi. Here the angle is
    // about 4.533, which atan2 reports as about -1.750.
    if (angle < 0) angle += 2.0 * std::numbers::pi;
    double expectedAngle = double(kSeed4357Values[1]) * 0x1p-32 * 2.0 * std::numbers::pi;
    EXPECT_NEAR(angle, expectedAngle, 1e-5);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(r.next(), kSeed4357Values[2]);  // exactly two values consumed
}

TEST(JxRandomUnitVector, LengthIsOneWithinFloatRounding) {
    JxRandom r(99);
    bool sawNegativeY = false;
    bool sawPositiveY = false;
    for (int i = 0; i < 100000; ++i) {
        JxVector3 v = r.getUnitVector();
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        // Measured in double so that the check adds almost no rounding of its own to the float
        // components.
        double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        ASSERT_NEAR(length, 1.0, 4 * FLT_EPSILON) << "draw " << i;
        sawNegativeY |= v.y < 0;
        sawPositiveY |= v.y > 0;
    }
    EXPECT_TRUE(sawNegativeY && sawPositiveY);
}

}  // namespace
