// The node model: holders' shapes and ownership, the node's entries, boxes, copies, binary
// records and the classes a record may create.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collision_node.h"
#include "engine/collision/node/node_test_support.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

using nCollision::cCollisionNode;
using nCollision::cGeometry;
using nCollision::cGeometryExpansion;

// Both classes derive straight from JxObject, so neither is a holder's shape class; a record that
// gives one of their ids as its shape has to fail.
JX_DEFINE_CLASS(NodeTestUser, JxObject, 0);
JX_DEFINE_CLASS(NodeTestForbidden, JxObject, 0);

namespace {

// The caller owns the returned sphere: a holder given it without copy only borrows it, and one
// given it with copy works on a clone.
JxGeomSphere* nodeTestSphere(float x, float y, float z, float r) {
    auto* s = new JxGeomSphere();
    s->mSphere = {x, y, z, r};
    return s;
}

// Asks the shape itself, not the holder's GeometryAABB, so a check does not depend on updateAABB
// having run first.
JxAABB nodeTestBox(const JxGeometry* g) {
    JxAABB b{};
    g->getAABB(&b);
    return b;
}

// Takes the minimum corner, then the maximum. The fourth words are not compared here; a test that
// cares about them checks them itself.
void expectBox(const JxAABB& b, float x0, float y0, float z0, float x1, float y1, float z1) {
    EXPECT_FLOAT_EQ(b.min.x, x0);
    EXPECT_FLOAT_EQ(b.min.y, y0);
    EXPECT_FLOAT_EQ(b.min.z, z0);
    EXPECT_FLOAT_EQ(b.max.x, x1);
    EXPECT_FLOAT_EQ(b.max.y, y1);
    EXPECT_FLOAT_EQ(b.max.z, z1);
}

}  // namespace

// [SECTION] Holders

TEST(CollisionNodeHolder, SetTypeMakesEachShapeFromTheFittingSphere) {
    struct Row {
        uint32_t type;
        float box[6];  // expected bounds of the made shape, from radius 50 at the origin
    };
    // With the fitting sphere of radius 50 the segment runs from y -50 to 50. The capsule reaches
    // 100 because its radius is added to that half length: 50 + 50 = 100 in y, but 50 in x and z.
    // The triangle's box starts at the centre and extends to +50 on each axis.
    const Row rows[] = {
        {kJxGeomLineSegment, {0, -50, 0, 0, 50, 0}},
        {kJxGeomSphere, {-50, -50, -50, 50, 50, 50}},
        {kJxGeomCapsule, {-50, -100, -50, 50, 100, 50}},
        {kJxGeomAABB, {-50, -50, -50, 50, 50, 50}},
        {kJxGeomOBB, {-50, -50, -50, 50, 50, 50}},
        {kJxGeomCylinder, {-50, -100, -50, 50, 100, 50}},
        {kJxGeomTriangle, {0, 0, 0, 50, 50, 50}},
        {kJxGeomLineSweptSphere, {-50, -100, -50, 50, 100, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // A new holder for each row: a shape left from the row before would supply its own
        // bounding sphere and change the expected numbers.
        cGeometry h;
        h.setType(row.type);
        ASSERT_NE(h.getGeometry(), nullptr);
        EXPECT_EQ(h.getType(), row.type);
        EXPECT_EQ(h.LocalAllocate, 1);
        const JxAABB b = nodeTestBox(h.getGeometry());
        expectBox(b, row.box[0], row.box[1], row.box[2], row.box[3], row.box[4], row.box[5]);
    }
}

TEST(CollisionNodeHolder, SetTypeKeepsAnOwnedShapeOfThatTypeAndFitsOthers) {
    cGeometry h;
    auto* capsule = new JxGeomCapsule();
    capsule->mCapsule.p0 = {0, 1, 0, 0};
    capsule->mCapsule.p1 = {0, -1, 0, 0};
    capsule->mCapsule.radius = 0.5f;
    h.setGeometry(capsule, true);
    // The holder was given a copy, so the capsule made here still belongs to the test.
    delete capsule;
    JxGeometry* owned = h.getGeometry();
    // Asking for the type an owned shape already has must keep the object, and with it the values
    // a caller has set.
    h.setType(kJxGeomCapsule);
    EXPECT_EQ(h.getGeometry(), owned);
    JxSphere fit{};
    // The sphere is measured before the type changes, because `owned` must not be used once the
    // holder has replaced its shape.
    owned->getBoundingSphere(&fit);
    h.setType(kJxGeomSphere);
    ASSERT_EQ(h.getType(), uint32_t(kJxGeomSphere));
    const JxSphere& s = static_cast<JxGeomSphere*>(h.getGeometry())->mSphere;
    EXPECT_FLOAT_EQ(s.x, fit.x);
    EXPECT_FLOAT_EQ(s.y, fit.y);
    EXPECT_FLOAT_EQ(s.r, fit.r);
    // A type the holders cannot make leaves no shape but an owning holder.
    h.setType(kJxGeomRay);
    EXPECT_EQ(h.getGeometry(), nullptr);
    EXPECT_EQ(h.LocalAllocate, 1);
    JxPropertyList list;
    h.registerProperties(&list);
    JxProperty* type = list.findPropertyByName("Type");
    ASSERT_NE(type, nullptr);
    // The property list stores the getter as an untyped pointer, so it is cast back to the
    // signature of a uint32_t property and called with the owner. Type must read as 0 when the
    // holder has no shape, without going through the null pointer.
    EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*)>(type->mGetter)(type->mpOwner), 0u);
    // An empty holder gets a box of radius 50.
    cGeometry empty;
    empty.setType(kJxGeomAABB);
    expectBox(nodeTestBox(empty.getGeometry()), -50, -50, -50, 50, 50, 50);
}

TEST(CollisionNodeHolder, BorrowedShapesOutliveTheHolderAndCopiesAreTheirOwn) {
    JxGeomSphere* outside = nodeTestSphere(1, 2, 3, 4);
    {
        cGeometry h;
        h.setGeometry(outside, false);
        EXPECT_EQ(h.getGeometry(), outside);
        EXPECT_EQ(h.LocalAllocate, 0);
        h.updateAABB();
        // Centre (1, 2, 3) and radius 4 give 1 - 4 = -3 up to 1 + 4 = 5 in x, and likewise -2 to 6
        // in y and -1 to 7 in z.
        expectBox(h.GeometryAABB, -3, -2, -1, 5, 6, 7);
        EXPECT_EQ(h.GeometryAABB.min.w, 0.0f);
    }
    EXPECT_EQ(outside->mSphere.r, 4.0f);  // still alive
    {
        cGeometry h;
        h.setGeometry(outside, true);
        JxGeometry* clone = h.getGeometry();
        EXPECT_NE(clone, outside);
        EXPECT_EQ(h.LocalAllocate, 1);
        // The same type again is copied into the owned shape.
        outside->mSphere.r = 9;
        // The owned shape takes over the new values in place, so pointers to it stay valid across
        // a copy of the same type; the radius is now 9 in the same object.
        h.setGeometry(outside, true);
        EXPECT_EQ(h.getGeometry(), clone);
        EXPECT_EQ(static_cast<JxGeomSphere*>(clone)->mSphere.r, 9.0f);
        // A copy of a holder with an owned shape owns a clone; of a borrowed one shares it.
        cGeometry copy;
        copy.copy(&h);
        EXPECT_NE(copy.getGeometry(), clone);
        EXPECT_EQ(copy.LocalAllocate, 1);
        cGeometry borrowed;
        borrowed.setGeometry(outside, false);
        cGeometry shared;
        shared.copy(&borrowed);
        EXPECT_EQ(shared.getGeometry(), outside);
        EXPECT_EQ(shared.LocalAllocate, 0);
    }
    // This is the one delete of the sphere. A holder that deleted what it had borrowed would make
    // it a second one.
    delete outside;
}

TEST(CollisionNodeHolder, ExpansionDefaultsAndUserObjectReplacement) {
    // Created through the class record instead of a constructor call, which also shows that the
    // class can be instantiated from its DTI.
    JxObject* made = cGeometryExpansion::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* h = static_cast<cGeometryExpansion*>(made);
    EXPECT_EQ(h->Attribute, 0xFFFFFFFFu);
    EXPECT_EQ(h->UserID, 0xFFFFFFFFu);
    EXPECT_EQ(h->mpUserPtr, nullptr);
    EXPECT_EQ(h->AutoDelete, 0);
    // The count is compared with its value at the start, not with zero, so the test does not
    // depend on objects alive elsewhere.
    const int live = NodeTestUser::sLive;
    auto* user = new NodeTestUser();
    h->setUserObject(user);
    // setUserObject leaves the flag alone, so ownership has to be set separately; from here on the
    // holder deletes the object.
    h->AutoDelete = 1;
    // Treating this as a replacement would delete the object and then keep a dangling pointer to
    // it.
    h->setUserObject(user);  // the same object: kept
    EXPECT_EQ(NodeTestUser::sLive, live + 1);
    // One object is made and one deleted, so the count stays at live + 1.
    h->setUserObject(new NodeTestUser());  // the owned old one goes
    EXPECT_EQ(NodeTestUser::sLive, live + 1);
    delete h;
    EXPECT_EQ(NodeTestUser::sLive, live);
}

TEST(CollisionNodeHolder, ACopiedOwnedUserObjectIsDeletedOnce) {
    const int live = NodeTestUser::sLive;
    {
        cGeometryExpansion original;
        original.setUserObject(new NodeTestUser());
        original.AutoDelete = 1;
        original.Attribute = 0x5;
        original.UserID = 7;
        cGeometryExpansion copy;
        copy.setUserObject(new NodeTestUser());
        copy.AutoDelete = 1;
        // Two user objects are alive before this line. Copying deletes the one `copy` owned and
        // leaves the original's, which gives live + 1.
        copy.copy(&original);  // its own user object goes, the shared one stays the original's
        EXPECT_EQ(NodeTestUser::sLive, live + 1);
        EXPECT_EQ(copy.mpUserPtr, original.mpUserPtr);
        // If the flag were copied too, both holders would delete the same object when the block
        // ends. `copy` is destroyed first and must leave it for `original`.
        EXPECT_EQ(copy.AutoDelete, 0);
        EXPECT_EQ(copy.Attribute, 0x5u);
        EXPECT_EQ(copy.UserID, 7u);
    }
    EXPECT_EQ(NodeTestUser::sLive, live);
}

// [SECTION] Node entries and boxes

TEST(CollisionNodeEntries, AddFillsTheFirstEmptyEntryAndGrowsBySixteen) {
    cCollisionNode node;
    JxGeomSphere s{};
    // One sphere can fill many entries because they borrow it; no holder deletes it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node.addGeometry(&s, false), i);
    // Without compacting, the entry is emptied but the count stays 3, so later indices do not
    // move. Removing it again finds nothing and answers false.
    EXPECT_TRUE(node.removeGeometry(1, false));
    EXPECT_FALSE(node.removeGeometry(1, false));
    EXPECT_EQ(node.getGeometry(1), nullptr);
    EXPECT_EQ(node.addGeometry(&s, false), 1);
    // Entries 3 to 15 bring the count to 16, which exactly fills the first block; the next add is
    // the one that must grow the array to 32.
    for (int i = 3; i < 16; ++i) node.addGeometry(&s, false);
    EXPECT_EQ(node.GeometryArray.getCapacity(), 16u);
    EXPECT_EQ(node.addGeometry(&s, false), 16);
    EXPECT_EQ(node.GeometryArray.getCapacity(), 32u);
    EXPECT_FALSE(node.removeGeometry(40, true));
    EXPECT_EQ(node.getGeometry(40), nullptr);
}

TEST(CollisionNodeEntries, CompactRemovalAndInsertionMoveTheLaterEntries) {
    cCollisionNode node;
    JxGeomSphere a{}, b{}, c{}, d{};
    node.addGeometry(&a, false);
    node.addGeometry(&b, false);
    node.addGeometry(&c, false);
    // Compacting closes the gap: a, b, c becomes a, c, and the index of c drops from 2 to 1.
    EXPECT_TRUE(node.removeGeometry(1, true));
    EXPECT_EQ(node.getGeometryNum(), 2u);
    EXPECT_EQ(node.getGeometry(1), &c);
    // Inserting at 0 shifts both remaining entries up by one, giving d, a, c.
    EXPECT_EQ(node.insertGeometry(&d, 0, false), 0);
    EXPECT_EQ(node.getGeometry(0), &d);
    EXPECT_EQ(node.getGeometry(1), &a);
    EXPECT_EQ(node.getGeometry(2), &c);
    // At or beyond the count an insert is a set: the holder lands in an entry, the index is given back.
    EXPECT_EQ(node.insertGeometry(&b, 9, false), 9);
    EXPECT_EQ(node.getGeometry(3), &b);
    EXPECT_EQ(node.setGeometryAt(&a, 3, false), 3);
    EXPECT_EQ(node.getGeometry(3), &a);
    node.clearGeometries();
    EXPECT_EQ(node.getGeometryNum(), 0u);
    // Clearing also gives up the storage, unlike removing entries one by one without compacting.
    EXPECT_EQ(node.GeometryArray.getCapacity(), 0u);
}

TEST(CollisionNodeEntries, WithoutAnEditClassNothingIsAdded) {
    // The constructor accepts only cGeometry and classes derived from it, so the node is left with
    // a null edit class. It then has nothing to make holders from, and each adding call must
    // answer -1.
    cCollisionNode node(&JxGeomSphere::DTI);  // not a holder class
    EXPECT_EQ(node.getEditClass(), nullptr);
    JxGeomSphere s{};
    EXPECT_EQ(node.addGeometry(&s, false), -1);
    EXPECT_EQ(node.setGeometryAt(&s, 0, false), -1);
    EXPECT_EQ(node.insertGeometry(&s, 0, false), -1);
    EXPECT_EQ(node.addGeometryWithUserData(&s, 1, 2, nullptr, false, false), -1);
    EXPECT_EQ(node.setGeometryAtWithUserData(&s, 0, 1, 2, nullptr, false, false), -1);
    EXPECT_EQ(node.getGeometryNum(), 0u);
    JxMemoryStream out;
    JxStreamWriter w(&out, 4096, 4096);
    // Writing fails as well, even for a node with no entries, because a node without an edit class
    // has no valid record.
    EXPECT_FALSE(node.write(&w, &out));
}

TEST(CollisionNodeEntries, UserDataGoesToTheEntryGiven) {
    cCollisionNode node(&cGeometryExpansion::DTI);
    JxGeomSphere s{};
    EXPECT_EQ(node.setGeometryAtWithUserData(&s, 0, 0x3, 11, nullptr, false, false), 0);
    EXPECT_EQ(node.getGeometryAttribute(0), 0x3u);
    EXPECT_EQ(node.getGeometryUserID(0), 11u);
    // The index is beyond the count of 1, so a holder is appended and the index given back. As a
    // signed number 0xFFFFFFFF is -1, the same value as a failure, so the attribute and id are not
    // applied to the new entry.
    EXPECT_EQ(node.setGeometryAtWithUserData(&s, 0xFFFFFFFFu, 0x4, 12, nullptr, false, false), -1);
    EXPECT_EQ(node.getGeometryNum(), 2u);
    EXPECT_EQ(node.getGeometryAttribute(1), 0xFFFFFFFFu);  // added, user data untouched
    EXPECT_EQ(node.addGeometryWithUserData(&s, 0x8, 13, nullptr, false, false), 2);
    EXPECT_EQ(node.getGeometryAttribute(2), 0x8u);
    // Beyond the count the attribute reads as 0, not as the 0xFFFFFFFF of a default holder, so the
    // two cases can be told apart.
    EXPECT_EQ(node.getGeometryAttribute(7), 0u);
    EXPECT_EQ(node.getGeometryUserObject(7), nullptr);
    EXPECT_FALSE(node.getGeometryAutoDelete(7));
}

TEST(CollisionNodeEntries, BoundsAreTheUnionOfTheHolders) {
    cCollisionNode node;
    node.updateAllBounds();
    // The inverted box is the neutral start of a union: the first real box widens it to exactly
    // that box.
    EXPECT_EQ(node.BoundingAABB.min.x, FLT_MAX);
    EXPECT_EQ(node.BoundingAABB.max.x, -FLT_MAX);
    JxGeomSphere a{}, b{};
    a.mSphere = {0, 0, 0, 1};
    b.mSphere = {5, 1, -2, 2};
    node.addGeometry(&a, false);
    node.addGeometry(&b, false);
    node.getGeometryHolder(1)->setActive(false);
    // All holders count whatever their flags.
    node.updateAllBounds();
    // Sphere a spans -1 to 1 on each axis. Sphere b spans 3 to 7 in x, -1 to 3 in y and -4 to 0 in
    // z, so the union runs from (-1, -1, -4) to (7, 3, 1).
    expectBox(node.BoundingAABB, -1, -1, -4, 7, 3, 1);
    // update follows the node's flag and keeps an inactive holder's last box.
    b.mSphere = {50, 0, 0, 1};
    // Had the inactive holder been measured again, the box would reach x = 51. Its old box still
    // counts in the union, so the maximum stays 7.
    node.update();
    expectBox(node.BoundingAABB, -1, -1, -4, 7, 3, 1);
    node.setActive(false);
    a.mSphere = {-9, 0, 0, 1};
    // Sphere a now reaches down to x = -10, but an inactive node leaves its box as it was.
    node.update();
    expectBox(node.BoundingAABB, -1, -1, -4, 7, 3, 1);
}

TEST(CollisionNodeEntries, CopyFromResizesToTheSource) {
    JxGeomSphere s{};
    cCollisionNode three;
    for (int i = 0; i < 3; ++i) three.addGeometry(&s, true);
    cCollisionNode five;
    JxGeomCapsule c{};
    for (int i = 0; i < 5; ++i) five.addGeometry(&c, true);
    // Shrinks from five entries to three, and the capsules already there must give way to spheres;
    // the copy into `one` below covers growth.
    five.copyFrom(&three, false, true);
    ASSERT_EQ(five.getGeometryNum(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(five.getGeometry(i)->getType(), uint32_t(kJxGeomSphere));
    cCollisionNode one;
    one.addGeometry(&c, true);
    one.copyFrom(&three, false, true);
    ASSERT_EQ(one.getGeometryNum(), 3u);
    EXPECT_EQ(one.getGeometry(2)->getType(), uint32_t(kJxGeomSphere));
    // A deep copy has shapes of its own, so either node can be destroyed first.
    EXPECT_NE(one.getGeometry(2), three.getGeometry(2));
    // Another class or itself: nothing.
    JxGeomSphere notANode{};
    one.copyFrom(&notANode, false, true);
    // Copying a node onto itself must stop early: resizing or replacing its entries would destroy
    // the source being read.
    one.copyFrom(&one, false, true);
    EXPECT_EQ(one.getGeometryNum(), 3u);
}

// [SECTION] Binary records

TEST(CollisionNodeRecords, ANodeOfExpansionHoldersReadsBackByteIdentical) {
    // The class has to be allowed before any read; otherwise the record's user object would make
    // the whole read fail.
    nodeTestAllowUsers();
    cCollisionNode node(&cGeometryExpansion::DTI);
    JxGeomSphere s{};
    s.mSphere = {1, 2, 3, 0.5f};
    JxGeomCapsule c{};
    c.mCapsule.p0 = {0, 0, 0, 0};
    c.mCapsule.p1 = {0, 3, 0, 0};
    c.mCapsule.radius = 0.25f;
    JxGeomOBB o{};
    o.mOBB.frame = JxMatrix44::identity();
    o.mOBB.extent = {1, 2, 3, 0};
    auto* user = new NodeTestUser();
    user->mValue = 0xABCD;
    // With autoDelete set the node's holder owns `user`, so the test does not delete it.
    node.addGeometryWithUserData(&s, 0x11, 1, user, true, true);
    node.addGeometryWithUserData(&c, 0x22, 2, nullptr, true, false);
    node.addGeometryWithUserData(&o, 0x33, 3, nullptr, true, false);
    const std::vector<uint8_t> bytes = nodeTestWrite(node);
    // The record holds entries but not the edit class, so the reading node must be built with the
    // same one or it would interpret the entries differently.
    cCollisionNode same(&cGeometryExpansion::DTI);
    ASSERT_TRUE(nodeTestRead(same, bytes));
    // Comparing a second write with the first covers the whole record, including fields the test
    // does not look at one by one.
    EXPECT_EQ(nodeTestWrite(same), bytes);
    node.removeGeometry(1, false);  // an empty entry
    const std::vector<uint8_t> gappy = nodeTestWrite(node);
    cCollisionNode back(&cGeometryExpansion::DTI);
    ASSERT_TRUE(nodeTestRead(back, gappy));
    ASSERT_EQ(back.getGeometryNum(), 3u);
    // The empty entry comes back as a fresh default holder.
    ASSERT_NE(back.getGeometryHolder(1), nullptr);
    EXPECT_EQ(back.getGeometry(1), nullptr);
    EXPECT_EQ(back.getGeometryAttribute(1), 0xFFFFFFFFu);
    EXPECT_EQ(back.getGeometryAttribute(0), 0x11u);
    EXPECT_EQ(back.getGeometryUserID(2), 3u);
    ASSERT_NE(back.getGeometryUserObject(0), nullptr);
    EXPECT_EQ(static_cast<NodeTestUser*>(back.getGeometryUserObject(0))->mValue, 0xABCDu);
    EXPECT_TRUE(back.getGeometryAutoDelete(0));
    EXPECT_EQ(static_cast<JxGeomSphere*>(back.getGeometry(0))->mSphere.z, 3.0f);
    // A second read into the same node replaces what it held.
    ASSERT_TRUE(nodeTestRead(back, bytes));
    EXPECT_NE(back.getGeometry(1), nullptr);
    EXPECT_EQ(back.getGeometryNum(), 3u);
}

TEST(CollisionNodeRecords, AHolderWithoutUserObjectEndsWithIdZero) {
    cGeometryExpansion h;
    JxGeomSphere s{};
    h.setGeometry(&s, false);
    const std::vector<uint8_t> bytes = nodeTestWrite(h);
    ASSERT_GE(bytes.size(), 4u);
    // The user object's class id closes a holder's record, and 0 stands for none. It is copied out
    // with memcpy because the byte buffer need not be aligned for a uint32_t.
    uint32_t last;
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(last, 0u);
    cGeometryExpansion back;
    ASSERT_TRUE(nodeTestRead(back, bytes));
    EXPECT_EQ(back.mpUserPtr, nullptr);
    EXPECT_EQ(back.getType(), uint32_t(kJxGeomSphere));
    // The shape was borrowed when written, but a read creates a new one, which the holder has to
    // own.
    EXPECT_EQ(back.LocalAllocate, 1);
}

// A user object's document goes to the stream apart from the record's writer: when the stream
// cannot take it (a fixed block too small, as a full disk) the record is not written whole,
// and the write must say so for every size short of the record, and with no stream for the
// document.
TEST(CollisionNodeRecords, ARecordTheStreamDoesNotTakeWholeIsNotWritten) {
    nodeTestAllowUsers();
    JxGeomSphere s{};
    s.mSphere = {1, 2, 3, 0.5f};
    cGeometryExpansion holder;
    holder.setGeometry(&s, false);
    holder.setUserObject(new NodeTestUser());
    holder.AutoDelete = 1;
    cCollisionNode node(&cGeometryExpansion::DTI);
    node.addGeometryWithUserData(&s, 0x11, 1, new NodeTestUser(), true, true);
    // The second holder has no user object and can succeed where the first fails, so the node must
    // carry an earlier entry's failure through to its result.
    node.addGeometry(&s, true);
    const auto check = [](auto& record, const char* what) {
        const uint32_t full = uint32_t(nodeTestWrite(record).size());
        // Each size from 0 to the full record is tried, and only the last may succeed; one byte
        // short must already be reported.
        for (uint32_t room = 0; room <= full; ++room)
            EXPECT_EQ(nodeTestWriteInto(record, room), room == full) << what << ", room " << room;
        // No stream to take the user object's document at all.
        JxMemoryStream out;
        JxStreamWriter writer(&out, 4096, 4096);
        // The writer has a working stream here, so only the missing target for the user object's
        // document can cause the failure.
        EXPECT_FALSE(record.write(&writer, nullptr)) << what << ", no stream";
    };
    check(holder, "a holder with a user object");
    check(node, "a node whose first holder has a user object");
}

TEST(CollisionNodeRecords, EveryTruncationFailsAndLeavesAnEmptyNode) {
    nodeTestAllowUsers();
    cCollisionNode node(&cGeometryExpansion::DTI);
    JxGeomSphere s{};
    node.addGeometryWithUserData(&s, 1, 2, new NodeTestUser(), true, true);
    node.addGeometry(&s, true);
    const std::vector<uint8_t> bytes = nodeTestWrite(node);
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        cCollisionNode back(&cGeometryExpansion::DTI);
        // An entry is put in beforehand, so a count of 0 afterwards shows that the failed read
        // cleared the node and did not merely add nothing.
        back.addGeometry(&s, true);
        EXPECT_FALSE(nodeTestRead(back, cut));
        EXPECT_EQ(back.getGeometryNum(), 0u);
    }
}

TEST(CollisionNodeRecords, ForeignClassesAndHugeCountsAreRefused) {
    nodeTestAllowUsers();
    const int live = NodeTestUser::sLive;
    // A holder record: Active, shape id, ...; the shape id of a class that is no shape.
    cGeometry h;
    JxGeomSphere s{};
    h.setGeometry(&s, false);
    std::vector<uint8_t> bytes = nodeTestWrite(h);
    const uint32_t foreign = NodeTestUser::DTI.getId();
    // Byte 0 is Active, so the four bytes of the shape's class id start at offset 1.
    std::memcpy(bytes.data() + 1, &foreign, 4);
    cGeometry back;
    EXPECT_FALSE(nodeTestRead(back, bytes));
    EXPECT_EQ(back.getGeometry(), nullptr);
    // An unchanged count shows that the refused class left no object behind.
    EXPECT_EQ(NodeTestUser::sLive, live);
    const uint32_t unknown = 0x7eadbeef;
    std::memcpy(bytes.data() + 1, &unknown, 4);
    EXPECT_FALSE(nodeTestRead(back, bytes));
    // A user object of a class outside the allow-list.
    cGeometryExpansion e;
    e.setGeometry(&s, false);
    e.setUserObject(new NodeTestForbidden());
    e.AutoDelete = 1;
    // The allow-list governs reading: the forbidden object is written here, and the refusal is
    // expected from the read.
    const std::vector<uint8_t> forbidden = nodeTestWrite(e);
    cGeometryExpansion eback;
    EXPECT_FALSE(nodeTestRead(eback, forbidden));
    EXPECT_EQ(eback.mpUserPtr, nullptr);
    // A count far beyond the record.
    cCollisionNode node;
    node.addGeometry(&s, false);
    std::vector<uint8_t> counted = nodeTestWrite(node);
    const uint32_t huge = 0x40000000;
    // In a node record the count follows the Active byte. The read must reject a number of entries
    // that the remaining bytes cannot hold, before it makes room for them.
    std::memcpy(counted.data() + 1, &huge, 4);
    cCollisionNode nback;
    EXPECT_FALSE(nodeTestRead(nback, counted));
    EXPECT_EQ(nback.getGeometryNum(), 0u);
}
