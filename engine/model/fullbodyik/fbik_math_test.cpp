// The full-body IK helpers against Eigen's rotations over random cases, and their exact and
// guarded cases.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/model/fullbodyik/fbik_unit.h"
#include "tests/support/eigen_svd_instances.h"

namespace {

Eigen::Vector3d mathEig(const JxVector4& v) { return {v.x, v.y, v.z}; }

JxVector4 randomDirection(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> len(0.05f, 50.0f);
    for (;;) {
        const JxVector4 v = {u(rng), u(rng), u(rng), 0.0f};
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (n < 0.1f || n > 1.0f) continue;
        const float s = len(rng) / n;
        return {v.x * s, v.y * s, v.z * s, 0.0f};
    }
}

TEST(FbikMath, PartialArcQuatFollowsSlerpToTheShortestArc) {
    std::mt19937 rng(93);
    std::uniform_real_distribution<float> frac(0.0f, 1.0f);
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const JxVector4 u = randomDirection(rng), v = randomDirection(rng);
        const Eigen::Vector3d a = mathEig(u).normalized(), b = mathEig(v).normalized();
        // Nearly opposite directions take the auxiliary-axis half turn (its own case below).
        if (a.dot(b) < -0.995) continue;
        const float t = frac(rng);
        JxVector4 q;
        uFullbodyIKHuman2::makePartialArcQuat(&q, u, v, t);
        const Eigen::Quaterniond full = Eigen::Quaterniond::FromTwoVectors(a, b);
        const Eigen::Quaterniond want = Eigen::Quaterniond::Identity().slerp(t, full);
        const double d = std::max({std::fabs(q.x - want.x()), std::fabs(q.y - want.y()), std::fabs(q.z - want.z()),
                                   std::fabs(q.w - want.w())});
        worst = std::max(worst, d);
        ASSERT_LT(d, 1e-4) << "case " << i << " t " << t;
    }
    EXPECT_GT(worst, 0.0);
}

TEST(FbikMath, PartialArcMatrixIsTheAngleAxisTurn) {
    std::mt19937 rng(94);
    std::uniform_real_distribution<float> factor(-0.5f, 1.5f);
    for (int i = 0; i < 100000; ++i) {
        const JxVector4 u = randomDirection(rng), v = randomDirection(rng);
        const Eigen::Vector3d a = mathEig(u).normalized(), b = mathEig(v).normalized();
        const Eigen::Vector3d axis = a.cross(b);
        if (axis.norm() <= 0.0015) continue;
        const float f = factor(rng);
        JxMatrix44 m;
        makePartialArcMatrix(&m, u, v, f);
        const double angle = std::acos(std::clamp(a.dot(b), -1.0, 1.0)) * f;
        // Column vectors in Eigen, rows here: the matrix is the transpose.
        const Eigen::Matrix3d want = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix().transpose();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(m.m[r][c], want(r, c), 2e-5) << "case " << i;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(m.m[3][c], 0.0f);
        ASSERT_EQ(m.m[3][3], 1.0f);
        if (f == 1.0f) {
            const Eigen::Vector3d turned = want.transpose() * a;
            ASSERT_NEAR((turned - b).norm(), 0.0, 1e-5);
        }
    }
}

TEST(FbikMath, PivotTurnMatchesEigen) {
    std::mt19937 rng(95);
    std::uniform_real_distribution<float> c(-100.0f, 100.0f), q(-1.0f, 1.0f), s(0.2f, 5.0f);
    for (int i = 0; i < 100000; ++i) {
        const JxVector4 p = {c(rng), c(rng), c(rng), 0.0f}, pivot = {c(rng), c(rng), c(rng), 0.0f};
        JxVector4 quat = {q(rng), q(rng), q(rng), q(rng)};
        const double n = std::sqrt(double(quat.x) * quat.x + double(quat.y) * quat.y + double(quat.z) * quat.z +
                                   double(quat.w) * quat.w);
        if (n < 0.1) continue;
        const float scale = s(rng);  // not of unit length
        const JxVector4 scaled = {quat.x * scale, quat.y * scale, quat.z * scale, quat.w * scale};
        JxVector4 out;
        uFullbodyIKHuman2::rotateAroundPivot(&out, p, pivot, scaled);
        const Eigen::Quaterniond e(quat.w / n, quat.x / n, quat.y / n, quat.z / n);
        const Eigen::Vector3d want = mathEig(pivot) + e * (mathEig(p) - mathEig(pivot));
        ASSERT_NEAR(out.x, want.x(), 1e-3) << i;
        ASSERT_NEAR(out.y, want.y(), 1e-3) << i;
        ASSERT_NEAR(out.z, want.z(), 1e-3) << i;
        ASSERT_EQ(out.w, 0.0f);
    }
}

TEST(FbikMath, ExactCases) {
    JxVector4 q;
    // t = 0: (0, 0, 0, W(1)) with W(1) = 1.
    uFullbodyIKHuman2::makePartialArcQuat(&q, {1, 2, 3, 0}, {-3, 1, 0.5f, 0}, 0.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_NEAR(q.w, 1.0f, 1e-6);
    // t = 1: the whole arc, scalar part not negative.
    uFullbodyIKHuman2::makePartialArcQuat(&q, {1, 0, 0, 0}, {0, 1, 0, 0}, 1.0f);
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-4);
    EXPECT_GE(q.w, 0.0f);
    // u = v: the identity for every t, within the approximation (1.00005 at t = 0.5).
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        uFullbodyIKHuman2::makePartialArcQuat(&q, {0, 2, 0, 0}, {0, 5, 0, 0}, t);
        EXPECT_NEAR(q.x, 0.0f, 1e-7);
        EXPECT_NEAR(q.w, 1.0f, 1e-4) << t;
    }
    // Opposite along X: the auxiliary axis (0, 1, 0) and a half turn about Z, w -4.371139e-08.
    uFullbodyIKHuman2::makePartialArcQuat(&q, {1, 0, 0, 0}, {-1, 0, 0, 0}, 1.0f);
    EXPECT_NEAR(std::fabs(q.z), 1.0f, 1e-4);
    EXPECT_NEAR(q.x, 0.0f, 1e-6);
    EXPECT_NEAR(q.y, 0.0f, 1e-6);
    EXPECT_NEAR(q.w, 0.0f, 1e-6);
    // The arc matrix: opposite directions and a cross product of 0.001 or less give the identity.
    JxMatrix44 m;
    makePartialArcMatrix(&m, {1, 0, 0, 0}, {-1, 0, 0, 0}, 1.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
    makePartialArcMatrix(&m, {1, 0, 0, 0}, {1, 0.0009f, 0, 0}, 1.0f);
    EXPECT_EQ(m.m[0][1], 0.0f);
    makePartialArcMatrix(&m, {1, 0, 0, 0}, {1, 0.002f, 0, 0}, 1.0f);
    EXPECT_GT(m.m[0][1], 0.0f);
    // The pivot turn by the identity keeps the point, w 0.
    JxVector4 p;
    uFullbodyIKHuman2::rotateAroundPivot(&p, {3, 4, 5, 7}, {1, 1, 1, 0}, {0, 0, 0, 1});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_EQ(p.w, 0.0f);
}

// The interpolation from the identity takes the short way round: a quaternion with a negative
// scalar part is turned by the fraction of the rotation it stands for (as slerp does), not by the
// fraction of the long way to it.
TEST(FbikMath, PartialQuatOfANegativeScalarTakesTheShortWay) {
    const JxVector4 quats[] = {{0.0f, 0.0f, 0.6f, -0.8f}, {0.48f, -0.36f, 0.0f, -0.8f}, {0.6f, 0.0f, 0.0f, 0.8f},
                               {-0.28f, 0.96f, 0.0f, 0.0f}};
    for (const JxVector4& q : quats) {
        const Eigen::Quaterniond e(q.w, q.x, q.y, q.z);
        for (float t : {0.25f, 0.5f, 0.75f}) {
            const JxVector4 got = uFullbodyIKHuman2::partialQuat(q, t);
            const Eigen::Quaterniond want = Eigen::Quaterniond::Identity().slerp(t, e);
            EXPECT_NEAR(got.x, want.x(), 1e-4) << q.w << " t " << t;
            EXPECT_NEAR(got.y, want.y(), 1e-4) << q.w << " t " << t;
            EXPECT_NEAR(got.z, want.z(), 1e-4) << q.w << " t " << t;
            EXPECT_NEAR(got.w, want.w(), 1e-4) << q.w << " t " << t;
        }
    }
}

// Opposite directions (cosine below -0.999) turn about an auxiliary axis: u x X when |u.x| is
// below 0.01, else u x Y when |u.y| is, else u x Z, normalised; half of the half turn is a quarter
// turn about minus that axis (the arc's scalar part, cos of a float pi/2, is just below 0). A
// cosine of -0.998 still takes the shortest arc.
TEST(FbikMath, OppositeDirectionsTurnAboutTheAuxiliaryAxis) {
    const float c45 = 0.70710678f;
    const struct {
        JxVector4 u, v, axis;
    } cases[] = {
        {{1, 0, 0, 0}, {-2, 0, 0, 0}, {0, 0, 1, 0}},                          // u x Y
        {{0, 0, 2, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}},                          // u x X
        {{0.005f, 0.6f, 0.8f, 0}, {-0.005f, -0.6f, -0.8f, 0}, {0, 0.8f, -0.6f, 0}},  // |x| below 0.01
        {{0.3f, 0, 0.9539392f, 0}, {-0.3f, 0, -0.9539392f, 0}, {-0.9539392f, 0, 0.3f, 0}},  // |x| 0.3: u x Y
        {{0.6f, 0.48f, 0.64f, 0}, {-0.6f, -0.48f, -0.64f, 0}, {0.6246950f, -0.7808688f, 0, 0}},  // u x Z, 0.768 long
        // Cosine -0.9995: not quite opposite, still the auxiliary half turn.
        {{1, 0, 0, 0}, {-1, 0.0316f, 0, 0}, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        JxVector4 q;
        uFullbodyIKHuman2::makePartialArcQuat(&q, c.u, c.v, 0.5f);
        EXPECT_NEAR(q.x, -c45 * c.axis.x, 1e-4) << c.u.x << " " << c.u.y << " " << c.u.z;
        EXPECT_NEAR(q.y, -c45 * c.axis.y, 1e-4) << c.u.x << " " << c.u.y << " " << c.u.z;
        EXPECT_NEAR(q.z, -c45 * c.axis.z, 1e-4) << c.u.x << " " << c.u.y << " " << c.u.z;
        EXPECT_NEAR(q.w, c45, 1e-4) << c.u.x << " " << c.u.y << " " << c.u.z;
    }
    // Cosine -0.998: half the shortest arc, about +Z.
    JxVector4 q;
    const JxVector4 u = {1, 0, 0, 0}, v = {-1, 0.0633f, 0, 0};
    uFullbodyIKHuman2::makePartialArcQuat(&q, u, v, 0.5f);
    const Eigen::Vector3d a = mathEig(u).normalized(), b = mathEig(v).normalized();
    ASSERT_GT(a.dot(b), -0.999);
    const Eigen::Quaterniond want = Eigen::Quaterniond::Identity().slerp(0.5, Eigen::Quaterniond::FromTwoVectors(a, b));
    ASSERT_GT(want.z(), 0.69);
    EXPECT_NEAR(q.x, want.x(), 1e-4);
    EXPECT_NEAR(q.y, want.y(), 1e-4);
    EXPECT_NEAR(q.z, want.z(), 1e-4);
    EXPECT_NEAR(q.w, want.w(), 1e-4);
}

// The quaternion of a rotation matrix (rows: the transpose of Eigen's column matrix), up to its
// sign, through both the trace branch and the largest-diagonal branch: half turns about each
// axis and a diagonal, a third of a turn about (1, 1, 1) (trace 0), and general turns.
TEST(FbikMath, QuatOfMatrixIsTheRotationsQuaternion) {
    const struct {
        double angle;
        Eigen::Vector3d axis;
    } cases[] = {{M_PI, {1, 0, 0}},         {M_PI, {0, 1, 0}},          {M_PI, {0, 0, 1}},
                 {M_PI, {1, 1, 0}},         {2.0 * M_PI / 3.0, {1, 1, 1}}, {2.5, {0.3, -0.5, 0.8}},
                 {2.9, {-0.2, 0.1, 0.9}},   {0.5, {1, 0, 0}},           {1.2, {0.4, 0.8, -0.2}}};
    for (const auto& c : cases) {
        const Eigen::Quaterniond want(Eigen::AngleAxisd(c.angle, c.axis.normalized()));
        const Eigen::Matrix3d r = want.toRotationMatrix();
        JxMatrix44 m = JxMatrix44::identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = float(r(j, i));
        m.m[3][0] = 5.0f;  // the translation row plays no part
        const JxVector4 q = uFullbodyIKHuman2::quatOfMatrix(m);
        const double s = q.x * want.x() + q.y * want.y() + q.z * want.z() + q.w * want.w() < 0.0 ? -1.0 : 1.0;
        EXPECT_NEAR(q.x * s, want.x(), 1e-5) << c.angle;
        EXPECT_NEAR(q.y * s, want.y(), 1e-5) << c.angle;
        EXPECT_NEAR(q.z * s, want.z(), 1e-5) << c.angle;
        EXPECT_NEAR(q.w * s, want.w(), 1e-5) << c.angle;
    }
}

TEST(FbikMath, DegenerateInputStaysFinite) {
    JxVector4 q;
    // A zero direction gives the identity.
    for (const auto& uv : {std::pair<JxVector4, JxVector4>{{0, 0, 0, 0}, {1, 0, 0, 0}},
                           std::pair<JxVector4, JxVector4>{{1, 0, 0, 0}, {0, 0, 0, 0}}}) {
        uFullbodyIKHuman2::makePartialArcQuat(&q, uv.first, uv.second, 0.7f);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
        EXPECT_EQ(q.w, 1.0f);
        JxMatrix44 m;
        makePartialArcMatrix(&m, uv.first, uv.second, 1.0f);
        EXPECT_EQ(m.m[0][0], 1.0f);
        EXPECT_EQ(m.m[1][0], 0.0f);
    }
    // A zero quaternion keeps the point.
    JxVector4 p;
    uFullbodyIKHuman2::rotateAroundPivot(&p, {3, 4, 5, 0}, {1, 1, 1, 0}, {0, 0, 0, 0});
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 5.0f);
}

}  // namespace
