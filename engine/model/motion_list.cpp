/*
 * Reads a motion list from a stream into one block, checks its records and hands out a clip for
 * each motion the table holds. Loading runs in a fixed order: copy the stream, check the header
 * and table, check the records of each motion, then build the clips. The clips and the record
 * accessors cast offsets straight to pointers into that block without testing ranges again, so
 * they rely on those checks having passed. Unloading drops the clips and the block together, which
 * ends the life of pointers handed out earlier.
 */
#include "engine/model/motion_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"

JX_DEFINE_CLASS(rMotionList, cResource, 0);

// One motion as the slots read it: the motion record, the block its offsets count from, and its
// sequence tracks and channels as the slots' descriptors.
class rMotionList::Clip : public MotionClip {
public:
    // Stays null for an empty table entry. getClip tests it before handing the clip out, because
    // the methods below read through it unconditionally.
    const MotionData* mpMotion = nullptr;
    const uint8_t* mpBase = nullptr;
    MotionSequenceTrack mSequence[kSequenceTrackNum];
    // Tells a motion without a sequence block from one whose tracks are merely empty: the first
    // gives null descriptors, the second gives descriptors with a count of 0.
    bool mHasSequence = false;
    MotionKeyFrameTrack mKeyFrame[31];
    uint32_t mKeyFrameNum = 0;

    // The index must be below getTrackCount(); the load checked the array for exactly that many
    // tracks.
    const MotionTrack* track(uint32_t i) const {
        return reinterpret_cast<const MotionTrack*>(mpBase + mpMotion->mTrackOffset) + i;
    }
    uint32_t getFrameCount() const override { return mpMotion->mFrameNum; }
    int32_t getLoopFrame() const override { return mpMotion->mLoopFrame; }
    uint32_t getFlags() const override { return mpMotion->mAttr & 0x3; }
    uint32_t getTrackCount() const override { return mpMotion->mTrackNum; }
    MotionTrackInfo getTrackInfo(uint32_t i) const override {
        const MotionTrack* t = track(i);
        MotionTrackInfo info;
        info.mKeyType = t->mKeyType;
        info.mUsage = t->mUsage;
        info.mJointType = t->mJointType;
        info.mJointNo = t->mJointNo;
        info.mWeight = t->mWeight;
        return info;
    }
    // Starts the cursor at the track's first key, or with a null key when the key offset is 0. The
    // cursor keeps pointers to this clip and into the block, so it must not outlive the loaded
    // list.
    void initCursor(MotionCursor& cursor, uint32_t i) const override {
        const MotionTrack* t = track(i);
        cursor.mpClip = this;
        cursor.mpTrack = t;
        cursor.mKeyTime = 0.0f;
        cursor.mpKey = t->mKeyOffset != 0 ? mpBase + t->mKeyOffset : nullptr;
        cursor.mWeight = t->mWeight;
    }
    // Works on a temporary cursor that adds the first key and the range, both found again from the
    // track's offsets on each call. Only the key position lives in the caller's cursor between
    // calls.
    JxVector4 sample(MotionCursor& cursor, float frame) const override {
        const auto* t = static_cast<const MotionTrack*>(cursor.mpTrack);
        // A track of one key per frame has no closing key: the load checked one key per frame
        // of the motion, so a frame past the last one (binding samples the root one step before
        // the start and at the start frame as given) holds the last frame, as a closing key would.
        if (motionKeyTypeIsPerFrame(t->mKeyType)) {
            // A motion of 30 frames has its last key at frame 29, so frame 29.5 is sampled as 29.
            // The test for 0 frames keeps the unsigned subtraction from wrapping.
            const float last = mpMotion->mFrameNum > 0 ? float(mpMotion->mFrameNum - 1) : 0.0f;
            if (frame > last) frame = last;
        }
        MotionTrackCursor c;
        c.mpTrack = t;
        c.mKeyTime = cursor.mKeyTime;
        c.mpKey = static_cast<const uint8_t*>(cursor.mpKey);
        c.mpFirstKey = t->mKeyOffset != 0 ? mpBase + t->mKeyOffset : nullptr;
        c.mpRange = t->mRangeOffset != 0 ? reinterpret_cast<const MotionTrackRange*>(mpBase + t->mRangeOffset) : nullptr;
        const JxVector4 v = sampleMotionTrack(&c, frame);
        // Hands the position the sampler reached back to the caller, so the next call continues
        // from there instead of from the first key.
        cursor.mKeyTime = c.mKeyTime;
        cursor.mpKey = c.mpKey;
        return v;
    }
    const MotionSequenceTrack* getSequenceTrack(uint32_t i) const override {
        return mHasSequence && i < kSequenceTrackNum ? &mSequence[i] : nullptr;
    }
    uint32_t getKeyFrameTrackCount() const override { return mKeyFrameNum; }
    const MotionKeyFrameTrack* getKeyFrameTracks() const override { return mKeyFrameNum ? mKeyFrame : nullptr; }
};

// buildClips casts the file's record arrays to the slots' types, so both must have the same
// stride. A change to one of the paired structs has to be made in the other as well.
static_assert(sizeof(MotionSequenceRecord) == sizeof(SequenceRecord));
static_assert(sizeof(MotionKeyFrameKey) == sizeof(KeyFrameKey));

namespace {

// Whether [offset, offset + bytes) lies in a block of `size` bytes, on a 4-byte boundary.
bool motionRecordsInside(uint64_t offset, uint64_t bytes, uint64_t size) {
    // The remaining room is compared rather than the sum, and the offset is tested first so that
    // the subtraction cannot wrap. In a block of 100 bytes, 16 bytes at offset 96 fail because
    // only 4 remain.
    return (offset & 3) == 0 && offset <= size && bytes <= size - offset;
}

// Copies the record out, so the read itself asks nothing of the address's alignment. The caller
// must have checked the range first.
template <typename T>
T motionRecordAt(const uint8_t* block, uint32_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

// The walks already checked while loading one file: shared tracks are walked once.
struct MotionListCheck {
    const uint8_t* block;
    uint32_t size;
    // Key type in the high half, key offset in the low half: the same keys read as another type
    // need a walk of their own.
    std::unordered_set<uint64_t> walked;
    // Offsets of motions already seen, since several table entries may name the same motion.
    std::unordered_set<uint32_t> motions;
    std::set<std::pair<uint64_t, uint32_t>> trackArrays;  // (array and count, frame count)
};

// Returns null when the motion passes, or the reason for the first failure, which load puts into
// its error. Each array is checked against the block before its elements are read. For 30 frames a
// loop frame of 29 passes and 30 fails; a negative one passes.
const char* checkMotionRecords(MotionListCheck& c, const rMotionList::MotionData& m) {
    // Playing samples the loop frame: one past the last frame would be sampled past the keys.
    if (m.mLoopFrame >= 0 && uint32_t(m.mLoopFrame) >= m.mFrameNum)
        return "the loop frame lies past the last frame";
    if (!motionRecordsInside(m.mTrackOffset, uint64_t(m.mTrackNum) * sizeof(MotionTrack), c.size))
        return "the track array lies past the file or off a word boundary";
    const uint64_t array = (uint64_t(m.mTrackNum) << 32) | m.mTrackOffset;
    // The insert reports false when this array was already checked for the same frame count. Two
    // motions of 30 and 60 frames sharing one array are both checked, as per-frame tracks need
    // keys for the longer one too.
    const bool arrayChecked = !c.trackArrays.insert({array, m.mFrameNum}).second;
    for (uint32_t i = 0; i < m.mTrackNum && !arrayChecked; ++i) {
        // The 32-bit sum cannot wrap: the whole array was just found to lie inside a block whose
        // size is itself 32-bit.
        const MotionTrack track = motionRecordAt<MotionTrack>(c.block, m.mTrackOffset + i * uint32_t(sizeof(MotionTrack)));
        // A walk to a duration-0 end does not depend on the motion: a shared track is walked once.
        const uint64_t walk = (uint64_t(track.mKeyType) << 32) | track.mKeyOffset;
        // Per-frame tracks never count as walked, because the number of keys they need follows
        // from the motion's frame count.
        const bool walked = !motionKeyTypeIsPerFrame(track.mKeyType) && c.walked.count(walk) != 0;
        const char* why = motionTrackIsScalar(track.mKeyType)
                              ? checkScalarTrackRecord(track, c.block, c.size)
                              : checkMotionTrack(track, c.block, c.size, m.mFrameNum, !walked);
        if (why) return why;
        c.walked.insert(walk);
    }
    if (m.mSequenceOffset != 0) {
        if (!motionRecordsInside(m.mSequenceOffset, rMotionList::kSequenceTrackNum * sizeof(SequenceTrack), c.size))
            return "the sequence block lies past the file or off a word boundary";
        for (uint32_t q = 0; q < rMotionList::kSequenceTrackNum; ++q) {
            const SequenceTrack t =
                motionRecordAt<SequenceTrack>(c.block, m.mSequenceOffset + q * uint32_t(sizeof(SequenceTrack)));
            // The record offset of an empty track is not looked at, so it may hold anything.
            // buildClips gives such a track a null record pointer to match.
            if (t.mRecordNum == 0) continue;
            if (!motionRecordsInside(t.mRecordOffset, uint64_t(t.mRecordNum) * sizeof(SequenceRecord), c.size))
                return "sequence records lie past the file or off a word boundary";
            for (uint32_t j = 0; j < t.mRecordNum; ++j) {
                const SequenceRecord r =
                    motionRecordAt<SequenceRecord>(c.block, t.mRecordOffset + j * uint32_t(sizeof(SequenceRecord)));
                if (int32_t(r.mDuration) < 0) return "a sequence record of negative duration";
                // Only the last record may have duration 0: durations 5, 0 pass, while 0, 5 are
                // refused.
                if (r.mDuration == 0 && j + 1 < t.mRecordNum) return "a sequence record of zero duration before the last";
            }
        }
    }
    const uint32_t channels = m.getKeyFrameTrackNum();
    if (channels != 0) {
        if (!motionRecordsInside(m.mKeyFrameOffset, uint64_t(channels) * sizeof(KeyFrameTrack), c.size))
            return "the key-frame tracks lie past the file or off a word boundary";
        for (uint32_t k = 0; k < channels; ++k) {
            const KeyFrameTrack t =
                motionRecordAt<KeyFrameTrack>(c.block, m.mKeyFrameOffset + k * uint32_t(sizeof(KeyFrameTrack)));
            if (t.mKeyNum == 0) continue;
            if (!motionRecordsInside(t.mKeyOffset, uint64_t(t.mKeyNum) * sizeof(KeyFrameKey), c.size))
                return "key-frame keys lie past the file or off a word boundary";
            // Starts again at 0 for each channel. Equal frames are accepted, so keys at 3, 3, 7
            // pass and 3, 7, 5 fail.
            uint32_t previous = 0;
            for (uint32_t j = 0; j < t.mKeyNum; ++j) {
                const KeyFrameKey key =
                    motionRecordAt<KeyFrameKey>(c.block, t.mKeyOffset + j * uint32_t(sizeof(KeyFrameKey)));
                if (key.getFrame() < previous) return "key-frame keys whose frames go down";
                previous = key.getFrame();
            }
        }
    }
    return nullptr;
}

}  // namespace

rMotionList::rMotionList() {
    setAttr(kAttrNative);
}

rMotionList::~rMotionList() {
    unload();
}

// Leaves the list empty and returns false, so load can return its result directly. The text is
// formatted before the unload, while the block still exists, and is cut to fit 255 characters.
bool rMotionList::fail(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    unload();
    mError = text;
    std::fprintf(stderr, "rMotionList %s: %s\n", getPath(), mError.c_str());
    return false;
}

// Can be called repeatedly, since the block pointer is cleared after the free. mError is left
// alone, so fail can set a message that outlasts the cleanup.
void rMotionList::unload() {
    mClips.clear();
    if (mpBlock) getDTIAllocator(&DTI)->free(mpBlock);
    mpBlock = nullptr;
    mBlockSize = 0;
}

bool rMotionList::load(JxStream* stream) {
    unload();
    mError.clear();
    if (!stream) return fail("no stream");
    // The list begins at the stream's current position, and its offsets count from there: a stream
    // of 1000 bytes standing at 100 gives a block of 900.
    const uint32_t start = stream->tell();
    const uint32_t total = stream->getSize();
    if (total <= start) return fail("an empty stream");
    const uint32_t size = total - start;
    // Record offsets are checked for 4-byte alignment relative to the block, so the block itself
    // must be aligned for the pointers cast from them to be aligned too.
    mpBlock = static_cast<uint8_t*>(getDTIAllocator(&DTI)->allocate(size, 16));
    if (!mpBlock) return fail("no block of %u bytes", size);
    mBlockSize = size;
    // A read may return less than asked, so reading goes on until the block is full; a read of 0
    // bytes ends the load.
    for (uint32_t got = 0; got < size;) {
        const uint32_t n = stream->read(mpBlock + got, size - got);
        if (n == 0) return fail("the stream gave %u of %u bytes", got, size);
        got += n;
    }

    if (size < sizeof(Header)) return fail("the header is cut short");
    const Header h = motionRecordAt<Header>(mpBlock, 0);
    if (h.mMagic != kMagic) return fail("not a motion list");
    if (h.mVersion != kVersion) return fail("version %u (this engine reads %u)", h.mVersion, kVersion);
    // The sum is taken in 64 bits so that a huge motion count cannot wrap round to a small table
    // size.
    if (uint64_t(sizeof(Header)) + 4ull * h.mMotionNum > size) return fail("the motion table is cut short");

    MotionListCheck check{mpBlock, size, {}, {}, {}};
    for (uint32_t i = 0; i < h.mMotionNum; ++i) {
        const uint32_t offset = motionRecordAt<uint32_t>(mpBlock, sizeof(Header) + 4 * i);
        // Offset 0 marks an entry without a motion, which is valid. A repeated offset needs no
        // second check, yet each index still gets its own clip.
        if (offset == 0 || !check.motions.insert(offset).second) continue;
        if (!motionRecordsInside(offset, sizeof(MotionData), size))
            return fail("motion %u lies past the file or off a word boundary", i);
        if (const char* why = checkMotionRecords(check, *reinterpret_cast<const MotionData*>(mpBlock + offset)))
            return fail("motion %u: %s", i, why);
    }
    // Must come after the whole table has passed, because it follows the offsets without checking
    // them.
    buildClips();
    return true;
}

void rMotionList::buildClips() {
    // Sized once, before pointers to the elements are handed out; growing the vector later would
    // move clips that cursors point at.
    mClips.assign(getMotionNum(), Clip());
    for (uint32_t i = 0; i < mClips.size(); ++i) {
        const MotionData* m = getMotion(i);
        if (!m) continue;
        Clip& c = mClips[i];
        c.mpMotion = m;
        c.mpBase = mpBlock;
        if (const SequenceTrack* first = getSequenceTrack(*m, 0)) {
            c.mHasSequence = true;
            for (uint32_t q = 0; q < kSequenceTrackNum; ++q) {
                c.mSequence[q].mCount = int32_t(first[q].mRecordNum);
                c.mSequence[q].mpRecords = first[q].mRecordNum
                                               ? reinterpret_cast<const MotionSequenceRecord*>(getSequenceRecords(first[q]))
                                               : nullptr;
            }
        }
        c.mKeyFrameNum = m->getKeyFrameTrackNum();
        const KeyFrameTrack* channels = getKeyFrameTracks(*m);
        for (uint32_t k = 0; k < c.mKeyFrameNum; ++k) {
            c.mKeyFrame[k].mWord = channels[k].mInfo;
            c.mKeyFrame[k].mKeyCount = channels[k].mKeyNum;
            c.mKeyFrame[k].mpKeys =
                channels[k].mKeyNum ? reinterpret_cast<const MotionKeyFrameKey*>(getKeyFrameKeys(channels[k])) : nullptr;
        }
    }
}

// Null for an index past the table and for an entry whose offset is 0.
const MotionClip* rMotionList::getClip(uint32_t index) const {
    return index < mClips.size() && mClips[index].mpMotion ? &mClips[index] : nullptr;
}

const rMotionList::MotionData* rMotionList::getMotion(uint32_t index) const {
    if (!mpBlock || index >= getMotionNum()) return nullptr;
    uint32_t offset;
    std::memcpy(&offset, mpBlock + sizeof(Header) + 4 * size_t(index), 4);
    return offset != 0 ? reinterpret_cast<const MotionData*>(mpBlock + offset) : nullptr;
}

// The motion must come from this list, as its offset is applied to this list's block.
const MotionTrack* rMotionList::getTracks(const MotionData& motion) const {
    return reinterpret_cast<const MotionTrack*>(mpBlock + motion.mTrackOffset);
}

const SequenceTrack* rMotionList::getSequenceTrack(const MotionData& motion, uint32_t q) const {
    if (motion.mSequenceOffset == 0 || q >= kSequenceTrackNum) return nullptr;
    return reinterpret_cast<const SequenceTrack*>(mpBlock + motion.mSequenceOffset) + q;
}

// Meaningful only when the track's record count is not 0, since the load skips the offset of an
// empty track. buildClips tests the count first.
const SequenceRecord* rMotionList::getSequenceRecords(const SequenceTrack& track) const {
    return reinterpret_cast<const SequenceRecord*>(mpBlock + track.mRecordOffset);
}

// With no channels the load does not check the offset, so null is returned instead of a pointer
// made from it.
const KeyFrameTrack* rMotionList::getKeyFrameTracks(const MotionData& motion) const {
    if (motion.getKeyFrameTrackNum() == 0) return nullptr;
    return reinterpret_cast<const KeyFrameTrack*>(mpBlock + motion.mKeyFrameOffset);
}

// As with sequence records, the key count must be tested before this pointer is used.
const KeyFrameKey* rMotionList::getKeyFrameKeys(const KeyFrameTrack& track) const {
    return reinterpret_cast<const KeyFrameKey*>(mpBlock + track.mKeyOffset);
}
