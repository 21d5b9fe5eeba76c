/*
 * Exercises the effect system singleton directly through its fields and methods, from construction
 * defaults to draws made by parallel jobs. The tests build local sEffect objects, and each
 * object's lifetime sets and clears the global instance, so two of them must not be alive at once.
 * Many checks target coupled state, where setting one value has to drag another along, such as the
 * kill range or the force vector with its direction and power. The tests at the end run on a main
 * system fixture, because the effect system takes its frame rate from the main system when it is
 * constructed.
 */
#include "engine/effect/effect_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/framework/unit.h"

namespace {

TEST(EffectSystem, ConstructionPublishesTheInstanceAndSetsTheDefaults) {
    // An instance left over from another test would make the later pointer checks meaningless, so
    // the test stops here instead of going on.
    ASSERT_EQ(sEffect::getInstance(), nullptr);
    {
        sEffect e;
        EXPECT_EQ(sEffect::getInstance(), &e);
        EXPECT_TRUE(e.isLocking());
        EXPECT_EQ(e.getEventRandomSeed(), 0x19700709u);
        EXPECT_EQ(e.mKillNoMin, 1);
        EXPECT_EQ(e.mKillNoMax, 1);
        EXPECT_EQ(e.mEffectFps, 60.0f);
        EXPECT_EQ(e.mDefaultScreenSize[0], 1280u);
        EXPECT_EQ(e.mDefaultScreenSize[1], 720u);
        EXPECT_EQ(e.mDefaultLODType, 6u);
        EXPECT_EQ(e.mEffectVolume, 2u);
        EXPECT_EQ(e.mChildUnitLevel, 2u);
        EXPECT_EQ(e.mTempBuffSize, 32768u);
        EXPECT_NE(e.mTempBuff, nullptr);
        EXPECT_EQ(e.mAdhesionParam.mTypeMask, 0x7fffffffu);
        EXPECT_EQ(e.mAdhesionParam.mAttributeMask, 0x3fffffffu);
        EXPECT_EQ(e.getAdhesionGroupMask(), 0x7fffffffu);
        EXPECT_EQ(e.getAdhesionAttrMask(), 0x3fffffffu);
        EXPECT_EQ(e.mAdhesionParam.mAdjustIterations, 10);
        EXPECT_EQ(e.mForceDir.z, 1.0f);
        EXPECT_EQ(e.mAdhesionLimitMax, 32u);
        EXPECT_EQ(e.mAdhesionDivideMax, 16);
        // distSq must track dist exactly. Plain equality works because the squares, such as 20000
        // * 20000 = 400000000, have an exact float value.
        const float culls[8] = {20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(e.mCullDist[i].dist, culls[i]);
            EXPECT_EQ(e.mCullDist[i].distSq, culls[i] * culls[i]);
            EXPECT_EQ(e.mLensFlareScale[i], 1.0f);
        }
        // Indexed by filter kind, which equals the group's position in mFilterGroup.
        const uint32_t priorities[4] = {4100, 26000, 1024, 1000};
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(e.mFilterGroup[k].kind, k);
            EXPECT_EQ(e.mFilterGroup[k].pass, 5);
            EXPECT_EQ(e.mFilterGroup[k].num, 16);
            EXPECT_EQ(e.mFilterGroup[k].drawMax, 1);
            EXPECT_EQ(e.mFilterGroup[k].drawPriority, priorities[k]);
        }
        EXPECT_EQ(e.getEmitterEffectLine(), 8u);
        EXPECT_EQ(e.getFilterUnitLine(), 29u);
        EXPECT_EQ(e.getEffectUnitGroups(), 0x10u);
        EXPECT_EQ(e.getSynchroAdhesionEventLine(), 31u);
    }
    // Leaving the scope must clear the global pointer, otherwise the next test's first check would
    // fail.
    EXPECT_EQ(sEffect::getInstance(), nullptr);
}

// The rows are cumulative: each starts from the range the previous row left. Raising the minimum
// above the maximum lifts the maximum (10 gives 10..10), and lowering the maximum below the
// minimum pulls the minimum down (3 gives 3..3). The values 0, 65536 and 70000 leave the range as
// it was, while 65535 is still accepted.
TEST(EffectSystem, KillRangeSettersKeepMinimumAtMostMaximum) {
    sEffect e;
    const struct {
        bool setMin;
        uint32_t value;
        uint16_t min, max;
    } steps[] = {
        {true, 10, 10, 10}, {false, 3, 3, 3},  {true, 0, 3, 3},        {false, 70000, 3, 3},
        {false, 9, 3, 9},   {true, 5, 5, 9},   {true, 65535, 65535, 65535}, {false, 65536, 65535, 65535},
        {false, 1, 1, 1},
    };
    for (const auto& s : steps) {
        if (s.setMin)
            e.setKillNoMin(s.value);
        else
            e.setKillNoMax(s.value);
        EXPECT_EQ(e.mKillNoMin, s.min) << s.value;
        EXPECT_EQ(e.mKillNoMax, s.max) << s.value;
    }
    // The last row left the range at 1..1, and both ends are inclusive, so 1 is killed while its
    // neighbours 0 and 2 are not.
    EXPECT_TRUE(e.isKilled(1));
    EXPECT_FALSE(e.isKilled(0));
    EXPECT_FALSE(e.isKilled(2));
}

TEST(EffectSystem, ForceSettersKeepVectorDirectionAndPowerConsistent) {
    sEffect e;
    // A zero vector has no direction, so the direction becomes zero as well instead of the result
    // of a division by zero. The w of 7 must not count towards the length.
    e.setForceVec(JxVector3{0, 0, 0, 7});
    EXPECT_EQ(e.mForcePower, 0.0f);
    EXPECT_EQ(e.mForceDir.x, 0.0f);
    EXPECT_EQ(e.mForceDir.y, 0.0f);
    EXPECT_EQ(e.mForceDir.z, 0.0f);
    // A 3-4-5 triangle: the power is 5 and the direction is (0, 3/5, 4/5).
    e.setForceVec(JxVector3{0, 3, 4, 7});
    EXPECT_FLOAT_EQ(e.mForcePower, 5.0f);
    EXPECT_FLOAT_EQ(e.mForceDir.y, 0.6f);
    EXPECT_FLOAT_EQ(e.mForceDir.z, 0.8f);
    EXPECT_EQ(e.mForceVec.w, 0.0f);
    // The power stays 5 from the previous call, so the vector becomes 2 * 5 = 10 along x. The w of
    // 9 is dropped.
    e.setForceDir(JxVector3{2, 0, 0, 9});
    EXPECT_EQ(e.mForceDir.x, 2.0f);  // not normalised
    EXPECT_EQ(e.mForceDir.w, 0.0f);
    EXPECT_FLOAT_EQ(e.mForceVec.x, 10.0f);
    EXPECT_EQ(e.mForceVec.z, 0.0f);
    // The direction keeps its length of 2, so the vector is 2 * 1.5 = 3.
    e.setForcePower(1.5f);
    EXPECT_FLOAT_EQ(e.mForceVec.x, 3.0f);
    EXPECT_EQ(e.mForcePower, 1.5f);
}

TEST(EffectSystem, LODLevelsFollowTheTableAtTheBandEdges) {
    sEffect e;
    // The default bands split at 2000 and 5000, and a distance exactly on an edge belongs to the
    // farther band: for type 0, 1999.9 gives level 0 and 2000 gives level 1. Levels need not rise
    // with distance, as type 3 goes from 3 through 1 to 0.
    const struct {
        uint32_t type;
        float distance;
        uint32_t level;
    } cases[] = {
        {0, 1999.9f, 0}, {0, 2000, 1}, {0, 4999.9f, 1}, {0, 5000, 3}, {1, 100, 0}, {1, 3000, 1}, {1, 9000, 1},
        {2, 3000, 0},    {2, 5000, 1}, {3, 100, 3},     {3, 2000, 1}, {3, 5000, 0}, {4, 0, 1},    {4, 6000, 0},
        {5, 0, 1},       {5, 2500, 0}, {5, 8000, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(e.getLODLevel(c.type, c.distance), c.level) << c.type << " " << c.distance;
    // The pair is the near distance and the width of the middle band, not two distances. 100 and
    // 50 put the second edge at 150, so 120 is in the middle band and 150 is already past it.
    e.setLODRange(0, JxVector2{100, 50});
    EXPECT_EQ(e.getLODLevel(0, 120), 1u);
    EXPECT_EQ(e.getLODLevel(0, 150), 3u);
    const JxVector2 shown = e.getLODRange(0);
    EXPECT_EQ(shown.x, 100.0f);
    EXPECT_EQ(shown.y, 50.0f);
    // The ends are 100 and 100 - 40 = 60, so the range reads back as 60 with a width of 40.
    e.setLODRange(1, JxVector2{100, -40});  // far below near: shown by its smaller end
    EXPECT_EQ(e.getLODRange(1).x, 60.0f);
    EXPECT_EQ(e.getLODRange(1).y, 40.0f);
}

TEST(EffectSystem, ScratchSlicesAreBoundedByTheSliceSize) {
    sEffect e;
    // A request for zero bytes gets null even though slice 0 exists.
    EXPECT_EQ(e.getTempBuffer(0, 0), nullptr);
    uint8_t* base = static_cast<uint8_t*>(e.getTempBuffer(0, 32768));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
    EXPECT_EQ(e.getTempBuffer(0, 32769), nullptr);
    // Slice i starts i * 32768 bytes into one contiguous block, so neighbouring slices touch
    // without overlapping.
    EXPECT_EQ(e.getTempBuffer(15, 1), base + 15 * 32768);
    EXPECT_EQ(e.getTempBuffer(16, 1), nullptr);  // no slice past the sixteenth
    EXPECT_EQ(e.getTempBufferSlice(3), base + 3 * 32768);
    EXPECT_EQ(e.getTempBufferSlice(16), nullptr);
    // The whole block is writable, slice by slice.
    for (uint32_t i = 0; i < 16; ++i) std::memset(e.getTempBufferSlice(i), int(i), 32768);
    // The size is raised to 16 bytes. Slice addresses depend on the size, so the test fetches its
    // pointer again after the resize.
    e.setTempBuffSize(1);
    EXPECT_EQ(e.mTempBuffSize, 16u);
    uint8_t* small = static_cast<uint8_t*>(e.getTempBuffer(1, 16));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(e.getTempBuffer(1, 17), nullptr);
    e.setTempBuffSize(0);  // keeps the buffer
    EXPECT_EQ(e.mTempBuffSize, 16u);
    EXPECT_EQ(e.getTempBuffer(1, 16), small);
}

TEST(EffectSystem, EventRandomReplaysFromTheSameSeed) {
    // first and third take 64 draws and second takes 32, so second is compared with the front half
    // of first.
    std::vector<uint32_t> first, second, third;
    {
        sEffect e;
        e.setEventRandomSeed(1234);
        for (int i = 0; i < 64; ++i) first.push_back(e.getRandom(true));
    }
    {
        sEffect e;
        e.setEventRandomSeed(1234);
        for (int i = 0; i < 32; ++i) second.push_back(e.getRandom(true));
        e.setEventRandomSeed(1234);  // restarts the sequence
        for (int i = 0; i < 64; ++i) third.push_back(e.getRandom(true));
    }
    EXPECT_EQ(first, third);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), first.begin()));
    // The event generator is a plain JxRandom behind the seed, so a reference with the same seed
    // predicts its draws.
    JxRandom reference(1234);
    EXPECT_EQ(first[0], reference.next());
    // The default seed drives a fresh system.
    sEffect e;
    JxRandom defaults(0x19700709);
    EXPECT_EQ(e.getRandom(true), defaults.next());
}

TEST(EffectSystem, SerialsAndAdhesionCounting) {
    sEffect e;
    EXPECT_EQ(e.nextEffectSerial(), 0u);
    EXPECT_EQ(e.nextEffectSerial(), 1u);
    // Removing at a count of zero must leave it at zero. An unsigned count that wrapped would
    // block further additions.
    e.removeAdhesion();
    EXPECT_EQ(e.mAdhesionLimitCount, 0u);
    e.setAdhesionLimitMax(2);
    EXPECT_TRUE(e.canAddAdhesion());
    e.addAdhesion();
    e.addAdhesion();
    EXPECT_FALSE(e.canAddAdhesion());
    e.removeAdhesion();
    EXPECT_TRUE(e.canAddAdhesion());
    e.setAdhesionLimitMax(257);  // ignored
    EXPECT_EQ(e.getAdhesionLimitMax(), 2u);
    // Zero is a valid limit: with one adhesion still counted, no more can be added.
    e.setAdhesionLimitMax(0);
    EXPECT_FALSE(e.canAddAdhesion());
    // 0 and 256 are both ignored and leave the default of 16, while 255 is accepted.
    e.setAdhesionDivideMax(0);
    e.setAdhesionDivideMax(256);
    EXPECT_EQ(e.mAdhesionDivideMax, 16);
    e.setAdhesionDivideMax(255);
    EXPECT_EQ(e.mAdhesionDivideMax, 255);
}

TEST(EffectSystem, ClearAllResetsTheFrameStateButKeepsSettings) {
    sEffect e;
    e.setForceVec(JxVector3{1, 2, 3, 0});
    e.setKillNoMax(9);
    // The serial and frame counters are moved off zero first, otherwise the checks after clearAll
    // would pass without a reset.
    e.nextEffectSerial();
    e.update();
    e.mLensFlareScale[3] = 2.0f;
    e.mFilterGroup[2].pass = 3;
    e.mAdhesionLimitCount = 7;
    e.mOcclusionParticleDraw = false;
    // The LOD range and the seed are the settings expected to survive clearAll. The values changed
    // above them go back to their defaults.
    e.setLODRange(2, JxVector2{1, 2});
    e.setEventRandomSeed(77);
    e.clearAll();
    EXPECT_EQ(e.mForcePower, 0.0f);
    EXPECT_EQ(e.mForceDir.z, 1.0f);
    EXPECT_EQ(e.mFrameCount, 0u);
    EXPECT_EQ(e.mKillNoMax, 1);
    EXPECT_EQ(e.nextEffectSerial(), 0u);
    EXPECT_EQ(e.mLensFlareScale[3], 1.0f);
    EXPECT_EQ(e.mFilterGroup[2].pass, 5);
    EXPECT_EQ(e.mAdhesionLimitCount, 0u);
    EXPECT_TRUE(e.mOcclusionParticleDraw);
    EXPECT_EQ(e.mLODDist[2].nearDist, 1.0f);
    EXPECT_EQ(e.getEventRandomSeed(), 77u);
}

TEST(EffectSystem, FilterPassesWithoutFilterUnitClassesCreateNothing) {
    sEffect e;
    const uint32_t record[4] = {0x81, 0, 0, 0};
    e.requestBlurPass(record, nullptr);
    e.requestColorCorrectPass(record);
    e.requestGodRaysPass(record);
    e.requestBloomPass(record);
    // With no filter class to create a unit from, a request must leave its slots null, so the
    // slots of all the groups are checked.
    for (const auto& g : e.mFilterGroup)
        for (cUnit* u : g.units) EXPECT_EQ(u, nullptr);
}

TEST(EffectSystem, BeginFrameForgetsFilterUnitsThatAreNeitherBornNorActive) {
    sEffect e;
    cUnit units[5];
    // Five states go into four groups, so i % 4 puts the fifth unit in group 0, slot 4, beside the
    // born unit of slot 0. This shows that slots are judged one by one and not per group.
    const uint32_t states[5] = {cUnit::kStateBorn, cUnit::kStateActive, cUnit::kStateDying, cUnit::kStateDead,
                                cUnit::kStateRemoved};
    for (uint32_t i = 0; i < 5; ++i) {
        units[i].setState(states[i]);
        e.mFilterGroup[i % 4].units[i] = &units[i];
    }
    e.beginFrame();
    EXPECT_EQ(e.mFilterGroup[0].units[0], &units[0]);
    EXPECT_EQ(e.mFilterGroup[1].units[1], &units[1]);
    EXPECT_EQ(e.mFilterGroup[2].units[2], nullptr);
    EXPECT_EQ(e.mFilterGroup[3].units[3], nullptr);
    EXPECT_EQ(e.mFilterGroup[0].units[4], nullptr);
    // A pass request forgets ended units of its group too.
    units[0].setState(cUnit::kStateDying);
    const uint32_t record[4] = {0, 0, 0, 0};
    // A blur request works on group 0, whose slot 0 now holds a dying unit. It must drop that unit
    // even though no new one can be created.
    e.requestBlurPass(record, nullptr);
    EXPECT_EQ(e.mFilterGroup[0].units[0], nullptr);
}

// The property names of the configuration and scene files.
TEST(EffectSystem, PropertiesAreRegisteredInGroupsUnderTheFileNames) {
    sEffect e;
    JxPropertyList list;
    e.registerProperties(&list);
    std::vector<std::string> names;
    // getAt returns null past the last record, which ends the loop.
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) names.push_back(p->mName);
    const std::vector<std::string> expected = {
        "Effect Control", "mKillNoMin", "mKillNoMax", "mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority",
        "mMCCFPass", "mMCCFNum", "mMCCFDrawMax", "mMCCFDrawPriority", "mMGRFPass", "mMGRFNum", "mMGRFDrawMax",
        "mMGRFDrawPriority", "mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority", "mAdhesionLimitMax",
        "mAdhesionLimitCount", "mExclusionTrait", "mLifeRateCurveFlag", "mVibrationEnable", "mChildUnitLevel", "",
        "Effect LOD", "mHMLDist", "mHMMDist", "mHHMDist", "mLMHDist", "mMMHDist", "mMHHDist", "mDefaultLODType", "",
        "Effect Culling", "mCullDist", "", "Effect Draw", "mLensFlareScale", "mAdhesionDivideMax", "",
        "System Parameter", "mEffectFps", "mEffectFpsEnable", "EventRandomSeed", "mTempBuffSize",
        "mDefaultSizeAdjustType", "mDefaultScreenSize", "mOcclusionParticleDraw", "", "Force Parameter",
        "mForceVec", "mForceDir", "mForcePower", "mWindMove", "mWindDeltaTimeActive", "mWindDeltaTime", "", "mWind"};
    EXPECT_EQ(names, expected);

    // Bloom shares the blur group's names, registered after it: a lookup by name finds the
    // newest record, bloom's; blur's records are the earlier ones of each name.
    for (uint32_t k = 0; k < 4; ++k) {
        // The blur records start at index 3 and the bloom records at index 15 of the expected
        // list, in the same order of pass, num, drawMax and drawPriority.
        JxProperty* blur = list.getAt(3 + k);
        JxProperty* bloom = list.getAt(15 + k);
        ASSERT_STREQ(blur->mName, bloom->mName);
        EXPECT_EQ(list.findPropertyByName(blur->mName), bloom) << blur->mName;
        // Distinct values, 6 to 9 for blur and 20 to 23 for bloom, prove that records with equal
        // names still write to separate groups.
        blur->setU32(6 + k);
        bloom->setU32(20 + k);
    }
    const sEffect::FilterGroup& blurGroup = e.mFilterGroup[sEffect::kFilterBlur];
    const sEffect::FilterGroup& bloomGroup = e.mFilterGroup[sEffect::kFilterBloom];
    EXPECT_EQ(blurGroup.pass, 6);
    EXPECT_EQ(blurGroup.num, 7);
    EXPECT_EQ(blurGroup.drawMax, 8);
    EXPECT_EQ(blurGroup.drawPriority, 9u);
    EXPECT_EQ(bloomGroup.pass, 20);
    EXPECT_EQ(bloomGroup.num, 21);
    EXPECT_EQ(bloomGroup.drawMax, 22);
    EXPECT_EQ(bloomGroup.drawPriority, 23u);
    EXPECT_EQ(list.findPropertyByName("mMBLFPass"), nullptr);
    JxProperty* killMin = list.findPropertyByName("mKillNoMin");
    // The property writes through the range-checking setter: 70000 is refused and 1 stays, and 4
    // lifts the maximum to 4 as well.
    killMin->setU32(70000);
    EXPECT_EQ(killMin->getU32(), 1u);
    killMin->setU32(4);
    EXPECT_EQ(e.mKillNoMax, 4);
    JxProperty* cull = list.findPropertyByName("mCullDist");
    EXPECT_EQ(cull->mAttr, 0xa0);
    // mIndex selects the array element the next access uses. Setting element 5 to 10 must also
    // update its square to 100.
    cull->mIndex = 5;
    cull->setF32(10.0f);
    EXPECT_EQ(e.mCullDist[5].distSq, 100.0f);
    list.findPropertyByName("mForceVec")->setVector3(JxVector3{0, 3, 4, 0});
    EXPECT_FLOAT_EQ(e.mForcePower, 5.0f);
    JxProperty* seed = list.findPropertyByName("EventRandomSeed");
    seed->setU32(99);
    EXPECT_EQ(e.getEventRandomSeed(), 99u);
    EXPECT_EQ(list.findPropertyByName("mAdhesionLimitCount")->mAttr, 1);
    list.releaseAll();
}

class EffectSystemWithMain : public MainSystemTest {};

TEST_F(EffectSystemWithMain, UpdateStepsTheWindIntoTheForceUnlessPaused) {
    sMain& m = makeMain();
    // The rate has to be set before sEffect is constructed, since the constructor copies it.
    // Without a main system the default is 60.
    m.mFps = 30.0f;
    sEffect e;
    EXPECT_EQ(e.mEffectFps, 30.0f);
    EXPECT_EQ(e.getEffectFps(), 30.0f);
    e.mEffectFps = 50.0f;
    // With this flag set, the effect system's own rate of 50 is used although the main system
    // still runs at 30.
    e.mEffectFpsEnable = true;
    EXPECT_EQ(e.getEffectFps(), 50.0f);

    e.setForceVec(JxVector3{1, 0, 0, 0});
    e.update();  // wind off: force as last set
    EXPECT_EQ(e.mFrameCount, 1u);
    EXPECT_EQ(e.mForceVec.x, 1.0f);

    e.mWindMove = true;
    e.mWindDeltaTimeActive = true;
    e.mWindDeltaTime = 1.0f;
    // A fresh wind stepped by the same fixed delta of 1 must give the same vector, so x and z are
    // compared exactly.
    cWind reference;
    const JxVector3 expected = reference.step(1.0f);
    e.update();
    EXPECT_EQ(e.mForceVec.x, expected.x);
    EXPECT_EQ(e.mForceVec.z, expected.z);
    EXPECT_FLOAT_EQ(e.mForcePower, std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z));

    // A pause holds the wind and therefore the force, but the frame counter keeps counting and
    // reaches 3.
    m.mPause = true;
    const JxVector3 held = e.mForceVec;
    e.update();
    EXPECT_EQ(e.mFrameCount, 3u);
    EXPECT_EQ(e.mForceVec.x, held.x);
    m.skipFrame();  // a single-frame step pending: the wind moves
    e.update();
    EXPECT_NE(e.mForceVec.x, held.x);
}

// Locked services and per-thread generators drawn from parallel jobs: every draw of the event
// generator and every serial number is handed out exactly once.
struct ParallelDraws {
    // The vectors are sized before the jobs start, and each job writes just its own index, so the
    // results need no lock. Resizing them while jobs run would break that.
    sEffect* effect;
    std::vector<uint32_t> events;
    std::vector<uint32_t> serials;
    std::vector<uint32_t> plain;
};

void drawJob(void* object, uintptr_t index) {
    auto& d = *static_cast<ParallelDraws*>(object);
    d.events[index] = d.effect->getRandom(true);
    d.serials[index] = d.effect->nextEffectSerial();
    d.plain[index] = d.effect->getRandom(false);
    // An add is followed by a remove in the same job, and a remove at zero changes nothing. The
    // count therefore ends at 0 in whatever order the jobs interleave, even where the limit
    // refused an add.
    if (d.effect->canAddAdhesion()) d.effect->addAdhesion();
    d.effect->removeAdhesion();
}

TEST_F(EffectSystemWithMain, ParallelJobsShareTheLockedServicesWithoutLosingDraws) {
    sMain& m = makeMain();
    m.setJobThreadNum(8);
    m.update();
    sEffect e;
    e.setAdhesionLimitMax(256);
    constexpr uint32_t kJobs = 4096;
    ParallelDraws d{&e, std::vector<uint32_t>(kJobs), std::vector<uint32_t>(kJobs), std::vector<uint32_t>(kJobs)};
    for (uint32_t i = 0; i < kJobs; ++i) m.addJobWithArgument(&d, &drawJob, i);
    m.runJobs(2);

    // Jobs finish in no fixed order, so the drawn values and the reference sequence are both
    // sorted before they are compared. A lost or repeated draw would still show as a difference.
    JxRandom reference(0x19700709);
    std::vector<uint32_t> expected(kJobs);
    for (uint32_t& v : expected) v = reference.next();
    std::sort(expected.begin(), expected.end());
    std::sort(d.events.begin(), d.events.end());
    EXPECT_EQ(d.events, expected);
    std::sort(d.serials.begin(), d.serials.end());
    // Sorted serials must be exactly 0 to 4095, so a duplicate or a gap fails at the first index
    // it shifts.
    for (uint32_t i = 0; i < kJobs; ++i) ASSERT_EQ(d.serials[i], i);
    EXPECT_EQ(e.mAdhesionLimitCount, 0u);
}

}  // namespace
