// The collider: adding passive and active nodes, node groups, the run's messages and hit
// notices, pages, direct tests, registered nodes, the tree form and the system's frame step.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/node_object.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system.h"

using nCollision::cCollisionNodeObject;

namespace {

// One callback call, flattened by value: the contact is reduced to its separation, with 0 standing
// for a call that carried no contact, so a test can read the events after the run has ended.
struct ColliderEvent {
    uint32_t message;
    cCollisionNodeObject* node;
    cCollisionNodeObject* other;
    float separation;
    uint32_t value, v6, v7;
};

}  // namespace

// Records the events it is called with.
class ColliderTestUser : public JxObject {
    JX_DECLARE_CLASS(ColliderTestUser)
public:
    ColliderTestUser() = default;
    ~ColliderTestUser() override = default;
    std::vector<ColliderEvent> events;
    // Raised only by the regist callback that one test installs; colliderTestEvent leaves it
    // alone.
    int registrations = 0;

    size_t count(uint32_t message) const {
        size_t n = 0;
        for (const auto& e : events) n += e.message == message;
        return n;
    }
};
JX_DEFINE_CLASS(ColliderTestUser, JxObject, 0);

namespace {

// The cast is unchecked, so whatever is given as user along with this callback has to be a
// ColliderTestUser.
void* colliderTestEvent(JxObject* user, uint32_t message, cCollisionNodeObject* node, cCollisionNodeObject* other,
                        JxContact* contact, uint32_t value, uint32_t, uint32_t v6, uint32_t v7, uint32_t) {
    static_cast<ColliderTestUser*>(user)->events.push_back(
        {message, node, other, contact ? contact->separation : 0.0f, value, v6, v7});
    return nullptr;
}

// A system node with one owned sphere.
struct ColliderBody {
    // The collider is given the raw pointer, so a body has to outlive the runs that use its node.
    std::unique_ptr<sCollision::Node> node;
    explicit ColliderBody(float x, float r = 1.0f) : node(new sCollision::Node()) {
        JxGeomSphere s;
        // Every body sits on the x axis, so two of them touch when their distance in x is below
        // the sum of their radii.
        s.mSphere = {x, 0, 0, r};
        node->addGeometry(&s, true);
    }
    void moveTo(float x) {
        // Edits the shape in place and tells the collider nothing. The cast holds because the
        // constructor adds a sphere as geometry 0.
        static_cast<JxGeomSphere*>(node->getGeometry(0))->mSphere.x = x;
    }
};

// The argument is a number of groups, while the add calls take a bit mask: with 2 groups the
// usable bits are 0x1 and 0x2.
std::unique_ptr<sCollision::Collider> colliderTestMake(uint32_t groups) {
    std::unique_ptr<sCollision::Collider> c(new sCollision::Collider());
    c->setup(groups);
    return c;
}

}  // namespace

// [SECTION] Adding nodes

TEST(Collider, AMaskWithoutGroupsOrADisabledColliderTakesNothing) {
    auto c = colliderTestMake(2);
    ColliderBody a(0), b(0.5f);
    ColliderTestUser user;
    c->addNode(b.node.get(), 0);
    c->addNode(b.node.get(), 0x4);  // beyond the group count
    c->mDisabled = 1;
    // This mask is valid for both groups, so only the disabled flag can be what refuses these two
    // adds.
    c->addNode(b.node.get(), 0x3);
    c->addNodeCallback(a.node.get(), 0x3, &user, &colliderTestEvent, 0, 1);
    for (uint32_t g = 0; g < 2; ++g) {
        sCollision::NodeList* l = c->getNodeList(g, 0);
        ASSERT_NE(l, nullptr);
        // Looks through every slot, so the check does not depend on which one an add would have
        // used.
        for (uint32_t s = 0; s < sCollision::NodeList::kSlots; ++s) {
            EXPECT_EQ(l->mNewNodes[s].getLength(), 0u);
            EXPECT_EQ(l->mActiveInfos[s].getLength(), 0u);
        }
    }
    // Enabled again before the run, so the missing events come from the refused adds and not from
    // the flag.
    c->mDisabled = 0;
    c->run();
    EXPECT_TRUE(user.events.empty());
    EXPECT_EQ(c->mPage, 1u);
}

TEST(Collider, PassiveNodesWhoseBoxesOverlapShareAGroup) {
    auto c = colliderTestMake(1);
    // With radius 1 the x ranges are -1 to 1, 0.5 to 2.5, 39 to 41 and 40 to 42: two overlapping
    // pairs far from each other, hence two groups of two.
    ColliderBody a(0), b(1.5f), far(40), d(41);
    for (auto* body : {&a, &b, &far, &d}) c->addNode(body->node.get(), 1);
    c->prepare();
    sCollision::NodeList* l = c->getNodeList(0, 0);
    ASSERT_EQ(l->getGroupCount(), 2u);
    EXPECT_EQ(l->getGroup(0)->getNodeNum(), 2u);
    EXPECT_EQ(l->getGroup(1)->getNode(0), far.node.get());
    // The group's box is the union of its members' boxes, so its upper x is that of b: 1.5 + 1.
    EXPECT_FLOAT_EQ(l->getGroup(0)->mAreaAABB.max.x, 2.5f);
    EXPECT_EQ(l->mNewNodeTotal, 4u);
    EXPECT_TRUE(a.node->isSetup());
}

// [SECTION] The run

TEST(Collider, AnActiveNodeMeetsOthersButNeverItself) {
    auto c = colliderTestMake(1);
    ColliderBody a(0), b(1.5f);
    ColliderTestUser user;
    c->addNode(a.node.get(), 1);
    // The same node is now both passive and active in group 0, and its box certainly overlaps
    // itself.
    c->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, 0, 1);
    c->run();
    // Counts contacts instead of expecting no events, because a run without hits still sends the
    // finish message.
    EXPECT_EQ(user.count(kColliderMsgContact), 0u);
    // The nodes are entered afresh for the second run, this time with b as a real partner next to
    // the node itself.
    c->addNode(a.node.get(), 1);
    c->addNode(b.node.get(), 1);
    c->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, 0, 1);
    user.events.clear();
    c->run();
    ASSERT_EQ(user.count(kColliderMsgContact), 1u);
    EXPECT_EQ(user.events[0].other, b.node.get());
}

TEST(Collider, MessagesComeInOrderAndTheHitNodesOwnerHearsOfIt) {
    auto c = colliderTestMake(1);
    // apart covers x 9 to 11 and a only -1 to 1, so it must not add any message to the four
    // expected below.
    ColliderBody a(0), b(1.5f), apart(10);
    ColliderTestUser user, ownerOfB;
    b.node->setOwner(&ownerOfB, &colliderTestEvent);
    c->addNode(b.node.get(), 1);
    c->addNode(apart.node.get(), 1);
    c->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, 42, nCollision::kPairTestContact);
    c->run();
    ASSERT_EQ(user.events.size(), 4u);
    EXPECT_EQ(user.events[0].message, kColliderMsgContact);
    EXPECT_EQ(user.events[0].node, a.node.get());
    EXPECT_EQ(user.events[0].other, b.node.get());
    // Radii 1 + 1 less the distance 1.5 leave a depth of 0.5.
    EXPECT_NEAR(user.events[0].separation, 0.5f, 1e-5f);  // the depth, negated to positive
    EXPECT_EQ(user.events[0].value, 42u);
    EXPECT_EQ(user.events[0].v6, 0u);
    EXPECT_EQ(user.events[0].v7, 0u);
    EXPECT_EQ(user.events[1].message, kColliderMsgPairHit);
    EXPECT_EQ(user.events[1].other, b.node.get());
    EXPECT_EQ(user.events[2].message, kColliderMsgTested);
    EXPECT_EQ(user.events[3].message, kColliderMsgFinish);
    // The owner set on b gets a single notice, with the roles swapped: its own node comes first
    // and the active node is the other. The active node's value 42 is passed along.
    ASSERT_EQ(ownerOfB.events.size(), 1u);
    EXPECT_EQ(ownerOfB.events[0].message, 1u);
    EXPECT_EQ(ownerOfB.events[0].node, b.node.get());
    EXPECT_EQ(ownerOfB.events[0].other, a.node.get());
    EXPECT_EQ(ownerOfB.events[0].value, 42u);
    // A frame without hits sends only the finish message.
    user.events.clear();
    // Now a covers x -21 to -19, clear of b.
    a.moveTo(-20);
    c->addNode(b.node.get(), 1);
    c->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, 42, 1);
    c->run();
    ASSERT_EQ(user.events.size(), 1u);
    EXPECT_EQ(user.events[0].message, kColliderMsgFinish);
}

TEST(Collider, NodesInSeveralGroupsAreSetUpOnceAndTestedPerGroup) {
    auto c = colliderTestMake(3);
    ColliderBody a(0), b(1.0f);
    ColliderTestUser user, owner;
    b.node->setRegistCallback(&owner, [](JxObject* o) { ++static_cast<ColliderTestUser*>(o)->registrations; });
    // Two adds over three groups make six entries of one node, yet the regist callback may run
    // only once.
    c->addNode(b.node.get(), 0x7);
    c->addNode(b.node.get(), 0x7);
    // Mask 0x5 is bits 0 and 2, so group 1 holds b without an active node to test it.
    c->addNodeCallback(a.node.get(), 0x5, &user, &colliderTestEvent, 0, 1);
    c->run();
    EXPECT_EQ(owner.registrations, 1);
    // Groups 0 and 2, where b is twice.
    EXPECT_EQ(user.count(kColliderMsgContact), 4u);
    // The finish message comes once per group of the active node, however many passive entries
    // that group has.
    EXPECT_EQ(user.count(kColliderMsgFinish), 2u);
}

TEST(Collider, PagesComeRoundAndPastPagesCanBeTested) {
    auto c = colliderTestMake(1);
    ColliderBody a(0), b(1.5f);
    ColliderTestUser user;
    // The frame number doubles as the callback value, which proves that each contact stems from
    // this frame's add.
    for (uint32_t frame = 0; frame < 7; ++frame) {
        SCOPED_TRACE(frame);
        user.events.clear();
        c->addNode(b.node.get(), 1);
        c->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, frame, 1);
        // The page being filled cannot be tested directly.
        ColliderTestUser direct;
        c->testNodeAgainstPage(a.node.get(), 1, c->mPage, &direct, &colliderTestEvent, 0, 1);
        EXPECT_TRUE(direct.events.empty());
        c->run();
        ASSERT_EQ(user.count(kColliderMsgContact), 1u);
        EXPECT_EQ(user.events[0].value, frame);
        // The page just run can.
        c->testNodeAgainstPage(a.node.get(), 1, c->mPage - 1, &direct, &colliderTestEvent, 0, 1);
        EXPECT_EQ(direct.count(kColliderMsgContact), 1u);
        // Two pages back its list holds another page.
        if (c->mPage >= 2) {
            ColliderTestUser old;
            c->testNodeAgainstPage(a.node.get(), 1, c->mPage - 2, &old, &colliderTestEvent, 0, 1);
            EXPECT_TRUE(old.events.empty());
        }
    }
}

TEST(Collider, RegisteredNodesAreTestedEveryRunUntilRemoved) {
    auto c = colliderTestMake(1);
    c->setPageCount(1);
    ColliderBody a(0), b(1.5f);
    ColliderTestUser user;
    sCollision::NodeList* list = c->getNodeList(0, 0);
    ASSERT_NE(list, nullptr);
    auto* passive = new sCollision::ColliderPassiveNodeInfo();
    passive->mpNode = b.node.get();
    // Registered straight on the list, not through addNode: the loop below adds nothing, so its
    // contacts can come only from these two registrations.
    list->requestRegistPassive(passive);
    auto* active = new sCollision::ColliderActiveNodeInfo();
    active->mpNode = a.node.get();
    active->mpUser = &user;
    active->mCallback = &colliderTestEvent;
    list->requestRegistActive(active);
    for (int frame = 0; frame < 3; ++frame) {
        user.events.clear();
        c->run();
        EXPECT_EQ(user.count(kColliderMsgContact), 1u);
        EXPECT_EQ(user.count(kColliderMsgFinish), 1u);
        // A run moves the page on, so the list is fetched again for the current page before it is
        // used.
        list = c->getNodeList(0, c->mPage);
        ASSERT_NE(list, nullptr);
    }
    // The node moves: the registered active node refreshes its box by itself.
    a.moveTo(30);
    user.events.clear();
    c->run();
    EXPECT_EQ(user.count(kColliderMsgContact), 0u);
    // Back at 0 the node would touch b again, so the next run's lack of contacts is due to the
    // removal alone.
    a.moveTo(0);
    list = c->getNodeList(0, c->mPage);
    list->requestRemovePassive(passive);
    user.events.clear();
    c->run();
    EXPECT_EQ(user.count(kColliderMsgContact), 0u);
    // Removal is only requested above; the list is checked once a run has followed.
    EXPECT_EQ(list->mPassiveList.getLength(), 0u);
}

TEST(Collider, TheTreeFormFindsTheSameContacts) {
    std::vector<std::unique_ptr<ColliderBody>> bodies;
    // Neighbours are 1.7 apart and overlap, as their radii sum to 2; bodies two places apart are
    // 3.4 away and do not. That leaves 39 touching pairs, each found from both sides: 78 contacts.
    for (int i = 0; i < 40; ++i) bodies.emplace_back(new ColliderBody(float(i) * 1.7f, 1.0f));
    std::vector<std::vector<std::pair<cCollisionNodeObject*, cCollisionNodeObject*>>> found(2);
    // The plain form goes first, because its contacts are the reference for the tree pass. Both
    // passes share the bodies, so the node pointers can be compared.
    for (int tree = 0; tree < 2; ++tree) {
        auto c = colliderTestMake(1);
        c->setUseTree(1, tree != 0);
        ColliderTestUser user;
        for (auto& b : bodies) c->addNode(b->node.get(), 1);
        for (auto& b : bodies) c->addNodeCallback(b->node.get(), 1, &user, &colliderTestEvent, 0, 1);
        c->run();
        for (const auto& e : user.events) {
            if (e.message == kColliderMsgContact) found[tree].push_back({e.node, e.other});
        }
        // The plain form sends one pair hit for each contact here, the tree form none.
        EXPECT_EQ(user.count(kColliderMsgPairHit), tree ? 0u : found[0].size());
    }
    // Sorted because the comparison is about which pairs are found, not the order in which each
    // form reports them.
    std::sort(found[0].begin(), found[0].end());
    std::sort(found[1].begin(), found[1].end());
    EXPECT_EQ(found[0].size(), 2u * 39u);
    EXPECT_EQ(found[0], found[1]);
}

TEST(Collider, TheSystemsFrameStepRunsItsCollider) {
    sCollision* s = sCollision::create();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mpCollider, nullptr);
    ColliderBody a(0), b(1.5f);
    ColliderTestUser user;
    s->mpCollider->addNode(b.node.get(), 1);
    s->mpCollider->addNodeCallback(a.node.get(), 1, &user, &colliderTestEvent, 0, 1);
    s->update();
    EXPECT_EQ(user.count(kColliderMsgContact), 1u);
    EXPECT_EQ(s->mpCollider->mPage, 1u);
    // With the flag off the step must leave the collider alone, which shows in the page staying at
    // 1.
    s->mFlgUpdateCollider = 0;
    s->update();
    EXPECT_EQ(s->mpCollider->mPage, 1u);
    delete s;
}

TEST(Collider, TheActiveNodesFiltersDecideOnTheUserObject) {
    struct Row {
        const char* name;
        bool nodePass;
        // Counted from 0: a value of 1 lets the first call through and refuses the second, leaving
        // one contact of two.
        int shapeStopAt;  // the shape filter refuses its n-th call (-1 never)
        size_t contacts;
    };
    const Row rows[] = {
        {"both pass", true, -1, 2},
        {"node filter refuses", false, -1, 0},
        {"shape filter stops at the second pair", true, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = colliderTestMake(1);
        ColliderBody a(0), b(1.5f);
        JxGeomSphere extra;
        // This second sphere of b is 1 away from a and the first is 1.5 away, both under the
        // radii's sum of 2, so one node pair yields two shape pairs.
        extra.mSphere = {1.0f, 0, 0, 1};
        b.node->addGeometry(&extra, false);
        ColliderTestUser user;
        // Static, so that the filter lambdas can read them without a capture. They outlive a row
        // and are therefore set again for each one.
        static bool nodePass;
        static int shapeStopAt, shapeCalls;
        nodePass = row.nodePass;
        shapeStopAt = row.shapeStopAt;
        shapeCalls = 0;
        c->addNode(b.node.get(), 1);
        // The node filter also compares the value with the 5 passed here, so the rows that expect
        // contacts prove that it reaches the filter.
        c->addActiveNode(
            a.node.get(), 1, &user, &colliderTestEvent,
            [](JxObject*, cCollisionNodeObject*, cCollisionNodeObject*, uint32_t value) { return nodePass && value == 5; },
            [](JxObject*, cCollisionNodeObject*, cCollisionNodeObject*, uint32_t, uint32_t, uint32_t) {
                return shapeCalls++ != shapeStopAt;
            },
            5, 1);
        c->run();
        EXPECT_EQ(user.count(kColliderMsgContact), row.contacts);
    }
}
