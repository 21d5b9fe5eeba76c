/*
 * Plays small effects built in memory and checks what uEffect2D does with them at set-up, in its
 * moves and at its end. Effect2DBuilder writes the header and entries, the World loads the bytes
 * as a resource, and attaching that resource to a unit normally runs the set-up at once, so
 * filters and effect-system limits must be in place before it. Later moves are driven by hand, and
 * the results are read from the unit's and generators' public fields. Tests that play several
 * effects destroy the unit, release the resource and clear the pointer between rounds, because
 * play() overwrites the pointer without releasing it.
 */
#include "engine/effect/effect2d_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/core/property_list.h"
#include "engine/effect/effect2d_test_support.h"
#include "engine/render/render_target_texture.h"

namespace {

using effect2dtest::frame;
using effect2dtest::spriteEntry;
using effect2dtest::World;

// Owns one unit and one resource reference per test. An ASSERT that leaves a test early relies on
// the destructor to clean up whatever the two members still hold.
class Effect2DUnitTest : public ::testing::Test {
protected:
    ~Effect2DUnitTest() override {
        // The unit goes first, while the resource it plays and the world are still alive. The
        // members' own destruction comes after this body, too late for that order.
        mUnit.reset();
        if (mResource) mResource->release();
    }
    // A unit playing the built effect; the resource must load.
    uEffect2D& play(const Effect2DBuilder& b, uint16_t control = 0) {
        // Whatever the pointer held before is lost here, so a caller playing a second effect has
        // to release the first resource beforehand.
        mResource = mWorld.load(b.build());
        // EXPECT rather than ASSERT, since the fatal macros return nothing and cannot be used in a
        // function that returns a reference.
        EXPECT_NE(mResource, nullptr);
        mUnit = std::make_unique<uEffect2D>();
        mUnit->setState(cUnit::kStateActive);
        // The bits are added before the resource is attached because attaching reads them: with
        // kSchedulerMode it leaves the set-up to the first move. The OR keeps kFirstStep, which a
        // new unit starts with.
        mUnit->mControl = uint16_t(mUnit->mControl | control);
        mUnit->setResource(mResource);
        return *mUnit;
    }

    // Declared first and so destroyed last, after the unit pointer.
    World mWorld;
    // The test's own reference, separate from the one the unit takes. Null means the test has
    // already given it up and the destructor has nothing to release.
    rEffect2D* mResource = nullptr;
    std::unique_ptr<uEffect2D> mUnit;
};

// Ordinals count the accepted entries while `entry` keeps the table index, so with entries 1 and 3
// accepted, generator 1 has ordinal 1 but entry 3. The capacities 4 to 8 differ per entry, which
// shows that each pool was sized from its own entry.
TEST_F(Effect2DUnitTest, EnabledEntriesBecomeGeneratorsInTableOrder) {
    Effect2DBuilder b;
    for (uint32_t i = 0; i < 5; ++i) {
        b.entries.push_back(spriteEntry(4 + i));
        b.entries.back().emission.u32(0x00, i == 1 || i == 3 ? 0x1 : 0x2);
    }
    uEffect2D unit;
    // Must precede setResource, which chooses the entries during its set-up.
    unit.mGroupFlag = 0x1;
    mResource = mWorld.load(b.build());
    ASSERT_NE(mResource, nullptr);
    unit.setResource(mResource);
    ASSERT_TRUE(unit.isSetUp());
    ASSERT_EQ(unit.mGeneratorNum, 2);
    EXPECT_EQ(unit.getGenerator(0)->ordinal, 0);
    EXPECT_EQ(unit.getGenerator(0)->entry, 1);
    EXPECT_EQ(unit.getGenerator(0)->capacity, 5);
    EXPECT_EQ(unit.getGenerator(1)->ordinal, 1);
    EXPECT_EQ(unit.getGenerator(1)->entry, 3);
    EXPECT_EQ(unit.getGenerator(1)->capacity, 7);
    // Records rounded to 16, then the pools of 5 and 7 sprites of 192 + 16 (motion 0) bytes.
    const uint32_t records = (2 * sizeof(uEffect2D::Generator) + 15) & ~15u;
    // The pools lie back to back after the records: 5 x 208 = 1040 bytes, then 7 x 208 = 1456. The
    // second pool therefore starts 1040 bytes after the first.
    EXPECT_EQ(unit.mGeneratorBuffSize, records + 5 * 208 + 7 * 208);
    EXPECT_EQ(unit.getGenerator(1)->pool, unit.getGenerator(0)->pool + 5 * 208);
}

// Each case must leave no generator block behind, and the following move must put the unit into
// the dying state instead of leaving it idle.
TEST_F(Effect2DUnitTest, SetupFailuresRecordTheirCauseAndTheUnitEndsAtItsMove) {
    struct Case {
        const char* name;
        uint32_t groupFlag;
        bool noAnimName;
        uint32_t entries;
        uint16_t error;
        bool damaged = false;
        bool targetWithoutTexture = false;
    };
    const Case cases[] = {
        {"no entry enabled", 0, false, 1, uEffect2D::kErrorResource},
        {"no entries", ~0u, false, 0, uEffect2D::kErrorResource},
        {"invalid slot", ~0u, true, 1, uEffect2D::kErrorGenerator},
        {"damaged entry", ~0u, false, 2, uEffect2D::kErrorResource, true},
        // A render target whose device texture does not exist yet: the drawing preparation fails.
        {"render target without texture", ~0u, false, 1, 0, false, true},
    };
    mWorld.resources().provide(&rRenderTargetTexture::DTI, "rt1");
    for (const Case& c : cases) {
        Effect2DBuilder b;
        for (uint32_t i = 0; i < c.entries; ++i) b.entries.push_back(spriteEntry());
        if (c.noAnimName) b.entries[0].kind.name(0x130, "");
        // Only the second entry is spoiled. The first is intact, yet the whole unit is refused
        // rather than played with one generator.
        if (c.damaged) b.entries[1].emission.u32(0x08, 0);
        if (c.targetWithoutTexture) b.header.name(0x80, "rt1");
        rEffect2D* r = mWorld.load(b.build());
        ASSERT_NE(r, nullptr) << c.name;
        uEffect2D unit;
        unit.setState(cUnit::kStateActive);
        unit.mGroupFlag = c.groupFlag;
        unit.setResource(r);
        EXPECT_FALSE(unit.isSetUp()) << c.name;
        // The mask covers two of the three error bits. The render-target case expects 0 here, so a
        // failed drawing preparation shows in isSetUp() and not in either of these bits.
        EXPECT_EQ(unit.getControl() & (uEffect2D::kErrorResource | uEffect2D::kErrorGenerator), c.error) << c.name;
        EXPECT_EQ(unit.mpGenerator, nullptr) << c.name;
        unit.move();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying)) << c.name;
        r->release();
    }
}

TEST_F(Effect2DUnitTest, AGeneratorBlockBeyondTheBoundIsRefused) {
    // Full pools of many entries ask for more than the bound: the set-up fails, nothing is held.
    Effect2DBuilder b;
    // Eight pools of 65535 sprites at 208 bytes ask for 109,050,240 bytes against a bound of
    // 33,554,432. Cut to the 4096-point budget they would need under 1 MB and fit, so the refusal
    // depends on the size being measured before that cut.
    for (uint32_t i = 0; i < 8; ++i) {
        b.entries.push_back(spriteEntry());
        b.entries.back().emission.u32(0x08, 0xffff);
    }
    rEffect2D* r = mWorld.load(b.build());
    ASSERT_NE(r, nullptr);
    uEffect2D unit;
    unit.setState(cUnit::kStateActive);
    unit.mGroupFlag = ~0u;
    unit.setResource(r);
    EXPECT_FALSE(unit.isSetUp());
    EXPECT_NE(unit.getControl() & uEffect2D::kErrorAlloc, 0u);
    EXPECT_EQ(unit.mpGenerator, nullptr);
    r->release();
}

// Entries asking for pools far beyond what the default effects use (a damaged or hostile file):
// every step emits hundreds of particles that never fade. The unit's pools together hold at
// most its point budget, so its live particles never cost more than that; an entry asking
// little keeps what it asks.
TEST_F(Effect2DUnitTest, LiveParticlesStayWithinTheUnitsPointBudget) {
    struct Case {
        const char* name;
        uint32_t entries;
        uint32_t shapeKind;
        uint32_t pointWord;
        uint32_t capacity;
        // Must agree with effect2dParticlePoints, which is checked below. For point word 0x1030,
        // 16 points with 3 subdivisions in each of the 15 segments make 16 + 45 = 61.
        uint32_t points;  // drawn per particle
        bool cut;         // the pools ask more than the budget
    };
    const Case cases[] = {
        {"one line generator of 60000", 1, 2, 0x0200, 60000, 2, true},
        {"eight sprite generators of 3000", 8, 0, 0, 3000, 1, true},
        {"subdivided lines", 2, 2, 0x1030, 5000, 16 + 3 * 15, true},
        {"a pool the size of the largest default", 1, 0, 0, 256, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect2DBuilder b;
        for (uint32_t i = 0; i < c.entries; ++i) {
            Effect2DBuilder::Entry e;
            e.emission = Effect2DBuilder::emissionBlock(c.capacity);
            // At 400 a step, one-point particles would pass 4096 within eleven steps, so 120
            // frames leave ample time for the pools to fill.
            e.emission.rangeU16(0x20, 400);
            e.shapeKind = uint8_t(c.shapeKind);
            e.kind = Effect2DBuilder::kindBlock(c.shapeKind, c.pointWord);
            b.entries.push_back(e);
        }
        uEffect2D& unit = play(b);
        ASSERT_TRUE(unit.isSetUp());
        ASSERT_EQ(unit.mGeneratorNum, c.entries);
        // The entries of a case share shape kind and point word, so the kind block of entry 0
        // stands for them all.
        ASSERT_EQ(effect2dParticlePoints(c.shapeKind, mResource->getBlock(mResource->getWord(0, 1))), c.points);
        uint32_t pooled = 0;
        for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) pooled += unit.getGenerator(i)->capacity * c.points;
        EXPECT_LE(pooled, uEffect2D::kMaxUnitPoints);
        if (!c.cut) {
            EXPECT_EQ(unit.getGenerator(0)->capacity, c.capacity);
        }
        // The peak over all frames is kept, since the last frame's count alone could miss an
        // earlier excess.
        uint32_t most = 0;
        for (uint32_t f = 0; f < 120; ++f) {
            frame(unit);
            uint32_t live = 0;
            for (uint32_t i = 0; i < unit.mGeneratorNum; ++i) live += unit.getGenerator(i)->liveCount * c.points;
            most = std::max(most, live);
        }
        EXPECT_LE(most, uEffect2D::kMaxUnitPoints);
        // The pools fill: the bound, not a failed effect, holds the count.
        EXPECT_GE(most, c.cut ? uEffect2D::kMaxUnitPoints - c.points * c.entries : c.capacity);
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DUnitTest, RibbonParticleSizeAndDrawingNeed) {
    // 5 points, storage mode 1, 3 subdivisions; fade kind 7, motion kind 2.
    const uint32_t pointWord = 0x0531;
    // 192 bytes of header and ribbon fields, 112 for the chain, 48 for fade kind 7 and 64 for
    // motion kind 2 add up to 416.
    EXPECT_EQ(effect2dParticleSize(1, 7, 2, Effect2DBuilder::kindBlock(1, pointWord).bytes().data()), 416u);
    // The 5 points with 3 subdivisions in each of 4 segments give 5 + 12 = 17 vertices. The raw
    // list takes 40 bytes rounded to 48, the subdivided list 136 rounded to 144, and the vertices
    // 17 x 64 = 1088, together 1280.
    EXPECT_EQ(effect2dDrawNeed(pointWord), 1280u);
    Effect2DBuilder b;
    b.entries.push_back({});
    auto& e = b.entries.back();
    e.emission = Effect2DBuilder::emissionBlock(2);
    e.shapeKind = 1;
    e.kind = Effect2DBuilder::kindBlock(1, pointWord);
    e.fadeKind = 7;
    e.fade = Effect2DBlock(0x28);
    e.motionKind = 2;
    e.motion = Effect2DBlock(0x38);
    uEffect2D& unit = play(b);
    ASSERT_TRUE(unit.isSetUp());
    EXPECT_EQ(unit.getGenerator(0)->particleSize, 416);
    EXPECT_EQ(unit.mDrawBuffSize, 1280u);
    // The optional records follow the fixed part in the order chain, fade, motion, at 192, 304 and
    // 352. The 64-byte motion record then ends exactly at the particle size of 416.
    EXPECT_EQ(unit.getGenerator(0)->shapeOffset, 192);
    EXPECT_EQ(unit.getGenerator(0)->fadeOffset, 192 + 112);
    EXPECT_EQ(unit.getGenerator(0)->motionOffset, 192 + 112 + 48);
}

TEST(Effect2DCreation, TheTypeRecordAndCreateInstanceGiveAlignedUnits) {
    // Both ways of creating a unit are held to the same promises. No world or resource exists
    // here, so constructing and deleting a unit must work without either.
    for (JxObject* object : {uEffect2D::createInstance(), uEffect2D::DTI.newInstance()}) {
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getDTI(), &uEffect2D::DTI);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        auto* unit = static_cast<uEffect2D*>(object);
        EXPECT_EQ(unit->mGeneratorNum, 0u);
        delete unit;
    }
}

// Sizes are sums of a fixed part per shape kind and the chain, fade and motion records, which
// makes a wrong size for one record visible in the total.
TEST(Effect2DSizes, ParticleSizeByKinds) {
    struct Case {
        uint32_t shape, fade, motion, pointWord, size;
    };
    // Unknown kinds are treated differently: fade 9 and motion 9 add nothing, leaving a pointless
    // ribbon at its fixed 192 bytes, while an unknown shape such as 5 makes the whole size 0,
    // which callers take as a refusal.
    const Case cases[] = {
        {0, 0, 0, 0, 192 + 16},        {0, 1, 1, 0, 192 + 16 + 64},  {2, 8, 3, 0x0300, 160 + 80 + 48 + 16},
        {3, 4, 5, 0x0202, 128 + 48 + 16}, {1, 9, 9, 0, 192},        {3, 0, 0, 0x0100, 128 + 32 + 16},
        {5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The builder gets shape 0 in place of an unknown one, so only the size function is
        // confronted with kind 5.
        const Effect2DBlock k = Effect2DBuilder::kindBlock(c.shape > 4 ? 0 : c.shape, c.pointWord);
        EXPECT_EQ(effect2dParticleSize(c.shape, c.fade, c.motion, k.bytes().data()), c.size)
            << c.shape << " " << c.fade << " " << c.motion;
    }
    // A model adds 32 bytes when it names a chain record (kind block 0x118); fade kinds 1-6 add 16,
    // 7 and 8 add 48.
    Effect2DBlock model = Effect2DBuilder::kindBlock(4);
    model.u32(0x118, 0);
    // 224 + 16 + 64 = 304 without a chain record; naming one at 0x118 raises the same particle to
    // 336.
    EXPECT_EQ(effect2dParticleSize(4, 6, 2, model.bytes().data()), 224u + 16u + 64u);
    model.u32(0x118, 0x40);
    EXPECT_EQ(effect2dParticleSize(4, 6, 2, model.bytes().data()), 224u + 32u + 16u + 64u);
    EXPECT_EQ(effect2dParticleSize(4, 7, 0, model.bytes().data()), 224u + 32u + 48u + 16u);
    // n points, s subdivisions: (s ? 8n : 0) + 8V + 64V, each rounded up to 16.
    EXPECT_EQ(effect2dDrawNeed(0x0400), 32u + 256u);
    EXPECT_EQ(effect2dDrawNeed(0x0310), 32u + 48u + 320u);
    EXPECT_EQ(effect2dDrawNeed(0), 0u);
}

TEST_F(Effect2DUnitTest, DrawingNeedBeyondTheScratchSliceIsRefused) {
    Effect2DBuilder b;
    b.entries.push_back({});
    b.entries[0].emission = Effect2DBuilder::emissionBlock(2);
    b.entries[0].shapeKind = 3;
    // These give 255 + 254 x 15 = 4065 vertices and a need of 2048 + 32528 + 260160 = 294,736
    // bytes, far above the 32,768 allowed on the next line.
    b.entries[0].kind = Effect2DBuilder::kindBlock(3, 0xfff0);  // 255 points, 15 subdivisions
    mWorld.effects().setTempBuffSize(0x8000);
    uEffect2D& unit = play(b);
    EXPECT_FALSE(unit.isSetUp());
    EXPECT_TRUE(unit.getControl() & uEffect2D::kErrorGenerator);
    // A slice of exactly the needed size is accepted, so the limit is inclusive. The same unit is
    // set up again, which shows that an earlier failure does not bar a later success.
    mWorld.effects().setTempBuffSize(effect2dDrawNeed(0xfff0));
    EXPECT_TRUE(unit.setupGenerators());
}

// A second set-up of a running unit that fails before the block is allocated leaves it
// without generators, not set up, keeping its kill number; the late move and the next move then
// reach no generator, and the move ends the unit.
TEST_F(Effect2DUnitTest, FailedSetUpOfASetUpUnitLeavesNoGenerators) {
    struct Case {
        const char* name;
        // Plain function pointers suffice because the lambdas in the table capture nothing.
        void (*breakIt)(uEffect2D&, sEffect&);
    };
    const Case cases[] = {
        {"no entry enabled any more", [](uEffect2D& u, sEffect&) { u.mGroupFlag = 0; }},
        {"scratch slice too small for the list", [](uEffect2D&, sEffect& fx) { fx.setTempBuffSize(16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored in every round, before play() runs the first set-up, because a case may have
        // shrunk the slice.
        mWorld.effects().setTempBuffSize(0x8000);
        Effect2DBuilder b;
        b.entries = {spriteEntry(), spriteEntry(), spriteEntry()};
        if (mResource) mResource->release();
        mResource = nullptr;
        uEffect2D& unit = play(b);
        unit.setKillNo(7);
        ASSERT_TRUE(unit.isSetUp());
        ASSERT_EQ(unit.mGeneratorNum, 3);
        unit.moveLate();
        c.breakIt(unit, mWorld.effects());
        EXPECT_FALSE(unit.setupGenerators());
        EXPECT_TRUE(unit.getControl() & uEffect2D::kErrorResource);
        EXPECT_FALSE(unit.isSetUp());
        EXPECT_EQ(unit.mGeneratorNum, 0);
        EXPECT_EQ(unit.mGeneratorMoveNum, 0);
        EXPECT_EQ(unit.mGeneratorBuffSize, 0u);
        EXPECT_EQ(unit.mDrawBuffSize, 0u);
        EXPECT_EQ(unit.mpGenerator, nullptr);
        EXPECT_EQ(unit.getGenerator(0), nullptr);
        // The kill number shares mModeWord with the set-up bit that the failure clears, so
        // clearing the whole word would lose it.
        EXPECT_EQ(unit.getKillNo(), 7u);
        // Fatal on purpose: if the unit still claimed to be set up, the late move below would go
        // on to generators that no longer exist.
        ASSERT_FALSE(unit.isSetUp()) << "the late move would reach null generators";
        unit.moveLate();
        unit.move();  // tries again, fails again and ends
        EXPECT_EQ(unit.getState(), cUnit::kStateDying);
        EXPECT_EQ(unit.mGeneratorNum, 0);
    }
}

// The first late move takes its step count from the loop frame and not from the frame time. The
// count is kept in the 8-bit mStepNum, so 300 becomes 300 - 256 = 44 and 256 becomes 0, and the
// timer advances by the shortened count.
TEST_F(Effect2DUnitTest, FirstLateMoveRunsLoopFrameStepsInEightBits) {
    struct Case {
        uint32_t loopFrame, steps;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 5}, Case{300, 44}, Case{256, 0}}) {
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        uEffect2D& unit = play(b);
        unit.setLoopFrame(c.loopFrame);
        unit.moveLate();
        EXPECT_EQ(unit.mStepNum, c.steps) << c.loopFrame;
        EXPECT_EQ(unit.mTimer, c.steps) << c.loopFrame;
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

// An effect authored at 30 steps a second and shown at 60 gains half a step per late move. Four
// moves give two whole steps and no remainder, and the fifth leaves 0.5, which is 128 in 1/256.
TEST_F(Effect2DUnitTest, StepsFollowTheFrameTimeAtTheAuthoredRate) {
    Effect2DBuilder b;
    b.baseFps = 30.0f;
    b.entries = {spriteEntry()};
    uEffect2D& unit = play(b);
    mWorld.effects().mEffectFps = 60.0f;
    mWorld.effects().mEffectFpsEnable = true;
    unit.moveLate();  // the first step
    uint32_t steps[4];
    for (uint32_t& s : steps) {
        unit.moveLate();
        s = unit.mStepNum;
    }
    // Only the sum is checked, which leaves open which of the late moves take the whole steps.
    EXPECT_EQ(steps[0] + steps[1] + steps[2] + steps[3], 2u);
    EXPECT_FLOAT_EQ(unit.mTimeInterpolationRate, 0.0f);
    unit.moveLate();
    EXPECT_FLOAT_EQ(unit.mTimeInterpolationRate, 0.5f);
    EXPECT_EQ(unit.mInterpolation256, 128);
    // A frame time worth 300 steps wraps the count to 44.
    unit.mDeltaTime = 600.0f;
    const uint32_t before = unit.mTimer;
    unit.moveLate();
    EXPECT_EQ(unit.mStepNum, 44);
    EXPECT_EQ(unit.mTimer, before + 44);
}

// Converting NaN or a float outside the integer's range to an integer is undefined in C++, so such
// times have to be caught before the conversion. They and negative times give no step and a
// fraction of 0, never a negative one that would make drawing extrapolate.
TEST_F(Effect2DUnitTest, FrameTimesPastTheIntegersOrBelowZeroTakeNoStep) {
    struct Case {
        float deltaTime;
        uint32_t steps;
    };
    for (const Case c : {Case{1.0e30f, 0}, Case{-2.6e27f, 0}, Case{std::nanf(""), 0}, Case{2.0f, 2},
                         Case{-0.5f, 0}, Case{-1.5f, 0}}) {
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        uEffect2D& unit = play(b);
        // Takes the loop-frame steps out of the way, so that the next late move is the first one
        // governed by mDeltaTime.
        unit.moveLate();  // the first step
        unit.mDeltaTime = c.deltaTime;
        unit.moveLate();
        EXPECT_EQ(unit.mStepNum, c.steps) << c.deltaTime;
        EXPECT_EQ(unit.mInterpolation256, 0) << c.deltaTime;
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

// The end type decides what running out of life means: 0 finishes the generators, 1 ends the unit
// itself, and 2 merely releases the hold, so that the generators carry on.
TEST_F(Effect2DUnitTest, LifeEndsByEndType) {
    for (uint32_t endType : {0u, 1u, 2u}) {
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        uEffect2D& unit = play(b);
        unit.setEndType(endType);
        unit.setLifeFrame(10);
        // Nine frames bring the count from 10 to 1 with the unit still active; the frame after the
        // loop is the one that reaches 0.
        for (uint32_t f = 1; f < 10; ++f) frame(unit);
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateActive));
        EXPECT_EQ(unit.mLifeCount, 1);
        frame(unit);
        EXPECT_EQ(unit.mLifeCount, 0);
        const uEffect2D::Generator* g = unit.getGenerator(0);
        switch (endType) {
        case 0:
            EXPECT_TRUE(g->flags & uEffect2D::Generator::kFinished);
            EXPECT_FALSE(g->stateBits & uEffect2D::Generator::kHold);
            break;
        case 1: EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying)); break;
        default:
            EXPECT_FALSE(g->flags & uEffect2D::Generator::kFinished);
            EXPECT_FALSE(g->stateBits & uEffect2D::Generator::kHold);
            break;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

// Both ends of the range are 1. Number 0 lies just below it and 2 just above, and both survive,
// while 1 ends the unit, so the range includes its ends.
TEST_F(Effect2DUnitTest, KillRangeEndsOnlyNumberedUnitsInside) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    uEffect2D& unit = play(b);
    mWorld.effects().setKillNoMin(1);
    mWorld.effects().setKillNoMax(1);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateActive));  // kill number 0
    unit.setKillNo(2);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateActive));
    unit.setKillNo(1);
    unit.move();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
}

// The property's setter checks the control bit itself: the first write of 77 is dropped silently
// and the second, with the bit set, is kept.
TEST_F(Effect2DUnitTest, TimerPropertyWritesOnlyUnderTimerControl) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    uEffect2D& unit = play(b);
    JxPropertyList list;
    unit.registerProperties(&list);
    JxProperty* timer = list.findPropertyByName("mTimer");
    ASSERT_NE(timer, nullptr);
    timer->setU32(77);
    EXPECT_EQ(unit.mTimer, 0u);
    unit.setControl(uEffect2D::kTimerControlMode, true);
    timer->setU32(77);
    EXPECT_EQ(unit.mTimer, 77u);
    // Two late moves cover both ways of counting steps, the first by loop frame and the second by
    // frame time.
    unit.moveLate();
    unit.moveLate();
    EXPECT_EQ(unit.mTimer, 77u);  // not advanced under timer control
}

// In this mode ending means sleeping: the unit stays active and keeps its generators and resource,
// ready to be woken by the restart flag without a new set-up.
TEST_F(Effect2DUnitTest, SchedulerModeSleepsKeepingGeneratorsUntilRestarted) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    uEffect2D& unit = play(b, uEffect2D::kSchedulerMode);
    EXPECT_FALSE(unit.isSetUp());  // waits for the first move
    unit.move();
    ASSERT_TRUE(unit.isSetUp());
    unit.setKillNo(5);
    mWorld.effects().setKillNoMin(5);
    mWorld.effects().setKillNoMax(5);
    unit.move();
    EXPECT_TRUE(unit.isSleep());
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateActive));
    EXPECT_TRUE(unit.isSetUp());
    EXPECT_EQ(unit.getResource(), mResource);
    const uint32_t timer = unit.mTimer;
    unit.moveLate();
    EXPECT_EQ(unit.mTimer, timer);
    unit.setRestart(true);
    unit.moveLate();
    EXPECT_FALSE(unit.isSleep());
    // The restart puts the timer back to 0 and the same late move then runs the first step, one by
    // the default loop frame, hence 1.
    EXPECT_EQ(unit.mTimer, 1u);
}

// Randomness is read from tables through a cursor, so returning the cursor to its start makes the
// effect replay identically. A random start must therefore be kept from the set-up and not drawn
// again.
TEST_F(Effect2DUnitTest, RestartReturnsEachCursorToItsStart) {
    Effect2DBuilder b;
    b.entries = {spriteEntry(), spriteEntry()};
    b.entries[0].emission.u32(0x0c, 1234);
    b.entries[1].emission.u32(0x0c, 0xffffffff);  // random start, drawn at set-up only
    uEffect2D& unit = play(b);
    unit.setLifeFrame(20);
    const uint32_t randomStart = unit.getGenerator(1)->startCursor;
    EXPECT_EQ(unit.getGenerator(0)->startCursor, 1234);
    EXPECT_LT(randomStart, 4096u);
    for (uint32_t f = 0; f < 5; ++f) frame(unit);
    EXPECT_NE(unit.getGenerator(0)->cursor, 1234u);
    EXPECT_GT(unit.getGenerator(0)->liveCount, 0);
    unit.restart();
    EXPECT_EQ(unit.getGenerator(0)->cursor, 1234u);
    EXPECT_EQ(unit.getGenerator(1)->cursor, randomStart);
    EXPECT_EQ(unit.getGenerator(0)->liveCount, 0);
    EXPECT_EQ(unit.mTimer, 0u);
    EXPECT_EQ(unit.mLifeCount, 20);  // the whole life again
    // With the flag back, the next late move runs the loop-frame steps again, as after a new
    // set-up.
    EXPECT_TRUE(unit.getControl() & uEffect2D::kFirstStep);
}

// A followed unit's death must be noticed and the pointer dropped in the next move or late move,
// as the parents here are locals that soon go out of scope. The end type then decides the unit's
// fate as it does at the end of life.
TEST_F(Effect2DUnitTest, FollowedUnitThatDiesEndsOrFinishes) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    // Not set up yet (scheduler mode): the dead parent ends the unit at its move.
    {
        uEffect2D& unit = play(b, uEffect2D::kSchedulerMode);
        uCoord parent;
        unit.setParentUnit(&parent);
        EXPECT_TRUE(unit.getControl() & uEffect2D::kWorldPosMode);
        parent.setState(cUnit::kStateDead);
        unit.move();
        // Ending under kSchedulerMode means sleep, which is why the state is not checked for dying
        // here.
        EXPECT_TRUE(unit.isSleep());
        EXPECT_EQ(unit.mpParent, nullptr);
    }
    mUnit.reset();
    mResource->release();
    // Set up: end type 0 finishes the generators; the parent's position is followed while alive.
    uEffect2D& unit = play(b);
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    // The fourth row of the world matrix holds the translation. Only the matrix is set and not the
    // parent's own position, so the unit must take its position from there.
    parent.mWorldMatrix.m[3][0] = 7.0f;
    unit.setParentUnit(&parent);
    unit.moveLate();
    EXPECT_EQ(unit.mPos.x, 7.0f);
    parent.setState(cUnit::kStateDead);
    unit.moveLate();
    EXPECT_EQ(unit.mpParent, nullptr);
    EXPECT_TRUE(unit.getGenerator(0)->flags & uEffect2D::Generator::kFinished);
    mUnit.reset();
    mResource->release();
    // End type 1 asks for a finish, which ends the unit in the same late move; end type 2 lets
    // go of the hold and keeps emitting.
    for (const uint32_t endType : {1u, 2u}) {
        SCOPED_TRACE(endType);
        uEffect2D& u = play(b);
        u.setEndType(endType);
        uCoord followed;
        followed.setState(cUnit::kStateActive);
        u.setParentUnit(&followed);
        u.moveLate();
        followed.setState(cUnit::kStateDead);
        u.moveLate();
        EXPECT_EQ(u.mpParent, nullptr);
        const uEffect2D::Generator* g = u.getGenerator(0);
        // Even for the unit that is already dying the generator block still exists, so the flags
        // below can be read.
        ASSERT_NE(g, nullptr);
        EXPECT_FALSE(g->flags & uEffect2D::Generator::kFinished);
        // The request is raised and consumed within one late move, so only its effect on the state
        // can be seen afterwards.
        EXPECT_FALSE(u.getControl() & uEffect2D::kFinishRequest);
        if (endType == 1) {
            EXPECT_EQ(u.getState(), uint32_t(cUnit::kStateDying));
        } else {
            EXPECT_EQ(u.getState(), uint32_t(cUnit::kStateActive));
            EXPECT_FALSE(g->stateBits & uEffect2D::Generator::kHold);
        }
        mUnit.reset();
        mResource->release();
    }
    // The loop's last round has released the resource, so the destructor must not do it again.
    mResource = nullptr;
}

TEST_F(Effect2DUnitTest, DistanceAlphaByBand) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    // The alpha rises from distance 10 to 20, stays full up to 100 and falls to zero at 200. At 15
    // it is 5/10 of 256 = 128, and at 175 it is 25/100 of 256 = 64.
    b.header.u16(0x02, 1).f32(0x30, 10.0f).f32(0x34, 20.0f).f32(0x38, 100.0f).f32(0x3c, 200.0f);
    uEffect2D& unit = play(b);
    struct Case {
        float d;
        int32_t alpha;
    };
    for (const Case c : {Case{5, 0}, Case{10, 0}, Case{15, 128}, Case{20, 256}, Case{100, 256}, Case{150, 128},
                         Case{175, 64}, Case{200, 0}, Case{250, 0}}) {
        EXPECT_EQ(unit.calcDistanceAlpha({c.d, 0, 0, 0}), c.alpha) << c.d;
    }
    // Stays in force for the rest of the test, which is why a distance halfway through a band now
    // gives 64 instead of 128.
    unit.mAlphaRate = 0.5f;
    EXPECT_EQ(unit.calcDistanceAlpha({50, 0, 0, 0}), 128);
    // The near and far bands can draw nothing, each by its own flag.
    mResource->mpData[0x03] = 0x04;
    EXPECT_EQ(unit.calcDistanceAlpha({15, 0, 0, 0}), 0);
    EXPECT_EQ(unit.calcDistanceAlpha({150, 0, 0, 0}), 64);
    mResource->mpData[0x03] = 0x08;
    EXPECT_EQ(unit.calcDistanceAlpha({15, 0, 0, 0}), 64);
    EXPECT_EQ(unit.calcDistanceAlpha({150, 0, 0, 0}), 0);
    mResource->mpData[0x03] = 0x0c;
    EXPECT_EQ(unit.calcDistanceAlpha({15, 0, 0, 0}), 0);
    EXPECT_EQ(unit.calcDistanceAlpha({150, 0, 0, 0}), 0);
    EXPECT_EQ(unit.calcDistanceAlpha({50, 0, 0, 0}), 128);
}

TEST_F(Effect2DUnitTest, AttachingTheHeldResourceAgainKeepsIt) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    uEffect2D& unit = play(b);
    // The unit holds the only reference.
    rEffect2D* r = mResource;
    mResource = nullptr;
    r->release();
    ASSERT_EQ(r->getRefCount(), 1);
    // With a single reference left, releasing the held resource before taking the new one would
    // destroy the very object being attached.
    unit.setResource(r);
    EXPECT_EQ(unit.getResource(), r);
    EXPECT_TRUE(r->isAlive());
    EXPECT_EQ(r->getRefCount(), 1);
    EXPECT_TRUE(unit.isSetUp());
}

// Layers 1 to 3 have passes of their own. Layer 0 and everything above 3 fall back to 16, with 4
// testing the first value past the table.
TEST_F(Effect2DUnitTest, DrawLayerPicksTheScenePass) {
    struct Case {
        uint8_t layer, pass;
    };
    for (const Case c : {Case{0, 16}, Case{1, 22}, Case{2, 18}, Case{3, 14}, Case{4, 16}, Case{200, 16}}) {
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        b.header.u8(0x01, c.layer);
        uEffect2D& unit = play(b);
        EXPECT_EQ(unit.mScenePass, c.pass) << int(c.layer);
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

// Material 0x6 matches the filter 0x2 although the two are not equal, since one shared bit is
// enough. The group filter keeps its all-ones default and excludes nothing here.
TEST_F(Effect2DUnitTest, MaterialBitsFilterEntriesLikeGroupBits) {
    Effect2DBuilder b;
    for (const uint32_t material : {0x1u, 0x2u, 0x6u}) {
        b.entries.push_back(spriteEntry());
        b.entries.back().emission.u32(0x04, material);
    }
    mResource = mWorld.load(b.build());
    ASSERT_NE(mResource, nullptr);
    uEffect2D unit;
    unit.mMaterialFlag = 0x2;
    unit.setResource(mResource);
    ASSERT_TRUE(unit.isSetUp());
    ASSERT_EQ(unit.mGeneratorNum, 2);
    EXPECT_EQ(unit.getGenerator(0)->entry, 1);
    EXPECT_EQ(unit.getGenerator(1)->entry, 2);
}

TEST_F(Effect2DUnitTest, BoundsNameAndOriginShift) {
    Effect2DBuilder b;
    b.entries = {spriteEntry(), spriteEntry()};
    uEffect2D& unit = play(b);
    unit.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    float x = 0, y = 0, z = 0, r = 0;
    EXPECT_TRUE(unit.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(r, 100.0f);
    // The type name is the resource's file name.
    mResource->setPath("effect\\hit\\spark");
    EXPECT_STREQ(unit.getTypeName(), "spark");
    mResource->setPath("flash");
    EXPECT_STREQ(unit.getTypeName(), "flash");
    // Every generator's world origin moves with the unit.
    for (uint32_t i = 0; i < 2; ++i) {
        float* o = unit.getGenerator(i)->worldOrigin;
        o[0] = 10.0f * float(i);
        o[1] = 1.0f;
        o[2] = -1.0f;
    }
    unit.shiftOrigin({0.5f, -2.0f, 4.0f, 0.0f}, 0);
    for (uint32_t i = 0; i < 2; ++i) {
        const float* o = unit.getGenerator(i)->worldOrigin;
        EXPECT_EQ(o[0], 10.0f * float(i) + 0.5f) << i;
        EXPECT_EQ(o[1], -1.0f) << i;
        EXPECT_EQ(o[2], 3.0f) << i;
    }
}

// A chain of no points still counts as one point in the unit's budget. Four such particles stay
// far below 4096, so the capacity is not cut.
TEST_F(Effect2DUnitTest, ChainsOfNoPointsStillSetUpAndStep) {
    for (const uint32_t shape : {1u, 2u, 3u}) {
        Effect2DBuilder b;
        b.entries.push_back({});
        b.entries[0].emission = Effect2DBuilder::emissionBlock(4);
        b.entries[0].shapeKind = uint8_t(shape);
        b.entries[0].kind = Effect2DBuilder::kindBlock(shape, 0);
        uEffect2D& unit = play(b);
        EXPECT_TRUE(unit.isSetUp()) << shape;
        if (unit.isSetUp()) {
            EXPECT_EQ(unit.getGenerator(0)->capacity, 4) << shape;
        }
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DUnitTest, TargetClearColoursByTargetAndFilter) {
    // Colours are bytes r, g, b, a over 255; target 1 takes its own colour only under a filter
    // kind other than 0 and 5, else the flat normal (0.5, 0.5, 1, 1).
    struct Case {
        uint8_t filter;
        uint32_t target;
        float want[4];
    } cases[] = {
        {0, 0, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f}},
        {0, 1, {0.5f, 0.5f, 1.0f, 1.0f}},
        {5, 1, {0.5f, 0.5f, 1.0f, 1.0f}},
        {2, 1, {0.0f, 1.0f, 0x80 / 255.0f, 0x40 / 255.0f}},
        {2, 2, {0.0f, 0.0f, 0.0f, 0x7f / 255.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.filter) + " " + std::to_string(c.target));
        Effect2DBuilder b;
        b.entries = {spriteEntry()};
        b.header.u8(rEffect2D::kHeaderFilterKind, c.filter);
        uEffect2D& unit = play(b);
        // Assigned after play() because the set-up loads the clear colours from the header. The
        // lowest byte is red, so 0xff996633 reads as r 0x33, g 0x66, b 0x99, a 0xff.
        unit.mRTBaseMapColor = 0xff996633;
        unit.mRTNormalMapColor = 0x4080ff00;
        unit.mRTMaskMapAlpha = 0x7f;
        // Starting from -1, which no colour byte can give, exposes any channel the call leaves
        // unwritten.
        float out[4] = {-1, -1, -1, -1};
        unit.getTargetClearColour(c.target, out);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], c.want[k]) << k;
        mUnit.reset();
        mResource->release();
        mResource = nullptr;
    }
}

TEST_F(Effect2DUnitTest, HeaderSettingsReachTheUnit) {
    Effect2DBuilder b;
    b.entries = {spriteEntry()};
    // Nearly every field gets a value unlike the unit's default, so a setting that was never
    // copied would fail its check; layer 2, for instance, must turn the default pass 16 into 18.
    b.header.u8(0x00, 3).u8(0x01, 2).u16(0x02, 2).u32(0x04, 40).u32(0x08, 0x11223344).u16(0x1e, 0x5);
    uEffect2D& unit = play(b);
    EXPECT_EQ(unit.mDrawMode, 3u);
    EXPECT_EQ(unit.mScenePass, 18);
    EXPECT_EQ(unit.mDrawPriority, 40u);
    EXPECT_EQ(unit.mRTBaseMapColor, 0x11223344u);
    EXPECT_EQ(unit.getDrawView(), 0x5u);
    EXPECT_EQ(unit.getPassCount(), 1u);
    EXPECT_STREQ(unit.getTypeName(), mResource->getPath());
    EXPECT_EQ(unit.getSystemGroup(), 0x10u);
}

}  // namespace
