// The tiny chain's classes: fields, property lists, parameter resource, set-up from the joints,
// node reset, dependency list, collider registration and the collider contact callback.
#include "engine/model/chain/cns_tiny_chain.h"

#include <cmath>
#include <cstring>

#include "engine/collision/system/collider.h"
#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/model_properties.h"

// Feeds a joint chain from a parameter resource and from the model's joints, and exchanges
// contacts with the collision system. applyParam sizes the groups and nodes and copies their
// settings, while setupFromJoints and resetNodes take positions from the joints' world matrices.
// resetDepend then lists the joints the chain relies on, which getDependencyJoint serves by index.
// In each move the unit refreshes and registers its group colliders, and onColliderHit adds the
// resulting contacts to the nodes' mColPush. Group and node arrays belong to the base class and
// are reached here through typed pointers, which must be retaken whenever those arrays change.
JX_DEFINE_CLASS(uCnsTinyChain, uCnsGroup, 0);
JX_DEFINE_CLASS(uCnsTinyChain::cChainGroup, uCnsGroup::cGroup, 0);
JX_DEFINE_CLASS(uCnsTinyChain::cChainNode, uCnsGroup::cNode, 0);

namespace {

using Node = uCnsTinyChain::cChainNode;
using Group = uCnsTinyChain::cChainGroup;

// These casts check nothing, so the pointer a property hands back must be to the same type of
// object it was registered with.
uCnsTinyChain& chainTinyOf(void* o) { return *static_cast<uCnsTinyChain*>(o); }
Group& chainTinyGroupOf(void* o) { return *static_cast<Group*>(o); }
Node& chainTinyNodeOf(void* o) { return *static_cast<Node*>(o); }

// A u8 field published as "u32".
template <uint8_t Node::*Field>
void addNodeByte(JxPropertyList* list, Node* node, const char* name) {
    // The setter keeps only the low eight bits, so writing 0x101 stores 1. The lambdas capture
    // nothing, which lets them decay to plain function pointers; the field is fixed by the
    // template argument instead.
    list->addAccessor(
        node, name, kJxPropU32, +[](void* o) -> uint32_t { return chainTinyNodeOf(o).*Field; },
        +[](void* o, uint32_t v) { chainTinyNodeOf(o).*Field = uint8_t(v); }, 0x80);
}

// The translation sits in row 3 of the matrix. w is set to 0 so that adding or subtracting these
// vectors never brings in a stray fourth component.
JxVector4 translationOf(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

}  // namespace

// Nodes

uCnsTinyChain::cChainNode::cChainNode(cChainGroup* group, uint32_t index) : mpChainGroup(group) {
    // Only the first node starts out attached. A loaded resource overwrites this value in
    // applyParam.
    mAttach = index == 0 ? 1 : 0;
    mCapsule.mMargin = 0.04f;
    mSphere.mMargin = 0.04f;
}

uCnsTinyChain::cChainNode::~cChainNode() = default;

void uCnsTinyChain::cChainNode::registerProperties(JxPropertyList* list) {
    uCnsGroup::cNode::registerProperties(list);
    cns::addGroup(list, "Joint Parameter", 0x2);
    addNodeByte<&Node::mAttach>(list, this, "mAttach");
    addNodeByte<&Node::mRotMode>(list, this, "mRotMode");
    addNodeByte<&Node::mRefJntNo>(list, this, "mRefJntNo");
    list->addVariable(this, "mMat", kJxPropMatrix44, &mMat, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Chain Parameter");
    addNodeByte<&Node::mAttr>(list, this, "mAttr");
    list->addVariable(this, "mMass", kJxPropF32, &mMass, 0);
    list->addVariable(this, "mElasticCoef", kJxPropF32, &mElasticCoef, 0);
    list->addVariable(this, "mWindCoef", kJxPropF32, &mWindCoef, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Collision", 0x2);
    list->addAccessor(
        this, "ShapeObject", kJxPropU32, +[](void* o) -> uint32_t { return chainTinyNodeOf(o).ShapeObject; },
        +[](void* o, uint32_t v) {
            Node& n = chainTinyNodeOf(o);
            n.ShapeObject = uint8_t(v);
            // A new shape type changes which geometry the node's collider entry must point at, so
            // the group's entries have to be rebuilt. A change of mR needs no rebuild, because
            // placeColliderShapes copies the radius on every refresh.
            if (n.mpChainGroup) n.mpChainGroup->mColliderDirty = 1;
        },
        0x80);
    addNodeByte<&Node::ShapeScroll>(list, this, "ShapeScroll");
    list->addVariable(this, "mR", kJxPropF32, &mR, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Angle Limit", 0x2);
    addNodeByte<&Node::mAngleMode>(list, this, "mAngleMode");
    // The limit is stored in radians but published in degrees. Writes go through setAngleLimit so
    // that the clamp is applied and the cached sine and cosine follow.
    list->addAccessor(
        this, "mAngleLimit", kJxPropF32, +[](void* o) -> float { return chainTinyNodeOf(o).mAngleLimit * cns::kToDeg; },
        +[](void* o, float v) { chainTinyNodeOf(o).setAngleLimit(v); }, 0x80);
    list->addVariable(this, "mAngleAxis", kJxPropMatrix44, &mAngleAxis, 0);
    cns::addGroupEnd(list);
}

// Caches the sine and cosine of half the limit angle. The table holds 4096 steps per turn, so
// adding 1024 moves a quarter turn on and reads the cosine, and the mask wraps the index. A 90
// degree limit has a half angle of 45 degrees: k is 512, the sine comes from entry 512 and the
// cosine from 1536. Call it after each direct write to mAngleLimit, or the cached pair goes stale.
void uCnsTinyChain::cChainNode::updateLimit() {
    const float h = mAngleLimit * 0.5f;
    const uint32_t k = jxSinTableIndex(h * kJxSinTableScale);
    mLimitCos = gJxSinTable[(k + 1024) & 4095];
    mLimitSin = gJxSinTable[k & 4095];
}

void uCnsTinyChain::cChainNode::setRestLength(float length) {
    mRestLength = length;
    updateLimit();
}

// Takes degrees and stores radians, capped at one full turn: 400 degrees is kept as 6.2831855.
// Code that already holds radians must not pass them here.
void uCnsTinyChain::cChainNode::setAngleLimit(float degrees) {
    mAngleLimit = degrees * cns::kToRad;
    if (mAngleLimit > 6.2831855f) mAngleLimit = 6.2831855f;
    updateLimit();
}

// Groups

uCnsTinyChain::cChainGroup::cChainGroup(uCnsTinyChain* unit, uint32_t index)
    : uCnsGroup::cGroup(unit, index), mpChain(unit) {}

// The collider's entries point at shapes stored inside the nodes, so they are dropped here, before
// the base class destructor runs.
uCnsTinyChain::cChainGroup::~cChainGroup() { mCollider.clearGeometries(); }

void uCnsTinyChain::cChainGroup::registerProperties(JxPropertyList* list) {
    uCnsGroup::cGroup::registerProperties(list);
    if (JxProperty* p = list->addMarker("Chain Setting", kJxPropPageBegin)) p->mAttr = 6;
    cns::addGroup(list, "Attribute");
    // AttrCollision and AttrForce are two windows on the same word, mChainAttr: bits 0 to 7 and
    // bits 8 to 23. Each setter masks its own bits and keeps the rest, and the values are not
    // shifted. With mChainAttr at 0x00123420, AttrForce reads 0x123400, and writing 5 to
    // AttrCollision gives 0x00123405. Bits 24 to 31 are out of reach of both.
    list->addAccessor(
        this, "AttrCollision", kJxPropU32, +[](void* o) -> uint32_t { return chainTinyGroupOf(o).mChainAttr & 0xFFu; },
        +[](void* o, uint32_t v) {
            Group& g = chainTinyGroupOf(o);
            g.mChainAttr = (g.mChainAttr & ~0xFFu) | (v & 0xFFu);
        },
        0x80);
    list->addAccessor(
        this, "AttrForce", kJxPropU32, +[](void* o) -> uint32_t { return chainTinyGroupOf(o).mChainAttr & 0xFFFF00u; },
        +[](void* o, uint32_t v) {
            Group& g = chainTinyGroupOf(o);
            g.mChainAttr = (g.mChainAttr & ~0xFFFF00u) | (v & 0xFFFF00u);
        },
        0x80);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Chain Parameter");
    list->addVariable(this, "mGravity", kJxPropVector3, &mGravity, 0);
    list->addVariable(this, "mDamping", kJxPropF32, &mDamping, 0);
    list->addVariable(this, "mTransForceCoef", kJxPropF32, &mTransForceCoef, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Option Parameter");
    list->addVariable(this, "mFrictionCoef", kJxPropF32, &mFrictionCoef, 0);
    list->addVariable(this, "mReflectCoef", kJxPropF32, &mReflectCoef, 0);
    list->addVariable(this, "mSpringCoef", kJxPropF32, &mSpringCoef, 0);
    list->addVariable(this, "mWindCoef", kJxPropF32, &mWindCoef, 0);
    list->addVariable(this, "mLimitForce", kJxPropF32, &mLimitForce, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Collider", 0x2);
    list->addVariable(this, "mColAttribute", kJxPropU32, &mColAttribute, 0);
    list->addVariable(this, "mColGroup", kJxPropU32, &mColGroup, 0);
    list->addVariable(this, "mColType", kJxPropU32, &mColType, 0);
    cns::addGroupEnd(list);
    if (JxProperty* p = list->addMarker("", kJxPropPageEnd)) p->mAttr = 2;
}

// The dependency list is held once for the whole unit, so node 0 of a group reports its full
// length and the other nodes report 0.
uint32_t uCnsTinyChain::cChainGroup::getDependJointNum(uint32_t node) {
    return node == 0 && mpChain ? mpChain->mDependJointNum : 0;
}

void uCnsTinyChain::cChainGroup::resetDepend() {
    if (mpChain) mpChain->resetDepend();
}

uCnsGroup::cNode* uCnsTinyChain::cChainGroup::createNode(uint32_t index) { return new cChainNode(this, index); }

// mpChainNodes is a second view of the base class's array, not a copy, so it must be retaken when
// that array changes. The collider is marked dirty because its entries hold the addresses of
// shapes inside the old nodes.
void uCnsTinyChain::cChainGroup::nodesChanged() {
    mpChainNodes = reinterpret_cast<cChainNode**>(mpNodes);
    mColliderDirty = 1;
}

// Under non-uniform scale a single factor cannot convert a local length to a world length, so with
// kAttrScaledSpace set the lengths are measured between world positions. mScaleNonUniform comes
// from prepareUpdate and is only as fresh as its last call.
bool uCnsTinyChain::cChainGroup::isLengthFromJoints() const {
    return mpChain && mpChain->mScaleNonUniform && (mpChain->mAttr & kAttrScaledSpace);
}

// Rebuilds positions, rest lengths and rest directions from the joints as they stand now, so their
// world matrices must be current. A node whose joint is not found is passed over and keeps its
// former values. Does nothing without a model or while the group is not attached.
void uCnsTinyChain::cChainGroup::setupFromJoints() {
    uModel* model = mpChain ? mpChain->getModel() : nullptr;
    if (!model || !mAttached) return;
    mTotalLength = 0.0f;
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        uModel::Joint* j = model->findJoint(n->mJointNo);
        if (!j) continue;
        n->mMat = j->mWorldMat;
        // All position history is set to the joint's own place, so no leftover displacement from
        // an earlier pose remains.
        n->mOldPos = translationOf(j->mWorldMat);
        n->mPrePos = n->mOldPos;
        n->mSpringTarget = n->mOldPos;
        // The distance from joint i - 1 to joint i is kept on node i - 1, the upper end of the
        // link. With link lengths 2 and 3, node 0 gets 2, node 1 gets 3, mTotalLength becomes 5
        // and the last node's rest length is not written.
        if (i > 0) {
            float len;
            // World positions already contain the scale, so this branch applies no factor. The
            // other one starts from the local translation and must multiply: a translation of (0,
            // 3, 4) at model scale 2 gives 5 * 2 = 10.
            if (isLengthFromJoints()) {
                uModel::Joint* p = j->getParent();
                len = p ? cns::length3(cns::sub(translationOf(j->mWorldMat), translationOf(p->mWorldMat))) : 0.0f;
            } else {
                len = cns::length3(chain_math::v4(j->mTrans)) * mpChain->mModelScale;
            }
            node(i - 1)->setRestLength(len);
            mTotalLength += node(i - 1)->mRestLength;
        }
        if (i + 1 < mNodeNum) {
            uModel::Joint* k = model->findJoint(node(i + 1)->mJointNo);
            JxVector4 d = k ? JxVector4{k->mOffset.x, k->mOffset.y, k->mOffset.z, 0.0f} : JxVector4{0, 0, 0, 0};
            d = cns::normalise3(d);
            // A missing next joint, or one with no offset, yields no direction. +Y stands in, so
            // that mRestDir is not left as a zero vector.
            if (cns::dot3(d, d) <= cns::kEps) d = {0.0f, 1.0f, 0.0f, 0.0f};
            n->mRestDir = d;
        }
    }
}

// Puts the nodes back on their joints. The scaled-space case is tested before kAttrKeepOnReset, so
// it rebuilds the group even when that flag is set; in the other cases the flag leaves the nodes
// where they are.
void uCnsTinyChain::cChainGroup::resetNodes() {
    uModel* model = mpChain ? mpChain->getModel() : nullptr;
    if (!mAttached || !model) return;
    if (mpChain->mScaleNonUniform && (mpChain->mAttr & kAttrScaledSpace)) {
        setupFromJoints();
        return;
    }
    if (mpChain->mAttr & kAttrKeepOnReset) return;
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        uModel::Joint* j = model->findJoint(n->mJointNo);
        if (!j) continue;
        n->mMat = j->mWorldMat;
        n->mOldPos = n->mPrePos = n->mSpringTarget = translationOf(j->mWorldMat);
        n->mLinkQuat = {0, 0, 0, 1};
        n->mHitFlags = 0;
    }
}

// The current and old positions move by the same offset, so the displacement between them survives
// the shift. A node at x = 10 with old x = 9, shifted by -10, ends at 0 and -1, still 1 apart.
void uCnsTinyChain::cChainGroup::shiftOrigin(const JxVector4& offset) {
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        n->setPos(cns::add(n->pos(), offset));
        n->mOldPos = cns::add(n->mOldPos, offset);
    }
}

// Moves the registered shapes in place, so the collider's pointers stay good and no entry has to
// be added again. It also zeroes mColPush on the nodes it places, because onColliderHit only
// accumulates; without this, pushes from earlier frames would add up.
void uCnsTinyChain::cChainGroup::placeColliderShapes() {
    for (uint32_t i = 0; i < mNodeNum; ++i) {
        cChainNode* n = node(i);
        const JxVector4 p = n->pos();
        if (n->ShapeObject == 1) {
            n->mColPush = {0, 0, 0, 0};
            n->mSphere.mSphere = {p.x, p.y, p.z, n->mR};
        } else if (n->ShapeObject == 2 && i + 1 < mNodeNum) {
            n->mColPush = {0, 0, 0, 0};
            node(i + 1)->mColPush = {0, 0, 0, 0};
            n->mCapsule.mCapsule.p0 = chain_math::v3(p);
            n->mCapsule.mCapsule.p1 = chain_math::v3(node(i + 1)->pos());
            n->mCapsule.mCapsule.radius = n->mR;
        }
    }
}

// Rebuilds the entry list only when a shape type or the node array has changed, but updates the
// placement and filters on every call. Shape types 1, 0, 2, 1 on four nodes give a sphere, an
// empty entry, a capsule and a sphere at entries 0 to 3.
void uCnsTinyChain::cChainGroup::refreshCollider() {
    if (mColliderDirty) {
        mColliderDirty = 0;
        mCollider.clearGeometries();
        for (uint32_t i = 0; i < mNodeNum; ++i) {
            cChainNode* n = node(i);
            JxGeometry* shape = nullptr;
            if (n->ShapeObject == 1) {
                shape = &n->mSphere;
            } else if (n->ShapeObject == 2) {
                // The last node has no next node to span to, so its capsule gets no entry.
                // Skipping it cannot shift any later index, since none follows.
                if (i + 1 == mNodeNum) continue;
                shape = &n->mCapsule;
            }
            if (shape) {
                mCollider.addGeometryWithUserData(shape, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
            } else {
                // An empty entry keeps entry indexes equal to node indexes.
                mCollider.addGeometryWithUserData(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
            }
        }
    }
    // onColliderHit finds its group through mpOwner. Group and Attribute are copied on each call
    // because their properties are plain variables that do not set mColliderDirty.
    mCollider.mpOwner = this;
    mCollider.Group = mColGroup;
    mCollider.Attribute = mColAttribute;
    placeColliderShapes();
}

// The unit

uCnsTinyChain::uCnsTinyChain() { sUnit::addLateBatch(&uCnsTinyChain::DTI, &uCnsTinyChain::moveLateBatch); }

uCnsTinyChain::~uCnsTinyChain() {
    // The groups go first (their colliders point at the nodes), then the lists.
    remove();
    if (mpDependJoints) jxFreeFor(DTI, mpDependJoints);
    mpDependJoints = nullptr;
}

void uCnsTinyChain::registerProperties(JxPropertyList* list) {
    uCnsGroup::registerProperties(list);
    list->addVariable(this, "mAttr", kJxPropU32, &mAttr, 0);
    cns::addGroup(list, "Global Setting");
    list->addVariable(this, "mGravityScaling", kJxPropF32, &mGravityScaling, 0);
    list->addVariable(this, "mGlobalDamping", kJxPropF32, &mGlobalDamping, 0);
    list->addVariable(this, "mGlobalTransForceCoef", kJxPropF32, &mGlobalTransForceCoef, 0);
    list->addVariable(this, "mSpringScaling", kJxPropF32, &mSpringScaling, 0);
    list->addVariable(this, "mWindScaling", kJxPropF32, &mWindScaling, 0);
    list->addVariable(this, "mReflectScaling", kJxPropF32, &mReflectScaling, 0);
    list->addVariable(this, "mGroundLevel", kJxPropF32, &mGroundLevel, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Chain Event");
    // Only raises a request. move() carries it out over two calls, switching the unit off in the
    // first and on again in the second.
    model_props::addEvent(list, this, "Restart", +[](void* o, uintptr_t) { chainTinyOf(o).mRestartState = 1; }, 0xA);
    model_props::addEvent(list, this, "Warp", +[](void* o, uintptr_t) { chainTinyOf(o).mWarp = 1; }, 0xA);
    model_props::addEvent(list, this, "Reset Param", +[](void* o, uintptr_t) { chainTinyOf(o).resetParam(); }, 0xA);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Solver Setting", 0x2);
    list->addVariable(this, "mStabilizeNum", kJxPropU32, &mStabilizeNum, 0);
    list->addVariable(this, "mStepTime", kJxPropF32, &mStepTime, 0);
    list->addVariable(this, "mSolveStrNum", kJxPropU8, &mSolveStrNum, 0);
    list->addVariable(this, "mSolveAngNum", kJxPropU8, &mSolveAngNum, 0);
    list->addVariable(this, "mSolveSelColNum", kJxPropU8, &mSolveSelColNum, 0);
    list->addVariable(this, "mSolveChnColNum", kJxPropU8, &mSolveChnColNum, 0);
    list->addVariable(this, "mSolveMdlColNum", kJxPropU8, &mSolveMdlColNum, 0);
    list->addVariable(this, "mSolveScrColNum", kJxPropU8, &mSolveScrColNum, 0);
    model_props::addEvent(list, this, "Reset Depned", +[](void* o, uintptr_t) { chainTinyOf(o).resetDepend(); }, 0xA);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Model Collision");
    list->addAccessor(
        this, "mpModelCol", kJxPropClassRef, +[](void* o) -> JxObject* { return chainTinyOf(o).mpModelCol; },
        +[](void* o, JxObject* v) { chainTinyOf(o).setModelCol(cns::asModel(v)); }, 0x90);
    JxProperty record;
    record.initCustomAccessor(
        this, "mpModelColRes", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return chainTinyOf(o).mpModelColRes.get(); }),
        jxPropertyFn(+[](void* o, cResource* r) { chainTinyOf(o).setModelColRes(r); }), 0x80, nullptr, nullptr);
    // Assignment runs through setModelColRes, so changing the shapes from the property list also
    // rebuilds the dependency list.
    list->addProperty(record);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Scroll Trans", 0x2);
    list->addAccessor(
        this, "mpTransParent", kJxPropClassRef, +[](void* o) -> JxObject* { return chainTinyOf(o).mpTransParent; },
        +[](void* o, JxObject* v) {
            // Any object that is not a uCoord is turned into null before the cast, which clears
            // the parent rather than misreading the object.
            chainTinyOf(o).setTransParent(v && v->getDTI()->isKindOf(&uCoord::DTI) ? static_cast<uCoord*>(v) : nullptr);
        },
        0x90);
    list->addVariable(this, "mTransParentMat", kJxPropMatrix44, &mTransParentMat, 0);
    list->addVariable(this, "mTransParentBlend", kJxPropF32, &mTransParentBlend, 0);
    cns::addGroupEnd(list);
    if (JxProperty* p = list->addMarker("Local Wind", kJxPropPageBegin)) p->mAttr = 2;
    list->addVariable(this, "mLocalWind", kJxPropVector3, &mLocalWind, 0);
    list->addVariable(this, "mWindNum", kJxPropU32, &mWindNum, 0);
    cns::addGroup(list, "Cycle");
    list->addVariable(this, "mWindCycle", kJxPropU32, mWindCycle, kJxPropAttrArray, 5);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Amp");
    list->addVariable(this, "mWindAmp", kJxPropVector3, mWindAmp, kJxPropAttrArray, 5);
    cns::addGroupEnd(list);
    if (JxProperty* p = list->addMarker("", kJxPropPageEnd)) p->mAttr = 2;
}

// Entries are joint indexes, not joint numbers. Callers must accept null even for i below
// mDependJointNum: an entry of 255, or one beyond the model's joint count, has no joint to return.
uModel::Joint* uCnsTinyChain::getDependencyJoint(uint32_t i) {
    uModel* model = getModel();
    if (!model || !mpDependJoints || i >= mDependJointNum || mpDependJoints[i] == 255) return nullptr;
    if (mpDependJoints[i] >= model->getJointNum()) return nullptr;
    return &model->getJoint(mpDependJoints[i]);
}

cResource* uCnsTinyChain::getResource() { return mpParamResource.get(); }

uCnsGroup::cGroup* uCnsTinyChain::createGroup(uint32_t index) { return new cChainGroup(this, index); }

// Retakes the typed view of the base class's group array; the loops over mpChainGroups rely on it
// matching mGroupNum.
void uCnsTinyChain::groupsChanged() { mpChainGroups = reinterpret_cast<cChainGroup**>(mpGroups); }

// Nodes are reset when switching off as well as on, so the chain does not resume from an old pose.
void uCnsTinyChain::setEnable(bool on) {
    mEnable = on;
    resetParam();
}

// mModelMatOld is brought up to the current matrix together with the nodes, so no model movement
// from before the reset is left between the two.
void uCnsTinyChain::resetParam() {
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->resetNodes();
    if (uModel* model = getModel()) mModelMatOld = model->mWorldMatrix;
}

// Only the y scale of the collision model is kept, and 1 is used when there is none.
void uCnsTinyChain::setModelCol(uModel* model) {
    mpModelCol = model;
    mModelColScale = model ? model->mScale.y : 1.0f;
}

// Setting the same parent again must not touch mTransParentMatOld, or the movement since it was
// recorded would be lost. A new parent starts with its current matrix as the old one, so the jump
// between two parents is not taken for movement.
void uCnsTinyChain::setTransParent(uCoord* unit) {
    if (unit == mpTransParent) return;
    mpTransParent = unit;
    if (unit) mTransParentMatOld = unit->mWorldMatrix;
}

void uCnsTinyChain::setModelColRes(cResource* resource) {
    // Only the chain shape class carries the 64-byte records the passes read.
    mpModelColRes.reset(chain_resource::asChainShape(resource));
    // The shape records name joints that the chain depends on, so the list must follow a change of
    // resource, including its removal.
    resetDepend();
}

rChainShape* uCnsTinyChain::getModelColRes() const { return chain_resource::asChainShape(mpModelColRes.get()); }

void uCnsTinyChain::applyResource(cResource* resource) {
    if (resource && resource->getDTI()->isKindOf(&rCnsTinyChain::DTI)) {
        applyParam(static_cast<rCnsTinyChain*>(resource));
    } else {
        mpParamResource.reset(nullptr);
    }
}

// Copies the resource into the unit, its groups and its nodes. Applying the resource already held
// returns at once, so values edited since then are kept.
void uCnsTinyChain::applyParam(rCnsTinyChain* r) {
    if (r == mpParamResource.get()) return;
    mpParamResource.reset(r);
    uConstraint::applyResource(r);
    const rCnsTinyChain::ChainInfo& c = r->mChain;
    mAttr = c.attr;
    // A step time the simulation cannot use keeps the current one.
    if (c.stepTime >= kMinStepTime && std::isfinite(c.stepTime)) mStepTime = c.stepTime;
    mGravityScaling = c.gravityScaling;
    mGlobalDamping = c.globalDamping;
    mGlobalTransForceCoef = c.globalTransForceCoef;
    mSpringScaling = c.springScaling;
    mWindScaling = c.windScaling;
    mSolveStrNum = c.solveStrNum;
    mSolveAngNum = c.solveAngNum;
    mSolveMdlColNum = c.solveMdlColNum;
    mSolveSelColNum = c.solveSelColNum;
    mSolveScrColNum = c.solveScrColNum;
    mSolveChnColNum = c.solveChnColNum;
    // Must come before any use of mpChainGroups, which groupsChanged points at the new array. If
    // sizing fails, the unit keeps the settings copied so far and the groups are not filled.
    if (!setGroupNum(c.groupNum)) return;
    // Node records of all groups lie in one flat array, and running counts across groups. With
    // groups of 3 and 4 nodes, node 0 of the second group reads record 3. If the records run out,
    // the remaining nodes keep the values they have.
    uint32_t running = 0;
    for (uint32_t g = 0; g < mGroupNum && r->mpGroups; ++g) {
        const rCnsTinyChain::GroupInfo& gi = r->mpGroups[g];
        cChainGroup* grp = mpChainGroups[g];
        if (!grp->setNodeNum(gi.nodeNum)) return;
        grp->mChainAttr = gi.chainAttr;
        grp->mColAttribute = gi.colAttribute;
        grp->mColGroup = gi.colGroup;
        grp->mColType = gi.colType;
        grp->mGravity = {gi.gravity[0], gi.gravity[1], gi.gravity[2], 0.0f};
        grp->mDamping = gi.damping;
        grp->mTransForceCoef = gi.transForceCoef;
        grp->mSpringCoef = gi.springCoef;
        grp->mWindCoef = gi.windCoef;
        grp->mLimitForce = gi.limitForce;
        grp->mFrictionCoef = gi.frictionCoef;
        grp->mReflectCoef = gi.reflectCoef;
        // The shape types copied below can differ even when the node count stays the same, so the
        // entries are rebuilt in any case.
        grp->mColliderDirty = 1;
        for (uint32_t i = 0; i < grp->mNodeNum && r->mpNodes && running < r->mChain.nodeNum; ++i, ++running) {
            const rCnsTinyChain::NodeInfo& ni = r->mpNodes[running];
            cChainNode* n = grp->node(i);
            n->mJointNo = ni.jointNo;
            n->mAttr = ni.attr;
            n->mAttach = ni.attach;
            n->mRotMode = ni.rotMode;
            n->mAngleMode = ni.angleMode;
            n->mRefJntNo = ni.refJntNo;
            n->ShapeObject = ni.shapeObject;
            n->ShapeScroll = ni.shapeScroll;
            // The radius is scaled once, here, by the mModelScale held at this moment: 0.5 at
            // scale 2 is stored as 1.0.
            n->mR = ni.r * mModelScale;
            std::memcpy(&n->mAngleAxis, ni.angleAxis, sizeof ni.angleAxis);
            // The resource gives radians, so the value is capped directly instead of going through
            // setAngleLimit, which expects degrees. updateLimit must then be called by hand.
            n->mAngleLimit = ni.angleLimit > 6.2831855f ? 6.2831855f : ni.angleLimit;
            n->updateLimit();
            n->mMass = ni.mass;
            n->mElasticCoef = ni.elasticCoef;
            // Attribute bit 0x2 forces angle mode 0, whatever mode the record gives, so this has
            // to follow both assignments.
            if (n->mAttr & 0x2) n->mAngleMode = 0;
        }
    }
}

// Works out the combined scale of the model and its uCoord parents, and returns false when there
// is no model or mModelScale is zero. mScaled stays 0 only if all three axes come to exactly 1.
bool uCnsTinyChain::prepareUpdate() {
    mScaled = mScaleNonUniform = 0;
    uModel* model = getModel();
    if (!model) return false;
    JxVector4 s = {model->mScale.x, model->mScale.y, model->mScale.z, 0.0f};
    // The walk ends at the first parent that is not a uCoord, and scales above it are ignored. A
    // model at scale 2 under a parent at 0.5 gives 1 on each axis and counts as unscaled.
    for (cUnit* p = model->mpParent; p; ) {
        if (!p->getDTI()->isKindOf(&uCoord::DTI)) break;
        auto* c = static_cast<uCoord*>(p);
        s.x *= c->mScale.x;
        s.y *= c->mScale.y;
        s.z *= c->mScale.z;
        p = c->mpParent;
    }
    mModelAxisScale = s;
    if (s.x == s.y && s.y == s.z) {
        mModelScale = s.x;
        mScaled = s.x != 1.0f;
    } else {
        // With unequal axes the largest one stands for all, so (1, 2, 1) gives a mModelScale of 2.
        // The separate axes remain in mModelAxisScale.
        mModelScale = std::fmax(s.x, std::fmax(s.y, s.z));
        mScaled = 1;
        mScaleNonUniform = 1;
    }
    if (mModelScale == 0.0f) return false;
    mModelMatOld = model->mWorldMatrix;
    return true;
}

// Marks the root-side nodes, then rebuilds the list of joints whose results the chain needs. Call
// it again after a change to node joints, attach modes or the shape resource. Without a model it
// returns early and leaves the old list in place.
void uCnsTinyChain::resetDepend() {
    uModel* model = getModel();
    if (!model) return;
    if (model->getJointNum()) uConstraint::requestJointOrder(&model->getJoint(0));
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        cChainGroup* grp = mpChainGroups[g];
        bool on = false;
        // Walking from the tip to the root marks the last attached node and all nodes before it.
        // With mAttach values 1, 0, 1, 0 this loop marks nodes 2, 1 and 0, but not node 3.
        for (uint32_t i = grp->mNodeNum; i-- > 0;) {
            if (grp->node(i)->mAttach == 1) on = true;
            if (on) grp->node(i)->mRootSide = 1;
        }
    }
    // One flag per possible joint index, so a joint named several times is listed once and the
    // list comes out in ascending order.
    bool marks[256] = {};
    const uint8_t* table = model->getJointNoTable();
    // Joint numbers pass through the model's table to become indexes. mParent below is already an
    // index and is marked directly.
    auto markNo = [&](uint32_t no) { marks[table[no & 0xff]] = true; };
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        cChainGroup* grp = mpChainGroups[g];
        if (grp->mNodeNum == 0) continue;
        if (uModel::Joint* j = model->findJoint(grp->node(0)->mJointNo)) {
            if (j->mParent != rModel::kNoJoint) marks[j->mParent] = true;
        }
        for (uint32_t i = 0; i < grp->mNodeNum; ++i) {
            cChainNode* n = grp->node(i);
            // Attach mode 3 makes a node refer to a second joint, mRefJntNo, which must therefore
            // be on the list too.
            if (n->mAttach == 3 && model->findJoint(n->mJointNo)) markNo(n->mRefJntNo);
        }
    }
    if (rChainShape* shapes = getModelColRes()) {
        for (uint32_t k = 0; k < shapes->getShapeNum(); ++k) {
            const ChainShapeInfoRecord& e = *shapes->getShape(k);
            markNo(e.jointNo);
            // Records of kind 1 also name a second joint; for other kinds jointNo2 is not used.
            if (e.kind == 1) markNo(e.jointNo2);
        }
    }
    uint32_t count = 0;
    for (bool m : marks) count += m ? 1 : 0;
    if (mpDependJoints) jxFreeFor(DTI, mpDependJoints);
    mpDependJoints = nullptr;
    // Count and pointer are cleared together before the early returns, so an empty result or a
    // failed allocation leaves an empty list rather than a count without memory.
    mDependJointNum = 0;
    if (count == 0) return;
    mpDependJoints = static_cast<uint8_t*>(jxAllocateFor(DTI, count));
    if (!mpDependJoints) return;
    for (uint32_t i = 0; i < 256; ++i) {
        if (marks[i]) mpDependJoints[mDependJointNum++] = uint8_t(i);
    }
}

// While kAttrOff is set nothing here runs, so a pending restart waits until the flag is cleared.
void uCnsTinyChain::move() {
    if (mAttr & kAttrOff) return;
    uCnsGroup::move();
    // Goes through setModelCol so that mModelColScale returns to 1 along with the pointer.
    if (mpModelCol && !cns::modelAlive(mpModelCol)) setModelCol(nullptr);
    if (mpTransParent) {
        const uint32_t s = mpTransParent->getState();
        if (s != cUnit::kStateBorn && s != cUnit::kStateActive) mpTransParent = nullptr;
    }
    // The else keeps the two halves in separate calls: the unit stays disabled from one move to
    // the next before it is enabled again.
    if (mRestartState == 1) {
        setEnable(false);
        mRestartState = 2;
    } else if (mRestartState == 2) {
        setEnable(true);
        mRestartState = 0;
    }
    ++mLocalFrame;
    updateCollider();
}

// Passing false rules out the shortened paths in writeLateJoints, so this route always takes the
// model's full world matrix update.
void uCnsTinyChain::moveLate() { writeLateJoints(false); }

void uCnsTinyChain::writeLateJoints(bool stepped) {
    uModel* model = getModel();
    if (!model || !(mAttr & kAttrLateCalc)) return;
    // Stepped already, on, enabled, a blend above 0, every constraint of the model this unit's:
    // each constrained joint's output writes its whole matrix, reading none of it (blend 1 the
    // node's frame, else the joint's local pose over its parent's matrix), so the model's
    // routine for it would be overwritten. Blend 0 keeps the routine's matrix.
    // A model class of its own may add to its world pass: only the plain model class is
    // passed the promise.
    const bool whole = stepped && mCalculated && mEnable && !(mAttr & kAttrOff) && mBlendWeight != 0.0f &&
                       model->getDTI() == &uModel::DTI;
    // mLateCalc is raised only while the joints are written and must be lowered on every path.
    // With whole true, a blend of 1 tries the direct write first and falls back to the constraint
    // pass if that returns false; a blend of 0.5 goes straight to the pass.
    mLateCalc = 1;
    if (whole && mBlendWeight == 1.0f && writeJointsDirect(model)) {
        // (The proxies' writes without the proxies.)
    } else if (whole) model->updateTransform(uModel::kPassConstraintsWriteWorld);
    else model->updateWorldMatrix();
    mLateCalc = 0;
}

void uCnsTinyChain::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uCnsGroup::shiftOrigin(offset, word);
    const JxVector4 o = {offset.x, offset.y, offset.z, 0.0f};
    for (uint32_t g = 0; g < mGroupNum; ++g) mpChainGroups[g]->shiftOrigin(o);
    mTransParentMat.m[3][0] += o.x;
    mTransParentMat.m[3][1] += o.y;
    mTransParentMat.m[3][2] += o.z;
}

// Only attached groups with bit 0x20 of mChainAttr are handed to the collision system. Each is
// refreshed first, so its shapes stand at the nodes' current positions when it is added.
void uCnsTinyChain::updateCollider() {
    sCollision* system = sCollision::getInstance();
    for (uint32_t g = 0; g < mGroupNum; ++g) {
        cChainGroup* grp = mpChainGroups[g];
        if (!grp->mAttached || !(grp->mChainAttr & 0x20)) continue;
        grp->refreshCollider();
        if (system && system->mpCollider) system->mpCollider->addNode(&grp->mCollider, grp->mColType);
    }
}

// Turns a contact into a push on the chain's nodes. entry is used directly as a node index, which
// holds because refreshCollider adds an empty entry for nodes without a shape. The result is null
// on every path.
void* uCnsTinyChain::onColliderHit(JxObject*, uint32_t message, nCollision::cCollisionNodeObject* node,
                                   nCollision::cCollisionNodeObject*, JxContact* contact, uint32_t, uint32_t,
                                   uint32_t entry, uint32_t, uint32_t) {
    if (message != 0 || !node || !contact) return nullptr;
    JxObject* owner = node->mpOwner;
    if (!owner || !owner->getDTI()->isKindOf(&cChainGroup::DTI)) return nullptr;
    auto* grp = static_cast<cChainGroup*>(owner);
    if (entry >= grp->mNodeNum) return nullptr;
    cChainNode* n = grp->node(entry);
    n->mHitFlags |= 0x20;
    // The collider hands the depth over positive.
    const float depth = contact->separation;
    const JxVector4 push = {contact->normal.x * depth, contact->normal.y * depth, contact->normal.z * depth, 0.0f};
    if (n->ShapeObject == 1) {
        // The push is subtracted, so the node moves against the contact normal, and several
        // contacts add up. A normal of (0, -1, 0) with depth 0.2 changes mColPush by +0.2 in y.
        n->mColPush = cns::sub(n->mColPush, push);
    } else if (n->ShapeObject == 2) {
        n->mColPush = cns::sub(n->mColPush, push);
        // Both ends of a capsule take the full push instead of a share each, so the whole link
        // shifts without turning.
        if (entry + 1 < grp->mNodeNum) {
            cChainNode* next = grp->node(entry + 1);
            next->mColPush = cns::sub(next->mColPush, push);
            next->mHitFlags |= 0x20;
        }
    }
    return nullptr;
}
