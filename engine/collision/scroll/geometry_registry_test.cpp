// The geometry-unit registry of the collision system: units queued for adding and removal,
// their leaves in the still and moving trees by group index, the refresh that follows a unit's
// matrix, origin shifts, purging, and the system's entries that reach it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/hit_record.h"

namespace {

using RegInfo = sCollision::SbcObject::cRegisterInfo;

// The least unit the registry needs: one element, a box of a given half size, a group index,
// and the unit's bounds update, matrix reservation and update. It keeps its info as a unit
// does.
class GrTestUnit : public uScrollCollisionGeometry {
public:
    explicit GrTestUnit(uint32_t group = 0, float half = 1.0f) {
        getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{-half, -half, -half, 0}, {half, half, half, 0}}));
        // A new matrix equal to the current one counts as a stop (and so does the first one).
        setStopSetControl(true);
        ScrollCollisionFilter.mScrGroupIndex = group;
        ScrollCollisionFilter.mScrGroup = 1u << group;
    }
    // Asks for its own adding and keeps the info.
    void join(sCollision& s) { mpRegisterInfo = s.mpSbcObject->add(this); }
    // Asks for its removal and forgets the info.
    void leave(sCollision& s) {
        s.reserveGeometryUnitRelease(mpRegisterInfo);
        mpRegisterInfo = nullptr;
    }
};

JxMatrix44 grTranslation(float x, float y, float z) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Which tree holds the unit's leaf, checked against the trees themselves: -1 none, 0 A, 1 B.
int32_t grTreeOf(const sCollision& s, const GrTestUnit& u) {
    const RegInfo* info = u.mpRegisterInfo;
    if (!info || !info->mpLeaf) return -1;
    EXPECT_EQ(info->mpLeaf->getObject(), &u);
    EXPECT_GE(s.mpSbcObject->getTree(info->mLeafState == 1, info->mGroupIndex).getLeafNum(), 1u);
    return info->mLeafState;
}

uint32_t grLeavesIn(const sCollision& s, bool moving) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 32; ++i) n += s.mpSbcObject->getTree(moving, i).getLeafNum();
    return n;
}

class GeometryRegistry : public ::testing::Test {
protected:
    void SetUp() override { mpSystem = sCollision::create(); }
    void TearDown() override { delete mpSystem; }
    sCollision& s() { return *mpSystem; }
    sCollision* mpSystem = nullptr;
};

TEST_F(GeometryRegistry, AddsWaitForTheStepAndStillUnitsGoToTreeA) {
    GrTestUnit a(3), b(7);
    a.join(s());
    b.join(s());
    ASSERT_NE(a.mpRegisterInfo, nullptr);
    EXPECT_EQ(a.mpRegisterInfo->mRegistered, 0u);
    EXPECT_EQ(s().mpSbcObject->getPendingAdds(), 2);
    EXPECT_EQ(grLeavesIn(s(), false), 0u);  // nothing before the step
    s().update();
    EXPECT_EQ(s().mpSbcObject->getPendingAdds(), 0);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 2u);
    EXPECT_EQ(a.mpRegisterInfo->mRegistered, 1u);
    EXPECT_EQ(grTreeOf(s(), a), 0);
    EXPECT_EQ(a.mpRegisterInfo->mGroupIndex, 3u);
    EXPECT_EQ(s().mpSbcObject->getTree(false, 3).getLeafNum(), 1u);
    EXPECT_EQ(s().mpSbcObject->getTree(false, 7).getLeafNum(), 1u);
    // The bounds update ran before the leaf was made: the entry's box without a matrix.
    EXPECT_EQ(a.mpRegisterInfo->mpLeaf->mAABB.min.x, -1.0f);
    EXPECT_EQ(a.mpRegisterInfo->mpLeaf->mAABB.max.y, 1.0f);
}

TEST_F(GeometryRegistry, AMatrixChangeBetweenStepsMovesTheUnitToTreeB) {
    GrTestUnit u(2);
    u.join(s());
    s().update();
    ASSERT_EQ(grTreeOf(s(), u), 0);
    // The first matrix counts as still: the unit stays in A, its box moved.
    u.reserveMatrix(grTranslation(10, 0, 0), false);
    s().update();
    EXPECT_EQ(u.mMoveMatrix.mHasMatrix, 1u);
    ASSERT_EQ(grTreeOf(s(), u), 0);
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.min.x, 9.0f);
    // A change between two steps: the next refresh finds it moving and the leaf goes to B.
    u.reserveMatrix(grTranslation(20, 0, 0), false);
    s().update();
    ASSERT_EQ(grTreeOf(s(), u), 1);
    EXPECT_EQ(s().mpSbcObject->getTree(false, 2).getLeafNum(), 0u);
    EXPECT_EQ(s().mpSbcObject->getTree(true, 2).getLeafNum(), 1u);
    // The box is the one of the current placement.
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.min.x, 19.0f);
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.max.x, 21.0f);
    // Moving again keeps it in B and the leaf's box follows.
    u.reserveMatrix(grTranslation(30, 0, 0), false);
    s().update();
    ASSERT_EQ(grTreeOf(s(), u), 1);
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.min.x, 29.0f);
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.max.x, 31.0f);
    // Coming to rest sends it back to A with the box of its one placement.
    u.reserveMatrix(grTranslation(30, 0, 0), true);
    s().update();
    ASSERT_EQ(grTreeOf(s(), u), 0);
    EXPECT_EQ(u.mpRegisterInfo->mpLeaf->mAABB.min.x, 29.0f);
    EXPECT_EQ(grLeavesIn(s(), true), 0u);
    EXPECT_EQ(grLeavesIn(s(), false), 1u);
}

TEST_F(GeometryRegistry, RemovalsWaitForTheStepAndARemoveBeforeTheAddIsIgnored) {
    GrTestUnit early(0), late(0);
    early.join(s());
    // Removed before its add was applied: ignored, the unit stays registered after the step.
    s().reserveGeometryUnitRelease(early.mpRegisterInfo);
    EXPECT_EQ(s().mpSbcObject->getPendingRemoves(), 0);
    late.join(s());
    s().update();
    EXPECT_EQ(early.mpRegisterInfo->mRegistered, 1u);
    EXPECT_EQ(grLeavesIn(s(), false), 2u);
    // A real removal: not registered at once, the leaf stays until the step.
    RegInfo* info = late.mpRegisterInfo;
    late.leave(s());
    EXPECT_EQ(info->mRegistered, 0u);
    EXPECT_EQ(s().mpSbcObject->getPendingRemoves(), 1);
    s().reserveGeometryUnitRelease(info);  // a second request for it is ignored
    EXPECT_EQ(s().mpSbcObject->getPendingRemoves(), 1);
    EXPECT_EQ(grLeavesIn(s(), false), 2u);
    s().update();
    EXPECT_EQ(grLeavesIn(s(), false), 1u);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 1u);
    EXPECT_EQ(s().mpSbcObject->getRegistered(0), early.mpRegisterInfo);
    // Null is ignored by both entries.
    s().reserveGeometryUnitRelease(nullptr);
    s().updateGeometryUnit(nullptr);
    EXPECT_EQ(s().mpSbcObject->getPendingRemoves(), 0);
}

TEST_F(GeometryRegistry, LeavesFollowAGroupChangeAndAreRemovedFromTheTreeThatHoldsThem) {
    GrTestUnit moved(4), dropped(6);
    moved.join(s());
    dropped.join(s());
    s().update();
    // The unit changes its group: its next update moves the leaf to the new index.
    moved.ScrollCollisionFilter.mScrGroupIndex = 9;
    s().updateGeometryUnit(moved.mpRegisterInfo);
    EXPECT_EQ(s().mpSbcObject->getTree(false, 4).getLeafNum(), 0u);
    EXPECT_EQ(s().mpSbcObject->getTree(false, 9).getLeafNum(), 1u);
    EXPECT_EQ(moved.mpRegisterInfo->mGroupIndex, 9u);
    // A unit that changed its group without an update, then left and went away before the
    // step: its leaf is taken from the tree that holds it.
    dropped.ScrollCollisionFilter.mScrGroupIndex = 1;
    dropped.leave(s());
    dropped.ScrollCollisionFilter.mScrGroupIndex = 2;
    s().update();
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(s().mpSbcObject->getTree(false, i).getLeafNum(), i == 9 ? 1u : 0u) << "index " << i;
}

TEST_F(GeometryRegistry, UpdatesOfInfosNotRegisteredChangeNoTree) {
    GrTestUnit u(5);
    u.join(s());
    // Before its add is applied an update would make a second leaf that nothing removes.
    s().updateGeometryUnit(u.mpRegisterInfo);
    EXPECT_EQ(grLeavesIn(s(), false), 0u);
    s().update();
    EXPECT_EQ(grLeavesIn(s(), false), 1u);
    // Once its removal is asked for, neither an update nor a refresh brings a leaf back.
    RegInfo* info = u.mpRegisterInfo;
    s().reserveGeometryUnitRelease(info);
    s().updateGeometryUnit(info);
    u.reserveMatrix(grTranslation(3, 0, 0), false);
    s().update();
    EXPECT_EQ(grLeavesIn(s(), false) + grLeavesIn(s(), true), 0u);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 0u);
}

TEST_F(GeometryRegistry, OriginShiftsReplaceTheTranslationOfEveryUnit) {
    GrTestUnit still(0), moving(1), plain(2);
    for (GrTestUnit* u : {&still, &moving, &plain}) u->join(s());
    s().update();
    still.reserveMatrix(grTranslation(5, 1, 0), true);
    moving.reserveMatrix(grTranslation(-3, 0, 0), false);
    s().update();
    moving.reserveMatrix(grTranslation(-6, 0, 0), false);
    s().update();
    ASSERT_EQ(grTreeOf(s(), moving), 1);
    ASSERT_EQ(grTreeOf(s(), plain), 0);
    ASSERT_EQ(plain.mMoveMatrix.mHasMatrix, 0u);
    s().shiftOrigin({10, 0, 0, 0}, kZeroVector);
    s().shiftOrigin({10, 0, 0, 0}, kZeroVector);
    for (GrTestUnit* u : {&still, &moving, &plain}) {
        ASSERT_EQ(u->mMoveMatrix.mHasMatrix, 1u);
        EXPECT_EQ(u->mMoveMatrix.mpMatrix[0]->m[3][0], 20.0f);
        EXPECT_EQ(u->mMoveMatrix.mpMatrix[0]->m[3][1], 0.0f);
        // The leaves follow at once.
        EXPECT_EQ(u->mpRegisterInfo->mpLeaf->mAABB.max.x, 21.0f);
        EXPECT_EQ(u->mpRegisterInfo->mpLeaf->mAABB.min.x, 19.0f);
    }
    // The moving unit's previous placement went to the shift first, then its current one,
    // which then no longer differs: it comes to rest in A like the others.
    for (GrTestUnit* u : {&still, &moving, &plain}) EXPECT_EQ(grTreeOf(s(), *u), 0);
}

TEST_F(GeometryRegistry, ClearingDropsQueuedAddsAndRemovalsButKeepsRegisteredUnits) {
    GrTestUnit kept(0), leaving(0), queued(0);
    kept.join(s());
    leaving.join(s());
    s().update();
    RegInfo* leavingInfo = leaving.mpRegisterInfo;
    leaving.leave(s());
    queued.join(s());
    // Removals are applied first, then the queues are emptied without applying them.
    s().clearAll();
    EXPECT_EQ(s().mpSbcObject->getPendingAdds(), 0);
    EXPECT_EQ(s().mpSbcObject->getPendingRemoves(), 0);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 1u);
    EXPECT_EQ(s().mpSbcObject->getRegistered(0), kept.mpRegisterInfo);
    EXPECT_NE(s().mpSbcObject->getRegistered(0), leavingInfo);
    EXPECT_EQ(grLeavesIn(s(), false), 1u);
    // The removal's recycled node went with the purge.
    EXPECT_EQ(s().mpSbcObject->getTree(false, 0).getNoUseNodeArray().getLength(), 0u);
    // The dropped add never registers, the next step leaves it alone.
    s().update();
    EXPECT_EQ(queued.mpRegisterInfo->mRegistered, 0u);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 1u);
    // The kept unit still follows its matrix.
    kept.reserveMatrix(grTranslation(0, 4, 0), false);
    s().update();
    kept.reserveMatrix(grTranslation(0, 8, 0), false);
    s().update();
    EXPECT_EQ(grTreeOf(s(), kept), 1);
    EXPECT_EQ(kept.mpRegisterInfo->mpLeaf->mAABB.max.y, 9.0f);
}

TEST_F(GeometryRegistry, APurgedRemovalCanBeAskedAgain) {
    GrTestUnit u(0);
    u.join(s());
    s().update();
    RegInfo* info = u.mpRegisterInfo;
    s().reserveGeometryUnitRelease(info);
    s().mpSbcObject->purge();
    // The dropped request leaves the unit registered with its leaf, so it can leave later.
    EXPECT_EQ(info->mRegistered, 1u);
    s().update();
    EXPECT_EQ(grLeavesIn(s(), false), 1u);
    s().reserveGeometryUnitRelease(info);
    s().update();
    EXPECT_EQ(grLeavesIn(s(), false), 0u);
    EXPECT_EQ(s().mpSbcObject->getRegisteredCount(), 0u);
}

}  // namespace
