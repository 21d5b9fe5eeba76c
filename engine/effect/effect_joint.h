// uEffect::Joint: the frame a generator of an effect hangs on. Joints live in the effect's
// joint block (one zero-filled allocation, see uEffect) and are set up from their records in
// the effect list (offsets from the record):
//   0x00 word 0: bits 8-11 primary rotation order, 12-15 first parent mode, 16-19 first scale
//        mode, 20-23 secondary rotation order, 24-27 second parent mode, 28-31 second scale mode
//   0x04 word 1: flag bits (bit 2 spins, bit 4 second transform, ...)
//   0x08-0x1C scale x, y, z as (base, range) float pairs
//   0x20 position, 0x30 quaternion, 0x40 second position, 0x50 second quaternion
//   0x60 s32 seed (negative: random), 0x64 u16 start delay base, 0x66 u16 its range
//   0x68, 0x6A, 0x6C u16 offsets of the scale, position and rotation (Euler) vec3 curves,
//   0x6E u16 offset of the spin record (start angles and angular velocity as (base, range)
//   pairs, 0x30 f32 damping, 0x34 s32 seed); offsets count from the record, 0 = none.
//
// A keyed or spinning joint owns a work block: 32 bytes of curve random factors (position,
// then rotation 16 bytes on) and 48 bytes of spin state (two Euler-angle slots and the angular
// velocity). The joint's random draws pre-increment mRandom and read the particle random
// tables.
//
// Threads: touched only by the owner effect's move phases; draws read the matrices.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class uEffect;
struct KeyCurve;

// 16-byte aligned and sized: the joints head the owner's block, and the generators' particle
// buffers follow them there.
struct alignas(16) uEffectJoint {
    // Mode word bits.
    static constexpr uint32_t kModeActive = 0x1;
    static constexpr uint32_t kModeDynamic = 0x2;
    static constexpr uint32_t kModeScaleKeyed = 0x10;
    static constexpr uint32_t kModePositionKeyed = 0x20;
    static constexpr uint32_t kModeRotationKeyed = 0x40;
    static constexpr uint32_t kModeKeyed = 0xf0;
    // Flag bits.
    static constexpr uint16_t kPhaseMask = 0xf;
    static constexpr uint16_t kSelector0 = 0x10;
    static constexpr uint16_t kSelector1 = 0x20;
    static constexpr uint16_t kSecond = 0x40;
    static constexpr uint16_t kEveryStep = 0x80;
    static constexpr uint16_t kSymmetric = 0x100;
    static constexpr uint16_t kRecordBit1 = 0x200;  // record word 1 bit 1
    static constexpr uint16_t kMirrored = 0x400;
    static constexpr uint16_t kOffsetScaled = 0x800;
    static constexpr uint16_t kCameraRelative = 0x1000;
    static constexpr uint16_t kFaceCamera = 0x2000;
    // Record layout.
    static constexpr uint32_t kRecordSize = 0x70;
    static constexpr uint32_t kSpinRecordSize = 0x38;
    static constexpr uint32_t kCurveFactorBytes = 32;
    static constexpr uint32_t kSpinBytes = 48;

    JxMatrix44 mMatrix;  // world matrix
    JxMatrix44 mSecondMatrix;
    JxVector3 mOffset;  // primary position
    int32_t mParentNo;
    JxVector4 mQuat;  // primary rotation
    JxVector3 mSecondOffset;
    int32_t mSecondParentNo;
    JxVector4 mSecondQuat;
    JxVector3 mPrevPos;        // translation after the previous update step
    JxVector3 mMotion;         // movement in the current update step
    JxVector3 mFrameStartPos;  // translation when the owner's frame began, before its steps
    JxVector3 mScale;        // current scale: factors x the owner's scale
    JxVector3 mScaleFactor;  // the scale curve's random factors when keyed, else the scale
    float mMaxScale;
    uEffect* mpOwner;
    const uint8_t* mpRecord;
    uint16_t mListJointNo;  // index of the record in the list's joint table
    uint16_t mJointIndex;   // value given at set-up: index among the effect's joints
    uint32_t mMode;         // type flags (bits 0-7), rotation orders (8-11, 12-15), modes
    uint16_t mFlags;
    uint16_t mSeed;
    uint32_t mRandom;
    uint32_t mFrame;  // frames counted since the delay ran out
    uint16_t mDelay;
    uint16_t mCountdown;
    uint32_t mWorkSize;
    void* mpWork;
    float* mpCurveFactors;  // 8 floats: position factors, then rotation factors at 4
    JxVector4* mpSpin;      // angle slots 0 and 1, then the angular velocity

    // The root joint of a unit-generator effect, from the list's root joint record.
    void init(uEffect* owner);
    // Joint `index` of the list's joint table; `value` is its index among the effect's joints.
    void initFromList(uEffect* owner, uint32_t index, uint16_t value);
    // The work block of a keyed or spinning joint. False when the allocator gives nothing or
    // the record's curves or spin record do not lie inside the list.
    bool allocWork();
    void freeWork();
    // The seed from the record (negative: a random one below 4096).
    void chooseSeed();
    // Transform, flags, random factors and delay from the record.
    void reset();
    // Flips the spin slots and advances the spin by its velocity, which the damping scales.
    void stepSpin();
    // Delay countdown, then mFrame counts.
    void stepTimer();
    // Time of a curve by its time source: the owner's timer (2), the parent effect's timer (3),
    // the effect system's frame counter (4), else mFrame.
    uint32_t getCurveTime(const KeyCurve* curve) const;
    // The vec3 curve between two update steps, blended by the owner's interpolation factor.
    JxVector3& evalCurveVec3Lerp(JxVector3& out, const KeyCurve* curve,
                                 const float factors[3]) const;
    // True when a transform part is keyed or the joint has a work block.
    bool isAnimated() const { return (mMode & kModeKeyed) != 0 || mpWork != nullptr; }
    // Rotation rows (row 3 = (0, 0, 0, 1)) and position of the fixed transform; refreshes the
    // scale. Mirrored joints turn by the mirrored Euler angles.
    void calcTransform(JxMatrix44& rotation, JxVector4& position);
    // The same with keyed scale, position and rotation, or the spin blended by t.
    void calcAnimatedTransform(JxMatrix44& rotation, JxVector4& position, float t);
    // The second transform (mFlags kSecond).
    void calcSecondTransform(JxMatrix44& rotation, JxVector4& position);
    uint32_t getPrimaryOrder() const { return (mMode >> 8) & 0xf; }
    uint32_t getSecondaryOrder() const { return (mMode >> 12) & 0xf; }

    JxVector3 getPosition() const {
        return {mMatrix.m[3][0], mMatrix.m[3][1], mMatrix.m[3][2], 0.0f};
    }
    // mMatrix with rows 0-2 multiplied by the effective scale.
    JxMatrix44 getScaledMatrix() const;
    uint32_t getFirstParentMode() const { return (mMode >> 16) & 0xf; }
    uint32_t getFirstScaleMode() const { return (mMode >> 20) & 0xf; }
    uint32_t getSecondParentMode() const { return (mMode >> 24) & 0xf; }
    uint32_t getSecondScaleMode() const { return (mMode >> 28) & 0xf; }
};
