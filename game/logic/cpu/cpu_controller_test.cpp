// The controller frame: nothing while the fight is off, the distance classes, the tracking of
// the opponent's attacks, the cleaned word with its hold counters and history, the second run
// and the family dispatch with its limits.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/cpu/cpu_tactics.h"
#include "game/logic/cpu/cpu_test_support.h"
#include "game/logic/flow/replay_input.h"

namespace {

using CpuController = cpu_test::CpuTest;

TEST_F(CpuController, FightOffProducesNothingAndChangesNothing) {
    cpu().keep_sw = 0x8;
    cpu().timer = 7;
    const CpuWork before = cpu();
    for (int stop = 0; stop < 2; ++stop) {
        gs().cpu_control_on = uint8_t(stop);
        gs().round_over = uint8_t(stop);
        EXPECT_EQ(cpu_update(me()), 0);
        EXPECT_EQ(std::memcmp(&before, &cpu(), sizeof before), 0);
    }
}

TEST_F(CpuController, DistanceClassByCharacterThresholds) {
    struct Case {
        int distance, cls;
    } cases[] = {{0, 0}, {51, 0}, {52, 1}, {123, 1}, {124, 2}, {187, 2}, {188, 3}, {400, 3}};
    cpu().cpu_state[0] = 0;
    cpu_update(me());  // state 0 copies character 0's thresholds
    for (const Case& c : cases) {
        place(-c.distance / 2, c.distance - c.distance / 2);
        cpu().cpu_state[0] = 1;
        cpu_update(me());
        EXPECT_EQ(cpu().distance, c.distance);
        EXPECT_EQ(cpu().dist_class, c.cls) << c.distance;
    }
}

TEST_F(CpuController, InitialisationSetsTheRound) {
    cpu().cpu_state[0] = 0;
    cpu().reacted_count = cpu().answered_count = 5;
    cpu().opp_kinds[3] = 9;
    me()->char_id = 6;
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 1);
    EXPECT_EQ(cpu().reacted_count, -1);
    EXPECT_EQ(cpu().answered_count, -1);
    const int16_t near6[3] = {68, 159, 255}, far6[3] = {68, 191, 287};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cpu().near_thr[i], near6[i]);
        EXPECT_EQ(cpu().far_thr[i], far6[i]);
        EXPECT_EQ(cpu().opp_kinds[i], 0xff);
    }
    EXPECT_EQ(cpu().opp_kinds[3], 9);
    EXPECT_EQ(cpu().reach_extra, 24);
}

TEST_F(CpuController, OpponentAttacksCountedAndForgottenAfterCalm) {
    cpu().cpu_state[0] = 5;  // a long wait before a family-B tactic: no flags cleared
    cpu().reaction_raised_b = 1;  // and no counter attack
    cpu().timer = 10000;
    const uint8_t kinds[4] = {5, 5, 6, 5};
    for (int n = 0; n < 4; ++n) {
        opp()->anim_hdr_b = kinds[n];
        opp()->special_first = 1;
        cpu_update(me());
        cpu_update(me());  // still active: no new edge
        opp()->special_first = 0;
        cpu_update(me());
        EXPECT_EQ(cpu().opp_attack_count, n + 1);
        EXPECT_EQ(cpu().opp_attack_kind, kinds[n]);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cpu().opp_kinds[i], kinds[i]);
    EXPECT_EQ(cpu().opp_kind_pos, 0);
    for (int f = 0; f < 118; ++f) cpu_update(me());
    EXPECT_EQ(cpu().opp_kinds[0], kinds[0]) << "119 calm frames keep the kinds";
    cpu_update(me());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cpu().opp_kinds[i], i) << "forgotten after 120";
}

// Equal recorded kinds raise the repeat code only while the opponent keeps attacking: once the
// calm has run out the ring holds four different kinds. Character 4's kind 3 needs only two of
// them, the others three or four by a random bit, so over many draws a pair of 3s both raises and
// misses for character 4 and never raises for anyone else.
TEST_F(CpuController, SameKindRepeatNeedsRecentEqualKinds) {
    struct Case {
        const char* name;
        int16_t opp_char;
        uint8_t kinds[4];
        bool calm_out;
        int near, far;  // answers 32 somewhere in the draws, answers 0 somewhere
    } cases[] = {
        {"four light kinds", 0, {0, 0, 0, 0}, false, true, false},
        {"four light kinds, calm ran out", 0, {0, 0, 0, 0}, true, false, true},
        {"three equal, fourth differs", 0, {1, 1, 1, 9}, false, true, true},
        {"two equal only", 0, {1, 1, 9, 9}, false, false, true},
        {"kind 3 four times, not character 4", 0, {3, 3, 3, 3}, false, false, true},
        {"character 4, kind 3 twice", 4, {3, 3, 9, 9}, false, true, true},
        {"character 4, kind 3 three times", 4, {3, 3, 3, 9}, false, true, false},
        {"character 4, kind 3 four times, calm ran out", 4, {3, 3, 3, 3}, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        opp()->char_id = k.opp_char;
        for (int i = 0; i < 4; ++i) cpu().opp_kinds[i] = k.kinds[i];
        cpu().opp_calm = 0;
        if (k.calm_out) {
            // One attack frame, then 120 calm frames in the long wait before a family-B tactic.
            cpu().cpu_state[0] = 5;
            cpu().reaction_raised_b = 1;
            cpu().timer = 10000;
            opp()->anim_hdr_b = k.kinds[0];
            opp()->special_first = 1;
            cpu_update(me());
            opp()->special_first = 0;
            for (int f = 0; f < 120; ++f) cpu_update(me());
        }
        place(-20, 20);
        bool raised = false, missed = false;
        for (int draw = 0; draw < 64; ++draw) {
            cpu().reaction_code = 0;
            const int r = cpu_same_kind_check(me());
            if (r == 32) {
                EXPECT_EQ(cpu().reaction_code, 32);
                raised = true;
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(cpu().reaction_code, 0);
                missed = true;
            }
        }
        EXPECT_EQ(raised, bool(k.near));
        EXPECT_EQ(missed, bool(k.far));
    }
    // Beyond the two near classes nothing is compared.
    opp()->char_id = 0;
    for (uint8_t& b : cpu().opp_kinds) b = 0;
    place(-100, 100);
    EXPECT_EQ(cpu_same_kind_check(me()), 0);
}

// Recording a game, the computer's word becomes the side's input word and is recorded once, by
// the controller; a side whose replay byte is 99 only gets the word back.
TEST_F(CpuController, RecordedGameTakesTheWordUnlessTheSideIsExcluded) {
    gs().play_mode = 1;
    for (uint32_t side = 0; side < 2; ++side) {
        for (uint8_t op : {uint8_t(0), uint8_t(99)}) {
            SCOPED_TRACE(testing::Message() << "side " << side << " op " << int(op));
            replay_clear();
            gs().replay_op[0] = gs().replay_op[1] = op;
            gs().p1sw = gs().p2sw = 0x0123;
            PlayerWork* pw = &gs().player_work[side];
            CpuWork& c = gs().cpu_work[side];
            c.cpu_state[0] = 1;  // state 1 produces the kept word
            c.keep_sw = 0x4;
            const uint16_t w = cpu_main(pw);
            EXPECT_EQ(w, 0x4);
            uint16_t& own = side ? gs().p2sw : gs().p1sw;
            const uint16_t other = side ? gs().p1sw : gs().p2sw;
            EXPECT_EQ(other, 0x0123) << "the other side's word is left alone";
            if (op == 99) {
                EXPECT_EQ(own, 0x0123);
                EXPECT_EQ(gs().cpu_fed[side], 0);
                EXPECT_EQ(replay_frames(side), 0u);
            } else {
                EXPECT_EQ(own, 0x4);
                EXPECT_EQ(gs().cpu_fed[side], 1);
                ASSERT_EQ(replay_frames(side), 1u);
                EXPECT_EQ(replay_word(side, 0), 0x4);
                EXPECT_EQ(replay_frames(side ^ 1), 0u);
                replay_record_frame();  // the main loop's pass records the side no second time
                EXPECT_EQ(replay_frames(side), 1u);
                EXPECT_EQ(gs().cpu_fed[side], 0);
            }
        }
    }
}

TEST_F(CpuController, WordCleanedBeforeCountersAndHistory) {
    struct Case {
        uint16_t kept, word;
        int16_t down, toward, away;
    } cases[] = {
        {0x0c, 0x8, 0, 1, 0},  // left and right: right, toward the opponent on the right
        {0x04, 0x4, 0, 0, 1},  // away
        {0x06, 0x6, 1, 0, 1},  // down-away
        {0x03, 0x2, 1, 0, 0},  // up and down: down
        {0x0f, 0x0, 0, 0, 0},  // all four: neutral
        {0x01, 0x1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        cpu().hold_frames[0] = cpu().hold_frames[1] = cpu().hold_frames[2] = 0;
        cpu().cpu_state[0] = 1;  // state 1 produces the kept word, then picks a tactic
        cpu().keep_sw = c.kept;
        EXPECT_EQ(cpu_update(me()), c.word);
        EXPECT_EQ(cpu().sw_history[0], c.word);
        EXPECT_EQ(cpu().hold_frames[0], c.down);
        EXPECT_EQ(cpu().hold_frames[1], c.toward);
        EXPECT_EQ(cpu().hold_frames[2], c.away);
    }
    EXPECT_EQ(cpu().sw_history[5], 0x8) << "the history shifts, newest first";
}

TEST_F(CpuController, SilentFrameIsNeutral) {
    // Character 19's tactic 43: step 3 walks forward for 48 frames, step 2 waits 3 frames.
    me()->char_id = 19;
    cpu().cpu_state[0] = 2;
    cpu().tactic_no = 43;
    cpu().cpu_step[0] = 3;
    cpu().keep_sw = 0x2;
    EXPECT_EQ(cpu_update(me()), 0x8);
    cpu().cpu_step[0] = 2;  // the wait keeps the kept word
    EXPECT_EQ(cpu_update(me()), 0x2);
    cpu().cpu_state[0] = 5;  // the wait before a family-B tactic keeps the kept word
    cpu().timer = 5;
    EXPECT_EQ(cpu_update(me()), 0x2);
}

TEST_F(CpuController, SecondRunTakesTheNextStepInTheSameFrame) {
    // Tactic 0, the pause: its first step releases the lever and sets rerun, so the kept wait
    // starts in the same frame.
    cpu().cpu_state[0] = 2;
    cpu().tactic_no = 0;
    cpu().keep_sw = 0x4;
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_step[0], 1);
    EXPECT_EQ(cpu().cpu_step[1], 1) << "the wait ran its first frame";
    EXPECT_EQ(cpu().keep_sw, 0);
}

TEST_F(CpuController, EndingATacticReturnsToChoice) {
    cpu().cpu_state[0] = 6;
    cpu().cpu_state[1] = cpu().cpu_state[2] = cpu().cpu_state[3] = 4;
    cpu().cpu_step[0] = 3;
    cpu().keep_sw = 0x6;
    cpu_state_reset(me());
    EXPECT_EQ(cpu().cpu_state[0], 1);
    EXPECT_EQ(cpu().cpu_state[1] + cpu().cpu_state[2] + cpu().cpu_state[3], 0);
    EXPECT_EQ(cpu().cpu_sw, 0x6);
    EXPECT_EQ(cpu().cpu_step[0], 3) << "the steps stay until the next choice";
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 2);
    EXPECT_EQ(cpu().cpu_step[0], 0);
}

TEST_F(CpuController, ChoiceKeepsCarryOnlyWhenAsked) {
    for (int keep = 0; keep < 2; ++keep) {
        cpu().cpu_state[0] = 1;
        cpu().tactic_carry = 7;
        cpu().carry_keep = uint8_t(keep);
        cpu_update(me());
        EXPECT_EQ(cpu().tactic_carry, keep ? 7 : 0);
        EXPECT_EQ(cpu().carry_keep, 0);
    }
}

TEST_F(CpuController, TacticNumbersAboveTheLimitAreReplaced) {
    struct Case {
        CpuFamily family;
        int character;
        int16_t number, want;
    } cases[] = {
        {kCpuFamilyA, 0, 67, 67}, {kCpuFamilyA, 0, 68, 0},     {kCpuFamilyA, 0, -1, 0},
        {kCpuFamilyB, 0, 158, 1}, {kCpuFamilyB, 11, 254, 254}, {kCpuFamilyB, 11, 255, 1},
        {kCpuFamilyC, 1, 10, 0},  {kCpuFamilyC, 1, 9, 9},      {kCpuFamily4, 5, 4, 2},
        {kCpuFamily4, 5, -3, 2},  {kCpuFamilyA, 14, 151, 0},   {kCpuFamilyA, 14, 150, 150},
        {kCpuFamilyA, 9, 101, 0}, {kCpuFamilyA, 9, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.character << " " << c.number);
        me()->char_id = int16_t(c.character);
        cpu().cpu_state[0] = 2;
        cpu().tactic_no = c.number;
        cpu().cpu_step[0] = 255;  // the routine ends at once: it switches to no other tactic
        cpu_tactic_dispatch(me(), c.family);
        EXPECT_EQ(cpu().tactic_no, c.want);
        EXPECT_EQ(cpu().cpu_state[0], 1);
    }
}

TEST_F(CpuController, StepByte255EndsTheTactic) {
    for (CpuFamily f : {kCpuFamilyA, kCpuFamilyB, kCpuFamilyC, kCpuFamily4}) {
        for (int16_t n = 0; n <= cpu_tactic_limit(0, f); ++n) {
            cpu().cpu_state[0] = 6;
            cpu().tactic_no = n;
            cpu().cpu_step[0] = 255;
            cpu_tactic_dispatch(me(), f);
            EXPECT_EQ(cpu().cpu_state[0], 1) << f << " " << n;
        }
    }
}

TEST_F(CpuController, OwnJumpGuardAndStruckGuard) {
    cpu().cpu_state[0] = 2;
    me()->R_No[1] = 1;
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 10);
    for (uint8_t st : {7, 9}) {
        cpu().cpu_state[0] = st;
        cpu().timer = 5;
        cpu_update(me());
        EXPECT_NE(cpu().cpu_state[0], 10) << "no jump state from state " << int(st);
    }
    me()->R_No[1] = 3;
    cpu().cpu_state[0] = 2;
    cpu_update(me());
    EXPECT_EQ(cpu().cpu_state[0], 13);
}

}  // namespace

namespace {

TEST_F(CpuController, StateFourChoiceAndFirstPress) {
    // Character 2's number table gives the distance class; the shared one tactic 0.
    const int distances[4] = {40, 100, 150, 300};
    for (int ch : {0, 2, 7}) {
        me()->char_id = int16_t(ch);
        for (int cls = 0; cls < 4; ++cls) {
            place(0, distances[cls]);
            cpu().cpu_state[1] = 3;
            cpu_choose_tactic4(me());
            EXPECT_EQ(cpu().tactic_no, ch == 2 ? cls : 0) << ch << " " << cls;
        }
    }
    // Entering the wait: state 3 with the mode, the result and a wait from the level tables.
    me()->char_id = 0;
    me()->hit_result.hit_result_code = 1;
    cpu_enter_wait4(me(), 5);
    EXPECT_EQ(cpu().cpu_state[0], 3);
    EXPECT_EQ(cpu().cpu_state[1], 5);
    EXPECT_EQ(cpu().cpu_state[2], 1);
    // Clock 481 at difficulty 2: row 5 of the 20-row wait tables.
    EXPECT_GE(cpu().timer, 1 + 1 + 14);
    EXPECT_LE(cpu().timer, 1 + 1 + 14 * 15 / 8);
    // Tactics 0 and 2 press light punch first, 1 and 3 medium punch.
    const uint16_t first[4] = {0x10, 0x20, 0x10, 0x20};
    for (int16_t n = 0; n < 4; ++n) {
        cpu() = CpuWork{};
        cpu().cpu_state[0] = 4;
        cpu().tactic_no = n;
        uint16_t pressed = 0;
        for (int f = 0; f < 40 && !pressed; ++f) pressed = cpu_update(me()) & 0x770;
        EXPECT_EQ(pressed, first[n]) << n;
    }
}

}  // namespace

namespace {

// The pass state holds the guard lever while the tracked effect lives; a record freed, or taken
// by another effect (number or owner changed), ends it at once.
TEST_F(CpuController, PassEndsWhenTheTrackedEffectIsGone) {
    ObjWork& fx = gs().effect_pool[0];
    struct Case {
        const char* name;
        void (*change)(ObjWork&);
        bool ends;
    } cases[] = {
        {"unchanged", [](ObjWork&) {}, false},
        {"freed", [](ObjWork& o) { o.active = 0; }, true},
        {"another number", [](ObjWork& o) { o.number = 14; }, true},
        {"another owner", [](ObjWork& o) { o.owner = &gs().player_work[0]; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjWork keep = fx;
        fx.active = 1;
        fx.number = 13;
        fx.owner = &gs().player_work[1];
        cpu().cpu_state[0] = 0;
        cpu_update(me());
        cpu_enter_pass(me(), opp());
        cpu_track_object(me(), &fx);
        c.change(fx);
        const uint16_t w = cpu_update(me());
        // Ending, the watch runs first: the standing opponent may raise a reaction whose tactic
        // waits (5) or starts (6); otherwise the controller chooses again (1).
        const uint8_t s = cpu().cpu_state[0];
        if (c.ends) {
            EXPECT_TRUE(s == 1 || s == 5 || s == 6) << int(s);
        } else {
            EXPECT_EQ(s, 9);
        }
        if (!c.ends) {
            EXPECT_EQ(w, 0x4) << "the guard lever";
        }
        fx = keep;
    }
}

}  // namespace
