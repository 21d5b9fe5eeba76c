/*
 * Checks the effect base class and the free maths helpers around it against hand-worked tables,
 * the particle random tables and Eigen. Effects are stub units made on the stack, so a test drives
 * by hand the calls a frame would make: time stepping, matrix rebuild, boundary update. The
 * fixture's effect system is never passed to an effect, yet its settings act on it, so it has to
 * exist before an effect is used. Matrices here follow the row-vector convention: row i holds the
 * image of axis i and row 3 the translation.
 */
#include "engine/effect/base_effect.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <random>

#include "engine/effect/effect_math.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_random_tables.h"

namespace {

using effecttest::EflImage;
using effecttest::StubEffect;

// GoogleTest builds a new fixture for each test, so a changed setting such as mEffectVolume does
// not carry over into the next one.
class BaseEffectTest : public ::testing::Test {
protected:
    // Declared ahead of mEffects, so it is constructed first and destroyed last.
    effecttest::StubResources mResources;
    sEffect mEffects;
};

// A parent unit with a transform that tests can move and end.
struct Parent : uCoord {
    // isUnitAlive accepts only born and active units, so this state lets an effect follow the
    // parent until a test sets kStateDying.
    Parent() { setState(kStateActive); }
};

// Drives calcDeltaTimeRate and stepTime in pairs, as one frame each, and compares the whole steps
// taken and the fraction left over.
TEST_F(BaseEffectTest, TimeStepsRunTheLoopFramesFirstThenAccumulate) {
    struct Case {
        float coef;
        uint16_t loopFrame;
        // One entry per frame; the length of this list sets how many frames run, so factors needs
        // at least as many entries.
        std::vector<uint32_t> steps;
        std::vector<int32_t> factors;
    };
    // The first frame takes mLoopFrame steps whatever the rate. After that the rate adds up: at
    // 2.5 the second frame takes 2 steps and leaves 0.5, stored as 0.5 * 256 = 128, and the third
    // has 0.5 + 2.5 = 3 steps with nothing left.
    const Case cases[] = {
        {1.0f, 1, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {0.5f, 1, {1, 0, 1, 0, 1}, {0, 128, 0, 128, 0}},
        {1.0f, 10, {10, 1, 1}, {0, 0, 0}},
        {2.5f, 1, {1, 2, 3, 2, 3}, {0, 128, 0, 128, 0}},
        // Rates past the integers take no step, and leave a whole number; an infinite rate
        // leaves no number at all, and the effect stands.
        {1.0e30f, 1, {1, 0, 0}, {0, 0, 0}},
        {-1.0e30f, 1, {1, 0, 0}, {0, 0, 0}},
        {std::numeric_limits<float>::infinity(), 1, {1, 0, 0}, {0, 0, 0}},
        // A rate below zero stands too, with no fraction left to draw between steps.
        {-0.5f, 1, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {-1.0f, 3, {3, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new effect for each case, because the first-frame bit and the leftover fraction live
        // in the unit.
        StubEffect<> e;
        e.mBaseFps = 60.0f;
        e.mDeltaTimeCoef = c.coef;
        e.setLoopFrame(c.loopFrame);
        for (size_t f = 0; f < c.steps.size(); ++f) {
            e.calcDeltaTimeRate();
            e.stepTime();
            EXPECT_EQ(e.mStepCount, c.steps[f]) << "coef " << c.coef << " frame " << f;
            EXPECT_EQ(e.mInterpolation, c.factors[f]) << "coef " << c.coef << " frame " << f;
        }
    }
}

TEST_F(BaseEffectTest, LoopFrameAndLevelSettersLimitTheirValues) {
    StubEffect<> e;
    struct LoopCase {
        uint32_t value;
        uint16_t stored;
    };
    for (const LoopCase& c : {LoopCase{0, 1}, LoopCase{601, 1}, LoopCase{600, 600}, LoopCase{7, 7}}) {
        // Reset to 1 so that a refused value (0 or 601) shows as 1 and not as the value stored by
        // the case before.
        e.mLoopFrame = 1;
        e.setLoopFrame(c.value);
        EXPECT_EQ(e.mLoopFrame, c.stored) << c.value;
    }
    struct LevelCase {
        uint32_t volume, level, stored;
    };
    // Level 3 passes even above the volume (2, 3 gives 3), while any other level is cut to it:
    // volume 2 and level 5 give 2, volume 1 and level 2 give 1.
    for (const LevelCase& c : {LevelCase{2, 3, 3}, LevelCase{2, 5, 2}, LevelCase{1, 2, 1}, LevelCase{0, 0, 0}}) {
        mEffects.mEffectVolume = c.volume;
        e.setLimitedLevel(c.level);
        EXPECT_EQ(e.getParticleVolume(), c.stored) << c.volume << " " << c.level;
    }
}

// Pins the start values of the packed words; the state nibbles are read by shift: 4 is
// mCullingGroup, 12 mFilterVolume and 16 mLifeFrameVolume.
TEST_F(BaseEffectTest, ConstructionWritesTheDefaults) {
    StubEffect<> e;
    EXPECT_EQ(e.getControl(), uBaseEffect::kFresh | uBaseEffect::kFirstFrame);
    EXPECT_EQ(e.getEndType(), 0u);
    EXPECT_EQ(e.getStateNibble(4), 8u);
    EXPECT_EQ(e.getParticleVolume(), 2u);
    EXPECT_EQ(e.getStateNibble(12), 2u);
    EXPECT_EQ(e.getStateNibble(16), 2u);
    EXPECT_EQ(e.getBoundaryState(), 4u);
    EXPECT_EQ(e.getAxisType(), 6u);
    EXPECT_EQ(e.mBaseFps, 60.0f);
    EXPECT_EQ(e.mDrawMode, 0u);
    for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(e.getViewAlpha(v), 1.0f);
    // No list is bound yet, so the name falls back to the class name instead of a file name.
    EXPECT_STREQ(e.getTypeName(), "uEffect");
}

TEST_F(BaseEffectTest, SetDirTurnsTheAxisOntoTheDirection) {
    StubEffect<> e;
    e.setAxisType(4);
    e.setDir({0, 0, -1, 0});
    // A half turn about a perpendicular axis: +Z maps onto -Z.
    const JxMatrix44 m = quaternionToMatrix(e.mQuat, {0, 0, 0, 0});
    // Row 2 is where +Z ends up. A half turn has w = cos(90 degrees) = 0, and its sign is free,
    // hence the absolute value below.
    EXPECT_NEAR(m.m[2][2], -1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(e.mQuat.w), 0.0f, 1e-6f);
    const JxVector4 before = e.mQuat;
    // A zero vector has no direction to turn to, so the quaternion must stay exactly as it was;
    // the comparison is therefore exact.
    e.setDir({0, 0, 0, 0});
    EXPECT_EQ(e.mQuat.x, before.x);
    EXPECT_EQ(e.mQuat.w, before.w);
    e.setAxisType(0);  // re-applies the stored (zero) direction: no change
    EXPECT_EQ(e.mQuat.w, before.w);
    e.setAxisType(2);
    e.setDir({1, 0, 0, 0});
    const JxMatrix44 r = quaternionToMatrix(e.mQuat, {0, 0, 0, 0});
    EXPECT_NEAR(r.m[1][0], 1.0f, 1e-6f);  // +Y now points along +X
}

TEST_F(BaseEffectTest, SortKeysAndFlipBits) {
    // Starting from all ones shows which bits the call overwrites and which it leaves alone.
    uint32_t key[2] = {0xffffffff, 0};
    setDrawSortKey(key, 0x900, 0x1300, 77);
    // The priority field is 11 bits wide at bit 5, so 0x900 is cut to 0x900 & 0x7ff = 0x100 and
    // does not spill into the bits above.
    EXPECT_EQ((key[0] >> 5) & 0x7ff, 0x100u);
    EXPECT_EQ((key[0] >> 26) & 7, 7u);
    EXPECT_EQ(key[0] >> 29, 0u);
    // Bits 0-4 and 16-25 belong to other parts of the key and must survive.
    EXPECT_EQ(key[0] & 0x03FF001F, 0x03FF001Fu);
    EXPECT_EQ(key[1], 77u);
    uint32_t out[2];
    const uint32_t in[2] = {5, 9};
    // Unlike setDrawSortKey, this one only adds the three flip bits (26-28) to a copy: the 5 in
    // the low bits and the second word pass through.
    addSortKeyFlipBits(out, in, 0x1300);
    EXPECT_EQ(out[0], 5u | 0x8000000 | 0x4000000 | 0x10000000);
    EXPECT_EQ(out[1], 9u);
}

// Corners come in the order top left, top right, bottom left, bottom right as seen in the chosen
// plane; with half sizes of 1 the quad is 2 units wide and high.
TEST_F(BaseEffectTest, QuadCornersByAnchorPlaneAndTurn) {
    const float scales[4] = {1, 1, 1, 1};
    const int32_t pivot[2] = {0, 0};
    const JxMatrix44 id = JxMatrix44::identity();
    struct Case {
        uint32_t anchor, plane, flip;
        float expect[4][3];
    };
    // Flag 0x1000 turns the quad a quarter, (x, y) to (-y, x), so (-1, 1) becomes (-1, -1). Planes
    // 0 and 1 both lie in YZ with the horizontal direction reversed, and plane 5 mirrors plane 4
    // in the same way. Anchor 1 puts corner 0 on the origin and anchor 4 corner 3. Anchor 9
    // without a texture size acts like the centre, and anchor 12 collapses all corners to the
    // origin.
    const Case cases[] = {
        {0, 4, 0, {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}},
        {0, 4, 0x1000, {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}}},
        {9, 4, 0, {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}},
        {1, 3, 0, {{0, 0, 0}, {2, 0, 0}, {0, 0, -2}, {2, 0, -2}}},
        {0, 0, 0, {{0, -1, 1}, {0, 1, 1}, {0, -1, -1}, {0, 1, -1}}},
        {0, 1, 0, {{0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}}},
        {4, 5, 0, {{2, 2, 0}, {0, 2, 0}, {2, 0, 0}, {0, 0, 0}}},
        {12, 4, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        JxVector3 out[4];
        buildQuadCorners(out, c.anchor, c.plane, pivot, nullptr, scales, id, 1.0f, 1.0f, c.flip);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(out[k].x, c.expect[k][0]) << c.anchor << "/" << c.plane << " corner " << k;
            EXPECT_FLOAT_EQ(out[k].y, c.expect[k][1]) << c.anchor << "/" << c.plane << " corner " << k;
            EXPECT_FLOAT_EQ(out[k].z, c.expect[k][2]) << c.anchor << "/" << c.plane << " corner " << k;
            EXPECT_EQ(out[k].w, 0.0f);
        }
    }
    // Anchor 9 at a pixel: pivot (16, 0) of a 32 x 32 texture is the top centre.
    uint8_t size[8] = {0, 0, 0, 0, 32, 0, 32, 0};
    const int32_t top[2] = {16, 0};
    JxMatrix44 moved = id;
    moved.m[3][0] = 10.0f;
    JxVector3 out[4];
    buildQuadCorners(out, 9, 4, top, size, scales, moved, 1.0f, 1.0f, 0);
    // The pivot is the middle of the top edge and sits at the matrix origin, x = 10, so x runs
    // from 9 to 11 and y from 0 down to -2.
    EXPECT_FLOAT_EQ(out[0].x, 9.0f);
    EXPECT_FLOAT_EQ(out[0].y, 0.0f);
    EXPECT_FLOAT_EQ(out[3].x, 11.0f);
    EXPECT_FLOAT_EQ(out[3].y, -2.0f);
}

TEST_F(BaseEffectTest, ColourAndFlipPicksReadTheRandomTables) {
    const uint32_t colors[2] = {0x11223344, 0x55667788};
    uint32_t counter = 100;
    // Without flags the first colour is returned and no random number is used up, so the counter
    // stays put.
    EXPECT_EQ(pickColor(colors, 0, &counter), colors[0]);
    EXPECT_EQ(counter, 100u);
    pickColor(colors, 1, &counter);
    EXPECT_EQ(counter, 101u);
    // With 0x10 added, each of the four bytes draws its own float, which moves the counter from
    // 101 to 105.
    pickColor(colors, 0x11, &counter);
    EXPECT_EQ(counter, 105u);
    // One float blends all four bytes.
    counter = 7;
    // The counter is raised before the table is read, so a counter of 7 reads entry 8.
    const float f = particleRandomFloat(8);
    const uint32_t mixed = pickColor(colors, 1, &counter);
    for (int b = 0; b < 4; ++b) {
        const int32_t a = (colors[0] >> (8 * b)) & 0xff, c = (colors[1] >> (8 * b)) & 0xff;
        // The blend is 8-bit fixed point: for the lowest byte, 0x44 to 0x88, a float of 0.5 would
        // give 68 + ((68 * 128) >> 8) = 102.
        EXPECT_EQ((mixed >> (8 * b)) & 0xff, static_cast<uint32_t>(a + (((c - a) * static_cast<int32_t>(f * 256.0f)) >> 8)));
    }
    // Flag 0x20 picks the second colour when the word's bit 0 is clear.
    counter = 0;
    const bool second = (particleRandomWord(1) & 1) == 0;
    EXPECT_EQ(pickColor(colors, 0x20, &counter), second ? colors[1] : colors[0]);
    counter = 0;
    // The three draws happen in a fixed order, reverse, flip V, flip U, one table word each; a set
    // bit 0 turns the flip on. Changing the order would change which word decides which flip.
    const uint32_t flips = pickRandomFlips(0x10 | 0x800 | 0x400, &counter);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ((flips & 0x4) != 0, (particleRandomWord(1) & 1) != 0);
    EXPECT_EQ((flips & 0x200) != 0, (particleRandomWord(2) & 1) != 0);
    EXPECT_EQ((flips & 0x100) != 0, (particleRandomWord(3) & 1) != 0);
}

TEST_F(BaseEffectTest, DrawFlagsOfAParameterBlock) {
    StubEffect<> e;
    struct Case {
        uint32_t word;
        uint8_t byte2, variation, control;
        uint32_t expect;
    };
    // The variation byte alone gives 0x200, but the rows with 0x10000000, 0x400 or 0x8 in the word
    // also set it and expect no 0x200, so those bits take precedence over it.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 0, 1, 0x1000},  // NoFogMode
        {0xC00000, 0, 0, 0, 0x20000},
        {0x4 | 0x20 | 0x80, 0, 0, 0, 0x100 | 0x2 | 0x8},
        {0x80000000, 0, 0, 0, 0x4},
        {0x10 | 0x20000000, 0, 1, 0, 0x1 | 0x1000000 | 0x200},
        {0x10 | 0x20000000, 0, 1, 2, 0x1 | 0x1000000},  // VBInvalidMode drops the variation bit
        {0x4000, 2, 1, 0, 0x20},                        // byte 2 bit 1 wins
        {0x10000000, 0, 1, 0, 0x200001},
        {0x400, 0, 1, 0, 0x800},
        {0x8, 0, 1, 0, 0x100000},
        {0, 0, 1, 0, 0x200},
    };
    for (const Case& c : cases) {
        uint8_t block[64] = {};
        std::memcpy(block + 4, &c.word, 4);
        block[2] = c.byte2;
        block[22] = c.variation;
        // Both modes are written for every case because the effect is shared; otherwise a bit set
        // by one row would leak into the next.
        e.setControl(uBaseEffect::kNoFogMode, c.control & 1);
        e.setControl(uBaseEffect::kVBInvalidMode, c.control & 2);
        EXPECT_EQ(e.calcDrawFlags(block), c.expect) << std::hex << c.word;
    }
    uint8_t block[64] = {};
    // Bytes 60 and 61 hold an offset from the block's start to a further flag word; writing the
    // low byte is enough in a zeroed block.
    block[60] = 40;
    block[40] = 1;
    EXPECT_EQ(e.calcDrawFlags(block), 0x20000000u);
    block[40] = 2;
    EXPECT_EQ(e.calcDrawFlags(block), 0x40000000u);
    // The word must lie within the bytes the block has.
    EXPECT_TRUE(uBaseEffect::drawFlagWordFits(block, 64));
    EXPECT_FALSE(uBaseEffect::drawFlagWordFits(block, 61)) << "the offset itself runs out";
    // The word at 100 ends at byte 104, so 104 bytes are just enough and 103 cut off its last
    // byte. The array itself has only 64 bytes, so the check may read the offset but not the word
    // it names.
    block[60] = 100;
    EXPECT_TRUE(uBaseEffect::drawFlagWordFits(block, 104));
    EXPECT_FALSE(uBaseEffect::drawFlagWordFits(block, 103));
    block[60] = 0;
    EXPECT_TRUE(uBaseEffect::drawFlagWordFits(block, 62)) << "no word named";
}

// Reference rotation of an order with column vectors: the first axis of the order is applied
// first, so its matrix stands rightmost.
Eigen::Quaternionf referenceQuat(const JxVector3& a, uint32_t order) {
    const Eigen::AngleAxisf rx(a.x, Eigen::Vector3f::UnitX()), ry(a.y, Eigen::Vector3f::UnitY()),
        rz(a.z, Eigen::Vector3f::UnitZ());
    Eigen::Quaternionf q;
    // Order 0, for example, turns about X, then Y, then Z, and so is written rz * ry * rx.
    switch (order) {
        case 0: q = rz * ry * rx; break;
        case 1: q = ry * rz * rx; break;
        case 2: q = rz * rx * ry; break;
        case 3: q = rx * rz * ry; break;
        case 4: q = ry * rx * rz; break;
        default: q = rx * ry * rz; break;
    }
    return q;
}

TEST_F(BaseEffectTest, QuaternionsAgreeWithEigenInEveryOrder) {
    std::mt19937 rng(51);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    for (uint32_t order = 0; order < 6; ++order) {
        for (int i = 0; i < 200; ++i) {
            // Y stays within about 1.4 radians, short of a quarter turn, which keeps orders 0 and
            // 5, where Y is the middle axis, away from the pole where two axes line up.
            const JxVector3 a{angle(rng), angle(rng) * 0.45f, angle(rng), 0.0f};
            const JxVector4 q = eulerToQuaternion(a, order);
            Eigen::Quaternionf ref = referenceQuat(a, order);
            // q and -q are the same rotation; eulerToQuaternion returns the one with w >= 0, so
            // the reference is brought to that sign before comparing components.
            if (ref.w() < 0) ref.coeffs() = -ref.coeffs();
            EXPECT_GE(q.w, 0.0f);
            EXPECT_NEAR(q.x, ref.x(), 2e-4f) << order;
            EXPECT_NEAR(q.y, ref.y(), 2e-4f) << order;
            EXPECT_NEAR(q.z, ref.z(), 2e-4f) << order;
            EXPECT_NEAR(q.w, ref.w(), 2e-4f) << order;
            // The row-vector matrix of q is the transpose of Eigen's column-vector matrix.
            const JxMatrix44 m = quaternionToMatrix(q, {0, 0, 0, 0});
            const Eigen::Matrix3f r = ref.toRotationMatrix();
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) EXPECT_NEAR(m.m[row][col], r(col, row), 2e-4f);
            // The angles come back in the same order.
            const JxVector4 back = eulerToQuaternion(quaternionToEuler(q, order), order);
            // Different angles can describe one rotation, so the round trip is judged by the
            // quaternions: a dot product of 1 or -1 means the same rotation.
            EXPECT_NEAR(std::fabs(back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w), 1.0f, 1e-4f);
        }
    }
}

TEST_F(BaseEffectTest, ParentFramesCarryTheEffectAndItsLossRunsTheEndType) {
    struct Case {
        uint32_t endType;
        uint32_t controlAfter;  // bits checked afterwards
        const char* generatorCall;
    };
    // End type 0 finishes at once, which reaches generator 0 as a kill call; type 1 only raises
    // the end request for a later step; type 2 holds on, with neither the request nor a checked
    // call.
    const Case cases[] = {{0, 0, "0:kill1"}, {1, uBaseEffect::kEndRequest, nullptr}, {2, 0, nullptr}};
    for (const Case& c : cases) {
        EflImage img;
        img.entries = {{}};
        img.joints = {{}};
        rEffectList* list = effecttest::loadList(img.build());
        ASSERT_NE(list, nullptr);
        Parent parent;
        parent.mWorldMatrix = quaternionToMatrix({0, 0.70710677f, 0, 0.70710677f}, {10, 0, 0, 0});
        // The log and the parent are declared before the effect that points to them, so they
        // outlive it.
        effecttest::CallLog log;
        StubEffect<> e(&log);
        e.setStateNibble(0, c.endType);
        e.startWithParent(list, ~0u, ~0u, {0, 0, 0, 1}, &parent, -1, {0, 0, 1, 0}, 0);
        EXPECT_NEAR(e.mPos.x, 11.0f, 1e-5f);  // +Z offset turned a quarter about Y onto +X
        EXPECT_NEAR(e.mPos.z, 0.0f, 1e-5f);
        parent.setState(cUnit::kStateDying);
        // The loss is noticed during the matrix rebuild, not when the parent changes state. The
        // effect drops its pointer, marks the parent as lost and stays at its last place, x = 11.
        e.updateWorldMatrix();
        EXPECT_EQ(e.mpParent, nullptr);
        EXPECT_TRUE(e.getStateWord() & uBaseEffect::kStateParentLost);
        EXPECT_EQ(e.getControl() & uBaseEffect::kEndRequest, c.controlAfter);
        EXPECT_NEAR(e.mPos.x, 11.0f, 1e-5f);
        if (c.generatorCall) {
            EXPECT_EQ(log.count(c.generatorCall), 1u) << c.endType;
        }
        list->release();
    }
}

TEST_F(BaseEffectTest, OriginShiftMovesThePositionAndBothFramesWithOrWithoutAParent) {
    // Relation type 3 keeps the effect's own position under a live parent, so the shifted
    // position must survive the next frame rebuild.
    for (const bool parented : {false, true}) {
        Parent parent;
        // If the parent's position leaked in, x would come out near 111 instead of 1 + 10 = 11.
        parent.mWorldMatrix = quaternionToMatrix({0, 0, 0, 1}, {100, 0, 0, 0});
        StubEffect<> e;
        if (parented) e.setParent(&parent, -1);
        e.setRelationType(3);
        e.mPos = {1, 2, 3, 0};
        e.updateWorldMatrix();
        e.shiftOrigin({10, 20, 30, 0}, 0);
        const float want[3] = {11, 22, 33};
        const float pos[3] = {e.mPos.x, e.mPos.y, e.mPos.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(pos[k], want[k]) << "parented " << parented << " axis " << k;
            EXPECT_FLOAT_EQ(e.getWorldFrame().m[3][k], want[k])
                << "parented " << parented << " axis " << k;
            EXPECT_FLOAT_EQ(e.mWorldMatrix.m[3][k], want[k])
                << "parented " << parented << " axis " << k;
        }
        // The rebuild starts again from mPos, so a shift applied to the matrices alone would fall
        // back to 1, 2, 3 here.
        e.updateWorldMatrix();
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(e.getWorldFrame().m[3][k], want[k])
                << "rebuilt, parented " << parented << " axis " << k;
        }
    }
}

TEST_F(BaseEffectTest, BoundaryWithNoViewGivesTheBoundaryType) {
    EflImage img;
    img.entries = {{}};
    img.joints = {{}};
    img.extra = true;
    img.extraFlags = 0x2;
    // Bits 16-19 carry the boundary type, 3, which the start copies into the state word.
    img.extraWord = (3u << 16) | (1u << 20);
    img.boundaryShape = true;
    img.shape[8] = 1.0f;
    img.shape[9] = 1e9f;
    rEffectList* list = effecttest::loadList(img.build());
    ASSERT_NE(list, nullptr);
    StubEffect<> e;
    e.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_EQ(e.getBoundaryType(), 3u);
    EXPECT_EQ(e.updateBoundaryState(), 3u);
    EXPECT_EQ(e.getBoundaryState(), 3u);
    // Type 0 reports the effect as visible (4), while type 7, beyond the outside states 1-3,
    // yields 0.
    e.setStateNibble(20, 0);
    EXPECT_EQ(e.updateBoundaryState(), 4u);
    e.setStateNibble(20, 7);
    EXPECT_EQ(e.updateBoundaryState(), 0u);
    list->release();
}

}  // namespace
