// Geometry units: the working copy of a resource's node attached to an owner model, the world
// shapes following it, the ends with the owner, the origin shifts; the group unit's units per
// geometry resource, moved on the calling thread or as background jobs; the joint-group unit's
// group selection, restore and mirrored collider node.
#include "engine/collision/node/geometry_units.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/framework/resource_system.h"

namespace {

// A model: a unit whose world matrix (and every joint's) is a translation the test sets.
class GuModel : public cUnit {
    JX_DECLARE_CLASS(GuModel)
public:
    JxMatrix44 world = JxMatrix44::identity();
};

class GuView : public nCollision::cAttachModel {
public:
    explicit GuView(GuModel* m) : mModel(m) {}
    JxVector4 getQuat() const override { return JxVector4{0, 0, 0, 1}; }
    JxMatrix44 getWorldMatrix() const override { return mModel->world; }
    JxVector3 getScale() const override { return JxVector3{1, 1, 1, 0}; }
    bool findJointMatrix(uint32_t, JxMatrix44* out) const override {
        *out = mModel->world;
        return true;
    }
    bool hasMotionList(uint32_t) const override { return false; }
    uint32_t getMotionNo(uint32_t) const override { return 0xFFFF; }
    float getMotionFrame(uint32_t) const override { return 0; }
    uint32_t getSequenceBits(uint32_t, uint32_t) const override { return 0; }
    uint32_t getSequenceBitsBetween(uint32_t, uint32_t, int32_t, int32_t) const override { return 0; }

private:
    GuModel* mModel;
};

nCollision::cAttachModel* guMakeView(JxObject* owner) {
    return owner->getDTI()->isKindOf(&GuModel::DTI) ? new GuView(static_cast<GuModel*>(owner)) : nullptr;
}

void guPlace(GuModel& m, float x) {
    m.world = JxMatrix44::identity();
    m.world.m[3][0] = x;
}

// The x of the centre of a shape's box.
float guCentreX(const JxGeometry* g) {
    JxAABB b;
    g->getAABB(&b);
    return (b.min.x + b.max.x) * 0.5f;
}

// The bounding-sphere radius of a shape (the groups' sizes differ).
float guRadius(const JxGeometry* g) {
    JxSphere s{0, 0, 0, -1};
    if (g) g->getBoundingSphere(&s);
    return s.r;
}

rGeometry2Group* guGroupOf(uint32_t n) {
    auto* g = new rGeometry2Group();
    for (uint32_t i = 0; i < n; ++i) g->addGeometryResource(nCollision::buildSampleGeometry2(i % 3));
    return g;
}

class GeometryUnits : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        nCollision::setAttachModelFactory(&guMakeView);
    }
    void TearDown() override {
        nCollision::setAttachModelFactory(nullptr);
        MainSystemTest::TearDown();
    }
};

}  // namespace

JX_DEFINE_CLASS(GuModel, cUnit, 0);

TEST_F(GeometryUnits, AGeometryUnitCopiesItsResourceAndFollowsItsOwner) {
    std::unique_ptr<rGeometry2Group> group(guGroupOf(1));
    rGeometry2* res = group->getGeometryResource(0);  // held by the group: never released here
    ASSERT_TRUE(res->hasParent());
    const int32_t refs = res->getRefCount();
    GuModel model;
    {
        uGeometry2 unit;
        EXPECT_STREQ(unit.getTypeName(), "uGeometry2");
        unit.setOwnerModel(&model);
        EXPECT_TRUE(unit.setResource(res));
        const uint32_t n = res->getGeometryNum();
        ASSERT_GT(n, 1u);
        ASSERT_EQ(unit.getGeometryNum(), n);
        EXPECT_NE(unit.mGeometryArray.getGeometry(0), res->getGeometry()->getGeometry(0));  // a copy
        EXPECT_EQ(unit.getGeometry(n), nullptr);
        EXPECT_EQ(unit.getGeometryParam(n), nullptr);
        EXPECT_EQ(unit.getNodeParam(), unit.mGeometryArray.getAddonObject());
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(unit.getGeometryParam(i), unit.mGeometryArray.getGeometryAddon(i));
        // The world shapes follow the owner's moves.
        const JxGeometry* w = unit.getGeometry(0);
        ASSERT_NE(w, nullptr);
        const float before = guCentreX(w);
        guPlace(model, 50);
        unit.move();
        EXPECT_NEAR(guCentreX(unit.getGeometry(0)), before + 50, 1e-3f);
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateBorn));
        // "Disp" reads false whatever is written.
        unit.setDisp(true);
        EXPECT_FALSE(unit.getDisp());
        // Owner-bound: no origin shift.
        const float x = guCentreX(unit.mGeometryArray.getGeometry(0));
        unit.shiftOrigin(JxVector3{5, 0, 0, 0}, 0);
        EXPECT_EQ(guCentreX(unit.mGeometryArray.getGeometry(0)), x);
        // The owner's end ends the unit.
        model.setMoveLine(2);
        model.setState(cUnit::kStateDying);
        unit.move();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
    }
    EXPECT_EQ(res->getRefCount(), refs);
    EXPECT_EQ(res->getGeometryNum(), group->getGeometryResource(0)->getGeometryNum());
}

TEST_F(GeometryUnits, WithoutAnOwnerTheOriginShiftMovesOrRestoresTheShapes) {
    std::unique_ptr<rGeometry2Group> group(guGroupOf(1));
    rGeometry2* res = group->getGeometryResource(0);
    uGeometry2 unit;
    unit.setResource(res);
    JxGeometry* local = unit.mGeometryArray.getGeometry(0);
    const float x0 = guCentreX(local);
    unit.shiftOrigin(JxVector3{7, 0, 0, 0}, 0);
    EXPECT_NEAR(guCentreX(unit.mGeometryArray.getGeometry(0)), x0 + 7, 1e-4f);
    unit.shiftOriginFrom(JxVector3{7, 0, 0, 0}, JxVector3{0, 0, 0, 0});  // back from the resource
    EXPECT_NEAR(guCentreX(unit.mGeometryArray.getGeometry(0)), x0, 1e-4f);
    // A unit without a resource: nothing to reload, the reset path moves by the offset.
    uGeometry2 empty;
    empty.reload();
    EXPECT_EQ(empty.getGeometryNum(), 0u);
    EXPECT_FALSE(empty.getGeometry(0));
}

TEST_F(GeometryUnits, TheGroupUnitKeepsOneUnitPerResourceAndTrimsFromTheEnd) {
    std::unique_ptr<rGeometry2Group> five(guGroupOf(5));
    std::unique_ptr<rGeometry2Group> two(guGroupOf(2));
    GuModel model;
    uGeometry2Group group;
    EXPECT_STREQ(group.getTypeName(), "uGeometry2Group");
    group.setOwnerModel(&model);
    ASSERT_TRUE(group.setResource(five.get()));
    ASSERT_EQ(group.getGeometryUnitNum(), 5u);
    EXPECT_EQ(group.mJobTicketCount, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        uGeometry2* u = group.getGeometryUnit(i);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->mpGeometryGroupUnit, &group);
        EXPECT_EQ(u->getResource(), five->getGeometryResource(i));
        EXPECT_EQ(u->mOwnerSystem.mpOwner, &model);
    }
    EXPECT_EQ(group.getGeometryUnit(5), nullptr);
    uGeometry2* first = group.getGeometryUnit(0);
    uGeometry2* second = group.getGeometryUnit(1);
    first->setActive(false);  // state the unit keeps
    group.setResource(two.get());
    ASSERT_EQ(group.getGeometryUnitNum(), 2u);
    EXPECT_EQ(group.getGeometryUnit(0), first);
    EXPECT_EQ(group.getGeometryUnit(1), second);
    EXPECT_EQ(first->getResource(), two->getGeometryResource(0));
    EXPECT_EQ(second->getResource(), two->getGeometryResource(1));
    // No resource: no units.
    group.setResource(nullptr);
    EXPECT_EQ(group.getGeometryUnitNum(), 0u);
}

TEST_F(GeometryUnits, MoreUnitsThanTheMinimumGroupCountMoveAsBackgroundJobs) {
    sMain& main = makeMain();
    (void)main;
    struct Row {
        uint32_t units;
        uint8_t multithread;
        uint32_t jobs;
    } rows[] = {{10, 1, 0}, {11, 1, 11}, {11, 0, 0}, {3, 1, 0}};
    for (const Row& row : rows) {
        std::unique_ptr<rGeometry2Group> res(guGroupOf(row.units));
        GuModel model;
        uGeometry2Group group;
        group.mFlgMultiThread = row.multithread;
        group.setOwnerModel(&model);
        group.setResource(res.get());
        guPlace(model, 30);
        group.move();
        EXPECT_EQ(group.mLastJobCount, row.jobs) << row.units;
        // Every unit moved, on whichever thread: the world shapes followed the owner.
        for (uint32_t i = 0; i < row.units; ++i) {
            const uGeometry2* u = group.getGeometryUnit(i);
            const float local = guCentreX(u->mGeometryArray.getGeometry(0));
            EXPECT_NEAR(guCentreX(u->getGeometry(0)), local + 30, 1e-3f) << row.units << " " << i;
        }
    }
}

// Without a resource manager no reference can be taken, so the units drop none: a standalone
// geo2 resource and geog groups outlive the units given them, through a change of resource and
// the units' end, and their owner's release is the last.
TEST_F(GeometryUnits, WithoutAResourceManagerTheUnitsDropNoReferenceTheyCouldNotTake) {
    ASSERT_EQ(sResource::getInstance(), nullptr);
    rGeometry2* single = nCollision::buildSampleGeometry2(0);
    rGeometry2* other = nCollision::buildSampleGeometry2(1);
    rGeometry2Group* five = guGroupOf(5);
    rGeometry2Group* two = guGroupOf(2);
    cResource* const all[] = {single, other, five, two};
    for (cResource* r : all) ASSERT_EQ(r->getRefCount(), 1);
    GuModel model;
    {
        uGeometry2 unit;
        unit.setResource(single);
        unit.setResource(other);
        EXPECT_EQ(single->getRefCount(), 1);
        EXPECT_EQ(unit.getGeometryNum(), other->getGeometryNum());
        uGeometry2Group group;
        group.setOwnerModel(&model);
        group.setResource(five);
        group.setResource(two);
        EXPECT_EQ(five->getRefCount(), 1);
        ASSERT_EQ(group.getGeometryUnitNum(), 2u);
        EXPECT_EQ(group.getGeometryUnit(1)->getResource(), two->getGeometryResource(1));
        group.setResource(nullptr);
        EXPECT_EQ(two->getRefCount(), 1);
        group.setResource(five);
        EXPECT_EQ(group.getGeometryUnitNum(), 5u);
    }
    for (cResource* r : all) {
        EXPECT_EQ(r->getRefCount(), 1);
        EXPECT_TRUE(r->isAlive());
    }
    for (cResource* r : all) r->release();
}

TEST_F(GeometryUnits, TheGroupUnitEndsWithItsOwner) {
    std::unique_ptr<rGeometry2Group> res(guGroupOf(2));
    GuModel model;
    uGeometry2Group group;
    group.setOwnerModel(&model);
    group.setResource(res.get());
    group.move();
    EXPECT_EQ(group.getState(), uint32_t(cUnit::kStateBorn));
    model.setMoveLine(1);
    model.setState(cUnit::kStateDead);
    group.move();
    EXPECT_EQ(group.getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(GeometryUnits, TheJointGroupUnitSelectsRestoresAndMirrors) {
    rGeometry3* res = nCollision::buildSampleGeometry3();
    ASSERT_NE(res, nullptr);
    uGeometry3 unit;
    EXPECT_STREQ(unit.getTypeName(), "uGeometry3");
    EXPECT_EQ(unit.getSelectedGroup(), nullptr);
    unit.setUseGroupID(1);  // no resource: refused
    EXPECT_EQ(unit.mUseGroupID, 0xFFFFFFFFu);
    unit.setResource(res);
    // Unique id 1 names group 2; ids 0, 2 and 4 name no group and are refused.
    unit.setUseGroupID(1);
    EXPECT_EQ(unit.mUseGroupID, 1u);
    EXPECT_EQ(unit.getSelectedGroup(), res->getGroup(2));
    ASSERT_EQ(unit.mGeometryGroup.getGeometryNum(), res->getGroup(2)->getGeometryNum());
    EXPECT_EQ(guRadius(unit.mGeometryGroup.getGeometry(0)), guRadius(res->getGroup(2)->getGeometry(0)));
    for (uint32_t bad : {0u, 2u, 4u, 77u}) {
        unit.setUseGroupID(bad);
        EXPECT_EQ(unit.mUseGroupID, 1u) << bad;
    }
    // By index once the flag is off.
    unit.mFlgUseGroupID = 0;
    unit.setUseGroupIndex(9);
    EXPECT_EQ(unit.mUseGroupIndex, 0xFFFFFFFFu);
    unit.setUseGroupIndex(1);
    EXPECT_EQ(unit.getSelectedGroup(), res->getGroup(1));
    EXPECT_EQ(guRadius(unit.mGeometryGroup.getGeometry(0)), guRadius(res->getGroup(1)->getGeometry(0)));
    EXPECT_NE(guRadius(res->getGroup(1)->getGeometry(0)), guRadius(res->getGroup(2)->getGeometry(0)));
    // The model stays attached over a restore.
    GuModel model;
    unit.setAttachModel(&model);
    EXPECT_EQ(unit.getAttachModel(), &model);
    const nCollision::cAttachModel* view = unit.mGeometryGroup.getModel();
    ASSERT_NE(view, nullptr);
    unit.restoreGeometry();
    EXPECT_EQ(unit.mGeometryGroup.getModel(), view);
}

TEST_F(GeometryUnits, TheColliderNodeMirrorsTheGroupWithoutOwningItsPointers) {
    rGeometry3* res = nCollision::buildSampleGeometry3();
    uGeometry3 unit;
    unit.setResource(res);
    unit.mFlgUseGroupID = 0;
    unit.setUseGroupIndex(2);
    const uint32_t n = unit.mGeometryGroup.getGeometryNum();
    ASSERT_GT(n, 1u);
    auto* node = new nCollision::cCollisionNodeObject();
    // More holders than the group has: the surplus goes. A node that claims its user objects.
    for (uint32_t i = 0; i < n + 2; ++i) {
        JxGeomSphere s;
        node->addGeometry(&s, true);
    }
    node->AutoDelete = 1;
    unit.setColliderNode(node);
    GuModel model;
    unit.setAttachModel(&model);
    guPlace(model, 4);
    unit.move();
    ASSERT_EQ(node->getGeometryNum(), n);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(node->getGeometry(i), unit.mGeometryGroup.getWorldGeometry(i)) << i;
        EXPECT_EQ(node->getGeometryHolder(i)->LocalAllocate, 0) << i;  // borrowed
        auto* h = static_cast<nCollision::cGeometryExpansion*>(node->getGeometryHolder(i));
        EXPECT_EQ(h->mpUserPtr, unit.mGeometryGroup.getJointHolder(i)) << i;
        EXPECT_EQ(h->AutoDelete, 0) << i;
    }
    EXPECT_EQ(node->mpUserDataPtr, &unit.mGeometryGroup);
    EXPECT_EQ(node->AutoDelete, 0);
    // Mode 2: the free objects; other modes leave the pointers.
    unit.mUserPtrUseMode = 2;
    unit.move();
    EXPECT_EQ(node->mpUserDataPtr, unit.mGeometryGroup.getFreeObject());
    unit.mUserPtrUseMode = 1;
    JxObject marker;
    node->mpUserDataPtr = &marker;
    unit.move();
    EXPECT_EQ(node->mpUserDataPtr, &marker);
    node->mpUserDataPtr = nullptr;
    // The unit deletes its node (and the resource's last reference) when it goes.
}

TEST_F(GeometryUnits, TheCopiedNodeKeepsTheScrollGroupOfItsParameter) {
    std::unique_ptr<rGeometry2Group> group(guGroupOf(1));
    rGeometry2* res = group->getGeometryResource(0);
    auto* param = new nCollision::cScrGeometryGroupParam();
    param->mFilter.mScrType = 0x12;
    param->mFilter.setGroupIndex(6);
    res->getGeometry()->setAddonObject(param);
    // A fresh unit clones the add-on; a unit that has one of the class copies into it.
    for (int pass = 0; pass < 2; ++pass) {
        uGeometry2 unit;
        if (pass == 1) unit.mGeometryArray.setAddonObject(new nCollision::cScrGeometryGroupParam());
        unit.setResource(res);
        JxObject* copy = unit.getNodeParam();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, param);
        ASSERT_EQ(copy->getDTI(), &nCollision::cScrGeometryGroupParam::DTI);
        const nCollision::cScrCommonFilter& f = static_cast<nCollision::cScrGeometryGroupParam*>(copy)->mFilter;
        EXPECT_EQ(f.mScrType, 0x12u) << pass;
        EXPECT_EQ(f.mScrGroup, 1u << 6) << pass;
        EXPECT_EQ(f.mScrGroupIndex, 6u) << pass;
    }
}

TEST_F(GeometryUnits, AStandaloneResourceIsReferencedOnceAndReleasedWithTheUnit) {
    sResource::Setup setup;
    setup.processorCount = 1;
    setup.setEngineDirectory = false;
    sResource manager(sResource::kMinRingSize, setup);
    rGeometry2* res = nCollision::buildSampleGeometry2(0);
    ASSERT_FALSE(res->hasParent());
    ASSERT_EQ(res->getRefCount(), 1);
    {
        uGeometry2 unit;
        unit.setResource(res);
        EXPECT_EQ(res->getRefCount(), 2);
        unit.setResource(res);  // the same one again: still one reference of the unit's
        EXPECT_EQ(res->getRefCount(), 2);
        unit.reload();
        EXPECT_EQ(res->getRefCount(), 2);
    }
    EXPECT_EQ(res->getRefCount(), 1);
    // Handed over to another, then replaced: the first reference goes.
    {
        std::unique_ptr<rGeometry2Group> group(guGroupOf(1));  // outlives the unit
        uGeometry2 unit;
        unit.setResource(res);
        unit.setResource(group->getGeometryResource(0));
        EXPECT_EQ(res->getRefCount(), 1);
    }
    res->release();
}
