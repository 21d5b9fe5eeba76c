/*
 * Evaluates key-frame curves one segment at a time and publishes the curve and its keys as
 * properties. The caller picks the segment index; nothing here searches for the segment that
 * contains a time. Both entry points, one for plain key arrays and one for the curve object,
 * settle the empty and last-key cases first and then hand two neighbouring keys to
 * evaluateSegment(), which dispatches on the start key's kind. The curve owns its keys, stored as
 * generic objects, so each is type-checked before it is read.
 */
#include "engine/core/key_curve.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(JxFCurve, JxObject, 0);
JX_DEFINE_CLASS(JxFCurve::Key, JxObject, 0);

namespace {

// Cubic Bezier basis coefficients of four control values (single precision).
struct Cubic {
    float c3, c2, c1, c0;

    // Turns control values into polynomial coefficients, so at() needs three multiplications. For
    // 0, 4, 8, 12 they are c3 = 0, c2 = 0, c1 = 12, c0 = 0, a straight line.
    Cubic(float p0, float p1, float p2, float p3)
        : c3(-p0 + 3.0f * p1 - 3.0f * p2 + p3),
          c2(3.0f * p0 - 6.0f * p1 + 3.0f * p2),
          c1(-3.0f * p0 + 3.0f * p1),
          c0(p0) {}

    // Evaluated in double precision.
    double at(double u) const { return ((static_cast<double>(c3) * u + c2) * u + c1) * u + c0; }
};

// Finds the curve parameter u whose frame is t, then reads the value at that u. This needs frames
// that don't run backwards along the curve. Tangents are offsets from their key, so ltanx is
// normally negative.
float bezier(float t, const JxKeyFrame& k0, const JxKeyFrame& k1) {
    const float f0 = static_cast<float>(k0.frame);
    const float f1 = static_cast<float>(k1.frame);
    const Cubic x(f0, f0 + k0.rtanx, f1 + k1.ltanx, f1);
    const Cubic y(k0.value, k0.value + k0.rtany, k1.value + k1.ltany, k1.value);
    // Bisection for X(u) = t: 21 halvings of [0, 1].
    double lower = 0.0, upper = 1.0, u = 0.5;
    for (int i = 0; i < 21; ++i) {
        if (t > static_cast<float>(x.at(u)))
            lower = u;
        else
            upper = u;
        u = (lower + upper) * 0.5;
    }
    // u ends within about 2^-22 of the solution but never equals 0 or 1, so a value at a key is
    // very close rather than exact.
    return static_cast<float>(y.at(u));
}

// Uses `right` and `left` instead of `value`, so a curve may jump at a key. Times outside the
// segment extrapolate.
float hermite(float t, const JxKeyFrame& k0, const JxKeyFrame& k1) {
    const float f0 = static_cast<float>(k0.frame);
    const float d = static_cast<float>(k1.frame) - f0;
    const float p0 = k0.right;
    if (d == 0.0f) return p0;  // coinciding frames: no segment to interpolate over
    const float s = (t - f0) / d;
    // Tangents are value per frame; multiplying by the segment length gives the slope per unit of
    // s. A slope of 0.2 over 10 frames becomes 2.
    const float m0 = k0.rtany * d;
    const float p1 = k1.left;
    const float m1 = k1.ltany * d;
    const float c3 = 2.0f * p0 + m0 - 2.0f * p1 + m1;
    const float c2 = -3.0f * p0 - 2.0f * m0 + 3.0f * p1 - m1;
    return ((c3 * s + c2) * s + m0) * s + p0;
}

float linear(float t, const JxKeyFrame& k0, const JxKeyFrame& k1) {
    const float f0 = static_cast<float>(k0.frame);
    const float d = static_cast<float>(k1.frame) - f0;
    if (d == 0.0f) return k0.value;  // coinciding frames: no segment to interpolate over
    return k0.value + (k1.value - k0.value) * ((t - f0) / d);
}

}  // namespace

// k1's own kind plays no part here; it governs the segment that starts at k1.
float JxFCurve::evaluateSegment(float t, const JxKeyFrame& k0, const JxKeyFrame& k1,
                                float defaultValue) {
    switch (k0.interpolation) {
        case kJxKeyDefault:
            return defaultValue;
        case kJxKeyStep:
            return k0.value;
        case kJxKeyLinear:
            return linear(t, k0, k1);
        case kJxKeyBezier:
            return bezier(t, k0, k1);
        case kJxKeyHermite:
            return hermite(t, k0, k1);
        default:
            return 0.0f;
    }
}

float evaluateKeyFrames(const JxKeyFrame* keys, uint32_t count, uint32_t segment, float t,
                        float defaultValue) {
    // Must come before the next test: with a count of 0, count - 1 would wrap to the largest
    // uint32_t.
    if (!keys || count == 0) return defaultValue;
    // Comparing with count - 1 avoids segment + 1, which would wrap to 0 for 0xFFFFFFFF. The last
    // key gives its value whatever its kind, even kJxKeyDefault.
    if (segment >= count - 1) return keys[count - 1].value;
    return JxFCurve::evaluateSegment(t, keys[segment], keys[segment + 1], defaultValue);
}

JxFCurve::JxFCurve() {
    for (int i = 0; i < 2; ++i) {
        Key* key = new Key();
        // A key the array did not take is still ours to delete. The curve then holds fewer than
        // two keys, which getValue() copes with.
        if (key && !mKeys.push(key)) delete key;
    }
}

JxFCurve::~JxFCurve() {
    mKeys.deleteAll(true);
}

JxFCurve::Key* JxFCurve::getKey(uint32_t index) const {
    JxObject* object = mKeys.getAt(index);
    // The array stores JxObject pointers and can be changed through getKeys(), so the type is
    // checked before the cast.
    if (!object || !object->getDTI()->isKindOf(&Key::DTI)) return nullptr;
    return static_cast<Key*>(object);
}

// Follows the rules of evaluateKeyFrames(), plus a fallback to the default value when an element
// it needs is not a key. A step segment also needs a valid end key, though its value doesn't use
// it.
float JxFCurve::getValue(uint32_t segment, float t) const {
    const uint32_t count = mKeys.getLength();
    if (count == 0) return mDefaultValue;
    if (segment >= count - 1) {
        const Key* last = getKey(count - 1);
        return last ? last->value : mDefaultValue;
    }
    const Key* k0 = getKey(segment);
    const Key* k1 = getKey(segment + 1);
    if (!k0 || !k1) return mDefaultValue;
    return evaluateSegment(t, *k0, *k1, mDefaultValue);
}

// The list receives the addresses of the members, so its entries are usable while this curve
// exists.
void JxFCurve::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mKeys", kJxPropClass, &mKeys, 0);
    list->addVariable(this, "mDefaultValue", kJxPropF32, &mDefaultValue, 0);
}

void JxFCurve::Key::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "frame", kJxPropS32, &frame, 0);
    list->addVariable(this, "interpolation", kJxPropU32, &interpolation, 0);
    list->addVariable(this, "value", kJxPropF32, &value, 0);
    list->addVariable(this, "rtany", kJxPropF32, &rtany, 0);
    list->addVariable(this, "ltany", kJxPropF32, &ltany, 0);
    list->addVariable(this, "right", kJxPropF32, &right, 0);
    list->addVariable(this, "left", kJxPropF32, &left, 0);
    list->addVariable(this, "rtanx", kJxPropF32, &rtanx, 0);
    list->addVariable(this, "ltanx", kJxPropF32, &ltanx, 0);
}
