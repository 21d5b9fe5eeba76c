// uCoord: the transform unit that effect units derive from: a position, a rotation and a scale
// relative to an optional parent unit (or one of its joints), and the world matrix built from
// them. Matrices are row-major for row vectors with the translation in row 3.
//
// This is the small part of the transform unit that the effect units rely on; the model
// library will grow it (joint queries of models, Euler-angle accessors by rotation order).
//
// Threads: a unit's own operations run on the thread that moves it; it only reads its parent.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class uCoord : public cUnit {
    JX_DECLARE_CLASS(uCoord)
public:
    uCoord();
    ~uCoord() override;

    // The parent unit (null: none) and its joint number (-1: the parent's own frame).
    virtual void setParent(cUnit* parent, int32_t jointNo);
    // mLocalMatrix from mQuat, mScale and mPos.
    virtual void updateLocalMatrix();
    // mWorldMatrix = mLocalMatrix x the parent's frame (or mLocalMatrix without a parent).
    virtual void updateWorldMatrix();
    // World matrix of joint `jointNo`; the base answers the unit's own world matrix.
    virtual const JxMatrix44& getJointMatrix(int32_t jointNo);
    // Adds the offset to the translation of the world matrix and to mPos.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    // Euler angles of mQuat (radians) in the rotation order mOrder, and back.
    JxVector3 getAngle() const;
    void setAngle(const JxVector3& angles);

    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;
    uint16_t mOrder = 0;
    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    JxVector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    JxMatrix44 mLocalMatrix = JxMatrix44::identity();
    JxMatrix44 mWorldMatrix = JxMatrix44::identity();
};
