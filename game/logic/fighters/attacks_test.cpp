// The attacks of the generated fighters in the fight: a button press starts the posture's normal
// attack, which connects with the other fighter (damage, stun and hit-stop from the generated
// attack rows); a crouching guard blocks a low attack; every character's specials start from
// their command motions and strike; air attacks end through their lag; move numbers and aim rows
// from data stay inside their tables.
#include "game/logic/fighters/attacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/fighters/attack_fight_test_support.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/own_moves.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"
#include "tools/datagen/game_script_data.h"

namespace {

using namespace fighter_test;

constexpr uint32_t kAtOncePerRound = 0x400000;  // rule bit: a special slot starts once a round
constexpr uint16_t kAtLP = 0x10, kAtLK = 0x100, kAtDown = 0x2;

TEST_F(AttackFight, StandingPunchConnectsWithDamageStunAndHitStop) {
    fight(1, 2);
    place(30);
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    d.damage_unit = d.defence_div = 32;  // vitality taken one for one
    const int16_t vital = d.vitality;
    press(0, kAtLP, 2);
    step();
    step();
    ASSERT_EQ(a.R_No[1], 4) << "the press starts an attack";
    EXPECT_EQ(a.R_No[2], 0) << "a ground attack";
    EXPECT_EQ(a.anim_row, 4);
    EXPECT_EQ(a.anim_col, 0) << "the standing light punch";
    ASSERT_TRUE(runUntilStruck(1));
    // The generated light punch (attack 1): damage level at byte 8, stun level at 10, the
    // defender's stop at 13, the reaction at 0.
    const std::vector<uint8_t> row = fighterAttackRow(1, datagen::kAttackStanding);
    EXPECT_EQ(d.hit_result.hit_result_code, 0);
    EXPECT_EQ(a.hit_result.hit_result_code, 1) << "a hit on the ground";
    const int32_t dmg = firstHitDamage(a, d, row);
    EXPECT_GT(dmg, 0);
    static const int32_t kRate[4] = {0, 24, 32, 44};
    const int32_t stun =
        gs().char_stun_table[1][row[10] & 15] * kRate[gs().side_stun_rate[0] & 3] / 32;
    EXPECT_EQ(d.stun_add, stun);
    EXPECT_EQ(d.hitstop_next == 0 ? d.hitstop : d.hitstop_next, int8_t(row[13]));
    for (int i = 0; i < 3; ++i) {
        step();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    EXPECT_EQ(vital - d.vitality, dmg) << "the damage is applied by the defender's next frame";
    EXPECT_GT(d.hitstop, 0) << "the defender freezes";
    EXPECT_EQ(d.R_No[1], 1);
    EXPECT_EQ(d.anim_row, 1) << "a ground reaction";
}

// A normal attack or a missed throw with nothing pressed afterwards runs through its recovery back
// into its stance by itself: the fighter does not stay in the recovery (the round's end waits for
// the fighters to stand).
TEST_F(AttackFight, AnAttackLeftAloneRecoversIntoItsStance) {
    const struct {
        const char* name;
        uint16_t word;
        int16_t stance;  // free action of the stance
    } cases[] = {{"standing punch", kAtLP, 1}, {"standing kick", kAtLK, 1},
                 {"crouching punch", uint16_t(kAtDown | kAtLP), 9},
                 {"missed throw", uint16_t(kAtLP | kAtLK), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fight(1, 2);
        place(c.word == (kAtLP | kAtLK) ? 200 : 30);
        PlayerWork& a = gs().player_work[0];
        press(0, c.word, 2);
        if (c.stance == 9) mScript[0][frameNo() + 2] = kAtDown;  // stays down after the press
        step();
        step();
        ASSERT_EQ(a.R_No[1], 4) << "the press starts an attack";
        uint32_t n = 0;
        for (; n < 240 && !(a.R_No[1] == 0 && a.R_No[2] == c.stance); ++n) step();
        EXPECT_LT(n, 240u) << "still in action " << a.R_No[1] << " " << a.R_No[2];
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
}

TEST_F(AttackFight, CrouchingGuardBlocksALowKick) {
    fight(3, 4);
    place(30);
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    // 2P faces left: back (right), then down-back held long before the kick.
    mScript[1][frameNo()] = 0x8;
    mScript[1][frameNo() + 2] = uint16_t(0x8 | kAtDown);
    run(20);
    d.x = a.x + 30 * 65536;  // back in reach after the step back
    const int16_t vital = d.vitality;
    press(0, uint16_t(kAtDown | kAtLK), 2);
    ASSERT_TRUE(runUntilStruck(1))
        << "1P " << a.R_No[1] << "/" << a.R_No[2] << " col " << a.anim_col << " x " << (a.x >> 16)
        << " 2P " << d.R_No[1] << "/" << d.R_No[2] << " x " << (d.x >> 16) << " result "
        << a.hit_result.hit_result_code;
    EXPECT_EQ(a.R_No[1], 4);
    EXPECT_EQ(a.anim_col, 9) << "the crouching light kick";
    EXPECT_EQ(a.hit_result.hit_result_code, 16) << "guarded";
    EXPECT_EQ(d.R_No[2], 6) << "the crouching guard reaction";
    run(3);
    EXPECT_EQ(d.vitality, vital) << "a guarded normal takes nothing";
    // Without the guard the same kick hits.
    mScript[1][frameNo()] = 0;
    run(40);
    const int16_t vital2 = d.vitality;
    press(0, uint16_t(kAtDown | kAtLK), 2);
    ASSERT_TRUE(runUntilStruck(1));
    EXPECT_EQ(a.hit_result.hit_result_code, 1);
    run(3);
    EXPECT_LT(d.vitality, vital2);
}

// A guard taken as the blow comes, by a fighter that has not walked (crouching, then down-back)
// blocks it: the guard test reads the lever of this frame, not the side of the last walk.
TEST_F(AttackFight, GuardTakenWithoutAWalkBlocksTheBlow) {
    fight(3, 4);
    place(30);
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    mScript[1][frameNo()] = kAtDown;  // 2P crouches, no lever side
    run(20);
    ASSERT_EQ(d.lever_side, 0);
    const int16_t vital = d.vitality;
    press(0, kAtLK, 2);
    for (uint32_t n = 0; n < 20 && a.R_No[1] != 4; ++n) step();
    ASSERT_EQ(a.R_No[1], 4);
    mScript[1][frameNo()] = uint16_t(0x8 | kAtDown);  // down-back (2P faces left) as the kick begins
    ASSERT_TRUE(runUntilStruck(1));
    EXPECT_EQ(a.hit_result.hit_result_code, 16) << "guarded";
    EXPECT_EQ(d.R_No[2], 6) << "the crouching guard reaction";
    run(3);
    EXPECT_EQ(d.vitality, vital);
}

// A fighter that guards a jumping kick in the air falls to the ground and stands there: the
// air guard's slide (guard type with the guard kept as a guard) and the air parry it becomes
// otherwise both hand over to a fall that lands. On no frame does it stand, walk or crouch
// above the floor.
TEST_F(AttackFight, AFighterThatGuardsInTheAirLands) {
    constexpr uint32_t kAutoGuardOnly = 0x80, kGuardStays = 0x1000000;
    struct Case {
        const char* name;
        uint32_t rules;
        int16_t category, action;  // the defender's action after the guarded blow
        uint32_t kick_at;          // frames after the jumps' start
    };
    const Case kCases[] = {
        {"air parry", kAutoGuardOnly, 0, 34, 10},
        {"air parry, later kick", kAutoGuardOnly, 0, 34, 14},
        {"air guard slide", kAutoGuardOnly | kGuardStays, 1, 7, 10},
        {"air guard slide, later kick", kAutoGuardOnly | kGuardStays, 1, 7, 14},
    };
    fight(3, 4);
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        settle(90);
        a.rules_a = kAtNoAutoDefence;
        d.rules_a = c.rules;
        const uint32_t t0 = frameNo();
        mScript[0][t0] = 0x9;  // 1P jumps forward
        mScript[1][t0] = 0x1;  // 2P jumps straight up, then holds back (2P faces left)
        mScript[0][t0 + 3] = 0;
        mScript[1][t0 + 3] = 0x8;
        mScript[0][t0 + c.kick_at] = 0x400;  // heavy kick in the air
        mScript[0][t0 + c.kick_at + 2] = 0;
        bool guarded = false, landed = false, afloat = false;
        for (uint32_t n = 0; n < 240 && !landed && !afloat; ++n) {
            step();
            guarded |= d.R_No[1] == c.category && d.R_No[2] == c.action;
            const bool ground_action = d.R_No[1] == 0 && d.R_No[2] >= 1 && d.R_No[2] <= 15;
            afloat = d.y > 0 && ground_action;
            EXPECT_FALSE(afloat) << "frame " << n << ": action " << d.R_No[2] << " at height "
                                 << (d.y >> 16);
            landed = guarded && d.y == 0 && ground_action;
        }
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_TRUE(guarded) << "the kick is guarded in the air";
        EXPECT_TRUE(landed) << "still in action " << d.R_No[1] << "/" << d.R_No[2] << " at height "
                            << (d.y >> 16);
    }
}

// An air parry falls to the ground whatever motion it began in: a fall under way keeps its
// acceleration, a rising motion without a downward one (as some super arts leave the fighter a
// few pixels up) takes the straight jump's fall instead of rising on for ever.
TEST_F(AttackFight, AnAirParryFallsToTheGroundFromAnyMotion) {
    struct Case {
        const char* name;
        int32_t vy, ay;  // the motion the parry begins in (16.16 pixels a frame)
        bool keeps_ay;
    };
    const Case kCases[] = {
        {"falling from a jump", 2 << 16, -16384, true},
        {"rising with no acceleration", 1 << 16, 0, false},
        {"rising faster and faster", 1 << 16, 12483, false},
    };
    fight(3, 4);
    PlayerWork& d = gs().player_work[1];
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        settle(90);
        d.R_No[1] = 0;
        d.R_No[2] = 34;
        d.R_No[3] = 0;
        d.y = 20 << 16;
        d.vy = c.vy;
        d.ay = c.ay;
        step();
        ASSERT_EQ(d.R_No[2], 34);
        if (c.keeps_ay) EXPECT_EQ(d.ay, c.ay);
        else EXPECT_LT(d.ay, 0) << "no fall";
        bool landed = false;
        int32_t top = 0;
        for (uint32_t n = 0; n < 240 && !landed; ++n) {
            step();
            top = std::max(top, d.y >> 16);
            landed = d.y == 0 && d.R_No[1] == 0 && d.R_No[2] >= 1 && d.R_No[2] <= 15;
        }
        EXPECT_TRUE(landed) << "still in action " << d.R_No[1] << "/" << d.R_No[2] << " at height "
                            << (d.y >> 16);
        EXPECT_LT(top, 120);
    }
}

// A ready gauge lets the art's double quarter circle and a punch start the super art, which
// uses the stock; without a stock the same input starts no art.
TEST_F(AttackFight, SuperArtStartsFromItsCommandWithTheGaugeReady) {
    fight(1, 2);
    place(40);
    PlayerWork& a = gs().player_work[0];
    ASSERT_NE(a.sa_gauge, nullptr);
    sa_gauge_set_art(0);  // the side's chosen art (the first)
    const int slot = a.sa_gauge->art_slots[0];
    ASSERT_GE(slot, 20);
    std::vector<CmdPress> input = {{5, 0, 3}};
    for (int k = 0; k < 2; ++k) input.insert(input.end(), {{2, 0, 1}, {3, 0, 1}, {6, 0, 1}});
    input.push_back({6, kCmdLP, 1});
    a.sa_gauge->ready_flag = 0;
    for (const CmdPress& in : input) {
        mScript[0][frameNo()] = uint16_t(cmdPadWord(in.lever, true) | in.buttons);
        step();
    }
    mScript[0][frameNo()] = 0;
    run(2);
    EXPECT_FALSE(a.R_No[1] == 4 && a.R_No[2] == int16_t(cmd_list(1, false)[slot][3]) &&
                 a.anim_row == 5 && a.anim_col >= datagen::kSuperColumn)
        << "no stock, no art";
    run(40);
    place(40);
    a.sa_gauge->ready_flag = 1;
    playUntilTheArt(a, input);
    ASSERT_EQ(a.R_No[1], 4);
    EXPECT_EQ(a.R_No[2], int16_t(cmd_list(1, false)[slot][3]));
    EXPECT_EQ(a.anim_col, datagen::kSuperColumn + (slot - 20)) << "the art's own animation";
    EXPECT_EQ(a.sa_gauge->ready_flag, 255) << "the stock is taken";
}

// A guarded super art chips the guard's vitality by its damage over the divisor of its attack
// row; a guarded normal chips nothing. Chip damage that would knock out turns the guard into a
// hit that knocks out, unless the attacker's rules forbid chip knock-outs: then the vitality is
// taken down to 0 and the guard holds.
TEST_F(AttackFight, AGuardedSuperArtChipsByItsDivisor) {
    constexpr uint32_t kChipRule = 0x8000, kNoChipKo = 0x10000000;
    struct Case {
        const char* name;
        int16_t vitality;  // 0: full
        uint32_t rules_b;
        bool knocked_out;
    };
    // (The knock-out case last: the fight is over after it.)
    const Case cases[] = {{"full vitality", 0, 0, false},
                          {"chip knock-out forbidden", -1, kNoChipKo, false},
                          {"chip knocks out", -1, 0, true}};
    // A guarded normal chips nothing.
    {
        fight(1, 2);
        PlayerWork& a = gs().player_work[0];
        PlayerWork& d = gs().player_work[1];
        a.rules_a |= kChipRule;
        EXPECT_EQ(fighterAttackRow(1, datagen::kAttackStanding)[11] >> 4, 0);
        settle(30);
        mScript[1][frameNo()] = 0x8;
        run(6);
        d.x = a.x + 30 * 65536;
        const int16_t vital = d.vitality;
        press(0, kAtLP, 2);
        ASSERT_TRUE(runUntilStruck(1));
        EXPECT_EQ(a.hit_result.hit_result_code, 16);
        run(3);
        EXPECT_EQ(d.vitality, vital);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fight(1, 2);
        PlayerWork& a = gs().player_work[0];
        PlayerWork& d = gs().player_work[1];
        a.rules_a |= kChipRule;
        a.rules_b = (a.rules_b & ~kNoChipKo) | c.rules_b;
        sa_gauge_set_art(0);
        const int slot = a.sa_gauge->art_slots[0];
        int16_t row[3];
        std::memcpy(row, char_super_table(1) + slot * 24 - 480, sizeof row);
        const int16_t attack = int16_t(datagen::kAttackSuper + row[1] - datagen::kSuperColumn);
        const std::vector<uint8_t> data = fighterAttackRow(1, attack);
        const int32_t div = data[11] >> 4;
        ASSERT_GT(div, 0) << "a super art chips";
        settle(40);
        // Vitality taken one for two: the art's chip stays below the full vitality, and a
        // vitality just below the chip stays above 6/10 of the full one (no low-vitality cut).
        d.damage_unit = 32;
        d.defence_div = 64;
        const int32_t chip = std::max(firstHitDamage(a, d, data) / div, 1);
        // 2P holds back (it faces left) from the start.
        mScript[1][frameNo()] = 0x8;
        run(6);
        d.x = a.x + 40 * 65536;
        if (c.vitality < 0) d.vitality = int16_t(chip - 1);
        const int16_t vital = d.vitality;
        // The art's command with a stock ready: double quarter circle and a punch.
        a.sa_gauge->ready_flag = 1;
        a.sa_gauge->stock = 1;
        std::vector<CmdPress> input = {{5, 0, 3}};
        for (int k = 0; k < 2; ++k) input.insert(input.end(), {{2, 0, 1}, {3, 0, 1}, {6, 0, 1}});
        input.push_back({6, kCmdLP, 1});
        playUntilTheArt(a, input);
        ASSERT_EQ(a.R_No[1], 4);
        d.x = a.x + 30 * 65536;
        ASSERT_TRUE(runUntilStruck(1, 60)) << "the art never reaches 2P";
        EXPECT_EQ(a.attack.attack_no, attack);
        run(3);
        if (c.knocked_out) {
            EXPECT_EQ(a.hit_result.hit_result_code, 1) << "the guard turned into a hit";
            EXPECT_GE(d.hit_from, 4) << "the guard reaction it turned from";
            EXPECT_LE(d.hit_from, 7);
            EXPECT_EQ(d.ko, 1);
            EXPECT_EQ(d.ko_mark, 1) << "knocked out by chip damage";
            EXPECT_EQ(d.vitality, -1);
        } else {
            EXPECT_EQ(a.hit_result.hit_result_code, 16) << "guarded";
            EXPECT_EQ(d.ko, 0);
            EXPECT_EQ(vital - d.vitality, c.vitality < 0 ? vital : chip);
        }
        mScript[1][frameNo()] = 0;
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
}

// A hit response armed during an attack (the animation's hit-response command) takes a blow in
// its hurt slot without damage, and holds the striker for the hit-stop of byte 14 of that
// attack's row: the striker stays frozen exactly that many frames.
TEST_F(AttackFight, AnArmedHitResponseHoldsTheStrikerForItsAttacksHitStop) {
    constexpr uint16_t kAtHK = 0x400;
    const int16_t kick = int16_t(datagen::kAttackStanding + 5);
    const std::vector<uint8_t> row = fighterAttackRow(2, kick);
    const int16_t hold = row[14];
    ASSERT_GT(hold, 0);
    fight(1, 2);
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    // 2P's heavy kick whiffs from afar; in its recovery 2P stands in reach of 1P's light punch,
    // armed (mode 2, in `slot`) or not. Returns once the punch has met 2P.
    auto kickThenPunch = [&](bool armed, uint8_t slot) {
        settle(120);
        press(1, kAtHK, 2);
        bool loaded = false;
        for (int f = 0; f < 40 && !(loaded && d.frame.frame_attack == 0); ++f) {
            step();
            loaded = loaded || d.attack.attack_no == kick;
        }
        EXPECT_TRUE(loaded) << "the kick's attack row was loaded";
        EXPECT_EQ(d.R_No[1], 4) << "2P recovers from its kick";
        EXPECT_EQ(d.atk_hitstop, hold) << "the row's hit-stop stays with the attack";
        if (armed) {
            d.dmg_mode = 2;
            d.dmg_slot = slot;
            d.R_No_save[0] = 0;  // back to standing
            d.R_No_save[1] = 1;
            d.R_No_save[2] = 0;
            d.anim_book.anim_slot[1].pos = {0, 0, 0};
        }
        d.x = a.x + 30 * 65536;
        press(0, kAtLP, 2);
        for (int f = 0; f < 20; ++f) {
            step();
            if (armed ? d.dmg_mode != 2 : d.R_No[1] == 1) return true;
        }
        return false;
    };
    // Where the punch strikes 2P in its recovery.
    ASSERT_TRUE(kickThenPunch(false, 0)) << "the punch reaches the recovering 2P";
    const uint8_t slot = d.hurt_slot;
    const int16_t vital = (settle(), d.vitality);
    ASSERT_TRUE(kickThenPunch(true, slot));
    EXPECT_EQ(d.dmg_mode, 0) << "the switch was made and its frame is over";
    EXPECT_EQ(d.vitality, vital) << "the response takes no damage";
    EXPECT_EQ(d.R_No[1], 0) << "2P goes on in its named routine";
    // The striker's hit-stop is the row's; when the striker's frame came after the response in
    // this frame it has been frozen once already.
    const int16_t left = a.hitstop;
    EXPECT_TRUE(left == hold || left == hold - 1) << left;
    int frozen = 0;
    while (frozen < 100) {
        const int16_t pos = a.anim_pos, wait = a.frame.anim_wait_b, step3 = a.R_No[3];
        step();
        if (a.anim_pos != pos || a.frame.anim_wait_b != wait || a.R_No[3] != step3) break;
        ++frozen;
    }
    EXPECT_EQ(frozen, left) << "frozen for the hit-stop it was given";
    EXPECT_EQ(a.hitstop, 0);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
}

// Every ground special of every character's command list starts from its motion with the move
// its list names and its own animation, and a special that strikes hits the opponent in reach.
class SpecialsInTheFight : public AttackFight, public ::testing::WithParamInterface<uint8_t> {
protected:
    struct Outcome {
        bool recognised = false;  // the command was ready when the button came
        bool started = false;
        bool hit = false;
        // While the attack was out: the closest the two came (pixels between their positions)
        // and the attacker's height then.
        int32_t gap = 0x7fff;
        int32_t height = 0;
    };
    // Plays special i's motion (each step held `stretch` times as long) and the press; checks the
    // move it starts and runs it against the opponent `dist` pixels ahead.
    Outcome attempt(int i, int motion, int stretch, int16_t dist) {
        Outcome o;
        const uint8_t c = uint8_t(gs().player_work[0].char_id);
        PlayerWork& a = gs().player_work[0];
        PlayerWork& d = gs().player_work[1];
        settle();
        // Only special i may start: the others count as used this round.
        a.rules_b |= kAtOncePerRound;
        a.slots_used = 0;
        for (int s = 28; s < 38; ++s)
            if (s != 28 + i) a.slots_used |= uint64_t(1) << s;
        std::vector<CmdPress> input = {{5, 0, 2}};
        for (CmdPress p : cmdMotionInput(motion)) {
            p.frames *= stretch;
            input.push_back(p);
        }
        play(input);
        const int16_t move = int16_t(cmd_list(c, false)[28 + i][3]);
        // A motion that ends on the special's own button (a kick mash, a sequence closing on a
        // kick) starts the special from the motion; the slot is reloaded then and shows no ready.
        o.recognised = gs().cmd_work[0].ready[28 + i] > 0 || (a.R_No[1] == 4 && a.R_No[2] == move);
        play({{5, uint16_t(kCmdLP | kCmdLK), 1}});
        for (int f = 0; f < 3 && a.R_No[1] != 4; ++f) step();
        if (a.R_No[1] != 4) return o;
        o.started = true;
        EXPECT_EQ(a.R_No[2], move) << "character " << int(c) << " special " << i;
        // A light attack that the press started first and the special cancels may hold it in
        // hit-stop for a while.
        for (int f = 0; f < 30 && a.anim_row != 5 && a.R_No[1] == 4; ++f) step();
        EXPECT_EQ(a.anim_row, 5);
        EXPECT_EQ(a.anim_col, i) << "character " << int(c) << " special " << i
                                 << " shows its own animation";
        d.x = a.x + dist * 65536;  // the opponent in reach however far the motion walked
        for (int f = 0; f < 60 && !o.hit; ++f) {
            step();
            EXPECT_FALSE(game_stopped())
                << game_stop_report() << " character " << int(c) << " special " << i;
            if (game_stopped()) return o;
            o.hit = d.R_No[1] == 1;
            const int32_t gap = std::abs((d.x - a.x) >> 16);
            if (a.attack.attack_no != 0 && gap < o.gap) {
                o.gap = gap;
                o.height = a.y >> 16;
            }
        }
        return o;
    }
};

TEST_P(SpecialsInTheFight, StartFromTheirMotionAndStrike) {
    const uint8_t c = GetParam();
    fight(c, uint8_t(c == 0 ? 1 : 0));
    const int n = int(datagen::fighterSpecialCount(c));
    int recognised = 0;
    for (int i = 0; i < n; ++i) {
        // Motions through an up lever leave the ground before they are complete.
        const int motion = cmd_ground_motion(c, i);
        if (motion == 7 || motion == 9 || motion == 15) continue;
        // A special strikes the standing opponent when its pose has an attack box whose lower edge
        // is below the top of a standing pose's hurt boxes; a special that throws an object
        // strikes with the object (the thrown objects' tests).
        const uint16_t pose = datagen::fighterSpecialPose(c, uint32_t(i));
        const datagen::FighterBoxes boxes = datagen::fighterBoxes(c, pose);
        const datagen::FighterBoxes stand =
            datagen::fighterBoxes(c == 0 ? 1 : 0, datagen::kPoseStand);
        int32_t top = 0;
        for (const datagen::FighterBox& h : stand.hurt) top = std::max(top, int32_t(h.y + h.h));
        const datagen::FighterBox& atk = boxes.attack;
        const bool strikes = pose != datagen::kPoseFireball && atk.w != 0 && atk.y < top;
        // It must land when, at the closest the two came while the attack was out, its box met
        // one of the opponent's standing hurt boxes (the opponent faces the other way).
        auto meets = [&](const Outcome& o) {
            bool met = false;
            for (const datagen::FighterBox& h : stand.hurt) {
                const int32_t y = atk.y + o.height, near = o.gap - h.x - h.w, far = o.gap - h.x;
                met = met || (h.w != 0 && y < h.y + h.h && h.y < y + atk.h &&
                              atk.x + atk.w > near && atk.x < far);
            }
            return strikes && met;
        };
        // Played briskly at mid range, else held two frames a step close in.
        Outcome o = attempt(i, motion, 1, 30);
        if (!o.started || (strikes && !o.hit)) o = attempt(i, motion, 2, 16);
        if (!o.started || (strikes && !o.hit)) o = attempt(i, motion, 2, 6);
        EXPECT_TRUE(o.recognised) << "character " << int(c) << " special " << i << " motion " << motion;
        ++recognised;
        EXPECT_TRUE(o.started) << "character " << int(c) << " special " << i;
        if (meets(o)) {
            EXPECT_TRUE(o.hit) << "character " << int(c) << " special " << i << " strikes at "
                               << o.gap << " pixels";
        }
    }
    // Without the game's command recognition in the fight nothing would be checked at all.
    EXPECT_GT(recognised, 0) << "character " << int(c);
    RecordProperty("recognised", recognised);
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, SpecialsInTheFight, ::testing::Range<uint8_t>(0, 20));

}  // namespace

namespace {

// ---- Pieces of the category on a bare record ---------------------------------------------------

class AttackParts : public ::testing::Test {
protected:
    void SetUp() override {
        attack_tables_reset();  // the common tables, whichever characters earlier tests loaded
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().player_work[1].number = 1;
        gs().battle_kind = 0;
    }
    void TearDown() override {
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
    }
    PlayerWork& pw = gs().player_work[0];
};

TEST_F(AttackParts, AirAttackEndsInTheJumpOfItsMoveClass) {
    struct Case {
        uint8_t move_class;
        int16_t jump;  // 0: none
    };
    const Case cases[] = {{14, 18}, {16, 19}, {22, 22}, {30, 26},
                          {13, 0},  {15, 0},  {31, 0},  {0, 0}};
    for (const Case& c : cases) {
        pw.anim_hdr_a = c.move_class;
        pw.R_No[2] = 3;
        EXPECT_EQ(air_attack_end_jump(&pw), c.jump != 0) << int(c.move_class);
        EXPECT_EQ(pw.R_No[2], c.jump ? c.jump : 3) << int(c.move_class);
    }
}

// The jump attack's air step at the move-over event: an even move class of 14-30 goes back to its
// jump (free category, step 1); any other class, or rule bit 20, stays in the attack, so that it
// ends through the attack-end decision once it lands. The event is used up either way.
TEST_F(AttackParts, AirAttackEndGoesBackToItsJumpOnlyByClassAndRule) {
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        const char* name;
        uint8_t move_class;
        uint32_t rules_a;
        int16_t category, action, step;
    };
    const Case cases[] = {
        {"class 14", 14, 0, 0, 18, 1},      {"class 30", 30, 0, 0, 26, 1},
        {"odd class", 21, 0, 4, 3, 2},      {"class above 30", 32, 0, 4, 3, 2},
        {"class below 14", 12, 0, 4, 3, 2}, {"rule bit 20", 14, 1u << 20, 4, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pw = PlayerWork{};
        pw.move_row_ptr = row;
        pw.R_No[0] = 4;
        pw.R_No[1] = 4;
        pw.R_No[2] = 3;
        pw.R_No[3] = 2;
        pw.y = 40 << 16;
        pw.anim_hdr_a = c.move_class;
        pw.rules_a = c.rules_a;
        pw.frame.anim_event = 64;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[1], c.category);
        EXPECT_EQ(pw.R_No[2], c.action);
        EXPECT_EQ(pw.R_No[3], c.step);
        EXPECT_EQ(pw.frame.anim_event, 0);
        EXPECT_EQ(pw.y, 40 << 16) << "still in the air";
    }
}

// The rising attack's fall by the attack's result: a hit quarters the x speed, a guard quarters it
// and stops the rise and waits, a parry stops the rise and sends the attacker back at half speed.
TEST_F(AttackParts, RisingAttackFallFollowsTheResult) {
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        const char* name;
        int16_t result;
        int32_t vx, vy;
        int16_t step;
    };
    // Start: x speed 4.0 and y speed 3.0 a frame, 40 pixels up, no acceleration.
    const Case cases[] = {
        {"no result yet", 0, 0x40000, 0x30000, 2},
        {"hit", 1, 0x10000, 0x30000, 4},
        {"hit from behind", 2, 0x10000, 0x30000, 4},
        {"guard", 16, 0x10000, 0, 3},
        {"air guard", 32, 0x10000, 0, 3},
        {"parry", 64, -0x20000, 0, 4},
        {"air parry", 0x80, -0x20000, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pw = PlayerWork{};
        pw.move_row_ptr = row;
        pw.facing = 1;
        pw.R_No[1] = 4;
        pw.R_No[2] = 10;
        pw.R_No[3] = 2;
        pw.x = 100 << 16;
        pw.y = 40 << 16;
        pw.vx = 0x40000;
        pw.vy = 0x30000;
        pw.hit_result.hit_result_code = c.result;
        attack_category(&pw);
        EXPECT_EQ(pw.x, 104 << 16) << "this frame's move used the old speed";
        EXPECT_EQ(pw.y, 43 << 16);
        EXPECT_EQ(pw.vx, c.vx);
        EXPECT_EQ(pw.vy, c.vy);
        EXPECT_EQ(pw.R_No[3], c.step);
    }
    // The guard's wait: step 3 counts it down and goes on to step 4 on the frame it reaches 0.
    pw = PlayerWork{};
    pw.move_row_ptr = row;
    pw.R_No[1] = 4;
    pw.R_No[2] = 10;
    pw.R_No[3] = 3;
    pw.end_wait = 2;
    attack_category(&pw);
    EXPECT_EQ(pw.R_No[3], 3);
    EXPECT_EQ(pw.end_wait, 1);
    attack_category(&pw);
    EXPECT_EQ(pw.R_No[3], 4);
}

// The air attack that starts its own jump never rises under its own power after the start: from
// the floor its rising step hands over to the fall at once, where the jump attack still rises.
TEST_F(AttackParts, OwnJumpAirAttackFallsWhereTheJumpAttackRises) {
    static const int16_t row[3] = {0, 0, 0};
    // The jump attack rises under its own power only below 16 pixels.
    struct Case {
        int16_t kind;
        int32_t y;
        int16_t step;
    };
    const Case cases[] = {{3, 0, 1}, {15, 0, 2}, {3, 15, 1}, {3, 16, 2}};
    for (const Case& c : cases) {
        pw = PlayerWork{};
        pw.move_row_ptr = row;
        pw.facing = 1;
        pw.R_No[1] = 4;
        pw.R_No[2] = c.kind;
        pw.R_No[3] = 1;
        pw.y = c.y << 16;
        pw.vy = 0x50000;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[3], c.step) << c.kind << " at " << c.y;
        EXPECT_EQ(pw.y, (c.y + 5) << 16) << c.kind << " at " << c.y;
    }
}

// A ground attack's event 20: the plain kinds (0, 11-13) go on as kind 4 and collide again; kind 4
// goes on as kind 1 and stops colliding. Without the event each keeps its kind.
TEST_F(AttackParts, GroundAttackSwitchesItsKindOnEvent20) {
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        int16_t kind;
        uint8_t event;
        int16_t next;
        uint8_t collide;
    };
    const Case cases[] = {{0, 20, 4, 1}, {11, 20, 4, 1}, {13, 20, 4, 1},
                          {4, 20, 1, 0}, {0, 0, 0, 0},   {4, 0, 4, 1}};
    for (const Case& c : cases) {
        pw = PlayerWork{};
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = c.kind;
        pw.R_No[3] = 1;
        pw.frame.anim_event = c.event;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[2], c.next) << c.kind << " event " << int(c.event);
        EXPECT_EQ(pw.collide, c.collide) << c.kind << " event " << int(c.event);
        EXPECT_EQ(pw.frame.anim_event, 0) << c.kind;
    }
}

// A lunge's event 40 turns it into the back dash while exactly the three punches are held.
TEST_F(AttackParts, LungeTurnsIntoTheBackDashOnThreePunches) {
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        const char* name;
        uint16_t buttons;
        bool dash;
    };
    const Case cases[] = {
        {"three punches", 0x70, true},
        {"three punches with the lever", 0x75, true},
        {"two punches", 0x30, false},
        {"three punches and a kick", 0x170, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdWork cmd{};
        cmd.sw = c.buttons;
        pw = PlayerWork{};
        pw.cmd_work = &cmd;
        pw.char_id = 4;
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = 19;
        pw.R_No[3] = 1;
        pw.frame.anim_event = 40;
        ASSERT_EQ(special_move_kind(4, 19), 'L');
        special_move_dispatch(&pw);
        EXPECT_EQ(pw.R_No[1], c.dash ? 0 : 4);
        EXPECT_EQ(pw.R_No[2], c.dash ? 6 : 19);
        EXPECT_EQ(pw.R_No[3], c.dash ? 0 : 1);
        pw.cmd_work = nullptr;
    }
}

TEST_F(AttackParts, AirLagFollowsTheResult) {
    struct Case {
        int16_t result;
        uint8_t armed;
        uint8_t move_type;
        int16_t lag;
    };
    // No result or still armed: 6, 8, ...; hit: 3, 4, ...; parry: 2, ...; guard: 4, 5, ...
    const Case cases[] = {{0, 0, 0, 6},  {1, 1, 0, 6},  {1, 0, 0, 3},  {2, 0, 2, 4},
                          {64, 0, 0, 2}, {16, 0, 0, 4}, {32, 0, 4, 6}, {0x22, 0, 0, 8},
                          {1, 0, 6, 4},  {64, 0, 6, 3}};
    for (const Case& c : cases) {
        pw.hit_result.hit_result_code = c.result;
        pw.atk_armed = c.armed;
        pw.anim_hdr_b = c.move_type;
        EXPECT_EQ(air_attack_lag(&pw), c.lag) << c.result << " " << int(c.move_type);
    }
}

TEST_F(AttackParts, AirAttackWithoutBoxesEndsAfterItsLag) {
    pw.y = 40 << 16;
    pw.box[kBoxRowWord[kBoxAttack]] = 3;
    pw.atk_armed = 1;
    air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 1);
    air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 1) << "boxes and armed: it waits";
    pw.atk_armed = 0;  // the attack hit
    pw.hit_result.hit_result_code = 1;
    air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 2);
    EXPECT_EQ(pw.air_count, 3);
    pw.box[kBoxRowWord[kBoxAttack]] = 0;
    for (int i = 0; i < 3; ++i) air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 3);
    EXPECT_EQ(pw.frame.anim_event, 0);
    air_attack_state(&pw);
    EXPECT_EQ(pw.frame.anim_event, 64) << "no boxes left: the move is over";
    pw.y = 0;
    air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 0) << "on the floor";
}

// Animation rows 0-5 of one column each, a single long frame: enough for an attack's first frame.
// Row 0's frame (where a landing goes) may carry an event.
std::vector<uint8_t> oneFrameRows(uint8_t row0_event = 0) {
    std::vector<std::vector<datagen::AnimScript>> rows(6);
    for (auto& row : rows) {
        datagen::AnimScript s;
        datagen::AnimFrameSpec f;
        f.sprite = 1;
        f.wait = 10;
        f.event = &row == &rows[0] ? row0_event : 0;
        s.entries.push_back(datagen::animFrame(f));
        row.push_back(s);
    }
    return datagen::animDataFile(rows);
}

// The first frame of an attack opens the air window (2) for a move without the special flag and
// shuts it (0) for one with it; the hop and the rising attack shut it either way, and the rising
// attack waits 3 frames once it lands a guard.
TEST_F(AttackParts, FirstFrameSetsTheAirWindowAndTheRisingAttacksWait) {
    const std::vector<uint8_t> file = oneFrameRows();
    anim_region_add(file.data(), file.size());
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        int16_t kind;
        uint8_t special_flag;
        uint8_t air;
    };
    const Case cases[] = {{0, 0, 2}, {0, 1, 0}, {1, 0, 2}, {7, 0, 2},
                          {7, 1, 0}, {9, 1, 0}, {5, 0, 0}, {10, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " flag " << int(c.special_flag));
        pw = PlayerWork{};
        ASSERT_TRUE(anim_file_install(&pw, file.data(), uint32_t(file.size())));
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = c.kind;
        pw.R_No[3] = 0;
        pw.special_flag = c.special_flag;
        pw.special_air = 7;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[3], 1);
        EXPECT_EQ(pw.special_air, c.air);
        if (c.kind == 10) EXPECT_EQ(pw.end_wait, 3);
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    pw = PlayerWork{};
    anim_regions_clear();
}

// The jumping multi-row attack starts on the floor with the movement row of its move class: 9 +
// ((class - 20) / 2 AND 3), where 12 would lie past the rows and takes 10. In the air it loads
// none.
TEST_F(AttackParts, MultiRowAttackTakesTheRowOfItsMoveClassOnTheFloor) {
    const std::vector<uint8_t> file = oneFrameRows();
    anim_region_add(file.data(), file.size());
    static int16_t moves[13][6] = {};  // row n: x speed 100 + n
    for (int16_t n = 0; n < 13; ++n) moves[n][0] = int16_t(100 + n);
    anim_region_add(moves, sizeof moves);
    static const int16_t row[3] = {0, 0, 0};
    struct Case {
        uint8_t move_class;
        int32_t y;
        uint8_t battle;  // 20: the raised floor's battle
        uint8_t raised;  // standing on the raised floor
        int16_t row;     // -1: none loaded
    };
    const Case cases[] = {{20, 0, 0, 0, 9},   {22, 0, 0, 0, 10},   {24, 0, 0, 0, 11},
                          {26, 0, 0, 0, 10},  {27, 0, 0, 0, 10},   {28, 0, 0, 0, 9},
                          {24, 30, 0, 0, -1}, {24, 30, 20, 1, 11}, {24, 30, 20, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.move_class) << " at " << c.y << " battle "
                                        << int(c.battle) << " raised " << int(c.raised));
        gs().battle_kind = c.battle;
        gs().platform_floor.top = 30;
        pw = PlayerWork{};
        pw.raised = c.raised;
        ASSERT_TRUE(anim_file_install(&pw, file.data(), uint32_t(file.size())));
        pw.tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(moves);
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = 8;
        pw.R_No[3] = 0;
        pw.y = c.y << 16;
        pw.anim_hdr_a = c.move_class;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[3], 1);
        EXPECT_EQ(pw.vx, c.row < 0 ? 0 : (100 + c.row) * 256);
    }
    gs().battle_kind = 0;
    // In the fall event 20 adds the next movement row, unless the attack landed on this frame: the
    // landing's animation (row 0 here) shows event 20 again, and it is left alone.
    const std::vector<uint8_t> landing = oneFrameRows(20);
    anim_region_add(landing.data(), landing.size());
    for (const int32_t y : {40, 0}) {
        SCOPED_TRACE(y);
        pw = PlayerWork{};
        ASSERT_TRUE(anim_file_install(&pw, landing.data(), uint32_t(landing.size())));
        pw.tables[kTabVelRows] = reinterpret_cast<const uint8_t*>(moves);
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = 8;
        pw.R_No[3] = 2;
        pw.y = y << 16;
        pw.move_row = 4;
        pw.frame.anim_event = 20;
        attack_category(&pw);
        EXPECT_EQ(pw.R_No[3], y ? 2 : 3);
        EXPECT_EQ(pw.move_row, y ? 5 : 4);
        EXPECT_EQ(pw.vx, y ? 104 * 256 : 0);
        EXPECT_EQ(pw.frame.anim_event, y ? 0 : 20);
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    pw = PlayerWork{};
    anim_regions_clear();
}

TEST_F(AttackParts, AirAttackWithNoLagEndsTheLagAtOnce) {
    pw.y = 40 << 16;
    pw.air_state = 2;
    pw.air_count = 0;
    air_attack_state(&pw);
    EXPECT_EQ(pw.air_state, 3);
    EXPECT_EQ(pw.air_count, 0);
}

// An attack's priority against the opponent's own: one in front on frame flip 1, seven behind on
// any other flip, three behind without one.
TEST_F(AttackParts, AttackPriorityFollowsTheFrameFlipAgainstTheOpponents) {
    static const int16_t row[3] = {0, 0, 0};
    gs().player_work[1].def_prio = 20;
    struct Case {
        uint8_t flip;
        int16_t prio;
    };
    const Case cases[] = {{0, 17}, {1, 21}, {2, 13}, {3, 13}};
    for (const Case& c : cases) {
        pw = PlayerWork{};
        pw.def_prio = 5;
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = 0;
        pw.R_No[3] = 1;
        pw.frame_flip2 = c.flip;
        attack_category(&pw);
        EXPECT_EQ(pw.base_prio, c.prio) << int(c.flip);
    }
}

TEST_F(AttackParts, RaisedHeightOnlyOnTheRaisedFloor) {
    gs().platform_floor.top = 48;
    pw.y = 7 << 16;
    raised_height_set(&pw);
    EXPECT_EQ(pw.y, 0);
    gs().battle_kind = 20;
    pw.raised = 1;
    raised_height_set(&pw);
    EXPECT_EQ(pw.y, 48 << 16);
    pw.raised = 0;
    raised_height_set(&pw);
    EXPECT_EQ(pw.y, 0);
}

// Move numbers come from command data: one outside a character's table, or a character number
// outside 0-19, runs nothing and reads nothing outside the table.
TEST_F(AttackParts, MovesOutsideTheTableRunNothing) {
    static const int16_t row[3] = {4, 0, 4};
    pw.move_row_ptr = row;
    for (int16_t chr : {int16_t(0), int16_t(19), int16_t(20), int16_t(-1), int16_t(200)})
        for (int16_t move :
             {int16_t(-5), int16_t(15), int16_t(34), int16_t(40), int16_t(255), int16_t(23)}) {
            pw.char_id = chr;
            pw.R_No[1] = 4;
            pw.R_No[2] = move;
            pw.R_No[3] = 0;
            special_move_dispatch(&pw);
            EXPECT_EQ(pw.R_No[3], 0) << chr << " " << move;
            EXPECT_EQ(pw.R_No[2], move);
        }
    EXPECT_EQ(special_move_kind(20, 16), '-');
    EXPECT_EQ(special_move_kind(0, 34), '-');
    EXPECT_EQ(special_move_kind(0, 15), '-');
    EXPECT_EQ(special_move_kind(6, 24), 'O');
    EXPECT_EQ(special_move_kind(5, 30), 'W');
    EXPECT_EQ(special_move_kind(19, 33), '3');
}

// Character 0's revival refill starts by taking the knock-out back: the revived byte and the
// round's knock-out slow-motion mark are cleared, so that a later knock-out slows down again.
TEST_F(AttackParts, RevivalRefillTakesTheKnockOutBack) {
    static const int16_t row[3] = {0, 21, 0};
    pw.char_id = 0;
    pw.move_row_ptr = row;
    pw.R_No[1] = 4;
    pw.R_No[2] = 21;
    pw.R_No[3] = 0;
    pw.revived = 1;
    pw.charge_gain = 3;
    pw.vx = 0x20000;
    gs().ko_slow_started = 1;
    special_move_dispatch(&pw);
    game_stop_clear();  // a record without animation tables starts no animation
    EXPECT_EQ(pw.R_No[3], 1);
    EXPECT_EQ(pw.revived, 0);
    EXPECT_EQ(gs().ko_slow_started, 0);
    EXPECT_EQ(pw.charge_gain, 0);
    EXPECT_EQ(pw.vx, 0);
}

// The dash-and-stop run (character 10, moves 17 and 21), pushed back by a screen edge or by the
// body push before its stop, resumes its first saved animation position (the current row and
// column take the slot's place) and goes to its step 4; unpushed it runs on at step 1.
TEST_F(AttackParts, DashStopPushedBackResumesItsFirstSavedPosition) {
    static const int16_t row[3] = {4, 0, 4};
    struct Case {
        int16_t move;
        uint8_t edge_pushed;
        uint8_t push_dir;
        int16_t step;
    };
    const Case cases[] = {{17, 1, 0, 4}, {21, 0, 1, 4}, {17, 0, 0, 1}};
    for (const Case& c : cases) {
        pw = PlayerWork{};
        pw.char_id = 10;
        pw.move_row_ptr = row;
        pw.R_No[1] = 4;
        pw.R_No[2] = c.move;
        pw.R_No[3] = 1;
        pw.anim_row = 8;
        pw.anim_col = 21;
        pw.anim_book.anim_slot[0].pos = {5, 7, 3};
        pw.edge_pushed = c.edge_pushed;
        pw.push_dir = c.push_dir;
        ASSERT_EQ(special_move_kind(10, c.move), 'D');
        special_move_dispatch(&pw);
        EXPECT_EQ(pw.R_No[3], c.step) << c.move;
        const AnimPos& slot = pw.anim_book.anim_slot[0].pos;
        if (c.step == 4) {
            EXPECT_EQ(slot.row, 8) << "the current position took the slot's place";
            EXPECT_EQ(slot.col, 21);
        } else {
            EXPECT_EQ(slot.row, 5) << "nothing resumed";
            EXPECT_EQ(slot.col, 7);
        }
        EXPECT_EQ(slot.frame, 3);
    }
}

// Every move a command names runs a routine: a shared template or the character's own one, never
// an empty slot, a heavy-pair power-up or a common move.
TEST_F(AttackParts, CommandMovesHaveARoutine) {
    for (int32_t c = 0; c < 20; ++c)
        for (int32_t slot = 20; slot < 56; ++slot)
            for (int32_t k = 0; k < 4; ++k) {
                const int16_t m = cmd_slot_move(c, slot, k);
                if (m == 0) continue;
                const char kind = special_move_kind(c, m);
                EXPECT_EQ(std::string("-TW23").find(kind), std::string::npos) << c << " " << slot << " " << kind;
                if (kind == 'O' && !(c == 0 && m == 21)) {
                    EXPECT_NE(own_move_routine(c, m), nullptr) << c << " move " << m;
                }
            }
}

// Attack-cost code: the strongest button's entry.
TEST_F(AttackParts, AttackCostOfTheStrongestButton) {
    EXPECT_EQ(attack_cost_code(3, 0), 0);
    EXPECT_EQ(attack_cost_code(3, 0x10), 0x10);
    EXPECT_EQ(attack_cost_code(3, 0x110), 0x10) << "a punch beats the kick of its strength";
    EXPECT_EQ(attack_cost_code(3, 0x460), 0x40) << "heavy beats medium";
    EXPECT_EQ(attack_cost_code(3, 0x600), 0x400);
    const uint16_t saved[2] = {gs().attack_cost_table[3][5][0], gs().attack_cost_table[3][5][1]};
    gs().attack_cost_table[3][5][0] = 0;
    gs().attack_cost_table[3][5][1] = 0xffff;
    EXPECT_EQ(attack_cost_code(3, 0x400), 0x7ff) << "the second word's low 11 bits";
    gs().attack_cost_table[3][5][0] = saved[0];
    gs().attack_cost_table[3][5][1] = saved[1];
    EXPECT_EQ(attack_cost_code(25, 0x10), 0);
}

// The posture and button choose the normal attack: standing, crouching with down held, the air
// sets by the jump's move class; no button starts nothing.
TEST_F(AttackParts, NormalAttackByPostureAndButton) {
    CmdWork cw{};
    pw.cmd_work = &cw;
    pw.char_id = 2;
    struct Case {
        uint16_t sw;
        uint16_t pressed;
        uint8_t move_class;
        int32_t y;
        int32_t started;
        int16_t kind, column;
        int16_t chain_buttons;
    };
    const Case cases[] = {
        {0, 0x10, 0, 0, 1, 0, 0, 0x10},
        {0, 0x400, 0, 0, 1, 0, 5, 0x400},
        {0x2, 0x20, 0, 0, 1, 0, 7, 0x20},
        {0x2, 0x100, 32, 0, 1, 0, 9, 0x100},
        {0, 0x40, 20, 40, 1, 3, 14, 0x40},
        {0, 0x200, 16, 40, 1, 3, 16, 0x200},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0x10, 0, 40, 0, 0, 0, 0},  // in the air without a jump class
    };
    for (const Case& c : cases) {
        pw.R_No[1] = pw.R_No[2] = pw.R_No[3] = 0;
        pw.frame.cancel_bits = 0xff;
        cw.sw = c.sw;
        cw.pressed = c.pressed;
        pw.anim_hdr_a = c.move_class;
        pw.y = c.y << 16;
        pw.vy = 0;
        EXPECT_EQ(normal_attack_select(&pw), c.started) << c.pressed;
        EXPECT_TRUE(pw.tried_moves & 4);
        if (!c.started) continue;
        EXPECT_EQ(pw.R_No[1], 4);
        EXPECT_EQ(pw.R_No[2], c.kind) << c.pressed;
        EXPECT_EQ(attack_row_word(&pw, 1), c.column) << c.pressed;
        EXPECT_EQ(pw.cancel_buttons, c.chain_buttons);
        EXPECT_EQ(pw.frame.cancel_bits, 0x07);
    }
}

// A landed light attack chains into the next strength of its limb only.
TEST_F(AttackParts, ChainIntoTheNextStrength) {
    CmdWork cw{};
    pw.cmd_work = &cw;
    cw.pressed = 0x10;
    ASSERT_EQ(normal_attack_select(&pw), 1);  // standing light punch
    cw.pressed = 0x20;
    cw.sw = 0x20;
    EXPECT_EQ(chain_attack_check(&pw), 0) << "not landed";
    pw.attack.atk_landed = 1;
    cw.pressed = cw.sw = 0x40;
    EXPECT_EQ(chain_attack_check(&pw), 0) << "heavy is outside the chain buttons";
    cw.pressed = cw.sw = 0x20;
    EXPECT_EQ(chain_attack_check(&pw), 1);
    EXPECT_EQ(attack_row_word(&pw, 1), 1) << "the medium punch";
    EXPECT_EQ(pw.chained, 1);
}

// A kind of four boxes is set only when all four lie inside its table's data: a hurt index
// from the data that leaves fewer than 32 bytes gives no boxes.
TEST_F(AttackParts, FourBoxKindsNeedAllFourInsideTheirData) {
    static int16_t hurt[20];  // 40 bytes: room for a set of four at byte 8 but not at byte 16
    anim_region_add(hurt, sizeof hurt);
    pw.box_ptrs[kBoxHurt] = reinterpret_cast<const uint8_t*>(hurt);
    pw.box[kBoxRowWord[kBoxHurt]] = 2;  // byte 8
    obj_update_data_ptrs(&pw);
    EXPECT_EQ(pw.box_ptrs[box_ptr_current(kBoxHurt)], reinterpret_cast<const uint8_t*>(hurt) + 8);
    pw.box[kBoxRowWord[kBoxHurt]] = 4;  // byte 16: the last box would lie past the data
    obj_update_data_ptrs(&pw);
    EXPECT_EQ(pw.box_ptrs[box_ptr_current(kBoxHurt)], nullptr);
    anim_regions_clear();
}

}  // namespace
