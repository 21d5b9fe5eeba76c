// Every character's super arts: the art rows name super-art commands of the character's list, and
// in the fight each art of the gauge starts from its command with a stock ready, shows its own
// move and animation, takes the stock and hits the standing opponent in reach; without a stock
// the same command starts no art.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "game/logic/fighters/attack_fight_test_support.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_input_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_set.h"

namespace {

using namespace fighter_test;

constexpr int kSaAirSlotFirst = 28;  // air arts start only from slots 28 on

// The input of an art's command, facing right: its motion as the definition gives it, then its
// first button.
std::vector<uint16_t> saArtInput(const uint16_t* def) {
    std::vector<uint16_t> in;
    for (uint16_t w : cmdDefInput(def)) in.push_back(cmdRawWord(w, true));
    const uint16_t code = def[8];
    in.push_back(code < 12 ? button_code_mask_table[code] : 0);
    return in;
}

bool saSameCommand(const uint16_t* a, const uint16_t* b) {
    const int n = cmd_def_words(a);
    return n == cmd_def_words(b) &&
           std::memcmp(a + 8, b + 8, sizeof(uint16_t) * size_t(n - 8)) == 0;
}

// Each ground slot of every art row names a super-art command of the character's list (normal
// and alternate) that runs one of the character's moves; the arts of one row (character 0 holds
// several) differ in their commands, and no row names an air art (the fight test plays the arts
// on the ground).
TEST(SuperArtRows, NameSuperCommandsOfTheCharactersList) {
    for (int c = 0; c < kCmdChars; ++c)
        for (int art = 0; art < int(kSaArts) * 2; ++art) {
            const bool alt = art >= int(kSaArts);
            const SaArtRow row = sa_art_row(alt, c, art % int(kSaArts));
            std::vector<const uint16_t*> defs;
            for (int pair = 0; pair < 3; ++pair) {
                const int slot = row.slots[2 * pair];
                EXPECT_LT(row.slots[2 * pair + 1], kSaAirSlotFirst) << c << " " << art;
                if (slot == 0) continue;
                const uint16_t* def = cmd_list(c, alt)[slot];
                ASSERT_NE(def, cmd_dummy_def())
                    << "character " << c << " art " << art << " slot " << slot;
                const char kind = special_move_kind(c, def[3]);
                EXPECT_NE(kind, '-') << "character " << c << " art " << art
                                                        << " slot " << slot << " move " << def[3];
                for (const uint16_t* other : defs)
                    EXPECT_FALSE(saSameCommand(def, other))
                        << "character " << c << " slot " << slot;
                defs.push_back(def);
            }
        }
}

// By character and command list (normal, alternate).
class SuperArtsInTheFight : public AttackFight,
                            public ::testing::WithParamInterface<std::tuple<uint8_t, bool>> {
protected:
    void TearDown() override {
        gs().cmd_alt_list[0] = 0;
        AttackFight::TearDown();
    }
    // The gauge with `stock` stocks and its use machine idle; the machine readies a stock
    // within the settling frames.
    void gaugeWith(int16_t stock) {
        SaGauge& g = *gs().player_work[0].sa_gauge;
        g.stock = stock;
        g.use_state = g.use_sub = g.use_signal = 0;
        g.full_state = g.full_flag = g.full_signal = 0;
        g.ready_flag = 0;
        run(2);
    }
    void playRaw(const std::vector<uint16_t>& words) {
        for (uint16_t w : words) {
            mScript[0][frameNo()] = w;
            step();
        }
        mScript[0][frameNo()] = 0;
    }
    bool showsArt(int16_t move, int16_t column) const {
        const PlayerWork& a = gs().player_work[0];
        return a.R_No[1] == 4 && a.R_No[2] == move && a.anim_row == 5 && a.anim_col == column;
    }
};

TEST_P(SuperArtsInTheFight, StartFromTheirCommandTakeTheStockAndStrike) {
    const uint8_t c = std::get<0>(GetParam());
    const bool alt = std::get<1>(GetParam());
    gs().cmd_alt_list[0] = alt;
    fight(c, uint8_t(c == 0 ? 1 : 0));
    PlayerWork& a = gs().player_work[0];
    PlayerWork& d = gs().player_work[1];
    ASSERT_NE(a.sa_gauge, nullptr);
    SaGauge& g = *a.sa_gauge;
    const uint8_t* table = char_super_table(c);
    ASSERT_NE(table, nullptr);
    int performed = 0;
    for (uint8_t art = 0; art < kSaArts; ++art) {
        gs().side_art[0] = art;
        sa_gauge_set_art(0);
        g.art_type = g.art_kind;  // the art's own type (a change of art in play keeps the old one)
        for (int pair = 0; pair < 3; ++pair) {
            const int slot = g.art_slots[2 * pair];
            if (slot == 0) continue;
            SCOPED_TRACE(testing::Message() << "character " << int(c) << (alt ? " alternate" : "")
                                            << " art " << int(art) << " slot " << slot);
            const uint16_t* def = cmd_list(c, alt)[slot];
            ASSERT_NE(def, cmd_dummy_def()) << "the art has no command";
            const std::vector<uint16_t> input = saArtInput(def);
            // The move its command names, the animation column of its super-art table row (24
            // bytes a slot from slot 20, the first strength's row first).
            const int16_t move = int16_t(def[3]);
            int16_t row[3];
            std::memcpy(row, table + slot * 24 - 480, sizeof row);
            const int16_t column = row[1];

            // Without a stock the command starts no art (a special of the same motion may start).
            settle(30);
            gaugeWith(0);
            ASSERT_EQ(g.ready_flag, 0);
            playRaw(input);
            bool shown = false;
            for (int f = 0; f < 12; ++f) {
                shown = shown || showsArt(move, column);
                step();
            }
            EXPECT_FALSE(shown) << "no stock, no art";
            EXPECT_NE(g.ready_flag, 255);

            // With a stock the art starts with its own move and animation.
            settle(30);
            gaugeWith(1);
            ASSERT_EQ(g.ready_flag, 1) << "a stock is ready";
            const int16_t vital = d.vitality;
            playRaw(input);
            for (int f = 0; f < 3 && a.R_No[1] != 4; ++f) step();
            ASSERT_TRUE(showsArt(move, column)) << "action " << a.R_No[1] << "/" << a.R_No[2]
                                                << " animation " << a.anim_row << "/" << a.anim_col;
            EXPECT_GE(column, datagen::kSuperColumn);
            EXPECT_LT(column, datagen::kSuperColumn + 4);
            EXPECT_EQ(g.ready_flag, 255) << "the art takes the ready stock";
            ++performed;

            // It hits the standing opponent in reach, with the damage of its attack row.
            d.x = a.x + 30 * 65536;
            ASSERT_TRUE(runUntilStruck(1, 60)) << "the art never hits";
            EXPECT_EQ(a.hit_result.hit_result_code, 1) << "a hit on the ground";
            const int16_t attack = int16_t(datagen::kAttackSuper + column - datagen::kSuperColumn);
            EXPECT_EQ(a.attack.attack_no, attack);
            const int32_t dmg = firstHitDamage(a, d, fighterAttackRow(c, attack));
            EXPECT_GT(dmg, 0);
            run(3);
            EXPECT_EQ(vital - d.vitality, dmg);
            ASSERT_FALSE(game_stopped()) << game_stop_report();

            // The art runs to its end, and the stock is spent.
            for (int f = 0; f < 240 && a.R_No[1] == 4; ++f) step();
            EXPECT_NE(a.R_No[1], 4) << "the art ends";
            EXPECT_EQ(g.stock, 0) << "the stock is taken";
            if (g.art_type == 1) {
                // A drain art: the gauge holds one stock's fill that drains while the art's state
                // lasts.
                EXPECT_EQ(g.use_state, 2);
                const int32_t fill = g.fill;
                run(10);
                EXPECT_LT(g.fill, fill) << "the art's state drains the gauge";
            } else {
                run(2);
                EXPECT_NE(g.ready_flag, 1) << "no stock left to ready";
            }
        }
    }
    EXPECT_GE(performed, int(kSaArts)) << "every art was performed";
}

// A round that a super art's blow ends: the loser's knock-out flags carry the art's finish into
// the round's finish flags, and the round ends with the finishing effect 0x85. An art of any
// character finishes with bit 0x80, a plain knock-out (the screen flash, sub-kind 0); character
// 14's grab art (its slot 21) finishes with bit 0x800 and, with character 14 the winner, starts
// the special finish (end kind 4, the blackout, sub-kind 1, the finishing music after 150
// frames). A normal blow's knock-out adds no finish bit and spawns no finishing effect.
struct SaFinishCase {
    uint8_t chr, opp;
    int slot;           // the art's command slot; 0 a standing light punch instead
    uint16_t finish;    // the round's finish-flag bits of 0x980
    int16_t end_kind;   // pl_sub
    int16_t effect;     // sub-kind of effect 0x85; -1 none
};

class SuperArtFinish : public SuperArtsInTheFight {};

TEST_F(SuperArtFinish, AKnockOutByASuperArtFinishesTheRoundSpecially) {
    const SaFinishCase cases[] = {
        {2, 3, 20, 0x80, 0, 0}, {9, 5, 21, 0x80, 0, 0}, {17, 12, 22, 0x80, 0, 0},
        {14, 2, 21, 0x800, 4, 1}, {14, 2, 20, 0x80, 0, 0}, {2, 3, 0, 0, 0, -1},
    };
    for (const SaFinishCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << int(c.chr) << " slot " << c.slot);
        TearDown();
        SetUp();
        fight(c.chr, c.opp);
        PlayerWork& a = gs().player_work[0];
        PlayerWork& d = gs().player_work[1];
        SaGauge& g = *a.sa_gauge;
        std::vector<uint16_t> input;
        if (c.slot) {
            for (uint8_t art = 0; art < kSaArts && input.empty(); ++art) {
                gs().side_art[0] = art;
                sa_gauge_set_art(0);
                g.art_type = g.art_kind;
                for (int pair = 0; pair < 3; ++pair)
                    if (g.art_slots[2 * pair] == c.slot) input = saArtInput(cmd_list(c.chr, false)[c.slot]);
            }
            ASSERT_FALSE(input.empty()) << "no art of the character on the slot";
        } else {
            input = {uint16_t(button_code_mask_table[0]), uint16_t(button_code_mask_table[0])};
        }
        settle(30);
        gaugeWith(1);
        d.vitality = 0;  // the first blow knocks out
        gs().music_ramp_state = gs().music_ramp_count = gs().music_ramp_running = 0;
        playRaw(input);
        if (c.slot) {
            for (int f = 0; f < 3 && a.R_No[1] != 4; ++f) step();
            ASSERT_EQ(a.R_No[1], 4) << "the art starts";
            ASSERT_EQ(a.anim_row, 5);
        }
        d.x = a.x + 30 * 65536;
        for (int f = 0; f < 120 && gs().pl_phase != 2; ++f) step();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        ASSERT_EQ(gs().pl_phase, 2) << "the blow ends the round";
        EXPECT_EQ(gs().round_winner, 0);
        EXPECT_EQ(gs().finish_flags & 0x980, c.finish);
        EXPECT_EQ(gs().pl_sub, c.end_kind);
        const int16_t fx = effect_find(3, 0, 0x85);
        if (c.effect < 0) {
            EXPECT_LT(fx, 0) << "no finishing effect";
        } else {
            ASSERT_GE(fx, 0) << "the finishing effect";
            EXPECT_EQ(gs().effect_pool[fx].sub_kind, c.effect);
        }
        if (c.end_kind == 4) {
            EXPECT_EQ(gs().music_ramp_count, 150);
            EXPECT_EQ(gs().round_result_ready, 0) << "the blackout reports the result";
        } else {
            EXPECT_EQ(gs().round_result_ready, 1);
            EXPECT_EQ(gs().round_result, 0) << "a knock-out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, SuperArtsInTheFight,
                         ::testing::Combine(::testing::Range<uint8_t>(0, 20), ::testing::Bool()));

}  // namespace
