// cFrameCounter: a plain frame counter that plays the frames of one texture-pattern entry
// (rEffectAnim) forwards or backwards, looping, holding or stopping at the end. Particles keep
// one each; the upper bits of the flag word are free for the caller's own pattern flags.
//
// Invariants: count >= 1 and last = count - 1; 0 <= frame < count after every advance and
// setFrame; |step| < count.
//
// Threads: a counter belongs to the record that holds it; no locking.
#pragma once

#include <cstdint>

class rEffectAnim;

struct cFrameCounter {
    static constexpr uint16_t kRunning = 0x0001;
    static constexpr uint16_t kLoop = 0x0002;
    static constexpr uint16_t kBackwards = 0x0004;
    static constexpr uint16_t kStopAtEnd = 0x0008;
    // Held at the end: the last frame plus this.
    static constexpr float kEndFraction = 0.99999f;

    uint16_t mFlags;
    uint16_t mEntry;
    uint16_t mCount;
    uint16_t mLast;
    float mFrame;
    float mStep;

    // Plays entry `entry` of `resource` (one frame without a resource, or when the entry is
    // missing or has no frames) from `start`, advancing by `step` reduced modulo the count.
    void setup(const rEffectAnim* resource, uint32_t entry, float start, uint32_t flags, float step);
    // One step. False only when a stop-at-end counter ran off either end.
    bool advance();
    // Sets the frame: looping wraps once, otherwise the frame is held at 0 or the last frame
    // (false then when the counter stops at the end).
    bool setFrame(float frame);
};
static_assert(sizeof(cFrameCounter) == 16);
