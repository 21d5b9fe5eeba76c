/*
 * Turns a play head's movement into two kinds of game data: flag words gathered from sequence
 * records, and keyed 32-bit values. For flags, an advance or a start is first turned into at most
 * two inclusive whole-frame ranges, and the flags of the records those ranges touch are then ORed
 * together. For values, a cursor kept by the caller picks the segment around the frame, and the
 * segment code blends its two keys. Float-to-integer steps go through one saturating conversion,
 * and the cursor is the only state carried between calls.
 */
#include "engine/model/key_frame_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Tracks only each record's end frame. With durations 10, 5 and 20 and the range 9 to 10, the
// first record ends at 10 and counts for frame 9, the second ends at 15 and counts for frame 10,
// then the loop stops. The 64-bit sum keeps long tracks from overflowing.
uint32_t getSequenceBits(const SequenceRecord* records, uint32_t count, int32_t from, int32_t to) {
    uint32_t bits = 0;
    int64_t end = 0;
    for (uint32_t j = 0; j < count; ++j) {
        end += int32_t(records[j].mDuration);
        if (end > from) bits |= records[j].mFlags;
        if (end > to) break;
    }
    return bits;
}

uint32_t getSequenceBits(const rMotionList& list, const SequenceTrack* track, int32_t from, int32_t to) {
    if (!track || track->mRecordNum == 0) return 0;
    return getSequenceBits(list.getSequenceRecords(*track), track->mRecordNum, from, to);
}

uint32_t getSequenceBits(const rMotionList& list, const SequenceTrack* track, const SequenceRanges& ranges) {
    uint32_t bits = 0;
    for (uint32_t r = 0; r < ranges.mCount && r < 2; ++r) bits |= getSequenceBits(list, track, ranges.mFrom[r], ranges.mTo[r]);
    return bits;
}

SequenceRanges sequenceRangesOfAdvance(int32_t previous, int32_t reached, int32_t lastFrame, int32_t loopFrame,
                                       bool backward, bool wrapped, bool endNext, bool lookAhead) {
    SequenceRanges r;
    const auto add = [&r](int32_t from, int32_t to) {
        r.mFrom[r.mCount] = from;
        r.mTo[r.mCount] = to;
        ++r.mCount;
    };
    if (backward) {
        add(reached, previous);
    } else if (wrapped) {
        // From the last frame nothing of the old pass is left, so only the part after the loop
        // point is added.
        if (previous < lastFrame) add(previous + 1, lastFrame);
        add(loopFrame, reached);
    } else {
        int32_t from = reached > previous ? previous + 1 : previous;
        const int32_t to = std::min(reached, lastFrame);
        // A head resting on the last frame asks for that frame, which the limit below turns into
        // the one before it: 30 of 30 gives 29 to 29.
        if (previous >= lastFrame) from = lastFrame;
        add(from, to);
        if (endNext && lookAhead) add(to, lastFrame);
    }
    // The last frame itself is never asked for.
    const int32_t limit = lastFrame - 1;
    for (uint32_t i = 0; i < r.mCount; ++i) {
        r.mFrom[i] = std::min(r.mFrom[i], limit);
        r.mTo[i] = std::min(r.mTo[i], limit);
    }
    return r;
}

// Unlike an advance, a start may name lastFrame itself. Raising the upper bound to at least 0
// keeps the clamp's bounds in order.
SequenceRanges sequenceRangeOfStart(float start, float adjustedStart, float lastFrame) {
    SequenceRanges r;
    r.mCount = 1;
    r.mFrom[0] = keyFrameTruncate(std::clamp(start, 0.0f, std::max(lastFrame, 0.0f)));
    r.mTo[0] = keyFrameTruncate(std::min(adjustedStart, lastFrame));
    return r;
}

int32_t keyFrameTruncate(float value) {
    if (!(value == value)) return 0;
    // Casting NaN or an out-of-range float to an integer is undefined, hence the checks first. The
    // bound is 2^31 because INT32_MAX has no exact float.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

namespace {

inline float keyFrameFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint32_t keyFrameBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Wrapping integer arithmetic on the stored 32-bit values.
inline int32_t keyFrameWrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

uint32_t keyFrameSegment(uint32_t valueType, const KeyFrameKey& a, const KeyFrameKey& b, float frame) {
    if (valueType > 1) return 0;
    const bool isFloat = valueType == 1;
    const uint32_t kind = a.getInterpolation();
    if (kind > 2) return 0;
    const uint32_t span = b.getFrame() - a.getFrame();
    if (span == 0) return a.mValue;  // two keys at one frame: the first key's value
    const float t = (frame - float(a.getFrame())) / float(span);
    switch (kind) {
        case 0: return a.mValue;
        case 1:
            if (isFloat) {
                const float p0 = keyFrameFloat(a.mValue), p1 = keyFrameFloat(b.mValue);
                return keyFrameBits(p0 + (p1 - p0) * t);
            } else {
                const int32_t p0 = int32_t(a.mValue), p1 = int32_t(b.mValue);
                const float d = float(keyFrameWrap(int64_t(p1) - p0));
                // The offset is truncated, not the sum: from 7 to 10, halfway gives 7 + trunc(1.5)
                // = 8. Adding as unsigned lets an overflow wrap.
                return uint32_t(p0) + uint32_t(keyFrameTruncate(d * t));
            }
        case 2: {
            const float m0 = a.mTangent0, m1 = a.mTangent1;
            if (isFloat) {
                const float p0 = keyFrameFloat(a.mValue), p1 = keyFrameFloat(b.mValue);
                // Coefficients of the cubic in powers of t; at t = 1 they sum with m0 and p0 to
                // p1. The tangents are per whole segment, not per frame.
                const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
                const float c3 = 2.0f * (p0 - p1) + m0 + m1;
                return keyFrameBits(((c3 * t + c2) * t + m0) * t + p0);
            }
            const int32_t p0 = int32_t(a.mValue), p1 = int32_t(b.mValue);
            const float c2 = float(keyFrameWrap(3ll * p1 - 3ll * p0)) - 2.0f * m0 - m1;
            const float c3 = float(keyFrameWrap(2ll * p0 - 2ll * p1)) + m0 + m1;
            return uint32_t(p0) + uint32_t(keyFrameTruncate(((c3 * t + c2) * t + m0) * t));
        }
        default: return 0;
    }
}

}  // namespace

uint32_t evaluateKeyFrameTrack(const KeyFrameTrack& track, const KeyFrameKey* keys, uint32_t* keyIndex, float frame) {
    const uint32_t n = track.mKeyNum;
    if (n == 0) return 0;
    if (n == 1) return keys[0].mValue;
    const uint32_t last = n - 1;
    // A cursor left past these keys (by another channel) searches from the start.
    uint32_t s = *keyIndex <= last ? *keyIndex : 0;
    if (float(keys[s].getFrame()) > frame) {
        if (s == 0) return keys[0].mValue;
        if (float(keys[0].getFrame()) > frame) {
            *keyIndex = 0;
            return keys[0].mValue;
        }
        s = 0;
    } else if (s == last) {
        // The last key has no successor, so returning here keeps the loop below from reading past
        // the keys.
        return keys[last].mValue;
    }
    // The strict comparison leaves a frame equal to the next key's in the current segment, at t =
    // 1.
    while (frame > float(keys[s + 1].getFrame())) {
        if (++s == last) {
            *keyIndex = last;
            return keys[last].mValue;
        }
    }
    *keyIndex = s;
    return keyFrameSegment(track.getValueType(), keys[s], keys[s + 1], frame);
}
