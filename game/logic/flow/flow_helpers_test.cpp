// The flow helpers: wipe holds, button assignment, scripted input, texts, side and settings
// resets, screen fade programs and the opponent order.
#include "game/logic/flow/flow_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/state/game_state.h"

namespace {

using game_task_test::BootedFlow;

// ---- Wipes ------------------------------------------------------------------------------------

using WipeWait = int32_t (*)(int32_t);

// Runs the same test on the closing and the opening wait, which must therefore agree on the frame
// count.
class WipeHold : public BootedFlow, public ::testing::WithParamInterface<WipeWait> {};

TEST_P(WipeHold, ReportsDoneOnTheFourthFrameAfterTheWipeCompleted) {
    boot(nullptr);
    const WipeWait wait = GetParam();
    wipe_start(0);
    EXPECT_EQ(gs().wipe_active, 1);
    EXPECT_EQ(gs().screen_pause, 1);
    EXPECT_EQ(gs().wipe_started, 1);
    std::vector<int32_t> results;
    // The kind alternates between 0 and 1 from call to call, so the count must not depend on it.
    for (int i = 0; i < 16; ++i) results.push_back(wait(i & 1));
    // The wipe itself takes nine frames; the tenth call finds it complete.
    const std::vector<int32_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    // Calls 10 to 12 find the wipe complete and take the hold count from 4 to 1. Call 13 brings it
    // to 0 and returns 1, and the later calls keep returning 1 because the count stays at 0.
    EXPECT_EQ(results, expected);
    EXPECT_EQ(gs().wipe_active, 0);
    EXPECT_EQ(gs().wipe_skip[0], 0);
}

INSTANTIATE_TEST_SUITE_P(FlowHelpers, WipeHold, ::testing::Values(&wipe_out_wait, &wipe_in_wait));

// ---- Button assignment ------------------------------------------------------------------------

struct AssignCase {
    // The value written into the settings row, including values past the table.
    uint8_t assignment;
    // The button bits that the configured input must then carry.
    uint16_t mask;
};

// Takes one assignment at a time and tries it on both sides and all eight physical buttons.
class ButtonAssignment : public ::testing::TestWithParam<AssignCase> {};

TEST_P(ButtonAssignment, EachPhysicalButtonGivesTheMaskOfItsAssignment) {
    const AssignCase c = GetParam();
    // Set 3 is selected because the rows below are written to block 3; the two numbers have to
    // match for the lookup to see them.
    gs().settings_set = 3;
    for (uint32_t side = 0; side < 2; ++side) {
        for (uint32_t button = 0; button < 8; ++button) {
            // Each side has 12 bytes in the block, of which the first eight hold the assignments.
            uint8_t* row = &gs().settings_block[3][side * 12];
            // Assignment 11 presses nothing, so the result can come only from the button under
            // test.
            std::memset(row, 11, 8);
            row[button] = c.assignment;
            // Physical buttons arrive from bit 4 up: button 0 is 0x0010, button 7 is 0x0800.
            const uint16_t bit = uint16_t(0x10u << button);
            // Levers and start pass; bits 0x1000, 0x2000 and 0x8000 do not.
            EXPECT_EQ(input_apply_button_config(uint16_t(bit | 0x400F | 0xB000), side),
                      uint16_t(c.mask | 0x400F))
                << "side " << side << " button " << button;
            // The other side's row does not count.
            std::memset(&gs().settings_block[3][(side ^ 1) * 12], 0, 8);
            // Zeros in the other side's row would turn the button into 0x10, so a lookup in the
            // wrong row shows here.
            EXPECT_EQ(input_apply_button_config(bit, side), c.mask);
        }
    }
    // The game state outlives the test, so the settings are put back for the tests after it.
    pad_settings_defaults();
    gs().settings_set = 0;
}

// Assignments 0 to 5 give one button each, 6 to 8 a pair such as 0x10 | 0x100, and 9 and 10 three
// at once: 0x70 is 0x10 | 0x20 | 0x40, and 0x700 the same in the upper group.
INSTANTIATE_TEST_SUITE_P(
    FlowHelpers, ButtonAssignment,
    ::testing::Values(AssignCase{0, 0x10}, AssignCase{1, 0x20}, AssignCase{2, 0x40},
                      AssignCase{3, 0x100}, AssignCase{4, 0x200}, AssignCase{5, 0x400},
                      AssignCase{6, 0x110}, AssignCase{7, 0x220}, AssignCase{8, 0x440},
                      AssignCase{9, 0x70}, AssignCase{10, 0x700}, AssignCase{11, 0},
                      // An assignment past the table presses nothing.
                      AssignCase{12, 0}, AssignCase{20, 0}, AssignCase{255, 0}));

TEST(ButtonTests, AHumanAttackButtonCountsOnlyWhileAGameIsOn) {
    gs().player_work[1].human = 1;
    // Only side 1 is human here, so the button has to be in p2sw; 0x0200 lies inside the attack
    // mask 0x770.
    gs().p2sw = 0x0200;
    gs().game_on = 0;
    EXPECT_EQ(human_button_pressed(), 0);
    gs().game_on = 1;
    EXPECT_EQ(human_button_pressed(), 1);
    gs().p2sw = 0x000F | 0x4000;  // levers and start are not attack buttons
    EXPECT_EQ(human_button_pressed(), 0);
    // With the button down again but no human on the side, the answer must go back to 0.
    gs().player_work[1].human = 0;
    gs().p2sw = 0x0200;
    EXPECT_EQ(human_button_pressed(), 0);
    gs().game_on = 0;
    gs().p2sw = 0;
}

TEST(ButtonTests, TheSpeedUpFactorNeedsAGameOnAndAHumanAttackButton) {
    struct Case {
        uint8_t on, human;
        uint16_t sw;
        int32_t factor;
    };
    // The first row is the base case and gives the factor back. The next three each take away one
    // condition, the game, the human or the attack button (0x4000 is start), and give 1. The last
    // uses the lowest attack button.
    const Case cases[] = {{1, 1, 0x0400, 3},
                          {0, 1, 0x0400, 1},
                          {1, 0, 0x0400, 1},
                          {1, 1, 0x4000, 1},
                          {1, 1, 0x0010, 3}};
    for (const Case& c : cases) {
        gs().game_on = c.on;
        gs().player_work[0].human = c.human;
        gs().p1sw = c.sw;
        EXPECT_EQ(button_speedup(3), c.factor) << int(c.on) << " " << int(c.human) << " " << c.sw;
    }
    gs().game_on = 0;
    gs().player_work[0].human = 0;
    gs().p1sw = 0;
}

TEST(ButtonTests, SideAttackPressIsTheNewlyPressedAttackButtonsBelowTheLimit) {
    // 0x0010 was down before, so of 0x4030 the new bits are 0x4020, and the attack mask leaves
    // 0x0020.
    gs().p1sw_prev = 0x0010;
    gs().p1sw = 0x0030 | 0x4000;
    gs().continue_count[0] = 2;
    // Any nonzero value will do; it shows that the call clears the stored press.
    gs().side_press[0] = 5;
    EXPECT_EQ(side_attack_press(0, 3), 0x0020);
    EXPECT_EQ(gs().side_press[0], 0);
    // The count of 2 has reached this limit, so the same press is refused.
    EXPECT_EQ(side_attack_press(0, 2), 0);
    gs().continue_count[0] = 0;
    gs().p1sw = gs().p1sw_prev = 0;
}

// ---- Scripted input ---------------------------------------------------------------------------

TEST(DemoInput, AWaitWordOfNReadsZeroNPlusOneTimes) {
    // The wait words 0x8003 and 0x8000 stand for four zeros and one zero.
    const uint16_t words[] = {0x0011, 0x8003, 0x0022, 0x8000, 0x0044};
    demo_input_set(1, words, 5);
    // Five words give eight reads: 0x11, four zeros, 0x22, one zero and 0x44. The last two reads
    // are past the end.
    const std::vector<uint16_t> expected = {0x11, 0, 0, 0, 0, 0x22, 0, 0x44, 0, 0};
    std::vector<uint16_t> got;
    for (size_t i = 0; i < expected.size(); ++i) got.push_back(demo_input_read(1));
    EXPECT_EQ(got, expected);
}

TEST(DemoInput, TheSidesReadTheirOwnListsAndNoListReadsZero) {
    const uint16_t a[] = {1, 2};
    // The wait of 1 gives two zeros before the 7.
    const uint16_t b[] = {0x8001, 7};
    demo_input_set(0, a, 2);
    demo_input_set(1, b, 2);
    // The reads of the two sides are interleaved, so a position or wait shared between them would
    // give wrong words.
    EXPECT_EQ(demo_input_read(0), 1);
    EXPECT_EQ(demo_input_read(1), 0);
    EXPECT_EQ(demo_input_read(0), 2);
    EXPECT_EQ(demo_input_read(1), 0);
    EXPECT_EQ(demo_input_read(1), 7);
    // The count of 10 must be ignored when there is no list.
    demo_input_set(0, nullptr, 10);
    EXPECT_EQ(demo_input_read(0), 0);
}

// ---- Texts ------------------------------------------------------------------------------------

struct TextCase {
    // Used by both text suites: a number and the exact string it must give, blanks included.
    uint32_t value;
    const char* text;
};

class WinCountText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WinCountText, SaysWinForOneAndWinsOtherwise) {
    // Seven visible characters, with both remaining bytes set to zero.
    char out[9];
    EXPECT_STREQ(win_count_text(GetParam().value, out), GetParam().text);
}

// The counts 10, 100 and 105 check the inner zeros: a tens digit of 0 is kept after a hundreds
// digit, while the places before the first digit are blank. 5000 is cut to 999.
INSTANTIATE_TEST_SUITE_P(FlowHelpers, WinCountText,
                         ::testing::Values(TextCase{1, "  1WIN "}, TextCase{0, "  0WINS"},
                                           TextCase{2, "  2WINS"}, TextCase{10, " 10WINS"},
                                           TextCase{105, "105WINS"}, TextCase{100, "100WINS"},
                                           TextCase{5000, "999WINS"}));

class ScoreDigits : public ::testing::TestWithParam<TextCase> {};

TEST_P(ScoreDigits, BlanksLeadingZerosAndKeepsOneDigit) {
    // Eight digits and the terminator use the whole array.
    char out[9];
    EXPECT_STREQ(score_digits(GetParam().value, out), GetParam().text);
}

// 0 must keep its last digit, and 100000000, the first value with nine digits, must be cut instead
// of losing its leading 1.
INSTANTIATE_TEST_SUITE_P(FlowHelpers, ScoreDigits,
                         ::testing::Values(TextCase{0, "       0"}, TextCase{100, "     100"},
                                           TextCase{12345678, "12345678"},
                                           TextCase{100000000, "99999999"}));

TEST(ScoreAdd, SaturatesAt99999900) {
    struct Case {
        uint32_t score, points, result;
    };
    // The second case reaches the limit exactly and the third would pass it by 100. In the fourth,
    // a plain 32-bit sum would wrap round to 4. The last starts at the limit and must stay there.
    const Case cases[] = {{0, 100, 100},
                          {99999800, 100, 99999900},
                          {99999800, 200, 99999900},
                          {5, 0xFFFFFFFFu, 99999900},
                          {99999900, 1, 99999900}};
    for (const Case& c : cases) {
        uint32_t score = c.score;
        score_add(score, c.points);
        EXPECT_EQ(score, c.result) << c.score << " + " << c.points;
    }
}

TEST(WinCountLine, ShowsTheStreakOfTheRightSide) {
    struct Case {
        // The entry bytes are written to side_human, from which the one-player cases work out the
        // human side.
        uint8_t versus, entry0, entry1;
        uint16_t streak0, streak1;
        int32_t side, column;
    };
    // In versus play side 0's streak of 3 is chosen although side 1 has 5. In one-player play the
    // human side's streak counts alone: with side 1 human and its streak at 0, the 2 of side 0 is
    // not shown.
    const Case cases[] = {
        {1, 1, 1, 3, 5, 0, 5}, {1, 1, 1, 0, 5, 1, 43}, {1, 1, 1, 0, 0, -1, 0},
        {0, 1, 0, 2, 9, 0, 5}, {0, 0, 1, 2, 9, 1, 43}, {0, 0, 1, 2, 0, -1, 0},
    };
    for (const Case& c : cases) {
        gs().versus_flag = c.versus;
        gs().side_human[0] = c.entry0;
        gs().side_human[1] = c.entry1;
        gs().win_streak[0] = c.streak0;
        gs().win_streak[1] = c.streak1;
        // Set to 0 for each case, so the cases with side -1 also prove that the column is not
        // written.
        int32_t column = 0;
        EXPECT_EQ(win_count_line_side(&column), c.side);
        EXPECT_EQ(column, c.column);
    }
    gs().versus_flag = gs().side_human[0] = gs().side_human[1] = 0;
    gs().win_streak[0] = gs().win_streak[1] = 0;
}

TEST(ContinueDisplay, CopiesThePlayerSidesResultUnlessStageZeroWasBeaten) {
    gs().side_human[0] = 1;
    gs().side_human[1] = 0;
    gs().player_side = 0;
    gs().versus_flag = 0;
    // The two scores differ so that the result tells which one was used: 12000 + 2 continues gives
    // 12002, and the versus score 500 + 2 gives 502.
    gs().score_work[0][0] = 12000;
    gs().score_work[0][1] = 500;
    gs().continue_used[0] = 2;
    gs().win_streak[0] = 4;
    gs().beaten_stage[0][0] = 0;
    gs().shown_score = gs().shown_streak = 0;
    continue_display_copy();
    EXPECT_EQ(gs().shown_score, 12002u);
    EXPECT_EQ(gs().shown_streak, 4);
    EXPECT_EQ(gs().ending_side, 0);
    gs().versus_flag = 1;
    EXPECT_EQ(side_total_score(0), 502u);
    // With stage 0 marked beaten the copy returns early, so the 0 written next has to survive the
    // call.
    gs().beaten_stage[0][0] = 1;
    gs().shown_score = 0;
    continue_display_copy();
    EXPECT_EQ(gs().shown_score, 0u);
    gs().versus_flag = 0;
    gs().side_human[0] = 0;
    gs().beaten_stage[0][0] = 0;
    gs().continue_used[0] = 0;
    gs().win_streak[0] = 0;
    gs().score_work[0][0] = gs().score_work[0][1] = 0;
}

TEST(NoticeLines, TheRegionChoosesTwoOrThreeLines) {
    // The region code is saved and put back because other tests share the state.
    const uint8_t saved = gs().region_code;
    uint32_t count = 0;
    gs().region_code = 1;
    notice_lines(&count);
    EXPECT_EQ(count, 2u);
    // Stands for the codes other than 1, which share the three-line text.
    gs().region_code = 4;
    notice_lines(&count);
    EXPECT_EQ(count, 3u);
    gs().region_code = saved;
}

TEST(NoticeLines, TheRegionChoosesItsTexts) {
    const uint8_t saved = gs().region_code;
    uint32_t count = 0;
    gs().region_code = 1;
    // A second call replaces this pointer and the count, but the first text is static and would
    // stay readable.
    const NoticeLine* lines = notice_lines(&count);
    EXPECT_STREQ(lines[0], "THIS GAME IS FOR USE IN JAPAN ONLY.");
    EXPECT_STREQ(lines[1], "SALES OR OPERATION ABROAD IS PROHIBITED.");
    gs().region_code = 4;
    lines = notice_lines(&count);
    EXPECT_STREQ(lines[0], "THIS GAME IS FOR USE IN");
    EXPECT_STREQ(lines[1], "LICENSED TERRITORIES ONLY.");
    EXPECT_STREQ(lines[2], "UNAUTHORIZED OPERATION IS PROHIBITED.");
    gs().region_code = saved;
}

// ---- Side and settings state ------------------------------------------------------------------

TEST(VersusFlag, SetWhenBothEntryBytesHaveTheirLowSevenBits) {
    struct Case {
        uint8_t a, b, flag;
    };
    // 0x80 has none of the low seven bits, so it counts as not entered; 0x81 and 0x7F both have
    // some.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0},    {0, 1, 0},
                          {1, 1, 1}, {0x80, 1, 0}, {0x81, 0x7F, 1}};
    for (const Case& c : cases) {
        gs().side_human[0] = c.a;
        gs().side_human[1] = c.b;
        versus_flag_update();
        EXPECT_EQ(gs().versus_flag, c.flag) << int(c.a) << " " << int(c.b);
    }
    gs().side_human[0] = gs().side_human[1] = 0;
    gs().versus_flag = 0;
}

TEST(SideState, ResetClearsTheSideAndTakesItsHandicapFromTheBlockInUse) {
    // The handicap is written to row 2 to match the set in use; reading another row would miss the
    // 3 and the 6.
    gs().settings_set = 2;
    gs().handicap[2][0] = 3;
    gs().handicap[2][1] = 6;
    gs().score_work[1][0] = 900;
    // Side 0 gets a score as well, to show that resetting side 1 leaves it alone.
    gs().score_work[0][0] = 800;
    gs().continue_used[1] = gs().continue_count[1] = gs().join_request[1] = 4;
    gs().entry_state[1].state = 1;
    gs().beaten_stage[1][5] = 1;
    gs().side_stage_history[1][3] = 2;
    side_state_reset(1);
    EXPECT_EQ(gs().score_work[1][0], 0u);
    EXPECT_EQ(gs().score_work[0][0], 800u);
    EXPECT_EQ(gs().continue_used[1], 0);
    EXPECT_EQ(gs().continue_count[1], 0);
    EXPECT_EQ(gs().join_request[1], 0);
    EXPECT_EQ(gs().entry_state[1].state, 0);
    EXPECT_EQ(gs().beaten_stage[1][5], 0);
    EXPECT_EQ(gs().side_stage_history[1][3], 0);
    // The value of kCpuRankStart, written out so that a change of the constant is noticed here.
    EXPECT_EQ(gs().side_saved_rank[1], 481);
    EXPECT_EQ(gs().side_hud_handicap[1][0], 3);
    EXPECT_EQ(gs().side_hud_handicap[1][1], 6);
    // The reset fills these bytes with 0xFF, which reads as -1 in a signed byte.
    for (int8_t p : gs().side_placement[1]) EXPECT_EQ(p, -1);
    gs().settings_set = 0;
    gs().score_work[0][0] = 0;
}

TEST(SideState, TheHumanSideIsSideZeroUnlessOnlySideOneEntered) {
    struct Case {
        uint8_t a, b, human;
    };
    // In the last case both sides entered, and side 0 is taken.
    const Case cases[] = {{1, 0, 0}, {0, 1, 1}, {1, 1, 0}};
    for (const Case& c : cases) {
        gs().side_human[0] = c.a;
        gs().side_human[1] = c.b;
        side_setup();
        EXPECT_EQ(gs().human_side, c.human);
        EXPECT_EQ(gs().cpu_side, c.human ^ 1);
    }
    gs().side_human[0] = gs().side_human[1] = 0;
}

TEST(SettingsCopies, TheTimeLimitValueBecomesTheWorkingIndex) {
    struct Case {
        uint8_t value, index;
    };
    // The first three are the known limits. The others, among them both ends of the byte range,
    // must fall to index 3.
    const Case cases[] = {{30, 0}, {60, 1}, {99, 2}, {3, 3}, {0, 3}, {255, 3}};
    for (const Case& c : cases) {
        // The value goes into block 1, which the copy reads whatever settings set is selected.
        gs().settings_block[1][settings_off::kTimeSpeed] = c.value;
        settings_block1_to_working();
        EXPECT_EQ(gs().working_time_index, c.index) << int(c.value);
    }
}

// ---- Screen fade programs ---------------------------------------------------------------------

TEST_F(BootedFlow, AFadeProgramRunsToItsEndAndBlocksASecondStart) {
    boot(nullptr);
    gs().screen_pause = 0;
    // With no program running the call reports idle at once, and it also sets the pause cleared
    // above.
    EXPECT_EQ(fade_step_or_idle(), 1);
    EXPECT_EQ(gs().screen_pause, 1);
    EXPECT_EQ(fade_program_start(9), 1);
    // The refused start must leave preset 9 in place, which the next check confirms.
    EXPECT_EQ(fade_program_start(1), 0);
    EXPECT_EQ(gs().fade_preset_no, 9);
    // Counts the steps that returned 0. The bound of 1000 keeps a program that does not end from
    // hanging the test.
    int frames = 0;
    while (!fade_program_step() && frames < 1000) ++frames;
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(fade_program_start(1), 1);
    // This call already runs a step of the new program, so it answers 0.
    EXPECT_EQ(fade_step_or_idle(), 0);
    while (!fade_step_or_idle() && frames < 2000) ++frames;
    // Shows that the loop ended because the program did, and not at its frame bound.
    EXPECT_EQ(gs().fade_running, 0);
}

// ---- Opponent order ---------------------------------------------------------------------------

TEST(OpponentOrder, TheListLeavesOutTheSideItsRivalCharacter17AndTheBeaten) {
    std::memset(gs().beaten_stage, 0, sizeof gs().beaten_stage);
    gs().side_char[0] = 5;  // rival 18
    gs().beaten_stage[0][7] = 1;
    const uint32_t n = opponent_list_build(0);
    const std::vector<int8_t> got(gs().opponent_list, gs().opponent_list + n);
    // Of 1 to 19, the side's own 5, the beaten 7, character 17 and the rival 18 are missing, which
    // leaves 15.
    const std::vector<int8_t> expected = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19};
    EXPECT_EQ(got, expected);
    // Entries past the returned count must read as empty, since opponent_pick walks the whole
    // list.
    for (uint32_t k = n; k < kOpponentList; ++k) EXPECT_EQ(gs().opponent_list[k], -1);

    gs().side_char[1] = 0;  // rival 13; character 1 is left out too
    const uint32_t m = opponent_list_build(1);
    const std::vector<int8_t> got1(gs().opponent_list, gs().opponent_list + m);
    // Character 0 is not in the range walked, so just 1, 13 and 17 are missing and 16 remain.
    const std::vector<int8_t> expected1 = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19};
    EXPECT_EQ(got1, expected1);
    gs().side_char[0] = gs().side_char[1] = 0;
    std::memset(gs().beaten_stage, 0, sizeof gs().beaten_stage);
}

TEST(OpponentOrder, APickTakesAnAllowedEntryAndEmptiesIt) {
    std::memset(gs().opponent_list, -1, sizeof gs().opponent_list);
    // The single entry makes each result depend on the position rule and the walk alone.
    gs().opponent_list[9] = 2;
    EXPECT_EQ(opponent_pick(3, 1, 0), -1);  // character 2 only from position 4
    // Starts at entry 5 and goes up to entry 9. The refusal before it must have left the character
    // in the list.
    EXPECT_EQ(opponent_pick(4, 1, 5), 2);
    EXPECT_EQ(gs().opponent_list[9], -1);
    // The entry was emptied by the pick before, so a full lap finds nothing.
    EXPECT_EQ(opponent_pick(4, 1, 5), -1);
    gs().opponent_list[0] = 11;
    gs().opponent_list[15] = 12;
    // The walk starts at the random entry and goes up (bit 4 clear) or down, wrapping.
    EXPECT_EQ(opponent_pick(0, 0, 15), 12);
    gs().opponent_list[15] = 12;
    // Entry 14 is empty, and one step up reaches 12 in entry 15.
    EXPECT_EQ(opponent_pick(0, 0, 14), 12);
    // 16 sets the direction bit, so the walk goes down from 14 to entry 0 and finds 11.
    EXPECT_EQ(opponent_pick(0, 0, 14 | 16), 11);
    // Character 3 only from position 6, and never in the first kind.
    std::memset(gs().opponent_list, -1, sizeof gs().opponent_list);
    gs().opponent_list[4] = 3;
    EXPECT_EQ(opponent_pick(5, 1, 4), -1);
    EXPECT_EQ(opponent_pick(6, 0, 4), -1);
    EXPECT_EQ(opponent_pick(7, 0, 4), -1);
    // Three refusals must not have used up the entry.
    EXPECT_EQ(gs().opponent_list[4], 3);
    EXPECT_EQ(opponent_pick(6, 1, 4), 3);
    EXPECT_EQ(gs().opponent_list[4], -1);
    // Character 4 from position 4.
    gs().opponent_list[2] = 4;
    // The same entry is refused at position 3 and taken at 4.
    EXPECT_EQ(opponent_pick(3, 0, 2), -1);
    EXPECT_EQ(opponent_pick(4, 0, 2), 4);
}

TEST(OpponentOrder, TheOrderEndsWithTheRivalAndHoldsNoCharacterTwice) {
    std::memset(gs().beaten_stage, 0, sizeof gs().beaten_stage);
    gs().side_char[0] = 8;  // rival 16
    gs().side_stage_count[0] = 0;
    // Marks the order as belonging to no character.
    gs().side_order_char[0] = -1;
    opponent_order_build_all(0);
    for (uint32_t row = 0; row < 2; ++row) {
        EXPECT_EQ(gs().opponent_order[0][row][8], 16);
        // The tenth place holds 0 for a side that does not itself play character 0.
        EXPECT_EQ(gs().opponent_order[0][row][9], 0);
    }
    std::vector<int8_t> seen;
    for (uint32_t pos = 0; pos < 8; ++pos)
        for (uint32_t row = 0; row < 2; ++row) {
            const int8_t c = gs().opponent_order[0][row][pos];
            // Sixteen characters remain after 8, 16 and 17 are left out, exactly as many as there
            // are places, so no pick may come back as -1. It is an assertion because the checks
            // after it make no sense for an empty place.
            ASSERT_GE(c, 1);
            EXPECT_NE(c, 8);
            EXPECT_NE(c, 16);
            EXPECT_NE(c, 17);
            // Places of both rows go into one list, so a character used once in each row is caught
            // too.
            for (int8_t s : seen) EXPECT_NE(s, c);
            seen.push_back(c);
        }
    // Built for the side's character: a second build keeps it.
    const int8_t first = gs().opponent_order[0][0][0];
    // 99 is no character of the game; if it survives the next call, nothing was rebuilt.
    gs().opponent_order[0][0][0] = 99;
    opponent_order_build(0);
    EXPECT_EQ(gs().opponent_order[0][0][0], 99);
    gs().opponent_order[0][0][0] = first;
    // A new character before the ninth match is rebuilt, even with only the rival's place left;
    // from the ninth match on the order stays.
    gs().side_stage_count[0] = 8;
    gs().side_char[0] = 3;  // rival 10
    // Filling starts at place 8, past the last random one, so only the rival and the owner of the
    // order change.
    opponent_order_build(0);
    EXPECT_EQ(gs().side_order_char[0], 3);
    EXPECT_EQ(gs().opponent_order[0][0][8], 10);
    EXPECT_EQ(gs().opponent_order[0][1][8], 10);
    EXPECT_EQ(gs().opponent_order[0][0][0], first);  // places already played kept
    gs().side_stage_count[0] = 9;
    gs().side_char[0] = 5;  // rival 18
    // At a count of 9 the call returns at once: the order still belongs to character 3 and ends
    // with its rival 10, not with 18.
    opponent_order_build(0);
    EXPECT_EQ(gs().side_order_char[0], 3);
    EXPECT_EQ(gs().opponent_order[0][0][8], 10);
    // Puts back the values that the other tests of the shared state may rely on.
    gs().side_stage_count[0] = 0;
    gs().side_order_char[0] = -1;
    gs().side_char[0] = 0;
}

}  // namespace

// The background draw builds the transforms by the draw mode: 0 those of the active layers, 1
// (battle) those of the stage's transform mask, 2 (ending) those of the ending picture's mask and
// layer 3. Stage 8's mask 0x26 names render layers 2, 5 and 6; ending picture 10's 0xe4 planes 0,
// 1, 2 and 5.
TEST_F(BootedFlow, TheBackgroundDrawBuildsTheTransformsOfItsDrawMode) {
    struct Case {
        uint8_t mode;
        // The indexes of the matrices that must have been written after the call.
        std::vector<uint32_t> built;
    };
    // Mode 0 builds just layer 1, the one made active below. The other two modes go by the stage
    // and the picture, so layer 1 is not built in battle, and in the ending it comes from the
    // mask.
    const Case cases[] = {{0, {1}}, {1, {2, 5, 6}}, {2, {0, 1, 2, 3, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // All matrices are zeroed for each case, so a matrix left over from the mode before cannot
        // pass as built.
        for (float* m : gs().bg_matrix) std::fill(m, m + 16, 0.0f);
        gs().bg_hide = 1;  // no layer drawn: only the draw mode's transforms
        for (uint8_t& a : gs().bg_layer_active) a = 0;
        gs().bg_layer_active[1] = 1;
        // Stage and ending picture are both set in each case; the draw mode alone decides which of
        // them counts.
        gs().bg_stage = 8;
        gs().bg_ending_picture = 10;
        gs().bg_draw_mode = c.mode;
        background_draw();
        for (uint32_t n = 0; n < 8; ++n) {
            const bool want = std::find(c.built.begin(), c.built.end(), n) != c.built.end();
            // The last element of a built transform is 1, while an untouched matrix still has the
            // 0 written above. Comparing with `want` also catches matrices that should not have
            // been built.
            EXPECT_EQ(gs().bg_matrix[n][15] == 1.0f, want) << n;
        }
    }
}
