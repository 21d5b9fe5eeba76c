// The players' battle frame run by the rig: round start to fight, walking under an input script
// held by the screen edges, control order, round ends (time up, knock-outs), pauses, draw
// commands and the determinism of whole runs.
#include "game/logic/fighters/player_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::FighterRig;

using PlayerFrame = FighterRig;

TEST_F(PlayerFrame, RoundStartSetsBothPlayersUpAndReachesTheFight) {
    ASSERT_TRUE(runToFight());
    const int16_t cx = bg_scroll_x();
    for (uint32_t s = 0; s < 2; ++s) {
        const PlayerWork& p = gs().player_work[s];
        EXPECT_EQ(p.R_No[0], 4) << s;
        EXPECT_EQ(p.disp_mode, 1) << s;
        EXPECT_EQ(p.kind, kKindPlayer);
        EXPECT_EQ(p.target, &gs().player_work[s ^ 1]);
        EXPECT_EQ(p.vitality, 160);
        EXPECT_EQ(p.atk_factor, 8);
        EXPECT_EQ(p.shadow_prio, 68);
        EXPECT_EQ(p.stun, &gs().stun_work[s]);
    }
    EXPECT_EQ(px(0), cx - 88);
    EXPECT_EQ(px(1), cx + 88);
    EXPECT_EQ(gs().player_work[0].facing, 1);
    EXPECT_EQ(gs().player_work[1].facing, 0);
    EXPECT_EQ(gs().attack_on, 1);
    // Side 1's palette row is 0x10 above the same character on side 0.
    EXPECT_EQ(gs().player_work[1].data_no, char_data_no[2]);
}

TEST_F(PlayerFrame, SecondSidePaletteIsRaised) {
    setChars(3, 3, true, true);
    ASSERT_TRUE(runToFight());
    EXPECT_EQ(gs().player_work[1].base_attr, gs().player_work[0].base_attr + 0x10);
}

TEST_F(PlayerFrame, WalkingScriptStopsAtTheScreenEdge) {
    ASSERT_TRUE(runToFight());
    const uint32_t start = fighter_test::frameNo();
    mScript[0] = {{start, 0x4}};  // 1P holds left
    mScript[1] = {{start, 0x8}, {start + 10, 0}};
    run(10);
    EXPECT_EQ(px(0), bg_scroll_x() - 88 - 20);
    EXPECT_EQ(px(1), bg_scroll_x() + 88 + 20);
    run(200);
    EXPECT_EQ(px(0), gs().edge_left + char_half_width[1]);
    EXPECT_EQ(gs().player_work[0].edge_touch, 2);
    EXPECT_EQ(px(1), bg_scroll_x() + 108);
}

TEST_F(PlayerFrame, ControlOrderAlternatesWithoutAReason) {
    setChars(1, 2, false, false);
    gs().fighter_hooks.cpu_input = [](PlayerWork* pw) -> uint16_t {
        fighter_test::soundLog().push_back({fighter_test::frameNo(), pw->number, 0});
        return 0;
    };
    ASSERT_TRUE(runToFight());
    fighter_test::soundLog().clear();
    run(4);
    ASSERT_EQ(fighter_test::soundLog().size(), 8u);
    for (size_t i = 0; i + 2 < 8; i += 2)
        EXPECT_NE(fighter_test::soundLog()[i].player, fighter_test::soundLog()[i + 2].player);
    // A human side runs first every frame.
    gs().side_human[0] = 0;
    gs().player_work[1].human = 1;
    fighter_test::soundLog().clear();
    run(3);
    for (const auto& e : fighter_test::soundLog()) EXPECT_EQ(e.player, 0);
}

// A held player's hit-stop stands still on the frame its hold was stamped with: the stamp is a
// 16-bit word, the game's frame counter 32 bits, so a counter past 65535 still meets it by its
// low 16 bits. On the next frame the hit-stop falls again, and at the hold's release value the
// hold goes to 1.
TEST_F(PlayerFrame, AHoldStandsStillOnTheFrameItsStampNamesByTheCountersLow16Bits) {
    ASSERT_TRUE(runToFight());
    PlayerWork& held = gs().player_work[1];
    gs().frame_counter = 0x1233F;  // the next frame counts 0x12340
    held.hold = 2;
    held.hitstop = 6;
    held.hold_at = 4;
    held.hold_frame = 0x2340;
    run(1);
    EXPECT_EQ(gs().frame_counter, 0x12340u);
    EXPECT_EQ(held.hitstop, 6) << "no fall on the stamped frame";
    EXPECT_EQ(held.hold, 2);
    run(1);
    EXPECT_EQ(held.hitstop, 5);
    run(1);
    EXPECT_EQ(held.hitstop, 4);
    EXPECT_EQ(held.hold, 1) << "released at the hold's value";
}

TEST_F(PlayerFrame, TimeUpWithEqualVitalityHasNoPoses) {
    ASSERT_TRUE(runToFight());
    gs().round_timer = 0;
    run(1);
    EXPECT_EQ(gs().pl_phase, 2);
    EXPECT_EQ(gs().pl_sub, 2);
    EXPECT_EQ(gs().round_result, 2);
    EXPECT_EQ(gs().round_decided, 1);
    EXPECT_EQ(gs().finish_flags & 1, 1);
    run(5);
    EXPECT_EQ(gs().pl_step, 4);
    EXPECT_EQ(gs().player_work[0].R_No[2], 1);
    EXPECT_EQ(gs().player_work[1].R_No[2], 1);
}

TEST_F(PlayerFrame, TimeUpWithUnequalVitalityPlaysThePoses) {
    ASSERT_TRUE(runToFight());
    gs().player_work[0].vitality = 100;
    gs().round_timer = 0;
    run(4);
    EXPECT_EQ(gs().round_winner, 1);
    EXPECT_EQ(gs().player_work[1].R_No[2], 40);
    EXPECT_EQ(gs().player_work[0].R_No[2], 41);
    run(12);
    EXPECT_EQ(gs().pl_step, 4);
}

TEST_F(PlayerFrame, KnockOutsDecideTheRound) {
    ASSERT_TRUE(runToFight());
    gs().player_work[1].ko = 1;
    gs().player_work[1].ko_flags = 0x80;
    run(1);
    EXPECT_EQ(gs().pl_phase, 2);
    EXPECT_EQ(gs().pl_sub, 0);
    EXPECT_EQ(gs().round_winner, 0);
    EXPECT_EQ(gs().finish_flags & 0x80, 0x80);
    for (const PlayerWork& p : gs().player_work) {
        EXPECT_EQ(p.hitstop, 4);
        EXPECT_EQ(p.shake_count, 7);  // 8, lowered once by the frame's shake step
    }
    run(80);  // the stand-in never lies down: the winner's wait gives up the round
    EXPECT_EQ(gs().player_work[0].round_over, 1);
}

TEST_F(PlayerFrame, DoubleKnockOutWithoutRevival) {
    ASSERT_TRUE(runToFight());
    gs().player_work[0].ko = gs().player_work[1].ko = 1;
    run(1);
    EXPECT_EQ(gs().pl_sub, 1);
    EXPECT_EQ(gs().round_result, 1);
    for (const PlayerWork& p : gs().player_work) EXPECT_EQ(p.hitstop, 2);
    // Both lying: the round ends without poses.
    for (PlayerWork& p : gs().player_work) {
        p.R_No[1] = 1;
        p.R_No[2] = 0;
        p.R_No[3] = 5;
    }
    run(3);
    EXPECT_EQ(gs().pl_step, 2);
    EXPECT_EQ(gs().round_player_done, 1);
    EXPECT_NE(gs().player_work[0].R_No[2], 40);
    EXPECT_NE(gs().player_work[1].R_No[2], 40);
}

// The statistics of the current match kind the fight keeps: each side's largest vitality lead
// over its opponent frame by frame, and at a knock-out the winner's vitality left; the finish
// kind once the winner stands after the loser lay down.
class PlayerFrameStats : public PlayerFrame {
protected:
    void SetUp() override {
        PlayerFrame::SetUp();
        gs().versus_flag = 1;
        for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, 0), grade_stats_reset(s, 1);
    }
    void TearDown() override {
        for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, 0), grade_stats_reset(s, 1);
        gs().versus_flag = 0;
        PlayerFrame::TearDown();
    }
    static int16_t word(uint32_t side, uint32_t w) { return gs().grade_stats[1][side].count[w]; }
    static void lie(PlayerWork& p) {
        p.R_No[1] = 1;
        p.R_No[2] = 0;
        p.R_No[3] = 5;
    }
    static void stand(PlayerWork& p) {
        p.R_No[1] = 0;
        p.R_No[2] = 1;
    }
};

TEST_F(PlayerFrameStats, TheLargestVitalityLeadAndTheWinnersVitalityAreKept) {
    ASSERT_TRUE(runToFight());
    PlayerWork& a = gs().player_work[0];
    PlayerWork& b = gs().player_work[1];
    const struct {
        int16_t vital0, vital1;
        int16_t lead0, lead1;  // kept after the frame
    } frames[] = {{160, 40, 120, 0}, {90, 130, 120, 40}, {150, 20, 130, 40}, {10, -30, 130, 40}};
    for (const auto& f : frames) {
        a.vitality = f.vital0;
        b.vitality = f.vital1;
        run(1);
        ASSERT_EQ(gs().pl_phase, 1);
        EXPECT_EQ(word(0, kGradeVitalLead), f.lead0) << f.vital0 << " " << f.vital1;
        EXPECT_EQ(word(1, kGradeVitalLead), f.lead1) << f.vital0 << " " << f.vital1;
        EXPECT_EQ(gs().grade_stats[0][0].count[kGradeVitalLead], 0) << "the other kind's record";
    }
    EXPECT_EQ(word(0, kGradeVitalLeft), 0) << "nothing kept before the round is decided";
    a.vitality = 70;
    b.vitality = 0;
    b.ko = 1;
    run(1);
    ASSERT_EQ(gs().pl_phase, 2);
    EXPECT_EQ(word(0, kGradeVitalLeft), 70);
    EXPECT_EQ(word(1, kGradeVitalLeft), 0);
}

TEST_F(PlayerFrameStats, AKnockOutsFinishKindIsKeptWhenTheWinnerStands) {
    ASSERT_TRUE(runToFight());
    gs().player_work[1].ko = 1;
    gs().player_work[1].ko_flags = 0x80;
    run(1);
    ASSERT_EQ(gs().pl_sub, 0);
    lie(gs().player_work[1]);
    gs().player_work[0].R_No[2] = 0;  // the winner not yet standing
    run(2);
    EXPECT_EQ(gs().pl_step, 2);
    EXPECT_EQ(word(0, kGradeFinishKind), 0);
    stand(gs().player_work[0]);
    run(1);
    EXPECT_EQ(gs().pl_step, 3);
    EXPECT_NE(word(0, kGradeFinishKind), 0) << "the finish flags 0x80 are no plain knock-out";
    EXPECT_EQ(word(1, kGradeFinishKind), 0) << "the loser's stays";
}

// No winner's vitality in a double knock-out, nor at a time up (whose winner's defence takes
// table D3's points of 0).
TEST_F(PlayerFrameStats, NoVitalityIsKeptWithoutAKnockOutWinner) {
    ASSERT_TRUE(runToFight());
    gs().player_work[0].vitality = 50;
    gs().player_work[1].vitality = 40;
    gs().player_work[0].ko = gs().player_work[1].ko = 1;
    run(1);
    ASSERT_EQ(gs().pl_sub, 1);
    EXPECT_EQ(word(0, kGradeVitalLeft), 0);
    EXPECT_EQ(word(1, kGradeVitalLeft), 0);
}

TEST_F(PlayerFrameStats, ATimeUpKeepsNoVitalityButItsWinnersFinishKind) {
    ASSERT_TRUE(runToFight());
    gs().player_work[0].vitality = 100;
    gs().round_timer = 0;
    gs().finish_flags = 0x20;  // as a finishing blow of the round would have left them
    run(1);
    ASSERT_EQ(gs().pl_sub, 2);
    EXPECT_EQ(gs().round_winner, 1);
    run(4);
    EXPECT_EQ(gs().player_work[1].R_No[2], 40) << "the winner's pose";
    EXPECT_EQ(word(1, kGradeVitalLeft), 0);
    EXPECT_NE(word(1, kGradeFinishKind), 0);
    EXPECT_EQ(word(0, kGradeFinishKind), 0);
}

// Players of a decided round put back into the fight phase: the timer still out or both still
// knocked out, the round is not decided again and its winner stands.
TEST_F(PlayerFrame, ADecidedRoundBackInTheFightIsNotDecidedAgain) {
    for (const bool double_ko : {false, true}) {
        SCOPED_TRACE(double_ko ? "double knock-out" : "time up");
        ASSERT_TRUE(runToFight());
        if (double_ko)
            gs().player_work[0].ko = gs().player_work[1].ko = 1;
        else
            gs().round_timer = 0;
        run(1);
        ASSERT_EQ(gs().pl_phase, 2);
        ASSERT_EQ(gs().round_decided, 1);
        // The judgement: side 1 wins; the players go back to the fight phase.
        gs().round_winner = 1;
        gs().round_loser = 0;
        gs().round_result_ready = 0;
        gs().round_message = 255;
        gs().pl_phase = 1;
        gs().pl_sub = 3;
        gs().pl_step = 0;
        run(5);
        EXPECT_EQ(gs().pl_phase, 1);
        EXPECT_EQ(gs().pl_sub, 3);
        EXPECT_EQ(gs().round_winner, 1);
        EXPECT_EQ(gs().round_loser, 0);
        EXPECT_EQ(gs().round_result_ready, 0);
        EXPECT_EQ(gs().round_message, 255);
        // Back to an undecided fight for the next case.
        gs().round_timer = 99;
        gs().round_decided = 0;
        gs().pl_sub = 0;
        for (PlayerWork& p : gs().player_work) p.ko = p.round_over = 0;
    }
}

TEST_F(PlayerFrame, RevivalKeepsTheRoundGoing) {
    ASSERT_TRUE(runToFight());
    gs().fighter_hooks.art_revival_ready = [](const PlayerWork*) { return true; };
    gs().player_work[1].ko = 1;
    run(1);
    EXPECT_EQ(gs().pl_phase, 1);
    EXPECT_EQ(gs().player_work[1].revived, 1);
    EXPECT_EQ(gs().player_work[1].ko, 0);
    gs().player_work[1].rules_a = 0x40000000;  // revival not allowed
    gs().player_work[1].ko = 1;
    run(1);
    EXPECT_EQ(gs().pl_phase, 2);
}

TEST_F(PlayerFrame, PausesHoldThePlayersAndTheHistory) {
    ASSERT_TRUE(runToFight());
    mScript[0] = {{fighter_test::frameNo(), 0x8}};
    run(2);
    const int16_t x = px(0);
    const uint16_t n = gs().battle_frame_no;
    const int16_t newest = gs().player_history[0][0].x;
    gs().play_stop = 0x81;
    run(3);
    EXPECT_EQ(px(0), x);
    EXPECT_EQ(gs().battle_frame_no, n);
    EXPECT_EQ(gs().player_history[0][0].x, newest);
    gs().play_stop = 1;  // any other pause: only the history moves
    run(1);
    EXPECT_EQ(px(0), x);
    EXPECT_EQ(gs().battle_frame_no, n);
    EXPECT_EQ(gs().player_history[0][1].x, newest);
    gs().play_stop = 0;
    run(1);
    EXPECT_EQ(px(0), x + 2);
}

TEST_F(PlayerFrame, PlayersAreRegisteredForDrawing) {
    ASSERT_TRUE(runToFight());
    run(10);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().player_work[s].disp_x, px(s));
        EXPECT_EQ(gs().player_work[s].gfx_group, int16_t(3 + s));
        EXPECT_EQ(disp_obj(&gs().player_work[s]), kDispDrawn);
    }
    gs().players_hidden = 1;
    gs().player_work[0].disp_mode = 0;
    run(1);
    EXPECT_EQ(disp_obj(&gs().player_work[0]), kDispHidden);
}

TEST_F(PlayerFrame, GeneratedFightersStandAndWalk) {
    setChars(5, 12, true, true);
    ASSERT_TRUE(runToFight());
    installGenerated(1);
    gs().fighter_hooks.category[0] = fighter_test::generatedWalker;
    run(2);
    EXPECT_EQ(gs().player_work[0].frame.sprite, 1);  // the first standing pose
    const int16_t x0 = px(0), x1 = px(1);
    mScript[0] = {{fighter_test::frameNo(), 0x8}};  // 1P forward (it faces +x)
    mScript[1] = {{fighter_test::frameNo(), 0x8}};  // 2P back
    run(16);
    int16_t fwd, back;
    std::memcpy(&fwd, gs().player_work[0].tables[kTabVelRows] + 12, 2);
    std::memcpy(&back, gs().player_work[1].tables[kTabVelRows] + 24, 2);
    EXPECT_EQ(gs().player_work[0].anim_col, 1);
    EXPECT_EQ(gs().player_work[1].anim_col, 2);
    EXPECT_EQ(px(0) - x0, fwd * 256 * 16 >> 16);
    EXPECT_EQ(px(1) - x1, -(back * 256 * 16) >> 16);
    const uint16_t walk0 = uint16_t(1 + datagen::fighterStandPoses().size());
    EXPECT_GE(gs().player_work[0].frame.sprite, walk0);
}

TEST_F(PlayerFrame, BonusStageFrameAEndsWithBothPosing) {
    fighter_test::rigFrameKind() = 1;
    gs().battle_kind = 21;
    setChars(1, 2, true, false);
    ASSERT_TRUE(runToFight());
    EXPECT_EQ(gs().bonus_edges[0][0], 576);  // 1P human only
    EXPECT_EQ(gs().bonus_edges[1][1], 648);
    EXPECT_EQ(gs().player_work[0].bonus_mode, 1);
    mScript[0] = {{fighter_test::frameNo(), 0x8}};
    run(200);
    EXPECT_EQ(px(0), 576 - char_half_width[1]);  // held by its own bonus edge
    gs().bonus_result = 2;
    run(1);
    EXPECT_EQ(gs().pl_phase, 2);
    bool reported = false;
    for (int i = 0; i < 4; ++i) {
        run(1);
        reported = reported || fighter_test::rigFrameResult() == 1;
    }
    EXPECT_TRUE(reported);  // step 2 of the end tells the flow the players are done
    EXPECT_EQ(gs().player_work[0].R_No[2], 40);
    EXPECT_EQ(gs().player_work[1].R_No[2], 40);
    run(12);
    EXPECT_EQ(gs().pl_step, 4);
}

TEST_F(PlayerFrame, BonusStageFrameBPosesOnlyHumans) {
    fighter_test::rigFrameKind() = 2;
    gs().battle_kind = 21;
    setChars(1, 2, true, false);
    ASSERT_TRUE(runToFight());
    gs().bonus_over = 1;
    run(4);
    EXPECT_EQ(gs().player_work[0].R_No[2], 40);
    EXPECT_EQ(gs().player_work[1].R_No[2], 1);
    EXPECT_EQ(gs().player_work[1].R_No[3], 9);
}

TEST_F(PlayerFrame, BonusStageFrameBPushesApartOnTheRaisedFloor) {
    fighter_test::rigFrameKind() = 2;
    gs().battle_kind = 20;
    setChars(1, 2, true, true);
    ASSERT_TRUE(runToFight());
    gs().platform_floor = {0, 0, 64, 0, 0};
    const int16_t cx = bg_scroll_x();
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        p.x = int32_t(cx + (s ? 10 : -10)) << 16;
        p.y = 0;
        static const int16_t kPush[4] = {-16, 32, 0, 80};
        use_test_boxes(p, kBoxPush, kPush);
    }
    run(1);
    EXPECT_LT(px(0), cx - 10) << "overlapping players are pushed apart";
    EXPECT_GT(px(1), cx + 10);
    EXPECT_EQ(gs().push_side[0], 1);
    EXPECT_EQ(gs().push_side[1], 2);
    gs().platform_floor = {};
}

// The fighters' own free actions, command recognition and input decisions over a synthetic
// animation file (row 0: every free-action column, each a loop mark, a movement event 1, a plain
// frame and the end) and movement rows (one pixel forward; the jump and fall rows rise 6 pixels
// with gravity 1/4). The rig's stand-ins are replaced.
struct FullFreeActions {
    std::vector<uint8_t> anims;
    int16_t rows[30][6] = {};

    void install() {
        anim_regions_clear();
        std::vector<datagen::AnimScript> row(51);
        for (size_t c = 0; c < row.size(); ++c) {
            // Airborne columns (the jumps, the air parry, the air clashes) last longer than a
            // jump's flight, and the jumps are of an airborne move class.
            const bool air = (c >= 14 && c <= 22) || c == 27 || c == 45 || c == 46;
            if (c >= 14 && c <= 22) row[c].hdr_a = 20;
            for (uint8_t e : {uint8_t(0x82), uint8_t(1), uint8_t(0), uint8_t(255)}) {
                datagen::AnimFrameSpec f;
                f.event = e;
                f.wait = e == 255 ? 255 : e == 0 && air ? 60 : 3;
                f.sprite = uint16_t(1 + c);
                row[c].entries.push_back(datagen::animFrame(f));
            }
        }
        anims = datagen::animDataFile({row});
        for (auto& r : rows) r[0] = 0x100;
        for (int16_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 25, 28, 29}) {
            rows[n][3] = 0x600;
            rows[n][4] = -0x40;
        }
        anim_region_add(anims.data(), anims.size());
        anim_region_add(rows, sizeof rows);
        for (PlayerWork& p : gs().player_work) {
            p.tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(rows);
            ASSERT_TRUE(anim_file_install(&p, anims.data(), uint32_t(anims.size())));
            anim_set(&p, 0, 0);
        }
        fighter_control_link();
        gs().fighter_hooks.cmd_press_weight = [](const PlayerWork* pw) {
            return int16_t(gs().cmd_work[pw->number & 1].press_weight);
        };
    }
};

// Whole runs: the state hashes of every frame of two runs of the same scripts agree, and differ
// once one input changes.
class PlayerDeterminism : public FighterRig {
protected:
    std::vector<uint64_t> runScripts(uint16_t late_word, bool full = false) {
        fighter_test::resetFighters();
        setChars(4, 7, true, true);
        gs().frame_counter = 0;
        boot(fighter_test::battleTask);
        if (full) {
            fighter_test::frameNo() = 0;
            while (gs().pl_phase != 1 && fighter_test::frameNo() < 60) step();
            mActions.install();
        }
        mScript[0] = {{0, 0}, {40, 0x8}, {70, 0x4}, {90, 0x9}, {130, late_word}};
        mScript[1] = {{0, 0}, {45, 0x4}, {60, 0x2}, {100, 0x8}};
        fighter_test::frameNo() = 0;
        std::vector<uint64_t> hashes;
        for (int i = 0; i < 160; ++i) {
            step();
            hashes.push_back(stateHash());
        }
        return hashes;
    }
    FullFreeActions mActions;
};

TEST_F(PlayerDeterminism, SameScriptsGiveTheSameStates) {
    const auto a = runScripts(0);
    const auto b = runScripts(0);
    EXPECT_EQ(a, b);
    const auto c = runScripts(0x8);
    EXPECT_NE(a.back(), c.back());
    EXPECT_EQ(a[120], c[120]);
}

// A fight that left stocks in both gauges (as a round start readies them) is not seen by the
// next: the fighters' reset and the boot start it as the first run started.
TEST_F(PlayerDeterminism, GaugesLeftFullByAFightDoNotReachTheNext) {
    const auto a = runScripts(0);
    for (SaGauge& g : gs().sa_gauge_work) {
        g.stock_max = 3;
        sa_gauge_fill(&g);
    }
    const auto b = runScripts(0);
    EXPECT_EQ(a, b);
}

TEST_F(PlayerDeterminism, SameScriptsGiveTheSameStatesThroughTheFreeActions) {
    const auto a = runScripts(0, true);
    const auto b = runScripts(0, true);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(a, b);
    const auto c = runScripts(0x1, true);  // a late jump
    EXPECT_NE(a.back(), c.back());
    EXPECT_EQ(a[120], c[120]);
}

}  // namespace

namespace {

// A long run of random input on two generated fighters keeps every invariant: both on the stage
// inside the play limits, vitality within its limits, phases and categories inside their tables,
// and the round never stuck (the battle frame counter advances every frame).
TEST_F(PlayerFrame, RandomInputKeepsTheInvariants) {
    setChars(8, 15, true, true);
    ASSERT_TRUE(runToFight());
    installGenerated(1);
    gs().fighter_hooks.category[0] = fighter_test::generatedWalker;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 100000; ++i) {
        if (i % 7 == 0) {
            for (uint32_t s = 0; s < 2; ++s) {
                seed = seed * 1103515245u + 12345u;
                mScript[s][fighter_test::frameNo()] = uint16_t((seed >> 16) & 0x77f);
            }
        }
        const uint16_t before = gs().battle_frame_no;
        step();
        ASSERT_EQ(gs().battle_frame_no, uint16_t((before + 1) & 0x7fff)) << i;
        for (uint32_t s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            const int16_t w = char_half_width[p.char_id];
            ASSERT_GE(px(s), gs().edge_left + w) << "frame " << i << " player " << s;
            ASSERT_LE(px(s), gs().edge_right - w) << "frame " << i << " player " << s;
            ASSERT_EQ(p.y, 0) << i;
            ASSERT_GE(p.vitality, -1);
            ASSERT_LE(p.vitality, 160);
            ASSERT_GE(p.R_No[0], 0);
            ASSERT_LE(p.R_No[0], 4);
            ASSERT_GE(p.R_No[1], 0);
            ASSERT_LE(p.R_No[1], 4);
        }
        ASSERT_EQ(gs().pl_phase, 1) << i;
    }
}

// The same over the fighters' own free actions: random input, and every 97 frames one player
// forced into a random free action (reactions, parries and raised-floor moves that input alone
// does not start) with random received values. Both stay inside the play limits and above the
// floor, every routine word inside its table, no animation reads outside its data, and each
// player comes back to standing or crouching within every 3000 frames.
TEST_F(PlayerFrame, RandomInputOverEveryFreeActionKeepsTheInvariants) {
    setChars(8, 15, true, true);
    ASSERT_TRUE(runToFight());
    FullFreeActions actions;
    actions.install();
    // The attack and throw starts stay out: this rig has no attack animations.
    struct NoAttackStarts {
        DecisionFn saved[size_t(Decide::Count)];
        NoAttackStarts() {
            std::copy(std::begin(gs().decision_fn), std::end(gs().decision_fn), saved);
            for (Decide d : {Decide::SuperA, Decide::SuperB, Decide::SuperAll, Decide::SuperSpecial, Decide::Special,
                             Decide::HpHk, Decide::Pair, Decide::Normal, Decide::ChainCancel, Decide::ChainAttack,
                             Decide::Throw})
                gs().decision_fn[size_t(d)] = nullptr;
        }
        ~NoAttackStarts() { std::copy(std::begin(saved), std::end(saved), gs().decision_fn); }
    } no_attack_starts;
    static const int16_t kForced[] = {2,  5,  6,  10, 16, 17, 18, 22, 26, 27, 29, 31, 32, 33, 34, 35, 36, 37,
                                      38, 39, 42, 43, 44, 45, 46, 47, 48, 49, 50, 52, 53, 54, 55, 56, 57, 58};
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    uint32_t last_rest[2] = {0, 0};
    bool seen[59] = {};
    for (uint32_t i = 0; i < 100000; ++i) {
        if (i % 7 == 0)
            for (uint32_t s = 0; s < 2; ++s) mScript[s][fighter_test::frameNo()] = uint16_t(next() & 0x77f);
        if (i % 97 == 50) {
            PlayerWork& p = gs().player_work[next() & 1];
            p.R_No[1] = 0;
            p.R_No[2] = kForced[next() % (sizeof kForced / sizeof kForced[0])];
            p.R_No[3] = 0;
            p.hit_dir = uint8_t(1 + (next() & 1));
            p.hitstop_next = int16_t(next() % 12);
            p.hit_flags = int16_t(next() & 0x1f);
            p.edge_touch = uint8_t(next() % 3);
            p.x_speed8 = int16_t(next() % 40);
        }
        const uint16_t before = gs().battle_frame_no;
        step();
        ASSERT_FALSE(game_stopped()) << "frame " << i << ": " << game_stop_report();
        ASSERT_EQ(gs().battle_frame_no, uint16_t((before + 1) & 0x7fff)) << i;
        ASSERT_EQ(gs().pl_phase, 1) << i;
        for (uint32_t s = 0; s < 2; ++s) {
            const PlayerWork& p = gs().player_work[s];
            const int16_t w = char_half_width[p.char_id];
            ASSERT_GE(px(s), gs().edge_left + w) << "frame " << i << " player " << s;
            ASSERT_LE(px(s), gs().edge_right - w) << "frame " << i << " player " << s;
            ASSERT_GE(p.y, 0) << "frame " << i << " player " << s << " action " << p.R_No[2];
            ASSERT_LT(p.y >> 16, 512) << "frame " << i << " player " << s << " action " << p.R_No[2] << " step " << p.R_No[3] << " vy " << p.vy;
            ASSERT_EQ(p.vitality, 160);
            ASSERT_EQ(p.R_No[0], 4);
            ASSERT_EQ(p.R_No[1], 0) << "frame " << i << ": only free actions run here";
            ASSERT_GE(p.R_No[2], 0);
            ASSERT_LT(p.R_No[2], 59);
            ASSERT_GE(p.R_No[3], 0);
            ASSERT_LE(p.R_No[3], 9);
            if (p.sa_gauge) {
                ASSERT_GE(p.sa_gauge->stock, 0);
                ASSERT_LE(p.sa_gauge->stock, p.sa_gauge->stock_max);
            }
            seen[p.R_No[2]] = true;
            if (p.R_No[2] == 1 || p.R_No[2] == 9) last_rest[s] = i;
            ASSERT_LT(i - last_rest[s], 3000u) << "player " << s << " stuck in action " << p.R_No[2] << " step "
                                               << p.R_No[3];
        }
    }
    for (int16_t a : kForced) EXPECT_TRUE(seen[a]) << a;
    for (int16_t a : {1, 3, 4, 7, 8, 9, 21, 23}) EXPECT_TRUE(seen[a]) << a << " reached by input";
}

}  // namespace

namespace {

int32_t liveEffects(int16_t number) {
    int32_t n = 0;
    for (const ObjWork& e : gs().effect_pool) n += e.active && e.number == number;
    return n;
}

void lieDown(PlayerWork& p) {
    p.R_No[1] = 1;
    p.R_No[2] = 0;
    p.R_No[3] = 5;
}

void standUp(PlayerWork& p) {
    p.R_No[1] = 0;
    p.R_No[2] = 1;
}

}  // namespace

// Finish bit 0x800 with a winner of character 14 is the special finish; any other pair is a
// plain knock-out.
TEST_F(PlayerFrame, OnlyCharacter14WithFinishBit0x800StartsTheSpecialFinish) {
    struct Case {
        uint8_t winner_char;
        int16_t ko_flags;
        int16_t end_kind;
    };
    const Case cases[] = {{14, 0x800, 4}, {14, 0x80, 0}, {13, 0x800, 0}, {14, 0x880, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "winner " << int(c.winner_char) << " flags " << c.ko_flags);
        fighter_test::resetFighters();
        setChars(c.winner_char, 2, true, true);
        gs().music_ramp_state = gs().music_ramp_count = gs().music_ramp_running = 0;
        ASSERT_TRUE(runToFight());
        gs().player_work[1].ko = 1;
        gs().player_work[1].ko_flags = c.ko_flags;
        run(1);
        EXPECT_EQ(gs().pl_phase, 2);
        EXPECT_EQ(gs().pl_sub, c.end_kind);
        EXPECT_EQ(gs().round_decided, 1);
        EXPECT_EQ(gs().attack_on, 0);
        EXPECT_EQ(gs().winner_char14, c.winner_char == 14);
        if (c.end_kind == 4) {
            EXPECT_EQ(gs().round_result_ready, 0) << "the finishing blackout reports the result";
            EXPECT_EQ(gs().music_ramp_count, 150);
            EXPECT_EQ(gs().music_ramp_state, 1);
            EXPECT_EQ(gs().music_ramp_running, 1);
        } else {
            EXPECT_EQ(gs().round_result_ready, 1);
            EXPECT_EQ(gs().round_result, 0);
            EXPECT_EQ(gs().music_ramp_state, 0);
        }
    }
}

TEST_F(PlayerFrame, TheSpecialFinishPosesInSlowMotionAndEndsAfter60Frames) {
    setChars(14, 2, true, true);
    ASSERT_TRUE(runToFight());
    PlayerWork& w = gs().player_work[0];
    PlayerWork& l = gs().player_work[1];
    l.ko = 1;
    l.ko_flags = 0x800;
    run(1);
    ASSERT_EQ(gs().pl_sub, 4);
    EXPECT_EQ(gs().pl_step, 0);
    w.R_No[2] = 5;  // the winner still in its finishing move
    run(1);
    EXPECT_EQ(gs().pl_step, 1);
    EXPECT_EQ(w.round_over, 1);
    run(3);
    EXPECT_EQ(gs().pl_step, 1) << "the loser is not lying yet";
    lieDown(l);
    run(1);
    EXPECT_EQ(gs().pl_step, 2);
    run(3);
    EXPECT_EQ(gs().pl_step, 2) << "the winner is not standing yet";
    gs().ko_slow_count = 0;
    w.image_req = l.image_req = 1;
    standUp(w);
    run(1);
    EXPECT_EQ(gs().pl_step, 3);
    EXPECT_EQ(w.R_No[2], 40);
    EXPECT_EQ(l.R_No[1], 0);
    EXPECT_EQ(l.R_No[2], 41);
    EXPECT_EQ(w.image_req, 0);
    EXPECT_EQ(l.image_req, 0);
    EXPECT_EQ(gs().ko_slow_count, 95);
    EXPECT_EQ(gs().round_player_done, 0);
    // The winner's wait of 60 runs out on the 60th frame of step 3.
    w.end_wait = 60;
    run(59);
    EXPECT_EQ(gs().pl_step, 3);
    EXPECT_EQ(gs().round_player_done, 0);
    run(1);
    EXPECT_EQ(gs().pl_step, 4);
    EXPECT_EQ(gs().round_player_done, 1);
    w.R_No[3] = 9;
    run(1);
    EXPECT_EQ(gs().pl_step, 5);
}

// The scripted start: both players enter again 128 pixels from the centre (hidden or not),
// ready at once, and the scripted end takes over; its poses wait for the script to end.
TEST_F(PlayerFrame, TheScriptedStartPlacesBothAndHandsOverToTheScriptedEnd) {
    setChars(6, 2, true, true);
    ASSERT_TRUE(runToFight());
    run(5);
    gs().round_winner = 1;
    gs().round_loser = 0;
    gs().round_decided = 1;
    gs().round_start_kind = 3;
    gs().players_hidden = 1;
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().scripted_end_bytes[0] = gs().scripted_end_bytes[1] = 0;
    for (PlayerWork& p : gs().player_work) p.no_control = 1;
    gs().player_work[0].x = 10 << 16;
    run(1);
    EXPECT_EQ(gs().pl_phase, 0);
    EXPECT_EQ(gs().pl_sub, 1);
    const int16_t cx = bg_scroll_x();
    EXPECT_EQ(px(0), cx - 128);
    EXPECT_EQ(px(1), cx + 128);
    for (const PlayerWork& p : gs().player_work) {
        EXPECT_EQ(p.no_control, 0);
        EXPECT_EQ(p.R_No[0], 3);
    }
    run(1);
    EXPECT_EQ(gs().pl_phase, 2);
    EXPECT_EQ(gs().pl_sub, 3);
    EXPECT_EQ(gs().pl_step, 1);
    EXPECT_EQ(liveEffects(0x21), 1) << "character 6's companion";
    gs().scripted_end_bytes[0] = 255;  // over only with the second byte set too
    run(3);
    for (const PlayerWork& p : gs().player_work) EXPECT_EQ(p.collide, 0);
    EXPECT_EQ(gs().pl_step, 1);
    EXPECT_EQ(gs().round_player_done, 0);
    gs().scripted_end_bytes[1] = 1;
    run(1);
    EXPECT_EQ(gs().pl_step, 2);
    EXPECT_EQ(gs().round_player_done, 1);
    EXPECT_EQ(gs().player_work[1].R_No[2], 40);
    EXPECT_EQ(gs().player_work[0].R_No[2], 41);
    run(12);
    EXPECT_EQ(gs().pl_step, 3);
    gs().players_hidden = 0;
}

TEST_F(PlayerFrame, ARoundStartCountsHumanCharactersOutsideVersusAndTakesTheSideBytes) {
    struct Case {
        bool human2;
        uint8_t versus;
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 1}}) {
        SCOPED_TRACE(testing::Message() << "2P human " << c.human2 << " versus " << int(c.versus));
        fighter_test::resetFighters();
        setChars(3, 5, true, c.human2);
        gs().versus_flag = c.versus;
        std::memset(gs().char_play_counts, 0, sizeof gs().char_play_counts);
        gs().char_play_counts[3] = 7;
        gs().side_round_bytes[0] = 0x21;
        gs().side_round_bytes[1] = 0x42;
        gs().round_side_bytes[0] = gs().round_side_bytes[1] = 0x99;
        gs().entry_counter = 40;
        ASSERT_TRUE(runToFight());
        EXPECT_EQ(gs().char_play_counts[3], c.versus ? 7 : 8);
        EXPECT_EQ(gs().char_play_counts[5], c.human2 && !c.versus ? 1 : 0);
        EXPECT_EQ(gs().round_side_bytes[0], 0x21);
        EXPECT_EQ(gs().round_side_bytes[1], c.human2 ? 0x42 : 0);
        EXPECT_EQ(gs().entry_counter, 2) << "cleared, then raised by both entries";
    }
    gs().versus_flag = 0;
}

// The training bytes and the flow's damage bytes, read in every fight frame.
TEST_F(PlayerFrame, TrainingAndFlowBytesClearDamageAndKeepKnockOutsAway) {
    ASSERT_TRUE(runToFight());
    auto frameWith = [&](int16_t d0, int16_t d1) {
        gs().player_work[0].damage = d0;
        gs().player_work[1].damage = d1;
        run(1);
    };
    gs().training_side_flags[1].no_damage = 1;
    frameWith(30, 20);
    EXPECT_EQ(gs().player_work[0].damage, 30);
    EXPECT_EQ(gs().player_work[1].damage, 0);
    gs().training_side_flags[1].no_damage = 0;
    gs().damage_clear_flags[1] = 1;
    frameWith(30, 20);
    EXPECT_EQ(gs().player_work[0].damage, 0);
    EXPECT_EQ(gs().player_work[1].damage, 0);
    gs().damage_clear_flags[1] = 0;
    gs().training_side_flags[0].zero_vital = 1;
    frameWith(0, 0);
    EXPECT_EQ(gs().player_work[0].vitality, 0);
    EXPECT_EQ(gs().player_work[1].vitality, 160);
    gs().training_side_flags[0].zero_vital = 0;
    EXPECT_EQ(gs().player_work[0].no_ko, 0);
    gs().play_type = 3;
    gs().training_side_flags[0].no_ko_off = 1;
    run(1);
    EXPECT_EQ(gs().player_work[0].no_ko, 0) << "switched off";
    gs().training_side_flags[0].no_ko_off = 0;
    run(1);
    EXPECT_EQ(gs().player_work[0].no_ko, 1);
    EXPECT_EQ(gs().player_work[1].no_ko, 1);
    gs().play_type = 0;
}

TEST_F(PlayerFrame, BonusFrameAClearsDamageByTheFlowBytes) {
    fighter_test::rigFrameKind() = 1;
    gs().battle_kind = 21;
    setChars(1, 2, true, false);
    ASSERT_TRUE(runToFight());
    gs().damage_clear_flags[0] = 1;
    gs().player_work[0].damage = 30;
    gs().player_work[1].damage = 20;
    run(1);
    EXPECT_EQ(gs().player_work[0].damage, 0);
    EXPECT_EQ(gs().player_work[1].damage, 0);
    gs().damage_clear_flags[0] = 0;
    gs().player_work[1].damage = 20;
    run(1);
    EXPECT_EQ(gs().player_work[1].damage, 20);
}
