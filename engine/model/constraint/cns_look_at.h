// uCnsLookAt: turns one joint so that an axis (mDir) points at a target while a second axis
// of its current frame (mUp) is the up hint; position and axis lengths are kept, the result is
// blended by the weight. The target is a world point, a point in a joint of the target model,
// or a point relative to the target model's position. A degenerate aim (|aim x up|^2 below
// 0.1) or equal axes leave the joint alone.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsLookAt : public uConstraint {
    JX_DECLARE_CLASS(uCnsLookAt)
public:
    uCnsLookAt();
    ~uCnsLookAt() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    uint32_t getDependencyJointNum() override { return mpTargetModel ? 1 : 0; }
    uModel::Joint* getDependencyJoint(uint32_t i) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override;
    void remove() override { detachJoint(); }
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;

    bool setJoint(uint32_t no);
    void setup(uModel* model, cResource* resource, uModel* targetModel);
    void setDir(uint8_t code);
    void setUp(uint8_t code);
    void setTargetModel(uModel* model) { mpTargetModel = model; }
    void setTargetJoint(int32_t no) { mpTargetJoint = uint8_t(no); }
    void setTargetWorldPos(const JxVector3& p);
    JxVector3 getTargetWorldPos();
    uint32_t getAxisFlags() const { return mAxisFlags; }

    uModel* mpTargetModel = nullptr;
    JxVector3 mTargetPos = {0, 0, 0, 0};
    JxVector3 mTargetWorldPos = {0, 0, 0, 0};
    uint8_t mDir = 2;
    uint8_t mUp = 1;
    uint8_t mJointNo = 0;
    uint8_t mpTargetJoint = 255;

private:
    // The resource step of applyResource, used by setup too. It keeps the class test even there:
    // the fields are read as a look-at resource's, so another class is ignored, not misread.
    void takeResource(cResource* resource);
    uint32_t mAxisFlags = 0x142;
    cns::ResourceRef mRes;
};
