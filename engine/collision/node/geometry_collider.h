// Collider units: units that enter the moving geometry of geometry units into the collision
// system's colliders and keep the contacts found.
//
// uGeometry2Collider follows one geometry unit: it mirrors the unit's shapes into an embedded
// system node (borrowed shapes, the per-shape attribute of each cColliderGeometryParam) and
// every frame enters the node into the colliders as an active tester, a passive target or both,
// as the cColliderNodeParam and its own defaults say. Contacts reported to it (message 0) are
// kept as cContactInfo records, one list per collision thread slot in a table per collider
// page; the tables follow the collider's page reuse (page p uses table p % page count).
// uGeometry2GroupCollider keeps one collider unit per geometry unit of a group unit and moves
// and draws them.
//
// Threads: the units move on the game thread. onHit runs on whatever thread the collider tests
// on and appends only to the calling thread slot's list of the current page's table; the
// tables grow only in onRegister, which the collider calls before the node's pairs are tested.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/geometry_units.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/scroll/owner_system.h"
#include "engine/collision/system/collision_util.h"
#include "engine/framework/unit.h"

class uGeometry2Collider : public uGeometry2Base {
    JX_DECLARE_CLASS(uGeometry2Collider)
public:
    // A contact reported to the unit.
    class cContactInfo : public JxObject {
        JX_DECLARE_CLASS(cContactInfo)
    public:
        cContactInfo() = default;
        ~cContactInfo() override = default;
        void registerProperties(JxPropertyList* list) override;

        nCollision::cCollisionNodeObject* mpHitActiveNode = nullptr;
        nCollision::cCollisionNodeObject* mpHitPassiveNode = nullptr;
        uint32_t mHitActiveNodeGeometryIndex = 0xFFFFFFFFu;
        uint32_t mHitPassiveNodeGeometryIndex = 0xFFFFFFFFu;
        alignas(16) JxVector3 pos{0, 0, 0, 0};
        JxVector3 normal{0, 0, 0, 0};
        float distance = 0;
        float toi = 0;
        uint8_t bFind = 0;
    };
    // Links one shape of the node to its geometry parameter (neither owned).
    class cNodeGeometryInfo : public cUnit {
        JX_DECLARE_CLASS(cNodeGeometryInfo)
    public:
        cNodeGeometryInfo() = default;
        ~cNodeGeometryInfo() override = default;
        void registerProperties(JxPropertyList* list) override;

        nCollision::cGeometry* mpRegistGeometry = nullptr;
        cColliderGeometryParam* mpRegistGeometryParam = nullptr;
    };

    uGeometry2Collider();
    // Deletes the contact records and the tables.
    ~uGeometry2Collider() override;

    void registerProperties(JxPropertyList* list) override;
    // Ends with an ended owner; else registerNode.
    void move() override;

    // Stores the geometry unit and rebuilds the node.
    void setAttachGeometry(uGeometry2* unit);
    void rebuildNode();
    void registerNode();
    void clearHits();
    bool isRegistActive() const;
    bool isRegistPassive() const;
    uint32_t getColliderType() const;
    uint32_t getActiveUseFunctionID() const;

    // The table of page `page` and the list of thread slot `slot` in it; null when none.
    JxArray* getHitList(uint32_t page, uint32_t slot) const;
    uint32_t getHitTableCount() const { return mHitNodeArrayArray.getLength(); }

    static void onRegister(JxObject* owner);
    static void* onHit(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject* a,
                       nCollision::cCollisionNodeObject* b, JxContact* contact, uint32_t userValue, uint32_t v5,
                       uint32_t i, uint32_t j, uint32_t v8);

    cUnit* mpOwner = nullptr;
    uGeometry2* mpAttachGeometry = nullptr;
    sCollision::Node mColliderNode;
    cColliderNodeParam* mpRegistNodeParam = nullptr;
    JxArray mHitNodeArrayArray;
    uint8_t mFlgForceRegistActive = 0;
    uint8_t mFlgForceRegistPassive = 0;
    uint8_t mFlgUseResourceType = 0;
    uint32_t mDefaultType = 0xFFFFFFFFu;
    uint8_t mFlgUseResourceAttribute = 0;
    uint32_t mDefaultAttribute = 0xFFFFFFFFu;
    uint8_t mFlgUseResourceActiveUseFunctionID = 0;
    uint32_t mDefaultActiveUseFunctionID = 1;

private:
    // The group standing for this unit's own (the node's first group, unique per node).
    uint32_t mOwnGroup = 0;
};

class uGeometry2GroupCollider : public uGeometry2Base {
    JX_DECLARE_CLASS(uGeometry2GroupCollider)
public:
    uGeometry2GroupCollider();
    ~uGeometry2GroupCollider() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    const char* getTypeName() override { return "uGeometry2GroupCollider"; }

    void setGeometryGroupUnit(uGeometry2Group* group);
    void rebuild();
    uint32_t getColliderNum() const { return mNodeArray.getLength(); }
    uGeometry2Collider* getCollider(uint32_t i) const {
        return static_cast<uGeometry2Collider*>(mNodeArray.JxArray::getAt(i));
    }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    uGeometry2Group* mpGeometryGroupUnit = nullptr;
    uint8_t mFlgRegistCollider = 1;
    JxCollisionUtil::JxArrayEx mNodeArray;
};
