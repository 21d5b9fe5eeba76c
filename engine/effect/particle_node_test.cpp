// Particle nodes: the curves and their bases, the particles' lives by phase and loops, the
// particle writer into a recording billboard context, the states, the budget, the endless
// node's one push into its node context, and the set-up checks of real lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_node.h"
#include "engine/render/texture_resource.h"

namespace {

using Node = cParticleNode;

// A node block with its four curves: the centre at the origin, a spread of 10 on every axis,
// white opaque, size 2 and no turn; everything but the curves zero.
std::vector<uint8_t> nodeBlock() {
    std::vector<uint8_t> b(0x200, 0);
    b[0] = 1;  // view 0
    float curves[4][4][4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < 3; ++c) curves[Node::kSpreadCurve][k][c] = 10.0f;
        for (uint32_t c = 0; c < 4; ++c) curves[Node::kColour][k][c] = 255.0f;
        curves[Node::kShape][k][0] = 2.0f;
    }
    std::memcpy(b.data() + Node::kNodeCurves, curves, sizeof curves);
    return b;
}

// A node bound by hand to a node block, an owner, a joint at the origin and a recording
// billboard context (in place of one from the GPU particle system).
template <class N>
struct NodeRigOf {
    explicit NodeRigOf(uint16_t budget = 8) : block(nodeBlock()), main(0xC0, 0) {
        joint.mMatrix = JxMatrix44::identity();
        joint.mScale = joint.mScaleFactor = {1.0f, 1.0f, 1.0f, 0.0f};
        joint.mMaxScale = 1.0f;
        std::memcpy(main.data() + 0x40, &one, 4);
        node.mBudget = node.mLiveCount = budget;
        camera.draw.setCamera(JxMatrix44::identity(), JxMatrix44::identity(), JxRect{0, 0, 256, 256}, 100.0f);
    }
    ~NodeRigOf() { node.mpGpuContext = nullptr; }
    // Binds the blocks, starts and rewinds; the node then draws into `recorder`.
    void start(void* context = nullptr) {
        node.mpOwner = &owner;
        node.mpJoint = &joint;
        node.mpMainBlock = main.data();
        node.mpParticleBlock = block.data();
        node.mpTextureSet = &set;
        node.mpParticleBuffer = buffer;
        node.mpGpuContext = context ? context : &recorder;
        node.start();
        node.rewind();
    }
    void f32(uint32_t at, float v) { std::memcpy(block.data() + at, &v, 4); }
    void u16(uint32_t at, uint16_t v) { std::memcpy(block.data() + at, &v, 2); }
    // Every curve's channel c at key k.
    void key(uint32_t curve, uint32_t k, uint32_t c, float v) {
        std::memcpy(block.data() + Node::kNodeCurves + 64 * curve + 16 * k + 4 * c, &v, 4);
    }
    void running(float phase) {
        node.mNodeState = Node::kRunning;
        node.mPhase = phase;
        node.mFadeValue = 1.0f;
    }
    void draw(uint32_t alpha = 256) { node.draw(&camera.draw, alpha, nullptr); }

    static constexpr float one = 1.0f;
    sEffect effects;
    uEffect owner;
    uEffectJoint joint{};
    rEffectList::TextureSet set{};
    std::vector<uint8_t> block;
    std::vector<uint8_t> main;
    alignas(16) uint8_t buffer[512] = {};
    prim_test::PrimContext camera{1u << 16};
    billboardtest::RecordingContext recorder{64};
    N node;
};
using NodeRig = NodeRigOf<cParticleNode>;

// ---- curves and lives -----------------------------------------------------------------------

TEST(ParticleNode, BezierAndLagrangeCurvesMeetTheirKeys) {
    const float keys[4] = {1.0f, 5.0f, -2.0f, 4.0f};
    // Bezier: the end keys at 0 and 1, the classic cubic between.
    EXPECT_FLOAT_EQ(Node::evalCubic(keys, 0.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(Node::evalCubic(keys, 1.0f, false), 4.0f);
    const float t = 0.3f, u = 1.0f - t;
    EXPECT_NEAR(Node::evalCubic(keys, t, false), u * u * u * 1 + 3 * u * u * t * 5 + 3 * u * t * t * -2 + t * t * t * 4, 1e-5);
    // Lagrange: through every key at 0, 1/3, 2/3 and 1.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_NEAR(Node::evalCubic(keys, float(k) / 3.0f, true), keys[k], 1e-5) << k;
}

TEST(ParticleNode, LivesFollowThePhaseAndTheLoops) {
    NodeRig rig;
    rig.start();
    const float r3 = rig.node.tableAt(3);
    struct Case {
        const char* name;
        uint16_t loopCount, loopsLeft;
        float phase;
        bool steady, shows;
        float fraction;
    } cases[] = {
        // Right after a reset without the start-running flag no particle shows.
        {"endless, phase -1", 0, 0, -1.0f, true, false, 0.0f},
        {"endless, phase 0.5", 0, 0, 0.5f, true, true, std::fmod(r3 + 0.5f, 1.0f)},
        // One loop: each particle shows once, between its own start and end.
        {"once, before its start", 1, 0, -r3 - 0.01f, false, false, 0.0f},
        {"once, in its life", 1, 0, 0.5f - r3, false, true, 0.5f},
        {"once, after its end", 1, 0, 1.01f - r3, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.node.mLoopCount = c.loopCount;
        rig.node.mLoopsLeft = c.loopsLeft;
        if (c.loopCount == 0)
            rig.node.mFrameWord |= Node::kNodeEndless;
        else
            rig.node.mFrameWord &= ~Node::kNodeEndless;
        rig.node.mPhase = c.phase;
        EXPECT_EQ(rig.node.isSteady(), c.steady);
        float f = -1.0f;
        EXPECT_EQ(rig.node.lifeOf(3, c.steady, &f), c.shows);
        if (c.shows) {
            EXPECT_NEAR(f, c.fraction, 1e-5);
        }
    }
}

TEST(ParticleNode, LoopResetByLoopCountAndTheStartRunningFlag) {
    struct Case {
        int16_t loops;
        uint16_t flags;
        bool endless;
        uint16_t left;
        float phase;
    } cases[] = {{0, 0, true, 0, -1.0f}, {3, 0, false, 2, -1.0f}, {1, 1, false, 0, 0.0f}};
    for (const Case& c : cases) {
        NodeRig rig;
        rig.u16(Node::kNodeLoops, uint16_t(c.loops));
        rig.u16(Node::kNodeFlags, c.flags);
        rig.start();
        EXPECT_EQ((rig.node.mFrameWord & Node::kNodeEndless) != 0, c.endless) << c.loops;
        EXPECT_EQ(rig.node.mLoopsLeft, c.left) << c.loops;
        EXPECT_EQ(rig.node.mPhase, c.phase) << c.loops;
    }
}

TEST(ParticleNode, ThePhaseAdvancesByTheDurationAndUsesUpTheLoops) {
    NodeRig rig;
    rig.u16(Node::kNodeDuration, 8);  // rate 2 / 8 a frame
    rig.u16(Node::kNodeLoops, 3);
    rig.start();
    rig.running(0.0f);
    EXPECT_FLOAT_EQ(rig.node.mPhaseRate, 0.25f);
    for (int i = 0; i < 3; ++i) rig.node.lateUpdate();
    EXPECT_FLOAT_EQ(rig.node.mPhase, 0.75f);
    EXPECT_EQ(rig.node.mLoopsLeft, 2u);
    rig.node.lateUpdate();  // 1.0: one loop used
    EXPECT_FLOAT_EQ(rig.node.mPhase, 0.0f);
    EXPECT_EQ(rig.node.mLoopsLeft, 1u);
    // Endless: the phase wraps.
    rig.node.mFrameWord |= Node::kNodeEndless;
    rig.node.mPhase = 0.9f;
    rig.node.lateUpdate();
    EXPECT_NEAR(rig.node.mPhase, 0.15f, 1e-6);
}

// ---- the writer -----------------------------------------------------------------------------

TEST(ParticleNode, WriterPushesShownParticlesFromTheLastWithTheirCurvesValues) {
    NodeRig rig(4);
    rig.f32(Node::kNodeRotationOffset, 1.0f);  // 8.8: 256
    for (uint32_t k = 0; k < 4; ++k) rig.key(Node::kShape, k, 1, 1.5f);
    rig.start();
    rig.running(0.5f);
    rig.joint.mMatrix.m[3][0] = 100.0f;
    rig.node.updateScale();
    rig.node.mScale = 0.5f;
    rig.draw();
    ASSERT_EQ(rig.recorder.records.size(), 4u);
    EXPECT_EQ(rig.recorder.calls.front(), "begin");
    EXPECT_EQ(rig.recorder.calls.back(), "draw");
    for (uint32_t i = 0; i < 4; ++i) {
        const GpuParticleVertex& r = rig.recorder.records[i];
        const uint32_t n = 4 - i;  // from the draw count down
        const float ux = rig.node.tableAt(2 * n), uy = rig.node.tableAt(2 * n + 2), uz = rig.node.tableAt(2 * n + 4);
        EXPECT_NEAR(r.position[0], 100.0f + (2 * ux - 1) * 10.0f, 1e-3) << n;
        EXPECT_NEAR(r.position[1], (2 * uy - 1) * 10.0f, 1e-3) << n;
        EXPECT_NEAR(r.position[2], (2 * uz - 1) * 10.0f, 1e-3) << n;
        EXPECT_EQ(r.colour, 0xFFFFFFFFu);
        EXPECT_EQ(r.value, uint16_t(256 + 0x8000));  // size 2 x scale 0.5 x 256
        EXPECT_EQ(r.frame, 0x8000u);
        EXPECT_EQ(r.size, uint16_t(256 + 0x8000));  // the rotation offset
        EXPECT_EQ(r.rotation, uint16_t(int32_t(1.5f * 651.8986f) + 0x8000));
    }
    ASSERT_EQ(rig.recorder.draws.size(), 1u);
    EXPECT_EQ(rig.recorder.draws[0].count, 4);
}

TEST(ParticleNode, TheEllipsoidSpreadTakesItsShellFactorsFromTheSineTable) {
    // A wide spread (1000 on every axis) about the origin: a shell factor read from the sine
    // table rather than computed moves a particle by far more than the tolerance.
    NodeRig rig(8);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 3; ++c) rig.key(Node::kSpreadCurve, k, c, 1000.0f);
    rig.block[Node::kNodeSpread] = 1;
    rig.start();
    rig.running(0.5f);
    rig.draw();
    ASSERT_EQ(rig.recorder.records.size(), 8u);
    const float pi = 3.14159265358979f;
    for (uint32_t i = 0; i < 8; ++i) {
        const GpuParticleVertex& r = rig.recorder.records[i];
        const uint32_t n = 8 - i;
        const float q0 = rig.node.tableAt(2 * n), q1 = rig.node.tableAt(2 * n + 2);
        const float e = tableSin(rig.node.tableAt(2 * n + 4) * pi * 0.5f);
        const float g = tableSin(rig.node.tableAt(2 * n + 6) * pi * 0.5f);
        const float ring = 1000.0f * (2.0f * e - 1.0f) * std::sin(pi * q0);
        EXPECT_NEAR(r.position[0], ring * std::sin(2.0f * pi * q1), 0.01f) << n;
        EXPECT_NEAR(r.position[1], 1000.0f * g * std::cos(pi * q0), 0.01f) << n;
        EXPECT_NEAR(r.position[2], ring * std::cos(2.0f * pi * q1), 0.01f) << n;
    }
}

TEST(ParticleNode, AnAlphaOfZeroHidesAParticleAndADrawAlphaOfZeroBeginsNothing) {
    NodeRig rig(4);
    // The colour's alpha falls from 255 at f = 0 to 0 at f = 1 (Bezier keys 255, 255, 0, 0).
    rig.key(Node::kColour, 2, 3, 0.0f);
    rig.key(Node::kColour, 3, 3, 0.0f);
    rig.start();
    rig.running(0.0f);
    rig.draw(0);
    EXPECT_TRUE(rig.recorder.calls.empty());
    rig.draw();
    std::vector<uint32_t> alphas;
    for (const GpuParticleVertex& r : rig.recorder.records) alphas.push_back(r.colour >> 24);
    // The alphas follow the curve at each particle's own fraction (its table entry).
    std::vector<uint32_t> expected;
    for (uint32_t n = 4; n >= 1; --n) {
        float c[4];
        rig.node.evalCurve(Node::kColour, rig.node.tableAt(n), c);
        if (uint32_t(c[3]) > 0) expected.push_back(uint32_t(c[3]));
    }
    EXPECT_EQ(alphas, expected);
    // All hidden: nothing begun.
    for (uint32_t k = 0; k < 4; ++k) rig.key(Node::kColour, k, 3, 0.0f);
    rig.start();
    rig.running(0.0f);
    rig.recorder.calls.clear();
    rig.draw();
    EXPECT_TRUE(rig.recorder.calls.empty());
}

TEST(ParticleNode, TheAlphaIsScaledByTheNodeAlphaBeforeItIsTruncated) {
    // A steady alpha channel (the same at all four keys, so every fraction reads it exactly)
    // times the node alpha (fade 1.0 x draw alpha 192 / 256 = 0.75), then truncated.
    struct Case {
        float channel;
        uint32_t alphaByte;  // 0: the particle is hidden
    } cases[] = {
        {1.9f, 1},      // 1.425: shown with alpha 1
        {101.9f, 76},   // 76.425
        {0.9f, 0},      // 0.675: hidden
        {300.0f, 191},  // held to 255 first: 191.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        NodeRig rig(4);
        for (uint32_t k = 0; k < 4; ++k) rig.key(Node::kColour, k, 3, c.channel);
        rig.start();
        rig.running(0.5f);
        rig.draw(192);
        if (c.alphaByte == 0) {
            EXPECT_TRUE(rig.recorder.records.empty());
            continue;
        }
        EXPECT_EQ(rig.recorder.records.size(), 4u);
        for (const GpuParticleVertex& r : rig.recorder.records)
            EXPECT_EQ(r.colour, c.alphaByte << 24 | 0xFFFFFFu);
    }
}

TEST(ParticleNode, ARefusedBeginEndsTheWriterAndNothingIsSubmitted) {
    NodeRig rig(4);
    rig.start();
    rig.running(0.5f);
    rig.recorder.beginResult = 1;
    rig.draw();
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"begin"}));
}

TEST(ParticleNode, NothingDrawsOutsideTheRunningAndEndingStates) {
    for (uint8_t state : {Node::kCreated, Node::kWaiting, Node::kStarting, Node::kRestarting, Node::kCulledOut}) {
        NodeRig rig(4);
        rig.start();
        rig.running(0.5f);
        rig.node.mNodeState = state;
        rig.draw();
        EXPECT_TRUE(rig.recorder.calls.empty()) << int(state);
    }
}

TEST(ParticleNode, TheViewFactorThinsTheCount) {
    NodeRig rig(8);
    rig.start();
    rig.running(0.5f);
    rig.node.mViewFactors[0] = 0.5f;
    rig.draw();
    EXPECT_EQ(rig.recorder.records.size(), 4u);
}

// ---- states ---------------------------------------------------------------------------------

TEST(ParticleNode, StatesRunFromTheJointsDelayToRunningAndEndWhenKilled) {
    NodeRig rig(4);
    rig.joint.mDelay = 2;
    rig.start();
    EXPECT_TRUE(rig.node.update());  // takes the delay, counts it down once
    EXPECT_EQ(rig.node.mNodeState, Node::kWaiting);
    EXPECT_TRUE(rig.node.update());
    EXPECT_TRUE(rig.node.update());  // delay spent: starting
    EXPECT_EQ(rig.node.mNodeState, Node::kStarting);
    EXPECT_TRUE(rig.node.update());
    EXPECT_EQ(rig.node.mNodeState, Node::kRunning);
    EXPECT_EQ(rig.node.getParticleCount(), 4u);
    // A forced kill ends an endless node after one more cycle.
    rig.node.kill(true);
    EXPECT_EQ(rig.node.mNodeState, Node::kEnding);
    EXPECT_EQ(rig.node.mFrameWord & Node::kNodeEndless, 0u);
    EXPECT_EQ(rig.node.mLoopCount, 2u);
    EXPECT_EQ(rig.node.mLoopsLeft, 1u);
}

TEST(ParticleNode, TheEndlessNodePushesItsBudgetOnceWithItsCurvesAndPattern) {
    NodeRigOf<cParticleNodeInfinite> rig(6);
    sGpuParticle gpu;
    auto* context = gpu.createNodeContext(6);
    ASSERT_NE(context, nullptr);
    for (uint32_t k = 0; k < 4; ++k) rig.key(Node::kCentre, k, 1, float(k));
    rig.f32(Node::kNodeSize, 1.0f);
    rig.f32(Node::kNodeSize + 4, 1.0f);  // one to two cell widths
    rig.u16(Node::kNodeFrame, 2);
    rig.u16(0x1E8, 0);  // Bezier
    rig.start(context);
    EXPECT_NE(rig.node.mFrameWord & Node::kNodeEndless, 0u);
    EXPECT_NE(rig.node.mFrameWord & Node::kNodeInfinite, 0u);
    rig.node.mCellWidth = 16;  // no texture in the rig: cells of 16 texels
    rig.node.mNodeState = Node::kStarting;
    EXPECT_TRUE(rig.node.update());
    EXPECT_EQ(rig.node.mNodeState, Node::kRunning);
    EXPECT_EQ(context->getVertexCount(), 6u * 4u);  // six quads
    EXPECT_EQ(context->mNodeValues[0], 65535.0f);
    EXPECT_EQ(context->mSelectorA, 1u);  // the Bezier switch
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(context->mKeyRows[k][1], float(k));
        EXPECT_EQ(context->mSizeRows[k][0], 5.0f);  // spread 10, halved
    }
    // The clock runs two a frame; the node's matrix follows the joint.
    rig.joint.mMatrix.m[3][1] = 7.0f;
    rig.node.updateScale();
    rig.node.lateUpdate();
    EXPECT_EQ(context->mNodeValues[1], 2.0f);
    EXPECT_EQ(context->mNodeMatrix[3][1], 7.0f);
    rig.node.mpGpuContext = nullptr;
    gpu.releaseContext(context);
}

// ---- set-up of real lists -------------------------------------------------------------------

namespace nodelist {

// One node entry (kind 25, sub-kind `sub`) whose node block ends the list.
std::vector<uint8_t> build(uint8_t sub, uint16_t budget, uint16_t mainFlags, bool pattern) {
    EffectListBuilder b(1, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    const uint32_t main = b.addMainBlock();
    b.setU32(main + 0x08, mainFlags);
    b.setU16(main + 0x0C, budget);
    b.setF32(main + 0x40, 1.0f);
    const uint32_t colour = b.addBlock(0x40);
    const uint32_t node = b.addBlock(0x200);
    if (pattern) b.setPathField(node + 0x60, "effect\\anim\\node");
    b.setPathField(node + 0xA0, "effect\\tex\\node");
    std::vector<uint8_t> block = nodeBlock();
    std::memcpy(b.at(node), block.data(), block.size());
    if (pattern) b.setPathField(node + 0x60, "effect\\anim\\node");
    b.setPathField(node + 0xA0, "effect\\tex\\node");
    b.setU32(0, main << 8);
    b.setU32(4, node << 8 | 25);
    b.setU32(8, colour << 8);
    b.setU32(12, 0);
    b.at(12)[0] = sub;  // the sub-kind byte of the entry
    return b.build();
}

}  // namespace nodelist

TEST(ParticleNodeSetUp, KindsBudgetsAndPatternHeaders) {
    effecttest::StubResources resources;
    sEffect effects;
    sGpuParticle gpu;
    resources.provide(&rTexture::DTI, "effect\\tex\\node");
    auto* anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, "effect\\anim\\node"));
    ASSERT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 16, 16}}}));
    struct Case {
        const char* name;
        uint8_t sub;
        uint16_t budget, mainFlags;
        uint16_t columns;  // of the pattern's first entry
        bool ready;
        const char* cls;
        uint32_t budgetAfter;
        uint32_t volume = 2;  // the owner's particle volume
    } cases[] = {
        {"limited, budget kept", 0, 40, 4, 1, true, "cParticleNode", 40},
        {"limited, volume 2 cuts nothing", 0, 48, 0, 1, true, "cParticleNode", 48},
        {"a budget of 0 becomes 1", 0, 0, 4, 1, true, "cParticleNode", 1},
        {"endless", 16, 40, 4, 1, true, "cParticleNodeInfinite", 40},
        {"endless over a pattern of no columns", 16, 40, 4, 0, false, nullptr, 0},
        // 48 x 5 >> 4 = 15, 48 x 9 >> 4 = 27; 3 x 5 >> 4 = 0, raised to 1.
        {"volume 0 cut", 0, 48, 0, 1, true, "cParticleNode", 15, 0},
        {"volume 1 cut", 0, 48, 0, 1, true, "cParticleNode", 27, 1},
        {"volume 0 cut to nothing becomes 1", 0, 3, 0, 1, true, "cParticleNode", 1, 0},
        {"the main flag keeps the budget at volume 0", 0, 48, 4, 1, true, "cParticleNode", 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(anim->getData() + 24, &c.columns, 2);
        rEffectList* list = effecttest::loadList(nodelist::build(c.sub, c.budget, c.mainFlags, true));
        ASSERT_NE(list, nullptr);
        auto owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->setStateNibble(8, c.volume);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(owner->isReady(), c.ready);
        if (c.ready) {
            ASSERT_NE(owner->getGenerators(), nullptr);
            EXPECT_EQ(std::string(owner->getGenerators()->getDTI()->getName()), c.cls);
            ASSERT_EQ(owner->getParticleVolume(), c.volume);
            EXPECT_EQ(owner->getGenerators()->getParticleMax(), c.budgetAfter);
        }
        owner.reset();
        list->release();
    }
}

}  // namespace
