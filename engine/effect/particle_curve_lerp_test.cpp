/*
 * Pins the reading times and the blending arithmetic of the curve interpolation. The time rule is
 * checked from a table, the colour blend with packed bytes, and the evaluators on small curves
 * built in memory by the key writer. The evaluators get their time and blend flag by hand, so a
 * failure there does not come from the time rule.
 */
#include "engine/effect/particle_curve_lerp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"

namespace {

// Packs through memory, not shifts, so byte 0 is red on either byte order, matching the per-byte
// blend.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

TEST(CurveLerpTime, OneFrameBackPlusTheSteps) {
    struct Case {
        const char* what;
        uint32_t source, raw;
        bool timerControl;
        uint32_t steps, time;
        bool blend;
    };
    const Case cases[] = {
        {"own frame is not moved back", 1, 5, false, 0, 5, true},
        {"owner timer with two steps reads 8 and 9", 2, 7, false, 2, 8, true},
        {"timer control steps without blending", 2, 7, true, 2, 6, false},
        {"timer control only concerns the owner timer", 3, 7, true, 2, 8, true},
        {"time 0 stays 0", 0, 0, false, 1, 1, true},
        {"system frame counter", 4, 100, false, 0, 99, true},
    };
    for (const Case& c : cases) {
        const CurveLerpTime t = getCurveLerpTime(c.source, c.raw, c.timerControl, c.steps);
        EXPECT_EQ(t.time, c.time) << c.what;
        EXPECT_EQ(t.blend, c.blend) << c.what;
    }
}

TEST(CurveLerp, ColourBytesShiftTowardMinusInfinity) {
    // m = 128: 255 toward 254 gives 254 (-128 >> 8 = -1), 254 toward 255 gives 254.
    EXPECT_EQ(lerpColorBytes(rgba(255, 254, 0, 10), rgba(254, 255, 0, 20), 0.5f),
              rgba(254, 254, 0, 15));
    // m = 64: 255 x 64 >> 8 = 63 (63.75 rounded down), and 200 - (200 x 64 >> 8) = 150.
    EXPECT_EQ(lerpColorBytes(rgba(0, 200, 100, 0), rgba(255, 0, 100, 255), 0.25f),
              rgba(63, 150, 100, 63));
    EXPECT_EQ(lerpColorBytes(rgba(1, 2, 3, 4), rgba(9, 9, 9, 9), 0.0f), rgba(1, 2, 3, 4));
    // m = trunc(0.999 x 256) = 255: not quite the end value.
    EXPECT_EQ(lerpColorBytes(rgba(0, 0, 0, 0), rgba(255, 0, 0, 0), 0.999f), rgba(254, 0, 0, 0));
}

TEST(CurveLerp, ReadingsBetweenSteps) {
    const std::vector<uint8_t> f = KeyCurveWriter(KEY_LINEAR, false, 1)
                                       .floatKey(0, 0.0f, 1.0f)
                                       .floatKey(10, 100.0f, 1.0f)
                                       .bytes();
    // The curve pointer borrows the vector's bytes, so the vector has to outlive the readings.
    const KeyCurve* fc = reinterpret_cast<const KeyCurve*>(f.data());
    // The value rises by 10 a frame: 50 at time 5 and 60 at time 6, a quarter of the way is 52.5.
    // Factor 1 adds the keys' full range of 1 to both readings, and without blending t is ignored.
    EXPECT_FLOAT_EQ(evalCurveFloatAt(fc, {5, true}, 0.25f, 0.0f), 52.5f);
    EXPECT_FLOAT_EQ(evalCurveFloatAt(fc, {5, true}, 0.25f, 1.0f), 53.5f);
    EXPECT_FLOAT_EQ(evalCurveFloatAt(fc, {5, false}, 0.25f, 0.0f), 50.0f);

    const std::vector<uint8_t> v = KeyCurveWriter(KEY_LINEAR)
                                       .vec3Key(0, {0, 10, 0, 0}, {4, 0, 0, 0})
                                       .vec3Key(4, {4, 10, -4, 0}, {4, 0, 0, 0})
                                       .bytes();
    const float r[3] = {0.5f, 0.0f, 0.0f};
    const JxVector3 out =
        evalCurveVec3At(reinterpret_cast<const KeyCurve*>(v.data()), {1, true}, 0.5f, r);
    // x reads 1 and 2 at times 1 and 2, blended to 1.5, plus 0.5 x 4 from the range; z has factor
    // 0 and blends -1 and -2.
    EXPECT_FLOAT_EQ(out.x, 1.5f + 2.0f);
    EXPECT_FLOAT_EQ(out.y, 10.0f);
    EXPECT_FLOAT_EQ(out.z, -1.5f);
    EXPECT_EQ(out.w, 0.0f);

    const std::vector<uint8_t> c = KeyCurveWriter(KEY_STEP)
                                       .colorKey(0, rgba(255, 0, 0, 0), 0)
                                       .colorKey(1, rgba(254, 0, 0, 0), 0)
                                       .bytes();
    // A step curve still changes between the two readings: 255 and 254 blend to 254, while the
    // single reading stays at 255.
    EXPECT_EQ(evalCurveColorAt(reinterpret_cast<const KeyCurve*>(c.data()), {0, true}, 0.5f, 0),
              rgba(254, 0, 0, 0));
    EXPECT_EQ(evalCurveColorAt(reinterpret_cast<const KeyCurve*>(c.data()), {0, false}, 0.5f, 0),
              rgba(255, 0, 0, 0));
}

}  // namespace
