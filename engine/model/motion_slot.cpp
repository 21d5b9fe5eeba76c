// Motion slots: the slot record and its properties, starting a motion in a slot, the number of
// slots in use, the motion lists, the sequence bits and the key-frame channels a slot reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/model/key_frame_channel.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_math.h"

// Starts and tracks the motions a model plays in its slots. A motion number picks a motion list
// and a clip in it; starting one resets the slot's blend state, frame range, sequence bits and
// key-frame channels from that clip. The model owns one block of key-frame cursors that its slots
// share in equal stretches, while the joint track sets are allocated per slot. Changing the slot
// count rebuilds both, so motions should be started after it for their channels to be read.
JX_DEFINE_CLASS(uModel::Motion, JxObject, 0);

namespace {

uModel::Motion& slotOf(void* o) { return *static_cast<uModel::Motion*>(o); }

// Gives raw, 16-byte aligned memory from the allocator of uModel, or null when there is none.
// Callers construct the elements themselves with placement new.
void* slotAllocate(size_t bytes) {
    JxAllocator* a = getDTIAllocator(&uModel::DTI);
    return a ? a->allocate(bytes, 16) : nullptr;
}

// Accepts null, and returns the memory without running element destructors.
void slotFree(void* block) {
    if (!block) return;
    if (JxAllocator* a = getDTIAllocator(&uModel::DTI)) a->free(block);
}

}  // namespace

// The key-frame cursors are left alone here: they point into the block the model allocates in
// setBlendNum, so freeing them per slot would release memory the slot does not own.
uModel::Motion::~Motion() {
    slotFree(mpJointTrackSet);
    mpJointTrackSet = nullptr;
}

// Stores the number and restarts the interpolation, but looks up no clip: frame range, sequence
// tracks and channels stay as they were. uModel::setMotion is the path that loads those.
void uModel::Motion::setMotionNo(uint32_t no) {
    mMotionNo = uint16_t(no & 0xffff);
    mState |= kStateChanged;
    mInterCount = mInterFrame;
    if (mInterFrame != 0.0f) mState |= kStateInterpolating;
}

// Yields 0 for an index past 3, a missing track or an empty one. The leading :: selects the free
// function instead of this method, and the cast relies on SequenceRecord having the same layout as
// the clip's records.
uint32_t uModel::Motion::getSequenceBits(uint32_t i, int32_t from, int32_t to) const {
    if (i >= 4 || !mpSequenceTrack[i] || mpSequenceTrack[i]->mCount <= 0) return 0;
    const MotionSequenceTrack& track = *mpSequenceTrack[i];
    return ::getSequenceBits(reinterpret_cast<const SequenceRecord*>(track.mpRecords), uint32_t(track.mCount), from, to);
}

// Samples each channel into its cursor as a raw 32-bit word, which may hold integer or float bits.
// The low byte of the track word gives the value type. The loop may index the cursors by
// mKeyFrameNum because setMotion caps that at the cursor count. mPrevValue is not touched here.
void uModel::Motion::updateKeyFrames(float frame) {
    if (!mpKeyFrameTrack || mKeyFrameNum == 0 || !mpKeyFrameCursor) return;
    for (uint32_t c = 0; c < mKeyFrameNum; ++c) {
        const MotionKeyFrameTrack& track = mpKeyFrameTrack[c];
        ScalarTrackCursor& cursor = mpKeyFrameCursor[c];
        cursor.mValue = track.mpKeys ? evaluateKeyFrameKeys(track.mWord & 0xff, track.mKeyCount,
                                                            reinterpret_cast<const KeyFrameKey*>(track.mpKeys),
                                                            &cursor.mKey, frame)
                                     : 0u;
    }
}

bool uModel::Motion::hasKeyFrame(uint32_t i) const {
    return i < mKeyFrameNum && mpKeyFrameTrack && mpKeyFrameTrack[i].mKeyCount > 0;
}

// The work number sits in bits 8-23: a track word of 0x701 gives work number 7 and value type 1.
uint32_t uModel::Motion::getKeyFrameWork(uint32_t i) const {
    return i < mKeyFrameNum && mpKeyFrameTrack ? (mpKeyFrameTrack[i].mWord >> 8) & 0xffff : 0;
}

uint32_t uModel::Motion::getKeyFrame(uint32_t i) const {
    return i < mKeyFrameNum && mpKeyFrameCursor ? mpKeyFrameCursor[i].mValue : 0;
}

// Past the channel count there is no cursor of this slot to read: 0.
uint32_t uModel::Motion::getPrevKeyFrame(uint32_t i) const {
    return i < mKeyFrameCursorNum && mpKeyFrameCursor ? mpKeyFrameCursor[i].mPrevValue : 0;
}

void uModel::Motion::registerProperties(JxPropertyList* list) {
    list->addMarker("Param", kJxPropGroup, 0x6);
    // Edits go through setMotionNo, so a changed number also sets the state bits; writing the
    // field directly would skip them. The unary plus turns each lambda into a plain function
    // pointer, which is why the object arrives as a void pointer.
    list->addAccessor(
        this, "mMotionNo", kJxPropU32, +[](void* o) -> uint32_t { return slotOf(o).getMotionNo(); },
        +[](void* o, uint32_t v) { slotOf(o).setMotionNo(v); }, 0x80);
    list->addAccessor(
        this, "mMotionNoHex", kJxPropU32, +[](void* o) -> uint32_t { return slotOf(o).getMotionNo(); },
        +[](void* o, uint32_t v) { slotOf(o).setMotionNo(v); }, 0x82);
    list->addAccessor(
        this, "mFrame", kJxPropF32, +[](void* o) -> float { return slotOf(o).getFrame(); },
        +[](void* o, float v) { slotOf(o).setFrame(v); }, 0x80);
    list->addVariable(this, "mFrameMax", kJxPropF32, &mFrameMax, 0x1);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mBlend", kJxPropF32, &mBlend, 0);
    list->addVariable(this, "mInterCount", kJxPropF32, &mInterCount, 0x1);
    list->addVariable(this, "mInterFrame", kJxPropF32, &mInterFrame, 0);
    list->addVariable(this, "mLoopFrame", kJxPropF32, &mLoopFrame, 0);
    list->addVariable(this, "mState", kJxPropU16, &mState, 0x3);
    list->addVariable(this, "mAttr", kJxPropU32, &mAttr, 0x800);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mInterCurve", kJxPropEaseCurve, &mInterCurve, 0);
    list->addMarker("Sequence", kJxPropGroup, 0x6);
    list->addVariable(this, "mSequence", kJxPropU32, mSequence, 0x820, 4);
    list->addVariable(this, "mPrevSequence", kJxPropU32, mPrevSequence, 0x820, 4);
    list->addMarker("KeyFrame Num", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "KeyFrameNum", kJxPropU32, +[](void* o) -> uint32_t { return slotOf(o).mKeyFrameNum; }, nullptr,
        0x83);
    // Shared by the channel arrays below, so their length follows the motion now in the slot.
    auto count = +[](void* o) -> uint32_t { return slotOf(o).mKeyFrameNum; };
    list->addArrayAccessor(
        this, "HasKeyFrame", kJxPropBool, +[](void* o, uint32_t i) -> bool { return slotOf(o).hasKeyFrame(i); },
        nullptr, count, nullptr, 0x83);
    list->addMarker("Key Frame", kJxPropGroup, 0x6);
    list->addArrayAccessor(
        this, "KeyFrame", kJxPropU32, +[](void* o, uint32_t i) -> uint32_t { return slotOf(o).getKeyFrame(i); },
        nullptr, count, nullptr, 0x83);
    list->addMarker("Preve KeyFrame", kJxPropGroup, 0x6);
    list->addArrayAccessor(
        this, "PrevKeyFrame", kJxPropU32,
        +[](void* o, uint32_t i) -> uint32_t { return slotOf(o).getPrevKeyFrame(i); }, nullptr, count, nullptr, 0x83);
    list->addMarker("KeyFrame Work", kJxPropGroup, 0x6);
    list->addArrayAccessor(
        this, "KeyFrameWork", kJxPropU16,
        +[](void* o, uint32_t i) -> uint16_t { return uint16_t(slotOf(o).getKeyFrameWork(i)); }, nullptr, count,
        nullptr, 0x83);
    list->addMarker("Null", kJxPropGroup, 0x2);
    list->addVariable(this, "mPrevTrans", kJxPropVector3, &mPrevTrans, 0x1);
    list->addVariable(this, "mPrevQuat", kJxPropQuaternion, &mPrevQuat, 0x1);
    list->addVariable(this, "mBaseTrans", kJxPropVector3, &mBaseTrans, 0x1);
    list->addVariable(this, "mBaseQuat", kJxPropQuaternion, &mBaseQuat, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

// Bits 8-11 choose the list and bits 0-7 the clip: 0x0312 is clip 0x12 of list 3. Null comes back
// for kNoMotion, an empty list entry or a clip the list lacks.
const MotionClip* uModel::findMotion(uint32_t motionNo) const {
    motionNo &= 0xffff;
    if (motionNo == Motion::kNoMotion) return nullptr;
    const MotionClipSource* source = mpMotionSource[(motionNo >> 8) & 0xf];
    return source ? source->getClip(motionNo & 0xff) : nullptr;
}

bool uModel::setMotion(int32_t slot, uint32_t motionNo, float interFrame, float startFrame, float speed,
                       uint32_t attr) {
    // The slot array holds eight records: any other index is refused with nothing changed.
    if (slot < 0 || uint32_t(slot) >= kSlotCount) return false;
    Motion& s = mMotion[slot];
    float f = startFrame;
    // The part of a frame range already run over is carried into the new motion: start 10 with an
    // over-frame of 2 begins at 12.
    if (attr & Motion::kAttrAddOverFrame) f = startFrame + s.mOverFrame;
    s.mInterFrame = interFrame;
    s.mState = Motion::kStateChanged;
    s.mPrevState = Motion::kStateChanged;
    // An empty slot 0 has no earlier pose to blend from, so it starts without interpolation. This
    // must be tested before mMotionNo is overwritten below.
    if (slot == 0 && s.mMotionNo == Motion::kNoMotion) {
        s.mInterCount = 0.0f;
        s.mInterWeight = 0.0f;
    } else {
        s.mInterCount = interFrame;
        s.mInterWeight = 1.0f;
        s.mState = Motion::kStateChanged | Motion::kStateInterpolating;
    }
    s.mMotionNo = uint16_t(motionNo & 0xffff);
    s.mSpeed = speed;
    s.mAttr = attr;
    s.mBlend = 1.0f;
    s.mLoopFrame = 0.0f;
    const MotionClip* motion = mpModel ? findMotion(motionNo) : nullptr;
    // A failed start still changes the slot: it is left empty with zero frames and no channels,
    // and false is returned. Storing kNoMotion also makes the next start in slot 0 skip
    // interpolation.
    if (!motion) {
        s.mAttr &= ~(Motion::kAttrHasScale | Motion::kAttrMotionFlag0 | Motion::kAttrMotionFlag1);
        s.mPlayFrame = s.mStartFrame = s.mFrame = s.mFrameMax = 0.0f;
        for (uint32_t& q : s.mSequence) q = 0;
        s.mMotionNo = Motion::kNoMotion;
        s.mKeyFrameNum = 0;
        s.mpKeyFrameTrack = nullptr;
        if (s.mpKeyFrameCursor) {
            for (uint32_t c = 0; c < s.mKeyFrameCursorNum; ++c) s.mpKeyFrameCursor[c].mKey = 0;
        }
        return false;
    }
    // The last frame is the count less one, in float: a motion of no frames ends at -1, so its
    // play head and sample frames stay at its first key.
    s.mFrameMax = float(motion->getFrameCount()) - 1.0f;
    // Sequence bits are gathered from the clamped start to the carried-on frame, so flags between
    // the two are not lost: with start 10 and f 12 the range runs from 10 to 12.
    const float s0 = std::max(std::min(startFrame, s.mFrameMax), 0.0f);
    f = std::min(f, s.mFrameMax);
    if (motion->getLoopFrame() < 0) s.mAttr |= Motion::kAttrNoLoop;
    s.mPlayFrame = f;
    s.mFrame = f;
    s.mStartFrame = startFrame;
    for (uint32_t i = 0; i < 4; ++i) {
        s.mpSequenceTrack[i] = motion->getSequenceTrack(i);
        s.mSequence[i] = s.getSequenceBits(i, motion_math::truncSat(s0), motion_math::truncSat(f));
    }
    if (s.mpKeyFrameCursor) {
        // Covers all cursors of the slot, beyond the new motion's channel count too, so channels
        // it lacks read 0 while the old value remains as the previous one.
        for (uint32_t c = 0; c < s.mKeyFrameCursorNum; ++c) {
            ScalarTrackCursor& k = s.mpKeyFrameCursor[c];
            k.mPrevValue = k.mValue;
            k.mValue = 0;
            k.mKey = 0;
        }
    }
    // A clip may have more channels than the slot has cursors; the surplus is ignored. Count and
    // tracks must be set before updateKeyFrames reads them.
    s.mKeyFrameNum = std::min(motion->getKeyFrameTrackCount(), s.mKeyFrameCursorNum);
    s.mpKeyFrameTrack = motion->getKeyFrameTracks();
    // Channels are sampled at whole frames: 12.7 reads frame 12.
    s.updateKeyFrames(std::trunc(f));
    return true;
}

void uModel::setBlendNum(uint32_t n) {
    n = std::min(n, kSlotCount);
    if (n == mBlendNum) return;
    // Without a model or joints there is nothing to size the track sets by, so just the count is
    // stored.
    if (!mpModel || mJointCount == 0) {
        mBlendNum = n;
        return;
    }
    // Runs over the old count, so it has to come before mBlendNum changes.
    for (uint32_t i = 0; i < mBlendNum; ++i) {
        slotFree(mMotion[i].mpJointTrackSet);
        mMotion[i].mpJointTrackSet = nullptr;
    }
    slotFree(mpKeyFrameCursor);
    mpKeyFrameCursor = nullptr;
    // Every slot is cleared, also those past the new count, since any of them may point into the
    // block just freed.
    for (Motion& s : mMotion) {
        s.mpKeyFrameCursor = nullptr;
        s.mKeyFrameCursorNum = 0;
        s.mKeyFrameNum = 0;
    }
    mBlendNum = n;
    for (uint32_t i = 0; i < n; ++i) {
        auto* sets = static_cast<Motion::JointTrackSet*>(slotAllocate(sizeof(Motion::JointTrackSet) * mJointCount));
        if (sets) {
            // The memory is raw, so each set is constructed in place. If allocation failed, the
            // slot keeps a null pointer.
            for (uint32_t j = 0; j < mJointCount; ++j) new (&sets[j]) Motion::JointTrackSet();
        }
        mMotion[i].mpJointTrackSet = sets;
        mMotion[i].mState |= Motion::kStateChanged;
    }
    if (KeyFrameNum != 0 && n != 0) {
        const size_t count = size_t(n) * KeyFrameNum;
        auto* block = static_cast<ScalarTrackCursor*>(slotAllocate(count * sizeof(ScalarTrackCursor)));
        if (block) {
            for (size_t c = 0; c < count; ++c) new (&block[c]) ScalarTrackCursor();
            mpKeyFrameCursor = block;
            for (uint32_t i = 0; i < n; ++i) {
                // Slot i gets its own stretch of the block: with 4 channels per slot, slot 1
                // begins at cursor 4.
                mMotion[i].mpKeyFrameCursor = block + size_t(i) * KeyFrameNum;
                mMotion[i].mKeyFrameCursorNum = KeyFrameNum;
            }
        }
    }
}

// Holds one reference per occupied index; null empties the entry.
void uModel::setMotionList(uint32_t index, cResource* list) {
    if (index >= kMotionListCount) return;
    // Taken before the old list is released, so setting the same list again cannot destroy it in
    // between.
    if (list) list->addRef();
    if (mpMotionList[index]) mpMotionList[index]->release();
    mpMotionList[index] = list;
    // Null, or a resource that does not serve clips, leaves a null source, which findMotion
    // answers with no motion.
    mpMotionSource[index] = dynamic_cast<const MotionClipSource*>(list);
    for (uint32_t i = 0; i < mBlendNum && i < kSlotCount; ++i) {
        // Slots whose number refers to this list are marked changed. The assignment also drops
        // their other state bits, interpolation included.
        if (((mMotion[i].mMotionNo >> 8) & 0xf) == index) mMotion[i].mState = Motion::kStateChanged;
    }
}
