// The game start, the hand-over of every mode to the next, the credit timeout of the title after
// the start, the ranking qualification and the bonus stage's stage choice.
#include "game/logic/flow/game_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/flow/ending.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/game_state.h"

namespace {

class GameModes : public game_task_test::BootedFlow {
protected:
    void TearDown() override {
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        gs().side_human[0] = gs().side_human[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().join_blocked[0] = gs().join_blocked[1] = gs().join_request[0] = gs().join_request[1] =
            0;
        gs().bonus_stage_kind = 0;
        gs().game_on = 0;
        gs().title_start_flag = 0;
        gs().human_side = 0;
        gs().cpu_side = 1;
        BootedFlow::TearDown();
    }
    void fightersLoaded() {
        file_queue_request_group(0, gs().side_char[0] % 20);
        file_queue_request_group(1, gs().side_char[1] % 20);
    }
    // Runs frames until the mode (or the game task's routine) changes; the frames it took.
    int runUntilHandOver(int limit) {
        const uint8_t g0 = gs().G_No[0], g1 = gs().G_No[1];
        for (int n = 1; n <= limit; ++n) {
            frame();
            if (gs().G_No[0] != g0 || gs().G_No[1] != g1) return n;
        }
        return -1;
    }
};

TEST_F(GameModes, GameStartEntersModeZeroWithAFreshGame) {
    bootFlow();
    gs().frame_counter = 0x1E5;
    gs().score_work[0][0] = 500;
    gs().continue_used[1] = 3;
    gs().settings_set = 0;
    gs().select_started = 1;  // left by the select of the last game
    // What the last game left: its screens' timer, the computer's memory of both sides' arts and
    // the ending's last-stage byte.
    gs().screen_timer = 0;
    gs().side_sa_memory[0] = 1;
    gs().side_sa_memory[1] = 2;
    gs().last_stage = 1;
    game_start();
    EXPECT_EQ(gs().screen_timer, 23);
    EXPECT_EQ(gs().side_sa_memory[0], 0xFF);
    EXPECT_EQ(gs().side_sa_memory[1], 0xFF);
    EXPECT_EQ(gs().last_stage, 0);
    // The title's coin routine waits for the new game's select.
    EXPECT_EQ(gs().select_started, 0);
    EXPECT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().G_No[1], 0);
    EXPECT_EQ(gs().E_No[0], 1);
    EXPECT_EQ(gs().game_on, 1);
    EXPECT_EQ(gs().settings_set, 1);
    EXPECT_EQ(gs().cpu_rank, 481);
    EXPECT_EQ(gs().random_index_64, 0x25);  // the frame counter's low 6 and 7 bits
    EXPECT_EQ(gs().random_index_128, 0x65);
    EXPECT_EQ(gs().score_work[0][0], 0u);
    EXPECT_EQ(gs().continue_used[1], 0);
    EXPECT_EQ(gs().task_slot[1].routine, &coin_task);
    EXPECT_EQ(gs().task_slot[1].state, 2);
    EXPECT_EQ(io().play.side[0].playState, 0);

    // While the coin task's routine is 1 nothing happens.
    gs().G_No[1] = 5;
    gs().game_on = 0;
    game_start();
    EXPECT_EQ(gs().G_No[1], 5);
    EXPECT_EQ(gs().game_on, 0);
}

// A game start clears both sides' statistics of both match kinds, puts the fighters' battle
// level back to 3 and the rank's frame counter to 60, and sets both per-side display bytes to 0xFF.
TEST_F(GameModes, GameStartClearsTheStatisticsOfBothKindsAndStartsLevelAndRankAfresh) {
    bootFlow();
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t s = 0; s < 2; ++s) {
            for (int16_t& w : gs().grade_stats[k][s].count) w = 9;
            gs().grade_history[k][s].list[0][0] = 4;
        }
    gs().battle_level = 7;  // as the straight demo leaves it
    gs().rank_frames = 5;
    gs().side_display[0] = gs().side_display[1] = 0;
    game_start();
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t s = 0; s < 2; ++s) {
            SCOPED_TRACE(k * 2 + s);
            for (int16_t w : gs().grade_stats[k][s].count) EXPECT_EQ(w, 0);
            EXPECT_EQ(gs().grade_history[k][s].list[0][0], -1);
        }
    EXPECT_EQ(gs().battle_level, 3);
    EXPECT_EQ(gs().rank_frames, 60);
    EXPECT_EQ(gs().side_display[0], 0xFF);
    EXPECT_EQ(gs().side_display[1], 0xFF);
}

// The ending's first step adds the bonus of the ending side's final rank (points x 100) to its
// score before the score is kept for display.
TEST_F(GameModes, TheEndingAddsTheFinalRanksBonusToTheScore) {
    const struct {
        int16_t rank;
        uint32_t bonus;
    } cases[] = {{0, 2000}, {15, 15000}, {24, 200000}, {31, 2000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        bootFlow();
        game_start();
        task_kill(1);
        gs().versus_flag = 0;
        gs().G_No[1] = game_mode::kEnding;
        gs().G_No[2] = 0;
        gs().deciding_side = 1;
        gs().score_work[1][0] = 1000;
        gs().continue_used[1] = 2;
        gs().grade_level[1] = c.rank;
        gs().grade_level[0] = 31;  // the other side's rank does not count
        gs().score_work[0][0] = 0;
        int n = 0;
        while (gs().G_No[2] == 0 && n++ < 300) frame();
        ASSERT_EQ(gs().G_No[2], 1);
        EXPECT_EQ(gs().score_work[1][0], 1000 + c.bonus);
        EXPECT_EQ(gs().shown_score, 1000 + c.bonus + 2);
        EXPECT_EQ(gs().score_work[0][0], 0u);
    }
    gs().grade_level[0] = gs().grade_level[1] = 0;
}

TEST_F(GameModes, FreePlayStartsAtTheSelectWithTheEnteredSidesPlaying) {
    bootFlow();
    io().settings.cfg_free_play = 1;
    gs().side_human[1] = 1;
    game_start();
    EXPECT_EQ(gs().G_No[1], game_mode::kSelect);
    EXPECT_EQ(gs().E_No[0], 2);
    EXPECT_EQ(io().play.side[0].playState, 0);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
}

struct HandOver {
    const char* name;
    uint8_t mode, step, sub;
    uint8_t game;  // game_on
    uint8_t event_mode, no_continue, bonus_kind;
    uint8_t next_g0, next_mode, next_coin;
    int frames = 400;  // the screens that wait for their timers run out take longer
};

class ModeHandOver : public GameModes, public ::testing::WithParamInterface<HandOver> {};

TEST_P(ModeHandOver, EndsInTheNextModeWithTheCoinTaskRoutine) {
    const HandOver c = GetParam();
    bootFlow();
    game_start();
    task_kill(1);
    gs().game_on = c.game;
    io().settings.cfg_event_mode = c.event_mode;
    io().settings.cfg_no_continue = c.no_continue;
    gs().bonus_stage_kind = c.bonus_kind;
    // Mode 5 decides the bonus stage itself: the home side's fourth match with the option on.
    if (c.mode == game_mode::kBetween && c.bonus_kind) {
        gs().side_stage_count[0] = 3;
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kBonusGame] = 1;
    }
    gs().side_human[0] = 1;
    gs().player_work[0].human = 1;
    gs().G_No[1] = c.mode;
    gs().G_No[2] = c.step;
    gs().G_No[3] = c.sub;
    if (c.mode == game_mode::kTitle) gs().title_start_flag = 1;
    if (c.mode == game_mode::kStartHandOver) task_create(3, menu_task);
    // The sequences between matches wait for the fighters' data, in memory since the last fight.
    if (c.mode >= game_mode::kBetween) fightersLoaded();
    // The continue screen ends once the player side's countdown (the coin task's) has run out.
    if (c.mode == game_mode::kContinue) gs().continue_count[gs().player_side & 1] = -1;
    ASSERT_GT(runUntilHandOver(c.frames), 0) << c.name;
    EXPECT_EQ(gs().G_No[0], c.next_g0) << c.name;
    EXPECT_EQ(gs().G_No[1], c.next_mode) << c.name;
    EXPECT_EQ(gs().E_No[0], c.next_coin) << c.name;
    if (gs().G_No[0] == 2) {
        EXPECT_EQ(gs().G_No[2], 0) << c.name;
        EXPECT_EQ(gs().G_No[3], 0) << c.name;
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

INSTANTIATE_TEST_SUITE_P(
    FlowModes, ModeHandOver,
    ::testing::Values(HandOver{"title to hand-over", 0, 0, 0, 1, 0, 0, 0, 2, 12, 1},
                      HandOver{"hand-over to select", 12, 0, 0, 1, 0, 0, 0, 2, 1, 1},
                      HandOver{"select to fight", 1, 0, 0, 1, 0, 0, 0, 2, 2, 4, 8000},
                      HandOver{"win to between", 3, 0, 0, 1, 0, 0, 0, 2, 5, 9},
                      HandOver{"win in event mode ends the play", 3, 0, 0, 1, 1, 0, 0, 2, 6, 8},
                      HandOver{"lose to continue", 4, 0, 0, 1, 0, 0, 0, 2, 7, 7},
                      HandOver{"lose without continues", 4, 0, 0, 1, 0, 1, 0, 2, 6, 8},
                      HandOver{"between to fight", 5, 0, 0, 1, 0, 0, 0, 2, 2, 4, 8000},
                      HandOver{"between to bonus stage", 5, 0, 0, 1, 0, 0, 3, 2, 9, 4, 8000},
                      HandOver{"play end to attract", 6, 0, 0, 1, 0, 0, 0, 1, 99, 0, 3000},
                      HandOver{"continue to play end", 7, 0, 0, 1, 0, 0, 0, 2, 6, 1, 1000},
                      HandOver{"ending to play end", 8, 0, 0, 1, 0, 0, 0, 2, 6, 8, 14000},
                      HandOver{"after bonus to fight", 10, 0, 0, 1, 0, 0, 0, 2, 2, 4, 8000},
                      HandOver{"special match to fight", 11, 0, 0, 1, 0, 0, 0, 2, 2, 4, 8000},
                      HandOver{"special match from step 3", 11, 3, 0, 1, 0, 0, 0, 2, 2, 4, 8000}),
    [](const ::testing::TestParamInfo<HandOver>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(GameModes, SelectInTheAttractDemoMarksTheChoiceAndClearsTheHumans) {
    bootFlow();
    gs().game_on = 0;
    routine_set(gs().G_No, 0, 2);
    gs().G_No[1] = game_mode::kSelect;
    gs().side_human[0] = gs().side_human[1] = 1;
    gs().player_work[0].human = gs().player_work[1].human = 1;
    fightersLoaded();
    // Without scripted input the select timer decides both sides.
    for (int n = 0; n < 8000 && !gs().demo_select; ++n) frame();
    EXPECT_EQ(gs().demo_select, 1);
    EXPECT_EQ(gs().G_No[1], game_mode::kSelect);
    EXPECT_EQ(gs().side_human[0], 0);
    EXPECT_EQ(gs().player_work[0].human, 0);
    EXPECT_EQ(gs().versus_flag, 0);
}

TEST_F(GameModes, PlayEndWithAJoinRequestReturnsToTheSelect) {
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kPlayEnd;
    gs().join_blocked[1] = 1;
    gs().join_request[1] = 1;
    ASSERT_GT(runUntilHandOver(3000), 0);
    EXPECT_EQ(gs().G_No[1], game_mode::kSelect);
    EXPECT_EQ(gs().E_No[0], 2);
    EXPECT_EQ(gs().side_human[1], 1);
    EXPECT_EQ(io().play.side[1].playState, kPlayEntered);
}

// The play end's last wipe starts the losing side afresh: its statistics of both match kinds go
// with its per-side state (a continuing select keeps them), on the path back to the attract loop
// and on the join path alike. The other side keeps its own.
class PlayEndStatistics : public GameModes, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayEndStatistics, ThePlayerSideLeavesWithItsStatisticsCleared) {
    const bool join = GetParam();
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kPlayEnd;
    gs().player_side = 1;
    if (join) gs().join_blocked[0] = gs().join_request[0] = 1;
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (uint32_t side = 0; side < 2; ++side) {
            gs().grade_stats[kind][side].count[kGradeHits] = int16_t(40 + side);
            gs().grade_history[kind][side].list[0][0] = 7;
        }
    ASSERT_GT(runUntilHandOver(3000), 0);
    EXPECT_EQ(gs().G_No[join ? 1 : 0], join ? game_mode::kSelect : 1);
    for (uint32_t kind = 0; kind < 2; ++kind) {
        EXPECT_EQ(gs().grade_stats[kind][1].count[kGradeHits], 0) << "kind " << kind;
        EXPECT_EQ(gs().grade_history[kind][1].list[0][0], -1) << "kind " << kind;
        EXPECT_EQ(gs().grade_stats[kind][0].count[kGradeHits], 40) << "kind " << kind;
        EXPECT_EQ(gs().grade_history[kind][0].list[0][0], 7) << "kind " << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PlayEndStatistics, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Join" : "AttractLoop");
                         });

// A finished game's ending runs its scenes and the staff roll before the play end: ending 8's
// scenes last 840, 480, 900 and 360 frames (each one more), the roll at least its closing wait.
TEST_F(GameModes, TheEndingRunsItsScenesAndTheStaffRollBeforeThePlayEnd) {
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kEnding;
    gs().deciding_side = 0;
    gs().ending_char = 8;
    ending_reset();
    uint32_t n = 0, rollStart = 0, rollEnd = 0;
    while (gs().G_No[1] == game_mode::kEnding && n < 20000) {
        frame();
        ++n;
        if (!rollStart && gs().ending_step == 9) rollStart = n;
        if (!rollEnd && gs().ending_step == 10) rollEnd = n;
    }
    EXPECT_EQ(gs().G_No[1], game_mode::kPlayEnd);
    EXPECT_EQ(gs().E_No[0], 8);
    EXPECT_EQ(gs().roll_done, 1);
    EXPECT_GT(rollStart, uint32_t(841 + 481 + 901 + 361));
    EXPECT_GT(rollEnd, rollStart + 256);
    EXPECT_GE(n, rollEnd + 61);
    EXPECT_EQ(gs().ending_seen, 1);
}

TEST_F(GameModes, AWonMatchBeforeTheSpecialMatchGoesToItsSequenceAtStep3) {
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kWin;
    gs().deciding_side = 1;
    gs().special_match[1] = 1;
    ASSERT_GT(runUntilHandOver(1000), 0);
    EXPECT_EQ(gs().G_No[1], game_mode::kSpecial);
    EXPECT_EQ(gs().G_No[2], 3);
    EXPECT_EQ(gs().E_No[0], 9);
    gs().special_match[1] = 0;
    fightersLoaded();
    ASSERT_GT(runUntilHandOver(8000), 0);
    EXPECT_EQ(gs().G_No[1], game_mode::kFight);
}

// The bonus stage of each kind after the sequence before it asked for that kind's file set: the
// stage it is played on (the thrower's stage 12 for kind 21, else the opponent side's) has its
// files loaded by the stage itself and its battle starts; the breakable object's battle runs
// until its end and its tally, and the after-bonus sequence leads to the next fight.
struct BonusStageCase {
    uint8_t kind;
    uint8_t cpu_char;  // the computer side's character the sequence gave it
    uint8_t stage;     // the stage it is played on
};

class BonusStageHandOver : public GameModes,
                           public ::testing::WithParamInterface<BonusStageCase> {};

TEST_P(BonusStageHandOver, LoadsItsStageFilesThenHandsOverToTheAfterBonusSequence) {
    const BonusStageCase c = GetParam();
    bootFlow();
    game_start();
    task_kill(1);
    gs().side_human[0] = 1;
    gs().side_stage[1] = 3;
    gs().side_char[1] = c.cpu_char;
    gs().bonus_stage_kind = c.kind;
    fightersLoaded();
    file_queue_request_set(c.kind);  // as the sequence before the bonus stage asks
    gs().G_No[1] = game_mode::kBonus;
    // Past the wait for the stage's files, into the battle.
    int n = 0;
    while (gs().G_No[1] == game_mode::kBonus && gs().G_No[2] < 3 && n < 400) {
        frame();
        ++n;
    }
    EXPECT_EQ(gs().G_No[1], game_mode::kBonus);
    EXPECT_EQ(gs().G_No[2], 3) << "the bonus stage waits for its stage's files";
    EXPECT_EQ(gs().side_stage[0], c.stage);
    EXPECT_TRUE(file_group_ready(c.stage));
    // The thrower's pattern runs on its character's animations, which the data set of the
    // program holds (the whole-game test of the program plays it); the breakable object's
    // stage ends by its clock.
    if (c.kind == 21) return;
    ASSERT_GT(runUntilHandOver(8000), 0) << "the bonus stage never ended";
    EXPECT_EQ(gs().G_No[1], game_mode::kAfterBonus);
    EXPECT_EQ(gs().E_No[0], 9);
    EXPECT_EQ(gs().after_bonus, 1);
    EXPECT_EQ(gs().screen_wait, 24);
    fightersLoaded();
    ASSERT_GT(runUntilHandOver(8000), 0);
    EXPECT_EQ(gs().G_No[1], game_mode::kFight);
    EXPECT_EQ(gs().E_No[0], 4);
    EXPECT_EQ(gs().bonus_stage_word, 0);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BonusStageHandOver,
                         ::testing::Values(BonusStageCase{20, 3, 3}, BonusStageCase{21, 12, 12}),
                         [](const ::testing::TestParamInfo<BonusStageCase>& info) {
                             return "Kind" + std::to_string(info.param.kind);
                         });

TEST_F(GameModes, PlayEndKeepsTheWorkingRecordsInTheBlockInUse) {
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kPlayEnd;
    std::memset(gs().working_records, 0x5A, sizeof gs().working_records);
    ASSERT_GT(runUntilHandOver(3000), 0);
    EXPECT_EQ(gs().settings_block[1][kRecordsOffset], 0x5A);
    EXPECT_EQ(gs().settings_block[1][kRecordsOffset + 399], 0x5A);
    EXPECT_EQ(gs().task_slot[1].routine, &coin_task);
    EXPECT_EQ(gs().E_No[1], 99);
}

TEST_F(GameModes, TheTitleGivesWayToTheAttractLoopAfter1800FramesWithoutCredit) {
    bootFlow();
    game_start();
    gs().G_No[2] = 1;  // the still title, waiting for the start
    frames(1799);
    EXPECT_EQ(gs().G_No[0], 2);
    frame();
    EXPECT_EQ(gs().G_No[0], 1);
    EXPECT_EQ(gs().G_No[1], 1);
    EXPECT_EQ(gs().title_loaded, 0);
}

// The credit timeout spares the title's fade into the start hand-over (step 2 from its third
// sub-step), also in the frame its last sub-step hands over: a wait at its last frame runs out
// there without effect.
TEST_F(GameModes, TheCreditTimeoutSparesTheTitlesFadeAndTheHandOver) {
    struct Case {
        const char* what;
        uint8_t mode, step, sub;
    };
    const Case cases[] = {{"the title's fade", game_mode::kTitle, 2, 2},
                          {"the fade's last sub-step", game_mode::kTitle, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bootFlow();
        game_start();
        gs().G_No[1] = c.mode;
        gs().G_No[2] = c.step;
        gs().G_No[3] = c.sub;
        gs().mode_wait = 1799;
        frame();
        EXPECT_EQ(gs().G_No[0], 2) << "still in the game's modes";
        EXPECT_EQ(gs().G_No[1], c.sub == 5 ? game_mode::kStartHandOver : game_mode::kTitle);
    }
}

// The frame in which the title's closing wipe ends (sub-step 1 to 2) is spared as well: a wait at
// its last frame then runs out without effect. The first run finds that frame, the second runs
// the same frames with the wait at its last count just before it.
TEST_F(GameModes, TheCreditTimeoutSparesTheFrameTheTitlesWipeEnds) {
    auto startFade = [this] {
        bootFlow();
        game_start();
        gs().G_No[1] = game_mode::kTitle;
        gs().G_No[2] = 2;
        gs().G_No[3] = 0;
    };
    startFade();
    int wipeEnd = -1;
    for (int n = 0; n < 200 && wipeEnd < 0; ++n) {
        gs().mode_wait = 0;
        frame();
        if (gs().G_No[3] == 2) wipeEnd = n;
    }
    ASSERT_GT(wipeEnd, 0) << "the wipe takes frames of its own";
    startFade();
    for (int n = 0; n < wipeEnd; ++n) {
        gs().mode_wait = 0;
        frame();
    }
    ASSERT_EQ(gs().G_No[3], 1);
    gs().mode_wait = 1799;
    frame();
    EXPECT_EQ(gs().G_No[0], 2) << "still in the game's modes";
    EXPECT_EQ(gs().G_No[1], game_mode::kTitle);
    EXPECT_EQ(gs().G_No[3], 2);
}

TEST_F(GameModes, ACreditOrACoinHoldsTheTitle) {
    for (const bool coin : {false, true}) {
        bootFlow();
        game_start();
        gs().G_No[2] = 1;
        if (coin)
            io().play.side[1].coins = 1;
        else
            io().play.side[0].credits = 1;
        frames(2500);
        EXPECT_EQ(gs().G_No[0], 2) << coin;
        EXPECT_EQ(gs().G_No[1], 0) << coin;
        io().play.side[0] = io().play.side[1] = HostPlaySide{};
    }
}

// A credit left after a game over starts the next game at once, at its title; the title then
// waits for a start press, whatever the last game's title entry left behind, and only the press
// takes the credit and enters the side.
TEST_F(GameModes, AGameStartedFromALeftOverCreditWaitsAtTheTitleForTheStartPress) {
    bootFlow();
    gs().title_start_flag = 1;  // as the last game's title entry left it
    io().play.side[0].credits = 1;
    int n = 0;
    while (gs().G_No[0] != 2 && n++ < 10) frame();
    ASSERT_EQ(gs().G_No[0], 2);
    ASSERT_EQ(gs().G_No[1], game_mode::kTitle);
    frames(600);
    EXPECT_EQ(gs().G_No[1], game_mode::kTitle);
    EXPECT_EQ(gs().G_No[2], 1);  // the still title, waiting
    EXPECT_EQ(gs().E_No[0], 1);
    EXPECT_EQ(io().play.side[0].playState, 0);
    EXPECT_EQ(io().play.side[0].creditsUsed, 0);

    io().pad_raw[0].held = flow_test::rawWord(0x4000);
    frame();
    io().pad_raw[0].held = 0;
    frame();
    EXPECT_EQ(gs().G_No[2], 2);
    EXPECT_EQ(io().play.side[0].playState, kPlayEntered);
    EXPECT_EQ(gs().player_work[0].human, 1);
}

// A new game's select starts afresh: an attract demo's select (or the game before) leaves its
// cursor on its pick and its character and super art as the last ones chosen.
TEST_F(GameModes, AGameStartForgetsTheCursorsAndChoicesOfTheSelectBefore) {
    bootFlow();
    gs().select_col[0] = 3;  // the demo's pick, character 15
    gs().select_row[0] = 1;
    gs().select_side[0].prev_character = 15;
    gs().select_side[0].last_sa_type = 2;
    gs().select_decided[0] = 0xFFFF;
    game_start();
    EXPECT_EQ(gs().select_col[0], -1);
    EXPECT_EQ(gs().select_row[0], -1);
    EXPECT_EQ(gs().select_side[0].prev_character, 0);
    EXPECT_EQ(gs().select_side[0].last_sa_type, 0);
    EXPECT_EQ(gs().select_decided[0], 0);
}

TEST_F(GameModes, TheStartHandOverNeverTimesOut) {
    bootFlow();
    game_start();
    task_kill(1);
    gs().G_No[1] = game_mode::kStartHandOver;
    frames(2500);
    EXPECT_EQ(gs().G_No[0], 2);
    EXPECT_EQ(gs().G_No[1], game_mode::kStartHandOver);
}

TEST_F(GameModes, TheBonusStageChoosesStage12ForKind21ElseTheOpponentsStage) {
    gs().side_stage[0] = 4;
    gs().side_stage[1] = 9;
    struct Case {
        uint8_t kind;
        uint32_t side;
        uint8_t stage;
    };
    const Case cases[] = {{21, 0, 12}, {21, 1, 12}, {3, 0, 9}, {3, 1, 4}, {20, 0, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(bonus_stage_pick(c.kind, c.side), c.stage) << int(c.kind) << " " << c.side;
    gs().side_stage[1] = 22;
    EXPECT_EQ(bonus_stage_pick(3, 0), 0);
    gs().side_stage[1] = 200;
    EXPECT_EQ(bonus_stage_pick(3, 0), 0);
    EXPECT_EQ(bonus_stage_pick(21, 0), 12);
}

struct RankingCase {
    int8_t side0[4];
    int8_t side1[4];
    uint8_t event_mode;
    bool qualifies;
    uint8_t index;
    uint8_t highlight0, highlight1;
};

class RankingQualification : public GameModes, public ::testing::WithParamInterface<RankingCase> {};

// The placements kept at the end of the play decide: the sides' own placements are cleared by
// the side resets that come before the play end (after an ending both sides are reset).
TEST_P(RankingQualification, PicksTheHighestTablePlaced) {
    const RankingCase c = GetParam();
    io().settings.cfg_event_mode = c.event_mode;
    std::memset(gs().side_placement, 0xFF, sizeof gs().side_placement);
    std::memcpy(gs().kept_placement[0], c.side0, 4);
    std::memcpy(gs().kept_placement[1], c.side1, 4);
    gs().records_index = 0xEE;
    gs().records_highlight[0] = gs().records_highlight[1] = 9;
    EXPECT_EQ(ranking_qualifies(), c.qualifies);
    EXPECT_EQ(gs().records_index, c.index);
    EXPECT_EQ(gs().records_highlight[0], c.highlight0);
    EXPECT_EQ(gs().records_highlight[1], c.highlight1);
}

INSTANTIATE_TEST_SUITE_P(
    FlowModes, RankingQualification,
    ::testing::Values(RankingCase{{2, -1, 1, -1}, {-1, -1, -1, -1}, 0, true, 10, 1, 0xFF},
                      RankingCase{{0, 3, -1, -1}, {4, -1, -1, 2}, 0, true, 5, 3, 0xFF},
                      RankingCase{{-1, -1, -1, -1}, {-1, 4, -1, -1}, 0, true, 5, 9, 4},
                      RankingCase{{-1, -1, -1, -1}, {-1, -1, -1, -1}, 0, false, 0xEE, 9, 9},
                      // First place in the first table alone, by either side.
                      RankingCase{{0, -1, -1, -1}, {-1, -1, -1, -1}, 0, true, 0, 0, 0xFF},
                      RankingCase{{-1, -1, -1, -1}, {0, -1, -1, -1}, 0, true, 0, 9, 0},
                      RankingCase{{0, 0, 0, 0}, {0, 0, 0, 0}, 1, false, 0xEE, 9, 9}));

// A placing kept from an earlier game does not send the next game's play end to the records.
TEST_F(GameModes, AGameStartForgetsThePlacementsKeptByTheLastGame) {
    bootFlow();
    std::memset(gs().kept_placement, 2, sizeof gs().kept_placement);
    game_start();
    for (const auto& side : gs().kept_placement)
        for (const int8_t p : side) EXPECT_EQ(p, -1);
    EXPECT_FALSE(ranking_qualifies());
}

TEST_F(GameModes, RoundResetClearsTheMatchScoresButNotTheGameScore) {
    for (auto& side : gs().score_work) side[0] = side[1] = side[2] = 1234;
    gs().message_word[2] = 7;
    round_reset();
    for (auto& side : gs().score_work) {
        EXPECT_EQ(side[0], 1234u);
        EXPECT_EQ(side[1], 0u);
        EXPECT_EQ(side[2], 0u);
    }
    EXPECT_EQ(gs().message_word[2], 0);
}

}  // namespace
