// What the motion slots read of a motion: its frame range, loop frame, header flags, its tracks
// (what each one drives, and a cursor that samples it), its four sequence tracks and its
// key-frame tracks. A motion list resource answers motions by index through MotionClipSource;
// the model finds that interface on the resources it is given as motion lists.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class MotionClip;

// A cursor into one track of a clip: the clip and track it walks, the start frame and
// address of its current key, and the track weight (read by the slots, not by sampling).
struct MotionCursor {
    const MotionClip* mpClip = nullptr;
    const void* mpTrack = nullptr;
    float mKeyTime = 0.0f;
    const void* mpKey = nullptr;
    float mWeight = 0.0f;
};

// Track usages.
enum : uint8_t {
    kMotionUseJointRotation = 0,
    kMotionUseJointTranslation = 1,
    kMotionUseJointScale = 2,
    kMotionUseRootRotation = 3,
    kMotionUseRootTranslation = 4,
};

struct MotionTrackInfo {
    uint8_t mKeyType = 0;
    uint8_t mUsage = 0;
    uint8_t mJointType = 2;
    uint8_t mJointNo = 0;
    float mWeight = 1.0f;
};

// One stretch of frames of a sequence track: its flag bits and its length in frames.
struct MotionSequenceRecord {
    uint32_t mFlags;
    int32_t mDuration;
};

struct MotionSequenceTrack {
    int32_t mCount = 0;
    const MotionSequenceRecord* mpRecords = nullptr;
};

// A key of a key-frame channel (16 bytes): interpolation kind in bits 0-7 and frame in bits
// 8-23 of the first word; value (s32 or f32); the two Hermite tangents of the segment.
struct MotionKeyFrameKey {
    uint32_t mWord;
    uint32_t mValue;
    float mTangent0;
    float mTangent1;
};

// A key-frame channel: value type in bits 0-7 (0 integer, 1 float) and work number in bits
// 8-23 of the first word; its keys in frame order.
struct MotionKeyFrameTrack {
    uint32_t mWord = 0;
    uint32_t mKeyCount = 0;
    const MotionKeyFrameKey* mpKeys = nullptr;
};

class MotionClip {
public:
    virtual ~MotionClip() = default;
    virtual uint32_t getFrameCount() const = 0;
    // Negative: the motion does not loop.
    virtual int32_t getLoopFrame() const = 0;
    // Header flag bits 0 and 1.
    virtual uint32_t getFlags() const = 0;
    virtual uint32_t getTrackCount() const = 0;
    virtual MotionTrackInfo getTrackInfo(uint32_t track) const = 0;
    // Points the cursor at the track's first key and copies its weight.
    virtual void initCursor(MotionCursor& cursor, uint32_t track) const = 0;
    // The track's value at a frame; moves the cursor.
    virtual JxVector4 sample(MotionCursor& cursor, float frame) const = 0;
    // Sequence track i (0-3), null when the motion has none.
    virtual const MotionSequenceTrack* getSequenceTrack(uint32_t i) const = 0;
    virtual uint32_t getKeyFrameTrackCount() const = 0;
    virtual const MotionKeyFrameTrack* getKeyFrameTracks() const = 0;
};

class MotionClipSource {
public:
    virtual ~MotionClipSource() = default;
    // The motion of an index, or null.
    virtual const MotionClip* getClip(uint32_t index) const = 0;
};

// The value of a cursor's track at a frame: (0, 0, 0, 1) without a track.
inline JxVector4 sampleMotionCursor(MotionCursor& cursor, float frame) {
    if (!cursor.mpTrack || !cursor.mpClip) return {0.0f, 0.0f, 0.0f, 1.0f};
    return cursor.mpClip->sample(cursor, frame);
}
