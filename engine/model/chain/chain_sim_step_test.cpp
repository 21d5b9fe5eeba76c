// The chain passes over flat blocks: the rotation helpers against Eigen, link sorting, the
// force passes, integration and damping (with the pendulum's period), node collision against
// brute-force distances, angle limits and the write-back.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/model/chain/chain_sim_step.h"
#include "engine/model/chain/chain_sim_test_support.h"
#include "tests/support/eigen_svd_instances.h"

namespace {

using chain_test::ChainBlocks;
using chain_test::range;
using chain_test::rangeVec;
using chain_test::vec;

// Row-vector matrix of a column-vector Eigen rotation.
JxMatrix44 fromEigen(const Eigen::Matrix3f& c) {
    JxMatrix44 m = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m.m[r][k] = c(k, r);
    return m;
}
JxVector3 row3Of(const JxMatrix44& m, int r) { return vec(m.m[r][0], m.m[r][1], m.m[r][2]); }
Eigen::Quaternionf toEigen(const JxVector4& q) { return Eigen::Quaternionf(q.w, q.x, q.y, q.z); }
Eigen::Vector3f toEigen(const JxVector3& v) { return Eigen::Vector3f(v.x, v.y, v.z); }

Eigen::Quaternionf randomQuat(JxRandom& r) {
    Eigen::Vector4f v(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1), range(r, -1, 1));
    if (v.norm() < 0.1f) v = Eigen::Vector4f(0, 0, 0, 1);
    v.normalize();
    return Eigen::Quaternionf(v[3], v[0], v[1], v[2]);
}

// [SECTION] Rotation helpers against Eigen

TEST(ChainRotations, QuaternionOfMatrixCoversEveryBranch) {
    // Rotations by pi about X, Y and Z drive the three largest-diagonal branches; the rest are
    // random rotations (mostly the trace branch).
    std::vector<Eigen::Quaternionf> cases = {
        Eigen::Quaternionf(Eigen::AngleAxisf(3.0f, Eigen::Vector3f::UnitX())),
        Eigen::Quaternionf(Eigen::AngleAxisf(3.0f, Eigen::Vector3f::UnitY())),
        Eigen::Quaternionf(Eigen::AngleAxisf(3.0f, Eigen::Vector3f::UnitZ())),
        Eigen::Quaternionf(Eigen::AngleAxisf(2.5f, Eigen::Vector3f(1, 1, 0).normalized())),
    };
    JxRandom r(11);
    for (int i = 0; i < 200; ++i) cases.push_back(randomQuat(r));
    int branchHits[4] = {};
    for (const auto& e : cases) {
        const JxMatrix44 m = fromEigen(e.toRotationMatrix());
        const float t = m.m[0][0] + m.m[1][1] + m.m[2][2];
        int branch = 3;
        if (t <= 0) {
            branch = 0;
            if (m.m[1][1] > m.m[0][0]) branch = 1;
            if (m.m[2][2] > m.m[branch][branch]) branch = 2;
        }
        ++branchHits[branch];
        const JxVector4 q = chainmath::quatFromMatrix(m);
        const float s = (q.w * e.w() + q.x * e.x() + q.y * e.y() + q.z * e.z()) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(q.x, s * e.x(), 2e-5f);
        EXPECT_NEAR(q.y, s * e.y(), 2e-5f);
        EXPECT_NEAR(q.z, s * e.z(), 2e-5f);
        EXPECT_NEAR(q.w, s * e.w(), 2e-5f);
        if (branch < 3) {
            EXPECT_GT((&q.x)[branch], 0.0f) << "the branch's own component is the positive root";
        }
        // And back: the matrix of the quaternion is the rotation.
        const JxMatrix44 back = chainmath::matrixFromQuat(q);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(back.m[a][b], m.m[a][b], 2e-5f);
    }
    for (int b = 0; b < 4; ++b) EXPECT_GT(branchHits[b], 0) << "branch " << b;
}

TEST(ChainRotations, SlerpMatchesEigenAndBlendsLinearlyWhenClose) {
    JxRandom r(12);
    for (int i = 0; i < 300; ++i) {
        const Eigen::Quaternionf a = randomQuat(r), b = randomQuat(r);
        const float t = range(r, 0, 1);
        const JxVector4 qa = {a.x(), a.y(), a.z(), a.w()}, qb = {b.x(), b.y(), b.z(), b.w()};
        const JxVector4 q = chainmath::slerp(qa, qb, t);
        // Eigen negates the end's weight where this negates the start's: the same rotation,
        // opposite signs.
        const Eigen::Quaternionf e = a.slerp(t, b);
        const float s = (a.dot(b) < 0) ? -1.0f : 1.0f;
        EXPECT_NEAR(q.x, s * e.x(), 1e-4f);
        EXPECT_NEAR(q.y, s * e.y(), 1e-4f);
        EXPECT_NEAR(q.z, s * e.z(), 1e-4f);
        EXPECT_NEAR(q.w, s * e.w(), 1e-4f);
    }
    // Dot at the threshold: plain weights (1 - t) and t, no acos.
    const JxVector4 a = {0, 0, 0, 1};
    const JxVector4 b = {0.0003f, 0, 0, 0.99999996f};
    const JxVector4 q = chainmath::slerp(a, b, 0.25f);
    EXPECT_FLOAT_EQ(q.x, 0.25f * b.x);
    EXPECT_FLOAT_EQ(q.w, 0.75f * a.w + 0.25f * b.w);
    // Opposite hemispheres: the start's weight is negated (the shorter arc).
    const JxVector4 neg = chainmath::slerp({0, 0, 0, -1}, {0, 0, 0, 1}, 0.5f);
    EXPECT_NEAR(neg.w, 1.0f, 1e-6f);
    // A dot of exactly 0 is not negative: the start keeps its sign, halfway from the identity to
    // a half turn about X is a quarter turn about +X.
    const JxVector4 ortho = chainmath::slerp({0, 0, 0, 1}, {1, 0, 0, 0}, 0.5f);
    EXPECT_NEAR(ortho.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(ortho.w, 0.70710678f, 1e-6f);
    // A dot of cos 0.03 lies below the linear threshold: the arc itself, a unit quaternion
    // halfway along (a plain blend would come out 1e-4 short).
    const JxVector4 tilt = {std::sin(0.03f), 0, 0, std::cos(0.03f)};
    const JxVector4 half = chainmath::slerp({0, 0, 0, 1}, tilt, 0.5f);
    EXPECT_NEAR(half.x, std::sin(0.015f), 2e-6f);
    EXPECT_NEAR(half.w, std::cos(0.015f), 2e-6f);
    EXPECT_NEAR(half.x * half.x + half.w * half.w, 1.0f, 2e-6f);
}

TEST(ChainRotations, ShortestArcTurnsOneDirectionIntoTheOther) {
    JxRandom r(13);
    for (int i = 0; i < 300; ++i) {
        Eigen::Vector3f a(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1));
        Eigen::Vector3f b(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1));
        if (a.norm() < 0.1f || b.norm() < 0.1f) continue;
        a.normalize();
        b.normalize();
        if (a.dot(b) < -0.999f) continue;
        const JxVector4 q = chainmath::shortestArc(vec(a.x(), a.y(), a.z()), vec(b.x(), b.y(), b.z()));
        const Eigen::Vector3f turned = toEigen(q) * a;
        EXPECT_NEAR((turned - b).norm(), 0.0f, 1e-4f);
        const Eigen::Quaternionf e = Eigen::Quaternionf::FromTwoVectors(a, b);
        EXPECT_NEAR(std::fabs(toEigen(q).dot(e)), 1.0f, 1e-4f);
    }
}

// The arc's matrix built without the quaternion is the quaternion's matrix: within 2e-6 (more as
// the arc nears a half turn, where both lose digits), and Eigen's away from the half turn;
// nearly opposite directions take the quaternion's half turn itself.
TEST(ChainRotations, ShortestArcMatrixIsTheMatrixOfTheArc) {
    JxRandom r(404);
    int near = 0;
    for (int i = 0; i < 2000; ++i) {
        const Eigen::Vector3f a = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        Eigen::Vector3f b = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        if (i % 10 == 0) b = (-a + 0.05f * b).normalized();
        if (i % 10 == 1) b = (-a + 0.01f * b).normalized();
        const JxVector3 av = vec(a.x(), a.y(), a.z()), bv = vec(b.x(), b.y(), b.z());
        const JxMatrix44 m = chainmath::shortestArcMatrix(av, bv);
        const JxMatrix44 q = chainmath::matrixFromQuat(chainmath::shortestArc(av, bv));
        const float k = a.dot(b);
        if (k < -0.999f) {
            ++near;
            EXPECT_TRUE(std::memcmp(&m, &q, sizeof(m)) == 0) << i;
            continue;
        }
        const float tol = 2e-6f / std::min(1.0f, std::sqrt(2.0f * (1.0f + k)));
        const JxMatrix44 e = fromEigen(Eigen::Quaternionf::FromTwoVectors(a, b).toRotationMatrix());
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                EXPECT_NEAR(m.m[row][col], q.m[row][col], tol) << i;
                // Eigen's own arc loses more digits near the half turn: compared away from it.
                if (row < 3 && col < 3 && k > -0.9f) {
                    EXPECT_NEAR(m.m[row][col], e.m[row][col], 4.0f * tol) << i;
                }
            }
        // Row vectors: a turned by the matrix is b, up to the rounding of 1 + a . b (which
        // every form of the arc divides by; a few ulps of the unit inputs and their dot).
        const JxVector3 t = chainmath::rotate(m, av);
        const float turnTol = 2e-6f + 5e-7f / std::min(1.0f, 1.0f + k);
        EXPECT_NEAR(t.x, b.x(), turnTol);
        EXPECT_NEAR(t.y, b.y(), turnTol);
        EXPECT_NEAR(t.z, b.z(), turnTol);
    }
    EXPECT_GT(near, 100);
}

TEST(ChainRotations, OppositeDirectionsTurnByPiAboutTheAxisOfTheRule) {
    struct Case {
        JxVector3 a;
        JxVector3 ref;
    };
    const Case cases[] = {
        {vec(0.005f, 0.6f, 0.8f), vec(1, 0, 0)},    // |a.x| < 0.01
        {vec(0.6f, 0.009f, 0.8f), vec(0, 1, 0)},    // |a.y| < 0.01
        {vec(0.6f, 0.8f, 0.0f), vec(0, 0, 1)},      // neither
        {vec(1.0f, 0.0f, 0.0f), vec(0, 1, 0)},      // along X: Y
        {vec(0.0f, 0.0f, -1.0f), vec(1, 0, 0)},     // along Z: X
        {vec(0.01f, 0.01f, 0.99990f), vec(0, 0, 1)}, // both exactly at 0.01: Z
    };
    for (const Case& c : cases) {
        const Eigen::Vector3f a = toEigen(c.a).normalized();
        const JxVector3 an = vec(a.x(), a.y(), a.z());
        const JxVector4 q = chainmath::shortestArc(an, vec(-a.x(), -a.y(), -a.z()));
        const Eigen::Vector3f axis = a.cross(toEigen(c.ref)).normalized();
        EXPECT_NEAR(q.w, 0.0f, 1e-6f);
        EXPECT_NEAR(q.x, axis.x(), 1e-5f);
        EXPECT_NEAR(q.y, axis.y(), 1e-5f);
        EXPECT_NEAR(q.z, axis.z(), 1e-5f);
        EXPECT_NEAR((toEigen(q) * a + a).norm(), 0.0f, 1e-4f);
    }
}

TEST(ChainRotations, ZxyAnglesRebuildAsEigenComposesThem) {
    JxRandom r(14);
    for (int i = 0; i < 300; ++i) {
        const JxVector4 ang = {range(r, -1.4f, 1.4f), range(r, -3, 3), range(r, -3, 3), 0};
        const JxMatrix44 m = chainmath::rotationZXY(ang);
        // Row vectors M = Rz Rx Ry are the column-vector product Ry Rx Rz.
        const Eigen::Matrix3f e = (Eigen::AngleAxisf(ang.y, Eigen::Vector3f::UnitY()) *
                                   Eigen::AngleAxisf(ang.x, Eigen::Vector3f::UnitX()) *
                                   Eigen::AngleAxisf(ang.z, Eigen::Vector3f::UnitZ()))
                                      .toRotationMatrix();
        const JxMatrix44 em = fromEigen(e);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(m.m[a][b], em.m[a][b], 1e-5f);
        const JxVector4 back = getEulerZXY(m);
        EXPECT_NEAR(back.x, ang.x, 1e-3f);
        EXPECT_NEAR(back.y, ang.y, 1e-3f);
        EXPECT_NEAR(back.z, ang.z, 1e-3f);
    }
}

// A point through a 4x4 matrix (row vector, w = 1), divided by the resulting w unless it is 0.
TEST(ChainRotations, TransformDividesByTheFourthColumnUnlessItIsZero) {
    struct Case {
        const char* name;
        float col3[4];  // column 3, rows 0-3
        JxVector3 v;
        JxVector3 expect;
    };
    // Rows 0-2 the identity, translation (2, 4, 6).
    const Case cases[] = {
        {"affine", {0, 0, 0, 1}, vec(1, 1, 1), vec(3, 5, 7)},
        {"w 2", {0, 0, 0, 2}, vec(1, 1, 1), vec(1.5f, 2.5f, 3.5f)},
        {"w from x", {1, 0, 0, 1}, vec(1, 0, 0), vec(1.5f, 2.0f, 3.0f)},
        {"w 0: undivided", {0, 0, 0, 0}, vec(0, 0, 0), vec(2, 4, 6)},
    };
    for (const Case& c : cases) {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[3][0] = 2;
        m.m[3][1] = 4;
        m.m[3][2] = 6;
        for (int r = 0; r < 4; ++r) m.m[r][3] = c.col3[r];
        const JxVector3 p = chainmath::transformDivide(m, c.v);
        EXPECT_FLOAT_EQ(p.x, c.expect.x) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.expect.y) << c.name;
        EXPECT_FLOAT_EQ(p.z, c.expect.z) << c.name;
        EXPECT_EQ(p.w, 0.0f) << c.name;
    }
}

TEST(ChainRotations, ScaleIsTakenOffRowsAndZeroRowsCountAsOne) {
    JxMatrix44 m = fromEigen(Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 3).normalized()).toRotationMatrix());
    const JxMatrix44 rot = m;
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] *= 2.0f;
        m.m[1][c] *= 0.5f;
        m.m[2][c] = 0.0f;
    }
    const JxMatrix44 s = chainmath::withoutScale(m);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(s.m[0][c], rot.m[0][c], 1e-6f);
        EXPECT_NEAR(s.m[1][c], rot.m[1][c], 1e-6f);
        EXPECT_EQ(s.m[2][c], 0.0f);
        EXPECT_FALSE(std::isnan(s.m[2][c]));
    }
}

// [SECTION] Link sorting

TEST(ChainLinkSorting, StableExchangeSortByDepth) {
    struct Case {
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;
    };
    uint8_t depth[256] = {};
    depth[10] = 3;
    depth[11] = 1;
    depth[12] = 2;
    depth[13] = 1;
    depth[14] = 0;
    depth[0x80 + 10] = 0;  // joint 138: its own depth, not joint 10's
    const Case cases[] = {
        {{10, 11, 12}, {11, 12, 10}},
        {{11, 13}, {11, 13}},            // equal depths keep their order
        {{13, 11}, {13, 11}},
        {{10, 13, 12, 11}, {13, 11, 12, 10}},
        {{10, 12, 13, 14}, {14, 13, 12, 10}},  // reversed: every pass is needed
        {{10, 138}, {138, 10}},
        {{0x10e, 10}, {0x10e, 10}},      // low byte 14: depth 0
        {{12}, {12}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> v = c.in;
        chainSortLinks(v.data(), uint32_t(v.size()), depth);
        EXPECT_EQ(v, c.out);
        // Against a stable sort by depth.
        std::vector<uint16_t> ref = c.in;
        std::stable_sort(ref.begin(), ref.end(), [&](uint16_t a, uint16_t b) { return depth[a & 0xff] < depth[b & 0xff]; });
        EXPECT_EQ(v, ref);
    }
}

// [SECTION] Forces

// Two nodes: 0 fixed at the origin, 1 free, one link of the given type and rest length 1.
ChainBlocks pair(const JxVector3& p1, uint32_t type) {
    ChainBlocks c(2);
    c.header().mForceMode = kChainForceSpring;
    c.param(0).mFlags = kChainNodeFixed;
    c.place(0, vec(0, 0, 0));
    c.place(1, vec(0, -1, 0));
    c.link(1, 0, 0, type);
    c.place(1, p1);
    c.param(1).mSpring = 10.0f;
    c.param(1).mMass = 2.0f;
    c.settings.mGravity = 0.0f;
    c.settings.mLooseRange = 0.2f;
    return c;
}

TEST(ChainForces, SpringLinksTable) {
    struct Case {
        const char* name;
        JxVector3 p1;
        uint32_t type;
        float expectY;
    };
    // Node 1 below node 0; stretch s along +Y (toward node 0), F = s k.
    const Case cases[] = {
        {"plain stretched", vec(0, -1.5f, 0), kChainLinkSpring, 0.5f * 10.0f},
        {"plain compressed", vec(0, -0.5f, 0), kChainLinkSpring, -0.5f * 10.0f},
        {"loose inside its slack", vec(0, -1.15f, 0), kChainLinkLoose, 0.0f},
        {"loose past its slack", vec(0, -1.5f, 0), kChainLinkLoose, (0.5f - 0.2f) * 10.0f},
        {"loose compressed past", vec(0, -0.5f, 0), kChainLinkLoose, (-0.5f + 0.2f) * 10.0f},
        {"coincident nodes", vec(0, 0, 0), kChainLinkSpring, 0.0f},
    };
    for (const Case& k : cases) {
        ChainBlocks c = pair(k.p1, k.type);
        chainApplySpringForce(c.blocks());
        EXPECT_NEAR(c.states[1].mForce.y, k.expectY, 1e-4f) << k.name;
        EXPECT_NEAR(c.states[1].mForce.x, 0.0f, 1e-6f) << k.name;
        EXPECT_EQ(c.states[0].mForce.y, 0.0f) << k.name << ": fixed nodes get no force";
    }
}

// Node 4 at the origin linked to four fixed nodes, rest length 1 (bend lengths 3, which the
// spring does not read): every link pulls, a fifth link number counts as four.
TEST(ChainForces, EveryLinkUpToFourPullsByItsRestLength) {
    ChainBlocks c(5);
    c.header().mForceMode = kChainForceSpring;
    c.settings.mGravity = 0.0f;
    const JxVector3 at[4] = {vec(2, 0, 0), vec(0, 3, 0), vec(0, 0, -2), vec(-1.5f, 0, 0)};
    for (uint32_t k = 0; k < 4; ++k) {
        c.param(k).mFlags = kChainNodeFixed;
        c.place(k, at[k]);
        c.link(4, k, k, kChainLinkSpring);
        c.states[4].mRestLength[k] = 1.0f;
        c.states[4].mBendLength[k] = 3.0f;
    }
    c.param(4).mSpring = 10.0f;
    c.param(4).mMass = 1.0f;
    // Stretches 1, 2, 1, 0.5 along +X, +Y, -Z, -X.
    for (uint8_t links : {uint8_t(4), uint8_t(5)}) {
        c.param(4).mLinkNum = links;
        chainApplySpringForce(c.blocks());
        EXPECT_NEAR(c.states[4].mForce.x, 10.0f - 5.0f, 1e-5f) << int(links);
        EXPECT_NEAR(c.states[4].mForce.y, 20.0f, 1e-5f) << int(links);
        EXPECT_NEAR(c.states[4].mForce.z, -10.0f, 1e-5f) << int(links);
    }
}

TEST(ChainForces, GravityDampingBendAndExternalForce) {
    ChainBlocks c = pair(vec(0, 0, 0), kChainLinkBend);  // coincident: no spring force
    c.settings.mGravity = 9.8f;
    c.header().mGravityScale = 0.5f;
    c.param(1).mLinkDamping = 3.0f;
    c.param(1).mBend = 4.0f;
    c.settings.mBendRegistRatio = 0.5f;
    c.states[1].mVelocity = vec(1, 0, 0);
    c.states[0].mVelocity = vec(0, 0, 2);
    c.states[1].mExForce = vec(0, 0, 7);
    chainApplySpringForce(c.blocks());
    // Bend target: node 0's position minus its rotated rest direction (0, 1, 0) times 1.
    const JxVector3 f = c.states[1].mForce;
    EXPECT_NEAR(f.x, -3.0f, 1e-5f);                          // damping of the relative velocity
    EXPECT_NEAR(f.y, -9.8f * 2.0f * 0.5f + (-1.0f) * 2.0f, 1e-5f);  // gravity, bend pull
    EXPECT_NEAR(f.z, 7.0f + 6.0f, 1e-5f);                     // external + damping
    EXPECT_EQ(f.w, 0.0f);
}

// Three nodes: two fixed (animated at x = -1 and x = +1), one free animated at (0, -3, 0).
ChainBlocks poseChain() {
    ChainBlocks c(3);
    c.header().mForceMode = kChainForcePose;
    c.place(0, vec(-1, 0, 0));
    c.place(1, vec(1, 0, 0));
    c.place(2, vec(0, -3, 0));
    c.param(0).mFlags = kChainNodeFixed;
    c.param(1).mFlags = kChainNodeFixed;
    c.param(2).mMass = 1.0f;
    c.settings.mGravity = 0.0f;
    c.settings.mTransApplyWorld = 0;
    return c;
}

TEST(ChainForces, PoseAttractionFallsOffFromTheFixedCentroid) {
    ChainBlocks c = poseChain();
    c.states[2].mPos = vec(0, -2, 0);
    c.param(2).mPoseSoftness = 0.25f;
    chainApplyPoseForce(c.blocks());
    // Node 2 is the farthest node: w = 1 - 1/1.1; pull (a - p) (1 - 0.25) w.
    const float w = 1.0f - 1.0f / 1.1f;
    EXPECT_NEAR(w, 0.0909f, 1e-4f);
    EXPECT_NEAR(c.states[2].mForce.y, -1.0f * 0.75f * w, 1e-5f);
    // A free node animated at the centroid has falloff 1.
    ChainBlocks d(3);
    d.header().mForceMode = kChainForcePose;
    d.place(0, vec(-1, 0, 0));
    d.place(1, vec(1, 0, 0));
    d.place(2, vec(0, 0, 0));
    d.animated[1].mMatrix.m[3][1] = 0;
    d.param(0).mFlags = kChainNodeFixed;
    d.param(1).mFlags = kChainNodeFixed;
    d.settings.mGravity = 0;
    d.settings.mTransApplyWorld = 1;
    d.settings.mWindForce = vec(2, 0, 0);
    d.param(2).mMass = 1.5f;
    d.param(2).mSpring = 2.0f;  // wind coefficient
    d.states[2].mPos = vec(0, 1, 0);
    chainApplyPoseForce(d.blocks());
    EXPECT_NEAR(d.states[2].mForce.x, 2 * 1.5f * 2.0f, 1e-5f);
    EXPECT_NEAR(d.states[2].mForce.y, -1.0f, 1e-5f);
}

// Fixed nodes animated at (0, 0, 0), (3, 0, 0), (0, 3, 0): centroid (1, 1, 0), farthest animated
// node sqrt 5 away. Free node 3 animated at (1, 1, 2), simulated at (1, 1, 0): falloff
// w = 1 - 2 / (1.1 sqrt 5), pull (0, 0, 2) w; gravity 2 x mass 1.5 x scale 0.5 downward. The pass
// over a prepared run gives the same force.
TEST(ChainForces, PoseAttractionTowardTheCentroidOfSeveralFixedNodes) {
    ChainBlocks c(4);
    c.header().mForceMode = kChainForcePose;
    c.header().mGravityScale = 0.5f;
    c.settings.mGravity = 2.0f;
    c.settings.mTransApplyWorld = 0;
    const JxVector3 at[4] = {vec(0, 0, 0), vec(3, 0, 0), vec(0, 3, 0), vec(1, 1, 2)};
    for (uint32_t i = 0; i < 4; ++i) c.place(i, at[i]);
    for (uint32_t i = 0; i < 3; ++i) c.param(i).mFlags = kChainNodeFixed;
    c.param(3).mMass = 1.5f;
    c.states[3].mPos = vec(1, 1, 0);
    const float w = 1.0f - 2.0f / (1.1f * std::sqrt(5.0f));
    for (bool prepared : {false, true}) {
        ChainBlocks d = c;
        ChainStepBlocks b = d.blocks();
        ChainRunCache run;
        if (prepared) {
            chainPrepareRun(b, run);
            ASSERT_TRUE(run.mValid && run.mPoseReady);
            b.mpRun = &run;
        }
        chainApplyPoseForce(b);
        EXPECT_NEAR(d.states[3].mForce.x, 0.0f, 1e-6f) << prepared;
        EXPECT_NEAR(d.states[3].mForce.y, -2.0f * 1.5f * 0.5f, 1e-6f) << prepared;
        EXPECT_NEAR(d.states[3].mForce.z, 2.0f * w, 1e-5f) << prepared;
    }
}

TEST(ChainForces, PoseAttractionWithoutFixedNodeOrRadiusStaysFinite) {
    // No fixed node: no centroid, so no pull; wind at falloff 1 and gravity still act.
    ChainBlocks c = poseChain();
    c.param(0).mFlags = 0;
    c.param(1).mFlags = 0;
    c.settings.mGravity = 2.0f;
    c.settings.mTransApplyWorld = 1;
    c.settings.mWindForce = vec(1, 0, 0);
    c.param(2).mSpring = 1.0f;
    c.states[2].mPos = vec(5, 5, 5);
    chainApplyPoseForce(c.blocks());
    for (uint32_t i = 0; i < 3; ++i) {
        const JxVector3 f = c.states[i].mForce;
        EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z)) << i;
    }
    EXPECT_NEAR(c.states[2].mForce.x, 1.0f, 1e-6f);
    EXPECT_NEAR(c.states[2].mForce.y, -2.0f, 1e-6f);
    EXPECT_NEAR(c.states[2].mForce.z, 0.0f, 1e-6f);
    // Every animated position on the one fixed node: R = 0, falloff 1, full pull.
    ChainBlocks d(2);
    d.header().mForceMode = kChainForcePose;
    d.param(0).mFlags = kChainNodeFixed;
    d.settings.mGravity = 0;
    d.states[1].mPos = vec(0, -1, 0);
    chainApplyPoseForce(d.blocks());
    EXPECT_NEAR(d.states[1].mForce.y, 1.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(d.states[1].mForce.x));
}

TEST(ChainForces, OtherModesLeaveTheForceAsItIs) {
    ChainBlocks c = pair(vec(0, -2, 0), kChainLinkSpring);
    c.header().mForceMode = 3;
    c.states[1].mForce = vec(1, 2, 3);
    chainApplyForce(c.blocks());
    EXPECT_EQ(c.states[1].mForce.x, 1.0f);
    EXPECT_EQ(c.states[1].mForce.z, 3.0f);
}

// [SECTION] Integration and damping

TEST(ChainIntegration, MassScalesAndNonPositiveMassCountsAsOne) {
    struct Case {
        float mass;
        float accel;
    };
    for (const Case k : {Case{2.0f, 0.5f}, Case{0.0f, 1.0f}, Case{-3.0f, 1.0f}, Case{0.5f, 2.0f}}) {
        ChainBlocks c = pair(vec(0, -1, 0), kChainLinkSpring);
        c.param(1).mMass = k.mass;
        c.states[1].mForce = vec(1, 0, 0);
        c.states[0].mForce = vec(1, 0, 0);
        chainIntegrate(c.blocks(), 0.1f);
        EXPECT_NEAR(c.states[1].mVelocity.x, k.accel * 0.1f, 1e-6f);
        EXPECT_NEAR(c.states[1].mPos.x, k.accel * 0.1f * 0.1f, 1e-6f);
        EXPECT_EQ(c.states[0].mVelocity.x, 0.0f) << "fixed nodes are not integrated";
    }
    EXPECT_FLOAT_EQ(chainIterationTime(1.0f, 2, 5), 0.1f);
    EXPECT_EQ(chainIterationTime(1.0f, 0, 5), 0.0f);
}

TEST(ChainIntegration, DampingIsUnclampedAndRandomAirDrawsFromTheGivenGenerator) {
    ChainBlocks c = pair(vec(0, -1, 0), kChainLinkSpring);
    c.param(0).mSpeedDamping = 0.5f;
    c.param(1).mSpeedDamping = 30.0f;  // above 1/dt: the velocity reverses
    c.states[0].mVelocity = vec(2, 0, 0);
    c.states[1].mVelocity = vec(1, 0, 0);
    c.settings.mSpeedDump = 0.0f;
    chainDamp(c.blocks(), 0.1f, nullptr);
    EXPECT_NEAR(c.states[0].mVelocity.x, 2 * 0.95f, 1e-6f) << "fixed nodes are damped too";
    EXPECT_NEAR(c.states[1].mVelocity.x, -2.0f, 1e-6f);
    // Random air resistance: one draw per node from the generator passed in.
    ChainBlocks d = pair(vec(0, -1, 0), kChainLinkSpring);
    d.settings.mSpeedDump = 2.0f;
    d.header().mAirScale = 0.5f;
    d.states[0].mVelocity = vec(1, 0, 0);
    d.states[1].mVelocity = vec(1, 0, 0);
    JxRandom g(99), copy(99);
    const JxRandom sharedBefore = getGlobalRandom();
    chainDamp(d.blocks(), 0.25f, &g);
    for (uint32_t i = 0; i < 2; ++i) {
        const float r = float(copy.next() & 0xFFFF);
        EXPECT_FLOAT_EQ(d.states[i].mVelocity.x, 1.0f - r * 1.0f / 65536.0f * 0.25f);
    }
    EXPECT_EQ(g.getW(), copy.getW());
    EXPECT_EQ(getGlobalRandom().getW(), sharedBefore.getW()) << "the shared generator is not drawn from";
}

// A free node hanging from a fixed one by a stiff spring, started 5 degrees out: the period
// of its swing is the pendulum's 2 pi sqrt(L / g).
TEST(ChainIntegration, PendulumPeriod) {
    const float L = 1.0f, g = 9.8f, a0 = 5.0f * 3.14159265f / 180.0f;
    ChainBlocks c(2);
    c.header().mForceMode = kChainForceSpring;
    c.param(0).mFlags = kChainNodeFixed;
    c.place(0, vec(0, 0, 0));
    c.place(1, vec(0, -L, 0));
    c.link(1, 0, 0, kChainLinkSpring);
    c.place(1, vec(L * std::sin(a0), -L * std::cos(a0), 0));
    c.param(1).mSpring = 20000.0f;
    c.param(1).mMass = 1.0f;
    c.states[0].mWriteBackMode = c.states[1].mWriteBackMode = kChainWriteKeep;
    c.settings.mGravity = g;
    c.settings.mSpeedDump = 0.0f;
    c.settings.mSolve = 20;
    c.settings.mStepTime = 1.0f / 60.0f;
    c.settings.mRandomDumpingFlag = 0;
    cChainJob job;
    c.bind(job);
    job.mKind = cChainJob::kSimulate;
    std::vector<double> crossings;
    float prevX = c.states[1].mPos.x;
    for (int frame = 1; frame < 60 * 12; ++frame) {
        job.reset();
        job.run();
        job.finish();
        const float x = c.states[1].mPos.x;
        if ((prevX > 0) != (x > 0)) {
            crossings.push_back((frame - 1 + prevX / (prevX - x)) / 60.0);  // linear between frames
        }
        prevX = x;
    }
    ASSERT_GE(crossings.size(), 8u);
    const double period = 2.0 * (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    const double expected = 2.0 * 3.14159265358979 * std::sqrt(L / g);
    EXPECT_NEAR(period, expected, 0.02 * expected);
}

TEST(ChainIntegration, NoSubStepsOnlyDamps) {
    ChainBlocks c;
    chain_test::randomChain(c, 6, 5, 0);
    c.settings.mSolve = 0;
    c.settings.mMotionBlendRatio = 0.0f;
    c.settings.mRandomDumpingFlag = 0;
    const ChainBlocks before = c;
    cChainJob job;
    c.bind(job);
    job.mKind = cChainJob::kSimulate;
    job.reset();
    job.run();
    job.finish();
    const float dt = c.settings.mStepTime;
    const float air = 1.0f - c.settings.mSpeedDump * dt;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(chain_test::sameBytes(&c.states[i].mPos, &before.states[i].mPos, 16)) << i;
        const float f = (1.0f - c.param(i).mSpeedDamping * dt) * air;
        EXPECT_FLOAT_EQ(c.states[i].mVelocity.x, before.states[i].mVelocity.x * (1.0f - c.param(i).mSpeedDamping * dt) * air)
            << i << " factor " << f;
        EXPECT_TRUE(chain_test::sameBytes(&c.states[i].mForce, &before.states[i].mForce, 16)) << "no force pass";
    }
}

// [SECTION] Collision

// Signed distance of a point from an obstacle's surface (negative inside), by brute force.
float signedDistance(const ChainObstacle& o, const Eigen::Vector3f& p) {
    auto boxDistance = [](const Eigen::Vector3f& q, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi) {
        const Eigen::Vector3f c = q.cwiseMax(lo).cwiseMin(hi);
        if ((c - q).squaredNorm() > 0) return (c - q).norm();
        float inside = 1e30f;
        for (int k = 0; k < 3; ++k) inside = std::min(inside, std::min(q[k] - lo[k], hi[k] - q[k]));
        return -inside;
    };
    switch (o.mKind) {
    case kChainShapeSphere: return (p - Eigen::Vector3f(o.mSphere.x, o.mSphere.y, o.mSphere.z)).norm() - o.mSphere.r;
    case kChainShapeCapsule: {
        const Eigen::Vector3f a = toEigen(o.mCapsule.p0), b = toEigen(o.mCapsule.p1);
        const float t = std::clamp((p - a).dot(b - a) / (b - a).squaredNorm(), 0.0f, 1.0f);
        return (p - (a + t * (b - a))).norm() - o.mCapsule.radius;
    }
    case kChainShapeAABB: return boxDistance(p, toEigen(o.mBox.min), toEigen(o.mBox.max));
    case kChainShapeOBB: {
        Eigen::Vector3f local;
        const Eigen::Vector3f d = p - Eigen::Vector3f(o.mObb.frame.m[3][0], o.mObb.frame.m[3][1], o.mObb.frame.m[3][2]);
        for (int k = 0; k < 3; ++k) {
            local[k] = d.dot(Eigen::Vector3f(o.mObb.frame.m[k][0], o.mObb.frame.m[k][1], o.mObb.frame.m[k][2]));
        }
        const Eigen::Vector3f e = toEigen(o.mObb.extent);
        return boxDistance(local, -e, e);
    }
    default: return 1e30f;
    }
}

struct OneObstacle {
    ChainCollider collider;
    ChainShapeOBB shape;
};
ChainObstacle placeOne(const void* context, uint32_t) {
    const auto* o = static_cast<const OneObstacle*>(context);
    return chainPlaceCollider(o->collider, &o->shape);
}
// The same obstacle without its bounding sphere: every body is tested.
ChainObstacle placeOneUnbounded(const void* context, uint32_t k) {
    ChainObstacle o = placeOne(context, k);
    o.mBound.r = -1.0f;
    return o;
}

OneObstacle makeObstacle(uint32_t kind) {
    OneObstacle o;
    std::memset(&o, 0, sizeof(o));
    o.collider.mShapeKind = kind;
    o.collider.mScale = vec(1.0f, 1.25f, 1.0f);
    o.collider.mMatrix = fromEigen(Eigen::AngleAxisf(0.6f, Eigen::Vector3f(1, 2, 0.5f).normalized()).toRotationMatrix());
    o.collider.mMatrix.m[3][0] = 0.1f;
    o.collider.mMatrix.m[3][1] = -0.2f;
    o.collider.mMatrix.m[3][2] = 0.05f;
    if (kind == kChainShapeSphere) {
        auto* s = reinterpret_cast<ChainShapeSphere*>(&o.shape);
        s->mCentre[0] = 0.1f;
        s->mRadius = 0.4f;
    } else if (kind == kChainShapeCapsule) {
        auto* s = reinterpret_cast<ChainShapeCapsule*>(&o.shape);
        s->mP0 = vec(-0.4f, 0, 0);
        s->mP1 = vec(0.4f, 0.1f, 0);
        s->mRadius = 0.3f;
    } else {
        o.shape.mMin = vec(-0.3f, -0.2f, -0.4f);
        o.shape.mMax = vec(0.3f, 0.25f, 0.35f);
    }
    return o;
}

TEST(ChainCollision, RandomNodesLeaveEveryShapeWithFrictionAcrossTheNormal) {
    for (uint32_t kind = 0; kind < 4; ++kind) {
        OneObstacle obstacle = makeObstacle(kind);
        ASSERT_GE(placeOne(&obstacle, 0).mBound.r, 0.0f) << "kind " << kind << " is bounded";
        ChainObstacleSet set{1, &placeOne, &obstacle};
        const ChainObstacle placed = placeOne(&obstacle, 0);
        JxRandom r(100 + kind);
        int hits = 0;
        for (int i = 0; i < 10000; ++i) {
            ChainBlocks c = pair(rangeVec(r, -1, 1), kChainLinkSpring);
            c.param(1).mColRadius = range(r, 0.01f, 0.2f);
            c.param(1).mFriction = range(r, 0.0f, 1.0f);
            const JxVector3 force = rangeVec(r, -5, 5);
            c.states[1].mForce = force;
            const JxVector3 p0 = c.states[1].mPos;
            const JxVector3 v0 = c.states[1].mVelocity;
            const float before = signedDistance(placed, toEigen(p0)) - c.param(1).mColRadius;
            uint32_t lastHit = 0, attr = 77;
            ChainBlocks unbounded = c;
            ChainObstacleSet all{1, &placeOneUnbounded, &obstacle};
            const uint32_t n = chainCollide(c.blocks(), set, &lastHit, &attr);
            ASSERT_EQ(chainCollide(unbounded.blocks(), all, nullptr, nullptr), n);
            ASSERT_TRUE(chain_test::sameBytes(&unbounded.states[1], &c.states[1], sizeof(ChainNodeState)))
                << "the bounding sphere only skips tests that cannot hit";
            const Eigen::Vector3f p = toEigen(c.states[1].mPos);
            const float depth = c.param(1).mColRadius - signedDistance(placed, p);
            ASSERT_LE(depth, 1e-3f) << "kind " << kind << " node " << i;
            const Eigen::Vector3f moved = p - toEigen(p0);
            const Eigen::Vector3f dv = toEigen(c.states[1].mVelocity) - toEigen(v0);
            EXPECT_NEAR((moved - dv).norm(), 0.0f, 1e-5f) << "the push is added to the velocity";
            if (before > 1e-4f) {
                EXPECT_EQ(n, 0u);
                EXPECT_EQ(moved.norm(), 0.0f);
            }
            if (n == 0) continue;
            ++hits;
            EXPECT_EQ(lastHit, 77u);
            // Friction takes only the part of the force across the push direction.
            if (moved.norm() <= 1e-4f) continue;
            const Eigen::Vector3f nrm = -moved.normalized();
            const Eigen::Vector3f df = toEigen(c.states[1].mForce) - toEigen(force);
            EXPECT_NEAR(df.dot(nrm), 0.0f, 1e-3f) << "kind " << kind;
            if (toEigen(force).dot(nrm) < -1e-3f || c.param(1).mFriction == 0) {
                EXPECT_EQ(df.norm(), 0.0f);
            }
            if (toEigen(force).dot(nrm) > 1e-3f && c.param(1).mFriction > 0) {
                const Eigen::Vector3f ft = toEigen(force) - nrm * toEigen(force).dot(nrm);
                EXPECT_NEAR(df.norm(), c.param(1).mFriction * ft.norm(), 1e-3f);
            }
        }
        EXPECT_GT(hits, 100) << "kind " << kind;
    }
}

TEST(ChainCollision, BoundsSkipOnlyCapsuleBodiesThatCannotHit) {
    for (uint32_t kind = 0; kind < 4; ++kind) {
        OneObstacle obstacle = makeObstacle(kind);
        ChainObstacleSet set{1, &placeOne, &obstacle};
        ChainObstacleSet all{1, &placeOneUnbounded, &obstacle};
        JxRandom r(200 + kind);
        int hits = 0;
        for (int i = 0; i < 3000; ++i) {
            ChainBlocks c(2);
            c.place(0, rangeVec(r, -1, 1));
            c.place(1, rangeVec(r, -1, 1));
            c.link(1, 0, 0, kChainLinkSpring);
            c.param(0).mFlags = kChainNodeFixed;
            c.param(1).mColShape = 2;
            c.param(1).mColRadius = range(r, 0.01f, 0.2f);
            c.param(1).mFriction = 0.5f;
            c.states[1].mForce = rangeVec(r, -5, 5);
            ChainBlocks unbounded = c;
            const uint32_t n = chainCollide(c.blocks(), set, nullptr, nullptr);
            ASSERT_EQ(chainCollide(unbounded.blocks(), all, nullptr, nullptr), n);
            for (uint32_t k = 0; k < 2; ++k) {
                ASSERT_TRUE(chain_test::sameBytes(&unbounded.states[k], &c.states[k], sizeof(ChainNodeState)))
                    << "kind " << kind << " case " << i;
            }
            hits += n != 0;
        }
        EXPECT_GT(hits, 100) << "kind " << kind;
        EXPECT_LT(hits, 2900) << "kind " << kind;
    }
}

TEST(ChainCollision, ShapesWithoutAWorldSphereAreNotBounded) {
    struct Case {
        const char* name;
        void (*make)(ChainObstacle&);
        bool bounded;
    };
    const Case cases[] = {
        {"sphere", [](ChainObstacle& o) { o.mKind = kChainShapeSphere, o.mSphere = {1, 2, 3, 0.5f}; }, true},
        {"negative radius", [](ChainObstacle& o) { o.mKind = kChainShapeSphere, o.mSphere = {1, 2, 3, -0.5f}; }, false},
        {"capsule", [](ChainObstacle& o) {
             o.mKind = kChainShapeCapsule;
             o.mCapsule.p0 = vec(0, 0, 0);
             o.mCapsule.p1 = vec(0, 2, 0);
             o.mCapsule.radius = 0.5f;
         }, true},
        {"point sphere", [](ChainObstacle& o) { o.mKind = kChainShapeSphere, o.mSphere = {1, 2, 3, 0.0f}; }, true},
        {"inverted box", [](ChainObstacle& o) {
             o.mKind = kChainShapeAABB;
             o.mBox.min = vec(1, 0, 0);
             o.mBox.max = vec(0, 1, 1);
         }, false},
        {"box inverted along Y", [](ChainObstacle& o) {
             o.mKind = kChainShapeAABB;
             o.mBox.min = vec(0, 1, 0);
             o.mBox.max = vec(1, 0, 1);
         }, false},
        {"box inverted along Z", [](ChainObstacle& o) {
             o.mKind = kChainShapeAABB;
             o.mBox.min = vec(0, 0, 1);
             o.mBox.max = vec(1, 1, 0);
         }, false},
        {"scaled oriented box", [](ChainObstacle& o) {
             o.mKind = kChainShapeOBB;
             o.mObb.frame = JxMatrix44::identity();
             o.mObb.frame.m[0][0] = 2.0f;
             o.mObb.extent = vec(1, 1, 1);
         }, false},
        {"sheared oriented box", [](ChainObstacle& o) {
             o.mKind = kChainShapeOBB;
             o.mObb.frame = JxMatrix44::identity();
             o.mObb.frame.m[1][0] = 0.6f;
             o.mObb.frame.m[1][1] = 0.8f;
             o.mObb.extent = vec(1, 1, 1);
         }, false},
        {"not finite", [](ChainObstacle& o) { o.mKind = kChainShapeSphere, o.mSphere = {NAN, 0, 0, 1}; }, false},
    };
    for (const Case& c : cases) {
        ChainObstacle o;
        c.make(o);
        chainBoundObstacle(o);
        EXPECT_EQ(o.mBound.r >= 0.0f, c.bounded) << c.name;
    }
    // The capsule's sphere: centre at the middle, half the axis plus the radius.
    ChainObstacle o;
    cases[2].make(o);
    chainBoundObstacle(o);
    EXPECT_FLOAT_EQ(o.mBound.y, 1.0f);
    EXPECT_FLOAT_EQ(o.mBound.r, 1.5f);
}

TEST(ChainCollision, CapsuleBodiesFollowLinksToLowerJointsAndShareFriction) {
    OneObstacle obstacle = makeObstacle(kChainShapeSphere);
    ChainObstacleSet set{1, &placeOne, &obstacle};
    const ChainObstacle placed = placeOne(&obstacle, 0);
    ChainBlocks c(3);
    c.place(0, vec(-1.0f, placed.mSphere.y + 0.1f, placed.mSphere.z));
    c.place(1, vec(1.0f, placed.mSphere.y + 0.1f, placed.mSphere.z));
    c.place(2, vec(5, 5, 5));
    c.link(1, 0, 0, kChainLinkSpring);  // to a lower joint number: a capsule
    c.link(1, 1, 2, kChainLinkSpring);  // to a higher one: no body
    c.param(1).mColShape = 2;
    c.param(1).mColRadius = 0.05f;
    c.param(1).mFriction = 0.5f;
    c.param(0).mFlags = kChainNodeFixed;
    c.states[1].mForce = vec(0, -1, 0.2f);
    const uint32_t n = chainCollide(c.blocks(), set, nullptr, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_GT(c.states[1].mPos.y, placed.mSphere.y + 0.1f) << "pushed up, away from the sphere";
    // The normal points straight down from the axis to the sphere: T = (0, 0, 0.2) x 0.5.
    EXPECT_NEAR(c.states[1].mForce.y, -1.0f, 1e-5f);
    EXPECT_NEAR(c.states[1].mForce.z, 0.1f, 1e-5f);
    EXPECT_NEAR(c.states[0].mForce.z, -0.1f, 1e-5f) << "the linked node shares the friction";
    EXPECT_NEAR(c.states[0].mForce.y, 0.0f, 1e-5f);
    EXPECT_EQ(c.states[2].mForce.z, 0.0f);
}

// Two overlapping spheres: each push starts from the body as taken before the loop, so the
// later one replaces the earlier; the velocity keeps the net change.
TEST(ChainCollision, ALaterObstaclesPushReplacesAnEarlierOne) {
    struct Two {
        ChainObstacle o[2];
    } two;
    two.o[0].mKind = two.o[1].mKind = kChainShapeSphere;
    two.o[0].mSphere = {0.3f, 0, 0, 0.5f};
    two.o[1].mSphere = {-0.3f, 0.1f, 0, 0.5f};
    ChainObstacleSet set{2, [](const void* c, uint32_t k) { return static_cast<const Two*>(c)->o[k]; }, &two};
    ChainBlocks c = pair(vec(0, 0, 0), kChainLinkSpring);
    c.param(1).mColRadius = 0.1f;
    const JxVector3 v0 = c.states[1].mVelocity;
    EXPECT_EQ(chainCollide(c.blocks(), set, nullptr, nullptr), 2u);
    // Only the second push shows: out of sphere 1 along the line from its centre.
    const Eigen::Vector3f p = toEigen(c.states[1].mPos);
    const Eigen::Vector3f centre1(-0.3f, 0.1f, 0);
    EXPECT_NEAR((p - centre1).norm(), 0.6f, 1e-5f);
    EXPECT_LT((p - Eigen::Vector3f(0.3f, 0, 0)).norm(), 0.6f - 1e-3f) << "left inside the first sphere";
    EXPECT_NEAR(c.states[1].mVelocity.x - v0.x, p.x(), 1e-6f);
    EXPECT_NEAR(c.states[1].mVelocity.y - v0.y, p.y(), 1e-6f);
}

TEST(ChainCollision, OtherKindsNeverHit) {
    OneObstacle obstacle = makeObstacle(kChainShapeSphere);
    obstacle.collider.mShapeKind = 7;
    ChainObstacleSet set{1, &placeOne, &obstacle};
    ChainBlocks c = pair(vec(0.1f, -0.2f, 0.05f), kChainLinkSpring);
    c.param(1).mColRadius = 1.0f;
    EXPECT_EQ(chainCollide(c.blocks(), set, nullptr, nullptr), 0u);
    EXPECT_EQ(chainPlaceCollider(obstacle.collider, nullptr).mKind, 0xffffffffu);
}

TEST(ChainCollision, MovingCollidersInterpolateTheirOrientation) {
    ChainCollider c;
    std::memset(&c, 0, sizeof(c));
    c.mFlags = kChainColliderMoving;
    c.mStartQuat = {0, 0, 0, 1};
    c.mEndQuat = {0, std::sin(0.5f), 0, std::cos(0.5f)};  // 1 radian about Y
    c.mTStep = 0.5f;
    c.mPosStep = vec(1, 0, 0);
    ChainCollider still = c;
    still.mFlags = 0;
    ChainCollider both[2] = {c, still};
    chainMoveColliders(both, 2);
    EXPECT_FLOAT_EQ(both[0].mT, 0.5f);
    EXPECT_FLOAT_EQ(both[0].mPos.x, 1.0f);
    const Eigen::Matrix3f e = Eigen::AngleAxisf(0.5f, Eigen::Vector3f::UnitY()).toRotationMatrix();
    const JxMatrix44 em = fromEigen(e);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(both[0].mMatrix.m[a][b], em.m[a][b], 1e-5f);
    EXPECT_FLOAT_EQ(both[0].mMatrix.m[3][0], 1.0f);
    EXPECT_EQ(both[1].mT, 0.0f) << "a collider without the moving bit stays";
    // A second step goes on from the first: the end orientation, two steps along X.
    chainMoveColliders(both, 2);
    EXPECT_FLOAT_EQ(both[0].mT, 1.0f);
    EXPECT_FLOAT_EQ(both[0].mPos.x, 2.0f);
    const JxMatrix44 end = fromEigen(Eigen::AngleAxisf(1.0f, Eigen::Vector3f::UnitY()).toRotationMatrix());
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(both[0].mMatrix.m[a][b], end.m[a][b], 1e-5f);
    EXPECT_FLOAT_EQ(both[0].mMatrix.m[3][0], 2.0f);
}

// Each shape kind placed by a collider whose matrix turns a quarter turn about Z (row vectors:
// X to Y, Y to -X) and moves by (1, 2, 3), scaled (2, 3, 0.5): the sphere's and capsule's points
// transformed and their radii scaled by Y; the box's corners moved, then scaled axis by axis; the
// oriented box's centre the scaled middle transformed, its frame the collider's axes, its half
// extents scaled axis by axis.
TEST(ChainCollision, CollidersPlaceEachShapeKind) {
    ChainCollider c;
    std::memset(&c, 0, sizeof(c));
    c.mMatrix = JxMatrix44::identity();
    c.mMatrix.m[0][0] = 0;
    c.mMatrix.m[0][1] = 1;
    c.mMatrix.m[1][0] = -1;
    c.mMatrix.m[1][1] = 0;
    c.mMatrix.m[3][0] = 1;
    c.mMatrix.m[3][1] = 2;
    c.mMatrix.m[3][2] = 3;
    c.mScale = vec(2, 3, 0.5f);
    auto expectVec = [](const JxVector3& v, float x, float y, float z, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-6f) << what;
        EXPECT_NEAR(v.y, y, 1e-6f) << what;
        EXPECT_NEAR(v.z, z, 1e-6f) << what;
    };
    {
        ChainShapeSphere s;
        std::memset(&s, 0, sizeof(s));
        s.mCentre[0] = 0.5f;
        s.mRadius = 0.2f;
        c.mShapeKind = kChainShapeSphere;
        const ChainObstacle o = chainPlaceCollider(c, &s);
        EXPECT_EQ(o.mKind, uint32_t(kChainShapeSphere));
        expectVec(vec(o.mSphere.x, o.mSphere.y, o.mSphere.z), 1, 2.5f, 3, "sphere centre");
        EXPECT_NEAR(o.mSphere.r, 0.6f, 1e-6f);
    }
    {
        ChainShapeCapsule s;
        std::memset(&s, 0, sizeof(s));
        s.mP1 = vec(1, 0, 0);
        s.mRadius = 0.1f;
        c.mShapeKind = kChainShapeCapsule;
        const ChainObstacle o = chainPlaceCollider(c, &s);
        EXPECT_EQ(o.mKind, uint32_t(kChainShapeCapsule));
        expectVec(o.mCapsule.p0, 1, 2, 3, "capsule p0");
        expectVec(o.mCapsule.p1, 1, 3, 3, "capsule p1");
        EXPECT_NEAR(o.mCapsule.radius, 0.3f, 1e-6f);
    }
    {
        ChainShapeAABB s;
        std::memset(&s, 0, sizeof(s));
        s.mMin = vec(-1, -1, -1);
        s.mMax = vec(1, 2, 3);
        c.mShapeKind = kChainShapeAABB;
        const ChainObstacle o = chainPlaceCollider(c, &s);
        EXPECT_EQ(o.mKind, uint32_t(kChainShapeAABB));
        expectVec(o.mBox.min, 0, 3, 1, "box min");
        expectVec(o.mBox.max, 4, 12, 3, "box max");
    }
    {
        ChainShapeOBB s;
        std::memset(&s, 0, sizeof(s));
        s.mMin = vec(-1, -2, -3);
        s.mMax = vec(3, 4, 1);
        c.mShapeKind = kChainShapeOBB;
        const ChainObstacle o = chainPlaceCollider(c, &s);
        EXPECT_EQ(o.mKind, uint32_t(kChainShapeOBB));
        // Middle (1, 1, -1) scaled to (2, 3, -0.5): 2 Y + 3 (-X) - 0.5 Z + (1, 2, 3).
        expectVec(row3Of(o.mObb.frame, 3), -2, 4, 2.5f, "oriented box centre");
        expectVec(row3Of(o.mObb.frame, 0), 0, 1, 0, "oriented box X axis");
        expectVec(row3Of(o.mObb.frame, 1), -1, 0, 0, "oriented box Y axis");
        expectVec(o.mObb.extent, 4, 9, 1, "oriented box half extents");
        EXPECT_EQ(o.mObb.frame.m[3][3], 1.0f);
    }
}

// [SECTION] Angle limits

TEST(ChainLimits, AnglesAreClampedAboutTheParentFrame) {
    // Node 1 hangs from fixed node 0 with rest direction +Y (toward its parent); it is pulled
    // out 1 radian about Z, past a 0.3 radian limit.
    ChainBlocks c(2);
    c.param(0).mFlags = kChainNodeFixed;
    c.states[0].mWriteBackMode = kChainWriteKeep;
    c.place(0, vec(0, 0, 0));
    c.place(1, vec(0, -2, 0));
    c.link(1, 0, 0, kChainLinkBend);
    c.param(1).mLimitEnable = 1;
    for (int k = 0; k < 3; ++k) {
        c.param(1).mLimitMin[k] = -0.3f;
        c.param(1).mLimitMax[k] = 0.3f;
    }
    const JxVector3 out = vec(2 * std::sin(1.0f), -2 * std::cos(1.0f), 0);
    c.states[1].mPos = out;
    c.states[1].mForce = vec(5, 0, 0);
    chainLimitAngles(c.blocks(), ChainLimitRule::kSquared);
    const JxVector3 p = c.states[1].mPos;
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 2.0f, 1e-4f) << "the distance is kept";
    EXPECT_NEAR(std::atan2(p.x, -p.y), 0.3f, 1e-4f);
    EXPECT_EQ(p.w, 0.0f);
    // The force against the correction (toward -x) is cut, its other part kept.
    EXPECT_GE(c.states[1].mForce.x * (p.x - out.x) + c.states[1].mForce.y * (p.y - out.y), -1e-4f);
    EXPECT_FLOAT_EQ(c.states[1].mWorld.m[3][0], p.x);
    // Within the limits the position stays, only the matrix is rebuilt.
    ChainBlocks d = c;
    d.states[1].mPos = vec(2 * std::sin(0.2f), -2 * std::cos(0.2f), 0);
    const JxVector3 in = d.states[1].mPos;
    d.states[1].mForce = vec(5, 0, 0);
    chainLimitAngles(d.blocks(), ChainLimitRule::kSquared);
    EXPECT_TRUE(chain_test::sameBytes(&d.states[1].mPos, &in, 16)) << "exactly where it was";
    EXPECT_EQ(d.states[1].mForce.x, 5.0f) << "no correction, no force removed";
    const Eigen::Matrix3f e = Eigen::AngleAxisf(0.2f, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    const JxMatrix44 em = fromEigen(e);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(d.states[1].mWorld.m[a][b], em.m[a][b], 1e-4f);
}

// Random parent frames, rest directions, node positions and limits: the limited node lies at
// its old distance, along the rest direction turned by Eigen's composition of the clamped
// Z, X, Y angles of the arc, taken into the parent frame.
TEST(ChainLimits, RandomLimitsAgainstEigen) {
    JxRandom r(15);
    int clampedCases = 0;
    for (int i = 0; i < 300; ++i) {
        ChainBlocks c(2);
        c.param(0).mFlags = kChainNodeFixed;
        c.states[0].mWriteBackMode = 0;  // the parent frame is its state's world matrix
        const Eigen::Quaternionf pq = randomQuat(r);
        JxMatrix44 frame = fromEigen(pq.toRotationMatrix());
        const float scale[3] = {range(r, 0.5f, 2), range(r, 0.5f, 2), range(r, 0.5f, 2)};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) frame.m[a][b] *= scale[a];
        const Eigen::Vector3f parentPos(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1));
        frame.m[3][0] = parentPos.x();
        frame.m[3][1] = parentPos.y();
        frame.m[3][2] = parentPos.z();
        c.states[0].mWorld = frame;
        c.states[0].mPos = vec(parentPos.x(), parentPos.y(), parentPos.z());
        const Eigen::Vector3f rest = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        c.states[1].mRestDir[0] = vec(rest.x(), rest.y(), rest.z());
        c.states[1].mLinkNode[0] = 0;
        c.states[1].mLinkType[0] = kChainLinkBend;
        c.param(1).mLinkNum = 1;
        c.param(1).mLimitEnable = 1;
        for (int k = 0; k < 3; ++k) {
            c.param(1).mLimitMin[k] = -range(r, 0.05f, 1.0f);
            c.param(1).mLimitMax[k] = range(r, 0.05f, 1.0f);
        }
        const Eigen::Vector3f dir = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        const float l = range(r, 0.2f, 2.0f);
        const Eigen::Vector3f node = parentPos - dir * l;
        c.states[1].mPos = vec(node.x(), node.y(), node.z());
        // Expected: u in the parent frame (rotation only), the arc, its ZXY angles clamped.
        const Eigen::Matrix3f rot = pq.toRotationMatrix();  // columns: the frame's axes
        const Eigen::Vector3f u = rot.transpose() * dir;
        if (rest.dot(u) < -0.99f) continue;
        const Eigen::Quaternionf arc = Eigen::Quaternionf::FromTwoVectors(rest, u);
        const JxVector4 angles = getEulerZXY(fromEigen(arc.toRotationMatrix()));
        float clampedAngles[3] = {angles.x, angles.y, angles.z};
        bool clamped = false;
        for (int k = 0; k < 3; ++k) {
            const float v = std::clamp(clampedAngles[k], c.param(1).mLimitMin[k], c.param(1).mLimitMax[k]);
            clamped |= v != clampedAngles[k];
            clampedAngles[k] = v;
        }
        clampedCases += clamped;
        const Eigen::Matrix3f limited = (Eigen::AngleAxisf(clampedAngles[1], Eigen::Vector3f::UnitY()) *
                                         Eigen::AngleAxisf(clampedAngles[0], Eigen::Vector3f::UnitX()) *
                                         Eigen::AngleAxisf(clampedAngles[2], Eigen::Vector3f::UnitZ()))
                                            .toRotationMatrix();
        const Eigen::Vector3f expected = parentPos - rot * (limited * rest) * l;
        chainLimitAngles(c.blocks(), ChainLimitRule::kSquared);
        EXPECT_NEAR((toEigen(c.states[1].mPos) - expected).norm(), 0.0f, 2e-3f) << "case " << i;
        EXPECT_NEAR((toEigen(c.states[1].mPos) - parentPos).norm(), l, 1e-4f) << "case " << i;
    }
    EXPECT_GT(clampedCases, 100);
}

// A prepared run's angle-limit constants of nodes whose limits repeat those of an earlier node
// (a chain's nodes often share them) equal the constants each node gets alone: limits shared,
// shared after others, differing in one bit of one angle, not numbers, past a quarter turn.
TEST(ChainLimits, NodesSharingTheirLimitsGetTheConstantsTheyGetAlone) {
    const float a[6] = {-0.6f, -0.5f, -0.4f, 0.6f, 0.5f, 0.4f};
    const float b[6] = {-0.3f, -1.2f, -0.2f, 0.3f, 1.2f, 0.25f};
    float c1[6];
    std::memcpy(c1, a, sizeof(c1));
    c1[4] = std::nextafter(c1[4], 1.0f);
    const float nan[6] = {-0.6f, std::nanf(""), -0.4f, 0.6f, 0.5f, 0.4f};
    const float wide[6] = {-2.0f, -0.5f, -0.4f, 2.0f, 0.5f, 0.4f};
    // a's maximums with other minimums.
    const float lows[6] = {-0.2f, -0.5f, -0.4f, 0.6f, 0.5f, 0.4f};
    const float* limits[] = {a, a, b, a, c1, c1, nan, nan, wide, a, wide, a, lows};
    constexpr uint32_t kNodes = sizeof(limits) / sizeof(limits[0]) + 1;
    ChainBlocks chain(kNodes);
    chain.param(0).mFlags = kChainNodeFixed;
    auto limit = [](ChainBlocks& blocks, uint32_t i, const float* l) {
        blocks.states[i].mLinkNode[0] = uint8_t(i - 1);
        blocks.states[i].mLinkType[0] = kChainLinkBend;
        blocks.param(i).mLinkNum = 1;
        blocks.param(i).mLimitEnable = 1;
        for (int k = 0; k < 3; ++k) {
            blocks.param(i).mLimitMin[k] = l[k];
            blocks.param(i).mLimitMax[k] = l[3 + k];
        }
    };
    for (uint32_t i = 1; i < kNodes; ++i) limit(chain, i, limits[i - 1]);
    ChainRunCache run;
    chainPrepareRun(chain.blocks(), run);
    ASSERT_TRUE(run.mValid);
    for (uint32_t i = 1; i < kNodes; ++i) {
        ChainBlocks one(2);
        one.param(0).mFlags = kChainNodeFixed;
        limit(one, 1, limits[i - 1]);
        ChainRunCache alone;
        chainPrepareRun(one.blocks(), alone);
        EXPECT_EQ(std::memcmp(&run.mLimit[i], &alone.mLimit[1], sizeof(alone.mLimit[1])), 0) << "node " << i;
        ChainLimitConsts direct;
        chainLimitConsts(one.param(1), direct);
        EXPECT_EQ(std::memcmp(&direct, &alone.mLimit[1], sizeof(direct)), 0) << "node " << i;
    }
}

// A thread's first prepared run has nothing remembered yet: limits all zero (which the memory
// would hold before anything was put in it) get the constants worked out for them.
TEST(ChainLimits, AThreadsFirstRunWorksItsConstantsOut) {
    ChainLimitConsts direct, first;
    std::thread t([&] {
        ChainBlocks one(2);
        one.param(0).mFlags = kChainNodeFixed;
        one.states[1].mLinkNode[0] = 0;
        one.states[1].mLinkType[0] = kChainLinkBend;
        one.param(1).mLinkNum = 1;
        one.param(1).mLimitEnable = 1;
        ChainRunCache run;
        chainPrepareRun(one.blocks(), run);
        first = run.mLimit[1];
        chainLimitConsts(one.param(1), direct);
    });
    t.join();
    EXPECT_EQ(std::memcmp(&direct, &first, sizeof(direct)), 0);
    EXPECT_NE(direct.mUse[0] | direct.mAlways[0], 0u) << "a limit of zero takes part";
}

// A run is prepared for chains of up to ChainRunCache::kMaxNodes nodes and not past that.
TEST(ChainLimits, RunsArePreparedUpToTheirNodeCapacity) {
    for (uint32_t n : {ChainRunCache::kMaxNodes, ChainRunCache::kMaxNodes + 1}) {
        ChainBlocks c;
        chain_test::hangingChain(c, n, 0.1f);
        for (uint32_t i = 1; i < n; ++i) c.param(i).mLimitEnable = 1;
        ChainRunCache run;
        chainPrepareRun(c.blocks(), run);
        EXPECT_EQ(run.mValid, n <= ChainRunCache::kMaxNodes) << n;
    }
}

// A node turned exactly a half turn about Z from its rest direction (straight above its parent,
// its rest direction pointing up to it): a Z limit of exactly 0 either way holds the Z angle of
// +-pi above it, so the node comes back below its parent at its distance.
TEST(ChainLimits, AHalfTurnLiesOutsideAZeroLimit) {
    for (bool prepared : {false, true}) {
        ChainBlocks c(2);
        c.param(0).mFlags = kChainNodeFixed;
        c.states[0].mWriteBackMode = 0;
        c.place(0, vec(0, 0, 0));
        c.place(1, vec(0, -2, 0));
        c.link(1, 0, 0, kChainLinkBend);
        c.param(1).mLimitEnable = 1;
        for (int k = 0; k < 2; ++k) {
            c.param(1).mLimitMin[k] = -1.0f;
            c.param(1).mLimitMax[k] = 1.0f;
        }
        c.param(1).mLimitMin[2] = c.param(1).mLimitMax[2] = 0.0f;
        c.states[1].mPos = vec(0, 2, 0);
        ChainStepBlocks b = c.blocks();
        ChainRunCache run;
        if (prepared) {
            chainPrepareRun(b, run);
            b.mpRun = &run;
        }
        chainLimitAngles(b, ChainLimitRule::kSquared);
        EXPECT_NEAR(c.states[1].mPos.x, 0.0f, 1e-6f) << prepared;
        EXPECT_NEAR(c.states[1].mPos.y, -2.0f, 1e-6f) << prepared;
        EXPECT_NEAR(c.states[1].mPos.z, 0.0f, 1e-6f) << prepared;
    }
}

// The limit pass over a prepared run (its constants taken once) against the pass without one:
// the same bytes, for limits far from, near (1e-7 to 1e-3 rad) and exactly at the arc's own
// angles, on either side, crossed, past a quarter turn, just below one and not numbers, under
// parents taken from the state or the animation.
TEST(ChainLimits, APreparedRunGivesTheSameBytes) {
    JxRandom r(77);
    const float offsets[] = {0.0f, 1e-7f, 1e-6f, 1e-5f, 1e-4f, 2e-4f, 1e-3f};
    int moved = 0;
    for (int i = 0; i < 3000; ++i) {
        ChainBlocks c(2);
        c.param(0).mFlags = kChainNodeFixed;
        const bool animParent = (r.next() & 3) == 0;
        c.states[0].mWriteBackMode = animParent ? uint32_t(kChainWriteKeep) : 0u;
        JxMatrix44 frame = fromEigen(randomQuat(r).toRotationMatrix());
        for (int a = 0; a < 3; ++a) {
            const float sc = range(r, 0.5f, 2.0f);
            for (int b = 0; b < 3; ++b) frame.m[a][b] *= sc;
        }
        const JxVector3 parent = rangeVec(r, -1, 1);
        frame.m[3][0] = parent.x;
        frame.m[3][1] = parent.y;
        frame.m[3][2] = parent.z;
        c.states[0].mWorld = frame;
        c.animated[0].mMatrix = frame;
        c.states[0].mPos = parent;
        const Eigen::Vector3f rest = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        c.states[1].mRestDir[0] = vec(rest.x(), rest.y(), rest.z());
        c.states[1].mLinkNode[0] = 0;
        c.states[1].mLinkType[0] = kChainLinkBend;
        c.param(1).mLinkNum = 1;
        c.param(1).mLimitEnable = 1;
        const Eigen::Vector3f dir = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        const float l = range(r, 0.2f, 2.0f);
        c.states[1].mPos = vec(parent.x - dir.x() * l, parent.y - dir.y() * l, parent.z - dir.z() * l);
        c.states[1].mForce = rangeVec(r, -1, 1);
        // The arc's own angles, taken as the pass takes them.
        const JxMatrix44 rot = chainmath::withoutScale(frame);
        const JxVector3 d = vec(parent.x - c.states[1].mPos.x, parent.y - c.states[1].mPos.y,
                                parent.z - c.states[1].mPos.z);
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const JxVector3 dw = vec(d.x * (1.0f / dl), d.y * (1.0f / dl), d.z * (1.0f / dl));
        JxVector3 u = {};
        for (int k = 0; k < 3; ++k) (&u.x)[k] = rot.m[k][0] * dw.x + rot.m[k][1] * dw.y + rot.m[k][2] * dw.z;
        const JxVector4 angles = getEulerZXY(chainmath::shortestArcMatrix(c.states[1].mRestDir[0], u));
        for (int k = 0; k < 3; ++k) {
            const float own = (&angles.x)[k];
            float& lo = c.param(1).mLimitMin[k];
            float& hi = c.param(1).mLimitMax[k];
            switch (r.next() % 7) {
                case 0: lo = -range(r, 0.1f, 1.4f); hi = range(r, 0.1f, 1.4f); break;
                case 1: case 2: {
                    const float off = offsets[r.next() % 7];
                    const float sign = (r.next() & 1) ? 1.0f : -1.0f;
                    lo = (r.next() & 1) ? own - 0.5f : own + sign * off;
                    hi = (r.next() & 1) ? own + 0.5f : own + sign * off;
                    break;
                }
                case 3: lo = -range(r, 1.6f, 4.0f); hi = range(r, 1.6f, 4.0f); break;
                case 4: lo = -range(r, 1.5f, 1.6f); hi = range(r, 1.5f, 1.6f); break;
                case 5: lo = range(r, 0.1f, 0.5f); hi = -range(r, 0.1f, 0.5f); break;
                default: lo = (r.next() & 1) ? std::nanf("") : -1.0f; hi = std::nanf(""); break;
            }
        }
        ChainBlocks prepared = c;
        const JxVector3 before = c.states[1].mPos;
        const ChainLimitRule rule = (r.next() & 1) ? ChainLimitRule::kSquared : ChainLimitRule::kLength;
        chainLimitAngles(c.blocks(), rule);
        ChainRunCache run;
        ChainStepBlocks v = prepared.blocks();
        chainPrepareRun(v, run);
        ASSERT_TRUE(run.mValid);
        v.mpRun = &run;
        chainLimitAngles(v, rule);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_TRUE(chain_test::sameBytes(&c.states[k], &prepared.states[k], sizeof(ChainNodeState)))
                << "case " << i << " node " << k;
        }
        moved += !chain_test::sameBytes(&c.states[1].mPos, &before, 12);
    }
    // Clamped and unclamped nodes both came up often.
    EXPECT_GT(moved, 300);
    EXPECT_LT(moved, 2700);
}

// Node 1's angle limit (parent node 0, whose frame is `frame`) worked out by extracting the
// arc's Z, X, Y angles (getEulerZXY), raising each to its minimum and lowering it to its
// maximum, and rebuilding the rotation from the angles (rotationZXY): the form the pass avoids.
struct LimitByAngles {
    JxVector3 pos;
    JxMatrix44 world;
    JxVector3 force;
    bool clamped = false;
    JxVector4 angles;
    float k = 0.0f;  // r . u of the arc the frame is built from
};
// `decide`: 0 rebuilds when an angle clamps; 1 always, 2 never (the other side of a limit taken
// within rounding of the arc's own angle).
LimitByAngles limitByAngles(ChainBlocks& c, const JxMatrix44& frame, int decide = 0) {
    const ChainNodeState& s = c.states[1];
    const ChainNodeState& ps = c.states[0];
    const ChainNodeParam& p = c.param(1);
    const JxMatrix44 rot = chainmath::withoutScale(frame);
    const JxVector3 d = vec(ps.mPos.x - s.mPos.x, ps.mPos.y - s.mPos.y, ps.mPos.z - s.mPos.z);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The direction into the parent frame as the pass takes it, bit for bit: near a quarter turn
    // about X the angles hang on the last bits of the arc.
    const JxVector3 dw = vec(d.x * (1.0f / l), d.y * (1.0f / l), d.z * (1.0f / l));
    JxVector3 u = {};
    for (int k = 0; k < 3; ++k) (&u.x)[k] = rot.m[k][0] * dw.x + rot.m[k][1] * dw.y + rot.m[k][2] * dw.z;
    const JxVector3 r = s.mRestDir[0];
    JxMatrix44 turn = chainmath::shortestArcMatrix(r, u);
    LimitByAngles out;
    out.k = r.x * u.x + r.y * u.y + r.z * u.z;
    out.angles = getEulerZXY(turn);
    JxVector4 a = out.angles;
    for (int k = 0; k < 3; ++k) {
        float& v = (&a.x)[k];
        if (v < p.mLimitMin[k]) {
            v = p.mLimitMin[k];
            out.clamped = true;
        }
        if (v > p.mLimitMax[k]) {
            v = p.mLimitMax[k];
            out.clamped = true;
        }
    }
    out.pos = s.mPos;
    if (decide == 2 ? false : decide == 1 || out.clamped) {
        const JxVector3 ul = chainmath::rotate(chainmath::rotationZXY(a), r);
        const JxVector3 w = chainmath::rotate(rot, ul);
        out.pos = vec(ps.mPos.x - w.x * l, ps.mPos.y - w.y * l, ps.mPos.z - w.z * l);
        turn = chainmath::shortestArcMatrix(r, ul);
        out.k = r.x * ul.x + r.y * ul.y + r.z * ul.z;
    }
    out.world = JxMatrix44::identity();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            float v = 0.0f;
            for (int k = 0; k < 3; ++k) v += turn.m[row][k] * frame.m[k][col];
            out.world.m[row][col] = v;
        }
    out.force = s.mForce;
    const JxVector3 e = vec(out.pos.x - s.mPos.x, out.pos.y - s.mPos.y, out.pos.z - s.mPos.z);
    const float e2 = e.x * e.x + e.y * e.y + e.z * e.z;
    if (e2 > kChainEps) {
        const float el = std::sqrt(e2);
        const JxVector3 eu = vec(e.x / el, e.y / el, e.z / el);
        const float fe = out.force.x * eu.x + out.force.y * eu.y + out.force.z * eu.z;
        if (fe < 0.0f) out.force = vec(out.force.x - eu.x * fe, out.force.y - eu.y * fe, out.force.z - eu.z * fe);
    }
    return out;
}

// The pass clamps without taking the angles (turned half-plane tests, the sines and cosines of
// unclamped angles from the arc's matrix): against extracting, clamping and rebuilding them,
// the node lands within 1e-5, its frame within 2e-5 (more as the arc nears a half turn), for limits of every kind (inside, near and
// at the arc's own angles, past a quarter and a half turn, crossed, not numbers) and turns near
// the quarter turn about X where Y and Z meet. Only Y or Z within 1e-3 of a half turn are left
// out: there the angle wraps, and the two forms may take either side (both valid).
TEST(ChainLimits, ClampingWithoutAnglesMatchesClampingTheAngles) {
    JxRandom r(2027);
    const float offsets[] = {0.0f, 1e-7f, 1e-6f, 1e-5f, 1e-4f, 1e-3f, 0.1f};
    int clamped = 0, nearLock = 0, wraps = 0, decisionsDiffer = 0, forceCompared = 0, boundaryCases = 0;
    for (int i = 0; i < 6000; ++i) {
        ChainBlocks c(2);
        c.param(0).mFlags = kChainNodeFixed;
        const bool animParent = (r.next() & 3) == 0;
        c.states[0].mWriteBackMode = animParent ? uint32_t(kChainWriteKeep) : 0u;
        const bool lock = i % 8 == 0;
        JxMatrix44 frame = lock ? JxMatrix44::identity() : fromEigen(randomQuat(r).toRotationMatrix());
        for (int a = 0; a < 3; ++a) {
            const float sc = range(r, 0.5f, 2.0f);
            for (int b = 0; b < 3; ++b) frame.m[a][b] *= sc;
        }
        const JxVector3 parent = rangeVec(r, -1, 1);
        frame.m[3][0] = parent.x;
        frame.m[3][1] = parent.y;
        frame.m[3][2] = parent.z;
        c.states[0].mWorld = frame;
        c.animated[0].mMatrix = frame;
        c.states[0].mPos = parent;
        Eigen::Vector3f rest, dir;
        if (lock) {
            // A quarter turn about X: the rest direction along +-Y, the node's direction along +-Z.
            rest = Eigen::Vector3f(0, (r.next() & 1) ? 1.0f : -1.0f, 0);
            dir = Eigen::Vector3f(0, 0, (r.next() & 1) ? 1.0f : -1.0f);
        } else {
            rest = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
            dir = Eigen::Vector3f(range(r, -1, 1), range(r, -1, 1), range(r, -1, 1)).normalized();
        }
        c.states[1].mRestDir[0] = vec(rest.x(), rest.y(), rest.z());
        c.states[1].mLinkNode[0] = 0;
        c.states[1].mLinkType[0] = kChainLinkBend;
        c.param(1).mLinkNum = 1;
        c.param(1).mLimitEnable = 1;
        const float l = range(r, 0.2f, 2.0f);
        c.states[1].mPos = vec(parent.x - dir.x() * l, parent.y - dir.y() * l, parent.z - dir.z() * l);
        c.states[1].mForce = rangeVec(r, -1, 1);
        const JxVector4 own = limitByAngles(c, frame).angles;
        for (int k = 0; k < 3; ++k) {
            const float a = (&own.x)[k];
            float& lo = c.param(1).mLimitMin[k];
            float& hi = c.param(1).mLimitMax[k];
            switch (r.next() % 8) {
                case 0: lo = -range(r, 0.1f, 1.4f); hi = range(r, 0.1f, 1.4f); break;
                case 1: case 2: {
                    const float off = offsets[r.next() % 7];
                    const float sign = (r.next() & 1) ? 1.0f : -1.0f;
                    lo = (r.next() & 1) ? a - 0.5f : a + sign * off;
                    hi = (r.next() & 1) ? a + 0.5f : a + sign * off;
                    break;
                }
                case 3: lo = -range(r, 1.6f, 4.0f); hi = range(r, 1.6f, 4.0f); break;
                case 4: lo = range(r, -3.1f, 3.1f); hi = range(r, lo, 3.1f); break;
                case 5: lo = range(r, 0.1f, 0.5f); hi = -range(r, 0.1f, 0.5f); break;
                case 6: lo = (r.next() & 1) ? -kJxHalfPi : -kJxPi; hi = (r.next() & 1) ? kJxHalfPi : kJxPi; break;
                default: lo = (r.next() & 1) ? std::nanf("") : -1.0f; hi = std::nanf(""); break;
            }
        }
        if (lock) ++nearLock;
        if (std::fabs(own.y) > kJxPi - 1e-3f || std::fabs(own.z) > kJxPi - 1e-3f) {
            ++wraps;
            continue;
        }
        const LimitByAngles natural = limitByAngles(c, frame);
        ChainBlocks before = c;
        const JxVector3 start = c.states[1].mPos;
        const ChainLimitRule rule = (r.next() & 1) ? ChainLimitRule::kSquared : ChainLimitRule::kLength;
        chainLimitAngles(c.blocks(), rule);
        const ChainNodeState& got = c.states[1];
        const bool moved = !chain_test::sameBytes(&got.mPos, &start, 12);
        clamped += natural.clamped;
        // A limit within rounding of the arc's own angle may be taken on either side; the node
        // is then compared with the angles' form on the side the pass took. (Rebuilding from
        // angles a rounding away from the arc's own is not the identity: near a half-turn arc or
        // the quarter turn about X the arc's matrix is off a rotation by its rounding, and the
        // rebuild moves the node by up to 1e-3 of its distance, in either form.)
        bool boundary = false;
        for (int k = 0; k < 3; ++k)
            boundary = boundary || std::fabs(c.param(1).mLimitMin[k] - (&own.x)[k]) <= 1e-6f ||
                       std::fabs(c.param(1).mLimitMax[k] - (&own.x)[k]) <= 1e-6f;
        boundaryCases += boundary;
        LimitByAngles want = natural;
        if (moved != natural.clamped) {
            ++decisionsDiffer;
            EXPECT_TRUE(boundary) << "case " << i;
            want = limitByAngles(before, frame, moved ? 1 : 2);
        }
        EXPECT_LT((toEigen(got.mPos) - toEigen(want.pos)).cwiseAbs().maxCoeff(), 1e-5f) << "case " << i;
        EXPECT_EQ(got.mPos.w, 0.0f);
        // The frame is the shortest arc onto the (rebuilt) direction: its rotation axis is
        // r x u over sqrt(2 (1 + r . u)), so the frame's rounding grows as that falls.
        const float arcTol = 2e-5f / std::min(1.0f, std::sqrt(2.0f * (1.0f + want.k)));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(got.mWorld.m[row][col], want.world.m[row][col], arcTol) << "case " << i << " " << row << col;
        for (int col = 0; col < 3; ++col) EXPECT_EQ(got.mWorld.m[3][col], (&got.mPos.x)[col]);
        // The force: where the correction is long enough for its direction to be sure (the two
        // nodes lie within 1e-5 of each other), both remove the same part.
        const JxVector3 e = vec(want.pos.x - start.x, want.pos.y - start.y, want.pos.z - start.z);
        if (e.x * e.x + e.y * e.y + e.z * e.z > 100.0f * kChainEps) {
            ++forceCompared;
            EXPECT_LT((toEigen(got.mForce) - toEigen(want.force)).cwiseAbs().maxCoeff(), 2e-3f) << "case " << i;
        }
    }
    EXPECT_GT(clamped, 2000);
    EXPECT_GT(forceCompared, 1000);
    EXPECT_GT(nearLock, 500);
    // Only some limits within rounding of the arc's own angle decide differently; the wrap is
    // rare.
    EXPECT_LT(decisionsDiffer, boundaryCases / 4);
    EXPECT_LT(wraps, 60);
}

TEST(ChainLimits, DistanceRulesAndSkippedNodes) {
    ChainBlocks c(2);
    c.param(0).mFlags = kChainNodeFixed;
    c.place(0, vec(0, 0, 0));
    c.place(1, vec(0, -1, 0));
    c.link(1, 0, 0, kChainLinkBend);
    c.param(1).mLimitEnable = 1;
    // A node 2e-4 from its parent: its squared distance is below the threshold, its distance
    // is not.
    c.states[1].mPos = vec(2e-4f, 0, 0);
    ChainBlocks squared = c, length = c;
    chainLimitAngles(squared.blocks(), ChainLimitRule::kSquared);
    chainLimitAngles(length.blocks(), ChainLimitRule::kLength);
    EXPECT_TRUE(chain_test::sameBytes(&squared.states[1], &c.states[1], sizeof(ChainNodeState)));
    EXPECT_FALSE(chain_test::sameBytes(&length.states[1], &c.states[1], sizeof(ChainNodeState)));
    // Not limited: limit off, animated orientation, link 0 not a bend link.
    for (int k = 0; k < 3; ++k) {
        ChainBlocks d = c;
        d.states[1].mPos = vec(1, 0, 0);
        if (k == 0) d.param(1).mLimitEnable = 0;
        if (k == 1) d.param(1).mFlags = kChainNodeAnimRot;
        if (k == 2) d.states[1].mLinkType[0] = kChainLinkSpring;
        const ChainNodeState before = d.states[1];
        chainLimitAngles(d.blocks(), ChainLimitRule::kSquared);
        EXPECT_TRUE(chain_test::sameBytes(&d.states[1], &before, sizeof(before))) << k;
    }
    // A parent whose frame rows are zero: no division by zero.
    ChainBlocks z = c;
    z.states[1].mPos = vec(1, 0, 0);
    z.param(1).mLimitMin[2] = z.param(1).mLimitMax[2] = 0.0f;
    std::memset(&z.states[0].mWorld, 0, 48);
    chainLimitAngles(z.blocks(), ChainLimitRule::kSquared);
    EXPECT_TRUE(std::isfinite(z.states[1].mPos.x) && std::isfinite(z.states[1].mPos.y));
}

// [SECTION] Write-back

TEST(ChainWriteBack, ModesAndBlendRatio) {
    // A three-node chain swung out to +X: nodes 1 and 2 link to their parents by bend links.
    ChainBlocks c;
    chain_test::hangingChain(c, 3, 1.0f);
    c.states[1].mPos = vec(1, 0, 0);
    c.states[2].mPos = vec(2, 0, 0);
    ChainBlocks unblended = c;
    chainWriteBack(unblended.blocks());
    // Node 1's rest direction toward node 0 is +Y, its current one -X: node 0's result turns
    // by a quarter turn about Z.
    const JxMatrix44& r0 = unblended.result[0].mMatrix;
    EXPECT_NEAR(r0.m[1][0], -1.0f, 1e-5f) << "node 0's Y axis now points from node 1 to node 0";
    EXPECT_FLOAT_EQ(r0.m[3][0], 0.0f);
    EXPECT_TRUE(chain_test::sameBytes(&unblended.states[1].mPrevPos, &unblended.states[1].mPos, 16));
    EXPECT_EQ(unblended.states[0].mPrevPos.x, c.states[0].mPrevPos.x) << "mode 1 keeps its previous position";
    // Node 1 (mode 2): its own matrix turned by its last link rotation (node 2 already lies
    // along its turned axis, so that one is the identity), placed at its position.
    EXPECT_FLOAT_EQ(unblended.result[1].mMatrix.m[3][0], 1.0f);
    EXPECT_NEAR(unblended.result[1].mMatrix.m[1][0], -1.0f, 1e-5f);
    EXPECT_NEAR(unblended.states[1].mQuat.w, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(unblended.result[2].mMatrix.m[3][0], 2.0f);
    EXPECT_TRUE(chain_test::sameBytes(&unblended.states[1].mWorld, &unblended.result[1].mMatrix, 64));
    // Blend ratio 1: the simulated nodes follow the animated pose.
    ChainBlocks follow = c;
    follow.settings.mMotionBlendRatio = 1.0f;
    chainWriteBack(follow.blocks());
    for (uint32_t i = 0; i < 3; ++i) {
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                EXPECT_NEAR(follow.result[i].mMatrix.m[a][b], c.animated[i].mMatrix.m[a][b], 1e-5f) << i;
    }
    // Mode 1 keeps the result and the previous position.
    ChainBlocks keep = c;
    keep.states[2].mWriteBackMode = kChainWriteKeep;
    keep.states[2].mPrevPos = vec(9, 9, 9);
    keep.states[2].mLinkType[0] = kChainLinkSpring;
    keep.states[1].mLinkType[0] = kChainLinkSpring;
    chainWriteBack(keep.blocks());
    EXPECT_TRUE(chain_test::sameBytes(&keep.result[2], &c.result[2], sizeof(ChainJointRecord)));
    EXPECT_EQ(keep.states[2].mPrevPos.x, 9.0f);
}

// Blend ratio 0.25 on two nodes: node 1 swung from below node 0 (rest direction +Y) out to +X,
// node 0 simulated at the origin, animated at (0, 0.4, 0). The arc to node 1 is a quarter turn
// about Z; a quarter of the way back to the identity leaves 67.5 degrees, and node 0's record
// moves a quarter of the way to its animated place, (0, 0.1, 0). Node 1's record lies one bend
// length along node 0's turned rest direction below it.
TEST(ChainWriteBack, BlendRatioTurnsAndMovesTheRecordsPartWay) {
    ChainBlocks c;
    chain_test::hangingChain(c, 2, 1.0f);
    c.states[1].mPos = vec(1, 0, 0);
    c.animated[0].mMatrix.m[3][1] = 0.4f;
    c.settings.mMotionBlendRatio = 0.25f;
    chainWriteBack(c.blocks());
    const float a = 67.5f * 3.14159265f / 180.0f, s = std::sin(a), co = std::cos(a);
    const JxMatrix44& r0 = c.result[0].mMatrix;
    EXPECT_NEAR(r0.m[0][0], co, 1e-5f);
    EXPECT_NEAR(r0.m[0][1], s, 1e-5f);
    EXPECT_NEAR(r0.m[1][0], -s, 1e-5f);
    EXPECT_NEAR(r0.m[1][1], co, 1e-5f);
    EXPECT_NEAR(r0.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(r0.m[3][1], 0.1f, 1e-6f);
    const JxMatrix44& r1 = c.result[1].mMatrix;
    EXPECT_NEAR(r1.m[3][0], s, 1e-5f);
    EXPECT_NEAR(r1.m[3][1], 0.1f - co, 1e-5f);
    EXPECT_NEAR(r1.m[3][2], 0.0f, 1e-6f);
    EXPECT_NEAR(c.states[0].mQuat.z, std::sin(0.25f * 3.14159265f), 1e-5f) << "the arc itself, unblended";
}

TEST(ChainWriteBack, CoincidentNodesKeepTheRestDirection) {
    ChainBlocks c;
    chain_test::hangingChain(c, 2, 1.0f);
    c.states[1].mPos = c.states[0].mPos;
    chainWriteBack(c.blocks());
    // Direction falls back to the rest direction: no turn, no NaN.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(c.result[0].mMatrix.m[a][b], a == b ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(c.states[0].mQuat.w, 1.0f, 1e-6f);
}

// One chain written back by its own pass, or four side by side in lanes.
void writeBackAloneOrInLanes(std::vector<ChainBlocks>& chains) {
    if (chains.size() == 1) {
        chainWriteBack(chains[0].blocks());
        return;
    }
    std::vector<ChainStepBlocks> views;
    for (ChainBlocks& k : chains) views.push_back(k.blocks());
    const ChainStepBlocks* ptrs[4] = {&views[0], &views[1], &views[2], &views[3]};
    chainWriteBackSideBySide(ptrs, 4);
}

// The rest direction stands in only for a distance whose square lies below the threshold: at
// exactly the threshold (2^-24 + 2^-24 = 2^-23, the float epsilon) the direction toward the
// linked node is taken. Node 1 sits at (-2^-12, -2^-12, 0) below node 0 at the origin, its rest
// direction +Y: the arc from +Y to (1, 1, 0) / sqrt 2 is a turn of -45 degrees about Z,
// q = (0, 0, -sin 22.5, cos 22.5), and node 0's Y axis becomes (sin 45, cos 45, 0). Both the
// chain's own pass and four alike chains in lanes.
TEST(ChainWriteBack, NodesAtTheThresholdDistanceTurnTowardTheirLink) {
    ChainBlocks c;
    chain_test::hangingChain(c, 2, 1.0f);
    const float e = std::ldexp(1.0f, -12);
    c.states[1].mPos = vec(-e, -e, 0.0f);
    ASSERT_EQ(e * e + e * e, kChainEps);
    const float s225 = 0.38268343f, c225 = 0.92387953f, s45 = 0.70710678f;
    for (bool lanes : {false, true}) {
        SCOPED_TRACE(lanes);
        std::vector<ChainBlocks> four(lanes ? 4 : 1, c);
        writeBackAloneOrInLanes(four);
        for (const ChainBlocks& k : four) {
            const JxVector4& q = k.states[0].mQuat;
            EXPECT_NEAR(q.x, 0.0f, 1e-5f);
            EXPECT_NEAR(q.y, 0.0f, 1e-5f);
            EXPECT_NEAR(q.z, -s225, 1e-5f);
            EXPECT_NEAR(q.w, c225, 1e-5f);
            const JxMatrix44& r0 = k.result[0].mMatrix;
            EXPECT_NEAR(r0.m[1][0], s45, 1e-5f);
            EXPECT_NEAR(r0.m[1][1], s45, 1e-5f);
            EXPECT_NEAR(r0.m[1][2], 0.0f, 1e-5f);
        }
    }
}

// A linked node's result frame that shrinks the rest direction to a squared length of exactly the
// threshold (+Y turned to (2^-12, 2^-12, 0)): the rest direction itself stands in for the turned
// one. Node 1 straight below node 0 then needs no turn: node 0's quaternion is the identity. Both
// the chain's own pass and four alike chains in lanes.
TEST(ChainWriteBack, ARestDirectionTurnedToTheThresholdLengthIsNotNormalised) {
    ChainBlocks c;
    chain_test::hangingChain(c, 2, 1.0f);
    const float e = std::ldexp(1.0f, -12);
    JxMatrix44& r0 = c.result[0].mMatrix;
    r0.m[1][0] = e;
    r0.m[1][1] = e;
    r0.m[1][2] = 0.0f;
    for (bool lanes : {false, true}) {
        SCOPED_TRACE(lanes);
        std::vector<ChainBlocks> four(lanes ? 4 : 1, c);
        writeBackAloneOrInLanes(four);
        for (const ChainBlocks& k : four) {
            const JxVector4& q = k.states[0].mQuat;
            EXPECT_EQ(q.x, 0.0f);
            EXPECT_EQ(q.y, 0.0f);
            EXPECT_EQ(q.z, 0.0f);
            EXPECT_EQ(q.w, 1.0f);
        }
    }
}

// Four alike chains whose joint map gives node 1 the record of node 0, and node 2 bend links to
// both: side by side, each record is turned in the chain's own order (the second link reads the
// record the first one wrote), the same node and record bytes as each chain's own write-back.
TEST(ChainWriteBack, ChainsSharingARecordBetweenLinkedNodesWriteItInTheirOwnOrder) {
    ChainBlocks c;
    chain_test::hangingChain(c, 3, 1.0f);
    c.link(2, 1, 0, kChainLinkBend);
    c.jointMap[1] = 0;
    c.states[1].mPos = vec(0.5f, -0.8f, 0.1f);
    c.states[2].mPos = vec(1.2f, -1.4f, 0.3f);
    std::vector<ChainBlocks> own(4, c), lanes(4, c);
    std::vector<ChainStepBlocks> views;
    for (uint32_t l = 0; l < 4; ++l) {
        own[l].states[2].mPos.x += 0.1f * float(l);
        lanes[l].states[2].mPos.x = own[l].states[2].mPos.x;
        views.push_back(lanes[l].blocks());
    }
    const ChainStepBlocks* ptrs[4] = {&views[0], &views[1], &views[2], &views[3]};
    chainWriteBackSideBySide(ptrs, 4);
    for (uint32_t l = 0; l < 4; ++l) {
        chainWriteBack(own[l].blocks());
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                << "chain " << l << " node " << i;
            EXPECT_TRUE(chain_test::sameBytes(&own[l].result[i], &lanes[l].result[i], sizeof(ChainJointRecord)))
                << "chain " << l << " record " << i;
        }
    }
}

// Chains of one structure with different numbers (positions, result frames, blend off or on),
// written back side by side (four at a time in SIMD lanes where they are alike, the rest, some
// longer, node by node) against each chain's own write-back: the same node and result bytes. Among them
// nodes on their linked node (the rest direction kept) and links turned by nearly a half turn
// (a lane left to the chain's own pass).
TEST(ChainWriteBack, ChainsSideBySideGiveEachChainTheBytesOfItsOwnPass) {
    int compared = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const uint32_t n = 2 + seed % 9;
        const uint32_t count = 4 + seed % 5;
        ChainBlocks base;
        chain_test::randomChain(base, n, seed, 0);
        if (seed % 5 != 0) base.settings.mMotionBlendRatio = 0.0f;
        // Chains past the first four have more nodes: the four in lanes end before the others.
        ChainBlocks longer;
        chain_test::randomChain(longer, n + 3, seed + 1000, 0);
        std::vector<ChainBlocks> own(count, base);
        for (uint32_t l = 4; l < count; ++l) own[l] = longer;
        JxRandom r(seed * 7u);
        for (uint32_t l = 0; l < count; ++l) {
            ChainBlocks& c = own[l];
            for (uint32_t i = 0; i < c.header().mNodeNum; ++i) {
                ChainNodeState& st = c.states[i];
                st.mPos = vec(st.mPos.x + range(r, -0.3f, 0.3f), st.mPos.y + range(r, -0.3f, 0.3f),
                              st.mPos.z + range(r, -0.3f, 0.3f));
                JxMatrix44 m = fromEigen(randomQuat(r).toRotationMatrix());
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) m.m[a][b] *= range(r, 0.8f, 1.2f);
                m.m[3][0] = range(r, -1, 1);
                m.m[3][1] = range(r, -1, 1);
                m.m[3][2] = range(r, -1, 1);
                c.result[i].mMatrix = m;
                c.animated[i].mMatrix.m[3][0] += range(r, -0.1f, 0.1f);
            }
            if (l == 1 && n > 2) c.states[2].mPos = c.states[1].mPos;
            if (l == 2 && n > 1) {
                // Node 1 straight opposite its rest direction as node 0's result turns it.
                const JxVector3 d = chainmath::rotate(c.result[0].mMatrix, c.states[1].mRestDir[0]);
                const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                c.states[0].mPos = vec(c.states[1].mPos.x - d.x / dl, c.states[1].mPos.y - d.y / dl,
                                       c.states[1].mPos.z - d.z / dl);
            }
        }
        std::vector<ChainBlocks> lanes = own;
        std::vector<ChainStepBlocks> views(count);
        std::vector<const ChainStepBlocks*> ptrs(count);
        for (uint32_t l = 0; l < count; ++l) {
            views[l] = lanes[l].blocks();
            ptrs[l] = &views[l];
        }
        chainWriteBackSideBySide(ptrs.data(), count);
        for (uint32_t l = 0; l < count; ++l) {
            chainWriteBack(own[l].blocks());
            for (uint32_t i = 0; i < own[l].header().mNodeNum; ++i) {
                ASSERT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                    << "chain " << l << " node " << i;
                ASSERT_TRUE(chain_test::sameBytes(&own[l].result[i], &lanes[l].result[i], sizeof(ChainJointRecord)))
                    << "chain " << l << " record " << i;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

// [SECTION] Four chains in lanes

// Four chains of one structure with different numbers (positions, speeds, forces, parameters,
// settings, animated frames; one chain bent far enough that its limits clamp), the sub-step in
// SIMD lanes against each chain's own passes: the same bytes, or nothing done when the chains
// cannot share lanes (no force pass, loose links with slack in spring chains, a structure that
// differs, more than 16 nodes).
TEST(ChainLanes, FourChainsOfOneStructureGiveEachChainTheBytesOfItsOwnPasses) {
    int laned = 0, refused = 0, clampedNodes = 0;
    for (uint32_t seed = 1; seed <= 90; ++seed) {
        SCOPED_TRACE(seed);
        const uint32_t n = 2 + seed % 18;
        ChainBlocks base;
        chain_test::randomChain(base, n, seed, 0);
        if (seed % 4 == 0) base.settings.mLooseRange = 0.0f;
        const bool differ = seed % 11 == 0 && n > 2;
        std::vector<ChainBlocks> own(4, base);
        JxRandom r(seed * 31u);
        for (uint32_t l = 1; l < 4; ++l) {
            ChainBlocks& c = own[l];
            c.settings.mGravity *= range(r, 0.5f, 1.5f);
            c.settings.mBendRegistRatio = range(r, 0.0f, 2.0f);
            for (uint32_t i = 0; i < n; ++i) {
                ChainNodeParam& p = c.param(i);
                p.mSpring *= range(r, 0.8f, 1.2f);
                p.mMass = range(r, -0.5f, 2.0f);
                p.mLinkDamping = range(r, 0.0f, 2.0f);
                for (int k = 0; k < 3; ++k) {
                    p.mLimitMin[k] = -range(r, 0.1f, 1.0f);
                    p.mLimitMax[k] = range(r, 0.1f, 1.0f);
                }
                ChainNodeState& st = c.states[i];
                const float bend = l == 2 ? 0.5f : 0.1f;
                if (i > 0)
                    st.mPos = vec(st.mPos.x + range(r, -bend, bend), st.mPos.y,
                                  st.mPos.z + range(r, -bend, bend));
                st.mVelocity = rangeVec(r, -1, 1);
                st.mExForce = vec(range(r, -1, 1), 0, range(r, -1, 1));
                c.animated[i].mMatrix.m[3][0] += range(r, -0.1f, 0.1f);
            }
        }
        if (differ) own[3].param(n - 1).mLimitEnable = !own[3].param(n - 1).mLimitEnable;
        const ChainLimitRule rule = seed & 1 ? ChainLimitRule::kSquared : ChainLimitRule::kLength;
        std::vector<ChainBlocks> lanes = own;
        ChainBlocks bent = own[2], bentBefore = own[2];
        ChainRunCache ownRun[4], laneRun[4];
        ChainStepBlocks ownBlocks[4], laneBlocks[4];
        const ChainStepBlocks* four[4];
        float h[4];
        for (uint32_t l = 0; l < 4; ++l) {
            ownBlocks[l] = own[l].blocks();
            chainPrepareRun(ownBlocks[l], ownRun[l]);
            ownBlocks[l].mpRun = &ownRun[l];
            laneBlocks[l] = lanes[l].blocks();
            chainPrepareRun(laneBlocks[l], laneRun[l]);
            laneBlocks[l].mpRun = &laneRun[l];
            four[l] = &laneBlocks[l];
            h[l] = chainIterationTime(own[l].settings.mStepTime * (1.0f + 0.1f * float(l)), 2, n);
        }
        const uint8_t mode = base.header().mForceMode;
        bool slack = false;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < base.param(i).mLinkNum; ++j)
                slack = slack || (base.states[i].mLinkType[j] == kChainLinkLoose &&
                                  base.settings.mLooseRange > kChainEps);
        const bool expectLanes = !differ && n <= 16 &&
                                 (mode == kChainForcePose || (mode == kChainForceSpring && !slack));
        for (uint32_t sub = 0; sub < 3; ++sub) {
            std::vector<ChainBlocks> before = lanes;
            const bool ran = chainSubStepSideBySide(four, h, n, rule);
            ASSERT_EQ(ran, expectLanes)
                << "mode " << int(mode) << " slack " << slack << " differ " << differ;
            if (!ran) {
                for (uint32_t l = 0; l < 4; ++l)
                    for (uint32_t i = 0; i < n; ++i)
                        EXPECT_TRUE(chain_test::sameBytes(&before[l].states[i], &lanes[l].states[i],
                                                          sizeof(ChainNodeState)));
                ++refused;
                break;
            }
            for (uint32_t l = 0; l < 4; ++l) {
                for (uint32_t it = 0; it < n; ++it) {
                    chainApplyForce(ownBlocks[l]);
                    chainLimitAngles(ownBlocks[l], rule);
                    chainIntegrate(ownBlocks[l], h[l]);
                }
            }
            for (uint32_t l = 0; l < 4; ++l)
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i],
                                                      sizeof(ChainNodeState)))
                        << "sub-step " << sub << " chain " << l << " node " << i;
            ++laned;
        }
        // The bent chain's limits move nodes (the lanes off the common course were taken).
        if (expectLanes) {
            ChainStepBlocks b = bent.blocks();
            chainLimitAngles(b, rule);
            for (uint32_t i = 0; i < n; ++i)
                clampedNodes +=
                    !chain_test::sameBytes(&bent.states[i].mPos, &bentBefore.states[i].mPos, 12);
        }
    }
    EXPECT_GT(laned, 60);
    EXPECT_GT(refused, 10);
    EXPECT_GT(clampedNodes, 20);
}

// Eight chains (two fours) stepped in turn, node by node, against each chain's own passes: the
// same bytes; a second four of another node count or one that cannot share lanes runs on its
// own (or not at all) and says so.
TEST(ChainLanes, TwoFoursInStepGiveEachChainTheBytesOfItsOwnPasses) {
    int inStep = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const uint32_t n = 2 + seed % 12;
        ChainBlocks base;
        chain_test::randomChain(base, n, seed, 0);
        base.settings.mLooseRange = 0.0f;
        // Every fifth seed gives the second four another node count; every seventh one that
        // runs no force pass.
        ChainBlocks other = base;
        if (seed % 5 == 0) chain_test::randomChain(other, n + 1, seed + 500, 0);
        if (seed % 7 == 0) other.header().mForceMode = 0;
        other.settings.mLooseRange = 0.0f;
        std::vector<ChainBlocks> own;
        for (uint32_t l = 0; l < 8; ++l) own.push_back(l < 4 ? base : other);
        JxRandom r(seed * 13u);
        for (uint32_t l = 0; l < 8; ++l) {
            ChainBlocks& c = own[l];
            for (uint32_t i = 1; i < c.header().mNodeNum; ++i) {
                ChainNodeState& st = c.states[i];
                st.mPos = vec(st.mPos.x + range(r, -0.5f, 0.5f), st.mPos.y, st.mPos.z + range(r, -0.5f, 0.5f));
                st.mVelocity = rangeVec(r, -1, 1);
                c.param(i).mLimitEnable = 1;
                for (int k = 0; k < 3; ++k) {
                    c.param(i).mLimitMin[k] = -range(r, 0.05f, 0.6f);
                    c.param(i).mLimitMax[k] = range(r, 0.05f, 0.6f);
                }
            }
        }
        std::vector<ChainBlocks> lanes = own;
        ChainRunCache ownRun[8], laneRun[8];
        ChainStepBlocks ownBlocks[8], laneBlocks[8];
        const ChainStepBlocks* eight[8];
        float h[8];
        for (uint32_t l = 0; l < 8; ++l) {
            ownBlocks[l] = own[l].blocks();
            chainPrepareRun(ownBlocks[l], ownRun[l]);
            ownBlocks[l].mpRun = &ownRun[l];
            laneBlocks[l] = lanes[l].blocks();
            chainPrepareRun(laneBlocks[l], laneRun[l]);
            laneBlocks[l].mpRun = &laneRun[l];
            eight[l] = &laneBlocks[l];
            h[l] = chainIterationTime(own[l].settings.mStepTime * (1.0f + 0.05f * float(l)), 2, n);
        }
        const uint32_t iterations = 2 * n;
        const uint32_t done = chainSubStepSideBySideEight(eight, h, iterations, ChainLimitRule::kSquared);
        const bool firstOk = n <= 16 && base.header().mForceMode != 0;
        const bool secondOk = other.header().mNodeNum <= 16 && other.header().mForceMode != 0;
        EXPECT_EQ(done, (firstOk ? 1u : 0u) | (secondOk ? 2u : 0u));
        inStep += done == 3u && other.header().mNodeNum == n;
        for (uint32_t l = 0; l < 8; ++l) {
            const bool ran = (done >> (l / 4)) & 1u;
            if (ran) {
                for (uint32_t it = 0; it < iterations; ++it) {
                    chainApplyForce(ownBlocks[l]);
                    chainLimitAngles(ownBlocks[l], ChainLimitRule::kSquared);
                    chainIntegrate(ownBlocks[l], h[l]);
                }
            }
            for (uint32_t i = 0; i < own[l].header().mNodeNum; ++i)
                ASSERT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                    << "chain " << l << " node " << i;
        }
    }
    EXPECT_GT(inStep, 20);
}

// The angle-limit pass over chains side by side when a four of one node count comes with a
// longer chain: the four's lanes stop at their own last node (the longer chain's further nodes
// are its own), and every chain's bytes are those of its own limit pass.
TEST(ChainLanes, AFourBesideALongerChainLimitsOnlyItsOwnNodes) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        const uint32_t n = 2 + seed % 8, longer = n + 1 + seed % 3;
        // The four are chains of `longer` nodes cut to n by their header: the entries past
        // their last node are limited nodes too, which no pass may touch.
        std::vector<ChainBlocks> own(5);
        for (uint32_t l = 0; l < 5; ++l) chain_test::randomChain(own[l], longer, seed * 7 + l, 0);
        for (uint32_t l = 0; l < 4; ++l) own[l].header().mNodeNum = n;
        // Every fourth seed the four's third chain is a node shorter: the four are not alike.
        if (seed % 4 == 0) own[2].header().mNodeNum = n - 1;
        // Every third seed limits past a quarter turn (short of a half turn): where the node's
        // angle lies more than a half turn below such a maximum, the turned half-plane wraps.
        const bool wide = seed % 3 == 0;
        JxRandom r(seed * 17u);
        for (ChainBlocks& c : own)
            for (uint32_t i = 1; i < longer; ++i) {
                ChainNodeState& st = c.states[i];
                st.mPos = vec(st.mPos.x + range(r, -0.5f, 0.5f), st.mPos.y, st.mPos.z + range(r, -0.5f, 0.5f));
                c.param(i).mLimitEnable = 1;
                for (int k = 0; k < 3; ++k) {
                    c.param(i).mLimitMin[k] = wide ? -range(r, 1.6f, 3.0f) : -range(r, 0.05f, 0.6f);
                    c.param(i).mLimitMax[k] = wide ? range(r, 1.6f, 3.0f) : range(r, 0.05f, 0.6f);
                }
                // Every fifth seed odd nodes have crossed Z limits just short of a half turn: the
                // Z angle goes to the maximum, and the rebuilt direction lies nearly opposite the
                // rest direction (a lane the chain's own pass takes over).
                if (seed % 5 == 0 && i % 2 == 1) {
                    c.param(i).mLimitMin[2] = 3.14f;
                    c.param(i).mLimitMax[2] = 3.13f;
                }
            }
        std::vector<ChainBlocks> lanes = own;
        ChainRunCache ownRun[5], laneRun[5];
        ChainStepBlocks ownBlocks[5], laneBlocks[5];
        const ChainStepBlocks* five[5];
        for (uint32_t l = 0; l < 5; ++l) {
            ownBlocks[l] = own[l].blocks();
            chainPrepareRun(ownBlocks[l], ownRun[l]);
            ownBlocks[l].mpRun = &ownRun[l];
            laneBlocks[l] = lanes[l].blocks();
            chainPrepareRun(laneBlocks[l], laneRun[l]);
            laneBlocks[l].mpRun = &laneRun[l];
            five[l] = &laneBlocks[l];
        }
        chainLimitAnglesSideBySide(five, 5, ChainLimitRule::kLength);
        for (uint32_t l = 0; l < 5; ++l) {
            chainLimitAngles(ownBlocks[l], ChainLimitRule::kLength);
            for (uint32_t i = 0; i < longer; ++i)
                ASSERT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                    << "chain " << l << " node " << i;
        }
    }
}

// Four two-node chains whose free node lies exactly at the threshold distance from its fixed
// parent (squared, 2^-24 + 2^-24 = 2^-23, the float epsilon: not apart, so the spring does not
// pull), the sub-step in lanes against each chain's own passes: the same bytes. With no
// iterations the lanes leave every node as it was, its force too.
TEST(ChainLanes, NodesAtTheThresholdDistanceAndNoIterationsGiveTheBytesOfTheOwnPasses) {
    ChainBlocks base;
    chain_test::hangingChain(base, 2, 1.0f);
    const float e = std::ldexp(1.0f, -12);
    base.states[1].mPos = vec(-e, -e, 0.0f);
    base.states[1].mVelocity = vec(0.5f, 0.0f, 0.0f);
    base.states[1].mForce = vec(1, 2, 3);
    for (uint32_t iterations : {1u, 0u}) {
        SCOPED_TRACE(iterations);
        std::vector<ChainBlocks> own(4, base), lanes(4, base);
        ChainRunCache ownRun[4], laneRun[4];
        ChainStepBlocks ownBlocks[4], laneBlocks[4];
        const ChainStepBlocks* four[4];
        float h[4];
        for (uint32_t l = 0; l < 4; ++l) {
            own[l].param(1).mMass = 1.0f + 0.25f * float(l);
            lanes[l].param(1).mMass = own[l].param(1).mMass;
            ownBlocks[l] = own[l].blocks();
            chainPrepareRun(ownBlocks[l], ownRun[l]);
            ownBlocks[l].mpRun = &ownRun[l];
            laneBlocks[l] = lanes[l].blocks();
            chainPrepareRun(laneBlocks[l], laneRun[l]);
            laneBlocks[l].mpRun = &laneRun[l];
            four[l] = &laneBlocks[l];
            h[l] = chainIterationTime(own[l].settings.mStepTime, 2, 2);
        }
        ASSERT_TRUE(chainSubStepSideBySide(four, h, iterations, ChainLimitRule::kSquared));
        for (uint32_t l = 0; l < 4; ++l) {
            for (uint32_t it = 0; it < iterations; ++it) {
                chainApplyForce(ownBlocks[l]);
                chainLimitAngles(ownBlocks[l], ChainLimitRule::kSquared);
                chainIntegrate(ownBlocks[l], h[l]);
            }
            for (uint32_t i = 0; i < 2; ++i)
                EXPECT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                    << "chain " << l << " node " << i;
        }
        if (iterations == 0) {
            EXPECT_TRUE(chain_test::sameBytes(&lanes[0].states[1], &base.states[1], sizeof(ChainNodeState)));
        }
    }
}

// Four pose chains whose runs were prepared while they were spring chains: the runs hold no pose
// constants, so the chains do not share lanes and nothing is done.
TEST(ChainLanes, PoseChainsWithoutPoseConstantsAreNotTakenIntoLanes) {
    ChainBlocks base;
    chain_test::hangingChain(base, 4, 0.5f);
    std::vector<ChainBlocks> lanes(4, base);
    ChainRunCache run[4];
    ChainStepBlocks blocks[4];
    const ChainStepBlocks* four[4];
    float h[4];
    for (uint32_t l = 0; l < 4; ++l) {
        blocks[l] = lanes[l].blocks();
        chainPrepareRun(blocks[l], run[l]);
        ASSERT_TRUE(run[l].mValid);
        blocks[l].mpRun = &run[l];
        lanes[l].header().mForceMode = kChainForcePose;
        four[l] = &blocks[l];
        h[l] = 0.01f;
    }
    EXPECT_FALSE(chainSubStepSideBySide(four, h, 4, ChainLimitRule::kSquared));
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(chain_test::sameBytes(&lanes[l].states[i], &base.states[i], sizeof(ChainNodeState)));
}

// The lanes' node frames against each chain's own passes when the parent frames' fourth column
// and the rest directions take forms where a turn times the frame does not give a +0 column:
// a column that is not zero, a last element that is not 1 (negative, infinite), rest directions
// long enough to overflow the turn; and the plain form (+0 column, 1) beside them, in every lane
// or in some lanes only. Each chain's bytes are those of its own passes.
TEST(ChainLanes, FrameFourthColumnFormsGiveTheBytesOfTheOwnPasses) {
    struct Form {
        const char* name;
        float column;  // rows 0-2 of column 3 of every node frame (world and animated)
        float last;    // row 3, column 3
        float restScale;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Form forms[] = {
        {"plain", 0.0f, 1.0f, 1.0f},          {"negative zero column", -0.0f, 1.0f, 1.0f},
        {"column not zero", 1e-3f, 1.0f, 1.0f}, {"last negative", -0.0f, -1.0f, 1.0f},
        {"last infinite", 0.0f, inf, 1.0f},     {"long rest directions", 0.0f, 1.0f, 2e3f},
        {"overflowing rest directions", 0.0f, 1.0f, 1e30f},
    };
    const uint32_t formCount = sizeof(forms) / sizeof(forms[0]);
    int laned = 0;
    // Per form, the node frames whose column 3 (row 0) came out other than +0.
    int unusual[16] = {};
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        for (uint32_t f = 0; f < formCount; ++f) {
            // All four lanes of one form, or the form in lanes 1 and 3 beside plain lanes.
            for (uint32_t mixed = 0; mixed < 2; ++mixed) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " form " << forms[f].name << " mixed " << mixed);
                const uint32_t n = 3 + seed % 8;
                ChainBlocks base;
                chain_test::randomChain(base, n, seed * 7u + 3u, 0);
                base.header().mForceMode = seed % 2 ? kChainForceSpring : kChainForcePose;
                base.settings.mLooseRange = 0.0f;
                for (uint32_t i = 1; i < n; ++i) {
                    base.param(i).mLimitEnable = 1;
                    // Some parents take their frame from the animation.
                    if (i % 3 == 1) base.states[i - 1].mWriteBackMode |= 1u;
                }
                std::vector<ChainBlocks> own(4, base);
                JxRandom r(seed * 29u + f);
                for (uint32_t l = 0; l < 4; ++l) {
                    const Form& form = mixed && (l & 1) == 0 ? forms[0] : forms[f];
                    ChainBlocks& c = own[l];
                    for (uint32_t i = 0; i < n; ++i) {
                        ChainNodeState& st = c.states[i];
                        if (i > 0)
                            st.mPos = vec(st.mPos.x + range(r, -0.4f, 0.4f), st.mPos.y, st.mPos.z + range(r, -0.4f, 0.4f));
                        for (JxMatrix44* m : {&st.mWorld, &c.animated[i].mMatrix}) {
                            for (int row = 0; row < 3; ++row) m->m[row][3] = form.column;
                            m->m[3][3] = form.last;
                        }
                        for (uint32_t j = 0; j < 4; ++j) {
                            st.mRestDir[j].x *= form.restScale;
                            st.mRestDir[j].y *= form.restScale;
                            st.mRestDir[j].z *= form.restScale;
                        }
                    }
                }
                std::vector<ChainBlocks> lanes = own;
                ChainRunCache ownRun[4], laneRun[4];
                ChainStepBlocks ownBlocks[4], laneBlocks[4];
                const ChainStepBlocks* four[4];
                float h[4];
                for (uint32_t l = 0; l < 4; ++l) {
                    ownBlocks[l] = own[l].blocks();
                    chainPrepareRun(ownBlocks[l], ownRun[l]);
                    ownBlocks[l].mpRun = &ownRun[l];
                    laneBlocks[l] = lanes[l].blocks();
                    chainPrepareRun(laneBlocks[l], laneRun[l]);
                    laneBlocks[l].mpRun = &laneRun[l];
                    four[l] = &laneBlocks[l];
                    h[l] = chainIterationTime(own[l].settings.mStepTime, 2, n);
                }
                // Every other seed one iteration: the limits then see the frames and rest
                // directions as given (long ones soon take the nodes out of reach).
                const uint32_t iterations = seed % 2 ? n : 1;
                if (!chainSubStepSideBySide(four, h, iterations, ChainLimitRule::kSquared)) continue;
                ++laned;
                for (uint32_t l = 0; l < 4; ++l)
                    for (uint32_t it = 0; it < iterations; ++it) {
                        chainApplyForce(ownBlocks[l]);
                        chainLimitAngles(ownBlocks[l], ChainLimitRule::kSquared);
                        chainIntegrate(ownBlocks[l], h[l]);
                    }
                for (uint32_t l = 0; l < 4; ++l)
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_TRUE(chain_test::sameBytes(&own[l].states[i], &lanes[l].states[i], sizeof(ChainNodeState)))
                            << "chain " << l << " node " << i;
                for (uint32_t l = 0; l < 4; ++l)
                    for (uint32_t i = 0; i < n; ++i) {
                        const float c3 = own[l].states[i].mWorld.m[0][3];
                        if (c3 != 0.0f || std::signbit(c3)) ++unusual[f];
                    }
            }
        }
    }
    // The plain frames keep a +0 column; the others reach frames where it is not.
    EXPECT_EQ(unusual[0], 0);
    for (uint32_t f : {2u, 3u, 4u, 6u}) EXPECT_GT(unusual[f], 0) << forms[f].name;
    EXPECT_GT(laned, 200);
}

}  // namespace
