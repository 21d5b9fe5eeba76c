// uCnsLookAtEyeball: two eyes look at one target within limits (inward, outward, up, down in
// degrees, 0-180). It embeds a look-at and a rotation limit per eye and drives them: each
// move hands them the weight, enable switch and priority and writes the eye limits, scaled by
// the weight, into the two rotation limits. Its own calc does nothing.
//
// Kept as the resource files have it: a resource's "mREyeJointNo" is taken as the left eye and
// its "mLEyeJointNo" as the right.
// Threads: move on the unit's move thread; the embedded units' calc in the model's pass.
#pragma once

#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_rotate_limit.h"

class uCnsLookAtEyeball : public uConstraint {
    JX_DECLARE_CLASS(uCnsLookAtEyeball)
public:
    uCnsLookAtEyeball();
    // Releases the resource (kept otherwise, it would leak).
    ~uCnsLookAtEyeball() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void calc(uModel::Joint*, uModel*) override {}
    bool update() override;
    void remove() override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void setModel(uModel* model) override;

    bool setLEyeJoint(uint32_t no);
    bool setREyeJoint(uint32_t no);
    void setTargetPos(const JxVector3& v);
    void setTargetModel(uModel* model);
    void setTargetJoint(int32_t no);
    JxVector3 getTargetWorldPos();
    void setTargetWorldPos(const JxVector3& p);
    void applyEyeLimits(float w);

    uModel* mpTargetModel = nullptr;
    JxVector3 mTargetPos = {0, 0, 0, 0};
    uCnsLookAt mLEyeLookAt;
    uCnsLookAt mREyeLookAt;
    uCnsRotateLimit mLEyeLimit;
    uCnsRotateLimit mREyeLimit;
    uint32_t mLEyeJointNo = 0;
    uint32_t mREyeJointNo = 0;
    uint32_t mpTargetJoint = 255;
    float mLimitInside = 180.0f;
    float mLimitOutside = 180.0f;
    float mLimitUp = 180.0f;
    float mLimitDown = 180.0f;

private:
    cns::ResourceRef mRes;
};
