// Damage and hit reactions over synthetic fighters with a plain reaction animation set: the
// damage step (vitality, knock-out, stun), the reaction rows and the knock-out conversion, the
// armed hit response, the protection counters, slides, the dizzy state, the wall bounce and the
// knocked-out fall; and, over the game's character data, a launched fighter's landing.
#include "game/logic/fighters/damage_react.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::LinkedFighterRig;

// Rows 0-6 of 100 columns: each a held frame, a frame with event 1 and an end frame.
std::vector<uint8_t> reactionAnims() {
    std::vector<std::vector<datagen::AnimScript>> rows(7);
    for (auto& row : rows) {
        for (int c = 0; c < 100; ++c) {
            datagen::AnimScript s;
            datagen::AnimFrameSpec f;
            f.sprite = 1;
            f.wait = 2;
            s.entries.push_back(datagen::animFrame(f));
            f.event = 1;
            s.entries.push_back(datagen::animFrame(f));
            f.event = 255;
            f.wait = 255;
            s.entries.push_back(datagen::animFrame(f));
            row.push_back(s);
        }
    }
    return datagen::animDataFile(rows);
}

class DamageReact : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        damage_react_link();
        mAnim = reactionAnims();
        anim_region_add(mAnim.data(), mAnim.size());
        for (PlayerWork& p : gs().player_work)
            ASSERT_TRUE(anim_file_install(&p, mAnim.data(), uint32_t(mAnim.size())));
        reset();
    }

    void reset() {
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);
        std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        std::memset(gs().score_total, 0, sizeof gs().score_total);
        gs().ko_slow_started = 0;
        gs().ko_slow_count = 0;
        gs().ko_happened = 0;
        gs().round_decided = 0;
        gs().side_vital_mode[0] = gs().side_vital_mode[1] = 1;
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.x = int32_t(s ? 140 : 100) << 16;
            p.y = p.vx = p.vy = p.ax = p.ay = 0;
            p.facing = uint8_t(s ? 0 : 1);
            p.R_No[1] = p.R_No[2] = p.R_No[3] = 0;
            p.vitality = p.vital_max = 160;
            p.damage = p.stun_add = 0;
            p.hit_from = -1;
            p.ko = p.no_ko = p.ko_mark = 0;
            p.dmg_mode = p.dmg_slot = 0;
            p.hitstop = p.hitstop_next = p.shake_count = p.shake_next = 0;
            p.hit_level = 1;
            p.hit_slide = 0;
            p.hit_dir = 1;
            p.hit_kind = 0;
            p.combo_count = p.juggle_timer = 0;
            p.rules_a = p.rules_b = 0;
            p.press_weight = 0;
            p.edge_pushed = 0;
            p.recv_depth = p.row_ofs = 0;
            p.target3 = &gs().player_work[s ^ 1];
            p.stun = &gs().stun_work[s];
            p.side_rec = &gs().side_rec[s];
            p.bonus = &gs().bonus_rec[s];
            p.sa_gauge = nullptr;
            p.score_no = 0;
            gs().stun_work[s] = StunWork{};
            gs().stun_work[s].limit = 64;
        }
    }

    PlayerWork& p1() { return gs().player_work[0]; }
    PlayerWork& p2() { return gs().player_work[1]; }

    // 2P put into the damage category with a reaction, as the hit check leaves it.
    void react2P(int16_t reaction) {
        p2().R_No[1] = 1;
        p2().R_No[2] = reaction;
        p2().R_No[3] = 0;
    }

    std::vector<uint8_t> mAnim;
};

TEST_F(DamageReact, DamageStepAgainstHandComputedValues) {
    struct Case {
        const char* name;
        int16_t vital;
        int16_t damage;
        int16_t hit_from;
        uint8_t no_ko;
        uint8_t vital_mode;
        int16_t vital_after;
        uint8_t ko;
        uint8_t ko_mark;
    };
    const Case cases[] = {
        {"plain", 160, 20, -1, 0, 1, 140, 0, 0},
        {"minus one held at zero", 10, 11, -1, 0, 1, 0, 0, 0},
        {"minus two held at zero", 10, 12, -1, 0, 1, 0, 0, 0},
        {"minus three knocks out", 10, 13, -1, 0, 1, -1, 1, 0},
        {"chip knock-out marks", 10, 11, 5, 0, 1, -1, 1, 1},
        {"no knock-out", 10, 50, -1, 1, 1, 0, 0, 0},
        {"vitality mode 5", 10, 50, -1, 0, 5, 10, 0, 0},
        {"already at zero", 0, 1, -1, 0, 1, -1, 1, 0},
    };
    for (const Case& c : cases) {
        reset();
        p2().vitality = c.vital;
        p2().damage = c.damage;
        p2().hit_from = c.hit_from;
        p2().no_ko = c.no_ko;
        p2().score_no = 2;
        gs().side_vital_mode[1] = c.vital_mode;
        damage_apply(&p2());
        EXPECT_EQ(p2().vitality, c.vital_after) << c.name;
        EXPECT_EQ(p2().ko, c.ko) << c.name;
        EXPECT_EQ(p2().ko_mark, c.ko_mark) << c.name;
        EXPECT_EQ(p2().damage, 0) << c.name;
        EXPECT_EQ(gs().score_total[0], 200) << c.name;
        EXPECT_EQ(gs().ko_happened, c.ko) << c.name;
        EXPECT_EQ(gs().ko_slow_count, c.ko ? 95 : 0) << c.name;
    }
}

TEST_F(DamageReact, KnockedOutPlayerTakesNoFurtherDamage) {
    p2().ko = 1;
    p2().vitality = -1;
    p2().damage = 30;
    p2().score_no = 2;
    damage_apply(&p2());
    EXPECT_EQ(p2().vitality, -1);
    EXPECT_EQ(gs().score_total[0], 0);
    EXPECT_EQ(p2().damage, 0);
}

TEST_F(DamageReact, StunFillsToTheLimitAndDizzies) {
    gs().stun_work[1].value = 60 << 16;
    p2().stun_add = 3;
    damage_apply(&p2());
    EXPECT_EQ(gs().stun_work[1].value >> 16, 63);
    EXPECT_EQ(gs().stun_work[1].dizzy, 0);
    p2().stun_add = 1;
    damage_apply(&p2());
    EXPECT_EQ(gs().stun_work[1].dizzy, 1);
    EXPECT_EQ(gs().stun_work[1].value, 0);
    p2().stun_add = 10;  // no stun is gathered while dizzy
    damage_apply(&p2());
    EXPECT_EQ(gs().stun_work[1].value, 0);
    EXPECT_EQ(p2().stun_add, 0);
}

TEST_F(DamageReact, ReactionRowsChooseTheDamageAction) {
    struct Case {
        int16_t reaction;
        uint8_t ko;
        int16_t level;
        int16_t action;
        int16_t row;  // reaction row kept in move_row_ptr
    };
    const Case cases[] = {
        {1, 0, 1, 1, 1},
        {5, 0, 1, 5, 5},
        {32, 0, 1, 12, 32},
        // The air slide of a player on the floor lands at once as the ground slide.
        {11, 0, 1, 5, 5},
        {38, 0, 1, 12, 38},
        {39, 0, 1, 14, 39},
        {19, 0, 1, 25, 19},
        {70, 0, 1, 27, 70},
        {99, 0, 1, 26, 99},
        {105, 0, 1, 18, 105},
        {50, 0, 1, 0, 50},
        {106, 0, 1, 0, 0},
        {300, 0, 1, 0, 0},
        {-4, 0, 1, 0, 0},
        // Knocked out: the conversion by level.
        {32, 1, 0, 24, 17},
        {32, 1, 1, 18, 100},
        {34, 1, 2, 19, 94},
        {42, 1, 1, 18, 103},
        {1, 1, 1, 0, 0},
        {16, 1, 1, 0, 16},
    };
    for (const Case& c : cases) {
        reset();
        react2P(c.reaction);
        p2().ko = c.ko;
        if (c.ko) p2().vitality = -1;
        p2().hit_level = c.level;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[1], 1) << c.reaction;
        EXPECT_EQ(p2().R_No[2], c.action) << c.reaction << " ko " << int(c.ko);
        EXPECT_EQ(p2().move_row_ptr, react_rows.row[c.row]) << c.reaction << " ko " << int(c.ko);
    }
}

TEST_F(DamageReact, RowsPastTheTableAreRefused) {
    EXPECT_TRUE(react_row_set(&p2(), 105));
    EXPECT_EQ(p2().move_row_ptr, react_rows.row[105]);
    for (int32_t n : {106, 255, 30000, -1}) {
        EXPECT_FALSE(react_row_set(&p2(), n)) << n;
        EXPECT_EQ(p2().move_row_ptr, react_rows.row[0]) << n;
        EXPECT_EQ(p2().move_row_ptr[0], 0);
        EXPECT_EQ(p2().move_row_ptr[1], 0);
    }
}

TEST_F(DamageReact, KnockOutConversion) {
    EXPECT_EQ(ko_reaction(19, 2), 91);
    EXPECT_EQ(ko_reaction(33, 0), 17);
    EXPECT_EQ(ko_reaction(35, 1), 100);
    EXPECT_EQ(ko_reaction(35, 3), 95);
    EXPECT_EQ(ko_reaction(36, 0), 17);
    EXPECT_EQ(ko_reaction(36, 2), 36);
    EXPECT_EQ(ko_reaction(37, 2), 91);
    EXPECT_EQ(ko_reaction(38, 3), 96);
    EXPECT_EQ(ko_reaction(64, 0), 18);
    EXPECT_EQ(ko_reaction(65, 1), 65);
    EXPECT_EQ(ko_reaction(69, 1), 105);
    EXPECT_EQ(ko_reaction(70, 1), 70);
    EXPECT_EQ(ko_reaction(88, 1), 91);
    EXPECT_EQ(ko_reaction(90, 1), 102);
    EXPECT_EQ(ko_reaction(97, 1), 97);
    EXPECT_EQ(ko_reaction(106, 1), 0);
    EXPECT_EQ(ko_reaction(12, 1), 0);
}

TEST_F(DamageReact, Reaction88BecomesTheFallWithoutTheOpponentsRule) {
    react2P(88);
    damage_category(&p2());
    EXPECT_EQ(p2().move_row_ptr, react_rows.row[91]);
    EXPECT_EQ(p2().R_No[2], 18);

    reset();
    p1().rules_a = 1u << 25;
    react2P(88);
    damage_category(&p2());
    EXPECT_EQ(p2().move_row_ptr, react_rows.row[88]);
    EXPECT_EQ(p2().R_No[2], 17);

    reset();
    p1().rules_a = 1u << 25;
    gs().stun_work[1].dizzy = 1;
    react2P(88);
    damage_category(&p2());
    EXPECT_EQ(p2().move_row_ptr, react_rows.row[91]);
}

TEST_F(DamageReact, FirstFrameAppliesTheDamageOnce) {
    react2P(32);
    p2().damage = 20;
    p2().score_no = 3;
    damage_category(&p2());
    EXPECT_EQ(p2().vitality, 140);
    EXPECT_EQ(gs().score_total[0], 300);
    damage_category(&p2());
    EXPECT_EQ(p2().vitality, 140);
    EXPECT_EQ(gs().score_total[0], 300);

    // The first frame of reactions 0-11 scores nothing.
    reset();
    react2P(5);
    p2().damage = 20;
    p2().score_no = 3;
    damage_category(&p2());
    EXPECT_EQ(p2().vitality, 140);
    EXPECT_EQ(gs().score_total[0], 0);
}

TEST_F(DamageReact, ArmedHitResponseSwitchesToTheSavedRoutine) {
    react2P(32);
    p2().dmg_mode = 2;
    p2().damage = 40;
    p2().atk_hitstop = 12;
    p2().R_No_save[0] = 4;
    p2().R_No_save[1] = 7;
    p2().R_No_save[2] = 2;
    p1().hitstop_next = 9;
    // The move's animation was left at (4, 7) frame 2 when the reaction began.
    anim_set(&p2(), 1, 32);
    p2().anim_book.anim_slot[1].pos = {4, 7, 2};
    damage_category(&p2());
    EXPECT_EQ(p2().vitality, 160);
    EXPECT_EQ(p2().R_No[1], 4);
    EXPECT_EQ(p2().R_No[2], 7);
    EXPECT_EQ(p2().R_No[3], 2);
    EXPECT_EQ(p2().anim_row, 4) << "the move's animation resumes";
    EXPECT_EQ(p2().anim_col, 7);
    EXPECT_EQ(p2().anim_pos / p2().anim_entry + 1, 2) << "at its saved frame";
    EXPECT_EQ(p2().frame.anim_event, 1);
    const AnimPos left = p2().anim_book.anim_slot[1].pos;
    EXPECT_EQ(left.row, 1) << "the reaction's row and column are kept in its place";
    EXPECT_EQ(left.col, 32);
    EXPECT_EQ(left.frame, 2);
    EXPECT_EQ(p2().dmg_mode, 0);  // 9 for the switch, cleared before any action runs
    EXPECT_EQ(p1().hitstop, 12);
    EXPECT_EQ(p1().shake_count, 6);
    EXPECT_EQ(p1().hitstop_next, 0);

    // Mode 1 takes the damage; a dizzy player reacts instead.
    reset();
    react2P(32);
    p2().dmg_mode = 1;
    p2().damage = 40;
    gs().stun_work[1].dizzy = 1;
    damage_category(&p2());
    EXPECT_EQ(p2().vitality, 120);
    EXPECT_EQ(p2().dmg_mode, 0);
    EXPECT_EQ(p2().R_No[2], 12);
}

TEST_F(DamageReact, ProtectionCountersByHitKindAndSetting) {
    struct Case {
        uint8_t setting;
        int16_t count_before;
        int16_t kind;
        int16_t count;
        int16_t timer;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 161}, {0, 0, 2, 3, 91}, {1, 2, 3, 7, 21}, {2, 10, 6, 15, 3},
        {0, 14, 5, 15, 1}, {0, 9, 7, 0, 0},  {3, 0, 4, 7, 0},
        {0, 0, 5, 10, 1},  {1, 0, 1, 2, 201}, {2, 0, 6, 15, 3},  {2, 0, 5, 10, 41},
    };
    for (const Case& c : cases) {
        gs().side_combo_protect[0] = c.setting;  // the attacking side's setting
        p2().combo_count = c.count_before;
        p2().hit_kind = c.kind;
        juggle_protect(&p2());
        EXPECT_EQ(p2().combo_count, c.count) << int(c.setting) << " " << c.kind;
        EXPECT_EQ(p2().juggle_timer, c.timer) << int(c.setting) << " " << c.kind;
    }
    gs().side_combo_protect[0] = 0;
}

TEST_F(DamageReact, GroundSlideMovesAlongTheBlow) {
    struct Case {
        uint8_t slide;
        uint8_t hit_dir;
        int16_t level;
        int32_t dx;  // pixels after the slide
    };
    // Pattern 4 (row 3, depth column 3): 4 x 4, 4 x 3, 4 x 2, 4 x 1; level 1 slides 1 + 11 steps.
    const Case cases[] = {
        {3, 1, 1, 36},
        {3, 0, 1, -36},
        {0, 1, 1, 4},   // pattern 1
        {3, 1, 0, 30},  // level 0: 1 + 8 steps, 4 x 4 + 4 x 3 + 2
    };
    for (const Case& c : cases) {
        reset();
        react2P(5);
        p2().hit_slide = c.slide;
        p2().hit_dir = c.hit_dir;
        p2().hit_level = c.level;
        const int32_t x0 = p2().x >> 16;
        for (int i = 0; i < 30; ++i) damage_category(&p2());
        EXPECT_EQ((p2().x >> 16) - x0, c.dx) << int(c.slide) << " " << int(c.hit_dir);
        EXPECT_EQ(p2().facing, uint8_t((c.hit_dir - 1) & 1));
        EXPECT_EQ(p2().react_class, 2);
        EXPECT_EQ(p2().R_No[3], 3);
    }
}

TEST_F(DamageReact, SlideStartHalvesTheShakeButNeverBelowFour) {
    struct Case {
        int16_t reaction;  // 5 ground slide, 7 air slide
        int32_t y;
        int16_t shake;
        int16_t want;
    };
    const Case cases[] = {
        {5, 0, 12, 6}, {5, 0, 7, 4}, {5, 0, 0, 4}, {7, 100, 12, 6}, {7, 100, 7, 4}, {7, 100, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reaction << " " << c.shake);
        reset();
        react2P(c.reaction);
        p2().y = c.y << 16;
        p2().shake_next = c.shake;
        damage_category(&p2());
        ASSERT_EQ(p2().R_No[2], c.reaction);
        ASSERT_EQ(p2().R_No[3], 1);
        EXPECT_EQ(p2().shake_count, c.want);
        EXPECT_EQ(p2().shake_next, 0);
    }
}

TEST_F(DamageReact, SlidePushesOnlyWithinTheRangeOfTheBlowAndTheRise) {
    // Flag 8: 128 px on the ground, 160 rising or 96 falling in the air. Flag 1: always on the
    // ground, 128 rising or 80 falling in the air. Neither flag: no push.
    struct Case {
        int16_t flags;
        bool air;
        bool rising;
        int32_t apart;
        bool push;
    };
    const Case cases[] = {
        {8, false, false, 128, true}, {8, false, false, 129, false}, {8, true, true, 160, true},
        {8, true, true, 161, false},  {8, true, false, 96, true},    {8, true, false, 97, false},
        {1, false, false, 300, true}, {1, true, true, 128, true},    {1, true, true, 129, false},
        {1, true, false, 80, true},   {1, true, false, 81, false},   {0, false, false, 10, false},
        {0, true, true, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << (c.air ? " air " : " ground ")
                                        << (c.rising ? "rising " : "") << c.apart);
        reset();
        react2P(c.air ? 7 : 5);
        p2().R_No[3] = c.air ? 2 : 3;  // the air slide's fall, the ground slide's end frames
        p2().react_timer = 10;
        p2().hit_flags = c.flags;
        p2().x = p1().x + (c.apart << 16);
        p2().y = c.air ? 100 << 16 : 0;
        p2().vy = c.air ? (c.rising ? 1 : -1) << 16 : 0;
        p2().push_on = 0;
        damage_category(&p2());
        ASSERT_EQ(p2().R_No[2], c.air ? 7 : 5);
        EXPECT_EQ(p2().push_on != 0, c.push);
    }    // Level in the air (y speed 0) counts as falling: 96 with flag 8, 80 with flag 1.
    for (const int16_t flags : {int16_t(8), int16_t(1)}) {
        reset();
        react2P(7);
        p2().R_No[3] = 2;
        p2().react_timer = 10;
        p2().hit_flags = flags;
        p2().x = p1().x + (100 << 16);
        p2().y = 100 << 16;
        p2().vy = 0;
        p2().ay = 0;
        p2().push_on = 0;
        damage_category(&p2());
        EXPECT_EQ(p2().push_on, 0) << flags;
    }
}

TEST_F(DamageReact, DizzyWearsOffFasterWithPressesAndIsCutWhenTheRoundIsDecided) {
    react2P(19);
    p2().last_hit_move = 0;
    gs().stun_work[1].dizzy = 1;
    damage_category(&p2());
    EXPECT_EQ(p2().R_No[2], 25);
    EXPECT_EQ(gs().stun_work[1].dizzy, 0);
    const int16_t t0 = gs().stun_work[1].dizzy_time;
    EXPECT_GE(t0, 120);
    EXPECT_LT(t0, 152);
    p2().press_weight = 8;
    damage_category(&p2());
    EXPECT_EQ(gs().stun_work[1].dizzy_time, t0 - 4);
    gs().round_decided = 1;
    p2().press_weight = 0;
    damage_category(&p2());
    EXPECT_EQ(gs().stun_work[1].dizzy_time, 48);
    gs().round_decided = 0;
}

TEST_F(DamageReact, WallBounceInTheAirTurnsIntoALaunchWithItsDamage) {
    react_row_set(&p2(), 0);
    p2().R_No[1] = 1;
    p2().R_No[2] = 30;
    p2().R_No[3] = 1;
    p2().y = 40 << 16;
    p2().edge_pushed = 1;
    p2().damage = 10;
    p2().hit_row = 3;
    gs().screen_shake = 0;
    damage_category(&p2());
    EXPECT_EQ(p2().R_No[2], 18);
    EXPECT_EQ(p2().R_No[3], 1);
    EXPECT_EQ(p2().hit_row, 4);
    EXPECT_EQ(p2().hitstop, 3);
    EXPECT_EQ(gs().screen_shake, 6);
    EXPECT_EQ(p2().vitality, 150);

    reset();  // away from the wall it keeps falling
    react_row_set(&p2(), 0);
    p2().R_No[1] = 1;
    p2().R_No[2] = 30;
    p2().R_No[3] = 1;
    p2().y = 40 << 16;
    damage_category(&p2());
    EXPECT_EQ(p2().R_No[2], 30);
    EXPECT_EQ(p2().R_No[3], 2);
}

TEST_F(DamageReact, KnockedOutFallUnlessTheRoundIsWon) {
    p2().vitality = 10;
    EXPECT_EQ(ko_fall_trigger(&p2()), 0);
    p2().vitality = -1;
    p2().hitstop = 5;
    p2().combo_count = 4;
    EXPECT_EQ(ko_fall_trigger(&p2()), 1);
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(p2().R_No[2], 0);
    EXPECT_EQ(p2().R_No[3], 1);
    EXPECT_EQ(p2().hitstop, 0);
    EXPECT_EQ(p2().combo_count, 0);

    reset();
    p2().vitality = -1;
    gs().round_decided = 1;
    gs().round_result = 0;
    gs().round_winner = 1;
    EXPECT_EQ(ko_fall_trigger(&p2()), 0);
    EXPECT_EQ(p2().vitality, 0);
    // Under round result 1 the side named the winner falls all the same.
    reset();
    p2().vitality = -1;
    gs().round_decided = 1;
    gs().round_result = 1;
    gs().round_winner = 1;
    EXPECT_EQ(ko_fall_trigger(&p2()), 1);
    EXPECT_EQ(p2().vitality, -1);
    gs().round_decided = 0;
    gs().round_result = 0;
}

// The reaction's first frame opens a recovery window of 6 frames, none when the blow's
// knock-out flags carry 0x80, 0x100 or 0x800.
TEST_F(DamageReact, FirstFrameOpensTheRecoveryWindowUnlessTheBlowForbidsIt) {
    const int16_t cases[][2] = {{0, 6}, {0x40, 6}, {0x80, 0}, {0x100, 0}, {0x800, 0}};
    for (const auto& c : cases) {
        reset();
        react2P(32);
        p2().ko_flags = c[0];
        p2().recover_on = p2().recover_ok = 1;
        damage_category(&p2());
        EXPECT_EQ(p2().recover_timer, c[1]) << c[0];
        EXPECT_EQ(p2().recover_ok, 0) << c[0];
    }
}

// While lying, event 5 offers the quick stand (the roll by the wanted and the present facing:
// 13, 12, 12, 13) when the recovery is allowed, the player is neither out nor dizzy, has
// vitality left and the round goes on; offered or not it moves a quarter pixel with its motion.
// Event 2 moves it half a pixel.
TEST_F(DamageReact, LyingEventsOfferTheQuickStandAndNudgeThePlayer) {
    struct Case {
        const char* name;
        uint8_t event;
        uint8_t wanted, facing;
        int32_t vx;  // along the facing
        bool offer_blocked;
        std::function<void(PlayerWork&)> prepare;
        int16_t r2;     // 27 when nothing was offered
        int32_t dx;     // in 1/65536 pixel
    };
    const Case cases[] = {
        {"roll, wanted 0 facing 0", 5, 0, 0, 0, false, nullptr, 13, 0},
        {"roll, wanted 1 facing 0", 5, 1, 0, 0, false, nullptr, 12, 0},
        {"roll, wanted 0 facing 1", 5, 0, 1, 0, false, nullptr, 12, 0},
        {"roll, wanted 1 facing 1", 5, 1, 1, 0, false, nullptr, 13, 0},
        {"rolling on along +x", 5, 1, 1, 1 << 16, false, nullptr, 13, 16384},
        {"moving back along -x", 5, 1, 1, -(1 << 16), false, nullptr, 13, -16384},
        {"facing -x, moving forward", 5, 0, 0, 1 << 16, false, nullptr, 13, -16384},
        {"no recovery", 5, 0, 0, 1 << 16, true, [](PlayerWork& p) { p.recover_ok = 0; }, 27,
         -16384},
        {"no vitality left", 5, 0, 0, 0, true, [](PlayerWork& p) { p.vitality = 0; }, 27, 0},
        {"knocked out", 5, 0, 0, 0, true, [](PlayerWork& p) { p.ko = 1; }, 27, 0},
        {"dizzy", 5, 0, 0, 0, true, [](PlayerWork& p) { p.stun->dizzy = 1; }, 27, 0},
        {"rule bit 9", 5, 0, 0, 0, true, [](PlayerWork& p) { p.rules_b = 1u << 9; }, 27, 0},
        {"round decided", 5, 0, 0, 0, true, [](PlayerWork&) { gs().round_decided = 1; }, 27, 0},
        {"event 2 along +x", 2, 1, 1, 1 << 16, true, nullptr, 27, 32768},
        {"event 2 standing still", 2, 1, 1, 0, true, nullptr, 27, 0},
    };
    for (const Case& c : cases) {
        reset();
        p2().sa_gauge = &gs().sa_gauge_work[1];
        anim_set(&p2(), 1, 0);
        react_row_set(&p2(), 70);
        p2().R_No[1] = 1;
        p2().R_No[2] = 27;  // the floor stagger, lying from its step 2
        p2().R_No[3] = 2;
        p2().frame.anim_wait_b = 100;
        p2().frame.anim_event = c.event;
        p2().facing_wanted = c.wanted;
        p2().facing = c.facing;
        p2().vx = c.vx;
        p2().recover_ok = 1;
        if (c.prepare) c.prepare(p2());
        const int32_t x0 = p2().x;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p2().R_No[3], c.offer_blocked ? 2 : 0) << c.name;
        EXPECT_EQ(p2().x - x0, c.dx) << c.name;
        gs().round_decided = 0;
    }
}

// After a fall step the recovery window stays open while its timer runs, unless the player has
// already recovered.
TEST_F(DamageReact, FallKeepsTheRecoveryWindowOpenWhileItsTimerRuns) {
    struct Case {
        int16_t timer;
        uint8_t ok;
        uint8_t on;
    };
    const Case cases[] = {{5, 0, 1}, {5, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        reset();
        anim_set(&p2(), 6, 0);
        p2().y = 100 << 16;  // high up: no landing this frame
        p2().R_No[1] = 1;
        p2().R_No[3] = 2;
        p2().recover_timer = c.timer;
        p2().recover_ok = c.ok;
        p2().recover_on = 0;
        down_land(&p2(), 3, 3);
        EXPECT_EQ(p2().R_No[3], 2) << c.timer << " " << int(c.ok);
        EXPECT_EQ(p2().recover_on, c.on) << c.timer << " " << int(c.ok);
    }
}

// The air slide's first frame: below 8 pixels and not rising the player lands at once into the
// ground slide; otherwise the weakest blows (level 0) keep its motion with 120 per cent of the x
// speed and 60 per cent of a falling y speed. (An attacker without a movement table leaves the
// player's own speeds to adjust.)
TEST_F(DamageReact, AirSlideLandsAtOnceOrAdjustsTheMotionOfAWeakBlow) {
    struct Case {
        const char* name;
        int16_t y;
        int32_t vx, vy;
        int16_t action;  // 5 when it landed at once
        int32_t vx_after, vy_after;
        int32_t ay = -4096;
    };
    const Case cases[] = {
        {"low and falling", 7, 0, -(1 << 16), 5, 0, 0},
        {"low and level", 7, 0, 0, 5, 0, 0},
        {"low but rising", 7, 0, 1 << 16, 7, 0, 1 << 16},
        {"at 8", 8, 0, 0, 7, 0, 0},
        // 2.0 and -1.5 pixels a frame: 1310 x 120 and -983 x 60 in 1/65536.
        {"falling", 40, 2 << 16, -98304, 7, 157200, -58980},
        {"rising keeps its y speed", 40, 2 << 16, 1 << 16, 7, 157200, 1 << 16},
        // Below 12 it also lands when the height 3 frames on is at most 0: from 11 at -6.0 cut to
        // -3932 x 60 = -235920 a frame, 720896 - 3 x 235920 = 13136, pixel 0; from 12 pixel 1.
        {"landing foreseen at 0", 11, 0, -393216, 5, 0, 0, 0},
        {"foreseen at 1 from 12", 12, 0, -393216, 7, 0, -235920, 0},
    };
    for (const Case& c : cases) {
        reset();
        react2P(7);
        p2().hit_level = 0;
        p2().hit_char = 20;
        p2().y = int32_t(c.y) << 16;
        p2().vx = c.vx;
        p2().vy = c.vy;
        p2().ay = c.ay;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[2], c.action) << c.name;
        if (c.action == 5) {
            EXPECT_EQ(p2().y, 0) << c.name;
            continue;
        }
        EXPECT_EQ(p2().y, int32_t(c.y) << 16) << c.name;
        EXPECT_EQ(p2().vx, c.vx_after) << c.name;
        EXPECT_EQ(p2().vy, c.vy_after) << c.name;
        EXPECT_EQ(p2().ay, c.ay) << c.name;
    }
}

// Stronger blows (level 1) adjust the air slide's motion by the direction class of where the
// player will be 5 frames on (32 directions: 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 3, nine times 4,
// 3, 3, 3, 3, 2, 2, 1, 1, 1, 0, 0): the x speed to 80, 75, 70, 80 or 90 per cent; in class 3
// the y speed gains 10 per cent of itself less 1.0, in class 4 it loses 2.0.
TEST_F(DamageReact, AirSlideAdjustsTheMotionOfAStrongerBlowByItsDirection) {
    static const int32_t kClass[32] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                       4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 0, 0};
    static const int32_t kPercent[5] = {80, 75, 70, 80, 90};
    // Classes 0-2 aim back to the present height in their frame count by level 1-3, then add
    // 60, 35 or 20 per cent of the kept y speed.
    static const int32_t kAimFrames[3][3] = {{19, 23, 27}, {15, 18, 21}, {12, 14, 16}};
    static const int32_t kKeep[3] = {60, 35, 20};
    constexpr int32_t kFall = -0x6000;  // the player's own fall, kept through the aim
    bool seen[5] = {};
    for (const int16_t level : {int16_t(1), int16_t(2), int16_t(3)}) {
        for (const int32_t vx : {-3, -1, 0, 1, 3}) {
            for (const int32_t vy : {-5, -3, -1, 1, 3, 5}) {
                const std::string at = std::to_string(level) + ": " + std::to_string(vx) + " " +
                                       std::to_string(vy);
                reset();
                react2P(7);
                p2().hit_level = level;
                p2().hit_char = 20;  // no movement table: the player's own speeds are adjusted
                p2().y = 60 << 16;
                p2().vx = vx << 16;
                p2().vy = vy << 16;
                p2().ax = 0;
                p2().ay = kFall;
                const int32_t cls = kClass[obj_predict_dir(&p2(), 5) & 31];
                seen[cls] = true;
                damage_category(&p2());
                ASSERT_EQ(p2().R_No[2], 7) << at;
                EXPECT_EQ(p2().vx, (vx << 16) / 100 * kPercent[cls]) << at;
                if (cls < 3) {
                    // The aim alone, on a record at the same height under the same fall.
                    ObjWork aim{};
                    aim.y = 60 << 16;
                    aim.ay = kFall;
                    obj_aim_to_y(&aim, kAimFrames[cls][level - 1], 60);
                    ASSERT_NE(aim.vy, 0) << "the fall makes the aim depend on its frames";
                    EXPECT_EQ(p2().vy, aim.vy + (vy << 16) / 100 * kKeep[cls]) << at;
                }
                if (cls == 3) {
                    EXPECT_EQ(p2().vy, (vy << 16) + (vy << 16) / 100 * 10 - 65536) << at;
                }
                if (cls == 4) {
                    EXPECT_EQ(p2().vy, (vy << 16) - 2 * 65536) << at;
                }
            }
        }
    }
    for (int32_t k = 0; k < 5; ++k) EXPECT_TRUE(seen[k]) << "no motion of class " << k;
}

// The slide length each slide action counts down from, by the blow's level: the ground slides
// 8, 11, 14, 16, the air slides 12, 15, 18, 20; the slides with pieces 8, 12, 16, 32 (from a
// crouch, move class 32, 8, 13, 18, 32; with the extra flag 8, 11, 14, 18) and the slide into
// the knock-down 8, 12, 16, 32. The ground and air slides give reaction classes 1-8 by action.
TEST_F(DamageReact, SlideLengthsAndReactionClassesByAction) {
    struct Case {
        const char* name;
        int16_t reaction;
        int16_t level;
        uint8_t move_class;
        uint8_t extra;
        int16_t length;
        uint8_t react_class;
    };
    const Case cases[] = {
        {"ground slide 4, level 0", 4, 0, 0, 0, 8, 1},
        {"ground slide 5, level 1", 5, 1, 0, 0, 11, 2},
        {"ground slide 6, level 2", 6, 2, 0, 0, 14, 3},
        {"ground slide 8, level 3", 8, 3, 0, 0, 16, 5},
        {"ground slide 9", 9, 3, 0, 0, 16, 6},
        {"ground slide 10", 10, 1, 0, 0, 11, 7},
        {"air slide 7, level 2", 7, 2, 0, 0, 18, 4},
        {"air slide 11, level 3", 11, 3, 0, 0, 20, 8},
        {"air slide 7, level 0", 7, 0, 0, 0, 12, 4},
        {"pieces, level 1", 32, 1, 0, 0, 12, 0},
        {"pieces, level 3", 32, 3, 0, 0, 32, 0},
        {"pieces from a crouch, level 1", 32, 1, 32, 0, 13, 0},
        {"pieces from a crouch, level 2", 64, 2, 32, 0, 18, 0},
        {"pieces from move class 33", 32, 1, 33, 0, 12, 0},
        {"pieces with the extra flag, level 3", 32, 3, 32, 1, 18, 0},
        {"pieces with the extra flag, level 1", 64, 1, 0, 1, 11, 0},
        {"into the knock-down, level 3", 17, 3, 0, 0, 32, 0},
        {"into the knock-down, level 2", 17, 2, 0, 0, 16, 0},
    };
    for (const Case& c : cases) {
        reset();
        react2P(c.reaction);
        p2().hit_level = c.level;
        p2().hit_extra = c.extra;
        const bool air = c.reaction == 7 || c.reaction == 11;
        if (air) p2().y = 80 << 16;  // high enough not to land at once
        damage_category(&p2());      // step 0
        ASSERT_EQ(p2().R_No[3], 1) << c.name;
        p2().anim_hdr_a = c.move_class;
        damage_category(&p2());  // step 1 sets the length
        ASSERT_EQ(p2().R_No[3], 2) << c.name;
        // The air slide counts its first frame from the next one; the others count it at once
        // only from step 2 on.
        EXPECT_EQ(p2().react_timer, c.length) << c.name;
        EXPECT_EQ(p2().react_class, c.react_class) << c.name;
    }
}

// The slide into the knock-down of reaction 17 (column 68) takes column 69 when the blow struck
// hurt box 2 or 3, and then keeps the protection counters.
TEST_F(DamageReact, SlideIntoTheKnockDownByTheHurtBox) {
    struct Case {
        int16_t hurt_slot;
        int16_t column;
        int16_t combo_count;
    };
    const Case cases[] = {{0, 68, 0}, {1, 68, 0}, {2, 69, 5}, {3, 69, 5}, {4, 68, 0}};
    for (const Case& c : cases) {
        reset();
        react2P(17);
        p2().hurt_slot = c.hurt_slot;
        p2().combo_count = 5;
        p2().juggle_timer = 40;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[2], 24) << c.hurt_slot;
        EXPECT_EQ(p2().anim_col, c.column) << c.hurt_slot;
        EXPECT_EQ(p2().combo_count, c.combo_count) << c.hurt_slot;
        EXPECT_EQ(p2().juggle_timer, c.combo_count ? 40 : 0) << c.hurt_slot;
    }
}

// The air spin holds for 4, 6, 8 or 10 frames by level (its first frame counted at once); a
// fall faster than 2 pixels a frame recovers into the free jump unless rule bit 21 is set.
TEST_F(DamageReact, AirSpinHoldAndRecoveryByTheFallSpeed) {
    for (int16_t level = 0; level < 4; ++level) {
        reset();
        react2P(88);
        p1().rules_a = 1u << 25;  // 88 stays the air spin
        p2().hit_level = level;
        p2().hit_char = 20;
        p2().rules_a = 1u << 21;
        p2().y = 80 << 16;
        damage_category(&p2());
        ASSERT_EQ(p2().R_No[2], 17);
        ASSERT_EQ(p2().R_No[3], 1);
        damage_category(&p2());
        ASSERT_EQ(p2().R_No[3], 2) << level;
        static const int16_t kHold[4] = {4, 6, 8, 10};
        EXPECT_EQ(p2().react_timer, kHold[level] - 1) << level;
    }
    struct Case {
        int32_t vy;
        uint32_t rules;
        bool recovers;
    };
    const Case cases[] = {{-3 << 16, 0, true},
                          {-(2 << 16) - 1, 0, true},
                          {-2 << 16, 0, false},
                          {-3 << 16, 1u << 21, false}};
    for (const Case& c : cases) {
        reset();
        anim_set(&p2(), 6, 0);
        react_row_set(&p2(), 88);
        p2().R_No[1] = 1;
        p2().R_No[2] = 17;
        p2().R_No[3] = 2;
        p2().react_timer = 5;
        p2().y = 80 << 16;
        p2().vy = c.vy;
        p2().ay = 0;
        p2().rules_a = c.rules;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[1], c.recovers ? 0 : 1) << c.vy;
        EXPECT_EQ(p2().R_No[2], c.recovers ? 23 : 17) << c.vy;
        EXPECT_EQ(p2().air_wait, 7) << c.vy;
    }
}

// The dizzy animation steps 1, 2, 3, 3, 4, 4, 5 times a frame by half the press weight, 5 from
// a press weight of 14 on; the dizzy time wears off by half the press weight.
TEST_F(DamageReact, DizzyAnimationSpeedByThePressWeight) {
    const int16_t cases[][2] = {{0, 1}, {2, 2}, {4, 3}, {5, 3}, {6, 3}, {8, 4},
                                {10, 4}, {12, 5}, {14, 5}, {30, 5}};
    for (const auto& c : cases) {
        reset();
        anim_set(&p2(), 1, 70);
        react_row_set(&p2(), 19);
        p2().R_No[1] = 1;
        p2().R_No[2] = 25;
        p2().R_No[3] = 1;
        p2().frame.anim_wait_b = 200;
        gs().stun_work[1].dizzy_time = 100;
        p2().press_weight = c[0];
        damage_category(&p2());
        EXPECT_EQ(p2().frame.anim_wait_b, 200 - c[1]) << c[0];
        EXPECT_EQ(gs().stun_work[1].dizzy_time, 100 - c[0] / 2) << c[0];
    }
}

// The ground bounce starts at least a pixel up; on the floor it waits 10 frames with box row 1,
// its animation stepping only on odd counts, and goes on into the launch with pieces (18) once
// the count has run out.
TEST_F(DamageReact, GroundBounceWaitsOnTheFloorBeforeItsRelaunch) {
    reset();
    react_row_set(&p2(), 0);
    p2().R_No[1] = 1;
    p2().R_No[2] = 31;
    p2().R_No[3] = 0;
    p2().hit_char = 20;
    damage_action(&p2());
    EXPECT_EQ(p2().y, 1 << 16) << "lifted off the floor";
    EXPECT_EQ(p2().anim_row, 6);
    EXPECT_EQ(p2().anim_col, 10);
    EXPECT_EQ(p2().R_No[3], 1);

    reset();
    anim_set(&p2(), 6, 10);
    react_row_set(&p2(), 0);
    p2().R_No[1] = 1;
    p2().R_No[2] = 31;
    p2().R_No[3] = 3;
    p2().end_wait = 10;
    p2().frame.anim_wait_b = 200;
    int steps = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        if (p2().end_wait & 1) ++steps;  // counts 9, 7, 5, 3 and 1
        damage_action(&p2());
        ASSERT_EQ(p2().R_No[2], 31) << frame;
        EXPECT_EQ(p2().end_wait, 10 - frame);
        EXPECT_EQ(p2().frame.anim_wait_b, 200 - steps) << frame;
        EXPECT_EQ(p2().frame.frame_box, 1);
    }
    EXPECT_EQ(p2().frame.anim_wait_b, 195) << "stepped at the counts 9, 7, 5, 3 and 1";
    damage_action(&p2());
    EXPECT_EQ(p2().R_No[2], 18);
    EXPECT_EQ(p2().R_No[3], 2);
    EXPECT_EQ(p2().anim_col, 17);
}

// Character 8 turns round as its flying launch lands; the others keep their facing.
TEST_F(DamageReact, FlyingLaunchTurnsCharacterEightRoundOnLanding) {
    for (const int16_t chr : {int16_t(8), int16_t(7)}) {
        reset();
        anim_set(&p2(), 6, 11);
        react_row_set(&p2(), 99);
        p2().char_id = chr;
        p2().R_No[1] = 1;
        p2().R_No[2] = 26;
        p2().R_No[3] = 2;
        p2().y = 1 << 16;
        p2().vy = -(4 << 16);
        p2().facing = 1;
        damage_action(&p2());
        ASSERT_EQ(p2().R_No[3], 3) << chr;
        EXPECT_EQ(p2().facing, chr == 8 ? 0 : 1) << chr;
    }
}

// A player put into position goes on into the row's action: the launch with pieces (18) aimed
// back to its height (so it rises against gravity), any other launch not aimed.
TEST_F(DamageReact, ThrownIntoPositionAimsOnlyTheLaunchWithPieces) {
    for (const int16_t next : {int16_t(18), int16_t(19)}) {
        reset();
        const int16_t row[3] = {29, 0, next};
        anim_set(&p2(), 6, 0);
        p2().move_row_ptr = row;
        p2().hit_char = 20;  // no movement table
        p2().vx = p2().vy = 0;
        p2().ay = -4096;
        p2().R_No[1] = 1;
        p2().R_No[2] = 29;
        p2().R_No[3] = 1;
        damage_action(&p2());
        EXPECT_EQ(p2().R_No[2], next);
        if (next == 18) {
            EXPECT_GT(p2().vy, 0) << "aimed back up";
        } else {
            EXPECT_EQ(p2().vy, -4096) << "only gravity";
        }
        p2().move_row_ptr = nullptr;
    }
}

// The reaction's first frame moves a pending hit-stop one frame toward zero before it is taken.
TEST_F(DamageReact, FirstFrameShortensThePendingHitStopByOne) {
    const int16_t cases[][2] = {{5, 4}, {-5, -4}, {1, 0}, {-1, 0}};
    for (const auto& c : cases) {
        reset();
        react2P(32);
        p2().hitstop = 0;
        p2().hitstop_next = c[0];
        damage_category(&p2());
        EXPECT_EQ(p2().hitstop, c[1]) << c[0];
        EXPECT_EQ(p2().hitstop_next, 0) << c[0];
    }
}

// Damage taken on the first frame of reactions 0-11 scores nothing for the attacker; from 12 on
// it scores on the first frame.
TEST_F(DamageReact, FirstFrameScoresOnlyPastTheStandingReactions) {
    const int16_t cases[][2] = {{0, 0}, {4, 0}, {11, 0}, {12, 300}, {13, 300}, {32, 300}};
    for (const auto& c : cases) {
        reset();
        react2P(c[0]);
        p2().damage = 20;
        p2().score_no = 3;
        damage_category(&p2());
        EXPECT_EQ(p2().vitality, 140) << c[0];
        EXPECT_EQ(gs().score_total[0], c[1]) << c[0];
    }
}

// The damage step keeps the damage as the last damage only while a hit response is armed, and
// clears the damage-add mode; the landing step leaves both alone.
TEST_F(DamageReact, DamageStepKeepsTheLastDamageOnlyUnderAHitResponse) {
    struct Case {
        const char* name;
        uint8_t dmg_mode;
        bool land;
        int16_t last, add_mode;
    };
    const Case cases[] = {
        {"no hit response", 0, false, 0, 0},
        {"hit response armed", 3, false, 20, 0},
        {"landing", 3, true, 7, 2},
    };
    for (const Case& c : cases) {
        reset();
        p2().dmg_mode = c.dmg_mode;
        p2().dmg_last = 7;
        p2().dmg_add_mode = 2;
        p2().damage = 20;
        if (c.land)
            damage_apply_land(&p2());
        else
            damage_apply(&p2());
        EXPECT_EQ(p2().vitality, 140) << c.name;
        EXPECT_EQ(p2().dmg_last, c.last) << c.name;
        EXPECT_EQ(p2().dmg_add_mode, c.add_mode) << c.name;
    }
}

// The ground knock-backs slide until the animation's first event, then lie down with the x
// speed divided by 4 (actions 14 and 15) or by 2 (21 and 22).
TEST_F(DamageReact, GroundKnockBackStopsAtItsFirstEventWithItsDivisor) {
    const int16_t cases[][2] = {{14, 2}, {15, 2}, {21, 4}, {22, 4}};
    for (const auto& c : cases) {
        reset();
        anim_set(&p2(), 1, 36);  // a held frame, then event 1
        react_row_set(&p2(), 39);
        p2().R_No[1] = 1;
        p2().R_No[2] = c[0];
        p2().R_No[3] = 2;
        p2().vx = 8 << 16;
        p2().ax = 0;
        damage_action(&p2());
        ASSERT_EQ(p2().R_No[3], 2) << c[0] << ": sliding on";
        EXPECT_EQ(p2().vx, 8 << 16) << c[0];
        damage_action(&p2());
        ASSERT_EQ(p2().R_No[3], 3) << c[0] << ": lying";
        EXPECT_EQ(p2().vx, c[1] << 16) << c[0];
    }
}

// A launch that lands lies down with its x speed divided by 3 (16), 4 (20) or 2 (23).
TEST_F(DamageReact, LaunchLandsWithItsDivisor) {
    const int16_t cases[][2] = {{16, 4}, {20, 3}, {23, 6}};
    for (const auto& c : cases) {
        reset();
        anim_set(&p2(), 6, 1);
        react_row_set(&p2(), 89);
        p2().R_No[1] = 1;
        p2().R_No[2] = c[0];
        p2().R_No[3] = 2;
        p2().y = 1 << 16;
        p2().vy = -(4 << 16);
        p2().vx = 12 << 16;
        p2().ax = p2().ay = 0;
        damage_action(&p2());
        ASSERT_EQ(p2().R_No[3], 3) << c[0] << ": landed";
        EXPECT_EQ(p2().vx, c[1] << 16) << c[0];
        EXPECT_EQ(p2().vy, 0) << c[0];
    }
}

// The knock-down draws at priority 30 on every frame.
TEST_F(DamageReact, KnockDownDrawsAtPriorityThirty) {
    react2P(16);
    p2().def_prio = 12;
    for (int frame = 0; frame < 3; ++frame) {
        damage_category(&p2());
        ASSERT_EQ(p2().R_No[2], 0);
        EXPECT_EQ(p2().base_prio, 30) << frame;
    }
}

// The game's character data, as the battle set-up loads it.
class DamageReactGameData : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        damage_react_link();
    }
    // 2P, 80 pixels from 1P on the ground at full vitality, struck with `reaction` of strength
    // `level`: on the reaction's first frame.
    static PlayerWork& struck(int16_t reaction, int16_t level) {
        PlayerWork& pw = gs().player_work[1];
        pw.x = gs().player_work[0].x + (80 << 16);
        pw.y = pw.vx = pw.vy = pw.ax = pw.ay = 0;
        pw.vitality = 160;
        pw.damage = 0;
        pw.hit_level = level;
        pw.hit_dir = 1;
        pw.hit_row = 0;
        pw.hurt_slot = 0;
        pw.R_No[1] = 1;
        pw.R_No[2] = reaction;
        pw.R_No[3] = 0;
        return pw;
    }
};

// A launched fighter lands lying: frame by frame through the reaction, the poses are the
// airborne one until the landing, then from the landing frame on the lying pose (the one the
// fighter holds longest on the floor) until the get-up; no other pose comes between the fall
// and the lying.
TEST_F(DamageReactGameData, ALaunchedFighterLandsLyingWithoutAStandingFrame) {
    // Launches (reaction: damage action): 89: 16, 93: 19.
    for (const int16_t reaction : {int16_t(89), int16_t(93)}) {
        SCOPED_TRACE(testing::Message() << "reaction " << reaction);
        PlayerWork& pw = struck(reaction, 1);
        std::vector<uint16_t> ground;  // the sprites from the landing frame on
        for (int f = 0; f < 400 && pw.R_No[1] == 1; ++f) {
            damage_category(&pw);
            if (pw.R_No[3] >= 3 && pw.y == 0) ground.push_back(pw.frame.sprite);
            if (!ground.empty() && pw.frame.anim_event == 255) break;  // the get-up's end
        }
        ASSERT_FALSE(ground.empty()) << "it landed";
        // The runs of one sprite in turn; the longest is the lying pose.
        std::vector<std::pair<uint16_t, int>> runs;
        for (uint16_t sprite : ground) {
            if (runs.empty() || runs.back().first != sprite) runs.push_back({sprite, 0});
            ++runs.back().second;
        }
        size_t longest = 0;
        for (size_t i = 1; i < runs.size(); ++i)
            if (runs[i].second > runs[longest].second) longest = i;
        EXPECT_EQ(longest, 0u) << "the landing frame shows sprite " << runs[0].first << " for "
                               << runs[0].second << " frames before the lying sprite "
                               << runs[longest].first;
    }
}

// A slide into a knock-down (reactions 17 and 18, damage action 24: a light blow that knocks out
// turns into them) hands over to the knock-down at its event-1 frame, and the knock-down plays on
// to the lying.
TEST_F(DamageReactGameData, ASlideIntoAKnockDownLiesDown) {
    for (const int16_t reaction : {int16_t(17), int16_t(18)}) {
        SCOPED_TRACE(testing::Message() << "reaction " << reaction);
        PlayerWork& pw = struck(reaction, 0);
        bool slid = false, down = false;
        for (int f = 0; f < 400 && pw.R_No[1] == 1 && !down; ++f) {
            damage_category(&pw);
            slid = slid || pw.R_No[2] == 24;
            down = pw.R_No[2] == 0 && pw.R_No[3] == 2;
        }
        EXPECT_TRUE(slid);
        EXPECT_TRUE(down) << "action " << pw.R_No[2] << " step " << pw.R_No[3];
    }
}

TEST_F(DamageReact, BlowThatKnocksOutLaunchesTheLoser) {
    react2P(32);
    p2().vitality = 10;
    p2().damage = 30;
    damage_category(&p2());
    EXPECT_EQ(p2().ko, 1);
    EXPECT_EQ(p2().vitality, -1);
    EXPECT_EQ(p2().move_row_ptr, react_rows.row[100]);
    EXPECT_EQ(p2().R_No[2], 18);
    EXPECT_GT(p2().y, 0);  // raised to the launch height
}

// Action 26 flies off at three quarters of the speed the player had over its last eight frames,
// its integer part held to 1..4 pixels a frame (16.16 speeds).
TEST_F(DamageReact, FlyingLaunchSpeedFromTheEightFrameSpeed) {
    struct Case {
        int16_t speed8;  // pixels a frame
        int32_t vx;
    };
    const Case cases[] = {
        {4, 3 << 16},           // 3.0
        {5, 0x3C000},           // 3.75
        {2, 0x18000},           // 1.5
        {0, 1 << 16},           // held at 1
        {1, 1 << 16},           // 0.75 held at 1
        {12, 4 << 16},          // 9.0 held at 4
    };
    for (const Case& c : cases) {
        reset();
        react_row_set(&p2(), 99);  // the flying launch (26, 11)
        p2().R_No[1] = 1;
        p2().R_No[2] = 26;
        p2().R_No[3] = 0;
        p2().x_speed8 = c.speed8;
        p2().ax = 0x1234;
        p2().hit_char = 20;  // no movement table: the y acceleration stays the player's
        p2().ay = -10000;
        damage_action(&p2());
        EXPECT_EQ(p2().vx, c.vx) << c.speed8;
        EXPECT_EQ(p2().ay, -8000) << "cut to 80 per cent";
        EXPECT_EQ(p2().ax, 0) << c.speed8;
        EXPECT_EQ(p2().R_No[3], 2) << c.speed8;
    }
}

// The ground knock-backs (actions 14, 15, 21 and 22, like the floor stagger 27) take the x part
// of the attacker's movement row only: a row that also carries a rise keeps them on the floor,
// as the release from a throw into the same actions does.
TEST_F(DamageReact, GroundKnockBackTakesNoRiseFromTheAttackersRow) {
    // Row 1, offset 0 (entry 4): x speed 300, x acceleration -4, stop mode 1; y speed 600, y
    // acceleration -40, y stop mode 1 (all in 1/256 pixel).
    static const int16_t table[8][6] = {{0}, {0}, {0}, {0}, {300, -4, 1, 600, -40, 1}};
    anim_region_add(table, sizeof table);
    const uint8_t* saved = gs().char_data_records[char_data_no[5]][11];
    gs().char_data_records[char_data_no[5]][11] = reinterpret_cast<const uint8_t*>(table);
    const struct {
        int16_t reaction, action;
    } cases[] = {{39, 14}, {65, 15}, {40, 21}, {66, 22}, {70, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action);
        reset();
        game_stop_clear();  // the plain animations have no loop mark to go back to
        react_row_set(&p2(), c.reaction);
        p2().R_No[1] = 1;
        p2().R_No[2] = c.action;
        p2().R_No[3] = 0;
        p2().hit_char = 5;
        p2().recv_row = 1;
        p2().row_ofs = 0;
        p2().vy = p2().ay = 0x5555;
        p2().stop_y = 7;
        damage_action(&p2());
        EXPECT_EQ(p2().vx, 300 * 256);
        EXPECT_EQ(p2().ax, -4 * 256);
        EXPECT_EQ(p2().stop_x, 1);
        EXPECT_EQ(p2().vy, 0);
        EXPECT_EQ(p2().ay, 0);
        EXPECT_EQ(p2().stop_y, 0);
        EXPECT_EQ(p2().R_No[3], 1);
        // The slide along the floor never leaves the ground.
        for (int f = 0; f < 3; ++f) {
            damage_action(&p2());
            EXPECT_EQ(p2().y, 0) << "frame " << f;
        }
    }
    gs().char_data_records[char_data_no[5]][11] = saved;
}

// Action 29 puts the player at the thrower by its thrown-position row: x less the row's offset
// when the thrower faces +x, plus it otherwise; y plus the row's offset; facing the row's bit
// plus the thrower's facing; a still frame of 250 with no event and box index 0.
TEST_F(DamageReact, ThrownIntoPositionAtTheThrower) {
    static const int16_t row[3] = {29, 0, 18};
    for (int32_t r = 0; r < kThrownPosRows; ++r)
        for (uint8_t facing : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(testing::Message() << "row " << r << " facing " << int(facing));
            reset();
            p1().facing = facing;
            p1().x = 150 << 16;
            p1().y = 20 << 16;
            p2().char_id = int16_t(3 + r);
            p2().throw_pos_row = uint8_t(r);
            p2().hurt_slot = uint8_t(r & 1 ? 2 : 0);  // slots up to 2 are placed
            p2().move_row_ptr = row;
            p2().frame.anim_event = 7;
            p2().frame.frame_box = 5;
            p2().R_No[1] = 1;
            p2().R_No[2] = 29;
            p2().R_No[3] = 0;
            damage_action(&p2());
            const ThrownPos& t = thrown_pos_of(p2().char_id, r);
            EXPECT_EQ(p2().x >> 16, facing ? 150 - t.x : 150 + t.x);
            EXPECT_EQ(p2().y >> 16, 20 + t.y);
            EXPECT_EQ(p2().facing, uint8_t((t.facing + facing) & 1));
            EXPECT_EQ(p2().hit_dir, facing);
            EXPECT_EQ(p2().frame.anim_event, 0);
            EXPECT_EQ(p2().frame.anim_wait_b, 250);
            EXPECT_EQ(p2().frame.frame_box, 0);
            EXPECT_EQ(p2().R_No[3], 1);
            // Next frame: the row's action (word 2) takes over from its step 2.
            damage_action(&p2());
            EXPECT_EQ(p2().R_No[2], 18);
            EXPECT_EQ(p2().anim_row, 6);
        }
    // A blow on a hurt slot above 2 goes straight to the row's action.
    reset();
    p1().x = 60 << 16;
    p2().hurt_slot = 3;
    p2().move_row_ptr = row;
    p2().R_No[1] = 1;
    p2().R_No[2] = 29;
    p2().R_No[3] = 0;
    const int32_t x0 = p2().x;
    damage_action(&p2());
    EXPECT_EQ(p2().R_No[2], 18);
    EXPECT_EQ(p2().R_No[3], 1) << "the launch's first frame ran";
    EXPECT_EQ(p2().x, x0) << "not placed at the thrower";
    EXPECT_EQ(p2().anim_row, 6);
    // Rows past the table read row 0.
    EXPECT_EQ(&thrown_pos_of(2, kThrownPosRows), &thrown_pos_of(2, 0));
    EXPECT_EQ(&thrown_pos_of(25, 1), &thrown_pos_of(0, 1));
}

// The air spin recovers into free action 23 at step 1 once the y speed's integer part is below
// -2, showing the character's air-recovery column of the free-action row at the same frame;
// rules_a bit 21 forbids it.
TEST_F(DamageReact, AirSpinRecoversIntoTheFreeJump) {
    for (uint32_t rules : {0u, 1u << 21}) {
        reset();
        p2().char_id = 5;
        p2().rules_a = rules;
        react_row_set(&p2(), 88);  // the air spin (17, 0)
        p2().R_No[1] = 1;
        p2().R_No[2] = 17;
        p2().R_No[3] = 2;
        p2().react_timer = 5;
        p2().y = 60 << 16;
        p2().vy = -4 << 16;
        p2().ay = 0;
        damage_action(&p2());
        if (rules) {
            EXPECT_EQ(p2().R_No[1], 1);
            EXPECT_EQ(p2().R_No[2], 17);
            continue;
        }
        EXPECT_EQ(p2().R_No[1], 0);
        EXPECT_EQ(p2().R_No[2], 23);
        EXPECT_EQ(p2().R_No[3], 1);
        EXPECT_EQ(p2().anim_row, 0);
        EXPECT_EQ(p2().anim_col, air_recovery_columns[5]);
        EXPECT_NE(air_recovery_columns[5], 0);
    }
}

// The launches 18, 19 and the wall bounce 30 share their first air frame: while the player is
// still standing but its opponent is knocked out, the launch turns into the air spin (action 17,
// animation (6, 0)) at once; otherwise it loops back and falls (step 2).
TEST_F(DamageReact, LaunchTurnsIntoTheAirSpinWhenTheOpponentIsOut) {
    const struct {
        int16_t reaction, action;
    } cases[] = {{90, 18}, {93, 19}, {0, 30}};
    for (const auto& c : cases)
        for (const uint8_t opponent_out : {uint8_t(0), uint8_t(1)})
            for (const uint8_t own_out : {uint8_t(0), uint8_t(1)}) {
                SCOPED_TRACE(testing::Message() << "action " << c.action << " opponent out "
                                                << int(opponent_out) << " own out " << int(own_out));
                reset();
                game_stop_clear();  // the plain animations have no loop mark to go back to
                react_row_set(&p2(), c.reaction);
                p2().R_No[1] = 1;
                p2().R_No[2] = c.action;
                p2().R_No[3] = 1;
                p2().y = 60 << 16;
                p2().ko = own_out;
                p1().ko = opponent_out;
                damage_action(&p2());
                if (opponent_out && !own_out) {
                    EXPECT_EQ(p2().R_No[2], 17);
                    EXPECT_EQ(p2().R_No[3], 1);
                    EXPECT_EQ(p2().anim_row, 6);
                    EXPECT_EQ(p2().anim_col, 0);
                } else {
                    EXPECT_EQ(p2().R_No[2], c.action);
                    EXPECT_EQ(p2().R_No[3], 2);
                }
            }
}

// The dizzy duration comes from a 64-entry table: the last blow's move type / 8 picks the group
// (the normal types 0-7 and 16-23 share one, 8-15 are another), (type / 2) AND 3 the table in
// it, the random_64 draw the entry.
TEST_F(DamageReact, DizzyDurationFromTheTableGroupOfTheLastBlow) {
    auto dizzyAfter = [this](uint8_t type, uint16_t random_index) {
        reset();
        react2P(19);
        p2().last_hit_move = type;
        gs().random_index_64 = random_index;
        damage_category(&p2());
        EXPECT_EQ(p2().R_No[2], 25);
        return gs().stun_work[1].dizzy_time;
    };
    for (uint8_t type : {uint8_t(0), uint8_t(2), uint8_t(5), uint8_t(8), uint8_t(14),
                         uint8_t(16), uint8_t(40), uint8_t(75)}) {
        for (uint16_t index : {uint16_t(0), uint16_t(9), uint16_t(63)}) {
            const uint8_t draw = random_table_64[(index + 1) & 63];
            EXPECT_EQ(dizzyAfter(type, index), dizzy_duration(type, draw))
                << int(type) << " " << index;
        }
    }
    // Types 0 and 16 share group and table, type 2 takes the next table, type 8 the other group.
    for (uint8_t draw = 0; draw < 16; ++draw) {
        EXPECT_EQ(dizzy_duration(16, draw), dizzy_duration(0, draw));
        EXPECT_EQ(dizzy_duration(1, draw), dizzy_duration(0, draw));
        EXPECT_EQ(dizzy_duration(8, draw), dizzy_durations.time[1][0][draw]);
        EXPECT_EQ(dizzy_duration(2, draw), dizzy_durations.time[0][1][draw]);
        EXPECT_EQ(dizzy_duration(14, draw), dizzy_durations.time[1][3][draw]);
    }
    EXPECT_NE(dizzy_duration(0, 3), dizzy_duration(8, 3));
    EXPECT_NE(dizzy_duration(0, 3), dizzy_duration(2, 3));
    // The durations themselves: 120, 135, 150, 165 frames for the normal types' tables, 150 to
    // 195 for the others', and 2 frames more for each step of the draw's low four bits, 1 for
    // each of its high two.
    const int32_t rows[][3] = {{0, 0, 120},   {0, 63, 153},  {2, 17, 138}, {6, 31, 196},
                               {8, 0, 150},   {14, 40, 213}, {10, 16, 166}, {4, 15, 180}};
    for (const auto& r : rows)
        EXPECT_EQ(dizzy_duration(r[0], r[1]), r[2]) << "type " << r[0] << ", draw " << r[1];
}

// Every damage frame starts with the reset: the gauge signals among what it clears.
TEST_F(DamageReact, DamageFrameResetClearsTheGaugeSignals) {
    react2P(32);
    p2().sa_gauge = &gs().sa_gauge_work[1];
    gs().sa_gauge_work[1].use_signal = 1;
    gs().sa_gauge_work[1].full_signal = 255;
    p2().special_lock_on = p2().throw_escaped = 1;
    damage_category(&p2());
    EXPECT_EQ(gs().sa_gauge_work[1].use_signal, 0);
    EXPECT_EQ(gs().sa_gauge_work[1].full_signal, 0);
    EXPECT_EQ(p2().special_lock_on, 0);
    EXPECT_EQ(p2().throw_escaped, 0);
    EXPECT_EQ(p2().collide, 1);
}

}  // namespace
