/*
 * Checks the oscillator routines against offsets worked out by hand, mostly in steps of 1 with
 * period 60, so that one step is 1/60 of a cycle at frequency 1. Most tests take an oscillator
 * from makeOscillator and call one routine directly; others go through run, set and setTriggerMode
 * to cover the choice of routine as well. The random tests seed the shared generator, record its
 * draws, then seed it again so that the routine meets the same numbers.
 */
#include "engine/core/oscillator_update.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/jx_math.h"

namespace {

// An oscillator of `kind` at the start of a cycle: period 60, the given frequency, time 0.
JxOscillator makeOscillator(int32_t kind, float base, float amplitude, float frequency = 1.0f) {
    // The fields are written directly rather than by set, which would run the routine on a change
    // of kind. The offset therefore starts at 0, not at the wave's own value for phase 0.
    JxOscillator o;
    o.kind = kind;
    o.selectRoutine();
    o.base = base;
    o.value = base;
    o.amplitude = amplitude;
    o.offset = 0.0f;
    o.period = 60.0f;
    o.frequency = frequency;
    o.time = 0.0f;
    o.triggerMode = 0;
    o.finished = 0;
    return o;
}

TEST(OscillatorUpdate, SawtoothFallsFromPlusToMinusAmplitude) {
    JxOscillator o = makeOscillator(kJxOscSawtooth, 10.0f, 2.0f);
    struct Point {
        int step;
        float offset;
    };
    // With amplitude 2 the offset is 2 - 4 x phase: step 15 is phase 0.25 and gives 1, and step 60
    // wraps to phase 0 and gives 2.
    const Point points[] = {{15, 1.0f}, {30, 0.0f}, {45, -1.0f}, {59, 2.0f - 4.0f * 59 / 60},
                            {60, 2.0f}, {75, 1.0f}};
    // Counts steps over the whole table, so the points must be in rising order.
    int done = 0;
    for (const Point& p : points) {
        for (; done < p.step; ++done) updateSawtooth(o, 1.0f);
        EXPECT_NEAR(o.offset, p.offset, 1e-5f) << p.step;
        EXPECT_FLOAT_EQ(o.value, 10.0f + o.offset) << p.step;
    }
    EXPECT_NEAR(o.time, 15.0f, 1e-4f);  // wrapped at 60, time re-based to the phase
}

TEST(OscillatorUpdate, SquareHoldsPlusForHalfACycleAfterAWrap) {
    JxOscillator o = makeOscillator(kJxOscSquare, 0.0f, 3.0f);
    // The first cycle only brings the square to a wrap, because until then its offset is the 0 it
    // was made with, then -3.
    for (int i = 0; i < 60; ++i) updateSquare(o, 1.0f);  // wraps at step 60
    EXPECT_EQ(o.offset, 3.0f);
    for (int i = 1; i <= 30; ++i) {
        updateSquare(o, 1.0f);
        // Step 30 is phase 0.5 exactly, which still holds the plus side; step 31 is the first one
        // past it.
        ASSERT_EQ(o.offset, 3.0f) << "step " << i << " after the wrap";
    }
    for (int i = 31; i < 60; ++i) {
        updateSquare(o, 1.0f);
        ASSERT_EQ(o.offset, -3.0f) << "step " << i << " after the wrap";
    }
    updateSquare(o, 1.0f);
    EXPECT_EQ(o.offset, 3.0f);
    EXPECT_EQ(o.value, 3.0f);
}

TEST(OscillatorUpdate, TriangleGoesDownAndBackUp) {
    JxOscillator o = makeOscillator(kJxOscTriangle, 1.0f, 2.0f, 2.0f);  // 30 steps a cycle
    // One step is 1/30 of a cycle. Step 20 is phase 2/3 on the rising half: 8 x (2/3 - 1/2) - 2 =
    // -2/3.
    const float expected[] = {2.0f - 8.0f / 30, 2.0f - 16.0f / 30, -2.0f, -2.0f / 3, 2.0f};
    const int steps[] = {1, 2, 15, 20, 30};
    int done = 0;
    for (int k = 0; k < 5; ++k) {
        for (; done < steps[k]; ++done) updateTriangle(o, 1.0f);
        EXPECT_NEAR(o.offset, expected[k], 1e-5f) << steps[k];
        EXPECT_FLOAT_EQ(o.value, 1.0f + o.offset);
    }
}

TEST(OscillatorUpdate, SineUsesTheTable) {
    JxOscillator o = makeOscillator(kJxOscSine, 5.0f, 2.0f);
    for (int i = 0; i < 15; ++i) updateSine(o, 1.0f);
    EXPECT_EQ(o.offset, 2.0f);  // quarter cycle: entry 1024
    EXPECT_EQ(o.value, 7.0f);
    for (int i = 0; i < 30; ++i) updateSine(o, 1.0f);
    EXPECT_EQ(o.offset, -2.0f);  // three quarters: entry 3072
    updateSine(o, 1.0f);
    EXPECT_EQ(o.offset, 2.0f * tableSin(46.0f / 60.0f * kJxTwoPi));
}

TEST(OscillatorUpdate, RandomDrawsAtTheWrapAndAtHalfCycle) {
    jxCrtSrand(1);
    std::vector<int> draws;
    // Reference draws; the same seed below makes the routine repeat them in this order.
    for (int i = 0; i < 4; ++i) draws.push_back(jxCrtRand());
    auto offsetOf = [](int r) { return 4.0f * (static_cast<float>(r) * 6.1037019e-5f - 1.0f); };

    jxCrtSrand(1);
    JxOscillator o = makeOscillator(kJxOscRandom, 0.0f, 4.0f);
    // A marker that no draw has written, so any early draw would show as a change.
    o.offset = 0.25f;
    for (int i = 1; i < 30; ++i) {
        updateRandom(o, 1.0f);
        ASSERT_EQ(o.offset, 0.25f) << i;  // no draw in the first half
    }
    updateRandom(o, 1.0f);  // phase reaches 0.5
    EXPECT_EQ(o.offset, offsetOf(draws[0]));
    for (int i = 31; i < 60; ++i) updateRandom(o, 1.0f);
    EXPECT_EQ(o.offset, offsetOf(draws[0]));
    updateRandom(o, 1.0f);  // wrap
    EXPECT_EQ(o.offset, offsetOf(draws[1]));
    EXPECT_EQ(o.value, o.offset);
    // One large step that wraps and lands past 0.5 draws once.
    updateRandom(o, 40.0f);
    // The step goes from time 0 to 40, from phase 0 to about 0.667, so the upward crossing of 0.5
    // makes the draw.
    EXPECT_EQ(o.offset, offsetOf(draws[2]));
    EXPECT_GE(o.offset, -4.0f);
    EXPECT_LE(o.offset, 4.0f);
}

TEST(OscillatorUpdate, TriggerModeStopsInTheEndStateOfEachKind) {
    struct Case {
        int32_t kind;
        JxOscillatorRoutine routine;
        float endOffset;
    };
    // The random kind is left out because its end offset depends on a draw; it is checked after
    // the loop.
    const Case cases[] = {{kJxOscSawtooth, updateSawtooth, -2.0f},
                          {kJxOscSquare, updateSquare, 2.0f},
                          {kJxOscTriangle, updateTriangle, 2.0f},
                          {kJxOscSine, updateSine, 0.0f}};
    for (const Case& c : cases) {
        JxOscillator o = makeOscillator(c.kind, 10.0f, 2.0f);
        o.triggerMode = 1;
        int steps = 0;
        // The limit of 100 keeps a routine that does not finish from hanging the test.
        while (!o.finished && steps < 100) {
            c.routine(o, 1.0f);
            ++steps;
        }
        EXPECT_EQ(steps, 60) << c.kind;
        EXPECT_EQ(o.finished, 1);
        EXPECT_EQ(o.time, 0.0f);
        EXPECT_EQ(o.offset, c.endOffset) << c.kind;
        EXPECT_EQ(o.value, 10.0f + c.endOffset) << c.kind;
    }
    JxOscillator r = makeOscillator(kJxOscRandom, 0.0f, 1.0f);
    r.triggerMode = 1;
    // One step takes the time to 60.5, just past phase 1, so the first update ends the one-shot
    // with a single draw.
    r.time = 59.5f;
    jxCrtSrand(7);
    const int draw = jxCrtRand();
    jxCrtSrand(7);
    updateRandom(r, 1.0f);
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.offset, static_cast<float>(draw) * 6.1037019e-5f - 1.0f);
}

TEST(OscillatorUpdate, SetTriggerModeMovesToTheRestState) {
    JxOscillator o = makeOscillator(kJxOscSine, 3.0f, 1.0f, 2.0f);
    for (int i = 0; i < 7; ++i) o.run(1.0f);
    // Set to a nonzero value so that the reset to 0 can be seen.
    o.work = 0.6f;
    setTriggerMode(o, true);
    EXPECT_EQ(o.triggerMode, 1);
    EXPECT_EQ(o.finished, 1);
    // A sine ends at offset 0, so its rest value is the base itself.
    EXPECT_EQ(o.value, 3.0f);
    EXPECT_EQ(o.work, 0.0f);

    setTriggerMode(o, false);
    EXPECT_EQ(o.triggerMode, 0);
    EXPECT_EQ(o.finished, 1);  // turning it off changes nothing else
}

TEST(OscillatorUpdate, EachKindSelectsItsRoutine) {
    // Listed in order of kind and indexed by it, so a new kind needs an entry here.
    const JxOscillatorRoutine expected[] = {updateSawtooth, updateSquare, updateTriangle,
                                            updateSine, updateRandom};
    for (int32_t kind = 0; kind < kJxOscKindCount; ++kind) {
        JxOscillator o;
        o.kind = kind;
        o.selectRoutine();
        EXPECT_EQ(getOscillatorRoutine(o.routine), expected[kind]) << kind;
    }
}

TEST(OscillatorUpdate, SetTriggerModeOnASawtoothEndsAtMinusAmplitude) {
    JxOscillator o;
    // The change of kind from the default sine wraps to time 0, so the 20 steps below reach phase
    // 1/3 and an offset of about 0.667.
    o.set(kJxOscSawtooth, 10.0f, 2.0f, 1.0f);
    for (int i = 0; i < 20; ++i) o.run(1.0f);
    EXPECT_NEAR(o.offset, 2.0f - 4.0f * 20 / 60, 1e-5f);
    setTriggerMode(o, true);
    EXPECT_EQ(o.finished, 1);
    // The routine's end state replaces the base that setTriggerMode stored first: 10 - 2 = 8.
    EXPECT_EQ(o.value, 8.0f);
    EXPECT_EQ(o.offset, -2.0f);
    EXPECT_EQ(o.time, 0.0f);
}

}  // namespace
