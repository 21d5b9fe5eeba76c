// uJointAnimator: abstract unit base of units that change a model's joint matrices after the
// model's own animation. It binds to one target model, captures that model's joint world
// matrices once per frame into two per-joint record buffers (the animated copy, kept as
// captured, and the result copy, which the derived class changes), and writes the result
// matrices back. It also carries a rotation-blending protocol (calcJointRotations and
// blendJoints) driven by "mBlendRatio".
//
// Buffers: joint-count 112-byte records (ChainJointRecord, the layout the chain job's matrix
// arrays use), joint-count bind matrices and a copy of the model's 256-byte joint-number
// table, all 16-byte aligned from the allocator of the class's category and owned here. The
// target model is not owned.
//
// A target whose joint count differs from the count bound (its resource was changed) is bound
// again at the next capture, before anything is copied; the capture then reports the rebind
// through takeRebound so the derived class can restart its state.
//
// Threads: every operation runs on the thread that moves the unit (the late move).
#pragma once

#include <cstdint>

#include "engine/framework/unit.h"
#include "engine/model/chain/chain_sim_block.h"

class uModel;

class uJointAnimator : public cUnit {
    JX_DECLARE_CLASS(uJointAnimator)
public:
    uJointAnimator();
    // Releases the buffers.
    ~uJointAnimator() override;

    // cUnit's properties, then "mBlendRatio".
    void registerProperties(JxPropertyList* list) override;
    // The capture (capturePose).
    void moveLate() override;
    // Adds the offset to every buffered translation and position.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // Slot kept empty in this class.
    virtual void animatorHook() {}
    virtual void calcJointRotations();
    virtual void blendJoints();
    virtual void applyJoints();

    // Binds to a model (null unbinds): buffers released and, for a model, sized to its joints.
    void setTargetModel(uModel* model);
    void releaseBuffers();
    // Copies the target's joints into both buffers; sets the captured flag on success.
    void capturePose();
    // True once after a capture that had to bind the target again.
    bool takeRebound() {
        const bool r = mRebound;
        mRebound = false;
        return r;
    }

    uint32_t getJointCount() const { return mJointCount; }
    ChainJointRecord* getAnimated() const { return mpAnimated; }
    ChainJointRecord* getResult() const { return mpResult; }
    const uint8_t* getJointMap() const { return mpJointMap; }
    const JxMatrix44* getBindMatrices() const { return mpBindMatrices; }
    bool isCaptured() const { return mCaptured != 0; }

    uModel* mpTargetModel = nullptr;
    uModel* mpPrevTargetModel = nullptr;
    float mBlendRatio = 1.0f;
    uint8_t mForcedInvalid = 0;

protected:
    ChainJointRecord* mpAnimated = nullptr;
    ChainJointRecord* mpResult = nullptr;
    uint32_t mJointCount = 0;
    uint8_t* mpJointMap = nullptr;
    JxMatrix44* mpBindMatrices = nullptr;
    uint8_t mCaptured = 0;
    bool mRebound = false;
};
