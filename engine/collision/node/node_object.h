// Collision node objects, the system's collision node and node groups.
//
// nCollision::cCollisionNodeObject is a node of cGeometryExpansion holders that belongs to an
// owner, sets itself up once per frame through a callback on that owner, carries a filter
// group and attribute, a motion vector for the swept tests and a user value and object; its
// testNodePair runs the shape pairs of two nodes. sCollision::Node is the node engine code
// makes for a moving object: one borrowed shape, a group of its own (its address) and a hit
// callback on its owner. nCollision::cCollisionNodeGroup gathers nodes whose boxes overlap
// under one box.
//
// testNodePair only reads both nodes and writes its result record, so pairs of different
// active nodes may be tested on several threads at once; the callbacks' targets serialise
// themselves.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/node/collision_node.h"
#include "engine/collision/system/collision_system.h"

namespace nCollision {

class cCollisionNodeObject;

// Test kinds of the node-pair test.
enum : uint32_t {
    kPairTestOverlap = 0,
    kPairTestContact = 1,
    kPairTestPushOut = 2,
    kPairTestSweep = 3,
    kPairTestSweepBoth = 4,
};

// What a node-pair test found.
struct cNodePairResult {
    uint8_t mGroupsDiffer = 0;
    uint8_t mAttributesMatch = 0;
    uint8_t mBoxesOverlap = 0;
    uint16_t mPairsTested = 0;
    uint16_t mHits = 0;
};

// Callbacks of the node-pair test, called with its context object.
using PairHitFn = void (*)(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, uint32_t i, uint32_t j,
                           JxContact* contact, void* user);
using PairNodeFilterFn = bool (*)(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, void* user);
using PairShapeFilterFn = bool (*)(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, uint32_t i,
                                   uint32_t j, void* user);
// The registration callback, called on the owner.
using NodeRegistFn = void (*)(JxObject* owner);
// Event callbacks of the colliders and hit callbacks of system nodes: (user object, message,
// node, other node, contact record, user value, value 5, value 6, value 7, value 8).
using NodeEventFn = void* (*)(JxObject* user, uint32_t message, cCollisionNodeObject* node,
                              cCollisionNodeObject* other, JxContact* contact, uint32_t userValue, uint32_t v5,
                              uint32_t v6, uint32_t v7, uint32_t v8);

class cCollisionNodeObject : public cCollisionNode {
    JX_DECLARE_CLASS(cCollisionNodeObject)
public:
    cCollisionNodeObject();
    // Deletes an owned user object.
    ~cCollisionNodeObject() override;

    void registerProperties(JxPropertyList* list) override;
    // The node record, then Attribute, the user value, AutoDelete and the user object.
    bool read(JxStreamReader* reader, JxStream* stream) override;
    bool write(JxStreamWriter* writer, JxStream* stream) override;
    // The node copy, the holders' user data and the node's fields; shared user objects stay
    // owned by the source only.
    void copy(const JxObject* other) override;
    // Once per frame: sets the set-up flag and calls the registration callback on the owner.
    void setup() override;
    // Derived classes add their callback properties here.
    virtual void registerCallbackProperties(JxPropertyList*) {}

    // Replaces the user object (an owned old one is deleted).
    void setUserDataObject(JxObject* object);
    void setRegistCallback(JxObject* owner, NodeRegistFn callback) {
        mpOwner = owner;
        mRegistCallback = callback;
    }

    // This node is A. Runs the test of `kind` on every active shape pair whose boxes overlap
    // when the nodes are active and different, their groups differ, their attributes share a
    // bit, the node filter passes and their boxes overlap.
    cNodePairResult* testNodePair(cNodePairResult* result, cCollisionNodeObject* other, uint32_t kind,
                                  void* context, PairHitFn hit, PairNodeFilterFn nodeFilter,
                                  PairShapeFilterFn shapeFilter, void* user);

    JxObject* mpOwner = nullptr;
    NodeRegistFn mRegistCallback = nullptr;
    uint32_t Group = 0xFFFFFFFFu;
    uint32_t Attribute = 0xFFFFFFFFu;
    alignas(16) JxVector3 mMove{0, 0, 0, 0};
    uint32_t mUserValue = 0;
    JxObject* mpUserDataPtr = nullptr;
    uint8_t AutoDelete = 0;
};

}  // namespace nCollision

class sCollision::Node : public nCollision::cCollisionNodeObject {
    JX_DECLARE_CLASS(Node)
public:
    Node() : Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr) {}
    // With a shape: entry 0 borrows it with the given attribute, user id and user object.
    Node(JxGeometry* shape, uint32_t attribute, uint32_t userId, JxObject* user);
    ~Node() override = default;

    // Takes the node copy and the other node's hit callback (system nodes only).
    void copy(const JxObject* other) override;

    void setOwner(JxObject* owner, nCollision::NodeEventFn hit) {
        mpOwner = owner;
        mHitCallback = hit;
    }
    // Calls the hit callback on the owner with (a1, this node, a2, a4, a3, a5, a6, a7, a8);
    // the node itself when nothing was called.
    void* notifyHit(uint32_t a1, nCollision::cCollisionNodeObject* a2, uint32_t a3, JxContact* a4, uint32_t a5,
                    uint32_t a6, uint32_t a7, uint32_t a8);

    nCollision::NodeEventFn mHitCallback = nullptr;
};

namespace nCollision {

// Nodes with overlapping boxes under the union of their boxes. Does not own its nodes.
class cCollisionNodeGroup : public JxObject {
    JX_DECLARE_CLASS(cCollisionNodeGroup)
public:
    cCollisionNodeGroup();
    ~cCollisionNodeGroup() override = default;

    // "mAreaAABB", "mGroupNodeArray".
    void registerProperties(JxPropertyList* list) override;

    void reset() {
        mAreaAABB = emptyBox();
        mGroupNodeArray.resize(0);
    }
    // The first node gives the box; later ones must overlap it and widen it. False (nothing
    // added) for one apart from the box or when the array cannot grow.
    bool addNode(cCollisionNode* node);
    // Node i, null at or beyond the count.
    cCollisionNode* getNode(uint32_t index) const {
        return static_cast<cCollisionNode*>(mGroupNodeArray.getAt(index));
    }
    uint32_t getNodeNum() const { return mGroupNodeArray.getLength(); }

    alignas(16) JxAABB mAreaAABB;
    JxArray mGroupNodeArray;
    // The group's leaf in its node list's group tree, when it has one.
    void* mpLeaf = nullptr;
};

}  // namespace nCollision
