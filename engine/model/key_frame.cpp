/*
 * Turns packed animation tracks into values at a given frame: vectors or quaternions for motion
 * tracks, single floats for scalar tracks. A cursor is set up once over a track and the data block
 * holding its keys, then sampled frame by frame; sampling selects the code for the track's key
 * type, walks the cursor to the key covering the frame and blends it with the next key. The walk
 * leaves its place in the cursor, so steady playback takes few steps. Where keys carry their own
 * duration, zero marks the last one. Sampling tests no bounds, so data that has not passed the
 * check functions can send it outside the block.
 */
#include "engine/model/key_frame.h"

#include <cmath>
#include <cstring>

namespace {

// Compared with a squared length, so a quaternion counts as degenerate when its length is below
// about 0.00035.
constexpr float kKeyEpsilon = 1.1920929e-7f;

// Decoding runs for every joint of every playing motion each frame: its small steps are kept in
// the sampler's body (a quaternion passed by value between calls costs a stalled reload).
#if defined(__GNUC__)
#define KEY_FRAME_INLINE inline __attribute__((always_inline))
#else
#define KEY_FRAME_INLINE inline
#endif

// The single-precision reciprocals of the code spans.
constexpr float kSpan16 = float(1.0 / 65520.0);
// An n-bit code has a span of 2^n - 16 steps, counted from code 8. With 8 bits, code 8 gives 0 and
// code 248 gives 240/240 = 1; as signed steps the end codes reach slightly outside, 0 to -8/240
// and 255 to 247/240.
constexpr float kSpan8 = float(1.0 / 240.0);
constexpr float kSpan7 = float(1.0 / 112.0);
constexpr float kSpan14 = float(1.0 / 16368.0);
constexpr float kSpan11 = float(1.0 / 2032.0);
constexpr float kSpan9 = float(1.0 / 496.0);

// These readers copy bytes because keys of 5 or 6 bytes put their fields at odd or unaligned
// addresses. The value comes out in the machine's byte order, and the bit layouts below count on
// little-endian.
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
    // With offset 1, scale 2 and the 8-bit code 128, the step count is 120, 120/240 is 0.5 and the
    // result is 2. Code 8 gives the offset itself.
    return r->mOffset[c] + r->mScale[c] * (float(int32_t(q) - 8) * span);
}
// ... or unsigned (7- and 14-bit codes).
inline float unsignedCode(uint32_t q, float span, const MotionTrackRange* r, int c) {
    // The subtraction wraps for a code below 8: code 3 becomes 4294967291, which rounds to 2^32 as
    // a float. keyLanesDecode<true> reproduces exactly this, so the two have to change together.
    return r->mOffset[c] + r->mScale[c] * (float(uint32_t(q - 8u)) * span);
}

inline JxVector4 keyIdentity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }


// Four lanes of a quaternion, worked on together; each lane sees the same operations in the same
// order as one component would.
typedef float KeyLanes __attribute__((vector_size(16)));
typedef int32_t KeyCodes __attribute__((vector_size(16)));

// The copy lets p have any alignment, which the range block needs: it is only checked to lie on a
// 4-byte boundary.
KEY_FRAME_INLINE KeyLanes keyLanesLoad(const float* p) {
    KeyLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Relies on JxVector4 being 16 bytes with x, y, z, w in lane order.
KEY_FRAME_INLINE JxVector4 keyLanesStore(KeyLanes v) {
    JxVector4 out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
// offset + scale x (code - 8) x span for four codes; `unsignedSteps` makes a code below 8 count
// as the unsigned 32-bit difference (which rounds to 2^32 in single precision).
template <bool unsignedSteps>
KEY_FRAME_INLINE KeyLanes keyLanesDecode(KeyCodes q, float span, const MotionTrackRange* r) {
    // The lanes are signed, so code 3 gives -5 here; that is already the final step count for the
    // signed codes.
    KeyLanes steps = __builtin_convertvector(q - 8, KeyLanes);
    if (unsignedSteps) {
        const KeyLanes wrap = {4294967296.0f, 4294967296.0f, 4294967296.0f, 4294967296.0f};
        KeyCodes bits;
        std::memcpy(&bits, &wrap, sizeof bits);
        // The comparison yields all ones in lanes where it holds and zero elsewhere, so the mask
        // keeps 2^32 only for codes below 8. Adding it to -5 rounds to 2^32, the same value
        // unsignedCode gets.
        bits &= (q < 8);
        KeyLanes add;
        std::memcpy(&add, &bits, sizeof add);
        steps += add;
    }
    // Reads all four offsets and scales, so r must not be null here.
    return keyLanesLoad(r->mOffset) + keyLanesLoad(r->mScale) * (steps * span);
}
KEY_FRAME_INLINE float keyLanesDot(KeyLanes a, KeyLanes b) {
    const KeyLanes p = a * b;
    return p[0] + p[1] + p[2] + p[3];
}
KEY_FRAME_INLINE KeyLanes keyLanesNormalise(KeyLanes q) {
    const float lengthSq = keyLanesDot(q, q);
    // Written as a negated >= so that a NaN length also ends in the identity rather than spreading
    // through the result.
    if (!(lengthSq >= kKeyEpsilon)) return KeyLanes{0.0f, 0.0f, 0.0f, 1.0f};
    return q * (1.0f / std::sqrt(lengthSq));
}

// --- decoded values ----------------------------------------------------------------------

KEY_FRAME_INLINE JxVector4 decodeType3(const uint8_t* k, const MotionTrackRange*) {
    // Bytes 12 to 15 are the duration, read by durationType3; w is set to 0 because this is a
    // vector and not a rotation.
    return {keyF32(k), keyF32(k + 4), keyF32(k + 8), 0.0f};
}
KEY_FRAME_INLINE JxVector4 decodeType4(const uint8_t* k, const MotionTrackRange* r) {
    return {signedCode(keyU16(k), kSpan16, r, 0), signedCode(keyU16(k + 2), kSpan16, r, 1),
            signedCode(keyU16(k + 4), kSpan16, r, 2), 0.0f};
}
KEY_FRAME_INLINE JxVector4 decodeType5(const uint8_t* k, const MotionTrackRange* r) {
    return {signedCode(k[0], kSpan8, r, 0), signedCode(k[1], kSpan8, r, 1), signedCode(k[2], kSpan8, r, 2), 0.0f};
}
KEY_FRAME_INLINE KeyLanes decodeType6(const uint8_t* k, const MotionTrackRange*) {
    // Bits 0 to 55 hold the four components with w lowest; the top byte is the duration, which
    // durationType6 reads as k[7].
    const uint64_t v = keyU64(k);
    // A 14-bit two's-complement field as the 16-bit number s x 4, times 2^-14.
    const auto field = [v](int shift) { return int32_t(int16_t(uint16_t(((v >> shift) & 0x3FFFu) << 2))); };
    // Shifting left by 2 moves the field's sign bit to bit 15, so the int16_t cast extends it.
    // Field 0x1000 becomes 16384 and decodes to 1.0, field 0x3000 becomes -16384 and decodes to
    // -1.0; the full range is -2 up to just below 2.
    const KeyCodes s = {field(42), field(28), field(14), field(0)};
    return __builtin_convertvector(s, KeyLanes) * (1.0f / 16384.0f);
}
KEY_FRAME_INLINE KeyLanes decodeType7(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t u = keyU32(k);
    // Four 7-bit codes fill bits 0 to 27, x highest and w lowest, leaving the top four bits for
    // durationTop4.
    const KeyCodes q = {int32_t((u >> 21) & 0x7F), int32_t((u >> 14) & 0x7F), int32_t((u >> 7) & 0x7F), int32_t(u & 0x7F)};
    return keyLanesDecode<true>(q, kSpan7, r);
}
KEY_FRAME_INLINE JxVector4 decodeType8(const uint8_t* k, const MotionTrackRange*) {
    return {keyF32(k), keyF32(k + 4), keyF32(k + 8), 0.0f};
}
KEY_FRAME_INLINE KeyLanes decodeType9(const uint8_t* k, const MotionTrackRange*) {
    KeyLanes v;
    std::memcpy(&v, k, sizeof v);
    return v;
}
// Rotation about one axis: component `axis` and w vary, the other two are the range offsets.
template <int axis>
KEY_FRAME_INLINE KeyLanes decodeAxisKey(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t u = keyU32(k);
    // The two fixed components take their offsets unscaled. Lane 3 is only a placeholder until w
    // is decoded below.
    KeyLanes c = {r->mOffset[0], r->mOffset[1], r->mOffset[2], 0.0f};
    // The varying component sits in bits 0 to 13 and w in bits 14 to 27. Each uses its own entry
    // of the range, so w is scaled by entry 3 whatever the axis.
    c[axis] = unsignedCode(u & 0x3FFF, kSpan14, r, axis);
    c[3] = unsignedCode((u >> 14) & 0x3FFF, kSpan14, r, 3);
    return c;
}
KEY_FRAME_INLINE KeyLanes decodeType14(const uint8_t* k, const MotionTrackRange* r) {
    const uint32_t w0 = keyU16(k), w1 = keyU16(k + 2), w2 = keyU16(k + 4);
    // Four 11-bit codes run across three 16-bit words, and a split code has its high part in the
    // earlier word. With w0 = 0xF800 and w1 = 0x0001 the second code is 31 * 64 + 1 = 1985. The
    // last mask drops the four duration bits at the top of w2.
    const KeyCodes q = {int32_t(w0 & 0x7FF), int32_t((w0 >> 11) * 64 + (w1 & 0x3F)), int32_t((w1 >> 6) * 2 + (w2 & 0x1)),
                        int32_t((w2 >> 1) & 0x7FF)};
    return keyLanesDecode<false>(q, kSpan11, r);
}
KEY_FRAME_INLINE KeyLanes decodeType15(const uint8_t* k, const MotionTrackRange* r) {
    // Four 9-bit codes run across five bytes, each taking one more low bit from the following byte
    // than the code before it. With k[1] = 0x07 and k[2] = 0x02 the second code is 3 * 4 + 2 = 14.
    // The high half of k[4] is the duration.
    const KeyCodes q = {int32_t(uint32_t(k[0]) * 2 + (k[1] & 0x1)), int32_t(uint32_t(k[1] >> 1) * 4 + (k[2] & 0x3)),
                        int32_t(uint32_t(k[2] >> 2) * 8 + (k[3] & 0x7)), int32_t(uint32_t(k[3] >> 3) * 16 + (k[4] & 0xF))};
    return keyLanesDecode<false>(q, kSpan9, r);
}

// --- durations ---------------------------------------------------------------------------

KEY_FRAME_INLINE float durationNone(const uint8_t*) { return 0.0f; }
// For keys that store no duration, one per frame. It never gives zero, so a walk over such keys
// meets no end mark.
KEY_FRAME_INLINE float durationOne(const uint8_t*) { return 1.0f; }
KEY_FRAME_INLINE float durationType3(const uint8_t* k) { return float(keyU32(k + 12)); }
KEY_FRAME_INLINE float durationType4(const uint8_t* k) { return float(keyU16(k + 6)); }
KEY_FRAME_INLINE float durationType5(const uint8_t* k) { return float(k[3]); }
KEY_FRAME_INLINE float durationType6(const uint8_t* k) { return float(k[7]); }
// Four bits allow at most 15 frames between two keys; a longer gap needs further keys in between.
KEY_FRAME_INLINE float durationTop4(const uint8_t* k) { return float(keyU32(k) >> 28); }
KEY_FRAME_INLINE float durationType14(const uint8_t* k) { return float(keyU16(k + 4) >> 12); }
KEY_FRAME_INLINE float durationType15(const uint8_t* k) { return float(k[4] >> 4); }
float durationScalar3(const uint8_t* k) { return float(keyU32(k + 4)); }
float durationScalar4(const uint8_t* k) { return float(keyU16(k + 2)); }
float durationScalar5(const uint8_t* k) { return float(k[1]); }

// --- interpolation -----------------------------------------------------------------------

JxVector4 interpolateIdentity(float, const uint8_t*, const MotionTrackRange*) { return keyIdentity(); }

// The t == 0 return is more than a shortcut: the walk reports 0 on the last key, which has no
// successor, and decoding key + size there would read past the track's keys. For other t the next
// key must exist.
template <JxVector4 (*decode)(const uint8_t*, const MotionTrackRange*), uint32_t size>
KEY_FRAME_INLINE JxVector4 interpolateLerp(float t, const uint8_t* key, const MotionTrackRange* range) {
    const JxVector4 a = decode(key, range);
    if (t == 0.0f) return a;
    const JxVector4 b = decode(key + size, range);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// As in interpolateLerp, t == 0 must return before the next key is touched. Packed keys are
// normalised on that path because quantising leaves them slightly off unit length; with
// normaliseKey false the stored value is returned as it is. A blended result is normalised in both
// cases.
template <KeyLanes (*decode)(const uint8_t*, const MotionTrackRange*), uint32_t size, bool normaliseKey>
KEY_FRAME_INLINE JxVector4 interpolateNlerp(float t, const uint8_t* key, const MotionTrackRange* range) {
    const KeyLanes a = decode(key, range);
    if (t == 0.0f) return keyLanesStore(normaliseKey ? keyLanesNormalise(a) : a);
    KeyLanes b = decode(key + size, range);
    // q and -q are the same rotation, so b is flipped when it lies in the opposite half; otherwise
    // the blend would take the long way round and could pass close to zero length.
    if (keyLanesDot(a, b) < 0.0f) b = -b;
    return keyLanesStore(keyLanesNormalise(a + (b - a) * t));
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
// Follows the same rule as the vector blends: at t == 0 the next key is not read, since the last
// key has none.
template <float (*decode)(const uint8_t*, float, float), uint32_t size>
float interpolateScalarLinear(float t, const uint8_t* key, float base, float range) {
    const float a = decode(key, base, range);
    if (t == 0.0f) return a;
    const float b = decode(key + size, base, range);
    return (1.0f - t) * a + t * b;
}

}  // namespace

// Indexed by key type, with scalar type n at kMotionKeyTypeCount + n. The samplers do not go
// through this table but name the same readers and sizes as template arguments, while the check
// functions take their stride and duration from here. A change to an entry must therefore be made
// in both places, or a track would be checked under one layout and sampled under another.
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

// The bound comes first because the scalar entries follow the motion ones in the table, and type
// 16 would otherwise read one of those.
bool motionKeyTypeHasKeys(uint32_t type) {
    return type < kMotionKeyTypeCount && motionKeyTypes[type].mSize != 0;
}

// Lists the types whose decoders dereference the range. Type 6 is packed too but has a fixed
// scale, so it needs none.
bool motionKeyTypeHasRange(uint32_t type) {
    return type == 4 || type == 5 || type == 7 || (type >= 11 && type <= 15);
}

// Gives the stored value of a single key, without the normalising that sampling applies to packed
// quaternions. Constant types 1 and 2 give the identity here, as their value lies in the track and
// not in a key.
JxVector4 decodeMotionKey(uint32_t type, const uint8_t* key, const MotionTrackRange* range) {
    switch (type) {
        case 3: return decodeType3(key, range);
        case 4: return decodeType4(key, range);
        case 5: return decodeType5(key, range);
        case 6: return keyLanesStore(decodeType6(key, range));
        case 7: return keyLanesStore(decodeType7(key, range));
        case 8: return decodeType8(key, range);
        case 9: return keyLanesStore(decodeType9(key, range));
        case 11: return keyLanesStore(decodeAxisKey<0>(key, range));
        case 12: return keyLanesStore(decodeAxisKey<1>(key, range));
        case 13: return keyLanesStore(decodeAxisKey<2>(key, range));
        case 14: return keyLanesStore(decodeType14(key, range));
        case 15: return keyLanesStore(decodeType15(key, range));
        default: return keyIdentity();
    }
}

// An offset of 0 means the block is absent and leaves a null pointer. The cursor keeps pointers to
// the track and into the data at base, so both must outlive it. For a keyed type the key offset
// must be non-zero, because the walk reads through mpKey without a test.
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
// `frame` and gives the fraction into it. Instantiated per key type, so the duration reader and
// the key size are known here.
template <float (*duration)(const uint8_t*), uint32_t size, typename Cursor>
KEY_FRAME_INLINE const uint8_t* walkKeys(Cursor* c, float x, float* t) {
    // When the frame is nearer to the start than to the current key time, walking forward from the
    // first key covers less time than stepping back. At key time 30, frame 10 restarts (20 > 10)
    // while frame 20 steps back (10 is not above 20). A negative frame restarts as well and ends
    // on the first key with t = 0.
    if (c->mKeyTime > x && c->mKeyTime - x > x) {
        c->mpKey = c->mpFirstKey;
        c->mKeyTime = 0.0f;
    }
    if (x >= c->mKeyTime) {
        for (;;) {
            const float d = duration(c->mpKey);
            // A zero duration ends the track, so every later frame holds this key's value. Testing
            // it first also keeps the division below from dividing by zero.
            if (d == 0.0f) {
                *t = 0.0f;
                return c->mpKey;
            }
            // The strict comparison gives a frame on a boundary to the later key, which keeps t
            // below 1. With durations 10, 10, 0, frame 13 passes the first key and gives (13 - 10)
            // / 10 = 0.3 in the second; frame 10 gives the second key with t = 0.
            if (c->mKeyTime + d > x) {
                *t = (x - c->mKeyTime) / d;
                return c->mpKey;
            }
            c->mKeyTime += d;
            c->mpKey += size;
        }
    }
    for (;;) {
        // Stops at the first key so that the step below cannot leave the front of the key data.
        if (c->mpKey == c->mpFirstKey) {
            *t = 0.0f;
            return c->mpKey;
        }
        c->mpKey -= size;
        // The key stepped back onto was passed on the way forward, so its duration is not zero and
        // the division is defined. Durations are whole numbers, so adding and subtracting them is
        // exact up to 2^24 and the key time does not drift as playback moves back and forth.
        const float d = duration(c->mpKey);
        c->mKeyTime -= d;
        if (x >= c->mKeyTime) {
            *t = (x - c->mKeyTime) / d;
            return c->mpKey;
        }
    }
}

// The duration reader, size and interpolator must describe the same key layout, since the walk
// advances by size and the interpolator finds the next key by its own copy of it.
template <float (*duration)(const uint8_t*), uint32_t size,
          JxVector4 (*interpolate)(float, const uint8_t*, const MotionTrackRange*)>
KEY_FRAME_INLINE JxVector4 sampleTyped(MotionTrackCursor* c, float x) {
    float t = 0.0f;
    const uint8_t* key = walkKeys<duration, size>(c, x, &t);
    return interpolate(t, key, c->mpRange);
}

template <float (*duration)(const uint8_t*), uint32_t size, float (*interpolate)(float, const uint8_t*, float, float)>
inline float sampleScalarTyped(ScalarTrackCursor* c, float x) {
    float t = 0.0f;
    const uint8_t* key = walkKeys<duration, size>(c, x, &t);
    return interpolate(t, key, c->mpTrack->mBase, c->mpTrack->mRange);
}

}  // namespace

// Writes to the cursor, so two players of one track need a cursor each. Frames may come in any
// order; a jump only costs a longer walk.
JxVector4 sampleMotionTrack(MotionTrackCursor* cursor, float frame) {
    const MotionTrack* track = cursor->mpTrack;
    if (!track) return keyIdentity();
    // Constant types are answered before the cursor's keys are looked at, since such a track may
    // have none.
    switch (track->mKeyType) {
        case 1:
        case 2: return {track->mConstant[0], track->mConstant[1], track->mConstant[2], track->mConstant[3]};
        case 3: return sampleTyped<&durationType3, 16, &interpolateLerp<&decodeType3, 16>>(cursor, frame);
        case 4: return sampleTyped<&durationType4, 8, &interpolateLerp<&decodeType4, 8>>(cursor, frame);
        case 5: return sampleTyped<&durationType5, 4, &interpolateLerp<&decodeType5, 4>>(cursor, frame);
        case 6: return sampleTyped<&durationType6, 8, &interpolateNlerp<&decodeType6, 8, true>>(cursor, frame);
        case 7: return sampleTyped<&durationTop4, 4, &interpolateNlerp<&decodeType7, 4, true>>(cursor, frame);
        case 8: return sampleTyped<&durationOne, 12, &interpolateLerp<&decodeType8, 12>>(cursor, frame);
        case 9: return sampleTyped<&durationOne, 16, &interpolateNlerp<&decodeType9, 16, false>>(cursor, frame);
        case 11: return sampleTyped<&durationTop4, 4, &interpolateNlerp<&decodeAxisKey<0>, 4, true>>(cursor, frame);
        case 12: return sampleTyped<&durationTop4, 4, &interpolateNlerp<&decodeAxisKey<1>, 4, true>>(cursor, frame);
        case 13: return sampleTyped<&durationTop4, 4, &interpolateNlerp<&decodeAxisKey<2>, 4, true>>(cursor, frame);
        case 14: return sampleTyped<&durationType14, 6, &interpolateNlerp<&decodeType14, 6, true>>(cursor, frame);
        case 15: return sampleTyped<&durationType15, 5, &interpolateNlerp<&decodeType15, 5, true>>(cursor, frame);
        default: return keyIdentity();  // 0, 10 and types without an encoding
    }
}

// Works as initMotionTrackCursor does, but there is no range block: base and range are read from
// the track itself at each sample.
void initScalarTrackCursor(ScalarTrackCursor* cursor, const ScalarTrack* track, const void* base) {
    cursor->mpTrack = track;
    cursor->mKeyTime = 0.0f;
    cursor->mpFirstKey = track->mKeyOffset != 0 ? static_cast<const uint8_t*>(base) + track->mKeyOffset : nullptr;
    cursor->mpKey = cursor->mpFirstKey;
}

// Type 2 returns the base without reading keys, and a cursor without a track gives 0.
float sampleScalarTrack(ScalarTrackCursor* cursor, float frame) {
    const ScalarTrack* track = cursor->mpTrack;
    if (!track) return 0.0f;
    switch (track->mKeyType) {
        case 2: return track->mBase;
        case 3: return sampleScalarTyped<&durationScalar3, 8, &interpolateScalarLinear<&scalarDecode3, 8>>(cursor, frame);
        case 4: return sampleScalarTyped<&durationScalar4, 4, &interpolateScalarLinear<&scalarDecode4, 4>>(cursor, frame);
        case 5: return sampleScalarTyped<&durationScalar5, 2, &interpolateScalarLinear<&scalarDecode5, 2>>(cursor, frame);
        default: return 0.0f;  // 0 and 1 (its keys are never read) and types without an encoding
    }
}

// Returns null for a track that passes, or a message naming the first rule it breaks. With walk
// false the keys of a track with stored durations are not followed to their end, so only the
// offsets and the range block have been tested.
const char* checkMotionTrack(const MotionTrack& track, const uint8_t* base, size_t size, uint32_t frameCount,
                             bool walk) {
    const uint32_t type = track.mKeyType;
    if (type >= kMotionKeyTypeCount) return "a key type above 15";
    // Has to precede the subtractions from size further down, which would wrap round for an offset
    // beyond it.
    if (track.mKeyOffset > size) return "the first key lies past the file";
    if (motionKeyTypeHasRange(type)) {
        if (track.mRangeOffset == 0) return "a packed track without its range block";
        // The offset is compared with size before the subtraction for the same reason. The word
        // boundary matters because the cursor reads the block in place as floats.
        if ((track.mRangeOffset & 3) != 0 || track.mRangeOffset > size || size - track.mRangeOffset < sizeof(MotionTrackRange))
            return "the range block lies past the file or off a word boundary";
    }
    if (!motionKeyTypeHasKeys(type)) return nullptr;
    if (track.mKeyOffset == 0) return "a keyed track without keys";
    const MotionKeyType& e = motionKeyTypes[type];
    const size_t room = size - track.mKeyOffset;
    if (motionKeyTypeIsPerFrame(type)) {
        // A motion of zero frames still has to hold one key. The 64-bit count keeps the product
        // from wrapping: 300 million keys of 16 bytes come to 4.8 billion, more than 32 bits hold.
        const uint64_t keys = frameCount > 0 ? frameCount : 1;
        if (keys * e.mSize > room) return "fewer keys than the motion has frames";
        return nullptr;
    }
    if (!walk) return nullptr;
    for (size_t at = track.mKeyOffset;; at += e.mSize) {
        // A key must fit whole before its duration is read. As this holds at each step, at never
        // passes size and the subtraction cannot wrap. The size is non-zero for keyed types, so
        // the loop ends at a zero duration or at the end of the data.
        if (size - at < e.mSize) return "the key walk leaves the file before its last key";
        if (e.getDuration(base + at) == 0.0f) return nullptr;
    }
}

// A scalar track is stored in a motion track record with its key type shifted up by
// kScalarRecordKeyType; the first two constants carry the base and range. The record must be a
// scalar one, since a smaller key type would wrap in the subtraction.
ScalarTrack scalarTrackOf(const MotionTrack& record) {
    ScalarTrack track{};
    track.mKeyType = uint8_t(record.mKeyType - kScalarRecordKeyType);
    track.mBase = record.mConstant[0];
    track.mRange = record.mConstant[1];
    track.mKeyOffset = record.mKeyOffset;
    return track;
}

const char* checkScalarTrackRecord(const MotionTrack& record, const uint8_t* base, size_t size) {
    if (!motionTrackIsScalar(record.mKeyType)) return "not a scalar track";
    const uint32_t type = record.mKeyType - kScalarRecordKeyType;
    // Types 0-2 read no keys (type 1 has a key size but its sampler answers 0).
    if (type < 3) return nullptr;
    // An offset of 0 would give the cursor a null key pointer, which the scalar sampler would read
    // through for types 3 to 5.
    if (record.mKeyOffset == 0) return "a keyed scalar track without keys";
    if (record.mKeyOffset > size) return "the first scalar key lies past the file";
    const MotionKeyType& e = motionKeyTypes[kMotionKeyTypeCount + type];
    // Follows the keys to the zero duration as checkMotionTrack does, but without a way to skip
    // the walk.
    for (size_t at = record.mKeyOffset;; at += e.mSize) {
        if (size - at < e.mSize) return "the scalar key walk leaves the file before its last key";
        if (e.getDuration(base + at) == 0.0f) return nullptr;
    }
}
