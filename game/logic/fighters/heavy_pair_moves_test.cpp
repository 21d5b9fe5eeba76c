// The heavy-pair moves of every character on a bare record with a synthetic animation: the
// counters they raise after one use and after many (held at their limits, the use-count rules
// stopping after their uses), the statistic and its bonus-stage rule, character 9's stun
// recovery against hand-computed values, the jumping moves of characters 7 and 12 and the poses
// of character 18.
#include "game/logic/fighters/heavy_pair_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"

namespace {

using namespace fighter_test;

constexpr int16_t kHpMainCol = 48;  // the move's animation column (move row word 1)
constexpr int16_t kHpLandCol = 49;  // the animation a landing switches to
constexpr int32_t kHpDecay = 3000;  // the stun record's recovery rate at the round start
constexpr uint16_t kHpSprite = 7;

datagen::AnimScript hpScript(const std::vector<uint8_t>& events, bool landing_slot) {
    datagen::AnimScript s;
    if (landing_slot) s.entries.push_back(datagen::animCommand(16, 5, kHpLandCol, 1));
    for (uint8_t e : events) {
        datagen::AnimFrameSpec f;
        f.event = e;
        f.wait = e == 255 ? 255 : 1;
        f.sprite = kHpSprite;
        s.entries.push_back(datagen::animFrame(f));
    }
    return s;
}

// Rows 0-5; row 5 holds the move (column 48: every event the moves act on, in turn), the landing
// (49) and character 18's three poses (62-64).
std::vector<uint8_t> hpAnims() {
    std::vector<std::vector<datagen::AnimScript>> rows(6);
    for (auto& row : rows) row.assign(65, hpScript({0, 255}, false));
    rows[5][kHpMainCol] = hpScript({0, 10, 20, 30, 40, 50, 64, 255}, true);
    rows[5][kHpLandCol] = hpScript({0, 0, 64, 255}, false);
    for (int c = 62; c <= 64; ++c) rows[5][c] = hpScript({0, 40, 0, 255}, false);
    return datagen::animDataFile(rows);
}

// Movement rows (12 bytes: x speed, x acceleration, x stop, y speed, y acceleration, y stop in
// 1/256 pixel); row 4 is the leap: 3 pixels up, 1 pixel a frame down again.
std::vector<uint8_t> hpMoveRows() {
    std::vector<uint8_t> rows(12 * 6, 0);
    datagen::dataPut16(rows, 12 * 4 + 6, 3 * 256);
    datagen::dataPut16(rows, 12 * 4 + 8, uint16_t(-256));
    return rows;
}

const int16_t kHpMoveRow[3] = {30, kHpMainCol, 4};

class HeavyPair : public ::testing::Test {
protected:
    HeavyPair() : mHooks(gs().fighter_hooks) { mGaugeRate = gs().side_gauge_rate[0]; }
    void SetUp() override {
        game_stop_clear();
        game_set_host(&mLogic.io());
        resetFighters();
        anim_regions_clear();
        effect_kinds_install();
        effect_pool_init();
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().grade_on = 1;
        gs().versus_flag = 0;
        gs().side_gauge_rate[0] = 2;
        mAnims = hpAnims();
        mMoves = hpMoveRows();
        anim_region_add(mAnims.data(), mAnims.size());
        anim_region_add(mMoves.data(), mMoves.size());
        PlayerWork& p = pw();
        p.kind = kKindPlayer;
        p.number = 0;
        gs().player_work[1].number = 1;
        ASSERT_TRUE(anim_file_install(&p, mAnims.data(), uint32_t(mAnims.size())));
        p.tables[kTabVelRows] = mMoves.data();
        p.stun = &gs().stun_work[0];
        p.sa_gauge = &gs().sa_gauge_work[0];
        p.disp_mode = 1;
        gs().stun_work[0].limit = 64;
        gs().stun_work[0].decay = kHpDecay;
        gs().sa_gauge_work[0].stock_max = 1;
        gs().sa_gauge_work[0].length = 128;
    }
    void TearDown() override {
        gs().side_gauge_rate[0] = mGaugeRate;
        gs().grade_on = 0;
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        effect_pool_init();
        anim_regions_clear();
        resetFighters();
        gs().fighter_hooks = mHooks;
        game_stop_clear();
    }
    static PlayerWork& pw() { return gs().player_work[0]; }
    static int16_t statistic() { return gs().grade_stats[0][0].count[kGradePowerUp]; }

    // Starts the character's move (move 30 unless said) and runs it until the animation shows
    // the move's end (64 or 255) on the floor, as the attack's end decision takes it; `step` puts
    // the routine into that step after its first frame.
    void use(int16_t chr, int16_t move = 30, int16_t step = 0) {
        PlayerWork& p = pw();
        p.char_id = chr;
        p.move_row_ptr = kHpMoveRow;
        p.R_No[1] = 4;
        p.R_No[2] = move;
        p.R_No[3] = 0;
        p.y = p.vx = p.vy = p.ax = p.ay = 0;
        special_move_dispatch(&p);
        if (step) p.R_No[3] = step;
        for (int f = 0; f < 60; ++f) {
            special_move_dispatch(&p);
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            const uint8_t e = p.frame.anim_event;
            if ((e == 64 || e == 255) && p.y <= 0) return;
        }
        FAIL() << "character " << chr << " move " << move << " does not end";
    }

    RuntimeGameLogic mLogic;
    uint8_t mGaugeRate = 0;
    FighterHooks mHooks;
    std::vector<uint8_t> mAnims;
    std::vector<uint8_t> mMoves;
};

struct HpCase {
    int16_t chr;
    int16_t step;  // a step entered from outside after the start (0 none)
    // After one use and after six: attack, throw and stun bonus, damage cut, the stun record's
    // use count and recovery rate.
    int16_t once[5];
    int32_t decay_once;
    int16_t many[5];
    int32_t decay_many;
};

// The script shows 10, 20, 30, 40, 50 and 64 once each (character 7 in its outside step 4;
// the jumping character 12 sees them in the air and 64 again on landing).
const HpCase kHpCases[] = {
    {0, 0, {16, 8, 2, 0, 0}, kHpDecay, {16, 8, 2, 0, 0}, kHpDecay},
    {1, 0, {5, 4, 0, 0, 0}, kHpDecay, {12, 16, 0, 0, 0}, kHpDecay},
    {2, 0, {0, 0, 0, 0, 1}, 3300, {0, 0, 0, 0, 3}, 3993},
    {3, 0, {4, 3, 0, 0, 0}, kHpDecay, {16, 8, 0, 0, 0}, kHpDecay},
    {4, 0, {8, 0, 0, 0, 0}, kHpDecay, {8, 0, 0, 0, 0}, kHpDecay},
    {5, 0, {10, 0, 0, 0, 0}, kHpDecay, {10, 0, 0, 0, 0}, kHpDecay},
    {6, 0, {6, 8, 0, 2, 0}, kHpDecay, {6, 8, 0, 8, 0}, kHpDecay},
    {7, 4, {14, 14, 0, 0, 0}, kHpDecay, {28, 28, 0, 0, 0}, kHpDecay},
    {8, 0, {0, 0, 6, 0, 0}, kHpDecay, {0, 0, 24, 0, 0}, kHpDecay},
    {10, 0, {10, 2, 0, 0, 0}, kHpDecay, {10, 2, 0, 0, 0}, kHpDecay},
    {11, 0, {10, 0, 0, 0, 0}, kHpDecay, {10, 0, 0, 0, 0}, kHpDecay},
    {12, 0, {0, 0, 4, 0, 0}, kHpDecay, {0, 0, 12, 0, 0}, kHpDecay},
    {13, 0, {10, 0, 0, 0, 0}, kHpDecay, {10, 0, 0, 0, 0}, kHpDecay},
    {14, 0, {14, 0, 9, 0, 0}, kHpDecay, {14, 0, 9, 0, 0}, kHpDecay},
    {15, 0, {10, 0, 0, 6, 1}, 3300, {10, 0, 0, 6, 3}, 3993},
    {16, 0, {20, 0, 0, 0, 1}, 3300, {20, 0, 0, 0, 3}, 3993},
    {17, 0, {0, 0, 0, 4, 1}, 3600, {0, 0, 0, 12, 1}, 3600},
    {19, 0, {0, 0, 6, 0, 0}, kHpDecay, {0, 0, 24, 0, 0}, kHpDecay},
};

TEST_F(HeavyPair, CountersRiseOnceAUseAndHoldAtTheirLimits) {
    for (const HpCase& c : kHpCases) {
        SetUp();
        for (int n = 1; n <= 6; ++n) {
            use(c.chr, 30, c.step);
            if (n != 1 && n != 6) continue;
            const int16_t* want = n == 1 ? c.once : c.many;
            const PlayerWork& p = pw();
            const int16_t got[5] = {p.atk_bonus[0], p.atk_bonus[1], p.atk_bonus[2], p.damage_cut,
                                    gs().stun_work[0].stun_aux};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(got[i], want[i])
                    << "character " << c.chr << " after " << n << " uses, counter " << i;
            EXPECT_EQ(gs().stun_work[0].decay, n == 1 ? c.decay_once : c.decay_many)
                << "character " << c.chr << " after " << n << " uses";
            EXPECT_EQ(statistic(), n == 1 ? 1 : 3) << "character " << c.chr << " after " << n;
            EXPECT_EQ(p.collide, 0) << "character " << c.chr;
        }
        TearDown();
    }
}

// Every character's move 30 has a routine; only character 12 has a move 31 here.
TEST_F(HeavyPair, EveryCharacterHasAHeavyPairRoutine) {
    for (int32_t c = 0; c < 20; ++c) {
        const char k = special_move_kind(c, 30);
        if (k == 'O')
            EXPECT_TRUE(c <= 1 || heavy_pair_routine(c, 30)) << c;
        else
            EXPECT_TRUE(k == 'T' || k == 'W') << c;
        EXPECT_EQ(heavy_pair_routine(c, 31) != nullptr, c == 12) << c;
    }
    EXPECT_EQ(heavy_pair_routine(20, 30), nullptr);
    EXPECT_EQ(heavy_pair_routine(2, 29), nullptr);
}

// The gauge grows on event 40, and not at all in the bonus stage, where the statistic does not
// count either.
TEST_F(HeavyPair, GaugeOnEvent40AndNoStatisticInTheBonusStage) {
    for (int16_t chr : {0, 3, 8, 14, 17}) {
        SetUp();
        use(chr);
        EXPECT_GT(gs().sa_gauge_work[0].fill >> 16, 0) << chr;
        EXPECT_EQ(statistic(), 1) << chr;
        for (uint16_t kind : {uint16_t(20), uint16_t(21)}) {
            gs().battle_kind = kind;
            use(chr);
            EXPECT_EQ(statistic(), 1) << chr << " in battle kind " << kind;
        }
        gs().battle_kind = 0;
        TearDown();
    }
}

// Character 9: each event 20 raises the counter (held at 13); until event 30 every frame lowers
// the stun by recovery[counter] x rate / 100, never below 0.
TEST_F(HeavyPair, Character9LowersTheStunByItsRecoveryTable) {
    PlayerWork& p = pw();
    StunWork& s = gs().stun_work[0];
    s.value = 40 << 16;
    use(9);
    // Frames of step 1: events 10 (counter 0: nothing), 20 (counter 1: 500 x 3000 / 100 = 15000),
    // then 30 ends the phase.
    EXPECT_EQ(p.char_counter, 1);
    EXPECT_EQ(s.value, (40 << 16) - 15000);
    EXPECT_EQ(heavy_pair_stun_recovery[13], 1700);
    EXPECT_EQ(heavy_pair_stun_recovery[2], 600);
    // A later use from counter 12: 10 lowers by 1600 x 3000 / 100 = 48000, then 20 raises the
    // counter to 13 and lowers by 1700 x 3000 / 100 = 51000.
    p.char_counter = 12;
    s.value = 3 << 16;
    use(9);
    EXPECT_EQ(p.char_counter, 13);
    EXPECT_EQ(s.value, (3 << 16) - 48000 - 51000);
    p.char_counter = 13;
    s.value = 30000;
    use(9);
    EXPECT_EQ(p.char_counter, 13) << "held at 13";
    EXPECT_EQ(s.value, 0) << "not below 0";
    EXPECT_EQ(statistic(), 3);
}

// Character 7's move leaps on the move row's second row and lands in step 3; character 12's
// throws a new ball, leaps and lands, and powers up on 30 in the air.
TEST_F(HeavyPair, JumpingMovesLeapOnTheSecondRowAndLand) {
    for (int16_t chr : {7, 12}) {
        SetUp();
        PlayerWork& p = pw();
        p.char_id = chr;
        p.move_row_ptr = kHpMoveRow;
        p.R_No[1] = 4;
        p.R_No[2] = 30;
        p.R_No[3] = 0;
        const uint8_t ball = p.ball_no;
        special_move_dispatch(&p);
        EXPECT_EQ(p.vy, 3 << 16) << chr;
        EXPECT_EQ(p.anim_col, kHpMainCol);
        int32_t top = 0;
        int f = 0;
        for (; f < 30 && p.R_No[3] < 3; ++f) {
            special_move_dispatch(&p);
            top = std::max(top, p.y >> 16);
        }
        EXPECT_EQ(p.R_No[3], 3) << chr;
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(top, 6) << chr;
        EXPECT_EQ(p.anim_col, kHpLandCol) << "the landing animation";
        EXPECT_EQ(p.atk_bonus[0], 0) << chr << ": step 4 is not entered by the move";
        if (chr == 12) {
            EXPECT_EQ(p.ball_no, uint8_t(ball + 1));
            EXPECT_EQ(p.atk_bonus[2], 4);
        }
        TearDown();
    }
}

// Character 12 in another character's shape shows the next column.
TEST_F(HeavyPair, Character12ShowsTheNextColumnAsAnotherCharacter) {
    PlayerWork& p = pw();
    p.char_id = 12;
    p.char_copied = 1;
    p.move_row_ptr = kHpMoveRow;
    p.R_No[1] = 4;
    p.R_No[2] = 30;
    special_move_dispatch(&p);
    EXPECT_EQ(p.anim_col, kHpMainCol + 1);
}

// Character 12's move 31 plays its animation and switches once to its saved alternate when the
// ball is caught.
TEST_F(HeavyPair, Character12LandingSwitchesOnceWhenTheBallIsCaught) {
    PlayerWork& p = pw();
    p.char_id = 12;
    p.move_row_ptr = kHpMoveRow;
    p.R_No[1] = 4;
    p.R_No[2] = 31;
    p.R_No[3] = 0;
    special_move_dispatch(&p);  // start: column 48, the landing set as its alternate
    EXPECT_EQ(p.anim_col, kHpMainCol);
    special_move_dispatch(&p);
    EXPECT_EQ(p.anim_col, kHpMainCol) << "no ball caught";
    p.ball_caught = 1;
    special_move_dispatch(&p);
    EXPECT_EQ(p.anim_col, kHpLandCol);
    EXPECT_EQ(p.ball_caught, 0);
    special_move_dispatch(&p);
    EXPECT_EQ(p.anim_col, kHpLandCol);
    EXPECT_EQ(p.anim_pos / p.anim_entry + 1, 2) << "it plays on, not restarted";
}

// Character 18: a plain pose without a super art; else pose 63 while shown normally, 64 while
// hidden; at the end the statistic and the vanish (effect 0xd2) hide the fighter.
TEST_F(HeavyPair, Character18PosesAndVanish) {
    struct Case {
        bool gauge;
        uint8_t art_type;
        uint8_t disp_mode;
        int16_t column;
        bool vanish;
    };
    const Case cases[] = {{true, 0, 1, 63, true},  {true, 1, 1, 63, true},  {true, 3, 0, 64, true},
                          {true, 0, 2, 64, true},  {true, 2, 1, 62, false}, {true, 9, 0, 62, false},
                          {false, 0, 1, 62, false}};
    for (const Case& c : cases) {
        SetUp();
        PlayerWork& p = pw();
        gs().sa_gauge_work[0].art_type = c.art_type;
        if (!c.gauge) p.sa_gauge = nullptr;
        p.disp_mode = c.disp_mode;
        p.char_id = 18;
        p.move_row_ptr = kHpMoveRow;
        p.R_No[1] = 4;
        p.R_No[2] = 30;
        p.R_No[3] = 0;
        special_move_dispatch(&p);
        EXPECT_EQ(p.anim_col, c.column) << int(c.art_type) << " " << int(c.disp_mode);
        for (int f = 0; f < 10 && p.frame.anim_event != 255; ++f) special_move_dispatch(&p);
        ASSERT_EQ(p.frame.anim_event, 255);
        EXPECT_EQ(statistic(), c.vanish ? 1 : 0) << int(c.art_type);
        if (c.vanish)
            EXPECT_EQ(p.disp_mode, 0) << "the vanish hides the fighter";
        else
            EXPECT_EQ(p.disp_mode, c.disp_mode);
        TearDown();
    }
}

// ---- In the fight --------------------------------------------------------------------------

class HeavyPairFight : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        gs().fighter_hooks = mHooks;
        hit_check_link();
        damage_react_link();
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().grade_on = 1;
    }
    void TearDown() override {
        gs().grade_on = 0;
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        LinkedFighterRig::TearDown();
    }
};

// Heavy punch and heavy kick together start move 30 of the character, which runs its own routine
// over the generated animation and hands the player back at the animation's end, counting the
// statistic at 64; character 14's end raises its stun and attack bonuses. The generated animation
// ends on 64 and shows no event 10, so character 16 (statistic on 10) and character 18 (at the
// animation's end) count none there. The moves that leap (characters 7 and 12) raise their 64 in
// the landing they fall into: a computer fighter waiting for the move to be over sees it there.
TEST_F(HeavyPairFight, HeavyPunchAndKickStartTheMoveAndItEnds) {
    const std::pair<uint8_t, int16_t> cases[] = {{2, 1},  {7, 1},  {9, 1}, {12, 1},
                                                 {14, 1}, {16, 0}, {18, 0}};
    for (const auto& [c, counted] : cases) {
        SetUp();
        setChars(c, uint8_t(c == 1 ? 2 : 1), true, true);
        gs().side_rules_a[0] = gs().side_rules_a[1] = 0xc0;
        ASSERT_TRUE(runToFight());
        run(2);
        PlayerWork& a = gs().player_work[0];
        gs().player_work[1].x = a.x + (120 << 16);
        mScript[0][frameNo()] = 0x440;
        mScript[0][frameNo() + 2] = 0;
        bool started = false, over = false;
        uint32_t f = 0;
        for (; f < 200; ++f) {
            step();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
            if (a.R_No[1] == 4 && a.R_No[2] == 30) {
                started = true;
                over = over || a.frame.anim_event == 64;
            }
            if (started && a.R_No[1] != 4) break;
        }
        EXPECT_TRUE(started) << int(c);
        EXPECT_LT(f, 200u) << int(c) << ": the move ends";
        EXPECT_TRUE(over) << int(c) << ": the move shows its recovery before it ends";
        EXPECT_EQ(gs().grade_stats[0][0].count[kGradePowerUp], counted) << int(c);
        if (c == 14) {
            EXPECT_EQ(a.atk_bonus[2], 9);
            EXPECT_EQ(a.atk_bonus[0], 14);
        }
        TearDown();
    }
}

}  // namespace
