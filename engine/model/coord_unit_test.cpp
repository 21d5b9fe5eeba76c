// The transform unit: rotation orders and inheritance modes against Eigen's rotations and
// products over seeded random cases, the unit's fixed cases, its properties, and the parent
// links it refuses or loses.
#include "engine/model/coord_unit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <unsupported/Eigen/EulerAngles>
#include <cmath>
#include <random>

#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/model/model_unit.h"

namespace {

using Eigen::AngleAxisf;
using Eigen::Matrix4f;
using Eigen::Quaternionf;
using Eigen::Vector3f;

// Row-major JxMatrix44 as an Eigen matrix of the same layout (row vectors).
Matrix4f coordToEigen(const JxMatrix44& m) {
    // Copied by index because Eigen's Matrix4f stores its columns first; a raw copy of the 16
    // floats would give the transpose.
    Matrix4f r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r(i, j) = m.m[i][j];
    }
    return r;
}

// The rotation of an order in Eigen's column-vector terms: the row-vector product
// R_first x R_second x R_third is the transpose of C_third x C_second x C_first.
Quaternionf eigenOrderRotation(uint32_t order, const Vector3f& a) {
    // Each row lists the axes in the order they are applied, so row 4 is z, x, y. The order
    // indexes the table unchecked and must be below 6.
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const int* axes = kAxes[order];
    // The angle is picked by axis and not by its place in the order: a holds x, y, z for every
    // order.
    auto axis = [&](int k) { return Quaternionf(AngleAxisf(a[k], Vector3f::Unit(k))); };
    // With column vectors the rightmost factor acts first, so order 4 gives Ry * Rx * Rz: z, then
    // x, then y.
    return axis(axes[2]) * axis(axes[1]) * axis(axes[0]);
}

// Eigen's Euler decomposition of a rotation for an order, as (x, y, z) angles.
Vector3f eigenEulerAngles(uint32_t order, const Eigen::Matrix3f& column) {
    using namespace Eigen;
    // Eigen returns the angles in the sequence of the system's axes, which name the column product
    // from left to right, last applied axis first. Each return puts them back as x, y, z. Order 4
    // uses the system Y, X, Z, so abc holds y, x, z and the result is {abc[1], abc[0], abc[2]}.
    Vector3f abc;
    switch (order) {
        case 0: abc = EulerAngles<float, EulerSystem<EULER_Z, EULER_Y, EULER_X>>(column).angles(); return {abc[2], abc[1], abc[0]};
        case 1: abc = EulerAngles<float, EulerSystem<EULER_Y, EULER_Z, EULER_X>>(column).angles(); return {abc[2], abc[0], abc[1]};
        case 2: abc = EulerAngles<float, EulerSystem<EULER_Z, EULER_X, EULER_Y>>(column).angles(); return {abc[1], abc[2], abc[0]};
        case 3: abc = EulerAngles<float, EulerSystem<EULER_X, EULER_Z, EULER_Y>>(column).angles(); return {abc[0], abc[2], abc[1]};
        case 4: abc = EulerAngles<float, EulerSystem<EULER_Y, EULER_X, EULER_Z>>(column).angles(); return {abc[1], abc[0], abc[2]};
        default: abc = EulerAngles<float, EulerSystem<EULER_X, EULER_Y, EULER_Z>>(column).angles(); return {abc[0], abc[1], abc[2]};
    }
}

// The middle angle of an order (the one the gimbal case sits on).
int middleAxis(uint32_t order) {
    // The second column of kAxes in eigenOrderRotation; the two tables must stay in step.
    static constexpr int kMiddle[6] = {1, 2, 0, 2, 0, 1};
    return kMiddle[order];
}

// Distance on the circle, so that angles on either side of the half turn count as close: 3.1 and
// -3.1 differ by 6.2, which the remainder turns into about -0.083, giving 0.083.
float coordAngleDistance(float a, float b) {
    const float d = std::remainder(a - b, 6.2831855f);
    return std::fabs(d);
}

// Takes random angles through setAngle, updateLocalMatrix and getAngle in turn, and checks each
// result against Eigen. The orders take turns by n % 6, so each gets 1666 or 1667 of the 10000
// cases.
TEST(CoordOrders, SetAngleMatchesEigenForEveryOrder) {
    std::mt19937 rng(89);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    uint32_t compared = 0;
    for (int n = 0; n < 10000; ++n) {
        const uint32_t order = uint32_t(n % 6);
        const Vector3f a(angle(rng), angle(rng), angle(rng));
        uCoord c;
        c.setOrder(order);
        c.setAngle({a.x(), a.y(), a.z(), 0.0f});
        Quaternionf e = eigenOrderRotation(order, a);
        // A quaternion and its negative are the same rotation. The unit stores the one with w >=
        // 0, so Eigen's is brought to that sign before the components are compared.
        if (e.w() < 0) e.coeffs() = -e.coeffs();
        ASSERT_GE(c.mQuat.w, 0.0f);
        // Near w = 0 both signs describe the rotation; compare the rotation then.
        const float sign = (std::fabs(e.w()) < 1e-3f && e.coeffs().dot(Eigen::Vector4f(c.mQuat.x, c.mQuat.y, c.mQuat.z, c.mQuat.w)) < 0) ? -1.0f : 1.0f;
        EXPECT_NEAR(c.mQuat.x, sign * e.x(), 2e-5f) << n;
        EXPECT_NEAR(c.mQuat.y, sign * e.y(), 2e-5f) << n;
        EXPECT_NEAR(c.mQuat.z, sign * e.z(), 2e-5f) << n;
        EXPECT_NEAR(c.mQuat.w, sign * e.w(), 2e-5f) << n;

        // The local matrix is that rotation for row vectors, with the position in row 3.
        c.mPos = {1.0f, -2.0f, 3.0f, 0.0f};
        c.updateLocalMatrix();
        Matrix4f expected = Matrix4f::Identity();
        expected.topLeftCorner<3, 3>() = e.toRotationMatrix().transpose();
        expected.row(3) << 1.0f, -2.0f, 3.0f, 1.0f;
        // Either test is enough: isApprox measures the error against the size of the whole matrix,
        // the second one limits the largest error of a single element.
        ASSERT_TRUE(coordToEigen(c.mLocalMatrix).isApprox(expected, 1e-5f) || (coordToEigen(c.mLocalMatrix) - expected).cwiseAbs().maxCoeff() < 2e-5f) << n;

        // Reading the angles back: the same rotation, and Eigen's decomposition away from the
        // gimbal case.
        const JxVector3 back = c.getAngle();
        EXPECT_EQ(back.w, 0.0f);
        // The angles read back need not be the ones set, since two triples describe the same
        // rotation. In order 0 a y of 2.0 comes back as about 1.14 with x and z half a turn away.
        // So the rotations are compared here, by the absolute dot product, which ignores the
        // quaternion's sign.
        const Quaternionf r = eigenOrderRotation(order, Vector3f(back.x, back.y, back.z));
        EXPECT_NEAR(std::fabs(r.dot(e)), 1.0f, 1e-4f) << n;
        // Angle by angle comparison needs a middle angle inside a quarter turn (1.571), where the
        // triple is unique. 1.3 also keeps clear of the quarter turn itself, where the outer two
        // angles can't be told apart.
        if (std::fabs(a[middleAxis(order)]) < 1.3f) {
            const Vector3f ea = eigenEulerAngles(order, e.toRotationMatrix());
            for (int k = 0; k < 3; ++k) {
                // Eigen is checked against the input first, so a failure of the reference shows
                // apart from a failure of the unit.
                EXPECT_LT(coordAngleDistance(ea[k], a[k]), 1e-3f) << "Eigen itself, " << n;
                // The sum picks component k of back: the comparisons are 1 for one axis and 0 for
                // the other two.
                EXPECT_LT(coordAngleDistance(back.x * (k == 0) + back.y * (k == 1) + back.z * (k == 2), ea[k]), 1e-3f)
                    << n << " order " << order << " axis " << k;
            }
            ++compared;
        }
    }
    // Guards against the strict branch being skipped unnoticed. The middle angle is below 1.3 in
    // about 1.3 / 3.1 = 42 percent of the cases, near 4190 of 10000.
    EXPECT_GT(compared, 4000u);
}

// A parent and a child with random rotations, positions and scales; the child's world matrix
// in each inheritance mode against Eigen's products.
TEST(CoordInheritance, WorldMatricesMatchEigenInEveryMode) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.3f, 2.5f);
    for (int n = 0; n < 10000; ++n) {
        // Modes 0 to 3 in turn, and 7 in place of 4, so that a value above 3 is covered too.
        const uint32_t mode = uint32_t(n % 5 == 4 ? 7 : n % 5);
        uCoord parent, child;
        // Without this the child's world update would drop the parent and the child would be
        // placed as if it had none.
        parent.setState(cUnit::kStateActive);
        // Built from a vector, Eigen's quaternion takes x, y, z, w, the order of mQuat. It is
        // normalised here because the unit uses its quaternion as stored.
        const Quaternionf qp = Quaternionf(Eigen::Vector4f(unit(rng), unit(rng), unit(rng), unit(rng))).normalized();
        const Quaternionf qc = Quaternionf(Eigen::Vector4f(unit(rng), unit(rng), unit(rng), unit(rng))).normalized();
        const Vector3f tp(10 * unit(rng), 10 * unit(rng), 10 * unit(rng)), tc(5 * unit(rng), 5 * unit(rng), 5 * unit(rng));
        // Uniform parent scale on even cases, so the rotation of mode 1 is the plain product.
        const bool uniform = n % 2 == 0;
        const Vector3f sp = uniform ? Vector3f::Constant(scale(rng)) : Vector3f(scale(rng), scale(rng), scale(rng));
        const Vector3f sc(scale(rng), scale(rng), scale(rng));
        parent.mQuat = {qp.x(), qp.y(), qp.z(), qp.w()};
        parent.mPos = {tp.x(), tp.y(), tp.z(), 0.0f};
        parent.mScale = {sp.x(), sp.y(), sp.z(), 0.0f};
        child.mQuat = {qc.x(), qc.y(), qc.z(), qc.w()};
        child.mPos = {tc.x(), tc.y(), tc.z(), 0.0f};
        child.mScale = {sc.x(), sc.y(), sc.z(), 0.0f};
        child.setParentFlags(mode);
        // Every third case asks for joint 5. A plain transform unit answers its own world matrix
        // for any number, so the expected result is the same.
        child.setParent(&parent, n % 3 == 0 ? 5 : -1);
        // The order matters: the world update reads the unit's own local matrix and the parent's
        // finished world matrix, so the parent goes first and local comes before world.
        parent.updateLocalMatrix();
        parent.updateWorldMatrix();
        child.updateLocalMatrix();
        child.updateWorldMatrix();

        // Eigen, column vectors: world = T * R * S; row-vector matrices are the transposes.
        Eigen::Affine3f parentAffine = Eigen::Translation3f(tp) * qp * Eigen::Scaling(sp);
        // The child's scale is left out here, because the unit applies it after the inheritance
        // filter; the loop below does the same.
        Eigen::Affine3f childLocal = Eigen::Translation3f(tc) * qc;
        const Matrix4f P = parentAffine.matrix().transpose();
        const Matrix4f L = childLocal.matrix().transpose();
        // For row vectors the local matrix stands on the left: a point goes through the child
        // first, then through the parent.
        Matrix4f W = L * P;
        for (int i = 0; i < 3; ++i) {
            // Measured before the row is overwritten, as modes 1 and 2 both need the length of the
            // unfiltered row.
            const float len = W.row(i).norm();
            if (mode == 0) {
                W.row(i) = Eigen::RowVector4f::Unit(i);
            } else if (mode == 1) {
                W.row(i) /= len;
            } else if (mode == 2) {
                W.row(i) = len * Eigen::RowVector4f::Unit(i);
            }
            // The child's own scale comes last and in every mode, so even position only, whose
            // rows have become the identity, ends with sc on the diagonal.
            W.row(i) *= sc[i];
        }
        const Matrix4f got = coordToEigen(child.mWorldMatrix);
        // The tolerance grows with the largest element, since the translation can be far larger
        // than the rotation rows and carries a larger rounding error.
        ASSERT_LT((got - W).cwiseAbs().maxCoeff(), 1e-4f * (1.0f + W.cwiseAbs().maxCoeff())) << n << " mode " << mode;
        // The position follows the parent in every mode.
        const Vector3f position = parentAffine * tc;
        EXPECT_LT((got.row(3).head<3>().transpose() - position).norm(), 1e-3f) << n;
        // Only with a uniform parent scale: an uneven one skews the rows, and normalising them
        // restores their lengths but not their right angles.
        if (mode == 1 && uniform) {
            // Position and rotation: the rows are the rotation qp * qc, scaled by the child.
            const Eigen::Matrix3f r = (qp * qc).toRotationMatrix().transpose();
            for (int i = 0; i < 3; ++i)
                EXPECT_LT((got.row(i).head<3>() - sc[i] * r.row(i)).norm(), 1e-4f * sc[i]) << n;
        }
    }
}

// A fresh unit has no parent, order ZXY and full inheritance. Its class descriptor creates no
// instance, although the test can construct the class directly.
TEST(CoordUnit, ConstructionDefaults) {
    uCoord c;
    EXPECT_EQ(c.mpParent, nullptr);
    EXPECT_EQ(c.mParentNo, -1);
    EXPECT_EQ(c.getOrder(), 4u);
    EXPECT_EQ(c.getParentFlags(), 3u);
    EXPECT_EQ(c.mQuat.w, 1.0f);
    EXPECT_EQ(c.mScale.x, 1.0f);
    EXPECT_EQ(uCoord::DTI.newInstance(), nullptr);
}

// One row of the table below. Both members are plain function pointers, so the lambdas given for
// them can't capture anything.
struct CoordCase {
    const char* name;
    // Runs before any matrix is built, so it may change every input of either unit.
    void (*setUp)(uCoord& parent, uCoord& child);
    // The child's expected world matrix from the parent's and its own local.
    void (*check)(const uCoord& parent, const uCoord& child);
};

// Uses EXPECT and not ASSERT, so one run reports every element that is off, with its row and
// column.
void expectMatrixNear(const JxMatrix44& a, const JxMatrix44& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
    }
}

// The product is taken by Eigen, so the expected matrices don't depend on the engine's own
// multiplication.
JxMatrix44 coordProduct(const JxMatrix44& a, const JxMatrix44& b) {
    const Matrix4f p = coordToEigen(a) * coordToEigen(b);
    JxMatrix44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = p(i, j);
    }
    return r;
}

// The fixture holds no state; it only carries the table row to the test.
class CoordCases : public ::testing::TestWithParam<CoordCase> {};

// Sets a common starting pose, lets the case change it, updates the parent before the child and
// then hands both to the check.
TEST_P(CoordCases, WorldMatrix) {
    uCoord parent, child;
    // Set before setUp runs, so that a case can still put the parent into another state.
    parent.setState(cUnit::kStateActive);
    parent.mQuat = {0.0f, 0.38268343f, 0.0f, 0.9238795f};  // 45 degrees about y
    parent.mPos = {5.0f, 1.0f, -2.0f, 0.0f};
    child.mQuat = {0.25881904f, 0.0f, 0.0f, 0.9659258f};  // 30 degrees about x
    child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    GetParam().setUp(parent, child);
    parent.updateLocalMatrix();
    parent.updateWorldMatrix();
    child.updateLocalMatrix();
    child.updateWorldMatrix();
    GetParam().check(parent, child);
}

// The last argument names each test after its row, so the names must be unique and made of
// characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Table, CoordCases,
    ::testing::Values(
        CoordCase{"NoParentGivesTheLocalMatrix", [](uCoord&, uCoord&) {},
                  [](const uCoord&, const uCoord& c) { expectMatrixNear(c.mWorldMatrix, c.mLocalMatrix); }},
        CoordCase{"ParentOwnFrame", [](uCoord& p, uCoord& c) { c.setParent(&p, -1); },
                  [](const uCoord& p, const uCoord& c) {
                      expectMatrixNear(c.mWorldMatrix, coordProduct(c.mLocalMatrix, p.mWorldMatrix));
                  }},
        CoordCase{"JointNumberOfAPlainTransformUnitIsItsOwnFrame", [](uCoord& p, uCoord& c) { c.setParent(&p, 5); },
                  [](const uCoord& p, const uCoord& c) {
                      expectMatrixNear(c.mWorldMatrix, coordProduct(c.mLocalMatrix, p.mWorldMatrix));
                  }},
        CoordCase{"DyingParentIsDroppedForGood",
                  [](uCoord& p, uCoord& c) {
                      c.setParent(&p, 2);
                      // Dying is neither born nor active, so the child's next world update clears
                      // the link.
                      p.setState(cUnit::kStateDying);
                  },
                  [](const uCoord&, const uCoord& c) {
                      EXPECT_EQ(c.mpParent, nullptr);
                      // Only the link is cleared; the joint number keeps its value.
                      EXPECT_EQ(c.mParentNo, 2);
                      expectMatrixNear(c.mWorldMatrix, c.mLocalMatrix);
                  }},
        CoordCase{"PositionOnlyDropsTheUnitsOwnRotation",
                  [](uCoord& p, uCoord& c) {
                      c.setParent(&p, -1);
                      c.setParentFlags(0);
                  },
                  [](const uCoord& p, const uCoord& c) {
                      JxMatrix44 e = coordProduct(c.mLocalMatrix, p.mWorldMatrix);
                      for (int i = 0; i < 3; ++i) {
                          // Rows 0-2 become the identity, so the child's 30 degrees go along with
                          // the parent's 45. Row 3 stays that of the full product, since the
                          // position still follows the parent.
                          for (int j = 0; j < 4; ++j) e.m[i][j] = i == j ? 1.0f : 0.0f;
                      }
                      expectMatrixNear(c.mWorldMatrix, e);
                  }},
        CoordCase{"RotationWithoutTheParentsScale",
                  [](uCoord& p, uCoord& c) {
                      c.setParent(&p, -1);
                      c.setParentFlags(1);
                      // Without normalising, each row of the product would have length 2; with it
                      // and the child's scale of 1 the length is 1.
                      p.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
                  },
                  [](const uCoord&, const uCoord& c) {
                      for (int i = 0; i < 3; ++i) {
                          const float* r = c.mWorldMatrix.m[i];
                          EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1.0f, 1e-6f);
                      }
                  }},
        CoordCase{"ScaleWithoutTheRotation",
                  [](uCoord& p, uCoord& c) {
                      c.setParent(&p, -1);
                      c.setParentFlags(2);
                      // Three different scales show that the lengths are those of the product's
                      // rows, not the parent's scale copied over. The child's turn about x mixes y
                      // and z: row 0 keeps 2, row 1 becomes sqrt(0.75 * 9 + 0.25 * 16) = 3.28 and
                      // row 2 sqrt(0.25 * 9 + 0.75 * 16) = 3.77.
                      p.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
                  },
                  [](const uCoord& p, const uCoord& c) {
                      const JxMatrix44 e = coordProduct(c.mLocalMatrix, p.mWorldMatrix);
                      for (int i = 0; i < 3; ++i) {
                          const float* r = e.m[i];
                          const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
                          for (int j = 0; j < 4; ++j) EXPECT_NEAR(c.mWorldMatrix.m[i][j], i == j ? len : 0.0f, 1e-5f);
                      }
                  }},
        CoordCase{"ModeSevenKeepsEverything",
                  [](uCoord& p, uCoord& c) {
                      c.setParent(&p, -1);
                      c.setParentFlags(7);
                      p.mScale = {2.0f, 1.0f, 0.5f, 0.0f};
                  },
                  [](const uCoord& p, const uCoord& c) {
                      expectMatrixNear(c.mWorldMatrix, coordProduct(c.mLocalMatrix, p.mWorldMatrix));
                  }},
        CoordCase{"OwnScaleActsAlongTheUnitsAxes", [](uCoord&, uCoord& c) { c.mScale = {2.0f, 1.0f, 1.0f, 0.0f}; },
                  [](const uCoord&, const uCoord& c) {
                      // Only row 0 doubles. Row 3 must match the local matrix as well, because the
                      // unit's scale doesn't touch its translation.
                      for (int j = 0; j < 4; ++j) {
                          EXPECT_FLOAT_EQ(c.mWorldMatrix.m[0][j], 2.0f * c.mLocalMatrix.m[0][j]);
                          for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(c.mWorldMatrix.m[i][j], c.mLocalMatrix.m[i][j]);
                      }
                  }}),
    [](const ::testing::TestParamInfo<CoordCase>& info) { return info.param.name; });

TEST(CoordUnit, LocalMatrixUsesTheQuaternionAsStored) {
    uCoord c;
    // The diagonal holds no w, and elsewhere w is multiplied by x, y or z, so with these at zero
    // its size has no effect.
    c.mQuat = {0.0f, 0.0f, 0.0f, 2.0f};  // not normalised: the formulas as they stand
    c.updateLocalMatrix();
    EXPECT_FLOAT_EQ(c.mLocalMatrix.m[0][0], 1.0f);
    c.mQuat = {1.0f, 0.0f, 0.0f, 1.0f};
    c.updateLocalMatrix();
    // 1 - 2 * (1 * 1) = -1, and the next element is 2 * (1 * 1) = 2. The same quaternion
    // normalised would be 90 degrees about x and give 0 and 1.
    EXPECT_FLOAT_EQ(c.mLocalMatrix.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(c.mLocalMatrix.m[1][2], 2.0f);
}

TEST(CoordUnit, UnknownOrderIsNoRotation) {
    uCoord c;
    c.setOrder(9);
    c.setAngle({0.5f, 1.0f, 1.5f, 0.0f});
    EXPECT_EQ(c.mQuat.x, 0.0f);
    EXPECT_EQ(c.mQuat.y, 0.0f);
    EXPECT_EQ(c.mQuat.z, 0.0f);
    EXPECT_EQ(c.mQuat.w, 1.0f);
    // A real rotation, 120 degrees about the diagonal, so the zeros below come from the unknown
    // order and not from an identity quaternion.
    c.mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
    const JxVector3 a = c.getAngle();
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
}

TEST(CoordUnit, NegativeWIsStoredNegated) {
    // 200 degrees about z: the conversion's w is negative before the flip.
    uCoord c;
    c.setOrder(0);
    c.setAngle({0.0f, 0.0f, 3.4906585f, 0.0f});
    EXPECT_GE(c.mQuat.w, 0.0f);
    // Half of 200 degrees is 100, so z and w start as 0.985 and -0.174; both change sign, which
    // leaves the rotation as it was.
    EXPECT_NEAR(c.mQuat.w, 0.17364818f, 1e-6f);
    EXPECT_NEAR(c.mQuat.z, -0.98480775f, 1e-6f);
}

// setAngleY has to read the angles out of the quaternion and convert them back, hence the
// tolerance. In the default order x is the middle angle, and 0.3 is far from the gimbal case, so x
// and z come back unchanged.
TEST(CoordUnit, SetAngleYKeepsTheOtherAngles) {
    uCoord c;
    c.setAngle({0.3f, -0.4f, 0.5f, 0.0f});
    c.setAngleY(1.1f);
    const JxVector3 a = c.getAngle();
    EXPECT_NEAR(a.x, 0.3f, 1e-5f);
    EXPECT_NEAR(a.y, 1.1f, 1e-5f);
    EXPECT_NEAR(a.z, 0.5f, 1e-5f);
}

TEST(CoordUnit, ShiftOriginMovesMPosOnlyWithoutAParent) {
    uCoord parent, child, root;
    parent.setState(cUnit::kStateActive);
    parent.mPos = {0.0f, 100.0f, 0.0f, 0.0f};
    parent.updateLocalMatrix();
    parent.updateWorldMatrix();
    child.setParent(&parent, -1);
    for (uCoord* u : {&child, &root}) {
        u->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        u->updateLocalMatrix();
        u->updateWorldMatrix();
    }
    const JxMatrix44 childBefore = child.mWorldMatrix, rootBefore = root.mWorldMatrix;
    for (uCoord* u : {&child, &root}) u->shiftOrigin({10.0f, 20.0f, 30.0f, 0.0f}, 0);
    // The child's position is relative to its parent, so shifting it as well would move the child
    // twice once the parent has been shifted.
    EXPECT_FLOAT_EQ(child.mPos.x, 1.0f);
    EXPECT_FLOAT_EQ(child.mPos.y, 2.0f);
    EXPECT_FLOAT_EQ(root.mPos.x, 11.0f);
    EXPECT_FLOAT_EQ(root.mPos.z, 33.0f);
    // From 100 + 2 = 102 to 122: the world matrix moves at once, with or without a parent.
    EXPECT_FLOAT_EQ(child.mWorldMatrix.m[3][1], childBefore.m[3][1] + 20.0f);
    EXPECT_FLOAT_EQ(root.mWorldMatrix.m[3][2], rootBefore.m[3][2] + 30.0f);
    // The local matrices keep the old translation until their next update.
    EXPECT_FLOAT_EQ(child.mLocalMatrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(root.mLocalMatrix.m[3][0], 1.0f);
}

TEST(CoordProperties, OrderAndParentFlagsKeepTheirLowSixteenBits) {
    uCoord c;
    JxPropertyList list;
    c.registerProperties(&list);
    JxProperty* order = list.findProperty(kJxPropU32, "mOrder");
    JxProperty* flags = list.findProperty(kJxPropU32, "mParentFlags");
    ASSERT_NE(order, nullptr);
    ASSERT_NE(flags, nullptr);
    // The properties take 32 bits but the fields hold 16: 0x10004 is cut to 4 and 0xFFFF0001 to 1,
    // and reading gives the cut value.
    order->setU32(0x10004);
    flags->setU32(0xFFFF0001);
    EXPECT_EQ(c.mOrder, 4);
    EXPECT_EQ(c.mParentFlags, 1);
    EXPECT_EQ(order->getU32(), 4u);
    EXPECT_EQ(flags->getU32(), 1u);
    JxProperty* angle = list.findProperty(kJxPropVector3, "mAngle");
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->mAttr, 0x82);
    // The group, in order, after the unit's own properties.
    std::vector<std::string> names;
    bool inGroup = false;
    // Ends when getAt returns null, or earlier at the marker that closes the group.
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) {
        if (p->mType == kJxPropGroup && std::string(p->mName) == "Coord") inGroup = true;
        // Collected before the end test, so the closing marker's own name is the last entry of the
        // expected list.
        if (inGroup) names.push_back(p->mName);
        if (inGroup && p->mType == kJxPropGroupEnd) break;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Coord", "mPos", "mAngle", "mScale", "mQuat", "mParentFlags", "mOrder",
                                               "mParentNo", "mpParent", ""}));
}

TEST(CoordParents, AChildOfAModelJointFollowsThatJoint) {
    // The test owns this reference and gives it up with release at the end.
    rModel* resource = new rModel;
    resource->setJointCount(3);
    uModel model;
    model.setState(cUnit::kStateActive);
    // Without a resource manager the model takes no reference: the test's own is the last.
    model.setModel(resource);
    // The matrices are written by hand, each with its own x, so the sums below show which one the
    // child read: 1 + 40 for joint 2, 1 - 7 for the model itself, 1 + 15 for joint 0.
    model.getJoint(2).mWorldMat.m[3][0] = 40.0f;
    model.mWorldMatrix.m[3][0] = -7.0f;
    uCoord child;
    child.mPos = {1.0f, 0.0f, 0.0f, 0.0f};
    child.updateLocalMatrix();
    child.setParent(&model, 2);
    child.updateWorldMatrix();
    EXPECT_FLOAT_EQ(child.mWorldMatrix.m[3][0], 41.0f);
    // A negative number reads the model's own world matrix, not a joint's.
    child.setParent(&model, -1);
    child.updateWorldMatrix();
    EXPECT_FLOAT_EQ(child.mWorldMatrix.m[3][0], -6.0f);
    // Joint number 0 is a joint like any other.
    model.getJoint(0).mWorldMat.m[3][0] = 15.0f;
    child.setParent(&model, 0);
    child.updateWorldMatrix();
    EXPECT_FLOAT_EQ(child.mWorldMatrix.m[3][0], 16.0f);
    // Detached before the release, so the model doesn't keep pointing at a resource that is gone.
    model.setModel(nullptr);
    resource->release();
}

// A unit that is not a transform unit.
class PlainUnit : public cUnit {};

TEST(CoordParents, AParentThatIsNotATransformUnitIsRefused) {
    PlainUnit plain;
    plain.setState(cUnit::kStateActive);
    uCoord c;
    c.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    c.setParent(&plain, 3);
    // The refusal leaves no parent, yet the number passed with it is stored.
    EXPECT_EQ(c.mpParent, nullptr);
    EXPECT_EQ(c.mParentNo, 3);
    // One that got in through the field is not read as a transform unit either.
    c.mpParent = &plain;
    c.updateLocalMatrix();
    c.updateWorldMatrix();
    expectMatrixNear(c.mWorldMatrix, c.mLocalMatrix);
}

TEST(CoordParents, ThePropertyTakesOnlyATransformUnit) {
    uCoord c, parent;
    PlainUnit plain;
    JxPropertyList list;
    c.registerProperties(&list);
    JxProperty* p = list.findProperty(kJxPropClassRef, "mpParent");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mAttr & kJxPropAttrRefOnly, kJxPropAttrRefOnly);
    p->setObject(&parent);
    EXPECT_EQ(c.mpParent, &parent);
    EXPECT_EQ(p->getObject(), &parent);
    p->setObject(&plain);
    // A refused object doesn't leave the earlier parent in place: the link becomes null.
    EXPECT_EQ(c.mpParent, nullptr);
    JxPropertyList notAUnit;
    p->setObject(&notAUnit);
    EXPECT_EQ(c.mpParent, nullptr);
}

TEST(CoordParents, TheUnitSystemClearsLinksToAUnitItDeletes) {
    sUnit system(4, 8);
    // Allocated with new, because the unit system deletes the units it holds.
    auto* parent = new uCoord;
    auto* child = new uCoord;
    auto* other = new uCoord;
    ASSERT_TRUE(system.addUnit(0, parent));
    ASSERT_TRUE(system.addUnit(1, child));
    ASSERT_TRUE(system.addUnit(1, other));
    system.update();
    // Builds a chain in which other follows child and child follows parent, so a cleared link can
    // be told from one that must stay.
    child->setParent(parent, -1);
    other->setParent(child, -1);
    parent->kill();
    // kill doesn't delete on the spot; the removal happens during the updates, and the parent's
    // line is empty after these four.
    for (int i = 0; i < 4; ++i) system.update();
    // The parent is gone; the child forgot it and keeps its own child.
    EXPECT_EQ(system.getLine(0)->getFirst(), nullptr);
    EXPECT_EQ(child->mpParent, nullptr);
    EXPECT_EQ(other->mpParent, child);
    // Deleting a linked unit directly does the same.
    delete child;
    EXPECT_EQ(other->mpParent, nullptr);
    // By now other is the only unit left for the system to delete.
    system.clearAll();
}

}  // namespace
