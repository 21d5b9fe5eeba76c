/*
 * Builds, copies and adjusts the parameter block a query carries, and passes hits on to the
 * callback stored in it. Copy construction and assignment both go through copyFields, whose `all`
 * argument decides whether the fields that assignment leaves alone are taken too. The constructors
 * give separate blocks, while getDefault hands out one shared instance.
 */
#include "engine/collision/system/query_params.h"

JX_DEFINE_CLASS(sCollision::Param, JxObject, 0);

sCollision::Param::Param() : Param(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1) {}

sCollision::Param::Param(uint32_t typeMask, uint32_t attributeMask, uint32_t, uint32_t, int32_t iterations, uint32_t,
                         uint32_t, uint32_t groupMask, uint32_t classMode, uint32_t word)
    : mTypeMask(typeMask),
      mGroupMask(groupMask),
      mAttributeMask(attributeMask),
      mClassMode(classMode),
      mAdjustIterations(iterations),
      mAdjustRecordWord(uint8_t(word)) {}

sCollision::Param::Param(const Param& other) : JxObject() { copyFields(other, true); }

sCollision::Param& sCollision::Param::operator=(const Param& other) {
    if (this != &other) copyFields(other, false);
    return *this;
}

// A new field must be added here as well: left out, it would take its default initialiser on copy
// construction and keep the target's old value on assignment.
void sCollision::Param::copyFields(const Param& o, bool all) {
    mTypeMask = o.mTypeMask;
    mGroupMask = o.mGroupMask;
    mAttributeMask = o.mAttributeMask;
    if (all) mpIgnoreOwner = o.mpIgnoreOwner;
    mKindFlags = o.mKindFlags;
    mpCallbackObject = o.mpCallbackObject;
    mCallback = o.mCallback;
    if (all) mCallback2 = o.mCallback2;
    mCallbackWord = o.mCallbackWord;
    mpFilterObject = o.mpFilterObject;
    mFilter = o.mFilter;
    mFilterWord = o.mFilterWord;
    mIgnoreKind = o.mIgnoreKind;
    mpIgnore = o.mpIgnore;
    mpIgnore2 = o.mpIgnore2;
    mFlgFilterCast = o.mFlgFilterCast;
    mClassMode = o.mClassMode;
    mAdjustIterations = o.mAdjustIterations;
    mAdjustPushRetries = o.mAdjustPushRetries;
    mAdjustCastLength = o.mAdjustCastLength;
    for (int i = 0; i < 4; ++i) mUnusedFloat[i] = o.mUnusedFloat[i];
    mAdjustTurnCos = o.mAdjustTurnCos;
    mAdjustSnapDist2 = o.mAdjustSnapDist2;
    mAdjustWallLimit = o.mAdjustWallLimit;
    mMode = o.mMode;
    // The shapes' fourth words are kept 0.
    for (int i = 0; i < 2; ++i) mSegment[i] = {o.mSegment[i].x, o.mSegment[i].y, o.mSegment[i].z, 0.0f};
    // Copied whole, unlike the segment and the motion, because the fourth word holds the radius.
    mSphere = o.mSphere;
    mMotion = {o.mMotion.x, o.mMotion.y, o.mMotion.z, 0.0f};
    mFlgSlopeAsWall = o.mFlgSlopeAsWall;
    mFlgLandSwitch = o.mFlgLandSwitch;
    mFlgWallPush = o.mFlgWallPush;
    mAdjustRecordWord = o.mAdjustRecordWord;
    mFlgWallNoClimb = o.mFlgWallNoClimb;
    mFlgWallNoClimbByAttribute = o.mFlgWallNoClimbByAttribute;
    if (all) mFlgCastBack = o.mFlgCastBack;
    mFlgRejectBehind = o.mFlgRejectBehind;
    mFlgUseGeometryUnits = o.mFlgUseGeometryUnits;
    mFlgUseSkinMeshes = o.mFlgUseSkinMeshes;
    mFlgNoProbeSlot = o.mFlgNoProbeSlot;
    mFlgFinalPass = o.mFlgFinalPass;
}

void sCollision::Param::setFilter(uint32_t typeMask, uint32_t attributeMask, uint32_t groupMask) {
    mTypeMask = typeMask;
    mAttributeMask = attributeMask;
    mGroupMask = groupMask;
    mFlgUseGeometryUnits = 1;
}

void sCollision::Param::setClassMode(uint32_t mode, bool keep) {
    // With 0x80000002 stored, mode 1 gives 0x80000001 when `keep` is set and plain 1 when it is
    // not.
    mClassMode = keep && (mClassMode & 0x80000000u) ? mode | 0x80000000u : mode;
}

// When both callback forms are set only the first runs, and `queryData` is then dropped.
void sCollision::Param::notifyHit(void* queryData, SbcInfo* hit) const {
    if (!mpCallbackObject) return;
    if (mCallback)
        mCallback(mpCallbackObject, hit, mCallbackWord);
    else if (mCallback2)
        mCallback2(mpCallbackObject, queryData, hit, mCallbackWord);
}

// Built on the first call. The reference is writable, so a change made through it shows up for
// every later caller; copy the block to vary it.
sCollision::Param& sCollision::Param::getDefault() {
    static Param block;
    return block;
}
