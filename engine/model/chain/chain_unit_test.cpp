// The chain constraint: spring pendulum period, spring ropes stretching as weight over
// stiffness, random poses against the carried shapes and the angle limits by brute force, the
// joint output by blend ratio, determinism across threads, the sound behaviour where the
// plain rules fail, and the set-up and timing cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_test_support.h"
#include "engine/model/chain/cns_chain.h"
#include "engine/model/constraint/constraint_resources.h"
#include "tools/datagen/chain_data.h"

namespace {

using chain_test::dist;
using chain_test::pos;

// A spring chain over joints 1 .. nodes of a rope model: node 0 fixed, each node linked to
// its neighbours.
rChainSetting* ropeSetting(uint32_t nodes, float spring, float damping, uint8_t forceModel = 1, bool fixRoot = true,
                           float timeScale = 1.0f) {
    datagen::ChainSpec c;
    c.info.forceModel = forceModel;
    c.info.gravityScale = 1.0f;
    c.info.timeScale = timeScale;
    c.info.dampingScale = 1.0f;
    for (uint32_t i = 0; i < nodes; ++i) {
        std::vector<uint8_t> links;
        if (i > 0) links.push_back(uint8_t(i));
        if (i + 1 < nodes) links.push_back(uint8_t(i + 2));
        ChainNodeInfoRecord n = datagen::chainNode(uint8_t(i + 1), (i == 0 && fixRoot) ? 1 : 0, links, 0.5f);
        n.spring = spring;
        n.damping = damping;
        c.nodes.push_back(n);
    }
    auto* r = new rChainSetting;
    const std::vector<uint8_t> bytes = datagen::chainSettingFile({c});
    JxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(r->load(&s));
    return r;
}

struct ChainRig {
    chain_test::RopeModel rope;
    rChainSetting* setting;
    uCnsChain unit;
    ChainRig(uint32_t nodes, float len, float spring, float damping, uint8_t forceModel = 1)
        : rope(nodes - 1, len, 500.0f), setting(ropeSetting(nodes, spring, damping, forceModel)) {
        unit.mCP.mRandomDumpingFlag = false;
        unit.setChainResource(setting);
        unit.bindModel(&rope.model);
        unit.move();
    }
    ~ChainRig() {
        unit.releaseChildren();
        unit.setChainResource(nullptr);
        delete setting;
    }
    void frame() {
        unit.move();
        rope.model.updateWorldMatrix();
    }
    uCnsChain::NodeWork& node(uint32_t i) { return unit.mppNodeWork[0][i]; }
};

class ChainUnit : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
};

// The chain unit's shortest arc: a turned onto b (row vectors) down to a . b of -0.999, nearly
// opposite directions a half turn about a x e, e the first of X, Y, Z along which a has less than
// 0.01 (Z when none).
TEST(ChainUnitRotations, ShortestArcTurnsOneDirectionOntoTheOther) {
    auto turn = [](const JxVector4& q, const JxVector4& v) {
        const JxMatrix44 m = cns::matrixFromQuat(q);
        return JxVector4{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                         v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                         v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0};
    };
    const JxVector4 pairs[][2] = {
        {{0, 1, 0, 0}, {1, 0, 0, 0}},
        {{0.6f, 0.8f, 0, 0}, {0, 0.6f, 0.8f, 0}},
        {{0, 1, 0, 0}, cns::normalise3({0.1f, -1, 0, 0})},     // a . b about -0.995
        {{0, 0, 1, 0}, cns::normalise3({0.02f, 0.03f, -1, 0})},  // about -0.9993: a half turn
    };
    // Near the half turn the arc loses digits (it divides by sqrt(2 (1 + a . b))): 1e-4 there.
    for (const auto& pr : pairs) {
        const JxVector4 q = chain_math::shortestArc(pr[0], pr[1]);
        const float k = cns::dot3(pr[0], pr[1]);
        const float tol = k < -0.9f ? 1e-4f : 1e-5f;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, tol);
        if (k >= -0.999f) {
            const JxVector4 t = turn(q, pr[0]);
            EXPECT_NEAR(t.x, pr[1].x, tol);
            EXPECT_NEAR(t.y, pr[1].y, tol);
            EXPECT_NEAR(t.z, pr[1].z, tol);
        } else {
            const JxVector4 t = turn(q, pr[0]);
            EXPECT_NEAR(t.z, -1.0f, 1e-5f) << "a half turn takes a onto -a";
        }
    }
    struct Half {
        JxVector4 a;
        JxVector4 e;
    };
    const Half halves[] = {
        {cns::normalise3({0.005f, 0.6f, 0.8f, 0}), {1, 0, 0, 0}},
        {cns::normalise3({0.05f, 0.6f, 0.8f, 0}), {0, 0, 1, 0}},  // |a.x| 0.05: not along X
        {cns::normalise3({0.6f, 0.005f, 0.8f, 0}), {0, 1, 0, 0}},
        {cns::normalise3({0.6f, 0.8f, 0.0f, 0}), {0, 0, 1, 0}},
    };
    for (const Half& h : halves) {
        const JxVector4 q = chain_math::shortestArc(h.a, cns::mul(h.a, -1.0f));
        const JxVector4 axis = cns::normalise3(cns::cross(h.a, h.e));
        EXPECT_NEAR(q.x, axis.x, 1e-5f);
        EXPECT_NEAR(q.y, axis.y, 1e-5f);
        EXPECT_NEAR(q.z, axis.z, 1e-5f);
        EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    }
}

TEST_F(ChainUnit, SetUpLinksNodesToTheirNeighboursByDepth) {
    ChainRig rig(4, 10.0f, 1.0f, 0.0f);
    ASSERT_EQ(rig.unit.mChildNum, 4u);
    EXPECT_EQ(rig.node(0).mEndKind, 1u);
    EXPECT_EQ(rig.node(1).mEndKind, 0u);
    EXPECT_EQ(rig.node(3).mEndKind, 2u);
    // Link 0 is the parent (shallowest) whatever the stored order.
    EXPECT_EQ(rig.node(2).mLinkIndex[0], 1u);
    EXPECT_EQ(rig.node(2).mLinkKind[0], 4u);
    EXPECT_EQ(rig.node(2).mLinkIndex[1], 3u);
    EXPECT_EQ(rig.node(2).mLinkKind[1], 16u);
    EXPECT_NEAR(rig.node(2).mLinkLen[0], 10.0f, 1e-4);
    EXPECT_NEAR(rig.node(2).mLinkDir[0].y, 1.0f, 1e-6);
    // The chain hangs from the hip: joint 0 is the dependency joint.
    ASSERT_EQ(rig.unit.mDependJointNum, 1u);
    EXPECT_EQ(rig.unit.mpDependJoints[0], 0);
    EXPECT_EQ(rig.unit.mCaptureMask[1], 1);
    EXPECT_EQ(rig.unit.mCaptureMask[2], 0);
}

// The per-joint tables follow the model resource's order (local bind, then inverse bind), and
// the reference rotations are taken through the inverse bind matrix.
TEST_F(ChainUnit, PoseTablesHoldTheLocalBindThenTheInverseBindMatrices) {
    datagen::ModelFile file = chain_test::ropeFile(2, 10.0f, 50.0f);
    // Inverse bind matrices unlike any local bind: a quarter turn about z and a marked translation.
    for (size_t k = 0; k < file.joints.size(); ++k)
        file.joints[k].inverseBind = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, float(k), 2, 3, 1};
    base_model_test::ModelRef res = base_model_test::loadModel(file);
    uModel model;
    model.setModelResource(res.get());
    model.setState(cUnit::kStateActive);
    model.updateWorldMatrix();
    rChainSetting* setting = ropeSetting(3, 1.0f, 0.0f);
    {
        uCnsChain unit;
        unit.mCP.mRandomDumpingFlag = false;
        unit.setChainResource(setting);
        unit.bindModel(&model);
        unit.move();
        ASSERT_EQ(unit.mJointNum, 4u);
        for (uint32_t i = 0; i < unit.mJointNum; ++i) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(unit.mpBaseMatrix[i].m[r][c], res->getLocalBindMatrix(i).m[r][c]) << i;
                    EXPECT_EQ(unit.mpRefMatrix[i].m[r][c], res->getJointMatrix(i).m[r][c]) << i;
                }
            }
            EXPECT_EQ(unit.mpRefMatrix[i].m[3][0], float(i));
        }
        // The rest pose has no turn, so with the output blend at 0 each local rotation is the
        // inverse bind's quarter turn about z: (0, 0, sin 45, cos 45).
        ASSERT_TRUE(unit.mPoseCaptured);
        unit.mPoseBlend = 0.0f;
        unit.calcRefRotations();
        for (uint32_t i = 0; i < unit.mJointNum; ++i) {
            const JxVector4 q = unit.mpOutPose[i].mLocalQuat;
            EXPECT_NEAR(q.x, 0.0f, 1e-6) << i;
            EXPECT_NEAR(q.y, 0.0f, 1e-6) << i;
            EXPECT_NEAR(q.z, 0.70710677f, 1e-6) << i;
            EXPECT_NEAR(q.w, 0.70710677f, 1e-6) << i;
        }
        unit.releaseChildren();
        unit.setChainResource(nullptr);
    }
    delete setting;
}

// The joints carrying collision shapes become dependency joints whether or not the collision
// model is set: with a sphere on joint 3 below the chain's anchor (joint 0), joint 3 is the one
// dependency joint; a capsule adds its second joint.
TEST_F(ChainUnit, CollisionShapeJointsAreDependencyJoints) {
    struct Case {
        bool colModel;
        uint8_t kind;
        uint16_t joint2;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {false, 0, 0xFFF, {3}},
        {true, 0, 0xFFF, {3}},
        {false, 1, 0xFFF, {3}},
        // A capsule from joint 3 to joint 4 below it: only joint 4 remains.
        {false, 1, 4, {4}},
        {true, 1, 4, {4}},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(3, 10.0f, 100.0f);
        rChainSetting* setting = ropeSetting(3, 1.0f, 0.0f);
        const float p1[3] = {0, 0, 0}, p2[3] = {0, -1, 0};
        const ChainShapeInfoRecord e = datagen::chainShape(c.kind, 3, c.joint2, p1, p2, 1.0f);
        rChainShape shapes;
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        {
            uCnsChain unit;
            unit.mCP.mRandomDumpingFlag = false;
            if (c.colModel) unit.mpColModel = &rope.model;
            unit.setCollisionResource(&shapes);
            unit.setChainResource(setting);
            unit.bindModel(&rope.model);
            unit.move();
            ASSERT_EQ(unit.mChildNum, 3u);
            ASSERT_EQ(unit.mDependJointNum, c.expected.size()) << c.colModel << " " << int(c.kind);
            for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(unit.mpDependJoints[k], c.expected[k]);
            unit.releaseChildren();
            unit.setCollisionResource(nullptr);
            unit.setChainResource(nullptr);
            unit.mpColModel = nullptr;
        }
        delete setting;
    }
}

TEST_F(ChainUnit, StiffSpringPendulumPeriodMatchesTheSmallAngleFormula) {
    const float len = 100.0f;
    ChainRig rig(2, len, 20.0f, 0.0f);
    rig.unit.mCP.mSolve = 8;
    uCnsChain::NodeWork& n = rig.node(1);
    const JxVector4 root = rig.node(0).mPos;
    const float a = 5.0f * 3.14159265f / 180.0f;
    n.mPos = {root.x + len * std::sin(a), root.y - len * std::cos(a), root.z, 0};
    n.mVel = {0, 0, 0, 0};
    std::vector<float> crossings;
    float prevX = n.mPos.x - root.x;
    for (int f = 0; f < 400 && crossings.size() < 4; ++f) {
        rig.frame();
        const float x = n.mPos.x - root.x;
        if (prevX > 0.0f && x <= 0.0f) crossings.push_back(float(f + 1) - x / (x - prevX));
        prevX = x;
    }
    ASSERT_GE(crossings.size(), 3u);
    const float period = (crossings.back() - crossings.front()) / float(crossings.size() - 1);
    const float expect = 2.0f * 3.14159265f * std::sqrt(len / 0.98f);
    EXPECT_NEAR(period, expect, expect * 0.02f);
}

TEST_F(ChainUnit, SpringRopesStretchAsWeightOverStiffness) {
    const float k = 2.0f;
    for (uint32_t nodes = 2; nodes <= 16; ++nodes) {
        ChainRig rig(nodes, 10.0f, k, 0.2f);
        rig.unit.mCP.mSolve = 4;
        for (int f = 0; f < 600; ++f) rig.frame();
        for (uint32_t i = 1; i < nodes; ++i) {
            // Link i (to node i from node i-1) carries the nodes i .. nodes-1. Each free node's
            // two springs share its weight: link i pulls with k (L - L0) on both its ends.
            const float below = float(nodes - i);
            const float expect = 10.0f + below * 0.98f / k;
            const float l = dist(rig.node(i).mPos, rig.node(i - 1).mPos);
            EXPECT_NEAR(l, expect, 1e-3f * expect) << nodes << " nodes, link " << i;
            EXPECT_NEAR(rig.node(i).mPos.x, rig.node(0).mPos.x, 1e-3) << nodes << " nodes, node " << i;
        }
    }
}

// The depth of a sphere inside an obstacle computed independently from the world shapes.
float obstacleDepth(const JxVector4& p, float r, const ChainShapeInfoRecord& e) {
    const JxVector4 c = {e.point1[0], e.point1[1], e.point1[2], 0};
    if (e.kind == 0) return r + e.radius - dist(p, c);
    if (e.kind == 1) {
        const JxVector4 b = {e.point2[0], e.point2[1], e.point2[2], 0};
        const JxVector4 ab = cns::sub(b, c);
        const float t = std::clamp(cns::dot3(cns::sub(p, c), ab) / std::max(cns::dot3(ab, ab), 1e-12f), 0.0f, 1.0f);
        return r + e.radius - dist(p, cns::add(c, cns::mul(ab, t)));
    }
    // Boxes: centre point 1, size point 2, rotation angles for kind 3 (Rx Ry Rz, row vectors).
    // A rotated box turns about its joint's origin: its centre turns with it.
    JxMatrix44 R = JxMatrix44::identity();
    if (e.kind == 3) R = multiply(multiply(cns::rotX(e.angles[0]), cns::rotY(e.angles[1])), cns::rotZ(e.angles[2]));
    const JxVector4 centre = {c.x * R.m[0][0] + c.y * R.m[1][0] + c.z * R.m[2][0],
                              c.x * R.m[0][1] + c.y * R.m[1][1] + c.z * R.m[2][1],
                              c.x * R.m[0][2] + c.y * R.m[1][2] + c.z * R.m[2][2], 0};
    const JxVector4 d = cns::sub(p, centre);
    bool in = true;
    float inside = 1e30f;
    JxVector4 q = {0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const float l = cns::dot3(d, cns::row(R, k));
        const float ext = e.point2[k] * 0.5f;
        (&q.x)[k] = l - std::clamp(l, -ext, ext);
        if (std::fabs(l) > ext) in = false;
        inside = std::min(inside, ext - std::fabs(l));
    }
    return in ? r + inside : r - cns::length3(q);
}

TEST_F(ChainUnit, RandomPosesLeaveNoFreeNodeInsideTheCarriedShapes) {
    ChainRig rig(2, 10.0f, 1.0f, 0.0f);
    // The collision model: a model whose joint 0 sits at the origin, unrotated.
    chain_test::RopeModel colModel(1, 1.0f, 0.0f);
    rig.unit.mpColModel = &colModel.model;
    rig.unit.mpBuiltColModel = &colModel.model;
    rChainShape shapes;
    std::mt19937 rng(9401);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uCnsChain::NodeWork& n = rig.node(1);
    uint32_t deep = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        ChainShapeInfoRecord e{};
        e.flags = 0;  // carried at the set-up transform
        e.kind = uint8_t(trial % 4);
        e.jointNo = 0;
        e.jointNo2 = 0xFFF;
        for (int k = 0; k < 3; ++k) {
            e.point1[k] = u(rng) * 2.0f;
            e.point2[k] = e.kind >= 2 ? 0.5f + 2.0f * std::fabs(u(rng)) : u(rng) * 3.0f;
            e.angles[k] = u(rng) * 3.0f;
        }
        e.radius = 0.3f + std::fabs(u(rng));
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        rig.unit.setCollisionResource(&shapes);
        ASSERT_TRUE(rig.unit.mStaticColEnable);
        n.mPos = {u(rng) * 3.0f, u(rng) * 3.0f, u(rng) * 3.0f, 0};
        n.mVel = {0, 0, 0, 0};
        const float r = rig.unit.nodeInfo(0, 1)->radius;
        deep += obstacleDepth(n.mPos, r, e) > 1e-3f;
        rig.unit.collideShapes(0);
        EXPECT_LE(obstacleDepth(n.mPos, r, e), 1e-3f) << "trial " << trial << " kind " << int(e.kind);
    }
    EXPECT_GT(deep, 500u);
    rig.unit.setCollisionResource(nullptr);
    rig.unit.mpColModel = nullptr;
}

TEST_F(ChainUnit, RandomLinksEndWithinTheirAngleLimits) {
    ChainRig rig(2, 10.0f, 1.0f, 0.0f);
    rChainSetting& s = *rig.setting;
    auto* d = const_cast<ChainNodeInfoRecord*>(s.getNode(0, 1));
    d->angleLimit = 1;
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uCnsChain::NodeWork& n = rig.node(1);
    const JxVector4 root = rig.node(0).mPos;
    for (int trial = 0; trial < 10000; ++trial) {
        for (int k = 0; k < 3; ++k) {
            const float a = u(rng) * 1.2f, b = u(rng) * 1.2f;
            d->angleMin[k] = std::min(a, b);
            d->angleMax[k] = std::max(a, b);
        }
        JxVector4 dir = cns::normalise3({u(rng), u(rng), u(rng), 0});
        if (cns::dot3(dir, dir) < 0.5f) continue;
        // Every other trial a rest direction off the Y axis: every row of the rebuilt turn counts.
        const JxVector4 tilt = cns::normalise3({u(rng), 1.5f, u(rng), 0});
        n.mLinkDir[0] = trial % 2 ? tilt : JxVector4{0, 1, 0, 0};
        n.mPos = cns::add(root, cns::mul(dir, 10.0f));
        const JxVector4 force = {u(rng) * 3.0f, u(rng) * 3.0f, u(rng) * 3.0f, 0};
        n.mForce = force;
        // The parent frame is the fixed root's animated pose: the identity rotation here.
        JxMatrix44 F;
        rig.unit.getInPoseMatrix(F, 1);
        const JxVector4 e = cns::normalise3(cns::sub(root, n.mPos));
        const JxVector4 l0 = {cns::dot3(e, cns::row(F, 0)), cns::dot3(e, cns::row(F, 1)), cns::dot3(e, cns::row(F, 2)), 0};
        const JxVector4 ang = getEulerZXY(cns::matrixFromQuat(chain_math::shortestArc(n.mLinkDir[0], l0)));
        float a[3] = {ang.x, ang.y, ang.z};
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            inside = inside && a[k] >= d->angleMin[k] && a[k] <= d->angleMax[k];
            a[k] = std::clamp(a[k], d->angleMin[k], d->angleMax[k]);
        }
        // The expected direction from the clamped angles, by the rotations z, then x, then y.
        const JxMatrix44 m2 = multiply(multiply(cns::rotZ(a[2]), cns::rotX(a[0])), cns::rotY(a[1]));
        const JxVector4 ld = n.mLinkDir[0];
        const JxVector4 want = {ld.x * m2.m[0][0] + ld.y * m2.m[1][0] + ld.z * m2.m[2][0],
                                ld.x * m2.m[0][1] + ld.y * m2.m[1][1] + ld.z * m2.m[2][1],
                                ld.x * m2.m[0][2] + ld.y * m2.m[1][2] + ld.z * m2.m[2][2], 0};
        const JxVector4 before = n.mPos;
        rig.unit.limitAngles(0);
        const JxVector4 got = cns::normalise3(cns::sub(root, n.mPos));
        EXPECT_NEAR(cns::dot3(got, want), 1.0f, 1e-4) << "trial " << trial;
        if (inside) {
            EXPECT_LT(dist(n.mPos, before), 1e-3f) << "trial " << trial;
        }
        EXPECT_NEAR(dist(n.mPos, root), 10.0f, 1e-3) << trial;
        // The node's frame is the parent's turned so that the rest direction points at the
        // parent, placed at the node.
        const JxVector4 turned = {ld.x * n.mMatrix.m[0][0] + ld.y * n.mMatrix.m[1][0] + ld.z * n.mMatrix.m[2][0],
                                  ld.x * n.mMatrix.m[0][1] + ld.y * n.mMatrix.m[1][1] + ld.z * n.mMatrix.m[2][1],
                                  ld.x * n.mMatrix.m[0][2] + ld.y * n.mMatrix.m[1][2] + ld.z * n.mMatrix.m[2][2], 0};
        EXPECT_NEAR(cns::dot3(turned, got), 1.0f, 1e-4) << "trial " << trial;
        EXPECT_EQ(n.mMatrix.m[3][0], n.mPos.x) << trial;
        EXPECT_EQ(n.mMatrix.m[3][2], n.mPos.z) << trial;
        EXPECT_EQ(n.mMatrix.m[3][3], 1.0f) << trial;
        // The part of the force that works against the correction is taken off, the rest kept.
        const JxVector4 D = cns::sub(n.mPos, before);
        const float D2 = cns::dot3(D, D);
        const JxVector4 Du = D2 > cns::kEps ? cns::mul(D, 1.0f / std::sqrt(D2)) : JxVector4{0, 0, 0, 0};
        const float against = cns::dot3(force, Du);
        if (against < 0.0f) {
            EXPECT_NEAR(cns::dot3(n.mForce, Du), 0.0f, 1e-4f) << "trial " << trial;
            const JxVector4 kept = cns::sub(force, cns::mul(Du, against));
            EXPECT_NEAR(dist(n.mForce, kept), 0.0f, 1e-4f) << "trial " << trial;
        } else {
            EXPECT_EQ(n.mForce.x, force.x) << "trial " << trial;
            EXPECT_EQ(n.mForce.y, force.y) << "trial " << trial;
            EXPECT_EQ(n.mForce.z, force.z) << "trial " << trial;
        }
    }
    // A node on its parent has no direction: it is left as it is, its frame too.
    n.mPos = root;
    const uCnsChain::NodeWork left = n;
    rig.unit.limitAngles(0);
    EXPECT_EQ(std::memcmp(&n.mMatrix, &left.mMatrix, sizeof(left.mMatrix)), 0);
    EXPECT_EQ(std::memcmp(&n.mPos, &left.mPos, sizeof(left.mPos)), 0);
    EXPECT_EQ(std::memcmp(&n.mForce, &left.mForce, sizeof(left.mForce)), 0);
}

// The parent frame of a free parent is its node's frame: scaled, evenly (1.5) or axis by axis
// (2, 1, 0.5 on its X, Y, Z rows), it limits as its rotation alone. Node 2 lies 10 out along +X
// from node 1, whose frame is Rz(0.4) Rx(-0.7) scaled; the limits of +-0.3 clamp the arc's Z, X,
// Y angles, and the node keeps its distance along the clamped direction in the rotated frame.
TEST_F(ChainUnit, AScaledParentFrameLimitsAsItsRotation) {
    const float scales[][3] = {{1.5f, 1.5f, 1.5f}, {2.0f, 1.0f, 0.5f}};
    for (const auto& scale : scales) {
    SCOPED_TRACE(scale[0]);
    ChainRig rig(3, 10.0f, 1.0f, 0.0f);
    const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, 1))->angleLimit = 0;
    auto* d = const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, 2));
    d->angleLimit = 1;
    for (int k = 0; k < 3; ++k) {
        d->angleMin[k] = -0.3f;
        d->angleMax[k] = 0.3f;
    }
    uCnsChain::NodeWork& p = rig.node(1);
    uCnsChain::NodeWork& n = rig.node(2);
    ASSERT_EQ(n.mLinkIndex[0], 1u);
    ASSERT_EQ(n.mLinkKind[0], 4u);
    ASSERT_EQ(p.mEndKind, 0u);
    const JxMatrix44 R = multiply(cns::rotZ(0.4f), cns::rotX(-0.7f));
    JxMatrix44 F = R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) F.m[r][c] *= scale[r];
    F.m[3][0] = p.mPos.x;
    F.m[3][1] = p.mPos.y;
    F.m[3][2] = p.mPos.z;
    p.mMatrix = F;
    n.mPos = cns::add(p.mPos, {10, 0, 0, 0});
    const JxVector4 e = {-1, 0, 0, 0};
    const JxVector4 l0 = {cns::dot3(e, cns::row(R, 0)), cns::dot3(e, cns::row(R, 1)), cns::dot3(e, cns::row(R, 2)), 0};
    const JxVector4 ld = n.mLinkDir[0];
    const JxVector4 ang = getEulerZXY(cns::matrixFromQuat(chain_math::shortestArc(ld, l0)));
    float a[3] = {ang.x, ang.y, ang.z};
    bool clamped = false;
    for (int k = 0; k < 3; ++k) {
        clamped = clamped || a[k] < -0.3f || a[k] > 0.3f;
        a[k] = std::clamp(a[k], -0.3f, 0.3f);
    }
    ASSERT_TRUE(clamped);
    const JxMatrix44 m2 = multiply(multiply(cns::rotZ(a[2]), cns::rotX(a[0])), cns::rotY(a[1]));
    const JxMatrix44 turn = multiply(m2, R);
    const JxVector4 w = {ld.x * turn.m[0][0] + ld.y * turn.m[1][0] + ld.z * turn.m[2][0],
                         ld.x * turn.m[0][1] + ld.y * turn.m[1][1] + ld.z * turn.m[2][1],
                         ld.x * turn.m[0][2] + ld.y * turn.m[1][2] + ld.z * turn.m[2][2], 0};
    const JxVector4 want = cns::sub(p.mPos, cns::mul(w, 10.0f));
    rig.unit.limitAngles(0);
    EXPECT_NEAR(dist(n.mPos, p.mPos), 10.0f, 1e-3f);
    EXPECT_NEAR(dist(n.mPos, want), 0.0f, 1e-3f);
    }
}

TEST_F(ChainUnit, BlendZeroWritesTheOutputPoseAndAboveZeroKeepsBoneLengths) {
    for (float ratio : {0.0f, 0.5f}) {
        ChainRig rig(4, 10.0f, 0.5f, 0.05f);
        rig.unit.mCP.mMotionBlendRatio = ratio;
        // Swing it out and stretch it.
        for (uint32_t i = 1; i < 4; ++i) rig.node(i).mVel = {2.0f, 0.5f, 0.0f, 0};
        for (int f = 0; f < 8; ++f) rig.frame();
        for (uint32_t i = 1; i < 5; ++i) {
            const JxMatrix44& w = rig.rope.model.getJoint(i).mWorldMat;
            if (ratio == 0.0f) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) EXPECT_EQ(w.m[r][c], rig.unit.mpOutPose[i].mWorld.m[r][c]) << i;
            } else if (i >= 2) {
                EXPECT_NEAR(dist(pos(w), pos(rig.rope.model.getJoint(i - 1).mWorldMat)), 10.0f, 1e-5 * 10.0f * 4) << i;
            }
        }
        if (ratio == 0.0f) {
            // The simulation moved the joints: the rope is not straight down any more.
            EXPECT_GT(std::fabs(pos(rig.rope.model.getJoint(4).mWorldMat).x), 1.0f);
        }
    }
}

std::vector<uint8_t> runChain() {
    ChainRig rig(6, 8.0f, 0.8f, 0.02f);
    rig.unit.mCP.mExforceFlag = true;
    rig.unit.mCP.mRandomDumpingFlag = true;
    rig.unit.mCP.mRandomExforce = {0.3f, 0.1f, 0.2f, 0};
    rig.unit.mCP.mRandomForceStep = 7.0f;
    rig.unit.mCP.mSpeedDump = 0.05f;
    rig.unit.mRandom.setSeed(1234);
    std::vector<uint8_t> out;
    for (int f = 0; f < 90; ++f) {
        rig.frame();
        for (uint32_t i = 0; i < 6; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(&rig.node(i));
            out.insert(out.end(), b + offsetof(uCnsChain::NodeWork, mVel), b + offsetof(uCnsChain::NodeWork, mLinkDir));
            const auto* j = reinterpret_cast<const uint8_t*>(&rig.rope.model.getJoint(i + 1).mWorldMat);
            out.insert(out.end(), j, j + sizeof(JxMatrix44));
        }
    }
    return out;
}

TEST_F(ChainUnit, SameNodeAndJointBytesInTwoRunsAndOnFourThreads) {
    const std::vector<uint8_t> first = runChain();
    EXPECT_EQ(first, runChain());
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&results, t] { results[t] = runChain(); });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, first);
}

TEST_F(ChainUnit, OnlyTheChainClassesAreTaken) {
    ChainRig rig(2, 10.0f, 1.0f, 0.0f);
    rCnsTinyChain other;
    rig.unit.setChainResource(&other);
    EXPECT_EQ(rig.unit.getChainResource(), nullptr);
    EXPECT_EQ(rig.unit.mCP.mChainInfoNum, 0u);
    rChainSetting notShapes;
    rig.unit.setCollisionResource(&notShapes);
    EXPECT_EQ(rig.unit.getCollisionResource(), nullptr);
    // Frames without resources do nothing and fail nothing.
    rig.frame();
    EXPECT_FALSE(rig.unit.mForcedInvalid);
}

TEST_F(ChainUnit, AChainNamingAMissingJointIsSkippedAndTheOthersWork) {
    chain_test::RopeModel rope(3, 10.0f, 100.0f);
    datagen::ChainSpec good;
    good.info.forceModel = 1;
    good.info.gravityScale = good.info.timeScale = good.info.dampingScale = 1.0f;
    good.nodes = {datagen::chainNode(1, 1, {2}, 0.5f), datagen::chainNode(2, 0, {1}, 0.5f)};
    good.nodes[1].spring = 1.0f;
    datagen::ChainSpec bad = good;
    bad.nodes = {datagen::chainNode(3, 1, {40}, 0.5f), datagen::chainNode(40, 0, {3}, 0.5f)};
    rChainSetting setting;
    const std::vector<uint8_t> bytes = datagen::chainSettingFile({bad, good});
    JxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(setting.load(&s));
    uCnsChain unit;
    unit.setChainResource(&setting);
    unit.bindModel(&rope.model);
    unit.move();
    EXPECT_FALSE(unit.chainUsable(0));
    EXPECT_TRUE(unit.chainUsable(1));
    EXPECT_EQ(unit.mChildNum, 2u);
    const float y0 = unit.mppNodeWork[1][1].mPos.y;
    unit.mppNodeWork[1][1].mVel = {1, 0, 0, 0};
    for (int f = 0; f < 5; ++f) {
        unit.move();
        rope.model.updateWorldMatrix();
    }
    EXPECT_NE(unit.mppNodeWork[1][1].mPos.x, 0.0f);
    EXPECT_NE(unit.mppNodeWork[1][1].mPos.y, y0 + 100.0f);
    EXPECT_EQ(unit.mStepsRun, 5u);
    unit.releaseChildren();
    unit.setChainResource(nullptr);
}

// Node 1 of a three-node spring rope against its parent link alone (rest length 1, bend length
// 2, rest direction +Y, the parent's frame unturned): spring 10, bend 4 at a regist ratio of 0.5,
// slack 0.2 of the rest length on loose links; no gravity.
TEST_F(ChainUnit, SpringForcesOfEachLinkKind) {
    struct Case {
        const char* name;
        uint32_t kind;  // 16 plain, 8 loose, 4 bend
        JxVector4 offset;  // node 1 from node 0
        JxVector4 vel;
        JxVector4 exForce;
        float linkDamping;
        JxVector4 expect;
    };
    const JxVector4 zero = {0, 0, 0, 0};
    const Case cases[] = {
        {"plain stretched", 16, {0, -1.5f, 0, 0}, zero, zero, 0.0f, {0, 5.0f, 0, 0}},
        {"plain compressed", 16, {0, -0.5f, 0, 0}, zero, zero, 0.0f, {0, -5.0f, 0, 0}},
        {"loose inside its slack", 8, {0, -1.15f, 0, 0}, zero, zero, 0.0f, zero},
        {"loose past its slack", 8, {0, -1.5f, 0, 0}, zero, zero, 0.0f, {0, 3.0f, 0, 0}},
        {"loose compressed past its slack", 8, {0, -0.5f, 0, 0}, zero, zero, 0.0f, {0, -3.0f, 0, 0}},
        {"coincident nodes", 16, zero, zero, zero, 0.0f, zero},
        // At its rest length; pulled toward 2 below node 0: (0, -2, 0) - (0.6, -0.8, 0), times 2.
        {"bend", 4, {0.6f, -0.8f, 0, 0}, zero, zero, 0.0f, {-1.2f, -2.4f, 0, 0}},
        {"damping of the relative velocity", 16, {0, -1, 0, 0}, {1, 0, -2, 0}, zero, 3.0f, {-3.0f, 0, 6.0f, 0}},
        {"external force", 16, {0, -1, 0, 0}, zero, {0, 0, 7, 0}, 0.0f, {0, 0, 7, 0}},
    };
    for (const Case& k : cases) {
        ChainRig rig(3, 10.0f, 10.0f, 0.0f);
        rig.unit.mCP.mGravity = 0.0f;
        rig.unit.mCP.mLooseRange = 0.2f;
        rig.unit.mCP.mBendRegistRatio = 0.5f;
        auto* d = const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, 1));
        d->linkNum = 1;
        d->bend = 4.0f;
        d->linkDamping = k.linkDamping;
        uCnsChain::NodeWork& n0 = rig.node(0);
        uCnsChain::NodeWork& n1 = rig.node(1);
        ASSERT_EQ(n1.mLinkIndex[0], 0u);
        n0.mMatrix = JxMatrix44::identity();
        n0.mPos = {0, 0, 0, 0};
        n0.mVel = {0, 0, 0, 0};
        n1.mLinkKind[0] = k.kind;
        n1.mLinkLen[0] = 1.0f;
        n1.mLinkBendLen[0] = 2.0f;
        n1.mLinkDir[0] = {0, 1, 0, 0};
        n1.mPos = k.offset;
        n1.mVel = k.vel;
        n1.mExForce = k.exForce;
        rig.unit.calcSpringForces(0);
        EXPECT_NEAR(n1.mForce.x, k.expect.x, 1e-5f) << k.name;
        EXPECT_NEAR(n1.mForce.y, k.expect.y, 1e-5f) << k.name;
        EXPECT_NEAR(n1.mForce.z, k.expect.z, 1e-5f) << k.name;
        EXPECT_EQ(n1.mForce.w, 0.0f) << k.name;
    }
}

// A follow chain of three nodes hanging from its fixed root (the centroid of the fixed nodes),
// each free node 0.3 to the side of its animated joint: gravity 0.98 x mass 1.5 x the chain's
// scale 0.5 down; the model's move (0, 0, 2) x mass x spring 2 and the pull back to the joint at
// (1 - follow 0.25), both by the falloff 1 - distance / (1.1 x the farthest joint's distance).
TEST_F(ChainUnit, FollowForcesFallOffFromTheFixedCentroid) {
    ChainRig rig(3, 10.0f, 2.0f, 0.0f, 2);
    auto* info = const_cast<ChainInfoRecord*>(rig.setting->getChain(0));
    info->gravityScale = 0.5f;
    rig.unit.mCP.mTransApplyWorld = true;
    rig.unit.mModelMove = {0, 0, 2, 0};
    JxVector4 joint[3];
    for (uint32_t i = 0; i < 3; ++i) {
        auto* d = const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, i));
        d->mass = 1.5f;
        d->follow = 0.25f;
        JxMatrix44 m;
        rig.unit.getInPoseMatrix(m, d->jointNo);
        joint[i] = pos(m);
        rig.node(i).mPos = {joint[i].x + 0.3f, joint[i].y, joint[i].z, 0};
        rig.node(i).mExForce = {0, 0, 0, 0};
    }
    ASSERT_GT(std::fabs(joint[0].y), 1.0f) << "the root lies away from the origin";
    const float reach = 1.1f * dist(joint[2], joint[0]);
    rig.unit.calcFollowForces(0);
    for (uint32_t i = 1; i < 3; ++i) {
        const float w = 1.0f - dist(joint[i], joint[0]) / reach;
        const JxVector4 f = rig.node(i).mForce;
        EXPECT_NEAR(f.x, -0.3f * 0.75f * w, 1e-5f) << i;
        EXPECT_NEAR(f.y, -0.98f * 1.5f * 0.5f, 1e-5f) << i;
        EXPECT_NEAR(f.z, 2.0f * 1.5f * 2.0f * w, 1e-5f) << i;
    }
}

// A step without sub-steps only damps: each node's velocity times (1 - damping dt) and then
// (1 - air dt), air the unit's speed damping times the chain's damping scale, or with random
// damping times a draw in [0, 1) per node, in node order; a free node also moves with the model
// unless the translation applies in world space.
TEST_F(ChainUnit, AStepWithoutSubStepsDampsAndCarriesTheFreeNodes) {
    for (bool random : {false, true}) {
        ChainRig rig(3, 10.0f, 1.0f, 0.0f);
        auto* info = const_cast<ChainInfoRecord*>(rig.setting->getChain(0));
        info->dampingScale = 0.5f;
        rig.unit.mCP.mSolve = 0;
        rig.unit.mCP.mSpeedDump = 2.0f;
        rig.unit.mCP.mRandomDumpingFlag = random;
        rig.unit.mCP.mTransApplyWorld = false;
        rig.unit.mModelMove = {1, 0, 0, 0};
        rig.unit.mStepTime = 0.1f;
        for (uint32_t i = 0; i < 3; ++i) {
            const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, i))->damping = 3.0f;
            rig.node(i).mVel = {1, 0, 0, 0};
        }
        const JxVector4 before = rig.node(2).mPos;
        JxRandom draws = rig.unit.mRandom;
        rig.unit.stepChain(0);
        for (uint32_t i = 0; i < 3; ++i) {
            const float u = random ? float(draws.next() & 0xFFFFu) / 65536.0f : 1.0f;
            EXPECT_FLOAT_EQ(rig.node(i).mVel.x, (1.0f - 3.0f * 0.1f) * (1.0f - u * 2.0f * 0.5f * 0.1f))
                << random << " node " << i;
        }
        EXPECT_FLOAT_EQ(rig.node(2).mPos.x, before.x + 1.0f);
        EXPECT_FLOAT_EQ(rig.node(2).mPos.y, before.y);
    }
}

// A node of no mass (or less) integrates as one of mass 1: with gravity off the same bytes.
TEST_F(ChainUnit, NodesWithoutMassIntegrateAsMassOne) {
    std::vector<uint8_t> out[2];
    for (int k = 0; k < 2; ++k) {
        ChainRig rig(3, 10.0f, 1.0f, 0.0f);
        rig.unit.mCP.mGravity = 0.0f;
        rig.unit.mStepTime = 0.1f;
        for (uint32_t i = 1; i < 3; ++i) {
            const_cast<ChainNodeInfoRecord*>(rig.setting->getNode(0, i))->mass = k ? 0.0f : 1.0f;
            rig.node(i).mPos.x += 2.0f;
        }
        rig.unit.stepChain(0);
        for (uint32_t i = 1; i < 3; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(&rig.node(i).mVel);
            out[k].insert(out[k].end(), b, b + 2 * sizeof(JxVector4));
        }
        EXPECT_LT(rig.node(1).mVel.x, 0.0f) << "pulled back toward the rope";
    }
    EXPECT_EQ(out[0], out[1]);
}

// The external force: the random part is drawn when the timer runs below 0 (the timer set back
// to the interval, the phase to 0 and then advanced by pi x step / interval), the same for
// every node without random damping; the constant part added, and the sum turned by the model's
// rotation unless it applies in world space. A timer that only reaches 0 draws nothing.
TEST_F(ChainUnit, ExternalForcesDrawTurnAndHold) {
    ChainRig rig(3, 10.0f, 1.0f, 0.0f);
    rig.unit.mCP.mExforceFlag = true;
    rig.unit.mCP.mExforceApplyWorld = false;
    rig.unit.mCP.mRandomDumpingFlag = false;
    rig.unit.mCP.mRandomExforce = {0.0f, 1.0f, 2.0f, 0};
    rig.unit.mCP.mConstantExforce = {1, 2, 3, 0};
    rig.unit.mCP.mRandomForceStep = 10.0f;
    rig.unit.mCP.mSolve = 0;
    rig.unit.mStepTime = 0.1f;
    // A quarter turn about Y (row vectors: X to -Z, Z to X).
    JxMatrix44 rot = JxMatrix44::identity();
    rot.m[0][0] = 0;
    rot.m[0][2] = -1;
    rot.m[2][0] = 1;
    rot.m[2][2] = 0;
    rig.unit.mModelRot = rot;
    rig.unit.mRandomTimer = 0.5f;
    rig.unit.stepChain(0);
    EXPECT_EQ(rig.unit.mRandomTimer, 10.0f);
    EXPECT_NEAR(rig.unit.mRandomPhase, 3.1415927f / 10.0f, 1e-6f);
    const JxVector4 r0 = rig.node(0).mRandForce;
    EXPECT_EQ(r0.x, 0.0f);
    EXPECT_NE(r0.y, 0.0f);
    EXPECT_NE(r0.z, 0.0f);
    const float s = std::sin(rig.unit.mRandomPhase);
    for (uint32_t i = 0; i < 3; ++i) {
        const JxVector4 r = rig.node(i).mRandForce;
        EXPECT_EQ(r.y, r0.y) << i;
        EXPECT_EQ(r.z, r0.z) << i;
        const JxVector4 f = {1 + r.x * s, 2 + r.y * s, 3 + r.z * s, 0};
        EXPECT_NEAR(rig.node(i).mExForce.x, f.z, 1e-6f) << i;
        EXPECT_NEAR(rig.node(i).mExForce.y, f.y, 1e-6f) << i;
        EXPECT_NEAR(rig.node(i).mExForce.z, -f.x, 1e-6f) << i;
    }
    // One step of 1 from a timer of 1 leaves it at 0: no draw, the phase goes on.
    rig.unit.mRandomTimer = 1.0f;
    const float phase = rig.unit.mRandomPhase;
    rig.unit.stepChain(0);
    EXPECT_EQ(rig.unit.mRandomTimer, 0.0f);
    EXPECT_NEAR(rig.unit.mRandomPhase, phase + 3.1415927f / 10.0f, 1e-6f);
    EXPECT_EQ(rig.node(1).mRandForce.y, r0.y);
}

// A follow chain whose joints all lie on one point (links of length 0): no falloff to take, so
// the free nodes feel gravity alone, finite.
TEST_F(ChainUnit, FollowChainWithEveryJointOnTheCentroidFeelsOnlyGravity) {
    ChainRig rig(3, 0.0f, 1.0f, 0.0f, 2);
    rig.unit.mModelMove = {5, 0, 0, 0};
    rig.unit.calcFollowForces(0);
    for (uint32_t i = 1; i < 3; ++i) {
        const JxVector4 f = rig.node(i).mForce;
        EXPECT_EQ(f.x, 0.0f) << i;
        EXPECT_NEAR(f.y, -0.98f, 1e-6f) << i;
        EXPECT_EQ(f.z, 0.0f) << i;
    }
}

TEST_F(ChainUnit, FollowChainWithoutAFixedNodeFeelsOnlyGravity) {
    chain_test::RopeModel rope(2, 10.0f, 100.0f);
    rChainSetting* setting = ropeSetting(3, 1.0f, 0.0f, 2, false);
    uCnsChain unit;
    unit.setChainResource(setting);
    unit.bindModel(&rope.model);
    unit.move();
    unit.mModelMove = {5, 0, 0, 0};
    unit.calcFollowForces(0);
    for (uint32_t i = 0; i < 3; ++i) {
        const JxVector4 f = unit.mppNodeWork[0][i].mForce;
        EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
        EXPECT_EQ(f.x, 0.0f);
        EXPECT_NEAR(f.y, -0.98f, 1e-6);
    }
    unit.releaseChildren();
    unit.setChainResource(nullptr);
    delete setting;
}

TEST_F(ChainUnit, RandomPhaseAdvancesByTheChainsTimerStep) {
    // The phase of the random force moves by pi x b / interval per chain step (b = the unit's
    // time scale x the chain's), is held at pi/2 when the interval is under 4 steps, and stands
    // still for a chain whose time scale is 0.
    struct Case {
        float chainTimeScale, interval, phaseBefore, phaseAfter;
    };
    const Case cases[] = {
        {1.0f, 10.0f, 0.25f, 0.25f + 3.1415927f / 10.0f},
        {2.0f, 10.0f, 0.25f, 0.25f + 3.1415927f * 2.0f / 10.0f},
        {1.0f, 3.0f, 0.25f, 1.5707964f},
        {0.0f, 10.0f, 0.25f, 0.25f},
        {0.0f, 0.0f, 0.25f, 1.5707964f},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(2, 10.0f, 500.0f);
        rChainSetting* setting = ropeSetting(3, 1.0f, 0.0f, 1, true, c.chainTimeScale);
        {
            uCnsChain unit;
            unit.mCP.mRandomDumpingFlag = false;
            unit.setChainResource(setting);
            unit.bindModel(&rope.model);
            unit.move();
            rope.model.updateWorldMatrix();
            unit.mCP.mExforceFlag = true;
            unit.mCP.mRandomForceStep = c.interval;
            unit.mRandomTimer = 5.0f;
            unit.mRandomPhase = c.phaseBefore;
            unit.stepChain(0);
            EXPECT_NEAR(unit.mRandomPhase, c.phaseAfter, 1e-6) << c.chainTimeScale << " " << c.interval;
            EXPECT_EQ(unit.mRandomTimer, 5.0f - c.chainTimeScale);
            unit.releaseChildren();
            unit.setChainResource(nullptr);
        }
        delete setting;
    }
}

TEST_F(ChainUnit, ShapeWithoutItsJointKeepsItsSetUpTransform) {
    ChainRig rig(2, 10.0f, 1.0f, 0.0f);
    chain_test::RopeModel colModel(1, 1.0f, 0.0f);
    rig.unit.mpColModel = &colModel.model;
    rig.unit.mpBuiltColModel = &colModel.model;
    const float p1[3] = {0, 0, 0}, p2[3] = {1, 1, 1};
    ChainShapeInfoRecord e = datagen::chainShape(3, 77, 0xFFF, p1, p2, 0.0f);
    e.angles[2] = 1.5707964f;
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(&e, 1));
    rig.unit.setCollisionResource(&shapes);
    rig.unit.updateColInfoTargets();
    rig.unit.beginShapeMotion();
    rig.unit.advanceShapeMotion();
    const JxMatrix44& m = rig.unit.mpColInfo[0].mCurMatrix;
    // The rotation of angles (0, 0, pi/2): rows (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6);
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-6);
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(m.m[3][k]));
    rig.unit.setCollisionResource(nullptr);
    rig.unit.mpColModel = nullptr;
}

TEST_F(ChainUnit, CarriedCapsuleOnAJointScaledDifferentlyPerAxis) {
    // The carrying joint has axis rows of lengths 2, 3 and 4 at (1, 2, 3). The radius takes
    // the Y row's length; without a second joint both ends are divided axis by axis; with one,
    // the second end gains that joint's place in the carrier's frame: the joint sits
    // (4, 6, 8) away, which is (4 x 2 / 4, 6 x 3 / 9, 8 x 4 / 16) = (2, 2, 2) along the rows.
    struct Case {
        const char* name;
        uint16_t joint2;
        float p0[3], p1[3];
    };
    const Case cases[] = {
        {"no second joint", 0xFFF, {1, 1, 1}, {2, 3, 2}},
        {"second joint", 1, {2, 3, 4}, {6, 11, 10}},
    };
    for (const Case& c : cases) {
        ChainRig rig(2, 10.0f, 1.0f, 0.0f);
        chain_test::RopeModel colModel(1, 1.0f, 0.0f);
        JxMatrix44 carrier = JxMatrix44::identity();
        carrier.m[0][0] = 2.0f;
        carrier.m[1][1] = 3.0f;
        carrier.m[2][2] = 4.0f;
        carrier.m[3][0] = 1.0f;
        carrier.m[3][1] = 2.0f;
        carrier.m[3][2] = 3.0f;
        ASSERT_NE(colModel.model.findJoint(0), nullptr);
        ASSERT_NE(colModel.model.findJoint(1), nullptr);
        colModel.model.findJoint(0)->mWorldMat = carrier;
        JxMatrix44 second = JxMatrix44::identity();
        second.m[3][0] = 5.0f;
        second.m[3][1] = 8.0f;
        second.m[3][2] = 11.0f;
        colModel.model.findJoint(1)->mWorldMat = second;
        rig.unit.mpColModel = &colModel.model;
        rig.unit.mpBuiltColModel = &colModel.model;
        const float p1[3] = {2, 3, 4}, p2[3] = {4, 9, 8};
        ChainShapeInfoRecord e = datagen::chainShape(1, 0, c.joint2, p1, p2, 0.5f);
        e.flags = 1;
        rChainShape shapes;
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        rig.unit.setCollisionResource(&shapes);
        ASSERT_NE(rig.unit.mpColInfo, nullptr) << c.name;
        const auto* cap = static_cast<const JxGeomCapsule*>(rig.unit.mpColInfo[0].mpShape);
        ASSERT_NE(cap, nullptr) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.radius, 1.5f) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p0.x, c.p0[0]) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p0.y, c.p0[1]) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p0.z, c.p0[2]) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.x, c.p1[0]) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.y, c.p1[1]) << c.name;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.z, c.p1[2]) << c.name;
        rig.unit.setCollisionResource(nullptr);
        rig.unit.mpColModel = nullptr;
        rig.unit.mpBuiltColModel = nullptr;
    }
}

TEST_F(ChainUnit, TimingAndStabilisation) {
    ChainRig rig(3, 10.0f, 1.0f, 0.0f);
    // A frame delta of 3 is capped at 2 before the time scale.
    rig.unit.mDeltaTime = 3.0f;
    rig.unit.mCP.mTimeScale = 0.5f;
    rig.frame();
    EXPECT_EQ(rig.unit.mStepTime, 1.0f);
    EXPECT_EQ(rig.unit.mSubStepTime, 0.5f);
    // With mSolve 2 and 3 nodes a step runs 6 sub-steps.
    EXPECT_EQ(rig.unit.mSubStepsRun, 6u);
    const uint32_t before = rig.unit.mStepsRun;
    rig.unit.stabilize(64);
    EXPECT_EQ(rig.unit.mStepsRun, before + 64);
    rig.unit.requestStabilize(16);
    rig.frame();
    EXPECT_EQ(rig.unit.mStepsRun, before + 64 + 17);
    EXPECT_EQ(rig.unit.mStabilizeReq, 0u);
    EXPECT_EQ(rig.unit.mLastModelPos.y, rig.rope.model.mWorldMatrix.m[3][1]);
}

TEST_F(ChainUnit, ColliderHitsKeepTheFirstSevenAndTheLast) {
    uCnsChain unit;
    unit.setColliderCollision(true);
    sCollision::Node other;
    std::vector<JxGeomSphere> spheres(10);
    for (auto& s : spheres) other.addGeometryWithUserData(&s, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    for (uint32_t k = 0; k < 10; ++k) uCnsChain::onColliderHit(&unit, 0, nullptr, &other, nullptr, 0, 0, 0, k, 0);
    ASSERT_EQ(unit.mColliderNum, 8u);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(unit.mpColliders[k], &spheres[k]);
    EXPECT_EQ(unit.mpColliders[7], &spheres[9]);
    // Other messages are not contacts.
    unit.mColliderNum = 0;
    uCnsChain::onColliderHit(&unit, 1, nullptr, &other, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(unit.mColliderNum, 0u);
    other.clearGeometries();
}

// A rope whose collider node a move has handed to the collider, and a sphere beside its tip
// that the collider's search reports.
using ColliderRig = chain_test::ColliderSphereRig<ChainRig>;

TEST_F(ChainUnit, TheColliderSearchReportsTheSphereBesideTheRope) {
    ColliderRig c(3, 1.0f, 2.0f);
    ASSERT_NE(c.rig.unit.mpColliderNode, nullptr);
    c.search();
    ASSERT_GE(c.rig.unit.mColliderNum, 1u);
    EXPECT_EQ(c.rig.unit.mpColliders[0], &c.sphere);
}

// Turned off between the move and the search, collider collision keeps the node the move
// handed to the collider until the unit goes: the search meets it and reports nothing to the
// unit, and the next move publishes no node. Set up again (turned on, or a new collision
// resource, whose set-up makes the node) the unit keeps that same node.
TEST_F(ChainUnit, TheNodeHandedToTheColliderOutlivesTurningItOffAndSettingItUpAgain) {
    ColliderRig c(3, 1.0f, 2.0f);
    uCnsChain& unit = c.rig.unit;
    const sCollision::Node* handed = unit.mpColliderNode;
    ASSERT_NE(handed, nullptr);
    unit.setColliderCollision(false);
    EXPECT_FALSE(unit.getColliderCollision());
    EXPECT_EQ(unit.mpColliderNode, nullptr);
    c.search();
    EXPECT_EQ(unit.mColliderNum, 0u) << "off: the search reports nothing";
    c.rig.frame();
    EXPECT_EQ(unit.mpColliderNode, nullptr) << "off: the move publishes no node";
    unit.setColliderCollision(true);
    EXPECT_EQ(unit.mpColliderNode, handed);
    c.rig.frame();
    const float centre[3] = {0, 0, 0};
    ChainShapeInfoRecord entry = datagen::chainShape(0, 1, 0xFFF, centre, centre, 2.0f);
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(&entry, 1));
    unit.mColliderFilter = 0x15u;
    unit.setCollisionResource(&shapes);  // after the move, before the search
    EXPECT_EQ(unit.mpColliderNode, handed);
    EXPECT_EQ(unit.mpColliderNode->Attribute, 0x15u) << "the set-up ran";
    ASSERT_EQ(unit.mpColliderNode->getGeometryNum(), 1u) << "one bounds box, not one per set-up";
    EXPECT_EQ(unit.mpColliderNode->getGeometry(0), &unit.mBounds);
    c.search();
    ASSERT_GE(unit.mColliderNum, 1u);
    EXPECT_EQ(unit.mpColliders[0], &c.sphere);
    unit.setCollisionResource(nullptr);
}

// "mpColliderNode" is published and writable: an object written there is neither handed to the
// collider nor deleted with the unit.
TEST_F(ChainUnit, AColliderNodeWrittenThroughThePropertyListIsNotUsed) {
    sCollision::Node foreign;
    {
        ChainRig rig(3, 10.0f, 2.0f, 0.0f);
        rig.unit.setColliderCollision(true);
        sCollision::Node* own = rig.unit.mpColliderNode;
        ASSERT_NE(own, nullptr);
        JxPropertyList list;
        rig.unit.registerProperties(&list);
        list.findPropertyByName("mpColliderNode")->setObject(&foreign);
        rig.frame();
        EXPECT_EQ(rig.unit.mpColliderNode, own);
        // Written again as the unit goes: its end deletes only its own node.
        list.findPropertyByName("mpColliderNode")->setObject(&foreign);
        list.releaseAll();
    }
    EXPECT_EQ(foreign.getGeometryNum(), 0u);
}

TEST_F(ChainUnit, BoundsWithoutNodesStayInverted) {
    uCnsChain unit;
    unit.mColliderCollision = true;
    unit.updateBounds();
    EXPECT_EQ(unit.mBounds.mAABB.min.x, 3.4028235e38f);
    EXPECT_EQ(unit.mBounds.mAABB.max.y, -3.4028235e38f);
    unit.mColliderCollision = false;
    unit.mBounds.mAABB.min.x = 1.0f;
    unit.updateBounds();
    EXPECT_EQ(unit.mBounds.mAABB.min.x, 1.0f);
}

TEST_F(ChainUnit, JobObjectDefaultsAndProperties) {
    cChainJob job;
    EXPECT_EQ(job.getBehavior(), 4u);
    EXPECT_EQ(job.mSizeLS, 0u);
    uCnsChain unit;
    EXPECT_EQ(unit.mChainJob.getBehavior(), 1u);
    JxPropertyList list;
    unit.mChainJob.registerProperties(&list);
    ASSERT_TRUE(list.findPropertyByName("mBehavior"));
    EXPECT_EQ(list.findPropertyByName("mBehavior")->getU32(), 1u);
    ASSERT_TRUE(list.findPropertyByName("mSizeLS"));
    EXPECT_EQ(list.findPropertyByName("mSizeLS")->mAttr, 0x1);
    list.releaseAll();
    JxPropertyList ul;
    unit.registerProperties(&ul);
    for (const char* name : {"mForcedInvalid", "mCP.mGravity", "mpChain", "Restart", "Stabilize", "StabilizeForDemo",
                             "mCP.mSolve", "mScrCollision", "mColliderCollision", "mpCollision", "mChainJob"}) {
        EXPECT_TRUE(ul.findPropertyByName(name)) << name;
    }
    ul.releaseAll();
}

}  // namespace

namespace {

// Without a resource manager the unit takes no reference, so it drops none: the caller's
// resources outlive the unit untouched.
TEST(ChainUnitWithoutManager, ResourcesAreNotReleasedWhenNoReferenceWasTaken) {
    ASSERT_EQ(sResource::getInstance(), nullptr);
    rChainSetting* setting = ropeSetting(3, 1.0f, 0.0f);
    rChainShape shapes;
    {
        uCnsChain unit;
        unit.setChainResource(setting);
        unit.setCollisionResource(&shapes);
        unit.setChainResource(setting);
        EXPECT_EQ(unit.getChainResource(), setting);
    }
    // Still alive and loaded.
    EXPECT_EQ(setting->getChainNum(), 1u);
    EXPECT_EQ(shapes.getShapeNum(), 0u);
    delete setting;
}

}  // namespace
