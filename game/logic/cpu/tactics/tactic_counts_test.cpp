// The dispatch counts of the tactic table entries: each dispatched frame counts one frame of the
// entry that runs (after the limit's replacement) and raises its highest step, by the running
// side's own character; in a fight of two computer sides every tactic seen stepping was counted.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/logic/cpu/cpu_battle_test_support.h"
#include "game/logic/cpu/cpu_tactic_limits.h"
#include "game/logic/cpu/cpu_tactics.h"
#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

// Entry slots by the limits table (A, B, C, state 4 per character): the tables of characters
// 0-4 take 237 + 256 + 219 + 219 + 222 = 1153 slots, character 5's family A 66 + 1; the state-4
// entries follow the 5350 family A, B and C slots.
constexpr int kCountB5 = 1153 + 67;       // B5:0
constexpr int kCountC5 = kCountB5 + 102;  // C5:0
constexpr int kCountState4 = 5350;

class TacticCountsTest : public cpu_test::CpuTest {
protected:
    void dispatch(int16_t tactic, uint8_t t, CpuFamily family, int side = 0) {
        CpuWork& c = gs().cpu_work[side];
        c.tactic_no = tactic;
        c.cpu_step[0] = t;
        c.cpu_step[1] = c.cpu_step[2] = c.cpu_step[3] = 0;
        cpu_tactic_dispatch(&gs().player_work[side], family);
    }
    const CpuTacticCounts& counts() { return gs().tactic_counts; }
};

TEST_F(TacticCountsTest, ADispatchCountsItsEntryAndHighestStep) {
    std::memset(&gs().tactic_counts, 0, sizeof gs().tactic_counts);
    gs().player_work[0].char_id = 5;
    gs().cpu_work[0].cpu_state[0] = 6;
    dispatch(40, 0, kCpuFamilyB);
    EXPECT_EQ(counts().frames[kCountB5 + 40], 1u);
    EXPECT_EQ(counts().top_step[kCountB5 + 40], 0);
    dispatch(40, 2, kCpuFamilyB);
    dispatch(40, 1, kCpuFamilyB);
    dispatch(40, 255, kCpuFamilyB);  // the end after a primitive: counted, no step
    EXPECT_EQ(counts().frames[kCountB5 + 40], 4u);
    EXPECT_EQ(counts().top_step[kCountB5 + 40], 2);
    // Above character 5's B limit 101: tactic 1 runs; 102 is not counted (it would be C5:0).
    dispatch(102, 0, kCpuFamilyB);
    EXPECT_EQ(counts().frames[kCountB5 + 1], 1u);
    EXPECT_EQ(counts().frames[kCountC5], 0u);
    dispatch(-1, 0, kCpuFamilyB);
    EXPECT_EQ(counts().frames[kCountB5 + 1], 2u);
    // Family C 10 of character 5 (limit 10), and the state-4 family (limit 3, replacement 2).
    gs().cpu_work[0].cpu_state[0] = 8;
    dispatch(10, 1, kCpuFamilyC);
    EXPECT_EQ(counts().frames[kCountC5 + 10], 1u);
    EXPECT_EQ(counts().top_step[kCountC5 + 10], 1);
    gs().cpu_work[0].cpu_state[0] = 4;
    dispatch(3, 1, kCpuFamily4);
    dispatch(4, 2, kCpuFamily4);
    EXPECT_EQ(counts().frames[kCountState4 + 5 * 4 + 3], 1u);
    EXPECT_EQ(counts().top_step[kCountState4 + 5 * 4 + 3], 1);
    EXPECT_EQ(counts().frames[kCountState4 + 5 * 4 + 2], 1u);
    EXPECT_EQ(counts().top_step[kCountState4 + 5 * 4 + 2], 2);
    // The other side counts by its own character: A0:0 of character 0 is slot 0.
    gs().player_work[1].char_id = 0;
    gs().cpu_work[1].cpu_state[0] = 2;
    dispatch(0, 0, kCpuFamilyA, 1);
    EXPECT_EQ(counts().frames[0], 1u);
    uint64_t total = 0;
    for (uint32_t f : counts().frames) total += f;
    EXPECT_EQ(total, 10u);
}

class TacticCountsFightTest : public cpu_test::CpuBattleTest {};

// Family index of a tactic state (A, B, C, state 4), else -1.
int countFamily(uint8_t state) {
    switch (state) {
        case 2:
            return kCpuFamilyA;
        case 4:
            return kCpuFamily4;
        case 6:
            return kCpuFamilyB;
        case 8:
            return kCpuFamilyC;
        default:
            return -1;
    }
}

int countSlot(int character, int family, int tactic) {
    if (family == kCpuFamily4) return kCountState4 + character * 4 + tactic;
    return cpu_tactic_table_offset(character, family) + tactic;
}

TEST_F(TacticCountsFightTest, EveryTacticSeenSteppingInAComputerFightWasCounted) {
    ASSERT_TRUE(startBattle(3, 14));
    std::memset(&gs().tactic_counts, 0, sizeof gs().tactic_counts);
    const auto before = std::make_unique<CpuTacticCounts>();
    uint32_t stepping = 0;
    for (int n = 0; n < 3000 && gs().pl_phase == 1; ++n) {
        for (PlayerWork& p : gs().player_work)
            if (p.vitality < 40) p.vitality = gs().vital_max;
        std::memcpy(before.get(), &gs().tactic_counts, sizeof *before);
        uint8_t state[2], t[2];
        int16_t tactic[2];
        uint8_t steps[2][4];
        for (int s = 0; s < 2; ++s) {
            const CpuWork& c = gs().cpu_work[s];
            state[s] = c.cpu_state[0];
            tactic[s] = c.tactic_no;
            t[s] = c.cpu_step[0];
            std::memcpy(steps[s], c.cpu_step, 4);
        }
        frame();
        for (int s = 0; s < 2; ++s) {
            const CpuWork& c = gs().cpu_work[s];
            const int family = countFamily(state[s]);
            // The same tactic in the same state, its step bytes moved: its routine ran.
            if (family < 0 || c.cpu_state[0] != state[s] || c.tactic_no != tactic[s] ||
                std::memcmp(steps[s], c.cpu_step, 4) == 0 ||
                uint16_t(tactic[s]) >
                    cpu_tactic_limit(gs().player_work[s].char_id, CpuFamily(family)))
                continue;
            ++stepping;
            const int slot = countSlot(gs().player_work[s].char_id, family, tactic[s]);
            EXPECT_GT(gs().tactic_counts.frames[slot], before->frames[slot])
                << "frame " << n << " side " << s;
            if (t[s] != 255) {
                EXPECT_GE(gs().tactic_counts.top_step[slot], t[s]);
            }
        }
    }
    EXPECT_GT(stepping, 100u);
    uint64_t total = 0;
    for (uint32_t f : gs().tactic_counts.frames) total += f;
    EXPECT_GE(total, stepping);
    // Each side's own character: no count for a character that did not fight.
    for (int c = 0; c < 20; ++c) {
        if (c == 3 || c == 14) continue;
        for (int f = 0; f < 3; ++f)
            for (int n = 0; n <= cpu_tactic_limit(c, CpuFamily(f)); ++n)
                ASSERT_EQ(gs().tactic_counts.frames[countSlot(c, f, n)], 0u) << c;
    }
}

}  // namespace
