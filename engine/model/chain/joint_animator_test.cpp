// The joint-animator base on a loaded model: binding, the capture with and without scale,
// write-back, the rotation blend, origin shifts, and binding again when the model's skeleton
// changes size.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/model/chain/chain_sim_step.h"
#include "engine/model/chain/joint_animator.h"
#include "engine/model/model_test_support.h"

namespace {

// Builds a joint frame with known row lengths, so the scale a capture measures can be predicted.
// The translation is (tx, 2tx, -tx), which gives each axis a different value when tx is not zero,
// except that a swapped axis would show.
JxMatrix44 scaledFrame(float angle, float sx, float sy, float sz, float tx) {
    const Eigen::Matrix3f c = Eigen::AngleAxisf(angle, Eigen::Vector3f(1, 2, 3).normalized()).toRotationMatrix();
    JxMatrix44 m = JxMatrix44::identity();
    const float s[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m.m[r][k] = c(k, r) * s[r];
    m.m[3][0] = tx;
    m.m[3][1] = 2.0f * tx;
    m.m[3][2] = -tx;
    return m;
}

// With a tolerance of 0 the elements must be equal, which the tests use for plain copies.
void expectMatrixEq(const JxMatrix44& a, const JxMatrix44& b, float tol, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " [" << r << "][" << c << "]";
}

// Supplies an active four-joint model with a distinct pose per joint, and a seven-joint resource
// for the resize test. Members are destroyed in reverse order, so the model goes first, then the
// resource references, and the resource scope last.
class JointAnimatorTest : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
    void SetUp() override {
        // The second argument is the first joint number: number 12 is found at index 2 here, and
        // number 26 at index 6 of the larger skeleton.
        small = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2}, 10));
        large = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1, 2, 3, 4, 5}, 20));
        ASSERT_TRUE(small && large);
        model.setModelResource(small.get());
        model.setState(cUnit::kStateActive);
        for (uint32_t i = 0; i < model.getJointNum(); ++i) {
            // Joint 2, for example, gets an angle of 0.9, row scales (2, 2, 0.5) and translation
            // (2, 4, -2).
            model.getJoint(i).mWorldMat = scaledFrame(0.3f * float(i + 1), 1.0f + 0.5f * float(i), 2.0f, 0.5f, float(i));
            model.getJoint(i).mQuat = {0.1f * float(i), 0.0f, 0.0f, 1.0f};
        }
    }
    base_model_test::ModelRef small;
    base_model_test::ModelRef large;
    uModel model;
};

TEST_F(JointAnimatorTest, BindingSizesBuffersAndCopiesTheJointTable) {
    uJointAnimator a;
    a.setTargetModel(&model);
    ASSERT_EQ(a.getJointCount(), 4u);
    EXPECT_EQ(a.mForcedInvalid, 0);
    for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(a.getJointMap()[n], model.getJointNoTable()[n]) << n;
    EXPECT_EQ(a.getJointMap()[12], 2u);
    for (uint32_t i = 0; i < 4; ++i) expectMatrixEq(a.getBindMatrices()[i], small->getJointMatrix(i), 0.0f, "bind");
    // A model without a resource binds identity matrices.
    uModel bare;
    // Binding again on the same animator also covers the release of the four-joint buffers and a
    // model with zero joints.
    a.setTargetModel(&bare);
    EXPECT_EQ(a.getJointCount(), 0u);
    a.setTargetModel(nullptr);
    EXPECT_EQ(a.getJointCount(), 0u);
    EXPECT_EQ(a.getAnimated(), nullptr);
    EXPECT_EQ(a.mpTargetModel, nullptr);
}

TEST_F(JointAnimatorTest, CaptureCopiesMatricesRotationsPositionsAndScale) {
    for (bool scaled : {false, true}) {
        // The slot used here lies inside the blended range, so its attribute alone decides whether
        // scale is measured. The joint matrices carry scale in both rounds; without the attribute
        // the capture must still report 1.
        model.getMotion(1).mAttr = scaled ? uModel::Motion::kAttrHasScale : 0u;
        uJointAnimator a;
        a.setTargetModel(&model);
        a.moveLate();
        ASSERT_TRUE(a.isCaptured());
        for (uint32_t i = 0; i < 4; ++i) {
            const uModel::Joint& j = model.getJoint(i);
            const ChainJointRecord& r = a.getAnimated()[i];
            expectMatrixEq(r.mMatrix, j.mWorldMat, 0.0f, "animated");
            expectMatrixEq(a.getResult()[i].mMatrix, j.mWorldMat, 0.0f, "result");
            EXPECT_EQ(r.mQuat.x, j.mQuat.x);
            EXPECT_EQ(r.mPos.x, j.mWorldMat.m[3][0]);
            EXPECT_EQ(r.mPos.w, 0.0f);
            EXPECT_NEAR(r.mScale.x, scaled ? 1.0f + 0.5f * float(i) : 1.0f, 1e-5f);
            EXPECT_NEAR(r.mScale.y, scaled ? 2.0f : 1.0f, 1e-5f);
            EXPECT_NEAR(r.mScale.z, scaled ? 0.5f : 1.0f, 1e-5f);
        }
    }
    // A slot past mBlendNum does not count.
    model.getMotion(1).mAttr = 0;
    model.getMotion(6).mAttr = uModel::Motion::kAttrHasScale;
    uJointAnimator a;
    a.setTargetModel(&model);
    a.capturePose();
    // Row 1 of the matrix has length 2, so a scale of 1 shows that the attribute in slot 6 was
    // ignored.
    EXPECT_EQ(a.getAnimated()[0].mScale.y, 1.0f);
}

TEST_F(JointAnimatorTest, DeadTargetsAndForcedInvalidCaptureNothing) {
    uJointAnimator a;
    a.setTargetModel(&model);
    model.setState(cUnit::kStateDying);
    a.capturePose();
    EXPECT_FALSE(a.isCaptured());
    const JxMatrix44 before = model.getJoint(0).mWorldMat;
    // Binding zeroes the result records, so a write without a capture would wipe the joint matrix
    // and fail the comparison below.
    a.applyJoints();
    expectMatrixEq(model.getJoint(0).mWorldMat, before, 0.0f, "not written");
    // A born model is accepted as well as an active one; the dying state above is refused.
    model.setState(cUnit::kStateBorn);
    a.capturePose();
    EXPECT_TRUE(a.isCaptured());
    a.mForcedInvalid = 1;
    // The previous capture succeeded, so this also checks that a refused capture clears the old
    // flag.
    a.capturePose();
    EXPECT_FALSE(a.isCaptured());
}

TEST_F(JointAnimatorTest, WriteBackAndBlend) {
    uJointAnimator a;
    a.setTargetModel(&model);
    a.capturePose();
    // Result rotations of a quarter turn about X: ratio 0 applies them in full, 1 not at all.
    const JxVector4 quarter = {std::sin(0.7853982f), 0, 0, std::cos(0.7853982f)};
    for (float ratio : {0.0f, 0.5f, 1.0f}) {
        // blendJoints overwrites the result rotations, so each ratio has to start from the quarter
        // turn again.
        for (uint32_t i = 0; i < 4; ++i) a.getResult()[i].mQuat = quarter;
        a.mBlendRatio = ratio;
        a.blendJoints();
        const JxVector4 b = chainmath::slerp(quarter, {0, 0, 0, 1}, ratio);
        // The expected angle is worked out independently through Eigen. At ratio 0.5 it is 0.785
        // radians, giving x of about 0.383 and w of about 0.924.
        const Eigen::Quaternionf eb(Eigen::AngleAxisf(1.5707964f * (1.0f - ratio), Eigen::Vector3f::UnitX()));
        EXPECT_NEAR(b.x, eb.x(), 1e-5f);
        EXPECT_NEAR(b.w, eb.w(), 1e-5f);
        for (uint32_t i = 0; i < 4; ++i) {
            // The expectation starts from the animated matrix, so the ratios tried earlier must
            // leave no trace in the result.
            const JxMatrix44 expect = multiply(a.getAnimated()[i].mMatrix, chainmath::matrixFromQuat(b));
            expectMatrixEq(a.getResult()[i].mMatrix, expect, 1e-5f, "blended");
            const JxVector4 q = chainmath::quatMul(b, a.getAnimated()[i].mQuat);
            EXPECT_FLOAT_EQ(a.getResult()[i].mQuat.w, q.w);
            if (ratio == 1.0f) expectMatrixEq(a.getResult()[i].mMatrix, a.getAnimated()[i].mMatrix, 1e-5f, "ratio 1");
        }
    }
    // The last ratio was 1, so the matrices written back are the animated pose to within rounding.
    a.applyJoints();
    for (uint32_t i = 0; i < 4; ++i) expectMatrixEq(model.getJoint(i).mWorldMat, a.getResult()[i].mMatrix, 0.0f, "applied");
}

TEST_F(JointAnimatorTest, JointRotationsComeFromScaleBindAndResult) {
    uJointAnimator a;
    a.setTargetModel(&model);
    a.capturePose();
    a.mBlendRatio = 0.0f;
    // With ratio 0 the blend keeps each computed rotation b and multiplies it onto the
    // animated rotation: check b against the quaternion of S x Bm x result.
    JxVector4 expectB[4];
    for (uint32_t i = 0; i < 4; ++i) {
        JxMatrix44 s = JxMatrix44::identity();
        s.m[0][0] = a.getAnimated()[i].mScale.x;
        s.m[1][1] = a.getAnimated()[i].mScale.y;
        s.m[2][2] = a.getAnimated()[i].mScale.z;
        const JxMatrix44 r = multiply(multiply(s, a.getBindMatrices()[i]), a.getResult()[i].mMatrix);
        expectB[i] = chainmath::quatFromMatrix(r);
    }
    // The call includes the blend, so the stored rotation is already the product with the animated
    // one, and the expectation below has to apply the same product.
    a.calcJointRotations();
    for (uint32_t i = 0; i < 4; ++i) {
        const JxVector4 q = chainmath::quatMul(expectB[i], a.getAnimated()[i].mQuat);
        EXPECT_NEAR(a.getResult()[i].mQuat.x, q.x, 1e-5f) << i;
        EXPECT_NEAR(a.getResult()[i].mQuat.w, q.w, 1e-5f) << i;
    }
}

TEST_F(JointAnimatorTest, OriginShiftMovesBothBuffers) {
    uJointAnimator a;
    a.setTargetModel(&model);
    a.capturePose();
    const float x0 = a.getAnimated()[2].mMatrix.m[3][0];
    // The three offsets differ, so an axis applied to the wrong component would be noticed.
    a.shiftOrigin({10, 20, 30, 0}, 0);
    EXPECT_FLOAT_EQ(a.getAnimated()[2].mMatrix.m[3][0], x0 + 10);
    // The animator shifts only its own buffers, so the model's joints still hold the unshifted
    // values to compare with.
    EXPECT_FLOAT_EQ(a.getResult()[2].mMatrix.m[3][1], model.getJoint(2).mWorldMat.m[3][1] + 20);
    EXPECT_FLOAT_EQ(a.getAnimated()[2].mPos.z, model.getJoint(2).mWorldMat.m[3][2] + 30);
    // The shift must leave the last components alone: 0 for the position and 1 for the matrix.
    EXPECT_EQ(a.getAnimated()[2].mPos.w, 0.0f);
    EXPECT_EQ(a.getAnimated()[2].mMatrix.m[3][3], 1.0f);
}

TEST_F(JointAnimatorTest, ASkeletonThatChangedSizeIsBoundAgainBeforeTheCapture) {
    uJointAnimator a;
    a.setTargetModel(&model);
    a.capturePose();
    EXPECT_FALSE(a.takeRebound());
    // The resource is swapped without binding again, so the animator still holds four-joint
    // buffers when the next capture meets seven joints.
    model.setModelResource(large.get());
    ASSERT_EQ(model.getJointNum(), 7u);
    a.capturePose();
    EXPECT_TRUE(a.isCaptured());
    EXPECT_TRUE(a.takeRebound());
    // The first read clears the flag, so a derived class restarts its state once per rebind.
    EXPECT_FALSE(a.takeRebound());
    EXPECT_EQ(a.getJointCount(), 7u);
    EXPECT_EQ(a.getJointMap()[26], 6u);
    // Checking all seven joints shows that the buffers were resized before the copy, not filled up
    // to the old count.
    for (uint32_t i = 0; i < 7; ++i) expectMatrixEq(a.getAnimated()[i].mMatrix, model.getJoint(i).mWorldMat, 0.0f, "recaptured");
}

TEST_F(JointAnimatorTest, PropertiesEndWithTheBlendRatio) {
    uJointAnimator a;
    JxPropertyList list;
    a.registerProperties(&list);
    // The property registered last sits at the head of the list, so the blend ratio is found here
    // although the base unit's properties were added before it.
    const JxProperty* p = list.getHead();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->mName, "mBlendRatio");
    EXPECT_EQ(p->mType, kJxPropF32);
    EXPECT_EQ(p->mAttr, 0u);
    EXPECT_NE(list.findPropertyByName("mDrawView"), nullptr) << "the unit's properties come first";
    EXPECT_EQ(a.mBlendRatio, 1.0f);
}

}  // namespace
