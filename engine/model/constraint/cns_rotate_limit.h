// uCnsRotateLimit: keeps one joint inside a box of Euler angles relative to its parent. The
// local rotation is split in the order "Order" (0-5; others leave it), the angles of the axes
// in "Axis" are clamped to [RotMin, RotMax] (radians; the minimum is tested first), the
// rotation is rebuilt and blended into the joint. A root joint or mEnable off is left alone.
// calc takes the angles' sines and cosines from the local matrix itself and decides each clamp
// by comparing half-angle tangents (or sines, for the middle angle) with keys kept for the
// current limits, so that a joint needs no inverse trigonometry and sine or cosine only of a
// limit when it changes; singular, non-affine or locked matrices go the plain way.
// Threads: calc inside the model's joint pass; the rest on the unit's move thread.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsRotateLimit final : public uConstraint {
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
    // What calc needs of the limits, made again whenever mRotMin or mRotMax differ from `bits`.
    struct LimitKeys {
        // The limits the keys were made for (minimum x, y, z, maximum x, y, z), bit for bit.
        uint32_t bits[6] = {};
        bool made = false;
        // Per axis: 0 compare with the key, 1 always past the limit, 2 never.
        uint8_t lowOuter[3] = {}, highOuter[3] = {}, lowMiddle[3] = {}, highMiddle[3] = {};
        // tan(limit / 2) for an outer angle, sin(limit) for the middle one.
        double lowTan[3] = {}, highTan[3] = {}, lowSin[3] = {}, highSin[3] = {};
        // Sine and cosine of each limit, as the rebuild takes them for a clamped angle.
        float lowS[3] = {}, lowC[3] = {}, highS[3] = {}, highC[3] = {};
    };
    const LimitKeys& limitKeys();
    // The limit by the keys; false (nothing written) when the matrices need the plain way.
    bool calcFast(JxMatrix44& world, const JxMatrix44& parent, uint32_t order);
    template <int O>
    bool calcOrder(JxMatrix44& world, const JxMatrix44& parent);
    void calcPlain(JxMatrix44& world, const JxMatrix44& parent, uint32_t order);
    void finish(JxMatrix44& world, const JxMatrix44& limited);

    // Bits 0-7 joint number, 8-11 order, 12-15 axis mask.
    uint32_t mWord = (7u << 12) | (3u << 8);
    cns::ResourceRef mRes;
    LimitKeys mKeys;
};
