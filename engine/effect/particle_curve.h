// Keyed curves of the effect-list data (KeyCurve) and the four-point curve of the cyclic
// fades (FourPointCurve), with their evaluation.
//
// A KeyCurve is read in place: one u32 header, then `count` keys of a fixed size per value
// type, each starting with a u32 time in frames (times ascend). A key's value is a base and a
// random range; the caller supplies the random inputs (a word w, a float factor r in 0..1 or a
// colour weight c in 0..256), and the same inputs serve every key of one evaluation, so one
// particle keeps its place within each key's range. Curves are checked once by
// `checkKeyCurve` when the data is bound; the evaluators then read only inside the keys.
//
// Everything here is a pure function of the data and its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/vector_types.h"

// Header word of a keyed curve. Curves lie in the data at any byte offset: the struct is packed
// (aligned to one byte), so that one read in place is never a misaligned access.
struct [[gnu::packed]] KeyCurve {
    static constexpr uint32_t kCountMask = 0xffu;
    static constexpr uint32_t kConstantColor = 1u << 9;  // colour curves: colour A, no blend
    static constexpr uint32_t kTimeSourceShift = 24;     // 3 bits, 0-7
    static constexpr uint32_t kKindShift = 27;           // 3 bits: 0-3 and 4-7 (default)
    static constexpr uint32_t kLoop = 1u << 30;
    static constexpr uint32_t kTakenAtBirth = 1u << 31;  // read by the callers

    uint32_t header;

    uint32_t getKeyCount() const { return header & kCountMask; }
    uint32_t getTimeSource() const { return (header >> kTimeSourceShift) & 7u; }
    uint32_t getKind() const { return (header >> kKindShift) & 7u; }
    bool isLooped() const { return (header & kLoop) != 0; }
    bool isConstantColor() const { return (header & kConstantColor) != 0; }
    bool isTakenAtBirth() const { return (header & kTakenAtBirth) != 0; }
    const uint8_t* getKeys() const { return reinterpret_cast<const uint8_t*>(this) + 4; }
};

// Interpolation kinds (header bits 27-29); 4-7 give the value type's default between keys.
enum : uint32_t {
    KEY_LINEAR = 0,
    KEY_HERMITE = 1,
    KEY_CUBIC = 2,
    KEY_STEP = 3,
};

// Key sizes in bytes by value type.
enum : uint32_t {
    KEY_SIZE_U16 = 8,     // time, u16 base, u16 range
    KEY_SIZE_FLOAT = 12,  // time, f32 base, f32 range
    KEY_SIZE_COLOR = 12,  // time, u32 colour A, u32 colour B
    KEY_SIZE_VEC2 = 20,   // time, (base, range) for x and y
    KEY_SIZE_VEC3 = 28,   // time, (base, range) for x, y and z
    KEY_SIZE_ANGLE = 28,  // time, (s32 base, u32 range) for x, y and z in 1/4096 turn
};

// Default colour between keys of kinds 4-7 (bytes FF FF FF 00 in memory order).
inline constexpr uint32_t kKeyDefaultColor = 0x00ffffffu;

// Search codes of a key search.
enum : uint32_t {
    KEY_SEARCH_BETWEEN = 0,  // between keys index and index + 1
    KEY_SEARCH_ON = 1,       // exactly on key index
    KEY_SEARCH_BEFORE = 2,   // at or before the first key (index 0)
    KEY_SEARCH_AFTER = 3,    // at or after the last key (index count - 1)
};

struct KeySearch {
    uint32_t index;
    uint32_t code;
    float fraction;      // 0 <= fraction < 1 between keys
    uint32_t fraction8;  // findKeySegment8 only: the fraction in 1/256 (fraction = fraction8 / 256)
};

// Searches `count` keys of `keySize` bytes for `time`; looped curves wrap the time into the
// span of their keys first. A looped curve whose keys all share one time answers key 0.
KeySearch findKeySegment(uint32_t count, const uint8_t* keys, uint32_t keySize, bool loop,
                         uint32_t time);
// The same with the integer fraction of the colour curves.
KeySearch findKeySegment8(uint32_t count, const uint8_t* keys, uint32_t keySize, bool loop,
                          uint32_t time);

// p0 + (2p0 - 2p1 + m0 + m1)u^3 + (3p1 - 3p0 - 2m0 - m1)u^2 + m0 u.
float hermite(float p0, float p1, float m0, float m1, float u);

// True when the curve at `curve` (header and keys) lies within `available` bytes and its key
// times ascend (equal neighbours allowed).
bool checkKeyCurve(const void* curve, size_t available, uint32_t keySize);

uint16_t evalKeyRangeU16(const KeyCurve* curve, uint32_t time, uint32_t w);
float evalKeyRangeFloat(const KeyCurve* curve, uint32_t time, float r);
// The colour as four byte channels in memory order.
void evalKeyRangeColor(uint32_t* out, const KeyCurve* curve, uint32_t time, uint32_t c);
void evalKeyRangeVec2(JxVector2* out, const KeyCurve* curve, uint32_t time, const float r[2]);
// `code` (optional) receives the search code.
void evalKeyRangeVec3(JxVector3* out, const KeyCurve* curve, uint32_t time, const float r[3],
                      uint32_t* code = nullptr);
// Radians; w 0.
void evalKeyRangeAngle(JxVector3* out, const KeyCurve* curve, uint32_t time, const uint32_t w[3]);

// The header fields given apart; `keys` points at the first key. Kinds 4 and above give the
// default; the colour variant always blends each key's two colours.
float evalKeyRangeFloatParts(uint32_t count, bool loop, uint32_t kind, const uint8_t* keys,
                             uint32_t time, float r);
void evalKeyRangeColorParts(uint32_t* out, uint32_t count, bool loop, uint32_t kind,
                            const uint8_t* keys, uint32_t time, uint32_t c);
void evalKeyRangeVec3Parts(JxVector3* out, uint32_t count, bool loop, uint32_t kind,
                           const uint8_t* keys, uint32_t time, const float r[3],
                           uint32_t* code = nullptr);

// A curve prepared for a loop that evaluates it for many particles: the header is read once,
// looped times are wrapped without a division, and the last search is kept. The active list runs
// in emission order, so neighbouring particles mostly share their age (the same search answers)
// or lie in the same segment (the search starts from it). Every answer equals that of the plain
// evaluator of the same curve, time and random input. A cursor is used by one thread, for one
// loop; a null curve gives a cursor that must not be evaluated.
class KeyCurveCursor {
public:
    KeyCurveCursor() = default;
    KeyCurveCursor(const KeyCurve* curve, uint32_t keySize);

    const KeyCurve* getCurve() const { return mpCurve; }
    explicit operator bool() const { return mpCurve != nullptr; }
    bool isLooped() const { return mLoop; }
    // Time of the last key (0 without keys).
    uint32_t getLastKeyTime() const { return mLastKeyTime; }

    // As findKeySegment8, with the float fraction of findKeySegment as well.
    const KeySearch& find(uint32_t time) {
        if (!mHasLast || time != mLastTime) refind(time);
        return mLast;
    }

    // As evalKeyRangeFloat. Keys, steps and linear segments are evaluated here, with the
    // arithmetic of the general interpolation; the other kinds by it.
    float evalFloat(uint32_t time, float r) {
        find(time);
        if (mPlan == kPlanGeneral) return evalFloatGeneral(r);
        const float a = keyFloat(mLast.index, 4) + keyFloat(mLast.index, 8) * r;
        if (mPlan == kPlanKey) return a;
        const float b = keyFloat(mNext, 4) + keyFloat(mNext, 8) * r;
        return (1.0f - mLast.fraction) * a + mLast.fraction * b;
    }

    // As evalKeyRangeColor. With weights up to 256, keys, steps and linear segments are blended
    // here, all channels of both keys at once; the other kinds and weights by the general
    // evaluation.
    uint32_t evalColor(uint32_t time, uint32_t c) {
        find(time);
        if (mPlan == kPlanGeneral || c > kFullWeight) return evalColorGeneral(c);
        if (mColourKeys != mLast.index * 256u + mNext) spreadColours();
        // Lanes 0-3: the channels of the segment's key, 4-7 those of the key after it.
        ColourLanes v = mConstantColor ? mColourA : blendLanes(mColourA, mColourB, c);
        if (mPlan == kPlanLinear) {
            const ColourLanes after = __builtin_shufflevector(v, v, 4, 5, 6, 7, 4, 5, 6, 7);
            v = blendLanes(v, after, mLast.fraction8);
        }
        uint8_t bytes[4];
        for (int ch = 0; ch < 4; ++ch) bytes[ch] = static_cast<uint8_t>(v[ch]);
        uint32_t out;
        std::memcpy(&out, bytes, 4);
        return out;
    }

private:
    // How the search found last is evaluated: by the general interpolation, as the value of one
    // key (on a key, outside the keys, or a step), or linearly towards key mNext.
    enum : uint8_t { kPlanGeneral, kPlanKey, kPlanLinear };

    // Colour channels in 16-bit lanes. For channels a, b in 0..255 and a weight w in 0..256,
    // a + ((b - a) w >> 8) (arithmetic shift) equals (a (256 - w) + b w) >> 8, and that sum stays
    // below 65536: a lane blends without leaving its 16 bits.
    using ColourLanes = uint16_t __attribute__((vector_size(16)));
    static constexpr uint32_t kFullWeight = 256;
    static ColourLanes blendLanes(ColourLanes a, ColourLanes b, uint32_t w) {
        return (a * static_cast<uint16_t>(kFullWeight - w) + b * static_cast<uint16_t>(w)) >> 8;
    }

    float keyFloat(uint32_t k, uint32_t at) const {
        float v;
        std::memcpy(&v, mpKeys + size_t{k} * KEY_SIZE_FLOAT + at, sizeof v);
        return v;
    }
    // A new search and its plan.
    void refind(uint32_t time);
    KeySearch search(uint32_t time) const;
    // (a mod span) by multiplication; span is at least 1.
    uint32_t wrap(uint32_t a) const;
    // Colours A and B of the segment's key and of mNext into their lanes.
    void spreadColours();
    float evalFloatGeneral(float r) const;
    uint32_t evalColorGeneral(uint32_t c) const;

    const KeyCurve* mpCurve = nullptr;
    const uint8_t* mpKeys = nullptr;
    uint32_t mKeySize = 0;
    uint32_t mCount = 0;
    uint32_t mKind = 0;
    bool mLoop = false;
    bool mConstantColor = false;
    bool mAscending = true;
    bool mHasLast = false;
    uint8_t mPlan = kPlanGeneral;
    uint32_t mFirstKeyTime = 0;
    uint32_t mLastKeyTime = 0;
    uint32_t mSpan = 0;          // last - first key time of a looped curve, 0 when it has no length
    uint64_t mSpanInverse = 0;   // 2^64 / mSpan rounded up (mod 2^64)
    uint32_t mLastTime = 0;
    KeySearch mLast{0, KEY_SEARCH_BEFORE, 0.0f, 0};
    uint32_t mNext = 0;          // the key blended towards (the segment's key itself for kPlanKey)
    uint32_t mColourKeys = ~0u;  // index x 256 + next of the keys in mColourA and mColourB
    ColourLanes mColourA = {};
    ColourLanes mColourB = {};
};

// Four points on 0..1: point k at times[k] for k = 0, 1, 2 and point 3 at 1.0. With `loop` set
// the segment after times[2] runs back to values[0] at 1.0 and values[3] is not used.
struct FourPointCurve {
    float times[3];
    uint32_t loop;
    float values[4];
};
static_assert(sizeof(FourPointCurve) == 32);

// The curve at x, clamped to [0, 1] (a NaN result gives 0).
float evalFourPointCurve(const FourPointCurve* curve, float x);
// The same for the 32 bytes of a curve read in place, at any byte offset (copied out first).
float evalFourPointCurve(const uint8_t* curve, float x);
