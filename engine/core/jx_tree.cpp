/*
 * Destroys a tree through ownership flags and lists its links as properties. A tree or node
 * deletes only what its flags say it owns; what it does not own is left alive.
 */
#include "engine/core/jx_tree.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(JxTree, JxObject, 0);
JX_DEFINE_CLASS(JxTree::Node, JxObject, 0);

JxTree::~JxTree() {
    if (mOwnsRoot) delete mpRoot;
    mpRoot = nullptr;
}

void JxTree::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpRoot", kJxPropClassRef, &mpRoot, 0);
}

JxTree::Node::~Node() {
    // The object goes first, then the next link, then the child. The parent and back links are
    // never deleted here, so deletion runs only forward and down.
    if (mOwnsObject) delete mpObject;
    if (mOwnsNext) delete mpNext;
    if (mOwnsChildren) delete mpChild;
    mpObject = nullptr;
    mpNext = mpChild = nullptr;
}

void JxTree::Node::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpObject", kJxPropClassRef, &mpObject, 4);
    list->addMarker("Tree Link", kJxPropPageBegin);
    list->addMarker("Parent_Child", kJxPropGroup);
    list->addVariable(this, "mpParent", kJxPropClassRef, &mpParent, kJxPropAttrRefOnly);
    list->addVariable(this, "mpChild", kJxPropClassRef, &mpChild, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("Slibing", kJxPropGroup);
    list->addVariable(this, "mpBack", kJxPropClassRef, &mpBack, kJxPropAttrRefOnly);
    list->addVariable(this, "mpNext", kJxPropClassRef, &mpNext, 0);
    list->addMarker("", kJxPropGroupEnd);
    list->addMarker("", kJxPropPageEnd);
}
