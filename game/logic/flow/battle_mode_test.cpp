// Mode 2 with two human sides through the booted game flow: rounds decided by a knock-out and by
// the timer, the round lamps, the knock-out slow motion, the match's end after the rounds setting
// and the hand-over to the win screen, the round announcement, and the same frames on a rerun.
#include "game/logic/flow/battle_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/stage_files.h"

namespace {

class BattleMode : public game_task_test::BootedFlow {
protected:
    void TearDown() override {
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        side_human[0] = side_human[1] = 0;
        player_work[0].human = player_work[1].human = 0;
        game_on = 0;
        versus_flag = 0;
        BootedFlow::TearDown();
    }
    void startVersus(uint8_t rounds = 1, bool versus = true) {
        bootFlow();
        battle_test::versusStart(rounds, versus);
    }
    // Runs frames until `done` holds; the frames it took, or -1 after `limit`.
    template <typename Done>
    int runUntil(Done done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            frame();
            if (game_stopped()) return -1;
            if (done()) return n;
        }
        return -1;
    }
    static bool fighting() { return battle_test::fighting(); }
    // A blow that takes more than the side's life, handed to the damage step as the hit check
    // hands it over.
    static void knockOutBlow(uint32_t side) {
        PlayerWork& pw = player_work[side];
        pw.damage = int16_t(pw.vitality + 40);
        pw.hit_from = -1;
        hit_reported = uint8_t(hit_reported | (1u << side));
    }
    // From the fight to the next round's fight (or the match's end): true when it got there.
    bool knockOutRound(uint32_t loser) {
        knockOutBlow(loser);
        return runUntil([] { return fighting() || G_No[1] != game_mode::kFight; }, 3000) > 0;
    }
    // The logic's state of each frame of a round decided by a knock-out, hashed.
    std::vector<uint64_t> roundHashes(int frames) {
        std::vector<uint64_t> out;
        for (int i = 0; i < frames; ++i) {
            if (i == 300) {
                PlayerWork& pw = player_work[1];
                pw.damage = int16_t(pw.vitality + 40);
                pw.hit_from = -1;
                hit_reported = uint8_t(hit_reported | 2);
            }
            frame();
            // The frame's logic state: modes, round flow, both players and every live effect.
            uint64_t h = 1469598103934665603ull;
            auto mix = [&h](int64_t v) { h = (h ^ uint64_t(v)) * 1099511628211ull; };
            for (uint8_t v : G_No) mix(v);
            for (uint8_t v : round_flow_no) mix(v);
            for (int64_t v :
                 {int64_t(pl_phase), int64_t(pl_sub), int64_t(pl_step), int64_t(round_timer),
                  int64_t(ko_slow_skip), int64_t(io().draw.draw_cmd_count)})
                mix(v);
            for (const PlayerWork& pw : player_work)
                for (int64_t v :
                     {int64_t(pw.x), int64_t(pw.y), int64_t(pw.vitality), int64_t(pw.R_No[0]),
                      int64_t(pw.R_No[1]), int64_t(pw.R_No[2]), int64_t(pw.anim_pos)})
                    mix(v);
            for (const ObjWork& e : effect_pool)
                if (e.active) {
                    mix(e.number);
                    mix(e.x);
                    mix(e.y);
                    mix(e.R_No[0]);
                }
            out.push_back(h);
        }
        return out;
    }
    std::string state() const {
        char text[200];
        std::snprintf(text, sizeof text, "G %d %d %d %d flow %d %d %d pl %d %d %d timer %d",
                      G_No[0], G_No[1], G_No[2], G_No[3], round_flow_no[0], round_flow_no[1],
                      round_flow_no[2], pl_phase, pl_sub, pl_step, round_timer);
        return text;
    }
};

bool effectLive(int16_t number) {
    for (const ObjWork& e : effect_pool)
        if (e.active && e.number == number) return true;
    return false;
}

TEST_F(BattleMode, TheRoundOpensWithTheAnnouncementAndTheFightStartsWhenItEnds) {
    startVersus();
    bool announced = false, word = false, digit = false;
    ASSERT_GT(runUntil(
                  [&] {
                      announced |= effectLive(0x70);
                      word |= effectLive(0x71);
                      digit |= effectLive(0x77);
                      // The players wait in their ready phase while the announcement runs.
                      if (effectLive(0x70)) {
                          EXPECT_EQ(pl_phase, 0);
                      }
                      return fighting();
                  },
                  1000),
              0)
        << state();
    EXPECT_TRUE(announced);
    EXPECT_TRUE(word);
    EXPECT_TRUE(digit);
    EXPECT_EQ(screen_flow_flags, 1);
    EXPECT_EQ(fight_active, 1);
    EXPECT_EQ(hud_on, 1);
    EXPECT_EQ(round_count, 0);
}

// The battle set-up loads the stage's tile pack and picture pack for the background's set-up,
// and keeps the stage bank (scenery and announcement pictures) under a key of its own.
TEST_F(BattleMode, TheBattleSetUpLoadsTheStagesPacksUnderTheirKeys) {
    for (const uint8_t stage : {uint8_t(0), uint8_t(15)}) {
        SCOPED_TRACE(int(stage));
        startVersus();
        bg_stage = stage;
        ASSERT_GT(runUntil([] { return fighting(); }, 1500), 0) << "the round started";
        battle_test::expectStagePacks(stage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(bank_record[game_bank::kStage].loaded);
        EXPECT_NE(ramcnt_record[bank_record[game_bank::kStage].block].key, kBgStageKey);
        EXPECT_NE(bg_enable_shown, 0);
    }
}

TEST_F(BattleMode, KnockOutsWinRoundsLightTheLampsAndTheMatchGoesToTheWinScreen) {
    startVersus(1);  // two round wins needed
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    knockOutBlow(1);
    frame();
    EXPECT_EQ(player_work[1].ko, 1);
    EXPECT_EQ(round_decided, 1);
    // The blow starts the slow motion: 94 frames of it remain after the first step.
    EXPECT_GE(ko_slow_count, 90);
    int skipped = 0;
    for (int i = 0; i < 40; ++i) {
        frame();
        skipped += ko_slow_skip != 0;
    }
    EXPECT_GT(skipped, 20) << "the slow motion lets one frame in two to four run";
    ASSERT_GT(runUntil([] { return round_flow_no[0] >= round_phase::kTally; }, 2000), 0) << state();
    EXPECT_EQ(round_wins[0], 1);
    EXPECT_EQ(round_wins[1], 0);
    // Side 0 took no damage: a perfect round.
    EXPECT_EQ(win_mark_kind[0][0], round_mark::kPerfect);
    EXPECT_EQ(perfect_count[0], 1);
    EXPECT_EQ(round_winner, 0);
    // The next round: the re-set-up, the count of rounds played, the timer back at 99.
    ASSERT_GT(runUntil(fighting, 3000), 0) << state();
    EXPECT_EQ(round_count, 1);
    EXPECT_EQ(round_timer, 99);
    EXPECT_EQ(message_done[0], 0) << "the next knock-out's message shows its whole time";
    EXPECT_EQ(G_No[1], game_mode::kFight);
    EXPECT_EQ(win_mark_shown[0][0], round_mark::kPerfect) << "the mark effect committed the lamp";
    // Side 0 wins again: the match is over.
    ASSERT_TRUE(knockOutRound(1)) << state();
    EXPECT_EQ(round_wins[0], 2);
    EXPECT_EQ(G_No[1], game_mode::kWin);
    EXPECT_EQ(E_No[0], 5);
    EXPECT_EQ(deciding_side, 0);
    EXPECT_EQ(player_side, 1);
    EXPECT_EQ(win_streak[0], 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

TEST_F(BattleMode, TimeOverGivesTheRoundToTheSideWithMoreLife) {
    startVersus(0);  // one round win ends the match
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    player_work[0].vitality = 100;
    round_timer = 1;  // the last count
    ASSERT_GT(runUntil([] { return round_timer == 0; }, 200), 0) << state();
    ASSERT_GT(runUntil([] { return round_flow_no[0] >= round_phase::kWon; }, 100), 0) << state();
    EXPECT_EQ(round_result, 2);
    EXPECT_EQ(round_winner, 1);
    EXPECT_EQ(finish_flags & 1, 1);
    EXPECT_EQ(round_wins[1], 1);
    ASSERT_GT(runUntil([] { return G_No[1] != game_mode::kFight; }, 3000), 0) << state();
    EXPECT_EQ(G_No[1], game_mode::kWin);
    EXPECT_EQ(deciding_side, 1);
}

// The digits a round-end number shows, highest first.
std::string tallyShown(const ObjWork& e) {
    std::string s;
    for (int i = e.parts_count - 1; i >= 0; --i) s += char('0' + e.parts[i].sprite - kTallyDigitSprite);
    return s;
}

TEST_F(BattleMode, TheMatchTallyShowsTheWinnersBonusesAsRoundEndNumbers) {
    startVersus(0);  // one round win ends the match
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    player_work[0].vitality = 113;  // not a perfect round
    player_work[1].vitality = 80;
    round_timer = 1;
    ASSERT_GT(runUntil([] { return round_flow_no[0] == round_phase::kTally && round_flow_no[1] == 2; }, 3000),
              0)
        << state();
    // Side 0 wins on time: vitality 113 -> 113 x 100 / 160 = 70 (112, after the round's last
    // point, gives 70 as well), x 500 = 35000; no time left; a versus match won without a lost
    // round: 30000; no perfect.
    std::string line[4];
    int count = 0;
    for (const ObjWork& e : effect_pool)
        if (e.active && e.number == 0xa0) {
            ++count;
            const int row = e.work2[1] - 0x60;
            ASSERT_TRUE(row >= 0 && row < 4) << row;
            line[row] = tallyShown(e);
        }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(line[0], "35000");  // vitality
    EXPECT_EQ(line[1], "0");      // time
    EXPECT_EQ(line[2], "30000");  // match win
    EXPECT_EQ(line[3], "");
    // The numbers go with the match's end.
    ASSERT_GT(runUntil([] { return G_No[1] != game_mode::kFight; }, 3000), 0) << state();
    EXPECT_FALSE(effectLive(0xa0));
}

// The winner's round bonuses and the one-player match win bonus by the straight-win counter:
// 30000 for the first straight win up to 130000 for the eleventh and on.
TEST_F(BattleMode, TheTallysBonusesFollowTheVitalityAndTheStraightWins) {
    struct Case {
        uint8_t straight_before;
        int16_t vitality;
        uint32_t win_bonus;
        uint8_t straight_after;
        uint32_t vitality_bonus;
        uint32_t perfect_bonus;
    };
    const Case cases[] = {
        {0, 113, 30000, 1, 35000, 0},   {1, 80, 40000, 2, 25000, 0}, {9, 1, 120000, 10, 0, 0},
        {10, 159, 130000, 11, 49500, 0}, {11, 160, 130000, 11, 50000, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "straight wins " << int(c.straight_before) << ", vitality " << c.vitality);
        startVersus(0, false);  // one round win ends a match against the computer
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        straight_wins[0] = c.straight_before;
        player_work[0].vitality = c.vitality;
        knockOutBlow(1);
        ASSERT_GT(runUntil([] { return round_flow_no[0] == round_phase::kTally && round_flow_no[1] == 1; }, 3000),
                  0)
            << state();
        EXPECT_EQ(match_win_bonus, c.win_bonus);
        EXPECT_EQ(straight_wins[0], c.straight_after);
        EXPECT_EQ(vitality_bonus[0], c.vitality_bonus);
        EXPECT_EQ(perfect_bonus[0], c.perfect_bonus);
        EXPECT_EQ(time_bonus[0] % 300, 0u);
        EXPECT_GE(score_work[0][0], c.win_bonus + c.vitality_bonus + c.perfect_bonus + time_bonus[0])
            << "the bonuses join the winner's score";
    }
}

// The tally's lines come in, rest, shake with the tally sound and rest again before it moves on;
// when its numbers leave early (their screen closes) the tally goes on after its bounded wait.
TEST_F(BattleMode, TheTallyWaitsForItsLinesAndGoesOnWhenTheyLeaveEarly) {
    uint32_t cells = 0;
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "the numbers leave early" : "the numbers stay");
        startVersus(0);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        player_work[0].vitality = 100;  // three lines: vitality, time and match win bonuses
        knockOutBlow(1);
        ASSERT_GT(runUntil([] { return round_flow_no[0] == round_phase::kTally && round_flow_no[1] == 1; }, 3000),
                  0)
            << state();
        // The battle has the bank of the tally's digits and labels in.
        EXPECT_TRUE(bank_record[game_bank::kLanguage].loaded);
        EXPECT_NE(bank_sprite_cells(kTallyDigitSprite, &cells), nullptr);
        EXPECT_NE(bank_sprite_cells(round_end_tally::kLabelSprite, &cells), nullptr);
        if (leave) screen_fx_end = 1;
        bool shook = false;
        const int frames = runUntil(
            [&shook] {
                for (const ObjWork& e : effect_pool)
                    shook |= e.active && e.number == 0xa0 && e.parts[0].dx == 50;
                return round_flow_no[1] == 2;
            },
            600);
        screen_fx_end = 0;
        ASSERT_GT(frames, 0) << state();
        EXPECT_EQ(shook, !leave);
        EXPECT_FALSE(effectLive(0xa0) && leave);
        // Eight frames a line, the slide, 20 frames of count and four shakes of 6 frames; or the
        // wait running out.
        EXPECT_TRUE(leave ? frames >= 180 : frames < 120) << frames;
    }
}

// The bonus round's tally: once the players' routine reports the end, the tally label and the
// running total appear and each object counts 1000 into the total and the human side's score, one
// every 3 frames with the tally sound; then the texts flash and go with the round's end. A held
// attack button counts everything at once.
TEST_F(BattleMode, TheBonusRoundsTallyCountsItsObjectsIntoTheScoreWithTheTallyTexts) {
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "counted");
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        human_side = 0;
        score_work[0][0] = 12300;
        bonus_hit_count = 7;
        bonus_frame_byte = 1;
        round_flow_no[0] = round_phase::kBonus;
        round_flow_no[1] = 2;
        round_flow_no[2] = round_flow_no[3] = 0;
        ASSERT_GT(runUntil([] { return effectLive(0x08) && effectLive(0x0e); }, 200), 0) << state();
        EXPECT_EQ(tally_values[0], 0u);
        EXPECT_EQ(score_work[0][0], 12300u);
        if (skip) io().pad_raw[0].held = flow_test::rawWord(0x10);  // a punch held
        // Until every object is in (the held button's points for its attacks follow later).
        uint32_t last = 0;
        bool stepsOfAThousand = true;
        ASSERT_GT(runUntil(
                      [&] {
                          if (tally_values[0] != last) stepsOfAThousand &= tally_values[0] == last + 1000;
                          last = tally_values[0];
                          return round_flow_no[2] == 3 || round_flow_no[1] == 5;
                      },
                      400),
                  0)
            << state();
        io().pad_raw[0] = PadRaw{};
        EXPECT_EQ(tally_values[0], 7000u);
        EXPECT_EQ(score_work[0][0], 19300u);
        EXPECT_EQ(stepsOfAThousand, !skip);
        ASSERT_GT(runUntil([] { return round_flow_no[1] == 5; }, 400), 0) << state();
        EXPECT_EQ(tally_ctrl, 1) << "the texts flash";
        ASSERT_GT(runUntil([] { return round_flow_result == 1; }, 200), 0) << state();
        frame();
        EXPECT_FALSE(effectLive(0x08));
        EXPECT_FALSE(effectLive(0x0e));
    }
}

TEST_F(BattleMode, AOnePlayerMatchLostToTheComputerGoesToTheLoseScreen) {
    startVersus(0, false);
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    EXPECT_EQ(versus_flag, 0);
    ASSERT_TRUE(knockOutRound(0)) << state();
    EXPECT_EQ(G_No[1], game_mode::kLose);
    EXPECT_EQ(E_No[0], 6);
    EXPECT_EQ(deciding_side, 1);
    EXPECT_EQ(player_side, 0);
    EXPECT_EQ(side_human[0], 0) << "the loser's play has ended";
    EXPECT_EQ(entry_state[0].state, 5) << "the continue is offered";
}

TEST_F(BattleMode, TheSameMatchRunsAlikeTwice) {
    startVersus(1);
    const std::vector<uint64_t> a = roundHashes(900);
    startVersus(1);
    const std::vector<uint64_t> b = roundHashes(900);
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    EXPECT_EQ(first, a.size()) << "the runs part at frame " << first;
    EXPECT_GT(round_wins[0], 0) << "the round was decided within the frames";
}

}  // namespace
