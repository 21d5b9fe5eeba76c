// Physics sound tables: resources that map physical events to sound requests. Joints of a model
// moving at a speed ("spjr"), parts of a soft body at a distance ("spsr") and contacts of rigid
// bodies by material ("sprr": first contact, end of contact, sliding, rolling and impact).
//
// Each holds arrays of small request-data objects (a sound request resource and a request
// number, and the key and value the event is matched by) and builds lookup tables after a load,
// so that the physics code finds the entries of a joint, an id or a material in one step.
// Files are object documents in the binary object format (version 1); documents may create only
// request-data objects of the array they fill. Read-only after load.
//
// Ordering: arrays are sorted by key descending (unsigned joint numbers and ids, signed material
// numbers so that -1, "any material", comes last), then value descending; an index stores the
// position where each key's run begins (-1 none). Keys outside joint numbers 0-499, ids 0-63 and
// materials -1..63 are not indexed.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"
#include "engine/sound/sound_data_array.h"

class rSoundRequest;
class JxPropertyList;

// The request a data object names: "SoundRequest" (one reference held) and "ReqNo".
struct SoundRequestRef {
    rSoundRequest* mpRequest = nullptr;
    uint32_t mReqNo = 0;

    SoundRequestRef() = default;
    ~SoundRequestRef();
    SoundRequestRef(const SoundRequestRef&) = delete;
    SoundRequestRef& operator=(const SoundRequestRef&) = delete;
    // Releases the one held and holds `request` with one more reference.
    void set(rSoundRequest* request);
    void registerProperties(JxPropertyList* list);
};

class rSoundPhysicsJoint : public cResource {
    JX_DECLARE_CLASS(rSoundPhysicsJoint)
public:
    static constexpr uint32_t kJoints = 500;

    class cSoundJointRequestData : public JxObject {
        JX_DECLARE_CLASS(cSoundJointRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
        uint32_t mJointNo = 0;
        float mSpeed = 0.0f;
        int32_t mSoundJointNo = -1;
        SoundRequestRef mRequest;
    };
    JX_SOUND_DATA_ARRAY(DataArray, cSoundJointRequestData);

    rSoundPhysicsJoint();
    ~rSoundPhysicsJoint() override;
    const char* getExtension() override { return "spjr"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // Position of the first entry of a joint number, -1 when none.
    int32_t findFirst(uint32_t joint) const { return joint < kJoints ? mJointIndex[joint] : -1; }
    uint32_t convertJointNo(uint32_t joint) const {
        return joint < kJoints ? mJointNoConvTbl[joint] : joint;
    }
    DataArray& getData() { return mData; }
    void buildTables();

private:
    void resetTables();
    DataArray mData;
    uint32_t mJointNoConvTbl[kJoints];
    int32_t mJointIndex[kJoints];
};

class rSoundPhysicsSoftBody : public cResource {
    JX_DECLARE_CLASS(rSoundPhysicsSoftBody)
public:
    static constexpr uint32_t kIds = 64;
    static constexpr float kNoDistance = 100.0f;

    class cSoundPhysicsRequestData : public JxObject {
        JX_DECLARE_CLASS(cSoundPhysicsRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
        uint32_t mId = 0;
        float mDistance = 0.0f;
        SoundRequestRef mRequest;
    };
    JX_SOUND_DATA_ARRAY(DataArray, cSoundPhysicsRequestData);

    rSoundPhysicsSoftBody();
    ~rSoundPhysicsSoftBody() override;
    const char* getExtension() override { return "spsr"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    // The id index entry, -1 for ids of 64 and above.
    int32_t findFirst(uint32_t id) const { return id < kIds ? mIdIndex[id] : -1; }
    // The id conversion table entry, -1 for ids of 64 and above.
    int32_t convertId(uint32_t id) const { return id < kIds ? int32_t(mIdConvTbl[id]) : -1; }
    float getMinDistance() const { return mMinDistance; }
    DataArray& getData() { return mData; }
    void buildTables();

private:
    void resetTables();
    DataArray mData;
    uint32_t mIdConvTbl[kIds];
    int32_t mIdIndex[kIds];
    float mMinDistance = kNoDistance;
};

class rSoundPhysicsRigidBody : public cResource {
    JX_DECLARE_CLASS(rSoundPhysicsRigidBody)
public:
    static constexpr uint32_t kMaterials = 64;
    static constexpr uint32_t kAnyMaterialSlot = 64;  // material -1
    enum Kind : uint32_t { kFirst = 0, kFinish, kSlide, kRoll, kImpact, kKinds };

    // What every rigid-body entry has: the material it is matched by and its value (speed,
    // revolution in radians, force; 0 for first and end of contact).
    class RequestData : public JxObject {
    public:
        int8_t mTargetMaterialNo = 0;
        float mValue = 0.0f;
        SoundRequestRef mRequest;

    protected:
        void registerMaterial(JxPropertyList* list);
    };
    class cSoundFirstRequestData : public RequestData {
        JX_DECLARE_CLASS(cSoundFirstRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
    };
    class cSoundFinishRequestData : public RequestData {
        JX_DECLARE_CLASS(cSoundFinishRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
    };
    class cSoundSlideRequestData : public RequestData {
        JX_DECLARE_CLASS(cSoundSlideRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
    };
    // "Revolution" in turns; stored in radians.
    class cSoundRollRequestData : public RequestData {
        JX_DECLARE_CLASS(cSoundRollRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
    };
    class cSoundPhysicsRequestData : public RequestData {
        JX_DECLARE_CLASS(cSoundPhysicsRequestData)
    public:
        void registerProperties(JxPropertyList* list) override;
    };
    JX_SOUND_DATA_ARRAY(FirstArray, RequestData);
    JX_SOUND_DATA_ARRAY(FinishArray, RequestData);
    JX_SOUND_DATA_ARRAY(SlideArray, RequestData);
    JX_SOUND_DATA_ARRAY(RollArray, RequestData);
    JX_SOUND_DATA_ARRAY(ImpactArray, RequestData);

    rSoundPhysicsRigidBody();
    ~rSoundPhysicsRigidBody() override;
    const char* getExtension() override { return "sprr"; }
    void registerProperties(JxPropertyList* list) override;
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    void unload() override;

    JxArray& getData(Kind kind) { return *mpArrays[kind]; }
    RequestData* getEntry(Kind kind, uint32_t position) const {
        return static_cast<RequestData*>(mpArrays[kind]->getAt(position));
    }
    // Position of the first entry of a material (-1: the "any material" slot), -1 when none.
    int32_t findFirst(Kind kind, int32_t material) const;
    int8_t convertMaterialNo(uint32_t material) const {
        return material < kMaterials ? mMaterialNoConvTbl[material] : -1;
    }
    bool isUsingMaterialNo(Kind kind) const { return mIsUsingMaterialNo[kind]; }
    void setUsingMaterialNo(Kind kind, bool on) { mIsUsingMaterialNo[kind] = on; }
    bool isRequestEnabledDuringContact(Kind kind) const {
        return mEnableRequestDuringContact[kind];
    }
    void buildTables();

private:
    void resetTables();
    FirstArray mFirst;
    FinishArray mFinish;
    SlideArray mSlide;
    RollArray mRoll;
    ImpactArray mImpact;
    JxArray* mpArrays[kKinds] = {&mFirst, &mFinish, &mSlide, &mRoll, &mImpact};
    bool mIsUsingMaterialNo[kKinds];
    bool mEnableRequestDuringContact[kKinds];
    int8_t mMaterialNoConvTbl[kMaterials];
    int32_t mMaterialIndex[kKinds][kMaterials + 1];
};
