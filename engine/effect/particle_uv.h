// Texture-pattern frames and UV scroll offsets as the particle vertex writers read them: the
// frame index between a particle's two pattern-frame slots, and the scroll offset between the
// two slots of a UV scroll record, wrapped into [-1, 1].
#pragma once

#include <cstdint>

#include "engine/effect/frame_counter.h"

// A particle's UV scroll record (32 bytes inside the particle): two slots of (x, y), the
// per-frame rates (or the curves' random factors when keyed), a word of the Model kind's extra
// records, and the decay applied to both rates each frame.
struct UvScrollRecord {
    float mUv[4];  // slot k = floats 2k and 2k + 1
    float mUvRateX;
    float mUvRateY;
    uint32_t mWord;
    float mUvDecay;
};
static_assert(sizeof(UvScrollRecord) == 32);

// Keeps a scroll coordinate's two slots within reach of [-2, 2]: when both have passed 2 (or
// -2) they move back together by 2, so drawing between them never jumps.
inline void wrapScrollPair(float& current, float& previous) {
    if (current > 2.0f && previous > 2.0f) {
        current -= 2.0f;
        previous -= 2.0f;
    } else if (current < -2.0f && previous < -2.0f) {
        current += 2.0f;
        previous += 2.0f;
    }
}

struct UvOffset {
    float u, v;
};

// The frame a writer draws for pattern slots p (previous) and c (current) at factor t:
// interpolated while the frames run in playing order (or always with flag 0x8000), otherwise
// the nearer slot; rounded to the nearer of the frame and its successor.
// The whole frames of a frame value: 0 up to 1 and for a NaN, the largest count past the
// integers (the slots hold whatever the data's rates ran them to).
inline uint32_t wholeFrames(float v) {
    if (!(v > 0.0f)) return 0;
    return v < 4294967296.0f ? uint32_t(v) : UINT32_MAX;
}

inline uint32_t calcPatternFrame(const cFrameCounter& counter, float p, float c, float t) {
    const uint16_t flags = counter.mFlags;
    if (!(flags & cFrameCounter::kRunning) || (flags & 0x2000)) return wholeFrames(p);
    const bool inOrder = (flags & cFrameCounter::kBackwards) ? p > c : c > p;
    float d;
    if ((flags & 0x8000) || inOrder)
        d = (1.0f - t) * p + t * c;
    else
        d = t < 0.5f ? p : c;
    uint32_t f = wholeFrames(d);
    if (f > counter.mLast) f = counter.mLast;
    uint32_t next = counter.mLast;
    if (f < counter.mLast)
        next = f + 1;
    else if (flags & cFrameCounter::kLoop)
        next = 0;
    return d - float(f) < 0.5f ? f : next;
}

// base + the record's offset between the other slot and `slot` at t (getUvScroll: the slot
// itself), each component wrapped into [-1, 1].
UvOffset lerpUvScroll(const UvScrollRecord& record, uint32_t slot, float t, UvOffset base);
UvOffset getUvScroll(const UvScrollRecord& record, uint32_t slot, UvOffset base);
