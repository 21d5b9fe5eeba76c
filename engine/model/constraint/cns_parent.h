// uCnsParent: one joint follows a joint of another model (the parent model), taking its
// translation (mode bit 0), rotation (bit 1) and/or scale (bit 2), blended by the weight.
// Modes outside 1-7, no parent model, a parent joint number that names no joint, mEnable off
// or weight 0 leave the joint alone. A zero-length row is not divided: its direction is taken
// as the row itself. The parent joint is reported as read, so that a joint of the same model
// is computed first.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

// The node rule of both parent constraints: N from the parent matrix Q and the joint matrix J.
JxMatrix44 cnsParentFrame(const JxMatrix44& q, const JxMatrix44& j, bool rotation, bool translation, bool scale);

class uCnsParent : public uConstraint {
    JX_DECLARE_CLASS(uCnsParent)
public:
    uCnsParent();
    ~uCnsParent() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    uint32_t getDependencyJointNum() override;
    uModel::Joint* getDependencyJoint(uint32_t i) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    // Attaches to mJointNo (the implementer's choice: the other single-joint units do too).
    bool update() override;
    void remove() override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;

    void setJoint(uint32_t no);
    uModel::Joint* findParentJoint() const;

    uModel* mpParentModel = nullptr;
    uint16_t mAttr = 7;
    uint8_t mJointNo = 0;
    uint8_t mpParentJoint = 0;

private:
    cns::ResourceRef mRes;
};
