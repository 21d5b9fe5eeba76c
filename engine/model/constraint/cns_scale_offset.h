// uCnsScaleNormalize: the joint's three axis rows become unit length (rows at or below the
// length tolerance stay). uCnsJointOffset: a rotation (Euler degrees in order mOrder 0-5; no
// rotation for other orders), a per-axis scale and a translation applied in the joint's own
// frame and faded in by the weight. Rows of the parent-space matrix at or below the tolerance
// are not divided.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsScaleNormalize : public uConstraint {
    JX_DECLARE_CLASS(uCnsScaleNormalize)
public:
    uCnsScaleNormalize();
    ~uCnsScaleNormalize() override;
    void registerProperties(JxPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override;
    void remove() override { detachJoint(); }
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;
    void setJoint(uint32_t no);

    uint32_t mJointNo = 0;

private:
    cns::ResourceRef mRes;
};

class uCnsJointOffset : public uConstraint {
    JX_DECLARE_CLASS(uCnsJointOffset)
public:
    uCnsJointOffset();
    ~uCnsJointOffset() override;
    void registerProperties(JxPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override { return attachJointNo(getModel(), mJointNo); }
    void remove() override { detachJoint(); }
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;
    void setJoint(uint32_t no);

    JxVector3 mRot = {0, 0, 0, 0};
    JxVector3 mScl = {1, 1, 1, 0};
    JxVector3 mTrans = {0, 0, 0, 0};
    uint32_t mOrder = 0;
    uint32_t mJointNo = 0;

private:
    cns::ResourceRef mRes;
};
