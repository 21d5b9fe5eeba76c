// Whole controller frames over the generated family-A tactics: how a script's steps, its
// completions, its re-runs and its branches meet the controller's two passes a frame.
#include <gtest/gtest.h>

#include <vector>

#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/runtime/random_stream.h"

namespace {

using CpuTacticRun = cpu_test::CpuTest;

constexpr uint16_t kRunToward = 0x8;  // the opponent stands on the right

// The stream index after which the next draws of the 64-entry stream read `a` then `b`.
uint16_t runIndexBefore(uint8_t a, uint8_t b) {
    for (uint16_t i = 0; i < 64; ++i)
        if (random_table_64[(i + 1) & 63] == a && random_table_64[(i + 2) & 63] == b) return i;
    ADD_FAILURE() << "no draws " << int(a) << ", " << int(b) << " in a row";
    return 0;
}

TEST_F(CpuTacticRun, TacticWithoutStepsEndsAtOnceGivingOnlyTheHeldWord) {
    const struct {
        int16_t character, tactic;
    } cases[] = {{2, 61}, {5, 48}, {5, 49}, {7, 46}, {8, 60}, {8, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.character << " " << c.tactic);
        me()->char_id = c.character;
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = c.tactic;
        cpu().keep_sw = 0x6;  // down and back held
        EXPECT_EQ(cpu_update(me()), 0x6);
        EXPECT_EQ(cpu().cpu_state[0], 1) << "ended in its first run";
        cpu_update(me());
        EXPECT_EQ(cpu().cpu_state[0], 2) << "the next frame chose anew";
    }
    // A tactic with a step gives that step's word instead: the walk forward of character 0.
    me()->char_id = 0;
    cpu() = CpuWork{};
    cpu().cpu_state[0] = 2;
    cpu().tactic_no = 15;
    cpu().keep_sw = 0x6;
    EXPECT_EQ(cpu_update(me()), kRunToward);
    EXPECT_EQ(cpu().cpu_state[0], 2);
}

TEST_F(CpuTacticRun, LastStepCompletingWithRerunEndsTheTacticInTheSameFrame) {
    // Character 0's tactic 23 walks in to at most 131 pixels, its only step.
    const struct {
        int distance;
        bool done;
    } cases[] = {{100, true}, {131, true}, {132, false}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        place(0, c.distance);
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = 23;
        const uint16_t word = cpu_update(me());
        if (!c.done) {
            EXPECT_EQ(word, kRunToward);
            EXPECT_EQ(cpu().cpu_state[0], 2);
            EXPECT_EQ(cpu().cpu_step[0], 0);
            continue;
        }
        EXPECT_EQ(word, 0) << "the end gives the held word";
        EXPECT_EQ(cpu().cpu_state[0], 1);
        EXPECT_EQ(cpu().cpu_step[0], 1) << "the step bytes stay until the choice";
        cpu_update(me());
        EXPECT_EQ(cpu().cpu_state[0], 2);
        EXPECT_EQ(cpu().cpu_step[0], 0);
    }
}

TEST_F(CpuTacticRun, ARepeatedStepRunsItsPrimitiveAgainFromTheStart) {
    // Character 0's tactic 29: the crouching light kick with finish mode 12 twice, then the
    // crouching medium kick with mode 8. The second kick is a press of its own: the first one's
    // completion leaves the step bytes at 0 and the same primitive starts over from its first
    // phase.
    place(-20, 20);
    cpu().cpu_state[0] = 2;
    cpu().tactic_no = 29;
    struct Press {
        uint16_t word;
        uint8_t step;
    };
    std::vector<Press> presses;
    bool restarted = false;  // a frame that ends with step 1 and every phase byte 0
    uint16_t last = 0;
    int f = 0;
    for (; f < 300 && cpu().cpu_state[0] == 2; ++f) {
        const uint8_t before = cpu().cpu_step[0];
        const uint16_t w = cpu_update(me());
        if ((w & 0x700) && !(last & 0x700)) presses.push_back({w, before});
        last = w;
        if (cpu().cpu_step[0] == 1 && !cpu().cpu_step[1] && !cpu().cpu_step[2] &&
            !cpu().cpu_step[3])
            restarted = true;
    }
    ASSERT_LT(f, 300) << "the tactic ends";
    EXPECT_EQ(cpu().cpu_state[0], 1);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].word, 0x102);
    EXPECT_EQ(presses[0].step, 0);
    EXPECT_EQ(presses[1].word, 0x102);
    EXPECT_EQ(presses[1].step, 1);
    EXPECT_EQ(presses[2].word, 0x202);
    EXPECT_EQ(presses[2].step, 2);
    EXPECT_TRUE(restarted);
}

TEST_F(CpuTacticRun, RerunStepKeepsReactionsOffThroughABranchUntilTheNextChoice) {
    // Character 0's tactic 22: the re-run step, then the branch to tactic 18 with the back near
    // the left limit (-320): -300 - 96 lies past it.
    place(-300, -200);
    cpu().cpu_state[0] = 2;
    cpu().tactic_no = 22;
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 2);
    EXPECT_EQ(cpu().tactic_no, 18);
    EXPECT_EQ(cpu().cpu_step[0], 0);
    EXPECT_EQ(cpu().no_reaction, 1);
    // The opponent knocked into the air: the watch's first check would take over.
    opp()->R_No[1] = 1;
    opp()->R_No[2] = 8;
    opp()->y = 40 * 65536;
    EXPECT_EQ(cpu_reaction_check(me()), 0);
    EXPECT_EQ(cpu().cpu_state[0], 2);
    // The tactic ends; the next choice clears the flag and the watch answers again.
    cpu_state_reset(me());
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 2);
    EXPECT_EQ(cpu().no_reaction, 0);
    EXPECT_NE(cpu_reaction_check(me()), 0);
    EXPECT_EQ(cpu().cpu_state[0], 14);
}

TEST_F(CpuTacticRun, BranchThatDrawsItselfRestartsAndDrawsAtMostTwiceAFrame) {
    // Character 11's tactic 83 draws by weight row 4: columns 0-5 itself, 6-11 tactic 84, 12-15
    // tactic 85. Tactic 84 presses heavy kick towards the opponent after the first delay.
    me()->char_id = 11;
    const struct {
        uint8_t first, second;
        int16_t tactic;
        bool started;
        uint16_t word;
    } cases[] = {
        {2, 0, 83, false, 0},  // itself twice: no third draw this frame
        {0, 7, 84, false, 0},  // itself, then 84 in the second pass: 84 starts next frame
        {7, 5, 84, true, 0x400 | kRunToward},  // 84 at once: its first step runs in the same frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " " << int(c.second));
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = 83;
        const uint16_t start = runIndexBefore(c.first, c.second);
        gs().random_index_64 = start;
        const uint16_t word = cpu_update(me());
        EXPECT_EQ(cpu().cpu_state[0], 2);
        EXPECT_EQ(cpu().tactic_no, c.tactic);
        EXPECT_EQ(word, c.word);
        if (c.started) {
            EXPECT_EQ(gs().random_index_64, (start + 1) & 63) << "one draw";
            EXPECT_NE(cpu().cpu_step[1], 0) << "the press began";
        } else {
            EXPECT_EQ(gs().random_index_64, (start + 2) & 63) << "two draws";
            EXPECT_EQ(cpu().cpu_step[0], 0);
            EXPECT_EQ(cpu().cpu_step[1], 0);
        }
    }
}

}  // namespace
