/*
 * Turns the shapes of a geometry unit into a collision node, hands that node to the collision
 * system from move(), and stores the contacts reported back. Attaching a unit rebuilds the node.
 * Each registration of an active node starts by emptying the stored contacts, and onHit() then
 * appends new ones to a list picked by the collider's page and the calling thread's slot. The
 * node's regist callback builds those lists, so a contact that finds no list is dropped. The group
 * class keeps an array of such colliders, matched by index to the units of a geometry group, and
 * forwards move and draw to them.
 */
#include "engine/collision/node/geometry_collider.h"

#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(uGeometry2Collider, uGeometry2Base, 0);
JX_DEFINE_CLASS(uGeometry2Collider::cContactInfo, JxObject, 0);
// Built on the unit base, listed under the root class.
JX_DEFINE_CLASS(uGeometry2Collider::cNodeGeometryInfo, JxObject, 0);
JX_DEFINE_CLASS(uGeometry2GroupCollider, uGeometry2Base, 0);

using nCollision::cCollisionNodeObject;

namespace {

sCollision::Collider* geometryColliderSystem() {
    sCollision* s = sCollision::getInstance();
    return s ? s->mpCollider : nullptr;
}

// Maps the calling thread to a list index below kCollisionSlotCount. A negative or too large slot,
// such as -1, falls back to kCollisionSlotOther, so the result can index a hit table directly.
uint32_t geometryColliderSlot() {
    const int32_t s = getCollisionThreadSlot();
    return s >= 0 && s < kCollisionSlotCount ? uint32_t(s) : uint32_t(kCollisionSlotOther);
}

// The tables' page count: the collider's, one without a collider.
uint32_t geometryColliderPages() {
    // The result is at least 1, even when mPageNum is 0, because getHitList() uses it as a
    // divisor.
    sCollision::Collider* c = geometryColliderSystem();
    return c && c->mPageNum ? c->mPageNum : 1;
}

// Only the born and active states count as live; a unit in any other state is neither registered
// nor accepted as a living owner.
bool geometryUnitLive(const cUnit* u) {
    const uint32_t s = u->getState();
    return s == cUnit::kStateBorn || s == cUnit::kStateActive;
}

JxObject* geometryColliderAttachGet(void* owner) {
    return static_cast<uGeometry2Collider*>(owner)->mpAttachGeometry;
}
void geometryColliderAttachSet(void* owner, JxObject* value) {
    // An object of another class is ignored and the current attachment stays. Null passes the
    // check and detaches, which empties the node.
    if (value && !value->getDTI()->isKindOf(&uGeometry2::DTI)) return;
    static_cast<uGeometry2Collider*>(owner)->setAttachGeometry(static_cast<uGeometry2*>(value));
}
JxObject* geometryGroupColliderUnitGet(void* owner) {
    return static_cast<uGeometry2GroupCollider*>(owner)->mpGeometryGroupUnit;
}
void geometryGroupColliderUnitSet(void* owner, JxObject* value) {
    if (value && !value->getDTI()->isKindOf(&uGeometry2Group::DTI)) return;
    static_cast<uGeometry2GroupCollider*>(owner)->setGeometryGroupUnit(static_cast<uGeometry2Group*>(value));
}

}  // namespace

// [SECTION] Records

void uGeometry2Collider::cContactInfo::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpHitActiveNode", kJxPropClassRef, &mpHitActiveNode, 0x10);
    list->addVariable(this, "mpHitPassiveNode", kJxPropClassRef, &mpHitPassiveNode, 0x10);
    list->addVariable(this, "mHitActiveNodeGeometryIndex", kJxPropU32, &mHitActiveNodeGeometryIndex, 0x10);
    list->addVariable(this, "mHitPassiveNodeGeometryIndex", kJxPropU32, &mHitPassiveNodeGeometryIndex, 0x10);
    list->addMarker("ContactInfo", kJxPropGroup, 0x6);
    // The labels in this block are padded with spaces to 13 characters, and the padding is part of
    // the name handed to the list. The w components are not listed.
    list->addVariable(this, "pos(X)       ", kJxPropF32, &pos.x, 0x2);
    list->addVariable(this, "pos(Y)       ", kJxPropF32, &pos.y, 0x2);
    list->addVariable(this, "pos(Z)       ", kJxPropF32, &pos.z, 0x2);
    list->addVariable(this, "normal(X)    ", kJxPropF32, &normal.x, 0x2);
    list->addVariable(this, "normal(Y)    ", kJxPropF32, &normal.y, 0x2);
    list->addVariable(this, "normal(Z)    ", kJxPropF32, &normal.z, 0x2);
    list->addVariable(this, "distance     ", kJxPropF32, &distance, 0x2);
    list->addVariable(this, "toi          ", kJxPropF32, &toi, 0x2);
    list->addVariable(this, "bFind        ", kJxPropBool, &bFind, 0x2);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

void uGeometry2Collider::cNodeGeometryInfo::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mpRegistGeometry", kJxPropClassRef, &mpRegistGeometry, 0x10);
    list->addVariable(this, "mpRegistGeometryParam", kJxPropClassRef, &mpRegistGeometryParam, 0x10);
}

// [SECTION] uGeometry2Collider

uGeometry2Collider::uGeometry2Collider() {
    // Ownership is nested: this array owns the page tables, each table owns its slot lists, and
    // each list owns its contact records. Deleting from the top therefore releases everything
    // below.
    mHitNodeArrayArray.setAutoDelete(true);
    // Remembers the group the node was constructed with. rebuildNode() may overwrite Group with a
    // parameter's value, and a later rebuild needs the original to go back to.
    mOwnGroup = mColliderNode.Group;
}

uGeometry2Collider::~uGeometry2Collider() {
    clearHits();
    mHitNodeArrayArray.deleteAll(true);
}

void uGeometry2Collider::registerProperties(JxPropertyList* list) {
    list->addMarker("Unit Basic Property", kJxPropGroup, 0x6);
    {
        // The base properties are collected in a scratch list so that Move and Draw can be shown
        // at the head. The full cUnit registration at the end lists them again.
        JxPropertyList unit;
        cUnit::registerProperties(&unit);
        for (const char* name : {"Move", "Draw"}) {
            if (JxProperty* p = unit.findPropertyByName(name)) list->addProperty(*p);
        }
    }
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mpOwner", kJxPropClassRef, &mpOwner, 0x10);
    list->addAccessor(this, "mpAttachGeometry", kJxPropClassRef, &geometryColliderAttachGet, &geometryColliderAttachSet,
                      0x10);
    list->addMarker("Default Setting", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgForceRegistActive", kJxPropBool, &mFlgForceRegistActive, 0);
    list->addVariable(this, "mFlgForceRegistPassive", kJxPropBool, &mFlgForceRegistPassive, 0);
    list->addVariable(this, "mFlgUseResourceType", kJxPropBool, &mFlgUseResourceType, 0);
    list->addVariable(this, "mDefaultType", kJxPropU32, &mDefaultType, 0);
    list->addVariable(this, "mFlgUseResourceAttribute", kJxPropBool, &mFlgUseResourceAttribute, 0);
    list->addVariable(this, "mDefaultAttribute", kJxPropU32, &mDefaultAttribute, 0);
    list->addVariable(this, "mFlgUseResourceActiveUseFunctionID", kJxPropBool, &mFlgUseResourceActiveUseFunctionID,
                      0);
    list->addVariable(this, "mDefaultActiveUseFunctionID", kJxPropU32, &mDefaultActiveUseFunctionID, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "mColliderNode", kJxPropClass, &mColliderNode, 0x2);
    list->addVariable(this, "mpRegistNodeParam", kJxPropClassRef, &mpRegistNodeParam, 0x2);
    list->addMarker("HitArrayArray", kJxPropGroup, 0x6);
    list->addVariable(this, "mHitNodeArrayArray", kJxPropClass, &mHitNodeArrayArray, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    cUnit::registerProperties(list);
}

// A node parameter decides alone when there is one; the force flag counts only without it.
// isRegistPassive() follows the same rule.
bool uGeometry2Collider::isRegistActive() const {
    return mpRegistNodeParam ? mpRegistNodeParam->isUseActive() : mFlgForceRegistActive != 0;
}

bool uGeometry2Collider::isRegistPassive() const {
    return mpRegistNodeParam ? mpRegistNodeParam->isUsePassive() : mFlgForceRegistPassive != 0;
}

// The parameter's type is used only while mFlgUseResourceType is zero. A nonzero flag, or no
// parameter, gives mDefaultType. getActiveUseFunctionID() treats its own flag in the same way.
uint32_t uGeometry2Collider::getColliderType() const {
    return mpRegistNodeParam && !mFlgUseResourceType ? mpRegistNodeParam->getColliderType() : mDefaultType;
}

uint32_t uGeometry2Collider::getActiveUseFunctionID() const {
    return mpRegistNodeParam && !mFlgUseResourceActiveUseFunctionID ? mpRegistNodeParam->getActiveUseFunctionID()
                                                                    : mDefaultActiveUseFunctionID;
}

// Rebuilds even when the same unit is passed again, so repeating the call picks up changes in the
// unit's shapes.
void uGeometry2Collider::setAttachGeometry(uGeometry2* unit) {
    mpAttachGeometry = unit;
    rebuildNode();
}

// Brings the node in line with the attached unit in place: entry i of the node mirrors shape i of
// the unit, and existing entries are overwritten instead of being cleared first.
void uGeometry2Collider::rebuildNode() {
    if (!mpAttachGeometry) {
        mColliderNode.clearGeometries();
        return;
    }
    if (JxObject* param = mpAttachGeometry->getNodeParam()) {
        mColliderNode.setUserDataObject(this);
        mColliderNode.AutoDelete = 0;
        // The node's own group stands for the unit's address (a serial number, unique per node).
        const uint32_t ownGroup = mOwnGroup;
        if (cColliderNodeParam::isNodeParam(param)) {
            auto* p = static_cast<cColliderNodeParam*>(param);
            // A parameter group of 0xFFFFFFFF means that none was chosen. With an own group of 17,
            // a parameter value of 5 gives 5, while 0xFFFFFFFF gives 17.
            mColliderNode.Group = p->getGroup() == 0xFFFFFFFFu ? ownGroup : p->getGroup();
            mColliderNode.Attribute = p->getAttribute();
            mpRegistNodeParam = p;
        } else {
            mColliderNode.Group = ownGroup;
            mColliderNode.Attribute = 0xFFFFFFFFu;
            mpRegistNodeParam = nullptr;
        }
    }
    mColliderNode.setOwner(this, nullptr);
    mColliderNode.setRegistCallback(this, &uGeometry2Collider::onRegister);
    // This count bounds both the loop and the trimming after it. If the node holds 5 entries and
    // the unit now has 3, entries 0 to 2 are rewritten, then 4 and 3 are removed, last first, so
    // the kept indices do not shift.
    const uint32_t n = mpAttachGeometry->getGeometryNum();
    for (uint32_t i = 0; i < n; ++i) {
        JxGeometry* shape = mpAttachGeometry->getGeometry(i);
        JxObject* g = mpAttachGeometry->getGeometryParam(i);
        if (cColliderGeometryParam::isGeometryParam(g)) {
            auto* param = static_cast<cColliderGeometryParam*>(g);
            cNodeGeometryInfo* info = nullptr;
            if (i >= mColliderNode.getGeometryNum()) {
                info = new cNodeGeometryInfo();
                if (!info) continue;
                info->mpRegistGeometryParam = param;
                // The node takes over the info record only if the add succeeds. A negative result
                // means it was not stored, so it has to be deleted here.
                if (mColliderNode.addGeometryWithUserData(shape, param->getAttribute(), i, info, false, true) < 0) {
                    delete info;
                    continue;
                }
            } else {
                JxObject* current = mColliderNode.getGeometryUserObject(i);
                // The old record is reused only if it is exactly a cNodeGeometryInfo and the entry
                // is marked auto-delete. Anything else may belong to someone else, so a new record
                // is made.
                if (current && current->getDTI()->getId() == cNodeGeometryInfo::DTI.getId() &&
                    mColliderNode.getGeometryAutoDelete(i)) {
                    info = static_cast<cNodeGeometryInfo*>(current);
                } else {
                    info = new cNodeGeometryInfo();
                    if (!info) continue;
                }
                info->mpRegistGeometryParam = param;
                mColliderNode.setGeometryAtWithUserData(shape, i, param->getAttribute(), i, info, false, true);
            }
            // The holder is read only after the entry has been added or set, since a new index has
            // none before that.
            info->mpRegistGeometry = mColliderNode.getGeometryHolder(i);
        } else {
            // A shape without a geometry parameter gets an attribute with all bits set and no info
            // record.
            mColliderNode.setGeometryAtWithUserData(shape, i, 0xFFFFFFFFu, i, nullptr, false, false);
        }
    }
    // Entries beyond the unit's shapes would borrow shapes the unit no longer has.
    while (mColliderNode.getGeometryNum() > n) mColliderNode.removeGeometry(mColliderNode.getGeometryNum() - 1, true);
}

void uGeometry2Collider::onRegister(JxObject* owner) {
    auto* self = static_cast<uGeometry2Collider*>(owner);
    const uint32_t pages = geometryColliderPages();
    // Each call adds at most one page table. With two pages, the first two calls add one each and
    // later calls return here, so existing lists are kept from one registration to the next.
    if (self->mHitNodeArrayArray.getLength() >= pages) return;
    auto* table = new JxCollisionUtil::JxArrayEx();
    if (!table) return;
    table->setAutoDelete(true);
    for (uint32_t s = 0; s < kCollisionSlotCount; ++s) {
        auto* list = new JxCollisionUtil::JxArrayEx();
        if (!list) break;
        list->setAutoDelete(true);
        // A list that could not be pushed has no owner yet and is deleted here. The table then
        // stays shorter than kCollisionSlotCount.
        if (!table->push(list)) {
            delete list;
            break;
        }
    }
    if (!self->mHitNodeArrayArray.push(table)) delete table;
}

JxArray* uGeometry2Collider::getHitList(uint32_t page, uint32_t slot) const {
    const uint32_t pages = geometryColliderPages();
    // The page wraps around the page count: with 2 pages, page 5 reads table 1.
    auto* table = static_cast<JxArray*>(mHitNodeArrayArray.getAt(page % pages));
    return table ? static_cast<JxArray*>(table->getAt(slot)) : nullptr;
}

void* uGeometry2Collider::onHit(JxObject* user, uint32_t message, cCollisionNodeObject* a, cCollisionNodeObject* b,
                                JxContact* contact, uint32_t, uint32_t, uint32_t i, uint32_t j, uint32_t) {
    // Only message 0 with a contact is recorded. The function returns null on every path, whether
    // or not a record was stored.
    if (message != 0 || !contact) return nullptr;
    auto* self = static_cast<uGeometry2Collider*>(user);
    sCollision::Collider* c = geometryColliderSystem();
    JxArray* list = self->getHitList(c ? c->mPage : 0, geometryColliderSlot());
    if (!list) return nullptr;
    auto* info = new cContactInfo();
    if (!info) return nullptr;
    info->mpHitActiveNode = a;
    info->mpHitPassiveNode = b;
    info->mHitActiveNodeGeometryIndex = i;
    info->mHitPassiveNodeGeometryIndex = j;
    // The contact's values are copied, so the record does not depend on the contact after the
    // callback returns. The two nodes are kept as plain pointers.
    info->pos = contact->point;
    info->pos.w = 0;
    info->normal = contact->normal;
    info->normal.w = 0;
    info->distance = contact->separation;
    info->toi = contact->travel;
    info->bFind = contact->hit;
    if (!list->push(info)) delete info;
    return nullptr;
}

// Empties the lists of all pages, not just the current one, and leaves the tables and lists in
// place for the next hits.
void uGeometry2Collider::clearHits() {
    for (uint32_t p = 0; p < mHitNodeArrayArray.getLength(); ++p) {
        auto* table = static_cast<JxArray*>(mHitNodeArrayArray.getAt(p));
        for (uint32_t s = 0; table && s < table->getLength(); ++s) {
            if (auto* list = static_cast<JxArray*>(table->getAt(s))) list->deleteAll(false);
        }
    }
}

void uGeometry2Collider::registerNode() {
    // Clearing comes before the early returns, so a collider whose geometry has become inactive
    // does not keep contacts from an earlier pass.
    if (isRegistActive()) clearHits();
    if (!mpAttachGeometry || !mColliderNode.getActive() || !geometryUnitLive(mpAttachGeometry) ||
        !mpAttachGeometry->getActive())
        return;
    sCollision::Collider* c = geometryColliderSystem();
    if (!c) return;
    // The two roles are independent. A collider with both is added twice, and only the active
    // entry carries the onHit() callback.
    if (isRegistActive())
        c->addNodeCallback(&mColliderNode, getColliderType(), this, &uGeometry2Collider::onHit, 0,
                           getActiveUseFunctionID());
    if (isRegistPassive()) c->addNode(&mColliderNode, getColliderType());
}

void uGeometry2Collider::move() {
    // The owner check applies only to a collider on a move line of its own. One without a line
    // goes straight to registration, and its owner's death must be handled by whoever calls
    // move(), as the group collider does.
    if (getMoveLine() != kNoLine && mpOwner && !geometryUnitLive(mpOwner)) {
        kill();
        mpOwner = nullptr;
        return;
    }
    registerNode();
}

// [SECTION] uGeometry2GroupCollider

uGeometry2GroupCollider::uGeometry2GroupCollider() {
    mNodeArray.setAutoDelete(true);
    // rebuild() creates no colliders itself; it relies on this setting and the class below when
    // setLength() grows the array.
    mNodeArray.mAutoCreate = 1;
    mNodeArray.ArrayDTI.set(&uGeometry2Collider::DTI);
}

uGeometry2GroupCollider::~uGeometry2GroupCollider() {
    mNodeArray.deleteAll(true);
}

void uGeometry2GroupCollider::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mOwnerSystem", kJxPropClass, &mOwnerSystem, 0x4);
    list->addAccessor(this, "mpGeometryGroupUnit", kJxPropClassRef, &geometryGroupColliderUnitGet,
                      &geometryGroupColliderUnitSet, 0x10);
    list->addVariable(this, "mFlgRegistCollider", kJxPropBool, &mFlgRegistCollider, 0);
    list->addMarker("NodeListPage", kJxPropPageBegin, 0x6);
    list->addMarker("NodeListGroup", kJxPropGroup, 0x6);
    list->addVariable(this, "mNodeArray", kJxPropClass, &mNodeArray, 0x2);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    cUnit::registerProperties(list);
}

void uGeometry2GroupCollider::setGeometryGroupUnit(uGeometry2Group* group) {
    // Passing the current group does nothing: no rebuild, and the owner is not handed out again.
    if (group == mpGeometryGroupUnit) return;
    mpGeometryGroupUnit = group;
    rebuild();
    // The owner is passed on after rebuild(), because the colliders receiving it may have just
    // been created there. An owner that is not a cUnit is passed as null, which turns off the
    // collider's own owner check.
    auto* owner = static_cast<cUnit*>(
        mOwnerSystem.mpOwner && mOwnerSystem.mpOwner->getDTI()->isKindOf(&cUnit::DTI) ? mOwnerSystem.mpOwner : nullptr);
    for (uint32_t i = 0; i < mNodeArray.getLength(); ++i) {
        if (uGeometry2Collider* c = getCollider(i)) c->mpOwner = owner;
    }
}

void uGeometry2GroupCollider::rebuild() {
    if (!mpGeometryGroupUnit) {
        mNodeArray.deleteAll(true);
        return;
    }
    const uint32_t n = mpGeometryGroupUnit->getGeometryUnitNum();
    // The length is changed only when the count differs; otherwise the existing colliders are kept
    // and attached again.
    if (mNodeArray.getLength() != n) mNodeArray.setLength(n);
    for (uint32_t i = 0; i < n && i < mNodeArray.getLength(); ++i) {
        uGeometry2* unit = mpGeometryGroupUnit->getGeometryUnit(i);
        uGeometry2Collider* c = getCollider(i);
        if (unit && c) c->setAttachGeometry(unit);
    }
}

void uGeometry2GroupCollider::move() {
    // The owner check comes first, so the group dies with its owner even when it has no geometry
    // group or registration is switched off.
    if (!mOwnerSystem.isOwnerValid()) {
        mOwnerSystem.clearOwner();
        kill();
        return;
    }
    if (!mpGeometryGroupUnit || !mFlgRegistCollider) return;
    const uint32_t n = mpGeometryGroupUnit->getGeometryUnitNum();
    // Both bounds are needed because the group's unit count is read anew here, while the array was
    // sized in rebuild(). With 4 units and 3 colliders, only 0 to 2 are moved.
    for (uint32_t i = 0; i < n && i < mNodeArray.getLength(); ++i) {
        if (uGeometry2Collider* c = getCollider(i)) c->move();
    }
}

// Drawing does not look at mFlgRegistCollider, so colliders can be drawn while registration is
// off.
void uGeometry2GroupCollider::draw(cDraw* context) {
    if (!mpGeometryGroupUnit) return;
    const uint32_t n = mpGeometryGroupUnit->getGeometryUnitNum();
    for (uint32_t i = 0; i < n && i < mNodeArray.getLength(); ++i) {
        if (uGeometry2Collider* c = getCollider(i)) c->draw(context);
    }
}
