/*
 * Tests the shapes of two collision nodes against each other and reports each hit through a
 * callback, with the owner, filter words and user object that a node carries for this. A pair test
 * runs from cheap to costly: group, attribute bits, node filter, node boxes, holder boxes, then
 * the shape test picked by kind, and the result records how far it got. A node deletes its user
 * object only while AutoDelete is set, so copying shares the pointer and clears the flag. Nodes
 * with overlapping boxes can be gathered under one growing box, and the derived node adds its own
 * group number and a hit callback.
 */
#include "engine/collision/node/node_object.h"

#include <atomic>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(nCollision::cCollisionNodeObject, nCollision::cCollisionNode, 0);
JX_DEFINE_CLASS(sCollision::Node, nCollision::cCollisionNodeObject, 0);
JX_DEFINE_CLASS(nCollision::cCollisionNodeGroup, JxObject, 0);

namespace nCollision {

// [SECTION] cCollisionNodeObject

cCollisionNodeObject::cCollisionNodeObject() : cCollisionNode(&cGeometryExpansion::DTI) {}

// Without AutoDelete the object belongs to someone else, such as the node this one was copied
// from, and is left alone.
cCollisionNodeObject::~cCollisionNodeObject() {
    if (AutoDelete && mpUserDataPtr) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

namespace {

uint8_t nodeObjectHasSetup(void* owner) {
    return static_cast<cCollisionNodeObject*>(owner)->mRegistCallback ? 1 : 0;
}
void nodeObjectIgnoreBool(void*, uint8_t) {}
// Gives the low 32 bits of the address for display. On a 64-bit build that cannot be turned back
// into a pointer, and the paired setter ignores what it is given.
uint32_t nodeObjectUserAddr(void* owner) {
    return uint32_t(reinterpret_cast<uintptr_t>(static_cast<cCollisionNodeObject*>(owner)->mpUserDataPtr));
}
void nodeObjectIgnoreU32(void*, uint32_t) {}

}  // namespace

void cCollisionNodeObject::registerProperties(JxPropertyList* list) {
    cCollisionNode::registerProperties(list);
    list->addVariable(this, "Owner", kJxPropClassRef, &mpOwner, 0x0010);
    list->addMarker("CallbackRegist", kJxPropGroup, 0x0006);
    list->addAccessor(this, "setup", kJxPropBool, &nodeObjectHasSetup, &nodeObjectIgnoreBool, 0x0002);
    registerCallbackProperties(list);
    list->addMarker("FilterParam[Group]", kJxPropGroup, 0x0006);
    list->addVariable(this, "Group", kJxPropU32, &Group, 0);
    list->addVariable(this, "Group(Bit)", kJxPropU32, &Group, 0x0002);
    list->addMarker("FilterParam[Attribute]", kJxPropGroup, 0x0006);
    list->addVariable(this, "Attribute", kJxPropU32, &Attribute, 0);
    list->addVariable(this, "Attribute(Bit)", kJxPropU32, &Attribute, 0x0002);
    list->addMarker("UserData", kJxPropGroup, 0x0006);
    list->addAccessor(this, "JxObject* ", kJxPropU32, &nodeObjectUserAddr, &nodeObjectIgnoreU32, 0x0012);
    list->addVariable(this, "mpUserDataPtr", kJxPropClassRef, &mpUserDataPtr, 0);
    list->addVariable(this, "u32 ", kJxPropU32, &mUserValue, 0);
    list->addVariable(this, "AutoDelete", kJxPropBool, &AutoDelete, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void cCollisionNodeObject::setup() {
    if (!claimSetup()) return;
    if (mpOwner && mRegistCallback) mRegistCallback(mpOwner);
}

void cCollisionNodeObject::setUserDataObject(JxObject* object) {
    // Setting the same pointer again must do nothing: with AutoDelete on, the lines below would
    // delete the object and then store the dead pointer.
    if (object == mpUserDataPtr) return;
    if (AutoDelete && mpUserDataPtr) delete mpUserDataPtr;
    mpUserDataPtr = object;
}

void cCollisionNodeObject::copy(const JxObject* other) {
    if (!other || other == this || !other->getDTI()->isKindOf(&cCollisionNodeObject::DTI)) return;
    const auto* o = static_cast<const cCollisionNodeObject*>(other);
    // The holders are rebuilt first, so that the loop can match them to the source's by index.
    // Where the source has no expansion holder, the words become 0 and the user object null.
    copyFrom(other, false, true);
    for (uint32_t i = 0; i < o->getGeometryNum(); ++i) {
        cGeometryExpansion* h = expansionAt(i);
        if (!h) continue;
        const cGeometryExpansion* src = o->expansionAt(i);
        h->Attribute = src ? src->Attribute : 0;
        h->UserID = src ? src->UserID : 0;
        h->setUserObject(src ? src->mpUserPtr : nullptr);
        // A user object shared with the source stays the source's to delete.
        h->AutoDelete = 0;
    }
    mpOwner = o->mpOwner;
    mRegistCallback = o->mRegistCallback;
    Group = o->Group;
    Attribute = o->Attribute;
    mMove = o->mMove;
    mMove.w = 0;
    mUserValue = o->mUserValue;
    setUserDataObject(o->mpUserDataPtr);
    // Cleared after setUserDataObject, which still needs the old flag to delete this node's former
    // object. From here on the object is shared and stays the source's to delete.
    AutoDelete = 0;
}

bool cCollisionNodeObject::read(JxStreamReader* reader, JxStream* stream) {
    if (!cCollisionNode::read(reader, stream)) return false;
    // The old object goes while the old flag still applies; AutoDelete is overwritten from the
    // stream a few lines below.
    if (AutoDelete && mpUserDataPtr) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
    Attribute = reader->readU32();
    mUserValue = reader->readU32();
    AutoDelete = reader->getChar() ? 1 : 0;
    JxObject* user = nullptr;
    // hasFailed is asked first, so no user object is read from a stream that has already failed.
    if (reader->hasFailed() || !readUserObject(reader, kUserObjectNode, &user)) {
        // A record that fails leaves no holders behind.
        clearGeometries();
        return false;
    }
    mpUserDataPtr = user;
    return true;
}

bool cCollisionNodeObject::write(JxStreamWriter* writer, JxStream* stream) {
    // A failure here does not stop the writing: the remaining fields follow in the order read
    // expects, and both results are joined at the end.
    const bool node = cCollisionNode::write(writer, stream);
    writer->writeU32(Attribute);
    writer->writeU32(mUserValue);
    writer->putChar(AutoDelete ? 1 : 0);
    const bool user = writeUserObject(writer, stream, mpUserDataPtr);
    return node && user;
}

cNodePairResult* cCollisionNodeObject::testNodePair(cNodePairResult* result, cCollisionNodeObject* other,
                                                    uint32_t kind, void* context, PairHitFn hit,
                                                    PairNodeFilterFn nodeFilter, PairShapeFilterFn shapeFilter,
                                                    void* user) {
    *result = cNodePairResult{};
    if (!other || !getActive() || other == this || !context || !hit) return result;
    if (Group == other->Group) return result;
    result->mGroupsDiffer = 1;
    // One shared bit is enough: 0x6 & 0x3 = 0x2 goes on, 0x4 & 0x3 = 0 stops here with
    // mGroupsDiffer already set.
    if ((Attribute & other->Attribute) == 0) return result;
    result->mAttributesMatch = 1;
    if (nodeFilter && !nodeFilter(context, this, other, user)) return result;
    if (!boxesOverlap(BoundingAABB, other->BoundingAABB)) return result;
    result->mBoxesOverlap = 1;
    const uint32_t na = GeometryArray.getLength();
    const uint32_t nb = other->GeometryArray.getLength();
    // Lengths and array pointers are taken once, before any callback runs, so filters and the hit
    // callback must not add or remove holders in either node during the test.
    JxObject* const* ha = GeometryArray.data();
    JxObject* const* hb = other->GeometryArray.data();
    for (uint32_t i = 0; i < na; ++i) {
        auto* a = static_cast<cGeometry*>(ha[i]);
        if (!a || !a->Active) continue;
        for (uint32_t j = 0; j < nb; ++j) {
            auto* b = static_cast<cGeometry*>(hb[j]);
            if (!b || !b->Active) continue;
            // A refusal here ends the whole test, not just this pair; hits already reported stay
            // counted in the result.
            if (shapeFilter && !shapeFilter(context, this, other, i, j, user)) return result;
            if (!boxesOverlap(a->GeometryAABB, b->GeometryAABB)) continue;
            JxContact contact;
            // Starts at the largest float. The overlap test fills in no contact, so its hits reach
            // the callback with these starting values.
            contact.separation = 3.4028235e38f;
            contact.travel = 0;
            contact.hit = 0;
            bool found = false;
            // A holder without a shape takes part with the box it last had: every test kind
            // looks at both shapes first, so the pair is counted and misses.
            if (a->mpGeometry && b->mpGeometry) {
                const JxGeometry& sa = *a->mpGeometry;
                const JxGeometry& sb = *b->mpGeometry;
                switch (kind) {
                    case kPairTestOverlap:
                        found = sa.isHit(sb);
                        break;
                    case kPairTestContact:
                        found = sa.getContact(sb, &contact);
                        break;
                    case kPairTestPushOut:
                        found = sa.getPushOut(sb, &contact);
                        break;
                    case kPairTestSweep:
                        found = sa.sweep(sb, mMove, &contact);
                        break;
                    case kPairTestSweepBoth:
                        found = sa.sweepBoth(sb, mMove, other->mMove, &contact, nullptr);
                        break;
                    default:
                        break;
                }
            }
            ++result->mPairsTested;
            if (found) {
                ++result->mHits;
                hit(context, this, other, i, j, &contact, user);
            }
        }
    }
    return result;
}

// [SECTION] cCollisionNodeGroup

cCollisionNodeGroup::cCollisionNodeGroup() : mAreaAABB(emptyBox()) {}

void cCollisionNodeGroup::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mAreaAABB", kJxPropAABB, &mAreaAABB, 0);
    list->addVariable(this, "mGroupNodeArray", kJxPropClass, &mGroupNodeArray, 0);
}

// The first node sets the area; later ones must overlap it and then widen it, so order matters.
// With spans 0-2, 3-5 and 1-4, the second is refused, but offered after 1-4 it meets an area of
// 0-4 and gets in.
bool cCollisionNodeGroup::addNode(cCollisionNode* node) {
    if (!node) return false;
    if (mGroupNodeArray.getLength() == 0) {
        mAreaAABB = node->BoundingAABB;
        mAreaAABB.min.w = 0;
        mAreaAABB.max.w = 0;
    } else {
        if (!boxesOverlap(node->BoundingAABB, mAreaAABB)) return false;
        widenBox(mAreaAABB, node->BoundingAABB);
    }
    return mGroupNodeArray.push(node);
}

}  // namespace nCollision

// [SECTION] sCollision::Node

sCollision::Node::Node(JxGeometry* shape, uint32_t attribute, uint32_t userId, JxObject* user) {
    if (shape) setGeometryAtWithUserData(shape, 0, attribute, userId, user, false, false);
    // A group of its own: a serial number stands for the node's address, which does not fit the
    // 32-bit group on a 64-bit build.
    static std::atomic<uint32_t> sNextGroup{1};
    // The atomic step gives nodes built on several threads different numbers; relaxed order is
    // enough because no other data depends on it. Differing groups are what lets testNodePair test
    // two such nodes.
    uint32_t g = sNextGroup.fetch_add(1, std::memory_order_relaxed);
    if (g == 0xFFFFFFFFu) g = sNextGroup.fetch_add(1, std::memory_order_relaxed);
    Group = g;
    mHitCallback = nullptr;
}

void sCollision::Node::copy(const JxObject* other) {
    if (!other || other == this || !other->getDTI()->isKindOf(&Node::DTI)) return;
    // This brings the source's Group over too, replacing the serial number drawn at construction,
    // so testNodePair turns down a copy paired with its source.
    nCollision::cCollisionNodeObject::copy(other);
    mHitCallback = static_cast<const Node*>(other)->mHitCallback;
}

void* sCollision::Node::notifyHit(uint32_t a1, nCollision::cCollisionNodeObject* a2, uint32_t a3, JxContact* a4,
                                  uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8) {
    // Without an owner or a callback the node itself is returned, otherwise whatever the callback
    // gives. Note that a4 is passed ahead of a3.
    if (!mpOwner || !mHitCallback) return this;
    return mHitCallback(mpOwner, a1, this, a2, a4, a3, a5, a6, a7, a8);
}
