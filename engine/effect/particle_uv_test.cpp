/*
 * Checks the pattern frame choice and the UV scroll reads against fixed numbers. The frame tests
 * list their cases in tables, and expectFrames runs each case on a fresh 8-frame counter. The
 * scroll test fills one record and reads it in both slot directions, then with a base that forces
 * wrapping.
 */
#include "engine/effect/particle_uv.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// The last index comes from count, so count must be at least 1: 0 would wrap to 65535.
cFrameCounter counter(uint16_t flags, uint16_t count) {
    cFrameCounter c{};
    c.mFlags = flags;
    c.mCount = count;
    c.mLast = uint16_t(count - 1);
    return c;
}

// A pattern frame case: the counter's flags (8 frames), the two slots, t and the frame expected.
struct FrameCase {
    const char* name;
    uint16_t flags;
    float previous, current, t;
    uint32_t frame;
};

// N is deduced from the table, so a new case needs no count. A failed case prints its name and the
// rest still run.
template <size_t N>
void expectFrames(const FrameCase (&cases)[N]) {
    for (const FrameCase& k : cases) {
        const cFrameCounter c = counter(k.flags, 8);
        EXPECT_EQ(calcPatternFrame(c, k.previous, k.current, k.t), k.frame) << k.name;
    }
}

TEST(PatternFrame, InterpolatesInPlayingOrderAndPicksASlotOtherwise) {
    constexpr uint16_t kRun = 1, kLoop = 2, kBack = 4;
    // Wrapped cases are out of order (0.2 after 7.9), so t = 0.4 picks 7.9: frame 7, fraction 0.9,
    // then 0 with loop or 7 without. The keyed case blends to 3.5, and a fraction of exactly one
    // half goes up to 4.
    const FrameCase cases[] = {
        {"forward lerp", kRun, 6.8f, 7.3f, 0.5f, 7},
        {"wrapped, loop: fraction 0.9 rounds to the next", kRun | kLoop, 7.9f, 0.2f, 0.4f, 0},
        {"wrapped, no loop: held at the last", kRun, 7.9f, 0.2f, 0.4f, 7},
        {"wrapped, late t takes the current", kRun | kLoop, 7.9f, 0.2f, 0.6f, 0},
        {"fraction below a half", kRun, 3.2f, 3.3f, 0.5f, 3},
        {"not running: previous", kLoop, 5.9f, 6.9f, 1.0f, 5},
        {"no interpolation flag", kRun | 0x2000, 2.7f, 6.0f, 0.9f, 2},
        {"backwards in order", kRun | kBack, 5.0f, 4.0f, 0.75f, 4},
        {"backwards out of order picks a slot", kRun | kBack, 1.0f, 6.0f, 0.25f, 1},
        {"keyed frame interpolates against the order", kRun | kBack | 0x8000, 1.0f, 6.0f, 0.5f, 4},
        {"equal slots pick one", kRun, 4.0f, 4.0f, 0.7f, 4},
        {"beyond the last clamps", kRun, 9.0f, 9.2f, 0.5f, 7},
    };
    expectFrames(cases);
}

TEST(PatternFrame, SlotsPastTheIntegersClampOrSaturate) {
    constexpr uint16_t kRun = 1, kLoop = 2;
    const float inf = std::numeric_limits<float>::infinity();
    // While running, the frame is clamped to 7 before rounding, so a huge value leaves a large
    // fraction and takes the successor: 0 with loop, else 7. When not running, the previous slot
    // returns before that clamp, so counts above 7 come through.
    const FrameCase cases[] = {
        {"running far past the last: held at the last", kRun, 9e18f, 9.3e18f, 0.5f, 7},
        {"running past 2^32 with loop: the next is the first", kRun | kLoop, 5e9f, 6e9f, 0.5f, 0},
        {"running at infinity: the last", kRun, inf, inf, 0.5f, 7},
        {"running far below zero: the first", kRun, -9e18f, -9e18f, 0.5f, 0},
        {"not running past 2^32: the largest count", kLoop, 5e9f, 6e9f, 1.0f, UINT32_MAX},
        {"not running at infinity: the largest count", kLoop, inf, 1.0f, 1.0f, UINT32_MAX},
        {"not running just below 2^32", kLoop, 4294967040.0f, 0.0f, 1.0f, 4294967040u},
    };
    expectFrames(cases);
}

TEST(UvScroll, InterpolatesBetweenSlotsAndWrapsIntoUnitRange) {
    UvScrollRecord r{};
    r.mUv[0] = 0.2f;  // slot 0
    r.mUv[1] = -0.5f;
    r.mUv[2] = 0.6f;  // slot 1
    r.mUv[3] = 0.5f;
    // From slot 0 toward slot 1: u = 0.2 + 0.4 x 0.25 = 0.3, v = -0.5 + 1.0 x 0.25 = -0.25.
    const UvOffset a = lerpUvScroll(r, 1, 0.25f, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(a.u, 0.3f);
    EXPECT_FLOAT_EQ(a.v, -0.25f);
    const UvOffset b = lerpUvScroll(r, 0, 0.25f, {0.0f, 0.0f});  // from slot 1 toward slot 0
    EXPECT_FLOAT_EQ(b.u, 0.5f);
    EXPECT_FLOAT_EQ(b.v, 0.25f);
    // Base added, then wrapped: 1.3 reads -0.7, -2.0 reads 1.0.
    const UvOffset c = getUvScroll(r, 0, {1.1f, -1.5f});
    // Taking off the whole part keeps the rounding error of the larger sum, hence an absolute
    // tolerance.
    EXPECT_NEAR(c.u, -0.7f, 1e-6f);
    EXPECT_FLOAT_EQ(c.v, 1.0f);
    const UvOffset d = getUvScroll(r, 1, {-0.6f, 0.5f});
    EXPECT_NEAR(d.u, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(d.v, 1.0f);  // exactly 1 stays
}

}  // namespace
