// Distance curves and directional sets: evaluation, files and their checks.
#include "engine/sound/sound_curves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/jx_stream_test_support.h"

namespace {

// Part 1 is fixed at 0 to -12 with no points, so a case that moves to the second part gets a known
// straight line whatever it passes for part 0. With no `part0`, part 0 is a single segment from
// start to end.
rSoundCurveSet::Curve straight(float max, float start, float end,
                               std::vector<SoundPolylinePoint> part0 = {}) {
    rSoundCurveSet::Curve c;
    c.maxDistance = max;
    c.start[0] = start;
    c.end[0] = end;
    c.points[0] = std::move(part0);
    c.start[1] = 0.0f;
    c.end[1] = -12.0f;
    return c;
}

TEST(SoundCurveSet, DistanceCurveTable) {
    // Distances count as fractions of maxDistance. On `knee`, 25 is fraction 0.25, halfway from 0
    // to -6, so -3, and 75 is halfway from -6 to -96, so -51. On `plain`, 500 lies past the
    // maximum and stays at the end level, -96.
    const rSoundCurveSet::Curve plain = straight(100.0f, 0.0f, -96.0f);
    const rSoundCurveSet::Curve knee = straight(100.0f, 0.0f, -96.0f, {{0.5f, -6.0f}});
    struct Case {
        const rSoundCurveSet::Curve* curve;
        float distance;
        int32_t selector;
        float expect;
    } cases[] = {
        {&plain, 50.0f, 0, -48.0f},  {&plain, 100.0f, 0, -96.0f}, {&plain, 500.0f, 0, -96.0f},
        {&knee, 25.0f, 0, -3.0f},    {&knee, 75.0f, 0, -51.0f},   {&knee, 0.0f, 0, 0.0f},
        {&knee, 50.0f, 2047, -6.0f}, {&knee, 50.0f, 2048, -6.0f},  // part 1: 0 to -12, no points
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(rSoundCurveSet::evaluateCurve(*c.curve, c.distance, c.selector), c.expect)
            << c.distance << " " << c.selector;
    // At distance 25 both parts give -3: part 0 is halfway to its knee, part 1 is a quarter of the
    // way to -12.
    EXPECT_FLOAT_EQ(rSoundCurveSet::evaluateCurve(knee, 25.0f, 2048), -3.0f);
    EXPECT_FLOAT_EQ(rSoundCurveSet::evaluateCurve(knee, 25.0f, 3000), -3.0f);
    rSoundCurveSet::Curve parts = knee;
    // A steeper part 1 makes the two parts differ at 25, with -3 against -24 x 0.25 = -6, which
    // pins the switch between selectors 2047 and 2048.
    parts.end[1] = -24.0f;
    EXPECT_FLOAT_EQ(rSoundCurveSet::evaluateCurve(parts, 25.0f, 2047), -3.0f);
    EXPECT_FLOAT_EQ(rSoundCurveSet::evaluateCurve(parts, 25.0f, 2048), -6.0f);
}

TEST(SoundCurveSet, EntriesPickTheirCurvesAndMissingOnesAnswerOne) {
    rSoundCurveSet set;
    EXPECT_EQ(set.evaluateFirst(0, 10.0f, 0), 1.0f);  // nothing loaded
    rSoundCurveSet::Entry e;
    // The indices are crossed on purpose: the first lookup uses the -96 curve, the third the -10
    // curve, and -1 means no curve. The answer 1 for no curve cannot be confused with a level
    // here, since these curves never rise above 0.
    e.curve[0] = 1;
    e.curve[1] = -1;
    e.curve[2] = 0;
    ASSERT_TRUE(set.assign({e}, {straight(100.0f, 0.0f, -10.0f), straight(100.0f, 0.0f, -96.0f)}));
    EXPECT_FLOAT_EQ(set.evaluateFirst(0, 50.0f, 0), -48.0f);
    EXPECT_EQ(set.evaluateSecond(0, 50.0f, 0), 1.0f);
    EXPECT_FLOAT_EQ(set.evaluateThird(0, 50.0f, 0), -5.0f);
    EXPECT_EQ(set.evaluateFirst(1, 50.0f, 0), 1.0f);  // index not below E
    // Index 2 is out of range for a set of one curve. The refused assign must leave the earlier
    // contents in place, so the next lookup still gives -48.
    e.curve[0] = 2;
    EXPECT_FALSE(set.assign({e}, {straight(1, 0, 0)}));  // names a missing curve
    EXPECT_FLOAT_EQ(set.evaluateFirst(0, 50.0f, 0), -48.0f);
}

TEST(SoundCurveSet, FileRoundTripAndRejectedFiles) {
    rSoundCurveSet set;
    rSoundCurveSet::Entry e;
    e.curve[0] = 0;
    rSoundCurveSet::Curve c = straight(100.0f, 0.0f, -96.0f, {{0.5f, -6.0f}});
    // Two points in part 1 give a middle segment: fraction 0.5 lies halfway between -1 and -2,
    // hence the -1.5 expected after loading.
    c.points[1] = {{0.25f, -1.0f}, {0.75f, -2.0f}};
    ASSERT_TRUE(set.assign({e, rSoundCurveSet::Entry{}}, {c}));
    VectorStream out;
    ASSERT_TRUE(set.save(&out));
    // Header 16, two entries of 8, one curve offset, one curve of 28 and three points of 8 make 88
    // bytes. The patch positions below depend on this layout: the offset sits at 32 and the curve
    // begins at 36.
    EXPECT_EQ(out.bytes.size(), 16u + 16u + 4u + 28u + 24u);
    rSoundCurveSet back;
    VectorStream in(out.bytes);
    ASSERT_TRUE(back.load(&in));
    EXPECT_EQ(back.getEntryCount(), 2u);
    EXPECT_FLOAT_EQ(back.evaluateFirst(0, 75.0f, 0), -51.0f);
    EXPECT_FLOAT_EQ(back.evaluateFirst(0, 50.0f, 3000), -1.5f);
    EXPECT_EQ(back.evaluateFirst(1, 75.0f, 0), 1.0f);
    struct Bad {
        const char* name;
        size_t at;
        uint32_t value;
    } bad[] = {{"magic", 0, 0x52534355},
               {"version", 4, 2},
               {"curve count", 12, 9},
               {"curve offset past the end", 32, 4000},
               {"point count", 36, 1000}};
    // Each case starts from the good bytes again, so a refusal is down to its one changed word.
    // `back` is reused so that its old curves can be checked after the failure.
    for (const Bad& b : bad) {
        std::vector<uint8_t> bytes = out.bytes;
        std::memcpy(&bytes[b.at], &b.value, 4);
        VectorStream s(bytes);
        EXPECT_FALSE(back.load(&s)) << b.name;
        EXPECT_FLOAT_EQ(back.evaluateFirst(0, 75.0f, 0), -51.0f) << b.name;  // previous kept
    }
    std::vector<uint8_t> shortFile(out.bytes.begin(), out.bytes.end() - 4);
    VectorStream s(shortFile);
    EXPECT_FALSE(back.load(&s));
}

TEST(SoundDirectionalSet, EvaluationIndexAndFile) {
    rSoundDirectionalSet set;
    rSoundDirectionalSet::Curve half;
    half.valueAt0 = 0.0f;
    half.valueAtPi = -12.0f;
    rSoundDirectionalSet::Curve bent = half;
    bent.points = {{0.25f, -1.0f}};
    // The ids are unsorted, 7 occurs twice and 9 has no curve, which covers ordering, duplicates
    // and an empty entry in one set.
    ASSERT_TRUE(set.assign({{7, 0}, {2, 1}, {7, 1}, {9, -1}}, {half, bent}));
    struct Case {
        uint32_t id;
        // For id 2, 0.5 is a third of the way from the point at 0.25 to the end at 1, so -1 -
        // 11/3. Inputs outside 0 to 1 take the nearer end value. For id 7, 0.125 gives -0.5 on
        // `bent`, where `half` would give -1.5.
        float a, expect;
    } cases[] = {{2, 0.5f, -1.0f - 11.0f / 3.0f},
                 {2, 0.25f, -1.0f},
                 {7, -0.2f, 0.0f},
                 {7, 1.3f, -12.0f},
                 {7, 0.125f, -0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(set.evaluate(c.id, c.a), c.expect, 1e-5f) << c.id << " " << c.a;
    EXPECT_FLOAT_EQ(rSoundDirectionalSet::evaluateCurve(half, 0.5f), -6.0f);
    EXPECT_EQ(set.findCurve(9), nullptr);
    EXPECT_EQ(set.findCurve(3), nullptr);
    EXPECT_EQ(set.findCurve(7), set.findCurve(2));  // the later entry with id 7 wins
    VectorStream out;
    ASSERT_TRUE(set.save(&out));
    rSoundDirectionalSet back;
    VectorStream in(out.bytes);
    ASSERT_TRUE(back.load(&in));
    EXPECT_NEAR(back.evaluate(7, 0.125f), -0.5f, 1e-6f);
    EXPECT_EQ(back.findCurve(9), nullptr);
    std::vector<uint8_t> bytes = out.bytes;
    // This is 56, which is within the file, so a plain bounds check would accept it. Byte 20 is
    // the second word of the first 8-byte entry, its curve offset.
    const uint32_t midCurve = 16 + 8 * 4 + 8;  // not at the start of a curve
    std::memcpy(&bytes[20], &midCurve, 4);
    VectorStream s(bytes);
    EXPECT_FALSE(back.load(&s));
}

}  // namespace
