// Scroll-collision geometry models: units that turn the moving geometry of geometry units into
// static collision.
//
// uScrollCollisionGeometryModel keeps a geometry unit (uGeometry2) of one "geo2" resource that
// follows an owner model, and a scroll-collision geometry unit (uScrollCollisionGeometry) it
// creates and enters into the unit system one move line after its own; every frame it copies the
// moved shapes into the scroll unit's elements (the scroll unit stays at the identity matrix).
// The scroll unit takes its filter and its elements' attribute blocks from the scroll-collision
// parameter add-ons of the resource.
//
// uScrollCollisionGeometryGroupModel does the same for a "geog" group resource: it keeps a
// geometry group unit (uGeometry2Group) and one geometry model per geometry unit of the group,
// which it drives itself (they are not entered into the unit system).
//
// Both accept an owner model only on an earlier move line than their own, and once an owner was
// accepted they end when it is gone. A scroll unit that could not be entered into the unit
// system stays the model's own and is deleted with it; one that was entered is told to forget
// its owner when the model goes, so it ends itself at its next collision step.
//
// Threads: the unit system's move thread for the line.
#pragma once

#include <cstdint>

#include "engine/collision/node/geometry_units.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/system/collision_util.h"

class uScrollCollisionGeometryGroupModel;

class uScrollCollisionGeometryModel : public uScrollCollision {
    JX_DECLARE_CLASS(uScrollCollisionGeometryModel)
public:
    uScrollCollisionGeometryModel();
    // The scroll unit forgets its owner; outside group mode the geometry unit is deleted and the
    // reference taken on the resource released.
    ~uScrollCollisionGeometryModel() override;

    void registerProperties(JxPropertyList* list) override;
    // The geometry unit moves, then the owner checks, then the shapes are copied (or the scroll
    // unit's move bit cleared while the geometry is inactive).
    void move() override;
    void moveAfter() override;

    bool setResource(rGeometry2* resource);
    void setOwnerModel(cUnit* model);
    // Group mode with the group's geometry unit; an owner on an earlier line is taken and the
    // unit rebuilt.
    bool attachToGroup(cUnit* owner, uScrollCollisionGeometryGroupModel* group, uGeometry2* unit);
    void rebuild();

    uGeometry2* getGeometryUnit() const { return mpGeometryUnit; }
    uScrollCollisionGeometry* getScrollUnit() const { return mpScrollUnit; }
    rGeometry2* getResource() const { return mpResource; }
    cUnit* getOwnerModel() const { return mpOwnerModel; }

    rGeometry2* mpResource = nullptr;
    uGeometry2* mpGeometryUnit = nullptr;
    uScrollCollisionGeometry* mpScrollUnit = nullptr;
    uint8_t mFlgOwnerRegist = 0;
    cUnit* mpOwnerModel = nullptr;
    uScrollCollisionGeometryGroupModel* mpParent = nullptr;
    uint8_t mFlgGroupMode = 0;

private:
    // The scroll unit is not in the unit system and is deleted here.
    bool mScrollUnitOwned = false;
    // Whether the model took a reference on its resource (none without a resource manager):
    // only a reference taken is dropped.
    bool mResourceHeld = false;
};

class uScrollCollisionGeometryGroupModel : public uScrollCollision {
    JX_DECLARE_CLASS(uScrollCollisionGeometryGroupModel)
public:
    uScrollCollisionGeometryGroupModel();
    // Deletes the models and the group unit, releases the reference taken on the resource.
    ~uScrollCollisionGeometryGroupModel() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void moveLate() override;
    void moveAfter() override;

    bool setResource(rGeometry2Group* resource);
    void setOwnerModel(cUnit* model);
    void rebuild();

    uGeometry2Group* getGroupUnit() const { return mpGroupUnit; }
    uint32_t getModelNum() const { return mUnitList.getLength(); }
    uScrollCollisionGeometryModel* getModel(uint32_t i) const {
        return static_cast<uScrollCollisionGeometryModel*>(mUnitList.JxArray::getAt(i));
    }
    rGeometry2Group* getResource() const { return mpResource; }
    cUnit* getOwnerModel() const { return mpOwnerModel; }

    rGeometry2Group* mpResource = nullptr;
    uGeometry2Group* mpGroupUnit = nullptr;
    JxCollisionUtil::JxArrayEx mUnitList;
    uint8_t mFlgOwnerRegist = 0;
    cUnit* mpOwnerModel = nullptr;

private:
    // The per-frame slot of the group unit and of every model.
    void runSlot(void (cUnit::*slot)());
    // Whether the model took a reference on its resource (none without a resource manager).
    bool mResourceHeld = false;
};
