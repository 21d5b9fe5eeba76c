// The super-art gauge: set-up from the art rows and the side's settings, the gains per attack kind,
// the stock limits, the use, full-gauge and partial-use machines frame by frame, the type-1 drain,
// the revival art, the training feed, and the gauge's start state across rounds.
#include "game/logic/fighters/sa_gauge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/state/game_state.h"

namespace {

// Gains of sa_gauge_add at rate level 2 outside versus play with the settings byte 0.
int32_t gainOf(int32_t amount) {
    // Each entry follows the two truncating steps of sa_gauge_add: 7 becomes 8 and then 12, 8
    // becomes 9 and then 13. The index must be 0-10.
    static const int32_t kGain[11] = {0, 1, 3, 4, 6, 9, 10, 12, 13, 15, 18};
    return kGain[amount];
}

// The difficulty setting of the settings block in use.
uint8_t& difficulty() {
    // Returns a reference so that the fixture can save, overwrite and restore the setting in
    // place.
    return gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty];
}

// The tests work on the global game state, so the fixture brings it to a known start before and
// after each one. Tests with a table of cases call clearAll again for every case.
class SaGaugeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before clearAll, which sets the difficulty to 0.
        mDifficulty = difficulty();
        clearAll();
    }
    void TearDown() override {
        clearAll();
        // Restored after clearAll for the same reason; the other way round the saved value would
        // be lost.
        difficulty() = mDifficulty;
    }

    static void clearAll() {
        // This also wipes the players' numbers and pointers, which the loop below has to set again
        // before any gauge call can find its side.
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        std::memset(gs().sa_gauge_disp, 0, sizeof gs().sa_gauge_disp);
        std::memset(gs().sa_event, 0, sizeof gs().sa_event);
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);
        for (int s = 0; s < 2; ++s) {
            // These levels make the expected numbers simple: length level 7 takes 8 cells off a
            // row, stock level 2 keeps the row's stocks, and rate level 2 is 32/32.
            gs().side_gauge_length[s] = 7;
            gs().side_stock_level[s] = 2;
            gs().side_partial_level[s] = 0;
            gs().side_gauge_rate[s] = 2;
            gs().side_partial_use[s] = 0;
            gs().side_char[s] = 1;
            gs().side_art[s] = 0;
            gs().cmd_alt_list[s] = 0;
            gs().side_refill_delay[s] = 0;
            gs().player_work[s].number = int16_t(s);
            gs().player_work[s].kind = kKindPlayer;
            gs().player_work[s].human = 1;
            gs().player_work[s].char_id = 1;
            // Each player targets the other, which the gain for a taken blow needs to find the
            // attacker.
            gs().player_work[s].target = &gs().player_work[s ^ 1];
            gs().player_work[s].sa_gauge = &gs().sa_gauge_work[s];
            gs().player_work[s].side_rec = &gs().side_rec[s];
        }
        gs().settings_gauge[0] = gs().settings_gauge[1] = 0;
        gs().versus_flag = 0;
        gs().gauge_settings_mode = 0;
        gs().gauge_no_fill = gs().gauge_stop_drain = 0;
        gs().gauge_feed = 0;
        gs().stop_frames_wait = 0;
        gs().round_decided = 0;
        gs().battle_kind = 0;
        // Difficulty 0 gives a computer player the offset -2, so cases with a computer set their
        // own level.
        difficulty() = 0;
        gs().any_held = 0;
        gs().pl_phase = 0;
        sa_gauge_hooks_install();
    }

    // A gauge of one side with `stock_max` stocks of `length`, empty.
    static SaGauge& gauge(int side, int16_t length = 100, int16_t stock_max = 2) {
        // Only these three fields are written. The empty fill and art type 0, an ordinary stock
        // art, come from the clearing before.
        SaGauge& g = gs().sa_gauge_work[side];
        g.length = length;
        g.stock_max = stock_max;
        g.drain_mul = 1;
        return g;
    }
    // Drops the fraction word, so a fill set with 0xffff below its whole cells compares as a plain
    // number.
    static int16_t fillInt(int side) { return int16_t(gs().sa_gauge_work[side].fill >> 16); }
    static void step(int side = 0) { sa_gauge_step(&gs().player_work[side]); }

private:
    uint8_t mDifficulty = 0;
};

// ---- Set-up ------------------------------------------------------------------------------------

struct SetupCase {
    const char* name;
    // Raw settings for the side, including values outside their ranges, to show how set-up holds
    // them in.
    uint8_t ch, art, length_level, stock_level, alternate;
    int16_t length, stock_max;
    uint8_t type;
    int32_t drain;
    // The first command slot is enough to tell which row was read.
    uint8_t slot0;
};

// Runs on side 1, so a set-up that wrote to side 0 by mistake would fail here.
TEST_F(SaGaugeTest, SetupTakesTheRowAndHoldsLengthAndStocksInRange) {
    // Lengths are the row's plus 8 x (level - 8). Character 2's 120 at level 3 gives 80, and the
    // fourth row's 64 at level 7 gives 56, held to 64. Stocks are the row's plus level - 2: 3 + 7
    // - 2 = 8 for character 5.
    const SetupCase cases[] = {
        {"row 128 at the top setting", 1, 2, 7, 2, 0, 120, 1, 0, 0, 22},
        {"row 128 at the option's usual value keeps its length", 1, 2, 8, 2, 0, 128, 1, 0, 0, 22},
        {"short row at the lowest setting held to 64", 7, 1, 0, 0, 0, 64, 1, 0, 0, 21},
        {"stock setting 0 on one stock gives 1", 2, 1, 3, 0, 0, 80, 1, 0, 0, 21},
        {"stock setting 7 adds five", 5, 1, 7, 7, 0, 80, 8, 0, 0, 21},
        {"fourth row", 4, 3, 7, 2, 0, 64, 1, 0, 0, 20},
        {"art choice outside 0-3 reads art 0", 1, 9, 7, 2, 0, 104, 2, 0, 0, 20},
        {"alternate list: 120 long, two stocks", 1, 2, 7, 2, 1, 112, 2, 0, 0, 22},
        {"drain art of character 18", 18, 1, 7, 2, 0, 120, 1, 1, 6553, 21},
        {"drain art of character 3", 3, 2, 7, 2, 0, 112, 1, 1, 16384, 22},
        {"revival art of character 0", 0, 1, 7, 2, 0, 120, 1, 3, 0, 20},
        {"character outside 0-19 reads character 0", 40, 0, 7, 2, 0, 120, 1, 3, 0, 20},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        gs().side_char[1] = c.ch;
        gs().side_art[1] = c.art;
        gs().side_gauge_length[1] = c.length_level;
        gs().side_stock_level[1] = c.stock_level;
        gs().cmd_alt_list[1] = c.alternate;
        SaGauge& g = gs().sa_gauge_work[1];
        // Leftovers of an art in progress, so that the zeros expected below can only come from the
        // set-up.
        g.stock = 5;
        g.use_state = 2;
        g.ready_flag = 255;
        sa_gauge_setup(1);
        EXPECT_EQ(g.length, c.length);
        EXPECT_EQ(g.stock_max, c.stock_max);
        EXPECT_EQ(g.art_type, c.type);
        EXPECT_EQ(g.art_kind, c.type);
        EXPECT_EQ(g.drain, c.drain);
        EXPECT_EQ(g.art_slots[0], c.slot0);
        // A choice of 9 must be stored as 0 too, in line with the row that was read.
        EXPECT_EQ(g.art_no, c.art < 4 ? c.art : 0);
        EXPECT_EQ(g.stock, 0);
        // An empty gauge: no whole cell, but a full fraction word.
        EXPECT_EQ(g.fill, 0xffff);
        EXPECT_EQ(g.use_state, 0);
        EXPECT_EQ(g.ready_flag, 0);
        EXPECT_EQ(g.drain_mul, 1);
    }
}

TEST_F(SaGaugeTest, RevivalArtHoldsItsSlots) {
    gs().side_char[0] = 0;
    sa_gauge_setup(0);
    // The five commands of the art, then an unused 0.
    const uint8_t want[6] = {20, 21, 22, 24, 25, 0};
    EXPECT_EQ(0, std::memcmp(gs().sa_gauge_work[0].art_slots, want, 6));
}

// Only the art's description may change. Stock, fill and state are given values that set-up would
// have wiped, so the test tells the two calls apart.
TEST_F(SaGaugeTest, SetArtKeepsTypeStockFillAndStates) {
    gs().side_char[0] = 3;
    gs().side_art[0] = 0;
    sa_gauge_setup(0);
    SaGauge& g = gs().sa_gauge_work[0];
    g.stock = 1;
    g.fill = 40 << 16;
    g.use_state = 1;
    // Character 3's art 2 is of type 1 while art 0 is of type 0, which makes the difference
    // between art_kind and art_type visible.
    gs().side_art[0] = 2;  // the drain art
    sa_gauge_set_art(0);
    EXPECT_EQ(g.art_no, 2);
    EXPECT_EQ(g.art_kind, 1);
    EXPECT_EQ(g.art_type, 0);  // unchanged
    EXPECT_EQ(g.drain, 16384);
    EXPECT_EQ(g.stock, 1);
    EXPECT_EQ(g.fill, 40 << 16);
    EXPECT_EQ(g.use_state, 1);
}

TEST_F(SaGaugeTest, ResetAndFill) {
    SaGauge& g = gauge(0, 100, 3);
    g.stock = 2;
    g.fill = 50 << 16;
    // Every field that a reset must clear is made nonzero first.
    g.full_flag = g.ready_flag = g.ex_flag = 1;
    g.use_state = g.full_state = g.ex_state = g.use_sub = g.gauge_b15 = 2;
    g.fill_saved = 9;
    sa_gauge_reset(&gs().player_work[0]);
    EXPECT_EQ(g.stock, 0);
    EXPECT_EQ(g.fill, 0xffff);
    EXPECT_EQ(g.full_flag | g.ready_flag | g.ex_flag, 0);
    EXPECT_EQ(g.use_state | g.full_state | g.ex_state | g.use_sub | g.gauge_b15, 0);
    EXPECT_EQ(g.fill_saved, 0);
    // sa_gauge_reset leaves drain_mul alone and sa_gauge_fill puts it back to 1, hence the odd
    // value in between.
    g.drain_mul = 3;
    sa_gauge_fill(&g);
    EXPECT_EQ(g.stock, 3);
    EXPECT_EQ(g.fill, 0);
    EXPECT_EQ(g.ready_flag, 1);
    EXPECT_EQ(g.use_state, 1);
    // One, because the fill counts as a new readiness and the reset does not.
    EXPECT_EQ(g.ready_count, 1);
    EXPECT_EQ(g.drain_mul, 1);
}

// ---- sa_gauge_add --------------------------------------------------------------------------------

struct AddCase {
    const char* name;
    int32_t amount;
    uint8_t rate_level, settings_byte;
    // The state before the gain; the gauge is 100 cells long in every case.
    int16_t fill, stock, stock_max;
    // Extra state for one case, applied after the common values so that it can override them.
    std::function<void()> arrange;
    int16_t want_fill, want_stock;
    // Whether event bit 1 must be set, which happens only when a stock is gained.
    bool refresh;
};

TEST_F(SaGaugeTest, AddFollowsRateSettingsAndStockLimits) {
    const auto none = [] {};
    // Amount 10 becomes 12, then 18 with settings byte 0. Rate 44 makes that 24 and rate 24 makes
    // it 13. Amount 1 at rate 24 with the byte set comes to 0 and is raised to 1.
    const AddCase cases[] = {
        {"amount 1 at rate 32 adds 1", 1, 2, 0, 0, 0, 2, none, 1, 0, false},
        {"amount 10: 12, half again 18", 10, 2, 0, 0, 0, 2, none, 18, 0, false},
        {"settings byte set: no extra half", 10, 2, 1, 0, 0, 2, none, 12, 0, false},
        {"rate 44", 10, 3, 0, 0, 0, 2, none, 24, 0, false},
        {"rate 24", 10, 1, 0, 0, 0, 2, none, 13, 0, false},
        {"rate 0 gains nothing", 10, 0, 0, 5, 0, 2, none, 5, 0, false},
        {"amount 1 at rate 24 still adds 1", 1, 1, 1, 0, 0, 2, none, 1, 0, false},
        {"negative amount", -10, 2, 0, 5, 0, 2, none, 5, 0, false},
        {"exactly the length is no stock", 10, 2, 0, 82, 0, 2, none, 100, 0, false},
        {"over the length: a stock and the excess", 10, 2, 0, 90, 0, 2, none, 8, 1, true},
        {"the last stock empties the fill", 10, 2, 0, 90, 1, 2, none, 0, 2, true},
        {"full stocks take nothing", 10, 2, 0, 0, 2, 2, none, 0, 2, false},
        {"block argument", 10, 2, 0, 5, 0, 2, none, 5, 0, false},
        {"stop-frames byte", 10, 2, 0, 5, 0, 2, [] { gs().stop_frames_wait = 1; }, 5, 0, false},
        {"round decided", 10, 2, 0, 5, 0, 2, [] { gs().round_decided = 1; }, 5, 0, false},
        {"bonus battle", 10, 2, 0, 5, 0, 2, [] { gs().battle_kind = 20; }, 5, 0, false},
        {"art running", 10, 2, 0, 5, 0, 2, [] { gs().sa_gauge_work[0].ready_flag = 255; }, 5, 0,
         false},
        {"full art running", 10, 2, 0, 5, 0, 2, [] { gs().sa_gauge_work[0].full_flag = 255; }, 5, 0,
         false},
        {"partial use running", 10, 2, 0, 5, 0, 2, [] { gs().sa_gauge_work[0].ex_flag = 255; }, 5,
         0, false},
        {"versus uses the second settings byte", 10, 2, 0, 0, 0, 2,
         [] {
             // The first settings byte stays 0, which would give 18. A result of 12 proves that
             // the second byte was read.
             gs().versus_flag = 1;
             gs().settings_gauge[1] = 1;
         },
         12, 0, false},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        SaGauge& g = gauge(0, 100, c.stock_max);
        g.fill = c.fill << 16;
        g.stock = c.stock;
        gs().side_gauge_rate[0] = c.rate_level;
        gs().settings_gauge[0] = c.settings_byte;
        c.arrange();
        // The block argument is chosen by the case's name, so renaming that case would silently
        // turn it into a plain gain.
        const uint8_t block = std::string(c.name) == "block argument";
        sa_gauge_add(&g, 0, c.amount, block);
        EXPECT_EQ(fillInt(0), c.want_fill);
        EXPECT_EQ(g.stock, c.want_stock);
        EXPECT_EQ(gs().sa_event[0] & 1, c.refresh ? 1 : 0);
        EXPECT_EQ(gs().sa_gauge_work[1].fill, 0);  // the other side untouched
    }
}

// The fill of 60 plus 247 is 307; less one length of 64 that is 243, which is capped at 64. Five
// stocks leave room, so the branch for the last stock is not the one tested.
TEST_F(SaGaugeTest, OneGainNeverLeavesMoreThanAStockInTheFill) {
    SaGauge& g = gauge(0, 64, 5);
    g.fill = 60 << 16;
    gs().side_gauge_rate[0] = 3;
    sa_gauge_add(&g, 0, 100, 0);  // 180 x 44 / 32 = 247: past two lengths
    EXPECT_EQ(g.stock, 1);
    EXPECT_LE(fillInt(0), g.length);
}

// ---- Gains by attack kind ----------------------------------------------------------------------

// 2P takes character 3's attack 15 (4 taken): the attacker gets a third, the defender all of it.
void takenBlow(uint8_t human, uint8_t level, int16_t hits, uint8_t mode) {
    gs().player_work[1].human = human;
    difficulty() = level;
    // The hit count feeds the combo scaling: three hits leave 28/32 of the gain.
    gs().side_rec[1].hits = hits;
    gs().gauge_settings_mode = mode;
    gs().player_work[1].hit_char = 3;
    // Base 7 plus 1 for character 3 is 8, and the taken column halves it to 4. The attacker's
    // third of that is 1.
    gs().player_work[1].hit_gauge_no = 15;
    sa_gauge_add_on_guard(&gs().player_work[1]);
}

// Both sides are checked in every case, so a gain credited to the wrong player shows up.
struct GainCase {
    const char* name;
    std::function<void()> act;
    int16_t want0, want1;
};

// Each case fires one event on fresh gauges and compares the fills with gainOf of the expected
// amount. Difficulty 7 adds 4 for a computer: a taken 4 becomes 8, which settings mode 1 halves to
// 4 again.
TEST_F(SaGaugeTest, GainsByAttackKind) {
    // Static, so the case functions can use it without a capture.
    static ObjWork projectile;
    const GainCase cases[] = {
        // Character 1, attack index 2: columns 4, 3, 2, 4.
        {"attack lands", [] { sa_gauge_add_by_attack(&gs().player_work[0], 2); },
         int16_t(gainOf(4)), 0},
        {"blow guarded or parried", [] { sa_gauge_add_on_hit(&gs().player_work[0], 2); },
         int16_t(gainOf(3)), 0},
        {"projectile credits its owner",
         [] {
             // An effect is not a player itself, so the gain has to go through its owner, here
             // player 2.
             projectile = ObjWork{};
             projectile.kind = kKindEffect;
             projectile.owner = &gs().player_work[1];
             sa_gauge_add_by_attack(&projectile, 2);
         },
         0, int16_t(gainOf(4))},
        {"rule bit 0x20000000 stops attack gains",
         [] {
             // The rule bit is tested in sa_gauge_add_by_attack itself, before any amount is
             // looked up.
             gs().player_work[0].rules_b = 0x20000000;
             sa_gauge_add_by_attack(&gs().player_work[0], 2);
         },
         0, 0},
        {"gauge-block byte",
         [] {
             // Unlike the rule bit, this byte is passed on as the block argument of sa_gauge_add
             // and so stops every kind of gain for the player.
             gs().player_work[0].gauge_block = 1;
             sa_gauge_add_by_attack(&gs().player_work[0], 2);
         },
         0, 0},
        {"attack index outside the table", [] { sa_gauge_add_by_attack(&gs().player_work[0], 16); },
         0, 0},
        {"blow taken by a human", [] { takenBlow(1, 0, 0, 0); }, int16_t(gainOf(1)),
         int16_t(gainOf(4))},
        {"blow taken by the computer at difficulty 7", [] { takenBlow(0, 7, 0, 0); },
         int16_t(gainOf(1)), int16_t(gainOf(8))},
        // 8 x 28 / 32 = 7 on the third hit.
        {"third hit of a combo scales the taken gain", [] { takenBlow(0, 7, 3, 0); },
         int16_t(gainOf(1)), int16_t(gainOf(7))},
        {"settings mode 1 halves a computer defender", [] { takenBlow(0, 7, 0, 1); },
         int16_t(gainOf(1)), int16_t(gainOf(4))},
        {"parry or whiff",
         [] {
             // The whiff gain is looked up by the character and index stored from the blow, not by
             // the player's own char_id.
             gs().player_work[0].hit_char = 1;
             gs().player_work[0].hit_gauge_no = 2;
             sa_gauge_add_on_whiff(&gs().player_work[0]);
         },
         int16_t(gainOf(4)), 0},
        {"whiff while a player is held",
         [] {
             // It is the other player who is held; that alone is enough to stop player 1's gain.
             gs().player_work[1].hold = 2;
             gs().player_work[0].hit_gauge_no = 2;
             sa_gauge_add_on_whiff(&gs().player_work[0]);
         },
         0, 0},
        {"special of character 0",
         [] {
             gs().player_work[0].char_id = 0;
             sa_gauge_add_special(&gs().player_work[0]);
         },
         int16_t(gainOf(5)), 0},
        {"special of character 18 for the easiest computer is at least 1",
         [] {
             // Amount 2 with the offset -2 would be 0, and sa_gauge_add would ignore it; the floor
             // of 1 in sa_gauge_add_special prevents that.
             gs().player_work[0].char_id = 18;
             gs().player_work[0].human = 0;
             difficulty() = 0;
             sa_gauge_add_special(&gs().player_work[0]);
         },
         int16_t(gainOf(1)), 0},
        // Character 1's 4 with the computer's offset: -1 at difficulty 1, none at 3.
        {"special of character 1 for the computer at difficulty 1",
         [] {
             gs().player_work[0].char_id = 1;
             gs().player_work[0].human = 0;
             difficulty() = 1;
             sa_gauge_add_special(&gs().player_work[0]);
         },
         int16_t(gainOf(3)), 0},
        {"special of character 1 for the computer at difficulty 3",
         [] {
             gs().player_work[0].char_id = 1;
             gs().player_work[0].human = 0;
             difficulty() = 3;
             sa_gauge_add_special(&gs().player_work[0]);
         },
         int16_t(gainOf(4)), 0},
        {"fixed 3", [] { sa_gauge_add_3(&gs().player_work[0]); }, int16_t(gainOf(3)), 0},
        {"fixed 6", [] { sa_gauge_add_6(&gs().player_work[0]); }, int16_t(gainOf(6)), 0},
        {"fixed 6 for the computer at difficulty 7",
         [] {
             // 6 + 4 = 10 is the top of the accepted range of base + 4, so it must not fall back
             // to 1.
             gs().player_work[1].human = 0;
             difficulty() = 7;
             sa_gauge_add_6(&gs().player_work[1]);
         },
         0, int16_t(gainOf(10))},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        // Both gauges need a length and room for stocks, as a case may credit either side.
        gauge(0, 100, 2);
        gauge(1, 100, 2);
        c.act();
        EXPECT_EQ(fillInt(0), c.want0);
        EXPECT_EQ(fillInt(1), c.want1);
    }
}

// The word must be cleared on both paths, including the one where no gain is added.
TEST_F(SaGaugeTest, TakenAndWhiffGainsClearTheIndexWord) {
    gauge(0);
    gauge(1);
    gs().player_work[1].hit_gauge_no = 5;
    sa_gauge_add_on_guard(&gs().player_work[1]);
    EXPECT_EQ(gs().player_work[1].hit_gauge_no, 0);
    gs().player_work[0].hit_gauge_no = 5;
    gs().player_work[0].hold = 1;  // skipped while held, still cleared
    sa_gauge_add_on_whiff(&gs().player_work[0]);
    EXPECT_EQ(gs().player_work[0].hit_gauge_no, 0);
}

TEST_F(SaGaugeTest, ComboScalingByHits) {
    // The scale loses 2/32 for each hit after the first: 32 becomes 30 at two hits and 24 at five.
    // At 17 hits nothing would be left, and the result is held at 1.
    const struct {
        int16_t hits;
        int32_t a, want;
    } cases[] = {{0, 10, 10}, {1, 10, 10}, {2, 32, 30}, {5, 32, 24}, {17, 32, 1}, {30, 5, 1}};
    for (const auto& c : cases) {
        gs().side_rec[0].hits = c.hits;
        EXPECT_EQ(stun_scale_by_hits(&gs().player_work[0], c.a), c.want) << c.hits;
    }
}

// ---- Use machine -------------------------------------------------------------------------------

TEST_F(SaGaugeTest, StockArtBecomesReadyStartsAndSpendsOneStock) {
    // Two of three stocks are used later, so the gauge is never full and the full machine stays
    // out of this test.
    SaGauge& g = gauge(0, 100, 3);
    PlayerWork& p = gs().player_work[0];
    // Without a stock the machine must stay idle.
    step();
    EXPECT_EQ(g.ready_flag, 0);
    g.stock = 2;
    step();
    EXPECT_EQ(g.use_state, 1);
    EXPECT_EQ(g.ready_flag, 1);
    EXPECT_EQ(g.ready_count, 1);
    // The art starts: it writes 255 and the player is in the special category.
    g.ready_flag = 255;
    // Category 4 has to be set before the next steps; otherwise the machine takes the art for
    // abandoned.
    p.R_No[1] = 4;
    step();
    EXPECT_EQ(g.use_state, 2);
    EXPECT_EQ(g.use_signal, 1);
    // A step in the middle of the art changes nothing while the signal is 1 and the category 4.
    step();  // running
    EXPECT_EQ(g.use_state, 2);
    // Nonzero display values, so that the reset made when the stock is spent can be seen.
    gs().sa_gauge_disp[0].max_flash = gs().sa_gauge_disp[0].max_shown = 1;
    gs().sa_gauge_disp[0].plain_step = 2;
    g.use_signal = 255;  // the art ends
    step();
    EXPECT_EQ(g.stock, 1);
    EXPECT_EQ(g.use_state, 0);
    EXPECT_EQ(g.ready_flag, 0);
    EXPECT_EQ(g.use_signal, 0);
    // The delay keeps its full 20 because the training feed, which counts it down, is off.
    EXPECT_EQ(gs().side_refill_delay[0], 20);
    // The display's full-gauge state is cleared.
    EXPECT_EQ(gs().sa_gauge_disp[0].max_flash, 0);
    EXPECT_EQ(gs().sa_gauge_disp[0].max_shown, 0);
    EXPECT_EQ(gs().sa_gauge_disp[0].plain_step, 0);
    step();  // a stock is left: ready again
    EXPECT_EQ(g.ready_flag, 1);
    EXPECT_EQ(g.ready_count, 2);
}

struct UseEndCase {
    const char* name;
    // What happens to the running art between its start and the step that is checked.
    std::function<void(SaGauge&, PlayerWork&)> end;
    int16_t want_stock;
};

// Every ending must bring the machine back to idle; only a proper end in an undecided round costs
// stocks.
TEST_F(SaGaugeTest, StockArtEndings) {
    const UseEndCase cases[] = {
        {"ended", [](SaGauge& g, PlayerWork&) { g.use_signal = 255; }, 2},
        {"ended with use-all",
         [](SaGauge& g, PlayerWork&) {
             // With use_all set the end takes all three stocks instead of one.
             g.use_all = 1;
             g.use_signal = 255;
         },
         0},
        {"ended after the round was decided",
         [](SaGauge& g, PlayerWork&) {
             // The decided round only skips the cost. The state and flag are still cleared.
             gs().round_decided = 1;
             g.use_signal = 255;
         },
         3},
        {"abandoned: back to a free action", [](SaGauge&, PlayerWork& p) { p.R_No[1] = 0; }, 3},
        {"abandoned: signal cleared", [](SaGauge& g, PlayerWork&) { g.use_signal = 0; }, 3},
    };
    for (const UseEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        SaGauge& g = gauge(0, 100, 3);
        PlayerWork& p = gs().player_work[0];
        g.stock = 3;
        step();
        g.ready_flag = 255;
        p.R_No[1] = 4;
        step();
        // Stops the test if the art never started, since the endings would then prove nothing.
        ASSERT_EQ(g.use_state, 2);
        c.end(g, p);
        step();
        EXPECT_EQ(g.stock, c.want_stock);
        EXPECT_EQ(g.use_state, 0);
        EXPECT_EQ(g.ready_flag, 0);
    }
}

// A stock can vanish for reasons other than the art itself, and the offer must then be withdrawn.
TEST_F(SaGaugeTest, LosingTheStocksWhileReadyClearsReady) {
    SaGauge& g = gauge(0);
    g.stock = 1;
    step();
    ASSERT_EQ(g.ready_flag, 1);
    g.stock = 0;
    step();
    EXPECT_EQ(g.ready_flag, 0);
    EXPECT_EQ(g.use_state, 0);
}

TEST_F(SaGaugeTest, DrainArtDrainsAfterItsStartAndRestoresTheSavedFill) {
    gs().side_char[0] = 3;
    gs().side_art[0] = 2;
    // One stock plus level 3 gives 1 + 3 - 2 = 2. With one stock of two the gauge is not full,
    // which is needed for the fill to be kept aside.
    gs().side_stock_level[0] = 3;
    sa_gauge_setup(0);  // type 1, drain 1/4 a frame, two stocks of 112
    SaGauge& g = gs().sa_gauge_work[0];
    PlayerWork& p = gs().player_work[0];
    p.char_id = 3;
    g.stock = 1;
    // The 30 cells that must come back once the drain is over.
    g.fill = 30 << 16;
    step();
    g.ready_flag = 255;
    p.R_No[1] = 4;
    step();
    ASSERT_EQ(g.use_state, 2);
    g.use_signal = 255;
    step();
    // The stock is paid at the art's end, before the drain begins.
    EXPECT_EQ(g.stock, 0);
    EXPECT_EQ(g.fill_saved, 30);
    EXPECT_EQ(fillInt(0), g.length);
    EXPECT_EQ(g.use_sub, 1);
    // The wait must hold in sub-state 1, before a single cell is drained.
    gs().any_held = 1;
    step();
    EXPECT_EQ(g.use_sub, 1);  // waits while a player is held
    gs().any_held = 0;
    step();
    EXPECT_EQ(g.use_sub, 2);
    // The step that entered sub-state 2 did not drain yet, so the fill is still whole here.
    const int32_t before = g.fill;
    step();
    EXPECT_EQ(g.fill, before - 16384);
    EXPECT_EQ(p.anim_wait, 0x80);
    EXPECT_TRUE(p.anim_hdr_b & 0x20);
    gs().player_work[1].hold = 1;  // the released hold state stops the drain
    step();
    EXPECT_EQ(g.fill, before - 16384);
    gs().player_work[1].hold = 0;
    // One drain was done above and one step was paused, so 447 of the 448 drains remain. The limit
    // of 1000 keeps the loop finite if the art never ends.
    int frames = 0;
    while (g.use_state == 2 && frames < 1000) {
        step();
        ++frames;
    }
    // 112 units and the fraction word at 1/4 unit a frame: the 448th drain leaves less than 1.
    EXPECT_EQ(frames, 447);
    EXPECT_EQ(fillInt(0), 30);
    EXPECT_EQ(g.ready_flag, 0);
    EXPECT_EQ(gs().side_refill_delay[0], 20);
}

// While a drain art drains, characters 3, 10, 16 and 18 mark the running move and character 9
// its attack row; character 17's drain art marks nothing. With one stock of one the gauge is full
// when the art starts, so no fill is kept aside for its end.
TEST_F(SaGaugeTest, DrainArtMarksTheRunningMoveByCharacter) {
    // The characters whose table has a type-1 art, each with that art's number. Characters 3, 9
    // and 10 have it third, 16 and 18 second, 17 first.
    const struct {
        int16_t ch;
        uint8_t art;
        bool moveMarked, attackMarked;
    } cases[] = {
        {3, 2, true, false},  {9, 2, false, true},  {10, 2, true, false},
        {16, 1, true, false}, {17, 0, false, false}, {18, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << c.ch);
        clearAll();
        gs().side_char[0] = uint8_t(c.ch);
        gs().side_art[0] = c.art;
        sa_gauge_setup(0);
        SaGauge& g = gs().sa_gauge_work[0];
        PlayerWork& p = gs().player_work[0];
        ASSERT_EQ(g.art_type, 1);
        // Stock level 2 leaves the row's single stock, so one stock already fills the gauge.
        ASSERT_EQ(g.stock_max, 1);
        p.char_id = c.ch;
        g.stock = 1;
        g.fill = 30 << 16;
        step();
        ASSERT_EQ(g.full_flag, 1);
        g.ready_flag = 255;
        p.R_No[1] = 4;
        step();
        g.use_signal = 255;
        step();
        // The stock is spent before the fill would be saved, yet full_flag still reads 1, since
        // the full machine clears it only later in the step.
        EXPECT_EQ(g.fill_saved, 0) << "the gauge was full";
        step();
        ASSERT_EQ(g.use_sub, 2);
        // This step only moved on from the wait; marks appear first on a draining frame.
        EXPECT_EQ(p.anim_wait, 0);
        step();
        EXPECT_EQ(p.anim_wait, c.moveMarked ? 0x80 : 0);
        EXPECT_EQ((p.anim_hdr_b & 0x20) != 0, c.moveMarked);
        // Character 9 is marked in its attack row and not in its animation, so both places are
        // checked for every character.
        EXPECT_EQ((p.attack.attack_data[4] & 0x10) != 0, c.attackMarked);
    }
}

// The stop byte ends the drain at once, however much fill is left.
TEST_F(SaGaugeTest, DrainArtStopsOnTheFlowsStopByte) {
    gs().side_char[0] = 9;
    gs().side_art[0] = 2;
    sa_gauge_setup(0);
    SaGauge& g = gs().sa_gauge_work[0];
    PlayerWork& p = gs().player_work[0];
    p.char_id = 9;
    g.stock = 1;
    step();
    g.ready_flag = 255;
    p.R_No[1] = 4;
    step();
    g.use_signal = 255;
    // Three steps: the first takes the stock, the second passes the hold wait, the third drains
    // and marks.
    step();
    step();
    step();
    EXPECT_TRUE(p.attack.attack_data[4] & 0x10);  // character 9's art marks its attack row
    gs().gauge_stop_drain = 1;
    step();
    EXPECT_EQ(g.use_state, 0);
    // The single stock made the gauge full, so nothing was kept aside and the fill returns to 0.
    EXPECT_EQ(fillInt(0), 0);
}

TEST_F(SaGaugeTest, RevivalArtIsReadyForTheRevivalRule) {
    gs().side_char[0] = 0;
    sa_gauge_setup(0);
    SaGauge& g = gs().sa_gauge_work[0];
    PlayerWork& p = gs().player_work[0];
    p.char_id = 0;
    // With no stock yet ready_flag is 0, so the hook must answer no.
    EXPECT_FALSE(revival_ok(&p));
    g.stock = 1;
    step();
    EXPECT_TRUE(revival_ok(&p));
    p.rules_a = 0x40000000;  // the rule bits forbid it
    EXPECT_FALSE(revival_ok(&p));
    p.rules_a = 0;
    g.ready_flag = 255;
    p.R_No[1] = 4;
    step();
    g.use_signal = 255;
    step();
    EXPECT_EQ(g.stock, 0);
    // The art stays in its spent sub-state and does not return to idle, with ready_flag still at
    // 255. That is why the revival is refused below.
    EXPECT_EQ(g.use_sub, 1);
    EXPECT_FALSE(revival_ok(&p));
}

// Three steps: ready, started, then the default branch, which takes the stock without waiting for
// an end signal.
TEST_F(SaGaugeTest, UnknownArtTypeEmptiesTheStock) {
    SaGauge& g = gauge(0);
    g.art_type = 5;
    g.stock = 1;
    step();
    g.ready_flag = 255;
    gs().player_work[0].R_No[1] = 4;
    step();
    step();
    EXPECT_EQ(g.stock, 0);
    EXPECT_EQ(g.use_state, 0);
}

// ---- Full-gauge machine ------------------------------------------------------------------------

TEST_F(SaGaugeTest, FullGaugeArtSpendsEveryStock) {
    SaGauge& g = gauge(0, 100, 2);
    PlayerWork& p = gs().player_work[0];
    // One stock of two is enough for an ordinary art but not for this machine.
    g.stock = 1;
    step();
    EXPECT_EQ(g.full_flag, 0);
    g.stock = 2;
    step();
    EXPECT_EQ(g.full_flag, 1);
    g.full_flag = 255;
    p.R_No[1] = 4;
    step();
    EXPECT_EQ(g.full_state, 2);
    EXPECT_EQ(g.full_signal, 1);
    g.full_signal = 255;
    // A remainder of fill, to show that the full-gauge art takes it along with the stocks.
    g.fill = 5 << 16;
    step();
    EXPECT_EQ(g.stock, 0);
    EXPECT_EQ(g.fill, 0);
    EXPECT_EQ(g.full_flag, 0);
    EXPECT_EQ(g.full_state, 0);
    EXPECT_EQ(gs().side_refill_delay[0], 20);
}

TEST_F(SaGaugeTest, FullGaugeArtEndings) {
    const struct {
        const char* name;
        // Mirrors the endings of the stock art, but acts on full_signal.
        std::function<void(SaGauge&, PlayerWork&)> end;
        int16_t want_stock;
        int32_t want_fill;
    } cases[] = {
        {"ended", [](SaGauge& g, PlayerWork&) { g.full_signal = 255; }, 0, 0},
        {"ended after the round was decided",
         [](SaGauge& g, PlayerWork&) {
             gs().round_decided = 1;
             g.full_signal = 255;
         },
         2, 5 << 16},
        {"abandoned: back to a free action", [](SaGauge&, PlayerWork& p) { p.R_No[1] = 0; }, 2, 5 << 16},
        {"abandoned: signal cleared", [](SaGauge& g, PlayerWork&) { g.full_signal = 0; }, 2, 5 << 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        SaGauge& g = gauge(0, 100, 2);
        PlayerWork& p = gs().player_work[0];
        g.stock = 2;
        g.use_state = 9;  // keep the use machine out of the way
        step();
        g.full_flag = 255;
        p.R_No[1] = 4;
        step();
        ASSERT_EQ(g.full_state, 2);
        // Set only after the start, so an unpaid ending must leave exactly these 5 cells.
        g.fill = 5 << 16;
        c.end(g, p);
        step();
        EXPECT_EQ(g.stock, c.want_stock);
        EXPECT_EQ(g.fill, c.want_fill);
        EXPECT_EQ(g.full_state, 0);
        EXPECT_EQ(g.full_flag, 0);
        EXPECT_EQ(g.full_signal, 0);
    }
}

// The stock is lowered by hand, as a partial use or an ordinary art would do.
TEST_F(SaGaugeTest, FullGaugeDropsWhenAStockIsSpent) {
    SaGauge& g = gauge(0, 100, 2);
    g.stock = 2;
    step();
    ASSERT_EQ(g.full_flag, 1);
    g.stock = 1;
    step();
    EXPECT_EQ(g.full_flag, 0);
    EXPECT_EQ(g.full_state, 0);
}

// ---- Partial-use machine -----------------------------------------------------------------------

struct PartialCase {
    const char* name;
    int16_t ch;
    // Index into the threshold table, not the threshold itself.
    uint8_t level;
    int16_t stock, fill;
    bool ready;
};

// The fill of 128 equals the gauge's length, the most it can hold, and still falls short of 512.
TEST_F(SaGaugeTest, PartialUseReadiness) {
    const PartialCase cases[] = {
        {"threshold 40 reached", 1, 2, 0, 40, true},
        {"threshold 40 not reached", 1, 2, 0, 39, false},
        {"a stock is enough", 1, 7, 1, 0, true},
        {"character 0 needs a stock", 0, 1, 0, 100, false},
        {"character 14 needs a stock", 14, 1, 0, 100, false},
        {"character 14 with a stock", 14, 1, 1, 0, true},
        {"threshold 512 of level 7", 1, 7, 0, 128, false},
    };
    for (const PartialCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        SaGauge& g = gauge(0, 128, 3);
        gs().player_work[0].char_id = c.ch;
        gs().side_partial_level[0] = c.level;
        g.stock = c.stock;
        g.fill = c.fill << 16;
        step();
        EXPECT_EQ(g.ex_flag, c.ready ? 1 : 0);
        // The second step runs the opposite test of state 1, which must agree with the first on
        // unchanged values.
        step();
        EXPECT_EQ(g.ex_flag, c.ready ? 1 : 0) << "the next frame, nothing changed";
    }
}

TEST_F(SaGaugeTest, PartialThresholdBySetting) {
    const int16_t want[8] = {0, 20, 40, 60, 48, 112, 256, 512};
    // Levels 8-15 go past the table on purpose: only the low three bits count, so 9 reads like 1.
    for (int level = 0; level < 16; ++level) {
        gs().side_partial_level[1] = uint8_t(level);
        EXPECT_EQ(sa_gauge_partial_threshold(1), want[level & 7]) << "setting " << level;
        EXPECT_EQ(sa_gauge_partial_threshold(3), want[level & 7]) << "side 3 is side 1";
    }
}

struct PartialUseCase {
    const char* name;
    // The partial machine looks at art_kind, so the cases set this field and leave art_type at 0.
    uint8_t art_kind;
    int16_t stock, fill;
    int16_t want_stock, want_fill;
};

// The loan gives 10 + 100 - 256 = -146 cells, which must end as 0, while the stock is still spent.
TEST_F(SaGaugeTest, PartialUseAboveTheLengthNeverLeavesANegativeFill) {
    SaGauge& g = gauge(0, 100, 2);
    gs().side_partial_level[0] = 6;  // 256, more than a stock
    g.stock = 1;
    g.fill = 10 << 16;
    g.use_state = 9;
    step();
    ASSERT_EQ(g.ex_flag, 1);
    g.ex_flag = 255;
    step();
    step();
    EXPECT_EQ(g.stock, 0);
    EXPECT_EQ(g.fill, 0);
}

// Threshold 40 on a 100-cell gauge: 50 leaves 10, and 10 with a stock leaves 70. A kind-1 art at
// full stock loses its 50 first, so both of its cases end at one stock and 60.
TEST_F(SaGaugeTest, PartialUseSpendsTheThreshold) {
    const PartialUseCase cases[] = {
        {"from the fill", 0, 0, 50, 0, 10},
        {"borrows a stock", 0, 1, 10, 0, 70},
        {"kind-1 art at full stock starts from an empty fill", 1, 2, 0, 1, 60},
        {"kind-1 art at full stock drops the fill it has", 1, 2, 50, 1, 60},
        {"kind-0 art at full stock keeps its fill", 0, 2, 50, 2, 10},
    };
    for (const PartialUseCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        SaGauge& g = gauge(0, 100, 2);
        g.art_kind = c.art_kind;
        gs().side_partial_level[0] = 2;  // 40
        g.stock = c.stock;
        g.fill = c.fill << 16;
        g.use_state = 9;  // keep the use machine out of the way
        step();
        ASSERT_EQ(g.ex_flag, 1);
        g.ex_flag = 255;
        // This step accepts the use and sets bit 4; the price is paid only by the next one.
        step();
        EXPECT_EQ(g.ex_state, 2);
        EXPECT_EQ(gs().side_partial_use[0] & 4, 4);
        step();
        EXPECT_EQ(g.stock, c.want_stock);
        EXPECT_EQ(fillInt(0), c.want_fill);
        EXPECT_EQ(g.ex_state, 0);
        EXPECT_EQ(gs().side_refill_delay[0], 20);
    }
}

// ---- Training feed -------------------------------------------------------------------------------

TEST_F(SaGaugeTest, TrainingFeedWaitsForTheDelayThenFillsEveryThirdFrame) {
    // Frames 0-19 count the delay down, so frame 20 adds first. Amount 100 becomes 180, past the
    // length, and each feed gives one stock. After the third at frame 26 the gauge is full and
    // later feeds add nothing.
    SaGauge& g = gauge(0, 100, 3);
    gs().gauge_feed = 1;
    gs().pl_phase = 1;
    // An unused state value keeps the use machine from offering the art during the test.
    g.use_state = 9;
    gs().side_refill_delay[0] = 20;
    std::vector<int> stock_frames;
    for (int f = 0; f < 30; ++f) {
        const int16_t before = g.stock;
        step();
        if (g.stock != before) stock_frames.push_back(f);
    }
    EXPECT_EQ(stock_frames, (std::vector<int>{20, 23, 26}));
}

TEST_F(SaGaugeTest, TrainingFeedOneUnitAFrameByRule) {
    SaGauge& g = gauge(0, 100, 3);
    gs().gauge_feed = 1;
    gs().pl_phase = 1;
    g.use_state = 9;
    // With this bit alone the feed asks for amount 1 each frame, which scales to 1 cell, so five
    // frames give 5.
    gs().player_work[0].rules_b = 0x80000;
    for (int f = 0; f < 5; ++f) step();
    EXPECT_EQ(fillInt(0), 5);
    gs().player_work[0].rules_b = 0x90000;  // and no feed at all
    for (int f = 0; f < 5; ++f) step();
    EXPECT_EQ(fillInt(0), 5);
    // The rule would allow the feed again; only the phase now forbids it.
    gs().pl_phase = 0;
    gs().player_work[0].rules_b = 0x80000;
    step();
    EXPECT_EQ(fillInt(0), 5);  // only in the fight
}

// ---- Round start, set-up wiring, across rounds -----------------------------------------------

struct RoundCase {
    const char* name;
    // Bits 0x20000 and 0x40000 choose between filling, resetting and keeping the gauge.
    uint32_t rules_b;
    uint8_t no_fill;
    int16_t want_stock;
};

// Goes through player_control and not straight to sa_gauge_round_start, so the call from the
// set-up phase is tested as well.
TEST_F(SaGaugeTest, RoundSetUpStartsTheGaugeByRuleBits) {
    const RoundCase cases[] = {
        {"both clear: filled", 0, 0, 2},
        {"0x20000: filled", 0x20000, 0, 2},
        {"0x20000 with the no-fill byte: kept", 0x20000, 1, 1},
        {"0x40000: reset", 0x40000, 0, 0},
        {"both set: kept from the last round", 0x60000, 0, 1},
    };
    // The cases replace the whole hook set, so the earlier one is put back at the end for later
    // tests.
    const FighterHooks saved = gs().fighter_hooks;
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        gs().fighter_hooks = FighterHooks{};
        sa_gauge_hooks_install();
        SaGauge& g = gauge(0, 100, 2);
        g.stock = 1;
        g.fill = 33 << 16;
        // An art cut off by the end of the last round; its flag must not survive, even where stock
        // and fill do.
        g.ready_flag = 255;
        g.use_state = 2;
        gs().gauge_no_fill = c.no_fill;
        gs().player_work[0].rules_b = c.rules_b;
        // 0 is the set-up phase; the step must leave it at 1.
        gs().player_work[0].R_No[0] = 0;
        player_control(&gs().player_work[0], 0);  // the set-up phase
        EXPECT_EQ(gs().player_work[0].R_No[0], 1);
        EXPECT_EQ(g.stock, c.want_stock);
        EXPECT_NE(g.ready_flag, 255);  // the flags were cleared
        // One stock is left only where the gauge is kept, and then its fill must be untouched too.
        if (c.want_stock == 1) {
            EXPECT_EQ(fillInt(0), 33);
        }
    }
    gs().fighter_hooks = saved;
}

using SaGaugeRig = fighter_test::FighterRig;

// Runs the real round flow, so it checks that the players get their gauge pointers and that the
// control frame really calls the step.
TEST_F(SaGaugeRig, PlayersPointAtTheirSideGaugesAndTheStepRuns) {
    sa_gauge_hooks_install();
    // Both bits set keep the gauge as the set-up below leaves it.
    for (int s = 0; s < 2; ++s) gs().side_rules_b[s] = 0x60000;
    gs().side_char[0] = 1;
    gs().side_art[0] = 0;
    gs().side_gauge_length[0] = 7;
    gs().side_stock_level[0] = 2;
    sa_gauge_setup(0);
    sa_gauge_setup(1);
    ASSERT_TRUE(runToFight());
    for (int s = 0; s < 2; ++s) EXPECT_EQ(gs().player_work[s].sa_gauge, &gs().sa_gauge_work[s]);
    // Written straight into the side's record, so ready_flag can only rise if the player's step
    // uses that record.
    gs().sa_gauge_work[0].stock = 1;
    run(1);
    EXPECT_EQ(gs().sa_gauge_work[0].ready_flag, 1);
    // A free frame clears the art signals.
    gs().sa_gauge_work[0].use_signal = 1;
    free_action_reset(gs().player_work[0]);
    EXPECT_EQ(gs().sa_gauge_work[0].use_signal, 0);
    // Empties both gauges again, since the stock given above would otherwise stay in the global
    // state.
    sa_gauge_setup(0);
    sa_gauge_setup(1);
}

// The rule bits say to keep the gauge, so a stock that appears here comes from the entry of the
// hidden players and not from the round rules.
TEST_F(SaGaugeRig, HiddenPlayersGetTheirGaugeFilledAtEntry) {
    sa_gauge_hooks_install();
    for (int s = 0; s < 2; ++s) gs().side_rules_b[s] = 0x60000;
    gs().players_hidden = 1;
    gs().round_start_kind = 0;
    // A zeroed record has no stocks and no maximum, so the entry must set up the art as well as
    // fill it.
    gs().sa_gauge_work[0] = SaGauge{};
    for (int f = 0; f < 60 && gs().sa_gauge_work[0].stock == 0; ++f) run(1);
    EXPECT_EQ(gs().sa_gauge_work[0].stock, gs().sa_gauge_work[0].stock_max);
    // Without this check the comparison above would also pass with 0 equal to 0.
    EXPECT_GE(gs().sa_gauge_work[0].stock_max, 1);
    gs().players_hidden = 0;
}

// The fill hook takes a player and has to find that player's gauge by itself.
TEST_F(SaGaugeTest, BonusStageHooksFillAndReset) {
    SaGauge& g = gauge(0, 100, 2);
    gs().fighter_hooks.gauge_fill(&gs().player_work[0]);
    EXPECT_EQ(g.stock, 2);
    gs().fighter_hooks.gauge_reset(&gs().player_work[0]);
    EXPECT_EQ(g.stock, 0);
}

}  // namespace

namespace {

struct AcrossCase {
    const char* name;
    uint32_t rules_b;
    int16_t want_stock;  // -1: the side's full stock
};

// Plays into a first round, leaves one stock and 40 cells, then starts a second round under each
// rule and looks at what carried over.
TEST_F(SaGaugeRig, GaugeAcrossRoundsFollowsTheRuleBits) {
    const AcrossCase cases[] = {
        {"kept", 0x60000, 1},
        {"reset", 0x40000, 0},
        {"filled", 0, -1},
    };
    sa_gauge_hooks_install();
    for (const AcrossCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round keeps the gauge in every case, so each one begins from the same set-up.
        for (int s = 0; s < 2; ++s) gs().side_rules_b[s] = 0x60000;
        gs().side_stock_level[0] = 3;  // two stocks
        gs().side_gauge_length[0] = 7;
        sa_gauge_setup(0);
        sa_gauge_setup(1);
        gs().round_start_kind = 0;
        // All three counters go back to 0, so the round flow starts from its beginning.
        gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
        ASSERT_TRUE(runToFight());
        gs().sa_gauge_work[0].stock = 1;
        gs().sa_gauge_work[0].fill = 40 << 16;
        // Two frames with these values, so they pass through normal play before the round changes.
        run(2);
        // The next round.
        gs().side_rules_b[0] = c.rules_b;
        gs().round_start_kind = 2;
        gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
        ASSERT_TRUE(runToFight());
        // The filled case compares with the side's own maximum and so does not depend on its
        // character.
        EXPECT_EQ(gs().sa_gauge_work[0].stock,
                  c.want_stock < 0 ? gs().sa_gauge_work[0].stock_max : c.want_stock);
        if (c.want_stock == 1) {
            EXPECT_EQ(gs().sa_gauge_work[0].fill >> 16, 40);
        }
        EXPECT_EQ(gs().player_work[0].sa_gauge, &gs().sa_gauge_work[0]);
    }
    // Stock level 3 was only for this test; 2 is the level that leaves a row's stocks as they are.
    gs().side_stock_level[0] = 2;
}

}  // namespace
