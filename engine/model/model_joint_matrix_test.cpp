// The joint world pass: the four routines and their flags, skipped joints, the unit's
// transform options, the way back from world matrices to local poses, the bind-pose reset, and
// the default figure's world and skinning matrices against Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/model_test_support.h"
#include "tools/datagen/figure_shape.h"

namespace {

using model_test::RecordingConstraint;
using model_test::skeletonFile;

using Mat4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;

// Copies element for element, widening float to double, so the comparison side works in higher
// precision than the engine. Both sides keep rows as rows: a point is a row vector multiplied from
// the left, and translation sits in row 3.
Mat4 toEigen(const JxMatrix44& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r(i, j) = m.m[i][j];
    }
    return r;
}

// Takes in the fourth column too. For rows 0 to 2 of an affine matrix that column is 0, so the
// result is the scale along that axis. Row 3 would mix the translation with its 1.
float rowLength(const JxMatrix44& m, int i) {
    return std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2] + m.m[i][3] * m.m[i][3]);
}

// Leaves out the fourth column. Two axis rows at right angles give 0, so a value away from 0 for
// rows 0 to 2 means the matrix shears.
float rowDot(const JxMatrix44& m, int a, int b) {
    return m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
}

// Four normal deviates scaled to length 1 give a rotation with no preferred direction, and w may
// be negative. The distribution is a local object, so no leftover deviate is carried between calls
// and the sequence depends on the caller's seeded generator alone.
JxVector4 randomQuat(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    JxVector4 q = {n(rng), n(rng), n(rng), n(rng)};
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// The expected world matrix of a pose through Eigen: T, R, S as row-vector matrices.
Mat4 eigenLocal(const JxVector4& q, const float s[3], const float t[3]) {
    // Eigen's constructor takes w first, while JxVector4 stores it last. Passing the components in
    // stored order would build a different rotation without any error.
    const Eigen::Quaterniond e(q.w, q.x, q.y, q.z);
    // Row-vector matrix of a rotation: the transpose of the column-vector one (the
    // quaternion is taken as stored; the test's quaternions are unit length).
    const Eigen::Matrix3d r = e.toRotationMatrix().transpose();
    // Starting from the identity supplies the fourth column (0, 0, 0, 1), which the loop below
    // doesn't write.
    Mat4 l = Mat4::Identity();
    for (int i = 0; i < 3; ++i) {
        // Scaling whole rows means scale acts before rotation: with s = {2, 1, 1} row 0 becomes
        // twice the rotated x axis and the other two keep length 1.
        for (int j = 0; j < 3; ++j) l(i, j) = r(i, j) * s[i];
        l(3, i) = t[i];
    }
    return l;
}

// A chain of three along y with a second child of the root.
class JointPass : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the model and the resource reference that
    // follow it.
    base_model_test::ResourceScope resources;
    // In the parent list 255 marks a root, so {255, 0, 1, 0} gives the chain 0-1-2 with joint 3 as
    // the second child of 0. The fixture holds the resource reference because the model is handed
    // a raw pointer. The tests build on this active state and on the default calculation flags
    // unless they set their own.
    void SetUp() override {
        resource = base_model_test::loadModel(skeletonFile({255, 0, 1, 0}));
        ASSERT_TRUE(resource);
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
    }
    base_model_test::ModelRef resource;
    uModel model;
};

// Random poses with uneven scales, so children inherit sheared parents as well as rotated ones.
// The flags stay at their defaults, which is what selects the plain routine here.
TEST_F(JointPass, PlainRoutineEqualsTheComposedPoses) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f), s(0.5f, 2.0f);
    for (int round = 0; round < 200; ++round) {
        model.mPos = {u(rng), u(rng), u(rng), 0.0f};
        model.mQuat = randomQuat(rng);
        // Needed after changing mPos or mQuat: it rebuilds the unit's local matrix, from which the
        // following pass makes mWorldMatrix.
        model.updateLocalMatrix();
        for (uint32_t j = 0; j < 4; ++j) {
            uModel::Joint& joint = model.getJoint(j);
            joint.mQuat = randomQuat(rng);
            joint.mScale = {s(rng), s(rng), s(rng), 0.0f};
            joint.mTrans = {u(rng), u(rng), u(rng), 0.0f};
        }
        model.updateWorldMatrix();
        for (uint32_t j = 0; j < 4; ++j) {
            const uModel::Joint& joint = model.getJoint(j);
            // The parent matrix is the one the engine computed, so a joint is judged on its own
            // multiplication and rounding from higher up the chain doesn't count against it.
            const Mat4 parent = joint.mParent == 255 ? toEigen(model.mWorldMatrix)
                                                     : toEigen(model.getJoint(joint.mParent).mWorldMat);
            // The addresses of mScale.x and mTrans.x are read as three consecutive floats, which
            // relies on x, y and z lying next to each other in JxVector4.
            const Mat4 expected = eigenLocal(joint.mQuat, &joint.mScale.x, &joint.mTrans.x) * parent;
            EXPECT_LT((toEigen(joint.mWorldMat) - expected).cwiseAbs().maxCoeff(), 2e-5) << round << " " << j;
        }
    }
}

// With kCalcScale alone a child takes over its parent's row lengths along its own axes. Row 0 of
// the child gets 2 x 1.5 = 3 and row 1 gets 1 x 1 = 1, although the child is turned against the
// parent.
TEST_F(JointPass, InheritScaleTurnsTheParentsScaleIntoTheChilds) {
    model.mMotionCalcFlag = uModel::kCalcScale;
    uModel::Joint& parent = model.getJoint(1);
    uModel::Joint& child = model.getJoint(2);
    parent.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    // The child turned 45 degrees about z, so the parent's first axis is not its own.
    child.mQuat = {0.0f, 0.0f, std::sin(float(M_PI / 8)), std::cos(float(M_PI / 8))};
    child.mScale = {1.5f, 1.0f, 1.0f, 0.0f};
    child.mTrans = {3.0f, 1.0f, 0.0f, 0.0f};
    model.updateWorldMatrix();
    EXPECT_NEAR(rowLength(child.mWorldMat, 0), 2.0f * 1.5f, 1e-5);
    EXPECT_NEAR(rowLength(child.mWorldMat, 1), 1.0f, 1e-5);
    // No shear: the rows stay orthogonal.
    EXPECT_NEAR(rowDot(child.mWorldMat, 0, 1), 0.0f, 1e-5);
    // The offset from the parent is stretched by the parent's rows: {3, 1, 0} becomes {3 x 2, 1 x
    // 1, 0} = {6, 1, 0}. Subtracting the parent's position removes whatever the root and joint 1
    // add.
    EXPECT_NEAR(rowDot(child.mWorldMat, 0, 2), 0.0f, 1e-5);
    // The translation's first component doubles.
    EXPECT_NEAR(child.mWorldMat.m[3][0] - parent.mWorldMat.m[3][0], 6.0f, 1e-5);
    EXPECT_NEAR(child.mWorldMat.m[3][1] - parent.mWorldMat.m[3][1], 1.0f, 1e-5);
    EXPECT_EQ(model.getRenderWord() & uModel::kRenderJointScale, uModel::kRenderJointScale);
    // The plain routine on the same pose shears the child.
    model.mMotionCalcFlag = uModel::kCalcScale | uModel::kCalcPlainScale;
    // Now the parent's doubled x acts after the child's rotation. Rows 0 and 1 become 1.5 x
    // (1.414, 0.707) and (-1.414, 0.707), whose product is 1.5 x (-2 + 0.5) = -2.25, far beyond
    // the 0.1 asked for.
    model.updateWorldMatrix();
    EXPECT_GT(std::fabs(rowDot(child.mWorldMat, 0, 1)), 0.1f);
}

// Random poses through the two scale-aware routines against their composition in Eigen: for a
// joint with a parent joint, L from the scale (s_i k_i) and the translation (t_i l_i), times the
// parent with rows 0-2 made unit length; k is the parent's row lengths l (inherit) or the unit's
// scale (unit scale). Roots take the plain product.
TEST_F(JointPass, ScaleAwareRoutinesEqualTheirComposedPoses) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f), s(0.5f, 2.0f);
    // The scale bit alone selects the inherit routine, and adding the unit-scale bit selects the
    // other. Both run through the same expectation code, which differs in one factor.
    for (const uint32_t flags : {uint32_t(uModel::kCalcScale), uint32_t(uModel::kCalcScale | uModel::kCalcUnitScale)}) {
        const bool unitScale = (flags & uModel::kCalcUnitScale) != 0;
        model.mMotionCalcFlag = flags;
        for (int round = 0; round < 100; ++round) {
            model.mPos = {u(rng), u(rng), u(rng), 0.0f};
            model.mQuat = randomQuat(rng);
            // An uneven unit scale tells the routines apart. It reaches the roots through
            // mWorldMatrix in both modes, but below them it comes either from the parent's row
            // lengths or straight from this vector.
            model.mScale = {s(rng), s(rng), s(rng), 0.0f};
            model.updateLocalMatrix();
            for (uint32_t j = 0; j < 4; ++j) {
                uModel::Joint& joint = model.getJoint(j);
                joint.mQuat = randomQuat(rng);
                joint.mScale = {s(rng), s(rng), s(rng), 0.0f};
                joint.mTrans = {u(rng), u(rng), u(rng), 0.0f};
            }
            model.updateWorldMatrix();
            for (uint32_t j = 0; j < 4; ++j) {
                const uModel::Joint& joint = model.getJoint(j);
                Mat4 expected;
                if (joint.mParent == 255) {
                    expected = eigenLocal(joint.mQuat, &joint.mScale.x, &joint.mTrans.x) * toEigen(model.mWorldMatrix);
                } else {
                    // A copy, because its rows are normalized in place below while the engine's
                    // matrix has to stay as it is for the joints still to be checked.
                    Mat4 parent = toEigen(model.getJoint(joint.mParent).mWorldMat);
                    float scale[3], trans[3];
                    const float* unit = &model.mScale.x;
                    for (int i = 0; i < 3; ++i) {
                        const double l = parent.row(i).norm();
                        parent.row(i) /= l;
                        // With a joint scale of 1.5, a parent row of length 2 and a unit scale of
                        // 1.2, inheriting gives 3 and the unit-scale routine gives 1.8.
                        scale[i] = (&joint.mScale.x)[i] * (unitScale ? unit[i] : float(l));
                        // The translation takes the row length in both modes. Multiplied by the
                        // parent's unit row, t x l gives back t times the original row, so joint
                        // positions match the plain product and only the axes differ.
                        trans[i] = (&joint.mTrans.x)[i] * float(l);
                    }
                    expected = eigenLocal(joint.mQuat, scale, trans) * parent;
                }
                EXPECT_LT((toEigen(joint.mWorldMat) - expected).cwiseAbs().maxCoeff(), 5e-5)
                    << flags << " " << round << " " << j;
            }
        }
    }
}

// The unit's scale stands in for the parent's, so a joint's own scale stays with that joint: the
// root's 1.25 doesn't reach joint 1, and joint 2's 0.5 and 1.5 are multiplied by 2 alone.
TEST_F(JointPass, UnitScaleScalesEveryJointButTheRoots) {
    model.mMotionCalcFlag = uModel::kCalcScale | uModel::kCalcUnitScale;
    model.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    model.updateLocalMatrix();
    model.getJoint(0).mScale = {1.25f, 1.0f, 1.0f, 0.0f};
    model.getJoint(2).mScale = {0.5f, 1.5f, 1.0f, 0.0f};
    model.updateWorldMatrix();
    // The root is the unit's world (scale 2) times its own scale.
    EXPECT_NEAR(rowLength(model.getJoint(0).mWorldMat, 0), 2.5f, 1e-5);
    // Row lengths are unit scale times joint scale: joint 2 has 2 x {0.5, 1.5, 1} = {1, 3, 2},
    // while joints 1 and 3 keep their scale of 1 and come to 2. The root was checked above, so the
    // loop starts at 1.
    const float expected[4][3] = {{0, 0, 0}, {2, 2, 2}, {1, 3, 2}, {2, 2, 2}};
    for (uint32_t j = 1; j < 4; ++j) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rowLength(model.getJoint(j).mWorldMat, i), expected[j][i], 1e-5) << j << " row " << i;
        }
    }
}

// Both bits are set on purpose: kCalcNoScale has to win over kCalcScale. The rows keep length 1
// despite a scale of 3, and the render word doesn't announce joint scale.
TEST_F(JointPass, NoScaleRoutineIgnoresTheScale) {
    model.mMotionCalcFlag = uModel::kCalcNoScale | uModel::kCalcScale;
    model.getJoint(1).mScale = {3.0f, 3.0f, 3.0f, 0.0f};
    model.updateWorldMatrix();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rowLength(model.getJoint(1).mWorldMat, i), 1.0f, 1e-6);
    EXPECT_EQ(model.getRenderWord() & uModel::kRenderJointScale, 0u);
}

TEST_F(JointPass, NoRoutineKeepsTheMatricesWhileConstraintsRun) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint c;
    c.log = &log;
    c.attachJoint(&model.getJoint(2));
    // A marker value: had a routine written the matrix, the x position would no longer be exactly
    // 42. The recording constraint only logs, so it leaves the marker alone as well.
    model.getJoint(2).mWorldMat.m[3][0] = 42.0f;
    // Added with |= so that the constraint bit set by attachJoint survives. A plain assignment
    // would clear it and the log would stay empty.
    model.mMotionCalcFlag |= uModel::kCalcNone;
    model.updateWorldMatrix();
    EXPECT_EQ(model.getJoint(2).mWorldMat.m[3][0], 42.0f);
    EXPECT_EQ(log.size(), 1u);
    // The constraint is a local of the test and dies before the fixture's model, so it is taken
    // off the joint first.
    c.detachJoint();
}

// Constraint chains run only while the model's constraint bit is set.
TEST_F(JointPass, ConstraintsRunOnlyWithTheConstraintBit) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint c;
    c.log = &log;
    c.attachJoint(&model.getJoint(2));
    // Attaching to a joint of an active model has set this bit, so no test code has to set it by
    // hand.
    ASSERT_NE(model.mMotionCalcFlag & uModel::kCalcConstraints, 0u);
    model.updateWorldMatrix();
    EXPECT_EQ(log.size(), 1u);
    // Clears the bit but leaves the constraint attached. The unchanged log count then shows that
    // the pass looks at the bit and not just at the joint's chain.
    model.mMotionCalcFlag &= ~uint32_t(uModel::kCalcConstraints);
    model.updateWorldMatrix();
    EXPECT_EQ(log.size(), 1u);
    c.detachJoint();
}

// A pass whose constraints write whole world matrices skips the routine on the constrained
// joints only; without that promise every joint is computed before its constraint runs.
TEST_F(JointPass, ConstraintsThatWriteTheWorldSkipTheirJointsRoutine) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint c;
    c.log = &log;
    c.attachJoint(&model.getJoint(2));
    model.getJoint(1).mTrans = {0.0f, 3.0f, 0.0f, 0.0f};
    model.getJoint(2).mWorldMat.m[3][0] = 42.0f;
    model.getJoint(1).mWorldMat.m[3][0] = 42.0f;
    // The flag is a promise by the constraints. The recording one doesn't keep it, so joint 2 is
    // left with its 42, while joint 1, which has no constraint, is computed as usual. A real
    // constraint must fill the whole matrix under this flag, or old values remain.
    model.updateTransform(uModel::kPassConstraintsWriteWorld);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(model.getJoint(2).mWorldMat.m[3][0], 42.0f);
    EXPECT_NE(model.getJoint(1).mWorldMat.m[3][0], 42.0f);
    model.updateTransform(0);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_NE(model.getJoint(2).mWorldMat.m[3][0], 42.0f);
    c.detachJoint();
}

// Without scale, the local pose comes back from rotated and moved parents: W x Inv(P), in that
// order.
TEST_F(JointPass, LocalPoseWithoutScaleUnderRotatedParents) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int round = 0; round < 50; ++round) {
        model.mPos = {u(rng), u(rng), u(rng), 0.0f};
        model.mQuat = randomQuat(rng);
        model.updateLocalMatrix();
        JxVector4 quat[4];
        JxVector3 trans[4];
        for (uint32_t j = 0; j < 4; ++j) {
            uModel::Joint& joint = model.getJoint(j);
            // The pose is saved beside the joint because the joint's own copy is overwritten
            // before the recovery.
            joint.mQuat = quat[j] = randomQuat(rng);
            joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
            joint.mTrans = trans[j] = {u(rng), u(rng), u(rng), 0.0f};
        }
        model.updateWorldMatrix();
        for (uint32_t j = 0; j < 4; ++j) {
            uModel::Joint& joint = model.getJoint(j);
            // Wiping the pose makes a call that writes nothing fail, and the 9 in w shows that the
            // translation's fourth component is set back to 0. The world matrices aren't
            // recomputed in this loop, so wiping one joint doesn't disturb the recovery of the
            // next.
            joint.mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
            joint.mTrans = {0.0f, 0.0f, 0.0f, 9.0f};
            joint.calcLocalFromWorld(&model, false);
            const float dot = joint.mQuat.x * quat[j].x + joint.mQuat.y * quat[j].y + joint.mQuat.z * quat[j].z +
                              joint.mQuat.w * quat[j].w;
            // q and -q are the same rotation, so the sign of the product is dropped; 1 means equal
            // rotations.
            EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << round << " " << j;
            EXPECT_NEAR(joint.mTrans.x, trans[j].x, 1e-4f) << round << " " << j;
            EXPECT_NEAR(joint.mTrans.y, trans[j].y, 1e-4f) << round << " " << j;
            EXPECT_NEAR(joint.mTrans.z, trans[j].z, 1e-4f) << round << " " << j;
            EXPECT_EQ(joint.mTrans.w, 0.0f);
        }
    }
}

// The skip bit leaves out the joint's constraint chain as well as its routine, hence the empty
// log. Joint 2 is still computed, from the matrix standing in joint 1: x = 10 from there and y = 3
// from its own offset.
TEST_F(JointPass, ASkippedJointKeepsItsMatrixAndItsChildrenFollowIt) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint c;
    c.log = &log;
    c.attachJoint(&model.getJoint(1));
    uModel::Joint& skipped = model.getJoint(1);
    skipped.mAttr = uModel::Joint::kAttrSkip;
    skipped.mWorldMat = JxMatrix44::identity();
    skipped.mWorldMat.m[3][0] = 10.0f;
    model.updateWorldMatrix();
    EXPECT_EQ(skipped.mWorldMat.m[3][0], 10.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_NEAR(model.getJoint(2).mWorldMat.m[3][0], 10.0f, 1e-6);
    EXPECT_NEAR(model.getJoint(2).mWorldMat.m[3][1], 3.0f, 1e-6);
    c.detachJoint();
}

TEST_F(JointPass, TransformOptions) {
    RecordingConstraint c;
    std::vector<RecordingConstraint::Call> log;
    c.log = &log;
    c.attachJoint(&model.getJoint(1));
    model.updateWorldMatrix();
    // Kept from a full pass, to compare with the radius after the bounds have been replaced and
    // then rebuilt from the joints.
    const float sphere = model.getWorldSphere()[3];
    // The full pass above has already run the constraint once, so the log is emptied before the
    // options are counted.
    log.clear();
    // 4: the unit only.
    model.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    model.updateLocalMatrix();
    // The unit's matrix moves to x = 5 while the joints stay at 0 from the earlier pass. Until
    // another pass runs, the two don't agree.
    model.updateTransform(uModel::kTransformUnitOnly);
    EXPECT_EQ(model.mWorldMatrix.m[3][0], 5.0f);
    EXPECT_EQ(model.getJoint(0).mWorldMat.m[3][0], 0.0f);
    EXPECT_TRUE(log.empty());
    // 1: joints on constraint paths only, no bounds.
    model.updateTransform(uModel::kPassOnlyPath);
    // Joint 1 has the constraint and joint 0 is its ancestor, so these two are on the path and
    // follow the unit. Joints 2 and 3 keep their old matrices, and the constraint itself does run.
    EXPECT_EQ(model.getJoint(0).mWorldMat.m[3][0], 5.0f);
    EXPECT_EQ(model.getJoint(1).mWorldMat.m[3][0], 5.0f);
    EXPECT_EQ(model.getJoint(2).mWorldMat.m[3][0], 0.0f);
    EXPECT_EQ(model.getJoint(3).mWorldMat.m[3][0], 0.0f);
    // The bounds are the base model's from the resource's sphere (radius 0 here), not the
    // joints'.
    EXPECT_EQ(model.getWorldSphere()[3], 0.0f);
    EXPECT_EQ(log.size(), 1u);
    // 2: every joint, no constraints, bounds.
    model.updateTransform(uModel::kPassNoConstraints);
    // Joints off the path catch up too, the log doesn't grow, and the sphere is built from the
    // joints again: same radius as at the start, with its centre moved to x = 5.
    EXPECT_EQ(model.getJoint(3).mWorldMat.m[3][0], 5.0f);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(model.getWorldSphere()[3], sphere);
    EXPECT_EQ(model.getWorldSphere()[0], 5.0f);
    c.detachJoint();
}

// A pass on an active model that isn't drawn raises the refresh count from 0 to 2; with both draw
// flags on it stays 0. The count is set to 0 before the second pass so that the first result can't
// carry over.
TEST_F(JointPass, RefreshCountdownAndStatus) {
    model.setDraw2Flag(false);
    model.mRefreshCount = 0;
    model.updateWorldMatrix();
    EXPECT_EQ(model.mRefreshCount, 2);  // active but not drawn
    EXPECT_EQ(model.mModelStatus & 1u, 1u);
    model.setDrawFlag(true);
    model.setDraw2Flag(true);
    model.mRefreshCount = 0;
    model.updateWorldMatrix();
    EXPECT_EQ(model.mRefreshCount, 0);
}

// The way round through calcJointMatrices: world matrices are written by hand, turned into local
// poses, and a normal pass has to rebuild the same matrices from them.
TEST_F(JointPass, CalcJointMatricesThenThePlainPassRestoresRigidPoses) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f), s(0.5f, 2.0f);
    for (int round = 0; round < 100; ++round) {
        model.mPos = {u(rng), u(rng), u(rng), 0.0f};
        model.mQuat = randomQuat(rng);
        model.updateLocalMatrix();
        // Brings mWorldMatrix up to date without touching the joints. The root's local pose is
        // taken relative to it, so an old unit matrix would spoil the way back.
        model.updateTransform(uModel::kTransformUnitOnly);
        // World matrices written directly: rigid, as a solver writes them.
        for (uint32_t j = 0; j < 4; ++j) {
            JxMatrix44 w = coord_math::quaternionMatrix(randomQuat(rng));
            w.m[3][0] = u(rng);
            w.m[3][1] = u(rng);
            w.m[3][2] = u(rng);
            model.getJoint(j).mWorldMat = w;
            model.getJoint(j).mScale = {7.0f, 7.0f, 7.0f, 0.0f};  // replaced by the row lengths
        }
        // The later pass overwrites the joints' matrices, so the written ones are copied first.
        std::vector<JxMatrix44> written;
        for (uint32_t j = 0; j < 4; ++j) written.push_back(model.getJoint(j).mWorldMat);
        model.calcJointMatrices();
        for (uint32_t j = 0; j < 4; ++j) {
            const uModel::Joint& joint = model.getJoint(j);
            // The written rows have length 1, so the 7 has to be replaced by 1. A leftover 7 would
            // also blow up the matrices rebuilt below.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR((&joint.mScale.x)[i], rowLength(written[j], i), 1e-5);
        }
        model.updateTransform(uModel::kPassNoConstraints);
        for (uint32_t j = 0; j < 4; ++j) {
            const Mat4 d = toEigen(model.getJoint(j).mWorldMat) - toEigen(written[j]);
            EXPECT_LT(d.cwiseAbs().maxCoeff(), 5e-5) << round << " joint " << j;
        }
    }
}

// Joint 1 is the parent and joint 2 the child. In the first case the child's world rows have
// lengths {2 x 1.5, 0.5 x 1, 1 x 3} = {3, 0.5, 3}, and dividing by the parent's {2, 0.5, 1} has to
// give {1.5, 1, 3} again. The other cases put zeros where such a division or a normalization would
// produce NaN or infinity.
TEST_F(JointPass, LocalPosesFromScaledWorldsAndZeroScales) {
    struct Case {
        const char* name;
        float parentScale[3];
        float childScale[3];
    };
    const Case cases[] = {
        {"scaled parent and child", {2.0f, 0.5f, 1.0f}, {1.5f, 1.0f, 3.0f}},
        {"child scaled to nothing on one axis", {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}},
        {"parent scaled to nothing on one axis", {1.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 1.0f}},
        {"both to nothing", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        model.mMotionCalcFlag = uModel::kCalcScale;
        for (uint32_t j = 0; j < 4; ++j) {
            // The cases share one model, so rotations and scales are put back before the next case
            // sets its own.
            model.getJoint(j).mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
            model.getJoint(j).mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        }
        model.getJoint(1).mScale = {c.parentScale[0], c.parentScale[1], c.parentScale[2], 0.0f};
        model.getJoint(2).mScale = {c.childScale[0], c.childScale[1], c.childScale[2], 0.0f};
        model.getJoint(2).mQuat = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
        model.getJoint(2).mTrans = {1.0f, 2.0f, 3.0f, 0.0f};
        model.updateWorldMatrix();
        // With true the scale is recovered along with rotation and translation; the tests passing
        // false expect it to be left alone.
        model.getJoint(2).calcLocalFromWorld(&model, true);
        const uModel::Joint& j2 = model.getJoint(2);
        for (float v : {j2.mQuat.x, j2.mQuat.y, j2.mQuat.z, j2.mQuat.w, j2.mScale.x, j2.mScale.y, j2.mScale.z,
                        j2.mTrans.x, j2.mTrans.y, j2.mTrans.z}) {
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        }
        // A parent axis of length 0 wipes out the child's part along it, so the original values
        // can't be recovered and finite numbers are all that is asked. A zero on the child alone
        // still comes back, as a scale of 0.
        if (c.parentScale[0] > 0 && c.parentScale[1] > 0 && c.parentScale[2] > 0) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR((&j2.mScale.x)[i], c.childScale[i], 1e-5) << c.name;
            // The translation the inherit-scale pass stretched by the parent's rows comes back.
            EXPECT_NEAR(j2.mTrans.x, 1.0f, 1e-5) << c.name;
            EXPECT_NEAR(j2.mTrans.y, 2.0f, 1e-5) << c.name;
            EXPECT_NEAR(j2.mTrans.z, 3.0f, 1e-5) << c.name;
        }
    }
}

TEST_F(JointPass, LocalPoseWithoutScaleLeavesTheScale) {
    model.getJoint(2).mQuat = {std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
    model.getJoint(2).mTrans = {1.0f, 2.0f, 3.0f, 0.0f};
    model.updateWorldMatrix();
    // Set after the pass, so the world matrix knows nothing of it. It has to be exactly 7
    // afterwards, which shows that the call with false doesn't write the scale.
    model.getJoint(2).mScale = {7.0f, 7.0f, 7.0f, 0.0f};
    model.getJoint(2).mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    model.getJoint(2).mTrans = {0.0f, 0.0f, 0.0f, 5.0f};
    model.getJoint(2).calcLocalFromWorld(&model, false);
    EXPECT_EQ(model.getJoint(2).mScale.x, 7.0f);
    // Compared with its sign, unlike the random poses above: the turn of 0.4 radians about x has
    // to come back with positive x.
    EXPECT_NEAR(model.getJoint(2).mQuat.x, std::sin(0.2f), 1e-6);
    EXPECT_NEAR(model.getJoint(2).mTrans.z, 3.0f, 1e-5);
    EXPECT_EQ(model.getJoint(2).mTrans.w, 0.0f);
}

TEST(JointPose, ResetToTheBindPoseOrTheIdentity) {
    base_model_test::ResourceScope resources;
    datagen::ModelFile f = skeletonFile({255, 0});
    f.joints[1].localBind = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1};  // 90 degrees about y
    auto r = base_model_test::loadModel(f);
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    for (uint32_t j = 0; j < 2; ++j) {
        // A pose that differs from both expected results in rotation, scale and translation, so a
        // part the reset forgets shows up.
        m.getJoint(j).mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
        m.getJoint(j).mScale = {3.0f, 3.0f, 3.0f, 0.0f};
        m.getJoint(j).mTrans = {9.0f, 9.0f, 9.0f, 0.0f};
    }
    // The reset changes local poses alone. The world matrix has to stay the same byte for byte
    // until a pass is run.
    const JxMatrix44 world = m.getJoint(1).mWorldMat;
    m.resetJointPose();
    EXPECT_EQ(m.getJoint(1).mTrans.y, 2.0f);
    EXPECT_NEAR(m.getJoint(1).mQuat.y, std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(m.getJoint(1).mScale.x, 1.0f);
    EXPECT_EQ(std::memcmp(&world, &m.getJoint(1).mWorldMat, sizeof(world)), 0);
    // The same resource now gives the identity pose: the flag overrides the 90 degree turn and the
    // offset of 2 stored in the file.
    m.mMotionCalcFlag |= uModel::kCalcIdentityBind;
    EXPECT_TRUE(m.isIdentityBindPose());
    m.resetJointPose();
    EXPECT_EQ(m.getJoint(1).mTrans.y, 0.0f);
    EXPECT_EQ(m.getJoint(1).mQuat.y, 0.0f);
    EXPECT_EQ(m.getJoint(1).mQuat.w, 1.0f);
}

// A half turn has w = 0 and a matrix trace of -1, so the usual way of dividing by w isn't
// available. The largest diagonal entry names the axis to start from: for the first case x =
// sqrt(1 + 1 + 1 + 1) / 2 = 1. In the last case x = sqrt(1 + 0 - 0 + 1) / 2 = 0.707 and y = (1 +
// 1) / (4 x 0.707) = 0.707.
TEST(JointPose, HalfTurnsConvertThroughTheLargestDiagonal) {
    struct Case {
        JxMatrix44 m;
        JxVector4 q;
    };
    const Case cases[] = {
        {{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {1, 0, 0, 0}},
        {{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {0, 1, 0, 0}},
        {{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {0, 0, 1, 0}},
        // About (1, 1, 0) / sqrt 2: equal diagonals 0, 0: the first axis is taken.
        {{{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {float(M_SQRT1_2), float(M_SQRT1_2), 0, 0}},
    };
    for (const Case& c : cases) {
        const JxVector4 q = coord_math::matrixQuaternion(c.m);
        EXPECT_NEAR(q.x, c.q.x, 1e-6);
        EXPECT_NEAR(q.y, c.q.y, 1e-6);
        EXPECT_NEAR(q.z, c.q.z, 1e-6);
        EXPECT_NEAR(q.w, c.q.w, 1e-6);
    }
}

// The default figure posed at random: world matrices against Eigen's composition in joint
// order, and the store entries against Eigen's inverse bind x world.
TEST(FigureMatrices, WorldAndSkinningAgainstEigen) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(datagen::figureModelFile(false));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    ASSERT_EQ(m.getJointNum(), datagen::figure::kJointCount);
    std::mt19937 rng(89);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    // Twelve floats a joint: three columns of four. The fourth column of an affine matrix is (0,
    // 0, 0, 1) and isn't stored.
    std::vector<float> store(12 * m.getJointNum());
    double worst = 0.0, worstSkin = 0.0;
    for (int round = 0; round < 100; ++round) {
        m.mPos = {u(rng), u(rng), u(rng), 0.0f};
        m.mQuat = randomQuat(rng);
        m.updateLocalMatrix();
        for (uint32_t j = 0; j < m.getJointNum(); ++j) {
            m.getJoint(j).mQuat = randomQuat(rng);
            // Added to the present value, so the offsets wander from round to round, by at most 1
            // (50 x 0.02) a step.
            m.getJoint(j).mTrans.x += u(rng) * 0.02f;
        }
        m.updateWorldMatrix();
        m.writeSkinMatrices(store.data());
        std::vector<Mat4> world(m.getJointNum());
        for (uint32_t j = 0; j < m.getJointNum(); ++j) {
            const uModel::Joint& joint = m.getJoint(j);
            // Here the parent comes from Eigen's own chain, so the engine's rounding builds up
            // from root to tip and is measured in full. It needs parents to have lower indices
            // than their children, because world[] is filled in index order.
            const Mat4 parent = joint.mParent == 255 ? toEigen(m.mWorldMatrix) : world[joint.mParent];
            world[j] = eigenLocal(joint.mQuat, &joint.mScale.x, &joint.mTrans.x) * parent;
            // The error is taken relative to the largest element, but not below 1, so that
            // positions far from the origin get a matching tolerance and small matrices an
            // absolute one.
            const double scale = std::max(1.0, world[j].cwiseAbs().maxCoeff());
            worst = std::max(worst, (toEigen(joint.mWorldMat) - world[j]).cwiseAbs().maxCoeff() / scale);
            const Mat4 skin = toEigen(r->getJointMatrix(j)) * toEigen(joint.mWorldMat);
            const double skinScale = std::max(1.0, skin.cwiseAbs().maxCoeff());
            for (int col = 0; col < 3; ++col) {
                for (int row = 0; row < 4; ++row) {
                    // The store runs down the columns, so row and column swap places against the
                    // row-major matrix. The y translation of joint 2, row 3 and column 1, is at 24
                    // + 4 + 3 = 31.
                    const double d = std::fabs(store[12 * j + 4 * col + row] - skin(row, col));
                    worstSkin = std::max(worstSkin, d / skinScale);
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(worstSkin, 1e-5);
}

// In the bind pose the inverse bind matrix cancels the joint's world matrix, so vertices stay
// where they were modelled. This needs the unit at its default placement; moving it would show up
// in row 3.
TEST(FigureMatrices, TheBindPoseSkinsToTheIdentity) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(datagen::figureModelFile(false));
    ASSERT_TRUE(r);
    uModel m;
    m.setModelResource(r.get());
    m.resetJointPose();
    m.updateWorldMatrix();
    std::vector<float> store(12 * m.getJointNum());
    m.writeSkinMatrices(store.data());
    for (uint32_t j = 0; j < m.getJointNum(); ++j) {
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(store[12 * j + 4 * col + row], row == col ? 1.0f : 0.0f, 2e-5) << j;
            }
        }
    }
}

}  // namespace
