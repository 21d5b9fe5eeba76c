// Throws between two generated fighters in the battle frame: the throw buttons at close range start
// a throw that the hit check connects, the thrower's throw places the thrown player by its hold
// rows, deals the throw's damage and lets it go; a press of the throw buttons inside the thrower's
// clash window ends both in the clash reactions; throws on an airborne, protected or held player
// whiff; the category routines' table lookups by data bytes are bounded.
#include "game/logic/fighters/throws.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"
#include "tools/datagen/game_script_data.h"

namespace {

using fighter_test::frameNo;
using fighter_test::LinkedFighterRig;

constexpr uint16_t kThrowButtons = 0x110;  // light punch and light kick
constexpr uint16_t kUpLever = 0x1;

class Throws : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        fighter_routines_link();                      // every routine a throw passes through
        gs().fighter_hooks.category[4] = attack_category;  // plays the throw attempts
    }
    // Both sides of characters (c0, c1) in the fight, standing `gap` pixels apart facing each
    // other, with plain damage settings.
    void fight(uint8_t c0, uint8_t c1, int16_t gap) {
        setChars(c0, c1, true, true);
        ASSERT_TRUE(runToFight());
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        gs().throws_on = 1;
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);
        std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
        gs().damage_level = 3;
        gs().versus_flag = 0;
        const int32_t mid = (px(0) + px(1)) / 2;
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.x = (s ? mid + gap - gap / 2 : mid - gap / 2) << 16;
            p.y = 0;
            p.facing = p.facing_wanted = uint8_t(s ? 0 : 1);
            p.R_No[1] = 0;
            p.R_No[2] = 1;
            p.R_No[3] = 0;
            p.atk_factor = p.def_factor = 8;
            p.damage_unit = p.defence_div = 32;
            p.damage_cut = 0;
            p.vitality = p.vital_max = 160;
            p.air_wait = 0;
            p.rules_a = p.rules_b = 0;
        }
        run(2);
    }
    // Side s presses the throw buttons `delay` frames from now, for two frames.
    void press(uint32_t s, uint32_t delay, uint16_t extra = 0) {
        const uint32_t f = frameNo() + delay;
        mScript[s][f] = uint16_t(kThrowButtons | extra);
        mScript[s][f + 2] = 0;
    }
    // Runs until player s enters category `cat` (at most `limit` frames); whether it did.
    bool runUntil(uint32_t s, int16_t cat, uint32_t limit = 30) {
        for (uint32_t i = 0; i < limit; ++i) {
            if (gs().player_work[s].R_No[1] == cat) return true;
            step();
        }
        return gs().player_work[s].R_No[1] == cat;
    }
    PlayerWork& p(uint32_t s) { return gs().player_work[s]; }
    // A fresh rig for the next case of a table (the first case uses the test's own).
    void again() {
        if (mUsed) {
            TearDown();
            mScript[0].clear();
            mScript[1].clear();
            SetUp();
        }
        mUsed = true;
    }
    bool mUsed = false;
};

TEST_F(Throws, ThrowButtonsAtCloseRangeThrowAndPlaceTheThrownPlayer) {
    fight(1, 2, 40);
    press(0, 0);
    ASSERT_TRUE(runUntil(0, 2)) << "1P never throws; R_No[1] " << p(0).R_No[1];
    EXPECT_EQ(p(1).R_No[1], 3);
    EXPECT_EQ(p(1).R_No[2], 1);  // held
    EXPECT_EQ(p(0).R_No[2], 1);  // plain throw
    EXPECT_EQ(p(0).anim_col, kThrowColumnFront);
    EXPECT_EQ(p(0).throw_target_char, 2);
    step();
    EXPECT_EQ(p(0).anim_row, 2);
    EXPECT_GT(p(0).special_lock, 0) << "the clash window of the throw's words, counting down";
    EXPECT_LE(p(0).special_lock, 6);
    EXPECT_EQ(p(0).throw_next[0], 0);
    // The next frame the thrown player stands at the first hold row: an arm's length in front,
    // facing the thrower.
    step();
    const datagen::FighterBuild& b = datagen::fighterBuild(1);
    const int32_t arm = b.upper_arm + b.fore_arm;
    EXPECT_EQ(px(1) - px(0), arm + 6);
    EXPECT_EQ(p(1).y, 0);
    EXPECT_EQ(p(1).facing, 0);
    EXPECT_EQ(p(1).anim_row, 3);
    EXPECT_EQ(p(1).held_frame, 2);
    EXPECT_EQ(p(1).base_prio, p(0).base_prio + 1);
    // Lifted: the second hold row.
    run(6);
    EXPECT_EQ(px(1) - px(0), b.fore_arm + 10);
    EXPECT_EQ(p(1).y >> 16, b.torso / 2);
    EXPECT_EQ(p(1).held_frame, 3);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}

TEST_F(Throws, ThrownPlayerIsLetGoIntoALaunchAndTheThrowerStandsAgain) {
    fight(3, 4, 40);
    press(0, 0);
    ASSERT_TRUE(runUntil(0, 2));
    ASSERT_TRUE(runUntil(1, 1, 40)) << "2P never let go";
    // Released by its own frame: the launch named by its held animation, away from the thrower.
    run(1);
    EXPECT_EQ(p(1).R_No[1], 1);
    EXPECT_GT(p(1).y >> 16, 0) << "launched";
    const int16_t x = px(1);
    run(4);
    EXPECT_GT(px(1), x) << "flies away from the thrower";
    ASSERT_TRUE(runUntil(0, 0, 40)) << "the throw ends in the saved routine words";
    EXPECT_EQ(p(0).R_No[2], 1);
    step();
    EXPECT_EQ(p(0).pushing, 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}

TEST_F(Throws, KnockedOutThrownPlayerKeepsItsFrameAtTheRelease) {
    for (const bool ko : {false, true}) {
        SCOPED_TRACE(ko ? "knocked out" : "not knocked out");
        again();
        fight(3, 4, 40);
        press(0, 0);
        ASSERT_TRUE(runUntil(0, 2));
        for (uint32_t i = 0; i < 40 && p(1).R_No[1] == 3; ++i) {
            p(1).ko = ko ? 1 : 0;
            step();
        }
        ASSERT_EQ(p(1).R_No[1], 1);
        EXPECT_EQ(p(1).R_No[2], 91) << "the routine words its held animation saved";
        // The held animation's frame 5 lets go; a player still standing runs on to frame 6.
        EXPECT_EQ(p(1).anim_pos / p(1).anim_entry + 1, ko ? 5 : 6);
    }
}

TEST_F(Throws, ThrowDamageAgainstHandComputedValues) {
    // The generated throw attack has damage level 32: base damage 5 x 32 = 160.
    struct Case {
        const char* name;
        uint8_t level;
        int16_t defence_div;
        int16_t atk_factor;
        int16_t want;
    };
    const Case cases[] = {
        {"plain", 3, 64, 8, 80},          {"stronger defence", 3, 80, 8, 64},  // 160 x 32 / 80
        {"damage level 7", 7, 64, 8, 89},  // 160 x 112 / 100 = 179, x 32 / 64
        {"weak attacker", 3, 64, 6, 60},   // 160 x 6 / 8 = 120, x 32 / 64
        {"all together", 0, 96, 12, 72},   // 160 x 90 / 100 = 144, x 12 / 8 = 216, x 32 / 96
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(5, 6, 40);
        gs().damage_level = c.level;
        p(1).defence_div = c.defence_div;
        p(0).atk_factor = c.atk_factor;
        const uint8_t dmg = p(0).attack_table[16 * datagen::kAttackThrow + 8];
        EXPECT_EQ(dmg, 32);
        press(0, 0);
        ASSERT_TRUE(runUntil(0, 2));
        ASSERT_TRUE(runUntil(1, 1, 40));
        run(30);
        EXPECT_EQ(p(1).vitality, 160 - c.want);
        EXPECT_EQ(gs().side_rec[1].hits, 1) << "the throw counts one combo hit";
    }
}

TEST_F(Throws, BackThrowTurnsTheThrowerRound) {
    fight(7, 8, 40);
    press(0, 0, 0x4);  // back: away from 2P
    ASSERT_TRUE(runUntil(0, 2));
    EXPECT_EQ(p(0).anim_col, kThrowColumnBack);
    const int16_t x0 = px(0);
    for (uint32_t i = 0; i < 20 && p(0).facing == 1; ++i) step();
    EXPECT_EQ(p(0).facing, 0) << "turned round by the throw's event";
    run(3);
    EXPECT_LT(px(1), x0) << "the thrown player goes over to the other side";
}

TEST_F(Throws, FarAwayTheThrowWhiffs) {
    fight(1, 2, 120);
    press(0, 0);
    ASSERT_TRUE(runUntil(0, 4));
    EXPECT_EQ(p(0).R_No[2], 0);  // the ground throw table's attack kind
    run(12);
    EXPECT_NE(p(0).R_No[1], 2);
    EXPECT_NE(p(1).R_No[1], 3);
    EXPECT_EQ(p(1).vitality, 160);
}

TEST_F(Throws, PressInsideTheClashWindowEndsBothInTheClashReactions) {
    struct Case {
        const char* name;
        uint32_t delay;  // frames after the throw connected that 2P presses
        bool clash;
    };
    const Case cases[] = {{"inside the window", 2, true}, {"after the window", 12, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(9, 10, 40);
        press(0, 0);
        ASSERT_TRUE(runUntil(0, 2));
        press(1, c.delay);
        bool clashed = false;
        for (uint32_t i = 0; i < c.delay + 4 && !clashed; ++i) {
            step();
            clashed = p(0).R_No[1] == 0 && p(0).R_No[2] == 48;
        }
        EXPECT_EQ(clashed, c.clash);
        if (c.clash) {
            EXPECT_EQ(p(1).R_No[1], 0);
            EXPECT_EQ(p(1).R_No[2], 47);
            EXPECT_EQ(p(1).vitality, 160) << "no damage";
        } else {
            ASSERT_TRUE(runUntil(1, 1, 40));
            run(20);
            EXPECT_LT(p(1).vitality, 160);
        }
    }
}

TEST_F(Throws, ClashCheckNeedsTheWindowTheThrowAndTheOpponentsButtons) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    PlayerWork& o = p(1);
    auto arm = [&] {
        t.R_No[1] = 2;
        t.R_No[2] = 1;
        t.y = 0;
        t.special_lock = 4;
        o.R_No[1] = 3;
        o.y = 0;
        o.special_lock_on = 0;
        o.throw_escaped = 0;
        o.rules_b = 0;
        o.throw_clash = 1;  // buttons ready
        o.hitstop = 0;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool clash;
    };
    const Case cases[] = {
        {"all hold", [] {}, true},
        {"window closed", [&] { t.special_lock = 0; }, false},
        {"not throwing", [&] { t.R_No[1] = 4; }, false},
        {"escaped at the connect", [&] { o.throw_escaped = 1; }, false},
        {"escaped but both locked", [&] { o.throw_escaped = o.special_lock_on = 1; }, true},
        {"buttons refused", [&] { o.rules_b = 0x400; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arm();
        c.change();
        const int16_t before = t.R_No[1];
        throw_clash_check(&t, &o);
        if (c.clash) {
            EXPECT_EQ(t.R_No[1], 0);
            EXPECT_EQ(t.R_No[2], 48);
            EXPECT_EQ(o.R_No[2], 47);
            EXPECT_EQ(o.hitstop, 1) << "the grabbed side is frozen one frame";
        } else {
            EXPECT_EQ(t.R_No[1], before);
            EXPECT_EQ(o.hitstop, 0);
        }
    }
    // From 9 pixels up the clash reactions are the air ones, each side by its own height.
    struct Height {
        int32_t thrower, opponent;
        int16_t thrower_reaction, opponent_reaction;
    };
    const Height heights[] = {
        {8, 8, 48, 47}, {9, 9, 50, 49}, {30, 30, 50, 49}, {9, 8, 50, 47}, {8, 9, 48, 49}};
    for (const Height& h : heights) {
        SCOPED_TRACE(testing::Message() << h.thrower << " " << h.opponent);
        arm();
        t.y = h.thrower << 16;
        o.y = h.opponent << 16;
        throw_clash_check(&t, &o);
        EXPECT_EQ(t.R_No[2], h.thrower_reaction);
        EXPECT_EQ(o.R_No[2], h.opponent_reaction);
    }
    throw_clash_check(&t, nullptr);  // no opponent: nothing
}

TEST_F(Throws, BothThrowingOnOneFrameOneThrowsByTheFrameParity) {
    struct Case {
        const char* name;
        uint32_t parity;  // of the frame counter before the presses
        bool escape;      // both press again as the throws connect
    };
    const Case cases[] = {{"even, no escape", 0, false},
                          {"odd, no escape", 1, false},
                          {"even, both escape", 0, true},
                          {"odd, both escape", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(11, 12, 40);
        if ((gs().frame_counter & 1) != c.parity) step();
        for (uint32_t s = 0; s < 2; ++s) {
            press(s, 0);
            if (c.escape) {
                mScript[s][frameNo() + 1] = 0;
                mScript[s][frameNo() + 2] = kThrowButtons;
                mScript[s][frameNo() + 4] = 0;
            }
        }
        bool thrown = false;
        for (uint32_t i = 0; i < 20 && !thrown; ++i) {
            step();
            thrown = p(0).R_No[1] == 3 || p(1).R_No[1] == 3;
        }
        ASSERT_TRUE(thrown);
        // The first victim in the list order (1P) is thrown when the frame counter is odd.
        const uint32_t victim = (gs().frame_counter & 1) ? 0 : 1;
        EXPECT_EQ(p(victim).R_No[1], 3);
        EXPECT_EQ(p(victim ^ 1).R_No[1], 2);
        if (c.escape) {
            // The thrown side is marked escaped (its lock flag is the throw attempt's own, kept
            // while the attempt's window is open).
            EXPECT_EQ(p(victim).throw_escaped, 1);
        } else {
            EXPECT_EQ(p(0).special_lock_on, 1);
            EXPECT_EQ(p(1).special_lock_on, 1);
        }
        // Neither clashes: the thrown player's buttons are not pressed inside the window.
        run(3);
        EXPECT_EQ(p(victim).R_No[1], 3);
    }
}

TEST_F(Throws, ThrowsOnAnAirborneProtectedOrHeldPlayerWhiff) {
    struct Case {
        const char* name;
        uint16_t lever;                         // 2P's lever before the throw
        std::function<void(PlayerWork&)> once;  // before the throw
        std::function<void(PlayerWork&)> each;  // every frame of the throw
        bool thrown;
    };
    const Case cases[] = {
        {"standing", 0, nullptr, nullptr, true},
        {"airborne", kUpLever, nullptr, nullptr, false},
        {"protected after landing", 0, nullptr, [](PlayerWork& v) { v.air_wait = 7; }, false},
        {"held by a throw", 0,
         [](PlayerWork& v) {
             anim_set(&v, 3, 0);  // the held pose has no throwable box
             v.R_No[3] = 1;
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(13, 14, 40);
        if (c.lever) {
            mScript[1][frameNo()] = c.lever;
            mScript[1][frameNo() + 3] = 0;
            run(12);
            ASSERT_GT(p(1).y >> 16, 30) << "2P is up in the air";
        }
        if (c.once) c.once(p(1));
        press(0, 0);
        bool thrown = false;
        for (uint32_t i = 0; i < 10 && !thrown; ++i) {
            if (c.each) c.each(p(1));
            step();
            thrown = p(1).R_No[1] == 3;
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(p(0).R_No[1] == 2, c.thrown);
    }
}

TEST_F(Throws, TriggerRefusals) {
    fight(1, 2, 40);
    PlayerWork& pw = p(0);
    CmdWork& cw = gs().cmd_work[0];
    auto ready = [&] {
        pw.R_No[1] = 0;
        pw.R_No[2] = 1;
        pw.R_No[3] = 1;
        pw.rules_b = 0;
        pw.y = 0;
        pw.anim_hdr_a = 0;
        pw.tried_moves = 0;
        gs().round_decided = 0;
        cw.pair_press[0] = 1;
        cw.sw = 0;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        int32_t started;
        int16_t column;
    };
    const Case cases[] = {
        {"neither", [] {}, 1, kThrowTryColumn},
        {"back", [&] { cw.sw = 0x8; }, 1, kThrowTryColumn + 1},
        {"forward", [&] { cw.sw = 0x4; }, 1, kThrowTryColumn + 2},
        {"no buttons", [&] { cw.pair_press[0] = 0; }, 0, 0},
        {"down held", [&] { cw.sw = 0x2; }, 0, 0},
        {"up held", [&] { cw.sw = 0x1; }, 0, 0},
        {"up-forward held", [&] { cw.sw = 0x5; }, 0, 0},
        {"round decided", [&] { gs().round_decided = 1; }, 0, 0},
        {"throws off by rule", [&] { pw.rules_b = 0x100; }, 0, 0},
        {"air, character without air throws",
         [&] {
             pw.anim_hdr_a = 20;
             pw.y = 40 << 16;
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ready();
        c.change();
        EXPECT_EQ(throw_start(&pw), c.started);
        if (c.started) {
            EXPECT_EQ(pw.R_No[1], 4);
            EXPECT_EQ(pw.R_No[2], 0);
            ASSERT_NE(pw.move_row_ptr, nullptr);
            EXPECT_EQ(pw.move_row_ptr[1], c.column);
            EXPECT_TRUE(pw.tried_moves & 0x100);
        }
    }
    gs().round_decided = 0;
}

TEST_F(Throws, AirThrowsOnlyForCharactersWithTheFlagAndHighEnough) {
    fight(2, 1, 40);  // character 2 throws in the air
    PlayerWork& pw = p(0);
    ASSERT_TRUE(char_throw_flags[2] & 0x10);
    gs().cmd_work[0].pair_press[0] = 1;
    gs().cmd_work[0].sw = 0;
    pw.anim_hdr_a = 20;
    pw.y = 20 << 16;
    EXPECT_EQ(throw_start(&pw), 0) << "below 24";
    pw.y = 23 << 16;
    EXPECT_EQ(throw_start(&pw), 0) << "23 is still below 24";
    pw.y = 24 << 16;
    EXPECT_EQ(throw_start(&pw), 1);
    EXPECT_EQ(pw.move_row_ptr[1], kAirThrowTryColumn);
    EXPECT_EQ(pw.move_row_ptr[2], kThrowFallRow);
}

TEST_F(Throws, ThrowerLettingGoDropsTheThrownPlayer) {
    fight(1, 2, 40);
    press(0, 0);
    ASSERT_TRUE(runUntil(0, 2));
    step();
    ASSERT_EQ(p(1).R_No[1], 3);
    // The thrower drops out of the throw: its push flag is gone at the thrown player's next frame.
    p(0).R_No[1] = 0;
    p(0).R_No[2] = 1;
    p(0).R_No[3] = 0;
    step();
    EXPECT_EQ(p(1).R_No[1], 1);
    EXPECT_EQ(p(1).hitstop, 0);
    // Reaction 88 on its first damage frame (fall away).
    EXPECT_NE(p(1).R_No[2], 0);
}

// The release check on its own: while the thrower still pushes nothing changes; once it has let
// go the thrown player falls into reaction 88 at its first step with its hit-stop cleared.
TEST_F(Throws, ReleaseCheckSendsTheThrownPlayerIntoReaction88) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    PlayerWork& v = p(1);
    for (const uint8_t pushing : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(pushing));
        t.pushing = pushing;
        v.R_No[1] = 3;
        v.R_No[2] = 1;
        v.R_No[3] = 4;
        v.hitstop = 5;
        v.hitstop_next = 7;
        v.frame_flip = 0;
        v.dy_next = 3;
        EXPECT_EQ(thrown_release_check(&v, &t), pushing ? 0 : 1);
        EXPECT_EQ(v.R_No[1], pushing ? 3 : 1);
        EXPECT_EQ(v.R_No[2], pushing ? 1 : 88);
        EXPECT_EQ(v.R_No[3], pushing ? 4 : 0);
        EXPECT_EQ(v.hitstop, pushing ? 5 : 0);
        EXPECT_EQ(v.hitstop_next, pushing ? 7 : 0);
        EXPECT_EQ(v.dy_next, pushing ? 3 : 0) << "an unflipped frame needs no lift";
    }
    // Let go on a frame drawn upside down, the thrown player is lifted by its sprite's height;
    // a frame flipped only sideways is not.
    const int32_t height = sprite_height(v.frame.sprite);
    ASSERT_GT(height, 0) << "the standing frame's sprite";
    for (const uint8_t flip : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(int(flip));
        t.pushing = 0;
        v.frame_flip = flip;
        v.dy_next = 3;
        EXPECT_EQ(thrown_release_check(&v, &t), 1);
        EXPECT_EQ(v.dy_next, (flip & 2) ? -height : 0);
    }
}

TEST_F(Throws, AnimationCommandsSetThePlayersSavedRoutineAndThrowWords) {
    fight(1, 2, 40);
    datagen::AnimScript script;
    script.entries = {datagen::animCommand(58, 1, 2, 3), datagen::animCommand(59, 1, 1, 1),
                      datagen::animCommand(34, 0x0304, 7, 8), datagen::animCommand(63),
                      datagen::animFrame({.wait = 30, .sprite = 1})};
    const std::vector<uint8_t> file = datagen::animDataFile({{script}});
    anim_region_add(file.data(), file.size());
    PlayerWork& pw = p(0);
    ASSERT_TRUE(anim_file_install(&pw, file.data(), uint32_t(file.size())));
    pw.target = &p(1);
    for (const uint8_t stop : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(stop));
        gs().stop_frames_wait = stop;
        anim_set(&pw, 0, 0);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_EQ(pw.R_No_save[0], 2);
        EXPECT_EQ(pw.R_No_save[1], 3);
        EXPECT_EQ(pw.R_No_save[2], 4);
        EXPECT_EQ(pw.throw_next[0], 0x0304);
        EXPECT_EQ(pw.throw_next[1], 7);
        // The hold switch names the held state in the third word only while stops are waited.
        EXPECT_EQ(pw.throw_next[2], stop ? 1 : 8);
        EXPECT_EQ(p(1).R_No[1], 3);
        EXPECT_EQ(p(1).R_No[2], 1);
    }
    gs().stop_frames_wait = 0;
    // The throw's start takes the clash window from the first word's high byte.
    pw.throw_next[0] = 0x0304;
    pw.special_lock = 0;
    throw_anim_start(&pw, 0, 0);
    EXPECT_EQ(pw.special_lock, 3);
    EXPECT_EQ(pw.throw_next[0], 4);
}

TEST_F(Throws, ThrowerPriorityFollowsItsFrameFlipAgainstTheOpponents) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    PlayerWork& o = p(1);
    t.def_prio = 10;
    o.def_prio = 20;
    struct Case {
        uint8_t flip;
        int16_t opponent_action;
        int16_t prio;
    };
    // Flip 1 stands one in front of the opponent's own priority, any other flip three behind;
    // no flip, or an opponent in action 3, keeps the thrower's own.
    const Case cases[] = {{0, 1, 10}, {1, 1, 21}, {2, 1, 17}, {3, 2, 17}, {1, 3, 10}, {2, 3, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flip) << " " << c.opponent_action);
        t.R_No[1] = 2;
        t.R_No[2] = 0;  // no throwing action: only the category's own work
        t.R_No[3] = 0;
        t.special_lock = 0;
        t.frame_flip2 = c.flip;
        o.R_No[2] = c.opponent_action;
        throw_category(&t);
        EXPECT_EQ(t.base_prio, c.prio);
    }
}

TEST_F(Throws, PlainThrowTwoTakesItsColumnFromTheThrownPlayersDust) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    p(1).dust_kind = 1;
    for (const int16_t action : {int16_t(1), int16_t(2), int16_t(3)}) {
        SCOPED_TRACE(action);
        t.R_No[1] = 2;
        t.R_No[2] = action;
        t.R_No[3] = 0;
        t.anim_col = kThrowColumnFront;
        throw_category(&t);
        EXPECT_EQ(t.R_No[3], 1);
        EXPECT_EQ(t.anim_row, 2);
        EXPECT_EQ(t.anim_col, action == 2 ? kThrowColumnFront + 1 : kThrowColumnFront);
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}

// The throw's event 3 marks the hit between the two players at the thrown player's middle: x
// halfway between them, y 40 above the thrown player's feet, the thrower's priority less 8.
TEST_F(Throws, ThrowHitPointLiesBetweenThePlayersAtTheThrownPlayersMiddle) {
    fight(1, 2, 40);
    datagen::AnimScript script;
    datagen::AnimFrameSpec f;
    f.sprite = 1;
    f.wait = 1;
    script.entries.push_back(datagen::animFrame(f));
    f.event = 3;
    f.wait = 30;
    script.entries.push_back(datagen::animFrame(f));
    const std::vector<uint8_t> file = datagen::animDataFile({{script}});
    anim_region_add(file.data(), file.size());
    PlayerWork& t = p(0);
    PlayerWork& v = p(1);
    ASSERT_TRUE(anim_file_install(&t, file.data(), uint32_t(file.size())));
    t.target2 = &v;
    t.x = 100 << 16;
    v.x = 141 << 16;
    v.y = 20 << 16;
    t.prio = 30;
    anim_set(&t, 0, 0);
    t.R_No[1] = 2;
    t.R_No[2] = 1;
    t.R_No[3] = 1;
    for (int i = 0; i < 4 && t.frame.anim_event != 4; ++i) throw_category(&t);
    ASSERT_EQ(t.frame.anim_event, 4) << "event 3 taken";
    EXPECT_EQ(t.hit_result.hit_x, 120);
    EXPECT_EQ(t.hit_result.hit_y, 60);
    EXPECT_EQ(t.hit_result.hit_prio, 22);
    // The mark the event spawns: kind 0, a hit (1; 2 would be a guarded mark) and the thrower's
    // facing, in the record's first four argument words.
    const ObjWork* mark = nullptr;
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0x02) mark = &e;
    ASSERT_NE(mark, nullptr) << "the hit mark";
    EXPECT_EQ(mark->work2[0], 0);
    EXPECT_EQ(mark->work2[2], 1);
    EXPECT_EQ(mark->work2[3], t.facing);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}

// At event 7 the thrower takes its saved routine words; plain throw 3 also loads the third row
// of its movement rows then, the other plain throws move on without.
TEST_F(Throws, EventSevenHandsTheThrowerBackAndThrowThreeLoadsItsThirdRow) {
    static const int16_t kRows[3] = {0, 7, 9};
    for (const int16_t action : {int16_t(3), int16_t(1)}) {
        SCOPED_TRACE(action);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        t.R_No[1] = 2;
        t.R_No[2] = action;
        t.R_No[3] = 1;
        t.target2 = &v;
        v.target3 = &t;
        v.R_No[1] = 3;
        v.R_No[2] = 0;
        t.move_row_ptr = kRows;
        t.move_row = 5;
        t.R_No_save[0] = 4;
        t.R_No_save[1] = 12;
        t.R_No_save[2] = 2;
        t.frame.anim_wait_b = 100;
        t.frame.anim_event = 7;
        throw_category(&t);
        EXPECT_EQ(t.frame.anim_event, 0);
        EXPECT_EQ(t.R_No[1], 4);
        EXPECT_EQ(t.R_No[2], 12);
        EXPECT_EQ(t.R_No[3], 2);
        EXPECT_EQ(t.move_row, action == 3 ? 9 : 5);
    }
}

// Every throwing frame refunds the attack bonus when the thrower came from an attack (the
// category before it, 1 or 3): the amounts the thrown player recorded come off the thrower's
// counters, not below 0, and the records are cleared. From any other category nothing changes.
TEST_F(Throws, AThrowFromAnAttackRefundsTheAttackBonusTheThrownPlayerRecorded) {
    struct Case {
        int16_t before;  // the thrower's category on the frame before
        bool refund;
    };
    for (const Case c : {Case{1, true}, Case{3, true}, Case{2, false}, Case{0, false}, Case{4, false}}) {
        SCOPED_TRACE(c.before);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        t.R_No[1] = 2;
        t.R_No[2] = 1;
        t.R_No[3] = 1;
        t.R_No_old[1] = c.before;
        t.target2 = &v;
        v.target3 = &t;
        v.R_No[1] = 3;
        v.R_No[2] = 0;
        t.frame.anim_wait_b = 100;
        t.frame.anim_event = 0;
        const int16_t bonus[3] = {5, 3, 1}, taken[3] = {2, 4, 1};
        for (int i = 0; i < 3; ++i) {
            t.atk_bonus[i] = bonus[i];
            v.bonus_taken[i] = taken[i];
        }
        throw_category(&t);
        const int16_t refunded[3] = {3, 0, 0};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.atk_bonus[i], c.refund ? refunded[i] : bonus[i]) << i;
            EXPECT_EQ(v.bonus_taken[i], c.refund ? 0 : taken[i]) << i;
        }
    }
}

TEST_F(Throws, ActionNumbersOutsideTheTablesDoNothing) {
    fight(1, 2, 40);
    for (int16_t action : {int16_t(0), int16_t(9), int16_t(200), int16_t(-3)}) {
        SCOPED_TRACE(action);
        p(0).R_No[1] = 2;
        p(0).R_No[2] = action;
        p(0).R_No[3] = 0;
        const int32_t x = p(0).x;
        throw_category(&p(0));
        EXPECT_EQ(p(0).R_No[3], 0);
        EXPECT_EQ(p(0).x, x);
        p(1).R_No[1] = 3;
        p(1).R_No[2] = action;
        p(1).R_No[3] = 1;
        thrown_category(&p(1));
        EXPECT_EQ(p(1).R_No[1], 3);
    }
    // A hold row past the end of the table is no row.
    p(0).frame.frame_spare = 0x7fff;
    EXPECT_EQ(hold_pos_of(&p(0)), nullptr);
    p(0).frame.frame_spare = 0;
    EXPECT_EQ(hold_pos_of(&p(0)), nullptr);
    p(0).frame.frame_spare = 1;
    const HoldPos* h = hold_pos_of(&p(0));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->frame, 2);
}

// The thrower's animation events, one frame each: 3 lands the thrown player's damage and opens
// its recovery window for its own length (closed when it has none), turning into event 4; 5
// lands the damage and closes the window; 8 hands the thrown player the throw's three words and
// counts the throw; 9 only counts it.
TEST_F(Throws, ThrowEventsLandTheDamageSetTheWindowAndHandOver) {
    struct Case {
        const char* name;
        uint8_t event;
        int16_t recover_len;
        uint8_t event_after;
        uint8_t on, ok;
        int16_t timer;
        int16_t vital;
        bool handed_over;
        int16_t counted;
    };
    const Case cases[] = {
        {"event 3 with a window", 3, 12, 4, 1, 0, 12, 140, false, 0},
        {"event 3 without one", 3, 0, 4, 0, 0, 0, 140, false, 0},
        {"event 5", 5, 12, 0, 0, 0, 0, 140, false, 0},
        {"event 8", 8, 12, 0, 1, 1, 3, 160, true, 1},
        {"event 9", 9, 12, 0, 1, 1, 3, 160, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        t.R_No[1] = 2;
        t.R_No[2] = 1;
        t.R_No[3] = 1;
        t.target2 = &v;
        v.target3 = &t;
        t.special_lock = 0;
        t.frame.anim_wait_b = 100;  // the frame holds: its event is this frame's
        t.frame.anim_event = c.event;
        t.throw_next[0] = 1;
        t.throw_next[1] = 88;
        t.throw_next[2] = 0;
        v.R_No[1] = 3;
        v.R_No[2] = 1;
        v.R_No[3] = 1;
        v.ko = 0;
        v.damage = 20;
        v.recover_len = c.recover_len;
        v.recover_on = v.recover_ok = 1;
        v.recover_timer = 3;
        gs().grade_on = 1;
        int16_t& count = gs().grade_stats[0][0].count[kGradeThrow];
        count = 0;
        throw_category(&t);
        EXPECT_EQ(t.frame.anim_event, c.event_after);
        EXPECT_EQ(v.recover_on, c.on);
        EXPECT_EQ(v.recover_ok, c.ok);
        EXPECT_EQ(v.recover_timer, c.timer);
        EXPECT_EQ(v.vitality, c.vital);
        EXPECT_EQ(v.R_No[1], c.handed_over ? 1 : 3);
        EXPECT_EQ(v.R_No[2], c.handed_over ? 88 : 1);
        EXPECT_EQ(v.R_No[3], c.handed_over ? 0 : 1);
        EXPECT_EQ(count, c.counted);
        EXPECT_EQ(t.R_No[1], 2) << "the thrower throws on";
    }
}

// The throwing actions' own events on a held frame of the throw: 6 counts 14 combo hits at
// event 20; 8 hands over to special action 23 at event 50; the jumping throw (4) loads the next
// movement row at event 20 and goes on to its fall, which lands back at step 1; the repeated
// jumps (5) add the row at event 20 and load it at event 22, each time moving on a row; the
// run-and-slam (7) waits 10 frames and runs on from step 4 once the opponent touches the edge.
TEST_F(Throws, ThrowingActionsByTheirEvents) {
    struct Case {
        const char* name;
        int16_t action, step;
        uint8_t event;
        int32_t y, vy;  // the thrower's height and y speed, pixels
        uint8_t opp_edge, own_edge;
        int16_t r1, r2, step_after;
        int16_t move_row;  // after, from 5
        int16_t combo_hits;
    };
    const Case cases[] = {
        {"action 6, event 20", 6, 1, 20, 0, 0, 0, 0, 2, 6, 1, 5, 14},
        {"action 6, other event", 6, 1, 21, 0, 0, 0, 0, 2, 6, 1, 5, 0},
        {"action 8, event 50", 8, 1, 50, 0, 0, 0, 0, 4, 23, 1, 5, 0},
        {"action 8, event 51", 8, 1, 51, 0, 0, 0, 0, 2, 8, 1, 5, 0},
        {"jumping, event 20", 4, 1, 20, 0, 0, 0, 0, 2, 4, 2, 6, 0},
        {"jumping, landing", 4, 2, 0, 0, -1, 0, 0, 2, 4, 1, 5, 0},
        {"jumping, event 30 in the air", 4, 2, 30, 50, 0, 0, 0, 2, 4, 3, 6, 0},
        {"repeated, event 22", 5, 1, 22, 0, 0, 0, 0, 2, 5, 1, 6, 0},
        {"repeated, event 21", 5, 1, 21, 0, 0, 0, 0, 2, 5, 1, 5, 0},
        {"repeated, event 1", 5, 1, 1, 0, 0, 0, 0, 2, 5, 2, 5, 0},
        {"slam, opponent at the edge", 7, 4, 0, 50, 0, 1, 0, 2, 7, 5, 5, 0},
        {"slam, only the thrower at the edge", 7, 4, 0, 50, 0, 0, 1, 2, 7, 4, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        t.R_No[1] = 2;
        t.R_No[2] = c.action;
        t.R_No[3] = c.step;
        t.target2 = &v;
        v.target3 = &t;
        v.R_No[1] = 3;
        v.R_No[2] = 0;  // the thrown player stays put
        t.special_lock = 0;
        t.y = c.y << 16;
        t.vy = c.vy << 16;
        t.ay = 0;
        t.move_row = 5;
        v.edge_touch = c.opp_edge;
        t.edge_touch = c.own_edge;
        t.frame.anim_wait_b = 100;
        t.frame.anim_event = c.event;
        // What the throwing category resets on every frame.
        if (t.stun) t.stun->dizzy = 1;
        t.combo_count = 3;
        t.juggle_timer = 9;
        t.collide = 0;
        t.pushing = 0;
        throw_category(&t);
        if (t.stun) {
            EXPECT_EQ(t.stun->dizzy, 0);
        }
        EXPECT_EQ(t.combo_count, 0);
        EXPECT_EQ(t.juggle_timer, 0);
        EXPECT_EQ(t.collide, 1);
        EXPECT_EQ(t.pushing, 1);
        EXPECT_EQ(t.R_No[1], c.r1);
        EXPECT_EQ(t.R_No[2], c.r2);
        EXPECT_EQ(t.R_No[3], c.step_after);
        EXPECT_EQ(t.move_row, c.move_row);
        EXPECT_EQ(gs().side_rec[1].hits, c.combo_hits);
    }
}

// The repeated jumps' event 20 adds the movement row to the speeds the thrower has.
TEST_F(Throws, RepeatedJumpsAddTheirRowToTheSpeeds) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    t.R_No[1] = 2;
    t.R_No[2] = 5;
    t.R_No[3] = 1;
    t.target2 = &p(1);
    p(1).R_No[1] = 3;
    p(1).R_No[2] = 0;
    t.special_lock = 0;
    t.move_row = 1;
    t.vx = 3 << 16;
    t.vy = 2 << 16;
    PlayerWork want = t;
    obj_vel_add(&want, 1);
    PlayerWork loaded = t;
    obj_vel_load(&loaded, 1);
    ASSERT_NE(want.vx, loaded.vx) << "adding and loading must differ for the check to mean anything";
    t.frame.anim_wait_b = 100;
    t.frame.anim_event = 20;
    throw_category(&t);
    EXPECT_EQ(t.vx, want.vx);
    EXPECT_EQ(t.vy, want.vy);
    EXPECT_EQ(t.move_row, 2);
    EXPECT_EQ(t.frame.anim_event, 0);
}

// The run-and-slam's first frame clears the speeds, takes its movement row from word 2 of the
// thrower's row and waits 10 frames.
TEST_F(Throws, RunAndSlamStartsWithItsWait) {
    fight(1, 2, 40);
    PlayerWork& t = p(0);
    static const int16_t row[3] = {0, 0, 7};
    t.R_No[1] = 2;
    t.R_No[2] = 7;
    t.R_No[3] = 0;
    t.target2 = &p(1);
    p(1).R_No[1] = 3;
    p(1).R_No[2] = 0;
    t.special_lock = 0;
    t.anim_col = kThrowColumnFront;
    t.move_row_ptr = row;
    t.vx = 3 << 16;
    throw_category(&t);
    EXPECT_EQ(t.R_No[3], 1);
    EXPECT_EQ(t.end_wait, 10);
    EXPECT_EQ(t.move_row, 7);
    EXPECT_EQ(t.vx, 0);
    t.move_row_ptr = nullptr;
}

// The run-and-slam handles the throw events while it stands at step 4, not while it falls
// through its wait at step 3.
TEST_F(Throws, RunAndSlamHandlesItsEventsOnlyAtItsSteps) {
    for (const int16_t step : {int16_t(3), int16_t(4)}) {
        SCOPED_TRACE(step);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        t.R_No[1] = 2;
        t.R_No[2] = 7;
        t.R_No[3] = step;
        t.target2 = &p(1);
        p(1).R_No[1] = 3;
        p(1).R_No[2] = 0;
        p(1).edge_touch = 0;
        t.special_lock = 0;
        t.y = 50 << 16;
        t.vy = t.ay = 0;
        t.end_wait = 5;
        t.facing = 1;
        t.frame.anim_wait_b = 100;
        t.frame.anim_event = 6;  // turn round
        throw_category(&t);
        EXPECT_EQ(t.facing, step == 4 ? 0 : 1);
        EXPECT_EQ(t.frame.anim_event, step == 4 ? 0 : 6);
    }
}

// The thrown player's release (event 9) from the held animation (3, 60) goes into the slide with
// pieces (damage action 12 at step 1); from any other animation into its saved routine words.
TEST_F(Throws, ReleaseFromTheHeldColumnSixtyGoesIntoTheSlide) {
    for (const int16_t col : {int16_t(60), int16_t(61)}) {
        SCOPED_TRACE(col);
        again();
        fight(1, 2, 40);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        t.R_No[1] = 2;
        t.pushing = 1;  // still holding
        t.frame.frame_spare = 0;
        v.target3 = &t;
        v.R_No[1] = 3;
        v.R_No[2] = 1;
        v.R_No[3] = 1;
        v.ko = 0;
        v.R_No_save[0] = 1;
        v.R_No_save[1] = 91;
        v.R_No_save[2] = 0;
        v.anim_row = 3;
        v.anim_col = col;
        v.frame.anim_wait_b = 100;
        v.frame.anim_event = 9;
        v.y = -(3 << 16);
        t.attack.attack_data[0] = 32;
        // Unless it has recovered, its recovery window starts over, closed.
        const bool recovered = col == 61;
        v.recover_ok = recovered ? 1 : 0;
        v.recover_on = 1;
        v.recover_len = 9;
        v.recover_timer = 3;
        thrown_category(&v);
        EXPECT_EQ(v.R_No[1], 1);
        EXPECT_EQ(v.R_No[2], col == 60 ? 12 : 91);
        EXPECT_EQ(v.R_No[3], col == 60 ? 1 : 0);
        EXPECT_EQ(v.y, 0) << "put back on the floor";
        EXPECT_EQ(v.move_row_ptr, react_rows.row[32]) << "the row of the thrower's reaction";
        EXPECT_EQ(v.recover_timer, recovered ? 3 : 9);
        EXPECT_EQ(v.recover_on, recovered ? 1 : 0);
    }
}

// Held, the thrown player stands where the thrower's hold row puts it (x back from the thrower
// along its facing, y above it, facing by the row's bit, drawn behind for priority flag 2);
// leading, the thrower is put by the thrown player instead. Event 2 takes the pending shake.
TEST_F(Throws, HeldAndLeadingFollowTheThrowersHoldRow) {
    struct Case {
        const char* name;
        bool leading;
        uint8_t facing;  // the thrower's
        uint8_t prio_flag;
    };
    const Case cases[] = {
        {"held, thrower facing +x", false, 1, 0},
        {"held, thrower facing -x, behind", false, 0, 2},
        {"leading, thrower facing +x", true, 1, 0},
        {"leading, thrower facing -x", true, 0, 0},
    };
    static HoldPos holds[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        again();
        fight(1, 2, 40);
        if (!anim_region_end(holds, sizeof holds)) anim_region_add(holds, sizeof holds);
        PlayerWork& t = p(0);
        PlayerWork& v = p(1);
        holds[1] = HoldPos{20, 10, c.prio_flag, 1, 1, 0};
        t.tables[15] = reinterpret_cast<const uint8_t*>(holds);
        t.frame.frame_spare = 1;
        t.pushing = 1;
        t.facing = c.facing;
        t.x = 200 << 16;
        t.y = 30 << 16;
        t.base_prio = 20;
        v.target3 = &t;
        v.R_No[1] = 3;
        v.R_No[2] = c.leading ? 2 : 1;
        v.R_No[3] = 1;
        v.x = 150 << 16;
        v.y = 5 << 16;
        v.held_frame = 1;
        v.frame.anim_wait_b = 100;
        v.frame.anim_event = 2;
        v.shake_next = 7;
        v.shake_count = 0;
        thrown_category(&v);
        ASSERT_EQ(v.R_No[1], 3);
        if (c.leading) {
            EXPECT_EQ(t.x >> 16, c.facing ? 170 : 130);
            EXPECT_EQ(t.y >> 16, -5);
            EXPECT_EQ(v.x >> 16, 150);
        } else {
            EXPECT_EQ(v.x >> 16, c.facing ? 180 : 220);
            EXPECT_EQ(v.y >> 16, 40);
        }
        EXPECT_EQ(v.facing, c.facing ^ 1);
        EXPECT_EQ(v.base_prio, c.prio_flag == 2 ? 19 : 21);
        EXPECT_EQ(v.shake_count, 7);
        EXPECT_EQ(v.shake_next, 0);
        EXPECT_EQ(v.frame.anim_event, 0);
    }
}

// The first frame of holding sets who moves whom: leading makes the thrower follow (push mode
// 1), held not.
TEST_F(Throws, FirstHeldFrameSetsTheThrowersPushMode) {
    fight(1, 2, 40);
    press(0, 0);
    ASSERT_TRUE(runUntil(1, 3));
    step();
    PlayerWork& t = p(0);
    PlayerWork& v = p(1);
    ASSERT_EQ(v.R_No[1], 3);
    t.throw_next[1] = v.anim_col;  // the held animation shown
    for (const int16_t how : {int16_t(2), int16_t(1)}) {
        v.R_No[2] = how;
        v.R_No[3] = 0;
        t.push_mode = 5;
        // The thrown category's first frame: the recovery length from the thrower's first throw
        // word, frame 1 held, and out of the pushes and collisions.
        t.throw_next[0] = 9;
        v.held_frame = 4;
        v.collide = 1;
        v.pushing = 1;
        v.push_pass = 0;
        v.combo_count = 3;
        thrown_category(&v);
        EXPECT_EQ(v.R_No[3], 1);
        EXPECT_EQ(v.recover_len, 9);
        EXPECT_EQ(v.recover_timer, 9);
        EXPECT_EQ(v.held_frame, 1);
        EXPECT_EQ(v.collide, 0);
        EXPECT_EQ(v.pushing, 0);
        EXPECT_EQ(v.push_pass, 1);
        EXPECT_EQ(v.combo_count, 0);
        EXPECT_EQ(t.push_mode, how == 2 ? 1 : 0) << how;
        EXPECT_EQ(v.anim_row, 3);
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}


}  // namespace

// The run-and-slam throw (throwing action 7) runs on while its thrower stays within 64 pixels of
// the stage's limits, past the screen's edge too; beyond them it takes its alternate animation and
// step 3.
TEST_F(Throws, RunAndSlamLeavesItsRangeOnlyBeyondTheStageLimits) {
    fight(0, 1, 80);
    // A stage whose screen centre may go from 192 to 832: the stage spans 0-1024 with the
    // screen's 384 pixels; the screen stands at its middle.
    gs().bg_half_width = 192;
    gs().bg_layer_set[1].min_x = 192;
    gs().bg_layer_set[1].max_x = 832;
    ASSERT_EQ(bg_stage_left(), 0);
    ASSERT_EQ(bg_stage_right(), 1024);
    const int32_t screenRight = 512 + 192;
    struct Case {
        int32_t x;
        int16_t step;
    };
    const Case cases[] = {
        {screenRight + 65, 2},
        {bg_stage_right() + 64, 2},
        {bg_stage_right() + 65, 3},
        {bg_stage_left() - 64, 2},
        {bg_stage_left() - 65, 3},
    };
    for (const Case& c : cases) {
        PlayerWork& t = p(0);
        t.R_No[1] = 2;
        t.R_No[2] = 7;
        t.R_No[3] = 2;
        t.x = c.x << 16;
        t.y = 0;
        obj_vel_clear(&t);
        throw_category(&t);
        EXPECT_EQ(t.R_No[3], c.step) << "x " << c.x << " stage " << bg_stage_left() << ".."
                                     << bg_stage_right();
    }
    // Beyond them it falls for the wait the start set, then takes step 4 on the frame the wait
    // reaches 0.
    PlayerWork& t = p(0);
    t.R_No[3] = 3;
    t.end_wait = 2;
    t.y = 100 << 16;
    obj_vel_clear(&t);
    throw_category(&t);
    EXPECT_EQ(t.R_No[3], 3);
    EXPECT_EQ(t.end_wait, 1);
    throw_category(&t);
    EXPECT_EQ(t.R_No[3], 4);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
}
