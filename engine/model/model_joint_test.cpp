// Joint records and the calculation order: joints filled from the resource, lookups, depths
// with and without constraints, and the exact outcome of the exchange sort.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/model/model_test_support.h"

namespace {

using model_test::RecordingConstraint;
using model_test::skeletonFile;

// Entry i is the index of the joint computed in place i. The copy lets tests compare the whole
// table at once.
std::vector<uint8_t> orderOf(const uModel& m) {
    return std::vector<uint8_t>(m.getJointOrder(), m.getJointOrder() + m.getJointNum());
}

// The second argument of skeletonFile, 20, is the number of the first joint, so indices 0 to 3
// carry numbers 20 to 23. Joints 2 and 3 name each other as mirror partners.
TEST(ModelJoints, AreFilledFromTheResource) {
    base_model_test::ResourceScope resources;
    datagen::ModelFile f = skeletonFile({255, 0, 1, 0}, 20);
    f.joints[2].symmetry = 3;
    f.joints[3].symmetry = 2;
    // Joint 1's bind turns 90 degrees about z.
    f.joints[1].localBind = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    auto r = base_model_test::loadModel(f);
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    ASSERT_EQ(m.getJointNum(), 4u);
    for (uint32_t j = 0; j < 4; ++j) {
        const uModel::Joint& joint = m.getJoint(j);
        EXPECT_EQ(joint.mNo, 20 + j);
        EXPECT_EQ(joint.mParent, f.joints[j].parent);
        EXPECT_EQ(joint.mSymmetry, f.joints[j].symmetry);
        EXPECT_EQ(joint.mTrans.y, f.joints[j].offset[1]);
        EXPECT_EQ(joint.mLength, f.joints[j].length);
        EXPECT_EQ(joint.getOwnerModel(), &m);
        EXPECT_EQ(joint.mScale.x, 1.0f);
        // Before any pass the world matrix holds the file's local bind matrix as it stands, 16
        // floats bit for bit, and not a product with the parent's.
        EXPECT_EQ(std::memcmp(&joint.mWorldMat, f.joints[j].localBind.data(), 64), 0) << j;
    }
    // Direct children are counted, not all descendants: the root has joints 1 and 3, while joint 2
    // counts for joint 1.
    EXPECT_EQ(m.getJoint(0).mChildNum, 2);
    EXPECT_EQ(m.getJoint(1).mChildNum, 1);
    EXPECT_EQ(m.getJoint(3).mChildNum, 0);
    // The bind rotation's quaternion: 90 degrees about z.
    EXPECT_NEAR(m.getJoint(1).mQuat.z, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(m.getJoint(1).mQuat.w, std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(m.findJoint(22), &m.getJoint(2));
    // The lookup goes by joint number, not index, and uses its low eight bits: 22 + 256 = 278
    // finds number 22 again.
    EXPECT_EQ(m.findJoint(22 + 256), &m.getJoint(2));
    EXPECT_EQ(m.findJoint(5), nullptr);
    EXPECT_EQ(m.getJoint(2).getParent(), &m.getJoint(1));
    EXPECT_EQ(m.getJoint(0).getParent(), nullptr);
    m.getJoint(2).setWorldPosition(4, 5, 6);
    EXPECT_EQ(m.getJoint(2).mWorldMat.m[3][0], 4.0f);
    EXPECT_EQ(m.getJoint(2).mWorldMat.m[3][3], 1.0f);
}

// Joint 1 is the root, 2 hangs on it and 0 hangs on 2, so the depths by index are 2, 0, 1 and
// index order would compute joint 0 from a parent not yet updated.
TEST(ModelJointOrder, AChildGivenBeforeItsParentIsComputedAfterIt) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(skeletonFile({2, 255, 1}));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    EXPECT_EQ(m.getJoint(1).mDepth, 0u);
    EXPECT_EQ(m.getJoint(2).mDepth, 1u);
    EXPECT_EQ(m.getJoint(0).mDepth, 2u);
    EXPECT_EQ(orderOf(m), (std::vector<uint8_t>{1, 2, 0}));
    for (uint32_t j = 0; j < 3; ++j) {
        // The calc number is the inverse of the order table: joint 0 has calc number 2, and entry
        // 2 of the table is 0.
        EXPECT_EQ(orderOf(m)[m.getJoint(j).getCalcNo()], j);
    }
}

TEST(ModelJointOrder, EqualDepthsKeepTheExchangeSortsOrder) {
    base_model_test::ResourceScope resources;
    // Depths by index: 2, 1, 1, 0, 1. The exchange sort leaves 3, 2, 1, 4, 0 (a stable sort
    // would give 3, 1, 2, 4, 0).
    auto r = base_model_test::loadModel(skeletonFile({1, 3, 3, 255, 3}));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    // Comparing each place with the later ones and swapping when the later depth is smaller goes 0
    // 1 2 3 4, 1 0 2 3 4, 3 0 2 1 4, 3 2 0 1 4, 3 2 1 0 4, 3 2 1 4 0. Another sort would still put
    // parents first but change the order among equals.
    EXPECT_EQ(orderOf(m), (std::vector<uint8_t>{3, 2, 1, 4, 0}));
    m.updateJointDependency();
    EXPECT_EQ(orderOf(m), (std::vector<uint8_t>{3, 2, 1, 4, 0}));
}

// A joint that belongs to no model has no order table to look in. It reports 255 both directly and
// through the property getter, so listing its properties is possible without a model.
TEST(ModelJointOrder, CalcNoWithoutAnOrderTableIs255) {
    base_model_test::ResourceScope resources;
    uModel::Joint loose;
    EXPECT_EQ(loose.getCalcNo(), 255);
    JxPropertyList list;
    loose.registerProperties(&list);
    JxProperty* calcNo = list.findProperty(kJxPropU8, "mCalcNo");
    ASSERT_NE(calcNo, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t (*)(void*)>(calcNo->mGetter)(&loose), 255);
}

// Two branches from the root: 0 root, 1-2-3 a chain, 4-5 a chain.
class ConstrainedOrder : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
    void SetUp() override {
        resource = base_model_test::loadModel(skeletonFile({255, 0, 1, 2, 0, 4}));
        ASSERT_TRUE(resource);
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
    }
    // Constraints come off while the joints they hang on still belong to the model; after that the
    // resource is taken away.
    void TearDown() override {
        for (auto& c : units) c->detachJoint();
        model.setModelResource(nullptr);
    }
    // Joints to read and the model are filled in before attaching, so they are in place when the
    // joint takes the constraint. The unit is held by unique_ptr, so the returned pointer stays
    // valid when the vector grows. EXPECT is used because ASSERT can't stand in a function that
    // returns a value.
    RecordingConstraint* add(uint32_t joint, std::vector<uint32_t> reads) {
        units.push_back(std::make_unique<RecordingConstraint>());
        RecordingConstraint* c = units.back().get();
        for (uint32_t r : reads) c->reads.push_back(&model.getJoint(r));
        c->mpModel = &model;
        EXPECT_TRUE(c->attachJoint(&model.getJoint(joint)));
        return c;
    }
    base_model_test::ModelRef resource;
    uModel model;
    std::vector<std::unique_ptr<RecordingConstraint>> units;
};

// Depth is one more than the deepest of the parent and the joints read. Joint 3 is at 3, so joint
// 4 rises from 1 to 4 and its child 5 from 2 to 5.
TEST_F(ConstrainedOrder, AJointReadingAnotherBranchIsComputedAfterIt) {
    add(4, {3});
    EXPECT_EQ(model.mMotionCalcFlag & uModel::kCalcConstraints, uModel::kCalcConstraints);
    model.updateJointDependency();
    EXPECT_EQ(model.getJoint(3).mDepth, 3u);
    EXPECT_EQ(model.getJoint(4).mDepth, 4u);
    EXPECT_EQ(model.getJoint(5).mDepth, 5u);
    EXPECT_LT(model.getJoint(3).getCalcNo(), model.getJoint(4).getCalcNo());
    // Paths: the constrained joint, the joint it reads and their ancestors.
    for (uint32_t j : {0u, 1u, 2u, 3u, 4u}) EXPECT_TRUE(model.getJoint(j).isOnPath()) << j;
    // Marking runs from a joint up to the root, so a child below the constrained joint isn't on a
    // path.
    EXPECT_FALSE(model.getJoint(5).isOnPath());
}

TEST_F(ConstrainedOrder, ConstraintsReadingEachOtherDoNotRecurseForever) {
    add(2, {5});
    add(5, {2});
    model.updateJointDependency();
    // Joint 2 is visited first: its read of 5 runs while 2 is in progress, so 5 adds nothing
    // from 2, and 2 ends up deeper.
    EXPECT_EQ(model.getJoint(5).mDepth, 2u);
    EXPECT_EQ(model.getJoint(2).mDepth, 3u);
    EXPECT_GT(model.getJoint(2).mDepth, model.getJoint(5).mDepth);
}

// Joint 3 descends from the root it is read by, so counting the read would make the root wait for
// its own descendant.
TEST_F(ConstrainedOrder, ARootIgnoresItsConstraints) {
    add(0, {3});
    model.updateJointDependency();
    EXPECT_EQ(model.getJoint(0).mDepth, 0u);
}

// Two constraints share the joint and one reads nothing. Joint 5 has depth 2, so joint 1 gets 3;
// going by its parent alone it would be 1.
TEST_F(ConstrainedOrder, EveryUnitOfAChainCounts) {
    add(1, {});
    add(1, {5});
    model.updateJointDependency();
    EXPECT_EQ(model.getJoint(1).mDepth, 3u);
}

TEST_F(ConstrainedOrder, TheWorldPassRunsTheChainRightAfterItsJointAndRebuildsOnRequest) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint* c = add(4, {3});
    c->log = &log;
    // Asks the next pass to rebuild the order before computing. The pass clears the flag again, so
    // the rebuild happens once per request.
    model.mUpdateJointDependency = true;
    model.updateWorldMatrix();
    EXPECT_FALSE(model.mUpdateJointDependency);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].joint, &model.getJoint(4));
    EXPECT_EQ(orderOf(model).back(), 5);
    // Flag 2: no constraints.
    model.updateTransform(uModel::kPassNoConstraints);
    EXPECT_EQ(log.size(), 1u);
}

// While the model is dying, setConstraint stores the pointer but doesn't set the constraint bit or
// mark paths. The same call on the active model marks the joint's ancestors too.
TEST(ModelJointConstraintHead, ADyingModelOnlyStoresThePointer) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(skeletonFile({255, 0}));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    m.setState(cUnit::kStateDying);
    RecordingConstraint c;
    m.getJoint(1).setConstraint(c.getChainEntry());
    EXPECT_EQ(m.getJoint(1).getConstraint(), c.getChainEntry());
    EXPECT_EQ(m.mMotionCalcFlag & uModel::kCalcConstraints, 0u);
    EXPECT_FALSE(m.getJoint(1).isOnPath());
    EXPECT_FALSE(m.getJoint(0).isOnPath());
    m.getJoint(1).setConstraint(nullptr);
    m.setState(cUnit::kStateActive);
    m.getJoint(1).setConstraint(c.getChainEntry());
    EXPECT_TRUE(m.getJoint(0).isOnPath());
    // The head was set directly, not through attachJoint, and the constraint is destroyed before
    // the model, so the pointer is cleared by hand.
    m.getJoint(1).setConstraint(nullptr);
}

// Both models use the same resource, so index 1 exists in each. Neither the foreign joint nor the
// model's own joint of that index may be marked.
TEST(ModelJointConstraintHead, MarkingAJointOfAnotherModelDoesNothing) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(skeletonFile({255, 0}));
    ASSERT_TRUE(r);
    uModel a, b;
    a.setModelResource(r.get());
    b.setModelResource(r.get());
    a.markJointPath(&b.getJoint(1));
    EXPECT_FALSE(b.getJoint(1).isOnPath());
    EXPECT_FALSE(a.getJoint(1).isOnPath());
    b.markJointPath(&b.getJoint(1));
    EXPECT_TRUE(b.getJoint(0).isOnPath());
}

// The properties are 32 bits wide but the fields are bytes: 0x1A5 is stored as 0xA5, and the
// getter widens that back to 0xA5 without the lost bit. The two arrays go together by position, so
// a new entry has to be put at the same place in both.
TEST(ModelJointProperties, ByteSettersKeepTheLowEightBits) {
    uModel::Joint joint;
    JxPropertyList list;
    joint.registerProperties(&list);
    const char* names[] = {"mAttr", "mParent", "mSymmetry", "mType", "mNo"};
    uint8_t* fields[] = {&joint.mAttr, &joint.mParent, &joint.mSymmetry, &joint.mType, &joint.mNo};
    for (int i = 0; i < 5; ++i) {
        JxProperty* p = list.findProperty(kJxPropU32, names[i]);
        ASSERT_NE(p, nullptr) << names[i];
        // The setter is stored under a generic type and cast back to a function taking the object
        // and the value. The cast has to match the real signature, since the compiler can't check
        // it.
        reinterpret_cast<void (*)(void*, uint32_t)>(p->mSetter)(&joint, 0x1A5u + uint32_t(i));
        EXPECT_EQ(*fields[i], uint8_t(0xA5 + i)) << names[i];
        EXPECT_EQ(reinterpret_cast<uint32_t (*)(void*)>(p->mGetter)(&joint), uint32_t(0xA5 + i));
    }
    EXPECT_EQ(list.findProperty(kJxPropU32, "mNo")->mAttr, 0x83);
    EXPECT_EQ(list.findProperty(kJxPropU32, "mAttr")->mAttr, 0x82);
    EXPECT_NE(list.findProperty(kJxPropQuaternion, "mQuat"), nullptr);
    EXPECT_NE(list.findProperty(kJxPropClassRef, "mpConstraint"), nullptr);
    EXPECT_NE(list.findProperty(kJxPropColor, "mShaderAttributes"), nullptr);
}

TEST(ModelJointDAGNode, HoldsAnArrayOfFourThatOwnsNothing) {
    auto* node = static_cast<uModel::JointDAGNode*>(uModel::JointDAGNode::DTI.newInstance());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(uModel::JointDAGNode::DTI.getName(), "uModel::JointDAGNode");
    EXPECT_EQ(node->mNodes.getCapacity(), 4u);
    uModel::Joint other;
    // The joint lives on the stack. If the node deleted what its array points at, the delete below
    // would try to free it; the check on mParent, 255 in a fresh joint, shows it is untouched.
    node->mNodes.push(&other);
    delete node;
    // The joint it pointed at is still whole.
    EXPECT_EQ(other.mParent, 255);
}

}  // namespace
