// The single-joint constraints (parent, matrix, scale normalise, joint offset, eyeball), the
// multi-joint parent, the constraint groups and the skeleton protocol, through a model's
// joint pass where the order of evaluation matters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/model/constraint/cns_eyeball.h"
#include "engine/model/constraint/cns_group.h"
#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_matrix.h"
#include "engine/model/constraint/cns_parent.h"
#include "engine/model/constraint/cns_rotate_limit.h"
#include "engine/model/constraint/cns_scale_offset.h"
#include "engine/model/constraint/cns_skeleton.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/model_test_support.h"

namespace {

JxMatrix44 frame(float ax, float ay, float az, const float len[3], JxVector4 pos) {
    JxMatrix44 m = cns::eulerMatrix(0, {ax, ay, az, 0});
    for (int k = 0; k < 3; ++k) cns::scaleRow(m, k, len[k]);
    cns::setRow(m, 3, {pos.x, pos.y, pos.z, 1});
    return m;
}

void expectMatrixNear(const JxMatrix44& a, const JxMatrix44& b, float tol, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " [" << r << "][" << c << "]";
}

JxVector4 dirOf(const JxMatrix44& m, int k) { return cns::mul(cns::row(m, k), 1.0f / cns::rowLength(m, k)); }

class ConstraintUnits : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
    void SetUp() override {
        resource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2}));
        ASSERT_TRUE(resource);
        for (uModel* m : {&model, &other}) {
            m->setModelResource(resource.get());
            m->setState(cUnit::kStateActive);
        }
    }
    base_model_test::ModelRef resource;
    uModel model;
    uModel other;
    const float ownLen[3] = {1.0f, 1.5f, 0.5f};
    const float parentLen[3] = {2.0f, 3.0f, 4.0f};
};

TEST_F(ConstraintUnits, ParentModesTakeWhatTheirBitsSay) {
    const JxMatrix44 q = frame(0.3f, -0.4f, 1.1f, parentLen, {5, 6, 7, 1});
    const JxMatrix44 j = frame(-0.7f, 0.2f, 0.1f, ownLen, {1, 2, 3, 1});
    // Single parent: bit 0 translation, bit 1 rotation, bit 2 scale. Multi-parent: bit 0
    // rotation, bit 1 translation, bit 2 scale.
    for (uint32_t mode = 0; mode <= 8; ++mode) {
        uCnsParent unit;
        unit.mpParentModel = &other;
        unit.mpParentJoint = 1;
        unit.mAttr = uint16_t(mode);
        other.getJoint(1).mWorldMat = q;
        uModel::Joint& joint = model.getJoint(2);
        joint.mWorldMat = j;
        unit.calc(&joint, &model);
        const bool valid = mode >= 1 && mode <= 7;
        const bool t = valid && (mode & 1), r = valid && (mode & 2), s = valid && (mode & 4);
        const JxMatrix44& got = joint.mWorldMat;
        for (int k = 0; k < 3; ++k) {
            const JxVector4 expectDir = r ? dirOf(q, k) : dirOf(j, k);
            const float expectLen = s ? parentLen[k] : ownLen[k];
            EXPECT_NEAR(cns::rowLength(got, k), expectLen, 1e-5) << "mode " << mode << " row " << k;
            const JxVector4 d = dirOf(got, k);
            EXPECT_NEAR(cns::dot3(d, expectDir), 1.0f, 1e-6) << "mode " << mode << " row " << k;
        }
        EXPECT_EQ(got.m[3][0], t ? 5.0f : 1.0f) << "mode " << mode;

        uCnsParentN multi;
        ASSERT_TRUE(multi.setNodeNum(1));
        multi.mppParentNodes[0]->mParentJointNo = 1;
        multi.mpParentModel = &other;
        multi.mAttr = mode;
        joint.mWorldMat = j;
        multi.calcNode(0, &joint, &model);
        const bool mr = valid && (mode & 1), mt = valid && (mode & 2);
        EXPECT_EQ(joint.mWorldMat.m[3][0], mt ? 5.0f : 1.0f) << "multi mode " << mode;
        EXPECT_NEAR(cns::dot3(dirOf(joint.mWorldMat, 0), mr ? dirOf(q, 0) : dirOf(j, 0)), 1.0f, 1e-6) << mode;
    }
    // Weight 0.25 in mode 7 is the blend a quarter of the way; weight 0 does nothing.
    uCnsParent unit;
    unit.mpParentModel = &other;
    unit.mpParentJoint = 1;
    unit.mBlendWeight = 0.25f;
    uModel::Joint& joint = model.getJoint(2);
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    JxMatrix44 expected;
    blend(expected, q, j, 0.25f);
    expectMatrixNear(joint.mWorldMat, expected, 1e-6f, "quarter");
    unit.mBlendWeight = 0.0f;
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    expectMatrixNear(joint.mWorldMat, j, 0.0f, "weight 0");
    // Modes 0 and 8 do nothing at all, also at a weight whose blend would square up a sheared
    // joint.
    JxMatrix44 sheared = j;
    cns::setRow(sheared, 1, cns::add(cns::row(j, 1), cns::mul(cns::row(j, 0), 0.3f)));
    for (uint16_t mode : {uint16_t(0), uint16_t(8)}) {
        unit.mAttr = mode;
        unit.mBlendWeight = 0.5f;
        joint.mWorldMat = sheared;
        unit.calc(&joint, &model);
        expectMatrixNear(joint.mWorldMat, sheared, 0.0f, mode ? "mode 8" : "mode 0");
    }
}

// The parent constraint's dependency on the parent joint, its resource (fields only, no
// attach) and a parent model that dies.
TEST_F(ConstraintUnits, ParentDependencyResourceAndADeadParentModel) {
    uCnsParent unit;
    unit.setModel(&model);
    EXPECT_EQ(unit.getDependencyJointNum(), 0u);
    EXPECT_EQ(unit.getDependencyJoint(0), nullptr);
    unit.mpParentModel = &other;
    unit.mpParentJoint = 200;  // not a joint of the parent model
    EXPECT_EQ(unit.getDependencyJointNum(), 0u);
    EXPECT_EQ(unit.getDependencyJoint(0), nullptr);
    unit.mpParentJoint = 2;
    EXPECT_EQ(unit.getDependencyJointNum(), 1u);
    EXPECT_EQ(unit.getDependencyJoint(0), &other.getJoint(2));
    EXPECT_EQ(unit.getDependencyJoint(1), nullptr);

    unit.setJoint(1);
    EXPECT_EQ(unit.mpParentJnt, &model.getJoint(1));
    auto* res = new rCnsParent;
    res->mData = {3, 2, 1};
    unit.applyResource(res);
    EXPECT_EQ(unit.getResource(), res);
    EXPECT_EQ(unit.mAttr, 3);
    EXPECT_EQ(unit.mJointNo, 2);
    EXPECT_EQ(unit.mpParentJoint, 1);
    EXPECT_EQ(unit.mpParentJnt, &model.getJoint(1));  // not attached by the resource
    // remove detaches from the joint it is on, whatever mJointNo says now.
    unit.remove();
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    EXPECT_EQ(model.getJoint(1).getConstraint(), nullptr);
    unit.applyResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    res->release();

    // Disabled, the joint keeps its matrix.
    unit.mpParentJoint = 1;
    unit.mAttr = 7;
    unit.mEnable = false;
    other.getJoint(1).mWorldMat = frame(0.3f, -0.4f, 1.1f, parentLen, {5, 6, 7, 1});
    const JxMatrix44 own = frame(-0.7f, 0.2f, 0.1f, ownLen, {1, 2, 3, 1});
    model.getJoint(2).mWorldMat = own;
    unit.calc(&model.getJoint(2), &model);
    expectMatrixNear(model.getJoint(2).mWorldMat, own, 0.0f, "disabled");
    unit.mEnable = true;
    unit.calc(&model.getJoint(2), &model);
    EXPECT_EQ(model.getJoint(2).mWorldMat.m[3][0], 5.0f);

    unit.move();
    EXPECT_EQ(unit.mpParentModel, &other);
    other.setState(cUnit::kStateDying);
    unit.move();
    EXPECT_EQ(unit.mpParentModel, nullptr);
    other.setState(cUnit::kStateActive);
}

TEST_F(ConstraintUnits, ZeroRowsStayUndivided) {
    JxMatrix44 q = frame(0.3f, 0.0f, 0.0f, parentLen, {5, 6, 7, 1});
    cns::setRow(q, 1, {0, 0, 0, 0});
    JxMatrix44 j = frame(0.0f, 0.0f, 0.0f, ownLen, {1, 2, 3, 1});
    cns::setRow(j, 2, {0, 0, 0, 0});
    for (uint32_t mode : {2u, 3u, 4u, 5u}) {
        uCnsParent unit;
        unit.mpParentModel = &other;
        unit.mpParentJoint = 1;
        unit.mAttr = uint16_t(mode);
        other.getJoint(1).mWorldMat = q;
        model.getJoint(2).mWorldMat = j;
        unit.calc(&model.getJoint(2), &model);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(model.getJoint(2).mWorldMat.m[i / 4][i % 4])) << mode;
    }
    uCnsScaleNormalize scl;
    model.getJoint(2).mWorldMat = frame(0.2f, 0.3f, 0.4f, parentLen, {1, 2, 3, 1});
    cns::setRow(model.getJoint(2).mWorldMat, 1, {0, 0, 0, 0});
    scl.calc(&model.getJoint(2), &model);
    EXPECT_NEAR(cns::rowLength(model.getJoint(2).mWorldMat, 0), 1.0f, 1e-6);
    EXPECT_EQ(cns::rowLength(model.getJoint(2).mWorldMat, 1), 0.0f);
    EXPECT_NEAR(cns::rowLength(model.getJoint(2).mWorldMat, 2), 1.0f, 1e-6);
    EXPECT_EQ(model.getJoint(2).mWorldMat.m[3][2], 3.0f);
    // The joint offset over a zero row of its parent-space matrix stays finite.
    uCnsJointOffset jof;
    jof.mRot = {0, 90, 0, 0};
    model.getJoint(1).mWorldMat = JxMatrix44::identity();
    model.getJoint(2).mWorldMat = j;
    jof.calc(&model.getJoint(2), &model);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(model.getJoint(2).mWorldMat.m[i / 4][i % 4]));
}

TEST_F(ConstraintUnits, MatrixTakesItsMatrixInTheParentsSpace) {
    uCnsMatrix unit;
    unit.mMat = frame(0.5f, 0.1f, -0.2f, parentLen, {4, 5, 6, 1});
    const JxMatrix44 j = frame(-0.3f, 0.2f, 0.1f, ownLen, {1, 2, 3, 1});
    const JxMatrix44 p = frame(0.1f, 0.7f, 0.0f, ownLen, {-1, 0, 2, 1});
    model.getJoint(1).mWorldMat = p;
    uModel::Joint& joint = model.getJoint(2);
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    expectMatrixNear(joint.mWorldMat, unit.mMat, 0.0f, "weight 1");
    unit.mApplyTrans = 0;
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    EXPECT_EQ(joint.mWorldMat.m[3][0], 1.0f);
    EXPECT_EQ(joint.mWorldMat.m[0][0], unit.mMat.m[0][0]);
    unit.mApplyTrans = 1;
    unit.mApplyRot = 0;
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    EXPECT_EQ(joint.mWorldMat.m[3][0], 4.0f);
    EXPECT_EQ(joint.mWorldMat.m[0][0], j.m[0][0]);
    unit.mApplyRot = 1;
    unit.mBlendWeight = 0.5f;
    joint.mWorldMat = j;
    unit.calc(&joint, &model);
    JxMatrix44 local;
    const JxMatrix44 pinv = inverse(p);
    blend(local, multiply(unit.mMat, pinv), multiply(j, pinv), 0.5f);
    expectMatrixNear(joint.mWorldMat, multiply(local, p), 1e-5f, "half");
    // The origin moves under the target matrix.
    unit.shiftOrigin({10, 0, 0, 0}, 0);
    EXPECT_EQ(unit.mMat.m[3][0], 14.0f);
}

TEST_F(ConstraintUnits, JointOffsetCases) {
    struct Case {
        const char* name;
        JxVector3 rot, scl, trans;
        uint32_t order;
        float weight;
    };
    const JxMatrix44 p = frame(0.3f, 0.0f, 0.2f, ownLen, {1, 1, 1, 1});
    const JxMatrix44 j = multiply(frame(0.1f, 0.2f, 0.3f, ownLen, {0, 2, 0, 1}), p);
    const Case cases[] = {
        {"defaults", {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, 0, 1.0f},
        {"weight 0", {30, 60, 10, 0}, {2, 2, 2, 0}, {1, 1, 1, 0}, 2, 0.0f},
        {"order above 5 turns nothing", {30, 60, 10, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, 9, 1.0f},
    };
    uModel::Joint& joint = model.getJoint(2);
    for (const Case& c : cases) {
        uCnsJointOffset unit;
        unit.mRot = c.rot;
        unit.mScl = c.scl;
        unit.mTrans = c.trans;
        unit.mOrder = c.order;
        unit.mBlendWeight = c.weight;
        model.getJoint(1).mWorldMat = p;
        joint.mWorldMat = j;
        unit.calc(&joint, &model);
        expectMatrixNear(joint.mWorldMat, j, 2e-5f, c.name);
    }
    // A quarter turn about the joint's own Y: its X row goes where its -Z row was.
    const float unit3[3] = {1, 1, 1};
    const JxMatrix44 pr = frame(0.3f, 0.0f, 0.2f, unit3, {1, 1, 1, 1});
    const JxMatrix44 jr = multiply(frame(0.1f, 0.2f, 0.3f, unit3, {0, 2, 0, 1}), pr);
    uCnsJointOffset turn;
    turn.mRot = {0, 90, 0, 0};
    model.getJoint(1).mWorldMat = pr;
    joint.mWorldMat = jr;
    turn.calc(&joint, &model);
    EXPECT_NEAR(cns::dot3(cns::row(joint.mWorldMat, 0), cns::mul(cns::row(jr, 2), -1.0f)), 1.0f, 1e-5);
    // At half weight the quarter turn fades to an eighth: X halfway between X and -Z, Y kept.
    turn.mBlendWeight = 0.5f;
    joint.mWorldMat = jr;
    turn.calc(&joint, &model);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(cns::dot3(cns::row(joint.mWorldMat, 0), cns::row(jr, 0)), h, 1e-5);
    EXPECT_NEAR(cns::dot3(cns::row(joint.mWorldMat, 0), cns::mul(cns::row(jr, 2), -1.0f)), h, 1e-5);
    EXPECT_NEAR(cns::dot3(cns::row(joint.mWorldMat, 1), cns::row(jr, 1)), 1.0f, 1e-5);
    // Scale 2 on X: twice as long at weight 1, 1.5 times at 0.5; translation half a unit.
    uCnsJointOffset grow;
    grow.mScl = {2, 1, 1, 0};
    joint.mWorldMat = jr;
    grow.calc(&joint, &model);
    EXPECT_NEAR(cns::rowLength(joint.mWorldMat, 0), 2.0f, 1e-5);
    grow.mBlendWeight = 0.5f;
    grow.mTrans = {0, 1, 0, 0};
    joint.mWorldMat = jr;
    grow.calc(&joint, &model);
    EXPECT_NEAR(cns::rowLength(joint.mWorldMat, 0), 1.5f, 1e-5);
    const JxVector4 moved = cns::sub(cns::row(joint.mWorldMat, 3), cns::row(jr, 3));
    EXPECT_NEAR(cns::dot3(moved, cns::row(pr, 1)), 0.5f, 1e-5);
    EXPECT_NEAR(cns::length3(moved), 0.5f, 1e-5);
    // Every axis of the translation, in the parent's axes: (2, 1, -1) at weight 0.5.
    grow.mScl = {1, 1, 1, 0};
    grow.mTrans = {2, 1, -1, 0};
    joint.mWorldMat = jr;
    grow.calc(&joint, &model);
    const JxVector4 moved3 = cns::sub(cns::row(joint.mWorldMat, 3), cns::row(jr, 3));
    EXPECT_NEAR(cns::dot3(moved3, cns::row(pr, 0)), 1.0f, 1e-5);
    EXPECT_NEAR(cns::dot3(moved3, cns::row(pr, 1)), 0.5f, 1e-5);
    EXPECT_NEAR(cns::dot3(moved3, cns::row(pr, 2)), -0.5f, 1e-5);

    // A resource gives every field and the joint; the unit attaches to it.
    auto* res = new rCnsJointOffset;
    res->mOrder = 3;
    res->mRot = {10, 20, 30, 0};
    res->mScl = {2, 3, 4, 0};
    res->mTrans = {5, 6, 7, 0};
    res->mJoint = 3;
    uCnsJointOffset fromFile;
    fromFile.setModel(&model);
    fromFile.applyResource(res);
    EXPECT_EQ(fromFile.getResource(), res);
    EXPECT_EQ(fromFile.mOrder, 3u);
    EXPECT_EQ(fromFile.mRot.z, 30.0f);
    EXPECT_EQ(fromFile.mScl.y, 3.0f);
    EXPECT_EQ(fromFile.mTrans.x, 5.0f);
    EXPECT_EQ(fromFile.mJointNo, 3u);
    EXPECT_EQ(fromFile.mpParentJnt, &model.getJoint(3));
    fromFile.applyResource(nullptr);
    EXPECT_EQ(fromFile.getResource(), nullptr);
    fromFile.remove();
    res->release();
}

TEST_F(ConstraintUnits, ChainPriorityOrdersTheWork) {
    // On one joint: a matrix constraint (scale 2) and a scale normaliser. The normaliser
    // after the matrix leaves unit rows; before it, the matrix's scale stays.
    for (uint32_t normaliserPri : {2000u, 10u}) {
        uCnsMatrix mtx;
        mtx.mMat = frame(0.4f, 0.0f, 0.0f, parentLen, {0, 3, 0, 1});
        uCnsScaleNormalize scl;
        mtx.setModel(&model);
        scl.setModel(&model);
        mtx.setJoint(2);
        scl.setJoint(2);
        ASSERT_TRUE(scl.mpParentJnt);
        JxPropertyList list;
        scl.registerProperties(&list);
        list.findPropertyByName("Pri")->setU32(normaliserPri);
        model.updateWorldMatrix();
        const float len = cns::rowLength(model.getJoint(2).mWorldMat, 0);
        EXPECT_NEAR(len, normaliserPri > 1000 ? 1.0f : 2.0f, 1e-5) << normaliserPri;
        mtx.remove();
        scl.remove();
    }
}

TEST_F(ConstraintUnits, JointsReadFromModelsAreCurrent) {
    // Same model, two branches: joint 1 (under the root) follows joint 3 (under joint 2).
    // Without the dependency joint 1 would run first and see joint 3 of the frame before.
    auto branches = base_model_test::loadModel(model_test::skeletonFile({255, 0, 0, 2}));
    ASSERT_TRUE(branches);
    uModel figure;
    figure.setModelResource(branches.get());
    figure.setState(cUnit::kStateActive);
    uCnsParent follow;
    follow.setModel(&figure);
    follow.mpParentModel = &figure;
    follow.mpParentJoint = 3;
    follow.mAttr = 1;
    follow.setJoint(1);
    ASSERT_TRUE(follow.mpParentJnt);
    // Another model: a prop's root follows joint 2 of the figure, updated first.
    uCnsParent prop;
    prop.setModel(&model);
    prop.mpParentModel = &figure;
    prop.mpParentJoint = 2;
    prop.mAttr = 1;
    prop.setJoint(0);
    for (int frameNo = 0; frameNo < 3; ++frameNo) {
        figure.mPos = {float(frameNo) * 10.0f, float(frameNo), 0, 0};
        figure.updateWorldMatrix();
        model.updateWorldMatrix();
        const JxMatrix44& j1 = figure.getJoint(1).mWorldMat;
        const JxMatrix44& j3 = figure.getJoint(3).mWorldMat;
        EXPECT_EQ(j1.m[3][0], j3.m[3][0]) << frameNo;
        EXPECT_EQ(j1.m[3][1], j3.m[3][1]) << frameNo;
        EXPECT_EQ(model.getJoint(0).mWorldMat.m[3][0], figure.getJoint(2).mWorldMat.m[3][0]) << frameNo;
        EXPECT_EQ(model.getJoint(0).mWorldMat.m[3][1], figure.getJoint(2).mWorldMat.m[3][1]) << frameNo;
    }
    follow.remove();
    prop.remove();
}

// The look-at's axis word, its three target spaces and the aim it refuses as too short.
TEST_F(ConstraintUnits, LookAtAxisWordsTargetSpacesAndShortAims) {
    uCnsLookAt words;
    EXPECT_EQ(words.getAxisFlags(), 0x142u);
    words.setUp(0);
    EXPECT_EQ(words.getAxisFlags(), 0x041u);
    words.setDir(0);
    words.setUp(2);
    EXPECT_EQ(words.getAxisFlags(), 0x214u);  // X aims, Z up, row 2 the up hint
    words.setDir(5);
    words.setUp(3);
    EXPECT_EQ(words.getAxisFlags(), 0x0C9u);  // -Z aims, -X row up
    words.setDir(9);
    EXPECT_EQ(words.mDir, 9);
    EXPECT_EQ(words.getAxisFlags(), 0x0C9u);  // codes above 5 are stored and ignored

    // A target model without a target joint: its position plus mTargetPos, its rotation not
    // applied; "TargetWPos" applies the whole model matrix instead.
    other.mPos = {5, 0, 0, 0};
    other.mQuat = {0.70710678f, 0, 0, 0.70710678f};  // a quarter turn about X
    other.updateLocalMatrix();
    other.updateWorldMatrix();
    const JxMatrix44& w = other.getJointMatrix(-1);
    ASSERT_GT(std::fabs(w.m[1][1] - 1.0f), 0.5f);  // the model's Y row really turned
    uCnsLookAt look;
    look.setTargetModel(&other);
    look.mTargetPos = {0, 1, 0, 0};
    uModel::Joint joint;
    joint.mWorldMat = JxMatrix44::identity();
    cns::setRow(joint.mWorldMat, 3, {5, 1, -10, 1});
    look.calc(&joint, nullptr);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.x, 5.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.y, 1.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.z, 0.0f);
    // Straight ahead along the joint's Z row: the joint keeps its frame.
    expectMatrixNear(joint.mWorldMat,
                     frame(0, 0, 0, std::array<float, 3>{1, 1, 1}.data(), {5, 1, -10, 1}), 1e-6f,
                     "ahead");
    const JxVector3 reported = look.getTargetWorldPos();
    EXPECT_NEAR(reported.x, w.m[1][0] + w.m[3][0], 1e-6f);
    EXPECT_NEAR(reported.y, w.m[1][1] + w.m[3][1], 1e-6f);
    EXPECT_NEAR(reported.z, w.m[1][2] + w.m[3][2], 1e-6f);
    // Setting the world position back gives the model-space point that reports it.
    look.setTargetWorldPos({6, 2, 3, 0});
    const JxVector3 back = look.getTargetWorldPos();
    EXPECT_NEAR(back.x, 6.0f, 1e-5f);
    EXPECT_NEAR(back.y, 2.0f, 1e-5f);
    EXPECT_NEAR(back.z, 3.0f, 1e-5f);

    // A target joint: mTargetPos as a point of the joint's matrix, divided by its fourth column.
    uModel::Joint& tj = other.getJoint(1);
    tj.mWorldMat = JxMatrix44::identity();
    cns::setRow(tj.mWorldMat, 3, {1, 2, 3, 1});
    look.setTargetJoint(1);
    look.mTargetPos = {4, 6, 8, 0};
    look.calc(&joint, nullptr);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.x, 5.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.y, 8.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.z, 11.0f);
    tj.mWorldMat.m[3][3] = 2.0f;
    look.calc(&joint, nullptr);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.x, 2.5f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.y, 4.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.z, 5.5f);
    // A number that names no joint falls back to the model's position.
    look.setTargetJoint(200);
    look.calc(&joint, nullptr);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.x, 9.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.y, 6.0f);
    EXPECT_FLOAT_EQ(look.mTargetWorldPos.z, 8.0f);

    // |aim x up|^2 below 0.1 leaves the joint; the same direction twice as far turns it.
    uCnsLookAt shortAim;
    uModel::Joint j0;
    j0.mWorldMat = JxMatrix44::identity();
    shortAim.mTargetPos = {0, 10, 0.3f, 0};  // aim x up = (-0.3, 0, 0): 0.09
    shortAim.calc(&j0, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(j0.mWorldMat.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
    shortAim.mTargetPos = {0, 20, 0.6f, 0};  // 0.36
    shortAim.calc(&j0, nullptr);
    const float len = std::sqrt(20.0f * 20.0f + 0.6f * 0.6f);
    EXPECT_NEAR(j0.mWorldMat.m[2][0], 0.0f, 1e-6f);
    EXPECT_NEAR(j0.mWorldMat.m[2][1], 20.0f / len, 1e-6f);
    EXPECT_NEAR(j0.mWorldMat.m[2][2], 0.6f / len, 1e-6f);
    j0.mWorldMat = JxMatrix44::identity();
    shortAim.mTargetPos = {0, 10, 0.4f, 0};  // 0.16: just above the bound, turns
    shortAim.calc(&j0, nullptr);
    const float len4 = std::sqrt(10.0f * 10.0f + 0.4f * 0.4f);
    EXPECT_NEAR(j0.mWorldMat.m[2][1], 10.0f / len4, 1e-6f);
    EXPECT_NEAR(j0.mWorldMat.m[2][2], 0.4f / len4, 1e-6f);

    // The aimed axis and the up axis the same (Y and -Y): no frame, the joint keeps its matrix.
    uCnsLookAt same;
    same.setDir(1);
    same.setUp(4);
    same.mTargetPos = {5, 0, 5, 0};
    j0.mWorldMat = JxMatrix44::identity();
    same.calc(&j0, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(j0.mWorldMat.m[r][c], r == c ? 1.0f : 0.0f) << "same axes " << r << c;
}

// The look-at's joint: a number the model lacks is refused, from the setter, from a picked
// record and from a resource, and the previous joint stays attached; the resource's target
// fields are taken whatever its joint number.
TEST_F(ConstraintUnits, LookAtJointsAndResourcesOnlyOfTheModel) {
    uCnsLookAt look;
    look.setModel(&model);
    ASSERT_TRUE(look.setJoint(2));
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(2));
    EXPECT_FALSE(look.setJoint(200));
    EXPECT_EQ(look.mJointNo, 2);
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(2));
    uModel::Joint stray;
    stray.mNo = 200;
    uModel::Joint* picked = &stray;
    look.attachJoints(&picked, 1);
    EXPECT_EQ(look.mJointNo, 2);
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(2));
    picked = &model.getJoint(1);
    look.attachJoints(&picked, 1);
    EXPECT_EQ(look.mJointNo, 1);
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(1));

    auto* strange = new rCnsLookAt;
    strange->mData = {0, 2, 200, 3, {1, 2, 3}};
    auto* onThree = new rCnsLookAt;
    onThree->mData = {5, 3, 3, 255, {4, 5, 6}};
    look.applyResource(strange);
    EXPECT_EQ(look.getResource(), strange);
    EXPECT_EQ(look.getAxisFlags(), 0x214u);
    EXPECT_EQ(look.mJointNo, 1);
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(1));
    EXPECT_EQ(look.mpTargetJoint, 3);
    EXPECT_EQ(look.mTargetPos.x, 1.0f);
    EXPECT_EQ(look.mTargetPos.y, 2.0f);
    EXPECT_EQ(look.mTargetPos.z, 3.0f);
    look.applyResource(onThree);
    EXPECT_EQ(look.getAxisFlags(), 0x0C9u);
    EXPECT_EQ(look.mJointNo, 3);
    EXPECT_EQ(look.mpParentJnt, &model.getJoint(3));
    EXPECT_EQ(look.mpTargetJoint, 255);
    EXPECT_EQ(look.mTargetPos.z, 6.0f);
    look.applyResource(nullptr);
    EXPECT_EQ(look.getResource(), nullptr);
    strange->release();
    onThree->release();
    look.remove();
}

// The look-at's target spaces beyond the model position: a world target follows a shift of
// the world origin and a model-space one does not; a target joint turns the world position
// into its own frame; a joint matrix with a zero fourth column puts the target at the origin;
// joint number 255 means no joint even where a model has one of that number; a dead target
// model is dropped; a disabled look-at leaves the joint alone.
TEST_F(ConstraintUnits, LookAtTargetSpacesOriginShiftAndDeadTargets) {
    uCnsLookAt look;
    look.mTargetPos = {1, 2, 3, 0};
    look.shiftOrigin({10, -4, 0.5f, 0}, 0);
    EXPECT_EQ(look.mTargetPos.x, 11.0f);
    EXPECT_EQ(look.mTargetPos.y, -2.0f);
    EXPECT_EQ(look.mTargetPos.z, 3.5f);
    look.setTargetModel(&other);
    look.shiftOrigin({10, -4, 0.5f, 0}, 0);
    EXPECT_EQ(look.mTargetPos.x, 11.0f);
    EXPECT_EQ(look.mTargetPos.y, -2.0f);
    EXPECT_EQ(look.mTargetPos.z, 3.5f);

    // Joint 1 of the target model a quarter turn about Z (X row along +Y) at (1, 2, 3): the
    // world point (4, 6, 8) lies (3, 4, 5) from it, that is 4 along its X row, -3 along its Y
    // row and 5 along its Z row.
    uModel::Joint& tj = other.getJoint(1);
    tj.mWorldMat = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    look.setTargetJoint(1);
    look.setTargetWorldPos({4, 6, 8, 0});
    EXPECT_NEAR(look.mTargetPos.x, 4.0f, 1e-6f);
    EXPECT_NEAR(look.mTargetPos.y, -3.0f, 1e-6f);
    EXPECT_NEAR(look.mTargetPos.z, 5.0f, 1e-6f);
    const JxVector3 back = look.getTargetWorldPos();
    EXPECT_NEAR(back.x, 4.0f, 1e-6f);
    EXPECT_NEAR(back.y, 6.0f, 1e-6f);
    EXPECT_NEAR(back.z, 8.0f, 1e-6f);
    uModel::Joint joint;
    joint.mWorldMat = JxMatrix44::identity();
    cns::setRow(joint.mWorldMat, 3, {20, 0, 0, 1});
    tj.mWorldMat.m[3][3] = 0.0f;
    look.calc(&joint, nullptr);
    EXPECT_EQ(look.mTargetWorldPos.x, 0.0f);
    EXPECT_EQ(look.mTargetWorldPos.y, 0.0f);
    EXPECT_EQ(look.mTargetWorldPos.z, 0.0f);

    base_model_test::ModelRef lone = base_model_test::loadModel(model_test::skeletonFile({255}, 255));
    ASSERT_TRUE(lone);
    uModel numbered;
    numbered.setModelResource(lone.get());
    numbered.setState(cUnit::kStateActive);
    numbered.mPos = {0, -5, 0, 0};
    numbered.updateLocalMatrix();
    numbered.updateWorldMatrix();
    ASSERT_NE(numbered.findJoint(255), nullptr);
    cns::setRow(numbered.findJoint(255)->mWorldMat, 3, {7, 7, 7, 1});
    uCnsLookAt toModel;
    toModel.setTargetModel(&numbered);
    toModel.mTargetPos = {0, 1, 0, 0};
    toModel.calc(&joint, nullptr);
    EXPECT_FLOAT_EQ(toModel.mTargetWorldPos.x, 0.0f);
    EXPECT_FLOAT_EQ(toModel.mTargetWorldPos.y, -4.0f);
    EXPECT_FLOAT_EQ(toModel.mTargetWorldPos.z, 0.0f);

    toModel.move();
    EXPECT_EQ(toModel.mpTargetModel, &numbered);
    numbered.setState(cUnit::kStateDying);
    toModel.move();
    EXPECT_EQ(toModel.mpTargetModel, nullptr);

    // Disabled, a target far to the side leaves the joint as it was.
    uCnsLookAt off;
    off.mTargetPos = {100, 0, 0, 0};
    off.mEnable = false;
    const JxMatrix44 before = joint.mWorldMat;
    off.calc(&joint, nullptr);
    expectMatrixNear(joint.mWorldMat, before, 0.0f, "disabled");
    off.mEnable = true;
    off.calc(&joint, nullptr);
    EXPECT_NEAR(joint.mWorldMat.m[2][0], 1.0f, 1e-6f);  // enabled, Z turns toward +X
}

// A joint number the model lacks: the rotation limit and the scale normalise refuse it and
// stay on their joint; the joint offset stores it and ends detached.
TEST_F(ConstraintUnits, SingleJointUnitsMeetANumberTheModelLacks) {
    uCnsRotateLimit limit;
    uCnsScaleNormalize normalise;
    uCnsJointOffset offset;
    struct Case {
        const char* name;
        uConstraint* unit;
        void (*set)(uConstraint*, uint32_t);
        uint32_t (*stored)(uConstraint*);
        bool refuses;
    };
    const Case cases[] = {
        {"rotate limit", &limit, [](uConstraint* u, uint32_t n) { static_cast<uCnsRotateLimit*>(u)->setJointNo(n); },
         [](uConstraint* u) { return static_cast<uCnsRotateLimit*>(u)->getJointNo(); }, true},
        {"scale normalise", &normalise, [](uConstraint* u, uint32_t n) { static_cast<uCnsScaleNormalize*>(u)->setJoint(n); },
         [](uConstraint* u) { return static_cast<uCnsScaleNormalize*>(u)->mJointNo; }, true},
        {"joint offset", &offset, [](uConstraint* u, uint32_t n) { static_cast<uCnsJointOffset*>(u)->setJoint(n); },
         [](uConstraint* u) { return static_cast<uCnsJointOffset*>(u)->mJointNo; }, false},
    };
    for (const Case& c : cases) {
        c.unit->setModel(&model);
        c.set(c.unit, 2);
        EXPECT_EQ(c.unit->mpParentJnt, &model.getJoint(2)) << c.name;
        EXPECT_EQ(c.stored(c.unit), 2u) << c.name;
        c.set(c.unit, 200);
        EXPECT_EQ(c.unit->mpParentJnt, c.refuses ? &model.getJoint(2) : nullptr) << c.name;
        EXPECT_EQ(c.stored(c.unit), c.refuses ? 2u : 200u) << c.name;
        // A picked record that names no joint of the model goes the same way.
        c.set(c.unit, 1);
        uModel::Joint stray;
        stray.mNo = 200;
        uModel::Joint* picked = &stray;
        c.unit->attachJoints(&picked, 1);
        EXPECT_EQ(c.unit->mpParentJnt, c.refuses ? &model.getJoint(1) : nullptr) << c.name << " picked";
        EXPECT_EQ(c.stored(c.unit), c.refuses ? 1u : 200u) << c.name << " picked";
        c.unit->remove();
    }
    // The scale normalise's update and resource keep to the same rule.
    normalise.setJoint(2);
    normalise.mJointNo = 200;
    EXPECT_FALSE(normalise.update());
    EXPECT_EQ(normalise.mpParentJnt, &model.getJoint(2));
    normalise.mJointNo = 3;
    EXPECT_TRUE(normalise.update());
    EXPECT_EQ(normalise.mpParentJnt, &model.getJoint(3));
    auto* onOne = new rCnsScaleNormalize;
    onOne->mJointNo = 1;
    auto* strange = new rCnsScaleNormalize;
    strange->mJointNo = 200;
    normalise.applyResource(onOne);
    EXPECT_EQ(normalise.getResource(), onOne);
    EXPECT_EQ(normalise.mJointNo, 1u);
    EXPECT_EQ(normalise.mpParentJnt, &model.getJoint(1));
    normalise.applyResource(strange);
    EXPECT_EQ(normalise.getResource(), strange);
    EXPECT_EQ(normalise.mJointNo, 1u);
    EXPECT_EQ(normalise.mpParentJnt, &model.getJoint(1));
    normalise.applyResource(nullptr);
    normalise.remove();
    onOne->release();
    strange->release();
}

TEST_F(ConstraintUnits, EyeballLimitsAndResource) {
    uCnsLookAtEyeball eye;
    eye.mLimitInside = 20;
    eye.mLimitOutside = 40;
    eye.mLimitUp = 10;
    eye.mLimitDown = 15;
    eye.setModel(&model);
    eye.setState(cUnit::kStateActive);
    eye.move();
    auto near3 = [](JxVector3 v, float x, float y, float z, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-3) << what;
        EXPECT_NEAR(v.y, y, 1e-3) << what;
        EXPECT_NEAR(v.z, z, 1e-3) << what;
    };
    near3(eye.mLEyeLimit.getRotMin(), -10, -20, -180, "left min");
    near3(eye.mLEyeLimit.getRotMax(), 15, 40, 180, "left max");
    near3(eye.mREyeLimit.getRotMin(), -10, -40, -180, "right min");
    near3(eye.mREyeLimit.getRotMax(), 15, 20, 180, "right max");
    eye.mBlendWeight = 0.5f;
    eye.mBlend = 0.5f;
    eye.move();
    EXPECT_NEAR(eye.mLEyeLimit.getRotMin().y, -5.0f, 1e-3);
    EXPECT_NEAR(eye.mLEyeLimit.getRotMin().x, -5.0f, 1e-3);
    EXPECT_NEAR(eye.mLEyeLimit.getRotMin().z, -45.0f, 1e-3);
    EXPECT_EQ(eye.mLEyeLookAt.mBlendWeight, 0.5f);
    JxPropertyList list;
    eye.registerProperties(&list);
    for (float bad : {200.0f, -1.0f}) {
        list.findPropertyByName("LimitInside")->setF32(bad);
        EXPECT_EQ(eye.mLimitInside, 20.0f);
    }
    list.findPropertyByName("LimitInside")->setF32(30.0f);
    EXPECT_EQ(eye.mLimitInside, 30.0f);
    // The file's right eye is the unit's left; a reference is held and let go with the unit.
    auto* res = new rCnsLookAtEyeball;
    res->mREyeJointNo = 2;
    res->mLEyeJointNo = 3;
    res->mRotLimitUp = 250.0f;
    res->mTargetPos = {1, 2, 3, 0};
    const int32_t refs = res->getRefCount();
    {
        uCnsLookAtEyeball unit;
        unit.setModel(&model);
        unit.applyResource(res);
        EXPECT_EQ(unit.mLEyeJointNo, 2u);
        EXPECT_EQ(unit.mREyeJointNo, 3u);
        EXPECT_EQ(unit.mLimitUp, 180.0f);
        EXPECT_EQ(unit.mLEyeLookAt.mTargetPos.z, 3.0f);
        EXPECT_EQ(unit.getResource(), res);
        EXPECT_EQ(res->getRefCount(), refs + 1);
        unit.remove();
    }
    EXPECT_EQ(res->getRefCount(), refs);
    res->release();
    EXPECT_EQ(fastCos(0.0f), tableSin(float(M_PI / 2)));
    EXPECT_NEAR(fastCos(float(M_PI)), -1.0f, 1e-6);
    EXPECT_NEAR(fastCos(float(-M_PI / 2)), 0.0f, 1e-6);
    eye.remove();
}

TEST_F(ConstraintUnits, EyesLookAtTheirTargetWithinLimits) {
    // Eyes on joints 2 and 3 (Z forward in their rest frames); the target far to the side.
    uCnsLookAtEyeball eye;
    eye.mLimitOutside = 30;
    eye.mLimitInside = 30;
    eye.setModel(&model);
    eye.setState(cUnit::kStateActive);
    ASSERT_TRUE(eye.setLEyeJoint(2));
    ASSERT_TRUE(eye.setREyeJoint(3));
    eye.update();
    eye.move();
    eye.setTargetPos({0, 6, 1, 0});
    model.updateWorldMatrix();
    // Joint 2 is 6 up; a target 1 ahead of it is inside the limits: Z aims at it.
    const JxMatrix44& j2 = model.getJoint(2).mWorldMat;
    EXPECT_NEAR(cns::dot3(dirOf(j2, 2), cns::normalise3(cns::sub({0, 6, 1, 0}, cns::row(j2, 3)))), 1.0f, 1e-4);
    eye.setTargetPos({100, 6, 1, 0});
    model.updateWorldMatrix();
    const JxVector4 z = dirOf(model.getJoint(2).mWorldMat, 2);
    const float yaw = std::atan2(z.x, z.z) * cns::kToDeg;
    EXPECT_GT(std::fabs(yaw), 25.0f);
    EXPECT_LT(std::fabs(yaw), 30.5f);
    eye.remove();
}

TEST_F(ConstraintUnits, GroupsAttachWholeOrNot) {
    uCnsGroup unit;
    unit.setModel(&model);
    ASSERT_TRUE(unit.insertGroup(0));
    ASSERT_TRUE(unit.insertGroup(1));
    EXPECT_FALSE(unit.insertGroup(3));
    EXPECT_FALSE(unit.removeGroup(2));
    // Group 0 has a node still at 255; group 1 holds joints 1 and 2.
    ASSERT_TRUE(unit.mpGroups[0]->setNodeNum(2));
    unit.mpGroups[0]->getNode(0)->mJointNo = 1;
    ASSERT_TRUE(unit.mpGroups[1]->setNodeNum(2));
    unit.mpGroups[1]->getNode(0)->mJointNo = 1;
    unit.mpGroups[1]->getNode(1)->mJointNo = 2;
    EXPECT_EQ(unit.mpGroups[1]->mpChildren[1].getPriority(), 1000u);
    EXPECT_TRUE(unit.update());
    EXPECT_FALSE(unit.mpGroups[0]->mAttached);
    EXPECT_EQ(unit.mpGroups[0]->mpChildren[0].mpParentJnt, nullptr);
    EXPECT_TRUE(unit.mpGroups[1]->mAttached);
    EXPECT_EQ(unit.mpParentJnt, &model.getJoint(1));
    EXPECT_EQ(unit.mpGroups[1]->mpChildren[1].mpParentJnt, &model.getJoint(2));
    unit.setPriority(500);
    EXPECT_EQ(unit.mpGroups[1]->mpChildren[0].getPriority(), 501u);
    // Growing keeps the nodes and detaches the group; the same count changes nothing.
    uCnsGroup::cNode* kept = unit.mpGroups[1]->getNode(1);
    ASSERT_TRUE(unit.mpGroups[1]->setNodeNum(2));
    EXPECT_TRUE(unit.mpGroups[1]->mAttached);
    ASSERT_TRUE(unit.mpGroups[1]->setNodeNum(3));
    EXPECT_FALSE(unit.mpGroups[1]->mAttached);
    EXPECT_EQ(unit.mpGroups[1]->getNode(1), kept);
    EXPECT_EQ(unit.mpGroups[1]->getNode(2)->mJointNo, 255u);
    // Counts beyond the limits are refused unchanged.
    EXPECT_FALSE(unit.mpGroups[1]->setNodeNum(257));
    EXPECT_EQ(unit.mpGroups[1]->mNodeNum, 3u);
    EXPECT_FALSE(unit.setGroupNum(256));
    EXPECT_EQ(unit.mGroupNum, 2u);
    EXPECT_TRUE(unit.setGroupNum(255));
    EXPECT_FALSE(unit.insertGroup(0));
    EXPECT_TRUE(unit.setGroupNum(0));
    EXPECT_EQ(unit.mpGroups, nullptr);
    EXPECT_FALSE(unit.update());
    EXPECT_FALSE(unit.bindModel(nullptr));
}

// A group unit that counts what the base asks of its hooks.
struct CountingGroups : uCnsGroup {
    struct Group : cGroup {
        Group(CountingGroups* owner, uint32_t index) : cGroup(owner, index), counter(owner) {}
        void onAttached() override { ++counter->attachedCalls; }
        CountingGroups* counter;
    };
    cGroup* createGroup(uint32_t index) override { return new Group(this, index); }
    void resetDepend() override { ++dependResets; }
    void applyResource(cResource* r) override {
        ++applied;
        lastApplied = r;
    }
    int attachedCalls = 0, dependResets = 0, applied = 0;
    cResource* lastApplied = nullptr;
};

TEST_F(ConstraintUnits, GroupAttachmentHooksAndPendingResources) {
    CountingGroups unit;
    EXPECT_FALSE(unit.removeGroup(0));
    EXPECT_EQ(unit.mGroupNum, 0u);
    // No model: everything detached and no dependency reset.
    ASSERT_TRUE(unit.setGroupNum(3));
    EXPECT_FALSE(unit.update());
    EXPECT_EQ(unit.dependResets, 0);
    // Group 0 has no nodes; groups 1 and 2 name joints 1 and 2 at node 0.
    unit.setModel(&model);
    ASSERT_TRUE(unit.mpGroups[1]->setNodeNum(1));
    unit.mpGroups[1]->getNode(0)->mJointNo = 1;
    ASSERT_TRUE(unit.mpGroups[2]->setNodeNum(2));
    unit.mpGroups[2]->getNode(0)->mJointNo = 2;
    unit.mpGroups[2]->getNode(1)->mJointNo = 3;
    EXPECT_TRUE(unit.update());
    EXPECT_FALSE(unit.mpGroups[0]->mAttached);
    EXPECT_FALSE(unit.mpGroups[0]->update(false));
    EXPECT_TRUE(unit.mpGroups[1]->mAttached);
    EXPECT_TRUE(unit.mpGroups[2]->mAttached);
    EXPECT_EQ(unit.attachedCalls, 2);  // once per group that attached, none for the empty one
    EXPECT_EQ(unit.dependResets, 1);
    EXPECT_EQ(unit.mpParentJnt, &model.getJoint(2));  // node 0 of the last attached group
    // A null resource is taken at once; another waits for the move, which attaches again.
    unit.setResource(nullptr);
    EXPECT_EQ(unit.applied, 1);
    EXPECT_EQ(unit.lastApplied, nullptr);
    rCnsLookAt res;
    unit.remove();
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    unit.setResource(&res);
    EXPECT_EQ(unit.applied, 1);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    unit.move();
    EXPECT_EQ(unit.applied, 2);
    EXPECT_EQ(unit.lastApplied, &res);
    EXPECT_EQ(unit.getNextResource(), nullptr);
    EXPECT_EQ(unit.mpParentJnt, &model.getJoint(2));
    EXPECT_TRUE(unit.mpGroups[1]->mAttached);
    unit.move();
    EXPECT_EQ(unit.applied, 2);
    EXPECT_FALSE(unit.bindModel(nullptr));
    EXPECT_FALSE(unit.mpGroups[2]->mAttached);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
}

TEST_F(ConstraintUnits, SkeletonNodesAndTheMultiParentResource) {
    uCnsParentN unit;
    unit.setModel(&model);
    ASSERT_TRUE(unit.setNodeNum(3));
    EXPECT_EQ(unit.getNode(2)->mJointNo, 255u);
    EXPECT_EQ(unit.mpChildren[2].mIndex, 2u);
    EXPECT_FALSE(unit.update());
    EXPECT_FALSE(unit.isAttached());
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    std::vector<uint8_t> file = {0x50, 0x41, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe8, 3, 0, 0,
                                 3, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 0, 0, 1};
    rCnsParentN res;
    JxMemoryStream s(file.data(), uint32_t(file.size()), 1);
    ASSERT_TRUE(res.load(&s));
    unit.applyResource(&res);
    EXPECT_EQ(unit.mAttr, 2u);
    ASSERT_EQ(unit.mNodeNum, 3u);
    EXPECT_EQ(unit.mppParentNodes[2]->mJointNo, 3u);
    EXPECT_EQ(unit.mppParentNodes[2]->mParentJointNo, 1u);
    EXPECT_FALSE(unit.setNodeNum(300));
    EXPECT_EQ(unit.mNodeNum, 3u);
    unit.setParentModel(&other);
    EXPECT_TRUE(unit.isAttached());
    // Each node's joint moves to its parent joint's place in the other model.
    other.mPos = {0, 0, 50, 0};
    other.updateWorldMatrix();
    model.updateWorldMatrix();
    EXPECT_EQ(model.getJoint(3).mWorldMat.m[3][2], other.getJoint(1).mWorldMat.m[3][2]);
    EXPECT_EQ(model.getJoint(1).mWorldMat.m[3][2], other.getJoint(0).mWorldMat.m[3][2]);
    // A dead parent model is dropped by the move.
    other.setState(cUnit::kStateDying);
    unit.move();
    EXPECT_EQ(unit.mpParentModel, nullptr);
    EXPECT_EQ(unit.getNodeDependJointNum(0), 0u);
    unit.remove();
    unit.applyResource(nullptr);
}

TEST_F(ConstraintUnits, SkeletonCountChangesKeepTheirNodesAndChildrenTakeThePriority) {
    uCnsParentN unit;
    unit.setModel(&model);
    unit.setPriority(300);
    ASSERT_TRUE(unit.setNodeNum(4));
    uCnsSkeleton::cNode* first = unit.getNode(0);
    uCnsSkeleton::cNode* second = unit.getNode(1);
    first->mJointNo = 1;
    second->mJointNo = 2;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(unit.mpChildren[i].getPriority(), 300u) << i;
    ASSERT_TRUE(unit.setNodeNum(2));
    EXPECT_EQ(unit.getNode(0), first);
    EXPECT_EQ(unit.getNode(1), second);
    EXPECT_EQ(unit.getNode(2), nullptr);
    ASSERT_TRUE(unit.update());
    // The same count keeps the attachment; another count drops it.
    ASSERT_TRUE(unit.setNodeNum(2));
    EXPECT_TRUE(unit.isAttached());
    EXPECT_EQ(unit.mpChildren[1].mpParentJnt, &model.getJoint(2));
    ASSERT_TRUE(unit.setNodeNum(4));
    EXPECT_FALSE(unit.isAttached());
    EXPECT_EQ(unit.mpChildren[1].mpParentJnt, nullptr);
    EXPECT_EQ(unit.getNode(0), first);
    EXPECT_EQ(unit.getNode(1), second);
    EXPECT_EQ(unit.getNode(0)->mJointNo, 1u);
    EXPECT_EQ(unit.getNode(3)->mJointNo, 255u);
    EXPECT_EQ(unit.mppParentNodes[3]->mParentJointNo, 255u);
    EXPECT_EQ(unit.mpChildren[3].getPriority(), 300u);
    EXPECT_EQ(unit.mpChildren[3].mIndex, 3u);

    // Mode 1 takes the parent joint's directions at the node's own lengths, mode 2 its place;
    // at weight 0.5 mode 2 goes halfway and keeps the node's axes.
    unit.mpParentModel = &other;
    unit.mppParentNodes[0]->mParentJointNo = 1;
    const JxMatrix44 q = frame(0.4f, -0.2f, 0.7f, parentLen, {5, 6, 7, 1});
    const JxMatrix44 j = frame(-0.1f, 0.3f, 0.2f, ownLen, {1, 2, 3, 1});
    other.getJoint(1).mWorldMat = q;
    uModel::Joint& joint = model.getJoint(1);
    struct Case {
        uint32_t mode;
        float weight;
        float pos[3];
        bool parentAxes;
    };
    const Case cases[] = {
        {1, 1.0f, {1, 2, 3}, true}, {2, 1.0f, {5, 6, 7}, false}, {2, 0.5f, {3, 4, 5}, false}};
    for (const Case& c : cases) {
        unit.mAttr = c.mode;
        unit.mBlendWeight = c.weight;
        joint.mWorldMat = j;
        unit.calcParentNode(0, &joint);
        for (int k = 0; k < 3; ++k) {
            for (int col = 0; col < 3; ++col) {
                const float expected =
                    c.parentAxes ? q.m[k][col] / parentLen[k] * ownLen[k] : j.m[k][col];
                EXPECT_NEAR(joint.mWorldMat.m[k][col], expected, 1e-5f)
                    << c.mode << " " << c.weight << " row " << k;
            }
        }
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(joint.mWorldMat.m[3][col], c.pos[col], 1e-5f) << c.mode;
    }
    unit.remove();
}

}  // namespace
