// The parameter resources of the constraint units.
//
// Fixed-layout files (little-endian; magic word = the extension in capitals and a zero byte,
// then a version word, mID and mPri, then the class block): "eye", "ctc" (version 22), "pan",
// "par", "lat", "scl", "lim". A file whose header does not match loads false and nothing after
// the header is read. A file cut short inside a plain class block loads true and the fields
// beyond its end keep their reset values. The arrays of "pan" and "ctc" are bounded: more than
// 256 nodes or 255 groups, an array that the file does not hold whole, or group node counts
// that do not add up to the node count fail the load, and the resource is left reset.
//
// Serialised files (the object serialiser, caller versions 0, 0, 1 and 4): "mtx", "jof",
// "tik", "ik". A load fills the properties the file holds; a file of another class fails.
// The "ik" file's 16 joint entries are read in place and may only be rCnsIK::JointInfo.
//
// Threads: loaded on the resource system's loading thread; read-only once reported loaded.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/model/constraint_unit.h"

// Limits of the arrays that a file may declare.
inline constexpr uint32_t kCnsMaxFileNodes = 256;
inline constexpr uint32_t kCnsMaxFileGroups = 255;

class rCnsLookAtEyeball : public rConstraint {
    JX_DECLARE_CLASS(rCnsLookAtEyeball)
public:
    static constexpr uint32_t kMagic = 0x00455945;
    rCnsLookAtEyeball();
    ~rCnsLookAtEyeball() override;
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "eye"; }
    bool load(JxStream* stream) override;
    void unload() override;

    JxVector3 mTargetPos;
    uint32_t mTargetJointNo;
    uint32_t mREyeJointNo;
    uint32_t mLEyeJointNo;
    float mRotLimitInside;
    float mRotLimitOutside;
    float mRotLimitUp;
    float mRotLimitDown;
};

class rCnsTinyChain : public rConstraint {
    JX_DECLARE_CLASS(rCnsTinyChain)
public:
    static constexpr uint32_t kMagic = 0x00435443;
    static constexpr uint32_t kVersion = 22;

#pragma pack(push, 1)
    struct ChainInfo {
        uint32_t groupNum;
        uint32_t nodeNum;
        uint32_t attr;
        float stepTime;
        float gravityScaling;
        float globalDamping;
        float globalTransForceCoef;
        float springScaling;
        float windScaling;
        uint8_t solveStrNum;
        uint8_t solveAngNum;
        uint8_t solveMdlColNum;
        uint8_t solveSelColNum;
        uint8_t solveScrColNum;
        uint8_t solveChnColNum;
        uint8_t reserved[2];
    };
    struct GroupInfo {
        uint32_t nodeNum;
        uint32_t chainAttr;
        uint32_t colAttribute;
        uint32_t colGroup;
        uint32_t colType;
        uint8_t reserved0[12];
        float gravity[3];
        uint8_t reserved1[4];
        float damping;
        float transForceCoef;
        float springCoef;
        float windCoef;
        float limitForce;
        float frictionCoef;
        float reflectCoef;
        uint8_t reserved2[4];
    };
    struct NodeInfo {
        uint8_t jointNo;
        uint8_t attr;
        uint8_t attach;
        uint8_t rotMode;
        uint8_t angleMode;
        uint8_t refJntNo;
        uint8_t shapeObject;
        uint8_t shapeScroll;
        float r;
        uint8_t reserved0[4];
        float angleAxis[16];
        float angleLimit;
        float mass;
        float elasticCoef;
        uint8_t reserved1[4];
    };
#pragma pack(pop)

    rCnsTinyChain();
    ~rCnsTinyChain() override;
    const char* getExtension() override { return "ctc"; }
    bool load(JxStream* stream) override;
    void unload() override;
    void takeFromConstraint(uConstraint*) override {}

    uint32_t mMagic = kMagic;
    uint32_t mVersion = kVersion;
    ChainInfo mChain{};
    GroupInfo* mpGroups = nullptr;
    NodeInfo* mpNodes = nullptr;
};
static_assert(sizeof(rCnsTinyChain::ChainInfo) == 44);
static_assert(sizeof(rCnsTinyChain::GroupInfo) == 80);
static_assert(sizeof(rCnsTinyChain::NodeInfo) == 96);

class rCnsParentN : public rConstraint {
    JX_DECLARE_CLASS(rCnsParentN)
public:
    static constexpr uint32_t kMagic = 0x004E4150;
    rCnsParentN();
    ~rCnsParentN() override;
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "pan"; }
    bool load(JxStream* stream) override;
    void unload() override;

    struct Data {
        uint32_t jointNum = 0;
        uint32_t attr = 0;
    } mData;
    // 2 x jointNum bytes: the joint numbers, then the parent joint numbers.
    uint8_t* mpJointNo = nullptr;
};

class rCnsParent : public rConstraint {
    JX_DECLARE_CLASS(rCnsParent)
public:
    static constexpr uint32_t kMagic = 0x00524150;
    rCnsParent();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "par"; }
    bool load(JxStream* stream) override;

#pragma pack(push, 1)
    struct Data {
        uint16_t attr;
        uint8_t jointNo;
        uint8_t parentNo;
    } mData{7, 0, 0};
#pragma pack(pop)
};

class rCnsLookAt : public rConstraint {
    JX_DECLARE_CLASS(rCnsLookAt)
public:
    static constexpr uint32_t kMagic = 0x0054414C;
    rCnsLookAt();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "lat"; }
    bool load(JxStream* stream) override;
    void unload() override;

#pragma pack(push, 1)
    struct Data {
        uint8_t dir;
        uint8_t up;
        uint8_t jointNo;
        uint8_t targetJointNo;
        float targetPos[3];
    } mData{};
#pragma pack(pop)
};

class rCnsScaleNormalize : public rConstraint {
    JX_DECLARE_CLASS(rCnsScaleNormalize)
public:
    static constexpr uint32_t kMagic = 0x004C4353;
    rCnsScaleNormalize();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "scl"; }
    bool load(JxStream* stream) override;
    void takeFromConstraint(uConstraint*) override {}

    uint32_t mJointNo = 0;
};

class rCnsRotateLimit : public rConstraint {
    JX_DECLARE_CLASS(rCnsRotateLimit)
public:
    static constexpr uint32_t kMagic = 0x004D494C;
    rCnsRotateLimit();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "lim"; }
    bool load(JxStream* stream) override;

#pragma pack(push, 1)
    struct Data {
        uint8_t jointNo;
        uint8_t order;
        uint8_t axis;
        uint8_t reserved;
        float rotMax[3];
        float rotMin[3];
    } mData{};
#pragma pack(pop)
};
static_assert(sizeof(rCnsRotateLimit::Data) == 28);
static_assert(sizeof(rCnsLookAt::Data) == 16);

// Serialised resources.

class rCnsMatrix : public rConstraint {
    JX_DECLARE_CLASS(rCnsMatrix)
public:
    static constexpr uint32_t kCallerVersion = 0;
    rCnsMatrix();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "mtx"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void takeFromConstraint(uConstraint*) override {}

    uint32_t mJoint = 0;
    JxMatrix44 mMat = JxMatrix44::identity();
};

class rCnsJointOffset : public rConstraint {
    JX_DECLARE_CLASS(rCnsJointOffset)
public:
    static constexpr uint32_t kCallerVersion = 0;
    rCnsJointOffset();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "jof"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void takeFromConstraint(uConstraint*) override {}

    uint32_t mOrder = 0;
    JxVector3 mRot = {0, 0, 0, 0};
    JxVector3 mScl = {1, 1, 1, 0};
    JxVector3 mTrans = {0, 0, 0, 0};
    uint32_t mJoint = 0;
};

// The collision filter words that the tiny IK's ground query carries.
struct CnsCollisionFilter {
    uint32_t mType = 0x7fffffff;
    uint32_t mGroup = 1;
    uint32_t mFilter = 0x3fffffff;
};

// Registered under cResource (not rConstraint): the unit base never takes its mID and mPri,
// which are neither published nor stored.
class rCnsTinyIK : public cResource {
    JX_DECLARE_CLASS(rCnsTinyIK)
public:
    static constexpr uint32_t kCallerVersion = 1;
    rCnsTinyIK();
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "tik"; }
    bool load(JxStream* stream) override;
    // Copies the unit's chain priority and mID.
    void takeFromConstraint(uConstraint* unit);

    uint32_t mID = 0;
    uint32_t mPri = 1000;
    uint32_t mAttr = 0;
    uint8_t mIKDir = 6;
    uint8_t mIKUp = 3;
    uint8_t mFitDir = 2;
    uint8_t mFitUp = 7;
    uint8_t mBlendMode = 1;
    uint8_t mJntRotMode = 1;
    uint8_t mEffRotMode = 1;
    uint8_t mFitMode = 1;
    uint8_t mFitBlendMode = 0;
    uint32_t mJointNo[4] = {255, 255, 255, 255};
    float m3BonePushResist = 1.0f;
    float m3BonePullResist = 1.0f;
    uint32_t mCollisionMode = 0;
    float mGroundOffset = 10.0f;
    float mGroundBlendDist = 10.0f;
    float mCheckGroundLengthUpper = 100.0f;
    float mCheckGroundLengthLower = 100.0f;
    int32_t mCashTargetJntNo = -1;
    float mCashRange = 100.0f;
    CnsCollisionFilter mColParam;
};

class rCnsIK : public rConstraint {
    JX_DECLARE_CLASS(rCnsIK)
public:
    static constexpr uint32_t kCallerVersion = 4;
    static constexpr uint32_t kJointCount = 16;

    class JointInfo : public JxObject {
        JX_DECLARE_CLASS(JointInfo)
    public:
        JointInfo() = default;
        ~JointInfo() override = default;
        void registerProperties(JxPropertyList* list) override;

        float mRotMin = 0.0f;
        float mRotMax = 0.0f;
        float mOffset = 0.0f;
        float mScaleOffset = 1.0f;
        bool mReverse = false;
        int32_t mJntNo = -1;
    };

    rCnsIK();
    ~rCnsIK() override;
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "ik"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void takeFromConstraint(uConstraint*) override {}

    bool mUseScale = true;
    int32_t mJointNum = 3;
    JointInfo mJoint[kJointCount];
    int32_t mDir = 4;
    int32_t mUp = 2;
    int32_t mFitDir = 1;
    int32_t mFitUp = 2;
    bool mEffectorLimitEnable = false;
    float mEffPitchMin = -90.0f;
    float mEffPitchMax = 90.0f;
    float mEffRotMin = -180.0f;
    float mEffRotMax = 180.0f;
    float mEffDistMin = 0.0f;
    float mEffDistMax = 100.0f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    float mHeelOffset = 10.0f;
    float mHeelHeight = 0.0f;
    bool mFit = true;
    float mCheckGroundLengthUpper = 100.0f;
    float mCheckGroundLengthLower = 30.0f;
    float mGroundLevel = -100000000.0f;
    bool mGroundDistAdapt = false;
    int32_t mEffLimitMode = 0;
    int32_t mJointLimitMode = 0;
    int32_t mCollisionMode = 0;
    int32_t mEffectorBehavior = 0;
    // Not published, so never stored: the unit always receives these values.
    float mHalfChainLength = 100.0f;
    bool mBendByDistanceOnly = false;
    int32_t mLimitCoord = 0;
    JxVector3 mLimitCoordOffset = {0, 0, 0, 0};
    bool mEffectorTargetModel = false;
    uint32_t mEffectorTargetJointNo = 0;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModel = false;
    uint32_t mUpVectorTargetJointNo = 0;
    bool mUpVectorTargetModelEnable = false;
    uint32_t mEffectorControl = 0;
    JxMatrix44 mOffsetMat = JxMatrix44::identity();
    int32_t mCenterRefJntNo = -1;
    JxVector3 mCenterPosOffset = {0, 0, 0, 0};
    JxVector3 mTransScale = {0, 0, 0, 0};
};
