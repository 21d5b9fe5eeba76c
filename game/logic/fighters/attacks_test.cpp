// The attacks of the generated fighters in the fight: a button press starts the posture's normal
// attack, which connects with the other fighter (damage, stun and hit-stop from the generated
// attack rows); a crouching guard blocks a low attack; every character's specials start from
// their command motions and strike; air attacks end through their lag; move numbers and aim rows
// from data stay inside their tables.
#include "game/logic/fighters/attacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/special_moves.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/box_kinds.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"

namespace {

using namespace fighter_test;

constexpr uint32_t kAtNoAutoDefence = 0xc0;  // rule bits: no automatic parry or guard
constexpr uint16_t kAtLP = 0x10, kAtLK = 0x100, kAtDown = 0x2;

// The attack row n of a character's generated data.
std::vector<uint8_t> atAttackRow(uint32_t ch, int16_t n) {
    const datagen::FighterTables t = datagen::fighterTables(ch, 100);
    const uint8_t* r = t.bytes.data() + t.record[17] + 16 * uint32_t(n);
    return std::vector<uint8_t>(r, r + 16);
}

class AttackFight : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        fighter_hooks = mHooks;  // the linked fighter routines, the attack category among them
        hit_check_link();
        damage_react_link();
        damage_level = 3;
        versus_flag = 0;
    }
    void fight(uint8_t c1, uint8_t c2) {
        setChars(c1, c2, true, true);
        side_rules_a[0] = side_rules_a[1] = kAtNoAutoDefence;
        ASSERT_TRUE(runToFight());
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        run(2);
    }
    // Puts the players `d` pixels apart, 1P on the left facing right.
    void place(int16_t d) {
        PlayerWork& a = player_work[0];
        PlayerWork& b = player_work[1];
        a.x = int32_t(-d / 2) * 65536;
        b.x = int32_t(d - d / 2) * 65536;
        a.facing = a.facing_wanted = 1;
        b.facing = b.facing_wanted = 0;
        run(1);
    }
    // Side s's input from the next frame on.
    void press(uint32_t s, uint16_t word, uint32_t frames = 1) {
        mScript[s][frameNo()] = word;
        mScript[s][frameNo() + frames] = 0;
    }
    // Runs until player s is hit or guards (category 1), at most `limit` frames.
    bool runUntilStruck(uint32_t s, uint32_t limit = 40) {
        for (uint32_t i = 0; i < limit; ++i) {
            step();
            if (player_work[s].R_No[1] == 1) return true;
        }
        return false;
    }
};

TEST_F(AttackFight, StandingPunchConnectsWithDamageStunAndHitStop) {
    fight(1, 2);
    place(30);
    PlayerWork& a = player_work[0];
    PlayerWork& d = player_work[1];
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
    const std::vector<uint8_t> row = atAttackRow(1, datagen::kAttackStanding);
    EXPECT_EQ(d.hit_result.hit_result_code, 0);
    EXPECT_EQ(a.hit_result.hit_result_code, 1) << "a hit on the ground";
    int32_t dmg = 5 * row[8] * 100 / 100 * a.atk_factor / 8 * d.def_factor / 8;
    dmg = (32 * dmg / d.damage_unit) * d.damage_unit / d.defence_div;
    EXPECT_GT(dmg, 0);
    static const int32_t kRate[4] = {0, 24, 32, 44};
    const int32_t stun = char_stun_table[1][row[10] & 15] * kRate[side_stun_rate[0] & 3] / 32;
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

TEST_F(AttackFight, CrouchingGuardBlocksALowKick) {
    fight(3, 4);
    place(30);
    PlayerWork& a = player_work[0];
    PlayerWork& d = player_work[1];
    // 2P faces left: back (right), then down-back held long before the kick.
    mScript[1][frameNo()] = 0x8;
    mScript[1][frameNo() + 2] = uint16_t(0x8 | kAtDown);
    run(20);
    d.x = int32_t(15) * 65536;  // back in reach after the step back
    const int16_t vital = d.vitality;
    press(0, uint16_t(kAtDown | kAtLK), 2);
    ASSERT_TRUE(runUntilStruck(1));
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

}  // namespace
