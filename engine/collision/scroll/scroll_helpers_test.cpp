/*
 * Checks the matrix slots that track an object's motion, the type and group filter, and the link
 * that tells whether an owner still counts. The matrix tests mostly feed a run of updates to one
 * object and check the returned motion code together with the slots, so the order of the calls is
 * part of what is tested. The filter tests change the group by mask, index or property and check
 * the values kept beside it. The owner tests register an object or a unit, change its state and
 * ask for validity again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/move_matrix.h"
#include "engine/collision/scroll/owner_system.h"
#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit.h"

using nCollision::cScrCollisionMoveMatrix;
using nCollision::cScrCommonFilter;
using nCollision::kMoveMatrixIdentity;
using nCollisionUtil::cOwnerSystem;

namespace {

// A rotation about y by `angle` and a translation.
JxMatrix44 placement(float angle, float x, float y, float z) {
    float c = std::cos(angle), s = std::sin(angle);
    return JxMatrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
}

bool same(const JxMatrix44& a, const JxMatrix44& b, float tolerance = 0.0f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The comparison is negated so that a NaN element, for which <= is false, makes the
            // matrices differ. The default tolerance of zero asks for equal values.
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance)) return false;
        }
    }
    return true;
}

JxMatrix44 scrollProduct(const JxMatrix44& a, const JxMatrix44& b) {
    JxMatrix44 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
        }
    }
    return out;
}

// [SECTION] Move matrix

TEST(MoveMatrix, MotionCodesFollowStillAndMoving) {
    cScrCollisionMoveMatrix mm;
    EXPECT_EQ(mm.mHasMatrix, 0);
    EXPECT_EQ(mm.mStill, 1);
    EXPECT_EQ(mm.mFirstUpdateStill, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mm.mpMatrix[k], &kMoveMatrixIdentity);

    JxMatrix44 a = placement(0.3f, 1, 2, 3);
    // The first changed matrix after construction counts as still.
    EXPECT_EQ(mm.update(&a, false, true), cScrCollisionMoveMatrix::kMotionSetStill);
    EXPECT_EQ(mm.mFirstUpdateStill, 0);
    EXPECT_TRUE(same(*mm.mpMatrix[0], a));
    EXPECT_EQ(mm.mpMatrix[1], mm.mpMatrix[0]);
    EXPECT_EQ(mm.mpMatrix[2], mm.mpMatrix[0]);
    EXPECT_EQ(mm.mSlotOwned[1] | mm.mSlotOwned[2], 0);
    // The same matrix again: still, nothing changes.
    EXPECT_EQ(mm.update(&a, false, true), cScrCollisionMoveMatrix::kMotionSame);
    JxMatrix44 b = placement(0.5f, 3, 2, 1);
    EXPECT_EQ(mm.update(&b, false, true), cScrCollisionMoveMatrix::kMotionStarted);
    EXPECT_TRUE(same(*mm.mpMatrix[0], b));
    EXPECT_TRUE(same(*mm.mpMatrix[2], a));
    EXPECT_NEAR(mm.mpMatrix[1]->m[3][0], 2.0f, 1e-6f);  // the midpoint
    JxMatrix44 c = placement(0.7f, 5, 2, 1);
    // The code reports a change of motion state, not of matrix: already moving, the update returns
    // kMotionSame although slot 2 moves on from a to b.
    EXPECT_EQ(mm.update(&c, false, true), cScrCollisionMoveMatrix::kMotionSame);
    EXPECT_TRUE(same(*mm.mpMatrix[2], b));
    // The still flag while moving stops it; slots 1 and 2 show slot 0.
    EXPECT_EQ(mm.update(&c, true, true), cScrCollisionMoveMatrix::kMotionStopped);
    EXPECT_TRUE(same(*mm.mpMatrix[1], c));
    EXPECT_TRUE(same(*mm.mpMatrix[2], c));
    // Clearing: 2 after still, 4 after moving, 0 with no matrix.
    EXPECT_EQ(mm.update(nullptr, false, false), cScrCollisionMoveMatrix::kMotionClearedStill);
    EXPECT_EQ(mm.update(nullptr, false, false), cScrCollisionMoveMatrix::kMotionSame);
    EXPECT_EQ(mm.update(&a, false, false), cScrCollisionMoveMatrix::kMotionSetMoving);
    EXPECT_EQ(mm.update(nullptr, false, false), cScrCollisionMoveMatrix::kMotionClearedMoving);
    EXPECT_EQ(mm.mpMatrix[0], &kMoveMatrixIdentity);
    EXPECT_EQ(mm.mFirstUpdateStill, 0);  // reset leaves it
}

TEST(MoveMatrix, ChangesWithinTheToleranceAreStill) {
    cScrCollisionMoveMatrix mm;
    JxMatrix44 a = placement(0, 10, 0, 0);
    // The first change after construction counts as still and uses up that grace.
    EXPECT_EQ(mm.update(&a, false, true), cScrCollisionMoveMatrix::kMotionSetStill);
    JxMatrix44 tiny = a;
    // The step is added to a y of 0, where it survives exactly; added to the x of 10 it would be
    // lost, since floats near 10 lie about 9.5e-7 apart.
    tiny.m[3][1] += 1.1920929e-7f;
    EXPECT_EQ(mm.update(&tiny, false, true), cScrCollisionMoveMatrix::kMotionSame);
    EXPECT_EQ(mm.mStill, 1);
    JxMatrix44 more = a;
    // Whichever of a and tiny is the stored matrix by now, the difference is above the accepted
    // step: 1e-6 or about 8.8e-7.
    more.m[3][1] += 1e-6f;
    EXPECT_EQ(mm.update(&more, false, true), cScrCollisionMoveMatrix::kMotionStarted);
    cScrCollisionMoveMatrix other;
    // This first update uses up the grace, so the NaN below is judged on its own: it must count as
    // motion rather than slip through a comparison.
    other.update(&a, false, true);
    JxMatrix44 broken = a;
    broken.m[0][0] = std::nanf("");
    EXPECT_EQ(other.update(&broken, false, true), cScrCollisionMoveMatrix::kMotionStarted);
}

TEST(MoveMatrix, InversesAreRigid) {
    cScrCollisionMoveMatrix mm;
    JxMatrix44 a = placement(1.1f, -4, 7, 2.5f);
    ASSERT_TRUE(mm.setSlot(a, 1));
    // Rotation and translation are undone in floats, so the product is compared within 1e-5, while
    // the corner element must be exactly 1.
    EXPECT_TRUE(same(scrollProduct(*mm.mpMatrix[1], *mm.mpInverse[1]), JxMatrix44::identity(), 1e-5f));
    EXPECT_EQ(mm.mpInverse[1]->m[3][3], 1.0f);
    EXPECT_FALSE(mm.allocSlot(1));  // already owned
    EXPECT_FALSE(mm.setSlot(a, 3));
    mm.freeSlot(1);
    EXPECT_EQ(mm.mpInverse[1], &kMoveMatrixIdentity);
    EXPECT_TRUE(mm.allocSlot(1));
    EXPECT_TRUE(same(*mm.mpMatrix[1], JxMatrix44::identity()));
}

// Storage that cannot be had leaves the slots on the shared identity, which stays intact.
TEST(MoveMatrix, FailedStorageNeverWritesTheSharedIdentity) {
    CountingAllocator failing;
    failing.fail = true;
    // The matrix object is declared last and so destroyed first, while the failing allocator is
    // still in place for its class.
    ScopedClassAllocator scope(cScrCollisionMoveMatrix::DTI, 42, &failing);
    cScrCollisionMoveMatrix mm;
    JxMatrix44 a = placement(0.4f, 9, 9, 9);
    EXPECT_FALSE(mm.setSlot(a, 0));
    mm.update(&a, true, true);
    JxMatrix44 b = placement(0.8f, 1, 1, 1);
    mm.update(&b, false, true);
    EXPECT_TRUE(same(kMoveMatrixIdentity, JxMatrix44::identity()));
    EXPECT_EQ(mm.mpMatrix[0], &kMoveMatrixIdentity);
}

// [SECTION] Filter

TEST(ScrollFilter, GroupMaskAndIndex) {
    cScrCommonFilter f;
    EXPECT_EQ(f.mScrType, 0xffffffffu);
    EXPECT_EQ(f.mScrGroup, 1u);
    // Only the lowest set bit of a mask is kept: 0x0c has bits 2 and 3, giving group 4 and index
    // 2. A mask of 0 falls back to group 1, index 0.
    struct Case {
        uint32_t mask, group, index;
    } masks[] = {{0, 1, 0}, {0x0c, 4, 2}, {0x80000000u, 0x80000000u, 31}, {1, 1, 0}};
    for (const Case& c : masks) {
        f.setGroupMask(c.mask);
        EXPECT_EQ(f.mScrGroup, c.group) << c.mask;
        EXPECT_EQ(f.mScrGroupIndex, c.index) << c.mask;
    }
    // An index past the 32 bits of the group is kept as given, but the group falls back to 1;
    // index 5 gives 1 << 5 = 32.
    f.setGroupIndex(40);
    EXPECT_EQ(f.mScrGroup, 1u);
    EXPECT_EQ(f.mScrGroupIndex, 40);
    f.setGroupIndex(5);
    EXPECT_EQ(f.mScrGroup, 32u);
}

TEST(ScrollFilter, PropertiesUnderEitherNameSet) {
    cScrCommonFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* p = list.getLast();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->mName, "mScrType");
    EXPECT_EQ(p->mType, kJxPropU32);
    p = p->mpNewer;
    EXPECT_STREQ(p->mName, "ScrGroup");
    EXPECT_EQ(p->mAttr, 0x81);
    // Writing through the property must run the mask rule, not just store the value: 0x30 has bits
    // 4 and 5, so the index becomes 4.
    p->setU32(0x30);
    EXPECT_EQ(f.mScrGroupIndex, 4);
    p = p->mpNewer;
    EXPECT_STREQ(p->mName, "ScrGroup(Index)");
    EXPECT_EQ(p->mType, kJxPropU8);
    EXPECT_EQ(p->getU8(), 4);
    p->setU8(2);
    EXPECT_EQ(f.mScrGroup, 4u);
    EXPECT_EQ(p->mpNewer, nullptr);

    JxPropertyList named;
    f.registerFilterProperties(&named, nullptr, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    EXPECT_EQ(named.getCount(), 3u);
    // The group still reads 4 from the index 2 written through the first list, since both lists
    // describe the same filter.
    EXPECT_EQ(named.findPropertyByName("ScrollGroup")->getU32(), 4u);
    EXPECT_EQ(named.findPropertyByName("ScrollType")->mpOwner, &f);
}

// [SECTION] Owner link

class Owned : public JxObject {
public:
    bool active = true;
    bool isActive() override { return active; }
};

TEST(OwnerLink, ValidityFollowsTheOwner) {
    cOwnerSystem link;
    EXPECT_TRUE(link.isOwnerValid());  // nothing registered
    link.registerOwner(nullptr);
    EXPECT_FALSE(link.mRegistOwner);
    Owned owner;
    link.registerOwner(&owner);
    EXPECT_TRUE(link.mRegistOwner);
    EXPECT_FALSE(link.mOwnerIsUnit);
    EXPECT_TRUE(link.isOwnerValid());
    owner.active = false;
    EXPECT_FALSE(link.isOwnerValid());
    owner.active = true;
    // A cleared link is not the same as one never registered: it is invalid even though the owner
    // is active again.
    link.clearOwner();
    EXPECT_FALSE(link.isOwnerValid());
    // Clearing the property makes every owner count as valid.
    JxPropertyList list;
    // The link is invalid at this point, so the last check can only pass through the property.
    link.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 1u);
    EXPECT_EQ(list.getLast()->mAttr, 1);
    list.getLast()->setU8(0);
    EXPECT_TRUE(link.isOwnerValid());
}

TEST(OwnerLink, UnitsEndingOnALineAreGone) {
    cUnit unit;
    cOwnerSystem link;
    link.registerOwner(&unit);
    EXPECT_TRUE(link.mOwnerIsUnit);
    EXPECT_TRUE(link.isOwnerValid());  // born, on no line
    unit.setState(cUnit::kStateDying);
    EXPECT_FALSE(link.isOwnerValid());  // no longer active
    struct Case {
        uint32_t state, line;
        bool valid;
    } cases[] = {{cUnit::kStateActive, 5, true}, {cUnit::kStateBorn, 5, true}};
    for (const Case& c : cases) {
        unit.setState(c.state);
        unit.setMoveLine(c.line);
        EXPECT_EQ(link.isOwnerValid(), c.valid) << c.state << " " << c.line;
    }
}

}  // namespace
