// States 10-15 on fixture records: the button bursts while struck and holding, the state-11
// lever taps, the projectile state's entries and tap, the air decision and the exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "game/logic/cpu/cpu_level.h"
#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"

namespace {

class CpuEscapeStates : public cpu_test::CpuTest {
protected:
    // Words of `frames` frames of a state routine.
    template <typename F>
    std::vector<uint16_t> run(int frames, F&& routine) {
        std::vector<uint16_t> words;
        for (int i = 0; i < frames; ++i) {
            cpu().cpu_sw = 0;
            routine();
            words.push_back(cpu().cpu_sw);
            for (int j = 19; j > 0; --j) cpu().sw_history[j] = cpu().sw_history[j - 1];
            cpu().sw_history[0] = cpu().cpu_sw;
        }
        return words;
    }
};

TEST_F(CpuEscapeStates, StruckAfterTheOpponentsMoveOneBurstsAfterTwelveThenEveryCount) {
    me()->R_No[1] = 3;
    opp()->anim_hdr2 = uint32_t(1) << 24;  // the opponent's move number 1
    CpuWork& c = cpu();
    c.cpu_state[0] = 13;
    // Level row 0 at this clock and difficulty: 24 frames between bursts.
    cpu_state_struck(me());
    ASSERT_EQ(c.cpu_state[1], 1);
    EXPECT_EQ(c.timer, 12);
    EXPECT_EQ(c.count, 24);
    const auto w = run(12 + 24 + 24, [&] { cpu_state_struck(me()); });
    for (int i = 0; i < int(w.size()); ++i) {
        const bool burst = i == 11 || i == 35 || i == 59;
        EXPECT_EQ(w[i] != 0, burst) << i;
    }
    EXPECT_EQ(w[11], 0x778);  // all buttons, the lever right then left
    EXPECT_EQ(w[35], 0x774);
    EXPECT_EQ(w[59], 0x778);
}

TEST_F(CpuEscapeStates, StruckWithoutTheRollPressesNothingWithItEveryFrame) {
    me()->R_No[1] = 3;
    int rolled = 0, failed = 0;
    for (int tries = 0; tries < 64; ++tries) {
        for (int16_t clock : {0, 2000}) {
            gs().cpu_rank = clock;  // rows 0 (chance 0) and the top row (chance 16 of 32)
            CpuWork& c = cpu();
            c.cpu_state[0] = 13;
            c.cpu_state[1] = 0;
            cpu_state_struck(me());
            EXPECT_EQ(c.count, 1);
            if (clock == 0) { EXPECT_EQ(c.timer, 0); }
            const auto w = run(20, [&] { cpu_state_struck(me()); });
            for (uint16_t word : w) EXPECT_EQ(word != 0, c.timer == 1);
            (w[0] ? rolled : failed) += 1;
        }
    }
    EXPECT_GT(rolled, 0);
    EXPECT_GT(failed, 64);
}

TEST_F(CpuEscapeStates, StruckStateLeavesWithTheClass) {
    struct Case {
        int16_t cls;
        uint8_t state;
    };
    const Case cases[] = {{0, 1}, {1, 10}};  // standing: choose again; flying: the jump state
    for (const Case& k : cases) {
        CpuWork& c = cpu();
        c.cpu_state[0] = 13;
        c.cpu_state[1] = 1;
        c.reaction_raised = 0;
        me()->R_No[1] = k.cls;
        cpu_state_struck(me());
        EXPECT_EQ(c.cpu_state[0], k.state) << k.cls;
    }
}

TEST_F(CpuEscapeStates, HoldingBurstsWhileTheOpponentIsHeld) {
    me()->R_No[1] = 2;
    opp()->R_No[1] = 3;
    CpuWork& c = cpu();
    cpu_enter_holding(me());
    EXPECT_EQ(c.cpu_state[0], 15);
    cpu_state_holding(me());
    EXPECT_EQ(c.count, 26);  // row 0: 26 every time
    const auto w = run(30, [&] { cpu_state_holding(me()); });
    EXPECT_EQ(w[0], 0x778);
    for (int i = 1; i < 26; ++i) EXPECT_EQ(w[i], 0) << i;
    EXPECT_EQ(w[26], 0x774);
    opp()->R_No[1] = 0;  // released
    cpu_state_holding(me());
    EXPECT_EQ(c.cpu_state[0], 1);
}

TEST_F(CpuEscapeStates, MoveStateTapsFourFramesApartThenEveryThree) {
    me()->R_No[1] = 1;
    me()->R_No[2] = 9;
    for (uint8_t sub : {2, 3}) {
        CpuWork& c = cpu();
        c.cpu_state[0] = 11;
        c.cpu_state[1] = sub;
        c.cpu_state[2] = c.cpu_state[3] = 0;
        const uint16_t lever = sub == 2 ? 0x8 : 0x4;  // the opponent on the right
        const auto w = run(14, [&] { cpu_state_move(me()); });
        const std::vector<int> taps = {0, 4, 7, 10, 13};
        for (int i = 0; i < 14; ++i) {
            const bool tap = std::find(taps.begin(), taps.end(), i) != taps.end();
            EXPECT_EQ(w[i], tap ? lever : 0) << int(sub) << " " << i;
        }
    }
}

// Over the 64 draws (each of 0-15 four times) the move state's sub-states come up as often as
// the level row's sixteen table entries name them.
TEST_F(CpuEscapeStates, MoveStateEntryDrawsOverTheWholeTableRow) {
    for (const int16_t rank : {700, 800, 900}) {
        gs().cpu_rank = rank;
        const int row = cpu_level_adjust(cpu_level_row4(), 4, 0);
        SCOPED_TRACE(testing::Message() << "rank " << rank << " row " << row);
        int seen[3] = {}, want[3] = {};
        for (int k = 0; k < 16; ++k) want[cpu_state11_table[row][k]] += 4;
        for (int i = 0; i < 64; ++i) {
            gs().random_index_64 = gs().cpu_random_index_64 = uint16_t(i);
            cpu_enter_move_state(me());
            ASSERT_LT(cpu().cpu_state[1], 3);
            ++seen[cpu().cpu_state[1]];
        }
        for (int v = 0; v < 3; ++v) EXPECT_EQ(seen[v], want[v]) << "sub-state " << v;
        EXPECT_GT(want[1] + want[2], 0);
    }
}

TEST_F(CpuEscapeStates, MoveStateEntryByTheLowestRowStaysAtSubStateZero) {
    gs().cpu_rank = 481;  // the 4-row row 0: row 0 of the table is all 0
    for (int i = 0; i < 32; ++i) {
        cpu_enter_move_state(me());
        EXPECT_EQ(cpu().cpu_state[0], 11);
        EXPECT_EQ(cpu().cpu_state[1], 0);
    }
}

TEST_F(CpuEscapeStates, ProjectileStateEntriesByKind) {
    struct Case {
        int16_t kind;
        uint8_t opp_action;
        uint16_t word;
        uint8_t phase;
        int16_t count;
    };
    const Case cases[] = {{3, 0x20, 0x2, 1, 3}, {5, 0x10, 0x8, 1, 5}, {8, 0x20, 0x0, 1, 8}};
    for (const Case& k : cases) {
        CpuWork& c = cpu();
        opp()->anim_hdr_a = k.opp_action;
        c.cpu_sw = 0;
        c.count = 0;
        c.tracked_obj = nullptr;
        cpu_enter_projectile_state(me(), k.kind);
        EXPECT_EQ(c.cpu_state[0], 12);
        EXPECT_EQ(c.cpu_state[1], 0);
        EXPECT_EQ(c.cpu_state[2], k.phase);
        EXPECT_EQ(c.timer, 9);
        EXPECT_EQ(c.proj_count, 0);
        EXPECT_EQ(c.cpu_sw, k.word) << k.kind;
        EXPECT_EQ(c.count, k.count);
    }
}

TEST_F(CpuEscapeStates, TapOnlyWhenTheWordIsNewElseGuard) {
    opp()->R_No[1] = 4;
    opp()->attack.attack_new = 0;
    CpuWork& c = cpu();
    cpu_enter_projectile_state(me(), 0);
    EXPECT_EQ(c.cpu_state[0], 12);
    EXPECT_EQ(c.cpu_state[2], 0);  // waiting for the attack's start
    opp()->attack.attack_new = 1;
    c.sw_history[0] = 0;
    c.cpu_sw = 0;
    cpu_state_projectile(me());
    EXPECT_EQ(c.cpu_sw, 0x8);  // toward
    EXPECT_EQ(c.proj_count, 1);
    EXPECT_EQ(c.cpu_state[2], 1);
    EXPECT_EQ(c.timer, 9);
    // The same word as the last frame: no tap, the answer state guards.
    c.cpu_state[2] = 0;
    c.sw_history[0] = 0x8;
    cpu_state_projectile(me());
    EXPECT_EQ(c.cpu_state[0], 7);
    EXPECT_EQ(c.proj_count, 0xff);
}

TEST_F(CpuEscapeStates, ProjectileLeverReadsTheTrackedEffect) {
    ObjWork e{};
    e.active = 1;
    e.number = 13;
    e.owner = opp();
    struct Case {
        int16_t kind;
        int answer;
        uint16_t word;
    };
    const Case cases[] = {{0x01, 1, 0x2}, {0x02, 1, 0x8}, {0x03, 1, 0x8}, {0x10, 0, 0}};
    for (const Case& k : cases) {
        CpuWork& c = cpu();
        c.tracked_obj = &e;
        c.tracked_no = 13;
        c.tracked_owner = opp();
        e.attack.atk_kind = k.kind;
        EXPECT_EQ(cpu_projectile_lever(me()), k.answer) << k.kind;
        EXPECT_EQ(c.cpu_sw, k.word);
    }
    e.attack.atk_kind = 1;
    e.active = 0;  // freed: no longer answered
    EXPECT_EQ(cpu_projectile_lever(me()), 0);
    EXPECT_EQ(cpu().tracked_obj, nullptr);
}

// The projectile decision with no projectile coming: it waits (100) while the fighter's action
// is no stance or the entry was not kind 8, counting the tries only in a stance. A target effect
// 13 of more than 255 vitality goes straight to the roll: the jump over (2), or while tries are
// left the plain answer (1), else waiting; one of 255 or less answers 0 (the stance reaction),
// no target at all -1 (the end).
TEST_F(CpuEscapeStates, ProjectileDecisionWithoutAnIncomingProjectile) {
    ObjWork e{};
    e.active = 1;
    e.number = 13;
    e.owner = opp();
    auto decide = [&](int16_t action, int16_t count, ObjWork* target, int16_t vitality, uint8_t tries) {
        CpuWork& c = cpu();
        me()->R_No[2] = action;
        c.count = count;
        c.proj_count = tries;
        e.vitality = vitality;
        c.target_obj = target;
        c.tracked_obj = &e;
        c.tracked_no = 13;
        c.tracked_owner = opp();
        return cpu_projectile_decide(me());
    };
    EXPECT_EQ(decide(30, 8, &e, 300, 0), 100);
    EXPECT_EQ(cpu().proj_count, 0) << "no stance: not a try";
    EXPECT_EQ(decide(31, 3, &e, 300, 0), 100);
    EXPECT_EQ(cpu().proj_count, 1);
    EXPECT_EQ(decide(31, 8, &e, 255, 0), 0);
    EXPECT_EQ(decide(53, 8, &e, 0, 0), 0);
    EXPECT_EQ(decide(31, 8, nullptr, 300, 0), -1);
    const int tries = cpu_projectile_tries();
    ASSERT_GE(tries, 2);
    int answered = 0, waited = 0;
    for (int i = 0; i < 128; ++i) {
        gs().random_index_128 = gs().cpu_random_index_128 = uint16_t(i);
        const int left = decide(31, 8, &e, 256, uint8_t(tries - 2));  // this try is not the last
        EXPECT_TRUE(left == 1 || left == 2) << left;
        answered += left == 1;
        gs().random_index_128 = gs().cpu_random_index_128 = uint16_t(i);
        const int last = decide(31, 8, &e, 256, uint8_t(tries - 1));  // the tries are used up
        EXPECT_TRUE(last == 100 || last == 2) << last;
        EXPECT_EQ(last == 2, left == 2) << "the same roll";
        waited += last == 100;
    }
    EXPECT_GT(answered, 0);
    EXPECT_EQ(waited, answered);
}

// Sub-state 4 of the projectile state waits out its timer, then in the frame it runs out answers
// the tracked effect 13 by its lever and goes back to the tap wait (9 frames), or ends.
TEST_F(CpuEscapeStates, ProjectileLeverWaitAnswersInTheFrameItsTimerRunsOut) {
    ObjWork e{};
    e.active = 1;
    e.number = 13;
    e.owner = opp();
    e.attack.atk_kind = 0x01;
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked);
        CpuWork& c = cpu();
        c.cpu_state[0] = 12;
        c.cpu_state[1] = 4;
        c.cpu_state[2] = c.cpu_state[3] = 0;
        c.timer = 3;
        c.tracked_obj = tracked ? &e : nullptr;
        c.tracked_no = 13;
        c.tracked_owner = opp();
        const auto w = run(2, [&] { cpu_state_projectile(me()); });
        EXPECT_EQ(c.cpu_state[0], 12);
        EXPECT_EQ(c.cpu_state[1], 4) << "still waiting";
        EXPECT_EQ(w[0] | w[1], 0);
        const auto last = run(1, [&] { cpu_state_projectile(me()); });
        if (tracked) {
            EXPECT_EQ(c.cpu_state[0], 12);
            EXPECT_EQ(c.cpu_state[1], 0);
            EXPECT_EQ(c.cpu_state[2], 1);
            EXPECT_EQ(c.timer, 9);
            EXPECT_EQ(last[0], 0x2) << "down for a low effect";
        } else {
            EXPECT_NE(c.cpu_state[0], 12) << "nothing to answer: the end";
            EXPECT_EQ(c.proj_count, 0xff);
        }
    }
}

TEST_F(CpuEscapeStates, AirStateRedecidesUntilTheJumpHasBegun) {
    me()->R_No[1] = 1;
    me()->R_No[2] = 14;  // a jump
    me()->R_No[3] = 0;
    CpuWork& c = cpu();
    c.cpu_state[0] = 10;
    for (int i = 0; i < 6; ++i) {
        c.cpu_sw = 0;
        cpu_state_air(me());
        EXPECT_EQ(c.cpu_state[1], 0);
        EXPECT_EQ(c.cpu_sw, 0x6);  // away (left) and down
    }
    me()->R_No[3] = 1;
    cpu_state_air(me());  // phase 0 to 1
    cpu_state_air(me());  // the table's sub-state
    EXPECT_TRUE(c.cpu_state[1] == 1 || c.cpu_state[1] == 6) << int(c.cpu_state[1]);
    // A movement action that is no jump: straight to waiting it out.
    c.cpu_state[1] = c.cpu_state[2] = 0;
    me()->R_No[2] = 3;
    cpu_state_air(me());
    EXPECT_EQ(c.cpu_state[1], 1);
}

// The next sub-state of state 10 is one of three: waiting the fall out (table value 0), the air
// special (4) for the characters that have an air special move, and the air answer (5); each
// table command is a used slot of the character's air-special class.
TEST_F(CpuEscapeStates, AirSubStateTableGivesTheWaitTheAirSpecialAndTheAnswer) {
    bool seen[6] = {};
    for (int ch = 0; ch < 20; ++ch) {
        SCOPED_TRACE(ch);
        const bool has_special = cmd_class_end[ch][6] > (ch == 18 ? 47 : 46);
        for (int row = 0; row < 4; ++row) {
            bool special = false;
            for (int col = 0; col < 32; ++col) {
                const uint8_t v = cpu_air_substate_table(ch, row, col);
                ASSERT_TRUE(v == 0 || v == 4 || v == 5) << int(v);
                seen[v] = true;
                special = special || v == 4;
            }
            EXPECT_EQ(special, has_special) << "row " << row;
            for (int k = 0; k < 4; ++k) {
                const uint8_t cmd = cpu_air_special_command(ch, row, k);
                const uint8_t kind = cpu_air_special_kind(ch, row, k);
                EXPECT_TRUE(kind >= 8 && kind <= 11) << int(kind);
                if (cmd == 255) {
                    if (k == 0) {
                        EXPECT_FALSE(has_special) << "a first choice of 255";
                    }
                    continue;
                }
                EXPECT_GE(cmd, 46);
                EXPECT_LT(cmd, cmd_class_end[ch][6]);
                EXPECT_NE(cmd_list(ch, false)[cmd], cmd_dummy_def());
                if (ch == 18) {
                    EXPECT_TRUE(cmd != 46 && cmd != 49) << "character 18's dashes";
                }
            }
        }
    }
    EXPECT_TRUE(seen[0] && seen[4] && seen[5]);
}

// Sub-state 5 once the fall's animation reaches its event 12: the choice's command and button
// kind from the table, then the command's input to its end.
TEST_F(CpuEscapeStates, AirSpecialPerformsTheCommandOfTheTable) {
    me()->char_id = 9;
    cmd_list_set(0, cmd_list(9, false));
    me()->R_No[1] = 1;
    me()->R_No[2] = 18;
    me()->R_No[3] = 1;
    me()->frame.anim_event = 0;
    CpuWork& c = cpu();
    c.cpu_state[0] = 10;
    c.cpu_state[1] = 5;
    run(3, [&] { cpu_state_air(me()); });
    EXPECT_EQ(c.cpu_state[2], 0) << "waits for the event";
    me()->frame.anim_event = 12;
    run(1, [&] { cpu_state_air(me()); });
    ASSERT_EQ(c.cpu_state[2], 1);
    EXPECT_TRUE(c.cpu_step[0] == 46 || c.cpu_step[0] == 47) << int(c.cpu_step[0]);
    EXPECT_GE(c.cpu_step[7], 8);
    const std::vector<uint16_t> words = run(40, [&] { cpu_state_air(me()); });
    const bool levers = std::any_of(words.begin(), words.end(), [](uint16_t w) { return (w & 0xf) != 0; });
    EXPECT_TRUE(levers);
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](uint16_t w) { return (w & 0x770) != 0; }))
        << "the command's button";
    EXPECT_EQ(c.cpu_state[2], 2) << "the command's input is complete";
    cmd_list_set(0, nullptr);
}

// The air special's choice over every draw: each of the table's four choices of the level row
// comes up, a choice of 255 falls back to the first choice's command with button kind 8.
TEST_F(CpuEscapeStates, AirSpecialDrawReachesEachOfTheFourChoices) {
    int checked = 0;
    for (int ch = 0; ch < 20; ++ch) {
        SCOPED_TRACE(ch);
        me()->char_id = int16_t(ch);
        cmd_list_set(0, cmd_list(ch, false));
        std::set<std::pair<int, int>> seen;
        const int row = cpu_level_row(me(), 4, 4, 0, 3, 0);
        for (int i = 0; i < 128; ++i) {
            me()->R_No[1] = 1;
            me()->R_No[2] = 18;
            me()->R_No[3] = 1;
            me()->frame.anim_event = 12;
            CpuWork& c = cpu();
            c.cpu_state[0] = 10;
            c.cpu_state[1] = 5;
            c.cpu_state[2] = c.cpu_state[3] = 0;
            gs().random_index_128 = gs().cpu_random_index_128 = uint16_t(i);
            run(1, [&] { cpu_state_air(me()); });
            ASSERT_EQ(c.cpu_state[2], 1);
            seen.insert({c.cpu_step[0], c.cpu_step[7]});
        }
        std::set<std::pair<int, int>> want;
        for (int k = 0; k < 4; ++k) {
            const uint8_t cmd = cpu_air_special_command(ch, row, k);
            if (cmd != 255) want.insert({cmd, cpu_air_special_kind(ch, row, k)});
            else want.insert({cpu_air_special_command(ch, row, 0), 8});
        }
        EXPECT_EQ(seen, want) << "row " << row;
        checked += want.size() > 2;
    }
    EXPECT_GT(checked, 0) << "some character with more than two choices";
    cmd_list_set(0, nullptr);
}

// The air answers 6, 7 and 8 take answer codes 0, 1 and 2 in their first airborne frame.
TEST_F(CpuEscapeStates, AirAnswerSubStatesTakeTheirAnswerCodes) {
    for (uint8_t sub = 6; sub <= 8; ++sub) {
        me()->R_No[1] = 1;
        me()->R_No[2] = 14;
        me()->R_No[3] = 1;
        CpuWork& c = cpu();
        c.cpu_state[0] = 10;
        c.cpu_state[1] = sub;
        c.cpu_state[2] = 0;
        c.answer_code = -1;
        run(1, [&] { cpu_state_air(me()); });
        EXPECT_EQ(c.cpu_state[2], 1) << int(sub);
        EXPECT_EQ(c.answer_code, sub - 6) << int(sub);
    }
}

// Waiting the fall out: with the answer flag drawn, the fighter taps down alone while its
// quick-recovery window is open, and guards by the answer lever otherwise.
TEST_F(CpuEscapeStates, FallWaitTapsTheQuickRecoveryWhileTheWindowIsOpen) {
    me()->R_No[1] = 1;
    me()->R_No[2] = 16;
    me()->R_No[3] = 3;
    CpuWork& c = cpu();
    c.cpu_state[0] = 10;
    c.cpu_state[1] = 1;
    c.answer_flag = 1;
    me()->recover_timer = 4;
    me()->recover_on = 1;
    EXPECT_EQ(run(1, [&] { cpu_state_air(me()); })[0], 0x2);
    me()->recover_on = 0;
    EXPECT_NE(run(1, [&] { cpu_state_air(me()); })[0], 0x2);
    c.answer_flag = 0;
    me()->recover_on = 1;
    EXPECT_NE(run(1, [&] { cpu_state_air(me()); })[0], 0x2) << "no tap without the flag";
}

// The blow that fills the stun sends the decision to the dizzy mash: it waits for the dizzy
// reaction (action 25) and then mashes the buttons' lever right and left.
TEST_F(CpuEscapeStates, StunnedFallGoesToTheDizzyMash) {
    StunWork stun{};
    me()->stun = &stun;
    me()->R_No[1] = 1;
    me()->R_No[2] = 16;
    me()->R_No[3] = 0;
    CpuWork& c = cpu();
    c.cpu_state[0] = 10;
    stun.dizzy = 1;
    run(1, [&] { cpu_state_air(me()); });
    EXPECT_EQ(c.cpu_state[1], 9);
    run(5, [&] { cpu_state_air(me()); });
    EXPECT_EQ(c.cpu_state[2], 0) << "waits for the dizzy reaction";
    stun.dizzy = 0;  // the dizzy reaction's first step clears it
    me()->R_No[2] = 25;
    me()->R_No[3] = 1;
    const std::vector<uint16_t> words = run(40, [&] { cpu_state_air(me()); });
    EXPECT_EQ(c.cpu_state[2], 1);
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](uint16_t w) { return w == 0x8; }));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](uint16_t w) { return w == 0x4; }));
    // Without the dizzy byte the same fall goes on to the sub-state draw.
    c.cpu_state[1] = c.cpu_state[2] = 0;
    me()->R_No[2] = 16;
    me()->R_No[3] = 0;
    run(1, [&] { cpu_state_air(me()); });
    EXPECT_EQ(c.cpu_state[1], 0);
    EXPECT_EQ(c.cpu_state[2], 1);
    me()->stun = nullptr;
}

TEST_F(CpuEscapeStates, OpponentAirStateEndsWhenItLands) {
    opp()->R_No[1] = 1;
    opp()->R_No[2] = 18;
    opp()->y = 30 * 65536;
    CpuWork& c = cpu();
    c.cpu_state[0] = 14;
    cpu_state_opp_air(me());
    EXPECT_EQ(c.cpu_state[0], 14);
    opp()->y = 0;
    opp()->R_No[1] = 0;
    cpu_state_opp_air(me());
    EXPECT_NE(c.cpu_state[0], 14);
    // Up in the air in an action that is no movement (no jump): nothing to wait for.
    opp()->R_No[1] = 1;
    opp()->R_No[2] = 3;
    opp()->y = 30 * 65536;
    c.cpu_state[0] = 14;
    cpu_state_opp_air(me());
    EXPECT_NE(c.cpu_state[0], 14);
}

// Sub-state 2 of the projectile state waits while the fighter's own action is a stance (actions
// 31-35, 53, 54, 61, 62, 70-78, 83-88), and leaves it for any other action.
TEST_F(CpuEscapeStates, ProjectileStanceWaitHoldsForTheStanceActions) {
    for (int16_t a = 28; a <= 92; ++a) {
        const bool stance = (a >= 31 && a <= 35) || a == 53 || a == 54 || a == 61 || a == 62 ||
                            (a >= 70 && a <= 78) || (a >= 83 && a <= 88);
        CpuWork& c = cpu();
        c.cpu_state[0] = 12;
        c.cpu_state[1] = 2;
        c.cpu_state[2] = c.cpu_state[3] = 0;
        me()->R_No[1] = 0;
        me()->R_No[2] = a;
        cpu_state_projectile(me());
        EXPECT_EQ(c.cpu_state[0] == 12 && c.cpu_state[1] == 2, stance) << a;
    }
}

}  // namespace
