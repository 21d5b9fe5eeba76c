// States 10-15 on fixture records: the button bursts while struck and holding, the state-11
// lever taps, the projectile state's entries and tap, the air decision and the exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_test_support.h"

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
}

}  // namespace
