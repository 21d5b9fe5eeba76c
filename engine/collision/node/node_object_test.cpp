// Node objects and their pair test, system nodes and node groups.

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/node/node_test_support.h"

using nCollision::cCollisionNodeGroup;
using nCollision::cCollisionNodeObject;
using nCollision::cNodePairResult;

namespace {

// The contact is stored by value because the callback receives only a pointer; the tests read the
// copy after testNodePair has returned and need not know how long that pointer stays valid.
struct PairHitRecord {
    cCollisionNodeObject* a;
    cCollisionNodeObject* b;
    uint32_t i;
    uint32_t j;
    JxContact contact;
};

// Goes through testNodePair as the context pointer, which each callback casts back. The tests make
// a new one per measured call, since hits and the filter count only ever add up.
struct PairLog {
    std::vector<PairHitRecord> hits;
    int shapeFilterCalls = 0;
    // Zero-based index of the shape-filter call to refuse. The default of -1 never equals the
    // running count, so nothing is refused.
    int shapeFilterStopAt = -1;
    bool nodeFilterPass = true;
};

void pairLogHit(void* context, cCollisionNodeObject* a, cCollisionNodeObject* b, uint32_t i, uint32_t j,
                JxContact* contact, void*) {
    static_cast<PairLog*>(context)->hits.push_back({a, b, i, j, *contact});
}
bool pairLogNodeFilter(void* context, cCollisionNodeObject*, cCollisionNodeObject*, void*) {
    return static_cast<PairLog*>(context)->nodeFilterPass;
}
bool pairLogShapeFilter(void* context, cCollisionNodeObject*, cCollisionNodeObject*, uint32_t, uint32_t, void*) {
    auto* log = static_cast<PairLog*>(context);
    // The count before this call is compared, then raised, so a refused call is counted too: with
    // a stop at 2, calls 0 and 1 pass, call 2 returns false and the count ends at 3.
    return log->shapeFilterCalls++ != log->shapeFilterStopAt;
}

// A node object with spheres at the given x positions (radius 1), group g, boxes measured.
struct PairNode {
    cCollisionNodeObject node;
    std::vector<JxGeomSphere> spheres;
    // The node is given the addresses of elements in this object's own vector, so a copied
    // PairNode would have a node that points into the source's spheres. Build it in place and
    // leave the vector alone afterwards.
    PairNode(std::initializer_list<float> xs, uint32_t group) {
        spheres.reserve(xs.size());
        for (float x : xs) {
            spheres.emplace_back();
            spheres.back().mSphere = {x, 0, 0, 1};
        }
        // A second loop, so no address is handed out until every sphere is in the vector and none
        // can move by growth.
        for (auto& s : spheres) node.addGeometry(&s, false);
        node.Group = group;
        // The pair test compares stored boxes, so they are measured once the shapes are in. A
        // sphere at x gives a box from x - 1 to x + 1.
        node.updateAllBounds();
    }
};

}  // namespace

// [SECTION] The node-pair test

TEST(CollisionNodePair, FiltersEndTheTestBeforeAnyShapePair) {
    struct Row {
        const char* name;
        uint32_t groupA, groupB, maskA, maskB;
        bool nodeFilterPass;
        float bx;  // B's sphere position
        cNodePairResult expect;
    };
    // The expected values are groups differ, attributes match, boxes overlap, pairs tested and
    // hits. The stages run in that order, so the first 0 shows where the test ended. The node
    // filter comes between attributes and boxes: its row keeps boxes at 0 although the spheres
    // coincide. At 2.5 B's box starts at 1.5, beyond A's end at 1; at 2.0 both share x = 1, which
    // counts as overlap.
    const Row rows[] = {
        {"same group", 5, 5, 1, 1, true, 0, {0, 0, 0, 0, 0}},
        {"default groups", 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, true, 0, {0, 0, 0, 0, 0}},
        {"masks apart", 1, 2, 0x1, 0x2, true, 0, {1, 0, 0, 0, 0}},
        {"node filter", 1, 2, 3, 3, false, 0, {1, 1, 0, 0, 0}},
        {"boxes apart", 1, 2, 3, 3, true, 2.5f, {1, 1, 0, 0, 0}},
        // Spheres that touch at one point are a contact of the sphere test.
        {"boxes touch", 1, 2, 3, 3, true, 2.0f, {1, 1, 1, 1, 1}},
        {"overlap", 1, 2, 3, 3, true, 1.0f, {1, 1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PairNode a({0}, row.groupA), b({row.bx}, row.groupB);
        a.node.Attribute = row.maskA;
        b.node.Attribute = row.maskB;
        PairLog log;
        log.nodeFilterPass = row.nodeFilterPass;
        cNodePairResult r;
        a.node.testNodePair(&r, &b.node, nCollision::kPairTestContact, &log, &pairLogHit, &pairLogNodeFilter,
                            nullptr, nullptr);
        EXPECT_EQ(r.mGroupsDiffer, row.expect.mGroupsDiffer);
        EXPECT_EQ(r.mAttributesMatch, row.expect.mAttributesMatch);
        EXPECT_EQ(r.mBoxesOverlap, row.expect.mBoxesOverlap);
        EXPECT_EQ(r.mPairsTested, row.expect.mPairsTested);
        EXPECT_EQ(r.mHits, row.expect.mHits);
        // The callback must run exactly once for each hit the record counts.
        EXPECT_EQ(log.hits.size(), size_t(row.expect.mHits));
    }
}

TEST(CollisionNodePair, SelfInactiveAndMissingCallbacksGiveAClearedRecord) {
    // The spheres overlap and the groups differ, so a and b would hit if nothing stopped the test.
    // A group flag of 0 in the calls on b therefore shows that they ended before the groups were
    // compared.
    PairNode a({0}, 1), b({0.5f}, 2);
    PairLog log;
    cNodePairResult r;
    a.node.testNodePair(&r, &a.node, 1, &log, &pairLogHit, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.mGroupsDiffer, 0);
    a.node.testNodePair(&r, &b.node, 1, nullptr, &pairLogHit, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.mGroupsDiffer, 0);
    a.node.testNodePair(&r, &b.node, 1, &log, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.mGroupsDiffer, 0);
    // Comes last because the node stays inactive from here on, which would hide the reason for the
    // earlier results.
    a.node.setActive(false);
    a.node.testNodePair(&r, &b.node, 1, &log, &pairLogHit, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.mGroupsDiffer, 0);
    EXPECT_TRUE(log.hits.empty());
}

TEST(CollisionNodePair, ShapePairsSkipEmptyInactiveAndApartHoldersAndReportEntries) {
    // A1 at 10 and B2 at 10.5 overlap, so that pair would be a second hit if A's entry 1 were not
    // switched off below.
    PairNode a({0, 10}, 1), b({20, 0.5f, 10.5f}, 2);
    b.node.removeGeometry(0, false);              // empty entry 0
    a.node.getGeometryHolder(1)->setActive(false);  // A's entry 1 sits out
    // Both nodes are measured again because the boxes from the constructor still include the
    // entries just removed or switched off.
    a.node.updateAllBounds();
    b.node.updateAllBounds();
    PairLog log;
    cNodePairResult r;
    a.node.testNodePair(&r, &b.node, nCollision::kPairTestContact, &log, &pairLogHit, nullptr, nullptr, nullptr);
    // A0 against B1 (hit) and B2 (boxes apart: skipped, not counted).
    EXPECT_EQ(r.mPairsTested, 1);
    EXPECT_EQ(r.mHits, 1);
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_EQ(log.hits[0].i, 0u);
    // B's sphere at 0.5 is still reported as entry 1: removing entry 0 leaves a gap and does not
    // renumber the later entries.
    EXPECT_EQ(log.hits[0].j, 1u);
    EXPECT_EQ(log.hits[0].a, &a.node);
    EXPECT_EQ(log.hits[0].b, &b.node);
    EXPECT_TRUE(log.hits[0].contact.hit);
    // The centres are 0.5 apart and the radii add up to 2, so the separation is 0.5 - 2 = -1.5;
    // negative means penetration.
    EXPECT_NEAR(log.hits[0].contact.separation, -1.5f, 1e-5f);
}

TEST(CollisionNodePair, ActiveHoldersWithoutAShapeAreCountedAsMisses) {
    // A: entry 0 a holder without a shape (its box the point at the origin), entry 1 a sphere at
    // 0. B: entry 0 a sphere at 0.5, entry 1 a holder without a shape. Every one of the four
    // boxes holds the origin, so all four pairs reach the shape filter and are counted; only
    // A1 against B0 has two shapes and hits.
    PairNode a({}, 1), b({0.5f}, 2);
    JxGeomSphere sphereA;
    sphereA.mSphere = {0, 0, 0, 1};
    // addGeometry returns the index of the entry it filled. The checks pin the layout that the
    // expected i = 1 and j = 0 rely on.
    ASSERT_EQ(a.node.addGeometry(nullptr, false), 0);
    ASSERT_EQ(a.node.addGeometry(&sphereA, false), 1);
    ASSERT_EQ(b.node.addGeometry(nullptr, false), 1);
    a.node.updateAllBounds();
    b.node.updateAllBounds();
    // The nodes keep their zero motion, so the two sweep kinds must also report shapes that
    // already overlap at the start.
    for (uint32_t kind :
         {nCollision::kPairTestOverlap, nCollision::kPairTestContact, nCollision::kPairTestPushOut,
          nCollision::kPairTestSweep, nCollision::kPairTestSweepBoth}) {
        SCOPED_TRACE(kind);
        PairLog log;
        cNodePairResult r;
        a.node.testNodePair(&r, &b.node, kind, &log, &pairLogHit, nullptr, &pairLogShapeFilter,
                            nullptr);
        EXPECT_EQ(log.shapeFilterCalls, 4);
        EXPECT_EQ(r.mPairsTested, 4);
        EXPECT_EQ(r.mHits, 1);
        ASSERT_EQ(log.hits.size(), 1u);
        EXPECT_EQ(log.hits[0].i, 1u);
        EXPECT_EQ(log.hits[0].j, 0u);
    }
}

TEST(CollisionNodePair, AShapeFilterRefusalEndsTheRemainingPairs) {
    PairNode a({0, 0.2f}, 1), b({0.5f, 0.7f}, 2);
    PairLog log;
    // All four pairs overlap, so only this refusal, at the third one, can end the test early.
    log.shapeFilterStopAt = 2;
    cNodePairResult r;
    a.node.testNodePair(&r, &b.node, nCollision::kPairTestOverlap, &log, &pairLogHit, nullptr, &pairLogShapeFilter,
                        nullptr);
    EXPECT_EQ(log.shapeFilterCalls, 3);
    // The refused pair reached the filter but is not counted as tested, hence three calls and two
    // pairs.
    EXPECT_EQ(r.mPairsTested, 2);
    EXPECT_EQ(r.mHits, 2);
}

TEST(CollisionNodePair, TestKindsUseTheirMotions) {
    // B at x = 5; A at 0, both radius 1. A moving +4 meets B; B moving -4 too.
    struct Row {
        uint32_t kind;
        float moveA, moveB;
        bool hit;
    };
    // The surfaces are 5 - 1 - 1 = 3 apart, so a motion of 4 closes the gap and no motion leaves
    // it open. The contact row shows that a kind without a sweep ignores mMove.
    const Row rows[] = {
        {nCollision::kPairTestSweep, 4, 0, true},
        {nCollision::kPairTestSweep, 0, -4, false},  // only A's motion counts
        {nCollision::kPairTestSweepBoth, 0, -4, true},
        {nCollision::kPairTestSweepBoth, 0, 0, false},
        {nCollision::kPairTestContact, 4, 0, false},
        {7, 4, 0, false},  // unknown kind: a miss
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.moveA << " " << row.moveB);
        PairNode a({0}, 1), b({5}, 2);
        a.node.mMove = {row.moveA, 0, 0, 0};
        b.node.mMove = {row.moveB, 0, 0, 0};
        // The swept tests look at the nodes' boxes first: widen them over the motion.
        a.node.BoundingAABB = {{-1, -1, -1, 0}, {6, 1, 1, 0}};
        // The holder's box needs the same widening, as the shape pairs are checked by their own
        // boxes after the nodes'. A measured box would end at 1 while B's starts at 4, and no pair
        // would be tested. Calling updateAllBounds after this would undo it.
        a.node.getGeometryHolder(0)->GeometryAABB = a.node.BoundingAABB;
        PairLog log;
        cNodePairResult r;
        a.node.testNodePair(&r, &b.node, row.kind, &log, &pairLogHit, nullptr, nullptr, nullptr);
        // One pair is tested in every row, even for the unknown kind, so a miss comes from the
        // shape test and not from the boxes.
        EXPECT_EQ(r.mPairsTested, 1);
        EXPECT_EQ(r.mHits != 0, row.hit);
    }
}

// [SECTION] Set-up, copies and records of node objects

TEST(CollisionNodeObject, SetupCallsTheOwnerOncePerFrame) {
    // The callback type is a plain function pointer, so the lambda cannot capture; a static is
    // reachable without a capture. It is reset below because it keeps its value if the test runs
    // again in the same process.
    static int calls;
    calls = 0;
    cCollisionNodeObject node;
    NodeTestUser owner;
    node.setRegistCallback(&owner, [](JxObject*) { ++calls; });
    node.setup();
    node.setup();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(node.markSetup(true));
    node.resetSetup();
    // With false, markSetup only reports that the set-up is still due and does not claim it: the
    // setup call that follows still reaches the owner.
    EXPECT_TRUE(node.markSetup(false));
    node.setup();
    EXPECT_EQ(calls, 2);
}

TEST(CollisionNodeObject, CopiesShareUserObjectsThatOnlyTheSourceDeletes) {
    // Counts are taken relative to this value, so instances alive elsewhere do not matter.
    const int live = NodeTestUser::sLive;
    {
        cCollisionNodeObject source;
        JxGeomSphere s{};
        source.addGeometryWithUserData(&s, 0x9, 4, new NodeTestUser(), true, true);
        source.setUserDataObject(new NodeTestUser());
        source.AutoDelete = 1;
        source.Group = 17;
        source.mMove = {1, 2, 3, 9};
        cCollisionNodeObject copy;
        // The target starts with an owned object of its own, so copying has something to delete.
        // Three objects are live before the copy and two after it.
        copy.setUserDataObject(new NodeTestUser());
        copy.AutoDelete = 1;
        copy.copy(&source);
        EXPECT_EQ(NodeTestUser::sLive, live + 2);
        EXPECT_EQ(copy.mpUserDataPtr, source.mpUserDataPtr);
        EXPECT_EQ(copy.AutoDelete, 0);
        EXPECT_EQ(copy.getGeometryUserObject(0), source.getGeometryUserObject(0));
        EXPECT_FALSE(copy.getGeometryAutoDelete(0));
        EXPECT_EQ(copy.getGeometryAttribute(0), 0x9u);
        EXPECT_EQ(copy.Group, 17u);
        EXPECT_EQ(copy.mMove.z, 3.0f);
        // The source's w of 9 does not come across; the copy takes x, y and z and has w at 0.
        EXPECT_EQ(copy.mMove.w, 0.0f);
    }
    // The copy is destroyed first, then the source. The count returns to its start only if the
    // copy leaves the shared objects alone and the source deletes both.
    EXPECT_EQ(NodeTestUser::sLive, live);
}

TEST(CollisionNodeObject, RecordsCarryTheUserObjectAndRefuseForeignClasses) {
    nodeTestAllowUsers();
    cCollisionNodeObject node;
    JxGeomCapsule c{};
    c.mCapsule.p1 = {0, 2, 0, 0};
    c.mCapsule.radius = 0.5f;
    node.addGeometry(&c, true);
    node.Attribute = 0x30;
    node.mUserValue = 99;
    auto* user = new NodeTestUser();
    user->mValue = 5;
    node.setUserDataObject(user);
    node.AutoDelete = 1;
    const std::vector<uint8_t> bytes = nodeTestWrite(node);
    cCollisionNodeObject back;
    ASSERT_TRUE(nodeTestRead(back, bytes));
    EXPECT_EQ(back.Attribute, 0x30u);
    EXPECT_EQ(back.mUserValue, 99u);
    ASSERT_NE(back.mpUserDataPtr, nullptr);
    EXPECT_EQ(static_cast<NodeTestUser*>(back.mpUserDataPtr)->mValue, 5u);
    // Writing the restored node again and comparing bytes also covers what is not checked one by
    // one, such as the capsule.
    EXPECT_EQ(nodeTestWrite(back), bytes);
    // Without a user object the record ends in id 0 and reads back with none.
    cCollisionNodeObject plain;
    const std::vector<uint8_t> plainBytes = nodeTestWrite(plain);
    cCollisionNodeObject plainBack;
    // Gives the target an owned object beforehand, so the read has to clear it and not merely
    // leave a null pointer as it was.
    plainBack.setUserDataObject(new NodeTestUser());
    plainBack.AutoDelete = 1;
    ASSERT_TRUE(nodeTestRead(plainBack, plainBytes));
    EXPECT_EQ(plainBack.mpUserDataPtr, nullptr);
    // Off the node role's list the read fails with no user object.
    nCollision::disallowUserObjectClass(nCollision::kUserObjectNode, &NodeTestUser::DTI);
    cCollisionNodeObject refused;
    EXPECT_FALSE(nodeTestRead(refused, bytes));
    EXPECT_EQ(refused.mpUserDataPtr, nullptr);
    EXPECT_EQ(refused.getGeometryNum(), 0u);  // nothing of the failed record stays
    // The allow-list belongs to no single node, so the class is put back for tests that run later
    // in the same process.
    nodeTestAllowUsers();
}

// A holder's user object that the stream cannot take (a fixed block too small, as a full disk)
// leaves the node object's record short: the write says so for every size short of it, and
// when there is no stream for the document.
TEST(CollisionNodeObject, ARecordTheStreamDoesNotTakeWholeIsNotWritten) {
    nodeTestAllowUsers();
    cCollisionNodeObject node;
    JxGeomSphere s{};
    s.mSphere = {0, 1, 0, 0.5f};
    node.addGeometryWithUserData(&s, 0x11, 1, new NodeTestUser(), true, true);
    node.Attribute = 0x30;
    const uint32_t full = uint32_t(nodeTestWrite(node).size());
    // Every size from 0 to the full length is tried, so the write is cut at each possible byte,
    // including one byte short; only the exact fit may succeed.
    for (uint32_t room = 0; room <= full; ++room)
        EXPECT_EQ(nodeTestWriteInto(node, room), room == full) << "room " << room;
    // No stream to take the holder's user object document at all.
    JxMemoryStream out;
    JxStreamWriter writer(&out, 4096, 4096);
    EXPECT_FALSE(node.write(&writer, nullptr));
}

// [SECTION] System nodes

TEST(CollisionSystemNode, StartsWithABorrowedShapeAndAGroupOfItsOwn) {
    JxGeomSphere s{};
    s.mSphere = {0, 0, 0, 1};
    // Lives on the stack and is declared before the nodes, so it outlives them and must not be
    // deleted by them.
    NodeTestUser user;
    {
        sCollision::Node a(&s, 0x6, 3, &user);
        ASSERT_EQ(a.getGeometryNum(), 1u);
        EXPECT_EQ(a.getGeometry(0), &s);
        EXPECT_EQ(a.getGeometryHolder(0)->LocalAllocate, 0);
        EXPECT_EQ(a.getGeometryAttribute(0), 0x6u);
        EXPECT_EQ(a.getGeometryUserID(0), 3u);
        EXPECT_EQ(a.getGeometryUserObject(0), &user);
        EXPECT_FALSE(a.getGeometryAutoDelete(0));
        sCollision::Node b(&s, 0x6, 4, nullptr);
        // Both nodes are alive at once, so their addresses differ. Without distinct groups the
        // pair test below would end at the group check.
        EXPECT_NE(a.Group, b.Group);
        a.updateAllBounds();
        b.updateAllBounds();
        PairLog log;
        cNodePairResult r;
        a.testNodePair(&r, &b, nCollision::kPairTestOverlap, &log, &pairLogHit, nullptr, nullptr, nullptr);
        EXPECT_EQ(r.mHits, 1);
        JxObject* made = sCollision::Node::DTI.newInstance();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(static_cast<sCollision::Node*>(made)->getGeometryNum(), 0u);
        delete made;
    }
    EXPECT_EQ(s.mSphere.r, 1.0f);  // the shape outlives its nodes
}

TEST(CollisionSystemNode, NotifyHitPutsTheNodeSecondAndSwapsTheThirdAndFourth) {
    struct Call {
        JxObject* user;
        uint32_t message;
        cCollisionNodeObject* node;
        cCollisionNodeObject* other;
        JxContact* contact;
        uint32_t value, v5, v6, v7, v8;
    };
    // Static so that the lambda below can fill it without a capture, which it needs to convert to
    // NodeEventFn.
    static Call last;
    static int calls;
    calls = 0;
    sCollision::Node n;
    sCollision::Node other;
    JxContact contact{};
    EXPECT_EQ(n.notifyHit(1, &other, 77, &contact, 5, 6, 7, 8), &n);  // no owner: nothing called
    NodeTestUser owner;
    n.setOwner(&owner, nullptr);
    // An owner without a callback counts as nothing called, so the node itself comes back again.
    EXPECT_EQ(n.notifyHit(1, &other, 77, &contact, 5, 6, 7, 8), &n);
    n.setOwner(&owner, [](JxObject* u, uint32_t m, cCollisionNodeObject* node, cCollisionNodeObject* o, JxContact* c,
                          uint32_t v, uint32_t v5, uint32_t v6, uint32_t v7, uint32_t v8) -> void* {
        last = {u, m, node, o, c, v, v5, v6, v7, v8};
        ++calls;
        // Null differs from the node that notifyHit returns when nothing was called, so the check
        // below proves that the callback's own result is passed on.
        return nullptr;
    });
    EXPECT_EQ(n.notifyHit(1, &other, 77, &contact, 5, 6, 7, 8), nullptr);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(last.user, &owner);
    EXPECT_EQ(last.message, 1u);
    EXPECT_EQ(last.node, &n);
    EXPECT_EQ(last.other, &other);
    EXPECT_EQ(last.contact, &contact);
    // 77 was the third argument and the contact the fourth; the callback receives the contact
    // first and then the value.
    EXPECT_EQ(last.value, 77u);
    EXPECT_EQ(last.v5, 5u);
    EXPECT_EQ(last.v6, 6u);
    EXPECT_EQ(last.v7, 7u);
    EXPECT_EQ(last.v8, 8u);
    // A copy takes the hit callback.
    sCollision::Node copy;
    copy.copy(&n);
    EXPECT_EQ(copy.mHitCallback, n.mHitCallback);
}

// [SECTION] Node groups

TEST(CollisionNodeGroup, TheFirstNodeGivesTheBoxAndLaterOnesMustTouchIt) {
    cCollisionNodeGroup g;
    EXPECT_EQ(g.mAreaAABB.min.x, FLT_MAX);
    cCollisionNodeObject empty;
    empty.updateAllBounds();  // the empty box
    // An empty box is accepted as the first node and leaves the area empty, but the node is still
    // listed, so the group is reset before the next case.
    EXPECT_TRUE(g.addNode(&empty));
    EXPECT_EQ(g.mAreaAABB.min.x, FLT_MAX);
    g.reset();
    EXPECT_EQ(g.getNodeNum(), 0u);
    // Along x the boxes run from -1 to 1, 1 to 3 and 4 to 6. The second shares only the face at x
    // = 1 and is taken; the third starts beyond the widened end at 3 and is refused, with box and
    // count unchanged.
    PairNode a({0}, 1), touching({2}, 2), apart({5}, 3);
    EXPECT_TRUE(g.addNode(&a.node));
    EXPECT_TRUE(g.addNode(&touching.node));
    EXPECT_FLOAT_EQ(g.mAreaAABB.max.x, 3.0f);
    EXPECT_FALSE(g.addNode(&apart.node));
    EXPECT_FLOAT_EQ(g.mAreaAABB.max.x, 3.0f);
    EXPECT_EQ(g.getNodeNum(), 2u);
    EXPECT_EQ(g.getNode(1), &touching.node);
    EXPECT_EQ(g.getNode(2), nullptr);
    g.reset();
    // The node refused above is accepted now, since after a reset any box may be the first.
    EXPECT_TRUE(g.addNode(&apart.node));
    // With the add above, the same node is offered 18 times; its box overlaps itself, so the box
    // check never refuses it. The capacity of 32 shows that the array grows in steps and not by
    // one entry per add.
    for (int i = 0; i < 17; ++i) g.addNode(&apart.node);
    EXPECT_EQ(g.mGroupNodeArray.getCapacity(), 32u);
}
