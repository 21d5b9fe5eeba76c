// Key-frame decoding: the track records of motion data, the sixteen vector and six scalar key
// encodings, and the cursors that sample a track at a fractional frame.
//
// Every offset in a track (first key, range block) counts from the first byte of the data the
// track came from (a motion-list file image, or a camera's motion data) and stays an offset in
// memory: a cursor is set up with that base and keeps the resolved key and range addresses, so
// the samplers follow plain pointers and never search.
//
// Vector key types (values x, y, z, w; offset and scale from the track's range block):
//   0, 10  no keys: (0, 0, 0, 1)              1, 2   the track's constant value
//   3      16 bytes: f32 x, y, z, u32 frames   4      8 bytes: u16 x, y, z, u16 frames (range)
//   5      4 bytes: u8 x, y, z, u8 frames      6      8 bytes: four signed 14-bit / 4096, frames
//   7      4 bytes: four 7-bit codes, 4-bit frames (range)
//   8      12 bytes: f32 x, y, z, one frame    9      16 bytes: f32 quaternion, one frame
//   11-13  4 bytes: one axis and w as 14-bit codes, 4-bit frames (range)
//   14     6 bytes: four 11-bit codes, 4-bit frames (range)
//   15     5 bytes: four 9-bit codes, 4-bit frames (range)
// Types 3-5 and 8 interpolate linearly (w = 0); 6, 7, 9 and 11-15 are quaternions, blended by
// normalised linear interpolation along the shorter arc. A key of duration 0 ends a track;
// types 8 and 9 have no end key, so a track of them holds one key per frame of its motion and
// callers keep their frames inside the motion.
//
// Quantised codes run from 8 to 2^bits - 8 (offset to offset + scale). For the 16-, 8-, 11- and
// 9-bit codes the step count code - 8 is signed; for the 7- and 14-bit codes it is an unsigned
// 32-bit difference, so a code below 8 decodes to about 2^32 steps (kept as stored data
// expects). A quaternion that decodes or blends to zero length gives the identity.
//
// Threads: the samplers only read track data and write the caller's cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

// A vector track: position, rotation or scale of one joint or of the root (36 bytes).
struct MotionTrack {
    uint8_t mKeyType;    // 0-15
    uint8_t mUsage;      // 0 rotation, 1 translation, 2 scale, 3 root rotation, 4 root translation
    uint8_t mJointType;  // joint type while the motion plays; 2 leaves the joint's own
    uint8_t mJointNo;    // joint number
    float mWeight;
    uint32_t mReserved08;
    uint32_t mKeyOffset;  // first key, 0 = none
    float mConstant[4];   // the value of key types 1 and 2
    uint32_t mRangeOffset;  // the MotionTrackRange, 0 = none
};
static_assert(sizeof(MotionTrack) == 36);

// Scales and offsets of a packed track: a component decodes to offset + scale x fraction.
struct MotionTrackRange {
    float mScale[4];
    float mOffset[4];
};
static_assert(sizeof(MotionTrackRange) == 32);

// A scalar track (20 bytes).
struct ScalarTrack {
    uint8_t mKeyType;  // 0-5
    uint8_t mReserved[7];
    float mBase;   // also the value of scalar key type 2
    float mRange;
    uint32_t mKeyOffset;  // first key
};
static_assert(sizeof(ScalarTrack) == 20);

// Where a caller stands in a vector track.
struct MotionTrackCursor {
    const MotionTrack* mpTrack = nullptr;  // null: no track
    float mKeyTime = 0.0f;                 // start frame of the current key
    const uint8_t* mpKey = nullptr;        // the current key
    float mWeight = 0.0f;                  // the track's weight (the samplers do not use it)
    const uint8_t* mpFirstKey = nullptr;   // the track's first key
    const MotionTrackRange* mpRange = nullptr;
};

// Where a caller stands in a scalar track.
struct ScalarTrackCursor {
    const ScalarTrack* mpTrack = nullptr;
    float mKeyTime = 0.0f;
    const uint8_t* mpKey = nullptr;
    const uint8_t* mpFirstKey = nullptr;
};

// One key encoding: its size, the frames from a key to the next (0: the last key) and the
// value at fraction t (0 <= t < 1) toward the next key. Vector entries fill interpolate,
// scalar entries interpolateScalar.
struct MotionKeyType {
    uint32_t mSize;
    float (*getDuration)(const uint8_t* key);
    JxVector4 (*interpolate)(float t, const uint8_t* key, const MotionTrackRange* range);
    float (*interpolateScalar)(float t, const uint8_t* key, float base, float range);
};

inline constexpr uint32_t kMotionKeyTypeCount = 16;
inline constexpr uint32_t kScalarKeyTypeCount = 6;
// Entries 0-15 the vector key types, 16-21 the scalar key types 0-5.
extern const MotionKeyType motionKeyTypes[kMotionKeyTypeCount + kScalarKeyTypeCount];

// Whether a vector key type reads keys, reads a range block, or has one key per frame.
bool motionKeyTypeHasKeys(uint32_t type);
bool motionKeyTypeHasRange(uint32_t type);
inline bool motionKeyTypeIsPerFrame(uint32_t type) { return type == 8 || type == 9; }

// The decoded value of one vector key (quaternions as stored, not normalised).
JxVector4 decodeMotionKey(uint32_t type, const uint8_t* key, const MotionTrackRange* range);

// Sets a cursor on a track whose offsets count from `base`; the key type must be below 16.
void initMotionTrackCursor(MotionTrackCursor* cursor, const MotionTrack* track, const void* base);
// The track's value at `frame`; moves the cursor. No track: (0, 0, 0, 1).
JxVector4 sampleMotionTrack(MotionTrackCursor* cursor, float frame);

// The same for scalar tracks; the key type must be below 6. No track: 0.
void initScalarTrackCursor(ScalarTrackCursor* cursor, const ScalarTrack* track, const void* base);
float sampleScalarTrack(ScalarTrackCursor* cursor, float frame);

// A track record of motion data may carry a scalar track instead of a vector one: its key type
// is kScalarRecordKeyType + the scalar key type (0x80-0x85), its constant's x and y are the
// scalar track's base and range and its first-key offset is the scalar track's. Those key types
// were never valid vector types, so no vector track reads so.
inline constexpr uint32_t kScalarRecordKeyType = 0x80;
inline bool motionTrackIsScalar(uint32_t type) {
    return type >= kScalarRecordKeyType && type < kScalarRecordKeyType + kScalarKeyTypeCount;
}
// The scalar track a scalar record holds (its offsets count from the same base).
ScalarTrack scalarTrackOf(const MotionTrack& record);

// Checks that a scalar record can be sampled inside a block of `size` bytes: a scalar record
// type, and for the keyed scalar types the first key and the walk to its duration-0 end inside
// the block. Null when sound, else what is wrong.
const char* checkScalarTrackRecord(const MotionTrack& record, const uint8_t* base, size_t size);

// Checks that a vector track can be sampled over `frameCount` frames inside a block of `size`
// bytes: a key type below 16, the first key and the walk to its duration-0 end (or frameCount
// keys, at least one, for types 8 and 9) inside the block, and the range block there for the
// types that read it. Null when sound, else what is wrong. `walk` false leaves out the walk to
// the end key (for a caller that checked the same keys before).
const char* checkMotionTrack(const MotionTrack& track, const uint8_t* base, size_t size, uint32_t frameCount,
                             bool walk = true);
