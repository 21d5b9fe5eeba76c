// uConstraint: the base of the units that adjust joints of one model (mpModel) right after the
// joint world pass has built each joint's matrix. Every constraint attached to one joint is a
// link of that joint's chain: doubly linked (mpPrevCns, mpNextCns), sorted by priority (lower
// first; the order among equal priorities is that of a plain exchange sort), at most 32 long;
// the joint holds the head's embedded entry (cConstraint) as its uModel::Constraint, and the
// entry runs calc of every unit of the chain in chain order.
//
// A unit is in at most one chain through mpParentJnt (attach always detaches first). The
// 33rd attach to one joint fails and leaves the unit detached. A unit deleted while still
// attached leaves its chain on the way out.
//
// rConstraint: the parameter resource of the constraint classes, its identifier and chain
// priority copied in by applyResource.
//
// uPoseConstraint: a constraint that turns its joint by Euler angles (order X, Y, Z, radians)
// in the joint's own frame, scaled by the blend weight, and may name joints it reads (they are
// computed before its joint). The viewer poses its figure with it.
//
// Threads: chain operations run on the thread that moves the model; calc runs inside the
// model's joint world pass.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"
#include "engine/framework/unit.h"
#include "engine/model/model_unit.h"

class uConstraint;

class rConstraint : public cResource {
    JX_DECLARE_CLASS(rConstraint)
public:
    // Copies the unit's chain priority into mPri and its mID into mID (the reverse of
    // uConstraint::applyResource).
    virtual void takeFromConstraint(uConstraint* unit);

    // cResource: the base's properties, then "mPri" and "mID" (u32).
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "cns"; }
    bool load(JxStream*) override { return false; }

    uint32_t mID = 0;
    uint32_t mPri = 1000;
};

class uConstraint : public cUnit {
    JX_DECLARE_CLASS(uConstraint)
public:
    static constexpr uint32_t kMaxChain = 32;

    // The unit's side of a joint's chain.
    class cConstraint : public uModel::Constraint {
        JX_DECLARE_CLASS(cConstraint)
    public:
        explicit cConstraint(uConstraint* owner = nullptr) : mpOwner(owner) {}
        ~cConstraint() override { mpOwner = nullptr; }
        // "mpParent": the owner.
        void registerProperties(JxPropertyList* list) override;
        // calc of the owner and of every unit after it in the chain.
        void calc(uModel::Joint* joint, uModel* model) override;
        uint32_t getDependencyJointNum() override;
        uModel::Joint* getDependencyJoint(uint32_t i) override;
        JxObject* getOwner() override;
        uModel::Constraint* getNext() override;
        uModel::Constraint* getPrev() override;
        uConstraint* getOwnerUnit() const { return mpOwner; }

    private:
        uConstraint* mpOwner;
    };

    // The constraint classes' constructors run it after the unit's.
    uConstraint();
    // Detaches the unit from its joint's chain.
    ~uConstraint() override;

    // cUnit.
    void registerProperties(JxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;

    // The operations the constraint classes implement.
    virtual void prepare() {}
    virtual void setEnable(bool on) { mEnable = on; }
    virtual uint32_t getDependencyJointNum() { return 0; }
    virtual uModel::Joint* getDependencyJoint(uint32_t) { return nullptr; }
    virtual void setPriority(uint32_t priority);
    virtual void calc(uModel::Joint* joint, uModel* model) = 0;
    virtual bool update() = 0;
    virtual void remove() = 0;
    virtual void applyResource(cResource* resource);
    virtual cResource* getResource() = 0;
    virtual uModel* getModel() { return mpModel; }
    virtual void setModel(uModel* model);
    virtual bool bindModel(uModel* model);
    virtual void selectJoint(uModel::Joint** picked, bool attach) {
        (void)picked;
        (void)attach;
    }
    virtual void finish() {}
    // Takes the joint numbers (mNo) of the given joint records; the base takes none.
    virtual void attachJoints(uModel::Joint** joints, uint32_t count) {
        (void)joints;
        (void)count;
    }

    // Chain operations.
    bool attachJoint(uModel::Joint* joint);
    bool attachJointNo(uModel* model, uint32_t jointNo);
    bool detachJoint();
    // Detaches from the current joint whatever joint is named.
    bool detachJointNo(uModel* model, uint32_t jointNo);
    void sortChain();
    // Asks the joint's model to rebuild its evaluation order in its next pass.
    static void requestJointOrder(uModel::Joint* joint);

    // Services for constraint classes.
    static bool isValidJointNo(uModel* model, uint32_t jointNo);
    // The joint's local bind matrix; identity without model, resource or joint.
    static JxMatrix44 getBindMatrix(uModel* model, uint32_t jointNo);
    // Bind matrix x the given model's matrix of the joint's parent (its own world matrix for a
    // root); identity without a model of the constraint's own or a joint of it.
    JxMatrix44 getBindWorldMatrix(uModel* model, uint32_t jointNo);

    void initDefaults();
    uint32_t getPriority() const { return mPriority; }
    int32_t getChainPosition() const { return mChainPosition; }
    cConstraint* getChainEntry() { return &mEntry; }
    bool getBlendImmediately() const { return mBlendImmediately; }
    void setBlendImmediately(bool on) { mBlendImmediately = on; }

    uConstraint* mpPrevCns = nullptr;
    uConstraint* mpNextCns = nullptr;
    uModel::Joint* mpParentJnt = nullptr;
    float mBlendWeight = 1.0f;
    uint32_t mID = 0;
    uModel* mpModel = nullptr;
    float mBlendSpeed = 0.02f;
    float mBlend = 1.0f;
    bool mEnable = true;

protected:
    cConstraint mEntry{this};
    int32_t mChainPosition = -1;
    uint32_t mPriority = 1000;
    bool mBlendImmediately = false;
};

class uPoseConstraint : public uConstraint {
    JX_DECLARE_CLASS(uPoseConstraint)
public:
    static constexpr uint32_t kMaxReads = 4;

    uPoseConstraint();
    ~uPoseConstraint() override;

    // uConstraint's properties, then "Pose" ("mJointNo" s32, "mAngle" vector3, "mReadNo" 4 x s32).
    void registerProperties(JxPropertyList* list) override;
    // Turns the joint: world = R(angle x weight) x world about the joint's position.
    void calc(uModel::Joint* joint, uModel* model) override;
    // Attaches to mJointNo of the model; false when it names no joint.
    bool update() override;
    void remove() override;
    cResource* getResource() override { return nullptr; }
    uint32_t getDependencyJointNum() override;
    uModel::Joint* getDependencyJoint(uint32_t i) override;

    int32_t mJointNo = -1;
    JxVector3 mAngle = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mReadNo[kMaxReads] = {-1, -1, -1, -1};
};
