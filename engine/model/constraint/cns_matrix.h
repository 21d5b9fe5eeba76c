// uCnsMatrix: a joint takes the world matrix mMat; below weight 1 the two are blended in the
// space of the joint's parent. mApplyTrans 0 keeps the joint's translation, mApplyRot 0 its
// axis rows.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsMatrix : public uConstraint {
    JX_DECLARE_CLASS(uCnsMatrix)
public:
    uCnsMatrix();
    ~uCnsMatrix() override;
    void registerProperties(JxPropertyList* list) override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override { return attachJointNo(getModel(), mJointNo); }
    void remove() override { detachJoint(); }
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;

    void setup(uModel* model, uint32_t jointNo, uint32_t priority);
    void setJoint(uint32_t no);

    uint8_t mApplyTrans = 1;
    uint8_t mApplyRot = 1;
    uint32_t mJointNo = 0;
    JxMatrix44 mMat = JxMatrix44::identity();

private:
    cns::ResourceRef mRes;
};
