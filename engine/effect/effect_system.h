// sEffect: the effect system, the one system through which every effect unit, particle generator
// and effect resource reaches what all effects share: the kill range, exclusion traits, LOD and
// cull distances, the global force (optionally driven by the embedded wind), the random
// generators, per-thread scratch memory, the effect frame counter, serial numbers, adhesion
// counting, the per-viewport multi-pass filter units and the move lines and unit group of the
// units that effects create.
//
// A single instance: the constructor publishes it, the destructor withdraws it.
//
// Threads: the own lock flag is set, so the locked operations (event-mode random numbers, serial
// numbers, filter-pass requests, the adhesion limit and counter) always take the critical
// section. Plain random numbers come from a generator per job thread (index 0 the game thread,
// 1-15 the job workers), so effects moving on parallel lines never share one unlocked state.
// Each job thread uses only its own scratch slice. update, beginFrame, clearAll, the setters and
// the properties run on the game thread outside parallel phases.
#pragma once

#include <cstdint>

#include "engine/collision/system/collision_query.h"
#include "engine/core/jx_random.h"
#include "engine/core/vector_types.h"
#include "engine/effect/wind.h"
#include "engine/framework/system.h"

class cUnit;
class JxPropertyList;
class rTexture;
class uEffect;
class uEffect2D;
class uSimpleEffect;
namespace nDraw {
class Material;
}

class sEffect : public cSystem {
    JX_DECLARE_CLASS(sEffect)
public:
    static constexpr uint32_t kDefaultEventRandomSeed = 0x19700709;
    static constexpr uint32_t kJobThreadSlices = 16;
    static constexpr uint32_t kDefaultTempBuffSize = 0x8000;
    static constexpr uint32_t kViewports = 8;
    static constexpr uint32_t kLODTypes = 6;
    static constexpr uint32_t kNoLOD = 6;
    static constexpr uint32_t kCullTypes = 8;
    static constexpr uint32_t kAdhesionLimitCeiling = 256;

    // Detail levels of the option "EffectVolume".
    enum EffectVolume : uint32_t { kVolumeLow = 0, kVolumeMedium = 1, kVolumeHigh = 2 };
    // Trait bits of effect-list entries that mExclusionTrait switches off.
    enum ExclusionTrait : uint32_t {
        kTraitLight = 0x1,
        kTraitAdhesion = 0x2,
        kTraitOption400 = 0x4,
        kTraitChild = 0x8,
        kTraitForce = 0x10,
    };
    // Multi-pass filter kinds, the index of their group.
    enum FilterKind : uint8_t { kFilterBlur = 0, kFilterColorCorrect, kFilterGodRays, kFilterBloom, kFilterKinds };

    // The filter units of one multi-pass filter kind, one per viewport.
    struct FilterGroup {
        cUnit* units[kViewports];
        uint8_t kind;
        uint8_t pass;
        uint8_t num;
        uint8_t drawMax;
        uint32_t drawPriority;

        // Slots cleared, pass 5, num 16, draw max 1 and the kind's draw priority.
        void init(uint8_t filterKind);
        // Forgets the units that are neither born nor active.
        void forgetEnded();
        // Hands the pass record (a FilterPassHeader first) to the filter unit of every viewport
        // in its view mask, made and registered for that viewport alone when the group keeps
        // none; a viewport whose filter unit cannot be had gets no pass this time.
        void request(const void* record, rTexture* texture);
    };
    // A (near, far) distance band of a LOD type.
    struct LODRange {
        float nearDist;
        float farDist;
    };
    // A cull distance with its square.
    struct CullDist {
        float dist;
        float distSq;
    };

    static sEffect* getInstance() { return sInstance; }

    sEffect();
    ~sEffect() override;

    void registerProperties(JxPropertyList* list) override;
    void clearAll() override;
    void update() override;

    // Forgets ended filter units; at the start of every frame.
    virtual void beginFrame();
    virtual uint32_t getEmitterEffectLine() const { return 8; }
    virtual uint32_t getSynchroModelLine() const { return 30; }
    virtual uint32_t getSynchroModelEventLine() const { return 31; }
    virtual uint32_t getFilterUnitLine() const { return 29; }
    // Unit group 4, "SystemEffect".
    virtual uint64_t getEffectUnitGroups() const { return 0x10; }
    virtual uint32_t getSynchroLightLine() const { return 30; }
    virtual uint32_t getSynchroLightEventLine() const { return 31; }
    virtual uint32_t getSynchroAdhesionLine() const { return 30; }
    virtual uint32_t getSynchroAdhesionEventLine() const { return 31; }
    virtual uint32_t getSynchroWindLine() const { return 30; }
    virtual uint32_t getSynchroWindEventLine() const { return 31; }
    // True when the material is a standard material.
    virtual bool isSupportedMaterial(const nDraw::Material* material) const;
    virtual uint32_t getAdhesionGroupMask() const { return mAdhesionParam.mTypeMask; }
    virtual uint32_t getAdhesionAttrMask() const { return mAdhesionParam.mAttributeMask; }
    // New units from their classes' allocators; null when the class or the memory is missing.
    virtual uEffect* createEffect();
    virtual uEffect2D* createEffect2D();
    virtual uSimpleEffect* createSimpleEffect();

    // Event mode: the next value of the seeded event generator, under the lock. Otherwise the
    // next value of the calling job thread's generator.
    uint32_t getRandom(bool eventMode);
    void setEventRandomSeed(uint32_t seed);
    uint32_t getEventRandomSeed() const { return mEventRandomSeed; }

    // Rounds n up to a multiple of 16; 0 changes nothing; else a new buffer of 16 slices.
    void setTempBuffSize(uint32_t n);
    // Slice of job thread i when the buffer exists and 0 < bytes <= mTempBuffSize; else null.
    void* getTempBuffer(uint32_t threadIndex, uint32_t bytes) const;
    // Slice of job thread i; null without a buffer or with a slice size of 0.
    void* getTempBufferSlice(uint32_t threadIndex) const;

    float getEffectFps() const;
    // LOD level of the distance for LOD type 0-5: 0 high, 1 middle, 3 low.
    uint32_t getLODLevel(uint32_t type, float distance) const;
    // The serial number of a new effect, under the lock.
    uint32_t nextEffectSerial();

    bool canAddAdhesion();
    void addAdhesion();
    void removeAdhesion();
    uint32_t getAdhesionLimitMax();
    // Ignores values above 256.
    void setAdhesionLimitMax(uint32_t value);

    void requestBlurPass(const void* record, rTexture* texture);
    void requestColorCorrectPass(const void* record);
    void requestGodRaysPass(const void* record);
    void requestBloomPass(const void* record);

    void setForceVec(const JxVector3& v);
    void setForceDir(const JxVector3& d);
    void setForcePower(float p);

    // Values outside 1-65535 are ignored; the other end follows to keep min <= max.
    void setKillNoMin(uint32_t v);
    void setKillNoMax(uint32_t v);
    // True when a non-zero kill number lies within the kill range.
    bool isKilled(uint32_t killNo) const { return killNo != 0 && killNo >= mKillNoMin && killNo <= mKillNoMax; }

    // LOD range setter given (start, length) and getter as (start, length).
    void setLODRange(uint32_t type, const JxVector2& startLength);
    JxVector2 getLODRange(uint32_t type) const;
    void setCullDist(uint32_t type, float dist);
    // Ignores values outside 1-255.
    void setAdhesionDivideMax(uint32_t value);

    uint32_t mEventRandomSeed;
    JxRandom mEventRandom;
    float mEffectFps;
    bool mEffectFpsEnable;
    uint32_t mDefaultScreenSize[2];
    uint32_t mDefaultSizeAdjustType;
    JxVector3 mForceVec;
    JxVector3 mForceDir;
    float mForcePower;
    uint32_t mFrameCount;
    sCollision::Param mAdhesionParam;
    uint8_t* mTempBuff;
    uint32_t mTempBuffSize;
    bool mOcclusionParticleDraw;
    uint32_t mEffectVolume;
    bool mWindMove;
    bool mWindDeltaTimeActive;
    float mWindDeltaTime;
    cWind mWind;
    uint16_t mKillNoMin;
    uint16_t mKillNoMax;
    LODRange mLODDist[kLODTypes];
    uint32_t mDefaultLODType;
    uint32_t mExclusionTrait;
    uint32_t mEffectSerial;
    bool mLifeRateCurveFlag;
    bool mVibrationEnable;
    uint32_t mChildUnitLevel;
    CullDist mCullDist[kCullTypes];
    FilterGroup mFilterGroup[kFilterKinds];
    float mLensFlareScale[kViewports];
    uint32_t mAdhesionLimitMax;
    uint32_t mAdhesionLimitCount;
    uint8_t mAdhesionDivideMax;

private:
    static sEffect* sInstance;

    void requestPass(uint32_t kind, const void* record, rTexture* texture);

    // Plain random numbers of job threads 1-15; the game thread draws from the shared one.
    JxRandom mThreadRandom[kJobThreadSlices];
};
