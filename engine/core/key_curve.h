// JxFCurve: an editable one-dimensional key-frame curve (a default value and owned keys),
// published as properties, and the evaluation of one segment between two keys.
//
// Keys are expected in strictly ascending frames; they are not checked. Plain arrays of
// JxKeyFrame (the key layout without the object header) are evaluated with the same
// segment rules. A curve belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "engine/core/jx_array.h"
#include "engine/core/type_record.h"

// Interpolation kinds of the segment that starts at a key.
enum : uint32_t {
    kJxKeyDefault = 0,  // the curve's default value
    kJxKeyStep = 1,     // the start key's value
    kJxKeyLinear = 2,
    kJxKeyBezier = 3,   // cubic Bezier in (frame, value) through the tangents
    kJxKeyHermite = 4,  // cubic Hermite from the start key's right to the end key's left value
};

// One key, as published: "frame", "interpolation", "value", "rtany", "ltany", "right",
// "left", "rtanx", "ltanx".
struct JxKeyFrame {
    int32_t frame = 0;
    uint32_t interpolation = kJxKeyLinear;
    float value = 0.0f;
    float rtany = 0.0f;  // right tangent, value component
    float ltany = 0.0f;  // left tangent, value component
    float right = 0.0f;  // value at the key's right side (Hermite start)
    float left = 0.0f;   // value at the key's left side (Hermite end)
    float rtanx = 0.0f;  // right tangent, frame component
    float ltanx = 0.0f;  // left tangent, frame component
};
static_assert(sizeof(JxKeyFrame) == 36);

// Value of segment `segment` of `count` keys at time t: the last key's value when the segment
// has no end key, the default value when there are no keys.
float evaluateKeyFrames(const JxKeyFrame* keys, uint32_t count, uint32_t segment, float t,
                        float defaultValue);

class JxFCurve : public JxObject {
    JX_DECLARE_CLASS(JxFCurve)
public:
    class Key : public JxObject, public JxKeyFrame {
        JX_DECLARE_CLASS(Key)
    public:
        Key() = default;
        void registerProperties(JxPropertyList* list) override;
    };

    // Holds two new keys.
    JxFCurve();
    // Deletes every key and frees the array's storage.
    ~JxFCurve() override;
    JxFCurve(const JxFCurve&) = delete;
    JxFCurve& operator=(const JxFCurve&) = delete;

    // "mKeys" (the embedded key array), then "mDefaultValue".
    void registerProperties(JxPropertyList* list) override;

    // Value of the segment from k0 to k1 at time t, by k0's interpolation kind; kinds other
    // than 0-4 give 0.
    static float evaluateSegment(float t, const JxKeyFrame& k0, const JxKeyFrame& k1,
                                 float defaultValue);

    // Value of segment `segment` at time t: the last key's value when the segment has no end
    // key; the default value when the curve has no keys or holds something else than keys.
    float getValue(uint32_t segment, float t) const;

    uint32_t getKeyCount() const { return mKeys.getLength(); }
    // Key at `index`, null at or beyond the count or for an element that is not a key.
    Key* getKey(uint32_t index) const;
    JxArray& getKeys() { return mKeys; }
    float getDefaultValue() const { return mDefaultValue; }
    void setDefaultValue(float value) { mDefaultValue = value; }

private:
    float mDefaultValue = 0.0f;
    JxArray mKeys;
};
