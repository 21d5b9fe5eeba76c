/*
 * Sets up a joint from its record in the effect list, then steps it and works out its local
 * transform. init or initFromList fills the defaults, allocWork checks the record's curves and
 * spin record and allocates their state, chooseSeed places the random index, and reset reads the
 * record and makes the draws. The order counts: reset fills curve factors and spin slots just
 * where allocWork left pointers, and its draws start from mRandom. stepTimer and stepSpin then
 * advance the state, and the calc methods hand a rotation and a position to the caller without
 * writing them to mMatrix.
 */
#include "engine/effect/effect_joint.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/type_record.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_curve_lerp.h"
#include "engine/effect/particle_random_tables.h"

namespace {


uint16_t jointU16(const uint8_t* p) {
    return effect_io::readU16(p, 0);
}

float jointF32(const uint8_t* p) {
    return effect_io::readF32(p, 0);
}

// The signed view matters for seeds: 0xffffffff reads as -1, which chooseSeed and reset take as a
// request for a random seed.
int32_t jointS32(const uint8_t* p) {
    return static_cast<int32_t>(effect_file::readU32(p));
}

JxVector4 jointVec(const uint8_t* p) {
    JxVector4 v;
    std::memcpy(&v, p, 16);
    return v;
}

// The joint record at body offset `offset` when the whole record lies in the body.
const uint8_t* jointRecord(const rEffectList* list, uint32_t offset) {
    if (!list || offset == 0) return nullptr;
    // The sum is made in 64 bits, so an offset near 0xffffffff cannot wrap round and pass the
    // check.
    if (static_cast<uint64_t>(offset) + uEffectJoint::kRecordSize > list->getBodySize())
        return nullptr;
    return list->getBody() + offset;
}

// mpWork is overwritten, not freed, so a joint that already holds a block needs freeWork before it
// is set up again. Flags start at 0, which puts stepTimer in phase 0.
void setupCommon(uEffectJoint& j, uEffect* effect, const uint8_t* record) {
    j.mpOwner = effect;
    j.mpRecord = record;
    j.mParentNo = -1;
    j.mSecondParentNo = -1;
    j.mScaleFactor = {1.0f, 1.0f, 1.0f, 0.0f};
    j.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    j.mMaxScale = 1.0f;
    j.mMatrix = JxMatrix44::identity();
    j.mSecondMatrix = JxMatrix44::identity();
    j.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    j.mSecondQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    j.mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    j.mSecondOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    j.mFlags = 0;
    j.mWorkSize = 0;
    j.mpWork = nullptr;
    j.mpCurveFactors = nullptr;
    j.mpSpin = nullptr;
    j.mMode = uEffectJoint::kModeActive;
    if (record && (record[4] & 0x4)) j.mMode |= uEffectJoint::kModeDynamic;
}

// Offsets of the record's three curves and its spin record.
enum : uint32_t {
    kScaleCurve = 0x68,
    kPositionCurve = 0x6a,
    kRotationCurve = 0x6c,
    kSpinRecord = 0x6e
};

// Offsets are 16 bits wide and count from the record; 0 means no curve. The pointer is formed
// without a bounds check, so allocWork must have accepted the record before anything reads keys
// through it.
const KeyCurve* recordCurve(const uint8_t* record, uint32_t field) {
    const uint16_t offset = record ? jointU16(record + field) : 0;
    return offset ? reinterpret_cast<const KeyCurve*>(record + offset) : nullptr;
}

const uint8_t* spinRecord(const uint8_t* record) {
    const uint16_t offset = record ? jointU16(record + kSpinRecord) : 0;
    return offset ? record + offset : nullptr;
}

// The bytes of the list body from p to its end (0 outside the body).
size_t bytesLeft(const uEffect* owner, const uint8_t* p) {
    const rEffectList* list = owner ? owner->getEffectList() : nullptr;
    if (!list || p < list->getBody()) return 0;
    const size_t at = static_cast<size_t>(p - list->getBody());
    return at < list->getBodySize() ? list->getBodySize() - at : 0;
}

uint32_t eventRandom(const uEffect* owner) {
    sEffect* effects = sEffect::getInstance();
    return effects ? effects->getRandom(owner && owner->isEventMode()) : 0;
}

// Mirroring in x keeps turns about x and reverses those about y and z, so the quaternion goes
// through Euler angles, whose y and z change sign. A 30 degree turn about y comes out as -30
// degrees. The same order must be used to split the angles and to rebuild the matrix.
JxMatrix44 rotationOf(const JxVector4& q, bool mirrored, uint32_t order) {
    if (!mirrored) return quaternionToMatrix(q, {0.0f, 0.0f, 0.0f, 0.0f});
    JxVector3 angles = quaternionToEuler(q, order);
    angles.y = -angles.y;
    angles.z = -angles.z;
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, order);
    return m;
}

JxMatrix44 rotationOfAngles(JxVector3 angles, bool mirrored, uint32_t order) {
    if (mirrored) {
        angles.y = -angles.y;
        angles.z = -angles.z;
    }
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, order);
    return m;
}

JxVector4 positionOf(const JxVector3& p) {
    return {p.x, p.y, p.z, 0.0f};
}

}  // namespace

void uEffectJoint::init(uEffect* owner) {
    const rEffectList* list = owner->getEffectList();
    setupCommon(*this, owner, jointRecord(list, list ? list->getUnitGeneratorJoint() : 0));
    // Drops the kModeDynamic bit that setupCommon may have taken from the record; allocWork sets
    // it again when there is a spin record.
    mMode = kModeActive;
    mListJointNo = 0;
    mJointIndex = 0;
}

void uEffectJoint::initFromList(uEffect* owner, uint32_t index, uint16_t value) {
    const rEffectList* list = owner->getEffectList();
    // An index past the joint table gives offset 0, which jointRecord turns into a null record.
    // The joint then keeps its default transform.
    const uint32_t offset = list && index < list->getJointNum() ? list->getJointRecord(index) : 0;
    setupCommon(*this, owner, jointRecord(list, offset));
    mListJointNo = static_cast<uint16_t>(index);
    mJointIndex = value;
}

// Everything is checked before the first mode bit is set, so a record that is refused leaves mMode
// as it was. A joint without a record succeeds with no block.
bool uEffectJoint::allocWork() {
    mWorkSize = 0;
    if (!mpRecord) return true;
    // The curves and the spin record must lie inside the list.
    const uint32_t curves[3] = {kScaleCurve, kPositionCurve, kRotationCurve};
    for (uint32_t field : curves) {
        const KeyCurve* c = recordCurve(mpRecord, field);
        if (c && !checkKeyCurve(c, bytesLeft(mpOwner, reinterpret_cast<const uint8_t*>(c)),
                                KEY_SIZE_VEC3))
            return false;
    }
    const uint8_t* spin = spinRecord(mpRecord);
    if (spin && bytesLeft(mpOwner, spin) < kSpinRecordSize) return false;

    if (recordCurve(mpRecord, kScaleCurve)) mMode |= kModeScaleKeyed;
    if (recordCurve(mpRecord, kPositionCurve)) mMode |= kModePositionKeyed;
    if (recordCurve(mpRecord, kRotationCurve)) mMode |= kModeRotationKeyed;
    // Scale curves need no room here because their three factors live in mScaleFactor. A position
    // curve plus a spin takes 32 + 48 = 80 bytes, with mpSpin at byte 32, which keeps it 16-byte
    // aligned.
    const uint32_t a = (mMode & (kModePositionKeyed | kModeRotationKeyed)) ? kCurveFactorBytes : 0;
    uint32_t b = 0;
    if (spin) {
        mMode |= kModeDynamic;
        b = kSpinBytes;
    }
    if (a + b == 0) return true;
    JxAllocator* allocator = getDTIAllocator(&uEffect::DTI);
    void* block = allocator ? allocator->allocate(a + b, 16) : nullptr;
    if (!block) return false;
    std::memset(block, 0, a + b);
    mpWork = block;
    mpCurveFactors = a ? static_cast<float*>(block) : nullptr;
    mpSpin = b ? reinterpret_cast<JxVector4*>(static_cast<uint8_t*>(block) + a) : nullptr;
    mWorkSize = a + b;
    return true;
}

// mpCurveFactors and mpSpin point into the one block, so they are cleared with it. A second call
// finds mpWork null and frees nothing. The keyed bits in mMode stay set.
void uEffectJoint::freeWork() {
    if (mpWork) getDTIAllocator(&uEffect::DTI)->free(mpWork);
    mpWork = nullptr;
    mpCurveFactors = nullptr;
    mpSpin = nullptr;
    mWorkSize = 0;
}

// The seed is cut to 16 bits: 70000 becomes 70000 - 65536 = 4464. reset moves mRandom on, so
// calling reset again without this method continues the sequence instead of repeating the same
// draws.
void uEffectJoint::chooseSeed() {
    int32_t s = mpRecord ? jointS32(mpRecord + 0x60) : 0;
    if (s < 0) s = static_cast<int32_t>(eventRandom(mpOwner) & kParticleRandomMask);
    mSeed = static_cast<uint16_t>(s);
    mRandom = mSeed;
}

void uEffectJoint::reset() {
    // Bits 0-3 survive both masks. The keyed bits and everything from bit 8 up are cleared,
    // because the code below rebuilds them with OR.
    mMode &= ~kModeKeyed;
    mMode &= 0xff;
    mSecondMatrix = JxMatrix44::identity();
    mMatrix = JxMatrix44::identity();
    // Setting kSelector1 and clearing kSelector0 makes spin slot 0 current. The timer phase is
    // kept, so the new mDelay is loaded into mCountdown just by a joint still in phase 0.
    mFlags = static_cast<uint16_t>((mFlags & (kPhaseMask | kEveryStep)) | kSelector1);
    mFrame = 0;
    mDelay = 0;
    mCountdown = 0;
    if (!mpRecord) return;
    const uint32_t w0 = effect_file::readU32(mpRecord);
    const uint32_t w1 = effect_file::readU32(mpRecord + 4);
    const JxVector4 pos = jointVec(mpRecord + 0x20);
    mOffset = {pos.x, pos.y, pos.z, 0.0f};
    mMode |= ((w0 >> 8) & 0xf) << 8;    // primary rotation order
    mMode |= ((w0 >> 20) & 0xf) << 12;  // secondary rotation order

    const uint8_t* spin = spinRecord(mpRecord);
    // The spin draws from its own seed and leaves mRandom alone: s to s + 2 give the start angles,
    // s + 3 to s + 5 the velocity. With seed 40, velocity y reads entry 44.
    if (mpSpin && spin) {
        int32_t s = jointS32(spin + 0x34);
        if (s < 0) s = static_cast<int32_t>(eventRandom(mpOwner) & kParticleRandomMask);
        const uint32_t seed = static_cast<uint32_t>(s);
        float a[3], v[3];
        for (uint32_t i = 0; i < 3; ++i) {
            a[i] =
                particleRandomFloat(seed + i) * jointF32(spin + 8 * i + 4) + jointF32(spin + 8 * i);
            v[i] = particleRandomFloat(seed + 3 + i) * jointF32(spin + 0x1c + 8 * i) +
                   jointF32(spin + 0x18 + 8 * i);
        }
        mpSpin[0] = {a[0], a[1], a[2], 0.0f};
        // Both slots start equal, so blending before the first stepSpin gives the start angles for
        // any t.
        mpSpin[1] = mpSpin[0];
        mpSpin[2] = {v[0], v[1], v[2], 0.0f};
        mQuat = eulerToQuaternion({a[0], a[1], a[2], 0.0f}, getPrimaryOrder());
    } else {
        mQuat = jointVec(mpRecord + 0x30);
    }
    const JxVector4 second = jointVec(mpRecord + 0x40);
    mSecondOffset = {second.x, second.y, second.z, 0.0f};
    mSecondQuat = jointVec(mpRecord + 0x50);
    mMode |= ((w0 >> 12) & 0xf) << 16;   // first parent mode
    mMode |= ((w0 >> 16) & 0xf) << 20;   // first scale mode
    mMode |= ((w0 >> 24) & 0xff) << 24;  // second parent and scale modes

    if (w1 & 0x10) mFlags |= kSecond;
    if (w1 & 0x1) mFlags |= kSymmetric;
    if (w1 & 0x2) mFlags |= kRecordBit1;
    if (w1 & 0x20) mFlags |= kOffsetScaled;
    // Bit 16 or bit 17 makes the joint camera relative; bit 17 also makes it face the camera, so a
    // facing joint has both flags.
    if (w1 & 0x30000) mFlags |= kCameraRelative;
    if (w1 & 0x20000) mFlags |= kFaceCamera;

    // The number and order of draws decide which table entries each value gets, so adding or
    // moving one changes the look of existing effects. With seed 100, scale reads 101 to 103,
    // position 104 to 106 and rotation 108 to 110 after a skipped 107; the delay then reads 111.
    const uint32_t c = ++mRandom;
    if (recordCurve(mpRecord, kScaleCurve)) {
        mMode |= kModeScaleKeyed;
        mScaleFactor = {particleRandomFloat(c), particleRandomFloat(c + 1),
                        particleRandomFloat(c + 2), 0.0f};
    } else {
        float f[3];
        for (uint32_t i = 0; i < 3; ++i)
            f[i] = particleRandomFloat(c + i) * jointF32(mpRecord + 0x0c + 8 * i) +
                   jointF32(mpRecord + 0x08 + 8 * i);
        mScaleFactor = {f[0], f[1], f[2], 0.0f};
    }
    mRandom = c + 2;
    if (recordCurve(mpRecord, kPositionCurve)) {
        mMode |= kModePositionKeyed;
        if (mpCurveFactors) {
            const float d1 = particleRandomFloat(++mRandom);
            const float d2 = particleRandomFloat(++mRandom);
            const float d3 = particleRandomFloat(++mRandom);
            // The draws are stored in reverse: the first goes to z and the last to x.
            mpCurveFactors[0] = d3, mpCurveFactors[1] = d2, mpCurveFactors[2] = d1;
        }
    }
    if (recordCurve(mpRecord, kRotationCurve)) {
        mMode |= kModeRotationKeyed;
        if (mpCurveFactors) {
            ++mRandom;
            const float e1 = particleRandomFloat(++mRandom);
            const float e2 = particleRandomFloat(++mRandom);
            const float e3 = particleRandomFloat(++mRandom);
            mpCurveFactors[4] = e3, mpCurveFactors[5] = e2, mpCurveFactors[6] = e1;
        }
    }
    // Drawn even when the range is 0, so mRandom ends at the same place either way.
    const uint32_t w = ++mRandom;
    const uint32_t range = jointU16(mpRecord + 0x66);
    uint32_t delay = (mpOwner ? mpOwner->mWaitFrame : 0u) + jointU16(mpRecord + 0x64);
    // The range is inclusive: a range of 9 takes the word modulo 10 and adds 0 to 9 frames.
    if (range) delay += particleRandomWord(w) % (range + 1);
    mDelay = static_cast<uint16_t>(delay);
}

void uEffectJoint::stepSpin() {
    // reset leaves exactly one selector set, so flipping both swaps the current slot on each call.
    mFlags ^= (kSelector0 | kSelector1);
    if (!mpSpin) return;
    const uint32_t c = (mFlags & kSelector0) ? 1 : 0;
    const JxVector4& p = mpSpin[1 - c];
    const JxVector4& v = mpSpin[2];
    // The new angles come from the slot that was current and from the undamped velocity. Damping
    // follows, so angle 0.5 with velocity 0.1 and damping 0.5 gives 0.6, then 0.65.
    mpSpin[c] = {p.x + v.x, p.y + v.y, p.z + v.z, 0.0f};
    const uint8_t* spin = spinRecord(mpRecord);
    const float damping = spin ? jointF32(spin + 0x30) : 1.0f;
    mpSpin[2] = {v.x * damping, v.y * damping, v.z * damping, v.w * damping};
}

void uEffectJoint::stepTimer() {
    switch (mFlags & kPhaseMask) {
        // Phase 0 loads the delay and falls through, so the arming call also counts. With a delay
        // of 2, two calls leave mFrame at 0 and the third sets it to 1; with no delay the first
        // call does.
        case 0:
            mFrame = 0;
            mCountdown = mDelay;
            mFlags = static_cast<uint16_t>((mFlags & ~kPhaseMask) | 1);
            [[fallthrough]];
        case 1:
            if (mCountdown > 0) {
                --mCountdown;
                return;
            }
            mFlags = static_cast<uint16_t>((mFlags & ~kPhaseMask) | 2);
            ++mFrame;
            return;
        case 2:
            ++mFrame;
            return;
        default:
            return;
    }
}

uint32_t uEffectJoint::getCurveTime(const KeyCurve* curve) const {
    switch (curve->getTimeSource()) {
        case 2:
            return mpOwner ? mpOwner->mTimer : 0;
        case 3: {
            const uEffect* e =
                mpOwner && mpOwner->mpParentEffect ? mpOwner->mpParentEffect : mpOwner;
            return e ? e->mTimer : 0;
        }
        case 4: {
            const sEffect* effects = sEffect::getInstance();
            return effects ? effects->mFrameCount : 0;
        }
        default:
            return mFrame;
    }
}

// getCurveLerpTime turns the curve's time and the owner's step count into the times to read.
// Without an owner, step count and blend factor are 0.
JxVector3& uEffectJoint::evalCurveVec3Lerp(JxVector3& out, const KeyCurve* curve, const float factors[3]) const {
    const bool timerControl = mpOwner && (mpOwner->getControl() & uEffect::kTimerControlMode);
    const CurveLerpTime when = getCurveLerpTime(curve->getTimeSource(), getCurveTime(curve), timerControl,
                                                mpOwner ? mpOwner->mStepCount : 0u);
    out = evalCurveVec3At(curve, when, mpOwner ? mpOwner->mTimeInterpolationRate : 0.0f, factors);
    return out;
}

namespace {

// The one place that writes mScale after set-up, so mMaxScale always matches it. Factors (2, 1, 3)
// under an owner scale of (2, 4, 1) give (4, 4, 3) and a maximum of 4.
void applyScale(uEffectJoint& j, const JxVector3& v) {
    const JxVector3 s = j.mpOwner ? j.mpOwner->mScale : JxVector3{1.0f, 1.0f, 1.0f, 0.0f};
    j.mScale = {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f};
    j.mMaxScale = getMaxComponent(j.mScale);
}

}  // namespace

void uEffectJoint::calcTransform(JxMatrix44& rotation, JxVector4& position) {
    applyScale(*this, mScaleFactor);
    position = positionOf(mOffset);
    rotation = rotationOf(mQuat, (mFlags & kMirrored) != 0, getPrimaryOrder());
}

// Each part falls back to its fixed value when it has no curve, and a rotation curve takes
// precedence over the spin. Here t blends just the spin: 0 gives the previous step's angles, 1 the
// current ones. Curves blend by the owner's mTimeInterpolationRate instead.
void uEffectJoint::calcAnimatedTransform(JxMatrix44& rotation, JxVector4& position, float t) {
    const KeyCurve* scaleCurve = recordCurve(mpRecord, kScaleCurve);
    if ((mMode & kModeScaleKeyed) && scaleCurve) {
        const float f[3] = {mScaleFactor.x, mScaleFactor.y, mScaleFactor.z};
        JxVector3 v;
        applyScale(*this, evalCurveVec3Lerp(v, scaleCurve, f));
    } else {
        applyScale(*this, mScaleFactor);
    }
    const KeyCurve* positionCurve = recordCurve(mpRecord, kPositionCurve);
    if ((mMode & kModePositionKeyed) && positionCurve && mpCurveFactors) {
        JxVector3 p;
        evalCurveVec3Lerp(p, positionCurve, mpCurveFactors);
        position = positionOf(p);
    } else {
        position = positionOf(mOffset);
    }
    const bool mirrored = (mFlags & kMirrored) != 0;
    const KeyCurve* rotationCurve = recordCurve(mpRecord, kRotationCurve);
    if ((mMode & kModeRotationKeyed) && rotationCurve && mpCurveFactors) {
        JxVector3 angles;
        evalCurveVec3Lerp(angles, rotationCurve, mpCurveFactors + 4);
        rotation = rotationOfAngles(angles, mirrored, getPrimaryOrder());
    } else if (mpSpin) {
        const uint32_t c = (mFlags & kSelector0) ? 1 : 0;
        const JxVector4& cur = mpSpin[c];
        const JxVector4& prev = mpSpin[1 - c];
        const JxVector3 angles{prev.x + (cur.x - prev.x) * t, prev.y + (cur.y - prev.y) * t,
                               prev.z + (cur.z - prev.z) * t, 0.0f};
        rotation = rotationOfAngles(angles, mirrored, getPrimaryOrder());
    } else {
        rotation = rotationOf(mQuat, mirrored, getPrimaryOrder());
    }
}

// Curves and spin do not act on the second transform, and mScale is left alone.
void uEffectJoint::calcSecondTransform(JxMatrix44& rotation, JxVector4& position) {
    position = positionOf(mSecondOffset);
    rotation = rotationOf(mSecondQuat, (mFlags & kMirrored) != 0, getSecondaryOrder());
}

// Uses the mScale left by the last calcTransform or calcAnimatedTransform, so one of them has to
// run first when the scale has changed.
JxMatrix44 uEffectJoint::getScaledMatrix() const {
    return scaleRows(mMatrix, mScale);
}
