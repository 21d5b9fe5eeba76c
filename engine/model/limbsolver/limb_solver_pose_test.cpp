// The limb solvers' poses worked out by hand on limbs laid along the axes: how the split
// solvers share the bend among their joints (the split-upper swing of the upper joint and its
// split joint's part of the bend; the split-lower middle joint taking the bend up to 50 degrees
// and the split joint most of the excess), the offset-target solver keeping the upper joint's
// animated rotation as a turn inside the solved frame, and the hinge joint of the four-joint
// offset-target limb carrying the bend at the bend point with no translation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/model/limbsolver/limb_test_support.h"

namespace {

namespace lt = limb_test;

constexpr double kPoseTol = 2e-5;

// The turn by phi about the x axis, rows as the row-vector convention has them.
lt::Mat3d poseTurnX(double phi) {
    lt::Mat3d r;
    r << 1, 0, 0, 0, std::cos(phi), std::sin(phi), 0, -std::sin(phi), std::cos(phi);
    return r;
}

lt::Mat3d poseRows(const lt::Vec3d& r0, const lt::Vec3d& r1, const lt::Vec3d& r2) {
    lt::Mat3d r;
    r.row(0) = r0.transpose();
    r.row(1) = r1.transpose();
    r.row(2) = r2.transpose();
    return r;
}

void expectRotation(const uModel::Joint& j, const lt::Mat3d& want, const std::string& what) {
    const lt::Mat3d got = lt::quatRot(j.mQuat);
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), kPoseTol) << what << "\ngot\n"
                                                            << got << "\nwant\n"
                                                            << want;
}

void expectVec(const lt::Vec3d& got, const lt::Vec3d& want, const std::string& what) {
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), kPoseTol)
        << what << ": got " << got.transpose() << ", want " << want.transpose();
}

// A model of one limb of `joints` joints (numbers from 60, no ancestors) on the identity limb
// matrix: every joint at rest, the upper joint typed `type`.
struct PoseLimb {
    base_model_test::ResourceScope resources;
    base_model_test::ModelRef ref;
    lt::HookModel model;

    PoseLimb(int joints, uint8_t type)
        : ref(base_model_test::loadModel(lt::limbSkeleton(0, joints, 60))) {
        model.setModelResource(ref.get());
        model.mLocalMatrix = JxMatrix44::identity();
        for (uint32_t i = 0; i < model.getJointNum(); ++i) {
            uModel::Joint& j = model.getJoint(i);
            j.mQuat = {0, 0, 0, 1};
            j.mTrans = {0, 0, 0, 0};
            j.mOffset = {0, 0, 0, 0};
            j.mType = 0;
            j.mAttr = 0;
        }
        model.getJoint(0).mType = type;
    }
    uModel::Joint& joint(uint32_t i) { return model.getJoint(i); }
    std::vector<lt::Mat4d> solve() {
        model.solveLimbs();
        return lt::forward(model, lt::Mat4d::Identity());
    }
};

// Split lower (type 13): bones of 1 (middle) and 0.5 + 0.5 (split, end) hanging along -Y from a
// root at the origin, hint +Z. A target 1 below the root makes the triangle equilateral: the bend
// b is 120 degrees, 70 past the 50 where the split joint starts to share it, so the middle joint
// turns by b - 0.7 e and the split joint by 0.95 e (e = b - 0.87266463). A target 1.9318517 below
// (angle 150 degrees at the middle joint) bends by 30 degrees, all of it at the middle joint; one
// 1.7320508 below bends by 60 degrees, 10 past the start of the sharing.
TEST(LimbPoses, SplitLowerSharesTheBendAboveFiftyDegrees) {
    struct Case {
        double depth, middleTurn, splitTurn;
    };
    const Case cases[] = {
        {1.0, 1.2391837717, 1.1606439488},
        {1.7320508076, 0.9250245064, 0.1658062751},
        {1.9318516526, 0.5235987756, 0.0},
    };
    for (const Case& c : cases) {
        const std::string what = "target " + std::to_string(c.depth) + " below";
        PoseLimb limb(4, 13);
        limb.joint(0).mTrans = {0, 0, 1, 0};
        limb.joint(1).mOffset = {0, -1, 0, 0};
        limb.joint(2).mOffset = {0, -0.5f, 0, 0};
        limb.joint(3).mOffset = {0, -0.5f, 0, 0};
        limb.joint(3).mTrans = {0, float(-c.depth), 0, 0};
        const std::vector<lt::Mat4d> w = limb.solve();
        expectRotation(limb.joint(1), poseTurnX(c.middleTurn), what + ": middle joint");
        expectVec(lt::toVec(limb.joint(1).mTrans), {0, -1, 0},
                  what + ": middle joint at its rest offset");
        expectRotation(limb.joint(2), poseTurnX(c.splitTurn), what + ": split joint");
        expectVec(lt::pos(w[3]), {0, -c.depth, 0}, what + ": end joint on its target");
        expectVec(lt::toVec(limb.joint(3).mTrans), {0, -0.5, 0},
                  what + ": end joint at its rest offset");
    }
}

// Split upper (type 11): the upper segment 0.5 + 0.5 (split joint, middle joint), the lower bone
// 1, all along -Y; the root sits at the upper joint's offset (0, 0, 1), the target 1 below it,
// hint +Z. The bend b is 120 degrees: the upper joint's whole local matrix turns about its
// parent's x axis by -0.2 b (its offset (0, 0, 1) becomes (0, sin 0.2b, cos 0.2b)), the split
// joint bends by 0.35 b at its rest offset, and the middle joint sits at the bending point of the
// unswung two-bone solution, R - Y(a) = (sin 60, -0.5, 1).
TEST(LimbPoses, SplitUpperSwingsTheUpperJointAndBendsTheSplitJoint) {
    PoseLimb limb(4, 11);
    limb.joint(0).mOffset = {0, 0, 1, 0};
    limb.joint(0).mTrans = {0, 0, 1, 0};
    limb.joint(1).mOffset = {0, -0.5f, 0, 0};
    limb.joint(2).mOffset = {0, -0.5f, 0, 0};
    limb.joint(3).mOffset = {0, -1, 0, 0};
    limb.joint(3).mTrans = {0, -1, 1, 0};
    const std::vector<lt::Mat4d> w = limb.solve();
    expectVec(lt::toVec(limb.joint(0).mTrans), {0, 0.4067366431, 0.9135454576},
              "upper joint swung about x");
    expectRotation(limb.joint(1), poseTurnX(0.7330382858), "split joint");
    expectVec(lt::toVec(limb.joint(1).mTrans), {0, -0.5, 0}, "split joint at its rest offset");
    expectVec(lt::pos(w[2]), {std::sqrt(0.75), -0.5, 1}, "middle joint at the bending point");
    expectVec(lt::pos(w[3]), {0, -1, 1}, "end joint on its target");
    expectVec(lt::toVec(limb.joint(3).mTrans), {0, -1, 0}, "end joint at its rest offset");
}

// Offset target (type 21, side +1): bones of 1 along -X, root at the origin, the target 10 along
// +X (out of reach), hint +Y. The solved frame F1 has the rows X = (-1, 0, 0), Y = (0, -1, 0),
// Z = (0, 0, 1); the upper joint's animated quarter turn about x stays inside it, so its local
// rotation has the rows (-1, 0, 0), (0, 0, 1), (0, 1, 0). The unbent limb points at the target:
// middle joint at (1, 0, 0), end joint at (2, 0, 0).
TEST(LimbPoses, OffsetTargetKeepsTheUpperJointsAnimatedTurn) {
    PoseLimb limb(3, 21);
    const float h = std::sqrt(0.5f);
    limb.joint(0).mQuat = {h, 0, 0, h};
    limb.joint(0).mTrans = {0, 1, 0, 0};
    limb.joint(1).mOffset = {-1, 0, 0, 0};
    limb.joint(2).mOffset = {-1, 0, 0, 0};
    limb.joint(2).mLength = 10.0f;
    limb.joint(2).mTrans = {1, 0, 0, 0};
    const std::vector<lt::Mat4d> w = limb.solve();
    expectRotation(limb.joint(0), poseRows({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}), "upper joint");
    expectVec(lt::pos(w[1]), {1, 0, 0}, "middle joint");
    expectVec(lt::pos(w[2]), {2, 0, 0}, "end joint at the tip of the unbent limb");
    EXPECT_LT((lt::rot3(w[2]) - lt::Mat3d::Identity()).cwiseAbs().maxCoeff(), kPoseTol)
        << "end joint keeps the target orientation in the world";
}

// Offset target with a hinge joint (type 15, side +1): bones of 1 along -X, the target 1 along
// +X, hint +Y. The equilateral triangle gives alpha = -60 and beta = 120 degrees about the hinge
// Y = (0, -1, 0): the middle joint sits at (cos 60, 0, -sin 60), the hinge joint there turns by
// beta about its y axis (rows (cos b, 0, -sin b), (0, 1, 0), (sin b, 0, cos b)) with no
// translation whatever its own values were, and the end joint lands on the target at its rest
// offset.
TEST(LimbPoses, OffsetTargetHingeJointCarriesTheBend) {
    PoseLimb limb(4, 15);
    limb.joint(0).mTrans = {0, 1, 0, 0};
    limb.joint(1).mOffset = {-1, 0, 0, 0};
    limb.joint(2).mOffset = {0.3f, 0.2f, 0.1f, 0};
    limb.joint(2).mTrans = {5, 5, 5, 0};
    limb.joint(2).mQuat = {0.6f, 0, 0, 0.8f};
    limb.joint(3).mOffset = {-1, 0, 0, 0};
    limb.joint(3).mLength = 1.0f;
    limb.joint(3).mTrans = {1, 0, 0, 0};
    const std::vector<lt::Mat4d> w = limb.solve();
    const double s = std::sqrt(0.75);
    expectVec(lt::pos(w[1]), {0.5, 0, -s}, "middle joint");
    expectRotation(limb.joint(2), poseRows({-0.5, 0, -s}, {0, 1, 0}, {s, 0, -0.5}), "hinge joint");
    EXPECT_EQ(lt::toVec(limb.joint(2).mTrans), lt::Vec3d(0, 0, 0));
    expectVec(lt::pos(w[3]), {1, 0, 0}, "end joint on its target");
    expectVec(lt::toVec(limb.joint(3).mTrans), {-1, 0, 0}, "end joint at its rest offset");
}

}  // namespace
