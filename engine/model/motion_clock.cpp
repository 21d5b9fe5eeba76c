// The playback clock of the motion slots: the frames each update samples, and the advance of
// every play head with its end and loop rules, the cross-fade clock, the root carry across a
// loop, the overshoot past the end, and the sequence bits and key-frame channels of the frames
// passed.
//
// Loops are counted, not walked: a step that wraps n times subtracts n loop lengths at once
// (a loop shorter than an ulp of the play head would otherwise never finish), and the root
// carry, whose effect is the same for every wrap, is applied at most 16 times. A speed, step
// or frame range that is not finite counts as 0; float-to-integer conversions saturate.
#include <algorithm>
#include <cmath>

#include "engine/model/model_unit.h"
#include "engine/model/motion_math.h"

namespace {

using motion_math::truncSat;

constexpr uint32_t kClockMaxCarries = 16;

float clockFinite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Forward carry of one wrap: p -> inverse(B) (p - b), q -> inverse(B) q.
void clockCarryForward(uModel::Motion& s, uint32_t n) {
    const JxVector4 inv = motion_math::inverse(s.mBaseQuat);
    for (uint32_t k = 0; k < n; ++k) {
        s.mPrevTrans = motion_math::rotate(inv, motion_math::sub(s.mPrevTrans, s.mBaseTrans));
        s.mPrevQuat = motion_math::mul(inv, s.mPrevQuat);
    }
}

// Backward carry of one wrap: p -> B p + b, q -> B q.
void clockCarryBackward(uModel::Motion& s, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        s.mPrevTrans = motion_math::add(motion_math::rotate(s.mBaseQuat, s.mPrevTrans), s.mBaseTrans);
        s.mPrevQuat = motion_math::mul(s.mBaseQuat, s.mPrevQuat);
    }
}

uint32_t clockWrapCount(double n) { return n >= double(kClockMaxCarries) ? kClockMaxCarries : uint32_t(n); }

}  // namespace

void uModel::calcSampleFrames() {
    const float delta = clockFinite(mDeltaTime);
    for (uint32_t k = 0; k < mBlendNum && k < kSlotCount; ++k) {
        Motion& s = mMotion[k];
        if (s.mMotionNo == Motion::kNoMotion) continue;
        const float frameMax = clockFinite(s.mFrameMax);
        const float play = clockFinite(s.mPlayFrame);
        const float next = clockFinite(play + clockFinite(clockFinite(s.mSpeed) * delta));
        float f = std::max(std::min(play, frameMax), 0.0f);
        const float n = std::max(std::min(next, frameMax), 0.0f);
        if (s.mAttr & Motion::kAttrWholeFrames) f = std::floor(f);
        s.mSampleFrame = f;
        s.mSampleNextFrame = n;
    }
}

void uModel::advanceMotions() {
    const float delta = clockFinite(mDeltaTime);
    for (uint32_t k = 0; k < mBlendNum && k < kSlotCount; ++k) {
        Motion& s = mMotion[k];
        const float step = clockFinite(clockFinite(s.mSpeed) * delta);

        // 1. Cross-fade clock.
        if ((s.mState & Motion::kStateInterpolating) && (s.mInterCount != 0.0f || s.mInterWeight != 0.0f)) {
            s.mInterCount -= delta;
            if (s.mInterCount > 0.0f) {
                s.mInterWeight = s.mInterFrame != 0.0f ? s.mInterCurve.getValue(s.mInterCount / s.mInterFrame) : 0.0f;
            } else {
                s.mInterCount = 0.0f;
                s.mInterWeight = 0.0f;
                s.mState &= uint16_t(~Motion::kStateInterpolating);
                if (mpInterpolationPose) {
                    for (uint32_t j = 0; j < mJointCount; ++j) {
                        if (mpInterpolationPose[j].mSourceSlot == int32_t(k)) mpInterpolationPose[j].mSourceSlot = -1;
                    }
                }
            }
        }
        // 2. Empty slot.
        if (s.mMotionNo == Motion::kNoMotion) {
            s.mState |= Motion::kStateEndNext | Motion::kStateAtEnd;
            continue;
        }
        const float fMax = clockFinite(s.mFrameMax);
        // 3. Overshoot.
        float over = 0.0f;
        if ((s.mState & Motion::kStateAtEnd) && !(s.mPrevState & Motion::kStateEndNext)) {
            over = s.mFrame + s.mLastStep + step - fMax;
        } else if (s.mState & Motion::kStateEndNext) {
            over = s.mPlayFrame + step - fMax;
            if (over < 0.0f) over = s.mLastStep + s.mPlayFrame - fMax;
        }
        s.mOverFrame = over > 0.0f ? clockFinite(over) : 0.0f;
        // 4. Move the play head.
        s.mFrame = s.mPlayFrame;
        if (!(s.mAttr & Motion::kAttrFrozen)) s.mPlayFrame = clockFinite(s.mPlayFrame + step);
        // 5. State.
        s.mPrevState = s.mState;
        s.mState &= uint16_t(0xff02);
        const int32_t iMax = truncSat(fMax);
        const float p = s.mPlayFrame;
        const int32_t ip = truncSat(p);
        const float loopLength = fMax - s.mLoopFrame;
        bool wrapped = false;
        int32_t i;
        if (step >= 0.0f) {
            // 6. Forward.
            i = truncSat(p + 0.0005f);
            const int32_t j = truncSat(p + step + 0.0005f);
            if (ip != i) s.mPlayFrame = float(i);
            if (j >= iMax) s.mState |= Motion::kStateEndNext;
            if (s.mAttr & Motion::kAttrNoLoop) {
                if (i >= iMax) {
                    s.mPlayFrame = fMax;
                    s.mState = uint16_t((s.mState & ~Motion::kStateEndNext) | Motion::kStateAtEnd);
                }
            } else if (iMax > 0 && i >= iMax) {
                s.mState = uint16_t((s.mState & ~Motion::kStateEndNext) | Motion::kStateAtEnd);
                wrapped = true;
                if (!(loopLength > 0.0f)) {
                    s.mPlayFrame = fMax;
                } else {
                    // The smallest wrap count n >= 1 that brings the play head below the end.
                    const double head = double(s.mPlayFrame);
                    const double len = double(loopLength);
                    double n = std::max(1.0, std::floor((head + 0.0005 - double(iMax)) / len) + 1.0);
                    auto below = [&](double m) { return truncSat(float(head - m * len) + 0.0005f) < iMax; };
                    if (!below(n)) n += 1.0;
                    while (n > 1.0 && below(n - 1.0)) n -= 1.0;
                    s.mPlayFrame = float(head - n * len);
                    clockCarryForward(s, clockWrapCount(n));
                    i = truncSat(s.mPlayFrame + 0.0005f);
                }
            }
        } else {
            // 7. Backward.
            const int32_t kk = truncSat(p - 0.0005f);
            if (ip != kk) s.mPlayFrame = float(ip);
            const float q = s.mPlayFrame;
            if (q + step < 0.0f) s.mState |= Motion::kStateEndNext;
            i = kk;
            if (s.mAttr & Motion::kAttrNoLoop) {
                if (q < 0.0f) {
                    s.mState |= Motion::kStateAtEnd;
                    s.mPlayFrame = 0.0f;
                }
            } else if (fMax > 0.0f) {
                if (q < 0.0f) {
                    s.mState |= Motion::kStateAtEnd;
                    if (loopLength > 0.0f) {
                        // The smallest n with q + n loop lengths at or above 0.
                        const double len = double(loopLength);
                        double n = std::max(1.0, std::ceil(-double(q) / len));
                        if (float(double(q) + n * len) < 0.0f) n += 1.0;
                        while (n > 1.0 && float(double(q) + (n - 1.0) * len) >= 0.0f) n -= 1.0;
                        s.mPlayFrame = float(double(q) + n * len);
                        clockCarryBackward(s, clockWrapCount(n));
                    } else {
                        s.mPlayFrame = 0.0f;
                    }
                }
                i = truncSat(s.mPlayFrame + 0.0005f);
            }
        }
        // 9. Two-frame motions.
        if (fMax == 1.0f) s.mState |= Motion::kStateEndNext;
        // 10. Sequence bits and key-frame channels.
        if (!(s.mAttr & Motion::kAttrFrozen)) {
            const int32_t prev = truncSat(s.mFrame);
            int32_t r0[2] = {0, 0}, r1[2] = {0, 0};
            bool has0 = false, has1 = false;
            if (step < 0.0f) {
                r0[0] = i;
                r0[1] = prev;
                has0 = true;
            } else if (wrapped) {
                if (prev < iMax) {
                    r0[0] = prev + 1;
                    r0[1] = iMax;
                    has0 = true;
                }
                r1[0] = truncSat(s.mLoopFrame);
                r1[1] = i;
                has1 = true;
            } else {
                int32_t from = i > prev ? prev + 1 : prev;
                const int32_t to = std::min(i, iMax);
                if (prev >= iMax) from = iMax;
                r0[0] = from;
                r0[1] = to;
                has0 = true;
                if ((s.mState & Motion::kStateEndNext) && !(s.mAttr & Motion::kAttrNoLookAhead)) {
                    r1[0] = to;
                    r1[1] = iMax;
                    has1 = true;
                }
            }
            const int32_t limit = iMax == int32_t(-2147483647 - 1) ? iMax : iMax - 1;
            for (int32_t* b : {&r0[0], &r0[1], &r1[0], &r1[1]}) *b = std::min(*b, limit);
            for (uint32_t t = 0; t < 4; ++t) {
                s.mPrevSequence[t] = s.mSequence[t];
                uint32_t bits = has0 ? s.getSequenceBits(t, r0[0], r0[1]) : 0u;
                if (has1) bits |= s.getSequenceBits(t, r1[0], r1[1]);
                s.mSequence[t] = bits;
            }
            if (s.mpKeyFrameCursor) {
                for (uint32_t c = 0; c < s.mKeyFrameCursorNum; ++c) s.mpKeyFrameCursor[c].mPrevValue = s.mpKeyFrameCursor[c].mValue;
            }
            s.updateKeyFrames(s.mPlayFrame);
        }
        // 12.
        s.mLastStep = step;
    }
}
