// uCnsRotateLimit: keeps one joint inside a box of Euler angles relative to its parent. The
// local rotation is split in the order "Order" (0-5; others leave it), the angles of the axes
// in "Axis" are clamped to [RotMin, RotMax] (radians; the minimum is tested first), the
// rotation is rebuilt and blended into the joint. A root joint or mEnable off is left alone.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsRotateLimit : public uConstraint {
    JX_DECLARE_CLASS(uCnsRotateLimit)
public:
    uCnsRotateLimit();
    ~uCnsRotateLimit() override;
    void registerProperties(JxPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override;
    void remove() override { detachJointNo(getModel(), getJointNo()); }
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;
    virtual void clampAngles(JxVector4& angles) const;

    bool setJointNo(uint32_t no);
    // Limits in degrees (fourth word 0).
    JxVector3 getRotMax() const;
    JxVector3 getRotMin() const;
    // Degrees in; stored in radians cut to [0, pi] (max) and [-pi, 0] (min).
    void setRotMax(const JxVector3& degrees);
    void setRotMin(const JxVector3& degrees);
    void setResource(cResource* resource);

    uint32_t getJointNo() const { return mWord & 0xff; }
    uint32_t getOrder() const { return (mWord >> 8) & 0xf; }
    uint32_t getAxis() const { return (mWord >> 12) & 0xf; }
    void setOrder(uint32_t v) { mWord = (mWord & ~0xf00u) | ((v & 0xf) << 8); }
    void setAxis(uint32_t v) { mWord = (mWord & ~0xf000u) | ((v & 0xf) << 12); }
    void storeJointNo(uint32_t v) { mWord = (mWord & ~0xffu) | (v & 0xff); }

    JxVector3 mRotMax = {cns::kPi, cns::kPi, cns::kPi, 0};
    JxVector3 mRotMin = {-cns::kPi, -cns::kPi, -cns::kPi, 0};

private:
    // Bits 0-7 joint number, 8-11 order, 12-15 axis mask.
    uint32_t mWord = (7u << 12) | (3u << 8);
    cns::ResourceRef mRes;
};
