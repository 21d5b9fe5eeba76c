// The tiny chain: pendulum period, ropes settling, the strength pass, the frame timing and its
// refused step times, collision responses against brute force, the joint output by blend
// weight, determinism across threads, and the property and resource rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_test_support.h"
#include "engine/model/chain/cns_tiny_chain.h"
#include "engine/model/constraint/constraint_resources.h"

namespace {

using chain_test::dist;
using chain_test::pos;
using TinyNode = uCnsTinyChain::cChainNode;
using TinyGroup = uCnsTinyChain::cChainGroup;

class TinyChain : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
};

// Turns the free node of a one-link chain by `deg` about z around node 0, at rest.
void displace(TinyGroup* g, float deg) {
    const JxVector4 root = g->node(0)->pos();
    const float l = dist(g->node(1)->pos(), root);
    const float a = deg * 3.14159265f / 180.0f;
    const JxVector4 p = {root.x + l * std::sin(a), root.y - l * std::cos(a), root.z, 0.0f};
    g->node(1)->setPos(p);
    g->node(1)->mOldPos = p;
}

TEST_F(TinyChain, PendulumPeriodMatchesTheSmallAngleFormula) {
    const float len = 100.0f;
    chain_test::RopeModel rope(1, len, 200.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    unit.mStepTime = 1.0f / 600.0f;
    unit.mFrameSecondsOverride = 1.0f / 60.0f;
    TinyGroup* g = unit.mpChainGroups[0];
    ASSERT_TRUE(g->mAttached);
    EXPECT_NEAR(g->node(0)->mRestLength, len, 1e-4);
    displace(g, 5.0f);
    // Zero crossings of x going the same way, one period apart.
    std::vector<float> crossings;
    float prevX = g->node(1)->pos().x, t = 0.0f;
    for (int f = 0; f < 60 * 12 && crossings.size() < 4; ++f) {
        chain_test::frame(unit, rope.model);
        t += 1.0f / 60.0f;
        const float x = g->node(1)->pos().x;
        if (prevX > 0.0f && x <= 0.0f) crossings.push_back(t - (1.0f / 60.0f) * x / (x - prevX));
        prevX = x;
    }
    ASSERT_GE(crossings.size(), 3u);
    const float period = (crossings.back() - crossings.front()) / float(crossings.size() - 1);
    const float expect = 2.0f * 3.14159265f * std::sqrt(len / 980.0f);
    EXPECT_NEAR(period, expect, expect * 0.02f);
    // The joint follows the node.
    EXPECT_LT(dist(pos(rope.model.getJoint(2).mWorldMat), g->node(1)->pos()), 1e-4);
}

TEST_F(TinyChain, RopesSettleStraightDownAtRestLength) {
    for (uint32_t nodes = 2; nodes <= 16; ++nodes) {
        chain_test::RopeModel rope(nodes - 1, 10.0f, 300.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, nodes, 0.01f);
        unit.mStepTime = 1.0f / 240.0f;
        unit.mSolveStrNum = 255;
        TinyGroup* g = unit.mpChainGroups[0];
        // Start sideways so the rope has to swing down.
        for (uint32_t i = 1; i < nodes; ++i) {
            const JxVector4 p = {10.0f * float(i), 300.0f, 0.0f, 0.0f};
            g->node(i)->setPos(p);
            g->node(i)->mOldPos = p;
        }
        for (int f = 0; f < 60 * 30; ++f) chain_test::frame(unit, rope.model);
        const JxVector4 root = g->node(0)->pos();
        for (uint32_t i = 1; i < nodes; ++i) {
            const float l = dist(g->node(i)->pos(), g->node(i - 1)->pos());
            EXPECT_NEAR(l, 10.0f, 10.0f * 1e-4f) << nodes << " nodes, link " << i;
            EXPECT_NEAR(g->node(i)->pos().x, root.x, 1e-2) << nodes << " nodes, node " << i;
            EXPECT_LT(g->node(i)->pos().y, g->node(i - 1)->pos().y) << nodes << " nodes, node " << i;
        }
    }
}

TEST_F(TinyChain, StrengthPassCorrectsByTheFirstOrderRule) {
    struct Case {
        uint8_t attachA, attachB;
        uint32_t bits;
        float startLen;
        float moveA, moveB;  // along the link, toward the other node
    };
    // Rest length 1. At twice the rest length g = -0.3: c = 0.6 of the link vector... each of
    // two free equal nodes moves by 0.3 of the distance (0.6 units of 2).
    const Case cases[] = {
        {0, 0, 0, 2.0f, 0.6f, 0.6f},         // both free, equal masses
        {1, 0, 0, 2.0f, 0.0f, 1.2f},         // a held: b takes 2c
        {0, 1, 0, 2.0f, 1.2f, 0.0f},         // b held: a takes 2c
        {0, 0, 0x1000, 2.0f, 0.0f, 1.2f},    // child only
        {1, 1, 0, 2.0f, 0.0f, 0.0f},         // both held
        {0, 0, 0x40000, 0.5f, 0.0f, 0.0f},   // rope: a short link is left alone
    };
    for (const Case& c : cases) {
        TinyGroup g(nullptr, 0);
        g.setNodeNum(2);
        g.mChainAttr = c.bits;
        TinyNode* a = g.node(0);
        TinyNode* b = g.node(1);
        a->mAttach = c.attachA;
        b->mAttach = c.attachB;
        a->mRestLength = 1.0f;
        a->setPos({0, 0, 0, 0});
        b->setPos({c.startLen, 0, 0, 0});
        g.solveStrength();
        EXPECT_NEAR(a->pos().x, c.moveA, 1e-5) << "bits " << c.bits;
        EXPECT_NEAR(b->pos().x, c.startLen - c.moveB, 1e-5) << "bits " << c.bits;
    }
    // Bit 0x20000 solves the links from the tip back: nodes at 0 (held), 2 and 4, rest lengths 1.
    // Link 1-2 first (g = -0.3, the free pair each moving 0.6), then link 0-1 from 2.6
    // (g = 1 / 7.76 - 0.5, node 1 taking twice the correction).
    TinyGroup g(nullptr, 0);
    g.setNodeNum(3);
    g.mChainAttr = 0x20000;
    for (uint32_t i = 0; i < 3; ++i) {
        g.node(i)->mAttach = i == 0 ? 1 : 0;
        g.node(i)->mRestLength = 1.0f;
        g.node(i)->setPos({2.0f * float(i), 0, 0, 0});
    }
    g.solveStrength();
    const float back = 2.6f + 2.6f * 2.0f * (1.0f / 7.76f - 0.5f);
    EXPECT_EQ(g.node(0)->pos().x, 0.0f);
    EXPECT_NEAR(g.node(1)->pos().x, back, 1e-5f);
    EXPECT_NEAR(g.node(2)->pos().x, 3.4f, 1e-5f);
}

TEST_F(TinyChain, FrameTimingTable) {
    struct Case {
        const char* what;
        uint32_t attr;
        float stepTime, frameSeconds, timeScale;
        uint32_t stabilize;
        uint32_t steps;
        float lastDt = 0.0f;  // the last sub-step's length (0: not checked)
    };
    // Frame lengths come from the override, else (no main system) the 1/60 s default.
    ASSERT_EQ(sMain::getInstance(), nullptr);
    const float s = 1.0f / 60.0f;
    const Case cases[] = {
        {"owed equals step: none", 0, s, s, 1.0f, 0, 0},
        {"always step: one", 0x10, s, s, 1.0f, 0, 1},
        {"stabilise 5", 0, s, s, 1.0f, 5, 5},
        {"0.2 s adds only 0.05", 0, 0.016f, 0.2f, 1.0f, 0, 3},
        {"time scale 0.5: half-length steps", 0x200, 0.01f, 0.0402f, 0.5f, 0, 7},
        {"time scale 0.001 or less: nothing", 0x210, s, s, 0.001f, 0, 0},
        {"time scale just above 0.001: a step", 0x210, s, s, 0.0011f, 0, 1},
        {"always step, a frame shorter than the step: one of the frame's length", 0x10, 0.02f, 0.005f, 1.0f, 0, 1,
         0.005f},
        {"always step, two and a half steps owed: two, the half carried", 0x10, 0.01f, 0.025f, 1.0f, 0, 2, 0.01f},
        {"no frame length given and no main system: 1/60 s", 0, 0.01f, -1.0f, 1.0f, 0, 1, 0.01f},
        {"step time 0 refused", 0x10, 0.0f, s, 1.0f, 0, 0},
        {"step time NaN refused", 0x10, std::nanf(""), s, 1.0f, 0, 0},
        {"step time below 1e-3 refused", 0x10, 5e-4f, s, 1.0f, 0, 0},
        {"sub-steps capped per frame", 0x210, 1e-3f, 0.05f, 0.0011f, 0, uCnsTinyChain::kMaxSubSteps},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 2);
        unit.mAttr = c.attr;
        unit.mStepTime = c.stepTime;
        unit.mFrameSecondsOverride = c.frameSeconds;
        unit.mTimeScale = c.timeScale;
        unit.mStabilizeNum = c.stabilize;
        unit.step(nullptr, &rope.model);
        EXPECT_EQ(unit.mStepCount, c.steps) << c.what;
        if (c.lastDt != 0.0f) {
            EXPECT_NEAR(unit.mStepDt, c.lastDt, 1e-7f) << c.what;
        }
        EXPECT_TRUE(unit.mCalculated) << c.what;
        if (c.stabilize) {
            EXPECT_EQ(unit.mTimeAccum, 0.0f) << c.what;
        }
        if (!(c.stepTime >= 1e-3f)) {
            EXPECT_EQ(unit.mTimeAccum, 0.0f) << c.what;
        }
        EXPECT_TRUE(std::isfinite(unit.mTimeAccum)) << c.what;
    }
}

TEST_F(TinyChain, OwedTimeCarriesToTheNextFrame) {
    chain_test::RopeModel rope(1, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    unit.mStepTime = 0.02f;
    unit.mFrameSecondsOverride = 0.015f;
    uint32_t total = 0;
    for (int f = 0; f < 40; ++f) {
        unit.mStepCount = 0;
        unit.mCalculated = false;
        unit.step(nullptr, &rope.model);
        total += unit.mStepCount;
    }
    // 40 x 0.015 = 0.6 s owed: 29 or 30 steps of 0.02 (the last may still be owed).
    EXPECT_GE(total, 29u);
    EXPECT_LE(total, 30u);
}

TEST_F(TinyChain, AHeldRootsMotionReachesTheFreeNodesByTheTransferCoefficients) {
    // Node 0 held and moved by v = (3, -1, 2) since its old position; nodes 1 and 2 at rest.
    // Without gravity, damping, springs or wind the free nodes move by
    // (1 - global x group coefficient) x v in the frame's first sub-step, and a later
    // sub-step finds the root at rest.
    struct Case {
        float global, group, share;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.75f}};
    const JxVector4 v = {3.0f, -1.0f, 2.0f, 0.0f};
    for (const Case& c : cases) {
        chain_test::RopeModel rope(2, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 3);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        g->mGravity = {0, 0, 0, 0};
        g->mDamping = 0.0f;
        g->mChainAttr = 0;
        unit.mGlobalDamping = 0.0f;
        unit.mWindScaling = 0.0f;
        unit.mGlobalTransForceCoef = c.global;
        g->mTransForceCoef = c.group;
        unit.mStepDt = unit.mStepDtOld = 1.0f / 60.0f;
        ASSERT_FALSE(g->node(0)->isFree());
        JxVector4 start[3];
        for (uint32_t i = 0; i < 3; ++i) {
            start[i] = g->node(i)->pos();
            g->node(i)->mOldPos = start[i];
        }
        g->node(0)->setPos(cns::add(start[0], v));
        for (uint32_t sub = 1; sub <= 2; ++sub) {
            unit.mStepCount = sub;
            g->integrate();
            for (uint32_t i = 1; i < 3; ++i) {
                const JxVector4 moved = cns::sub(g->node(i)->pos(), start[i]);
                EXPECT_NEAR(moved.x, v.x * c.share, 1e-4f)
                    << c.global << " " << c.group << " node " << i;
                EXPECT_NEAR(moved.y, v.y * c.share, 1e-4f)
                    << c.global << " " << c.group << " node " << i;
                EXPECT_NEAR(moved.z, v.z * c.share, 1e-4f)
                    << c.global << " " << c.group << " node " << i;
            }
        }
    }
}

TEST_F(TinyChain, AngleLimitPutsALinkBackOnItsConeKeepingItsLength) {
    // A 90 degree limit about X: a cone of half-angle 45 degrees. Node 0 is held at the origin
    // unless a case frees it. The correction goes to the free node (both free: shared by mass, the
    // child-only bit giving it all to node 1); the old positions follow by 1 - the reflection
    // coefficient (0.1) of each move. Bit 0x400 puts the link on the cone at its rest length (10).
    const float h = std::sqrt(0.5f) * 5.0f;
    const float r = std::sqrt(0.5f) * 10.0f;
    struct Case {
        const char* what;
        uint8_t mode;
        JxVector4 link, expected;
        float limitDeg = 90.0f;
        uint8_t attachA = 1;
        float massA = 1.0f, massB = 1.0f;
        uint32_t bits = 0x100;
        float scale = 1.0f;
        JxVector4 expectedA = {0, 0, 0, 0};
    };
    const Case cases[] = {
        {"outside: back on the cone", 1, {0, 5, 0, 0}, {h, h, 0, 0}},
        {"outside below: back on the cone", 1, {0, 0, -5, 0}, {h, 0, -h, 0}},
        {"inside: left alone", 1, {4, 3, 0, 0}, {4, 3, 0, 0}},
        {"plane mode inside: flattened", 2, {3, 0, 4, 0}, {3, 0, 0, 0}},
        {"limit 135, 45 degrees off: inside", 1, {h, h, 0, 0}, {h, h, 0, 0}, 135.0f},
        {"limit 135, outside: back on the 67.5 degree cone", 1, {0, 5, 0, 0},
         {5.0f * std::cos(1.1780972f), 5.0f * std::sin(1.1780972f), 0, 0}, 135.0f},
        {"both free, equal masses: half each", 1, {0, 5, 0, 0}, {h / 2, (5 + h) / 2, 0, 0}, 90.0f, 0, 1.0f, 1.0f, 0x100,
         1.0f, {-h / 2, (5 - h) / 2, 0, 0}},
        {"both free, masses 1 and 3: a quarter to the heavier", 1, {0, 5, 0, 0}, {h / 4, 5 + (h - 5) / 4, 0, 0}, 90.0f, 0,
         1.0f, 3.0f, 0x100, 1.0f, {-h * 0.75f, -(h - 5) * 0.75f, 0, 0}},
        {"both free, child only: all to node 1", 1, {0, 5, 0, 0}, {h, h, 0, 0}, 90.0f, 0, 1.0f, 1.0f, 0x1100},
        {"rest-length bit: on the cone at the rest length", 1, {0, 5, 0, 0}, {r, r, 0, 0}, 90.0f, 1, 1.0f, 1.0f, 0x500},
        {"scaled model: the cone of the unscaled frame", 1, {0, 5, 0, 0}, {h, h, 0, 0}, 90.0f, 1, 1.0f, 1.0f, 0x100, 2.0f},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 2);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached) << c.what;
        unit.mScaled = c.scale != 1.0f;
        unit.mModelScale = c.scale;
        g->mRootMat = JxMatrix44::identity();
        for (int k = 0; k < 3; ++k) g->mRootMat.m[k][k] = c.scale;
        g->mChainAttr = c.bits;
        TinyNode* a = g->node(0);
        TinyNode* b = g->node(1);
        ASSERT_NEAR(a->mRestLength, 10.0f, 1e-5f) << c.what;
        a->mAttach = c.attachA;
        ASSERT_TRUE(b->isFree());
        a->mMass = c.massA;
        b->mMass = c.massB;
        a->mAngleMode = c.mode;
        a->mAngleAxis = JxMatrix44::identity();
        a->mAngleLimit = c.limitDeg * 3.14159265f / 180.0f;
        a->updateLimit();
        a->setPos({0, 0, 0, 0});
        a->mOldPos = {0, 0, 0, 0};
        b->setPos(c.link);
        b->mOldPos = c.link;
        g->solveAngle();
        EXPECT_NEAR(b->pos().x, c.expected.x, 1e-4f) << c.what;
        EXPECT_NEAR(b->pos().y, c.expected.y, 1e-4f) << c.what;
        EXPECT_NEAR(b->pos().z, c.expected.z, 1e-4f) << c.what;
        EXPECT_NEAR(a->pos().x, c.expectedA.x, 1e-4f) << c.what;
        EXPECT_NEAR(a->pos().y, c.expectedA.y, 1e-4f) << c.what;
        EXPECT_NEAR(a->pos().z, c.expectedA.z, 1e-4f) << c.what;
        const JxVector4 movedB = cns::sub(b->pos(), c.link), oldB = cns::sub(b->mOldPos, c.link);
        const JxVector4 movedA = a->pos(), oldA = a->mOldPos;
        EXPECT_NEAR(oldB.x, movedB.x * 0.9f, 1e-4f) << c.what;
        EXPECT_NEAR(oldB.y, movedB.y * 0.9f, 1e-4f) << c.what;
        EXPECT_NEAR(oldB.z, movedB.z * 0.9f, 1e-4f) << c.what;
        EXPECT_NEAR(oldA.x, movedA.x * 0.9f, 1e-4f) << c.what;
        EXPECT_NEAR(oldA.y, movedA.y * 0.9f, 1e-4f) << c.what;
        EXPECT_NEAR(oldA.z, movedA.z * 0.9f, 1e-4f) << c.what;
    }
    // The next link's cone turns with the link before it: link 1 turned from straight down to +x
    // (a quarter turn about z) turns node 1's cone axis from +x to +y, so a second link along +x
    // is outside it and goes back on it between +x and +y; both nodes before it held.
    chain_test::RopeModel rope(2, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 3);
    TinyGroup* g = unit.mpChainGroups[0];
    ASSERT_TRUE(g->mAttached);
    g->mRootMat = JxMatrix44::identity();
    g->mChainAttr = 0x100;
    g->node(1)->mAttach = 1;
    g->node(0)->mAngleMode = 0;
    g->node(1)->mAngleMode = 1;
    g->node(1)->mAngleAxis = JxMatrix44::identity();
    g->node(1)->mAngleLimit = 3.14159265f / 2.0f;
    g->node(1)->updateLimit();
    g->node(0)->setPos({0, 0, 0, 0});
    g->node(1)->setPos({5, 0, 0, 0});
    g->node(2)->setPos({10, 0, 0, 0});
    g->solveAngle();
    EXPECT_NEAR(g->node(2)->pos().x, 5.0f + h, 1e-4f);
    EXPECT_NEAR(g->node(2)->pos().y, h, 1e-4f);
    EXPECT_NEAR(g->node(2)->pos().z, 0.0f, 1e-4f);
}

TEST_F(TinyChain, LocalWindFollowsTheSineOfEachCyclesPhase) {
    // Cycle 4 at frames 1, 2, 3: a quarter, half and three quarters of a turn (1, 0, -1);
    // cycle 0 always counts fully.
    struct Case {
        uint32_t frame, cycle;
        float s;
    };
    const Case cases[] = {{1, 4, 1.0f}, {2, 4, 0.0f}, {3, 4, -1.0f},
                          {5, 4, 1.0f}, {3, 0, 1.0f}, {1, 8, std::sqrt(0.5f)}};
    ASSERT_EQ(sMain::getInstance(), nullptr);
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 2);
        unit.mAttr = 0x10;
        unit.mWindNum = 2;
        unit.mWindAmp[0] = {2.0f, 0.0f, -4.0f, 0.0f};
        unit.mWindCycle[0] = c.cycle;
        unit.mWindAmp[1] = {0.0f, 3.0f, 0.0f, 0.0f};
        unit.mWindCycle[1] = 0;
        unit.mLocalFrame = c.frame;
        unit.step(nullptr, &rope.model);
        ASSERT_GE(unit.mStepCount, 1u);
        EXPECT_NEAR(unit.mLocalWind.x, 2.0f * c.s, 1e-5f) << c.frame << " " << c.cycle;
        EXPECT_NEAR(unit.mLocalWind.y, 3.0f, 1e-6f) << c.frame << " " << c.cycle;
        EXPECT_NEAR(unit.mLocalWind.z, -4.0f * c.s, 1e-5f) << c.frame << " " << c.cycle;
    }
}

TEST_F(TinyChain, SphereNodesSplitTheOverlapByMass) {
    TinyGroup g(nullptr, 0);
    uCnsTinyChain unit;
    g.mpChain = &unit;
    g.setNodeNum(2);
    struct Case {
        uint8_t attachB;
        float massA, massB;
        float moveA, moveB;
        float scale = 1.0f;
    };
    // Radii 2 at 2 apart: an overlap of 2, or 6 on a model of scale 2 (the radii in its scale).
    const Case cases[] = {{0, 1.0f, 3.0f, 1.5f, 0.5f},
                          {1, 1.0f, 1.0f, 1.0f, 0.0f},
                          {0, 0.0f, 0.0f, 1.0f, 1.0f},
                          {0, 1.0f, 3.0f, 4.5f, 1.5f, 2.0f}};
    for (const Case& c : cases) {
        unit.mModelScale = c.scale;
        TinyNode* a = g.node(0);
        TinyNode* b = g.node(1);
        a->mAttach = 0;
        b->mAttach = c.attachB;
        a->mMass = c.massA;
        b->mMass = c.massB;
        a->mR = b->mR = 2.0f;
        a->setPos({0, 0, 0, 0});
        b->setPos({2, 0, 0, 0});  // overlap 2
        g.collideSphereNodes(a, g.mpChainNodes, 1, 2);
        EXPECT_NEAR(a->pos().x, -c.moveA, 1e-5);
        EXPECT_NEAR(b->pos().x, 2.0f + c.moveB, 1e-5);
    }
}

TEST_F(TinyChain, GroundReflectionKeepsTheTangentAndScalesTheNormal) {
    struct Case {
        float reflect, friction;
        float expectVy, expectVx;
        float scaling = 1.0f;  // the unit's reflection scaling
    };
    // Without reflection the old position stays: the node still owes its downward step. The
    // unit's scaling multiplies the group's coefficient. Friction then takes the coefficient
    // times (speed - speed along the push) off the velocity across the push, at most all of it:
    // after the 0.1 bounce the velocity is (3, 0.4), its speed sqrt(9.16).
    const float across = std::sqrt(9.16f) - 0.4f;
    const Case cases[] = {{0.1f, 0.0f, 0.4f, 3.0f},
                          {0.5f, 0.0f, 2.0f, 3.0f},
                          {0.0f, 0.0f, -3.5f, 3.0f},
                          {0.5f, 0.0f, 1.0f, 3.0f, 0.5f},
                          {0.1f, 0.5f, 0.4f, 3.0f - 0.5f * across},
                          {0.1f, 2.0f, 0.4f, 0.0f}};
    for (const Case& c : cases) {
        uCnsTinyChain unit;
        unit.mAttr = uCnsTinyChain::kAttrGroundOnly;
        unit.mReflectScaling = c.scaling;
        TinyGroup g(&unit, 0);
        g.setNodeNum(1);
        g.mReflectCoef = c.reflect;
        g.mFrictionCoef = c.friction;
        TinyNode* n = g.node(0);
        n->mAttach = 0;
        n->mR = 1.0f;
        n->ShapeScroll = 1;
        // Moving down at 4 and sideways at 3 a step; now 0.5 below the plane.
        n->setPos({0.0f, 0.5f, 0.0f, 0.0f});
        n->mOldPos = {-3.0f, 4.5f, 0.0f, 0.0f};
        g.collideScroll();
        EXPECT_NEAR(n->pos().y, 1.0f, 1e-5);
        const JxVector4 v = cns::sub(n->pos(), n->mOldPos);
        EXPECT_NEAR(v.y, c.expectVy, 1e-4) << c.reflect << " " << c.friction << " " << c.scaling;
        EXPECT_NEAR(v.x, c.expectVx, 1e-4) << c.reflect << " " << c.friction << " " << c.scaling;
    }
}

// Self collision leaves a node and its neighbour alone and pushes it out of the nodes further
// on, the overlap shared by mass; a capsule link pushed by another link puts the push on its
// ends by how far each is from the contact (the end at the contact takes it all, ends far away
// half each).
TEST_F(TinyChain, SelfCollisionSkipsTheNeighbourAndSharesThePushByMassAndReach) {
    {
        uCnsTinyChain unit;
        TinyGroup g(&unit, 0);
        g.setNodeNum(3);
        const JxVector4 at[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
        for (uint32_t i = 0; i < 3; ++i) {
            TinyNode* n = g.node(i);
            n->mAttach = 0;
            n->mR = 1.0f;
            n->ShapeObject = 1;
            n->setPos(at[i]);
        }
        g.node(2)->mMass = 3.0f;
        g.collideSelf();
        // Nodes 0 and 2 overlap by 1: node 0 takes 3/4 of it, node 2 1/4; node 1 (node 0's
        // neighbour, node 2's too) is left where it is though it overlaps both.
        EXPECT_NEAR(g.node(0)->pos().y, -0.75f, 1e-5f);
        EXPECT_NEAR(g.node(0)->pos().x, 0.0f, 1e-5f);
        EXPECT_NEAR(g.node(2)->pos().y, 1.25f, 1e-5f);
        EXPECT_EQ(g.node(1)->pos().x, 1.0f);
        EXPECT_EQ(g.node(1)->pos().y, 0.0f);
    }
    {
        // Link 0-1 along x from the origin, link 2-3 across it above node 0 at height 1.5:
        // radii 1, overlap 0.5, node 0 of mass 1 against node 2 of mass 3.
        uCnsTinyChain unit;
        TinyGroup g(&unit, 0);
        g.setNodeNum(4);
        const JxVector4 at[4] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, -5, 1.5f, 0}, {0, 5, 1.5f, 0}};
        for (uint32_t i = 0; i < 4; ++i) {
            TinyNode* n = g.node(i);
            n->mAttach = 0;
            n->mR = 1.0f;
            n->ShapeObject = i % 2 == 0 ? 2 : 0;
            n->setPos(at[i]);
        }
        g.node(2)->mMass = 3.0f;
        g.collideSelf();
        const float moved[4] = {-0.375f, 0.0f, 0.0625f, 0.0625f};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(g.node(i)->pos().x, at[i].x, 1e-5f) << i;
            EXPECT_NEAR(g.node(i)->pos().y, at[i].y, 1e-5f) << i;
            EXPECT_NEAR(g.node(i)->pos().z, at[i].z + moved[i], 1e-5f) << i;
        }
    }
}

TEST_F(TinyChain, StaticPassesQueryTheRadiusOfEveryNodeInBatchesOnly) {
    // A floor at height 0. Node 1 (radius 1) sinks to 0.6 and makes the batch's box reach the
    // floor; node 2 has no radius and crosses the floor from 0.5 to -0.5. The per-node queries
    // skip node 2; the queries against the batch's hits take every node, so node 2 is stopped
    // at the floor too.
    SbcWriterMesh floor;
    SbcWriterPart part;
    part.vertices = {-50, 0, -50, 50, 0, -50, 50, 0, 50, -50, 0, 50};
    part.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
    floor.parts = {part};
    floor.attributes = {0x1};
    ColTestWorld world;
    world.add(floor);
    world.system().update();
    for (const bool batched : {false, true}) {
        uCnsTinyChain unit;
        TinyGroup g(&unit, 0);
        g.setNodeNum(3);
        g.mChainAttr = 0x8 | (batched ? 0x40 : 0);
        g.mReflectCoef = 0.0f;
        const float radius[3] = {1.0f, 1.0f, 0.0f};
        const JxVector4 before[3] = {{0, 5, 0, 0}, {1, 0.8f, 0, 0}, {2, 0.5f, 0, 0}};
        const JxVector4 after[3] = {{0, 5, 0, 0}, {1, 0.6f, 0, 0}, {2, -0.5f, 0, 0}};
        for (uint32_t i = 0; i < 3; ++i) {
            TinyNode* n = g.node(i);
            n->mAttach = i == 0 ? 1 : 0;
            n->mR = radius[i];
            n->ShapeScroll = 1;
            n->mPrePos = before[i];
            n->mOldPos = before[i];
            n->setPos(after[i]);
        }
        g.collideScroll();
        EXPECT_NEAR(g.node(1)->pos().y, 1.0f, 0.05f) << batched;
        if (batched) {
            // Out at the floor's side (the sweep's push-out keeps a small skin).
            EXPECT_GE(g.node(2)->pos().y, 0.0f);
            EXPECT_LT(g.node(2)->pos().y, 0.25f);
        } else {
            EXPECT_EQ(g.node(2)->pos().y, -0.5f);
        }
        EXPECT_EQ(g.node(0)->pos().y, 5.0f) << batched;
    }
    // A capsule link (node 1 to node 2, radius 1) into the floor: both ends raised alike.
    uCnsTinyChain unit;
    TinyGroup g(&unit, 0);
    g.setNodeNum(3);
    g.mChainAttr = 0x8;
    g.mReflectCoef = 0.0f;
    const JxVector4 before[3] = {{0, 5, 0, 0}, {1, 1.5f, 0, 0}, {3, 1.5f, 0, 0}};
    const JxVector4 after[3] = {{0, 5, 0, 0}, {1, 0.6f, 0, 0}, {3, 0.6f, 0, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        TinyNode* n = g.node(i);
        n->mAttach = i == 0 ? 1 : 0;
        n->mR = i == 1 ? 1.0f : 0.0f;
        n->ShapeScroll = i == 1 ? 2 : 0;
        n->mPrePos = before[i];
        n->mOldPos = before[i];
        n->setPos(after[i]);
    }
    g.collideScroll();
    const float up1 = g.node(1)->pos().y - 0.6f, up2 = g.node(2)->pos().y - 0.6f;
    EXPECT_GT(up1, 0.1f);
    EXPECT_NEAR(up1, up2, 1e-5f);
    EXPECT_EQ(g.node(0)->pos().y, 5.0f);
}

// The depth of a point sphere inside an obstacle, computed independently.
float sphereDepth(const JxVector4& p, float r, const ChainShapeInfoRecord& e, const uCnsTinyChain& u) {
    if (e.kind == 0) {
        const JxSphere s = u.getColSphere(&e);
        return r + s.r - dist(p, {s.x, s.y, s.z, 0});
    }
    if (e.kind == 1) {
        const JxCapsule c = u.getColCapsule(&e);
        const JxVector4 a = chain_math::v4(c.p0), b = chain_math::v4(c.p1);
        const JxVector4 ab = cns::sub(b, a);
        float t = cns::dot3(cns::sub(p, a), ab) / std::max(cns::dot3(ab, ab), 1e-12f);
        t = std::clamp(t, 0.0f, 1.0f);
        return r + c.radius - dist(p, cns::add(a, cns::mul(ab, t)));
    }
    const JxOBB box = u.getColOBB(&e);
    const JxVector4 d = cns::sub(p, cns::row(box.frame, 3));
    JxVector4 q = {0, 0, 0, 0};
    float inside = 1e30f;
    bool in = true;
    for (int k = 0; k < 3; ++k) {
        const float l = cns::dot3(d, cns::row(box.frame, k));
        const float ext = (&box.extent.x)[k];
        const float cl = std::clamp(l, -ext, ext);
        (&q.x)[k] = l - cl;
        if (std::fabs(l) > ext) in = false;
        inside = std::min(inside, ext - std::fabs(l));
    }
    return in ? r + inside : r - cns::length3(q);
}

TEST_F(TinyChain, RandomPosesLeaveNoNodeInsideTheModelShapes) {
    chain_test::RopeModel rope(1, 10.0f, 0.0f);
    rChainShape shapes;  // outlives the unit, which holds it
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    TinyGroup* g = unit.mpChainGroups[0];
    g->mReflectCoef = 0.0f;
    TinyNode* n = g->node(1);
    n->mR = 0.5f;
    std::mt19937 rng(94);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uint32_t hits = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        ChainShapeInfoRecord e{};
        e.kind = uint8_t(trial % 3 == 2 ? 3 : trial % 3);
        e.jointNo = 0;
        e.jointNo2 = 0;
        e.point1[0] = u(rng) * 2.0f;
        e.point1[1] = u(rng) * 2.0f;
        e.point1[2] = u(rng) * 2.0f;
        e.point2[0] = e.kind == 3 ? 0.5f + std::fabs(u(rng)) : u(rng) * 3.0f;
        e.point2[1] = e.kind == 3 ? 0.5f + std::fabs(u(rng)) : u(rng) * 3.0f;
        e.point2[2] = e.kind == 3 ? 0.5f + std::fabs(u(rng)) : u(rng) * 3.0f;
        e.radius = 0.3f + std::fabs(u(rng));
        for (float& a : e.angles) a = u(rng) * 3.0f;
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        unit.setModelColRes(&shapes);
        const JxVector4 p = {u(rng) * 3.0f, u(rng) * 3.0f, u(rng) * 3.0f, 0.0f};
        n->setPos(p);
        n->mOldPos = p;
        const bool before = sphereDepth(p, n->mR, e, unit) > 1e-3f;
        g->collideModelSphere(1);
        hits += before;
        EXPECT_LE(sphereDepth(n->pos(), n->mR, e, unit), 1e-3f) << "trial " << trial << " kind " << int(e.kind);
    }
    EXPECT_GT(hits, 500u);
    // The ground plane: random heights and radii, every node ends on or above it.
    unit.mAttr = uCnsTinyChain::kAttrGroundOnly;
    unit.mGroundLevel = 1.5f;
    n->ShapeScroll = 1;
    for (int trial = 0; trial < 10000; ++trial) {
        n->mR = 0.1f + std::fabs(u(rng));
        const JxVector4 p = {u(rng) * 3.0f, u(rng) * 3.0f, u(rng) * 3.0f, 0.0f};
        n->setPos(p);
        n->mOldPos = cns::add(p, {0.0f, 0.2f, 0.0f, 0.0f});
        g->collideScroll();
        EXPECT_GE(n->pos().y - n->mR, unit.mGroundLevel - 1e-3f) << "trial " << trial;
        if (p.y - n->mR >= unit.mGroundLevel) {
            EXPECT_EQ(n->pos().y, p.y) << "trial " << trial;
        }
    }
}

// A capsule node's link pushed out of a model shape takes the push on its two ends by how far
// each is from the contact (an end at the contact takes it all, ends far from it half each), the
// link's radius that of its first node.
TEST_F(TinyChain, AModelShapeOnALinkPushesItsEndsByTheirReachFromTheContact) {
    struct Case {
        float x;  // the shape sphere's place along the link
        float moveA, moveB;
    };
    const Case cases[] = {{0.0f, -0.5f, 0.0f}, {10.0f, 0.0f, -0.5f}, {5.0f, -0.25f, -0.25f}};
    rChainShape shapes;  // outlives the unit, which holds it
    for (const Case& c : cases) {
        ChainShapeInfoRecord e{};
        e.kind = 0;
        e.point1[0] = c.x;
        e.point1[2] = 1.5f;
        e.radius = 1.0f;
        ASSERT_TRUE(shapes.setShapes(&e, 1));
        uCnsTinyChain unit;
        unit.setModelColRes(&shapes);
        TinyGroup g(&unit, 0);
        g.setNodeNum(2);
        g.mReflectCoef = 0.0f;
        TinyNode* a = g.node(0);
        TinyNode* b = g.node(1);
        a->mAttach = b->mAttach = 0;
        a->ShapeObject = 2;
        a->mR = 1.0f;
        b->mR = 0.2f;
        a->setPos({0, 0, 0, 0});
        b->setPos({10, 0, 0, 0});
        a->mOldPos = a->pos();
        b->mOldPos = b->pos();
        g.collideModelCapsule(0);
        EXPECT_NEAR(a->pos().z, c.moveA, 1e-5f) << c.x;
        EXPECT_NEAR(b->pos().z, c.moveB, 1e-5f) << c.x;
        EXPECT_NEAR(a->pos().x, 0.0f, 1e-5f) << c.x;
        EXPECT_NEAR(b->pos().x, 10.0f, 1e-5f) << c.x;
        unit.setModelColRes(nullptr);
    }
}

// A model shape record stands on its joints: a sphere's centre at its point in its joint's
// frame, a capsule's ends each on its own joint, a box turned by its x angle first, then y, about
// fixed axes and placed at its point in its joint's frame; the radii in the collision model's
// scale.
TEST_F(TinyChain, ModelShapeRecordsStandOnTheirJoints) {
    chain_test::RopeModel rope(3, 10.0f, 100.0f), other(3, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    const float kQuarter = 1.5707964f;
    auto jointAt = [](uModel& m, uint32_t j) { return pos(m.getJoint(j).mWorldMat); };
    ChainShapeInfoRecord e{};
    e.kind = 0;
    e.jointNo = 2;
    e.point1[0] = 1.0f, e.point1[1] = 2.0f, e.point1[2] = 3.0f;
    e.radius = 0.5f;
    const JxSphere sphere = unit.getColSphere(&e);
    const JxVector4 j2 = jointAt(rope.model, 2);
    EXPECT_NEAR(sphere.x, j2.x + 1.0f, 1e-4f);
    EXPECT_NEAR(sphere.y, j2.y + 2.0f, 1e-4f);
    EXPECT_NEAR(sphere.z, j2.z + 3.0f, 1e-4f);
    EXPECT_EQ(sphere.r, 0.5f);
    e.kind = 1;
    e.jointNo = 1;
    e.jointNo2 = 3;
    e.point2[0] = 0.0f, e.point2[1] = 0.0f, e.point2[2] = 2.0f;
    const JxCapsule capsule = unit.getColCapsule(&e);
    const JxVector4 j1 = jointAt(rope.model, 1), j3 = jointAt(rope.model, 3);
    EXPECT_NEAR(capsule.p0.x, j1.x + 1.0f, 1e-4f);
    EXPECT_NEAR(capsule.p0.y, j1.y + 2.0f, 1e-4f);
    EXPECT_NEAR(capsule.p1.y, j3.y, 1e-4f);
    EXPECT_NEAR(capsule.p1.z, j3.z + 2.0f, 1e-4f);
    EXPECT_EQ(capsule.radius, 0.5f);
    e.kind = 3;
    e.jointNo = 2;
    e.angles[0] = kQuarter, e.angles[1] = kQuarter, e.angles[2] = 0.0f;
    e.point2[0] = 3.0f, e.point2[1] = 0.5f, e.point2[2] = 0.25f;
    const JxOBB box = unit.getColOBB(&e);
    // x stays x under the x turn, then goes to -z; y goes to z, then to x; z to -y, then stays.
    const float rows[3][3] = {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(box.frame.m[r][c], rows[r][c], 1e-5f) << r << " " << c;
    EXPECT_NEAR(box.frame.m[3][0], j2.x + 1.0f, 1e-4f);
    EXPECT_NEAR(box.frame.m[3][1], j2.y + 2.0f, 1e-4f);
    EXPECT_NEAR(box.frame.m[3][2], j2.z + 3.0f, 1e-4f);
    EXPECT_EQ(box.extent.x, 3.0f);
    EXPECT_EQ(box.extent.z, 0.25f);
    // On a collision model of scale 2 the radii double.
    other.model.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    unit.setModelCol(&other.model);
    e.kind = 0;
    EXPECT_EQ(unit.getColSphere(&e).r, 1.0f);
    e.kind = 1;
    EXPECT_EQ(unit.getColCapsule(&e).radius, 1.0f);
    unit.setModelCol(nullptr);
}

// A chain found clear of the model shapes (its nodes' boxes meet none of the shapes' boxes) is
// one whose node-by-node model passes would move nothing: random chains of sphere and capsule
// nodes (radii zero and negative too) among random spheres, capsules and boxes; a node that is
// no number is never clear.
TEST_F(TinyChain, AChainClearOfTheModelShapesIsOneTheirPassesWouldNotMove) {
    chain_test::RopeModel rope(3, 2.0f, 0.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 4);
    TinyGroup* g = unit.mpChainGroups[0];
    g->mReflectCoef = 0.0f;
    rChainShape shapes;
    std::mt19937 rng(95);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uint32_t clear = 0, near = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        ChainShapeInfoRecord e[3] = {};
        const uint32_t count = 1 + uint32_t(trial % 3);
        for (uint32_t k = 0; k < count; ++k) {
            e[k].kind = uint8_t((trial + k) % 3 == 2 ? 3 : (trial + k) % 3);
            for (int a = 0; a < 3; ++a) {
                e[k].point1[a] = u(rng) * 6.0f;
                e[k].point2[a] = e[k].kind == 3 ? 0.3f + std::fabs(u(rng)) : e[k].point1[a] + u(rng) * 2.0f;
            }
            e[k].radius = 0.2f + std::fabs(u(rng)) * 0.5f;
            for (float& a : e[k].angles) a = u(rng) * 3.0f;
        }
        ASSERT_TRUE(shapes.setShapes(e, count));
        unit.setModelColRes(&shapes);
        for (uint32_t i = 0; i < 4; ++i) {
            TinyNode* n = g->node(i);
            const JxVector4 p = {u(rng) * 6.0f, u(rng) * 6.0f, u(rng) * 6.0f, 0.0f};
            n->setPos(p);
            n->mOldPos = p;
            n->mR = (rng() % 5 == 0) ? 0.0f : u(rng) * 0.8f;
            n->ShapeObject = uint8_t(1 + rng() % 2);
        }
        unit.buildColCache();
        ASSERT_TRUE(unit.mColCacheValid);
        const bool isClear = g->clearOfModelShapes();
        JxMatrix44 before[4];
        for (uint32_t i = 0; i < 4; ++i) before[i] = g->node(i)->mMat;
        for (uint32_t i = 0; i < 4; ++i) {
            TinyNode* n = g->node(i);
            if (n->mR == 0.0f) continue;
            if (n->ShapeObject == 1) g->collideModelSphere(i);
            else g->collideModelCapsule(i);
        }
        if (isClear) {
            ++clear;
            for (uint32_t i = 0; i < 4; ++i)
                ASSERT_EQ(std::memcmp(&before[i], &g->node(i)->mMat, sizeof(JxMatrix44)), 0) << "trial " << trial << " node " << i;
        } else {
            ++near;
        }
        // A node that is no number: never clear.
        g->node(2)->mR = 0.5f;
        JxVector4 bad = {0.0f, 0.0f, 0.0f, 0.0f};
        (trial % 3 == 0 ? bad.x : trial % 3 == 1 ? bad.y : bad.z) = std::nanf("");
        g->node(2)->setPos(bad);
        EXPECT_FALSE(g->clearOfModelShapes()) << "trial " << trial;
        unit.mColCacheValid = false;
    }
    EXPECT_GT(clear, 400u);
    EXPECT_GT(near, 400u);
    unit.setModelColRes(nullptr);
}

TEST_F(TinyChain, BlendWeightZeroKeepsTheAnimationAndOneTakesTheNodes) {
    // The rotation angle of a matrix's turn (rows 0-2 orthonormal).
    auto angleOf = [](const JxMatrix44& m) {
        const float t = (m.m[0][0] + m.m[1][1] + m.m[2][2] - 1.0f) * 0.5f;
        return std::acos(std::clamp(t, -1.0f, 1.0f));
    };
    for (float scale : {1.0f, 1.5f}) {
        for (float b : {0.0f, 1.0f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " blend " << b);
            chain_test::RopeModel rope(3, 10.0f, 100.0f);
            rope.model.mScale = {scale, scale, scale, 0.0f};
            rope.model.updateLocalMatrix();
            rope.model.updateWorldMatrix();
            uCnsTinyChain unit;
            chain_test::setupRope(unit, rope.model, 4, 0.05f);
            EXPECT_EQ(unit.mScaled, scale != 1.0f);
            unit.setBlendImmediately(true);
            unit.mBlend = b;
            TinyGroup* g = unit.mpChainGroups[0];
            for (uint32_t i = 1; i < 4; ++i) {
                const JxVector4 p = {10.0f * scale * float(i), 100.0f * scale, 0.0f, 0.0f};
                g->node(i)->setPos(p);
                g->node(i)->mOldPos = p;
            }
            for (int f = 0; f < 5; ++f) chain_test::frame(unit, rope.model);
            // The animation: straight down from the root.
            bool turned = false;
            for (uint32_t i = 1; i < 4; ++i) {
                const JxMatrix44& w = rope.model.getJoint(i + 1).mWorldMat;
                if (b == 0.0f) {
                    EXPECT_NEAR(w.m[3][0], 0.0f, 1e-5);
                    EXPECT_NEAR(w.m[3][1], (100.0f - 10.0f * float(i)) * scale, 1e-4);
                } else if (b == 1.0f) {
                    for (int r = 0; r < 4; ++r)
                        for (int c = 0; c < 4; ++c) EXPECT_EQ(w.m[r][c], g->node(i)->mMat.m[r][c]);
                } else {
                    // Half way: the drawn bone keeps the blend of the animated and simulated
                    // lengths, and the joint turns from its parent half the node frame's turn
                    // (the animated pose has none).
                    const JxMatrix44& parent = rope.model.getJoint(i).mWorldMat;
                    const float bone = dist(pos(w), pos(parent));
                    const float expect = 10.0f * scale + (g->node(i)->mCurLength - 10.0f * scale) * b;
                    EXPECT_NEAR(bone, expect, 1e-3);
                    const JxMatrix44 inv = inverse(parent);
                    const float sim = angleOf(multiply(g->node(i)->mMat, inv));
                    const float got = angleOf(multiply(w, inv));
                    if (sim > 0.05f) {
                        turned = true;
                        EXPECT_NEAR(got, sim * 0.5f, 2e-3f) << "joint " << i + 1;
                    }
                }
            }
            if (b == 0.5f) {
                EXPECT_TRUE(turned);
            }
        }
    }
}

// A frozen chain does not step (its nodes keep their bytes, its joints take them); a disabled
// one leaves the animation on the joints, its nodes where they are or, with keep-on-reset,
// following the animated joints frame by frame.
TEST_F(TinyChain, FrozenAndDisabledChainsDoNotStep) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        chain_test::RopeModel rope(3, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 4);
        unit.mAttr = uCnsTinyChain::kAttrAlwaysStep;
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        for (uint32_t i = 1; i < 4; ++i) {
            const JxVector4 p = {10.0f * float(i), 100.0f, 0.0f, 0.0f};
            g->node(i)->setPos(p);
            g->node(i)->mOldPos = p;
        }
        for (int f = 0; f < 2; ++f) chain_test::frame(unit, rope.model);
        ASSERT_NE(g->node(0)->mLinkQuat.w, 1.0f);
        JxVector4 turns[4];
        for (uint32_t i = 0; i < 4; ++i) turns[i] = g->node(i)->mLinkQuat;
        if (mode == 0) unit.mAttr |= uCnsTinyChain::kAttrFrozen;
        if (mode == 2) unit.mAttr |= uCnsTinyChain::kAttrKeepOnReset;
        if (mode != 0) unit.setEnable(false);
        // Disabling resets the nodes' link turns, but with keep-on-reset.
        for (uint32_t i = 0; i < 4 && mode != 0; ++i) {
            const JxVector4 q = g->node(i)->mLinkQuat;
            if (mode == 1) {
                EXPECT_TRUE(q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f) << "node " << i;
            } else {
                EXPECT_EQ(std::memcmp(&q, &turns[i], sizeof q), 0) << "node " << i;
            }
        }
        JxMatrix44 kept[4];
        for (uint32_t i = 0; i < 4; ++i) kept[i] = g->node(i)->mMat;
        // The model moved by 5 along x: the animated joints with it.
        rope.model.mPos.x = 5.0f;
        rope.model.updateLocalMatrix();
        for (int f = 0; f < 2; ++f) chain_test::frame(unit, rope.model);
        for (uint32_t i = 0; i < 4; ++i) {
            const JxMatrix44& w = rope.model.getJoint(i + 1).mWorldMat;
            const TinyNode* n = g->node(i);
            if (mode == 0) {
                EXPECT_EQ(std::memcmp(&n->mMat, &kept[i], sizeof(JxMatrix44)), 0) << "node " << i;
                EXPECT_EQ(std::memcmp(&w, &kept[i], sizeof(JxMatrix44)), 0) << "joint " << i + 1;
                continue;
            }
            EXPECT_NEAR(w.m[3][0], 5.0f, 1e-5f) << "joint " << i + 1;
            EXPECT_NEAR(w.m[3][1], 100.0f - 10.0f * float(i), 1e-4f) << "joint " << i + 1;
            if (mode == 1) {
                EXPECT_EQ(std::memcmp(&n->mMat, &kept[i], sizeof(JxMatrix44)), 0) << "node " << i;
            } else {
                EXPECT_EQ(std::memcmp(&n->mMat, &w, sizeof(JxMatrix44)), 0) << "node " << i;
                EXPECT_EQ(n->mOldPos.x, w.m[3][0]) << "node " << i;
            }
        }
    }
}

// The node bytes of a rope after frames.
std::vector<uint8_t> runRope(uint32_t seed) {
    chain_test::RopeModel rope(7, 5.0f, 50.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 8, 0.02f);
    unit.mWindNum = 2;
    unit.mWindAmp[0] = {30.0f, 0.0f, 5.0f, 0.0f};
    unit.mWindCycle[0] = 37;
    unit.mWindAmp[1] = {0.0f, 0.0f, 20.0f, 0.0f};
    TinyGroup* g = unit.mpChainGroups[0];
    g->mChainAttr = 0x1 | 0x100;
    for (uint32_t i = 0; i < 8; ++i) g->node(i)->mR = 1.0f + 0.1f * float(seed % 3);
    std::vector<uint8_t> out;
    for (int f = 0; f < 120; ++f) {
        chain_test::frame(unit, rope.model);
        for (uint32_t i = 0; i < 8; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(&g->node(i)->mMat);
            out.insert(out.end(), b, b + sizeof(JxMatrix44));
            const auto* j = reinterpret_cast<const uint8_t*>(&rope.model.getJoint(i + 1).mWorldMat);
            out.insert(out.end(), j, j + sizeof(JxMatrix44));
        }
    }
    return out;
}

TEST_F(TinyChain, SameBytesInTwoRunsAndOnFourThreads) {
    const std::vector<uint8_t> first = runRope(1);
    EXPECT_EQ(first, runRope(1));
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&results, t] { results[t] = runRope(1); });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, first);
}

// Stepping units together (the node frames of four chains at once) leaves every chain and
// joint with the bytes of its own step: chains of several node counts, a link of no length, a
// chain turned against its rest direction (the half-turn rule), a scaled model (taken alone),
// a count that leaves chains without three partners; frames of two sub-steps, two strength
// passes or none, a ground pass after them, four units whose pass counts differ, a unit with
// more sub-steps than its three partners.
TEST_F(TinyChain, UnitsSteppedTogetherGiveEachChainTheBytesOfItsOwnStep) {
    enum Shape { kSwing, kZeroLink, kUpright, kScaled };
    struct Case {
        uint32_t nodes;
        Shape shape;
        uint8_t strength = 1;   // strength passes a sub-step
        bool ground = false;    // a ground pass after the strength passes
        float stepTime = 0.0f;  // the sub-step's length (0: the frame's, 1/60 s)
    };
    const Case cases[] = {{16, kSwing}, {5, kSwing},    {16, kSwing},  {2, kSwing},   {16, kUpright},
                          {5, kZeroLink}, {16, kSwing}, {5, kSwing},   {3, kSwing},   {5, kScaled},
                          {5, kSwing},   {16, kZeroLink}, {3, kSwing}, {16, kUpright}, {2, kSwing},
                          // Four alike after a fifth: their sub-steps integrate and solve in lanes.
                          {6, kSwing},   {6, kSwing},   {6, kSwing},   {6, kSwing},   {6, kSwing},
                          // Four alike with two strength passes, four with none, four with a
                          // ground pass after them, four whose counts differ (taken one by one).
                          {6, kSwing, 2}, {6, kSwing, 2}, {6, kSwing, 2}, {6, kSwing, 2},
                          {6, kSwing, 0}, {6, kSwing, 0}, {6, kSwing, 0}, {6, kSwing, 0},
                          {6, kSwing, 1, true}, {6, kSwing, 1, true}, {6, kSwing, 1, true}, {6, kSwing, 1, true},
                          {6, kSwing, 2}, {6, kSwing, 1}, {6, kSwing, 2}, {6, kSwing, 1},
                          // Four alike but for one with twice the sub-steps of the others.
                          {6, kSwing}, {6, kSwing, 1, false, 1.0f / 120.0f}, {6, kSwing}, {6, kSwing},
                          // One left over, stepped alone.
                          {6, kSwing}};
    constexpr uint32_t kUnits = sizeof(cases) / sizeof(cases[0]);
    struct Rope {
        base_model_test::ModelRef resource;
        uModel model;
    };
    struct Side {
        std::vector<std::unique_ptr<Rope>> ropes;
        std::vector<std::unique_ptr<uCnsTinyChain>> units;
    };
    auto build = [&](Side& side) {
        for (uint32_t k = 0; k < kUnits; ++k) {
            const Case& c = cases[k];
            std::vector<float> links(c.nodes - 1, 6.0f + float(k % 3));
            if (c.shape == kZeroLink) links[c.nodes / 2 - 1] = 0.0f;
            auto rope = std::make_unique<Rope>();
            rope->resource = base_model_test::loadModel(cns_test::legFile(links, 200.0f));
            rope->model.setModelResource(rope->resource.get());
            rope->model.setState(cUnit::kStateActive);
            if (c.shape == kScaled) rope->model.mScale = {1.5f, 1.5f, 1.5f, 0.0f};
            rope->model.mPos.z = 20.0f * float(k);
            rope->model.updateLocalMatrix();
            rope->model.updateWorldMatrix();
            auto unit = std::make_unique<uCnsTinyChain>();
            chain_test::setupRope(*unit, rope->model, c.nodes, 0.01f);
            unit->mAttr = uCnsTinyChain::kAttrAlwaysStep | uCnsTinyChain::kAttrLateCalc;
            unit->mSolveStrNum = c.strength;
            if (c.stepTime != 0.0f) unit->mStepTime = c.stepTime;
            TinyGroup* g = unit->mpChainGroups[0];
            EXPECT_TRUE(g->mAttached) << k;
            if (c.ground) {
                // The floor across the rope's lower half.
                unit->mAttr |= uCnsTinyChain::kAttrGroundOnly;
                unit->mGroundLevel = 200.0f - 2.5f * (6.0f + float(k % 3));
                g->mChainAttr |= 0x8;
            }
            // Two held nodes on one spot: a link of no length every frame.
            if (c.shape == kZeroLink) g->node(c.nodes / 2 - 1)->mAttach = g->node(c.nodes / 2)->mAttach = 1;
            const JxVector4 root = g->node(0)->pos();
            for (uint32_t i = 1; i < c.nodes; ++i) {
                TinyNode* n = g->node(i);
                JxVector4 p = n->pos();
                if (c.shape == kUpright) p = {root.x, root.y + 6.0f * float(i), root.z, 0.0f};
                n->setPos(p);
                n->mOldPos = c.shape == kUpright ? p : cns::sub(p, {0.4f * float(i), 0.0f, 0.15f * float(k), 0.0f});
            }
            side.ropes.push_back(std::move(rope));
            side.units.push_back(std::move(unit));
        }
    };
    Side alone, together;
    build(alone);
    build(together);
    std::vector<uCnsTinyChain*> units;
    std::vector<uModel*> models;
    for (uint32_t k = 0; k < kUnits; ++k) {
        units.push_back(together.units[k].get());
        models.push_back(&together.ropes[k]->model);
    }
    bool sawHalfTurn = false, sawZeroLink = false;
    for (int f = 0; f < 40; ++f) {
        // Every third frame owes two and a half steps: two sub-steps, the half carried.
        const float seconds = (f % 3 == 1 ? 2.5f : 1.0f) / 60.0f;
        for (uint32_t k = 0; k < kUnits; ++k) {
            for (Side* side : {&alone, &together}) {
                side->units[k]->mFrameSecondsOverride = seconds;
                uModel& m = side->ropes[k]->model;
                if (cases[k].shape != kUpright) m.mPos.x = 3.0f * std::sin(0.2f * float(f) + float(k));
                m.updateLocalMatrix();
            }
            // Late calculation: the models are posed first, the chains step in the late pass.
            chain_test::frame(*alone.units[k], alone.ropes[k]->model);
            alone.units[k]->moveLate();
            chain_test::frame(*together.units[k], together.ropes[k]->model);
        }
        // Stepped together first, the late passes only write the joints.
        uCnsTinyChain::stepUnits(units.data(), models.data(), kUnits);
        for (uint32_t k = 0; k < kUnits; ++k) together.units[k]->moveLate();
        for (uint32_t k = 0; k < kUnits; ++k) {
            TinyGroup* a = alone.units[k]->mpChainGroups[0];
            TinyGroup* b = together.units[k]->mpChainGroups[0];
            for (uint32_t i = 0; i < cases[k].nodes; ++i) {
                const TinyNode* na = a->node(i);
                const TinyNode* nb = b->node(i);
                ASSERT_EQ(std::memcmp(&na->mMat, &nb->mMat, sizeof(JxMatrix44)), 0) << "unit " << k << " node " << i << " frame " << f;
                ASSERT_EQ(std::memcmp(&na->mLinkQuat, &nb->mLinkQuat, sizeof(JxVector4)), 0) << "unit " << k << " node " << i;
                ASSERT_EQ(std::memcmp(&na->mCurLength, &nb->mCurLength, sizeof(float)), 0) << "unit " << k << " node " << i;
                ASSERT_EQ(std::memcmp(&na->mOldPos, &nb->mOldPos, sizeof(JxVector4)), 0) << "unit " << k << " node " << i;
                if (cases[k].shape == kZeroLink && i == cases[k].nodes / 2) sawZeroLink |= na->mCurLength == 0.0f;
                if (cases[k].shape == kUpright && i + 1 < cases[k].nodes && std::fabs(na->mLinkQuat.w) < 1e-6f)
                    sawHalfTurn = true;
            }
            const uModel& ma = alone.ropes[k]->model;
            const uModel& mb = together.ropes[k]->model;
            for (uint32_t j = 0; j < ma.getJointNum(); ++j)
                ASSERT_EQ(std::memcmp(&ma.getJoint(j).mWorldMat, &mb.getJoint(j).mWorldMat, sizeof(JxMatrix44)), 0)
                    << "unit " << k << " joint " << j;
        }
    }
    EXPECT_TRUE(sawHalfTurn);
    EXPECT_TRUE(sawZeroLink);
    EXPECT_TRUE(together.units[9]->mScaled);
}

// The strength pass and the integration of four chains at once (one chain a lane), the two node
// by node, and the two with the node frames node by node, leave every chain with the bytes its
// own passes give it: random chains of one node count with every mix of
// held and free nodes, masses (a zero sum among them), elastic coefficients, rest lengths (0
// among them, over links of no length), the child-only and rope bits, wind on some lanes only,
// root inertia taken on some lanes only.
TEST_F(TinyChain, StrengthAndIntegrationLanesGiveEachChainTheBytesOfItsOwnPass) {
    std::mt19937 rng(20261231);
    auto pick = [&](std::initializer_list<float> values) {
        std::uniform_int_distribution<size_t> d(0, values.size() - 1);
        return *(values.begin() + d(rng));
    };
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f);
    auto same = [](const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; };
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const uint32_t nodes = 2 + uint32_t(trial % 8);
        // Strength: four standalone groups and their copies.
        std::vector<std::unique_ptr<TinyGroup>> lanes, alone;
        for (int l = 0; l < 4; ++l) {
            const uint32_t bits = uint32_t(pick({0.0f, 4096.0f, 262144.0f, 266240.0f}));
            JxVector4 p = {coord(rng), coord(rng), coord(rng), 0.0f};
            std::vector<std::tuple<uint8_t, float, float, float, JxVector4>> nodeSetup;
            for (uint32_t i = 0; i < nodes; ++i) {
                const uint8_t attach = uint8_t(pick({0, 0, 0, 1, 2}));
                if (pick({0, 1, 1, 1}) != 0.0f) p = cns::add(p, {coord(rng), coord(rng), coord(rng), 0.0f});
                nodeSetup.emplace_back(attach, pick({0.0f, 1.0f, 0.5f, 3.0f}), pick({1.0f, 0.5f, 0.0f}),
                                  pick({0.0f, 1.0f, 2.5f, 6.0f}), p);
            }
            for (auto* side : {&lanes, &alone}) {
                auto g = std::make_unique<TinyGroup>(nullptr, 0);
                g->setNodeNum(nodes);
                g->mChainAttr = bits;
                g->mAttached = true;
                for (uint32_t i = 0; i < nodes; ++i) {
                    TinyNode* n = g->node(i);
                    n->mAttach = std::get<0>(nodeSetup[i]);
                    n->mMass = std::get<1>(nodeSetup[i]);
                    n->mElasticCoef = std::get<2>(nodeSetup[i]);
                    n->mRestLength = std::get<3>(nodeSetup[i]);
                    n->setPos(std::get<4>(nodeSetup[i]));
                }
                side->push_back(std::move(g));
            }
        }
        TinyGroup* set[4] = {lanes[0].get(), lanes[1].get(), lanes[2].get(), lanes[3].get()};
        for (int l = 0; l < 4; ++l) ASSERT_TRUE(set[l]->canShareStrengthLanes());
        for (int pass = 0; pass < 3; ++pass) {
            TinyGroup::solveStrengthLanes(set);
            for (auto& g : alone) g->solveStrength();
        }
        for (int l = 0; l < 4; ++l)
            for (uint32_t i = 0; i < nodes; ++i)
                ASSERT_TRUE(same(&lanes[l]->node(i)->mMat, &alone[l]->node(i)->mMat, sizeof(JxMatrix44)))
                    << "strength lane " << l << " node " << i;

        // Integration: four units on ropes and their copies.
        struct Side {
            std::vector<std::unique_ptr<chain_test::RopeModel>> ropes;
            std::vector<std::unique_ptr<uCnsTinyChain>> units;
        } sides[2];
        for (int l = 0; l < 4; ++l) {
            const float damping = pick({0.0f, 0.02f, 0.3f}), global = pick({0.0f, 0.1f});
            const float dt = pick({1.0f / 60.0f, 0.01f}), dtOld = pick({1.0f / 60.0f, 0.0f, 0.02f});
            const float wind = pick({0.0f, 1.0f, 0.7f}), transfer = pick({1.0f, 0.25f});
            const JxVector4 gravity = {pick({0.0f, 3.0f}), pick({-980.0f, -10.0f}), 0.0f, 0.0f};
            const JxVector4 local = {coord(rng) * 50.0f, 0.0f, coord(rng) * 20.0f, 0.0f};
            std::vector<std::tuple<uint8_t, float, JxVector4, JxVector4>> nodeSetup;
            for (uint32_t i = 0; i < nodes; ++i)
                nodeSetup.emplace_back(uint8_t(i == 0 ? pick({1, 1, 0}) : pick({0, 0, 0, 1, 2})), pick({1.0f, 0.0f, 2.0f}),
                                  JxVector4{coord(rng), coord(rng) + 100.0f, coord(rng), 0.0f},
                                  JxVector4{coord(rng), coord(rng) + 100.0f, coord(rng), 0.0f});
            for (Side& side : sides) {
                side.ropes.push_back(std::make_unique<chain_test::RopeModel>(nodes - 1, 5.0f, 100.0f));
                auto u = std::make_unique<uCnsTinyChain>();
                chain_test::setupRope(*u, side.ropes.back()->model, nodes, damping);
                TinyGroup* g = u->mpChainGroups[0];
                EXPECT_TRUE(g->mAttached);
                u->mGlobalDamping = global;
                u->mStepDt = dt;
                u->mStepDtOld = dtOld;
                u->mLocalWind = local;
                g->mWindCoef = wind;
                g->mTransForceCoef = transfer;
                g->mGravity = gravity;
                for (uint32_t i = 0; i < nodes; ++i) {
                    TinyNode* n = g->node(i);
                    n->mAttach = std::get<0>(nodeSetup[i]);
                    n->mWindCoef = std::get<1>(nodeSetup[i]);
                    n->setPos(std::get<2>(nodeSetup[i]));
                    n->mOldPos = std::get<3>(nodeSetup[i]);
                }
                side.units.push_back(std::move(u));
            }
        }
        TinyGroup* iset[4];
        for (int l = 0; l < 4; ++l) {
            iset[l] = sides[0].units[l]->mpChainGroups[0];
            ASSERT_TRUE(iset[l]->canShareIntegrateLanes());
        }
        for (int pass = 0; pass < 2; ++pass) {
            TinyGroup::integrateLanes(iset);
            for (auto& u : sides[1].units) u->mpChainGroups[0]->integrate();
        }
        // The integration with the first strength pass node by node, against the two passes
        // one after the other.
        for (int l = 0; l < 4; ++l) {
            ASSERT_TRUE(iset[l]->canShareStrengthLanes());
            iset[l]->mChainAttr = sides[1].units[l]->mpChainGroups[0]->mChainAttr = uint32_t(pick({0.0f, 4096.0f, 262144.0f}));
            for (uint32_t i = 0; i < nodes; ++i)
                iset[l]->node(i)->mMass = sides[1].units[l]->mpChainGroups[0]->node(i)->mMass = pick({1.0f, 0.0f, 2.0f});
        }
        TinyGroup::integrateLanes(iset, true, false);
        for (auto& u : sides[1].units) {
            u->mpChainGroups[0]->integrate();
            u->mpChainGroups[0]->solveStrength();
        }
        // And with the node frames node by node, against the frames rebuilt afterwards.
        for (int l = 0; l < 4; ++l) ASSERT_TRUE(iset[l]->canShareLanes());
        TinyGroup::integrateLanes(iset, true, true);
        for (auto& u : sides[1].units) {
            u->mpChainGroups[0]->integrate();
            u->mpChainGroups[0]->solveStrength();
            u->mpChainGroups[0]->endStep();
        }
        for (int l = 0; l < 4; ++l) {
            for (uint32_t i = 0; i < nodes; ++i) {
                const TinyNode* a = sides[0].units[l]->mpChainGroups[0]->node(i);
                const TinyNode* b = sides[1].units[l]->mpChainGroups[0]->node(i);
                ASSERT_TRUE(same(&a->mMat, &b->mMat, sizeof(JxMatrix44))) << "integration lane " << l << " node " << i;
                ASSERT_TRUE(same(&a->mOldPos, &b->mOldPos, sizeof(JxVector4))) << "lane " << l << " node " << i;
                ASSERT_TRUE(same(&a->mPrePos, &b->mPrePos, sizeof(JxVector4))) << "lane " << l << " node " << i;
                ASSERT_TRUE(same(&a->mLinkQuat, &b->mLinkQuat, sizeof(JxVector4))) << "lane " << l << " node " << i;
                ASSERT_TRUE(same(&a->mCurLength, &b->mCurLength, sizeof(float))) << "lane " << l << " node " << i;
            }
        }
    }
}

TEST_F(TinyChain, PropertiesConvertAndMaskTheirBits) {
    TinyGroup g(nullptr, 0);
    g.setNodeNum(3);
    EXPECT_EQ(g.node(0)->mAttach, 1);
    EXPECT_EQ(g.node(1)->mAttach, 0);
    TinyNode* n = g.node(1);
    JxPropertyList list;
    n->registerProperties(&list);
    JxProperty* limit = list.findPropertyByName("mAngleLimit");
    ASSERT_TRUE(limit);
    EXPECT_NEAR(limit->getF32(), 45.0f, 1e-4);
    limit->setF32(400.0f);
    EXPECT_NEAR(n->mAngleLimit, 6.2831855f, 1e-6);
    EXPECT_NEAR(limit->getF32(), 360.0f, 1e-3);
    limit->setF32(-30.0f);
    EXPECT_NEAR(n->mAngleLimit, -30.0f * 0.017453292f, 1e-6);
    g.mColliderDirty = 0;
    list.findPropertyByName("ShapeObject")->setU32(2);
    EXPECT_EQ(g.mColliderDirty, 1);
    list.releaseAll();
    JxPropertyList gl;
    g.registerProperties(&gl);
    gl.findPropertyByName("AttrForce")->setU32(0x1234);
    gl.findPropertyByName("AttrCollision")->setU32(0x1FF);
    EXPECT_EQ(g.mChainAttr, 0x12FFu);
    EXPECT_EQ(gl.findPropertyByName("AttrForce")->getU32(), 0x1200u);
    gl.releaseAll();
}

TEST_F(TinyChain, ModelShapesTakeOnlyTheChainShapeClass) {
    uCnsTinyChain unit;
    rChainShape shapes;
    rCnsTinyChain other;
    unit.setModelColRes(&other);
    EXPECT_EQ(unit.getModelColRes(), nullptr);
    EXPECT_EQ(unit.mpModelColRes.get(), nullptr);
    unit.setModelColRes(&shapes);
    EXPECT_EQ(unit.getModelColRes(), &shapes);
    unit.setModelColRes(nullptr);
}

TEST_F(TinyChain, ModelScaleFromTheParentChain) {
    struct Case {
        JxVector3 parent, own;
        float scale;
        uint8_t scaled, nonUniform;
        bool ok;
    };
    const Case cases[] = {
        {{1, 1, 1, 0}, {2, 2, 2, 0}, 2.0f, 1, 0, true},
        {{1, 1, 1, 0}, {1, 2, 1, 0}, 2.0f, 1, 1, true},
        {{0.5f, 0.5f, 0.5f, 0}, {4, 4, 4, 0}, 2.0f, 1, 0, true},
        {{1, 1, 1, 0}, {0, 0, 0, 0}, 0.0f, 1, 0, false},
        {{1, 1, 1, 0}, {0, 1, 0, 0}, 1.0f, 1, 1, true},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCoord parent;
        parent.mScale = c.parent;
        rope.model.mpParent = &parent;
        rope.model.mScale = c.own;
        uCnsTinyChain unit;
        unit.mpModel = &rope.model;
        EXPECT_EQ(unit.prepareUpdate(), c.ok);
        if (c.ok) {
            EXPECT_EQ(unit.mModelScale, c.scale);
        }
        EXPECT_EQ(unit.mScaled, c.scaled);
        EXPECT_EQ(unit.mScaleNonUniform, c.nonUniform);
        rope.model.mpParent = nullptr;
        unit.mpModel = nullptr;
    }
}

// The unit system's late pass over a line of late-calculating tiny chains hands them to the
// batched late move, which steps the chains together before their late moves write the joints:
// every chain and joint ends every frame with the bytes of units moved one by one (the late
// moves after the step skip the model's routine on the joints the chains write whole). One unit
// collides with its neighbour's model (the run splits there), one calculates in its model's
// joint pass (moved alone in its place), two blend below 1.
TEST_F(TinyChain, LatePassOverALineOfTinyChainsGivesEachTheBytesOfItsOwnLateMove) {
    constexpr uint32_t kUnits = 8;
    constexpr uint32_t kInPass = 5;
    constexpr uint32_t kCollides = 3;
    constexpr uint32_t kBlendNone = 6, kBlendHalf = 7;
    const uint32_t nodes[kUnits] = {16, 5, 16, 16, 3, 5, 16, 16};
    struct Rope {
        base_model_test::ModelRef resource;
        uModel model;
    };
    struct Side {
        std::vector<std::unique_ptr<Rope>> ropes;
        std::vector<std::unique_ptr<uCnsTinyChain>> units;
    };
    auto build = [&](Side& side) {
        for (uint32_t k = 0; k < kUnits; ++k) {
            auto rope = std::make_unique<Rope>();
            rope->resource = base_model_test::loadModel(cns_test::legFile(std::vector<float>(nodes[k] - 1, 6.0f + float(k % 3)), 200.0f));
            rope->model.setModelResource(rope->resource.get());
            rope->model.setState(cUnit::kStateActive);
            rope->model.mPos.z = 20.0f * float(k);
            rope->model.updateLocalMatrix();
            rope->model.updateWorldMatrix();
            auto unit = std::make_unique<uCnsTinyChain>();
            chain_test::setupRope(*unit, rope->model, nodes[k], 0.01f);
            unit->mAttr = uCnsTinyChain::kAttrAlwaysStep | (k == kInPass ? 0u : uCnsTinyChain::kAttrLateCalc);
            // Blends below 1: one keeping the animation (its joints the model's own pass), one
            // between (each joint's local pose over its parent).
            if (k == kBlendNone || k == kBlendHalf) {
                unit->mBlend = k == kBlendNone ? 0.0f : 0.5f;
                unit->setBlendImmediately(true);
            }
            TinyGroup* g = unit->mpChainGroups[0];
            EXPECT_TRUE(g->mAttached) << k;
            for (uint32_t i = 1; i < nodes[k]; ++i) {
                TinyNode* n = g->node(i);
                n->mOldPos = cns::sub(n->pos(), {0.4f * float(i), 0.0f, 0.15f * float(k), 0.0f});
            }
            side.ropes.push_back(std::move(rope));
            side.units.push_back(std::move(unit));
        }
        side.units[kCollides]->setModelCol(&side.ropes[kCollides - 1]->model);
    };
    Side alone, together;
    build(alone);
    build(together);
    sUnit system(4, 64);
    system.getLine(2)->setParallel(false);
    for (auto& u : together.units) {
        ASSERT_TRUE(system.addUnit(2, u.get()));
        u->setState(cUnit::kStateActive);
        u->setMoveFlag(true);
    }
    for (int f = 0; f < 30; ++f) {
        for (Side* side : {&alone, &together}) {
            for (uint32_t k = 0; k < kUnits; ++k) {
                uModel& m = side->ropes[k]->model;
                m.mPos.x = 3.0f * std::sin(0.2f * float(f) + float(k));
                m.updateLocalMatrix();
                chain_test::frame(*side->units[k], m);
                if (k == kBlendNone || k == kBlendHalf) {
                    // A joint's pose written after the model's pass: the late pass takes it.
                    const float a = 0.05f * std::sin(0.3f * float(f)) + 0.02f;
                    m.getJoint(3).mQuat = {std::sin(a), 0.0f, 0.0f, std::cos(a)};
                }
            }
        }
        for (uint32_t k = 0; k < kUnits; ++k) {
            alone.units[k]->moveLate();
            // Every late-calculating unit is one the batched late move steps with others.
            EXPECT_EQ(together.units[k]->canStepLate(), k != kInPass) << k;
        }
        const uint64_t runs = system.getLateBatchRuns(), units = system.getLateBatchUnits();
        system.moveLateAll();
        EXPECT_EQ(system.getLateBatchRuns() - runs, 2u);
        EXPECT_EQ(system.getLateBatchUnits() - units, uint64_t(kUnits));
        for (uint32_t k = 0; k < kUnits; ++k) {
            TinyGroup* a = alone.units[k]->mpChainGroups[0];
            TinyGroup* b = together.units[k]->mpChainGroups[0];
            for (uint32_t i = 0; i < nodes[k]; ++i) {
                ASSERT_EQ(std::memcmp(&a->node(i)->mMat, &b->node(i)->mMat, sizeof(JxMatrix44)), 0)
                    << "unit " << k << " node " << i << " frame " << f;
                ASSERT_EQ(std::memcmp(&a->node(i)->mOldPos, &b->node(i)->mOldPos, sizeof(JxVector4)), 0)
                    << "unit " << k << " node " << i << " frame " << f;
            }
            const uModel& ma = alone.ropes[k]->model;
            const uModel& mb = together.ropes[k]->model;
            for (uint32_t j = 0; j < ma.getJointNum(); ++j)
                ASSERT_EQ(std::memcmp(&ma.getJoint(j).mWorldMat, &mb.getJoint(j).mWorldMat, sizeof(JxMatrix44)), 0)
                    << "unit " << k << " joint " << j << " frame " << f;
        }
    }
    for (auto& u : together.units) system.removeUnit(u.get());
}

}  // namespace

namespace {

// Whether a late-calculating unit may be stepped ahead of its late move follows the model's
// constraint lists though the answer is kept between frames: a second unit's proxies joining
// the joints' lists behind the first's (the heads unchanged) refuse it, their leaving gives it
// back, a model of its own is walked afresh; every answer that of a walk over the lists.
TEST_F(TinyChain, LateStepCheckFollowsChangesToTheModelsConstraintLists) {
    chain_test::RopeModel rope(4, 10.0f, 100.0f), other(4, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 4);
    unit.mAttr = uCnsTinyChain::kAttrAlwaysStep | uCnsTinyChain::kAttrLateCalc;
    auto expectAfterFrame = [&](uModel& model, bool own, const char* when) {
        for (int f = 0; f < 2; ++f) {
            chain_test::frame(unit, model);
            EXPECT_EQ(unit.canStepLate(), own) << when << " frame " << f;
            EXPECT_EQ(unit.ownsAllConstraints(&model), own) << when << " frame " << f;
        }
    };
    expectAfterFrame(rope.model, true, "alone");
    {
        // Run after the first unit's entries, so the heads stay the first unit's.
        std::vector<uModel::Constraint*> heads;
        for (uint32_t j = 0; j < rope.model.getJointNum(); ++j) heads.push_back(rope.model.getJoint(j).getConstraint());
        uCnsTinyChain second;
        second.setPriority(5000);
        chain_test::setupRope(second, rope.model, 2);
        ASSERT_TRUE(second.mpChainGroups[0]->mAttached);
        for (uint32_t j = 0; j < rope.model.getJointNum(); ++j)
            ASSERT_EQ(rope.model.getJoint(j).getConstraint(), heads[j]) << j;
        ASSERT_NE(rope.model.getJoint(1).getConstraint()->getNext(), nullptr);
        expectAfterFrame(rope.model, false, "with a second unit");
        second.remove();
        expectAfterFrame(rope.model, true, "second unit removed");
        chain_test::setupRope(second, rope.model, 3);
        expectAfterFrame(rope.model, false, "second unit back");
    }
    // The second unit's end took its proxies off the joints.
    expectAfterFrame(rope.model, true, "second unit gone");
    // Moved to a model no unit holds yet, then the other model's joints take this unit's.
    unit.bindModel(&other.model);
    expectAfterFrame(other.model, true, "on the other model");
    EXPECT_EQ(unit.ownsAllConstraints(&rope.model), false);
}


// The late move's direct joint write (blend 1, every constraint the unit's) gives the bytes of
// the model's world pass over the proxies: the chain's joints, the joints past the chain end
// (the routine over a chain joint), a joint the pass skips, the bounds and the model's status,
// with the model moved and turned between frames, and frames with no sub-step due among them.
TEST_F(TinyChain, DirectLateJointWriteGivesTheBytesOfTheModelsWorldPass) {
    chain_test::RopeModel rope(7, 10.0f, 100.0f);
    uModel& m = rope.model;
    uCnsTinyChain unit;
    chain_test::setupRope(unit, m, 4);
    unit.mAttr = uCnsTinyChain::kAttrAlwaysStep | uCnsTinyChain::kAttrLateCalc;
    m.getJoint(7).mAttr |= uModel::Joint::kAttrSkip;
    for (int f = 0; f < 12; ++f) {
        m.mPos.x = 4.0f * std::sin(0.4f * float(f));
        const float turn = 0.15f * std::sin(0.25f * float(f));
        m.mQuat = {0.0f, std::sin(turn), 0.0f, std::cos(turn)};
        m.getJoint(6).mQuat = {0.0f, 0.0f, std::sin(0.05f * float(f)), std::cos(0.05f * float(f))};
        m.updateLocalMatrix();
        // Every third frame owes no time: no sub-step, the joints carried with the root.
        unit.mFrameSecondsOverride = f % 3 == 2 ? 0.0f : 1.0f / 60.0f;
        chain_test::frame(unit, m);
        ASSERT_TRUE(unit.canStepLate()) << f;
        // The step, as the late move's pass runs it on the first chain joint.
        unit.mLateCalc = 1;
        m.updateTransform(uModel::kPassConstraintsWriteWorld);
        ASSERT_TRUE(unit.mCalculated) << f;
        auto scribble = [&] {
            for (uint32_t j = 0; j < m.getJointNum(); ++j)
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) m.getJoint(j).mWorldMat.m[r][c] = 7.0f + float(j) + float(r * 4 + c);
            m.mRefreshCount = 0;
            m.mModelStatus = 0;
        };
        scribble();
        m.updateTransform(uModel::kPassConstraintsWriteWorld);
        std::vector<JxMatrix44> pass;
        for (uint32_t j = 0; j < m.getJointNum(); ++j) pass.push_back(m.getJoint(j).mWorldMat);
        float sphere[4];
        std::memcpy(sphere, m.getWorldSphere(), sizeof sphere);
        const JxOBB box = m.getWorldBox();
        const int32_t refresh = m.mRefreshCount;
        const uint32_t status = m.mModelStatus;
        scribble();
        ASSERT_TRUE(unit.writeJointsDirect(&m)) << f;
        unit.mLateCalc = 0;
        for (uint32_t j = 0; j < m.getJointNum(); ++j)
            ASSERT_EQ(std::memcmp(&m.getJoint(j).mWorldMat, &pass[j], sizeof(JxMatrix44)), 0) << "joint " << j << " frame " << f;
        EXPECT_EQ(std::memcmp(m.getWorldSphere(), sphere, sizeof sphere), 0) << f;
        EXPECT_EQ(std::memcmp(&m.getWorldBox(), &box, sizeof box), 0) << f;
        EXPECT_EQ(m.mRefreshCount, refresh) << f;
        EXPECT_EQ(m.mModelStatus, status) << f;
    }
    // A second unit's proxies on the joints: the table no longer holds, nothing written.
    uCnsTinyChain second;
    second.setPriority(5000);
    chain_test::setupRope(second, m, 2);
    const JxMatrix44 before = m.getJoint(2).mWorldMat;
    EXPECT_FALSE(unit.writeJointsDirect(&m));
    EXPECT_EQ(std::memcmp(&m.getJoint(2).mWorldMat, &before, sizeof before), 0);
}


// The node frames of a chain bent in the model's xy plane (every link turn one about z, so the
// turns add up as plane angles): node i's frame is the root frame turned by the angle of link
// i's direction from the rest direction (straight down), so the rest direction through it is the
// link's direction times the model scale; a link turned right round (rest down, link up) takes
// the half turn about z (x is the first axis the rest direction has no part along, and down x x
// is z); the last node keeps the frame of the one before it.
TEST_F(TinyChain, NodeFramesTurnTheRestDirectionOntoEachLink) {
    const float kDeg = 3.14159265f / 180.0f;
    // Link i's angle from straight down, counterclockwise: down, up (a half turn), 40 degrees
    // back, 110 degrees on.
    const float angles[4] = {0.0f, 180.0f * kDeg, 140.0f * kDeg, 250.0f * kDeg};
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        chain_test::RopeModel rope(4, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 5);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        unit.mScaled = scale != 1.0f;
        unit.mModelScale = scale;
        g->mRootMat = JxMatrix44::identity();
        for (int r = 0; r < 3; ++r) g->mRootMat.m[r][r] = scale;
        g->mRootMat.m[3][1] = 100.0f;
        JxVector4 p = {0.0f, 100.0f, 0.0f, 0.0f};
        g->node(0)->setPos(p);
        for (uint32_t i = 1; i < 5; ++i) {
            const float a = angles[i - 1];
            p = cns::add(p, {10.0f * std::sin(a), -10.0f * std::cos(a), 0.0f, 0.0f});
            g->node(i)->setPos(p);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const JxVector4 d = g->node(i)->mRestDir;
            ASSERT_NEAR(d.x, 0.0f, 1e-6f);
            ASSERT_NEAR(d.y, -1.0f, 1e-6f);
            ASSERT_NEAR(d.z, 0.0f, 1e-6f);
        }
        g->endStep();
        for (uint32_t i = 0; i < 5; ++i) {
            const float a = angles[i < 4 ? i : 3];
            const JxMatrix44 expect = cns::rotZ(a);
            const JxMatrix44& m = g->node(i)->mMat;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expect.m[r][c] * scale, 2e-5f) << "node " << i << " row " << r;
                EXPECT_EQ(m.m[r][3], 0.0f) << "node " << i << " row " << r;
            }
            if (i >= 1) {
                EXPECT_NEAR(g->node(i)->mCurLength, 10.0f, 1e-4f) << "node " << i;
            }
        }
        const JxVector4 last = g->node(4)->mLinkQuat;
        EXPECT_EQ(last.x, 0.0f);
        EXPECT_EQ(last.y, 0.0f);
        EXPECT_EQ(last.z, 0.0f);
        EXPECT_EQ(last.w, 1.0f);
    }
}

// The solver schedule runs the strength pass its count of times a sub-step: in the plain order,
// and interleaved with the other passes (each pass spread evenly over the largest count), and
// not at all under the no-strength bit. A held node and a free one two rest lengths apart end
// where that many strength passes in a row put them.
TEST_F(TinyChain, TheScheduleRunsTheStrengthPassItsCountOfTimes) {
    constexpr uint32_t kInterleave = uCnsTinyChain::kAttrInterleave;
    struct Case {
        uint32_t attr;
        uint8_t strength, angle, self;
        uint32_t passes;
    };
    const Case cases[] = {
        {0, 3, 1, 1, 3},
        {0, 0, 1, 1, 0},
        {kInterleave, 3, 1, 1, 3},
        {kInterleave, 2, 4, 1, 2},
        {kInterleave, 1, 3, 5, 1},
        {kInterleave, 3, 6, 2, 3},
        {kInterleave, 4, 4, 2, 4},
        {kInterleave, 0, 2, 1, 0},
        {uCnsTinyChain::kAttrNoStrength, 3, 1, 1, 0},
        {uCnsTinyChain::kAttrNoStrength | kInterleave, 3, 1, 1, 3},
    };
    auto place = [](TinyGroup& g) {
        g.mAttached = true;
        g.mChainAttr = 0;
        g.node(0)->mAttach = 1;
        g.node(1)->mAttach = 0;
        g.node(0)->mRestLength = 1.0f;
        g.node(0)->setPos({0, 0, 0, 0});
        g.node(1)->setPos({2, 0, 0, 0});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr " << c.attr << " strength " << int(c.strength) << " angle "
                                        << int(c.angle) << " self " << int(c.self));
        uCnsTinyChain unit;
        unit.setGroupNum(1);
        TinyGroup* g = unit.mpChainGroups[0];
        g->setNodeNum(2);
        place(*g);
        unit.mAttr = c.attr | uCnsTinyChain::kAttrNoCollision;
        unit.mSolveStrNum = c.strength;
        unit.mSolveAngNum = c.angle;
        unit.mSolveSelColNum = c.self;
        unit.runSchedule();
        TinyGroup ref(nullptr, 0);
        ref.setNodeNum(2);
        place(ref);
        for (uint32_t k = 0; k < c.passes; ++k) ref.solveStrength();
        EXPECT_EQ(g->node(1)->pos().x, ref.node(1)->pos().x);
        EXPECT_EQ(g->node(0)->pos().x, 0.0f);
    }
}

// Warping carries every node's position and old position with the model's move since the last
// step (the old model matrix's turn undone about its origin, the new one's done about the new
// origin), and each stepping frame takes the model matrix it ends on as the next warp's start.
TEST_F(TinyChain, WarpCarriesTheNodesWithTheModelsMove) {
    chain_test::RopeModel rope(3, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 4);
    TinyGroup* g = unit.mpChainGroups[0];
    ASSERT_TRUE(g->mAttached);
    JxMatrix44 from = cns::rotZ(0.4f), to = cns::rotX(0.7f);
    from.m[3][0] = 1.0f, from.m[3][1] = 2.0f, from.m[3][2] = 3.0f;
    to.m[3][0] = -4.0f, to.m[3][1] = 5.0f, to.m[3][2] = 6.0f;
    // p - from's origin, through from's turn transposed, then to's turn, plus to's origin.
    auto carry = [&](const JxVector4& p) {
        const double d[3] = {double(p.x) - from.m[3][0], double(p.y) - from.m[3][1], double(p.z) - from.m[3][2]};
        double local[3], out[3];
        for (int c = 0; c < 3; ++c) local[c] = d[0] * from.m[c][0] + d[1] * from.m[c][1] + d[2] * from.m[c][2];
        for (int c = 0; c < 3; ++c) out[c] = local[0] * to.m[0][c] + local[1] * to.m[1][c] + local[2] * to.m[2][c] + to.m[3][c];
        return JxVector4{float(out[0]), float(out[1]), float(out[2]), 0.0f};
    };
    JxVector4 pos[4], old[4];
    for (uint32_t i = 0; i < 4; ++i) {
        pos[i] = {3.0f * float(i) - 2.0f, 90.0f - 7.0f * float(i), 1.5f * float(i), 0.0f};
        old[i] = cns::add(pos[i], {0.5f, -0.25f * float(i), 1.0f, 0.0f});
        g->node(i)->setPos(pos[i]);
        g->node(i)->mOldPos = old[i];
    }
    unit.warpNodes(from, to);
    for (uint32_t i = 0; i < 4; ++i) {
        const JxVector4 p = carry(pos[i]), o = carry(old[i]);
        const JxVector4 gp = g->node(i)->pos(), go = g->node(i)->mOldPos;
        EXPECT_NEAR(gp.x, p.x, 1e-4f) << i;
        EXPECT_NEAR(gp.y, p.y, 1e-4f) << i;
        EXPECT_NEAR(gp.z, p.z, 1e-4f) << i;
        EXPECT_NEAR(go.x, o.x, 1e-4f) << i;
        EXPECT_NEAR(go.y, o.y, 1e-4f) << i;
        EXPECT_NEAR(go.z, o.z, 1e-4f) << i;
    }
    // Stepping frames with the model moving: each ends with the model's matrix kept.
    unit.mAttr = uCnsTinyChain::kAttrAlwaysStep;
    for (int f = 0; f < 3; ++f) {
        rope.model.mPos.x = 5.0f * float(f + 1);
        rope.model.updateLocalMatrix();
        chain_test::frame(unit, rope.model);
        ASSERT_GE(unit.mStepCount, 1u) << f;
        EXPECT_EQ(std::memcmp(&unit.mModelMatOld, &rope.model.mWorldMatrix, sizeof(JxMatrix44)), 0) << f;
    }
}


// A frame with no sub-step due leaves the nodes where they are and carries the chain's joints
// with the held root's move (the root's offset from node 0); the next stepping frame puts node 0
// on the root and the joints take the node frames as they are.
TEST_F(TinyChain, AFrameWithoutASubStepCarriesTheJointsWithTheRoot) {
    chain_test::RopeModel rope(3, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 4);
    unit.mAttr = uCnsTinyChain::kAttrAlwaysStep;
    TinyGroup* g = unit.mpChainGroups[0];
    ASSERT_TRUE(g->mAttached);
    for (int f = 0; f < 3; ++f) chain_test::frame(unit, rope.model);
    JxMatrix44 before[4];
    for (uint32_t i = 0; i < 4; ++i) before[i] = g->node(i)->mMat;
    const JxVector4 root = g->node(0)->pos();
    EXPECT_NEAR(root.x, 0.0f, 1e-5f);
    EXPECT_NEAR(root.y, 100.0f, 1e-4f);
    // Moved by (5, 0, -2), no time owed.
    rope.model.mPos = {5.0f, 0.0f, -2.0f, 0.0f};
    rope.model.updateLocalMatrix();
    unit.mFrameSecondsOverride = 0.0f;
    chain_test::frame(unit, rope.model);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(&before[i], &g->node(i)->mMat, sizeof(JxMatrix44)), 0) << "node " << i;
        const JxMatrix44& w = rope.model.getJoint(i + 1).mWorldMat;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(w.m[r][c], before[i].m[r][c]) << "joint " << i + 1;
        EXPECT_NEAR(w.m[3][0], before[i].m[3][0] + 5.0f, 1e-4f) << "joint " << i + 1;
        EXPECT_NEAR(w.m[3][1], before[i].m[3][1], 1e-4f) << "joint " << i + 1;
        EXPECT_NEAR(w.m[3][2], before[i].m[3][2] - 2.0f, 1e-4f) << "joint " << i + 1;
    }
    // A stepping frame: node 0 on the moved root, the joints the nodes' frames.
    unit.mFrameSecondsOverride = 1.0f / 60.0f;
    chain_test::frame(unit, rope.model);
    EXPECT_EQ(unit.mStepCount, 1u);
    EXPECT_NEAR(g->node(0)->pos().x, 5.0f, 1e-5f);
    EXPECT_NEAR(g->node(0)->pos().y, 100.0f, 1e-4f);
    EXPECT_NEAR(g->node(0)->pos().z, -2.0f, 1e-5f);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&rope.model.getJoint(i + 1).mWorldMat, &g->node(i)->mMat, sizeof(JxMatrix44)), 0)
            << "joint " << i + 1;
}

// Under the force-limit bit a free node's step (here its inertia alone) is cut to the limit
// times the sub-step's length, its direction kept; a step within the limit is left whole, and
// without the bit nothing is cut.
TEST_F(TinyChain, TheForceLimitCutsAStepToTheLimitTimesTheStepLength) {
    struct Case {
        uint32_t bits;
        float limit;
        JxVector4 velocity, step;
    };
    // One sixtieth of a second: a limit of 60 allows one unit a step, 120 two.
    const Case cases[] = {
        {0x2000, 60.0f, {3, 4, 0, 0}, {0.6f, 0.8f, 0, 0}},
        {0x2000, 120.0f, {0, -6, 8, 0}, {0, -1.2f, 1.6f, 0}},
        {0x2000, 60.0f, {0.3f, 0.4f, 0, 0}, {0.3f, 0.4f, 0, 0}},
        {0, 60.0f, {3, 4, 0, 0}, {3, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 2);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        g->mChainAttr = c.bits;
        g->mLimitForce = c.limit;
        g->mGravity = {0, 0, 0, 0};
        unit.mWindScaling = 0.0f;
        unit.mStepDt = unit.mStepDtOld = 1.0f / 60.0f;
        unit.mStepCount = 1;
        TinyNode* n = g->node(1);
        const JxVector4 p = n->pos();
        g->node(0)->mOldPos = g->node(0)->pos();
        n->mOldPos = cns::sub(p, c.velocity);
        g->integrate();
        const JxVector4 moved = cns::sub(n->pos(), p);
        EXPECT_NEAR(moved.x, c.step.x, 1e-4f) << c.bits << " " << c.limit;
        EXPECT_NEAR(moved.y, c.step.y, 1e-4f) << c.bits << " " << c.limit;
        EXPECT_NEAR(moved.z, c.step.z, 1e-4f) << c.bits << " " << c.limit;
    }
}

// In time-scale mode a sub-step shorter than the step time damps by the trapezoid rule: with k
// half the damping of a whole step (1 - (1 - global) x (1 - group)) times the sub-step's share of
// the step, a free node's step is (gravity x t^2 + velocity x (1 - k) x r) / (1 + k).
TEST_F(TinyChain, TimeScaleSubStepsDampByTheTrapezoidRule) {
    struct Case {
        float damping, global, share, ratio;
        JxVector4 gravity, velocity;
    };
    const Case cases[] = {
        {0.2f, 0.0f, 0.5f, 1.0f, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {0.2f, 0.5f, 0.5f, 1.0f, {0, -980.0f, 0, 0}, {0.5f, 0.25f, -1, 0}},
        {0.0f, 0.0f, 1.0f, 0.5f, {0, -980.0f, 0, 0}, {2, 0, 0, 0}},
        {0.4f, 0.0f, 0.25f, 2.0f, {30.0f, 0, 0, 0}, {0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        chain_test::RopeModel rope(1, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 2);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        unit.mAttr = uCnsTinyChain::kAttrTimeScale;
        unit.mWindScaling = 0.0f;
        unit.mGlobalDamping = c.global;
        g->mDamping = c.damping;
        g->mGravity = c.gravity;
        const float t = unit.mStepTime * c.share;
        unit.mStepDt = t;
        unit.mStepDtOld = t / c.ratio;
        unit.mStepCount = 1;
        g->node(0)->mOldPos = g->node(0)->pos();
        TinyNode* n = g->node(1);
        const JxVector4 p = n->pos();
        n->mOldPos = cns::sub(p, c.velocity);
        g->integrate();
        const double k = (1.0 - (1.0 - c.global) * (1.0 - c.damping)) * c.share * 0.5;
        const double tt = double(t) * t;
        const JxVector4 moved = cns::sub(n->pos(), p);
        EXPECT_NEAR(moved.x, (c.gravity.x * tt + c.velocity.x * (1 - k) * c.ratio) / (1 + k), 1e-5) << c.damping << " " << c.share;
        EXPECT_NEAR(moved.y, (c.gravity.y * tt + c.velocity.y * (1 - k) * c.ratio) / (1 + k), 1e-5) << c.damping << " " << c.share;
        EXPECT_NEAR(moved.z, (c.gravity.z * tt + c.velocity.z * (1 - k) * c.ratio) / (1 + k), 1e-5) << c.damping << " " << c.share;
    }
}

// The schedule's passes follow the chain bits: the angle limit (0x100), the ground (0x8) and the
// model shapes (0x4, for nodes with a radius) each move a node that breaks them, the unit's
// no-collision bit stops the collision passes but not the angle limit, and the chain-collision
// bit on two groups pushes their overlapping nodes apart (on both, not just one).
TEST_F(TinyChain, TheSchedulesPassesFollowTheChainBits) {
    constexpr uint32_t kNoCol = uCnsTinyChain::kAttrNoCollision, kGround = uCnsTinyChain::kAttrGroundOnly;
    struct Case {
        const char* what;
        uint32_t bits, attr;
        float radius;
        bool shapes, moved;
    };
    const Case cases[] = {
        {"angle limit", 0x100, 0, 1.0f, false, true},
        {"angle limit without collision", 0x100, kNoCol, 1.0f, false, true},
        {"no pass", 0x200, 0, 1.0f, true, false},
        {"ground", 0x8, kGround, 1.0f, false, true},
        {"ground without collision", 0x8, kGround | kNoCol, 1.0f, false, false},
        {"model shapes", 0x4, 0, 1.0f, true, true},
        {"model shapes, no radius", 0x4, 0, 0.0f, true, false},
        {"model shapes without collision", 0x4, kNoCol, 1.0f, true, false},
        {"model shapes, none given", 0x4, 0, 1.0f, false, false},
    };
    rChainShape shapes;  // outlives the units, which hold it
    ChainShapeInfoRecord e{};
    e.kind = 0;
    e.point1[1] = 4.0f;
    e.radius = 1.0f;
    ASSERT_TRUE(shapes.setShapes(&e, 1));
    for (const Case& c : cases) {
        uCnsTinyChain unit;
        unit.mAttr = c.attr | uCnsTinyChain::kAttrNoStrength;
        unit.mGroundLevel = 5.0f;
        if (c.shapes) unit.setModelColRes(&shapes);
        unit.setGroupNum(1);
        TinyGroup* g = unit.mpChainGroups[0];
        g->setNodeNum(2);
        g->mAttached = true;
        g->mChainAttr = c.bits;
        g->mReflectCoef = 0.0f;
        TinyNode* a = g->node(0);
        TinyNode* b = g->node(1);
        // Node 1 hangs below the held node 0: outside the cone about x, below the ground's
        // top, at the shape sphere's centre.
        a->setPos({0, 10, 0, 0});
        a->mAngleMode = 1;
        a->mAngleAxis = JxMatrix44::identity();
        a->mAngleLimit = 3.14159265f / 2.0f;
        a->updateLimit();
        a->mRestLength = 6.0f;
        b->mR = c.radius;
        b->setPos({0, 4, 0, 0});
        b->mOldPos = b->pos();
        unit.runSchedule();
        EXPECT_EQ(b->pos().y != 4.0f || b->pos().x != 0.0f, c.moved) << c.what;
        EXPECT_EQ(a->pos().y, 10.0f) << c.what;
        unit.setModelColRes(nullptr);
    }
    // Two groups of one free node each, overlapping by 1: both move half of it.
    struct Pair {
        uint32_t bitsA, bitsB, attr;
        float moveA, moveB;
    };
    const Pair pairs[] = {{0x2, 0x2, 0, 0.5f, 0.5f}, {0x2, 0, 0, 0, 0}, {0, 0x2, 0, 0, 0}, {0x2, 0x2, kNoCol, 0, 0}};
    for (const Pair& c : pairs) {
        uCnsTinyChain unit;
        unit.mAttr = c.attr;
        unit.setGroupNum(2);
        for (uint32_t k = 0; k < 2; ++k) {
            TinyGroup* g = unit.mpChainGroups[k];
            g->setNodeNum(1);
            g->mAttached = true;
            g->mChainAttr = k == 0 ? c.bitsA : c.bitsB;
            g->node(0)->mAttach = 0;
            g->node(0)->mR = 2.0f;
            g->node(0)->setPos({3.0f * float(k), 0, 0, 0});
        }
        unit.runSchedule();
        EXPECT_NEAR(unit.mpChainGroups[0]->node(0)->pos().x, -c.moveA, 1e-5f) << c.bitsA << " " << c.bitsB << " " << c.attr;
        EXPECT_NEAR(unit.mpChainGroups[1]->node(0)->pos().x, 3.0f + c.moveB, 1e-5f) << c.bitsA << " " << c.bitsB << " " << c.attr;
    }
}


// The spring bit pulls each free node after the root toward its place in the animated pose by
// the spring coefficient (the group's times the unit's scaling) of the way a sub-step: its place
// chained from the root either through the animation's own joints (bit 0x10000) or through the
// simulated frame of the node two before; a node with bit 0x1 takes no spring. Without 0x10000
// the running frame steps on only at a node that takes a spring, so after a held node or one
// with bit 0x1 the next node's place is its joint's offset from the frame before: one link
// short, the held node's own place here. The model is turned and moved, so a place taken in the
// wrong frame is off.
TEST_F(TinyChain, SpringsPullEachFreeNodeTowardItsAnimatedPlace) {
    struct Case {
        uint32_t bits;
        uint8_t noSpringNode;  // the node given bit 0x1 (0: none)
        float coef, scaling;
        bool heldNode1 = false;
    };
    const Case cases[] = {{0x200 | 0x10000, 0, 0.25f, 1.0f}, {0x200, 0, 0.25f, 1.0f}, {0x200 | 0x10000, 1, 0.5f, 0.5f},
                          {0x200, 1, 0.25f, 1.0f},           {0x200, 2, 0.25f, 1.0f},   {0x10000, 0, 0.25f, 1.0f},
                          {0x200, 0, 0.25f, 1.0f, true},     {0x200 | 0x10000, 0, 0.25f, 1.0f, true}};
    const JxVector4 offsets[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, -2, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " node " << int(c.noSpringNode) << " held "
                                        << c.heldNode1);
        chain_test::RopeModel rope(2, 10.0f, 100.0f);
        uCnsTinyChain unit;
        chain_test::setupRope(unit, rope.model, 3);
        TinyGroup* g = unit.mpChainGroups[0];
        ASSERT_TRUE(g->mAttached);
        const float turn = 0.3f;
        rope.model.mQuat = {0.0f, 0.0f, std::sin(turn), std::cos(turn)};
        rope.model.mPos = {2.0f, 3.0f, -1.0f, 0.0f};
        rope.model.updateLocalMatrix();
        rope.model.updateWorldMatrix();
        const JxMatrix44& world = rope.model.mWorldMatrix;
        // Node i's animated place: (0, 100 - 10 i, 0) in the model.
        JxVector4 place[3];
        for (int i = 0; i < 3; ++i) {
            const float y = 100.0f - 10.0f * float(i);
            place[i] = {y * world.m[1][0] + world.m[3][0], y * world.m[1][1] + world.m[3][1],
                        y * world.m[1][2] + world.m[3][2], 0.0f};
        }
        g->mChainAttr = c.bits;
        g->mSpringCoef = c.coef;
        unit.mSpringScaling = c.scaling;
        g->mGravity = {0, 0, 0, 0};
        unit.mWindScaling = 0.0f;
        unit.mStepDt = unit.mStepDtOld = 1.0f / 60.0f;
        unit.mStepCount = 1;
        if (c.noSpringNode) g->node(c.noSpringNode)->mAttr |= 0x1;
        if (c.heldNode1) g->node(1)->mAttach = 1;
        g->beginStep();
        // Node 0's frame: the animated root's.
        JxMatrix44 rootFrame = world;
        rootFrame.m[3][0] = place[0].x;
        rootFrame.m[3][1] = place[0].y;
        rootFrame.m[3][2] = place[0].z;
        g->node(0)->mMat = rootFrame;
        g->node(0)->mOldPos = g->node(0)->pos();
        ASSERT_NEAR(g->node(0)->pos().x, place[0].x, 1e-4f);
        ASSERT_NEAR(g->node(0)->pos().y, place[0].y, 1e-4f);
        for (int i = 1; i < 3; ++i) {
            const JxVector4 p = cns::add(place[i], offsets[i]);
            g->node(i)->setPos(p);
            g->node(i)->mOldPos = p;
        }
        g->integrate();
        const float s = (c.bits & 0x200) ? c.coef * c.scaling : 0.0f;
        const bool node1Springs = c.noSpringNode != 1 && !c.heldNode1;
        for (int i = 1; i < 3; ++i) {
            const float k = i == c.noSpringNode || (i == 1 && c.heldNode1) ? 0.0f : s;
            const bool short1 = i == 2 && !(c.bits & 0x10000) && !node1Springs;
            const JxVector4 start = cns::add(place[i], offsets[i]);
            const JxVector4 want = cns::mul(cns::sub(short1 ? place[1] : place[i], start), k);
            const JxVector4 moved = cns::sub(g->node(i)->pos(), start);
            EXPECT_NEAR(moved.x, want.x, 1e-4f) << "node " << i;
            EXPECT_NEAR(moved.y, want.y, 1e-4f) << "node " << i;
            EXPECT_NEAR(moved.z, want.z, 1e-4f) << "node " << i;
        }
    }
}


// The collider pass pushes a group's free sphere nodes out of the nodes the collider's last run
// held (the collider hands the depth over positive), and only them; the push is spent once taken.
TEST_F(TinyChain, TheColliderPassPushesTheNodesOutOfTheCollidersShapes) {
    ColTestWorld world;
    world.system().update();
    uCnsTinyChain unit;
    unit.setGroupNum(1);
    TinyGroup* g = unit.mpChainGroups[0];
    g->setNodeNum(3);
    g->mAttached = true;
    g->mChainAttr = 0x10 | 0x20;
    g->mReflectCoef = 0.0f;
    const JxVector4 at[3] = {{0, 10, 0, 0}, {0, 0, 0, 0}, {0, -10, 0, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        TinyNode* n = g->node(i);
        n->mAttach = i == 0 ? 1 : 0;
        n->mR = 1.0f;
        // The last node as a capsule: it has no link, so no shape.
        n->ShapeObject = i == 2 ? 2 : 1;
        n->setPos(at[i]);
        n->mOldPos = at[i];
    }
    // A sphere of radius 1 at (1.5, 0, 0): node 1 overlaps it by 0.5.
    JxGeomSphere sphere;
    sphere.mSphere = {1.5f, 0.0f, 0.0f, 1.0f};
    sCollision::Node other;
    other.addGeometryWithUserData(&sphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    world.system().mpCollider->addNode(&other, g->mColType);
    world.system().update();
    // The move hands the collider the groups with bit 0x20, their shapes set up: one a node but
    // for the last capsule node, which has no link.
    EXPECT_EQ(g->mCollider.mpOwner, nullptr);
    unit.updateCollider();
    EXPECT_EQ(g->mCollider.mpOwner, g);
    EXPECT_EQ(g->mCollider.getGeometryNum(), 2u);
    g->collideColliders();
    EXPECT_NEAR(g->node(1)->pos().x, -0.5f, 1e-4f);
    EXPECT_NEAR(g->node(1)->pos().y, 0.0f, 1e-4f);
    for (uint32_t i : {0u, 2u}) {
        EXPECT_EQ(g->node(i)->pos().x, at[i].x) << i;
        EXPECT_EQ(g->node(i)->pos().y, at[i].y) << i;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g->node(i)->mColPush.x, 0.0f) << i;
        EXPECT_EQ(g->node(i)->mColPush.y, 0.0f) << i;
    }
    other.clearGeometries();
}


// A tiny chain parameter file: the header, the chain block, the groups, the nodes.
std::vector<uint8_t> tinyChainFile(const rCnsTinyChain::ChainInfo& info, const std::vector<rCnsTinyChain::GroupInfo>& groups,
                                   const std::vector<rCnsTinyChain::NodeInfo>& nodes) {
    std::vector<uint8_t> b;
    auto put = [&b](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    };
    const uint32_t head[4] = {rCnsTinyChain::kMagic, rCnsTinyChain::kVersion, 1, 2};
    put(head, sizeof head);
    put(&info, sizeof info);
    for (const auto& g : groups) put(&g, sizeof g);
    for (const auto& n : nodes) put(&n, sizeof n);
    return b;
}

// A parameter resource sets the unit, its groups and their nodes (the node records taken in
// order across the groups): node radii in the model's scale, angle limits clamped to a full
// turn, bit 0x2 of a node turning its angle limit off; a step time below 1e-3 s or no number
// keeps the one the unit has.
TEST_F(TinyChain, AParameterResourceSetsTheUnitGroupsAndNodes) {
    rCnsTinyChain::ChainInfo info{};
    info.groupNum = 2;
    info.nodeNum = 5;
    info.attr = uCnsTinyChain::kAttrAlwaysStep;
    info.stepTime = 0.02f;
    info.gravityScaling = 0.5f;
    info.solveStrNum = 3;
    std::vector<rCnsTinyChain::GroupInfo> groups(2);
    groups[0].nodeNum = 2;
    groups[0].damping = 0.1f;
    groups[1].nodeNum = 3;
    groups[1].damping = 0.3f;
    groups[1].chainAttr = 0x100;
    std::vector<rCnsTinyChain::NodeInfo> nodes(5);
    for (uint32_t i = 0; i < 5; ++i) {
        nodes[i].jointNo = uint8_t(i + 1);
        nodes[i].attach = i == 0 || i == 2 ? 1 : 0;
        nodes[i].angleMode = 1;
        nodes[i].r = 0.5f + float(i);
        nodes[i].angleLimit = 1.0f;
        nodes[i].mass = 1.0f;
        nodes[i].elasticCoef = 1.0f;
    }
    nodes[1].angleLimit = 7.0f;
    nodes[3].attr = 0x2;
    nodes[4].angleMode = 2;
    auto load = [](rCnsTinyChain& r, std::vector<uint8_t> bytes) {
        JxMemoryStream st(bytes.data(), uint32_t(bytes.size()), 1);
        return r.load(&st);
    };
    rCnsTinyChain first, tooShort, notANumber;
    ASSERT_TRUE(load(first, tinyChainFile(info, groups, nodes)));
    info.stepTime = 5e-4f;
    ASSERT_TRUE(load(tooShort, tinyChainFile(info, groups, nodes)));
    info.stepTime = std::nanf("");
    ASSERT_TRUE(load(notANumber, tinyChainFile(info, groups, nodes)));
    chain_test::RopeModel rope(5, 10.0f, 100.0f);
    rope.model.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    rope.model.updateLocalMatrix();
    rope.model.updateWorldMatrix();
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    ASSERT_EQ(unit.mModelScale, 2.0f);
    unit.applyResource(&first);
    EXPECT_EQ(unit.getResource(), &first);
    EXPECT_EQ(unit.mStepTime, 0.02f);
    EXPECT_EQ(unit.mGravityScaling, 0.5f);
    EXPECT_EQ(unit.mSolveStrNum, 3u);
    ASSERT_EQ(unit.mGroupNum, 2u);
    ASSERT_EQ(unit.mpChainGroups[0]->mNodeNum, 2u);
    ASSERT_EQ(unit.mpChainGroups[1]->mNodeNum, 3u);
    EXPECT_EQ(unit.mpChainGroups[1]->mDamping, 0.3f);
    EXPECT_EQ(unit.mpChainGroups[1]->mChainAttr, 0x100u);
    for (uint32_t k = 0; k < 5; ++k) {
        const TinyNode* n = k < 2 ? unit.mpChainGroups[0]->node(k) : unit.mpChainGroups[1]->node(k - 2);
        EXPECT_EQ(n->mJointNo, k + 1) << k;
        EXPECT_EQ(n->mR, (0.5f + float(k)) * 2.0f) << k;
        EXPECT_NEAR(n->mAngleLimit, k == 1 ? 6.2831855f : 1.0f, 1e-6f) << k;
        EXPECT_EQ(n->mAngleMode, k == 3 ? 0 : k == 4 ? 2 : 1) << k;
    }
    unit.applyResource(&tooShort);
    EXPECT_EQ(unit.mStepTime, 0.02f);
    unit.applyResource(&notANumber);
    EXPECT_EQ(unit.mStepTime, 0.02f);
    unit.applyResource(nullptr);
}

// The joints the chain reads before its step: the root node's parent, each attach-by-reference
// node's reference joint, every model shape's joint (a capsule's second joint too), each once.
TEST_F(TinyChain, TheDependencyListNamesTheJointsTheChainReads) {
    chain_test::RopeModel rope(6, 10.0f, 100.0f);
    rChainShape shapes;  // outlives the unit, which holds it
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 3);
    auto listed = [&] {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < unit.getDependencyJointNum(); ++i) {
            const uModel::Joint* j = unit.getDependencyJoint(i);
            EXPECT_NE(j, nullptr) << i;
            if (j) out.push_back(uint32_t(j - &rope.model.getJoint(0)));
        }
        return out;
    };
    EXPECT_EQ(listed(), (std::vector<uint32_t>{0}));
    ChainShapeInfoRecord e[2] = {};
    e[0].kind = 0;
    e[0].jointNo = 5;
    e[1].kind = 1;
    e[1].jointNo = 5;
    e[1].jointNo2 = 6;
    ASSERT_TRUE(shapes.setShapes(e, 2));
    unit.setModelColRes(&shapes);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{0, 5, 6}));
    TinyNode* n = unit.mpChainGroups[0]->node(2);
    n->mAttach = 3;
    n->mRefJntNo = 4;
    unit.resetDepend();
    EXPECT_EQ(listed(), (std::vector<uint32_t>{0, 4, 5, 6}));
    EXPECT_EQ(unit.getDependencyJoint(4), nullptr);
    unit.setModelColRes(nullptr);
}

// A held node down the chain sits on its animated joint as the model moves (the nodes up to the
// last held one follow the animation's joints from the root).
TEST_F(TinyChain, AHeldNodeDownTheChainSitsOnItsAnimatedJoint) {
    chain_test::RopeModel rope(3, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 4);
    unit.mAttr = uCnsTinyChain::kAttrAlwaysStep;
    TinyGroup* g = unit.mpChainGroups[0];
    g->node(2)->mAttach = 1;
    unit.resetDepend();
    for (int f = 0; f < 4; ++f) {
        rope.model.mPos.x = 3.0f * float(f + 1);
        rope.model.updateLocalMatrix();
        chain_test::frame(unit, rope.model);
        const JxVector4 p = g->node(2)->pos();
        EXPECT_NEAR(p.x, 3.0f * float(f + 1), 1e-4f) << f;
        EXPECT_NEAR(p.y, 80.0f, 1e-4f) << f;
        EXPECT_NEAR(p.z, 0.0f, 1e-4f) << f;
    }
}

// The restart event turns the unit off for one move and on again at the next.
TEST_F(TinyChain, RestartTurnsTheUnitOffForOneMove) {
    chain_test::RopeModel rope(1, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 2);
    JxPropertyList list;
    unit.registerProperties(&list);
    JxProperty* restart = list.findPropertyByName("Restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(unit.mRestartState, 0u);
    unit.mRestartState = 1;
    unit.move();
    EXPECT_FALSE(unit.mEnable);
    unit.move();
    EXPECT_TRUE(unit.mEnable);
    EXPECT_EQ(unit.mRestartState, 0u);
    unit.move();
    EXPECT_TRUE(unit.mEnable);
    list.releaseAll();
}

// Moving the world's origin moves every node's position and old position and the kept
// trans-parent matrix by the offset.
TEST_F(TinyChain, AnOriginShiftMovesTheNodesAndTheTransParentMatrix) {
    chain_test::RopeModel rope(2, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 3);
    TinyGroup* g = unit.mpChainGroups[0];
    JxVector4 pos[3], old[3];
    for (uint32_t i = 0; i < 3; ++i) {
        g->node(i)->mOldPos = cns::add(g->node(i)->pos(), {0.5f, 0.25f * float(i), -1.0f, 0.0f});
        pos[i] = g->node(i)->pos();
        old[i] = g->node(i)->mOldPos;
    }
    unit.mTransParentMat.m[3][0] = 7.0f;
    unit.shiftOrigin({1.0f, -2.0f, 3.0f, 0.0f}, 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g->node(i)->pos().x, pos[i].x + 1.0f) << i;
        EXPECT_EQ(g->node(i)->pos().y, pos[i].y - 2.0f) << i;
        EXPECT_EQ(g->node(i)->pos().z, pos[i].z + 3.0f) << i;
        EXPECT_EQ(g->node(i)->mOldPos.x, old[i].x + 1.0f) << i;
        EXPECT_EQ(g->node(i)->mOldPos.y, old[i].y - 2.0f) << i;
        EXPECT_EQ(g->node(i)->mOldPos.z, old[i].z + 3.0f) << i;
    }
    EXPECT_EQ(unit.mTransParentMat.m[3][0], 8.0f);
    EXPECT_EQ(unit.mTransParentMat.m[3][1], -2.0f);
    EXPECT_EQ(unit.mTransParentMat.m[3][2], 3.0f);
}

// A collider contact on a node's shape adds the push (the normal times the depth, away from the
// other shape) to that node, and for a capsule to the node at its link's other end too, marking
// them hit; other messages, other owners and entries past the nodes do nothing.
TEST_F(TinyChain, ColliderContactsPushTheNodesOfTheShapeHit) {
    uCnsTinyChain unit;
    unit.setGroupNum(1);
    TinyGroup* g = unit.mpChainGroups[0];
    g->setNodeNum(4);
    for (uint32_t i = 0; i < 4; ++i) g->node(i)->ShapeObject = i == 1 ? 2 : 1;
    g->mCollider.mpOwner = g;
    JxContact contact{};
    contact.normal = {0.0f, 1.0f, 0.0f, 0.0f};
    contact.separation = 0.25f;
    auto hit = [&](uint32_t message, uint32_t entry) {
        uCnsTinyChain::onColliderHit(nullptr, message, &g->mCollider, nullptr, &contact, 0, 0, entry, 0, 0);
    };
    hit(0, 1);
    hit(0, 3);
    hit(1, 0);
    hit(0, 4);
    const float expect[4] = {0.0f, -0.25f, -0.25f, -0.25f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g->node(i)->mColPush.y, expect[i]) << i;
        EXPECT_EQ(g->node(i)->mColPush.x, 0.0f) << i;
        EXPECT_EQ((g->node(i)->mHitFlags & 0x20) != 0, i != 0) << i;
    }
    g->mCollider.mpOwner = nullptr;
    hit(0, 0);
    EXPECT_EQ(g->node(0)->mColPush.y, 0.0f);
}

// Trans-parent following carries the free nodes, and their old positions, by the parent's move
// since the last step times the blend, in a frame's first sub-step only; a stepping frame then
// keeps the parent's matrix as the next one's start.
TEST_F(TinyChain, TransParentFollowingCarriesTheFreeNodesInTheFirstSubStep) {
    chain_test::RopeModel rope(2, 10.0f, 100.0f);
    uCnsTinyChain unit;
    chain_test::setupRope(unit, rope.model, 3);
    TinyGroup* g = unit.mpChainGroups[0];
    g->mGravity = {0, 0, 0, 0};
    unit.mWindScaling = 0.0f;
    unit.mAttr = uCnsTinyChain::kAttrTransParent;
    unit.mTransParentBlend = 0.5f;
    unit.mTransParentMatOld = JxMatrix44::identity();
    unit.mTransParentMat = JxMatrix44::identity();
    unit.mTransParentMat.m[3][0] = 2.0f;
    unit.mTransParentMat.m[3][1] = -1.0f;
    unit.mTransParentMat.m[3][2] = 4.0f;
    unit.mStepDt = unit.mStepDtOld = 1.0f / 60.0f;
    JxVector4 start[3];
    for (uint32_t i = 0; i < 3; ++i) {
        start[i] = g->node(i)->pos();
        g->node(i)->mOldPos = start[i];
    }
    const JxVector4 d = {1.0f, -0.5f, 2.0f, 0.0f};
    for (uint32_t sub = 1; sub <= 2; ++sub) {
        unit.mStepCount = sub;
        g->integrate();
        for (uint32_t i = 0; i < 3; ++i) {
            const JxVector4 e = i == 0 ? start[0] : cns::add(start[i], d);
            EXPECT_NEAR(g->node(i)->pos().x, e.x, 1e-4f) << "sub-step " << sub << " node " << i;
            EXPECT_NEAR(g->node(i)->pos().y, e.y, 1e-4f) << "sub-step " << sub << " node " << i;
            EXPECT_NEAR(g->node(i)->pos().z, e.z, 1e-4f) << "sub-step " << sub << " node " << i;
            if (i > 0) {
                EXPECT_NEAR(g->node(i)->mOldPos.x, e.x, 1e-4f) << "sub-step " << sub << " node " << i;
                EXPECT_NEAR(g->node(i)->mOldPos.z, e.z, 1e-4f) << "sub-step " << sub << " node " << i;
            }
        }
    }
    // A whole frame on a parent that moved after it was taken.
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    unit.setTransParent(&parent);
    parent.mWorldMatrix.m[3][0] = 5.0f;
    unit.mAttr = uCnsTinyChain::kAttrTransParent | uCnsTinyChain::kAttrAlwaysStep;
    chain_test::frame(unit, rope.model);
    ASSERT_GE(unit.mStepCount, 1u);
    EXPECT_EQ(unit.mTransParentMat.m[3][0], 5.0f);
    EXPECT_EQ(std::memcmp(&unit.mTransParentMatOld, &unit.mTransParentMat, sizeof(JxMatrix44)), 0);
    unit.setTransParent(nullptr);
}

// Set-up from the joints: each node's rest length is its next joint's offset length in the
// model's scale, its rest direction the direction of that offset (straight up for an offset of
// no length).
TEST_F(TinyChain, SetUpFromTheJointsTakesRestLengthsInTheModelsScale) {
    base_model_test::ModelRef resource = base_model_test::loadModel(cns_test::legFile({10.0f, 0.0f, 6.0f}, 100.0f));
    uModel model;
    model.setModelResource(resource.get());
    model.setState(cUnit::kStateActive);
    model.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    model.updateLocalMatrix();
    model.updateWorldMatrix();
    uCnsTinyChain unit;
    chain_test::setupRope(unit, model, 4);
    TinyGroup* g = unit.mpChainGroups[0];
    ASSERT_TRUE(g->mAttached);
    const float lengths[3] = {20.0f, 0.0f, 12.0f};
    const float dirY[3] = {-1.0f, 1.0f, -1.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(g->node(i)->mRestLength, lengths[i], 1e-5f) << i;
        EXPECT_NEAR(g->node(i)->mRestDir.x, 0.0f, 1e-6f) << i;
        EXPECT_NEAR(g->node(i)->mRestDir.y, dirY[i], 1e-6f) << i;
        EXPECT_NEAR(g->node(i)->mRestDir.z, 0.0f, 1e-6f) << i;
    }
}

}  // namespace
