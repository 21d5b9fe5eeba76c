// The limb-solver pass: every row of the solver table (which solver each of the 256 types
// calls, with which side and flags), the waist lowering's steps toward its target and its
// tilt, the limb matrix and root lowered by the new waist value, the rotation blend of
// marked joints at weights 0, 1 and between, read against the parent's blended rotation, and
// the model flag that keeps the pass from running.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model/limbsolver/limb_test_support.h"

namespace {

namespace lt = limb_test;

// The tests run the real pass on a three-joint chain whose model records solver calls instead of
// solving, so waist, dispatch and blend can be checked apart from the limb maths. Each recorded
// PassCall is compared with a second, hand-written copy of the solver table, and a change to the
// table has to be made in both. Expected blends are recomputed with Eigen in double precision. In
// a record, -1 marks an integer argument that the solver does not take.
struct PassCall {
    std::string solver;
    uint32_t n = 0;
    float side = 0.0f;
    float value = 0.0f;
    int32_t a = -1, b = -1;
    JxMatrix44 m{};
};

// Overriding every solver the pass can call leaves the joints unsolved, so any change to a joint's
// rotation or translation here comes from the pass itself.
class RecordingLimbModel : public lt::HookModel {
public:
    void rec(const char* s, const JxMatrix44& m, uint32_t n, float side, float v, int32_t a, int32_t b) {
        // The matrix is stored by value because the one passed in is a local of solveLimbs and is
        // gone when the test looks at the record.
        calls.push_back({s, n, side, v, a, b, m});
    }
    void solveOffsetTargetLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t g, int32_t c) override {
        rec("offsetTarget", m, n, side, 0.0f, g, c);
    }
    void solveOffsetTargetHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t c) override {
        rec("offsetTargetHinge", m, n, side, 0.0f, c, -1);
    }
    void solveHintEffectorLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) override {
        rec("hintEffector", m, n, side, bend, -1, -1);
    }
    void solveHintLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend, int32_t plane) override {
        rec("hint", m, n, side, bend, plane, -1);
    }
    void solveZHingeLimbIK(const JxMatrix44& m, uint32_t n, float side) override {
        rec("zHinge", m, n, side, 0.0f, -1, -1);
    }
    void solveSplitUpperLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) override {
        rec("splitUpper", m, n, side, bend, -1, -1);
    }
    void solveSplitLowerLimbIK(const JxMatrix44& m, uint32_t n, float side, float bend) override {
        rec("splitLower", m, n, side, bend, -1, -1);
    }
    void solveYHingeLimbIK(const JxMatrix44& m, uint32_t n, float side, int32_t t, int32_t c) override {
        rec("yHinge", m, n, side, 0.0f, t, c);
    }
    void solveAxisLimbIK(const JxMatrix44& m, uint32_t n, int32_t type) override {
        // The axis solvers get no side, so 0 is recorded to match the table's 0 for these types.
        rec("axis", m, n, 0.0f, 0.0f, type, -1);
    }
    void solveAxisEffectorLimbIK(const JxMatrix44& m, uint32_t n, int32_t type) override {
        rec("axisEffector", m, n, 0.0f, 0.0f, type, -1);
    }
    std::vector<PassCall> calls;
};

// The solver table as the pass must read it (solver, side, float argument, int arguments).
PassCall expectedPassCall(int t) {
    // The joint number and the matrix keep their defaults here; the tests check those separately.
    auto c = [](const char* s, float side, float v, int32_t a, int32_t b) {
        PassCall p;
        p.solver = s;
        p.side = side;
        p.value = v;
        p.a = a;
        p.b = b;
        return p;
    };
    if (t == 3) return c("hintEffector", 1, 1, -1, -1);
    if (t == 4) return c("hintEffector", -1, 1, -1, -1);
    if (t == 5) return c("offsetTarget", 1, 0, 1, 0);
    if (t == 6) return c("offsetTarget", -1, 0, 1, 0);
    if (t == 7) return c("hint", 1, 1, 0, -1);
    if (t == 8) return c("hint", -1, 1, 0, -1);
    if (t == 9) return c("hint", 1, -1, 0, -1);
    if (t == 10) return c("hint", -1, -1, 0, -1);
    if (t == 11) return c("splitUpper", 1, 1, -1, -1);
    if (t == 12) return c("splitUpper", -1, 1, -1, -1);
    if (t == 13) return c("splitLower", 1, 1, -1, -1);
    if (t == 14) return c("splitLower", -1, 1, -1, -1);
    if (t == 15) return c("offsetTargetHinge", 1, 0, 0, -1);
    if (t == 16) return c("offsetTargetHinge", -1, 0, 0, -1);
    if (t == 17) return c("yHinge", 1, 0, 1, 0);
    if (t == 18) return c("yHinge", -1, 0, 0, 0);
    if (t == 21) return c("offsetTarget", 1, 0, 0, 0);
    if (t == 22) return c("offsetTarget", -1, 0, 0, 0);
    // The type number is expected back as the integer argument, so 23 and 35 reach the same solver
    // but remain distinguishable in the record.
    if ((t >= 23 && t <= 28) || (t >= 35 && t <= 40)) return c("axis", 0, 0, t, -1);
    if (t >= 29 && t <= 34) return c("axisEffector", 0, 0, t, -1);
    if (t == 41) return c("hint", 1, 1, 1, -1);
    if (t == 42) return c("zHinge", -1, 0, -1, -1);
    if (t == 43) return c("zHinge", 1, 0, -1, -1);
    if (t == 44) return c("offsetTarget", 1, 0, 1, 1);
    if (t == 45) return c("offsetTarget", -1, 0, 1, 1);
    if (t == 46) return c("offsetTarget", 1, 0, 0, 1);
    if (t == 47) return c("offsetTarget", -1, 0, 0, 1);
    if (t == 48) return c("offsetTargetHinge", 1, 0, 1, -1);
    if (t == 49) return c("offsetTargetHinge", -1, 0, 1, -1);
    if (t == 50) return c("yHinge", 1, 0, 1, 1);
    if (t == 51) return c("yHinge", -1, 0, 0, 1);
    // Types without a row come out with no solver name, which the test reads as "no call may
    // happen".
    return c("", 0, 0, -1, -1);
}

class LimbPass : public ::testing::Test {
protected:
    void SetUp() override {
        // The list gives each joint's parent and 40 is the first joint number, so joints 0, 1 and
        // 2 are numbered 40, 41 and 42. Parent 255 lies outside the array and makes joint 0 the
        // root.
        resource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1}, 40));
        ASSERT_TRUE(resource);
        model.setModelResource(resource.get());
        ASSERT_EQ(model.getJointNum(), 3u);
    }
    // Members are destroyed in reverse order: the model goes first, then the resource it was given
    // as a raw pointer, then the scope. Keep this order when adding members.
    base_model_test::ResourceScope resources;
    base_model_test::ModelRef resource;
    RecordingLimbModel model;
};

TEST_F(LimbPass, EveryTypeCallsItsRowOfTheSolverTable) {
    for (int t = 0; t < 256; ++t) {
        model.calls.clear();
        // Only joint 1 changes type. The other two must have types without a solver, or the count
        // of one call below would not hold.
        model.getJoint(1).mType = uint8_t(t);
        model.solveLimbs();
        const PassCall want = expectedPassCall(t);
        if (want.solver.empty()) {
            EXPECT_TRUE(model.calls.empty()) << "type " << t;
            continue;
        }
        ASSERT_EQ(model.calls.size(), 1u) << "type " << t;
        const PassCall& got = model.calls[0];
        EXPECT_EQ(got.solver, want.solver) << "type " << t;
        // 41 is joint 1's number, which shows that the pass hands over mNo and not the array
        // index.
        EXPECT_EQ(got.n, 41u) << "type " << t;
        EXPECT_EQ(got.side, want.side) << "type " << t;
        // The float is compared only for solvers that take a bend; for the others the recorder
        // fills in 0 itself, so a comparison would prove nothing.
        if (want.solver == "hint" || want.solver == "hintEffector" || want.solver.rfind("split", 0) == 0) {
            EXPECT_EQ(got.value, want.value) << "type " << t;
        }
        EXPECT_EQ(got.a, want.a) << "type " << t;
        EXPECT_EQ(got.b, want.b) << "type " << t;
    }
    // The odd pair: 42 bends with side -1, 43 with side +1.
    model.calls.clear();
    model.getJoint(1).mType = 42;
    model.getJoint(2).mType = 43;
    // Two typed joints in one pass also show that the calls come in array order.
    model.solveLimbs();
    ASSERT_EQ(model.calls.size(), 2u);
    EXPECT_EQ(model.calls[0].side, -1.0f);
    EXPECT_EQ(model.calls[1].side, 1.0f);
    EXPECT_EQ(model.calls[1].n, 42u);
}

TEST_F(LimbPass, WaistStepsTowardItsTargetBySpeedPerPass) {
    struct Case {
        float start, offset;
        std::vector<float> steps;
    };
    // The target is -offset. The cases climb to 5 and stay there, descend from 5 to 0, start on
    // the target and do not move, and step from -1 by 2, where the cap stops the value at 0
    // instead of 1.
    const Case cases[] = {{0.0f, -5.0f, {2, 4, 5, 5}}, {5.0f, 0.0f, {3, 1, 0}}, {0.5f, -0.5f, {0.5f}}, {-1.0f, 0.0f, {0.0f}}};
    // One joint with a solver is enough to capture the matrix that the pass hands out.
    model.getJoint(1).mType = 7;
    for (const Case& c : cases) {
        model.mWaistAdjust = c.start;
        model.mWaistOffset = c.offset;
        model.mWaistAdjustFactor = 3.0f;  // tilt 0: the curve gives 0, so the target is -offset
        model.mWaistAdjustSpeed = 2.0f;
        for (float want : c.steps) {
            model.calls.clear();
            // The pass subtracts from the stored y, so it is reset before each step; otherwise the
            // second step of the first case would end at 10 - 2 - 4 = 4 instead of 6. mWaistAdjust
            // is deliberately carried over.
            model.getJoint(0).mTrans.y = 10.0f;
            model.mLocalMatrix = JxMatrix44::identity();
            model.mLocalMatrix.m[3][1] = 7.0f;
            model.solveLimbs();
            EXPECT_FLOAT_EQ(model.mWaistAdjust, want) << c.start << " -> " << -c.offset;
            // The solver saw the limb matrix lowered by the new value; the root comes down after.
            ASSERT_EQ(model.calls.size(), 1u);
            EXPECT_FLOAT_EQ(model.calls[0].m.m[3][1], 7.0f - want);
            EXPECT_FLOAT_EQ(model.getJoint(0).mTrans.y, 10.0f - want);
        }
    }
}

TEST_F(LimbPass, TiltFollowsTheBasePlaneNormalThroughTheCurve) {
    struct Case {
        JxVector4 plane;
        float tilt;
    };
    // The tilt is 1 - y: y = -1 gives 2, and y = 2 would give -1 but is clamped to 0. The slanted
    // normal gives about 0.06.
    const Case cases[] = {{{0, 1, 0, 0}, 0.0f}, {{0, -1, 0, 0}, 2.0f}, {{0, 2, 0, 0}, 0.0f},
                          {{0.34202f, 0.93969f, 0, 0}, 1.0f - 0.93969f}, {{1, 0, 0, 0}, 1.0f}};
    for (const Case& c : cases) {
        model.mBasePlane = c.plane;
        model.mWaistAdjustCurve = {0.2f, 0.9f};
        model.mWaistAdjustFactor = 4.0f;
        model.mWaistOffset = 0.25f;
        model.mWaistAdjust = 0.0f;
        // A speed far above any target here makes one pass arrive, so the result is the target
        // itself.
        model.mWaistAdjustSpeed = 1000.0f;
        model.solveLimbs();
        const double a = 0.2, b = 0.9, t = c.tilt;
        // A cubic Bezier with end values 0 and 1 and inner values a and b, multiplied out in t. At
        // t = 1 it is 1, so the waist ends at 1 * 4 - 0.25 = 3.75. At t = 2 it is -1.6, giving
        // -6.65, so the curve has to run on past 1 unclamped.
        const double curve = (3 * a - 3 * b + 1) * t * t * t + (3 * b - 6 * a) * t * t + 3 * a * t;
        EXPECT_NEAR(model.mWaistAdjust, curve * 4.0 - 0.25, 1e-5) << "tilt " << t;
    }
}

TEST_F(LimbPass, NoResourceOrClearFlagLeavesTheWaistAlone) {
    RecordingLimbModel bare;
    bare.mWaistOffset = -5.0f;
    // Without a resource the pass returns before the waist step, so the value stays 0 although the
    // offset asks for more.
    bare.solveLimbs();
    EXPECT_EQ(bare.mWaistAdjust, 0.0f);
    model.mWaistOffset = -5.0f;
    model.mHasLimbJoints = false;
    // The flag is exercised through updateLocalMatrix, because solveLimbs does not look at it.
    model.updateLocalMatrix();
    EXPECT_EQ(model.mWaistAdjust, 0.0f);
    model.mHasLimbJoints = true;
    model.updateLocalMatrix();
    // Neither speed nor factor is set in this test, so the expected 2 rests on the model's
    // defaults.
    EXPECT_EQ(model.mWaistAdjust, 2.0f);
}

// Eigen's constructor takes w first, while coeffs() is ordered x, y, z, w like the joint's
// quaternion.
Eigen::Quaterniond passQ(const JxVector4& q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }

TEST_F(LimbPass, MarkedJointsBlendAgainstTheirParentsRotation) {
    // Neither quaternion has unit length (squared lengths 0.9844 and 0.74), so the test also
    // covers the division in the inverse and the final normalising. Even at weight 0 the result is
    // q scaled to unit length, not q unchanged.
    const JxVector4 p = {0.2f, -0.4f, 0.1f, 0.88f}, q = {-0.3f, 0.5f, 0.6f, -0.2f};
    for (float weight : {0.0f, 1.0f, 0.35f}) {
        // Both rotations are set again for each weight because the pass overwrites joint 1's.
        model.getJoint(0).mQuat = p;
        model.getJoint(1).mQuat = q;
        model.getJoint(1).mAttr = 8;
        model.mRotInverseWeight = weight;
        model.solveLimbs();
        const Eigen::Quaterniond eq = passQ(q);
        Eigen::Quaterniond r = passQ(p).inverse() * eq;
        if (r.coeffs().dot(eq.coeffs()) < 0) r.coeffs() = -r.coeffs();
        Eigen::Vector4d c = eq.coeffs() + (r.coeffs() - eq.coeffs()) * weight;
        c.normalize();
        const JxVector4 got = model.getJoint(1).mQuat;
        EXPECT_NEAR(got.x, c.x(), 1e-6) << weight;
        EXPECT_NEAR(got.y, c.y(), 1e-6) << weight;
        EXPECT_NEAR(got.z, c.z(), 1e-6) << weight;
        EXPECT_NEAR(got.w, c.w(), 1e-6) << weight;
        // The parent carries no mark, so the blend may read its rotation but must not write it.
        EXPECT_EQ(model.getJoint(0).mQuat.x, p.x);
    }
}

TEST_F(LimbPass, BlendReadsTheParentAfterItsOwnBlend) {
    const JxVector4 q0 = {0.1f, 0.2f, 0.3f, 0.927f}, q1 = {0.5f, -0.1f, 0.2f, 0.83f}, q2 = {-0.2f, 0.6f, 0.1f, 0.76f};
    model.getJoint(0).mQuat = q0;
    model.getJoint(1).mQuat = q1;
    model.getJoint(2).mQuat = q2;
    model.getJoint(1).mAttr = 8;
    model.getJoint(2).mAttr = 8;
    // At weight 1 the result is the relative rotation alone, so a wrong parent rotation shows up
    // undiluted in the child.
    model.mRotInverseWeight = 1.0f;
    model.solveLimbs();
    // Repeats the pass's last steps for weight 1: choose the sign nearer to q, then normalise.
    auto near = [](Eigen::Quaterniond r, const Eigen::Quaterniond& q) {
        if (r.coeffs().dot(q.coeffs()) < 0) r.coeffs() = -r.coeffs();
        return r.normalized();
    };
    const Eigen::Quaterniond b1 = near(passQ(q0).inverse() * passQ(q1), passQ(q1));
    // Uses b1, not q1: joint 1 comes first in the array and is already blended when joint 2 reads
    // it. Blending in another order, or from a copy taken before the pass, would fail here.
    const Eigen::Quaterniond b2 = near(b1.inverse() * passQ(q2), passQ(q2));
    EXPECT_NEAR(model.getJoint(1).mQuat.w, b1.w(), 1e-6);
    EXPECT_NEAR(model.getJoint(2).mQuat.x, b2.x(), 1e-6);
    EXPECT_NEAR(model.getJoint(2).mQuat.y, b2.y(), 1e-6);
    EXPECT_NEAR(model.getJoint(2).mQuat.z, b2.z(), 1e-6);
    EXPECT_NEAR(model.getJoint(2).mQuat.w, b2.w(), 1e-6);
}

}  // namespace
