/*
 * Plays small effect lists, built in memory, through a stub effect and checks the state, control
 * bits, joints and generator calls that result. Most tests take the same path: fill an EflImage,
 * load it through the fixture, set state and life before the start operation, run whole frames,
 * then compare. The stub's generators write each logged call as generator index and name, such as
 * "0:init", into a CallLog, so order and counts can be tested as text. Set-up runs inside the
 * start operation unless scheduler mode is on, which is why many checks follow the start directly.
 * Tests of child effects and unit-generator families also depend on the order in which parent and
 * child are started, moved and destroyed.
 */
#include "engine/effect/effect_unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_generator.h"
#include "engine/framework/unit_system.h"

namespace {

using effecttest::CallLog;
using effecttest::EflImage;
using effecttest::GeneratorScript;
using effecttest::StubEffect;

// Holds what an effect needs around it: a resource stub, the effect system and the loaded lists.
// Effects are locals of the test bodies, so they are destroyed before the lists they play are
// released here.
class EffectUnitTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the lists are released while mEffects and
    // mResources still exist. A test must not release a list it got from list(), or its reference
    // would be given up twice.
    ~EffectUnitTest() override {
        for (rEffectList* l : mLists) l->release();
    }
    // Loads the image and keeps the list for release in the destructor. A failed load records a
    // non-fatal failure and returns null, so a test that dereferences the result needs its own
    // ASSERT_NE first.
    rEffectList* list(const EflImage& img, const char* path = "effect\\test.efl") {
        rEffectList* l = effecttest::loadList(img.build(), path);
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    // A list of `n` entries of kind 22, each on its own joint.
    rEffectList* simpleList(uint32_t n) {
        // Entry i names joint i, so no two entries share a joint: simpleList(3) gives three
        // generators on three joint records. Tests of shared or unused joints have to build their
        // own image.
        EflImage img;
        for (uint32_t i = 0; i < n; ++i) {
            img.entries.push_back({});
            img.entries.back().joint = i;
            img.joints.push_back({});
        }
        return list(img);
    }

    // Being declared first, it exists before mEffects is constructed and is destroyed after it;
    // swapping the two declarations would reverse that.
    effecttest::StubResources mResources;
    sEffect mEffects;
    std::vector<rEffectList*> mLists;
};

// Cuts the control word down to its error bits, so that comparisons with == are not disturbed by
// mode bits such as kSchedulerMode or kFresh.
constexpr uint32_t kErrors = uBaseEffect::kErrorMask;

// Each case stops set-up at a different stage: entry selection, generator creation, generator init
// or buffer allocation. The error field is compared for equality, so a second error bit would fail
// the case too. Whatever stage fails, generators, joints and the generator count must be back at
// null and zero.
TEST_F(EffectUnitTest, SetupFailuresLeaveTheirErrorBitAndNothingAllocated) {
    struct Case {
        const char* name;
        std::vector<EflImage::Entry> entries;
        GeneratorScript script;
        uint32_t groupFlag;
        uint32_t systemExclusion;
        uint32_t error;
        const char* destroyed;  // a generator made before the failure and destroyed again
    };
    EflImage::Entry plain;
    EflImage::Entry noPair;
    noPair.maskPair = false;
    EflImage::Entry kind27;
    // 27 equals kKindCount and is the first value past the valid kinds 0 to 26. In its case it
    // follows a plain entry, so generator 0 already exists when creation fails and has to be
    // destroyed again.
    kind27.kind = 27;
    EflImage::Entry light;
    light.kind = 10;
    EflImage::Entry group2;
    // Tested against group flag 0x1: 0x2 and 0x1 share no bit, so the only entry is disabled and
    // no generator remains.
    group2.groupMask = 0x2;
    GeneratorScript initFails;
    initFails.initFails = true;
    GeneratorScript allocFails;
    allocFails.allocFails = true;
    const Case cases[] = {
        {"masks", {group2}, {}, 0x1, 0, uBaseEffect::kErrorNoGenerator, nullptr},
        {"no mask pair", {noPair}, {}, ~0u, 0, uBaseEffect::kErrorNoGenerator, nullptr},
        {"kind 27", {plain, kind27}, {}, ~0u, 0, uBaseEffect::kErrorOutOfMemory, "0:destroy"},
        {"init", {plain}, initFails, ~0u, 0, uBaseEffect::kErrorNoList, "0:destroy"},
        {"buffers", {plain}, allocFails, ~0u, 0, uBaseEffect::kErrorOutOfMemory, "0:destroy"},
        {"exclusion", {light}, {}, ~0u, 1, uBaseEffect::kErrorNoGenerator, nullptr},
    };
    for (const Case& c : cases) {
        EflImage img;
        img.entries = c.entries;
        img.joints = {{}};
        rEffectList* l = list(img);
        ASSERT_NE(l, nullptr) << c.name;
        // Must be set before startAt, because set-up picks the enabled entries during that call.
        // Each case sets it anew, since the effect system is shared by the whole table.
        mEffects.mExclusionTrait = c.systemExclusion;
        CallLog log;
        StubEffect<> e(&log);
        e.script = c.script;
        e.setState(cUnit::kStateActive);
        e.startAt(l, c.groupFlag, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(e.getControl() & kErrors, c.error) << c.name;
        EXPECT_FALSE(e.isReady()) << c.name;
        EXPECT_EQ(e.getGenerators(), nullptr) << c.name;
        EXPECT_EQ(e.getJoints(), nullptr) << c.name;
        EXPECT_EQ(e.mGeneratorNum, 0u) << c.name;
        if (c.destroyed) {
            EXPECT_EQ(log.count(c.destroyed), 1u) << c.name;
        }
        // The next move phase tries again, fails and ends the effect.
        e.move();
        EXPECT_EQ(e.getState(), cUnit::kStateDying) << c.name;
    }
    mEffects.mExclusionTrait = 0;

    // Starting on a null list records the error instead of failing hard, and a direct call to
    // setupGenerators then answers false.
    StubEffect<> none;
    none.start(nullptr, ~0u, ~0u);
    EXPECT_EQ(none.getControl() & kErrors, uBaseEffect::kErrorNoList);
    EXPECT_FALSE(none.setupGenerators());
}

TEST_F(EffectUnitTest, TemporaryBufferRequestsBeyondTheSliceSetTheirBit) {
    StubEffect<> e;
    e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    // The limit is inclusive: a request of exactly the slice size passes and leaves the error bit
    // clear, and one byte more sets it.
    EXPECT_TRUE(e.checkTempBuffSize(mEffects.mTempBuffSize));
    EXPECT_EQ(e.getControl() & uBaseEffect::kErrorTempBuffer, 0u);
    EXPECT_FALSE(e.checkTempBuffSize(mEffects.mTempBuffSize + 1));
    EXPECT_NE(e.getControl() & uBaseEffect::kErrorTempBuffer, 0u);
}

// The joint map takes four bytes a list joint from the thread's scratch slice: a list with more
// joints than the slice holds is refused as a bad list instead of writing past the slice.
TEST_F(EffectUnitTest, JointMapsLargerThanTheScratchSliceRefuseTheList) {
    mEffects.setTempBuffSize(16);  // room for four joints
    const struct {
        uint32_t joints;
        bool ready;
    } cases[] = {{3, true}, {4, true}, {5, false}, {9, false}};
    // The cases sit on both sides of the limit: four joints need 4 x 4 = 16 bytes and just fit,
    // five need 20 and are refused. A refused list leaves neither joints nor generators behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joints);
        rEffectList* l = simpleList(c.joints);
        ASSERT_NE(l, nullptr);
        StubEffect<> e;
        e.setState(cUnit::kStateActive);
        e.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_EQ(e.isReady(), c.ready);
        EXPECT_EQ(e.getControl() & kErrors, c.ready ? 0u : uint32_t(uBaseEffect::kErrorNoList));
        EXPECT_EQ(e.getJoints() != nullptr, c.ready);
        EXPECT_EQ(e.getGenerators() != nullptr, c.ready);
    }
}

// A joint's first parent mode (word 0, bits 12-15): 0 carries the joint's offset through the
// effect's frame; 3 takes the joint's own transform as it stands, whatever the effect's frame.
TEST_F(EffectUnitTest, ParentModeThreeKeepsTheJointOutOfTheEffectsFrame) {
    // With an identity rotation the effect at (10, 20, 30) moves the offset (1, 2, 3) to (11, 22,
    // 33) in mode 0. Mode 3 leaves it at (1, 2, 3).
    const struct {
        uint32_t mode;
        float x, y, z;
    } cases[] = {{0, 11, 22, 33}, {3, 1, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EflImage img;
        img.entries = {{}};
        img.joints = {{}};
        img.joints[0].offset = {1, 2, 3, 0};
        // The mode is shifted into bits 12 to 15, so mode 3 gives 0x3000 and leaves the other
        // fields of the word at zero.
        img.joints[0].word0 = c.mode << 12;
        rEffectList* l = list(img);
        ASSERT_NE(l, nullptr);
        StubEffect<> e;
        e.setState(cUnit::kStateActive);
        e.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {10, 20, 30, 0}, 0);
        ASSERT_TRUE(e.isReady());
        effecttest::runFrame(&e);
        ASSERT_NE(e.getJoints(), nullptr);
        const JxMatrix44& m = e.getJoints()[0].mMatrix;
        EXPECT_FLOAT_EQ(m.m[3][0], c.x);
        EXPECT_FLOAT_EQ(m.m[3][1], c.y);
        EXPECT_FLOAT_EQ(m.m[3][2], c.z);
        // The offset and the effect's position both carry w = 0 here, so the check catches a
        // translation row that merely copies or adds their four components.
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
}

// List joints 0, 2 and 0 are packed into two records: list joint 0 becomes record 0 and list joint
// 2 becomes record 1. mJointNo is the packed index, while mListJointNo keeps the index in the
// list.
TEST_F(EffectUnitTest, GeneratorsOnOneListJointShareOneJointRecord) {
    EflImage img;
    img.entries = {{}, {}, {}};
    img.entries[0].joint = 0;
    img.entries[1].joint = 2;
    img.entries[2].joint = 0;
    img.joints = {{}, {}, {}};
    img.joints[2].offset = {5, 0, 0, 0};
    GeneratorScript buffered;
    buffered.particleBuffSize = 64;
    CallLog log;
    StubEffect<> e(&log);
    // Replaces the script of generator 1 alone, so it is the one generator that asks for a
    // particle buffer.
    e.scripts[1] = buffered;
    e.startAt(list(img), ~0u, ~0u, {0, 0, 0, 1}, {1, 2, 3, 0}, 0);
    ASSERT_TRUE(e.isReady());
    EXPECT_EQ(e.mGeneratorNum, 3u);
    EXPECT_EQ(e.mJointNum, 2u);  // list joint 1 is used by nobody
    cParticleManager* g0 = e.getGenerators();
    cParticleManager* g1 = g0->mpNext;
    cParticleManager* g2 = g1->mpNext;
    EXPECT_EQ(g0->mJointNo, 0u);
    EXPECT_EQ(g1->mJointNo, 1u);
    EXPECT_EQ(g2->mJointNo, 0u);
    EXPECT_EQ(g0->mpJoint, g2->mpJoint);
    EXPECT_EQ(g1->mpJoint->mListJointNo, 2u);
    // Buffers follow the joints in generator order. Generator 0 takes no bytes, so generator 1's
    // buffer starts directly behind the two joint records, and its 64 bytes complete the block
    // size.
    EXPECT_EQ(g1->mpParticleBuffer, reinterpret_cast<uint8_t*>(e.getJoints()) + 2 * sizeof(uEffect::Joint));
    EXPECT_EQ(e.mGeneratorBuffSize, 2 * sizeof(uEffect::Joint) + 64);
    // Joints follow the effect's frame: rest offset (5, 0, 0) from the effect at (1, 2, 3).
    EXPECT_FLOAT_EQ(g1->mpJoint->getPosition().x, 6.0f);
    EXPECT_FLOAT_EQ(g0->mpJoint->getPosition().z, 3.0f);
    // The argument is a generator index, not a joint index. Generator 1 sits at x = 1 + 5 = 6;
    // index 3 is past the three generators and falls back to the unit's world matrix.
    EXPECT_EQ(e.getJointMatrix(1).m[3][0], 6.0f);
    EXPECT_EQ(e.getJointMatrix(3).m[3][0], e.mWorldMatrix.m[3][0]);
    // Set-up order of every generator.
    const std::vector<std::string> first(log.calls.begin(), log.calls.begin() + 3);
    // All inits come before the first alloc, because joints and particle buffers share one
    // allocation whose size is known only once each generator has been initialised.
    EXPECT_EQ(first, (std::vector<std::string>{"0:init", "1:init", "2:init"}));
    EXPECT_EQ(log.count("1:alloc"), 1u);
    e.clearGenerators();
    EXPECT_EQ(log.count("0:destroy") + log.count("1:destroy") + log.count("2:destroy"), 3u);
    EXPECT_EQ(e.getJoints(), nullptr);
}

// Both ends of the range count: with 3 to 5, the numbers 3 and 5 end the effect while 2 and 6 do
// not. The number is set after the start, as the gate is tested in move.
TEST_F(EffectUnitTest, KillNumbersWithinTheRangeEndTheEffect) {
    mEffects.setKillNoMax(5);
    mEffects.setKillNoMin(3);
    struct Case {
        uint16_t killNo;
        bool ends;
    };
    for (const Case& c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{5, true}, Case{6, false}}) {
        StubEffect<> e;
        e.setState(cUnit::kStateActive);
        e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        e.mKillNo = c.killNo;
        e.move();
        EXPECT_EQ(e.getState() == cUnit::kStateDying, c.ends) << c.killNo;
    }
}

TEST_F(EffectUnitTest, KillNumberReadBeforeTheListSurvivesBindingIt) {
    StubEffect<> e;
    e.mKillNo = 9;
    // Binding the list is enough for set-up; no start operation is needed for the effect to become
    // ready.
    e.setEffectList(simpleList(1));
    EXPECT_TRUE(e.isReady());
    EXPECT_EQ(e.mKillNo, 9u);
}

// End type 1 ends the effect itself, type 0 passes a kill on to the generator, and type 2 marks
// the generator released. In the last two cases the effect is not yet dying on that frame, so its
// generators can still run out.
TEST_F(EffectUnitTest, LifeEndRunsTheEndTypeOnTheLastFrame) {
    struct Case {
        uint32_t endType;
        bool killed;
        const char* call;
    };
    for (const Case& c : {Case{1, true, nullptr}, Case{0, false, "0:kill1"}, Case{2, false, nullptr}}) {
        CallLog log;
        StubEffect<> e(&log);
        e.setState(cUnit::kStateActive);
        // End type and life are set before startAt, so the test also requires that starting an
        // effect leaves both as they were.
        e.setStateNibble(0, c.endType);
        e.setLifeFrame(5);
        e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        for (int f = 1; f <= 4; ++f) {
            effecttest::runFrame(&e);
            EXPECT_EQ(e.getState(), cUnit::kStateActive) << "frame " << f;
        }
        // A life of 5 loses one per frame: four frames leave 1, and the fifth brings it to 0 and
        // runs the end type in that same frame.
        EXPECT_EQ(e.getRemainingLife(), 1u);
        effecttest::runFrame(&e);
        EXPECT_EQ(e.getState() == cUnit::kStateDying, c.killed) << c.endType;
        EXPECT_EQ(e.getRemainingLife(), 0u);
        if (c.call) {
            EXPECT_EQ(log.count(c.call), 1u);
        }
        if (c.endType == 2) {
            EXPECT_NE(e.getGenerators()->mStateFlags & cParticleManager::kStateReleased, 0u);
        }
    }
}

// In this mode startAt leaves the effect unprepared and the first move does the set-up. endEffect
// answers false and puts the effect to sleep, so its state stays active rather than dying.
TEST_F(EffectUnitTest, SchedulerModeSleepsInsteadOfEndingAndSetsUpLate) {
    StubEffect<> e;
    e.setState(cUnit::kStateActive);
    e.setControl(uBaseEffect::kSchedulerMode, true);
    e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(e.isReady());
    e.move();
    EXPECT_TRUE(e.isReady());
    EXPECT_FALSE(e.endEffect());
    EXPECT_TRUE(e.isSleep());
    EXPECT_EQ(e.getState(), cUnit::kStateActive);
}

TEST_F(EffectUnitTest, ZeroStepFramesRefreshMarkedJointsAndAdvanceNothing) {
    CallLog log;
    StubEffect<> e(&log);
    e.setState(cUnit::kStateActive);
    e.mDeltaTimeCoef = 0.5f;
    e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    // Called after startAt, because it marks joints that already exist. The next line relies on
    // that too: getJoint answers null until the joints are allocated.
    e.setConstUpdateMode(true);
    EXPECT_NE(e.getJoint(0)->mFlags & uEffect::Joint::kEveryStep, 0u);
    effecttest::runFrame(&e);  // first frame: one step
    EXPECT_EQ(e.mTimer, 1u);
    log.calls.clear();
    effecttest::runFrame(&e);  // 0.5 accumulated: no step
    EXPECT_EQ(e.mStepCount, 0u);
    EXPECT_EQ(e.mTimer, 1u);
    // A frame without a step skips the generator update, but the post-update and end calls still
    // happen once, so work placed there must not assume that time has advanced.
    EXPECT_EQ(log.count("0:update"), 0u);
    EXPECT_EQ(log.count("0:post"), 1u);
    EXPECT_EQ(log.count("0:end"), 1u);
    // The two halves now add up: 0.5 + 0.5 = 1.0 gives one step and takes the timer from 1 to 2.
    effecttest::runFrame(&e);
    EXPECT_EQ(e.mTimer, 2u);
    e.setConstUpdateMode(false);
    e.setControl(uBaseEffect::kJointFixMode, true);
    EXPECT_FALSE(e.shouldUpdateJoint());
    EXPECT_EQ(e.getJoint(0)->mFlags & uEffect::Joint::kEveryStep, 0u);
}

TEST_F(EffectUnitTest, EffectsEndWhenNoGeneratorRunsAnyMore) {
    GeneratorScript twoUpdates;
    // The generator reports itself running for two updates. The effect is therefore still active
    // after the second frame, and the third finds nothing left to run and ends it, although no
    // life was set.
    twoUpdates.runUpdates = 2;
    StubEffect<> e;
    e.script = twoUpdates;
    e.setState(cUnit::kStateActive);
    e.startAt(simpleList(1), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    effecttest::runFrame(&e);
    effecttest::runFrame(&e);
    EXPECT_EQ(e.getState(), cUnit::kStateActive);
    EXPECT_EQ(e.mJointMoveNum, 1u);
    effecttest::runFrame(&e);
    EXPECT_EQ(e.getState(), cUnit::kStateDying);
    EXPECT_EQ(e.mJointMoveNum, 0u);  // the joint lost its last live generator
}

TEST_F(EffectUnitTest, DrawHandsEachGeneratorTheViewAlpha) {
    CallLog log;
    StubEffect<> e(&log);
    e.startAt(simpleList(2), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    e.draw(nullptr);
    EXPECT_EQ(log.count("0:draw256"), 1u);
    EXPECT_EQ(log.count("1:draw256"), 1u);
    // Untouched transparency hands each generator 256. At 0.003 that would be 0.768, less than one
    // step, and the generators are not called at all.
    e.setTransparency(0.003f);
    log.calls.clear();
    e.draw(nullptr);
    EXPECT_TRUE(log.calls.empty());
    // Raised again before the sleep test; otherwise the near-zero transparency alone would explain
    // an empty log.
    e.setTransparency(0.5f);
    e.setSleep(true);
    e.draw(nullptr);
    EXPECT_TRUE(log.calls.empty());
}

// Adds lists that carry a child record, for the tests in which an effect spawns another effect by
// itself.
class EffectChildTest : public EffectUnitTest {
protected:
    // A list whose child record names a child list, with the trigger and countdown given.
    rEffectList* parentList(uint32_t trigger, uint16_t countdown) {
        rEffectList* child = list(simpleImage(), "effect\\child.efl");
        // The child list is registered under its path before the parent list that names this path
        // is loaded, so the parent can find it. Both lists belong to the fixture.
        mResources.provide(child, &rEffectList::DTI, "effect\\child.efl");
        EflImage img = simpleImage();
        img.extra = true;
        img.childPath = "effect\\child.efl";
        // The trigger goes into the bits from 8 upwards, beside a fixed low byte: trigger 3 gives
        // 0x306. Its values are those of ChildTrigger, so 1 spawns on finish and 3 after the
        // countdown.
        img.childPlacement = static_cast<uint16_t>((trigger << 8) | 6);
        img.childCountdown = countdown;
        img.childMasks[0] = 0x5;
        return list(img);
    }
    static EflImage simpleImage() {
        EflImage img;
        img.entries = {{}};
        img.joints = {{}};
        return img;
    }
};

TEST_F(EffectChildTest, CountdownSpawnsTheChildOnTheFrameItRunsOut) {
    struct Case {
        float stepsPerFrame;
        uint16_t loopFrame;
        int spawnFrame;
        uint16_t childLoopFrame;
    };
    // The countdown of 10 counts steps, not frames. At one step a frame it runs out on frame 10;
    // at three steps, three frames hold at most nine, so the spawn comes on the fourth.
    for (const Case& c : {Case{1.0f, 1, 10, 1}, Case{3.0f, 3, 4, 3}}) {
        rEffectList* l = parentList(3, 10);
        ASSERT_NE(l->getChildList(), nullptr);
        StubEffect<> e;
        e.setState(cUnit::kStateActive);
        e.mDeltaTimeCoef = c.stepsPerFrame;
        e.setLoopFrame(c.loopFrame);
        e.mKillNo = 0;
        e.startAt(l, ~0u, 0x3, {0, 0, 0, 1}, {4, 5, 6, 0}, 0);
        EXPECT_EQ(e.getChildTrigger(), 3u);
        for (int f = 1; f < c.spawnFrame; ++f) {
            effecttest::runFrame(&e);
            EXPECT_TRUE(e.children.empty()) << "frame " << f;
        }
        effecttest::runFrame(&e);
        ASSERT_EQ(e.children.size(), 1u);
        uEffect* child = e.children[0];
        EXPECT_EQ(child->mLoopFrame, c.childLoopFrame);
        EXPECT_EQ(child->getEffectList(), l->getChildList());
        EXPECT_EQ(child->mGroupFlag, 0x5u);     // the record's mask
        EXPECT_EQ(child->mMaterialFlag, 0x3u);  // the parent's, the record's being 0
        EXPECT_EQ(child->mUnitLevel, 0u);
        EXPECT_FLOAT_EQ(child->mPos.y, 5.0f);
        // Spawning clears the trigger, which is what keeps the next frame from creating a second
        // child.
        EXPECT_EQ(e.getChildTrigger(), 0u);
        effecttest::runFrame(&e);
        EXPECT_EQ(e.children.size(), 1u);
        for (uEffect* k : e.children) delete k;
    }
}

TEST_F(EffectChildTest, ChildrenMoveOnTheNextLineAndStayOnTheLines) {
    rEffectList* l = parentList(1, 0);
    sUnit units;
    const uint32_t last = units.getLineCount() - 1;
    for (uint32_t line : {5u, last}) {
        StubEffect<> e;
        e.setMoveLine(line);
        e.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        e.finish();
        ASSERT_EQ(e.children.size(), 1u);
        EXPECT_EQ(e.children[0]->getMoveLine(), line < last ? line + 1 : last) << line;
    }
    units.clearAll();
}

TEST_F(EffectChildTest, FinishSpawnsOnceAndTheUnitLevelLimitStopsIt) {
    rEffectList* l = parentList(1, 0);
    StubEffect<> e;
    e.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    e.finish();
    e.finish();
    EXPECT_EQ(e.children.size(), 1u);
    StubEffect<> deep;
    deep.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    StubEffect<> grand;
    grand.mUnitLevel = 1;
    // Has to come after startAt, since the start operations set the unit level to 0. Inheriting
    // from level 1 gives level 2, where canCreateChildUnit refuses and finish spawns nothing.
    deep.inheritUnitLevel(&grand);
    EXPECT_EQ(deep.mUnitLevel, 2u);
    EXPECT_FALSE(deep.canCreateChildUnit());
    deep.finish();
    EXPECT_TRUE(deep.children.empty());
    for (uEffect* k : e.children) delete k;
}

TEST_F(EffectUnitTest, UnitGeneratorFamiliesFollowAndReportToTheirRoot) {
    EflImage img;
    img.unitGeneratorType = 1;
    img.entries = {{}};
    img.joints = {{}};
    rEffectList* l = list(img);
    // The root takes the current frame count as its group id, and the child must later show the
    // same 77, taken over from its root.
    mEffects.mFrameCount = 77;
    CallLog log;
    StubEffect<> root(&log);
    root.setState(cUnit::kStateActive);
    root.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    ASSERT_TRUE(root.isReady());
    EXPECT_TRUE(root.isUnitGeneratorRoot());
    EXPECT_EQ(root.mGroupId, 77u);
    // The root's one generator is the unit generator, not one for the list's entry. Drawing the
    // root therefore logs no entry generator.
    EXPECT_EQ(root.mGeneratorNum, 1u);
    EXPECT_EQ(log.count("0:ug-init"), 1u);
    root.draw(nullptr);
    EXPECT_EQ(log.count("0:draw256"), 0u);

    // Declared after the root, so it is destroyed first; it points to the root as its parent
    // effect.
    StubEffect<> child(&log);
    child.setState(cUnit::kStateActive);
    child.startAsChild(l, ~0u, ~0u, &root, 2, 0.0f);
    ASSERT_TRUE(child.isReady());
    EXPECT_FALSE(child.isUnitGeneratorRoot());
    EXPECT_EQ(child.mGroupId, 77u);
    ASSERT_NE(child.getUnitParticle(), nullptr);
    root.draw(nullptr);
    // One frame: the particle starts at x = 20 (child index 2) and moves one step; the child is
    // placed at the interpolation factor (0 after whole steps) between the last two positions.
    root.moveAfter();
    child.moveAfter();
    EXPECT_EQ(root.getLiveChildren(), 1u);
    root.moveLate();
    child.moveLate();
    EXPECT_FLOAT_EQ(child.mTimeInterpolationRate, 0.0f);
    EXPECT_FLOAT_EQ(child.mPos.x, 20.0f);
    EXPECT_NE(child.getControl() & uBaseEffect::kFollowing, 0u);
    EXPECT_EQ(child.getControl() & uBaseEffect::kFresh, 0u);
    effecttest::runFrame(&child);
    // The follower shows the older of the particle's last two positions. After the second step
    // these are 21 and 22, so the child moves from 20 to 21.
    EXPECT_FLOAT_EQ(child.mPos.x, 21.0f);
    // A root without generators drops its children at once.
    root.clearGenerators();
    child.moveAfter();
    EXPECT_EQ(child.getState(), cUnit::kStateDying);
}

TEST_F(EffectUnitTest, EventModeSeedsReplayFromTheEventSeed) {
    auto run = [&](uint32_t seed) {
        // Reseeding at the head of each run gives both runs the same starting point. The four
        // effects of a run then draw on it one after another, so a change in how many numbers one
        // of them takes shows up in the later ones.
        mEffects.setEventRandomSeed(seed);
        CallLog log;
        for (int i = 0; i < 4; ++i) {
            StubEffect<> e(&log);
            e.setState(cUnit::kStateActive);
            e.setControl(uBaseEffect::kEventMode, true);
            e.startAt(simpleList(3), ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
            for (int f = 0; f < 3; ++f) effecttest::runFrame(&e);
        }
        return log.calls;
    };
    const std::vector<std::string> first = run(0x1234);
    const std::vector<std::string> second = run(0x1234);
    EXPECT_EQ(first, second);
    // Proves that the log depends on the seed at all; without this, the equality above would also
    // hold for a log with no random values in it.
    EXPECT_NE(first, run(0x4321));
}

TEST_F(EffectUnitTest, SixtyFourChildrenMoveOnParallelLinesAroundTheirRoot) {
    EflImage img;
    img.unitGeneratorType = 1;
    img.entries = {{}, {}};
    img.entries[1].joint = 1;
    img.joints = {{}, {}};
    rEffectList* l = list(img);
    StubEffect<> root;
    root.setState(cUnit::kStateActive);
    root.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    // Effects hold an atomic counter and cannot be copied or moved, so the vector stores pointers.
    // Being declared after root, it is destroyed before it, while the children's parent still
    // exists.
    std::vector<std::unique_ptr<StubEffect<>>> children;
    for (int i = 0; i < 64; ++i) {
        children.push_back(std::make_unique<StubEffect<>>());
        children.back()->setState(cUnit::kStateActive);
        // Odd children run in event mode and even ones do not, so both kinds of random seeding are
        // at work on the threads at once.
        children.back()->setControl(uBaseEffect::kEventMode, (i & 1) != 0);
        children.back()->startAsChild(l, ~0u, ~0u, &root, i, 0.0f);
        ASSERT_TRUE(children.back()->isReady());
    }
    // Eight lines, each on its own thread, eight children a line.
    auto parallel = [&](void (cUnit::*phase)()) {
        std::vector<std::thread> lines;
        for (int t = 0; t < 8; ++t)
            lines.emplace_back([&, t] {
                // The stride gives each child to exactly one thread: thread 3 takes 3, 11, 19 and
                // so on up to 59. The call through the cUnit member pointer is virtual and reaches
                // the effect's own phase.
                for (int i = t; i < 64; i += 8) (children[i].get()->*phase)();
            });
        // Joining here ends one phase for all children before the next begins. The root's phases
        // run between these calls on the test's thread, so it is not changed while children read
        // it.
        for (std::thread& line : lines) line.join();
    };
    constexpr int kFrames = 12;
    for (int f = 0; f < kFrames; ++f) {
        root.move();
        parallel(&cUnit::move);
        root.moveAfter();
        parallel(&cUnit::moveAfter);
        // The count is 64 in each of the frames, not 128 in the second, so it starts again every
        // frame; a lost increment between threads would show as a lower number.
        EXPECT_EQ(root.getLiveChildren(), 64u);
        root.moveLate();
        parallel(&cUnit::moveLate);
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(children[i]->getState(), cUnit::kStateActive) << i;
        // Twelve frames move a particle 12 units from its start at 10 times the child index, and
        // the child shows the position before the last step: child 5 ends at 50 + 11 = 61.
        EXPECT_FLOAT_EQ(children[i]->mPos.x, i * 10.0f + kFrames - 1) << i;  // one step behind at t = 0
        EXPECT_EQ(children[i]->mTimer, static_cast<uint32_t>(kFrames)) << i;
    }
}

}  // namespace
