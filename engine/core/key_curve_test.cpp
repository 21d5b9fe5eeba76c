/*
 * Checks key-frame evaluation at three levels: one segment between two keys, a plain array of
 * keys, and the curve object with its owned keys. Segment tests build keys with key() and compare
 * against values that can be worked out by hand, exactly for the simple kinds and within a
 * tolerance for the Bezier search. The object tests cover the keys a new curve starts with, the
 * order and types of the published fields, and what happens with an out-of-range segment or a
 * foreign element.
 */
#include "engine/core/key_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property_list.h"

namespace {

// Tangents and the left and right values stay 0, so Hermite tests must set those themselves.
JxKeyFrame key(int32_t frame, uint32_t kind, float value) {
    JxKeyFrame k;
    k.frame = frame;
    k.interpolation = kind;
    k.value = value;
    return k;
}

TEST(KeyCurveSegment, LinearStepAndDefault) {
    const JxKeyFrame k1 = key(10, kJxKeyLinear, 5.0f);
    // Halfway through frames 0 to 10: 0 + (5 - 0) * 0.5 = 2.5. The default of 9 must not show up
    // in a linear segment.
    EXPECT_EQ(JxFCurve::evaluateSegment(5.0f, key(0, kJxKeyLinear, 0.0f), k1, 9.0f), 2.5f);
    EXPECT_EQ(JxFCurve::evaluateSegment(10.0f, key(0, kJxKeyLinear, 0.0f), k1, 9.0f), 5.0f);
    for (float t : {0.0f, 3.0f, 9.99f}) {
        EXPECT_EQ(JxFCurve::evaluateSegment(t, key(0, kJxKeyStep, 1.5f), k1, 9.0f), 1.5f);
        EXPECT_EQ(JxFCurve::evaluateSegment(t, key(0, kJxKeyDefault, 1.5f), k1, 9.0f), 9.0f);
        // Kind 7 is unknown and gives 0, neither the key's 1.5 nor the default 9.
        EXPECT_EQ(JxFCurve::evaluateSegment(t, key(0, 7, 1.5f), k1, 9.0f), 0.0f);
    }
}

TEST(KeyCurveSegment, BezierWithFlatTangentsHitsBothKeys) {
    const JxKeyFrame k0 = key(0, kJxKeyBezier, 2.0f);
    const JxKeyFrame k1 = key(20, kJxKeyLinear, 6.0f);
    // A tolerance is needed even at a key, because the bisection stops at a u slightly above 0.
    EXPECT_NEAR(JxFCurve::evaluateSegment(0.0f, k0, k1, 0.0f), 2.0f, 1e-4f);
    EXPECT_NEAR(JxFCurve::evaluateSegment(20.0f, k0, k1, 0.0f), 6.0f, 1e-4f);
    // Symmetric control points: the middle frame gives the middle value.
    EXPECT_NEAR(JxFCurve::evaluateSegment(10.0f, k0, k1, 0.0f), 4.0f, 1e-4f);
    // Zero tangents put both inner control points on the keys: frames and values move
    // together, so the value is linear in the frame.
    EXPECT_NEAR(JxFCurve::evaluateSegment(5.0f, k0, k1, 0.0f), 3.0f, 1e-4f);
    // Tangents along the frame axis only flatten the curve at its keys (ease in and out).
    JxKeyFrame e0 = k0, e1 = k1;
    e0.rtanx = 6.0f;
    e1.ltanx = -6.0f;
    // Control frames are now 0, 6, 14, 20 with values 2, 2, 6, 6. Frame 5 is reached at u of about
    // 0.26, where the value is about 2.67, below the 3 of the straight line. Frame 15 mirrors this
    // with about 5.33.
    EXPECT_LT(JxFCurve::evaluateSegment(5.0f, e0, e1, 0.0f), 3.0f);
    EXPECT_GT(JxFCurve::evaluateSegment(15.0f, e0, e1, 0.0f), 5.0f);
    EXPECT_NEAR(JxFCurve::evaluateSegment(10.0f, e0, e1, 0.0f), 4.0f, 1e-4f);
}

TEST(KeyCurveSegment, BezierFollowsItsTangents) {
    // Straight control polygon in (frame, value): the curve is the line value = frame / 2.
    JxKeyFrame k0 = key(0, kJxKeyBezier, 0.0f);
    // The control points become (0, 0), (4, 2), (8, 4) and (12, 6), evenly spaced on the line, so
    // frame 3 must give 1.5.
    k0.rtanx = 4.0f;
    k0.rtany = 2.0f;
    JxKeyFrame k1 = key(12, kJxKeyLinear, 6.0f);
    k1.ltanx = -4.0f;
    k1.ltany = -2.0f;
    for (float t : {1.0f, 3.0f, 6.0f, 11.0f})
        EXPECT_NEAR(JxFCurve::evaluateSegment(t, k0, k1, 0.0f), t / 2.0f, 1e-4f) << t;
}

TEST(KeyCurveSegment, HermiteUsesRightAndLeftValues) {
    // The values 100 and -100 are decoys: a Hermite segment reads `right` and `left`, so neither
    // may affect the result.
    JxKeyFrame k0 = key(0, kJxKeyHermite, 100.0f);
    k0.right = 1.0f;
    JxKeyFrame k1 = key(10, kJxKeyLinear, -100.0f);
    k1.left = 3.0f;
    // With zero slopes, c3 = -4 and c2 = 6; at s = 0.5 that adds 1 to the start value 1, halfway
    // between 1 and 3.
    EXPECT_FLOAT_EQ(JxFCurve::evaluateSegment(5.0f, k0, k1, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(JxFCurve::evaluateSegment(0.0f, k0, k1, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(JxFCurve::evaluateSegment(10.0f, k0, k1, 0.0f), 3.0f);
    // Slopes are per frame: a start slope of 0.2 over 10 frames is m0 = 2.
    k0.rtany = 0.2f;
    k1.left = 1.0f;
    const float s = 0.5f, m0 = 2.0f;
    // Equal end values cancel in the coefficients and leave c3 = m0 and c2 = -2 * m0. The sum is
    // 0.25 - 1 + 1 + 1 = 1.25.
    const float expected = (m0)*s * s * s + (-2.0f * m0) * s * s + m0 * s + 1.0f;
    EXPECT_FLOAT_EQ(JxFCurve::evaluateSegment(5.0f, k0, k1, 0.0f), expected);
}

TEST(KeyCurveSegment, CoincidingFramesGiveTheStartValue) {
    JxKeyFrame k0 = key(4, kJxKeyLinear, 1.0f);
    k0.right = 2.0f;
    const JxKeyFrame k1 = key(4, kJxKeyLinear, 3.0f);
    // A zero-length segment would divide by zero. Linear falls back to the start key's `value`,
    // Hermite to its `right`, hence 1 here and 2 below.
    EXPECT_EQ(JxFCurve::evaluateSegment(4.0f, k0, k1, 0.0f), 1.0f);
    k0.interpolation = kJxKeyHermite;
    EXPECT_EQ(JxFCurve::evaluateSegment(4.0f, k0, k1, 0.0f), 2.0f);
}

TEST(KeyCurveArray, LastSegmentAndEmptyArrays) {
    const JxKeyFrame keys[3] = {key(0, kJxKeyLinear, 0.0f), key(10, kJxKeyLinear, 10.0f),
                                key(20, kJxKeyLinear, 40.0f)};
    EXPECT_EQ(evaluateKeyFrames(keys, 3, 0, 5.0f, -1.0f), 5.0f);
    // Segment 1 runs from 10 to 40 over frames 10 to 20, so its middle is 25.
    EXPECT_EQ(evaluateKeyFrames(keys, 3, 1, 15.0f, -1.0f), 25.0f);
    EXPECT_EQ(evaluateKeyFrames(keys, 3, 2, 15.0f, -1.0f), 40.0f);  // a + 1 >= n
    // The largest index must count as past the end; adding 1 to it would wrap to 0.
    EXPECT_EQ(evaluateKeyFrames(keys, 3, 0xFFFFFFFFu, 15.0f, -1.0f), 40.0f);
    EXPECT_EQ(evaluateKeyFrames(keys, 0, 0, 15.0f, -1.0f), -1.0f);
    EXPECT_EQ(evaluateKeyFrames(nullptr, 3, 0, 15.0f, -1.0f), -1.0f);
}

TEST(KeyCurveObject, NewCurveHoldsTwoLinearKeysAndPublishesItsFields) {
    JxObject* object = JxFCurve::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* curve = static_cast<JxFCurve*>(object);
    ASSERT_EQ(curve->getKeyCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const JxFCurve::Key* k = curve->getKey(i);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->interpolation, kJxKeyLinear);
        EXPECT_EQ(k->frame, 0);
        EXPECT_EQ(k->value, 0.0f);
        EXPECT_EQ(k->right, 0.0f);
    }
    EXPECT_STREQ(JxFCurve::Key::DTI.getName(), "JxFCurve::Key");

    JxPropertyList list;
    curve->registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.getCount(); ++i) names.push_back(list.getAt(i)->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mKeys", "mDefaultValue"}));
    EXPECT_EQ(list.getAt(0)->mType, kJxPropClass);
    EXPECT_EQ(list.getAt(1)->mType, kJxPropF32);

    JxPropertyList keyList;
    // The key's list holds pointers into the key, so it is read before the curve is deleted.
    curve->getKey(0)->registerProperties(&keyList);
    const char* expected[] = {"frame", "interpolation", "value", "rtany", "ltany",
                              "right", "left",          "rtanx", "ltanx"};
    const uint16_t types[] = {kJxPropS32, kJxPropU32, kJxPropF32, kJxPropF32, kJxPropF32,
                              kJxPropF32, kJxPropF32, kJxPropF32, kJxPropF32};
    // Stops the test on a wrong count, since the loop below indexes both tables up to 9.
    ASSERT_EQ(keyList.getCount(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(keyList.getAt(i)->mName, expected[i]);
        EXPECT_EQ(keyList.getAt(i)->mType, types[i]);
    }
    // The "rtanx" record points at the key's field.
    EXPECT_EQ(keyList.getAt(7)->mpData, &curve->getKey(0)->rtanx);
    delete curve;
}

TEST(KeyCurveObject, ValueBySegmentIsBounded) {
    JxFCurve curve;
    curve.setDefaultValue(7.0f);
    curve.getKey(0)->frame = 0;
    curve.getKey(0)->value = 1.0f;
    curve.getKey(1)->frame = 4;
    curve.getKey(1)->value = 3.0f;
    // 1 + (3 - 1) * 2 / 4 = 2.
    EXPECT_EQ(curve.getValue(0, 2.0f), 2.0f);
    EXPECT_EQ(curve.getValue(1, 2.0f), 3.0f);  // last key
    EXPECT_EQ(curve.getValue(99, 2.0f), 3.0f);
    curve.getKey(0)->interpolation = kJxKeyDefault;
    EXPECT_EQ(curve.getValue(0, 2.0f), 7.0f);

    // An element that is not a key (as a document could hold) is not read as one.
    JxArray& keys = curve.getKeys();
    // A JxArray is a JxObject, so the key array can hold it, but it is not a Key.
    JxObject* stranger = new JxArray();
    JxObject* key1 = keys.getAt(1);
    keys.setAt(1, stranger);
    EXPECT_EQ(curve.getKey(1), nullptr);
    EXPECT_EQ(curve.getValue(0, 2.0f), 7.0f);
    // The real key goes back before the stranger is deleted. Otherwise the array would keep a
    // dangling pointer, which deleteAll() would delete again, and key1 would leak.
    keys.setAt(1, key1);
    delete stranger;

    keys.deleteAll(true);
    // With no keys left, the count check returns the default before any element is read. The
    // curve's destructor then runs on an already emptied array.
    EXPECT_EQ(curve.getValue(0, 2.0f), 7.0f);
}

}  // namespace
