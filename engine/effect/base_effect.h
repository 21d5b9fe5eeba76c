// uBaseEffect: the abstract base of every effect unit. It adds to the transform unit the bound
// effect list, the control word of mode, request and error bits, the state word of small
// settings, frame-rate independent time stepping, the rules that tie an effect to a parent unit
// or joint and what happens when that parent goes away, the boundary (visibility) tests, the
// per-view transparency and the draw helpers the generators call.
//
// Control word (property names in quotes):
//   0x1 first frame              0x2 "SleepMode"        0x4 "SchedulerMode"    0x8 "EventMode"
//   0x10 "RestartFlag"           0x20 end request       0x40 "TimerControlMode"
//   0x80 "TextureOmitMode"       0x100 "VBInvalidMode"  0x200 "NoFogMode"
//   0x4000 "JointFixMode"        0x8000 "JointUpdateFlag"  0x10000 "ChainResetFlag"
//   0x20000 "UGInvalidMode"      0x40000 "ConstUpdateMode" 0x80000 unit-generator root
//   0x100000 fresh               0x200000 following     0x400000 "SeStopMode"
//   0x800000 "ParentSymmetryMode"
//   errors: 0x1000000 no generator, 0x2000000 out of memory, 0x4000000 no list,
//           0x8000000 no GPU particle context, 0x10000000 temporary buffer too small.
// State word: bits 0-3 mEndType, 4-7 mCullingGroup, 8-11 mParticleVolume, 12-15 mFilterVolume,
//   16-19 mLifeFrameVolume, 20-23 mBoundaryType, 24 generators ready, 25 parent lost, 26 parent
//   is a model, 27 boundary tests on, 28-31 boundary state (4 visible, 1-3 outside, 0).
//
// Threads: moved on the thread of its move line; draws only read it.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/model/coord_unit.h"

class cDraw;
class rEffectList;

class uBaseEffect : public uCoord {
    JX_DECLARE_CLASS(uBaseEffect)
public:
    enum Control : uint32_t {
        kFirstFrame = 0x1,
        kSleepMode = 0x2,
        kSchedulerMode = 0x4,
        kEventMode = 0x8,
        kRestartFlag = 0x10,
        kEndRequest = 0x20,
        kTimerControlMode = 0x40,
        kTextureOmitMode = 0x80,
        kVBInvalidMode = 0x100,
        kNoFogMode = 0x200,
        kJointFixMode = 0x4000,
        kJointUpdateFlag = 0x8000,
        kChainResetFlag = 0x10000,
        kUGInvalidMode = 0x20000,
        kConstUpdateMode = 0x40000,
        kUnitGeneratorRoot = 0x80000,
        kFresh = 0x100000,
        kFollowing = 0x200000,
        kSeStopMode = 0x400000,
        kParentSymmetryMode = 0x800000,
        kErrorNoGenerator = 0x1000000,
        kErrorOutOfMemory = 0x2000000,
        kErrorNoList = 0x4000000,
        kErrorNoGpuContext = 0x8000000,
        kErrorTempBuffer = 0x10000000,
        kErrorMask = 0x1f000000,
    };
    enum StateBit : uint32_t {
        kStateReady = 1u << 24,
        kStateParentLost = 1u << 25,
        kStateParentModel = 1u << 26,
        kStateBoundaryTests = 1u << 27,
    };
    static constexpr uint32_t kAxisNone = 6;
    static constexpr uint32_t kBoundaryVisible = 4;

    uBaseEffect();
    // Releases the list reference.
    ~uBaseEffect() override;

    // Group "SystemEffect".
    uint64_t getSystemGroup() override { return 0x10; }
    // The list's file name (after the last backslash) when a list is bound, else the class name.
    const char* getTypeName() override;
    // Adds the offset to both world matrices and mPos.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // setParentUnit(unit), then mParentNo.
    void setParent(cUnit* parent, int32_t jointNo) override;
    void updateWorldMatrix() override;

    virtual void setParentUnit(cUnit* unit);
    virtual bool isSleep() const { return (mControl & kSleepMode) != 0; }
    virtual void setSleep(bool on) { setControl(kSleepMode, on); }
    virtual bool isRestart() const { return (mControl & kRestartFlag) != 0; }
    virtual void setRestart(bool on) { setControl(kRestartFlag, on); }
    virtual void setEffectList(rEffectList* list);
    virtual void finish() {}
    virtual void restart() { resetState(); }
    virtual void clear();
    virtual void keepHoldOff() {}
    virtual void resetState();
    virtual void calcDeltaTimeRate();
    virtual bool isParentValid() { return true; }

    // Placement; each ends by rebuilding both world matrices.
    void setupAt(const JxVector4& quat, const JxVector3& pos, uint32_t order);
    void setupWithMatrix(const JxMatrix44& matrix, const JxVector3& offset, uint32_t order);
    void setupWithParent(const JxVector4& quat, cUnit* parent, int32_t jointNo,
                         const JxVector3& offset, uint32_t order);
    void setupWithParentDir(const JxVector3& dir, cUnit* parent, int32_t jointNo,
                            const JxVector3& offset, uint32_t order, uint32_t axisType);
    void setupAtDir(const JxVector3& dir, const JxVector3& pos, uint32_t order, uint32_t axisType);
    void setAxisType(uint32_t axisType);
    void setDir(const JxVector3& dir);
    // Level 3 stored as it is; other levels limited to the effect system's mEffectVolume.
    void setLimitedLevel(uint32_t level);

    // Per-frame helpers of the derived move phases.
    void stepTime();
    // Clears the end request; SchedulerMode sleeps (false), else kills the unit (true).
    bool endEffect();
    // By mEndType: 0 finish, 1 true (end now), 2 keepHoldOff, other nothing.
    bool applyEndType();
    uint32_t updateBoundaryState();
    bool isCulled(cDraw* context);
    void applyBoundaryRecord();
    float getViewAlpha(uint32_t view) const { return mViewAlpha[view < 8 ? view : 0]; }
    void setTransparency(float alpha);

    // Draw-state bits of a generator's parameter block.
    uint32_t calcDrawFlags(const uint8_t* block) const;
    // Whether the word calcDrawFlags reads through the block's offset at +60 lies within
    // `bytes` bytes from the block's start (no offset: nothing to read).
    static bool drawFlagWordFits(const uint8_t* block, uint64_t bytes);

    // Nibble and field accessors.
    uint32_t getControl() const { return mControl; }
    void setControl(uint32_t bits, bool on) { mControl = on ? (mControl | bits) : (mControl & ~bits); }
    uint32_t getStateWord() const { return mState; }
    uint32_t getStateNibble(uint32_t shift) const { return (mState >> shift) & 0xf; }
    void setStateNibble(uint32_t shift, uint32_t v) {
        mState = (mState & ~(0xfu << shift)) | ((v & 0xf) << shift);
    }
    void setStateBit(uint32_t bit, bool on) { mState = on ? (mState | bit) : (mState & ~bit); }
    uint32_t getEndType() const { return getStateNibble(0); }
    uint32_t getBoundaryType() const { return getStateNibble(20); }
    uint32_t getBoundaryState() const { return getStateNibble(28); }
    uint32_t getParticleVolume() const { return getStateNibble(8); }
    uint32_t getAxisType() const { return mAxisRelation & 0xf; }
    uint32_t getRelationType() const { return mAxisRelation >> 4; }
    void setRelationType(uint32_t v) { mAxisRelation = static_cast<uint8_t>((mAxisRelation & 0xf) | ((v & 0xf) << 4)); }
    // Accepts 1-600 only.
    void setLoopFrame(uint32_t v) {
        if (v >= 1 && v <= 600) mLoopFrame = static_cast<uint16_t>(v);
    }
    bool isEventMode() const { return (mControl & kEventMode) != 0; }
    bool isReady() const { return (mState & kStateReady) != 0; }
    rEffectList* getEffectList() const { return mpEffectList; }
    const JxMatrix44& getWorldFrame() const { return mFrame; }
    // The list's extra record, or null.
    const uint8_t* getExtraRecord() const;
    // The ten floats of the extra record's boundary shape (box corners at 0 and 4, radius 8,
    // squared distance 9), or null.
    const float* getBoundaryShape() const;

    uint32_t mControl = 1;
    rEffectList* mpEffectList = nullptr;
    float mBaseFps;
    float mDeltaTimeRate = 1.0f;
    float mDeltaTimeCoef = 1.0f;
    float mTimeInterpolationRate = 1.0f;
    int32_t mInterpolation = 256;
    uint32_t mTimer = 0;
    uint16_t mStepCount = 0;
    uint16_t mLoopFrame = 1;
    uint16_t mKillNo = 0;
    uint8_t mExclusionTrait = 0;
    uint8_t mAxisRelation = kAxisNone;
    uint32_t mState;
    cUnit* mpWatched = nullptr;
    JxMatrix44 mFrame = JxMatrix44::identity();
    JxVector3 mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mDir = {0.0f, 0.0f, 0.0f, 0.0f};
    float mViewAlpha[8];

protected:
    // Rebuilds the scaled world matrix from the world frame and mScale.
    void rebuildScaledMatrix();
    // Whether the camera of viewport n rejects the effect.
    bool isOutsideView(uint32_t n);

private:
    void initMembers();
    // The end action of a lost or refused parent, by mEndType.
    void parentEndAction();
    // Boundary radius factor r.
    float boundaryRadius() const;
};

// Parent's frame for joint number n (its world matrix for n < 0); identity for a unit without
// a transform.
const JxMatrix44& effectParentMatrix(cUnit* parent, int32_t jointNo);
// True while a unit is born or active.
inline bool isUnitAlive(const cUnit* unit) {
    const uint32_t s = unit->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

// Sort key of a particle's draw command (two words).
void setDrawSortKey(uint32_t key[2], uint32_t priority, uint32_t flipFlags, uint32_t value);
void addSortKeyFlipBits(uint32_t out[2], const uint32_t in[2], uint32_t flipFlags);
// Four corners of a sprite quad in world space; `textureSize` holds signed 16-bit width and
// height at bytes 4 and 6 (null: none).
void buildQuadCorners(JxVector3 out[4], uint32_t anchor, uint32_t plane, const int32_t pivot[2],
                      const uint8_t* textureSize, const float cornerScale[4],
                      const JxMatrix44& matrix, float halfWidth, float halfHeight,
                      uint32_t flipFlags);
// Adds random reverse (0x10 -> 0x4), flip V (0x800 -> 0x200) and flip U (0x400 -> 0x100) bits.
uint32_t pickRandomFlips(uint32_t flags, uint32_t* counter);
// A colour picked or blended from the pair by the flags.
uint32_t pickColor(const uint32_t colors[2], uint32_t flags, uint32_t* counter);
