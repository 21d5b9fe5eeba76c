// The actor model: offsets that apply only while the matrices are computed, binding entries
// that make joints follow the parent unit's joints, their attachment by joint number, and the
// parents and montages it refuses.
#include "engine/model/actor_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/property_list.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/facial_unit.h"
#include "engine/model/model_test_support.h"

namespace {

class ActorModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A chain of six joints numbered 0-5, each 1 + j above its parent.
        mResource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2, 3, 4}));
        mActor.setModelResource(mResource.get());
        mActor.setState(cUnit::kStateActive);
        ASSERT_EQ(mActor.getJointNum(), 6u);
    }
    void TearDown() override {}

    base_model_test::ResourceScope mResources;
    base_model_test::ModelRef mResource;
    uActorModel mActor;
};

void expectActorMatrix(const JxMatrix44& got, const JxMatrix44& want, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << what << " " << r << c;
}

TEST_F(ActorModelTest, Defaults) {
    uActorModel a;
    for (uint32_t i = 0; i < uActorModel::kConstraintNum; ++i) {
        EXPECT_EQ(a.getConstraint(i).getOwnerModel(), &a);
        EXPECT_EQ(a.getConstraint(i).mParentJntNo, 255u);
        EXPECT_EQ(a.getConstraint(i).getJntNo(), 255u);
    }
    EXPECT_EQ(a.getMontage(), nullptr);
    EXPECT_EQ(a.mMontageNo, 0u);
    EXPECT_EQ(a.mOffsetPos.y, 0.0f);
    for (uint32_t i = 0; i < uModel::kSlotCount; ++i) EXPECT_EQ(a.getMotion(i).mAttr, 0x2090u) << i;
    // A plain model keeps the slots' default.
    uModel plain;
    EXPECT_NE(plain.getMotion(0).mAttr, 0x2090u);
    EXPECT_STREQ(uActorModel::DTI.getName(), "uActorModel");
    EXPECT_TRUE(uActorModel::DTI.isKindOf(&uModel::DTI));
    // The entries' record sits under the root, not under the constraint interface.
    EXPECT_EQ(uActorModel::Constraint::DTI.getParent(), &JxObject::DTI);
    uActorModel::Constraint alone;
    EXPECT_EQ(alone.getOwnerModel(), nullptr);
    alone.setJntNo(3);  // no owner: stored only
    EXPECT_EQ(alone.getJntNo(), 3u);
    EXPECT_EQ(alone.getDependencyJointNum(), 0u);
    EXPECT_EQ(alone.getNext(), nullptr);
}

TEST_F(ActorModelTest, OffsetsApplyOnlyWhileTheMatricesAreComputed) {
    mActor.mPos = {2.0f, 3.0f, 4.0f, 0.0f};
    mActor.setAngle({0.0f, 0.3f, 0.0f, 0.0f});
    const JxVector4 quat = mActor.mQuat;
    mActor.mOffsetPos = {0.0f, 1.0f, 0.0f, 0.0f};
    mActor.mOffsetAngle = {0.0f, 0.2f, 0.0f, 0.0f};
    mActor.move();
    // Drawn one unit higher and turned by 0.5 in all.
    EXPECT_NEAR(mActor.mWorldMatrix.m[3][1], 4.0f, 1e-5f);
    const JxVector4 turned = coord_math::matrixQuaternion(mActor.mWorldMatrix);
    EXPECT_NEAR(std::fabs(turned.y), std::sin(0.25f), 1e-5f);
    // What other code reads stays as set.
    EXPECT_EQ(mActor.mPos.y, 3.0f);
    EXPECT_NEAR(mActor.getAngle().y, 0.3f, 1e-5f);
    EXPECT_NEAR(std::fabs(mActor.mQuat.y), std::fabs(quat.y), 1e-6f);
    JxPropertyList list;
    mActor.registerProperties(&list);
    ASSERT_NE(list.findProperty(kJxPropVector3, "mPos"), nullptr);
    EXPECT_EQ(list.findProperty(kJxPropVector3, "mPos")->getVector3().y, 3.0f);
    ASSERT_NE(list.findProperty(kJxPropVector3, "mOffsetPos"), nullptr);
    ASSERT_NE(list.findProperty(kJxPropGroup, "Montage"), nullptr);
    ASSERT_NE(list.findProperty(kJxPropClass, "mConstraint"), nullptr);
    EXPECT_EQ(list.findProperty(kJxPropClass, "mConstraint")->getCount(), 64u);
    // An array of the embedded binding entries (attribute 0x20 alone), element i the i-th.
    JxProperty* entries = list.findProperty(kJxPropClass, "mConstraint");
    EXPECT_EQ(entries->mAttr, 0x20);
    for (uint32_t i : {0u, 17u, 63u}) {
        entries->mIndex = i;
        EXPECT_EQ(entries->getObject(), &mActor.getConstraint(i)) << i;
    }
    // The joints moved with the offset: the root joint sits on the drawn unit.
    EXPECT_NEAR(mActor.getJoint(0).mWorldMat.m[3][1], 4.0f + 1.0f, 1e-4f);
}

TEST_F(ActorModelTest, SettingTheJointNumberMovesTheChainHead) {
    uActorModel::Constraint& entry = mActor.getConstraint(7);
    entry.setJntNo(3);
    EXPECT_EQ(mActor.findJoint(3)->getConstraint(), &entry);
    EXPECT_NE(mActor.mMotionCalcFlag & uModel::kCalcConstraints, 0u);
    entry.setJntNo(5);
    EXPECT_EQ(mActor.findJoint(3)->getConstraint(), nullptr);
    EXPECT_EQ(mActor.findJoint(5)->getConstraint(), &entry);
    // Another constraint took joint 5 since: setting the number clears that head as well.
    model_test::RecordingConstraint other;
    mActor.findJoint(5)->setConstraint(other.getChainEntry());
    JxPropertyList list;
    entry.registerProperties(&list);
    JxProperty* no = list.findProperty(kJxPropU32, "mJntNo");
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->mAttr & 0x80, 0x80);
    no->setU32(2);
    EXPECT_EQ(mActor.findJoint(5)->getConstraint(), nullptr);
    EXPECT_EQ(mActor.findJoint(2)->getConstraint(), &entry);
    // A number no joint has attaches nothing.
    entry.setJntNo(200);
    EXPECT_EQ(mActor.findJoint(2)->getConstraint(), nullptr);
    EXPECT_EQ(entry.getJntNo(), 200u);
}

TEST_F(ActorModelTest, BoundJointsFollowTheParent) {
    uActorModel::Constraint& entry = mActor.getConstraint(0);
    entry.mParentJntNo = 4;
    entry.setJntNo(2);
    // Without a parent the pass's own matrix stays.
    mActor.move();
    const JxMatrix44 own = mActor.getJoint(2).mWorldMat;
    EXPECT_NEAR(own.m[3][1], 1.0f + 2.0f + 3.0f, 1e-4f);
    // A plain transform unit answers its world matrix whatever the joint number.
    uCoord carrier;
    carrier.mPos = {10.0f, 20.0f, 30.0f, 0.0f};
    carrier.setAngle({0.0f, 0.4f, 0.0f, 0.0f});
    carrier.updateLocalMatrix();
    carrier.updateWorldMatrix();
    mActor.setParent(&carrier, -1);
    mActor.move();
    expectActorMatrix(mActor.getJoint(2).mWorldMat, carrier.mWorldMatrix, "carrier");
    // Joints below the bound one build on it.
    EXPECT_NEAR(mActor.getJoint(3).mWorldMat.m[3][0], carrier.mWorldMatrix.m[3][0] + 4.0f * carrier.mWorldMatrix.m[1][0],
                1e-4f);
    // A model parent answers its joint 4.
    auto parentResource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2, 3}));
    uModel parent;
    parent.setModelResource(parentResource.get());
    parent.setState(cUnit::kStateActive);
    parent.mPos = {-5.0f, 0.0f, 0.0f, 0.0f};
    parent.move();
    mActor.setParent(&parent, -1);
    mActor.move();
    expectActorMatrix(mActor.getJoint(2).mWorldMat, parent.getJoint(4).mWorldMat, "model parent");
    EXPECT_NEAR(parent.getJoint(4).mWorldMat.m[3][1], 1.0f + 2.0f + 3.0f + 4.0f + 5.0f, 1e-4f);
    // A parent that is not a transform unit answers nothing: the pass's matrix stays.
    uFacial stranger;
    mActor.mpParent = &stranger;
    mActor.move();
    EXPECT_NEAR(mActor.getJoint(2).mWorldMat.m[3][1], own.m[3][1], 1e-4f);
    mActor.mpParent = nullptr;
    entry.setJntNo(255);
}

TEST_F(ActorModelTest, MontageStaysNull) {
    rFacialPattern notAMontage;
    EXPECT_FALSE(mActor.setMontage(&notAMontage));
    EXPECT_EQ(mActor.getMontage(), nullptr);
    JxPropertyList list;
    mActor.registerProperties(&list);
    JxProperty* montage = list.findPropertyByName("mpMontage");
    ASSERT_NE(montage, nullptr);
    EXPECT_TRUE(mActor.setMontage(nullptr));
    mActor.mMontageNo = 3;
    mActor.move();  // the montage step is skipped
    EXPECT_EQ(mActor.getMontage(), nullptr);
}

}  // namespace
