// uCnsTinyIK: bends a chain of three or four joints (root, one or two middle joints, end) so
// that the end reaches the target: the end's animated position or mEffPos (mAttr bit 0). It
// sits on the chain's last joint, where the whole chain holds its animated pose, and rewrites
// every chain joint. Before the solve it may find the ground under the target (bit 8: a flat
// level, or the static collision by one of three queries) and lift the target onto it; after
// it, turn the end joint onto the ground (bit 9). A side axis code of 0 (equal or missing IK
// axes) selects no builder: the solve then does nothing. Without a collision instance the
// collision modes make no query: a miss.
// Threads: calc inside the model's joint pass; a shared triangle cache ties units sharing it
// to one thread.
#pragma once

#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"
#include "engine/collision/system/result_pool.h"
#include "engine/model/constraint/cns_math.h"

class uCnsTinyIK : public uConstraint {
    JX_DECLARE_CLASS(uCnsTinyIK)
public:
    // Status bits.
    static constexpr uint32_t kStatusPushed = 0x40;
    static constexpr uint32_t kStatusPulled = 0x80;
    static constexpr uint32_t kStatusAttached = 0x100;
    static constexpr uint32_t kStatusSolved = 0x200;
    static constexpr uint32_t kStatusCacheRefreshed = 0x400;

    using Callback = void (*)(uCnsTinyIK* unit);

    uCnsTinyIK();
    ~uCnsTinyIK() override;
    void registerProperties(JxPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    bool update() override;
    void remove() override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void setResource(cResource* resource);

    // Axis code of up x direction (0 when either names no axis or both the same).
    static uint32_t axisPairCode(uint32_t dir, uint32_t up);
    uint32_t checkGround(JxVector4& target);
    void refreshGroundCache();
    void solveTwoBone();
    void solveThreeBone();
    void poseJoints(uint32_t n, uModel::Joint** joints, const JxVector4& pole);
    void blendWithAnimation(uint32_t n, uModel::Joint** joints);

    // The packed settings.
    uint32_t getAttr() const { return mSettings & 0xfff; }
    void setAttr(uint32_t v) { setField(0, 12, v); }
    uint32_t getIKDir() const { return field(12, 3); }
    uint32_t getIKUp() const { return field(15, 3); }
    uint32_t getFitDir() const { return field(18, 3); }
    uint32_t getFitUp() const { return field(21, 3); }
    uint32_t getBlendMode() const { return field(24, 1); }
    uint32_t getJntRotMode() const { return field(25, 1); }
    uint32_t getEffRotMode() const { return field(26, 2); }
    uint32_t getFitMode() const { return field(28, 2); }
    uint32_t getFitBlendMode() const { return field(30, 2); }
    void setIKDir(uint32_t v);
    void setIKUp(uint32_t v);
    void setFitDir(uint32_t v);
    void setFitUp(uint32_t v);
    void setBlendMode(uint32_t v) { setField(24, 1, v); }
    void setJntRotMode(uint32_t v) { setField(25, 1, v); }
    void setEffRotMode(uint32_t v) { setField(26, 2, v); }
    void setFitMode(uint32_t v) { setField(28, 2, v); }
    void setFitBlendMode(uint32_t v) { setField(30, 2, v); }
    uint32_t getIKSideCode() const { return mStatus & 7; }
    uint32_t getFitSideCode() const { return (mStatus >> 3) & 7; }
    uint32_t getStatus() const { return mStatus; }
    int32_t getSolvedJointNum() const { return mSolvedJointNum; }
    int32_t getGroundState() const { return mGroundState; }
    const JxVector4& getSolvedPos(uint32_t i) const { return mPos[i & 3]; }

    uint8_t mJointNo[4] = {255, 255, 255, 255};
    float m3BonePullResist = 1.0f;
    float m3BonePushResist = 1.0f;
    uint32_t mCollisionMode = 0;
    float mGroundOffset = 10.0f;
    float mGroundBlendDist = 10.0f;
    float mCheckGroundLengthUpper = 100.0f;
    float mCheckGroundLengthLower = 100.0f;
    sCollision::Param mColParam;
    uint32_t mCashTargetJntNo = 255;
    float mCashRange = 100.0f;
    JxVector3 mEffPos = {0, 0, 0, 0};
    JxVector4 mGroundNormal = {0, 1, 0, 0};
    sCollision::cResultBuffer mCache;
    sCollision::TriangleInfo mKeptHit;
    float mBoneLength[3] = {0, 0, 0};
    float mGroundHeight = 0.0f;
    float mGroundLevel = 0.0f;
    float mFitBlendRate = 0.0f;
    uCnsTinyIK* mpCashShareIK = nullptr;
    uint32_t mCallbackWord = 0;
    Callback mpCallback = nullptr;

private:
    uint32_t field(uint32_t shift, uint32_t bits) const { return (mSettings >> shift) & ((1u << bits) - 1); }
    void setField(uint32_t shift, uint32_t bits, uint32_t v) {
        const uint32_t mask = ((1u << bits) - 1) << shift;
        mSettings = (mSettings & ~mask) | ((v << shift) & mask);
    }
    void refreshSideCodes();
    // The chain's joints in order; their count (0 unless 3 or 4 resolve).
    uint32_t chainJoints(uModel::Joint** out) const;
    float modelScale() const { return mpModel ? mpModel->mScale.x : 1.0f; }
    // The bend normal from J0's row of the IK side code; false for code 0.
    bool bendNormal(const uModel::Joint& j0, JxVector4& n) const;
    JxVector4 targetFor(uModel::Joint* end, float w);

    uint32_t mSettings = 0x17e9e000;
    JxVector4 mPos[4] = {};
    int32_t mSolvedJointNum = 0;
    int32_t mGroundState = 0;
    uint32_t mStatus = 0;
    cns::ResourceRef mRes;
};
