// Geometry units: units holding a working copy of the collision geometry of a geometry resource,
// attached to an owner model, with world shapes brought up to date every frame.
//
// uGeometry2 holds the node of one "geo2" resource (rGeometry2) and updates its joint-attached
// shapes each frame; the collider units and the scroll-collision geometry models read its world
// shapes, their parameter objects and its "Active" switch. uGeometry2Group holds one uGeometry2
// per geometry resource of a "geog" group (rGeometry2Group) and moves them, on the background
// job threads when there are more than its minimum group count. uGeometry3 holds one joint
// group chosen by unique id or index from a "geo3" resource (rGeometry3) and mirrors it into an
// optional collision node.
//
// Owner models: the units see a model through nCollision::cAttachModel. Each unit owns the view
// of its owner, made by the attach-model factory that the model layer installs
// (setAttachModelFactory); without a factory, or for an owner the factory does not know, the
// shapes follow no model (the identity).
//
// Threads: the units move on the thread that moves their line; uGeometry2Group hands its units
// to the background threads and does not return before every job has finished (each job
// touches one unit only).
#pragma once

#include <cstdint>

#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/joint_geometry_group.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/scroll/owner_system.h"
#include "engine/collision/system/collision_util.h"
#include "engine/framework/unit.h"

namespace nCollision {

// Makes a new view of `owner` (owned by the caller), or null when the owner is not a model the
// factory knows.
using AttachModelFactory = cAttachModel* (*)(JxObject* owner);
void setAttachModelFactory(AttachModelFactory factory);
// The factory's view of `owner` (null for a null owner or without a factory).
cAttachModel* makeAttachModel(JxObject* owner);

}  // namespace nCollision

class uGeometry2Group;

// The abstract base of the geometry units and the collider units.
class uGeometry2Base : public cUnit {
    JX_DECLARE_CLASS(uGeometry2Base)
public:
    ~uGeometry2Base() override = default;

protected:
    uGeometry2Base() = default;
};

class uGeometry2 : public uGeometry2Base {
    JX_DECLARE_CLASS(uGeometry2)
public:
    uGeometry2();
    // Releases the reference taken on a standalone resource; deletes the owner view.
    ~uGeometry2() override;

    void registerProperties(JxPropertyList* list) override;
    // Ends with an invalid owner; else the node's update.
    void move() override;
    const char* getTypeName() override { return "uGeometry2"; }
    // Owner-bound: nothing. Else every local shape moves by the offset.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // The shift with an explicit second vector: exactly zero with a resource copies the shapes
    // of the same type back from the resource and moves them by that vector.
    void shiftOriginFrom(const JxVector3& offset, const JxVector3& second);
    // A copy of the resource's node with the owner attached (nothing without a node).
    virtual void reload();

    void setOwnerModel(JxObject* model);
    bool setResource(rGeometry2* resource);
    void setParentGroup(uGeometry2Group* group) { mpGeometryGroupUnit = group; }
    rGeometry2* getResource() const { return mpRGeometry2; }

    uint32_t getGeometryNum() const { return mGeometryArray.getGeometryNum(); }
    // World shape i, null at or beyond the count.
    JxGeometry* getGeometry(uint32_t i) const;
    // The parameter object of holder i, null at or beyond the count.
    JxObject* getGeometryParam(uint32_t i) const;
    // The node's parameter object.
    JxObject* getNodeParam() const { return mGeometryArray.getAddonObject(); }
    // "Active".
    bool getActive() const { return mGeometryArray.getActive(); }
    void setActive(bool on) { mGeometryArray.setActive(on); }
    // "Disp": always false; setting it changes nothing.
    bool getDisp() const { return false; }
    void setDisp(bool) {}

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    rGeometry2::cGeometryArray mGeometryArray;
    rGeometry2* mpRGeometry2 = nullptr;
    uGeometry2Group* mpGeometryGroupUnit = nullptr;

private:
    nCollision::cAttachModel* mpAttachView = nullptr;
    // Whether the unit took a reference on its resource: only a standalone resource is
    // referenced, and none can be without a resource manager. Only a reference taken is dropped.
    bool mResourceHeld = false;
};

class uGeometry2Group : public uGeometry2Base {
    JX_DECLARE_CLASS(uGeometry2Group)
public:
    uGeometry2Group();
    // Deletes the units, frees the ticket block and releases the reference taken on the resource.
    ~uGeometry2Group() override;

    void registerProperties(JxPropertyList* list) override;
    // Ends with an invalid owner; else the units move (as background jobs above the minimum
    // group count with multithread on).
    void move() override;
    void moveLate() override;
    void moveAfter() override;
    void draw(cDraw* context) override;
    const char* getTypeName() override { return "uGeometry2Group"; }
    // One unit per geometry resource; each unit takes its resource.
    virtual void reload();

    void setOwnerModel(JxObject* model);
    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    uint32_t getGeometryUnitNum() const { return mGeometryGroupArray.getLength(); }
    uGeometry2* getGeometryUnit(uint32_t i) const {
        return static_cast<uGeometry2*>(mGeometryGroupArray.JxArray::getAt(i));
    }
    // cUnit::move of unit i when it exists.
    void moveGeometryUnit(uint32_t i);

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    JxCollisionUtil::JxArrayEx mGeometryGroupArray;
    rGeometry2Group* mpResource = nullptr;
    uint64_t* mpJobTickets = nullptr;
    uint32_t mJobTicketCount = 0;
    uint8_t mFlgMultiThread = 1;
    uint32_t mMinGroupNum = 10;
    // The background jobs pushed by the last move (for tests and the debug view).
    uint32_t mLastJobCount = 0;

private:
    // Whether the unit took a reference on its resource (none without a resource manager):
    // only a reference taken is dropped.
    bool mResourceHeld = false;
};

class uGeometry3 : public cUnit {
    JX_DECLARE_CLASS(uGeometry3)
public:
    uGeometry3();
    // Releases the resource, deletes the collider node and the owner view.
    ~uGeometry3() override;

    void registerProperties(JxPropertyList* list) override;
    // The group's update, then the collider node follows it.
    void move() override;
    const char* getTypeName() override { return "uGeometry3"; }
    // The rule of uGeometry2 with the selected group as the source.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void shiftOriginFrom(const JxVector3& offset, const JxVector3& second);

    // The model the group follows ("AttachModel"); the unit owns the view made of it.
    void setAttachModel(JxObject* model);
    JxObject* getAttachModel() const { return mpAttachOwner; }
    void setResource(rGeometry3* resource);
    rGeometry3* getResource() const { return mpRGeometry; }
    // Refused (kept) when no group of the resource has the id or index.
    void setUseGroupID(uint32_t id);
    void setUseGroupIndex(uint32_t index);
    rGeometry3::Group* getSelectedGroup() const;
    // "RestoreGeometry": a copy of the selected group, the model attached again.
    void restoreGeometry();
    // Mirrors the group's world shapes into the node (borrowed) and fills its user pointers.
    void syncColliderNode(nCollision::cCollisionNodeObject* node);
    // Replaces the collider node (the old one is deleted).
    void setColliderNode(nCollision::cCollisionNodeObject* node);

    rGeometry3* mpRGeometry = nullptr;
    nCollision::cGeometryJointGroup mGeometryGroup;
    nCollision::cCollisionNodeObject* mpColliderNode = nullptr;
    uint32_t mUseGroupID = 0xFFFFFFFFu;
    uint32_t mUseGroupIndex = 0xFFFFFFFFu;
    uint8_t mFlgUseGroupID = 1;
    uint32_t mUserPtrUseMode = 0;

private:
    JxObject* mpAttachOwner = nullptr;
    nCollision::cAttachModel* mpAttachView = nullptr;
};
