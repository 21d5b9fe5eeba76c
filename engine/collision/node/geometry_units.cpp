/*
 * Runs collision geometry as units: shapes are copied from a resource into a node of the unit,
 * tied to a model through a view object, and brought up to date in move. uGeometry2 handles one
 * geometry resource, and uGeometry2Group owns one such unit per member of a group resource and may
 * spread their moves over background jobs. uGeometry3 works on one selected joint group and
 * mirrors its world shapes into a collider node. The attach model factory has to be installed
 * before a model is set, since views are made at that moment and a missing factory yields none.
 */
#include "engine/collision/node/geometry_units.h"

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/resource.h"

JX_DEFINE_ABSTRACT_CLASS(uGeometry2Base, cUnit, kJxDTIAbstract);
JX_DEFINE_CLASS(uGeometry2, uGeometry2Base, 0);
JX_DEFINE_CLASS(uGeometry2Group, uGeometry2Base, 0);
// Derives straight from cUnit, so a kind test against uGeometry2Base does not match it.
JX_DEFINE_CLASS(uGeometry3, cUnit, 0);

namespace {

// One factory shared by all units in the process; null until setAttachModelFactory is called.
nCollision::AttachModelFactory gGuFactory = nullptr;

// Exact comparison that includes w, so (0, 0, 0, 1) does not count as zero.
bool guZero(const JxVector3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0;
}

// Moves convex shapes and leaves null or other kinds alone. The kind test is what makes the
// downcast valid.
void guTranslate(JxGeometry* g, const JxVector3& v) {
    if (g && g->getDTI()->isKindOf(&JxGeomConvex::DTI)) static_cast<JxGeomConvex*>(g)->translate(v);
}

// The reset path of the origin shifts: the node's local shapes copied from the source's shapes
// of the same type and moved by `second`; otherwise every local shape moves by `offset`.
void guShiftNode(nCollision::cCollisionNode& node, const nCollision::cCollisionNode* source, const JxVector3& offset,
                 const JxVector3& second) {
    // A zero `second` together with a source selects the reset, and `offset` is then ignored. With
    // offset (10, 0, 0, 0), second (0, 0, 0, 0) puts the shapes back at the source's positions,
    // while second (1, 1, 1, 1) moves them by 10 along x.
    if (source && guZero(second)) {
        // The smaller count bounds the loop, so shapes beyond the source's count keep their
        // current place.
        const uint32_t n = node.getGeometryNum() < source->getGeometryNum() ? node.getGeometryNum()
                                                                            : source->getGeometryNum();
        for (uint32_t i = 0; i < n; ++i) {
            JxGeometry* mine = node.getGeometry(i);
            const JxGeometry* theirs = source->getGeometry(i);
            if (!mine || !theirs || mine->getType() != theirs->getType()) continue;
            mine->copyFrom(*theirs);
            guTranslate(mine, second);
        }
        return;
    }
    for (uint32_t i = 0; i < node.getGeometryNum(); ++i) guTranslate(node.getGeometry(i), offset);
}

// An event has no data pointer: the callback sits in the getter slot, and `arg` lets one callback
// serve several entries, such as the display on and off pair below.
void guAddEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback, uintptr_t arg) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xA, arg);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

// The getter is a template argument, so the lambda captures nothing and can be stored as a plain
// function pointer.
template <class R, class Owner, R* (Owner::*Get)() const, void (*Set)(void*, cResource*)>
void guAddResource(JxPropertyList* list, Owner* owner, const char* name, uint16_t attr) {
    JxProperty record;
    record.initCustomAccessor(
        owner, name, "resource", jxPropertyFn(+[](void* o) -> cResource* { return (static_cast<Owner*>(o)->*Get)(); }),
        jxPropertyFn(Set), attr, nullptr, nullptr);
    list->addProperty(record);
}

// Null passes through and clears the resource. A resource of another type is ignored and the
// current one stays, as the cast below would be invalid for it. The two setters after this one
// follow the same rule.
void guSetGeo2(void* o, cResource* r) {
    if (r && !r->getDTI()->isKindOf(&rGeometry2::DTI)) return;
    static_cast<uGeometry2*>(o)->setResource(static_cast<rGeometry2*>(r));
}
void guSetGeog(void* o, cResource* r) {
    if (r && !r->getDTI()->isKindOf(&rGeometry2Group::DTI)) return;
    static_cast<uGeometry2Group*>(o)->setResource(static_cast<rGeometry2Group*>(r));
}
void guSetGeo3(void* o, cResource* r) {
    if (r && !r->getDTI()->isKindOf(&rGeometry3::DTI)) return;
    static_cast<uGeometry3*>(o)->setResource(static_cast<rGeometry3*>(r));
}

// Job entry point: `object` must be the group itself and `index` the member's position, as
// uGeometry2Group::move pushes them.
void guMoveJob(void* object, uintptr_t index) {
    static_cast<uGeometry2Group*>(object)->moveGeometryUnit(uint32_t(index));
}

}  // namespace

namespace nCollision {

// Affects views made from now on; units that already hold a view keep it until their model is set
// again.
void setAttachModelFactory(AttachModelFactory factory) {
    gGuFactory = factory;
}

// Returns null for a null owner or when no factory is installed. The caller owns the result: the
// units delete it when they replace it or are destroyed.
cAttachModel* makeAttachModel(JxObject* owner) {
    return owner && gGuFactory ? gGuFactory(owner) : nullptr;
}

}  // namespace nCollision

// [SECTION] uGeometry2

uGeometry2::uGeometry2() = default;

uGeometry2::~uGeometry2() {
    // The array points at the view, so it is detached before the view is deleted.
    mGeometryArray.setAttachModel(nullptr);
    delete mpAttachView;
    if (mpRGeometry2 && mResourceHeld) mpRGeometry2->release();
}

void uGeometry2::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "OwnerInfo", kJxPropClass, &mOwnerSystem, 0x6);
    guAddResource<rGeometry2, uGeometry2, &uGeometry2::getResource, &guSetGeo2>(list, this, "rGeometry2", 0x2);
    list->addVariable(this, "Geometry", kJxPropClass, &mGeometryArray, 0x6);
    list->addVariable(this, "Parent", kJxPropClassRef, &mpGeometryGroupUnit, 0x11);
    list->addMarker("Serialize Property", kJxPropPageBegin, 0x2);
    list->addVariable(this, "mGeometryArray", kJxPropClass, &mGeometryArray, 0);
    list->addVariable(this, "mOwnerSystem", kJxPropClass, &mOwnerSystem, 0);
    guAddResource<rGeometry2, uGeometry2, &uGeometry2::getResource, &guSetGeo2>(list, this, "mpRGeometry2", 0);
    list->addVariable(this, "mpGeometryGroupUnit", kJxPropClassRef, &mpGeometryGroupUnit, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("ListUI", kJxPropPageBegin, 0x2);
    list->addAccessor(
        this, "Active", kJxPropBool, +[](void* o) -> uint8_t { return static_cast<uGeometry2*>(o)->getActive() ? 1 : 0; },
        +[](void* o, uint8_t v) { static_cast<uGeometry2*>(o)->setActive(v != 0); }, 0x82);
    list->addAccessor(
        this, "Disp", kJxPropBool, +[](void* o) -> uint8_t { return static_cast<uGeometry2*>(o)->getDisp() ? 1 : 0; },
        +[](void* o, uint8_t v) { static_cast<uGeometry2*>(o)->setDisp(v != 0); }, 0x82);
    // The count follows from the shapes, so the setter is empty and writes have no effect.
    list->addAccessor(
        this, "Num", kJxPropU32, +[](void* o) -> uint32_t { return static_cast<uGeometry2*>(o)->getGeometryNum(); },
        +[](void*, uint32_t) {}, 0x82);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

// Setting the same resource again copies its shapes afresh but takes no second reference.
// mResourceHeld records whether addRef succeeded, and release is called only when it did.
bool uGeometry2::setResource(rGeometry2* resource) {
    const bool had = mpRGeometry2 == resource;
    if (!had) {
        if (mpRGeometry2 && mResourceHeld) mpRGeometry2->release();
        mResourceHeld = false;
    }
    mpRGeometry2 = resource;
    reload();
    // A group's member resource is the group's; a standalone one is referenced once (no
    // reference can be taken without a resource manager, and then none is dropped either).
    if (resource && !resource->hasParent() && !had) mResourceHeld = resource->addRef();
    return true;
}

// Replaces the unit's shapes with the resource's, so local changes such as origin shifts are lost.
// Does nothing without a resource or its geometry. The view is attached again after the copy and
// before update, which needs it to place the shapes.
void uGeometry2::reload() {
    if (!mpRGeometry2 || !mpRGeometry2->getGeometry()) return;
    mGeometryArray.copyFrom(mpRGeometry2->getGeometry(), false, true);
    mGeometryArray.setAttachModel(mpAttachView);
    mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

void uGeometry2::setOwnerModel(JxObject* model) {
    mOwnerSystem.registerOwner(model);
    // A null model detaches the shapes (the owner registration keeps its last owner).
    nCollision::cAttachModel* view = nCollision::makeAttachModel(model);
    // The new view goes in before the old one is deleted, so the array does not point at freed
    // memory in between.
    mGeometryArray.setAttachModel(view);
    delete mpAttachView;
    mpAttachView = view;
    if (mpRGeometry2) mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

// Hands out the world shape, not the local one; an index past the end gives null.
JxGeometry* uGeometry2::getGeometry(uint32_t i) const {
    return i < getGeometryNum() ? mGeometryArray.getWorldGeometry(i) : nullptr;
}

JxObject* uGeometry2::getGeometryParam(uint32_t i) const {
    return i < getGeometryNum() ? mGeometryArray.getGeometryAddon(i) : nullptr;
}

// A unit whose owner is no longer valid kills itself and skips the update.
void uGeometry2::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    mGeometryArray.update();
}

// Passes a non-zero `second`, which makes guShiftNode take the plain offset path instead of the
// reset.
void uGeometry2::shiftOrigin(const JxVector3& offset, uint32_t) {
    shiftOriginFrom(offset, JxVector3{1, 1, 1, 1});
}

void uGeometry2::shiftOriginFrom(const JxVector3& offset, const JxVector3& second) {
    // Shapes of an owned unit get their place from the model, so the shift applies to units
    // without an owner.
    if (mOwnerSystem.mpOwner) return;
    guShiftNode(mGeometryArray, mpRGeometry2 ? mpRGeometry2->getGeometry() : nullptr, offset, second);
}

// [SECTION] uGeometry2Group

uGeometry2Group::uGeometry2Group() {
    // reload counts on setLength to create the new members; the element type and the create flag
    // set here are what let the array do so.
    mGeometryGroupArray.ArrayDTI.set(&uGeometry2::DTI);
    mGeometryGroupArray.setAutoDelete(true);
    mGeometryGroupArray.mAutoCreate = 1;
}

uGeometry2Group::~uGeometry2Group() {
    // Members use the group resource's geometry without a reference of their own, so they go
    // before the group is released.
    mGeometryGroupArray.deleteAll(true);
    if (mpJobTickets) jxFreeFor(DTI, mpJobTickets);
    if (mpResource && mResourceHeld) mpResource->release();
}

void uGeometry2Group::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addVariable(this, "OwnerInfo", kJxPropClass, &mOwnerSystem, 0x6);
    guAddResource<rGeometry2Group, uGeometry2Group, &uGeometry2Group::getResource, &guSetGeog>(list, this, "Resource",
                                                                                              0x2);
    const JxPropertyEventFn disp = +[](void* o, uintptr_t on) {
        auto* g = static_cast<uGeometry2Group*>(o);
        for (uint32_t i = 0; i < g->getGeometryUnitNum(); ++i)
            if (uGeometry2* u = g->getGeometryUnit(i)) u->setDisp(on != 0);
    };
    guAddEvent(list, this, "描画ON", disp, 1);
    guAddEvent(list, this, "描画OFF", disp, 0);
    guAddEvent(list, this, "リロード", +[](void* o, uintptr_t) { static_cast<uGeometry2Group*>(o)->reload(); }, 0);
    list->addMarker("マルチスレッドグループ", kJxPropGroup, 0x6);
    list->addVariable(this, "マルチスレッドON/OFF", kJxPropBool, &mFlgMultiThread, 0);
    list->addVariable(this, "最小グループ数", kJxPropU32, &mMinGroupNum, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("GeometryGroup[List]", kJxPropGroup, 0x6);
    list->addVariable(this, "GeometryGroup", kJxPropClass, &mGeometryGroupArray, 0x6);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Serialize Property", kJxPropPageBegin, 0x2);
    list->addVariable(this, "mGeometryGroupArray", kJxPropClass, &mGeometryGroupArray, 0);
    list->addVariable(this, "mOwnerSystem", kJxPropClass, &mOwnerSystem, 0);
    guAddResource<rGeometry2Group, uGeometry2Group, &uGeometry2Group::getResource, &guSetGeog>(list, this, "Resource",
                                                                                              0);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

bool uGeometry2Group::setResource(rGeometry2Group* resource) {
    const bool had = resource == mpResource;
    // The member units point into the old group's geometry resources until they are moved to
    // the new ones or deleted: the old group is dropped only after that, and only when the unit
    // took a reference on it (none without a resource manager).
    rGeometry2Group* old = had || !mResourceHeld ? nullptr : mpResource;
    if (!had) mResourceHeld = false;
    mpResource = resource;
    reload();
    if (!resource) {
        // reload returns at once for a null resource, so the members are deleted here, ahead of
        // the old group's release.
        mGeometryGroupArray.deleteAll(false);
        if (old) old->release();
        return true;
    }
    if (mpJobTickets) jxFreeFor(DTI, mpJobTickets);
    // Tickets are sized after reload, when the member count is final. If a later reload alone adds
    // members, move finds too few tickets and updates them one by one.
    mJobTicketCount = getGeometryUnitNum();
    mpJobTickets = mJobTicketCount
                       ? static_cast<uint64_t*>(jxAllocateFor(DTI, sizeof(uint64_t) * mJobTicketCount))
                       : nullptr;
    // A failed allocation is not an error: move then takes the serial path.
    if (!mpJobTickets) mJobTicketCount = 0;
    if (!had) mResourceHeld = resource->addRef();
    if (old) old->release();
    return true;
}

void uGeometry2Group::reload() {
    if (!mpResource) return;
    const uint32_t n = mpResource->getGeometryResourceNum();
    if (n == 0) {
        mGeometryGroupArray.deleteAll(false);
        return;
    }
    const uint32_t before = getGeometryUnitNum();
    if (before != n && mGeometryGroupArray.setLength(n)) {
        // Runs for growth only. Going from 2 to 5 members sets parent and owner on 2, 3 and 4;
        // going from 5 to 2 makes no pass. The owner is set first so that the view exists when
        // setResource below places the shapes.
        for (uint32_t i = before; i < n; ++i) {
            if (uGeometry2* u = getGeometryUnit(i)) {
                u->setParentGroup(this);
                u->setOwnerModel(mOwnerSystem.mpOwner);
            }
        }
    }
    // Runs over the members that exist, so after a failed setLength the old ones still receive
    // their new resources.
    for (uint32_t i = 0; i < getGeometryUnitNum(); ++i) {
        uGeometry2* u = getGeometryUnit(i);
        rGeometry2* r = mpResource->getGeometryResource(i);
        if (u && r) u->setResource(r);
    }
}

// Each member makes a view of its own from the model; members added later pick the owner up in
// reload.
void uGeometry2Group::setOwnerModel(JxObject* model) {
    mOwnerSystem.registerOwner(model);
    for (uint32_t i = 0; i < getGeometryUnitNum(); ++i)
        if (uGeometry2* u = getGeometryUnit(i)) u->setOwnerModel(model);
}

void uGeometry2Group::moveGeometryUnit(uint32_t i) {
    if (uGeometry2* u = getGeometryUnit(i)) u->move();
}

void uGeometry2Group::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    const uint32_t n = getGeometryUnitNum();
    sMain* main = sMain::getInstance();
    // Cleared first, so it reads 0 after a serial move and the member count after a threaded one.
    mLastJobCount = 0;
    // The minimum itself stays serial: with mMinGroupNum 4, four members run here and five go to
    // jobs.
    if (mFlgMultiThread && n > mMinGroupNum && main && mpJobTickets && mJobTicketCount >= n) {
        for (uint32_t i = 0; i < n; ++i) mpJobTickets[i] = main->pushBackgroundJob(this, &guMoveJob, i);
        mLastJobCount = n;
        // Each ticket is waited for before returning, so no job touches a member after this call
        // and the later phases see finished shapes.
        for (uint32_t i = 0; i < n; ++i) main->waitBackgroundJob(mpJobTickets[i]);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) moveGeometryUnit(i);
}

// This and the next two phases visit the members in order on the calling thread, whatever
// mFlgMultiThread says.
void uGeometry2Group::moveLate() {
    for (uint32_t i = 0; i < getGeometryUnitNum(); ++i)
        if (uGeometry2* u = getGeometryUnit(i)) u->moveLate();
}

void uGeometry2Group::moveAfter() {
    for (uint32_t i = 0; i < getGeometryUnitNum(); ++i)
        if (uGeometry2* u = getGeometryUnit(i)) u->moveAfter();
}

void uGeometry2Group::draw(cDraw* context) {
    for (uint32_t i = 0; i < getGeometryUnitNum(); ++i)
        if (uGeometry2* u = getGeometryUnit(i)) u->draw(context);
}

// [SECTION] uGeometry3

uGeometry3::uGeometry3() = default;

uGeometry3::~uGeometry3() {
    // The group lets go of the view before it is deleted. The collider node goes next, while
    // mGeometryGroup, which its user pointers may refer to, is still alive as a member.
    mGeometryGroup.setModel(nullptr);
    delete mpAttachView;
    delete mpColliderNode;
    if (mpRGeometry) mpRGeometry->release();
}

void uGeometry3::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addAccessor(
        this, "AttachModel", kJxPropClassRef,
        +[](void* o) -> JxObject* { return static_cast<uGeometry3*>(o)->getAttachModel(); },
        +[](void* o, JxObject* m) { static_cast<uGeometry3*>(o)->setAttachModel(m); }, 0x82);
    guAddResource<rGeometry3, uGeometry3, &uGeometry3::getResource, &guSetGeo3>(list, this, "mpRGeometry", 0);
    list->addVariable(this, "mGeometryGroup", kJxPropClass, &mGeometryGroup, 0);
    list->addVariable(this, "mpColliderNode", kJxPropClassRef, &mpColliderNode, 0);
    // A plain variable: switching between id and index does not copy the other group's shapes by
    // itself. The RestoreGeometry event does.
    list->addVariable(this, "mFlgUseGroupID", kJxPropBool, &mFlgUseGroupID, 0);
    list->addVariable(this, "mUserPtrUseMode", kJxPropU32, &mUserPtrUseMode, 0);
    // The setter refuses ids while no resource is set, so mpRGeometry stands earlier in the list
    // for a reader that applies properties in order. The same holds for the index.
    list->addAccessor(
        this, "mUseGroupID", kJxPropU32, +[](void* o) -> uint32_t { return static_cast<uGeometry3*>(o)->mUseGroupID; },
        +[](void* o, uint32_t v) { static_cast<uGeometry3*>(o)->setUseGroupID(v); }, 0x80);
    list->addAccessor(
        this, "mUseGroupIndex", kJxPropU32,
        +[](void* o) -> uint32_t { return static_cast<uGeometry3*>(o)->mUseGroupIndex; },
        +[](void* o, uint32_t v) { static_cast<uGeometry3*>(o)->setUseGroupIndex(v); }, 0x80);
    guAddEvent(list, this, "RestoreGeometry", +[](void* o, uintptr_t) { static_cast<uGeometry3*>(o)->restoreGeometry(); },
               0);
}

// Swaps the view in before deleting the old one, as in uGeometry2, but leaves the update to the
// next move.
void uGeometry3::setAttachModel(JxObject* model) {
    nCollision::cAttachModel* view = nCollision::makeAttachModel(model);
    mGeometryGroup.setModel(view);
    delete mpAttachView;
    mpAttachView = view;
    mpAttachOwner = model;
}

void uGeometry3::setResource(rGeometry3* resource) {
    // Unlike uGeometry2, setting the same resource again does not copy the shapes; restoreGeometry
    // does that.
    if (resource == mpRGeometry) return;
    if (mpRGeometry) mpRGeometry->release();
    mpRGeometry = resource;
    if (resource) resource->addRef();
    restoreGeometry();
}

rGeometry3::Group* uGeometry3::getSelectedGroup() const {
    if (!mpRGeometry) return nullptr;
    return mFlgUseGroupID ? mpRGeometry->getGroupByUniqueId(mUseGroupID) : mpRGeometry->getGroup(mUseGroupIndex);
}

// An id unknown to the resource is refused and the old one stays. An accepted id is stored even in
// index mode, but the shapes change only when ids are in use. setUseGroupIndex mirrors this.
void uGeometry3::setUseGroupID(uint32_t id) {
    if (id == mUseGroupID) return;
    if (!mpRGeometry || !mpRGeometry->getGroupByUniqueId(id)) return;
    mUseGroupID = id;
    if (mFlgUseGroupID) restoreGeometry();
}

void uGeometry3::setUseGroupIndex(uint32_t index) {
    if (index == mUseGroupIndex) return;
    if (!mpRGeometry || !mpRGeometry->getGroup(index)) return;
    mUseGroupIndex = index;
    if (!mFlgUseGroupID) restoreGeometry();
}

void uGeometry3::restoreGeometry() {
    rGeometry3::Group* group = getSelectedGroup();
    // Without a selected group the shapes copied last stay in place.
    if (!group) return;
    // The view is remembered and detached for the copy, then attached again, so the unit keeps its
    // model when the shapes are replaced.
    const nCollision::cAttachModel* model = mGeometryGroup.getModel();
    mGeometryGroup.setModel(nullptr);
    mGeometryGroup.copyJointGroup(group, true, true, true);
    mGeometryGroup.setModel(model);
}

// The unit owns the node and deletes the one it replaces. The equality check keeps it from
// deleting the node it is being given.
void uGeometry3::setColliderNode(nCollision::cCollisionNodeObject* node) {
    if (node == mpColliderNode) return;
    delete mpColliderNode;
    mpColliderNode = node;
}

void uGeometry3::move() {
    // Update comes first, because the sync passes on the world shapes it computes.
    mGeometryGroup.update();
    syncColliderNode(mpColliderNode);
}

void uGeometry3::syncColliderNode(nCollision::cCollisionNodeObject* node) {
    if (!node) return;
    // Surplus shapes are taken off the end, so the remaining indexes still match the group's: a
    // node with 7 shapes and a group with 5 loses 6, then 5.
    const uint32_t n = mGeometryGroup.getGeometryNum();
    while (node->getGeometryNum() > n) node->removeGeometry(node->getGeometryNum() - 1, true);
    for (uint32_t i = 0; i < n; ++i) {
        nCollision::cGeometryJoint* holder = mGeometryGroup.getJointHolder(i);
        JxGeometry* world = mGeometryGroup.getWorldGeometry(i);
        if (!holder || !world) continue;
        if (node->setGeometryAt(world, i, false) < 0) continue;
        nCollision::cGeometry* mine = node->getGeometryHolder(i);
        // Only expansion holders have a user object to set; others receive the shape alone.
        if (!mine || !mine->getDTI()->isKindOf(&nCollision::cGeometryExpansion::DTI)) continue;
        auto* expansion = static_cast<nCollision::cGeometryExpansion*>(mine);
        // The pointers are the group's: the node never owns them.
        if (mUserPtrUseMode == 0) {
            // Mode 0 links each shape to its joint holder and the node to the group; mode 2 uses
            // the free objects instead. Other modes leave the user pointers as they are.
            expansion->setUserObject(holder);
            // Cleared after each assignment, or the node could delete an object that belongs to
            // the group.
            expansion->AutoDelete = 0;
        } else if (mUserPtrUseMode == 2) {
            expansion->setUserObject(mGeometryGroup.getEntryFreeObject(i));
            expansion->AutoDelete = 0;
        }
    }
    if (mUserPtrUseMode == 0) {
        node->setUserDataObject(&mGeometryGroup);
        node->AutoDelete = 0;
    } else if (mUserPtrUseMode == 2) {
        node->setUserDataObject(mGeometryGroup.getFreeObject());
        node->AutoDelete = 0;
    }
}

void uGeometry3::shiftOrigin(const JxVector3& offset, uint32_t) {
    shiftOriginFrom(offset, JxVector3{1, 1, 1, 1});
}

void uGeometry3::shiftOriginFrom(const JxVector3& offset, const JxVector3& second) {
    // With a view attached the model places the shapes, so a shift applies only to a group
    // standing on its own. The reset path copies from the currently selected group.
    if (mGeometryGroup.getModel()) return;
    guShiftNode(mGeometryGroup, mpRGeometry ? getSelectedGroup() : nullptr, offset, second);
}
