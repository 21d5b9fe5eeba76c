// The system task's four start-up frames and the reset's results, the computer opponent's rank
// ceiling and rank, and the game task's dispatch by G_No.
#include "game/logic/flow/game_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/win_poses.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_routine.h"
#include "game/logic/state/game_state.h"

namespace {

using game_task_test::BootedFlow;

// Kept at namespace scope because a task routine is a plain function and cannot carry a counter of
// its own. The test that uses it sets it to zero first.
uint32_t gSystemCalls = 0;
void countingSystemTask(TaskSlot* task) {
    ++gSystemCalls;
    system_task(task);
}

// The first frame only switches the slot on. The next four run steps 0 to 3, and the step seen
// after each frame is the one the following frame would run.
TEST_F(BootedFlow, SystemTaskRunsExactlyFourFramesThenStartsTheCoinAndGameTasks) {
    gSystemCalls = 0;
    boot(countingSystemTask);
    frame();  // the created slot is switched on
    EXPECT_EQ(gSystemCalls, 0u);
    const uint8_t steps[4] = {1, 2, 3, 4};
    for (uint8_t expected : steps) {
        frame();
        EXPECT_EQ(gs().task_slot[0].step, expected);
    }
    EXPECT_EQ(gSystemCalls, 4u);
    // The last step killed its own slot, so the state is 0 even though the step still reads 4.
    EXPECT_EQ(gs().task_slot[0].state, 0);
    EXPECT_EQ(gs().task_slot[5].routine, &game_task);
    EXPECT_EQ(gs().task_slot[5].state, 1);  // created in later slots: on in the same pass
    EXPECT_EQ(gs().task_slot[1].routine, &coin_task);
    EXPECT_EQ(gs().task_slot[1].state, 1);
    // Set by `tasks_start`, so the game task begins in the attract loop.
    EXPECT_EQ(gs().G_No[0], 1);
    EXPECT_EQ(gs().G_No[1], 0);

    // Slot 0 is free: writing its step does not run the reset again (the reset would compute
    // the rank ceiling anew).
    gs().cpu_rank_ceiling = 4;
    gs().task_slot[0].step = 0;
    frames(20);
    EXPECT_EQ(gSystemCalls, 4u);
    // The 4 is a marker the reset could not leave behind, since `cpu_rank_ceiling_update` never
    // stores less than 1061.
    EXPECT_EQ(gs().cpu_rank_ceiling, 4);
    EXPECT_EQ(gs().task_slot[1].state, 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// Of the first two frames one switches the slot on and one runs the reset. The third runs the
// prepare step, which does not touch culling, and the fourth runs the display step, which turns it
// on.
TEST_F(BootedFlow, SpriteCullingIsOffAfterTheResetAndOnAfterTheDisplayStep) {
    boot(system_task);
    frames(2);
    EXPECT_EQ(sprite_culling_get(io().draw), 0u);
    frame();
    EXPECT_EQ(sprite_culling_get(io().draw), 0u);
    frame();
    EXPECT_EQ(sprite_culling_get(io().draw), 1u);
}

TEST_F(BootedFlow, ResetFillsTheSixBlocksFromTheDefaultsAndTheOperatorSettings) {
    // In the order of `cfg_game_words`: difficulty 5, damage 3, time limit 2, rounds 3 and 0,
    // bonus game 0. Each differs from the default block's value at its offset, so a word that was
    // not copied shows up.
    const uint8_t words[6] = {5, 3, 2, 3, 0, 0};
    std::memcpy(io().settings.cfg_game_words, words, 6);
    // Fills the blocks with a pattern first, so that a byte the start-up fails to write does not
    // pass as a zero default.
    std::memset(gs().settings_block, 0xAB, sizeof gs().settings_block);
    gs().region_code = 1;
    bootFlow();
    EXPECT_EQ(gs().settings_set, 0);  // the reset chose block 1; the attract loop's set-up block 0
    for (uint32_t b = 0; b < kSettingsBlocks; ++b) {
        SCOPED_TRACE(b);
        const uint8_t* block = gs().settings_block[b];
        // Difficulty, damage level, time limit, the two rounds settings, bonus game.
        EXPECT_EQ(block[24], 5);
        // The words are not in block order: damage is the second word but sits at offset 28, after
        // the time limit at 25 and the rounds settings at 26 and 27.
        EXPECT_EQ(block[28], 3);
        EXPECT_EQ(block[25], 2);
        EXPECT_EQ(block[26], 3);
        EXPECT_EQ(block[27], 0);
        EXPECT_EQ(block[89], 0);
        // Every other byte is the default block's, the last four cleared.
        for (uint32_t k = 0; k < 516; ++k) {
            // Offsets 24 to 28 and 89 are exactly the six that the operator's words replace,
            // checked above with their own values.
            if (k >= 24 && k <= 28) continue;
            if (k == 89) continue;
            // An ASSERT ends the test at the first wrong byte, so one shifted table does not
            // report hundreds of failures.
            ASSERT_EQ(block[k], settings_default_block[k]) << "offset " << k;
        }
        for (uint32_t k = 516; k < 520; ++k) EXPECT_EQ(block[k], 0);
        EXPECT_EQ(gs().char_available[b][0], 0);
        for (uint32_t c = 1; c < 20; ++c) EXPECT_EQ(gs().char_available[b][c], 1);
        EXPECT_EQ(gs().char_available[b][20], 1);
        EXPECT_EQ(gs().char_available[b][21], 0);
        EXPECT_EQ(gs().char_available[b][22], 5);
        EXPECT_EQ(gs().char_available[b][23], 2);
        EXPECT_EQ(gs().handicap[b][0], 7);
        EXPECT_EQ(gs().handicap[b][1], 7);
        EXPECT_EQ(std::memcmp(gs().rule_record[b], rule_record_default, kRuleFlagBytes), 0);
    }
    EXPECT_EQ(gs().settings_extra[0][9], 0xFF);
    EXPECT_EQ(gs().settings_extra[1][9], 0xFF);
    EXPECT_EQ(gs().region_offset[0], 0);
    EXPECT_EQ(gs().region_offset[1], 0);
    EXPECT_EQ(gs().rule_mode_flags[2], 1);
    EXPECT_EQ(gs().full_vitality, 160);
    EXPECT_EQ(gs().game_on, 0);
    // Block 1's records and options reached the working copies.
    EXPECT_EQ(
        std::memcmp(gs().working_records, gs().settings_block[1] + kRecordsOffset, kRecordsBytes),
        0);
    // The second side's buttons start at offset 12. The comparison is with block 1 although block
    // 0 is in use by now, because the copy was made during the reset.
    EXPECT_EQ(std::memcmp(gs().working_buttons[1], gs().settings_block[1] + 12, 12), 0);
    // The difficulty 5 in region 1: the ceiling stays at 1241.
    EXPECT_EQ(gs().cpu_rank_ceiling, 1241);
}

// Needs no booted game, as the block is a compile-time constant.
TEST(SettingsDefaults, TheDefaultBlockHoldsTheDocumentedOptionsAndRecords) {
    const auto& b = settings_default_block;
    const uint8_t buttons[8] = {0, 1, 2, 11, 3, 4, 5, 11};
    EXPECT_EQ(std::memcmp(&b[0], buttons, 8), 0);
    EXPECT_EQ(std::memcmp(&b[12], buttons, 8), 0);
    struct Byte {
        uint32_t offset;
        uint8_t value;
    };
    // Besides the bytes that are set, the list has zero bytes that border them: 8 after the first
    // button row, 30 after the run of ones, 99 between two groups, and 114 just past the run from
    // 108 to 113. A loop that runs one too far is caught there.
    const Byte bytes[] = {{24, 2},  {25, 99}, {26, 1},  {27, 1}, {28, 1}, {29, 1},  {35, 1},
                          {38, 1},  {41, 15}, {42, 15}, {84, 1}, {85, 3}, {86, 3},  {89, 1},
                          {94, 2},  {95, 2},  {96, 8},  {97, 8}, {98, 2}, {100, 2}, {103, 2},
                          {108, 1}, {113, 1}, {114, 0}, {30, 0}, {8, 0},  {99, 0}};
    for (const Byte& x : bytes) EXPECT_EQ(b[x.offset], x.value) << "offset " << x.offset;
    // Records: every table 100000 down to 60000, streaks 10 down to 6, colours 0-4.
    for (uint32_t row = 0; row < 20; ++row) {
        const uint8_t* r = &b[kRecordsOffset + row * 20];
        uint32_t score;
        // memcpy avoids reading a 32-bit value through a byte pointer that may not be aligned. The
        // table holds the low byte first, so this comparison expects a little-endian host.
        std::memcpy(&score, r + 8, 4);
        EXPECT_EQ(score, 100000u - 10000u * (row % 5)) << row;
        EXPECT_EQ(r[14], 10 - row % 5);
        EXPECT_EQ(r[16], row % 5);
    }
}

// Calls the reset directly on a local slot, which works because the reset uses the slot only to
// set its step. The region is changed after the boot, so the offsets checked come from this second
// reset.
TEST_F(BootedFlow, RegionOffsetsFollowTheRegion) {
    bootFlow();
    gs().region_code = 3;
    TaskSlot slot{};
    game_reset(&slot);
    EXPECT_EQ(slot.step, 1);
    EXPECT_EQ(gs().region_offset[0], 1);
    EXPECT_EQ(gs().region_offset[1], 2);
    // The region lives in the shared game state, not in the local slot, so it is put back to the
    // value the other tests expect.
    gs().region_code = 1;
}

struct CeilingCase {
    uint8_t difficulty;
    uint8_t region;
    int16_t ceiling;
};

class CpuRankCeiling : public ::testing::TestWithParam<CeilingCase> {};

// Selects block 2 and writes the difficulty only there, which shows that the ceiling follows
// `settings_set` and not a fixed block.
TEST_P(CpuRankCeiling, IsTheRowValuePlus20OrTheRegionFloor) {
    const CeilingCase c = GetParam();
    const uint8_t saved_region = gs().region_code;
    gs().settings_set = 2;
    gs().settings_block[2][24] = c.difficulty;
    gs().region_code = c.region;
    cpu_rank_ceiling_update();
    EXPECT_EQ(gs().cpu_rank_ceiling, c.ceiling);
    gs().region_code = saved_region;
}

// Region 2 shows both sides of the floor: difficulty 1 gives 1081 + 20 = 1101 and keeps it, while
// difficulty 2 gives 991 + 20 = 1011 and is raised to 1061. In region 1 even difficulty 0, with
// 1191, is raised to 1241.
INSTANTIATE_TEST_SUITE_P(FlowTask, CpuRankCeiling,
                         ::testing::Values(CeilingCase{0, 1, 1241}, CeilingCase{7, 1, 1241},
                                           CeilingCase{0, 2, 1191}, CeilingCase{1, 2, 1101},
                                           CeilingCase{2, 2, 1061}, CeilingCase{6, 2, 1061},
                                           CeilingCase{7, 2, 1061},
                                           // A difficulty past the table reads as difficulty 7.
                                           CeilingCase{200, 2, 1061}, CeilingCase{8, 1, 1241}));

struct RankCase {
    int16_t ceiling;
    uint8_t difficulty;
    int16_t rank;
};

class CpuRankFromDifficulty : public ::testing::TestWithParam<RankCase> {};

TEST_P(CpuRankFromDifficulty, SpreadsTheRankUpToTheCeiling) {
    const RankCase c = GetParam();
    gs().settings_set = 1;
    gs().settings_block[1][24] = c.difficulty;
    // Written directly, without `cpu_rank_ceiling_update`, so that ceilings the table cannot
    // produce, such as 2000, can be tested too.
    gs().cpu_rank_ceiling = c.ceiling;
    cpu_rank_from_difficulty();
    EXPECT_EQ(gs().cpu_rank, c.rank);
}

// A ceiling of 1061 gives q = 580 / 5 = 116 and a base of 481 - 232 = 249. For 2000 the division
// truncates 1519 / 5 to 303, the base of -125 becomes 0, and difficulty 2 then gives 2 * 303 = 606
// where the other ceilings give 481.
INSTANTIATE_TEST_SUITE_P(FlowTask, CpuRankFromDifficulty,
                         ::testing::Values(RankCase{1241, 0, 177}, RankCase{1241, 2, 481},
                                           RankCase{1241, 7, 1241}, RankCase{1061, 2, 481},
                                           RankCase{1061, 0, 249}, RankCase{1191, 0, 197},
                                           RankCase{1191, 2, 481},
                                           // A base below 0 becomes 0.
                                           RankCase{2000, 0, 0}, RankCase{2000, 2, 606},
                                           // Difficulty past the table: 7.
                                           RankCase{1241, 50, 1241}));

// `g0` and `g1` are the routine bytes put into `G_No` before the frame; the other three fields are
// what must hold after it.
struct DispatchCase {
    uint8_t g0;
    uint8_t g1;
    bool effects_run;  // effect layers 0-5 stepped
    uint8_t host_game;
    uint8_t bg_mode;
};

// Uses WithParamInterface and not TestWithParam, because `BootedFlow` is already a test fixture
// and TestWithParam would bring in the Test base a second time.
class GameTaskDispatch : public BootedFlow, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(GameTaskDispatch, RunsTheRoutineOfGNo0) {
    const DispatchCase c = GetParam();
    bootFlow();
    gs().G_No[0] = c.g0;
    gs().G_No[1] = c.g1;
    // The lower routine bytes are cleared so that the chosen mode does not start from a position
    // the attract loop left there.
    gs().G_No[2] = gs().G_No[3] = 0;
    task_kill(1);
    const uint32_t frames_before = gs().frame_counter;
    // This layer's frame count serves as a witness: it changes only if the dispatched routine
    // stepped the effect layers.
    const uint16_t layer_frames = gs().effect_layer_frame[2];
    TaskSlot* task = &gs().task_slot[5];
    // Called directly and not through a frame of the scheduler, so exactly one pass lies between
    // the two readings.
    game_task(task);
    EXPECT_EQ(gs().frame_counter, frames_before + 1);
    EXPECT_EQ(gs().effect_layer_frame[2] != layer_frames, c.effects_run);
    EXPECT_EQ(io().play.hostGameInProgress, c.host_game);
    EXPECT_EQ(gs().bg_draw_mode, c.bg_mode);
    // The background draw mode lasts one frame.
    gs().G_No[0] = 1;
    game_task(task);
    EXPECT_EQ(gs().bg_draw_mode, 0);
    // The flag is worked out anew each frame from `G_No[0]`, so leaving the game modes clears it
    // without a separate reset.
    EXPECT_EQ(io().play.hostGameInProgress, 0);
}

// The last two cases cover numbers without a routine. With `G_No[0]` 2 and mode 40 the host still
// sees a game in progress, since that flag ignores the mode; with `G_No[0]` 5 nothing is
// dispatched, yet the frame counter still advances.
INSTANTIATE_TEST_SUITE_P(FlowTask, GameTaskDispatch,
                         ::testing::Values(DispatchCase{0, 0, true, 0, 0},   // screen pan
                                           DispatchCase{1, 0, false, 0, 0},  // attract loop
                                           DispatchCase{2, 7, true, 1, 0},   // continue screen
                                           DispatchCase{2, 2, false, 1, 1},  // fights
                                           DispatchCase{2, 9, false, 1, 1},  // bonus stage
                                           DispatchCase{2, 8, false, 1, 2},  // ending
                                           DispatchCase{2, 40, false, 1,
                                                        0},  // no such mode: nothing runs
                                           DispatchCase{5, 0, false, 0, 0}));  // no such routine

// Boots a separate logic with its own host, and checks that one `main` call carries the routine
// bytes and `game_on` from the game state to that host.
TEST_F(BootedFlow, TheHostCopiesOfTheRoutineBytesFollowEachFrame) {
    RuntimeGameLogic logic;
    GameHostIo& host = logic.io();
    runtime_test::installFiles(host);
    logic.boot();
    // Five frames take the system task through its switch-on and four steps, so after six
    // `G_No[0]` is already 1.
    for (int i = 0; i < 6; ++i) logic.main();
    EXPECT_EQ(host.G_No[0], 1);
    // With the coin and game tasks off nothing but the test writes the bytes.
    gs().task_slot[1].state = gs().task_slot[5].state = 0;
    gs().G_No[1] = 7;
    gs().E_No[2] = 3;
    gs().game_on = 1;
    logic.main();
    EXPECT_EQ(host.G_No[1], 7);
    EXPECT_EQ(host.E_No[2], 3);
    EXPECT_EQ(host.game_on, 1);
    gs().game_on = 0;
    // The local logic and its host end with this test, so the game is pointed back at the
    // fixture's host.
    game_set_host(&io());
}

// A second boot in one process starts from the power-on state, whatever the first game left:
// the frame counter the game start seeds its random streams from, the fighters' records, the
// attack serial, the round and name-entry bytes, and the screen's slots and dimming.
struct PowerOnCase {
    // Becomes part of the generated test name, so it must be unique in the list.
    const char* name;
    // Should store values that differ from the power-on ones; otherwise the check would pass even
    // if the boot cleared nothing.
    void (*leave)();      // what a played game leaves behind
    bool (*atPowerOn)();  // the value after the boot
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `PowerOnCase`. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PowerOnCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkStatePowerOn : public BootedFlow, public ::testing::WithParamInterface<PowerOnCase> {};

// No frame is run after the second boot, so the values checked come from the boot itself and not
// from the system task's reset.
TEST_P(WorkStatePowerOn, ASecondBootClearsWhatTheFirstGameLeft) {
    GetParam().leave();
    RuntimeGameLogic logic;  // the logic as the game area boots it
    runtime_test::installFiles(logic.io());
    logic.boot();
    EXPECT_TRUE(GetParam().atPowerOn()) << GetParam().name;
    game_set_host(&io());
}

// The entries are lambdas without captures, which convert to the plain function pointers of
// `PowerOnCase`. They reach the state through `gs()`, so each sees whatever state is current when
// it is called.
INSTANTIATE_TEST_SUITE_P(
    LeftByAGame, WorkStatePowerOn,
    ::testing::Values(
        PowerOnCase{"frame counters",
                    [] {
                        gs().frame_counter = 12345, gs().battle_frame_counter = 77,
                        gs().random_index_64b = 9;
                    },
                    [] {
                        return gs().frame_counter == 0 && gs().battle_frame_counter == 0 &&
                               gs().random_index_64b == 0;
                    }},
        PowerOnCase{"fighters",
                    [] {
                        gs().player_work[0].vitality = 40,
                        gs().player_work[1].attack.attack_id = 300, gs().attack_serial = 300;
                    },
                    [] {
                        return gs().player_work[0].vitality == 0 &&
                               gs().player_work[1].attack.attack_id == 0 && gs().attack_serial == 0;
                    }},
        PowerOnCase{"round bytes",
                    [] {
                        gs().round_timer = 0, gs().round_wins[0] = 2, gs().round_message = 3,
                        gs().battle_level = 7;
                    },
                    [] {
                        // Not every power-on value is zero: the timer starts at 99, the message at
                        // 255 and the level at 3, so clearing the state to zero would not be
                        // enough.
                        return gs().round_timer == 99 && gs().round_wins[0] == 0 &&
                               gs().round_message == 255 && gs().battle_level == 3;
                    }},
        PowerOnCase{"name entry",
                    [] {
                        gs().name_entry_begun[1] = 1, gs().name_entry_work[1].step = 5,
                        gs().name_entry_name[1][0] = 12;
                    },
                    [] {
                        return gs().name_entry_begun[1] == 0 && gs().name_entry_work[1].step == 0 &&
                               gs().name_entry_name[1][0] == 0;
                    }},
        PowerOnCase{"round end",
                    [] {
                        gs().ko_slow_started = 1, gs().round_human[1] = 1, gs().time_bonus[0] = 500,
                        gs().result_step = 4, gs().result_timer = 90, gs().win_pose_mode = 2,
                        gs().timer_attr = 9;
                    },
                    [] {
                        return gs().ko_slow_started == 0 && gs().round_human[1] == 0 &&
                               gs().time_bonus[0] == 0 && gs().result_step == 0 &&
                               gs().result_timer == 0 && gs().win_pose_mode == 0 &&
                               gs().timer_attr == kTimerAttr;
                    }},
        PowerOnCase{"bonus messages",
                    [] {
                        gs().bonus_first_attack = 2, gs().bonus_next_slot[0] = 3,
                        gs().bonus_note_taken = 1, gs().bonus_slots[1][0].points = 1000;
                    },
                    [] {
                        return gs().bonus_first_attack == 0 && gs().bonus_next_slot[0] == 0 &&
                               gs().bonus_note_taken == 0 && gs().bonus_slots[1][0].points == 0;
                    }},
        PowerOnCase{
            "stage",
            [] { gs().intro_mirror[1] = 1, gs().camera_hold = 1, gs().stage_flow_hold = 1; },
            [] {
                return gs().intro_mirror[1] == 0 && gs().camera_hold == 0 &&
                       gs().stage_flow_hold == 0;
            }},
        PowerOnCase{"screen",
                    [] {
                        gs().screen_dim = 1, gs().screen_slot[2].pos_x = 1024 << 16,
                        gs().screen_part_state[40] = 3;
                    },
                    [] {
                        return gs().screen_dim == 0 && gs().screen_slot[2].pos_x == 0 &&
                               gs().screen_part_state[40] == 0;
                    }}),
    [](const ::testing::TestParamInfo<PowerOnCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts no spaces in a parameter name, so "round end" becomes "round_end".
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
