// Motion-list files ("lmt") of the default data set, the writer that builds them from a
// description (the engine's tests build their variations with it) and the key encoders of every
// vector and scalar key type.
//
// The writer lays records out after the header and motion table, each at the next 4-byte
// boundary, motion by motion: the motion record, its tracks, their range blocks and keys, its
// four sequence tracks with their records, its key-frame tracks with their keys. A motion may
// reuse the tracks, sequence block or key-frame tracks of an earlier motion of the file; its
// attribute word then carries bit 24, 25 or 26. Offsets are computed here (tests patch the bytes
// to make broken files).
//
// Default file "motion\figure" for the figure of figure_shape.h (motion numbers below): a
// looping walk, a wave of the right arm to lay over it, a quarter turn, an arm reach whose chain
// ends in a target, one motion per key type and two motions sharing their records.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kFigureMotionPath = "motion\\figure";

// Motion numbers of the figure's list.
namespace figure_motion {
inline constexpr uint32_t kWalk = 0;
inline constexpr uint32_t kWave = 1;
inline constexpr uint32_t kTurn = 2;
inline constexpr uint32_t kReach = 3;
inline constexpr uint32_t kFirstKeyType = 4;  // kFirstKeyType + t uses key type t (0-15)
inline constexpr uint32_t kShared = 20;       // owns the records
inline constexpr uint32_t kSharing = 21;      // reuses them (bits 24-26)
inline constexpr uint32_t kCount = 22;
// The walk: one loop of two steps; the root's travel over it is the motion's loop translation.
inline constexpr uint32_t kWalkFrames = 65;  // frames 0-64, frame 64 poses as frame 0
// Sequence track 0 of the walk: which foot is on the ground; track 1: a foot strikes.
inline constexpr uint32_t kLeftFootDown = 0x1;
inline constexpr uint32_t kRightFootDown = 0x2;
inline constexpr uint32_t kFootStrike = 0x10;
}  // namespace figure_motion

// One key before encoding: a value (x, y, z, w) and the frames to the next key (0: the last).
struct MotionKeyValue {
    std::array<float, 4> value = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t duration = 0;
};

struct MotionRangeBlock {
    std::array<float, 4> scale = {0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> offset = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Bytes of one key of vector key type `type` (3-9, 11-15), quantised against `range` where the
// type has one; codes are rounded to the nearest step and kept inside 8 .. 2^bits - 8. A
// duration beyond the type's field is cut to its bits.
std::vector<uint8_t> encodeMotionKey(uint32_t type, const MotionKeyValue& key, const MotionRangeBlock& range);
// A scalar key of type 3-5 (value, frames to the next key) against base and range.
std::vector<uint8_t> encodeScalarKey(uint32_t type, float value, uint32_t duration, float base, float range);
// The smallest range that holds every component of the keys: offset the minimum, scale the span.
MotionRangeBlock fitMotionRange(const std::vector<MotionKeyValue>& keys);
// Key bytes of the vector key types and the largest duration a key of the type can hold.
uint32_t motionKeyBytes(uint32_t type);
uint32_t motionKeyMaxDuration(uint32_t type);

// Key types 0x80 + t of a track record: a scalar track of scalar key type t (0-5), whose keys
// are the x of `keys` against base constant[0] and range constant[1].
inline constexpr uint8_t kScalarRecordType = 0x80;

struct MotionFileTrack {
    uint8_t keyType = 0;
    uint8_t usage = 0;  // 0 rotation, 1 translation, 2 scale, 3 root rotation, 4 root translation
    uint8_t jointType = 2;
    uint8_t jointNo = 255;
    float weight = 1.0f;
    std::array<float, 4> constant = {0.0f, 0.0f, 0.0f, 1.0f};  // key types 1 and 2
    std::vector<MotionKeyValue> keys;  // encoded by the writer
    bool fitRange = true;              // the writer fits the range block to the keys ...
    MotionRangeBlock range;            // ... else writes this one
};

struct MotionFileSequenceRecord {
    uint32_t flags = 0;
    uint32_t duration = 0;
};

struct MotionFileKeyFrameKey {
    uint32_t interpolation = 0;  // 0 step, 1 linear, 2 cubic Hermite
    uint32_t frame = 0;
    uint32_t value = 0;  // s32 or f32 bits
    float tangent0 = 0.0f;
    float tangent1 = 0.0f;
};

struct MotionFileKeyFrameTrack {
    uint32_t valueType = 0;  // 0 integer, 1 float
    uint32_t work = 0;
    std::vector<MotionFileKeyFrameKey> keys;
};

struct MotionFileMotion {
    bool present = true;  // false: a motion-table entry of 0
    uint32_t frameCount = 1;
    int32_t loopFrame = -1;
    std::array<float, 3> loopTrans = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> loopQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t flags = 0;  // attribute bits 0-1
    uint32_t fovType = 0;  // the word at 0x1C: a camera motion's field-of-view type
    std::vector<MotionFileTrack> tracks;
    bool hasSequences = false;
    std::array<std::vector<MotionFileSequenceRecord>, 4> sequences;
    std::vector<MotionFileKeyFrameTrack> keyFrames;  // at most 31
    // Index of an earlier motion whose records this one reuses; -1: its own.
    int32_t shareTracks = -1;
    int32_t shareSequences = -1;
    int32_t shareKeyFrames = -1;
};

struct MotionFile {
    uint32_t magic = 0x00544D4C;
    uint16_t version = 67;
    std::vector<MotionFileMotion> motions;
};

// Fields of a built file, for tests that patch it.
namespace motion_file {
inline constexpr size_t kMotionTable = 8;
inline constexpr size_t kTrackOffset = 0x00;  // inside a motion record
inline constexpr size_t kTrackNum = 0x04;
inline constexpr size_t kFrameNum = 0x08;
inline constexpr size_t kLoopFrame = 0x0C;
inline constexpr size_t kAttr = 0x30;
inline constexpr size_t kSequenceOffset = 0x34;
inline constexpr size_t kKeyFrameOffset = 0x38;
inline constexpr size_t kTrackBytes = 36;
inline constexpr size_t kTrackKeyOffset = 0x0C;  // inside a track record
inline constexpr size_t kTrackRangeOffset = 0x20;
}  // namespace motion_file

std::vector<uint8_t> buildMotionFile(const MotionFile& file);
uint32_t readMotionWord(const std::vector<uint8_t>& bytes, size_t at);
void writeMotionWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// The default list.
MotionFile figureMotionFile();

// Default file "motion\camera_flyround": camera motions for uMotionCamera (track 0 eye, 1
// target, 2 rotation quaternion giving the up vector, 3 a scalar record of the field of view).
// Cut 0 flies once round the middle of the viewer's shapes, looking at it, the view rolling a
// little and widening half way; cut 1 sweeps across and over them from the left to the right.
inline constexpr const char* kCameraMotionPath = "motion\\camera_flyround";
namespace camera_motion {
inline constexpr uint32_t kRound = 0;
inline constexpr uint32_t kSweep = 1;
inline constexpr uint32_t kCount = 2;
inline constexpr uint32_t kRoundFrames = 121;  // frames 0-120, a key every kRoundStep frames
inline constexpr uint32_t kRoundStep = 10;
inline constexpr float kRoundRadius = 800.0f;
inline constexpr float kRoundHeight = 320.0f;
inline constexpr uint32_t kSweepFrames = 91;
}  // namespace camera_motion
MotionFile cameraMotionFile();

// Generator: the motion lists above (the figure's and the camera's).
bool generateMotionData(DataSet& set);

}  // namespace datagen
