// uCnsGroup: a constraint unit that drives the joints of one model as groups of nodes. Each
// node names a joint; each group owns one proxy constraint per node (cCnsChild) and hooks it
// into that node's joint chain, so the group receives every node's evaluation with the node's
// index. The base does no work per joint: it attaches and detaches a group's proxies
// together, gives them the unit's priority + 1, applies a pending parameter resource in the
// next move and reports dependency joints. A node that names no joint makes its whole group
// stay detached.
//
// Counts are bounded: at most 255 groups and 256 nodes a group; a larger count is refused and
// nothing changes; an allocation that fails keeps the old count.
// Threads: move on the unit's move thread; proxy calc in the model's joint pass.
#pragma once

#include "engine/model/constraint/cns_math.h"

class uCnsGroup : public uConstraint {
    JX_DECLARE_CLASS(uCnsGroup)
public:
    static constexpr uint32_t kMaxGroups = 255;
    static constexpr uint32_t kMaxNodes = 256;

    class cGroup;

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
        void registerProperties(JxPropertyList*) override {}
        void start() override {}
        uint32_t getDependencyJointNum() override;
        uModel::Joint* getDependencyJoint(uint32_t i) override;
        void calc(uModel::Joint* joint, uModel* model) override;
        bool update() override { return false; }
        void remove() override {}
        void applyResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }

        cGroup* mpGroup = nullptr;
        uint32_t mNodeIndex = 0;
    };

    class cGroup : public JxObject {
        JX_DECLARE_CLASS(cGroup)
    public:
        explicit cGroup(uCnsGroup* owner = nullptr, uint32_t index = 0);
        ~cGroup() override;
        void registerProperties(JxPropertyList* list) override;

        virtual void setPriority(uint32_t p);
        virtual bool update(bool notify);
        virtual void remove(bool notify);
        virtual void calc(uint32_t node, uModel::Joint* joint, uModel* model) {
            (void)node;
            (void)joint;
            (void)model;
        }
        virtual uint32_t getDependJointNum(uint32_t node);
        virtual uModel::Joint* getDependJoint(uint32_t node, uint32_t i);
        virtual void onAttached() {}
        virtual void resetDepend() {}
        virtual cNode* createNode(uint32_t index);
        virtual void nodesChanged() {}
        virtual void setNode(uint32_t, cNode*) {}
        virtual cNode* getNode(uint32_t index) { return mpNodes[index]; }
        // False (nothing changed) above kMaxNodes or when an allocation fails.
        bool setNodeNum(uint32_t count);

        uCnsGroup* mpOwner;
        uint32_t mNodeNum = 0;
        cNode** mpNodes = nullptr;
        cCnsChild* mpChildren = nullptr;
        bool mAttached = false;

    private:
        bool rebuildChildren(uint32_t count);
        void destroyChildren();
    };

    uCnsGroup();
    ~uCnsGroup() override;
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void setPriority(uint32_t p) override;
    void calc(uModel::Joint*, uModel*) override {}
    bool update() override;
    void remove() override;
    void applyResource(cResource*) override {}
    cResource* getResource() override { return nullptr; }
    bool bindModel(uModel* model) override;

    virtual void resetDepend() {}
    virtual bool prepareUpdate() { return true; }
    virtual cGroup* createGroup(uint32_t index);
    virtual void groupsChanged() {}
    virtual bool insertGroup(uint32_t index);
    virtual bool removeGroup(uint32_t index);
    // False (nothing changed) above kMaxGroups or when an allocation fails.
    bool setGroupNum(uint32_t count);
    void setResource(cResource* resource);
    cResource* getNextResource() const { return mpNextResource.get(); }

    uint32_t mGroupNum = 0;
    cGroup** mpGroups = nullptr;
    bool mCalculated = false;

private:
    cns::ResourceRef mpNextResource;
};
