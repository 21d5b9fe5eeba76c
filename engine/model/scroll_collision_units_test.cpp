// Scroll-collision units that move static collision with an owner: the static-object unit's
// owner rule, joint connection, target matrix and position, and which move or move reset it
// reserves; the geometry models' scroll units built from geometry resources and their shapes
// copied every frame, and the group model's one model per geometry resource.
#include <gtest/gtest.h>

#include <memory>

#include "engine/collision/node/geometry_samples.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/collision/scroll/scroll_geometry_models.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/model_test_support.h"
#include "engine/model/scroll_collision_sbc.h"

namespace {

// The collision system's request queues (getPendingCount).
enum : uint32_t { kQueuePartMove = 0, kQueuePartReset = 1, kQueueRelease = 3, kQueueWholeMove = 4, kQueueWholeReset = 5 };

class ScrollCollisionUnits : public ::testing::Test {
protected:
    void SetUp() override {
        mModel = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2}));
        mOwner.setModelResource(mModel.get());
        mOwner.setState(cUnit::kStateActive);
        mOwner.setMoveFlag(true);
        mOwner.setMoveLine(2);
        ASSERT_EQ(mOwner.getJointNum(), 4u);
    }
    int32_t pending(uint32_t queue) { return mWorld.system().getPendingCount(queue); }
    // A unit on line 5 following mOwner, with a registered room.
    std::unique_ptr<uScrollCollisionSbc> makeUnit() {
        auto u = std::make_unique<uScrollCollisionSbc>();
        u->setMoveLine(5);
        rCollision* room = colTestLoadMesh(colTestRoom());
        u->setResource(room);
        room->release();  // the unit's reference keeps it
        u->setOwner(&mOwner);
        return u;
    }
    void clearQueues() { mWorld.system().update(); }

    base_model_test::ResourceScope mResources;
    ColTestWorld mWorld;
    base_model_test::ModelRef mModel;
    uModel mOwner;
};

}  // namespace

TEST_F(ScrollCollisionUnits, AnOwnerMustMoveOnAnEarlierLineAndItsEndEndsTheUnit) {
    uScrollCollisionSbc unit;
    unit.setMoveLine(2);
    unit.setOwner(&mOwner);  // the same line: refused
    EXPECT_EQ(unit.getOwner(), nullptr);
    EXPECT_EQ(unit.mFlgOwnerRegist, 0u);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateBorn));
    unit.setMoveLine(3);
    unit.setOwner(&mOwner);
    EXPECT_EQ(unit.getOwner(), &mOwner);
    EXPECT_EQ(unit.mFlgOwnerRegist, 1u);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateBorn));
    mOwner.setState(cUnit::kStateDying);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(ScrollCollisionUnits, TheResourceIsRegisteredOnceAndReleasedOnTheWayOut) {
    std::unique_ptr<uScrollCollisionSbc> u = makeUnit();
    ASSERT_NE(u->SbcHandle, 0xFFFFFFFFu);
    const uint32_t handle = u->SbcHandle;
    EXPECT_EQ(mWorld.system().getSbcObject(int32_t(handle)), u->getResource());
    u->setResource(u->getResource());  // the same data: the handle stays
    EXPECT_EQ(u->SbcHandle, handle);
    mWorld.system().setSbcScrType(int32_t(handle), 0x40);
    rCollision* other = colTestLoadMesh(colTestRoom());
    u->setResource(other);
    other->release();
    EXPECT_NE(u->SbcHandle, 0xFFFFFFFFu);
    EXPECT_EQ(mWorld.system().getSbcScrType(int32_t(u->SbcHandle)), 0x40u);  // the type carried over
    EXPECT_EQ(pending(kQueueRelease), 1);
    u.reset();
    EXPECT_EQ(pending(kQueueRelease), 2);
}

TEST_F(ScrollCollisionUnits, JointSwitchesFollowTheirTable) {
    uScrollCollisionSbc u;
    struct Row {
        void (*act)(uScrollCollisionSbc&);
        uint8_t connect, useIndex, useNo;
        uint32_t index, no;
    } rows[] = {
        {[](uScrollCollisionSbc& s) { s.connectOn(); }, 1, 0, 1, 0, 0},
        {[](uScrollCollisionSbc& s) { s.connectOff(); }, 0, 0, 0, 0, 0},
        {[](uScrollCollisionSbc& s) { s.setUseJointIndexFlag(true); }, 1, 1, 0, 7, 0},
        {[](uScrollCollisionSbc& s) { s.setUseJointIndexFlag(false); }, 0, 0, 0, 0, 0},
        {[](uScrollCollisionSbc& s) { s.setUseJointNoFlag(true); }, 1, 0, 1, 0, 9},
        {[](uScrollCollisionSbc& s) { s.setUseJointNoFlag(false); }, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        u.JointIndex = 7;
        u.UseJointNo = 9;
        r.act(u);
        EXPECT_EQ(u.mFlgConnect, r.connect);
        EXPECT_EQ(u.mFlgUseJointIndex, r.useIndex);
        EXPECT_EQ(u.mFlgUseJointNo, r.useNo);
        EXPECT_EQ(u.JointIndex, r.index);
        EXPECT_EQ(u.UseJointNo, r.no);
    }
}

TEST_F(ScrollCollisionUnits, TargetsComeFromTheJointOrTheOwnerWithTheOffset) {
    std::unique_ptr<uScrollCollisionSbc> u = makeUnit();
    mOwner.mPos = JxVector3{1, 2, 3, 0};
    mOwner.mWorldMatrix = JxMatrix44::identity();
    mOwner.mWorldMatrix.m[0][0] = 2;  // a scaled first row
    mOwner.mWorldMatrix.m[3][0] = 1;
    mOwner.getJoint(2).mWorldMat = JxMatrix44::identity();
    mOwner.getJoint(2).mWorldMat.m[3][1] = 40;
    // Not connected: the owner.
    EXPECT_EQ(u->calcTargetPosition().y, 2.0f);
    EXPECT_EQ(u->calcTargetMatrix().m[0][0], 2.0f);
    // By index; 255 and indices past the joints mean the owner itself.
    u->setUseJointIndexFlag(true);
    u->JointIndex = 2;
    EXPECT_EQ(u->getConnectJoint(), &mOwner.getJoint(2));
    EXPECT_EQ(u->calcTargetPosition().y, 40.0f);
    for (uint32_t none : {255u, 4u}) {
        u->JointIndex = none;
        EXPECT_EQ(u->getConnectJoint(), nullptr);
        EXPECT_EQ(u->calcTargetPosition().y, 2.0f) << none;
    }
    // By number.
    u->setUseJointNoFlag(true);
    u->UseJointNo = 2;
    EXPECT_EQ(u->getConnectJoint(), mOwner.findJoint(2));
    // Scale erased, then the offset along the rows.
    u->connectOff();
    u->EraseWorldMatrixScale = 1;
    u->OffsetMode = 2;
    u->Offset = JxVector3{3, 0, 0, 0};
    const JxMatrix44 m = u->calcTargetMatrix();
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][0], 4.0f);
    u->OffsetMode = 1;
    EXPECT_EQ(u->calcTargetMatrix().m[3][0], 4.0f);
    EXPECT_EQ(u->calcTargetPosition().x, 4.0f);
    u->OffsetMode = 7;  // other modes add nothing
    EXPECT_EQ(u->calcTargetPosition().x, 1.0f);
}

TEST_F(ScrollCollisionUnits, AtTheExactOriginAMoveResetIsReservedInsteadOfAMove) {
    std::unique_ptr<uScrollCollisionSbc> u = makeUnit();
    clearQueues();
    mOwner.mPos = JxVector3{0, 0, 0, 0};
    mOwner.mQuat = JxVector4{0, 0, 0, 1};
    u->move();
    EXPECT_EQ(pending(kQueueWholeReset), 1);
    EXPECT_EQ(pending(kQueueWholeMove), 0);
    clearQueues();
    // Away from the origin: a move; then, still moving, a move back to the origin is
    // continued motion (a move without reset), not a reset.
    mOwner.mPos = JxVector3{5, 0, 0, 0};
    u->move();
    EXPECT_EQ(pending(kQueueWholeMove), 1);
    clearQueues();
    mOwner.mPos = JxVector3{0, 0, 0, 0};
    u->move();
    EXPECT_EQ(pending(kQueueWholeMove), 1);
    EXPECT_EQ(pending(kQueueWholeReset), 0);
    EXPECT_EQ(u->mFlgLastReset, 0u);
    clearQueues();
    // Nothing changed, nothing forced: nothing; forced: a move with the forced reset flag.
    // Still moving at the origin without a change: a reset every frame.
    u->move();
    u->move();
    EXPECT_EQ(pending(kQueueWholeMove), 0);
    EXPECT_EQ(pending(kQueueWholeReset), 2);
    clearQueues();
    mOwner.mPos = JxVector3{8, 0, 0, 0};
    u->move();  // continued motion
    clearQueues();
    u->move();  // at rest: one move with the reset flag set again
    EXPECT_EQ(pending(kQueueWholeMove), 1);
    EXPECT_EQ(u->mFlgLastReset, 1u);
    clearQueues();
    u->move();  // nothing changed, nothing forced: nothing
    EXPECT_EQ(pending(kQueueWholeMove), 0);
    u->mFlgNextForceUpdate = 1;
    u->mFlgNextForceResetset = 0;
    u->move();
    EXPECT_EQ(pending(kQueueWholeMove), 1);
    EXPECT_EQ(u->mFlgNextForceUpdate, 0u);
    EXPECT_EQ(u->mFlgLastReset, 0u);
}

TEST_F(ScrollCollisionUnits, TheMatrixPathAndPartLimitsPickTheirQueues) {
    std::unique_ptr<uScrollCollisionSbc> u = makeUnit();
    u->UseJointWorldMatrix = 1;
    u->LimitMode = 1;
    u->TargetPartsIndex = 1;
    clearQueues();
    mOwner.mWorldMatrix = JxMatrix44::identity();
    mOwner.mWorldMatrix.m[3][2] = 6;
    u->move();
    EXPECT_EQ(pending(kQueuePartMove), 1);
    EXPECT_EQ(pending(kQueueWholeMove), 0);
    clearQueues();
    mOwner.mWorldMatrix = JxMatrix44::identity();  // moving, but from a change: a move
    u->move();
    EXPECT_EQ(pending(kQueuePartMove), 1);
    clearQueues();
    u->move();  // identity again while moving, unchanged: a part reset
    EXPECT_EQ(pending(kQueuePartReset), 1);
    // A stopped owner switches the part off and reserves nothing.
    clearQueues();
    mOwner.setMoveFlag(false);
    u->move();
    EXPECT_EQ(pending(kQueuePartMove) + pending(kQueuePartReset), 0);
    EXPECT_EQ(u->Move, 0u);
}

TEST_F(ScrollCollisionUnits, SbcActiveIsRefusedWhileItFollowsTheOwner) {
    std::unique_ptr<uScrollCollisionSbc> u = makeUnit();
    EXPECT_FALSE(u->setSbcActive(false));
    u->OwnerMoveSyncEnable = 0;
    EXPECT_TRUE(u->setSbcActive(false));
    EXPECT_EQ(mWorld.system().isSbcActive(int32_t(u->SbcHandle)), 0u);
    EXPECT_TRUE(u->setSbcActive(true));
    EXPECT_EQ(u->mFlgNextForceUpdate, 1u);
    EXPECT_EQ(u->mFlgNextForceResetset, 1u);
    uScrollCollisionSbc none;
    none.OwnerMoveSyncEnable = 0;
    EXPECT_FALSE(none.setSbcActive(true));  // no handle
}

TEST_F(ScrollCollisionUnits, TheGeometryModelBuildsItsScrollUnitFromTheResource) {
    rGeometry2* res = nCollision::buildSampleGeometry2(1);
    const uint32_t n = res->getGeometryNum();
    ASSERT_GT(n, 0u);
    // The group parameter and one shape parameter of the scroll-collision classes.
    auto* groupParam = new nCollision::cScrGeometryGroupParam();
    groupParam->mFilter.mScrType = 0x30;
    groupParam->mFilter.setGroupIndex(4);
    res->getGeometry()->setAddonObject(groupParam);
    auto* shapeParam = new nCollision::cScrGeometryParam();
    shapeParam->mAttribute = 0x21;
    shapeParam->mUserAttribute[3] = 5;
    res->getGeometry()->getHolder(0)->setAddonObject(shapeParam);
    uScrollCollisionGeometryModel model;
    model.setMoveLine(4);
    model.setResource(res);
    res->release();
    EXPECT_EQ(model.getScrollUnit(), nullptr);  // nothing without an owner
    model.setOwnerModel(&mOwner);
    ASSERT_NE(model.getGeometryUnit(), nullptr);
    uScrollCollisionGeometry* scroll = model.getScrollUnit();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getElementCount(), n);
    EXPECT_EQ(scroll->getScrollTypeBits(), 0x30u);
    EXPECT_EQ(scroll->ScrollCollisionFilter.mScrGroup, 1u << 4);
    EXPECT_EQ(scroll->getElementAttributes(0)->Attribute, 0x21u);
    EXPECT_EQ(scroll->getElementAttributes(0)->UserAttr3, 5u);
    EXPECT_EQ(scroll->mpOwner, &model);
    EXPECT_EQ(scroll->mFlgReserveMatrixSet, 1u);
    EXPECT_EQ(scroll->mFlgStopSetControl, 0u);
    // Each frame the moved shapes are copied into the elements.
    mOwner.mWorldMatrix = JxMatrix44::identity();
    model.move();
    EXPECT_TRUE(scroll->getMoveFlag());
    for (uint32_t i = 0; i < n; ++i) {
        const JxGeometry* world = model.getGeometryUnit()->getGeometry(i);
        const JxGeometry* mine = scroll->getElementGeometry(i);
        if (!world || !mine) continue;
        JxAABB a, b;
        world->getAABB(&a);
        mine->getAABB(&b);
        EXPECT_NEAR(a.min.x, b.min.x, 1e-5f) << i;
        EXPECT_NEAR(a.max.y, b.max.y, 1e-5f) << i;
    }
    // Inactive geometry: the scroll unit stops moving.
    model.getGeometryUnit()->setActive(false);
    model.move();
    EXPECT_FALSE(scroll->getMoveFlag());
    // The owner's end ends the model.
    mOwner.setState(cUnit::kStateDead);
    model.move();
    EXPECT_EQ(model.getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(ScrollCollisionUnits, TheGroupModelKeepsOneModelPerGeometryResource) {
    rGeometry2Group* group = nCollision::buildSampleGeometryGroup();
    const uint32_t n = group->getGeometryResourceNum();
    ASSERT_EQ(n, 3u);
    uScrollCollisionGeometryGroupModel gm;
    gm.setMoveLine(6);
    gm.setOwnerModel(&mOwner);
    gm.setResource(group);
    group->release();
    ASSERT_EQ(gm.getModelNum(), n);
    ASSERT_NE(gm.getGroupUnit(), nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        uScrollCollisionGeometryModel* m = gm.getModel(i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mFlgGroupMode, 1u);
        EXPECT_EQ(m->mpParent, &gm);
        EXPECT_EQ(m->getGeometryUnit(), gm.getGroupUnit()->getGeometryUnit(i));
        EXPECT_NE(m->getScrollUnit(), nullptr);
    }
    gm.move();
    EXPECT_TRUE(gm.getModel(0)->getScrollUnit()->getMoveFlag());
    // A group of fewer resources: the last models go, the first stay.
    uScrollCollisionGeometryModel* first = gm.getModel(0);
    auto* smaller = new rGeometry2Group();
    smaller->addGeometryResource(nCollision::buildSampleGeometry2(0));
    gm.setResource(smaller);
    smaller->release();
    ASSERT_EQ(gm.getModelNum(), 1u);
    EXPECT_EQ(gm.getModel(0), first);
    // A model on a later line than the owner is refused.
    uScrollCollisionGeometryGroupModel early;
    early.setMoveLine(1);
    early.setOwnerModel(&mOwner);
    EXPECT_EQ(early.getOwnerModel(), nullptr);
}

// Without a resource manager no reference can be taken, so the models and their geometry units
// drop none: the resources outlive the models, through a change of resource and the models' end
// (the geometry unit goes before the model's resource), and their owner's release is the last.
TEST(ScrollCollisionModelsWithoutManager, TheModelsDropNoReferenceTheyCouldNotTake) {
    ASSERT_EQ(sResource::getInstance(), nullptr);
    uModel owner;
    owner.setMoveLine(1);
    owner.setState(cUnit::kStateActive);
    rGeometry2* first = nCollision::buildSampleGeometry2(0);
    rGeometry2* second = nCollision::buildSampleGeometry2(1);
    rGeometry2Group* group = nCollision::buildSampleGeometryGroup();
    cResource* const all[] = {first, second, group};
    for (cResource* r : all) ASSERT_EQ(r->getRefCount(), 1);
    {
        uScrollCollisionGeometryModel model;
        model.setMoveLine(4);
        model.setResource(first);
        model.setOwnerModel(&owner);
        ASSERT_NE(model.getGeometryUnit(), nullptr);
        ASSERT_NE(model.getScrollUnit(), nullptr);
        model.setResource(second);
        EXPECT_EQ(first->getRefCount(), 1);
        EXPECT_EQ(model.getGeometryUnit()->getResource(), second);
        EXPECT_EQ(model.getScrollUnit()->getElementCount(), second->getGeometryNum());
        model.move();
        uScrollCollisionGeometryGroupModel groupModel;
        groupModel.setMoveLine(6);
        groupModel.setOwnerModel(&owner);
        groupModel.setResource(group);
        ASSERT_EQ(groupModel.getModelNum(), group->getGeometryResourceNum());
        groupModel.move();
        EXPECT_EQ(group->getRefCount(), 1);
    }
    for (cResource* r : all) {
        EXPECT_EQ(r->getRefCount(), 1);
        EXPECT_TRUE(r->isAlive());
    }
    for (cResource* r : all) r->release();
}
