/*
 * Tests the counter's setup, stepping and direct positioning. setup is run on a small resource
 * whose frame counts makeAnim writes into the raw entry data. The advance and setFrame tables
 * instead start from counters that counter() fills field by field with 8 frames, so each row
 * depends only on its flags, frame and step.
 */
#include "engine/effect/frame_counter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/effect/effect_anim.h"

namespace {

constexpr uint16_t kRun = cFrameCounter::kRunning;
constexpr uint16_t kLoop = cFrameCounter::kLoop;
constexpr uint16_t kBack = cFrameCounter::kBackwards;
constexpr uint16_t kStop = cFrameCounter::kStopAtEnd;

// A resource whose entries 0 and 1 have the given frame counts.
void makeAnim(rEffectAnim& anim, uint16_t count0, uint16_t count1) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(anim.allocData(2 * rEffectAnim::kEntrySize));
    uint8_t* data = anim.getData();
    // The frame count is the 16-bit value 4 bytes into an entry; the second entry starts
    // kEntrySize bytes later.
    std::memcpy(data + 4, &count0, 2);
    std::memcpy(data + rEffectAnim::kEntrySize + 4, &count1, 2);
}

// Bypasses setup, so the step is used as given. `count` must be at least 1, or mLast would wrap to
// 65535.
cFrameCounter counter(uint16_t flags, uint16_t count, float frame, float step) {
    cFrameCounter c{};
    c.mFlags = flags;
    c.mCount = count;
    c.mLast = uint16_t(count - 1);
    c.mFrame = frame;
    c.mStep = step;
    return c;
}

TEST(FrameCounter, SetupTakesTheEntrysCountAndReducesTheStep) {
    rEffectAnim anim;
    makeAnim(anim, 5, 8);
    cFrameCounter c{};
    // 0xF00B sets running, loop and stop-at-end in the low bits and four caller bits at the top,
    // which must survive.
    c.setup(&anim, 1, 2.5f, 0xF00B, 19.5f);
    EXPECT_EQ(c.mFlags, 0xF00B);
    EXPECT_EQ(c.mEntry, 1);
    EXPECT_EQ(c.mCount, 8);
    EXPECT_EQ(c.mLast, 7);
    EXPECT_EQ(c.mFrame, 2.5f);
    EXPECT_FLOAT_EQ(c.mStep, 3.5f);  // 19.5 - 8 x 2
    c.setup(&anim, 0, 0.0f, kRun, -7.0f);
    EXPECT_EQ(c.mCount, 5);
    EXPECT_FLOAT_EQ(c.mStep, -2.0f);  // trunc toward zero: -7 - 5 x -1
    c.setup(nullptr, 3, 0.5f, 0x10003, 0.75f);
    EXPECT_EQ(c.mFlags, 0x0003);  // 16 bits kept
    EXPECT_EQ(c.mCount, 1);
    EXPECT_EQ(c.mLast, 0);
    EXPECT_FLOAT_EQ(c.mStep, 0.75f);
}

// An entry the resource does not hold, or one without frames, plays one frame (no division
// by zero, no last frame beyond the entry).
TEST(FrameCounter, MissingOrEmptyEntriesPlayOneFrame) {
    rEffectAnim anim;
    makeAnim(anim, 0, 8);
    // Entry 0 exists but has no frames, 2 is the first index past the two entries, and 1000 lies
    // far beyond.
    for (uint32_t entry : {0u, 2u, 1000u}) {
        cFrameCounter c{};
        c.setup(&anim, entry, 0.0f, kRun | kLoop, 2.5f);
        EXPECT_EQ(c.mCount, 1) << entry;
        EXPECT_EQ(c.mLast, 0) << entry;
        EXPECT_FLOAT_EQ(c.mStep, 0.5f) << entry;
    }
}

TEST(FrameCounter, AdvanceRunsLoopsHoldsAndStops) {
    struct Case {
        const char* name;
        uint16_t flags;
        float frame, step;
        bool result;
        float after;
    };
    // The edges matter most: forward, 7 + 1 reaches the count exactly and already wraps, while
    // backward, 1 - 1 gives exactly 0, which is still a valid frame, so even a stopping counter
    // returns true.
    const Case cases[] = {
        {"not running", kLoop, 7.5f, 1.0f, true, 7.5f},
        {"forward", kRun, 2.0f, 1.5f, true, 3.5f},
        {"forward loop wraps", kRun | kLoop, 7.5f, 1.0f, true, 0.5f},
        {"forward at count wraps", kRun | kLoop, 7.0f, 1.0f, true, 0.0f},
        {"forward hold", kRun, 7.5f, 1.0f, true, 7.99999f},
        {"forward stop", kRun | kStop, 7.5f, 1.0f, false, 7.99999f},
        {"loop wins over stop", kRun | kLoop | kStop, 7.5f, 1.0f, true, 0.5f},
        {"backward", kRun | kBack, 3.0f, 1.0f, true, 2.0f},
        {"backward to zero stays", kRun | kBack | kStop, 1.0f, 1.0f, true, 0.0f},
        {"backward loop wraps", kRun | kBack | kLoop, 0.5f, 1.0f, true, 7.5f},
        {"backward hold", kRun | kBack, 0.5f, 1.0f, true, 0.0f},
        {"backward stop", kRun | kBack | kStop, 0.5f, 1.0f, false, 0.0f},
    };
    for (const Case& k : cases) {
        cFrameCounter c = counter(k.flags, 8, k.frame, k.step);
        EXPECT_EQ(c.advance(), k.result) << k.name;
        EXPECT_FLOAT_EQ(c.mFrame, k.after) << k.name;
    }
}

TEST(FrameCounter, SetFrameWrapsOnceOrHoldsAtTheEnds) {
    struct Case {
        const char* name;
        uint16_t flags;
        float set;
        bool result;
        float after;
    };
    // Most rows leave the running flag off, because setFrame must work on a stopped counter. 19
    // with 8 frames gives 11: one count is taken off, not as many as would fit.
    const Case cases[] = {
        {"loop wraps once", kLoop, 19.0f, true, 11.0f},
        {"loop below zero", kLoop, -3.0f, true, 5.0f},
        {"loop at count", kLoop, 8.0f, true, 0.0f},
        {"loop inside", kLoop, 6.5f, true, 6.5f},
        {"stop beyond", kStop, 8.5f, false, 7.99999f},
        {"stop below", kStop, -1.0f, false, 0.0f},
        {"stop inside", kStop, 3.0f, true, 3.0f},
        {"hold beyond", 0, 9.0f, true, 7.99999f},
        {"hold below", 0, -0.5f, true, 0.0f},
        {"hold inside", kRun, 0.0f, true, 0.0f},
    };
    for (const Case& k : cases) {
        cFrameCounter c = counter(k.flags, 8, 2.0f, 1.0f);
        EXPECT_EQ(c.setFrame(k.set), k.result) << k.name;
        EXPECT_FLOAT_EQ(c.mFrame, k.after) << k.name;
    }
}

}  // namespace
