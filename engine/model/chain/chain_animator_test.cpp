// The chain animator unit: its step against the chain job's full run byte for byte, the
// pendulum period, random nodes against every shape kind by brute force, determinism over runs
// and threads, stabilising, the write-back, the collision shapes' motion, the collider hit
// list, the sound behaviour where the plain rules fail, and the type record.
#include "engine/model/chain/chain_animator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/collision/system/collider.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/core/jx_random.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_test_support.h"
#include "engine/model/chain/cns_chain.h"
#include "engine/model/model_unit.h"
#include "tools/datagen/chain_data.h"

namespace chainanim_test {

// A chain over joints 1 .. nodes of a rope model: node 0 fixed, each node linked to its
// neighbours; optionally an extra link per node to `extraLink`.
rChainSetting* animatorSetting(uint32_t nodes, float spring, float damping, uint8_t forceModel = 1,
                               bool fixRoot = true, int extraLink = -1, int chains = 1) {
    std::vector<datagen::ChainSpec> specs;
    for (int c = 0; c < chains; ++c) {
        datagen::ChainSpec s;
        s.info.forceModel = forceModel;
        s.info.gravityScale = 1.0f;
        s.info.timeScale = 1.0f;
        s.info.dampingScale = 1.0f;
        for (uint32_t i = 0; i < nodes; ++i) {
            std::vector<uint8_t> links;
            if (i > 0) links.push_back(uint8_t(i));
            if (i + 1 < nodes) links.push_back(uint8_t(i + 2));
            if (extraLink >= 0 && i + 1 < nodes) links.push_back(uint8_t(extraLink));
            ChainNodeInfoRecord n =
                datagen::chainNode(uint8_t(i + 1), (i == 0 && fixRoot) ? 1 : 0, links, 0.5f);
            n.spring = spring;
            n.damping = damping;
            s.nodes.push_back(n);
        }
        specs.push_back(s);
    }
    auto* r = new rChainSetting;
    const std::vector<uint8_t> bytes = datagen::chainSettingFile(specs);
    JxMemoryStream st(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    EXPECT_TRUE(r->load(&st));
    return r;
}

struct AnimatorRig {
    chain_test::RopeModel rope;
    rChainSetting* setting;
    uChain unit;
    AnimatorRig(uint32_t nodes, float len, float spring, float damping, uint8_t forceModel = 1,
                bool fixRoot = true, int extraLink = -1, int chains = 1)
        : rope(nodes - 1, len, 500.0f),
          setting(animatorSetting(nodes, spring, damping, forceModel, fixRoot, extraLink, chains)) {
        unit.mCP.mRandomDumpingFlag = 0;
        unit.mDeltaTime = 1.0f;
        unit.setChainResource(setting);
        unit.mpTargetModel = &rope.model;
        frame();
    }
    ~AnimatorRig() {
        unit.setChainResource(nullptr);
        unit.setCollisionResource(nullptr);
        delete setting;
    }
    void frame() {
        unit.move();
        rope.model.updateLocalMatrix();
        rope.model.updateWorldMatrix();
        unit.moveLate();
    }
    ChainNodeState& node(uint32_t i, uint32_t c = 0) { return unit.getNodeStates(c)[i]; }
    ChainNodeParam& param(uint32_t i, uint32_t c = 0) {
        return const_cast<ChainNodeParam&>(unit.blocks(c).params()[i]);
    }
};

class ChainAnimatorUnit : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
};

JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}
float len3(const JxVector3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
JxVector3 sub3(const JxVector3& a, const JxVector3& b) {
    return v3(a.x - b.x, a.y - b.y, a.z - b.z);
}
float dot3(const JxVector3& a, const JxVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// [SECTION] The step against the job

TEST_F(ChainAnimatorUnit, JobFullRunGivesTheSameNodeBytesAsTheUnitStep) {
    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
        AnimatorRig rig(6, 10.0f, 2.0f, 0.05f, mode);
        ASSERT_TRUE(rig.unit.isChainActive(0));
        rig.unit.mCP.mRandomDumpingFlag = 1;
        rig.unit.mCP.mSpeedDump = 0.2f;
        rig.unit.mCP.mMotionBlendRatio = mode == 2 ? 0.3f : 0.0f;
        rig.unit.mCP.mStepTime = 1.0f;
        for (uint32_t i = 1; i < 6; ++i) {
            rig.param(i).mLimitEnable = 1;
            for (int k = 0; k < 3; ++k) {
                rig.param(i).mLimitMin[k] = -0.6f;
                rig.param(i).mLimitMax[k] = 0.6f;
            }
        }
        rig.node(3).mPos.x += 4.0f;
        rig.node(5).mVelocity.z = 1.5f;
        // The job's own copies of every block.
        const ChainStepBlocks ub = rig.unit.blocks(0);
        ChainSimSettings settings = rig.unit.mCP;
        const uint32_t n = ub.nodeNum();
        std::vector<uint32_t> header((sizeof(ChainHeader) + n * sizeof(ChainNodeParam)) / 4);
        std::memcpy(header.data(), ub.mpHeader, header.size() * 4);
        std::vector<ChainNodeState> states(ub.mpStates, ub.mpStates + n);
        uint8_t map[256];
        std::memcpy(map, ub.mpJointMap, 256);
        const uint32_t joints = rig.unit.getJointCount();
        std::vector<ChainJointRecord> animated(ub.mpAnimated, ub.mpAnimated + joints);
        std::vector<ChainJointRecord> result(ub.mpResult, ub.mpResult + joints);
        ChainColliderAttr attr;
        cChainJob job;
        job.setInput(0, &settings);
        job.setInput(1, header.data());
        job.setInput(2, map);
        job.setInput(3, &attr);
        job.setInput(4, nullptr);
        job.setInput(5, states.data());
        job.setOutput(0, animated.data());
        job.setOutput(1, result.data());
        job.mKind = cChainJob::kSimulate;
        JxRandom random = rig.unit.getRandom();
        job.setRandom(&random);
        for (int f = 0; f < 30; ++f) {
            job.reset();
            job.run();
            job.finish();
            rig.unit.simulateChain(0);
            ASSERT_EQ(
                std::memcmp(states.data(), rig.unit.getNodeStates(0), n * sizeof(ChainNodeState)),
                0)
                << "mode " << int(mode) << " frame " << f;
            ASSERT_EQ(
                std::memcmp(result.data(), rig.unit.getResult(), joints * sizeof(ChainJointRecord)),
                0)
                << "mode " << int(mode) << " frame " << f;
        }
        // The run moved the chain (the comparison is not between two idle states).
        EXPECT_GT(std::fabs(states[3].mPos.x), 1e-3f);
    }
}

// [SECTION] Analytics

TEST_F(ChainAnimatorUnit, StiffSpringPendulumPeriodMatchesTheSmallAngleFormula) {
    const float len = 100.0f, g = 0.98f;
    AnimatorRig rig(2, len, 50.0f, 0.0f);
    rig.unit.mCP.mSolve = 8;
    rig.unit.mCP.mGravity = g;
    const JxVector3 root = rig.node(0).mPos;
    const float a = 5.0f * 3.14159265f / 180.0f;
    rig.node(1).mPos = v3(root.x + len * std::sin(a), root.y - len * std::cos(a), root.z);
    rig.node(1).mPrevPos = rig.node(1).mPos;
    std::vector<float> x;
    for (int f = 0; f < 400; ++f) {
        rig.frame();
        x.push_back(rig.node(1).mPos.x - root.x);
    }
    std::vector<double> crossings;
    for (size_t k = 1; k < x.size(); ++k)
        if (x[k - 1] < 0.0f && x[k] >= 0.0f)
            crossings.push_back(double(k - 1) + x[k - 1] / double(x[k - 1] - x[k]));
    ASSERT_GE(crossings.size(), 4u);
    const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    const double expected = 2.0 * 3.14159265358979 * std::sqrt(len / g);
    EXPECT_NEAR(period, expected, expected * 0.02);
    // No damping: the swing keeps its amplitude.
    const float amp = *std::max_element(x.end() - 80, x.end());
    EXPECT_NEAR(amp, len * std::sin(a), len * std::sin(a) * 0.05f);
}

TEST_F(ChainAnimatorUnit, NoSubStepsOnlyDamps) {
    AnimatorRig rig(3, 10.0f, 2.0f, 0.1f);
    rig.unit.mCP.mSolve = 0;
    rig.node(2).mVelocity = v3(2.0f, -1.0f, 0.5f);
    const JxVector3 p = rig.node(2).mPos;
    rig.frame();
    EXPECT_EQ(rig.node(2).mPos.x, p.x);
    EXPECT_EQ(rig.node(2).mPos.y, p.y);
    EXPECT_FLOAT_EQ(rig.node(2).mVelocity.x, 2.0f * 0.9f);
    EXPECT_FLOAT_EQ(rig.node(2).mVelocity.y, -1.0f * 0.9f);
}

// [SECTION] Collision shapes against random nodes

struct ShapeCase {
    uint8_t kind;
    float p1[3];
    float p2[3];
    float radius;
    float angles[3];
};

// Signed distance of p from the placed shape of the unit's first collision record.
float shapeDistance(const ChainCollider& r, const ChainShapeInfoRecord& e, const JxVector3& p) {
    auto boxDist = [](const JxVector3& q, const JxVector3& h) {
        const float d[3] = {std::fabs(q.x) - h.x, std::fabs(q.y) - h.y, std::fabs(q.z) - h.z};
        const float o[3] = {std::max(d[0], 0.0f), std::max(d[1], 0.0f), std::max(d[2], 0.0f)};
        const float outside = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        return outside + std::min(std::max(d[0], std::max(d[1], d[2])), 0.0f);
    };
    const JxVector3 c = v3(e.point1[0], e.point1[1], e.point1[2]);
    const JxVector3 s = v3(e.point2[0], e.point2[1], e.point2[2]);
    switch (e.kind) {
        case 0:
            return len3(sub3(p, c)) - e.radius;
        case 1: {
            const JxVector3 ab = sub3(s, c);
            float t = dot3(sub3(p, c), ab) / dot3(ab, ab);
            t = std::min(1.0f, std::max(0.0f, t));
            return len3(sub3(p, v3(c.x + ab.x * t, c.y + ab.y * t, c.z + ab.z * t))) - e.radius;
        }
        case 2:
            return boxDist(sub3(p, c), v3(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f));
        default: {
            const JxMatrix44& m = r.mMatrix;
            const JxVector3 centre =
                v3(c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + m.m[3][0],
                   c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + m.m[3][1],
                   c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + m.m[3][2]);
            const JxVector3 d = sub3(p, centre);
            const JxVector3 local = v3(dot3(d, v3(m.m[0][0], m.m[0][1], m.m[0][2])),
                                       dot3(d, v3(m.m[1][0], m.m[1][1], m.m[1][2])),
                                       dot3(d, v3(m.m[2][0], m.m[2][1], m.m[2][2])));
            return boxDist(local, v3(s.x * 0.5f, s.y * 0.5f, s.z * 0.5f));
        }
    }
}

TEST_F(ChainAnimatorUnit, RandomNodesEndOutsideEveryShapeKindWithTangentialFriction) {
    const ShapeCase cases[] = {
        {0, {0, 480, 0}, {0, 0, 0}, 3.0f, {0, 0, 0}},
        {1, {-2, 478, 1}, {3, 484, -1}, 2.0f, {0, 0, 0}},
        {2, {1, 481, 0}, {5, 3, 4}, 0.0f, {0, 0, 0}},
        {3, {1, 481, 0}, {5, 3, 4}, 0.0f, {0.3f, 0.5f, 0.7f}},
    };
    std::mt19937 rng(95);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const ShapeCase& sc : cases) {
        AnimatorRig rig(2, 10.0f, 1.0f, 0.0f);
        ChainShapeInfoRecord e = datagen::chainShape(sc.kind, 0, 0xFFF, sc.p1, sc.p2, sc.radius);
        e.flags = 0;
        for (int k = 0; k < 3; ++k) e.angles[k] = sc.angles[k];
        rChainShape shapes;
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        rig.unit.setCollisionResource(&shapes);
        ASSERT_EQ(rig.unit.mStaticColEnable, 1);
        const float r = 0.5f;
        rig.param(1).mFriction = 0.3f;
        const ChainCollider& rec = rig.unit.getCollisionShapes()[0];
        // The sampling box round the placed shape.
        const JxVector3 centre =
            sc.kind == 3 ? v3(sc.p1[0], sc.p1[1], sc.p1[2]) : v3(sc.p1[0], sc.p1[1], sc.p1[2]);
        uint32_t hits = 0, deep = 0;
        for (int trial = 0; trial < 10000; ++trial) {
            JxVector3 p =
                v3(centre.x + 7.0f * u(rng), centre.y + 7.0f * u(rng), centre.z + 7.0f * u(rng));
            if (sc.kind == 3) {
                // Round the rotated centre.
                const JxMatrix44& m = rec.mMatrix;
                const JxVector3 c = v3(sc.p1[0], sc.p1[1], sc.p1[2]);
                p = v3(c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + 7.0f * u(rng),
                       c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + 7.0f * u(rng),
                       c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + 7.0f * u(rng));
            }
            const JxVector3 force = v3(5.0f * u(rng), 5.0f * u(rng), 5.0f * u(rng));
            ChainNodeState& s = rig.node(1);
            s.mPos = p;
            s.mVelocity = v3(0, 0, 0);
            s.mForce = force;
            rig.unit.collideShapes(0);
            const float d = shapeDistance(rec, e, s.mPos);
            if (d < r - 1e-3f) ++deep;
            const JxVector3 push = sub3(s.mPos, p);
            const float pl = len3(push);
            if (pl > 1e-5f) {
                ++hits;
                // The push-out is the velocity's change, and friction only takes tangential force.
                EXPECT_NEAR(s.mVelocity.x, push.x, 1e-4f);
                const JxVector3 df = sub3(force, s.mForce);
                // (Short pushes near y = 480 have no direction left in float positions.)
                if (pl > 1e-2f) {
                    EXPECT_NEAR(dot3(df, push) / pl, 0.0f, 1e-3f * (1.0f + len3(force)))
                        << "kind " << int(sc.kind);
                }
            } else {
                EXPECT_GE(shapeDistance(rec, e, p), r - 1e-3f)
                    << "an overlapping node was not pushed out";
            }
        }
        EXPECT_EQ(deep, 0u) << "kind " << int(sc.kind);
        EXPECT_GT(hits, 300u) << "kind " << int(sc.kind);
        rig.unit.setCollisionResource(nullptr);
    }
}

// [SECTION] Determinism

std::vector<uint8_t> runWindyRig(int frames) {
    AnimatorRig rig(6, 10.0f, 2.0f, 0.05f, 1, true, -1, 2);
    rig.unit.mCP.mRandomDumpingFlag = 1;
    rig.unit.mCP.mSpeedDump = 0.2f;
    rig.unit.mCP.mExforceFlag = 1;
    rig.unit.mCP.mRandomExforce = v3(3.0f, 1.0f, 2.0f);
    rig.unit.mCP.mRandomForceStep = 3.0f;
    std::vector<uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
        rig.rope.model.mPos.x = 5.0f * std::sin(0.1f * float(f));
        rig.frame();
    }
    for (uint32_t c = 0; c < 2; ++c) {
        const auto* b = reinterpret_cast<const uint8_t*>(rig.unit.getNodeStates(c));
        bytes.insert(bytes.end(), b, b + 6 * sizeof(ChainNodeState));
    }
    return bytes;
}

TEST_F(ChainAnimatorUnit, RunsGiveTheSameNodeBytesOnOneOrFourThreads) {
    const uint32_t globalBefore = JxRandom(getGlobalRandom()).next();
    const std::vector<uint8_t> first = runWindyRig(60);
    const std::vector<uint8_t> second = runWindyRig(60);
    EXPECT_EQ(first, second);
    // The random forces come from the unit's own generator: the shared one is not drawn from.
    EXPECT_EQ(JxRandom(getGlobalRandom()).next(), globalBefore);
    std::vector<std::vector<uint8_t>> threaded(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { threaded[t] = runWindyRig(60); });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(threaded[t], first) << "thread " << t;
}

// Units stepped together (chain c of four units side by side, their angle limits interleaved
// node by node) end every frame with the node, joint and generator bytes of units stepped one
// by one: chains of several node counts and counts of chains, link damping and bend, angle
// limits that clamp and that do not, random forces, several sub-step counts, more units than
// one group of four.
TEST_F(ChainAnimatorUnit, UnitsSteppedTogetherGiveEachUnitTheBytesOfItsOwnLateMove) {
    struct Case {
        uint32_t nodes;
        int chains;
        uint32_t subSteps;
        bool limits;
    };
    // The first four share a first chain of six nodes (a node of all four in SIMD lanes where
    // none clamps), the others run interleaved or alone.
    const Case cases[] = {{6, 1, 2, true}, {6, 2, 2, true},  {6, 1, 2, true}, {6, 2, 3, true},
                          {4, 2, 2, false}, {5, 1, 2, true}, {3, 3, 2, false}, {8, 2, 1, true}};
    constexpr uint32_t kUnits = sizeof(cases) / sizeof(cases[0]);
    auto build = [&](std::vector<std::unique_ptr<AnimatorRig>>& rigs) {
        for (uint32_t k = 0; k < kUnits; ++k) {
            const Case& c = cases[k];
            auto rig = std::make_unique<AnimatorRig>(c.nodes, 10.0f, 2.0f, 0.05f, 1, true, -1, c.chains);
            uChain& u = rig->unit;
            u.mCP.mSolve = c.subSteps;
            u.mCP.mRandomDumpingFlag = 1;
            u.mCP.mSpeedDump = 0.2f;
            u.mCP.mExforceFlag = 1;
            u.mCP.mRandomExforce = v3(3.0f, 1.0f, 2.0f);
            u.mCP.mRandomForceStep = 3.0f;
            u.mCP.mBendRegistRatio = 0.4f;
            for (int ch = 0; ch < c.chains; ++ch) {
                EXPECT_TRUE(u.isChainActive(uint32_t(ch))) << k;
                for (uint32_t i = 0; i < c.nodes; ++i) {
                    rig->param(i, uint32_t(ch)).mLinkDamping = 0.3f;
                    rig->param(i, uint32_t(ch)).mBend = 1.5f;
                }
                if (!c.limits) continue;
                for (uint32_t i = 1; i < c.nodes; ++i) {
                    rig->param(i, uint32_t(ch)).mLimitEnable = 1;
                    for (int a = 0; a < 3; ++a) {
                        rig->param(i, uint32_t(ch)).mLimitMin[a] = -0.3f;
                        rig->param(i, uint32_t(ch)).mLimitMax[a] = 0.3f;
                    }
                }
            }
            rigs.push_back(std::move(rig));
        }
    };
    std::vector<std::unique_ptr<AnimatorRig>> alone, together;
    build(alone);
    build(together);
    std::vector<uChain*> units;
    for (auto& r : together) units.push_back(&r->unit);
    for (int f = 0; f < 40; ++f) {
        for (uint32_t k = 0; k < kUnits; ++k) {
            for (auto* rigs : {&alone, &together}) (*rigs)[k]->rope.model.mPos.x = 12.0f * std::sin(0.3f * float(f) + float(k));
            alone[k]->frame();
            AnimatorRig& t = *together[k];
            t.unit.move();
            t.rope.model.updateLocalMatrix();
            t.rope.model.updateWorldMatrix();
        }
        uChain::moveLateUnits(units.data(), kUnits);
        for (uint32_t k = 0; k < kUnits; ++k) {
            const uChain& a = alone[k]->unit;
            const uChain& b = together[k]->unit;
            ASSERT_EQ(a.mStepsRun, b.mStepsRun) << "unit " << k << " frame " << f;
            for (uint32_t c = 0; c < uint32_t(cases[k].chains); ++c)
                ASSERT_EQ(std::memcmp(a.getNodeStates(c), b.getNodeStates(c), cases[k].nodes * sizeof(ChainNodeState)), 0)
                    << "unit " << k << " chain " << c << " frame " << f;
            const uModel& ma = alone[k]->rope.model;
            const uModel& mb = together[k]->rope.model;
            for (uint32_t j = 0; j < ma.getJointNum(); ++j)
                ASSERT_EQ(std::memcmp(&ma.getJoint(j).mWorldMat, &mb.getJoint(j).mWorldMat, sizeof(JxMatrix44)), 0)
                    << "unit " << k << " joint " << j << " frame " << f;
            ASSERT_EQ(JxRandom(alone[k]->unit.getRandom()).next(), JxRandom(together[k]->unit.getRandom()).next()) << k;
        }
    }
}

// A chain unit class of its own (no batched late move entered for it): the unit system's late
// pass moves it alone.
class uChainOnItsOwn : public uChain {
    JX_DECLARE_CLASS(uChainOnItsOwn)
};
JX_DEFINE_CLASS(uChainOnItsOwn, uChain, 0);

// The unit system's late pass over a line of chain units hands runs of them to the batched late
// move; every unit ends every frame with the node, joint and generator bytes of units moved one
// by one. The line holds a unit whose collision model is its neighbour's target (the run splits
// there) and a unit of a subclass (moved alone, ending a run).
TEST_F(ChainAnimatorUnit, LatePassOverALineOfChainUnitsGivesEachUnitTheBytesOfItsOwnLateMove) {
    constexpr uint32_t kUnits = 8;
    constexpr uint32_t kOwnClass = 5;
    const uint32_t nodes[kUnits] = {6, 6, 5, 6, 4, 6, 3, 8};
    struct Side {
        std::vector<std::unique_ptr<AnimatorRig>> rigs;
    };
    auto build = [&](Side& side) {
        for (uint32_t k = 0; k < kUnits; ++k) {
            auto rig = std::make_unique<AnimatorRig>(nodes[k], 10.0f, 2.0f, 0.05f, 1, true, -1, 1 + int(k % 2));
            uChain& u = rig->unit;
            u.mCP.mSolve = 2 + k % 2;
            u.mCP.mRandomDumpingFlag = 1;
            u.mCP.mSpeedDump = 0.2f;
            u.mCP.mExforceFlag = 1;
            u.mCP.mRandomExforce = v3(3.0f, 1.0f, 2.0f);
            u.mCP.mRandomForceStep = 3.0f;
            side.rigs.push_back(std::move(rig));
        }
        side.rigs[2]->unit.mpColModel = &side.rigs[1]->rope.model;
    };
    Side alone, together;
    build(alone);
    build(together);
    // The subclass unit: its own rig, set up as the others (same constructor arguments).
    uChainOnItsOwn own[2];
    auto setOwn = [&](uChainOnItsOwn& u, AnimatorRig& rig) {
        u.mCP.mRandomDumpingFlag = 0;
        u.mDeltaTime = 1.0f;
        u.setChainResource(rig.setting);
        u.mpTargetModel = &rig.rope.model;
        rig.unit.mpTargetModel = nullptr;
    };
    setOwn(own[0], *alone.rigs[kOwnClass]);
    setOwn(own[1], *together.rigs[kOwnClass]);
    auto unitOf = [&](Side& side, uint32_t k) -> uChain& {
        return k == kOwnClass ? static_cast<uChain&>(own[&side == &alone ? 0 : 1]) : side.rigs[k]->unit;
    };
    sUnit system(4, 64);
    system.getLine(1)->setParallel(false);
    for (uint32_t k = 0; k < kUnits; ++k) {
        uChain& u = unitOf(together, k);
        ASSERT_TRUE(system.addUnit(1, &u));
        u.setState(cUnit::kStateActive);
        u.setMoveFlag(true);
    }
    for (int f = 0; f < 30; ++f) {
        const uint64_t runs = system.getLateBatchRuns(), units = system.getLateBatchUnits();
        for (Side* side : {&alone, &together}) {
            for (uint32_t k = 0; k < kUnits; ++k) {
                AnimatorRig& r = *side->rigs[k];
                r.rope.model.mPos.x = 12.0f * std::sin(0.3f * float(f) + float(k));
                unitOf(*side, k).move();
                r.rope.model.updateLocalMatrix();
                r.rope.model.updateWorldMatrix();
            }
        }
        for (uint32_t k = 0; k < kUnits; ++k) unitOf(alone, k).moveLate();
        system.moveLateAll();
        // Runs 0-3 and 6-7 (4 before the subclass unit and the subclass unit itself alone).
        EXPECT_EQ(system.getLateBatchRuns() - runs, 2u);
        EXPECT_EQ(system.getLateBatchUnits() - units, 6u);
        for (uint32_t k = 0; k < kUnits; ++k) {
            const uChain& a = unitOf(alone, k);
            const uChain& b = unitOf(together, k);
            ASSERT_EQ(a.mStepsRun, b.mStepsRun) << "unit " << k << " frame " << f;
            for (uint32_t c = 0; c < a.getChainCount(); ++c)
                ASSERT_EQ(std::memcmp(a.getNodeStates(c), b.getNodeStates(c), nodes[k] * sizeof(ChainNodeState)), 0)
                    << "unit " << k << " chain " << c << " frame " << f;
            const uModel& ma = alone.rigs[k]->rope.model;
            const uModel& mb = together.rigs[k]->rope.model;
            for (uint32_t j = 0; j < ma.getJointNum(); ++j)
                ASSERT_EQ(std::memcmp(&ma.getJoint(j).mWorldMat, &mb.getJoint(j).mWorldMat, sizeof(JxMatrix44)), 0)
                    << "unit " << k << " joint " << j << " frame " << f;
            ASSERT_EQ(JxRandom(const_cast<uChain&>(a).getRandom()).next(),
                      JxRandom(const_cast<uChain&>(b).getRandom()).next()) << k;
        }
    }
    for (uint32_t k = 0; k < kUnits; ++k) EXPECT_GT(unitOf(together, k).mStepsRun, 0u) << k;
    for (uint32_t k = 0; k < kUnits; ++k) system.removeUnit(&unitOf(together, k));
    for (uChainOnItsOwn& u : own) u.setChainResource(nullptr);
}

// [SECTION] Frame flow

TEST_F(ChainAnimatorUnit, StabilizeRunsItsStepsAndTheDemoStepsWaitForTheNextLateMove) {
    AnimatorRig rig(4, 10.0f, 2.0f, 0.1f);
    JxPropertyList list;
    rig.unit.registerProperties(&list);
    rig.node(3).mPos.x += 5.0f;
    const uint32_t before = rig.unit.mStepsRun;
    list.findPropertyByName("Stabilize")->fireEvent(0);
    EXPECT_EQ(rig.unit.mStepsRun, before + 64);
    // Settled: the tail hangs under the root again.
    EXPECT_NEAR(rig.node(3).mPos.x, rig.node(0).mPos.x, 0.5f);
    list.findPropertyByName("StabilizeForDemo")->fireEvent(0);
    EXPECT_EQ(rig.unit.mStepsRun, before + 64);
    EXPECT_EQ(rig.unit.mCP.mPendingStabilize, 16u);
    rig.frame();
    EXPECT_EQ(rig.unit.mStepsRun, before + 64 + 17);
    EXPECT_EQ(rig.unit.mCP.mPendingStabilize, 0u);
    list.releaseAll();
}

TEST_F(ChainAnimatorUnit, StepTimeIsTheTimeScaleTimesTheClampedDelta) {
    struct Case {
        float delta, scale, expected;
    } cases[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 2.0f, 1.0f}, {5.0f, 1.0f, 2.0f}, {3.0f, 0.5f, 1.0f}};
    for (const Case& c : cases) {
        AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
        rig.unit.mDeltaTime = c.delta;
        rig.unit.mCP.mTimeScale = c.scale;
        rig.frame();
        EXPECT_FLOAT_EQ(rig.unit.mCP.mStepTime, c.expected) << c.delta << " x " << c.scale;
    }
}

TEST_F(ChainAnimatorUnit, WriteBackTouchesOnlyChainJoints) {
    // Nodes on joints 1 .. 3 of a five-joint rope: joints 0 and 4 are not chain joints.
    chain_test::RopeModel rope(4, 10.0f, 500.0f);
    rChainSetting* setting = animatorSetting(3, 2.0f, 0.0f);
    {
        uChain unit;
        unit.mCP.mRandomDumpingFlag = 0;
        unit.setChainResource(setting);
        unit.mpTargetModel = &rope.model;
        unit.mDeltaTime = 1.0f;
        rope.model.mPos.x = 0.0f;
        for (int f = 0; f < 5; ++f) {
            rope.model.mPos.x += 3.0f;
            unit.move();
            rope.model.updateLocalMatrix();
            rope.model.updateWorldMatrix();
            const JxMatrix44 hip = rope.model.getJoint(0).mWorldMat,
                             tip = rope.model.getJoint(4).mWorldMat;
            unit.moveLate();
            EXPECT_EQ(std::memcmp(&hip, &rope.model.getJoint(0).mWorldMat, sizeof(hip)), 0);
            EXPECT_EQ(std::memcmp(&tip, &rope.model.getJoint(4).mWorldMat, sizeof(tip)), 0);
        }
        // The free nodes lag behind the moving model: their joints were written.
        EXPECT_LT(rope.model.getJoint(3).mWorldMat.m[3][0],
                  rope.model.getJoint(1).mWorldMat.m[3][0] - 0.5f);
        unit.setChainResource(nullptr);
    }
    delete setting;
}

TEST_F(ChainAnimatorUnit, OriginShiftAddsNoVelocity) {
    AnimatorRig rig(4, 10.0f, 2.0f, 0.05f);
    for (int f = 0; f < 10; ++f) rig.frame();
    AnimatorRig twin(4, 10.0f, 2.0f, 0.05f);
    for (int f = 0; f < 10; ++f) twin.frame();
    const JxVector3 shift = v3(100.0f, -20.0f, 7.0f);
    rig.rope.model.shiftOrigin(shift, 0);
    rig.unit.shiftOrigin(shift, 0);
    for (int f = 0; f < 10; ++f) {
        rig.frame();
        twin.frame();
    }
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(rig.node(i).mPos.x - shift.x, twin.node(i).mPos.x, 1e-3f) << i;
        EXPECT_NEAR(rig.node(i).mPos.y - shift.y, twin.node(i).mPos.y, 1e-3f) << i;
        EXPECT_NEAR(rig.node(i).mVelocity.x, twin.node(i).mVelocity.x, 1e-3f) << i;
    }
}

TEST_F(ChainAnimatorUnit, SetUpSortsLinksByDepthAndSetsWriteBackModes) {
    AnimatorRig rig(4, 10.0f, 1.0f, 0.0f);
    EXPECT_EQ(rig.node(0).mWriteBackMode, 1u);
    EXPECT_EQ(rig.node(1).mWriteBackMode, 0u);
    EXPECT_EQ(rig.node(3).mWriteBackMode, 2u);
    EXPECT_EQ(rig.node(2).mLinkNode[0], 1u);
    EXPECT_EQ(rig.node(2).mLinkType[0], kChainLinkBend);
    EXPECT_EQ(rig.node(2).mLinkNode[1], 3u);
    EXPECT_EQ(rig.node(2).mLinkType[1], kChainLinkSpring);
    EXPECT_NEAR(rig.node(2).mRestLength[0], 10.0f, 1e-4f);
    EXPECT_NEAR(rig.node(2).mRestDir[0].y, 1.0f, 1e-6f);
}

// [SECTION] Collision shapes, colliders

TEST_F(ChainAnimatorUnit, AttachedShapesFollowTheCollisionModelThroughTheSubSteps) {
    AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
    chain_test::RopeModel body(2, 10.0f, 300.0f);
    const float c[3] = {0, 0, 0}, none[3] = {0, 0, 0};
    const float a[3] = {0, 0, 0}, b[3] = {0, -5, 0};
    ChainShapeInfoRecord entries[3] = {datagen::chainShape(0, 1, 0xFFF, c, none, 2.0f),
                                       datagen::chainShape(1, 2, 0xFFF, a, b, 1.0f),
                                       datagen::chainShape(0, 1, 0xFFF, c, none, 2.0f)};
    entries[0].flags = entries[1].flags = 1;
    entries[2].flags = 0;
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(entries, 3));
    rig.unit.mpColModel = &body.model;
    rig.unit.setCollisionResource(&shapes);
    rig.unit.mCP.mSolve = 1;
    rig.frame();
    const ChainCollider* r = rig.unit.getCollisionShapes();
    EXPECT_NEAR(r[0].mMatrix.m[3][1], body.model.getJoint(1).mWorldMat.m[3][1], 1e-4f);
    body.model.mPos.x = 12.0f;
    body.model.updateLocalMatrix();
    body.model.updateWorldMatrix();
    rig.unit.updateCollisionShapeTargets();
    rig.unit.beginCollisionShapes();
    rig.unit.stepCollisionShapes();
    // With one sub-step the shape jumps to its target.
    EXPECT_NEAR(r[0].mPos.x, 12.0f, 1e-4f);
    EXPECT_NEAR(r[1].mMatrix.m[3][0], 12.0f, 1e-4f);
    rig.unit.mCP.mSolve = 4;
    body.model.mPos.x = 20.0f;
    body.model.updateLocalMatrix();
    body.model.updateWorldMatrix();
    rig.unit.snapCollisionShapes();
    rig.unit.updateCollisionShapeTargets();
    rig.unit.beginCollisionShapes();
    rig.unit.stepCollisionShapes();
    EXPECT_NEAR(r[0].mPos.x, 14.0f, 1e-4f) << "a quarter of the way";
    // Unattached shapes keep unit scale and their build pose.
    EXPECT_EQ(r[2].mScale.x, 1.0f);
    EXPECT_EQ(r[2].mMatrix.m[3][0], 0.0f);
    rig.unit.setCollisionResource(nullptr);
    rig.unit.mpColModel = nullptr;
}

TEST_F(ChainAnimatorUnit, ColliderHitsKeepTheFirstSevenAndTheLastAndPushNodesOut) {
    AnimatorRig rig(2, 10.0f, 1.0f, 0.0f);
    rig.unit.setColliderCollision(true);
    ASSERT_TRUE(rig.unit.getColliderCollision());
    ASSERT_NE(rig.unit.mpColliderNode, nullptr);
    sCollision::Node other;
    std::vector<JxGeomSphere> spheres(10);
    for (auto& s : spheres) {
        s.mSphere = {0.0f, 490.0f, 0.0f, 2.0f};
        other.addGeometryWithUserData(&s, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    for (uint32_t k = 0; k < 10; ++k)
        uChain::onColliderHit(&rig.unit, 0, nullptr, &other, nullptr, 0, 0, 0, k, 0);
    ASSERT_EQ(rig.unit.getHitCount(), 8u);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(rig.unit.getHit(k), &spheres[k]);
    EXPECT_EQ(rig.unit.getHit(7), &spheres[9]);
    uChain::onColliderHit(&rig.unit, 1, nullptr, &other, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(rig.unit.getHitCount(), 8u) << "other messages are no contacts";
    // The node at the sphere's centre plus a little goes out to its surface.
    rig.node(1).mPos = v3(0.3f, 490.5f, 0.0f);
    rig.unit.collideColliders(0);
    EXPECT_NEAR(len3(sub3(rig.node(1).mPos, v3(0, 490, 0))), 2.5f, 1e-3f);
    other.clearGeometries();
    rig.unit.setColliderCollision(false);
    EXPECT_EQ(rig.unit.mpColliderNode, nullptr);
}

// The box round the nodes (position -/+ collision radius) as they stand.
JxAABB chainNodeBox(AnimatorRig& rig) {
    JxAABB b{v3(3.4e38f, 3.4e38f, 3.4e38f), v3(-3.4e38f, -3.4e38f, -3.4e38f)};
    for (uint32_t i = 0; i < rig.unit.blocks(0).nodeNum(); ++i) {
        const JxVector3& p = rig.node(i).mPos;
        const float r = rig.param(i).mColRadius;
        b.min = v3(std::fmin(b.min.x, p.x - r), std::fmin(b.min.y, p.y - r),
                   std::fmin(b.min.z, p.z - r));
        b.max = v3(std::fmax(b.max.x, p.x + r), std::fmax(b.max.y, p.y + r),
                   std::fmax(b.max.z, p.z + r));
    }
    return b;
}

void expectBoxIs(const JxGeomAABB& got, const JxAABB& want, int frame) {
    EXPECT_FLOAT_EQ(got.mAABB.min.x, want.min.x) << frame;
    EXPECT_FLOAT_EQ(got.mAABB.min.y, want.min.y) << frame;
    EXPECT_FLOAT_EQ(got.mAABB.min.z, want.min.z) << frame;
    EXPECT_FLOAT_EQ(got.mAABB.max.x, want.max.x) << frame;
    EXPECT_FLOAT_EQ(got.mAABB.max.y, want.max.y) << frame;
    EXPECT_FLOAT_EQ(got.mAABB.max.z, want.max.z) << frame;
}

// The collision system's collider search run once a frame, either between the units' move and
// their late move or after the late move (as the game's frame runs it): a sphere over the rope's
// tip is reported to the unit, kept through its move, pushed out of by the next late move that
// steps, and the list is empty once that late move has used it; the box the search meets is
// the one round the nodes as they stand.
TEST_F(ChainAnimatorUnit, ColliderSearchBeforeOrAfterTheLateMoveFeedsTheNextStep) {
    struct Order {
        const char* name;
        bool searchAfterLateMove;
    };
    for (const Order order : {Order{"search between move and late move", false},
                              Order{"search after the late move", true}}) {
        SCOPED_TRACE(order.name);
        for (int withSphere = 0; withSphere < 2; ++withSphere) {
            ColTestWorld world;
            world.system().update();
            AnimatorRig rig(4, 10.0f, 0.02f, 0.02f);
            rig.unit.setColliderCollision(true);
            ASSERT_TRUE(rig.unit.getColliderCollision());
            const JxVector3 tip = rig.node(3).mPos;
            JxGeomSphere sphere;
            sphere.mSphere = {tip.x + 1.0f, tip.y, tip.z, 2.0f};
            sCollision::Node other;
            other.addGeometryWithUserData(&sphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
            sCollision::Collider& collider = *world.system().mpCollider;
            auto search = [&] {
                if (withSphere) collider.addNode(&other, rig.unit.mColliderType);
                world.system().update();
            };
            uint32_t framesPushedOut = 0, reported = 0;
            float nearest = 1e9f;
            for (int f = 0; f < 12; ++f) {
                rig.unit.move();
                // The move keeps what a search after the last late move reported.
                EXPECT_EQ(rig.unit.getHitCount(), reported) << f;
                if (!order.searchAfterLateMove) {
                    // The move's box: the nodes as the last step left them.
                    expectBoxIs(rig.unit.getBounds(), chainNodeBox(rig), f);
                    search();
                }
                const uint32_t used = rig.unit.getHitCount();
                for (uint32_t k = 0; k < used; ++k) EXPECT_EQ(rig.unit.getHit(k), &sphere) << f;
                rig.rope.model.updateLocalMatrix();
                rig.rope.model.updateWorldMatrix();
                rig.unit.moveLate();
                EXPECT_EQ(rig.unit.getHitCount(), 0u) << "the late move used them " << f;
                // The box taken after the step: the nodes as they stand now.
                expectBoxIs(rig.unit.getBounds(), chainNodeBox(rig), f);
                const float d = len3(sub3(
                    rig.node(3).mPos, v3(sphere.mSphere.x, sphere.mSphere.y, sphere.mSphere.z)));
                nearest = std::fmin(nearest, d);
                if (used > 0) {
                    ++framesPushedOut;
                    // Out to the sphere's surface plus the node's radius (0.5), less one
                    // iteration's travel after the last push.
                    EXPECT_GT(d, 2.5f - 0.1f) << f;
                }
                reported = 0;
                if (order.searchAfterLateMove) {
                    search();
                    reported = rig.unit.getHitCount();
                }
            }
            if (withSphere) {
                EXPECT_GE(framesPushedOut, 10u) << "every late move but the first meets the sphere";
            } else {
                EXPECT_EQ(framesPushedOut, 0u);
                EXPECT_LT(nearest, 2.0f)
                    << "without the sphere the tip stays inside where it would be";
            }
            rig.unit.setColliderCollision(false);
            other.clearGeometries();
        }
    }
}

// A collider world with a rope animator whose collider collision is on (after `setUp`), stepped
// one frame, and a sphere node beside one of its nodes (offset along x) for the collider's
// searches.
using ColliderSphereRig = chain_test::ColliderSphereRig<AnimatorRig>;

// A search after the late move meets the box the step left: the model jumps sideways, the
// held root node goes with it in the step, and a sphere at the root's new place (outside the
// box the move took) is reported by that frame's search.
TEST_F(ChainAnimatorUnit, AColliderSearchAfterTheLateMoveMeetsTheBoxTheStepLeft) {
    ColliderSphereRig c(0, 40.0f, 1.0f);
    AnimatorRig& rig = c.rig;
    const JxGeomSphere& sphere = c.sphere;
    const JxVector3 root = rig.node(0).mPos;
    rig.unit.move();
    const JxGeomAABB before = rig.unit.getBounds();
    ASSERT_LT(before.mAABB.max.x, sphere.mSphere.x - sphere.mSphere.r)
        << "the move's box misses the sphere";
    rig.rope.model.mPos.x += 40.0f;
    rig.rope.model.updateLocalMatrix();
    rig.rope.model.updateWorldMatrix();
    rig.unit.moveLate();
    EXPECT_NEAR(rig.node(0).mPos.x, root.x + 40.0f, 1e-3f);
    EXPECT_GE(rig.unit.getBounds().mAABB.max.x, sphere.mSphere.x);
    c.search();
    ASSERT_GE(rig.unit.getHitCount(), 1u);
    EXPECT_EQ(rig.unit.getHit(0), &sphere);
}

// A late move that sets the collision shapes up again (the collision model is new) keeps the
// collider node the move handed to the collider, with the filter renewed: the search after the
// late move meets that node and reports to the unit.
TEST_F(ChainAnimatorUnit, ASetUpInTheLateMoveKeepsTheNodeTheMoveHandedToTheCollider) {
    chain_test::RopeModel body(2, 10.0f, 300.0f);
    const float centre[3] = {0, 0, 0}, none[3] = {0, 0, 0};
    ChainShapeInfoRecord entry = datagen::chainShape(0, 1, 0xFFF, centre, none, 2.0f);
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(&entry, 1));
    ColliderSphereRig c(3, 1.0f, 2.0f, [&](uChain& unit) { unit.setCollisionResource(&shapes); });
    AnimatorRig& rig = c.rig;
    rig.unit.move();
    const sCollision::Node* handed = rig.unit.mpColliderNode;
    ASSERT_NE(handed, nullptr);
    // Both take effect in the late move's set-up.
    rig.unit.mpColModel = &body.model;
    rig.unit.mColliderFilter = 0x15u;
    rig.rope.model.updateLocalMatrix();
    rig.rope.model.updateWorldMatrix();
    rig.unit.moveLate();
    ASSERT_FALSE(rig.unit.mForcedInvalid);
    ASSERT_TRUE(rig.unit.getColliderCollision());
    EXPECT_EQ(rig.unit.mpColliderNode, handed);
    EXPECT_EQ(rig.unit.mpColliderNode->Attribute, 0x15u) << "the set-up ran";
    ASSERT_EQ(rig.unit.mpColliderNode->getGeometryNum(), 1u)
        << "one bounds box, not one per set-up";
    EXPECT_EQ(rig.unit.mpColliderNode->getGeometry(0), &rig.unit.getBounds());
    c.search();
    ASSERT_GE(rig.unit.getHitCount(), 1u);
    EXPECT_EQ(rig.unit.getHit(0), &c.sphere);
    rig.unit.setCollisionResource(nullptr);
    rig.unit.mpColModel = nullptr;
}

// Collider collision turned off between the move and the search (as the end of the unit's
// figure does) keeps the node the move handed to the collider until the unit goes: the search
// meets it and reports nothing to the unit, which is off, and the next move publishes no node.
// Turned on again the unit has the same node, and the search reports to it again.
TEST_F(ChainAnimatorUnit, TurningTheColliderOffAfterTheMoveKeepsTheNodeForTheSearch) {
    ColliderSphereRig c(3, 1.0f, 2.0f);
    AnimatorRig& rig = c.rig;
    rig.unit.move();
    const sCollision::Node* handed = rig.unit.mpColliderNode;
    ASSERT_NE(handed, nullptr);
    rig.unit.setColliderCollision(false);
    EXPECT_FALSE(rig.unit.getColliderCollision());
    EXPECT_EQ(rig.unit.mpColliderNode, nullptr);
    c.search();
    EXPECT_EQ(rig.unit.getHitCount(), 0u) << "off: the search reports nothing";
    rig.unit.move();
    EXPECT_EQ(rig.unit.mpColliderNode, nullptr) << "off: the move publishes no node";
    rig.unit.setColliderCollision(true);
    EXPECT_EQ(rig.unit.mpColliderNode, handed);
    rig.unit.move();
    c.search();
    ASSERT_GE(rig.unit.getHitCount(), 1u);
    EXPECT_EQ(rig.unit.getHit(0), &c.sphere);
}

TEST_F(ChainAnimatorUnit, ScrollCollisionHoldsSoftRopeNodesAboveTheFloor) {
    // A floor square at y = 466 under a rope hanging from 500 to 470 on soft springs: without
    // the floor the rope stretches below it.
    SbcWriterMesh floor;
    SbcWriterPart part;
    part.vertices = {-60, 466, -60, 60, 466, -60, 60, 466, 60, -60, 466, 60};
    part.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
    floor.parts = {part};
    floor.attributes = {0x1};
    float lowest[2] = {};
    for (int withFloor = 0; withFloor < 2; ++withFloor) {
        ColTestWorld world;
        if (withFloor) world.add(floor);
        world.system().update();
        AnimatorRig rig(4, 10.0f, 0.02f, 0.02f);
        rig.unit.mScrCollision = 1;
        for (int f = 0; f < 120; ++f) rig.frame();
        lowest[withFloor] = 1e9f;
        for (uint32_t i = 0; i < 4; ++i)
            lowest[withFloor] = std::min(lowest[withFloor], rig.node(i).mPos.y);
        rig.unit.mScrResult.release();
    }
    EXPECT_LT(lowest[0], 460.0f) << "the rope must reach the floor's height to test anything";
    // Swept each iteration before the integration: at most one iteration's travel into the radius.
    EXPECT_GE(lowest[1], 466.0f + 0.5f - 0.1f);
}

// [SECTION] Sound behaviour where the plain rules fail

TEST_F(ChainAnimatorUnit, ALinkToAJointThatIsNoNodeIsDropped) {
    rChainSetting* setting = animatorSetting(4, 2.0f, 0.0f);
    // Every free node also links joint 0, which the model has but no node carries (data the
    // loader would refuse, made after the load).
    for (uint32_t i = 1; i < 4; ++i) {
        auto* n = const_cast<ChainNodeInfoRecord*>(setting->getNode(0, i));
        n->linkJointNo[n->linkNum++] = 0;
    }
    chain_test::RopeModel rope(3, 10.0f, 500.0f);
    {
        uChain unit;
        unit.mCP.mRandomDumpingFlag = 0;
        unit.setChainResource(setting);
        unit.mpTargetModel = &rope.model;
        rope.model.updateWorldMatrix();
        unit.moveLate();
        ASSERT_TRUE(unit.isChainActive(0));
        const ChainNodeParam* params = unit.blocks(0).params();
        EXPECT_EQ(params[1].mLinkNum, 2u);
        EXPECT_EQ(params[3].mLinkNum, 1u);
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t j = 0; j < params[i].mLinkNum; ++j)
                EXPECT_LT(unit.getNodeStates(0)[i].mLinkNode[j], 4u);
        for (int f = 0; f < 20; ++f) {
            rope.model.updateWorldMatrix();
            unit.moveLate();
        }
        EXPECT_TRUE(std::isfinite(unit.getNodeStates(0)[3].mPos.y));
        EXPECT_NEAR(unit.getNodeStates(0)[3].mPos.y, rope.model.getJoint(4).mWorldMat.m[3][1],
                    2.0f);
        unit.setChainResource(nullptr);
    }
    delete setting;
}

TEST_F(ChainAnimatorUnit, AChainOnAJointTheModelLacksIsSkippedAndTheOthersRun) {
    std::vector<datagen::ChainSpec> specs(2);
    for (int c = 0; c < 2; ++c) {
        specs[c].info.forceModel = 1;
        specs[c].info.gravityScale = specs[c].info.timeScale = specs[c].info.dampingScale = 1.0f;
        const uint8_t second = c == 0 ? 2 : 200;  // joint 200 is not in the model
        specs[c].nodes.push_back(datagen::chainNode(1, 1, {second}, 0.5f));
        ChainNodeInfoRecord n = datagen::chainNode(second, 0, {1}, 0.5f);
        n.spring = 1.0f;
        specs[c].nodes.push_back(n);
    }
    rChainSetting setting;
    const std::vector<uint8_t> bytes = datagen::chainSettingFile(specs);
    JxMemoryStream st(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    ASSERT_TRUE(setting.load(&st));
    chain_test::RopeModel rope(3, 10.0f, 500.0f);
    uChain unit;
    unit.setChainResource(&setting);
    unit.mpTargetModel = &rope.model;
    rope.model.updateWorldMatrix();
    unit.moveLate();
    EXPECT_TRUE(unit.isChainActive(0));
    EXPECT_FALSE(unit.isChainActive(1));
    EXPECT_TRUE(unit.isChainTaken(1));
    const uint32_t steps = unit.mStepsRun;
    rope.model.updateWorldMatrix();
    unit.moveLate();
    EXPECT_EQ(unit.mStepsRun, steps + 1) << "only the sound chain steps";
    unit.setChainResource(nullptr);
}

TEST_F(ChainAnimatorUnit, ANodeWithMoreThanFourLinksSkipsItsChainAtTake) {
    rChainSetting* setting = animatorSetting(3, 1.0f, 0.0f, 1, true, -1, 2);
    // Data the loader would refuse, made after the load.
    const_cast<ChainNodeInfoRecord*>(setting->getNode(1, 1))->linkNum = 5;
    chain_test::RopeModel rope(2, 10.0f, 500.0f);
    {
        uChain unit;
        unit.setChainResource(setting);
        unit.mpTargetModel = &rope.model;
        rope.model.updateWorldMatrix();
        unit.moveLate();
        EXPECT_TRUE(unit.isChainActive(0));
        EXPECT_FALSE(unit.isChainTaken(1));
        EXPECT_EQ(unit.getNodeStates(1), nullptr);
        unit.setChainResource(nullptr);
    }
    delete setting;
}

TEST_F(ChainAnimatorUnit, ATargetWhoseJointsWereNotComputedIsSetUpAtItsFirstReadyFrame) {
    chain_test::RopeModel rope(3, 10.0f, 500.0f);
    rChainSetting* setting = animatorSetting(4, 2.0f, 0.0f);
    {
        uChain unit;
        unit.setChainResource(setting);
        rope.model.mModelStatus = 0;
        unit.mpTargetModel = &rope.model;
        unit.moveLate();
        EXPECT_FALSE(unit.areChainsReady());
        EXPECT_EQ(unit.mpPrevTargetModel, &rope.model);
        rope.model.updateWorldMatrix();
        unit.moveLate();
        ASSERT_TRUE(unit.areChainsReady());
        EXPECT_NEAR(unit.getNodeStates(0)[0].mPos.y, rope.model.getJoint(1).mWorldMat.m[3][1],
                    1e-4f);
        EXPECT_NEAR(unit.getNodeStates(0)[3].mRestLength[0], 10.0f, 1e-3f);
        unit.setChainResource(nullptr);
    }
    delete setting;
}

TEST_F(ChainAnimatorUnit, ATargetWhoseJointCountChangedIsBoundAgainAndRestarted) {
    AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
    ASSERT_EQ(rig.unit.getJointCount(), 4u);
    base_model_test::ModelRef longer =
        base_model_test::loadModel(chain_test::ropeFile(8, 5.0f, 500.0f));
    rig.rope.model.setModelResource(longer.get());
    rig.rope.model.updateWorldMatrix();
    rig.unit.moveLate();
    EXPECT_EQ(rig.unit.getJointCount(), rig.rope.model.getJointNum());
    ASSERT_TRUE(rig.unit.areChainsReady());
    // Set up again on the new skeleton: the rest lengths are the new bones'.
    EXPECT_NEAR(rig.node(2).mRestLength[0], 5.0f, 1e-3f);
    for (int f = 0; f < 5; ++f) rig.frame();
    EXPECT_TRUE(std::isfinite(rig.node(2).mPos.y));
}

TEST_F(ChainAnimatorUnit, SubStepsAreCappedAtSixtyFour) {
    AnimatorRig capped(3, 10.0f, 2.0f, 0.0f);
    AnimatorRig limit(3, 10.0f, 2.0f, 0.0f);
    capped.unit.mCP.mSolve = 0xffffffffu;
    limit.unit.mCP.mSolve = 64;
    capped.node(2).mPos.x += 3.0f;
    limit.node(2).mPos.x += 3.0f;
    capped.frame();
    limit.frame();
    EXPECT_EQ(std::memcmp(capped.unit.getNodeStates(0), limit.unit.getNodeStates(0),
                          3 * sizeof(ChainNodeState)),
              0);
}

TEST_F(ChainAnimatorUnit, ZeroLengthJointRowsLeaveShapesFinite) {
    AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
    chain_test::RopeModel body(2, 10.0f, 300.0f);
    const float a[3] = {0, 1, 0}, b[3] = {0, -5, 0};
    ChainShapeInfoRecord entries[2] = {datagen::chainShape(1, 1, 2, a, b, 1.0f),
                                       datagen::chainShape(3, 1, 0xFFF, a, b, 0.0f)};
    entries[0].flags = entries[1].flags = 1;
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(entries, 2));
    body.model.updateWorldMatrix();
    JxMatrix44 flat = body.model.getJoint(1).mWorldMat;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) flat.m[r][c] = 0.0f;
    body.model.getJoint(1).mWorldMat = flat;
    rig.unit.mpColModel = &body.model;
    rig.unit.setCollisionResource(&shapes);
    rig.unit.updateCollisionShapeTargets();
    const ChainCollider* r = rig.unit.getCollisionShapes();
    const auto* cap = static_cast<const JxGeomCapsule*>(r[0].mpShape);
    ASSERT_NE(cap, nullptr);
    EXPECT_TRUE(std::isfinite(cap->mCapsule.p0.y) && std::isfinite(cap->mCapsule.p1.y));
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(std::isfinite(r[k].mEndQuat.x) && std::isfinite(r[k].mEndQuat.w)) << k;
    }
    rig.unit.collideShapes(0);
    EXPECT_TRUE(std::isfinite(rig.node(2).mPos.x));
    rig.unit.setCollisionResource(nullptr);
    rig.unit.mpColModel = nullptr;
}

// A capsule carried by a scaled joint: its radius takes the joint's Y scale and its ends lose
// the joint's scale, except that an end reaching to a second joint is the entry's own second end
// plus that joint's position in the carrier's frame.
TEST_F(ChainAnimatorUnit, CapsuleEndsOnAScaledJointAndTowardASecondJoint) {
    struct Case {
        uint16_t joint2;
        float p0y, p1y;
    };
    // Carrier scaled by 2 at (1, 2, 3); the second joint 4 above it: in the carrier's frame
    // d . row 1 / |row 1|^2 = 4 x 2 / 4 = 2 along Y.
    const Case cases[] = {
        {0xFFF, 0.5f, -2.5f},  // both ends divided by the scale
        {2, 0.5f, -3.0f},      // -5 + 2: the entry's second end, undivided, plus the joint
    };
    for (const Case& k : cases) {
        AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
        chain_test::RopeModel body(2, 10.0f, 300.0f);
        const float a[3] = {0, 1, 0}, b[3] = {0, -5, 0};
        ChainShapeInfoRecord entry = datagen::chainShape(1, 1, k.joint2, a, b, 1.0f);
        entry.flags = 1;
        rChainShape shapes;
        ASSERT_TRUE(shapes.setShapes(&entry, 1));
        JxMatrix44 carrier = JxMatrix44::identity();
        for (int r = 0; r < 3; ++r) carrier.m[r][r] = 2.0f;
        carrier.m[3][0] = 1.0f;
        carrier.m[3][1] = 2.0f;
        carrier.m[3][2] = 3.0f;
        body.model.findJoint(1)->mWorldMat = carrier;
        JxMatrix44 second = JxMatrix44::identity();
        second.m[3][0] = 1.0f;
        second.m[3][1] = 6.0f;
        second.m[3][2] = 3.0f;
        body.model.findJoint(2)->mWorldMat = second;
        rig.unit.mpColModel = &body.model;
        rig.unit.setCollisionResource(&shapes);
        const auto* cap =
            static_cast<const JxGeomCapsule*>(rig.unit.getCollisionShapes()[0].mpShape);
        ASSERT_NE(cap, nullptr);
        EXPECT_FLOAT_EQ(cap->mCapsule.radius, 2.0f) << k.joint2;
        EXPECT_FLOAT_EQ(cap->mCapsule.p0.y, k.p0y) << k.joint2;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.y, k.p1y) << k.joint2;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.x, 0.0f) << k.joint2;
        EXPECT_FLOAT_EQ(cap->mCapsule.p1.z, 0.0f) << k.joint2;
        rig.unit.setCollisionResource(nullptr);
        rig.unit.mpColModel = nullptr;
    }
}

TEST_F(ChainAnimatorUnit, PoseAttractionWithoutAFixedNodeStaysFinite) {
    AnimatorRig rig(4, 10.0f, 0.5f, 0.05f, 2, false);
    for (int f = 0; f < 30; ++f) rig.frame();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(rig.node(i).mPos.x) && std::isfinite(rig.node(i).mPos.y)) << i;
}

TEST_F(ChainAnimatorUnit, ShapeEntriesOfOtherTypesMakeNoShapeAndHugeCountsAreRefused) {
    AnimatorRig rig(2, 10.0f, 1.0f, 0.0f);
    const float c[3] = {0, 490, 0}, none[3] = {0, 0, 0};
    ChainShapeInfoRecord entries[2] = {datagen::chainShape(7, 0, 0xFFF, c, none, 5.0f),
                                       datagen::chainShape(0, 0, 0xFFF, c, none, 1.0f)};
    entries[0].flags = entries[1].flags = 0;
    rChainShape shapes;
    ASSERT_TRUE(shapes.setShapes(entries, 2));
    rig.unit.setCollisionResource(&shapes);
    EXPECT_EQ(rig.unit.getCollisionShapes()[0].mpShape, nullptr);
    EXPECT_NE(rig.unit.getCollisionShapes()[1].mpShape, nullptr);
    rig.node(1).mPos = v3(0.0f, 493.0f, 0.0f);
    rig.unit.collideShapes(0);
    EXPECT_EQ(rig.node(1).mPos.y, 493.0f) << "the type-7 entry must not hit";
    rig.unit.setCollisionResource(nullptr);
    // A count whose record block would overflow: refused before any record is read.
    rChainShape huge;
    ChainShapeInfoRecord one = entries[1];
    ASSERT_TRUE(huge.setShapes(&one, 1));
    huge.mShapeNum = uChain::kShapeCountLimit;
    rig.unit.setCollisionResource(&huge);
    EXPECT_EQ(rig.unit.getCollisionShapes(), nullptr);
    EXPECT_EQ(rig.unit.mForcedInvalid, 1);
    rig.unit.setCollisionResource(nullptr);
    huge.mShapeNum = 1;
}

TEST_F(ChainAnimatorUnit, AnEmptyShapeResourceLeavesShapeCollisionOff) {
    AnimatorRig rig(2, 10.0f, 1.0f, 0.0f);
    rChainShape empty;
    rig.unit.mStaticColEnable = 1;
    rig.unit.setCollisionResource(&empty);
    EXPECT_EQ(rig.unit.mStaticColEnable, 0);
    rig.unit.setCollisionResource(nullptr);
}

TEST_F(ChainAnimatorUnit, ForeignObjectsWrittenThroughThePropertyListAreNotUsed) {
    AnimatorRig rig(3, 10.0f, 2.0f, 0.0f);
    rig.unit.setColliderCollision(true);
    sCollision::Node* own = rig.unit.mpColliderNode;
    rChainShape notAModel;
    JxPropertyList list;
    rig.unit.registerProperties(&list);
    list.findPropertyByName("mpColModel")->setObject(&notAModel);
    list.findPropertyByName("mpColliderNode")->setObject(&notAModel);
    rig.frame();
    EXPECT_EQ(rig.unit.mpColModel, nullptr);
    EXPECT_EQ(rig.unit.mpColliderNode, own);
    list.findPropertyByName("mpTargetModel")->setObject(&notAModel);
    rig.frame();
    EXPECT_EQ(rig.unit.mpTargetModel, nullptr);
    // The resource setters restart and the shape build reads the collision model: neither
    // takes a foreign object for a model.
    list.findPropertyByName("mpTargetModel")->setObject(&notAModel);
    list.findPropertyByName("mpColModel")->setObject(&notAModel);
    rig.unit.setChainResource(rig.setting);
    EXPECT_EQ(rig.unit.mpTargetModel, nullptr);
    rChainShape shapes;
    const float c[3] = {0, 0, 0};
    ChainShapeInfoRecord e = datagen::chainShape(1, 1, 2, c, c, 1.0f);
    ASSERT_TRUE(shapes.setShapes(&e, 1));
    rig.unit.setCollisionResource(&shapes);
    EXPECT_EQ(rig.unit.mpColModel, nullptr);
    rig.unit.shiftOrigin(v3(1, 2, 3), 0);
    rig.unit.setCollisionResource(nullptr);
    list.releaseAll();
    rig.unit.setColliderCollision(false);
}

// [SECTION] Type record

uint32_t animatorNameId(const char* name) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* p = name; *p; ++p) {
        crc ^= uint8_t(*p);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc & 0x7FFFFFFFu;
}

TEST(ChainAnimatorRecord, NameParentBitsIdAndCreation) {
    EXPECT_STREQ(uChain::DTI.getName(), "uChain");
    EXPECT_EQ(uChain::DTI.getParent(), &uJointAnimator::DTI);
    EXPECT_EQ(uChain::DTI.getParent()->getParent(), &cUnit::DTI);
    EXPECT_EQ(uChain::DTI.getAttributes(), 0u);
    EXPECT_FALSE(uChain::DTI.isAbstract());
    EXPECT_EQ(uChain::DTI.getId(), animatorNameId("uChain"));
    EXPECT_EQ(findDTI(animatorNameId("uChain")), &uChain::DTI);
    EXPECT_EQ(findDTIByName("uChain", getRootDTI()), &uChain::DTI);
    EXPECT_EQ(uChain::DTI.getSize(), sizeof(uChain));
    EXPECT_EQ(uJointAnimator::DTI.newInstance(), nullptr);
    JxObject* made = uChain::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uChain::DTI);
    EXPECT_TRUE(made->getDTI()->isKindOf(&uJointAnimator::DTI));
    auto* unit = static_cast<uChain*>(made);
    EXPECT_EQ(unit->mChainJob.getBehavior(), 1u);
    EXPECT_EQ(unit->mCP.mSolve, 2u);
    EXPECT_FLOAT_EQ(unit->mCP.mGravity, 0.98f);
    delete unit;
}

// The creatable records of the chain classes: name, parent, attribute bits, id from the name,
// found by id and by name, and creation by name building the class itself. The constraint
// chain's child is left out of the area-jump list (bit 2), as the other child constraints are.
TEST(ChainAnimatorRecord, CreatableChainClassRecords) {
    struct Case {
        const JxDTI* record;
        const char* name;
        const JxDTI* parent;
        uint32_t attributes;
    };
    const Case cases[] = {
        {&uCnsTinyChain::cChainNode::DTI, "uCnsTinyChain::cChainNode", &uCnsGroup::cNode::DTI, 0},
        {&uCnsTinyChain::cChainGroup::DTI, "uCnsTinyChain::cChainGroup", &uCnsGroup::cGroup::DTI, 0},
        {&uCnsTinyChain::DTI, "uCnsTinyChain", &uCnsGroup::DTI, 0},
        {&uCnsChain::DTI, "uCnsChain", &uConstraint::DTI, 0},
        {&uCnsChain::cCnsChild::DTI, "uCnsChain::cCnsChild", &uConstraint::DTI, 2},
        {&uChain::DTI, "uChain", &uJointAnimator::DTI, 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->getName(), c.name);
        EXPECT_EQ(c.record->getParent(), c.parent) << c.name;
        EXPECT_EQ(c.record->getAttributes(), c.attributes) << c.name;
        EXPECT_EQ(c.record->getId(), animatorNameId(c.name)) << c.name;
        EXPECT_EQ(findDTI(animatorNameId(c.name)), c.record) << c.name;
        EXPECT_EQ(findDTIByName(c.name, getRootDTI()), c.record) << c.name;
        JxObject* made = findDTIByName(c.name, getRootDTI())->newInstance();
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->getDTI(), c.record) << c.name;
        delete made;
    }
}

TEST(ChainAnimatorRecord, PropertiesInRegistrationOrder) {
    uChain unit;
    JxPropertyList list;
    unit.registerProperties(&list);
    const char* names[] = {"Chain(basic)",   "mForcedInvalid",  "mpTargetModel",     "mCP.mGravity",
                           "mCP.mSpeedDump", "mpChain",         "mCP.mChainInfoNum", "Restart",
                           "Stabilize",      "StabilizeForDemo"};
    uint32_t start = 0;
    while (start < list.getCount() && std::strcmp(list.getAt(start)->mName, "Chain(basic)") != 0)
        ++start;
    ASSERT_LT(start, list.getCount());
    for (uint32_t k = 0; k < sizeof(names) / sizeof(names[0]); ++k) {
        ASSERT_LT(start + k, list.getCount());
        EXPECT_STREQ(list.getAt(start + k)->mName, names[k]);
    }
    for (const char* name : {"mCP.mSolve", "mScrCollision", "mColliderCollision", "mpColModel",
                             "mpCollision", "mCP.mColInfoNum", "mChainJob"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    EXPECT_EQ(list.findPropertyByName("Stabilize")->mCount, 64u);
    EXPECT_EQ(list.findPropertyByName("StabilizeForDemo")->mCount, 16u);
    list.releaseAll();
}

}  // namespace chainanim_test
