// sCollision::Param: the parameter block every query against the collision system carries:
// which static objects and surfaces count (type, group and attribute masks, object kinds, an
// owner and one object to leave out, a per-triangle filter), where hits are reported, the
// query's own shape for the two shape modes (a segment, or a sphere with its motion) and the
// settings of the position-adjustment solver. Callers build one on the stack or copy the
// shared default; queries copy it or point at it, never own it.
#pragma once

#include <cstdint>

#include "engine/collision/system/collision_system.h"

class sCollision::Param : public JxObject {
    JX_DECLARE_CLASS(Param)
public:
    using HitCallback = void (*)(void* object, SbcInfo* hit, uint32_t word);
    using HitCallback2 = void (*)(void* object, void* queryData, SbcInfo* hit, uint32_t word);
    using TriangleFilterFn = bool (*)(void* object, SbcInfo* hit, uint32_t word);

    // Kind flags.
    enum : uint32_t {
        kKindStill = 0x1,
        kKindMoving = 0x2,
        kKindStaticObjects = 0x4,
        kKindGeometryUnits = 0x8,
    };
    // What mpIgnore names.
    enum : uint32_t {
        kIgnoreNone = 0,
        kIgnoreStaticObject = 1,
        kIgnoreGeometryUnit = 2,
        kIgnoreSkinMesh = 3,
        kIgnoreHeightField = 4,
    };
    // Shape modes.
    enum : uint32_t { kModeNone = 0, kModeSegment = 1, kModeSphere = 2 };
    // Solver flags of mClassMode above the classification mode.
    static constexpr uint32_t kClassModeMask = 0xffff;

    // The creator's block: (0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1).
    Param();
    // (type mask, attribute mask, two words not read, iteration count, two words not read,
    // group mask, class mode, word byte).
    Param(uint32_t typeMask, uint32_t attributeMask, uint32_t unused0, uint32_t unused1, int32_t iterations,
          uint32_t unused2, uint32_t unused3, uint32_t groupMask, uint32_t classMode, uint32_t word);
    // Copies every field.
    Param(const Param& other);
    // Copies every field but mpIgnoreOwner, mCallback2 and mFlgCastBack, which stay.
    Param& operator=(const Param& other);
    ~Param() override = default;

    // Stores the three masks and lets the geometry units be searched.
    void setFilter(uint32_t typeMask, uint32_t attributeMask, uint32_t groupMask);
    // With `keep` and bit 31 set in the current mode word, the new mode keeps bit 31.
    void setClassMode(uint32_t mode, bool keep);
    // Calls the first callback form, or the second when the first is null; nothing while no
    // callback object is set.
    void notifyHit(void* queryData, SbcInfo* hit) const;

    bool isLineSegmentMode() const { return mMode == kModeSegment; }
    const JxVector3* getLineSegment() const { return mSegment; }
    bool isSphereMode() const { return mMode == kModeSphere; }
    // The sphere (centre, radius in w) followed by its motion.
    const JxVector3* getSphere() const { return &mSphere; }

    // The shared block of callers that need no filter of their own.
    static Param& getDefault();

    uint32_t mTypeMask;
    uint32_t mGroupMask;
    uint32_t mAttributeMask;
    void* mpIgnoreOwner = nullptr;
    uint32_t mKindFlags = 15;
    void* mpCallbackObject = nullptr;
    HitCallback mCallback = nullptr;
    HitCallback2 mCallback2 = nullptr;
    uint32_t mCallbackWord = 0;
    void* mpFilterObject = nullptr;
    TriangleFilterFn mFilter = nullptr;
    uint32_t mFilterWord = 0;
    uint32_t mIgnoreKind = 0;
    void* mpIgnore = nullptr;
    void* mpIgnore2 = nullptr;
    uint8_t mFlgFilterCast = 0;
    uint32_t mClassMode;
    int32_t mAdjustIterations;
    int32_t mAdjustPushRetries = 3;
    float mAdjustCastLength = 0.1f;
    float mUnusedFloat[4] = {0.0f, 0.0f, 0.001f, 5.0f};  // carried with the block, never read
    float mAdjustTurnCos = 0.1f;
    float mAdjustSnapDist2 = 0.25f;
    float mAdjustWallLimit = 0.0f;
    uint32_t mMode = kModeNone;
    JxVector3 mSegment[2] = {};
    JxVector3 mSphere = {};
    JxVector3 mMotion = {};
    uint8_t mFlgSlopeAsWall = 0;
    uint8_t mFlgLandSwitch = 0;
    uint8_t mFlgWallPush = 0;
    uint8_t mAdjustRecordWord;
    uint8_t mFlgWallNoClimb = 0;
    uint8_t mFlgWallNoClimbByAttribute = 0;
    uint8_t mFlgCastBack = 0;
    uint8_t mFlgRejectBehind = 1;
    uint8_t mFlgUseGeometryUnits = 1;
    uint8_t mFlgUseSkinMeshes = 1;
    uint8_t mFlgNoProbeSlot = 0;
    uint8_t mFlgFinalPass = 1;

private:
    void copyFields(const Param& other, bool all);
};

// The filter of an effect unit's triangle gathering: a Param and, when `useDirection` is set,
// only triangles whose unit normal n has n . direction below `dotLimit`.
struct sCollision::TriangleFilter : sCollision::Param {
    bool useDirection = false;
    JxVector3 direction = {0.0f, 0.0f, 0.0f, 0.0f};
    float dotLimit = 0.0f;

    TriangleFilter() = default;
    explicit TriangleFilter(const Param& p) : Param(p) {}
};
