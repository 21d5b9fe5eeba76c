#include "engine/model/key_frame.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kKeyEpsilon = 1.1920929e-7f;

// The single-precision reciprocals of the code spans.
constexpr float kSpan16 = float(1.0 / 65520.0);
constexpr float kSpan8 = float(1.0 / 240.0);
constexpr float kSpan7 = float(1.0 / 112.0);
constexpr float kSpan14 = float(1.0 / 16368.0);
constexpr float kSpan11 = float(1.0 / 2032.0);
constexpr float kSpan9 = float(1.0 / 496.0);

inline uint16_t keyU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t keyU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t keyU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline float keyF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// offset + scale x steps x span, with the step count signed (16-, 8-, 11-, 9-bit codes) ...
inline float signedCode(uint32_t q, float span, const MotionTrackRange* r, int c) {
    return r->mOffset[c] + r->mScale[c] * (float(int32_t(q) - 8) * span);
}
// ... or unsigned (7- and 14-bit codes).
inline float unsignedCode(uint32_t q, float span, const MotionTrackRange* r, int c) {
    return r->mOffset[c] + r->mScale[c] * (float(uint32_t(q - 8u)) * span);
}

inline JxVector4 keyIdentity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

JxVector4 normaliseKeyQuat(JxVector4 q) {
    const float lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(lengthSq >= kKeyEpsilon)) return keyIdentity();
    const float inv = 1.0f / std::sqrt(lengthSq);
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

// --- decoded values ----------------------------------------------------------------------

JxVector4 decodeType3(const uint8_t* k, const MotionTrackRange*) {
    return {keyF32(k), keyF32(k + 4), keyF32(k + 8), 0.0f};
}
JxVector4 decodeType4(const uint8_t* k, const MotionTrackRange* r) {
    return {signedCode(keyU16(k), kSpan16, r, 0), signedCode(keyU16(k + 2), kSpan16, r, 1),
            signedCode(keyU16(k + 4), kSpan16, r, 2), 0.0f};
}
JxVector4 decodeType5(const uint8_t* k, const MotionTrackRange* r) {
    return {signedCode(k[0], kSpan8, r, 0), signedCode(k[1], kSpan8, r, 1), signedCode(k[2], kSpan8, r, 2), 0.0f};
}
JxVector4 decodeType6(const uint8_t* k, const MotionTrackRange*) {
    const uint64_t v = keyU64(k);
    // A 14-bit two's-complement field as the 16-bit number s x 4, times 2^-14.
    const auto field = [v](int shift) {
        return float(int16_t(uint16_t(((v >> shift) & 0x3FFFu) << 2))) * (1.0f / 16384.0f);
    };
    return {field(42), field(28), field(14), field(0)};
}
JxVector4 decodeType7(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t u = keyU32(k);
    return {unsignedCode((u >> 21) & 0x7F, kSpan7, r, 0), unsignedCode((u >> 14) & 0x7F, kSpan7, r, 1),
            unsignedCode((u >> 7) & 0x7F, kSpan7, r, 2), unsignedCode(u & 0x7F, kSpan7, r, 3)};
}
JxVector4 decodeType8(const uint8_t* k, const MotionTrackRange*) {
    return {keyF32(k), keyF32(k + 4), keyF32(k + 8), 0.0f};
}
JxVector4 decodeType9(const uint8_t* k, const MotionTrackRange*) {
    return {keyF32(k), keyF32(k + 4), keyF32(k + 8), keyF32(k + 12)};
}
// Rotation about one axis: component `axis` and w vary, the other two are the range offsets.
template <int axis>
JxVector4 decodeAxisKey(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t u = keyU32(k);
    float c[4] = {r->mOffset[0], r->mOffset[1], r->mOffset[2], 0.0f};
    c[axis] = unsignedCode(u & 0x3FFF, kSpan14, r, axis);
    c[3] = unsignedCode((u >> 14) & 0x3FFF, kSpan14, r, 3);
    return {c[0], c[1], c[2], c[3]};
}
JxVector4 decodeType14(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t w0 = keyU16(k), w1 = keyU16(k + 2), w2 = keyU16(k + 4);
    const uint32_t x = w0 & 0x7FF;
    const uint32_t y = (w0 >> 11) * 64 + (w1 & 0x3F);
    const uint32_t z = (w1 >> 6) * 2 + (w2 & 0x1);
    const uint32_t w = (w2 >> 1) & 0x7FF;
    return {signedCode(x, kSpan11, r, 0), signedCode(y, kSpan11, r, 1), signedCode(z, kSpan11, r, 2),
            signedCode(w, kSpan11, r, 3)};
}
JxVector4 decodeType15(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t x = uint32_t(k[0]) * 2 + (k[1] & 0x1);
    const uint32_t y = uint32_t(k[1] >> 1) * 4 + (k[2] & 0x3);
    const uint32_t z = uint32_t(k[2] >> 2) * 8 + (k[3] & 0x7);
    const uint32_t w = uint32_t(k[3] >> 3) * 16 + (k[4] & 0xF);
    return {signedCode(x, kSpan9, r, 0), signedCode(y, kSpan9, r, 1), signedCode(z, kSpan9, r, 2),
            signedCode(w, kSpan9, r, 3)};
}

// --- durations ---------------------------------------------------------------------------

float durationNone(const uint8_t*) { return 0.0f; }
float durationOne(const uint8_t*) { return 1.0f; }
float durationType3(const uint8_t* k) { return float(keyU32(k + 12)); }
float durationType4(const uint8_t* k) { return float(keyU16(k + 6)); }
float durationType5(const uint8_t* k) { return float(k[3]); }
float durationType6(const uint8_t* k) { return float(k[7]); }
float durationTop4(const uint8_t* k) { return float(keyU32(k) >> 28); }
float durationType14(const uint8_t* k) { return float(keyU16(k + 4) >> 12); }
float durationType15(const uint8_t* k) { return float(k[4] >> 4); }
float durationScalar3(const uint8_t* k) { return float(keyU32(k + 4)); }
float durationScalar4(const uint8_t* k) { return float(keyU16(k + 2)); }
float durationScalar5(const uint8_t* k) { return float(k[1]); }

// --- interpolation -----------------------------------------------------------------------

JxVector4 interpolateIdentity(float, const uint8_t*, const MotionTrackRange*) { return keyIdentity(); }

template <JxVector4 (*decode)(const uint8_t*, const MotionTrackRange*), uint32_t size>
JxVector4 interpolateLerp(float t, const uint8_t* key, const MotionTrackRange* range) {
    const JxVector4 a = decode(key, range);
    if (t == 0.0f) return a;
    const JxVector4 b = decode(key + size, range);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

template <JxVector4 (*decode)(const uint8_t*, const MotionTrackRange*), uint32_t size, bool normaliseKey>
JxVector4 interpolateNlerp(float t, const uint8_t* key, const MotionTrackRange* range) {
    const JxVector4 a = decode(key, range);
    if (t == 0.0f) return normaliseKey ? normaliseKeyQuat(a) : a;
    JxVector4 b = decode(key + size, range);
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    return normaliseKeyQuat({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                             a.w + (b.w - a.w) * t});
}

float scalarZero(float, const uint8_t*, float, float) { return 0.0f; }
float scalarBase(float, const uint8_t*, float base, float) { return base; }
inline float scalarDecode3(const uint8_t* k, float, float) { return keyF32(k); }
inline float scalarDecode4(const uint8_t* k, float base, float range) {
    return base + range * (float(int32_t(keyU16(k)) - 8) * kSpan16);
}
inline float scalarDecode5(const uint8_t* k, float base, float range) {
    return base + range * (float(int32_t(k[0]) - 8) * kSpan8);
}
template <float (*decode)(const uint8_t*, float, float), uint32_t size>
float interpolateScalarLinear(float t, const uint8_t* key, float base, float range) {
    const float a = decode(key, base, range);
    if (t == 0.0f) return a;
    const float b = decode(key + size, base, range);
    return (1.0f - t) * a + t * b;
}

}  // namespace

const MotionKeyType motionKeyTypes[kMotionKeyTypeCount + kScalarKeyTypeCount] = {
    {0, &durationNone, &interpolateIdentity, nullptr},
    {0, &durationNone, &interpolateIdentity, nullptr},  // constant: the samplers answer first
    {0, &durationNone, &interpolateIdentity, nullptr},
    {16, &durationType3, &interpolateLerp<&decodeType3, 16>, nullptr},
    {8, &durationType4, &interpolateLerp<&decodeType4, 8>, nullptr},
    {4, &durationType5, &interpolateLerp<&decodeType5, 4>, nullptr},
    {8, &durationType6, &interpolateNlerp<&decodeType6, 8, true>, nullptr},
    {4, &durationTop4, &interpolateNlerp<&decodeType7, 4, true>, nullptr},
    {12, &durationOne, &interpolateLerp<&decodeType8, 12>, nullptr},
    {16, &durationOne, &interpolateNlerp<&decodeType9, 16, false>, nullptr},
    {0, &durationNone, &interpolateIdentity, nullptr},
    {4, &durationTop4, &interpolateNlerp<&decodeAxisKey<0>, 4, true>, nullptr},
    {4, &durationTop4, &interpolateNlerp<&decodeAxisKey<1>, 4, true>, nullptr},
    {4, &durationTop4, &interpolateNlerp<&decodeAxisKey<2>, 4, true>, nullptr},
    {6, &durationType14, &interpolateNlerp<&decodeType14, 6, true>, nullptr},
    {5, &durationType15, &interpolateNlerp<&decodeType15, 5, true>, nullptr},
    // Scalar key types 0-5.
    {0, &durationNone, nullptr, &scalarZero},
    {4, &durationOne, nullptr, &scalarZero},
    {0, &durationNone, nullptr, &scalarBase},
    {8, &durationScalar3, nullptr, &interpolateScalarLinear<&scalarDecode3, 8>},
    {4, &durationScalar4, nullptr, &interpolateScalarLinear<&scalarDecode4, 4>},
    {2, &durationScalar5, nullptr, &interpolateScalarLinear<&scalarDecode5, 2>},
};

bool motionKeyTypeHasKeys(uint32_t type) {
    return type < kMotionKeyTypeCount && motionKeyTypes[type].mSize != 0;
}

bool motionKeyTypeHasRange(uint32_t type) {
    return type == 4 || type == 5 || type == 7 || (type >= 11 && type <= 15);
}

JxVector4 decodeMotionKey(uint32_t type, const uint8_t* key, const MotionTrackRange* range) {
    switch (type) {
        case 3: return decodeType3(key, range);
        case 4: return decodeType4(key, range);
        case 5: return decodeType5(key, range);
        case 6: return decodeType6(key, range);
        case 7: return decodeType7(key, range);
        case 8: return decodeType8(key, range);
        case 9: return decodeType9(key, range);
        case 11: return decodeAxisKey<0>(key, range);
        case 12: return decodeAxisKey<1>(key, range);
        case 13: return decodeAxisKey<2>(key, range);
        case 14: return decodeType14(key, range);
        case 15: return decodeType15(key, range);
        default: return keyIdentity();
    }
}

void initMotionTrackCursor(MotionTrackCursor* cursor, const MotionTrack* track, const void* base) {
    const auto* b = static_cast<const uint8_t*>(base);
    cursor->mpTrack = track;
    cursor->mKeyTime = 0.0f;
    cursor->mpFirstKey = track->mKeyOffset != 0 ? b + track->mKeyOffset : nullptr;
    cursor->mpKey = cursor->mpFirstKey;
    cursor->mWeight = track->mWeight;
    cursor->mpRange = track->mRangeOffset != 0 ? reinterpret_cast<const MotionTrackRange*>(b + track->mRangeOffset)
                                               : nullptr;
}

namespace {

// The walk shared by both samplers: moves the cursor's key and key time to the key that holds
// `frame` and gives the fraction into it.
template <typename Cursor>
inline const uint8_t* walkKeys(Cursor* c, const MotionKeyType& e, float x, float* t) {
    if (c->mKeyTime > x && c->mKeyTime - x > x) {
        c->mpKey = c->mpFirstKey;
        c->mKeyTime = 0.0f;
    }
    if (x >= c->mKeyTime) {
        for (;;) {
            const float d = e.getDuration(c->mpKey);
            if (d == 0.0f) {
                *t = 0.0f;
                return c->mpKey;
            }
            if (c->mKeyTime + d > x) {
                *t = (x - c->mKeyTime) / d;
                return c->mpKey;
            }
            c->mKeyTime += d;
            c->mpKey += e.mSize;
        }
    }
    for (;;) {
        if (c->mpKey == c->mpFirstKey) {
            *t = 0.0f;
            return c->mpKey;
        }
        c->mpKey -= e.mSize;
        const float d = e.getDuration(c->mpKey);
        c->mKeyTime -= d;
        if (x >= c->mKeyTime) {
            *t = (x - c->mKeyTime) / d;
            return c->mpKey;
        }
    }
}

}  // namespace

JxVector4 sampleMotionTrack(MotionTrackCursor* cursor, float frame) {
    const MotionTrack* track = cursor->mpTrack;
    if (!track) return keyIdentity();
    const uint32_t type = track->mKeyType;
    if (type == 1 || type == 2)
        return {track->mConstant[0], track->mConstant[1], track->mConstant[2], track->mConstant[3]};
    const MotionKeyType& e = motionKeyTypes[type & 15];
    float t = 0.0f;
    const uint8_t* key = walkKeys(cursor, e, frame, &t);
    return e.interpolate(t, key, cursor->mpRange);
}

void initScalarTrackCursor(ScalarTrackCursor* cursor, const ScalarTrack* track, const void* base) {
    cursor->mpTrack = track;
    cursor->mKeyTime = 0.0f;
    cursor->mpFirstKey = track->mKeyOffset != 0 ? static_cast<const uint8_t*>(base) + track->mKeyOffset : nullptr;
    cursor->mpKey = cursor->mpFirstKey;
}

float sampleScalarTrack(ScalarTrackCursor* cursor, float frame) {
    const ScalarTrack* track = cursor->mpTrack;
    if (!track) return 0.0f;
    const uint32_t type = track->mKeyType;
    if (type == 2) return track->mBase;
    const MotionKeyType& e = motionKeyTypes[kMotionKeyTypeCount + (type < kScalarKeyTypeCount ? type : 0)];
    float t = 0.0f;
    const uint8_t* key = walkKeys(cursor, e, frame, &t);
    return e.interpolateScalar(t, key, track->mBase, track->mRange);
}

const char* checkMotionTrack(const MotionTrack& track, const uint8_t* base, size_t size, uint32_t frameCount,
                             bool walk) {
    const uint32_t type = track.mKeyType;
    if (type >= kMotionKeyTypeCount) return "a key type above 15";
    if (track.mKeyOffset > size) return "the first key lies past the file";
    if (motionKeyTypeHasRange(type)) {
        if (track.mRangeOffset == 0) return "a packed track without its range block";
        if ((track.mRangeOffset & 3) != 0 || track.mRangeOffset > size || size - track.mRangeOffset < sizeof(MotionTrackRange))
            return "the range block lies past the file or off a word boundary";
    }
    if (!motionKeyTypeHasKeys(type)) return nullptr;
    if (track.mKeyOffset == 0) return "a keyed track without keys";
    const MotionKeyType& e = motionKeyTypes[type];
    const size_t room = size - track.mKeyOffset;
    if (motionKeyTypeIsPerFrame(type)) {
        const uint64_t keys = frameCount > 0 ? frameCount : 1;
        if (keys * e.mSize > room) return "fewer keys than the motion has frames";
        return nullptr;
    }
    if (!walk) return nullptr;
    for (size_t at = track.mKeyOffset;; at += e.mSize) {
        if (size - at < e.mSize) return "the key walk leaves the file before its last key";
        if (e.getDuration(base + at) == 0.0f) return nullptr;
    }
}
