// Bonus and score events: the combo score by the class table, the points of each event kind and
// their limit, the queue of five messages per side (a sixth is paid at once), the points reaching
// the score when a message has counted them up, and the side step's event order.
#include "game/logic/flow/bonus_score.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

class BonusScoreTest : public ::testing::Test {
protected:
    // The fixture writes flow and fight globals that later tests in this process read: it gives
    // them back as they were.
    void SetUp() override {
        flow_test::keepFlowBytes(mKeeper);
        mKeeper.keep(gs().score_total), mKeeper.keep(gs().player_work), mKeeper.keep(gs().grade_on);
        mKeeper.keep(gs().play_stop), mKeeper.keep(gs().round_message),
            mKeeper.keep(gs().round_decided);
        mKeeper.keep(gs().rule_text_display), mKeeper.keep(gs().bonus_reset_flag);
        mKeeper.keep(gs().side_rec), mKeeper.keep(gs().bonus_rec),
            mKeeper.keep(gs().move_class_counts);
        clear();
    }
    void TearDown() override {
        clear();
        mKeeper.restore();
    }
    flow_test::FlowBytesKeeper mKeeper;
    static void clear() {
        bonus_reset();
        gs().bonus_reset_flag = 0;
        std::memset(gs().score_work, 0, sizeof gs().score_work);
        std::memset(gs().score_total, 0, sizeof gs().score_total);
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().player_work[1].number = 1;
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);
        std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
        gs().grade_on = 1;
        gs().versus_flag = 0;
        gs().game_on = 1;
        gs().demo_flag = 0;
        gs().play_stop = 0;
        gs().round_over = 0;
        gs().round_message = 255;
        gs().round_decided = 0;
        gs().rule_text_display = 0;  // the messages are not drawn here
    }
    // Runs side `side`'s message steps until its queue is empty (at most `limit` frames).
    static uint32_t drain(uint32_t side, uint32_t limit = 1000) {
        uint32_t frames = 0;
        while (gs().bonus_pending[side] && frames < limit) {
            bonus_disp_step(side);
            ++frames;
        }
        return frames;
    }
};

TEST_F(BonusScoreTest, ComboScoresByTheClassTable) {
    struct Case {
        const char* name;
        int16_t pairs[4][2];
        int16_t classes[kBonusClasses];
        uint8_t extra;
        uint32_t score;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 0, 0},
        {"one hit of class 0", {{1, 0}}, {}, 0, 300},
        {"three hits of class 0", {{2, 1}}, {}, 0, 300 + 200 * 2},
        {"class 2 once, class 4 twice",
         {{0, 0}, {0, 0}, {1, 0}},
         {0, 0, 0, 0, 2},
         0,
         1000 + 2000 + 800 * 2},
        {"class 11 once", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 10000},
        {"extra steps of the last class", {{2, 0}}, {}, 2, 300 + 200 + 200 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        std::memcpy(gs().combo_rec[0][0].pairs, c.pairs, sizeof c.pairs);
        std::memcpy(gs().bonus_hit_counts[0], c.classes, sizeof c.classes);
        gs().bonus_extra[0] = c.extra;
        EXPECT_EQ(bonus_combo_score(0), c.score);
    }
}

TEST_F(BonusScoreTest, EveryClassGivesItsBaseAndItsPointsPerFurtherHit) {
    // (base, per further hit) by hit class, as the combo table stands.
    const uint32_t table[kBonusClasses][2] = {{300, 200},   {500, 400},   {1000, 600},  {1000, 600},
                                              {2000, 800},  {3000, 600},  {4000, 800},  {5000, 1000},
                                              {6000, 2000}, {8000, 2000}, {9000, 3000}, {10000, 4000}};
    for (uint32_t c = 0; c < kBonusClasses; ++c)
        for (int16_t hits = 1; hits <= 3; ++hits) {
            SCOPED_TRACE(testing::Message() << "class " << c << ", " << hits << " hits");
            clear();
            // Classes 0-3 come from the combo record's count pairs, the others are counted.
            if (c < 4)
                gs().combo_rec[0][0].pairs[c][1] = hits;
            else
                gs().bonus_hit_counts[0][c] = hits;
            EXPECT_EQ(bonus_combo_score(0), table[c][0] + table[c][1] * uint32_t(hits - 1));
        }
}

TEST_F(BonusScoreTest, EventPointsByKindAndTheirLimit) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint8_t special_kind;
        uint8_t count;
        uint32_t combo;
        uint32_t points;
    };
    const Case cases[] = {
        {"combo", 0, 0, 0, 700, 700},
        {"special hit combo", 1, 0, 0, 700, 700},
        {"special finish combo, kind 2", 2, 2, 0, 700, 20700},
        {"special finish combo, kind 3", 2, 3, 0, 700, 30700},
        {"special single hit, kind 2", 3, 2, 0, 0, 20000},
        {"special single hit, kind 3", 3, 3, 0, 0, 30000},
        {"first attack", 4, 0, 0, 0, 1500},
        {"state event", 5, 0, 0, 0, 0},
        {"count event of 3", 6, 0, 3, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        gs().bonus_special_kind = c.special_kind;
        gs().bonus_event_count[1] = c.count;  // side 1 earns from side 0
        EXPECT_EQ(bonus_event_points(0, c.kind, c.combo), c.points);
    }
    // A huge combo is limited when queued: 1 000 000 and above become 999 900.
    gs().combo_rec[0][0].pairs[3][0] = 0x7FFF;
    bonus_event(0, 0);
    EXPECT_EQ(gs().bonus_slots[0][0].points, kBonusPointsLimit);
    EXPECT_EQ(gs().bonus_slots[0][0].digit[0], 9);
    EXPECT_EQ(gs().bonus_slots[0][0].digit[3], 9);
}

TEST_F(BonusScoreTest, MessagesAddTheirPointsWhenCountedAndASixthIsPaidAtOnce) {
    gs().player_work[1].human = 1;
    for (uint32_t i = 0; i < 5; ++i) bonus_event(0, 4);
    EXPECT_EQ(gs().bonus_pending[0], 5);
    EXPECT_EQ(gs().score_work[1][0], 0u);  // queued: nothing yet
    bonus_event(0, 6);                // the sixth
    gs().bonus_event_count[1] = 2;
    bonus_event(0, 6);
    EXPECT_EQ(gs().bonus_pending[0], 5);
    EXPECT_EQ(gs().score_work[1][0], 200u);
    EXPECT_EQ(gs().bonus_slots[0][0].shown, 1);
    EXPECT_EQ(gs().bonus_slots[0][0].first, 2);  // 1500: the first digit is the 1 000 digit
    const uint32_t frames = drain(0);
    EXPECT_LT(frames, 1000u);
    EXPECT_EQ(gs().score_work[1][0], 200u + 5 * 1500);
    EXPECT_EQ(gs().score_total[1], int32_t(200 + 5 * 1500));
    EXPECT_EQ(gs().score_work[0][0], 0u);
    // The versus score is a score of its own.
    gs().versus_flag = 1;
    bonus_event(1, 4);
    drain(1);
    EXPECT_EQ(gs().score_work[0][1], 1500u);
    EXPECT_EQ(gs().score_work[0][0], 0u);
}

TEST_F(BonusScoreTest, NothingAdvancesWhileThePauseHolds) {
    bonus_event(0, 4);
    gs().play_stop = 0x81;
    for (int i = 0; i < 200; ++i) bonus_disp_step(0);
    EXPECT_EQ(gs().bonus_pending[0], 1);
    EXPECT_EQ(gs().score_work[1][0], 0u);
    gs().play_stop = 0;
    drain(0);
    EXPECT_EQ(gs().score_work[1][0], 1500u);
}

TEST_F(BonusScoreTest, TheFirstAttackPaysOnceAndAnOpeningComboGetsTwoExtraSteps) {
    // Side 1 takes a three-hit combo of class 0 from side 0.
    for (int i = 0; i < 3; ++i) bonus_combo_count(1, 0);
    gs().player_work[1].R_No[1] = 1;  // still reeling
    bonus_side_step(1);
    EXPECT_EQ(gs().bonus_first_attack, 2);
    EXPECT_EQ(gs().bonus_pending[1], 1);
    EXPECT_EQ(gs().bonus_slots[1][0].kind, 4);
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeFirstAttack], 1);
    bonus_side_step(1);  // the combo runs on: nothing more
    EXPECT_EQ(gs().bonus_pending[1], 1);
    gs().player_work[1].R_No[1] = 0;  // the combo is over
    bonus_side_step(1);
    EXPECT_EQ(gs().bonus_pending[1], 2);
    EXPECT_EQ(gs().bonus_first_attack, 3);
    const BonusSlot& combo = gs().bonus_slots[1][1];
    EXPECT_EQ(combo.kind, 0);
    EXPECT_EQ(combo.ones, 3);
    EXPECT_EQ(combo.points, 300u + 200 * 2 + 200 * 2);  // two extra steps of class 0
    EXPECT_EQ(gs().grade_stats[0][0].count[kGradeCombo], 3);
    EXPECT_EQ(gs().combo_rec[1][0].hits, 0);  // cleared after the event
    // A later combo is not an opening one.
    for (int i = 0; i < 2; ++i) bonus_combo_count(1, 0);
    bonus_side_step(1);
    EXPECT_EQ(gs().bonus_slots[1][2].points, 300u + 200);
    EXPECT_EQ(gs().bonus_slots[1][2].kind, 0);
}

TEST_F(BonusScoreTest, TheHitCountShownStopsAtNinetyNine) {
    const uint16_t hits[][3] = {{99, 9, 9}, {120, 9, 9}, {42, 4, 2}};  // hits, tens, ones
    for (const auto& h : hits) {
        SCOPED_TRACE(h[0]);
        clear();
        gs().bonus_first_attack = 3;
        for (uint16_t i = 0; i < h[0]; ++i) bonus_combo_count(0, 0);
        bonus_side_step(0);
        EXPECT_EQ(gs().bonus_slots[0][0].tens, h[1]);
        EXPECT_EQ(gs().bonus_slots[0][0].ones, h[2]);
    }
}

TEST_F(BonusScoreTest, AnOpponentsSingleExtraStepAddsOneToTheCombo) {
    for (uint8_t other_extra : {0, 1, 2}) {
        SCOPED_TRACE(int(other_extra));
        clear();
        gs().bonus_first_attack = 3;
        gs().bonus_extra[1] = other_extra;
        for (int i = 0; i < 2; ++i) bonus_combo_count(0, 0);
        bonus_side_step(0);
        // Two hits of class 0: 300 + 200, and one more step of 200 only when the other has 1.
        EXPECT_EQ(gs().bonus_slots[0][0].points, other_extra == 1 ? 700u : 500u);
    }
}

TEST_F(BonusScoreTest, OddFramesStepSideZeroFirstAndEvenFramesSideOne) {
    mKeeper.keep(gs().battle_frame_no);
    for (uint32_t frame : {1u, 2u}) {
        SCOPED_TRACE(frame);
        clear();
        gs().battle_frame_no = frame;
        bonus_combo_count(0, 0);
        bonus_combo_count(1, 0);
        gs().player_work[0].R_No[1] = gs().player_work[1].R_No[1] = 1;  // both combos run on
        bonus_frame();
        // Both sides hit on the same frame: the first attack goes to the side stepped first.
        EXPECT_EQ(gs().bonus_first_attack, frame & 1 ? 1 : 2);
        EXPECT_EQ(gs().bonus_pending[frame & 1 ? 0 : 1], 1);
    }
}

TEST_F(BonusScoreTest, SpecialSingleHitAtAKnockOut) {
    gs().bonus_first_attack = 3;
    bonus_combo_count(0, 1);
    gs().combo_rec[0][0].flags = 0x20 | 50;  // the special single hit, low bits 48 and above
    gs().round_over = 1;
    gs().round_message = 0;
    gs().round_loser = 0;
    bonus_side_step(0);
    EXPECT_EQ(gs().bonus_special_kind, 3);
    EXPECT_EQ(gs().bonus_slots[0][0].kind, 3);
    EXPECT_EQ(gs().bonus_slots[0][0].points, 30000u);
    // Not the loser: a single hit gives nothing.
    clear();
    gs().bonus_first_attack = 3;
    bonus_combo_count(0, 1);
    gs().combo_rec[0][0].flags = 0x20;
    gs().round_over = 1;
    gs().round_message = 0;
    gs().round_loser = 1;
    bonus_side_step(0);
    EXPECT_EQ(gs().bonus_pending[0], 0);
    EXPECT_EQ(gs().combo_rec[0][0].hits, 0);
}

TEST_F(BonusScoreTest, StateAndCountEvents) {
    // The state event: once per round, no points, counted as a stun of the other side.
    gs().player_work[0].R_No[1] = 4;
    gs().player_work[0].R_No[2] = 16;
    gs().player_work[0].act_state = 1;
    bonus_side_step(0);
    bonus_side_step(0);
    EXPECT_EQ(gs().bonus_pending[0], 1);
    EXPECT_EQ(gs().bonus_slots[0][0].kind, 5);
    EXPECT_EQ(gs().bonus_slots[0][0].shown, 0);
    EXPECT_EQ(gs().grade_stats[0][1].count[kGradeStuns], 1);
    drain(0);
    EXPECT_EQ(gs().score_work[1][0], 0u);
    // The count event of side 1 pays side 1, 100 a count.
    gs().player_work[0] = PlayerWork{};
    gs().bonus_event_byte[1] = 1;
    gs().bonus_event_count[1] = 3;
    bonus_side_step(1);
    EXPECT_EQ(gs().bonus_event_byte[1], 0);
    EXPECT_EQ(gs().bonus_event_shown[1], 1);
    drain(0);
    EXPECT_EQ(gs().score_work[1][0], 300u);
}

TEST_F(BonusScoreTest, FrameResetsWhileAskedAndSumsThePendingEvents) {
    bonus_event(0, 4);
    bonus_event(1, 4);
    bonus_frame();
    EXPECT_EQ(gs().bonus_pending_total, 2);
    gs().bonus_reset_flag = 1;
    bonus_frame();  // a game is on: nothing is reset
    EXPECT_EQ(gs().bonus_pending[0] + gs().bonus_pending[1], 2);
    gs().game_on = 0;
    bonus_frame();
    EXPECT_EQ(gs().bonus_pending[0] + gs().bonus_pending[1], 0);
}

TEST_F(BonusScoreTest, TheHitCheckCountsCombosIntoTheRecord) {
    bonus_combo_count(1, 2);
    bonus_combo_count(1, 7);
    bonus_combo_count(1, 40);  // a class outside the table only counts the hit
    EXPECT_EQ(gs().combo_rec[1][0].hits, 3);
    EXPECT_EQ(gs().combo_rec[1][0].pairs[2][0], 1);
    EXPECT_EQ(gs().bonus_hit_counts[1][7], 1);
    EXPECT_EQ(bonus_combo_score(1), 1000u + 5000);
}

// The fighter's combo record, which the hit check fills hit by hit and which scales the stun
// and the gauge gain of the further hits of a combo, is cleared with the combo's event: a combo
// that has ended no longer scales the blows of the next one.
TEST_F(BonusScoreTest, TheEndOfACombosEventClearsTheFightersComboRecord) {
    PlayerWork& attacker = gs().player_work[0];
    PlayerWork& victim = gs().player_work[1];
    victim.side_rec = &gs().side_rec[1];
    victim.bonus = &gs().bonus_rec[1];
    attacker.anim_hdr_b = 9;  // a special move's type
    gs().bonus_first_attack = 3;
    const struct {
        const char* name;
        int hits;
        int32_t scaled;  // 100 scaled by the count: 100 x max(34 - 2n, 1) / 32
    } cases[] = {{"one hit", 1, 100}, {"three hits", 3, 87}, {"sixteen hits", 16, 6}, {"twenty", 20, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        victim.R_No[1] = 1;  // reeling while the hits land
        for (int i = 0; i < c.hits; ++i) {
            combo_count_hit(&attacker, &victim);
            bonus_combo_count(1, 1);
        }
        ASSERT_EQ(gs().side_rec[1].hits, c.hits);
        EXPECT_EQ(gs().side_rec[1].type_hits[9], c.hits);
        EXPECT_EQ(stun_scale_by_hits(&victim, 100), c.scaled);
        bonus_side_step(1);
        EXPECT_EQ(gs().side_rec[1].hits, c.hits) << "kept while the combo runs";
        victim.R_No[1] = 0;  // the combo is over
        bonus_side_step(1);
        EXPECT_EQ(gs().combo_rec[1][0].hits, 0);
        EXPECT_EQ(gs().side_rec[1].hits, 0) << "cleared with the event";
        EXPECT_EQ(gs().side_rec[1].type_hits[9], 0);
        EXPECT_EQ(gs().bonus_rec[1].total, 0);
        EXPECT_EQ(stun_scale_by_hits(&victim, 100), 100) << "the next combo starts unscaled";
    }
    // The bonus clear of a landing from an air spin clears it too.
    combo_count_hit(&attacker, &victim);
    combo_count_hit(&attacker, &victim);
    bonus_work_clear(1);
    EXPECT_EQ(gs().side_rec[1].hits, 0);
}

}  // namespace
