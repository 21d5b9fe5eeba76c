// uEffect::Joint: the frame a generator of an effect hangs on. Joints live in the effect's
// joint block (one zero-filled allocation, see uEffect) and are set up from their records in
// the effect list: word 0 at 0x00 (bits 12-15 first parent mode, 16-19 first scale mode, 24-27
// second parent mode, 28-31 second scale mode), word 1 at 0x04 (flag byte), the rest position at
// 0x20 and rest quaternion at 0x30, the second position at 0x40 and second quaternion at 0x50.
//
// This joint evaluates its rest transform only; keyed joints (curves, spin, inertia) build on
// these fields.
//
// Threads: touched only by the owner effect's move phases; draws read the matrices.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class uEffect;

struct uEffectJoint {
    // Mode word bits.
    static constexpr uint32_t kModeActive = 0x1;
    static constexpr uint32_t kModeDynamic = 0x2;
    static constexpr uint32_t kModeKeyed = 0xf0;
    // Flag bits.
    static constexpr uint16_t kPhaseMask = 0xf;
    static constexpr uint16_t kSelector0 = 0x10;
    static constexpr uint16_t kSelector1 = 0x20;
    static constexpr uint16_t kSecond = 0x40;
    static constexpr uint16_t kEveryStep = 0x80;
    static constexpr uint16_t kSymmetric = 0x100;
    static constexpr uint16_t kMirrored = 0x400;
    static constexpr uint16_t kOffsetScaled = 0x800;
    static constexpr uint16_t kCameraRelative = 0x1000;
    static constexpr uint16_t kFaceCamera = 0x2000;
    // Record layout.
    static constexpr uint32_t kRecordSize = 0x60;

    JxMatrix44 mMatrix;
    JxMatrix44 mSecondMatrix;
    JxVector3 mOffset;
    int32_t mParentNo;
    JxVector4 mQuat;
    JxVector3 mSecondOffset;
    int32_t mSecondParentNo;
    JxVector4 mSecondQuat;
    JxVector3 mPrevPos;
    JxVector3 mMotion;
    JxVector3 mScale;       // effective scale
    JxVector3 mJointScale;  // the joint's own scale
    float mMaxScale;
    uEffect* mpOwner;
    const uint8_t* mpRecord;
    uint16_t mListJointNo;
    uint16_t mJointIndex;
    uint32_t mMode;
    uint16_t mFlags;
    uint16_t mStartFrame;
    uint32_t mCounter;
    uint32_t mAge;
    uint16_t mDelay;
    uint16_t mDelayCounter;
    uint32_t mExtraBuffSize;
    void* mpExtraBuff;

    // The root joint of a unit-generator effect, from the list's unit-generator joint record.
    void initRoot(uEffect* effect);
    // Joint `listJoint` of the list's joint table, at index `jointIndex` of the effect's joints.
    void init(uEffect* effect, uint32_t listJoint, uint32_t jointIndex);
    // No extra buffers for a rest-transform joint; true.
    bool allocExtraBuffers();
    void releaseExtraBuffers();
    // Start frame 0; a negative record value would pick a random frame (none in the record yet).
    void chooseStartFrame();
    // Rest transform, flags and modes from the record; active.
    void reset();
    // Flips the double-buffer selectors.
    void beginStep();
    // Delay countdown, then the age counts.
    void advancePhase();
    // Local rotation rows and translation from the rest quaternion and offset; refreshes the
    // effective scale (joint scale x the owner's mScale). Mirrored joints turn by the mirrored
    // Euler angles.
    void evalLocal(JxMatrix44& out);
    // The same for the second transform.
    void evalLocalSecond(JxMatrix44& out);

    JxVector3 getPosition() const { return {mMatrix.m[3][0], mMatrix.m[3][1], mMatrix.m[3][2], 0.0f}; }
    // mMatrix with rows 0-2 multiplied by the effective scale.
    JxMatrix44 getScaledMatrix() const;
    uint32_t getFirstParentMode() const { return (mMode >> 16) & 0xf; }
    uint32_t getFirstScaleMode() const { return (mMode >> 20) & 0xf; }
    uint32_t getSecondParentMode() const { return (mMode >> 24) & 0xf; }
    uint32_t getSecondScaleMode() const { return (mMode >> 28) & 0xf; }
};
