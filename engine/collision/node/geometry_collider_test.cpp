// Collider units: mirroring a geometry unit's shapes and parameters into the node, registering
// it as active or passive, the contact tables, owners, and the group collider's units.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/geometry_collider.h"
#include "engine/collision/node/geometry_units.h"
#include "engine/collision/node/node_test_support.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"

// A geometry unit whose node the test fills: holders with local spheres (no model: the world
// shapes equal them) and parameter objects the test owns (let go of before the holders go).
class NodeTestGeometryUnit : public uGeometry2 {
public:
    // This body runs before the base class destroys mGeometryArray, so the pointers to parameters
    // living on a test's stack are already null when the holders go.
    ~NodeTestGeometryUnit() override {
        mGeometryArray.mpAddonObject = nullptr;
        for (uint32_t i = 0; i < getGeometryNum(); ++i)
            if (rGeometry2::cGeometry* h = mGeometryArray.getHolder(i)) h->mpAddonObject = nullptr;
    }
    // The index check must precede the cast: a failed add returns a negative number, which as
    // uint32_t would ask for a holder far out of range. A failing ASSERT leaves only this helper,
    // and the calling test runs on.
    void addSphere(float x, float r, JxObject* param) {
        JxGeomSphere s;
        s.mSphere = {x, 0, 0, r};
        const int32_t at = mGeometryArray.addGeometry(&s, true);
        ASSERT_GE(at, 0);
        mGeometryArray.getHolder(uint32_t(at))->mpAddonObject = param;
        mGeometryArray.update();
    }
    void setParam(uint32_t i, JxObject* param) { mGeometryArray.getHolder(i)->mpAddonObject = param; }
    void setNodeParam(JxObject* param) { mGeometryArray.mpAddonObject = param; }
    // Needs at least one shape, since with none getGeometryNum() - 1 wraps to 0xFFFFFFFF. The
    // parameter pointer is cleared first because the parameter belongs to the test and not to the
    // holder being removed.
    void dropLast() {
        mGeometryArray.getHolder(getGeometryNum() - 1)->mpAddonObject = nullptr;
        mGeometryArray.removeGeometry(getGeometryNum() - 1, true);
    }
};

// Fills each geometry unit of a group with one sphere.
void nodeTestFillGroup(uGeometry2Group& group) {
    // Centres lie 10 apart with radius 1 (0, 10 and 20 for three units), so spheres of
    // neighbouring units never touch.
    for (uint32_t i = 0; i < group.getGeometryUnitNum(); ++i) {
        JxGeomSphere s;
        s.mSphere = {float(i) * 10, 0, 0, 1};
        group.getGeometryUnit(i)->mGeometryArray.addGeometry(&s, true);
        group.getGeometryUnit(i)->mGeometryArray.update();
    }
}

namespace {

// A collision system for the test's lifetime.
struct GeometryColliderWorld {
    // Tests declare the world before their units and colliders. Locals are destroyed in reverse
    // order, so those go while the system still exists.
    sCollision* system = sCollision::create();
    ~GeometryColliderWorld() { delete system; }
    sCollision::Collider& collider() { return *system->mpCollider; }
    // Nodes the current page of group g holds, passive and active.
    uint32_t passive(uint32_t g = 0) {
        // Sums the lists of all slots of the page that is current at the time of the call. A group
        // without a node list for that page counts as 0.
        uint32_t n = 0;
        sCollision::NodeList* l = collider().getNodeList(g, collider().mPage);
        for (uint32_t s = 0; l && s < sCollision::NodeList::kSlots; ++s) n += l->mNewNodes[s].getLength();
        return n;
    }
    uint32_t active(uint32_t g = 0) {
        uint32_t n = 0;
        sCollision::NodeList* l = collider().getNodeList(g, collider().mPage);
        for (uint32_t s = 0; l && s < sCollision::NodeList::kSlots; ++s) n += l->mActiveInfos[s].getLength();
        return n;
    }
};

// onHit appends to the list of whichever thread slot ran the test, so a page's total needs all
// slots. A missing table or list adds nothing.
uint32_t geometryColliderHits(const uGeometry2Collider& c, uint32_t page) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < kCollisionSlotCount; ++s) {
        if (JxArray* list = c.getHitList(page, s)) n += list->getLength();
    }
    return n;
}

}  // namespace

TEST(GeometryCollider, TheNodeMirrorsTheShapesWithTheirAttributes) {
    NodeTestGeometryUnit unit;
    cColliderGeometryParam g0, g2;
    g0.mAttribute = 0x5;
    g2.mAttribute = 0x9;
    NodeTestUser other;
    // The four shapes cover a parameter with attribute 0x5, no parameter, one with 0x9, and an
    // object that is not a cColliderGeometryParam.
    unit.addSphere(0, 1, &g0);
    unit.addSphere(3, 1, nullptr);
    unit.addSphere(6, 1, &g2);
    unit.addSphere(9, 1, &other);  // a parameter of another class
    uGeometry2Collider collider;
    collider.setAttachGeometry(&unit);
    sCollision::Node& node = collider.mColliderNode;
    ASSERT_EQ(node.getGeometryNum(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_NE(unit.getGeometry(i), nullptr);
        // The node holds the unit's own shape pointer, and LocalAllocate 0 marks it as borrowed.
        // The user ID is the shape's index in the unit.
        EXPECT_EQ(node.getGeometry(i), unit.getGeometry(i));
        EXPECT_EQ(node.getGeometryHolder(i)->LocalAllocate, 0);
        EXPECT_EQ(node.getGeometryUserID(i), i);
    }
    EXPECT_EQ(node.getGeometryAttribute(0), 0x5u);
    // Without a usable parameter the attribute has all bits set. An object of another class counts
    // as no parameter, so shape 3 reads the same as shape 1.
    EXPECT_EQ(node.getGeometryAttribute(1), 0xFFFFFFFFu);
    EXPECT_EQ(node.getGeometryAttribute(2), 0x9u);
    EXPECT_EQ(node.getGeometryAttribute(3), 0xFFFFFFFFu);
    auto* info = static_cast<uGeometry2Collider::cNodeGeometryInfo*>(node.getGeometryUserObject(2));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mpRegistGeometryParam, &g2);
    EXPECT_EQ(info->mpRegistGeometry, node.getGeometryHolder(2));
    // The node deletes the info object along with its entry, while the geometry parameter it
    // points to stays with the test.
    EXPECT_TRUE(node.getGeometryAutoDelete(2));
    EXPECT_EQ(node.getGeometryUserObject(3), nullptr);
    // A rebuild reuses the info objects; fewer shapes drop the surplus entries.
    unit.setParam(2, &g0);
    // Shape 3 goes, so the rebuild shrinks the node from 4 entries to 3. Entry 2 keeps its info
    // object, now linked to g0, and its attribute changes from 0x9 to 0x5.
    unit.dropLast();
    collider.rebuildNode();
    EXPECT_EQ(node.getGeometryNum(), 3u);
    EXPECT_EQ(node.getGeometryUserObject(2), info);
    EXPECT_EQ(info->mpRegistGeometryParam, &g0);
    EXPECT_EQ(node.getGeometryAttribute(2), 0x5u);
    collider.setAttachGeometry(nullptr);
    EXPECT_EQ(node.getGeometryNum(), 0u);
}

TEST(GeometryCollider, TheNodeParameterSetsGroupAttributeAndRegistration) {
    NodeTestGeometryUnit unit;
    unit.addSphere(0, 1, nullptr);
    cColliderNodeParam param;
    param.mAttribute = 0x30;
    unit.setNodeParam(&param);
    uGeometry2Collider a, b;
    a.setAttachGeometry(&unit);
    b.setAttachGeometry(&unit);
    // No filter group in the parameter: each unit is a group of its own.
    EXPECT_NE(a.mColliderNode.Group, b.mColliderNode.Group);
    EXPECT_EQ(a.mColliderNode.Attribute, 0x30u);
    EXPECT_EQ(a.mColliderNode.mpUserDataPtr, &a);
    EXPECT_EQ(a.mpRegistNodeParam, &param);
    param.mGroup = 77;
    a.rebuildNode();
    EXPECT_EQ(a.mColliderNode.Group, 77u);
    // With its default flags a node parameter registers the unit as passive only.
    EXPECT_FALSE(a.isRegistActive());
    EXPECT_TRUE(a.isRegistPassive());
    // The flags, type and function ID are read from the parameter at each call, so these writes
    // show without a rebuild. The group above reached the node through rebuildNode().
    param.mFlgUsePush = 1;
    EXPECT_TRUE(a.isRegistActive());
    param.mColliderType = 0x2;
    param.mActiveUseFunctionID = 3;
    EXPECT_EQ(a.getColliderType(), 0x2u);
    EXPECT_EQ(a.getActiveUseFunctionID(), 3u);
    // A nonzero flag selects the unit's own default over the parameter's value: the type goes from
    // 0x2 to 0xFFFFFFFF and the function ID from 3 to 1.
    a.mFlgUseResourceType = 1;
    a.mFlgUseResourceActiveUseFunctionID = 1;
    EXPECT_EQ(a.getColliderType(), 0xFFFFFFFFu);
    EXPECT_EQ(a.getActiveUseFunctionID(), 1u);
    // A node parameter of another class: the unit's own group, every attribute, no parameter.
    NodeTestUser foreign;
    unit.setNodeParam(&foreign);
    a.rebuildNode();
    EXPECT_EQ(a.mpRegistNodeParam, nullptr);
    EXPECT_EQ(a.mColliderNode.Attribute, 0xFFFFFFFFu);
    EXPECT_NE(a.mColliderNode.Group, 77u);
}

TEST(GeometryCollider, WithoutParameterOrForceNothingIsRegistered) {
    GeometryColliderWorld world;
    NodeTestGeometryUnit unit;
    unit.addSphere(0, 1, nullptr);
    uGeometry2Collider c;
    c.setAttachGeometry(&unit);
    c.move();
    // With neither a parameter nor a force flag move() enters nothing, yet the node still mirrors
    // the one shape.
    EXPECT_EQ(world.passive(), 0u);
    EXPECT_EQ(world.active(), 0u);
    EXPECT_EQ(c.mColliderNode.getGeometryNum(), 1u);
    // The force flag is enough without a node parameter, and it affects the passive side only.
    c.mFlgForceRegistPassive = 1;
    c.move();
    // Every group of the default mask.
    for (uint32_t g = 0; g < world.collider().getGroupCount(); ++g) EXPECT_EQ(world.passive(g), 1u) << g;
    EXPECT_EQ(world.active(), 0u);
}

TEST(GeometryCollider, ContactsAreKeptPerPageAndSlotUntilTheNextActiveRegistration) {
    GeometryColliderWorld world;
    NodeTestGeometryUnit unitA, unitB;
    // All radii are 1, so shapes touch when their centres are less than 2 apart. B at 1.5 overlaps
    // A's shape at 0 and is 18.5 away from the one at 20, which leaves exactly one contact, on
    // index 0 of both nodes.
    unitA.addSphere(0, 1, nullptr);
    unitA.addSphere(20, 1, nullptr);
    unitB.addSphere(1.5f, 1, nullptr);
    cColliderNodeParam activeParam, passiveParam;
    activeParam.mFlgUseActive = 1;
    activeParam.mFlgUsePassive = 0;
    activeParam.mColliderType = 0x1;
    passiveParam.mColliderType = 0x1;
    unitA.setNodeParam(&activeParam);
    unitB.setNodeParam(&passiveParam);
    uGeometry2Collider a, b;
    a.setAttachGeometry(&unitA);
    b.setAttachGeometry(&unitB);
    a.move();
    b.move();
    // Taken before update(), because the current page changes from frame to frame and the contacts
    // belong to the page the nodes were entered on.
    const uint32_t page = world.collider().mPage;
    world.system->update();
    ASSERT_EQ(geometryColliderHits(a, page), 1u);
    // The record sits in the list of the slot the test ran on.
    JxArray* list = a.getHitList(page, uint32_t(getCollisionThreadSlot()));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getLength(), 1u);
    const auto* info = static_cast<uGeometry2Collider::cContactInfo*>(list->getAt(0));
    EXPECT_EQ(info->mpHitActiveNode, &a.mColliderNode);
    EXPECT_EQ(info->mpHitPassiveNode, &b.mColliderNode);
    EXPECT_EQ(info->mHitActiveNodeGeometryIndex, 0u);
    EXPECT_EQ(info->mHitPassiveNodeGeometryIndex, 0u);
    // The distance is the overlap depth, positive when the shapes intersect: 1 + 1 - 1.5 = 0.5.
    EXPECT_NEAR(info->distance, 0.5f, 1e-5f);
    EXPECT_EQ(info->bFind, 1);
    // B entered as passive only, and the contact is recorded on the active unit alone.
    EXPECT_EQ(geometryColliderHits(b, page), 0u);
    // An inactive geometry unit is skipped and keeps its contacts... unless it registers as
    // active, which clears them first.
    unitA.setActive(false);
    // With active use off as well, this move() has no reason to clear, so the earlier contact
    // stays. Turning it on again clears the list although the inactive unit still enters no node.
    activeParam.mFlgUseActive = 0;
    a.move();
    EXPECT_EQ(geometryColliderHits(a, page), 1u);
    activeParam.mFlgUseActive = 1;
    a.move();
    EXPECT_EQ(geometryColliderHits(a, page), 0u);
    EXPECT_EQ(world.active(), 0u);
    // Pages come round: the tables follow the collider's page count.
    unitA.setActive(true);
    // Each frame must show exactly one contact. If move() did not clear the table it is about to
    // use, a page that comes round again would show two.
    for (int frame = 0; frame < 4; ++frame) {
        a.move();
        b.move();
        const uint32_t p = world.collider().mPage;
        world.system->update();
        EXPECT_EQ(geometryColliderHits(a, p), 1u) << frame;
    }
    EXPECT_EQ(a.getHitTableCount(), world.collider().mPageNum);
}

TEST(GeometryCollider, AColliderWhoseOwnerEndedEndsItself) {
    GeometryColliderWorld world;
    NodeTestGeometryUnit unit, owner;
    unit.addSphere(0, 1, nullptr);
    uGeometry2Collider c;
    // Registration is forced so that the final count of 0 can only come from the ended owner.
    c.mFlgForceRegistPassive = 1;
    c.setAttachGeometry(&unit);
    c.mpOwner = &owner;
    c.setMoveLine(3);
    owner.setState(cUnit::kStateDying);
    c.move();
    EXPECT_EQ(c.getState(), uint32_t(cUnit::kStateDying));
    // The pointer to the ended owner is dropped in the same move(), so it is not kept beyond the
    // owner's end.
    EXPECT_EQ(c.mpOwner, nullptr);
    EXPECT_EQ(world.passive(), 0u);
}

TEST(GeometryCollider, TheGroupColliderKeepsOneColliderPerGeometryUnit) {
    GeometryColliderWorld world;
    uGeometry2Group group;
    ASSERT_TRUE(group.mGeometryGroupArray.setLength(3));
    nodeTestFillGroup(group);
    uGeometry2GroupCollider gc;
    gc.setGeometryGroupUnit(&group);
    ASSERT_EQ(gc.getColliderNum(), 3u);
    EXPECT_EQ(gc.getCollider(2)->mpAttachGeometry, group.getGeometryUnit(2));
    EXPECT_STREQ(gc.getTypeName(), "uGeometry2GroupCollider");
    // The group's units carry no node parameter, so without this flag none of the three colliders
    // would be entered.
    for (uint32_t i = 0; i < 3; ++i) gc.getCollider(i)->mFlgForceRegistPassive = 1;
    gc.move();
    EXPECT_EQ(world.passive(), 3u);
    gc.mFlgRegistCollider = 0;
    // The page just filled still holds the three nodes. update() moves on to another, so the next
    // count reflects only the move() made with registration switched off.
    world.system->update();
    gc.move();
    EXPECT_EQ(world.passive(), 0u);
    // Fewer units drop colliders from the end.
    uGeometry2Collider* first = gc.getCollider(0);
    // Going from 3 units to 2 removes only the last collider. The first keeps its address, so
    // settings made on it survive a rebuild.
    ASSERT_TRUE(group.mGeometryGroupArray.setLength(2));
    gc.rebuild();
    EXPECT_EQ(gc.getColliderNum(), 2u);
    EXPECT_EQ(gc.getCollider(0), first);
    gc.setGeometryGroupUnit(nullptr);
    EXPECT_EQ(gc.getColliderNum(), 0u);
}
