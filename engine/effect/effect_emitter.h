// uEffectEmitter: a unit that plays an effect list by creating effect units on demand, from
// data. Fire and forget (mControlFlag 0): each set of mEmitFlag creates one effect that watches
// the emitter. Control mode: while mEmitFlag is set the emitter keeps one effect alive and
// copies the settings its control bits name into it every frame.
//
// mControlFlag bits: 0x1 end the effect when mEmitFlag clears, 0x2 chain reset, 0x4 draw flag,
// 0x8 draw mode, 0x10 joint number, 0x20/0x40/0x80 child loop/life/wait frames, 0x100 play
// speed, 0x200 timer, 0x400 particle scales, 0x800 generator scale, 0x1000 placement.
//
// Threads: runs in its move line's first phase; effects it creates move on a later line.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class rEffectList;
class uEffect;
class uCamera;

class uEffectEmitter : public cUnit {
    JX_DECLARE_CLASS(uEffectEmitter)
public:
    uEffectEmitter();
    // Kills a live current effect and releases the list.
    ~uEffectEmitter() override;

    void registerProperties(JxPropertyList* list) override;
    void start() override;
    void move() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void kill() override;

    void setEffectList(rEffectList* list);
    void setEffectMoveLine(uint32_t line);
    // Ends the current effect by mEndType and forgets it.
    void endEffect();
    JxMatrix44 getLocalFrame() const;
    JxMatrix44 getParentFrame(int32_t jointNo) const;
    JxMatrix44 getCameraFrame() const;
    uEffect* getCurrentEffect() const { return mpCurrent; }
    rEffectList* getEffectList() const { return mpEffectList; }

    bool mEmitFlag = false;
    bool mEventMode = true;
    bool mSyncUpdateMode = false;
    bool mTimerControlMode = false;
    bool mUGInvalidMode = false;
    bool mEffectTrans = true;
    bool mChainResetFlag = false;
    bool mShowMatrix = false;
    uint32_t mControlFlag = 0;
    uint16_t mKillNo = 0;
    uint16_t mEffectMoveLine;
    uint32_t mGroupMask = 0xffffffff;
    uint32_t mMaterialMask = 0xffffffff;
    cUnit* mpParent = nullptr;
    cUnit* mpCamera = nullptr;
    uint8_t mParentConstType = 0;
    uint8_t mCameraConstType = 0;
    uint8_t mEffectDrawMode = 1;
    float mShowSize = 20.0f;
    int32_t mParentNo = -1;
    uint8_t mOrder = 4;
    uint8_t mAxisType = 6;
    uint8_t mRelationType = 0;
    uint8_t mEndType = 0;
    uint16_t mLoopFrame = 1;
    uint16_t mLifeFrame = 0;
    uint16_t mWaitFrame = 0;
    uint16_t mChildLoopFrame = 1;
    uint16_t mChildLifeFrame = 0;
    uint16_t mChildWaitFrame = 0;
    float mPlaySpeed = 1.0f;
    uint32_t mTimer = 0;
    float mParticleScale = 1.0f;
    JxVector3 mParticle3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 mGeneratorScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    JxVector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};

private:
    void createEffect();
    void applyControl(uEffect* effect);
    // The last move line of the unit system (63 without one).
    static uint32_t lastLine();

    rEffectList* mpEffectList = nullptr;
    uEffect* mpCurrent = nullptr;
};
