/*
 * Plays a pattern entry by moving a float frame by a fixed step. setup fixes the frame count and
 * reduces the step below it; advance relies on that to wrap with a single addition or subtraction,
 * so setup must run first. The running flag gates advance but not setFrame.
 */
#include "engine/effect/frame_counter.h"

#include <cmath>

#include "engine/effect/effect_anim.h"

void cFrameCounter::setup(const rEffectAnim* resource, uint32_t entry, float start, uint32_t flags,
                          float step) {
    uint32_t count = 1;
    if (resource) {
        const rEffectAnim::AnimEntry* record = resource->getEntry(entry);
        if (record && record->frameCount != 0) count = record->frameCount;
    }
    mFlags = uint16_t(flags);
    mEntry = uint16_t(entry);
    mCount = uint16_t(count);
    mLast = uint16_t(count - 1);
    mFrame = start;
    const float n = float(count);
    // Keeps the remainder with the sign of `step`: with one frame, 2.5 becomes 0.5. `count` is at
    // least 1 here, so the division is defined.
    mStep = step - n * std::trunc(step / n);
}

bool cFrameCounter::advance() {
    if (!(mFlags & kRunning)) return true;
    const float n = float(mCount);
    if (mFlags & kBackwards) {
        mFrame -= mStep;
        if (mFrame < 0.0f) {
            if (mFlags & kLoop) {
                mFrame += n;
                return true;
            }
            mFrame = 0.0f;
            return !(mFlags & kStopAtEnd);
        }
        return true;
    }
    mFrame += mStep;
    if (mFrame >= n) {
        if (mFlags & kLoop) {
            mFrame -= n;
            return true;
        }
        // With 8 frames this holds 7.99999, which still truncates to frame 7.
        mFrame = float(mLast) + kEndFraction;
        return !(mFlags & kStopAtEnd);
    }
    return true;
}

bool cFrameCounter::setFrame(float frame) {
    const float n = float(mCount);
    mFrame = frame;
    if (mFlags & kLoop) {
        if (frame < 0.0f)
            mFrame = n + frame;
        else if (frame >= n)
            mFrame = frame - n;
        return true;
    }
    if (frame < 0.0f) {
        mFrame = 0.0f;
        return !(mFlags & kStopAtEnd);
    }
    if (frame >= n) {
        mFrame = float(mLast) + kEndFraction;
        return !(mFlags & kStopAtEnd);
    }
    return true;
}
