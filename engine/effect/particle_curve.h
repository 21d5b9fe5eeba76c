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

#include "engine/core/vector_types.h"

// Header word of a keyed curve.
struct KeyCurve {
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
    const KeySearch& find(uint32_t time);
    // As evalKeyRangeFloat and evalKeyRangeColor.
    float evalFloat(uint32_t time, float r);
    uint32_t evalColor(uint32_t time, uint32_t c);

private:
    // The two colours of key k with their channels spread for blending, kept in `slot` (0 for the
    // key of the segment, 1 for the key after it).
    struct SpreadKey {
        uint32_t index = ~0u;
        uint64_t colours[2] = {};
    };
    const SpreadKey& spreadKey(uint32_t slot, uint32_t k);
    KeySearch search(uint32_t time) const;
    // (a mod span) by multiplication; span is at least 1.
    uint32_t wrap(uint32_t a) const;

    const KeyCurve* mpCurve = nullptr;
    const uint8_t* mpKeys = nullptr;
    uint32_t mKeySize = 0;
    uint32_t mCount = 0;
    uint32_t mKind = 0;
    bool mLoop = false;
    bool mConstantColor = false;
    bool mAscending = true;
    bool mHasLast = false;
    uint32_t mFirstKeyTime = 0;
    uint32_t mLastKeyTime = 0;
    uint32_t mSpan = 0;          // last - first key time of a looped curve, 0 when it has no length
    uint64_t mSpanInverse = 0;   // 2^64 / mSpan rounded up (mod 2^64)
    uint32_t mLastTime = 0;
    KeySearch mLast{0, KEY_SEARCH_BEFORE, 0.0f, 0};
    SpreadKey mSpread[2];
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
// The same for the 32 bytes of a curve read in place.
float evalFourPointCurve(const uint8_t* curve, float x);
