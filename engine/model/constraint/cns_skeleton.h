// uCnsSkeleton: a constraint unit over a list of joints of one model (nodes), with one child
// constraint per node hooked into that node's joint chain; a child hands its joint's
// evaluation to calcNode with its index. The unit itself sits on node 0's joint. Attaching is
// all or nothing: one node that names no joint leaves every child detached.
//
// uCnsParentN: each node's joint follows a joint of a second model (the parent model), taking
// its rotation (mode bit 0), translation (bit 1) and/or scale (bit 2) blended by the weight.
//
// Counts are bounded: at most 256 nodes; a larger count is refused and nothing changes; an
// allocation that fails keeps the old count.
// Threads: move on the unit's move thread; calcNode in the model's joint pass.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsSkeleton : public uConstraint {
    JX_DECLARE_CLASS(uCnsSkeleton)
public:
    static constexpr uint32_t kMaxNodes = 256;

    class cNode : public JxObject {
        JX_DECLARE_CLASS(cNode)
    public:
        cNode() = default;
        ~cNode() override = default;
        void registerProperties(JxPropertyList* list) override;
        uint32_t mJointNo = 255;
    };

    class cCnsChild : public uConstraint {
        JX_DECLARE_CLASS(cCnsChild)
    public:
        cCnsChild() = default;
        ~cCnsChild() override = default;
        void registerProperties(JxPropertyList* list) override;
        uint32_t getDependencyJointNum() override;
        uModel::Joint* getDependencyJoint(uint32_t i) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return false; }
        void remove() override {}
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }

        uCnsSkeleton* mpCnsSkeleton = nullptr;
        uint32_t mIndex = 0;
    };

    uCnsSkeleton();
    ~uCnsSkeleton() override;
    void registerProperties(JxPropertyList* list) override;
    void setPriority(uint32_t p) override;
    void calc(uModel::Joint*, uModel*) override {}
    bool update() override;
    void remove() override;
    void applyResource(cResource*) override {}
    cResource* getResource() override { return nullptr; }

    virtual void calcNode(uint32_t node, uModel::Joint* joint, uModel* model) {
        (void)node;
        (void)joint;
        (void)model;
    }
    virtual uint32_t getNodeDependJointNum(uint32_t) { return 0; }
    virtual uModel::Joint* getNodeDependJoint(uint32_t, uint32_t) { return nullptr; }
    virtual void afterUpdate() {}
    virtual cNode* createNode(uint32_t) { return new cNode; }
    virtual void nodesChanged() {}
    virtual uint32_t getNodeNum() { return mNodeNum; }

    // False (nothing changed) above kMaxNodes or when an allocation fails.
    bool setNodeNum(uint32_t n);
    cNode* getNode(uint32_t i) { return i < mNodeNum ? mppNodes[i] : nullptr; }
    bool isAttached() const { return mAttached; }

    uint32_t mNodeNum = 0;
    cCnsChild* mpChildren = nullptr;
    cNode** mppNodes = nullptr;

protected:
    void addNodeListProperties(JxPropertyList* list);

private:
    void destroyChildren();
    bool mAttached = false;
};

class uCnsParentN : public uCnsSkeleton {
    JX_DECLARE_CLASS(uCnsParentN)
public:
    class cParentNode : public uCnsSkeleton::cNode {
        JX_DECLARE_CLASS(cParentNode)
    public:
        cParentNode() = default;
        ~cParentNode() override = default;
        void registerProperties(JxPropertyList* list) override;
        uint8_t mParentJointNo = 255;
    };

    uCnsParentN();
    ~uCnsParentN() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void applyResource(cResource* resource) override;
    cResource* getResource() override { return mRes.get(); }
    void attachJoints(uModel::Joint** joints, uint32_t count) override;
    void calcNode(uint32_t node, uModel::Joint* joint, uModel*) override { calcParentNode(node, joint); }
    uint32_t getNodeDependJointNum(uint32_t) override { return mpParentModel ? 1 : 0; }
    uModel::Joint* getNodeDependJoint(uint32_t node, uint32_t) override;
    cNode* createNode(uint32_t) override { return new cParentNode; }
    void nodesChanged() override { mppParentNodes = reinterpret_cast<cParentNode**>(mppNodes); }
    virtual void calcParentNode(uint32_t node, uModel::Joint* joint);

    void setParentModel(uModel* model);

    uModel* mpParentModel = nullptr;
    cParentNode** mppParentNodes = nullptr;
    uint32_t mAttr = 7;

private:
    cns::ResourceRef mRes;
};
