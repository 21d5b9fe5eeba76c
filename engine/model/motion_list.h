// rMotionList: the motion-list resource ("lmt"), a set of motions for model units.
//
// The file is read into one block and kept as it is: the motions, their tracks, ranges, keys,
// sequence records and key-frame keys are read in place. Offsets inside it stay offsets (a
// pointer does not fit a 32-bit field) and are read as block + offset through the accessors
// below, so records that several motions share are never changed and attribute bits 24-26
// (which told an earlier loader that a shared block was already resolved) are kept but need
// nothing.
//
// File (little-endian; offsets from the first byte of the file):
//   header     "LMT\0", u16 version 67, u16 motion count N, N u32 motion offsets (0: none)
//   motion     60 bytes (MotionData): tracks, track count, frame count, loop frame (negative:
//              no loop), root loop translation and rotation, attribute word, sequence block,
//              key-frame tracks (count in attribute bits 16-20)
//   tracks     MotionTrack records (36 bytes, key_frame.h); ranges (32 bytes) and keys; a
//              record of key type 0x80-0x85 holds a scalar track (key_frame.h)
//   sequences  four SequenceTrack records (72 bytes), each with u32 flags / u32 duration records
//   channels   KeyFrameTrack records (12 bytes), each with KeyFrameKey records (16 bytes)
//
// Camera motions (uMotionCamera) use tracks 0-2 as vector tracks (eye, target, rotation
// quaternion) and track 3 as a scalar record (field of view in degrees); the word at 0x1C of
// their motion record, which other motions leave unread, is the field-of-view type.
//
// load checks the whole file before it answers true: a stream that cannot give its size or all
// its bytes, a wrong magic or version, any record outside the file or off a 4-byte boundary, a
// key type above 15 (other than the scalar records' 0x80-0x85), a keyed track without a first
// key, a packed track without its range block, a key walk that leaves the file before its
// duration-0 end (types 8 and 9: fewer keys than the motion has frames), a sequence record of
// zero or negative duration before a track's last record, or key-frame keys whose frames go
// down fail the load; the block is freed and the resource holds nothing (getError says why).
//
// The motion slots read a list through MotionClipSource: getClip gives a motion as a MotionClip
// (frame range, loop, flags, tracks sampled by the cursors of key_frame.h, sequence tracks and
// key-frame channels), whose small descriptor tables are built once at load and point into the
// block.
//
// Threads: loaded on the resource system's loading path; a loaded list is only read, by any
// number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource.h"
#include "engine/model/key_frame.h"
#include "engine/model/motion_source.h"

class JxStream;

// One record of a sequence track: flag bits over `mDuration` frames.
struct SequenceRecord {
    uint32_t mFlags;
    uint32_t mDuration;
};
static_assert(sizeof(SequenceRecord) == 8);

// One of a motion's four sequence tracks (72 bytes).
struct SequenceTrack {
    uint8_t mReserved[64];
    uint32_t mRecordNum;
    uint32_t mRecordOffset;
};
static_assert(sizeof(SequenceTrack) == 72);

// A key-frame channel: bits 0-7 value type (0 s32, 1 f32), bits 8-23 the work number.
struct KeyFrameTrack {
    uint32_t mInfo;
    uint32_t mKeyNum;
    uint32_t mKeyOffset;

    uint32_t getValueType() const { return mInfo & 0xFF; }
    uint32_t getWork() const { return (mInfo >> 8) & 0xFFFF; }
};
static_assert(sizeof(KeyFrameTrack) == 12);

// A key of a key-frame channel: bits 0-7 interpolation toward the next key (0 step, 1 linear,
// 2 cubic Hermite), bits 8-23 the frame; the value (s32 or f32 bits) and the Hermite tangents
// at this key and at the next one (value per whole segment).
struct KeyFrameKey {
    uint32_t mInfo;
    uint32_t mValue;
    float mTangent0;
    float mTangent1;

    uint32_t getInterpolation() const { return mInfo & 0xFF; }
    uint32_t getFrame() const { return (mInfo >> 8) & 0xFFFF; }
};
static_assert(sizeof(KeyFrameKey) == 16);

class rMotionList : public cResource, public MotionClipSource {
    JX_DECLARE_CLASS(rMotionList)
public:
    class Clip;
    static constexpr uint32_t kMagic = 0x00544D4C;  // "LMT\0"
    static constexpr uint16_t kVersion = 67;
    static constexpr uint32_t kSequenceTrackNum = 4;
    // Attribute bits of a motion.
    static constexpr uint32_t kMotionFlag0 = 0x1;
    static constexpr uint32_t kMotionFlag1 = 0x2;
    static constexpr uint32_t kSharedTracks = 0x1000000;
    static constexpr uint32_t kSharedSequences = 0x2000000;
    static constexpr uint32_t kSharedKeyFrames = 0x4000000;

    struct Header {
        uint32_t mMagic;
        uint16_t mVersion;
        uint16_t mMotionNum;
    };
    static_assert(sizeof(Header) == 8);

    struct MotionData {
        uint32_t mTrackOffset;
        uint32_t mTrackNum;
        uint32_t mFrameNum;   // the last frame is mFrameNum - 1
        int32_t mLoopFrame;   // negative: no loop
        float mLoopTrans[3];  // root translation gained over one loop
        uint32_t mFovType;    // camera motions: 0 vertical field of view, else scaled by the aspect
        float mLoopQuat[4];  // root rotation gained over one loop (x, y, z, w)
        uint32_t mAttr;
        uint32_t mSequenceOffset;  // four SequenceTrack records, 0 = none
        uint32_t mKeyFrameOffset;  // KeyFrameTrack records

        uint32_t getKeyFrameTrackNum() const { return (mAttr >> 16) & 0x1F; }
        bool loops() const { return mLoopFrame >= 0; }
    };
    static_assert(sizeof(MotionData) == 60);

    // Empty; resource attribute 0x10.
    rMotionList();
    ~rMotionList() override;

    const char* getExtension() override { return "lmt"; }
    // Reads and checks a whole file; false (nothing held) on any fault.
    bool load(JxStream* stream) override;
    // A motion list cannot be written back.
    bool save(JxStream*) override { return false; }
    // Frees the block.
    void unload() override;

    // The motion of number `index`, or null: nothing loaded, index not below the count, or an
    // entry of 0.
    const MotionData* getMotion(uint32_t index) const;
    uint32_t getMotionNum() const { return mpBlock ? reinterpret_cast<const Header*>(mpBlock)->mMotionNum : 0; }

    // The block the offsets count from (null when nothing is loaded) and its size.
    const uint8_t* getBlock() const { return mpBlock; }
    uint32_t getBlockSize() const { return mBlockSize; }

    // Records of a loaded motion, read as block + offset.
    const MotionTrack* getTracks(const MotionData& motion) const;
    // Sequence track q (below 4), null when the motion has no sequence block.
    const SequenceTrack* getSequenceTrack(const MotionData& motion, uint32_t q) const;
    const SequenceRecord* getSequenceRecords(const SequenceTrack& track) const;
    // The motion's key-frame channels (getKeyFrameTrackNum() of them), null when none.
    const KeyFrameTrack* getKeyFrameTracks(const MotionData& motion) const;
    const KeyFrameKey* getKeyFrameKeys(const KeyFrameTrack& track) const;
    // A cursor on one of the motion's tracks.
    void initCursor(MotionTrackCursor* cursor, const MotionTrack* track) const {
        initMotionTrackCursor(cursor, track, mpBlock);
    }

    const std::string& getError() const { return mError; }

    // MotionClipSource: motion `index` as the slots read it, or null as getMotion.
    const MotionClip* getClip(uint32_t index) const override;

private:
    bool fail(const char* format, ...);
    void buildClips();

    std::vector<Clip> mClips;  // one per motion number, kept with the block

    uint8_t* mpBlock = nullptr;
    uint32_t mBlockSize = 0;
    std::string mError;
};
