// The unit system's deletion hooks: the units it is about to free, in one sorted batch, while
// they and the units still on the lines can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/framework/unit_system.h"

namespace {

// What the hook saw while recording; the hook stays installed for the process.
bool gHookRecording = false;
std::vector<std::vector<cUnit*>> gHookBatches;
std::vector<uint32_t> gHookLineCounts;

void recordingHook(sUnit& system, cUnit* const* gone, uint32_t count) {
    if (!gHookRecording) return;
    gHookBatches.emplace_back(gone, gone + count);
    uint32_t onLines = 0;
    for (uint32_t n = 0; n < system.getLineCount(); ++n) {
        for (cUnit* u = system.getLine(n)->getFirst(); u; u = u->getNext()) ++onLines;
    }
    gHookLineCounts.push_back(onLines);
}

class UnitDeleteHooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sUnit::addDeleteHook(&recordingHook));
        // Adding it again keeps one entry.
        ASSERT_TRUE(sUnit::addDeleteHook(&recordingHook));
        gHookBatches.clear();
        gHookLineCounts.clear();
        gHookRecording = true;
    }
    void TearDown() override { gHookRecording = false; }
};

TEST_F(UnitDeleteHooks, DeadUnitsArriveInOneSortedBatchBeforeTheyAreFreed) {
    sUnit system(4, 8);
    std::vector<cUnit*> units;
    for (int i = 0; i < 5; ++i) {
        units.push_back(new cUnit);
        ASSERT_TRUE(system.addUnit(0, units.back()));
    }
    system.update();
    units[0]->kill();
    units[3]->kill();
    units[4]->kill();
    for (int i = 0; i < 4 && gHookBatches.empty(); ++i) system.update();
    ASSERT_EQ(gHookBatches.size(), 1u);
    std::vector<cUnit*> expected = {units[0], units[3], units[4]};
    std::sort(expected.begin(), expected.end(), std::less<cUnit*>());
    EXPECT_EQ(gHookBatches[0], expected);
    // The two that stay are on the lines the hook walks; the three going are not.
    EXPECT_EQ(gHookLineCounts[0], 2u);
    system.clearAll();
    ASSERT_EQ(gHookBatches.size(), 2u);
    EXPECT_EQ(gHookBatches[1].size(), 2u);
}

TEST_F(UnitDeleteHooks, ALinkedUnitDeletedByItsOwnerIsReported) {
    sUnit system(4, 8);
    auto* a = new cUnit;
    auto* b = new cUnit;
    ASSERT_TRUE(system.addUnit(0, a));
    ASSERT_TRUE(system.addUnit(0, b));
    delete a;
    ASSERT_EQ(gHookBatches.size(), 1u);
    EXPECT_EQ(gHookBatches[0], std::vector<cUnit*>{a});
    EXPECT_EQ(gHookLineCounts[0], 1u);
    // A unit on no line is not the system's to report.
    auto* loose = new cUnit;
    delete loose;
    EXPECT_EQ(gHookBatches.size(), 1u);
    system.clearAll();
}

TEST(UnitDeleteHookTable, ANullHookIsRefused) {
    EXPECT_FALSE(sUnit::addDeleteHook(nullptr));
}

}  // namespace
