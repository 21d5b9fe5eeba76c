// The collision system: result pool, static objects and their broad phase, the deferred
// request queues and their per-frame step, origin shifts, clearing, and requests from many
// threads.
#include "engine/collision/system/collision_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system_test_support.h"

namespace {

// [SECTION] Result pool

TEST(ResultPool, BuffersGrowInPlaceAcrossBlocks) {
    ColTestWorld world;
    sCollision::cResultPool& pool = *world.system().getResultPool();
    ASSERT_EQ(pool.getBlockCount(), 157u);
    EXPECT_EQ(pool.getRun(0).length, 157u);
    sCollision::SbcInfo hit;
    sCollision::cResultBuffer buffer;
    uint8_t* first = nullptr;
    for (int i = 0; i < 17; ++i) {
        hit.mTriangleIndex = i;
        ASSERT_TRUE(buffer.append(hit));
        if (i == 0) first = buffer.mpRun;
        if (i == 15) {
            EXPECT_EQ(pool.getRun(0).length, 1u);
        }
    }
    EXPECT_EQ(buffer.mpRun, first);  // grown in place: the first entries kept their addresses
    EXPECT_EQ(pool.getRun(0).length, 2u);
    EXPECT_EQ(pool.getRun(0).inUse, 1u);
    EXPECT_EQ(buffer.mCount, 17u);
    EXPECT_EQ(buffer.getEntry(16)->mTriangleIndex, 16);
    EXPECT_EQ(buffer.getEntry(3)->mTriangleIndex, 3);
    EXPECT_EQ(buffer.getEntry(17), nullptr);
    buffer.release();
    EXPECT_EQ(buffer.mpRun, nullptr);
    EXPECT_EQ(buffer.mCount, 0u);
    EXPECT_EQ(pool.getRun(0).inUse, 0u);

    // 832 bytes at once take two blocks.
    void* run = pool.allocRun(832);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(pool.getRun(0).length, 2u);
    EXPECT_EQ(pool.getRun(0).spare, 832u);
    pool.freeRun(run);
}

TEST(ResultPool, AFullPoolDropsEntriesAndSetsOverflow) {
    ColTestWorld world;
    sCollision::cResultPool& pool = *world.system().getResultPool();
    void* all = pool.allocRun(156 * 832);  // 157 blocks
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(pool.allocRun(1), nullptr);
    sCollision::SbcInfo hit;
    sCollision::cResultBuffer buffer;
    EXPECT_FALSE(buffer.append(hit));
    EXPECT_EQ(buffer.mOverflow, 1u);
    EXPECT_EQ(buffer.mCount, 0u);
    pool.freeRun(all);
    // Many small runs, freed in a pattern; a later scan merges the free neighbours again.
    std::vector<void*> runs;
    for (int i = 0; i < 157; ++i) runs.push_back(pool.allocRun(10));
    EXPECT_EQ(pool.allocRun(10), nullptr);
    for (int i = 0; i < 157; i += 2) pool.freeRun(runs[i]);
    for (int i = 1; i < 157; i += 2) pool.freeRun(runs[i]);
    void* big = pool.allocRun(100 * 832);
    EXPECT_EQ(big, pool.getBase());
    EXPECT_EQ(pool.getRun(0).length, 101u);
    EXPECT_EQ(pool.getRun(101).length, 56u);
    EXPECT_EQ(pool.getRun(101).inUse, 0u);
    // A run pointer that is not the pool's cannot be grown.
    sCollision::cResultBuffer stray;
    uint8_t outside[64];
    stray.mpRun = outside;
    EXPECT_FALSE(pool.reserve(&stray, 0, 52));
    stray.mpRun = const_cast<uint8_t*>(pool.getBase()) + 1;
    EXPECT_FALSE(pool.reserve(&stray, 0, 52));
    stray.mpRun = nullptr;
}

TEST(ResultPool, AMovedBufferKeepsItsEntries) {
    ColTestWorld world;
    sCollision::cResultPool& pool = *world.system().getResultPool();
    sCollision::SbcInfo hit;
    sCollision::cResultBuffer a, b;
    for (int i = 0; i < 16; ++i) {
        hit.mPartIndex = i;
        ASSERT_TRUE(a.append(hit));
    }
    ASSERT_TRUE(b.append(hit));  // b sits right after a
    hit.mPartIndex = 99;
    ASSERT_TRUE(a.append(hit));  // a cannot grow in place: it moves
    EXPECT_NE(a.mpRun, pool.getBase());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.getEntry(uint32_t(i))->mPartIndex, i);
    EXPECT_EQ(a.getEntry(16)->mPartIndex, 99);
    EXPECT_EQ(pool.getRun(0).inUse, 0u);
    a.release();
    b.release();
}

// [SECTION] Static objects and the broad phase

uint32_t bpLeaves(sCollision::cSbcArrayBP& bp, uint32_t group, uint32_t index) {
    return bp.getTree(group, index).getLeafNum();
}

TEST(StaticObjects, RegistrationPlacesOneLeafWithTheStaticBox) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom(), 5);
    sCollision::Sbc* o = world.system().getSbc(int32_t(h));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mHandle, h);
    EXPECT_EQ(o->mRegistCount, 1u);
    EXPECT_EQ(o->mPartsCount, 2u);
    EXPECT_EQ(o->mLeafState, -1);
    ASSERT_NE(o->mpLeaf, nullptr);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 5), 1u);
    const auto& hdr = world.mesh(0)->getHeader();
    EXPECT_EQ(o->mpLeaf->mAABB.min.x, hdr.boundsMin.x);
    EXPECT_EQ(o->mpLeaf->mAABB.max.y, hdr.boundsMax.y);
    JxAABB box;
    EXPECT_FALSE(o->getAABB(&box, true));  // no matrix: the static box, false
    EXPECT_EQ(box.max.x, hdr.boundsMax.x);
    EXPECT_EQ(world.system().getSbcScrGroupIndex(int32_t(h)), 5u);
    EXPECT_EQ(world.system().getSbcScrGroup(int32_t(h)), 1u << 5);
}

TEST(StaticObjects, ReuseFlagAndSlotReuse) {
    ColTestWorld world;
    rCollision* data = colTestLoadMesh(colTestRoom());
    sCollision& s = world.system();
    const uint32_t a = s.registerSbc(data, 1, 0, 1, 0);
    EXPECT_EQ(s.registerSbc(data, 1, 0, 0, 0), a);  // reuse clear: the same handle
    const uint32_t b = s.registerSbc(data, 1, 0, 1, 0);
    EXPECT_NE(b, a);
    s.getSbc(int32_t(a))->unregister();
    EXPECT_EQ(s.getSbcObject(int32_t(a)), nullptr);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 0), 1u);
    const uint32_t c = s.registerSbc(data, 2, 0, 1, 0);
    EXPECT_EQ(c, a);  // the emptied slot is reused, its count incremented
    EXPECT_EQ(s.getSbc(int32_t(c))->mRegistCount, 2u);
    EXPECT_EQ(s.getSbcScrType(int32_t(c)), 2u);
    s.clearAll();
    EXPECT_EQ(s.getSbcCount(), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 0), 0u);
    data->release();
}

TEST(StaticObjects, WholeMovesWalkTheTreeGroups) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom(), 2);
    sCollision& s = world.system();
    sCollision::Sbc* o = s.getSbc(int32_t(h));
    const JxMatrix44 m1 = colTestPlacement(0.0f, 3, 0, 0);
    const JxMatrix44 m2 = colTestPlacement(0.5f, 3, 0, 0);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &m1, false));  // the first matrix counts as still
    EXPECT_EQ(o->mLeafState, 0);
    EXPECT_EQ(bpLeaves(world.bp(), 2, 2), 1u);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 2), 0u);
    EXPECT_FLOAT_EQ(o->mpLeaf->mAABB.min.x, world.mesh(0)->getHeader().boundsMin.x + 3);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &m2, false));  // changed: moving
    EXPECT_EQ(o->mLeafState, 1);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 2), 1u);
    EXPECT_EQ(bpLeaves(world.bp(), 2, 2), 0u);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &m2, false));  // unchanged: still again
    EXPECT_EQ(o->mLeafState, 0);
    EXPECT_EQ(bpLeaves(world.bp(), 2, 2), 1u);
    // Group change keeps the state under the new index.
    ASSERT_TRUE(s.moveSbc(int32_t(h), &m1, false));
    ASSERT_EQ(o->mLeafState, 1);
    const JxAABB before = o->mpLeaf->mAABB;
    s.setSbcScrGroup(int32_t(h), 0x30);
    EXPECT_EQ(s.getSbcScrGroupIndex(int32_t(h)), 4u);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 2), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 4), 1u);
    EXPECT_EQ(o->mLeafState, 1);
    EXPECT_EQ(std::memcmp(&before, &o->mpLeaf->mAABB, sizeof before), 0);
    // A moving object's box spans its current and previous placement.
    JxAABB box;
    EXPECT_TRUE(o->getAABB(&box, false));
    JxAABB cur = sbcTransformBox({{world.mesh(0)->getHeader().boundsMin}, {world.mesh(0)->getHeader().boundsMax}}, m1);
    EXPECT_LE(box.min.x, cur.min.x);
    EXPECT_GE(box.max.z, cur.max.z);
    // The reset takes it back to group 0 with the static box.
    ASSERT_TRUE(s.moveSbc(int32_t(h), nullptr, false));
    EXPECT_EQ(o->mLeafState, -1);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 4), 1u);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 4), 0u);
    EXPECT_EQ(o->mMoveMatrix.mHasMatrix, 0u);
}

TEST(StaticObjects, PartLeavesReplaceTheWholeObjectLeaf) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision& s = world.system();
    sCollision::Sbc* o = s.getSbc(int32_t(h));
    const JxMatrix44 m = colTestPlacement(0.0f, 0, 1, 0);
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 0, &m, true));
    EXPECT_NE(o->mpLeaf, nullptr);  // one part of two: the object keeps its leaf
    EXPECT_EQ(bpLeaves(world.bp(), 3, 0), 1u);
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 1, &m, true));
    EXPECT_EQ(o->mpLeaf, nullptr);  // every part has a leaf now
    EXPECT_EQ(o->mPartsWithLeaf, 2u);
    EXPECT_EQ(bpLeaves(world.bp(), 0, 0), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 3, 0), 2u);
    // A moving part's box is the union of both placements widened by 1 (the first change
    // after the first matrix still counts as still).
    const JxMatrix44 m1 = colTestPlacement(0.0f, 1, 1, 0);
    const JxMatrix44 m2 = colTestPlacement(0.0f, 2, 1, 0);
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 1, &m1, false));
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 1, &m2, false));
    EXPECT_EQ(o->getPart(1)->mLeafState, 1);
    EXPECT_EQ(bpLeaves(world.bp(), 4, 0), 1u);
    JxAABB staticBox, box;
    ASSERT_TRUE(o->getPart(1)->getStaticAABB(&staticBox));
    ASSERT_TRUE(o->getPart(1)->getAABB(&box));
    EXPECT_FLOAT_EQ(box.min.x, staticBox.min.x + 1 - 1);
    EXPECT_FLOAT_EQ(box.max.x, staticBox.max.x + 2 + 1);
    EXPECT_FLOAT_EQ(box.min.y, staticBox.min.y + 1 - 1);
    EXPECT_EQ(box.max.w, 0.0f);
    // Resetting one part brings the whole-object leaf back.
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 0, nullptr, false));
    EXPECT_NE(o->mpLeaf, nullptr);
    EXPECT_EQ(o->mLeafState, -1);
    EXPECT_EQ(bpLeaves(world.bp(), 3, 0), 0u);
    // A refused matrix (part not active) leaves the part as it was.
    s.setSbcPartActive(int32_t(h), 1, 0);
    EXPECT_EQ(o->getPart(1)->setMatrix(&m, true), 7u);
    EXPECT_FALSE(s.moveSbcPart(int32_t(h), 1, &m, true));
    EXPECT_EQ(o->getPart(1)->mLeafState, 1);
    // A whole-object move resets every part.
    s.setSbcPartActive(int32_t(h), 1, 1);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &m, true));
    EXPECT_EQ(bpLeaves(world.bp(), 4, 0), 0u);
    EXPECT_EQ(o->getPart(1)->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(o->mLeafState, 0);
}

TEST(StaticObjects, AWholeMoveThatStartsMovingWhileEveryPartHasALeaf) {
    // The parts' reset brings the whole-object leaf back already placed for the new motion;
    // the move must take it from that tree, not from the one the old motion names.
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision& s = world.system();
    sCollision::Sbc* o = s.getSbc(int32_t(h));
    const JxMatrix44 a = colTestPlacement(0.0f, 1, 0, 0), b = colTestPlacement(0.3f, 4, 0, 0);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &a, false));
    ASSERT_EQ(o->mLeafState, 0);
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 0, &a, true));
    ASSERT_TRUE(s.moveSbcPart(int32_t(h), 1, &a, true));
    ASSERT_EQ(o->mpLeaf, nullptr);
    ASSERT_TRUE(s.moveSbc(int32_t(h), &b, false));
    EXPECT_EQ(o->mMoveMatrix.mStill, 0u);
    EXPECT_EQ(o->mLeafState, 1);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 0), 1u);
    EXPECT_EQ(bpLeaves(world.bp(), 2, 0), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 3, 0), 0u);
    JxAABB box;
    ASSERT_TRUE(o->getAABB(&box, false));
    EXPECT_EQ(std::memcmp(&box, &o->mpLeaf->mAABB, sizeof box), 0);
}

TEST(StaticObjects, PartsActiveRegistrationAndTreeResets) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom(), 1, 1);
    sCollision::Sbc* o = world.system().getSbc(int32_t(h));
    EXPECT_EQ(bpLeaves(world.bp(), 3, 1), 2u);  // each part a leaf in group 3
    EXPECT_EQ(bpLeaves(world.bp(), 0, 1), 1u);  // and still the whole-object leaf
    EXPECT_NE(o->mpLeaf, nullptr);
    EXPECT_EQ(o->getPart(0)->mMoveMatrix.mHasMatrix, 1u);
    // Default parameters: 3 reserved nodes per tree of group 0, none elsewhere.
    EXPECT_EQ(world.bp().getTree(0, 7).getReservedNodeNoUseMax(), 3u);
    EXPECT_EQ(world.bp().getTree(1, 7).getReservedNodeNoUseMax(), 0u);
    const uint32_t h2 = world.add(colTestRoom(), 1);
    const JxMatrix44 a = colTestPlacement(0.0f, 1, 0, 0), b = colTestPlacement(0.0f, 2, 0, 0);
    world.system().moveSbc(int32_t(h2), &a, false);
    world.system().moveSbc(int32_t(h2), &b, false);
    ASSERT_EQ(bpLeaves(world.bp(), 1, 1), 1u);
    world.bp().resetTrees();
    EXPECT_EQ(bpLeaves(world.bp(), 0, 1), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 3, 1), 0u);
    EXPECT_EQ(bpLeaves(world.bp(), 1, 1), 1u);  // groups 1 and 2 are left alone
    // The objects still point at leaves the reset recycled: forget them before teardown.
    o->mpLeaf = nullptr;
    o->mLeafState = -1;
    for (uint32_t p = 0; p < o->mPartsCount; ++p) o->getPart(p)->mpLeaf = nullptr, o->getPart(p)->mLeafState = -1;
    o->mPartsWithLeaf = 0;
}

// [SECTION] Queued requests and the step

TEST(CollisionSystem, ReleasesCountRegistrationsAndStopMoves) {
    ColTestWorld world;
    rCollision* data = colTestLoadMesh(colTestRoom());
    sCollision& s = world.system();
    const uint32_t h = s.registerSbc(data, 1, 0, 1, 0);
    s.getSbc(int32_t(h))->mRegistCount = 2;
    ASSERT_TRUE(s.reserveReleaseSbc(int32_t(h)));
    EXPECT_EQ(s.isSbcActive(int32_t(h)), 0u);  // inactive at once
    const JxMatrix44 m = colTestPlacement(0.0f, 1, 0, 0);
    EXPECT_FALSE(s.reserveMoveSbc(int32_t(h), m, true));  // refused after the release request
    EXPECT_FALSE(s.reserveMoveSbcPart(int32_t(h), 0, m, true));
    EXPECT_EQ(s.getPendingCount(3), 1);
    s.update();
    EXPECT_EQ(s.getPendingCount(3), 0);
    EXPECT_EQ(s.getSbcObject(int32_t(h)), data);  // 2 -> 1: still registered
    EXPECT_EQ(s.getSbc(int32_t(h))->mRegistCount, 1u);
    ASSERT_TRUE(s.reserveReleaseSbc(int32_t(h)));
    s.update();
    EXPECT_EQ(s.getSbcObject(int32_t(h)), nullptr);
    EXPECT_FALSE(s.reserveReleaseSbc(99));
    EXPECT_FALSE(s.reserveReleaseSbc(-1));
    data->release();
}

TEST(CollisionSystem, StepAppliesPartMovesBeforeWholeMoves) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision& s = world.system();
    const JxMatrix44 whole = colTestPlacement(0.0f, 5, 0, 0);
    const JxMatrix44 part = colTestPlacement(0.0f, 0, 7, 0);
    // Queued whole first, part second: the part move still comes first and the whole move
    // then resets the part.
    ASSERT_TRUE(s.reserveMoveSbc(int32_t(h), whole, true));
    ASSERT_TRUE(s.reserveMoveSbcPart(int32_t(h), 0, part, true));
    EXPECT_EQ(s.getSbc(int32_t(h))->mMoveMatrix.mHasMatrix, 0u);  // nothing before the step
    s.update();
    sCollision::Sbc* o = s.getSbc(int32_t(h));
    EXPECT_EQ(o->mMoveMatrix.mHasMatrix, 1u);
    EXPECT_EQ(o->mMoveMatrix.mpMatrix[0]->m[3][0], 5.0f);
    EXPECT_EQ(o->getPart(0)->mMoveMatrix.mHasMatrix, 0u);
    // Parts by identifier, position-and-rotation forms, resets.
    const JxVector4 quarter = {0, std::sin(0.785398f), 0, std::cos(0.785398f)};
    ASSERT_TRUE(s.reserveMoveSbcPartRot(int32_t(h), 1, {1, 2, 3, 0}, quarter, true));
    s.update();
    const JxMatrix44& pm = *o->getPart(1)->mMoveMatrix.mpMatrix[0];
    EXPECT_NEAR(pm.m[0][2], -1.0f, 1e-5f);  // a quarter turn about y
    EXPECT_EQ(pm.m[3][1], 2.0f);
    JxMatrix44 got;
    EXPECT_TRUE(s.getSbcPartMatrixById(int32_t(h), 0, &got));  // both parts carry identifier 0
    EXPECT_FALSE(s.getSbcPartMatrixById(int32_t(h), 12345, &got));
    EXPECT_FALSE(s.getSbcPartMatrixById(int32_t(h), 0, nullptr));
    ASSERT_TRUE(s.reserveMoveSbcPartsById(int32_t(h), 0, part, true));
    EXPECT_EQ(s.getPendingCount(0), 2);
    s.update();
    EXPECT_EQ(o->getPart(0)->mMoveMatrix.mpMatrix[0]->m[3][1], 7.0f);
    EXPECT_EQ(o->getPart(1)->mMoveMatrix.mpMatrix[0]->m[3][1], 7.0f);
    ASSERT_TRUE(s.reserveResetSbcPart(int32_t(h), 0));
    ASSERT_TRUE(s.reserveResetSbc(int32_t(h)));
    s.update();
    EXPECT_EQ(o->getPart(0)->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(o->getPart(1)->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(o->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(o->mLeafState, -1);
    EXPECT_FALSE(s.reserveResetSbcPart(int32_t(h), 0));  // no matrix left to reset
    EXPECT_FALSE(s.reserveMoveSbcPart(int32_t(h), 9, part, true));
}

TEST(CollisionSystem, OriginShiftsAccumulateOrReplace) {
    ColTestWorld world;
    const uint32_t a = world.add(colTestRoom());
    const uint32_t b = world.add(colTestRoom());
    sCollision& s = world.system();
    const JxMatrix44 turned = colTestPlacement(0.5f, 100, 0, 0);
    ASSERT_TRUE(s.moveSbc(int32_t(b), &turned, true));
    const JxMatrix44 partM = colTestPlacement(0.0f, 0, 3, 0);
    ASSERT_TRUE(s.moveSbcPart(int32_t(b), 1, &partM, true));
    const JxVector3 ten = {10, 0, 0, 0};
    s.shiftOrigin(ten, kZeroVector);
    s.shiftOrigin(ten, kZeroVector);
    EXPECT_EQ(s.mOrigin.x, 20.0f);
    const JxMatrix44& ma = *s.getSbc(int32_t(a))->mMoveMatrix.mpMatrix[0];
    const JxMatrix44& mb = *s.getSbc(int32_t(b))->mMoveMatrix.mpMatrix[0];
    EXPECT_EQ(ma.m[3][0], 20.0f);
    EXPECT_EQ(ma.m[0][0], 1.0f);
    EXPECT_EQ(mb.m[3][0], 20.0f);  // the rotation stays, the translation is the total shift
    EXPECT_FLOAT_EQ(mb.m[0][0], std::cos(0.5f));
    // The part kept its matrix and took the shift too.
    const sCollision::Sbc::Parts* p = s.getSbc(int32_t(b))->getPart(1);
    ASSERT_EQ(p->mMoveMatrix.mHasMatrix, 1u);
    EXPECT_EQ(p->mMoveMatrix.mpMatrix[0]->m[3][0], 20.0f);
    const JxVector3 at = {-4, 1, 0, 0};
    s.shiftOrigin(ten, at);
    EXPECT_EQ(s.mOrigin.x, -4.0f);
    EXPECT_EQ(s.getSbc(int32_t(a))->mMoveMatrix.mpMatrix[0]->m[3][1], 1.0f);
    s.shiftOrigin(ten, 0u);  // the system form: accumulates
    EXPECT_EQ(s.mOrigin.x, 6.0f);
}

TEST(CollisionSystem, ClearAllEmptiesButStaysUsable) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision& s = world.system();
    const JxMatrix44 m = colTestPlacement(0.0f, 1, 0, 0);
    ASSERT_TRUE(s.reserveMoveSbc(int32_t(h), m, true));
    s.mOrigin = {1, 2, 3, 0};
    s.mLongSegmentLength2 = 5;
    s.clearAll();
    EXPECT_EQ(s.getSbcCount(), 0u);
    EXPECT_EQ(s.getPendingCount(4), 0);
    EXPECT_EQ(s.mOrigin.x, 0.0f);
    EXPECT_EQ(s.mLongSegmentLength2, 9000000.0f);
    s.update();  // the queued move went with everything else
    const uint32_t again = world.add(colTestRoom());
    EXPECT_EQ(again, 0u);
    EXPECT_NE(s.getSbcObject(0), nullptr);
    EXPECT_EQ(sCollision::getInstance(), &s);
    JxPropertyList props;
    s.registerProperties(&props);
    EXPECT_NE(props.findPropertyByName("Show Model"), nullptr);
    EXPECT_NE(props.findPropertyByName("Show Model Triangle"), nullptr);
}

// [SECTION] The step's order, registration requests, the collider's marks, destruction

// A geometry unit that notes, at each refresh, what the step had applied by then.
class CsOrderUnit : public uScrollCollisionGeometry {
public:
    CsOrderUnit(sCollision& s, const uint32_t* handle, int32_t slot) : mSystem(s), mpHandle(handle), mSlot(slot) {
        getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{-1, -1, -1, 0}, {1, 1, 1, 0}}));
    }
    void update() override {
        seenHandle.push_back(*mpHandle);
        const sCollision::Sbc* o = mSystem.getSbc(mSlot);
        seenPartMatrix.push_back(o && o->getPart(0) ? o->getPart(0)->mMoveMatrix.mHasMatrix : 2);
        uScrollCollisionGeometry::update();
    }
    std::vector<uint32_t> seenHandle;
    std::vector<uint32_t> seenPartMatrix;

private:
    sCollision& mSystem;
    const uint32_t* mpHandle;
    int32_t mSlot;
};

TEST(CollisionSystem, TheStepRunsTheRegistryThenTheQueuesInTheirFixedOrder) {
    ColTestWorld world;
    sCollision& s = world.system();
    const int32_t a = int32_t(world.add(colTestRoom()));  // part queues
    const int32_t b = int32_t(world.add(colTestRoom()));  // whole-object queues
    const int32_t c = int32_t(world.add(colTestRoom()));  // release, then registration
    const JxMatrix44 m0 = colTestPlacement(0.0f, 1, 0, 0);
    const JxMatrix44 m1 = colTestPlacement(0.0f, 2, 0, 0);
    ASSERT_TRUE(s.moveSbcPart(a, 0, &m0, true));
    ASSERT_TRUE(s.moveSbc(b, &m0, true));
    uint32_t handle = 0xdeadu;
    CsOrderUnit unit(s, &handle, a);
    unit.mpRegisterInfo = s.mpSbcObject->add(&unit);
    s.update();  // registers the unit
    // Each pair queued in the order opposite to the one the step applies.
    rCollision* data = colTestLoadMesh(colTestRoom());
    ASSERT_NE(s.reserveRegisterSbcObject(data, &handle, 0x2, 1), nullptr);
    ASSERT_TRUE(s.reserveReleaseSbc(c));
    ASSERT_TRUE(s.reserveResetSbcPart(a, 0));
    ASSERT_TRUE(s.reserveMoveSbcPart(a, 0, m1, true));
    ASSERT_TRUE(s.reserveResetSbc(b));
    ASSERT_TRUE(s.reserveMoveSbc(b, m1, true));
    EXPECT_EQ(s.getPendingCount(2), 1);
    s.update();
    // The unit's refresh came before any queue: no handle yet, the part's matrix untouched.
    ASSERT_EQ(unit.seenHandle.size(), 2u);
    EXPECT_EQ(unit.seenHandle[1], 0xdeadu);
    EXPECT_EQ(unit.seenPartMatrix[1], 1u);
    // Part move, then part reset; whole move, then whole reset.
    EXPECT_EQ(s.getSbc(a)->getPart(0)->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(s.getSbc(b)->mMoveMatrix.mHasMatrix, 0u);
    EXPECT_EQ(s.getSbc(b)->mLeafState, -1);
    // Release, then registration: the registration takes the slot the release emptied.
    EXPECT_EQ(handle, uint32_t(c));
    EXPECT_EQ(s.getSbcObject(c), data);
    EXPECT_EQ(s.getSbcScrType(c), 0x2u);
    EXPECT_EQ(s.getSbcScrGroupIndex(c), 1u);
    EXPECT_EQ(s.getSbcCount(), 3u);
    for (uint32_t q = 0; q < 6; ++q) EXPECT_EQ(s.getPendingCount(q), 0) << "queue " << q;
    s.releaseSbc(c);
    data->release();
}

TEST(CollisionSystem, RegistrationRequestsWaitForTheStep) {
    ColTestWorld world;
    sCollision& s = world.system();
    rCollision* data = colTestLoadMesh(colTestRoom());
    EXPECT_EQ(s.reserveRegisterSbcObject(nullptr, nullptr, 1, 0), nullptr);
    EXPECT_EQ(s.getPendingCount(2), 0);
    // Without a handle target the object is still registered.
    const sCollision::cSbcRegistReserveInfo* r = s.reserveRegisterSbcObject(data, nullptr, 5, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mpStaticData, data);
    EXPECT_EQ(r->mScrTypeValue, 5);
    EXPECT_EQ(r->mScrGroupIndexValue, 3u);
    EXPECT_EQ(s.getSbcCount(), 0u);
    s.update();
    ASSERT_EQ(s.getSbcCount(), 1u);
    EXPECT_EQ(s.getSbcObject(0), data);
    EXPECT_EQ(s.getSbcScrGroupIndex(0), 3u);
    EXPECT_EQ(s.getSbc(0)->mLeafState, -1);
    EXPECT_EQ(world.bp().getTree(0, 3).getLeafNum(), 1u);
    // A request still queued when the system is cleared goes with the queues.
    uint32_t handle = 0xdeadu;
    ASSERT_NE(s.reserveRegisterSbcObject(data, &handle, 5, 3), nullptr);
    s.clearAll();
    s.update();
    EXPECT_EQ(s.getSbcCount(), 0u);
    EXPECT_EQ(handle, 0xdeadu);
    data->release();
}

TEST(CollisionSystem, ClearingDisablesTheColliderAndMarkClearingEnablesIt) {
    sCollision::cSystemInitializeParam params;
    params.mColliderGroupCount = 5;
    sCollision* s = new sCollision(0, &params);
    ASSERT_NE(s->mpCollider, nullptr);
    EXPECT_EQ(s->mpCollider->getGroupCount(), 5u);
    EXPECT_EQ(s->mFlgUpdateCollider, 1u);
    EXPECT_EQ(s->mpCollider->mDisabled, 0u);
    s->clearAll();
    EXPECT_EQ(s->mpCollider->mDisabled, 1u);
    s->clearColliderMarks();
    EXPECT_EQ(s->mpCollider->mDisabled, 0u);
    delete s;
    sCollision* d = sCollision::create();
    EXPECT_EQ(d->mpCollider->getGroupCount(), 8u);
    delete d;
}

TEST(CollisionSystem, DestructionEmptiesEverythingAndClearsTheInstance) {
    sCollision* s = sCollision::create();
    ASSERT_EQ(sCollision::getInstance(), s);
    rCollision* data = colTestLoadMesh(colTestRoom());
    const uint32_t h = s->registerSbc(data, 1, 0, 1, 1);
    const JxMatrix44 m = colTestPlacement(0.0f, 1, 0, 0);
    ASSERT_TRUE(s->reserveMoveSbc(int32_t(h), m, false));
    ASSERT_NE(s->reserveRegisterSbcObject(data, nullptr, 1, 0), nullptr);
    // Units registered and waiting to be added, in both registries.
    uScrollCollisionGeometry registered, waiting;
    registered.mpRegisterInfo = s->mpSbcObject->add(&registered);
    s->mpSbcObject->flushAdds();
    waiting.mpRegisterInfo = s->mpSbcObject->add(&waiting);
    delete s;
    EXPECT_EQ(sCollision::getInstance(), nullptr);
    // The static data is no longer held by any object: a new system starts empty with it.
    sCollision* again = sCollision::create();
    EXPECT_EQ(again->getSbcCount(), 0u);
    EXPECT_EQ(again->registerSbc(data, 1, 0, 1, 0), 0u);
    delete again;
    data->release();
}

TEST_F(MainSystemTest, QueuedRequestsApplyThreadSlotBySlot) {
    sMain& main = makeMain();
    main.setJobThreadNum(1);
    ColTestWorld world;
    sCollision& s = world.system();
    const int32_t parts = int32_t(world.add(colTestRoom()));
    const int32_t whole = int32_t(world.add(colTestRoom()));
    ASSERT_EQ(getCollisionThreadSlot(), 0);
    // A thread outside the main system (slot 40) queues first, the main thread (slot 0) second.
    std::thread other([&] {
        EXPECT_EQ(getCollisionThreadSlot(), 40);
        EXPECT_TRUE(s.reserveMoveSbcPart(parts, 0, colTestPlacement(0.0f, 40, 0, 0), true));
        EXPECT_TRUE(s.reserveMoveSbc(whole, colTestPlacement(0.0f, 0, 40, 0), true));
    });
    other.join();
    ASSERT_TRUE(s.reserveMoveSbc(whole, colTestPlacement(0.0f, 0, 1, 0), true));
    ASSERT_TRUE(s.reserveMoveSbcPart(parts, 0, colTestPlacement(0.0f, 1, 0, 0), true));
    s.update();
    // Within each queue slot 0's records came first, so slot 40's are the ones that stay.
    EXPECT_EQ(s.getSbc(parts)->getPart(0)->mMoveMatrix.mpMatrix[0]->m[3][0], 40.0f);
    EXPECT_EQ(s.getSbc(whole)->mMoveMatrix.mpMatrix[0]->m[3][1], 40.0f);
}

// [SECTION] Requests from many threads

// Everything observable of the static objects after a step.
struct CsState {
    std::vector<float> words;
    bool operator==(const CsState&) const = default;
};

CsState csSnapshot(sCollision& s) {
    CsState st;
    auto put = [&](float v) { st.words.push_back(v); };
    auto putBox = [&](const cDynamicBVHCollision::Node* n) {
        if (!n) return put(-1);
        put(n->mAABB.min.x), put(n->mAABB.min.y), put(n->mAABB.min.z);
        put(n->mAABB.max.x), put(n->mAABB.max.y), put(n->mAABB.max.z);
    };
    auto putMatrix = [&](const nCollision::cScrCollisionMoveMatrix& mm) {
        put(mm.mHasMatrix), put(mm.mStill);
        for (int k : {0, 2})
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) put(mm.mpMatrix[k]->m[r][c]);
    };
    for (uint32_t i = 0; i < s.getSbcCount(); ++i) {
        sCollision::Sbc* o = s.getSbc(int32_t(i));
        if (!o || !o->mpStaticData) {
            put(-2);
            continue;
        }
        put(o->mActive), put(float(o->mRegistCount)), put(float(o->mLeafState)), put(float(o->mPartsWithLeaf));
        putBox(o->mpLeaf);
        putMatrix(o->mMoveMatrix);
        for (uint32_t p = 0; p < o->mPartsCount; ++p) {
            put(float(o->getPart(p)->mLeafState));
            putBox(o->getPart(p)->mpLeaf);
            putMatrix(o->getPart(p)->mMoveMatrix);
        }
    }
    for (uint32_t g = 0; g < 5; ++g)
        for (uint32_t i = 0; i < 32; ++i) put(float(s.mpSbcArray->getTree(g, i).getLeafNum()));
    return st;
}

constexpr uint32_t kCsThreads = 8;
constexpr uint32_t kCsObjectsPerThread = 6;

// One job's requests of one frame, on its own objects.
struct CsJob {
    sCollision* system;
    uint32_t job;
    uint32_t frame;
};

void csRequests(void* object) {
    const CsJob& j = *static_cast<CsJob*>(object);
    std::mt19937 rng(j.frame * 1000 + j.job);
    std::uniform_real_distribution<float> u(-20.0f, 20.0f);
    for (uint32_t k = 0; k < kCsObjectsPerThread; ++k) {
        const int32_t slot = int32_t(j.job * kCsObjectsPerThread + k);
        for (int r = 0; r < 3; ++r) {
            const JxMatrix44 m = colTestPlacement(u(rng) * 0.1f, u(rng), u(rng), u(rng));
            switch (rng() % 7) {
                case 0: j.system->reserveMoveSbc(slot, m, rng() % 2); break;
                case 1: j.system->reserveMoveSbcPart(slot, rng() % 2, m, rng() % 2); break;
                case 2: j.system->reserveResetSbcPart(slot, rng() % 2); break;
                case 3: j.system->reserveResetSbc(slot); break;
                case 4: j.system->reserveMoveSbcPartsById(slot, 0, m, false); break;
                case 5:
                    if (j.frame == 3 && k == 0) j.system->reserveReleaseSbc(slot);
                    break;
                default: j.system->reserveMoveSbcRot(slot, {u(rng), 0, 0, 0}, {0, 0, 0, 1}, false); break;
            }
        }
    }
}

constexpr uint32_t kCsUnitsPerThread = 6;

// A geometry unit of one job, with its own box and group.
class CsUnit : public uScrollCollisionGeometry {
public:
    void setUp(uint32_t n) {
        const float h = 0.5f + float(n % 5);
        getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{-h, -h, -h, 0}, {h, h, h, 0}}));
        ScrollCollisionFilter.mScrGroupIndex = n % 32;
    }
};

struct CsUnitJob {
    CsJob objects;
    CsUnit* units;  // this job's kCsUnitsPerThread units
};

// One job's requests of one frame: its static objects' requests, then its units join, leave
// and move.
void csUnitRequests(void* object) {
    CsUnitJob& j = *static_cast<CsUnitJob*>(object);
    csRequests(&j.objects);
    sCollision& s = *j.objects.system;
    std::mt19937 rng(j.objects.frame * 7919 + j.objects.job);
    std::uniform_real_distribution<float> u(-30.0f, 30.0f);
    for (uint32_t k = 0; k < kCsUnitsPerThread; ++k) {
        CsUnit& unit = j.units[k];
        switch (rng() % 4) {
            case 0:
                if (!unit.mpRegisterInfo) unit.mpRegisterInfo = s.mpSbcObject->add(&unit);
                break;
            case 1:
                if (unit.mpRegisterInfo && unit.mpRegisterInfo->mRegistered) {
                    s.reserveGeometryUnitRelease(unit.mpRegisterInfo);
                    unit.mpRegisterInfo = nullptr;
                }
                break;
            default:
                unit.reserveMatrix(colTestPlacement(u(rng) * 0.1f, u(rng), u(rng), u(rng)), rng() % 3 == 0);
                break;
        }
    }
}

// The static objects' state and, per unit, its registration, leaf and placement.
CsState csUnitSnapshot(sCollision& s, const std::vector<CsUnit>& units) {
    CsState st = csSnapshot(s);
    auto put = [&](float v) { st.words.push_back(v); };
    for (const CsUnit& unit : units) {
        const sCollision::SbcObject::cRegisterInfo* info = unit.mpRegisterInfo;
        put(info ? 1.0f : 0.0f);
        if (info) {
            put(info->mRegistered), put(float(info->mLeafState)), put(float(info->mGroupIndex));
            if (info->mpLeaf) {
                const JxAABB& b = info->mpLeaf->mAABB;
                put(b.min.x), put(b.min.y), put(b.min.z), put(b.max.x), put(b.max.y), put(b.max.z);
                put(info->mpLeaf->getObject() == &unit ? 1.0f : 0.0f);
            }
        }
        put(unit.mMoveMatrix.mHasMatrix), put(unit.mMoveMatrix.mStill);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) put(unit.mMoveMatrix.mpMatrix[0]->m[r][c]);
    }
    put(float(s.mpSbcObject->getRegisteredCount()));
    for (uint32_t i = 0; i < 32; ++i) {
        put(float(s.mpSbcObject->getTree(false, i).getLeafNum()));
        put(float(s.mpSbcObject->getTree(true, i).getLeafNum()));
    }
    return st;
}

class CollisionThreads : public MainSystemTest {
protected:
    // Runs the frames' requests, on the job threads or all on this thread, and answers the state
    // after each step.
    std::vector<CsState> run(bool threaded) {
        sMain& main = makeMain();
        main.setJobThreadNum(threaded ? kCsThreads : 1);
        main.update();
        std::vector<CsState> states;
        {
            ColTestWorld world;
            for (uint32_t i = 0; i < kCsThreads * kCsObjectsPerThread; ++i) world.add(colTestRoom(), uint8_t(i % 3));
            std::vector<CsJob> jobs(kCsThreads);
            for (uint32_t frame = 0; frame < 6; ++frame) {
                for (uint32_t j = 0; j < kCsThreads; ++j) {
                    jobs[j] = {&world.system(), j, frame};
                    if (threaded)
                        main.addJob(&jobs[j], &csRequests);
                    else
                        csRequests(&jobs[j]);
                }
                if (threaded) main.runJobs(0);
                world.system().update();
                states.push_back(csSnapshot(world.system()));
            }
        }
        mMain.reset();
        return states;
    }

    // The same with geometry units joining, leaving and moving beside the object requests.
    std::vector<CsState> runWithUnits(bool threaded) {
        sMain& main = makeMain();
        main.setJobThreadNum(threaded ? kCsThreads : 1);
        main.update();
        std::vector<CsState> states;
        {
            ColTestWorld world;
            for (uint32_t i = 0; i < kCsThreads * kCsObjectsPerThread; ++i) world.add(colTestRoom(), uint8_t(i % 3));
            std::vector<CsUnit> units(kCsThreads * kCsUnitsPerThread);
            for (uint32_t i = 0; i < units.size(); ++i) units[i].setUp(i);
            std::vector<CsUnitJob> jobs(kCsThreads);
            for (uint32_t frame = 0; frame < 8; ++frame) {
                for (uint32_t j = 0; j < kCsThreads; ++j) {
                    jobs[j] = {{&world.system(), j, frame}, &units[j * kCsUnitsPerThread]};
                    if (threaded)
                        main.addJob(&jobs[j], &csUnitRequests);
                    else
                        csUnitRequests(&jobs[j]);
                }
                if (threaded) main.runJobs(0);
                world.system().update();
                states.push_back(csUnitSnapshot(world.system(), units));
            }
        }
        mMain.reset();
        return states;
    }
};

TEST_F(CollisionThreads, RequestsFromEightThreadsEqualOneThread) {
    const std::vector<CsState> threaded = run(true);
    const std::vector<CsState> serial = run(false);
    ASSERT_EQ(threaded.size(), serial.size());
    for (size_t f = 0; f < serial.size(); ++f) EXPECT_TRUE(threaded[f] == serial[f]) << "frame " << f;
    // The requests did change the world between frames.
    EXPECT_FALSE(serial[0] == serial[5]);
}

TEST_F(CollisionThreads, GeometryUnitsFromEightThreadsEqualOneThread) {
    const std::vector<CsState> threaded = runWithUnits(true);
    const std::vector<CsState> serial = runWithUnits(false);
    ASSERT_EQ(threaded.size(), serial.size());
    for (size_t f = 0; f < serial.size(); ++f) EXPECT_TRUE(threaded[f] == serial[f]) << "frame " << f;
    EXPECT_FALSE(serial[1] == serial[7]);
}

}  // namespace
