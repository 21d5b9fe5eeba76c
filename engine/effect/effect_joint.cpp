#include "engine/effect/effect_joint.h"

#include <cstring>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"

namespace {

using effect_file::readU32;

JxVector4 readVec(const uint8_t* p) {
    JxVector4 v;
    std::memcpy(&v, p, 16);
    return v;
}

// The joint record at body offset `offset` when the whole record lies in the body.
const uint8_t* jointRecord(const rEffectList* list, uint32_t offset) {
    if (!list || offset == 0) return nullptr;
    if (static_cast<uint64_t>(offset) + uEffectJoint::kRecordSize > list->getBodySize()) return nullptr;
    return list->getBody() + offset;
}

void setupCommon(uEffectJoint& j, uEffect* effect, const uint8_t* record) {
    j.mpOwner = effect;
    j.mpRecord = record;
    j.mParentNo = -1;
    j.mSecondParentNo = -1;
    j.mJointScale = {1.0f, 1.0f, 1.0f, 0.0f};
    j.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    j.mMaxScale = 1.0f;
    j.mMatrix = JxMatrix44::identity();
    j.mSecondMatrix = JxMatrix44::identity();
    j.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    j.mSecondQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    j.mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    j.mSecondOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    j.mFlags = 0;
    j.mExtraBuffSize = 0;
    j.mpExtraBuff = nullptr;
}

}  // namespace

void uEffectJoint::initRoot(uEffect* effect) {
    const rEffectList* list = effect->getEffectList();
    setupCommon(*this, effect, jointRecord(list, list ? list->getUnitGeneratorJoint() : 0));
    mListJointNo = 0;
    mJointIndex = 0;
}

void uEffectJoint::init(uEffect* effect, uint32_t listJoint, uint32_t jointIndex) {
    const rEffectList* list = effect->getEffectList();
    const uint32_t offset = list && listJoint < list->getJointNum() ? list->getJointRecord(listJoint) : 0;
    setupCommon(*this, effect, jointRecord(list, offset));
    mListJointNo = static_cast<uint16_t>(listJoint);
    mJointIndex = static_cast<uint16_t>(jointIndex);
}

bool uEffectJoint::allocExtraBuffers() {
    mExtraBuffSize = 0;
    mpExtraBuff = nullptr;
    return true;
}

void uEffectJoint::releaseExtraBuffers() {
    mpExtraBuff = nullptr;
    mExtraBuffSize = 0;
}

void uEffectJoint::chooseStartFrame() {
    mStartFrame = 0;
}

void uEffectJoint::reset() {
    mMode = kModeActive;
    mFlags = static_cast<uint16_t>(mFlags & kEveryStep);
    if (mpRecord) {
        const uint32_t w0 = readU32(mpRecord);
        const uint32_t w1 = readU32(mpRecord + 4);
        mMode |= ((w0 >> 12) & 0xf) << 16;   // first parent mode
        mMode |= ((w0 >> 16) & 0xf) << 20;   // first scale mode
        mMode |= ((w0 >> 24) & 0xff) << 24;  // second parent and scale modes
        if (w1 & 0x4) mMode |= kModeDynamic;
        if (w1 & 0x10) mFlags |= kSecond;
        if (w1 & 0x1) mFlags |= kSymmetric;
        if (w1 & 0x20) mFlags |= kOffsetScaled;
        if (w1 & 0x30000) mFlags |= kCameraRelative;
        if (w1 & 0x20000) mFlags |= kFaceCamera;
        const JxVector4 offset = readVec(mpRecord + 0x20);
        mOffset = {offset.x, offset.y, offset.z, 0.0f};
        mQuat = readVec(mpRecord + 0x30);
        const JxVector4 second = readVec(mpRecord + 0x40);
        mSecondOffset = {second.x, second.y, second.z, 0.0f};
        mSecondQuat = readVec(mpRecord + 0x50);
    }
    mCounter = mStartFrame;
    mAge = 0;
    mDelay = 0;
    mDelayCounter = 0;
}

void uEffectJoint::beginStep() {
    mFlags ^= (kSelector0 | kSelector1);
}

void uEffectJoint::advancePhase() {
    switch (mFlags & kPhaseMask) {
        case 0:
            mDelayCounter = mDelay;
            mFlags = static_cast<uint16_t>((mFlags & ~kPhaseMask) | 1);
            [[fallthrough]];
        case 1:
            if (mDelayCounter > 0) {
                --mDelayCounter;
                return;
            }
            mFlags = static_cast<uint16_t>((mFlags & ~kPhaseMask) | 2);
            ++mAge;
            ++mCounter;
            return;
        case 2:
            ++mAge;
            ++mCounter;
            return;
        default:
            return;
    }
}

namespace {

JxMatrix44 restTransform(const JxVector4& q, const JxVector3& offset, bool mirrored, uint32_t order) {
    if (!mirrored) return quaternionToMatrix(q, offset);
    JxVector3 angles = quaternionToEuler(q, order);
    angles.y = -angles.y;
    angles.z = -angles.z;
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, order);
    setTranslation(m, offset);
    return m;
}

}  // namespace

void uEffectJoint::evalLocal(JxMatrix44& out) {
    const JxVector3 s = mpOwner ? mpOwner->mScale : JxVector3{1.0f, 1.0f, 1.0f, 0.0f};
    mScale = {mJointScale.x * s.x, mJointScale.y * s.y, mJointScale.z * s.z, 0.0f};
    mMaxScale = getMaxComponent(mScale);
    const uint32_t order = mpRecord ? (readU32(mpRecord) >> 8) & 0xf : 0;
    out = restTransform(mQuat, mOffset, (mFlags & kMirrored) != 0, order);
}

void uEffectJoint::evalLocalSecond(JxMatrix44& out) {
    const uint32_t order = mpRecord ? (readU32(mpRecord) >> 20) & 0xf : 0;
    out = restTransform(mSecondQuat, mSecondOffset, (mFlags & kMirrored) != 0, order);
}

JxMatrix44 uEffectJoint::getScaledMatrix() const {
    return scaleRows(mMatrix, mScale);
}
