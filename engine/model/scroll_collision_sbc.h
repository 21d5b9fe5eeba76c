// uScrollCollisionSbc: a unit that registers one static collision object (an "sbc" resource)
// with the collision system and moves it every frame with its owner transform unit, or with one
// of the owner model's joints, by reserving moves of the whole object or of one part.
//
// The owner must move before the unit: an owner on the unit's own or a later move line is
// refused; once an owner was accepted, its end ends the unit. Two update paths: by whole matrix
// (UseJointWorldMatrix) or by position and rotation; both reserve a move only when the target
// changed, the reset flag changed, motion starts, or a forced update is due, and a move reset
// when the owner moves at the exact origin with no turn (and was not moving on from elsewhere).
// LimitMode picks what moves: 0 the whole object, 1 one part by index, 2 the parts carrying an
// identifier (the active switch of mode 2 takes the identifier as a part index, as given).
//
// Threads: the unit system's move thread for the line; the collision system collects the
// reservations per thread and applies them at its next step.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/core/vector_types.h"
#include "engine/model/model_unit.h"

class rCollision;

class uScrollCollisionSbc : public uScrollCollision {
    JX_DECLARE_CLASS(uScrollCollisionSbc)
public:
    uScrollCollisionSbc();
    // Queues the object's removal (when a collision system exists) and releases the resource.
    ~uScrollCollisionSbc() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;

    void setOwner(cUnit* owner);
    cUnit* getOwner() const { return mpOwner; }
    void setResource(rCollision* resource);
    rCollision* getResource() const { return mpResource; }
    // "Sbc Active": false without a handle or while the active state follows the owner.
    bool setSbcActive(bool value);
    // The joint followed, or null.
    const uModel::Joint* getConnectJoint() const;
    JxMatrix44 calcTargetMatrix() const;
    JxVector3 calcTargetPosition() const;
    void updateByMatrix();
    void updateByPosition();

    // The joint-connection switches ("Connect ON", "Connect OFF", "UseJointIndex(Flag)",
    // "UseJointNo(Flag)").
    void connectOn();
    void connectOff();
    void setUseJointIndexFlag(bool on);
    void setUseJointNoFlag(bool on);

    cUnit* mpOwner = nullptr;
    rCollision* mpResource = nullptr;
    uint32_t SbcHandle = 0xFFFFFFFFu;
    alignas(16) JxVector3 Offset = {0, 0, 0, 0};
    JxVector3 Pos = {0, 0, 0, 0};
    JxVector4 Qt = {0, 0, 0, 1};
    JxMatrix44 WMat = JxMatrix44::identity();
    uint8_t mFlgOwnerRegist = 0;
    uint8_t Move = 0;
    uint8_t mFlgLastReset = 1;
    uint8_t mFlgConnect = 0;
    uint8_t mFlgUseJointIndex = 0;
    uint32_t JointIndex = 0;
    uint32_t UseJointNo = 0;
    uint32_t OffsetMode = 0;
    uint8_t mFlgUseJointNo = 0;
    uint8_t UseJointWorldMatrix = 0;
    uint8_t EraseWorldMatrixScale = 0;
    uint8_t OwnerMoveSyncEnable = 1;
    uint32_t LimitMode = 0;
    uint32_t TargetPartsIndex = 0;
    uint32_t TargetPartsID = 0;
    uint8_t mFlgNextForceUpdate = 0;
    uint8_t mFlgNextForceResetset = 1;

private:
    // The owner's own rotation, or the connected joint's.
    JxVector4 targetQuat() const;
    bool ownerMoving() const;
    void switchActive(bool on);
    void reserveMove(const JxMatrix44* m, const JxVector3* pos, const JxVector4* quat, bool reset);
    void reserveReset();
};
