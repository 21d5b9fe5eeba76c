// JxTree: an owning tree of engine-object pointers.
//
// Each JxTree::Node holds an object and links to its next and previous siblings, its parent
// and its first child, with three ownership flags (object, children, next sibling), all set
// on creation. Deleting a node deletes what it owns, so deleting a root that owns everything
// deletes the whole tree. Users link nodes field by field. A tree belongs to one thread at a
// time.
#pragma once

#include <cstdint>

#include "engine/core/type_record.h"

class JxTree : public JxObject {
    JX_DECLARE_CLASS(JxTree)
public:
    class Node : public JxObject {
        JX_DECLARE_CLASS(Node)
    public:
        Node() = default;
        // Deletes the object, the next sibling and the first child, each when owned.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // "mpObject" and the "Tree Link" page of links.
        void registerProperties(JxPropertyList* list) override;

        JxObject* mpObject = nullptr;
        Node* mpNext = nullptr;
        Node* mpBack = nullptr;
        Node* mpParent = nullptr;
        Node* mpChild = nullptr;
        uint8_t mOwnsObject = 1;
        uint8_t mOwnsChildren = 1;
        uint8_t mOwnsNext = 1;
    };

    JxTree() = default;
    // Deletes the root when it owns it.
    ~JxTree() override;
    JxTree(const JxTree&) = delete;
    JxTree& operator=(const JxTree&) = delete;

    // "mpRoot".
    void registerProperties(JxPropertyList* list) override;

    Node* mpRoot = nullptr;
    uint8_t mOwnsRoot = 1;
};
