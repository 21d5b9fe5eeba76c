// Test support: two generated fighters in the fight with the linked fighter routines, the hit
// check and the damage reactions, played from frame-indexed input (the attack and super-art
// tests).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_set.h"

namespace fighter_test {

inline constexpr uint32_t kAtNoAutoDefence = 0xc0;  // rule bits: no automatic parry or guard

// The attack row n of a character's generated data.
inline std::vector<uint8_t> fighterAttackRow(uint32_t ch, int16_t n) {
    const datagen::FighterTables t = datagen::fighterTables(ch, 100);
    const uint8_t* r = t.bytes.data() + t.record[17] + 16 * uint32_t(n);
    return std::vector<uint8_t>(r, r + 16);
}

// The vitality the first hit of attack row `row` takes from the defender: damage level at byte 8
// by the attacker's and defender's factors, in the defender's damage units.
inline int32_t firstHitDamage(const PlayerWork& a, const PlayerWork& d,
                              const std::vector<uint8_t>& row) {
    const int32_t dmg = 5 * row[8] * 100 / 100 * a.atk_factor / 8 * d.def_factor / 8;
    return (32 * dmg / d.damage_unit) * d.damage_unit / d.defence_div;
}

class AttackFight : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        gs().fighter_hooks = mHooks;  // the linked fighter routines, the attack category among them
        hit_check_link();
        damage_react_link();
        gs().damage_level = 3;
        gs().versus_flag = 0;
    }
    void fight(uint8_t c1, uint8_t c2) {
        setChars(c1, c2, true, true);
        gs().side_rules_a[0] = gs().side_rules_a[1] = kAtNoAutoDefence;
        gs().damage_level = 3;
        gs().versus_flag = 0;
        ASSERT_TRUE(runToFight());
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        run(2);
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
            if (gs().player_work[s].R_No[1] == 1) return true;
        }
        return false;
    }
    // Both players back to standing, 1P facing right `dist` pixels from 2P.
    void settle(int16_t dist = 30) {
        mScript[0][frameNo()] = mScript[1][frameNo()] = 0;
        run(20);  // the last motion's taps run out
        for (PlayerWork& p : gs().player_work) {
            p.R_No[1] = 0;
            p.R_No[2] = 1;
            p.R_No[3] = 0;
            p.y = p.vx = p.vy = p.ax = p.ay = 0;
            p.hitstop = p.hitstop_next = 0;
            p.vitality = p.vital_max;
            anim_set(&p, 0, 0);
            cmd_slots_init(p);  // each motion from a fresh recogniser
        }
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);  // no combo carried over
        std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
        place(dist);
    }
    // Plays 1P's input, facing right, a frame at a time.
    void play(const std::vector<CmdPress>& input) {
        for (const CmdPress& in : input)
            for (int f = 0; f < in.frames; ++f) {
                mScript[0][frameNo()] = uint16_t(cmdPadWord(in.lever, true) | in.buttons);
                step();
            }
    }
    // Plays 1P's input a frame an entry (each entry's lever and buttons for one frame) until
    // player `a` starts its super art's animation (move category 4, row 5), then lets go.
    void playUntilTheArt(const PlayerWork& a, const std::vector<CmdPress>& input) {
        for (const CmdPress& in : input) {
            mScript[0][frameNo()] = uint16_t(cmdPadWord(in.lever, true) | in.buttons);
            step();
            if (a.R_No[1] == 4 && a.anim_row == 5) break;
        }
        mScript[0][frameNo()] = 0;
    }
};

}  // namespace fighter_test
