// Euler extraction and rebuild for the six orders, rotation limits and look-at aims, checked
// against Eigen's rotations and angles on seeded random tables.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/model/constraint/cns_look_at.h"
#include "engine/model/constraint/cns_math.h"
#include "engine/model/constraint/cns_rotate_limit.h"
#include "engine/model/model_test_support.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;
// The axes of each order, first applied first: XYZ, XZY, YXZ, YZX, ZXY, ZYX.
constexpr int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

Eigen::Matrix3d toEigen(const JxMatrix44& m) {
    // Row vectors: the column-vector matrix is the transpose of the 3x3 part.
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(c, r) = m.m[r][c];
    return e;
}

Eigen::Vector3d axis(int i) { return Eigen::Vector3d::Unit(i); }

double angleOf(const JxVector4& a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

// The column-vector rotation of our order with angles a (x, y, z slots).
Eigen::Matrix3d eigenRotation(int order, const double a[3]) {
    const int* ax = kOrderAxes[order];
    // Row-vector P Q R (P first) is column-vector R Q P.
    return (Eigen::AngleAxisd(a[ax[2]], axis(ax[2])) * Eigen::AngleAxisd(a[ax[1]], axis(ax[1])) *
            Eigen::AngleAxisd(a[ax[0]], axis(ax[0])))
        .toRotationMatrix();
}

double wrap(double a) {
    while (a > kPiD) a -= 2 * kPiD;
    while (a <= -kPiD) a += 2 * kPiD;
    return a;
}

// Eigen's angles of the order, moved to the solution whose middle angle lies in [-pi/2, pi/2]
// (the range of our extraction), in x, y, z slots.
void eigenAngles(int order, const Eigen::Matrix3d& e, double out[3]) {
    const int* ax = kOrderAxes[order];
    const Eigen::Vector3d r = e.eulerAngles(ax[2], ax[1], ax[0]);  // R, Q, P
    double aR = r[0], aQ = r[1], aP = r[2];
    if (std::fabs(aQ) > kPiD / 2) {
        aR += kPiD;
        aQ = kPiD - aQ;
        aP += kPiD;
    }
    out[ax[0]] = wrap(aP);
    out[ax[1]] = wrap(aQ);
    out[ax[2]] = wrap(aR);
}

TEST(ConstraintEuler, SixOrdersExtractAndRebuildAsEigenSays) {
    std::mt19937 rng(91);
    std::uniform_real_distribution<double> full(-3.1, 3.1), middle(-1.45, 1.45);
    for (int order = 0; order < 6; ++order) {
        const int* ax = kOrderAxes[order];
        for (int n = 0; n < 3000; ++n) {
            double a[3];
            a[ax[0]] = full(rng);
            a[ax[1]] = middle(rng);
            a[ax[2]] = full(rng);
            const JxVector4 angles = {float(a[0]), float(a[1]), float(a[2]), 0};
            const JxMatrix44 m = cns::eulerMatrix(uint32_t(order), angles);
            const Eigen::Matrix3d expected = eigenRotation(order, a);
            ASSERT_LT((toEigen(m) - expected).cwiseAbs().maxCoeff(), 2e-6) << "order " << order;
            const JxVector4 back = cns::eulerAngles(uint32_t(order), m);
            double e[3];
            eigenAngles(order, expected, e);
            for (int i = 0; i < 3; ++i) {
                ASSERT_NEAR(angleOf(back, i), a[i], 2e-4) << "order " << order << " axis " << i;
                ASSERT_NEAR(e[i], a[i], 1e-6) << "Eigen's angles, order " << order;
            }
            const JxMatrix44 rebuilt = cns::eulerMatrix(uint32_t(order), back);
            ASSERT_LT((toEigen(rebuilt) - expected).cwiseAbs().maxCoeff(), 1e-5) << "order " << order;
        }
    }
}

class ConstraintAngles : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
    void SetUp() override {
        resource = base_model_test::loadModel(model_test::skeletonFile({255, 0, 1}));
        ASSERT_TRUE(resource);
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
    }
    base_model_test::ModelRef resource;
    uModel model;
};

JxMatrix44 fromEigen(const Eigen::Matrix3d& e, const Eigen::Vector3d& t) {
    JxMatrix44 m = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = float(e(c, r));
    m.m[3][0] = float(t.x());
    m.m[3][1] = float(t.y());
    m.m[3][2] = float(t.z());
    return m;
}

// The quaternion of a rotation matrix is Eigen's (up to sign), the rotation matrix of a
// quaternion is Eigen's, over random axes and angles up to a half turn (every branch of the
// conversion: positive and negative traces, each diagonal element the largest) and the
// three half turns; their products are Eigen's too.
TEST(ConstraintEuler, QuaternionsOfMatricesAndBackAsEigenSays) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), turn(0.0, kPiD);
    std::vector<Eigen::AngleAxisd> rotations = {Eigen::AngleAxisd(kPiD, axis(0)), Eigen::AngleAxisd(kPiD, axis(1)),
                                                Eigen::AngleAxisd(kPiD, axis(2))};
    while (rotations.size() < 400) {
        const Eigen::Vector3d a(unit(rng), unit(rng), unit(rng));
        if (a.norm() < 0.1) continue;
        rotations.emplace_back(turn(rng), a.normalized());
    }
    for (size_t n = 0; n < rotations.size(); ++n) {
        const Eigen::Matrix3d r = rotations[n].toRotationMatrix();
        const JxMatrix44 m = fromEigen(r, Eigen::Vector3d::Zero());
        const Eigen::Quaterniond e(r);
        const JxVector4 q = cns::quatFromMatrix(m);
        const double dot = q.x * e.x() + q.y * e.y() + q.z * e.z() + q.w * e.w();
        ASSERT_NEAR(std::fabs(dot), 1.0, 1e-5) << "case " << n;
        const JxMatrix44 back = cns::matrixFromQuat({float(e.x()), float(e.y()), float(e.z()), float(e.w())});
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) ASSERT_NEAR(back.m[i][j], m.m[i][j], 1e-5) << "case " << n << " " << i << j;
        // The product is Hamilton's, as Eigen's, taken with the previous case's rotation.
        const Eigen::Quaterniond p(rotations[n == 0 ? rotations.size() - 1 : n - 1].toRotationMatrix());
        const Eigen::Quaterniond ep = e * p;
        const JxVector4 pq = cns::quatMul({float(e.x()), float(e.y()), float(e.z()), float(e.w())},
                                          {float(p.x()), float(p.y()), float(p.z()), float(p.w())});
        ASSERT_NEAR(pq.x, ep.x(), 1e-5) << "case " << n;
        ASSERT_NEAR(pq.y, ep.y(), 1e-5) << "case " << n;
        ASSERT_NEAR(pq.z, ep.z(), 1e-5) << "case " << n;
        ASSERT_NEAR(pq.w, ep.w(), 1e-5) << "case " << n;
    }
}

TEST_F(ConstraintAngles, LimitsClampAsEigensAnglesSay) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> full(-3.1, 3.1), middle(-1.5, 1.5), lo(-3.1, 0.0), hi(0.0, 3.1);
    uModel::Joint& parent = model.getJoint(1);
    uModel::Joint& joint = model.getJoint(2);
    uCnsRotateLimit limit;
    for (int n = 0; n < 6000; ++n) {
        const int order = n % 6;
        const uint32_t mask = uint32_t(rng() % 8);
        const int* ax = kOrderAxes[order];
        double a[3], mn[3], mx[3];
        a[ax[0]] = full(rng);
        a[ax[1]] = middle(rng);
        a[ax[2]] = full(rng);
        for (int i = 0; i < 3; ++i) {
            mn[i] = lo(rng);
            mx[i] = hi(rng);
        }
        const double pa[3] = {full(rng), middle(rng), full(rng)};
        const Eigen::Matrix3d pr = eigenRotation(0, pa);
        const Eigen::Vector3d pt(1.0, -2.0, 3.0);
        const Eigen::Matrix3d local = eigenRotation(order, a);
        const Eigen::Vector3d lt(0.5, 1.0, -0.25);
        parent.mWorldMat = fromEigen(pr, pt);
        // World = local x parent (row vectors): the column-vector product parent x local.
        joint.mWorldMat = fromEigen(pr * local, pr * lt + pt);
        limit.setOrder(uint32_t(order));
        limit.setAxis(mask);
        limit.mRotMin = {float(mn[0]), float(mn[1]), float(mn[2]), 0};
        limit.mRotMax = {float(mx[0]), float(mx[1]), float(mx[2]), 0};
        limit.calc(&joint, &model);
        double e[3];
        eigenAngles(order, local, e);
        for (int i = 0; i < 3; ++i) {
            if (!(mask & (1u << i))) continue;
            const double minimum = double(float(mn[i])), maximum = double(float(mx[i]));
            if (e[i] < minimum) e[i] = minimum;
            else if (e[i] > maximum) e[i] = maximum;
        }
        const Eigen::Matrix3d expectedLocal = eigenRotation(order, e);
        const Eigen::Matrix3d gotLocal = pr.transpose() * toEigen(joint.mWorldMat);
        ASSERT_LT((gotLocal - expectedLocal).cwiseAbs().maxCoeff(), 2e-4) << "case " << n << " order " << order;
        const Eigen::Vector3d pos(joint.mWorldMat.m[3][0], joint.mWorldMat.m[3][1], joint.mWorldMat.m[3][2]);
        ASSERT_LT((pos - (pr * lt + pt)).norm(), 1e-5) << "case " << n;
    }
}

TEST_F(ConstraintAngles, LimitEdgeCases) {
    uModel::Joint& parent = model.getJoint(1);
    uModel::Joint& joint = model.getJoint(2);
    uCnsRotateLimit limit;
    // Degrees in, radians stored, cut to the half ranges.
    limit.setRotMax({200, 90, -10, 0});
    EXPECT_FLOAT_EQ(limit.mRotMax.x, cns::kPi);
    EXPECT_FLOAT_EQ(limit.mRotMax.y, cns::kPi / 2);
    EXPECT_EQ(limit.mRotMax.z, 0.0f);
    EXPECT_NEAR(limit.getRotMax().x, 180.0f, 1e-3);
    limit.setRotMin({10, -90, -270, 0});
    EXPECT_EQ(limit.mRotMin.x, 0.0f);
    EXPECT_FLOAT_EQ(limit.mRotMin.y, -cns::kPi / 2);
    EXPECT_FLOAT_EQ(limit.mRotMin.z, -cns::kPi);
    // A box of zero on Z holds that angle at 0; order 6 and axis 8 limit nothing.
    struct Case {
        const char* name;
        uint32_t order, axis;
        bool limited;
    };
    const Case cases[] = {{"Z held at 0", 3, 4, true}, {"order 6", 6, 7, false}, {"axis 8", 3, 8, false}};
    for (const Case& c : cases) {
        limit.setOrder(c.order);
        limit.setAxis(c.axis);
        limit.mRotMin = {-cns::kPi, -cns::kPi, 0, 0};
        limit.mRotMax = {cns::kPi, cns::kPi, 0, 0};
        parent.mWorldMat = JxMatrix44::identity();
        joint.mWorldMat = cns::rotZ(0.5f);
        limit.calc(&joint, &model);
        const float z = std::atan2(joint.mWorldMat.m[0][1], joint.mWorldMat.m[0][0]);
        EXPECT_NEAR(z, c.limited ? 0.0f : 0.5f, 1e-6) << c.name;
    }
    // A root joint and a disabled unit stay as they are.
    limit.setOrder(3);
    limit.setAxis(7);
    model.getJoint(0).mWorldMat = cns::rotZ(0.5f);
    limit.calc(&model.getJoint(0), &model);
    EXPECT_FLOAT_EQ(model.getJoint(0).mWorldMat.m[0][1], std::sin(0.5f));
    limit.mEnable = false;
    joint.mWorldMat = cns::rotZ(0.5f);
    limit.calc(&joint, &model);
    EXPECT_FLOAT_EQ(joint.mWorldMat.m[0][1], std::sin(0.5f));
    // A singular parent: the local matrix is the world matrix itself.
    limit.mEnable = true;
    parent.mWorldMat = JxMatrix44{};
    joint.mWorldMat = cns::rotZ(0.5f);
    limit.calc(&joint, &model);
    EXPECT_NEAR(joint.mWorldMat.m[0][1], 0.0f, 1e-6);
    // The minimum is tested first: with min above max every angle snaps to one of them.
    limit.mRotMin = {0, 0, 0.3f, 0};
    limit.mRotMax = {0, 0, 0.1f, 0};
    JxVector4 v = {0, 0, 0.2f, 0};
    limit.clampAngles(v);
    EXPECT_EQ(v.z, 0.3f);
    v.z = 0.35f;
    limit.clampAngles(v);
    EXPECT_EQ(v.z, 0.1f);
}

// The limit's steps done one by one with the plain operations: the general inverse and
// product, the order's extraction, clampAngles, the rebuild from the angles, the blend.
JxMatrix44 limitedByItsSteps(const uCnsRotateLimit& limit, const JxMatrix44& world, const JxMatrix44& parent) {
    JxMatrix44 l = multiply(world, inverse(parent));
    if (limit.getOrder() <= 5) {
        JxVector4 a = cns::eulerAngles(limit.getOrder(), l);
        limit.clampAngles(a);
        const JxMatrix44 r = cns::eulerMatrix(limit.getOrder(), a);
        for (int k = 0; k < 3; ++k) cns::setRow(l, k, cns::row(r, k));
    }
    JxMatrix44 out = world;
    blend(out, multiply(l, parent), world, limit.mBlendWeight);
    return out;
}

float largestDifference(const JxMatrix44& a, const JxMatrix44& b) {
    float d = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
    return d;
}

// True when the half-way X and Z directions of a and b are well away from zero and from
// each other's line (else the mix hangs on rounding).
bool mixable(const JxMatrix44& a, const JxMatrix44& b) {
    const JxVector4 x = cns::add(cns::normalise3(cns::row(a, 0)), cns::normalise3(cns::row(b, 0)));
    const JxVector4 z = cns::add(cns::normalise3(cns::row(a, 2)), cns::normalise3(cns::row(b, 2)));
    if (cns::length3(x) < 0.5f || cns::length3(z) < 0.5f) return false;
    return cns::length3(cns::cross(cns::normalise3(x), cns::normalise3(z))) > 0.5f;
}

TEST_F(ConstraintAngles, LimitEqualsItsStepsForEveryKindOfLimit) {
    uModel::Joint& parent = model.getJoint(1);
    uModel::Joint& joint = model.getJoint(2);
    const float pi = cns::kPi, half = 1.5707964f;
    struct Limits {
        const char* name;
        float lo[3], hi[3];
    };
    // Resource values are taken without range limits: beyond pi, at +-pi and +-pi/2, a
    // minimum above the maximum, a NaN.
    const Limits table[] = {
        {"half ranges", {-0.7f, -0.4f, -1.2f}, {0.5f, 0.9f, 0.3f}},
        {"defaults", {-pi, -pi, -pi}, {pi, pi, pi}},
        {"beyond pi", {-4.0f, 3.5f, -6.0f}, {4.0f, 5.0f, -3.3f}},
        {"at pi", {pi, -pi, pi}, {pi, -pi, -pi}},
        {"at half pi", {-half, half, -half}, {half, half, -half}},
        {"just inside half pi", {-1.5707963f, 1.5707963f, 1.5f}, {1.5707963f, 1.5707963f, 1.5707963f}},
        {"min above max", {0.3f, 0.8f, -0.2f}, {0.1f, -0.5f, -0.6f}},
        {"zero box", {0, 0, 0}, {0, 0, 0}},
        {"nan", {std::nanf(""), -0.5f, std::nanf("")}, {0.5f, std::nanf(""), std::nanf("")}},
    };
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> full(-3.14, 3.14), middle(-1.56, 1.56), scale(0.5, 2.0), off(-5.0, 5.0);
    // Quarter turns built exactly (entries 0 and +-1), where the angles sit on +-pi and the
    // middle one may be locked; only limit sets whose result cannot hang on a zero's sign.
    std::vector<JxMatrix44> quarter;
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& pr : perms) {
        for (int signs = 0; signs < 8; ++signs) {
            JxMatrix44 m = JxMatrix44::identity();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = c == pr[r] ? ((signs >> r) & 1 ? -1.0f : 1.0f) : 0.0f;
            const float det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                              m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                              m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
            if (det > 0.0f) quarter.push_back(m);
        }
    }
    for (const Limits& lim : table) {
        uCnsRotateLimit limit;
        limit.mRotMin = {lim.lo[0], lim.lo[1], lim.lo[2], 0};
        limit.mRotMax = {lim.hi[0], lim.hi[1], lim.hi[2], 0};
        const bool signSafe = std::string(lim.name) == "defaults" || std::string(lim.name) == "at pi" ||
                              std::string(lim.name) == "nan";
        for (uint32_t order = 0; order <= 6; ++order) {
            for (uint32_t mask = 0; mask < 16; ++mask) {
                limit.setOrder(order);
                limit.setAxis(mask);
                for (int n = 0; n < 24; ++n) {
                    const bool quarterTurn = signSafe && n < int(quarter.size()) / 2;
                    JxMatrix44 p = JxMatrix44::identity();
                    JxMatrix44 w;
                    if (quarterTurn) {
                        w = quarter[size_t(n * 2 + int(mask & 1)) % quarter.size()];
                        w.m[3][0] = 1.5f;
                    } else {
                        const double pa[3] = {full(rng), middle(rng), full(rng)};
                        p = fromEigen(eigenRotation(0, pa), Eigen::Vector3d(off(rng), off(rng), off(rng)));
                        // Parents and joints with lengths of their own, so L is not a rotation.
                        for (int k = 0; k < 3; ++k) cns::scaleRow(p, k, float(scale(rng)));
                        double a[3];
                        a[kOrderAxes[order % 6][0]] = full(rng);
                        a[kOrderAxes[order % 6][1]] = middle(rng);
                        a[kOrderAxes[order % 6][2]] = full(rng);
                        JxMatrix44 local = fromEigen(eigenRotation(int(order % 6), a), Eigen::Vector3d(off(rng), off(rng), off(rng)));
                        for (int k = 0; k < 3; ++k) cns::scaleRow(local, k, float(scale(rng)));
                        w = multiply(local, p);
                    }
                    limit.mBlendWeight = 1.0f;
                    // Half weight where the half-way rows are not near zero (a limited row
                    // nearly opposite the current one makes the mix hang on rounding).
                    if (n % 3 == 2 && mixable(limitedByItsSteps(limit, w, p), w)) limit.mBlendWeight = 0.5f;
                    parent.mWorldMat = p;
                    joint.mWorldMat = w;
                    const JxMatrix44 expected = limitedByItsSteps(limit, w, p);
                    limit.calc(&joint, &model);
                    // Lengths up to 4 and translations up to 10 or so: a few float steps of those.
                    ASSERT_LT(largestDifference(joint.mWorldMat, expected), 2e-5f)
                        << lim.name << " order " << order << " mask " << mask << " case " << n;
                }
            }
        }
    }
}

TEST(ConstraintLookAt, AimsWithinAMicroradianAndKeepsPositionAndLengths) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> full(-3.1, 3.1), middle(-1.5, 1.5), len(0.5, 2.0), off(-10.0, 10.0);
    uModel::Joint joint;
    uint32_t checked = 0;
    for (uint8_t dir = 0; dir < 6; ++dir) {
        for (uint8_t up = 0; up < 6; ++up) {
            if (dir % 3 == up % 3) continue;
            uCnsLookAt look;
            look.setDir(dir);
            look.setUp(up);
            for (int n = 0; n < 300; ++n) {
                const double a[3] = {full(rng), middle(rng), full(rng)};
                const Eigen::Matrix3d r = eigenRotation(0, a);
                const double lengths[3] = {len(rng), len(rng), len(rng)};
                JxMatrix44 m = fromEigen(r, Eigen::Vector3d(off(rng), off(rng), off(rng)));
                for (int k = 0; k < 3; ++k) cns::scaleRow(m, k, float(lengths[k]));
                const JxVector3 target = {float(off(rng)), float(off(rng)), float(off(rng)), 0};
                look.mTargetPos = target;
                joint.mWorldMat = m;
                const Eigen::Vector3d p(m.m[3][0], m.m[3][1], m.m[3][2]);
                const Eigen::Vector3d aim = Eigen::Vector3d(target.x, target.y, target.z) - p;
                const int upRow = up % 3;
                Eigen::Vector3d u(m.m[upRow][0], m.m[upRow][1], m.m[upRow][2]);
                if (up >= 3) u = -u;
                if (aim.cross(u).squaredNorm() < 0.2) continue;
                look.calc(&joint, nullptr);
                const JxMatrix44& got = joint.mWorldMat;
                const int aimRow = dir % 3;
                Eigen::Vector3d d(got.m[aimRow][0], got.m[aimRow][1], got.m[aimRow][2]);
                if (dir >= 3) d = -d;
                const double angle = std::atan2(d.cross(aim).norm(), d.dot(aim));
                ASSERT_LT(angle, 1e-5) << "dir " << int(dir) << " up " << int(up) << " case " << n;
                // The up axis turns toward the hint: in the plane of aim and hint, on the hint's side.
                Eigen::Vector3d v(got.m[upRow][0], got.m[upRow][1], got.m[upRow][2]);
                v.normalize();
                const Eigen::Vector3d a1 = aim.normalized();
                ASSERT_LT(std::fabs(v.dot(a1.cross(u).normalized())), 1e-5) << "dir " << int(dir) << " up " << int(up);
                ASSERT_GT(v.dot(u - u.dot(a1) * a1), 0.0) << "dir " << int(dir) << " up " << int(up);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_NEAR(cns::rowLength(got, k), lengths[k], 1e-5 * lengths[k]) << "row " << k;
                }
                for (int c = 0; c < 4; ++c) ASSERT_EQ(got.m[3][c], m.m[3][c]);
                // The frame stays orthogonal and right-handed as the builders make it.
                const Eigen::Matrix3d g = toEigen(got);
                const Eigen::Matrix3d unit = g * Eigen::Vector3d(1 / lengths[0], 1 / lengths[1], 1 / lengths[2]).asDiagonal();
                ASSERT_LT((unit.transpose() * unit - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-5);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 6000u);
}

}  // namespace
