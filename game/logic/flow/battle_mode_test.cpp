// Mode 2 with two human sides through the booted game flow: rounds decided by a knock-out and by
// the timer, the round lamps, the knock-out slow motion, the match's end after the rounds setting
// and the hand-over to the win screen, the round announcement, and the same frames on a rerun.
#include "game/logic/flow/battle_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/sound_req.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/services.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

namespace {

bool effectLive(int16_t number) {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == number) return true;
    return false;
}

class BattleMode : public game_task_test::BootedFlow {
protected:
    void SetUp() override {
        BootedFlow::SetUp();
        // The bytes the judgement tests write beyond what the tear-down resets.
        mKeeper.keep(gs().home_side), mKeeper.keep(gs().entry_side), mKeeper.keep(gs().human_side);
        mKeeper.keep(gs().special_finishes), mKeeper.keep(gs().match_grade),
            mKeeper.keep(gs().match_opponent), mKeeper.keep(gs().special_match);
        mKeeper.keep(gs().special_stage_byte), mKeeper.keep(gs().continue_used),
            mKeeper.keep(gs().side_stage_count);
        mKeeper.keep(gs().lost_matches), mKeeper.keep(gs().win_streak),
            mKeeper.keep(gs().grade_stats);
        mKeeper.keep(gs().battle_fx_end), mKeeper.keep(gs().screen_dim),
            mKeeper.keep(gs().fighter_round_mode);
        mKeeper.keep(gs().records_char), mKeeper.keep(gs().records_colour),
            mKeeper.keep(gs().side_colour), mKeeper.keep(gs().last_stage);
        mKeeper.keep(gs().side_grade_word), mKeeper.keep(gs().setup_message),
            mKeeper.keep(gs().records_candidate), mKeeper.keep(gs().grade_level);
    }
    void TearDown() override {
        mKeeper.restore();
        io().settings = GameSettingsBytes{};
        for (auto& side : io().play.side) side = HostPlaySide{};
        gs().side_human[0] = gs().side_human[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().game_on = 0;
        gs().versus_flag = 0;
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
    // Runs frames until the round flow reaches the tally's step `step`; as runUntil.
    int runToTally(int step) {
        return runUntil(
            [step] { return gs().round_flow_no[0] == round_phase::kTally && gs().round_flow_no[1] == step; },
            3000);
    }
    static bool fighting() { return battle_test::fighting(); }
    // A blow that takes more than the side's life, handed to the damage step as the hit check
    // hands it over.
    static void knockOutBlow(uint32_t side) {
        PlayerWork& pw = gs().player_work[side];
        pw.damage = int16_t(pw.vitality + 40);
        pw.hit_from = -1;
        gs().hit_reported = uint8_t(gs().hit_reported | (1u << side));
    }
    // From the fight to the next round's fight (or the match's end): true when it got there.
    bool knockOutRound(uint32_t loser) {
        knockOutBlow(loser);
        return runUntil([] { return fighting() || gs().G_No[1] != game_mode::kFight; }, 3000) > 0;
    }
    // The logic's state of each frame of a round decided by a knock-out, hashed.
    std::vector<uint64_t> roundHashes(int frames) {
        std::vector<uint64_t> out;
        for (int i = 0; i < frames; ++i) {
            if (i == 300) {
                PlayerWork& pw = gs().player_work[1];
                pw.damage = int16_t(pw.vitality + 40);
                pw.hit_from = -1;
                gs().hit_reported = uint8_t(gs().hit_reported | 2);
            }
            frame();
            // The frame's logic state: modes, round flow, both players and every live effect.
            uint64_t h = 1469598103934665603ull;
            auto mix = [&h](int64_t v) { h = (h ^ uint64_t(v)) * 1099511628211ull; };
            for (uint8_t v : gs().G_No) mix(v);
            for (uint8_t v : gs().round_flow_no) mix(v);
            for (int64_t v : {int64_t(gs().pl_phase), int64_t(gs().pl_sub), int64_t(gs().pl_step),
                              int64_t(gs().round_timer), int64_t(gs().ko_slow_skip),
                              int64_t(io().draw.draw_cmd_count)})
                mix(v);
            for (const PlayerWork& pw : gs().player_work)
                for (int64_t v :
                     {int64_t(pw.x), int64_t(pw.y), int64_t(pw.vitality), int64_t(pw.R_No[0]),
                      int64_t(pw.R_No[1]), int64_t(pw.R_No[2]), int64_t(pw.anim_pos)})
                    mix(v);
            for (const ObjWork& e : gs().effect_pool)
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
    // Runs the fight until the timer has run out and gives the sides these vitalities before the
    // fighters see the time over.
    bool timeOver(int16_t vitality0, int16_t vitality1) {
        gs().round_timer = 1;  // the last count
        if (runUntil([] { return gs().round_timer == 0; }, 200) < 0) return false;
        gs().player_work[0].vitality = vitality0;
        gs().player_work[1].vitality = vitality1;
        return true;
    }
    // Both sides knocked out by the same frame's blows.
    static void doubleKnockOut() {
        knockOutBlow(0);
        knockOutBlow(1);
    }
    // Gives the sides judgement points alike, or 100 more to `leader` (0 or 1; -1 none): both
    // statistics records cleared, the leader's first attack noted (100 technique points).
    // kFinishLead puts side 0 ahead by the finish points alone: side 1's first attack against its
    // first reaction left out of its finish (120 less).
    static constexpr int kFinishLead = 2;
    static void judgementPoints(int leader) {
        const uint32_t kind = gs().versus_flag ? 1 : 0;
        for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, kind);
        if (leader == kFinishLead) {
            gs().grade_stats[kind][1].count[kGradeFirstAttack] = 1;
            gs().grade_stats[kind][1].count[kGradeReaction] = -1;
        } else if (leader >= 0) {
            gs().grade_stats[kind][leader].count[kGradeFirstAttack] = 1;
        }
    }
    // True when this frame's sound requests hold the one that `code` makes.
    bool soundRequested(uint16_t code) {
        SoundEntry want{};
        if (sound_code_translate(code, &want)) return false;
        for (const SoundReq& req : io().sound.sound_req)
            if (req.kind != kSoundReqFree && req.entry[0] == uint16_t(want.bank_kind) &&
                req.entry[3] == uint16_t(want.number))
                return true;
        return false;
    }
    // What the judgement showed on its way, frame by frame.
    struct JudgementSeen {
        bool message = false;       // round message kind 3 requested
        bool sound = false;         // with the judgement's sound in the same frame
        bool display = false;       // the darkening box 0xc2
        bool dimmed = false;        // screen_dim set
        bool round_mode = false;    // the fighters' round-mode word 3
        bool won_at_7 = false;      // phase 6 entered at sub-phase 7
        int16_t winner_at_7 = -1;   // round_winner then
        uint16_t finish_at_7 = 0;   // finish flags then
    };
    // From the judgement's start to the match's end (or the next round's fight).
    bool runJudgement(JudgementSeen& seen, int leader) {
        if (runUntil([] { return gs().round_flow_no[0] == round_phase::kJudgement; }, 400) < 0)
            return false;
        judgementPoints(leader);
        bool was_message = false;
        return runUntil(
                   [&] {
                       const bool message = gs().round_message_req && gs().round_message_kind == 3;
                       if (message && !was_message) {
                           seen.message = true;
                           seen.sound = soundRequested(154);
                       }
                       was_message = message;
                       if (gs().round_flow_no[0] == round_phase::kJudgement) {
                           seen.display |= effectLive(0xc2);
                           seen.dimmed |= gs().screen_dim == 1;
                           seen.round_mode |= gs().fighter_round_mode == 3;
                       }
                       if (!seen.won_at_7 && gs().round_flow_no[0] == round_phase::kWon &&
                           gs().round_flow_no[1] == 7) {
                           seen.won_at_7 = true;
                           seen.winner_at_7 = gs().round_winner;
                           seen.finish_at_7 = gs().finish_flags;
                       }
                       return gs().G_No[1] != game_mode::kFight || fighting();
                   },
                   4000) > 0;
    }
    // Runs frames until `done` holds, counting the frames that end in each phase, sub-phase and
    // step of the round flow (keyed by flowKey); false after `limit`.
    template <typename Done>
    bool countFlowFrames(std::map<uint32_t, int>& seen, Done done, int limit) {
        return runUntil(
                   [&] {
                       ++seen[flowKey(gs().round_flow_no[0], gs().round_flow_no[1],
                                      gs().round_flow_no[2])];
                       return done();
                   },
                   limit) > 0;
    }
    static uint32_t flowKey(uint32_t phase, uint32_t sub, uint32_t step = 0) {
        return phase << 16 | sub << 8 | step;
    }
    std::string state() const {
        char text[200];
        std::snprintf(text, sizeof text, "G %d %d %d %d flow %d %d %d pl %d %d %d timer %d",
                      gs().G_No[0], gs().G_No[1], gs().G_No[2], gs().G_No[3], gs().round_flow_no[0],
                      gs().round_flow_no[1], gs().round_flow_no[2], gs().pl_phase, gs().pl_sub,
                      gs().pl_step, gs().round_timer);
        return text;
    }

    flow_test::FlowBytesKeeper mKeeper;
};

TEST_F(BattleMode, TheRoundOpensWithTheAnnouncementAndTheFightStartsWhenItEnds) {
    startVersus();
    bool announced = false, word = false, digit = false;
    int16_t tick_a = -1, tick_b = -1;  // the fighters' two ticks as the fight is called
    ASSERT_GT(runUntil(
                  [&] {
                      if (tick_a < 0 && gs().round_flow_no[0] == round_phase::kFight) {
                          tick_a = gs().vital_tick_a;
                          tick_b = gs().vital_tick_b;
                      }
                      announced |= effectLive(0x70);
                      word |= effectLive(0x71);
                      digit |= effectLive(0x77);
                      // The players wait in their ready phase while the announcement runs.
                      if (effectLive(0x70)) {
                          EXPECT_EQ(gs().pl_phase, 0);
                      }
                      return fighting();
                  },
                  1000),
              0)
        << state();
    EXPECT_TRUE(announced);
    EXPECT_TRUE(word);
    EXPECT_TRUE(digit);
    EXPECT_EQ(gs().screen_flow_flags, 1);
    EXPECT_EQ(gs().fight_active, 1);
    EXPECT_EQ(gs().hud_on, 1);
    EXPECT_EQ(gs().round_count, 0);
    EXPECT_EQ(tick_a, 50) << "the fight call restarts the fighters' ticks";
    EXPECT_EQ(tick_b, 40);
}

// With no reason to put either first (neither pushes, neither is the only human, neither in the
// special category) the players take turns to run their control first, as the game's frame
// counter, which the game task counts each frame, is odd (1P first) or even (2P first).
std::vector<uint8_t> gControlOrder;
TEST_F(BattleMode, ThePlayersTakeTurnsToRunFirstByTheGamesFrameCounter) {
    startVersus();
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    mKeeper.keep(gs().fighter_hooks);
    gs().fighter_hooks.cpu_input = [](PlayerWork* pw) -> uint16_t {
        gControlOrder.push_back(uint8_t(pw->number & 1));
        return 0;
    };
    for (uint32_t s = 0; s < 2; ++s) gs().side_human[s] = gs().player_work[s].human = 0;
    std::set<uint8_t> firsts;
    for (int f = 0; f < 8; ++f) {
        gControlOrder.clear();
        const uint32_t counted = gs().frame_counter;
        frame();
        ASSERT_EQ(gs().frame_counter, counted + 1);
        ASSERT_EQ(gControlOrder.size(), 2u);
        EXPECT_EQ(gControlOrder[0], (gs().frame_counter & 1) ? 0 : 1) << "counter " << gs().frame_counter;
        EXPECT_NE(gControlOrder[0], gControlOrder[1]);
        firsts.insert(gControlOrder[0]);
    }
    EXPECT_EQ(firsts.size(), 2u) << "both sides ran first";
}

// In the attract demo (no game on) the round start leaves the screen wait and the opening wipe to
// the demo and queues the demo's logo (delayed action 10 after 60 frames) at the fight call; in
// a game it counts the screen wait itself and queues no logo. The demo flag is clear in both, as
// the battle set-up leaves it.
class RoundStartInDemo : public BattleMode, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundStartInDemo, TheDemoOpensItsOwnWipeAndShowsItsLogo) {
    const bool demo = GetParam();
    startVersus();
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kStart; }, 1000), 0)
        << state();
    if (demo) gs().game_on = 0;
    gs().screen_wait = 40;
    ASSERT_EQ(gs().demo_flag, 0);
    bool logoQueued = false;
    int16_t logoDelay = 0;
    const int n = runUntil(
        [&] {
            for (const ObjWork& e : gs().effect_pool)
                if (e.active && e.number == 0x3A && e.R_No[1] == 10 && !logoQueued) {
                    logoQueued = true;
                    logoDelay = e.work2[1];  // the delay as queued
                }
            return fighting();
        },
        2000);
    ASSERT_GT(n, 0) << state();
    EXPECT_EQ(logoQueued, demo);
    if (demo) {
        EXPECT_EQ(logoDelay, 60);
        EXPECT_EQ(gs().screen_wait, 40);  // the demo's own step counts it
    } else {
        EXPECT_EQ(gs().screen_wait, 0);
        EXPECT_GT(n, 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Games, RoundStartInDemo, ::testing::Bool());

// Every round starts with the fighters on their standing spots, 88 pixels either side of the
// main layer's start x (464 on stage 0), and the camera on that start x: the camera follows each
// fighter's own position, so two fighters within the screen's middle do not push it.
TEST_F(BattleMode, EachRoundsFightStartsWithTheFightersOnTheirSpotsAndTheCameraOnTheStageCentre) {
    constexpr int16_t kStageCentre = 464, kSpot = 88;
    startVersus();  // two round wins: the first round's knock-out leads to the second round
    for (const int round : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        if (round == 1)
            ASSERT_GT(runUntil(fighting, 1500), 0) << state();
        else
            ASSERT_TRUE(knockOutRound(1)) << state();
        ASSERT_TRUE(fighting()) << state();
        EXPECT_EQ(gs().round_count, round - 1);
        EXPECT_EQ(gs().player_work[0].x >> 16, kStageCentre - kSpot);
        EXPECT_EQ(gs().player_work[1].x >> 16, kStageCentre + kSpot);
        EXPECT_EQ(gs().bg_layer_set[1].start_x, kStageCentre);
        EXPECT_EQ(bg_scroll_x(), kStageCentre);
        // The first fighting frames keep the camera there while both stand.
        for (int f = 0; f < 30; ++f) frame();
        EXPECT_EQ(bg_scroll_x(), kStageCentre);
        EXPECT_EQ(gs().player_work[0].focus_x, kStageCentre - kSpot);
        EXPECT_EQ(gs().player_work[1].focus_x, kStageCentre + kSpot);
    }
}

// The battle set-up loads the stage's tile pack and picture pack for the background's set-up,
// and keeps the stage bank (scenery and announcement pictures) under a key of its own.
TEST_F(BattleMode, TheBattleSetUpLoadsTheStagesPacksUnderTheirKeys) {
    for (const uint8_t stage : {uint8_t(0), uint8_t(15)}) {
        SCOPED_TRACE(int(stage));
        startVersus();
        gs().bg_stage = stage;
        ASSERT_GT(runUntil([] { return fighting(); }, 1500), 0) << "the round started";
        battle_test::expectStagePacks(stage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gs().bank_record[game_bank::kStage].loaded);
        EXPECT_NE(gs().ramcnt_record[gs().bank_record[game_bank::kStage].block].key, kBgStageKey);
        EXPECT_NE(gs().bg_enable_shown, 0);
    }
}

// The round set-up clears the scenery's touch counters, and the first round's music is the
// stage's: base 13 on stage 2, 43 on stage 13, plus nothing for the first round (music set 1).
TEST_F(BattleMode, TheRoundSetUpClearsTheTouchCountersAndStartsTheStagesMusic) {
    for (const auto& [stage, stageMusic] :
         {std::pair{uint8_t(2), uint16_t(13)}, std::pair{uint8_t(13), uint16_t(43)}}) {
        const uint16_t music = stageMusic;
        SCOPED_TRACE(int(stage));
        startVersus();
        gs().bg_stage = gs().side_stage[0] = gs().side_stage[1] = stage;
        gs().bgm_select = 1;
        for (int16_t& c : gs().effect_touch_count) c = 5;
        bool played = false, cleared = false;
        ASSERT_GT(runUntil(
                      [&] {
                          played |= soundRequested(music);
                          cleared |= gs().effect_touch_count[0] == 0 && gs().effect_touch_count[10] == 0;
                          return fighting();
                      },
                      1500),
                  0)
            << state();
        EXPECT_TRUE(played);
        EXPECT_TRUE(cleared);
    }
}

TEST_F(BattleMode, KnockOutsWinRoundsLightTheLampsAndTheMatchGoesToTheWinScreen) {
    startVersus(1);  // two round wins needed
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    knockOutBlow(1);
    frame();
    EXPECT_EQ(gs().player_work[1].ko, 1);
    EXPECT_EQ(gs().round_decided, 1);
    // The blow starts the slow motion: 94 frames of it remain after the first step.
    EXPECT_GE(gs().ko_slow_count, 90);
    int skipped = 0;
    for (int i = 0; i < 40; ++i) {
        frame();
        skipped += gs().ko_slow_skip != 0;
    }
    EXPECT_GT(skipped, 20) << "the slow motion lets one frame in two to four run";
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] >= round_phase::kTally; }, 2000), 0)
        << state();
    EXPECT_EQ(gs().round_wins[0], 1);
    EXPECT_EQ(gs().round_wins[1], 0);
    // Side 0 took no damage: a perfect round.
    EXPECT_EQ(gs().win_mark_kind[0][0], round_mark::kPerfect);
    EXPECT_EQ(gs().perfect_count[0], 1);
    EXPECT_EQ(gs().round_winner, 0);
    // The next round: the re-set-up, the count of rounds played, the timer back at 99.
    ASSERT_GT(runUntil(fighting, 3000), 0) << state();
    EXPECT_EQ(gs().round_count, 1);
    EXPECT_EQ(gs().round_timer, 99);
    EXPECT_EQ(gs().message_done[0], 0) << "the next knock-out's message shows its whole time";
    EXPECT_EQ(gs().G_No[1], game_mode::kFight);
    EXPECT_EQ(gs().win_mark_shown[0][0], round_mark::kPerfect)
        << "the mark effect committed the lamp";
    // Side 0 wins again: the match is over.
    ASSERT_TRUE(knockOutRound(1)) << state();
    EXPECT_EQ(gs().round_wins[0], 2);
    EXPECT_EQ(gs().G_No[1], game_mode::kWin);
    EXPECT_EQ(gs().E_No[0], 5);
    EXPECT_EQ(gs().deciding_side, 0);
    EXPECT_EQ(gs().player_side, 1);
    EXPECT_EQ(gs().win_streak[0], 1);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}

// The captions a round shows: the round message's text by its kind; the winner's caption when
// the round decides the match or ends by the timer (versus: message 7 + the winning side's
// character; one player: 5 for the human's win, 6 for the computer's); the perfect's only for a
// perfect round; the draw's only on equal life at the time over. None is left once the next
// round has started.
TEST_F(BattleMode, TheRoundCaptionsFollowTheResultAndLeaveBeforeTheNextRound) {
    enum End : uint8_t { kKnockOut, kTimeOver, kDraw };
    struct Case {
        const char* name;
        bool versus;
        uint8_t rounds;  // the rounds setting: 0 one win ends the match, 1 two wins
        uint8_t char0, char1;
        End end;
        uint32_t winner;
        bool perfect;
        std::set<int16_t> captions;  // the message texts shown
    };
    const Case cases[] = {
        {"side 1 knocks out side 0", true, 0, 5, 1, kKnockOut, 1, false, {0, 7 + 1}},
        {"side 0 knocks out side 1", true, 0, 1, 5, kKnockOut, 0, false, {0, 7 + 1}},
        {"a perfect knock-out", true, 0, 3, 5, kKnockOut, 0, true, {0, 7 + 3, 4}},
        {"a knock-out before the match is won", true, 1, 5, 1, kKnockOut, 1, false, {0}},
        {"a perfect round before the match is won", true, 1, 5, 1, kKnockOut, 0, true, {0, 4}},
        {"a time win", true, 1, 5, 1, kTimeOver, 1, false, {2, 7 + 1}},
        {"a draw decided by the judgement", true, 1, 1, 5, kDraw, 1, false, {2, 3, 7 + 5}},
        {"the human's win", false, 0, 5, 1, kKnockOut, 0, false, {0, 5}},
        {"the computer's time win", false, 1, 5, 1, kTimeOver, 1, false, {2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bootFlow();
        battle_test::versusStart(c.rounds, c.versus, c.char0, c.char1);
        gs().human_side = 0;
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        const uint32_t loser = c.winner ^ 1;
        if (!c.perfect) gs().player_work[c.winner].vitality = 100;
        if (c.end == kKnockOut) {
            knockOutBlow(loser);
        } else {
            const int16_t more = c.end == kDraw ? 100 : 120, less = 100;
            ASSERT_TRUE(timeOver(c.winner ? less : more, c.winner ? more : less)) << state();
        }
        std::set<int16_t> shown;
        int next_round_frames = 0;  // frames of the next round before its fight
        bool judged = false, resetup = false;
        ASSERT_GT(runUntil(
                      [&] {
                          if (!judged && gs().round_flow_no[0] == round_phase::kJudgement) {
                              judgementPoints(int(c.winner));
                              judged = true;
                          }
                          // After the re-set-up between the rounds (fight step 5).
                          resetup |= gs().G_No[1] == game_mode::kFight && gs().G_No[2] == 5;
                          const bool next_round = resetup && gs().G_No[2] == 1;
                          next_round_frames += next_round;
                          for (const ObjWork& e : gs().effect_pool) {
                              if (!e.active || e.number != kMessageTextEffect) continue;
                              shown.insert(e.sub_kind);
                              EXPECT_FALSE(next_round) << "caption " << int(e.sub_kind)
                                                       << " in the next round, " << state();
                          }
                          return gs().G_No[1] != game_mode::kFight ||
                                 (fighting() && gs().round_count == 1);
                      },
                      4000),
                  0)
            << state();
        EXPECT_EQ(gs().round_wins[c.winner], 1);
        EXPECT_EQ(shown, c.captions);
        if (c.rounds) {
            EXPECT_GT(next_round_frames, 1) << "the next round's announcement ran";
        }
    }
}

// A time over gives the round to the side with more life; with equal life it goes to the
// judgement (phase 4), whose winner takes the round with mark 6.
TEST_F(BattleMode, TimeOverGivesTheRoundToTheSideWithMoreLifeAndEqualLifeToTheJudgement) {
    struct Case {
        bool versus;  // else side 1 is the computer's
        int16_t vitality0, vitality1;
        int16_t winner;
        uint8_t mark;
        uint16_t finish;  // the round's finish flag
        uint8_t losses;   // side 0's loss count rises by
    };
    const Case cases[] = {
        {true, 100, 80, 0, round_mark::kWin, 1, 0},
        {true, 80, 100, 1, round_mark::kWin, 1, 0},
        // Side 1 has the better statistics: the judgement gives it the round.
        {true, 100, 100, 1, round_mark::kJudgement, 0x8000, 0},
        {false, 100, 80, 0, round_mark::kWin, 1, 0},
        // The computer's time win and the lost match.
        {false, 80, 100, 1, round_mark::kWin, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.versus ? "versus" : "one player") << ", vitality "
                                        << c.vitality0 << " / " << c.vitality1);
        startVersus(0, c.versus);  // one round win ends the match
        gs().human_side = 0;
        const uint8_t lost = gs().lost_matches[0];
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        ASSERT_TRUE(timeOver(c.vitality0, c.vitality1)) << state();
        bool judged = false;
        ASSERT_GT(runUntil(
                      [&] {
                          if (gs().round_flow_no[0] == round_phase::kJudgement && !judged) {
                              judged = true;
                              judgementPoints(1);
                          }
                          return gs().round_flow_no[0] >= round_phase::kTally;
                      },
                      2000),
                  0)
            << state();
        EXPECT_EQ(judged, c.mark == round_mark::kJudgement);
        EXPECT_EQ(gs().round_result, 2);
        EXPECT_EQ(gs().round_winner, c.winner);
        EXPECT_EQ(gs().finish_flags & c.finish, c.finish);
        EXPECT_EQ(gs().win_mark_kind[c.winner][0], c.mark);
        EXPECT_EQ(gs().round_wins[c.winner], 1);
        EXPECT_EQ(gs().round_wins[c.winner ^ 1], 0);
        ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 3000), 0) << state();
        EXPECT_EQ(gs().G_No[1], !c.versus && c.winner == 1 ? game_mode::kLose : game_mode::kWin);
        EXPECT_EQ(gs().deciding_side, c.winner);
        EXPECT_EQ(gs().round_winner, c.winner);
        EXPECT_EQ(gs().lost_matches[0], lost + c.losses);
    }
}

// The judgement's 30-frame countdown before the draw message: a held attack button of the
// controlling side ends it only once 10 frames or fewer remain (after 20 frames); a button of
// the other side, or start, not at all.
struct JudgementSkipCase {
    const char* name;
    uint32_t side;  // whose pad holds the switch bit
    uint16_t sw;    // 0 for nothing held
    int frames;     // the countdown lasts
};

class JudgementSkip : public BattleMode, public ::testing::WithParamInterface<JudgementSkipCase> {};

TEST_P(JudgementSkip, AHeldAttackButtonCutsTheCountdownOnlyInItsLastTenFrames) {
    const JudgementSkipCase& c = GetParam();
    startVersus(0, false);
    gs().human_side = 0;
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    ASSERT_TRUE(timeOver(100, 100)) << state();
    const auto counting = [] {
        return gs().round_flow_no[0] == round_phase::kJudgement && gs().round_flow_no[1] == 1;
    };
    ASSERT_GT(runUntil(counting, 1000), 0) << state();
    if (c.sw) io().pad_raw[c.side].held = flow_test::rawWord(c.sw);
    int frames = 0;
    while (counting() && frames < 100) {
        frame();
        ++frames;
    }
    io().pad_raw[c.side] = PadRaw{};
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(gs().round_flow_no[1], 2) << "the draw message follows";
}

INSTANTIATE_TEST_SUITE_P(
    BattleMode, JudgementSkip,
    ::testing::Values(JudgementSkipCase{"nothing held", 0, 0, 30},
                      JudgementSkipCase{"a punch of the human side", 0, 0x0010, 20},
                      JudgementSkipCase{"another attack button of the human side", 0, 0x0400, 20},
                      JudgementSkipCase{"start of the human side", 0, 0x4000, 30},
                      JudgementSkipCase{"a punch of the computers side", 1, 0x0010, 30}),
    [](const ::testing::TestParamInfo<JudgementSkipCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The count before the next round's wipe: a held attack button ends it on the next frame however
// much of it is left (two frames as well as its whole 60), otherwise it runs out frame by frame.
struct NextRoundCutCase {
    const char* name;
    uint16_t left;  // the count's frames left when the button goes down (or would)
    bool held;
    int frames;  // the frames until the wipe starts
};

class NextRoundCut : public BattleMode, public ::testing::WithParamInterface<NextRoundCutCase> {};

TEST_P(NextRoundCut, AHeldAttackButtonEndsTheCountOnTheNextFrame) {
    const NextRoundCutCase& c = GetParam();
    startVersus(1);  // two round wins needed: the first round goes on to the next
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    knockOutBlow(1);
    const auto counting = [] {
        return gs().round_flow_no[0] == round_phase::kNext && gs().round_flow_no[1] == 1;
    };
    ASSERT_GT(runUntil(counting, 3000), 0) << state();
    EXPECT_EQ(gs().round_phase_timer, 60);
    if (c.left < 60) {
        ASSERT_GT(runUntil([&c] { return gs().round_phase_timer == c.left; }, 100), 0);
    }
    ASSERT_TRUE(counting());
    if (c.held) io().pad_raw[0].held = flow_test::rawWord(0x0010);
    int frames = 0;
    while (counting() && frames < 100) {
        frame();
        ++frames;
    }
    io().pad_raw[0] = PadRaw{};
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(gs().round_flow_no[1], 2) << "the wipe to the next round follows";
}

INSTANTIATE_TEST_SUITE_P(
    BattleMode, NextRoundCut,
    ::testing::Values(NextRoundCutCase{"nothing held", 60, false, 60},
                      NextRoundCutCase{"held from the start", 60, true, 1},
                      NextRoundCutCase{"held with two frames left", 2, true, 1},
                      NextRoundCutCase{"nothing held two frames left", 2, false, 2}),
    [](const ::testing::TestParamInfo<NextRoundCutCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The judgement after a time over with equal life: the draw message with its sound, the points
// comparison (higher wins; equal points: the human side in a one-player game, the home side,
// the side that started the game, in a versus game), the judgement display with the battle
// darkened, then the round to the winner with mark 6 and the match's end.
TEST_F(BattleMode, TheJudgementGivesTheRoundByThePointsAndOnEqualPointsByTheSide) {
    struct Case {
        const char* name;
        bool versus;
        uint8_t human;  // one-player game: the human side
        uint8_t home, entry;
        int leader;  // the side with more points, -1 equal
        int16_t winner;
    };
    const Case cases[] = {
        {"versus, side 0 more points", true, 0, 1, 0, 0, 0},
        {"versus, side 1 more points", true, 0, 0, 1, 1, 1},
        {"versus, side 0 ahead by its finish", true, 0, 1, 1, kFinishLead, 0},
        {"versus, equal, home side 0", true, 0, 0, 1, -1, 0},
        {"versus, equal, home side 1", true, 0, 1, 1, -1, 1},
        // Both sides human: the select marks the home byte 0x99; the game's starter is the side
        // that did not join.
        {"versus, equal, side 1 joined", true, 0, 0x99, 1, -1, 0},
        {"versus, equal, side 0 joined", true, 0, 0x99, 0, -1, 1},
        {"one player, human more points", false, 0, 0, 1, 0, 0},
        {"one player, computer more points", false, 0, 0, 1, 1, 1},
        {"one player, equal", false, 0, 1, 0, -1, 0},
        {"one player on side 1, equal", false, 1, 0, 1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startVersus(0, c.versus);  // one round win ends the match
        if (!c.versus && c.human == 1) {
            gs().side_human[0] = gs().player_work[0].human = 0;
            gs().side_human[1] = gs().player_work[1].human = 1;
        }
        gs().human_side = c.human;
        gs().home_side = c.home;
        gs().entry_side = c.entry;
        const uint16_t streak = gs().win_streak[c.winner];
        const uint8_t lost = gs().lost_matches[c.winner ^ 1];
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        ASSERT_TRUE(timeOver(100, 100)) << state();
        JudgementSeen seen;
        ASSERT_TRUE(runJudgement(seen, c.leader)) << state();
        EXPECT_TRUE(seen.message);
        EXPECT_TRUE(seen.sound);
        EXPECT_TRUE(seen.display);
        EXPECT_TRUE(seen.dimmed);
        EXPECT_TRUE(seen.round_mode);
        ASSERT_TRUE(seen.won_at_7);
        EXPECT_EQ(seen.winner_at_7, c.winner);
        EXPECT_EQ(seen.finish_at_7 & 0x8000, 0x8000);
        EXPECT_EQ(gs().win_mark_kind[c.winner][0], round_mark::kJudgement);
        EXPECT_EQ(gs().win_mark_kind[c.winner ^ 1][0], 0);
        EXPECT_EQ(gs().round_wins[c.winner], 1);
        EXPECT_EQ(gs().round_wins[c.winner ^ 1], 0);
        EXPECT_EQ(gs().deciding_side, c.winner);
        EXPECT_EQ(gs().player_side, c.winner ^ 1);
        const bool computer_won = !c.versus && c.winner != c.human;
        EXPECT_EQ(gs().G_No[1], computer_won ? game_mode::kLose : game_mode::kWin);
        if (c.versus) {
            EXPECT_EQ(gs().win_streak[c.winner], streak + 1) << "the match counts once";
        } else if (computer_won) {
            // The judgement's loss and the lost match.
            EXPECT_EQ(gs().lost_matches[c.winner ^ 1], lost + 2);
        }
        EXPECT_FALSE(game_stopped()) << game_stop_report();
    }
}

// After the judgement's round the round flow sets the bystanders' byte to 3 and waits while a
// stage bystander (effect 0x81) lives to count it down; at 0 it goes on after 30 frames.
TEST_F(BattleMode, TheJudgementsRoundEndWaitsForTheBystanders) {
    startVersus(0);
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    ASSERT_TRUE(timeOver(100, 100)) << state();
    ASSERT_GT(runUntil(
                  [] {
                      return gs().round_flow_no[0] == round_phase::kWon &&
                             gs().round_flow_no[1] == 7;
                  },
                  2000),
              0)
        << state();
    // The fighters entered again for the judgement display: both ready in the scripted end,
    // with the stage's three bystanders.
    EXPECT_EQ(gs().pl_phase, 2);
    EXPECT_EQ(gs().pl_sub, 3);
    EXPECT_EQ(gs().pl_step, 1);
    int bystanders = 0;
    for (const ObjWork& e : gs().effect_pool) bystanders += e.active && e.number == 0x81;
    EXPECT_EQ(bystanders, 3);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[1] == 8; }, 100), 0) << state();
    EXPECT_EQ(gs().round_flow_state, 3);
    // The flow waits while the bystanders' reactions count the byte down.
    int waited = 0;
    while (gs().round_flow_state && waited < 600) {
        EXPECT_EQ(gs().round_flow_no[1], 8) << "waits while the byte is set";
        EXPECT_EQ(gs().pl_step, 1) << "no poses before the script is over";
        frame();
        ++waited;
    }
    ASSERT_EQ(gs().round_flow_state, 0) << state();
    EXPECT_GT(waited, 0);
    frame();
    EXPECT_EQ(gs().round_flow_no[1], 9);
    EXPECT_EQ(gs().round_phase_timer, 30);
    frame();
    EXPECT_EQ(gs().pl_step, 2) << "the script's end gives the poses";
    EXPECT_EQ(gs().round_player_done, 1);
    EXPECT_EQ(gs().player_work[gs().round_winner & 1].R_No[2], 40);
    EXPECT_EQ(gs().player_work[gs().round_loser & 1].R_No[2], 41);
    ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 2000), 0) << state();
}

// A double knock-out goes to the judgement when both sides need one more win; otherwise both
// take the round with mark 5 and the round count rises by 2.
TEST_F(BattleMode, ADoubleKnockOutGoesToTheJudgementWhenBothNeedOneMoreWin) {
    struct Case {
        uint8_t rounds;  // the rounds setting
        uint8_t wins;    // each side's wins before the round
        bool judgement;
    };
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, true}, {2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rounds " << int(c.rounds) << ", wins " << int(c.wins));
        startVersus(c.rounds);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().round_wins[0] = gs().round_wins[1] = c.wins;
        doubleKnockOut();
        if (!c.judgement) {
            // Each side's new mark is shown at the index of the win it just got.
            int shownMark[2] = {-1, -1};
            ASSERT_GT(runUntil(
                          [&] {
                              for (const ObjWork& e : gs().effect_pool)
                                  if (e.active && e.number == 0x5C && shownMark[e.side & 1] < 0)
                                      shownMark[e.side & 1] = e.work[0];
                              return fighting();
                          },
                          4000),
                      0)
                << state();
            EXPECT_EQ(gs().round_wins[0], c.wins + 1);
            EXPECT_EQ(gs().round_wins[1], c.wins + 1);
            EXPECT_EQ(gs().win_mark_kind[0][c.wins], round_mark::kDoubleKo);
            EXPECT_EQ(gs().win_mark_kind[1][c.wins], round_mark::kDoubleKo);
            EXPECT_EQ(shownMark[0], c.wins);
            EXPECT_EQ(shownMark[1], c.wins);
            EXPECT_EQ(gs().round_count, 2);
            // The statistics count the round for both sides and a win for neither.
            for (const GradeStats& g : gs().grade_stats[1]) {
                EXPECT_EQ(g.count[kGradeRounds], 1);
                EXPECT_EQ(g.count[kGradeRoundsWon], 0);
            }
            continue;
        }
        JudgementSeen seen;
        ASSERT_TRUE(runJudgement(seen, 1)) << state();
        EXPECT_TRUE(seen.message);
        EXPECT_TRUE(seen.display);
        EXPECT_EQ(seen.winner_at_7, 1);
        EXPECT_EQ(gs().round_result, 1);
        EXPECT_EQ(gs().win_mark_kind[1][c.wins], round_mark::kJudgement);
        EXPECT_EQ(gs().round_wins[1], c.wins + 1);
        EXPECT_EQ(gs().round_wins[0], c.wins);
        EXPECT_EQ(gs().G_No[1], game_mode::kWin);
        EXPECT_EQ(gs().deciding_side, 1);
    }
}

// After a judgement that does not end the match, the next round fights in the light: the
// judgement display is gone, the battle is no longer darkened and battle effects live again.
TEST_F(BattleMode, TheNextRoundAfterAJudgementIsNotDarkenedAndKeepsItsEffects) {
    startVersus(1);  // two round wins needed
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    ASSERT_TRUE(timeOver(100, 100)) << state();
    JudgementSeen seen;
    ASSERT_TRUE(runJudgement(seen, 0)) << state();
    ASSERT_TRUE(fighting()) << state();
    EXPECT_TRUE(seen.display);
    EXPECT_EQ(gs().round_wins[0], 1);
    EXPECT_EQ(gs().round_count, 1);
    EXPECT_EQ(gs().screen_dim, 0);
    EXPECT_FALSE(effectLive(0xc2));
    EXPECT_EQ(gs().battle_fx_end, 0);
    EXPECT_EQ(gs().round_timer, 99);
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
    gs().player_work[0].vitality = 113;  // not a perfect round
    gs().player_work[1].vitality = 80;
    gs().round_timer = 1;
    ASSERT_GT(runToTally(2), 0)
        << state();
    // Side 0 wins on time: vitality 113 -> 113 x 100 / 160 = 70 (112, after the round's last
    // point, gives 70 as well), x 500 = 35000; no time left; a versus match won without a lost
    // round: 30000; no perfect.
    std::string line[4];
    int count = 0;
    for (const ObjWork& e : gs().effect_pool)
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
    ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 3000), 0) << state();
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
        gs().straight_wins[0] = c.straight_before;
        gs().player_work[0].vitality = c.vitality;
        knockOutBlow(1);
        ASSERT_GT(runToTally(1), 0)
            << state();
        EXPECT_EQ(gs().match_win_bonus, c.win_bonus);
        EXPECT_EQ(gs().straight_wins[0], c.straight_after);
        EXPECT_EQ(gs().vitality_bonus[0], c.vitality_bonus);
        EXPECT_EQ(gs().perfect_bonus[0], c.perfect_bonus);
        EXPECT_EQ(gs().time_bonus[0] % 300, 0u);
        EXPECT_GE(gs().score_work[0][0],
                  c.win_bonus + c.vitality_bonus + c.perfect_bonus + gs().time_bonus[0])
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
        gs().player_work[0].vitality = 100;  // three lines: vitality, time and match win bonuses
        knockOutBlow(1);
        ASSERT_GT(runToTally(1), 0)
            << state();
        // The battle has the bank of the tally's digits and labels in.
        EXPECT_TRUE(gs().bank_record[game_bank::kLanguage].loaded);
        EXPECT_NE(bank_sprite_cells(kTallyDigitSprite, &cells), nullptr);
        EXPECT_NE(bank_sprite_cells(round_end_tally::kLabelSprite, &cells), nullptr);
        if (leave) gs().screen_fx_end = 1;
        bool shook = false;
        const int frames = runUntil(
            [&shook] {
                for (const ObjWork& e : gs().effect_pool)
                    shook |= e.active && e.number == 0xa0 && e.parts[0].dx == 50;
                return gs().round_flow_no[1] == 2;
            },
            600);
        gs().screen_fx_end = 0;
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
        gs().human_side = 0;
        gs().score_work[0][0] = 12300;
        gs().round_start_score[0] = 12300;  // nothing scored in the round itself
        gs().bonus_hit_count = 7;
        gs().bonus_frame_byte = 1;
        gs().round_flow_no[0] = round_phase::kBonus;
        gs().round_flow_no[1] = 2;
        gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
        ASSERT_GT(runUntil([] { return effectLive(0x08) && effectLive(0x0e); }, 200), 0) << state();
        EXPECT_EQ(gs().tally_values[0], 0u);
        EXPECT_EQ(gs().score_work[0][0], 12300u);
        if (skip) io().pad_raw[0].held = flow_test::rawWord(0x10);  // a punch held
        // Until every object is in (the held button's points for its attacks follow later).
        uint32_t last = 0;
        bool stepsOfAThousand = true;
        int frameNo = 0, lastStep = -1;
        std::set<int> gaps;  // the frames between one object's points and the next's
        ASSERT_GT(runUntil(
                      [&] {
                          ++frameNo;
                          if (gs().tally_values[0] != last) {
                              stepsOfAThousand &= gs().tally_values[0] == last + 1000;
                              if (lastStep >= 0) gaps.insert(frameNo - lastStep);
                              lastStep = frameNo;
                          }
                          last = gs().tally_values[0];
                          return gs().round_flow_no[2] == 3 || gs().round_flow_no[1] == 5;
                      },
                      400),
                  0)
            << state();
        io().pad_raw[0] = PadRaw{};
        EXPECT_EQ(gs().tally_values[0], 7000u);
        EXPECT_EQ(gs().score_work[0][0], 19300u);
        EXPECT_EQ(stepsOfAThousand, !skip);
        if (!skip) {
            EXPECT_EQ(gaps, std::set<int>{3}) << "an object every third frame";
        }
        ASSERT_GT(runUntil([] { return gs().round_flow_no[1] == 5; }, 400), 0) << state();
        EXPECT_EQ(gs().tally_ctrl, 1) << "the texts flash";
        ASSERT_GT(runUntil([] { return gs().round_flow_result == 1; }, 200), 0) << state();
        frame();
        EXPECT_FALSE(effectLive(0x08));
        EXPECT_FALSE(effectLive(0x0e));
    }
}

// The bonus round's total by the stage's result: it opens with the points the round's blows and
// breaks have scored (already in the score); the object's stage adds its result's bonus
// (the wreck thrown off 30000, with every piece broken as the body broke 50000) and counts a
// thousand for each second left; the thrower's stage counts a thousand for each ball struck back
// and adds its throw set's grade bonuses for 20 balls struck back or 20 stopped. The total joins
// the human side's score, counted or skipped alike.
TEST_F(BattleMode, TheBonusRoundsTotalFollowsTheStagesResult) {
    struct Case {
        uint8_t kind;
        uint16_t result;  // the object's result bits, or the balls struck back
        uint16_t stopped;
        int16_t set;
        int16_t time_left;
        uint32_t total;
    };
    const Case cases[] = {
        {20, 0, 0, 0, 0, 0},          {20, 1, 0, 0, 0, 0},        {20, 2, 0, 0, 12, 42000},
        {20, 3, 0, 0, 5, 55000},      {20, 0, 0, 0, 9, 9000},     {21, 7, 3, 0, 0, 7000},
        {21, 20, 0, 2, 0, 70000},     {21, 0, 20, 4, 0, 160000},  {21, 19, 1, 3, 0, 19000},
    };
    for (const Case& c : cases) {
        for (const bool skip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " result " << c.result << " stopped "
                                            << c.stopped << " set " << c.set << " time " << c.time_left
                                            << (skip ? " skipped" : " counted"));
            startVersus(0, false);
            ASSERT_GT(runUntil(fighting, 1000), 0) << state();
            gs().human_side = 0;
            gs().score_work[0][0] = 12300;
            gs().round_start_score[0] = 10300;  // 2000 scored by the round's blows and breaks
            gs().bonus_stage_word = c.kind;
            gs().bonus_hit_count = c.result;
            gs().bonus_stop_count = c.stopped;
            gs().bonus_set = c.set;
            gs().bonus_timer = c.time_left;
            gs().bonus_timer_stop = 1;  // the clock stands once the stage is over
            gs().bonus_frame_byte = 1;
            gs().round_flow_no[0] = round_phase::kBonus;
            gs().round_flow_no[1] = c.kind == 20 ? 7 : 2;
            gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
            if (skip) io().pad_raw[0].held = flow_test::rawWord(0x10);  // a punch held
            std::map<uint32_t, int> seen;
            ASSERT_TRUE(countFlowFrames(seen, [] { return gs().round_flow_no[1] == 5; }, 1200))
                << state();
            io().pad_raw[0] = PadRaw{};
            EXPECT_EQ(gs().tally_values[0], 2000u + c.total);
            if (!skip) {
                EXPECT_EQ(gs().score_work[0][0], 12300u + c.total);
                // The thrower's stage waits 10 frames after its last ball with a grade reached,
                // 20 without, before the grade labels.
                if (c.kind == 21) {
                    const bool grade = c.result >= 20 || c.stopped >= 20;
                    EXPECT_EQ(seen[flowKey(round_phase::kBonus, 4, 3)], grade ? 10 : 20);
                }
            }
            EXPECT_GE(gs().score_work[0][0], 12300u + c.total);
            gs().bonus_stage_word = 0;
        }
    }
}

// The end of a bonus round marks its kind played for the human side: the first mark for kind 20
// (the breakable object, sub-phase 7), the second for kind 21 (sub-phase 2): the mark the
// between-match sequences read before they offer that kind again.
TEST_F(BattleMode, TheBonusRoundsEndMarksItsKindPlayed) {
    for (const uint8_t kind : {20, 21}) {
        SCOPED_TRACE(int(kind));
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().human_side = 0;
        gs().side_bonus_mark[0][0] = gs().side_bonus_mark[0][1] = 1;  // both offered
        gs().bonus_stage_word = kind;
        gs().bonus_frame_byte = 1;
        gs().round_flow_no[0] = round_phase::kBonus;
        gs().round_flow_no[1] = kind == 20 ? 7 : 2;
        gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
        frame();
        EXPECT_EQ(gs().round_flow_no[1], 4) << "the tally";
        const uint32_t played = kind == 20 ? 0 : 1;
        EXPECT_EQ(gs().side_bonus_mark[0][played], 0x80);
        EXPECT_EQ(gs().side_bonus_mark[0][played ^ 1], 1);
        EXPECT_EQ(gs().side_bonus_mark[1][played], 0);
        gs().bonus_stage_word = 0;
    }
}

// The end of a bonus round's fight sounds its end call (code 169) ten frames later, on both kinds
// of stage. On the thrower's stage a grade reached (20 balls struck back, or 20 stopped) first
// shows the grade message: after a 20-frame count the round message kind 4 with its calls 155 (a
// frame later) and 156 (60 frames later), then a 6-frame count and a 20-frame count before the
// tally's 30; without a grade the tally follows at once. A held attack button ends both counts at
// once.
TEST_F(BattleMode, TheBonusRoundsEndSoundsItsCallAndAGradeShowsTheGradeMessageFirst) {
    struct Case {
        uint8_t kind;
        uint16_t struck, stopped;
        bool grade;
        bool held;
    };
    const Case cases[] = {{21, 20, 0, true, false},
                          {21, 0, 20, true, false},
                          {21, 20, 20, true, true},
                          {21, 19, 19, false, false},
                          {20, 3, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " struck " << c.struck
                                        << " stopped " << c.stopped << (c.held ? " held" : ""));
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().human_side = 0;
        gs().bonus_stage_word = c.kind;
        gs().bonus_hit_count = c.struck;
        gs().bonus_stop_count = c.stopped;
        gs().bonus_set = 0;
        gs().bonus_timer = 0;
        gs().bonus_timer_stop = 1;
        gs().bonus_frame_byte = 1;
        gs().round_flow_no[0] = round_phase::kBonus;
        gs().round_flow_no[1] = c.kind == 20 ? 7 : 2;
        gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
        frame();
        EXPECT_EQ(gs().round_flow_no[1], c.grade ? 3 : 4);
        EXPECT_EQ(gs().round_phase_timer, c.grade ? 20 : 30);
        if (c.held) io().pad_raw[0].held = flow_test::rawWord(0x10);  // a punch held
        int call = -1, message = -1, first = -1, second = -1, tally = -1;
        int16_t tally_timer = -1;
        for (int n = 1; n <= 400 && (tally < 0 || n <= 90); ++n) {
            frame();
            if (call < 0 && soundRequested(169)) call = n;
            if (message < 0 && gs().round_message_req && gs().round_message_kind == 4) message = n;
            if (first < 0 && soundRequested(155)) first = n;
            if (second < 0 && soundRequested(156)) second = n;
            if (tally < 0 && gs().round_flow_no[1] == 4) {
                tally = n;
                tally_timer = int16_t(gs().round_phase_timer);
            }
        }
        io().pad_raw[0] = PadRaw{};
        EXPECT_EQ(call, 10) << "the end call ten frames after the fight's end";
        ASSERT_GT(tally, 0) << state();
        if (c.grade) {
            EXPECT_EQ(message, c.held ? 1 : 20) << "after the 20-frame count";
            EXPECT_EQ(first, message + 1);
            EXPECT_EQ(second, message + 60);
            // The message's own time, then 6 frames and a count of 20 (ended by the button).
            EXPECT_GE(tally, message + 1 + 6 + (c.held ? 1 : 20));
            EXPECT_EQ(tally_timer, 30);
        } else {
            EXPECT_EQ(message, -1);
            EXPECT_EQ(first, -1);
            EXPECT_EQ(tally, 1) << "already in the tally";
        }
        gs().bonus_stage_word = 0;
    }
}

// A round's end lets the players go: in a versus game (or a one-player game before the sixth
// match) it clears the pause byte and with it the hold that a screen effect left, so a side that
// pressed start meanwhile can join; a one-player side from its sixth match on stays held.
TEST_F(BattleMode, TheRoundEndReleasesTheScreenEffectsHoldWithThePause) {
    struct Case {
        bool versus;
        uint8_t stage_count;
        bool released;
    };
    for (const Case& c : {Case{true, 0, true}, Case{false, 2, true}, Case{false, 6, false}}) {
        SCOPED_TRACE(testing::Message() << (c.versus ? "versus" : "one player") << " stage count "
                                        << int(c.stage_count));
        startVersus(1, c.versus);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().human_side = 0;
        gs().deciding_side = 0;
        gs().side_stage_count[0] = c.stage_count;
        gs().screen_fx_hold = 1;
        knockOutBlow(1);
        ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kNext; }, 3000), 0)
            << state();
        EXPECT_EQ(gs().pause_byte, c.released ? 0 : 0xFF);
        EXPECT_EQ(gs().screen_fx_hold, c.released ? 0 : 1);
        gs().screen_fx_hold = 0;
    }
}

// The human side's lost-match count: a one-player match it wins clears it; a match it loses to
// the computer raises it by one (the knock-out round itself counting one more).
TEST_F(BattleMode, AWonOnePlayerMatchClearsTheHumanSidesLostMatchCount) {
    for (const uint32_t loser : {1u, 0u}) {
        SCOPED_TRACE(loser ? "the human side wins" : "the computer wins");
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().human_side = 0;
        gs().lost_matches[0] = 3;
        gs().lost_matches[1] = 4;
        knockOutBlow(loser);
        ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kNext; }, 3000), 0)
            << state();
        EXPECT_EQ(gs().lost_matches[0], loser ? 0 : 3 + 1 + 1);
        EXPECT_EQ(gs().lost_matches[1], 4) << "the computer's count stays";
    }
}

// A won match's bonuses join the score of the running kind of game: a versus win leaves the
// winner's one-player score alone.
TEST_F(BattleMode, TheMatchScoreJoinsTheScoreOfTheRunningKindOfGame) {
    for (const bool versus : {true, false}) {
        SCOPED_TRACE(versus ? "versus" : "one player");
        startVersus(0, versus);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().score_work[0][0] = 123400;
        gs().score_work[0][1] = 5000;
        gs().player_work[0].vitality = 80;  // 80 x 100 / 160 x 500 = 25000, no perfect
        gs().straight_wins[0] = 0;
        knockOutBlow(1);
        ASSERT_GT(runToTally(1), 0)
            << state();
        // A match won without a lost round: 30000 in both kinds (the first straight win).
        const uint32_t bonuses = 25000 + 30000 + gs().time_bonus[0];
        if (versus) {
            EXPECT_EQ(gs().score_work[0][0], 123400u);
            EXPECT_EQ(gs().score_work[0][1], 5000u + bonuses);
        } else {
            EXPECT_EQ(gs().score_work[0][0], 123400u + bonuses);
            EXPECT_EQ(gs().score_work[0][1], 5000u);
        }
    }
}

// The special match: a one-player match won by the human side after its 7th or 8th match, with
// no judgement, no lost round, no continue, enough special finishes for the rounds setting (3
// for setting 0) and every match ranked 9 or better, goes to the announcement (phase 10) and then
// to mode 11; otherwise to the match's end (phase 9) and the win screen.
TEST_F(BattleMode, AQualifyingWinGoesToTheSpecialMatch) {
    struct Case {
        const char* what;
        uint8_t stage_count;  // before the match
        uint8_t finishes;     // special finishes before the match
        uint16_t finish_flags;
        uint8_t continues;
        int16_t earlier_grade;
        bool special;
        uint8_t rounds = 0;  // the rounds setting: 3, 5, 7 or 9 special finishes for 0 to 3
    };
    const Case cases[] = {
        {"qualifies after the 7th match", 6, 3, 0, 0, 9, true},
        {"qualifies after the 8th match", 7, 3, 0, 0, 20, true},
        {"a super finish makes the third", 6, 2, 0x200, 0, 9, true},
        {"the 6th match is too early", 5, 3, 0, 0, 9, false},
        {"the 9th match is too late", 8, 3, 0, 0, 9, false},
        {"two special finishes are too few", 6, 2, 0, 0, 9, false},
        {"a continue", 6, 3, 0, 1, 9, false},
        {"an earlier match ranked 8", 6, 3, 0, 0, 8, false},
        {"five special finishes for two rounds", 6, 5, 0, 0, 9, true, 1},
        {"four are too few for two rounds", 6, 4, 0, 0, 9, false, 1},
        {"nine special finishes for four rounds", 6, 9, 0, 0, 9, true, 3},
        {"eight are too few for four rounds", 6, 8, 0, 0, 9, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startVersus(c.rounds, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().round_wins[0] = c.rounds;  // this round gives the last win needed
        gs().side_stage_count[0] = c.stage_count;
        gs().special_finishes[0] = c.finishes;
        gs().continue_used[0] = c.continues;
        for (uint32_t n = 0; n < kMatchGradeEntries; ++n) gs().match_grade[0][n] = c.earlier_grade;
        // This match ranks high: its sub-score totals are large before the round's tally.
        for (uint32_t k = 0; k < 4; ++k) gs().grade_stats[0][0].count[kGradeTotal + k] = 600;
        gs().finish_flags = c.finish_flags;
        knockOutBlow(1);
        bool announced = false;
        ASSERT_GT(runUntil(
                      [&] {
                          announced |= gs().round_flow_no[0] == round_phase::kSpecial;
                          return gs().G_No[1] != game_mode::kFight;
                      },
                      3000),
                  0)
            << state();
        EXPECT_EQ(gs().special_match[0], c.special ? 1 : 0);
        EXPECT_EQ(announced, c.special);
        if (c.special) {
            EXPECT_EQ(gs().G_No[1], game_mode::kSpecial);
            EXPECT_EQ(gs().E_No[0], 9);
            EXPECT_EQ(gs().special_stage_byte, 2);
            EXPECT_EQ(gs().screen_wait, 21);
        } else {
            EXPECT_EQ(gs().G_No[1], game_mode::kWin);
        }
        EXPECT_GE(gs().match_grade[0][c.stage_count], kSpecialMatchGrade)
            << "this match's rank is kept at its number";
        EXPECT_EQ(gs().match_opponent[0][c.stage_count], int8_t(battle_test::kShownChar));
    }
}

// The computer's rank at a one-player match's first round is the human side's saved rank
// whatever the select left: a saved rank that fell to 0 (rounds and matches lost, the continues'
// easing) gives the weakest computer, not the rank from the difficulty.
TEST_F(BattleMode, AOnePlayerMatchStartsTheComputerAtTheHumanSidesSavedRank) {
    for (const uint16_t saved : {uint16_t(0), uint16_t(40), uint16_t(700)}) {
        SCOPED_TRACE(saved);
        startVersus(0, false);
        gs().human_side = 0;
        gs().side_saved_rank[0] = saved;
        gs().cpu_rank = kCpuRankStart;  // as the select's rank from the difficulty leaves it
        ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kStart; }, 1000), 0)
            << state();
        EXPECT_EQ(gs().cpu_rank, int16_t(saved));
    }
}

// A one-player round's set-up marks the special stage (17) with the special-stage byte 2 and
// clears it on any other stage; the first round starts the stage's music (the special stage's is
// code 40 in the second music set). When the fight starts, a human side that has not yet cleared a
// stage hears the stage's music start again; one further on does not.
TEST_F(BattleMode, AOnePlayerRoundMarksTheSpecialStageAndTheFirstStagesFightRestartsItsMusic) {
    struct Case {
        const char* what;
        uint8_t stage;
        uint16_t stage_count;
        uint16_t music;
        uint8_t byte;
        bool again;
    };
    const Case cases[] = {
        {"the first stage", 2, 0, 13, 0, true},
        {"a later stage", 2, 3, 13, 0, false},
        {"the special stage", 17, 7, 40, 2, false},
        {"the special stage as the first", 17, 0, 40, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startVersus(0, false);
        gs().human_side = 0;
        gs().bg_stage = 2;
        gs().side_stage[0] = gs().side_stage[1] = c.stage;
        gs().side_stage_count[0] = c.stage_count;
        gs().bgm_select = 1;
        gs().special_stage_byte = uint8_t(2 - c.byte);  // the last match's byte, to be replaced
        bool played = false;
        ASSERT_GT(runUntil(
                      [&] {
                          played |= soundRequested(c.music);
                          return gs().round_flow_no[0] == round_phase::kStart;
                      },
                      1000),
                  0)
            << state();
        EXPECT_TRUE(played) << "the round set-up's music";
        EXPECT_EQ(gs().special_stage_byte, c.byte);
        bool again = false;
        int fightFrames = 0;
        ASSERT_GT(runUntil(
                      [&] {
                          if (gs().round_flow_no[0] == round_phase::kFight) {
                              again |= soundRequested(c.music);
                              ++fightFrames;
                          }
                          return fightFrames == 5;
                      },
                      1500),
                  0)
            << state();
        EXPECT_EQ(again, c.again) << "the music restarted as the fight starts";
    }
}

// A round the human side wins raises the computer's rank by 40 up to its ceiling; one the
// computer wins lowers it by 40, not below 0. A versus round changes nothing.
struct RankCase {
    const char* name;
    bool versus;
    uint32_t loser;
    int16_t rank, ceiling, expect;
};

class RoundRank : public BattleMode, public ::testing::WithParamInterface<RankCase> {};

TEST_P(RoundRank, ARoundWonOrLostAgainstTheComputerMovesItsRankByForty) {
    const RankCase& c = GetParam();
    startVersus(1, c.versus);
    gs().human_side = 0;
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    gs().cpu_rank = c.rank;
    gs().cpu_rank_ceiling = c.ceiling;
    gs().rank_frames = kRankFrames;  // no rise by the fighting frames before the decision
    knockOutBlow(c.loser);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] >= round_phase::kWon; }, 1000), 0)
        << state();
    EXPECT_EQ(gs().round_wins[c.loser ^ 1], 1);
    EXPECT_EQ(gs().cpu_rank, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    BattleMode, RoundRank,
    ::testing::Values(RankCase{"the human wins", false, 1, 500, 1000, 540},
                      RankCase{"the human wins near the ceiling", false, 1, 980, 1000, 1000},
                      RankCase{"the computer wins", false, 0, 500, 1000, 460},
                      RankCase{"the computer wins at a low rank", false, 0, 30, 1000, 0},
                      RankCase{"a versus round", true, 1, 500, 1000, 500}),
    [](const ::testing::TestParamInfo<RankCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The loser of a round that leaves the match open gets back its score from the start of that
// round; a human side that loses the match to the computer gets back its score from the start of
// the match.
struct LoserScoreCase {
    const char* name;
    bool versus;
    uint8_t rounds;
    uint32_t loser;
    uint32_t expect;  // of the round start's 10000 and the match start's 7000, the score 12500
};

class LoserScore : public BattleMode, public ::testing::WithParamInterface<LoserScoreCase> {};

TEST_P(LoserScore, TheLoserGetsBackItsScoreFromTheRoundsOrTheMatchsStart) {
    const LoserScoreCase& c = GetParam();
    startVersus(c.rounds, c.versus);
    gs().human_side = 0;
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    gs().match_start_score[c.loser] = 7000;
    gs().round_start_score[c.loser] = 10000;
    gs().score_work[c.loser][0] = 12500;
    knockOutBlow(c.loser);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] >= round_phase::kWon; }, 1000), 0)
        << state();
    EXPECT_EQ(gs().round_wins[c.loser ^ 1], 1);
    EXPECT_EQ(gs().score_work[c.loser][0], c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    BattleMode, LoserScore,
    ::testing::Values(LoserScoreCase{"the human loses a round", false, 1, 0, 10000},
                      LoserScoreCase{"the computer loses a round", false, 1, 1, 10000},
                      LoserScoreCase{"a versus round", true, 1, 1, 10000},
                      LoserScoreCase{"the human loses the match", false, 0, 0, 7000}),
    [](const ::testing::TestParamInfo<LoserScoreCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The bookkeeping of a match decided by a knock-out, looked at as the round is decided. A human
// side that wins a one-player match: its saved rank takes the computer's rank, the loser's
// placements are cleared, the computer forgets the winner's super art, the battle level rises
// (to 7 at most) and the straight wins are cleared when the loser won a round. A computer that
// wins: the human loser's saved rank takes the computer's rank and its versus streak is
// cleared. Only a versus match moves the streaks: the loser's cleared, the winner's up by one.
// A perfect round counts in the winner's perfect count, which stops at 255.
struct MatchEndCase {
    const char* name;
    bool versus;
    uint32_t loser;
    uint8_t loser_wins;  // rounds the loser holds already
    uint16_t level, level_after;
    uint8_t straight_after;  // of 4
    uint16_t streak_after[2];  // of 5 and 6
    uint8_t perfect, perfect_after;  // the winner's perfect count
};

class MatchEnd : public BattleMode, public ::testing::WithParamInterface<MatchEndCase> {};

TEST_P(MatchEnd, TheMatchsBookkeepingFollowsWhoWonIt) {
    const MatchEndCase& c = GetParam();
    mKeeper.keep(gs().side_placement), mKeeper.keep(gs().side_sa_memory),
        mKeeper.keep(gs().battle_level), mKeeper.keep(gs().straight_wins),
        mKeeper.keep(gs().perfect_count), mKeeper.keep(gs().side_saved_rank);
    startVersus(0, c.versus);  // one round win ends the match
    gs().human_side = 0;
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    const uint32_t w = c.loser ^ 1;
    gs().cpu_rank = 300;
    gs().cpu_rank_ceiling = 1000;
    gs().rank_frames = kRankFrames;  // no rise by the fighting frames before the decision
    gs().battle_level = c.level;
    gs().round_wins[c.loser] = c.loser_wins;
    gs().straight_wins[0] = gs().straight_wins[1] = 4;
    gs().win_streak[0] = 5;
    gs().win_streak[1] = 6;
    gs().perfect_count[w] = c.perfect;
    gs().side_saved_rank[0] = gs().side_saved_rank[1] = 77;
    gs().side_sa_memory[0] = gs().side_sa_memory[1] = 2;
    for (auto& side : gs().side_placement)
        for (int8_t& p : side) p = 3;
    knockOutBlow(c.loser);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] >= round_phase::kWon; }, 1000), 0)
        << state();
    EXPECT_EQ(gs().deciding_side, w);
    EXPECT_EQ(gs().player_side, c.loser);
    EXPECT_EQ(gs().perfect_count[w], c.perfect_after);
    EXPECT_EQ(gs().battle_level, c.level_after);
    EXPECT_EQ(gs().straight_wins[w], c.straight_after);
    EXPECT_EQ(gs().straight_wins[c.loser], 4);
    EXPECT_EQ(gs().win_streak[0], c.streak_after[0]);
    EXPECT_EQ(gs().win_streak[1], c.streak_after[1]);
    const bool human_won = !c.versus && w == 0;
    const bool computer_won = !c.versus && w == 1;
    // The rank after the round's step of 40: up for the human's win, down for the computer's.
    EXPECT_EQ(gs().side_saved_rank[0], human_won ? 340 : computer_won ? 260 : 77);
    EXPECT_EQ(gs().side_saved_rank[1], 77) << "the computer's side keeps no rank";
    EXPECT_EQ(gs().side_sa_memory[w], human_won ? 0xFF : 2);
    EXPECT_EQ(gs().side_sa_memory[c.loser], 2);
    for (int8_t p : gs().side_placement[c.loser]) EXPECT_EQ(p, human_won ? -1 : 3);
    for (int8_t p : gs().side_placement[w]) EXPECT_EQ(p, 3);
}

INSTANTIATE_TEST_SUITE_P(
    BattleMode, MatchEnd,
    ::testing::Values(
        MatchEndCase{"the human wins", false, 1, 0, 3, 4, 4, {5, 6}, 1, 2},
        MatchEndCase{"the human wins at the top level", false, 1, 0, 7, 7, 4, {5, 6}, 255, 255},
        MatchEndCase{"the human wins after a lost round", false, 1, 1, 6, 7, 0, {5, 6}, 0, 1},
        MatchEndCase{"the computer wins", false, 0, 0, 3, 3, 4, {0, 6}, 0, 1},
        MatchEndCase{"side 0 wins a versus match", true, 1, 0, 3, 3, 4, {6, 0}, 0, 1},
        MatchEndCase{"side 1 wins a versus match", true, 0, 1, 3, 3, 4, {0, 7}, 254, 255}),
    [](const ::testing::TestParamInfo<MatchEndCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The counts the round flow holds its displays for: the first round's fade before the fight
// call (3 frames), the judgement's last count before its round is given (60), a won match's end
// before its closing wipe (75) and the special match's announcement (90, then 60).
TEST_F(BattleMode, TheRoundFlowHoldsItsDisplaysForTheirCounts) {
    const auto matchOver = [] { return gs().G_No[1] != game_mode::kFight; };
    {
        SCOPED_TRACE("the first round's fade");
        startVersus(0);
        std::map<uint32_t, int> seen;
        ASSERT_TRUE(countFlowFrames(seen, fighting, 1000)) << state();
        EXPECT_EQ(seen[flowKey(round_phase::kStart, 4, 1)], 3);
    }
    {
        SCOPED_TRACE("the judgement");
        startVersus(0);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        ASSERT_TRUE(timeOver(100, 100)) << state();
        std::map<uint32_t, int> seen;
        ASSERT_TRUE(countFlowFrames(seen, matchOver, 4000)) << state();
        EXPECT_EQ(seen[flowKey(round_phase::kJudgement, 7)], 60);
    }
    {
        SCOPED_TRACE("a won match");
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        knockOutBlow(1);
        std::map<uint32_t, int> seen;
        ASSERT_TRUE(countFlowFrames(seen, matchOver, 3000)) << state();
        EXPECT_EQ(gs().G_No[1], game_mode::kWin);
        EXPECT_EQ(seen[flowKey(round_phase::kMatchEnd, 0)], 75);
    }
    {
        SCOPED_TRACE("the special match's announcement");
        startVersus(0, false);
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        // A win that qualifies: after the 7th match, three special finishes, no continue and
        // every match so far ranked high, this one too.
        gs().side_stage_count[0] = 6;
        gs().special_finishes[0] = 3;
        gs().continue_used[0] = 0;
        for (uint32_t n = 0; n < kMatchGradeEntries; ++n) gs().match_grade[0][n] = 9;
        for (uint32_t k = 0; k < 4; ++k) gs().grade_stats[0][0].count[kGradeTotal + k] = 600;
        knockOutBlow(1);
        std::map<uint32_t, int> seen;
        ASSERT_TRUE(countFlowFrames(seen, matchOver, 3000)) << state();
        EXPECT_EQ(gs().G_No[1], game_mode::kSpecial);
        EXPECT_EQ(seen[flowKey(round_phase::kSpecial, 1)], 90);
        EXPECT_EQ(seen[flowKey(round_phase::kSpecial, 2)], 60);
    }
}

// The computer's win of a one-player match fades the music out as the winner's caption shows,
// unless the round was perfect (the perfect message follows first); the human's win keeps it
// for the tally.
TEST_F(BattleMode, TheComputersMatchWinFadesTheMusicWithItsCaptionUnlessPerfect) {
    struct Case {
        const char* what;
        uint32_t loser;
        bool perfect;
        bool faded;
    };
    const Case cases[] = {{"the computer wins", 0, false, true},
                          {"the computer wins a perfect round", 0, true, false},
                          {"the human wins", 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startVersus(0, false);
        gs().human_side = 0;
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        if (!c.perfect) gs().player_work[c.loser ^ 1].vitality = 100;
        knockOutBlow(c.loser);
        ASSERT_GT(runUntil(
                      [] {
                          return gs().round_flow_no[0] == round_phase::kWon &&
                                 gs().round_flow_no[1] == 3;
                      },
                      1000),
                  0)
            << state();
        EXPECT_EQ(gs().round_perfect, c.perfect ? 1 : 0);
        EXPECT_EQ(gs().bm_music_faded, c.faded ? 1 : 0);
        ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 3000), 0) << state();
    }
}

// A finish that calls for the music's volume ramp brings the music back over 256 frames once the
// ramp's wait has run out: from the next frame on the volume offset climbs from -128 by one every
// second frame and is sent each frame, so the music returns to its full volume, and the ramp ends
// there.
TEST_F(BattleMode, TheVolumeRampBringsTheMusicBackToItsFullVolume) {
    startVersus();
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    const int32_t full = gs().music_full_volume;
    ASSERT_GT(full, 64) << "the stage's music plays";
    ASSERT_NE(gs().music_state, 5) << "no fade runs";
    gs().music_ramp_state = 1;  // the wait's last frame
    gs().music_ramp_count = 1;
    gs().music_ramp_running = 1;
    for (int n = 1; n <= 256; ++n) {
        frame();
        ASSERT_TRUE(fighting()) << n;
        if (n == 1) {
            // The wait's end only starts the climb: the offset is set to -128, nothing is sent.
            ASSERT_EQ(gs().music_ramp_state, 2);
            ASSERT_EQ(gs().music_volume, full);
            continue;
        }
        const int32_t offset = int8_t(uint8_t(128 + n / 2));
        const int32_t expect = std::clamp(full + offset, 0, full);
        ASSERT_EQ(gs().music_volume, expect) << "frame " << n;
    }
    EXPECT_EQ(gs().music_volume, full);
    EXPECT_EQ(gs().music_ramp_state, 0);
    EXPECT_EQ(gs().music_ramp_running, 0);
}

// A double knock-out in a one-player game counts a lost round for the human side only.
TEST_F(BattleMode, ADoubleKnockOutCountsALossForTheHumanSide) {
    for (const uint8_t human : {0, 1}) {
        SCOPED_TRACE(int(human));
        startVersus(1, false);  // two round wins needed: the round leaves the match open
        if (human == 1) {
            gs().side_human[0] = gs().player_work[0].human = 0;
            gs().side_human[1] = gs().player_work[1].human = 1;
        }
        gs().human_side = human;
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        // The computer's count at its top: the human's count rises by its own.
        gs().lost_matches[human] = 3;
        gs().lost_matches[human ^ 1] = 255;
        doubleKnockOut();
        ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kDoubleKo; }, 1000),
                  0)
            << state();
        EXPECT_EQ(gs().lost_matches[human], 4);
        EXPECT_EQ(gs().lost_matches[human ^ 1], 255);
        ASSERT_GT(runUntil(fighting, 4000), 0) << "the next round" << state();
    }
}

// A double knock-out that gives the side ahead its last needed win decides the match for it,
// and a versus match's streaks move as after a knock-out.
TEST_F(BattleMode, ADoubleKnockOutThatGivesTheLastWinDecidesTheMatch) {
    for (const uint32_t ahead : {1u, 0u}) {
        SCOPED_TRACE(ahead);
        startVersus(1);  // two round wins needed
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().round_wins[ahead] = 1;
        gs().win_streak[ahead] = 5;
        gs().win_streak[ahead ^ 1] = 6;
        doubleKnockOut();
        ASSERT_GT(runUntil([] { return gs().round_flow_no[0] >= round_phase::kDoubleKo; }, 1000),
                  0)
            << state();
        EXPECT_EQ(gs().round_flow_no[0], round_phase::kDoubleKo);
        EXPECT_EQ(gs().round_wins[ahead], 2);
        EXPECT_EQ(gs().round_wins[ahead ^ 1], 1);
        EXPECT_EQ(gs().round_winner, int16_t(ahead));
        EXPECT_EQ(gs().deciding_side, ahead);
        EXPECT_EQ(gs().win_streak[ahead], 6);
        EXPECT_EQ(gs().win_streak[ahead ^ 1], 0);
        ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 3000), 0) << state();
        EXPECT_EQ(gs().G_No[1], game_mode::kWin);
    }
}

TEST_F(BattleMode, AOnePlayerMatchLostToTheComputerGoesToTheLoseScreen) {
    mKeeper.keep(gs().battle_level), mKeeper.keep(gs().side_placement),
        mKeeper.keep(gs().entry_state);
    startVersus(0, false);
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    EXPECT_EQ(gs().versus_flag, 0);
    // The select left the side chosen and its S.A. type confirmed.
    gs().select_decided[0] = 0xFFFF;
    gs().side_decided[0] = -1;
    gs().battle_level = 4;
    knockOutBlow(0);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kMatchEnd; }, 3000), 0)
        << state();
    EXPECT_EQ(gs().battle_level, 3) << "a lost match takes the battle level down by one";
    // The match's end clears the placements of a side that is not in its name entry or
    // waiting for it: the loser offered its continue (5) here, not the side that waits (3).
    for (auto& side : gs().side_placement)
        for (int8_t& p : side) p = 3;
    gs().entry_state[1].state = 3;
    ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kFight; }, 3000), 0) << state();
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gs().side_placement[0][i], -1);
        EXPECT_EQ(gs().side_placement[1][i], 3);
    }
    EXPECT_EQ(gs().G_No[1], game_mode::kLose);
    EXPECT_EQ(gs().E_No[0], 6);
    EXPECT_EQ(gs().deciding_side, 1);
    EXPECT_EQ(gs().player_side, 0);
    EXPECT_EQ(gs().side_human[0], 0) << "the loser's play has ended";
    EXPECT_EQ(gs().entry_state[0].state, 5) << "the continue is offered";
    // A rejoin chooses afresh: the next select does not take the side as continuing.
    EXPECT_EQ(gs().select_decided[0], 0);
    EXPECT_EQ(gs().side_decided[0], 0);
}

// A knock-out round with no attacks: the winner's defence takes its full vitality left (160:
// table D3 160) beside 10 and 2 x 10, the loser's is 10 + 2 x 10 = 30; the winner's finish has
// table O1 of its 160 lead (300) and the finish kind's points beside the loser's. The next
// round starts with the round's counters cleared and the match's totals, counts, move uses and
// reaction values kept.
TEST_F(BattleMode, TheRoundTallyCountsTheVitalityLeftAndEachRoundStartsAfresh) {
    startVersus(1);
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    GradeStats* rec = gs().grade_stats[1];
    for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, 1);
    rec[0].count[kGradeMoveUses] = 7;
    rec[0].count[kGradeReaction] = 5;
    knockOutBlow(1);
    ASSERT_GT(runUntil([] { return gs().round_flow_no[0] == round_phase::kTally; }, 3000), 0)
        << state();
    EXPECT_EQ(rec[0].count[kGradeVitalLeft], 160);
    EXPECT_EQ(rec[0].count[kGradeVitalLead], 160);
    EXPECT_EQ(rec[1].count[kGradeVitalLeft], 0) << "only the winner's is kept";
    EXPECT_EQ(rec[1].count[kGradeVitalLead], 0);
    EXPECT_EQ(rec[0].count[kGradeTotal + 1], 10 + 2 * 10 + 160);
    EXPECT_EQ(rec[1].count[kGradeTotal + 1], 30);
    // O1 of the lead (300) and the finish kind's points 0, 50, 100 or 160; the winner's 7 uses of
    // one move give O3 70 against the loser's 100, its reaction value 5 gives 110 against 120.
    const int32_t lead = rec[0].count[kGradeTotal + 3] - rec[1].count[kGradeTotal + 3];
    const int32_t kind_points = lead - 300 - (70 - 100) - (110 - 120);
    EXPECT_TRUE(kind_points == 0 || kind_points == 50 || kind_points == 100 || kind_points == 160)
        << lead;
    const int16_t finish_total = rec[0].count[kGradeTotal + 3];

    ASSERT_GT(runUntil(fighting, 3000), 0) << state();
    EXPECT_EQ(gs().round_count, 1);
    for (uint32_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        for (uint32_t w = kGradeDizzy; w <= kGradeFinishKind; ++w)
            EXPECT_EQ(rec[s].count[w], 0) << "word " << w;
        EXPECT_EQ(rec[s].count[kGradeReceived], 0);
        EXPECT_EQ(rec[s].count[kGradeRounds], 1);
    }
    EXPECT_EQ(rec[0].count[kGradeRoundsWon], 1);
    EXPECT_EQ(rec[0].count[kGradeTotal + 1], 190);
    EXPECT_EQ(rec[0].count[kGradeTotal + 3], finish_total);
    EXPECT_EQ(rec[0].count[kGradeMoveUses], 7);
    EXPECT_EQ(rec[0].count[kGradeReaction], 5);
}

// The battle set-up's message byte 15 and each side's grade word: 1 + its rank while it is on a
// versus streak, 0 without one.
TEST_F(BattleMode, TheBattleSetUpCarriesTheGradeOfASideOnAStreak) {
    startVersus(1);
    gs().win_streak[0] = 3;
    gs().win_streak[1] = 0;
    gs().grade_level[0] = 12;
    gs().grade_level[1] = 20;
    gs().setup_message = 0;
    gs().side_grade_word[0] = gs().side_grade_word[1] = 99;
    ASSERT_GT(runUntil([] { return gs().G_No[2] == 6; }, 1000), 0) << state();
    EXPECT_EQ(gs().setup_message, 15);
    EXPECT_EQ(gs().side_grade_word[0], 13);
    EXPECT_EQ(gs().side_grade_word[1], 0);
}

// The loser's character and colour are kept for its records row when its match ends: a later
// change of the side's character does not reach the row.
TEST_F(BattleMode, TheMatchsLoserKeepsItsCharacterAndColourForTheRecords) {
    bootFlow();
    battle_test::versusStart(0, true, battle_test::kShownChar, 7);
    gs().side_colour[0] = 2;
    gs().side_colour[1] = 3;
    gs().records_char[0] = gs().records_char[1] = 0;
    gs().records_colour[0] = gs().records_colour[1] = 0;
    ASSERT_GT(runUntil(fighting, 1000), 0) << state();
    ASSERT_TRUE(knockOutRound(1)) << state();
    EXPECT_EQ(gs().G_No[1], game_mode::kWin);
    EXPECT_EQ(gs().records_char[1], 7);
    EXPECT_EQ(gs().records_colour[1], 3);
    EXPECT_EQ(gs().records_char[0], 0) << "the winner plays on";
    gs().side_char[1] = 2;
    records_update(1);
    const RecordRow row = record_row_read(gs().records_candidate[1]);
    EXPECT_EQ(row.character, 7);
    EXPECT_EQ(row.colour, 3);
}

// A one-player match won with the last-stage byte set leads to the ending whatever the stage
// count, and the winner's character and colour are kept for its records row; without the byte
// the same win goes to the win screen.
TEST_F(BattleMode, TheLastStageByteLeadsAWonMatchToTheEnding) {
    for (const uint8_t last : {1, 0}) {
        SCOPED_TRACE(int(last));
        startVersus(0, false);
        gs().side_colour[0] = 4;
        gs().records_char[0] = gs().records_colour[0] = 0;
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().side_stage_count[0] = 3;
        gs().last_stage = last;
        ASSERT_TRUE(knockOutRound(1)) << state();
        EXPECT_EQ(gs().G_No[1], last ? game_mode::kEnding : game_mode::kWin);
        EXPECT_EQ(gs().E_No[0], last ? 10 : 5);
        EXPECT_EQ(gs().records_char[0], last ? battle_test::kShownChar : 0);
        EXPECT_EQ(gs().records_colour[0], last ? 4 : 0);
        gs().last_stage = 0;
    }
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
    EXPECT_GT(gs().round_wins[0], 0) << "the round was decided within the frames";
}

}  // namespace

// Without a continue offer (continues off, or the event mode) the loser's continue ends at the
// match end: its stage record goes, and it enters its name when it placed in a records table,
// else its game is over; the play then ends through the game over.
TEST_F(BattleMode, ALoserWithoutAContinueOfferGoesToTheNameEntryOrTheGameOver) {
    struct Case {
        const char* name;
        bool no_continue, event;
    };
    for (const Case& c : {Case{"continues off", true, false}, Case{"event mode", false, true}}) {
        SCOPED_TRACE(c.name);
        startVersus(0, false);
        io().settings.cfg_no_continue = c.no_continue;
        io().settings.cfg_event_mode = c.event;
        ASSERT_GT(runUntil(fighting, 1000), 0) << state();
        gs().beaten_stage[0][3] = 1;
        std::memset(gs().kept_placement[0], 0xFF, sizeof gs().kept_placement[0]);  // none kept
        ASSERT_TRUE(knockOutRound(0)) << state();
        EXPECT_EQ(gs().G_No[1], game_mode::kLose);
        const uint8_t st = gs().entry_state[0].state;
        bool placed = false;
        for (const int8_t p : gs().kept_placement[0]) placed |= p >= 0;
        EXPECT_EQ(st, placed ? 2 : 8) << "no continue offered";
        EXPECT_EQ(gs().beaten_stage[0][3], 0) << "the stage record is cleared";
        // The lose screen goes on to the play end, not to a continue screen.
        ASSERT_GT(runUntil([] { return gs().G_No[1] != game_mode::kLose; }, 3000), 0) << state();
        EXPECT_EQ(gs().G_No[1], game_mode::kPlayEnd);
        EXPECT_NE(gs().entry_state[0].state, 1) << "no continue offer";
        if (placed) continue;
        // The game over counts 30 + 60 + 30 frames, then the side's play state is reset.
        EXPECT_GT(runUntil([] { return gs().entry_state[0].state == 0; }, 3000), 0) << state();
        io().settings = GameSettingsBytes{};
    }
}
