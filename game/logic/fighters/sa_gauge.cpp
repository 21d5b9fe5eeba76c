/*
 * Keeps one super-art gauge for each side in gs().sa_gauge_work. Set-up copies an art row,
 * adjusted by the side's settings, into that record, and it has to come before stepping because
 * length and stock_max come from the row. Gains are worked out per event and all pass through
 * sa_gauge_add, which turns them into fill and stocks. sa_gauge_step then runs the machines on the
 * same record. A machine raises its flag to 1 when a use may start, and 255 in the flag marks it
 * as started; while any flag holds 255, gains are refused.
 */
#include "game/logic/fighters/sa_gauge.h"

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/state/game_state.h"

namespace {

// Row builders: ordinary stock art, drain art and the revival art of character 0.
constexpr SaArtRow saStock(uint8_t slot, int16_t length, int16_t stock) {
    return {{slot, 0, 0, 0, 0, 0}, 0, 0, length, stock, 0};
}
// The drain is in 1/65536 cells a frame: 16384 takes a quarter cell, 6553 about a tenth.
constexpr SaArtRow saDrain(uint8_t slot, int16_t length, int32_t drain) {
    return {{slot, 0, 0, 0, 0, 0}, 0, 1, length, 1, drain};
}
constexpr SaArtRow saRevival() { return {{20, 21, 22, 24, 25, 0}, 0, 3, 128, 1, 0}; }
// The fourth row: a short one-stock art on the first super-art command (slot 20), which every
// character's command list has; the arts name only slots of their character's list.
constexpr SaArtRow saLast() { return saStock(20, 64, 1); }


// Art rows of the first table by character and art.
constexpr SaArtRow kArtRows[kSaChars][kSaArts] = {
    {saRevival(), saRevival(), saRevival(), saLast()},
    {saStock(20, 112, 2), saStock(21, 96, 2), saStock(22, 128, 1), saLast()},
    {saStock(20, 104, 2), saStock(21, 120, 1), saStock(22, 80, 3), saLast()},
    {saStock(20, 112, 1), saStock(21, 96, 2), saDrain(22, 120, 16384), saLast()},
    {saStock(20, 96, 2), saStock(21, 112, 2), saStock(22, 128, 1), saLast()},
    {saStock(20, 120, 1), saStock(21, 88, 3), saStock(22, 104, 2), saLast()},
    {saStock(20, 128, 1), saStock(21, 112, 2), saStock(22, 96, 2), saLast()},
    {saStock(20, 104, 2), saStock(21, 72, 3), saStock(20, 120, 1), saLast()},
    {saStock(20, 112, 2), saStock(21, 128, 1), saStock(22, 96, 2), saLast()},
    {saStock(20, 96, 2), saStock(21, 112, 1), saDrain(22, 120, 13107), saLast()},
    {saStock(20, 104, 2), saStock(21, 120, 1), saDrain(22, 112, 10922), saLast()},
    {saStock(20, 112, 2), saStock(21, 96, 3), saStock(22, 128, 1), saLast()},
    {saStock(20, 120, 1), saStock(21, 104, 2), saStock(22, 88, 2), saLast()},
    {saStock(20, 128, 1), saStock(21, 96, 2), saStock(22, 112, 2), saLast()},
    {saStock(20, 104, 2), saStock(21, 112, 2), saStock(22, 120, 1), saLast()},
    {saStock(20, 96, 3), saStock(21, 120, 1), saStock(22, 104, 2), saLast()},
    {saStock(20, 112, 2), saDrain(21, 120, 16384), saStock(22, 96, 2), saLast()},
    {saDrain(20, 112, 13107), saStock(21, 104, 2), saStock(22, 128, 1), saLast()},
    {saStock(20, 120, 1), saDrain(21, 128, 6553), saStock(20, 96, 2), saLast()},
    {saStock(20, 104, 2), saStock(21, 112, 2), saStock(22, 80, 3), saLast()},
};

// Gains of the attack gain table by attack index (light, medium, heavy punches and kicks, the
// crouching set, specials); the columns are on attack, guarded, taken and whiffed or parried.
constexpr uint8_t kGainBase[kSaGainAttacks] = {2, 3, 4, 2, 3, 4, 3, 4, 5, 3, 4, 5, 5, 6, 6, 7};

}  // namespace

// Base amounts before the computer's offset and the scaling in sa_gauge_add.
const int8_t sa_special_amount[kSaChars] = {5, 4, 4, 4, 4, 4, 5, 4, 5, 3, 4, 4, 4, 4, 4, 4, 5, 3, 2, 4};

// Works on a copy, so the alternate list's values never reach the table. Only length and stocks
// are replaced: a drain row keeps its slots, type and drain.
SaArtRow sa_art_row(bool alternate, int32_t ch, int32_t art) {
    const uint32_t c = ch >= 0 && ch < int32_t(kSaChars) ? uint32_t(ch) : 0;
    const uint32_t a = art >= 0 && art < int32_t(kSaArts) ? uint32_t(art) : 0;
    SaArtRow row = kArtRows[c][a];
    if (alternate) {
        row.length = 120;
        row.stock = 2;
    }
    return row;
}

// Every third character, counted from 0, gains one more. Character 3 with index 15 has base 7 + 1
// = 8 and gets 8, 5, 4 and 8 by column; halves round down.
int32_t sa_gain_amount(int32_t ch, int32_t index, int32_t column) {
    if (ch < 0 || ch >= int32_t(kSaChars) || index < 0 || index >= int32_t(kSaGainAttacks) || column < 0 ||
        column > 3)
        return 0;
    const int32_t base = kGainBase[index] + (ch % 3 == 0 ? 1 : 0);
    switch (column) {
    case 0: return base;
    case 1: return base / 2 + 1;
    case 2: return base / 2;
    default: return base;
    }
}

namespace {

// A full fraction word under a whole fill delays the first visible loss: at a drain of 16384 the
// integer part holds for three frames and drops on the fourth.
constexpr int32_t kFrac = 0xffff;
constexpr int16_t kRefillDelay = 20;
// In a flag this marks a started use, in a signal the end of an art. The machines act on it at
// their next step.
constexpr uint8_t kUsed = 255;

int32_t gaugeSide(int32_t side) { return side & 1; }
SaGauge& gaugeOf(const PlayerWork* pw) {
    return gs().sa_gauge_work[pw->number & 1];
}

int16_t fillInt(const SaGauge& g) { return int16_t(g.fill >> 16); }
// Integer part := v, fraction word 0xffff.
void fillSet(SaGauge& g, int32_t v) { g.fill = int32_t(uint32_t(v) << 16) | kFrac; }

bool anyUsed(const SaGauge& g) {
    return g.full_flag == kUsed || g.ready_flag == kUsed || g.ex_flag == kUsed;
}

// The art row of the side's character and choice; the choice byte outside 0-3 reads art 0.
SaArtRow sideRow(int32_t side) {
    const uint8_t c = gs().side_char[side] < kSaChars ? gs().side_char[side] : 0;
    return sa_art_row(gs().cmd_alt_list[side] != 0, c,
                      gs().side_art[side] < kSaArts ? gs().side_art[side] : 0);
}

// Leaves art_type, stock, fill and the machine states alone, so that sa_gauge_set_art can change
// the art without losing them.
void setArt(int32_t side) {
    SaGauge& g = gs().sa_gauge_work[side];
    const SaArtRow row = sideRow(side);
    g.art_no = gs().side_art[side] < kSaArts ? gs().side_art[side] : 0;
    for (uint32_t i = 0; i < 6; ++i) g.art_slots[i] = row.slots[i];
    g.art_extra = row.extra;
    g.art_kind = row.type;
    // Levels 0-7 shorten the gauge by 8 to 1 cells; level 8 (the option's usual value) keeps it.
    const int32_t level = gs().side_gauge_length[side] < 8 ? gs().side_gauge_length[side] : 8;
    // A 128-cell row at level 7 gives 120; a 72-cell row at level 0 gives 8, which is held to 64.
    int32_t length = row.length + 8 * (level - 8);
    if (length < 64) length = 64;
    if (length > 128) length = 128;
    g.length = int16_t(length);
    // Level 2 keeps the row's stocks. The floor of 1 matters to the full machine: with stock_max 0
    // an empty gauge would count as full.
    int32_t stock = row.stock + int32_t(gs().side_stock_level[side] & 7) - 2;
    if (stock < 1) stock = 1;
    if (stock > 9) stock = 9;
    g.stock_max = int16_t(stock);
    g.drain = row.drain;
    g.drain_mul = 1;
}

// The delay holds back only the timed feed; gains from blows return once the flag is cleared.
void spent(int32_t side) {
    sa_gauge_disp_reset(side);
    gs().side_refill_delay[side] = kRefillDelay;
}

void spendStock(SaGauge& g) {
    if (gs().round_decided) return;
    g.stock = g.use_all ? int16_t(0) : int16_t(g.stock - 1);
    if (g.stock < 0) g.stock = 0;
}

// Characters whose drain art marks the running move.
bool drainMarks(int16_t ch) { return ch == 3 || ch == 10 || ch == 16 || ch == 18; }

// A type-1 art: the art's end fills the gauge to one stock that then drains while the art's
// state lasts; the fill kept aside returns when it is over.
void drainStep(PlayerWork* pw, SaGauge& g, int32_t side, bool abandoned) {
    // Sub-state 0 waits for the art's end, 1 for any_held to clear, and 2 drains. The signal 255
    // is tested before abandoned because it makes abandoned true as well.
    switch (g.use_sub) {
    case 0:
        if (g.use_signal == kUsed) {
            spendStock(g);
            sa_gauge_disp_reset(side);
            // full_flag still has last frame's value here, since the full machine runs after this
            // one. From a full gauge nothing is kept aside.
            g.fill_saved = g.full_flag == 1 ? int16_t(0) : fillInt(g);
            fillSet(g, g.length);
            g.use_sub = 1;
            g.use_signal = 0;
        } else if (abandoned) {
            g.use_signal = g.use_state = g.ready_flag = 0;
            g.drain_mul = 1;
        }
        return;
    case 1:
        if (!gs().any_held) g.use_sub = 2;
        return;
    case 2: break;
    default: return;
    }
    // A hold of 1 on either player pauses the drain, but the end test below still runs.
    if (gs().player_work[0].hold != 1 && gs().player_work[1].hold != 1)
        g.fill -= int32_t(g.drain_mul) * g.drain;
    // From 112 cells and a full fraction word at 16384 a frame, the 448th drain leaves 65535,
    // whose integer part is 0.
    if (fillInt(g) < 1 || gs().gauge_stop_drain) {
        g.fill = int32_t(uint32_t(uint16_t(g.fill_saved)) << 16);
        g.ready_flag = g.use_state = 0;
        g.drain_mul = 1;
        gs().side_refill_delay[side] = kRefillDelay;
        return;
    }
    if (drainMarks(pw->char_id)) {
        pw->anim_hdr_b |= 0x20;
        pw->anim_wait = 0x80;
    } else if (pw->char_id == 9 && g.art_no == 2) {
        pw->attack.attack_data[4] |= 0x10;
    }
}

// State 0 waits for a stock, 1 offers the art and 2 runs it. Any higher value idles the machine
// until use_state is written from outside.
void useMachine(PlayerWork* pw, SaGauge& g, int32_t side) {
    switch (g.use_state) {
    case 0:
        if (g.stock) {
            g.use_state = 1;
            g.ready_flag = 1;
            ++g.ready_count;
        }
        g.use_signal = 0;
        return;
    case 1:
        if (g.stock == 0) {
            g.use_state = 0;
            g.ready_flag = 0;
        } else if (g.ready_flag == kUsed) {
            g.use_state = 2;
            g.use_sub = 0;
            g.use_signal = 1;
            if (g.art_type == 0) g.fill_saved = 0;
        }
        return;
    case 2: break;
    default: return;
    }
    // An art counts as broken off when its signal is no longer 1 or the player has left category 4
    // of R_No[1]. No stock is taken for it.
    const bool abandoned = g.use_signal != 1 || pw->R_No[1] != 4;
    switch (g.art_type) {
    case 0:
        if (g.use_signal == kUsed) {
            spendStock(g);
            spent(side);
            g.use_signal = g.use_state = g.ready_flag = 0;
        } else if (abandoned) {
            g.use_signal = g.use_state = g.ready_flag = 0;
        }
        return;
    case 1: drainStep(pw, g, side, abandoned); return;
    case 3:
        // After its stock is taken this art stays in state 2 with ready_flag at 255, so gains stay
        // refused until a set-up, reset, fill or round start.
        if (g.use_sub != 0) return;
        if (g.use_signal == kUsed) {
            sa_gauge_disp_reset(side);
            if (g.stock > 0) --g.stock;
            g.use_signal = 0;
            g.use_sub = 1;
        } else if (g.use_signal != 1) {
            g.use_signal = g.use_state = g.ready_flag = 0;
        }
        return;
    default:
        g.use_state = g.ready_flag = 0;
        g.stock = 0;
        g.use_signal = 0;
        return;
    }
}

// Shares the stocks with the other two machines. A stock they take earlier in the same step drops
// full_flag in that frame.
void fullMachine(PlayerWork* pw, SaGauge& g, int32_t side) {
    switch (g.full_state) {
    case 0:
        if (g.stock == g.stock_max) {
            g.full_state = 1;
            g.full_flag = 1;
        }
        g.full_signal = 0;
        return;
    case 1:
        if (g.stock < g.stock_max) {
            g.full_state = g.full_flag = 0;
        } else if (g.full_flag == kUsed) {
            g.full_state = 2;
            g.full_signal = 1;
        }
        return;
    case 2:
        if (g.full_signal == kUsed) {
            if (!gs().round_decided) {
                g.stock = 0;
                g.fill = 0;
            }
            spent(side);
            g.full_signal = g.full_state = g.full_flag = 0;
        } else if (g.full_signal != 1 || pw->R_No[1] != 4) {
            g.full_signal = g.full_state = g.full_flag = 0;
        }
        return;
    default:
        g.full_state = g.full_flag = 0;
        g.stock = 0;
        g.fill = 0;
        g.full_signal = 0;
        return;
    }
}

// Characters whose partial use needs a whole stock.
bool partialNeedsStock(int16_t ch) { return ch == 0 || ch == 14; }

// A use marked with 255 is accepted in one step and paid for in the next, whatever the player does
// in between; the arts, by contrast, can be broken off unpaid.
void partialMachine(PlayerWork* pw, SaGauge& g, int32_t side) {
    const int16_t t = sa_gauge_partial_threshold(side);
    switch (g.ex_state) {
    case 0:
        if (g.stock || (!partialNeedsStock(pw->char_id) && fillInt(g) >= t)) {
            g.ex_state = 1;
            g.ex_flag = 1;
        }
        return;
    case 1:
        // The exact opposite of state 0's test, so readiness does not flicker while stock and fill
        // stand still.
        if (g.stock == 0 && (partialNeedsStock(pw->char_id) || fillInt(g) < t)) {
            g.ex_state = g.ex_flag = 0;
        } else if (g.ex_flag == kUsed) {
            g.ex_state = 2;
            gs().side_partial_use[side] |= 4;
            gs().sa_event[side] |= 2;
        }
        return;
    case 2:
        if (!gs().round_decided) {
            if (g.art_kind == 1 && g.stock == g.stock_max) g.fill = 0;
            // With length 100 and threshold 40, a fill of 50 pays for itself and leaves 10, while
            // a fill of 10 takes a stock and leaves 10 + 60 = 70.
            if (fillInt(g) < t) {
                if (g.stock > 0) --g.stock;
                // Shifted as unsigned because length - t can be negative, as with length 100 and
                // threshold 256.
                g.fill += int32_t(uint32_t(g.length - t) << 16);
                if (g.fill < 0) g.fill = 0;  // a threshold above the length empties the gauge
            } else {
                g.fill -= int32_t(uint32_t(t) << 16);
            }
        }
        spent(side);
        g.ex_state = g.ex_flag = 0;
        return;
    default:
        g.ex_state = g.ex_flag = 0;
        g.stock = 0;
        g.fill = 0;
        return;
    }
}

// The computer's gain offset by difficulty level.
int32_t difficultyOffset(const PlayerWork* pw) {
    static const int8_t kOffset[8] = {-2, -1, 0, 0, 1, 2, 3, 4};
    return pw->human ? 0 : kOffset[settings_difficulty()];
}

void addTo(PlayerWork* pw, int32_t amount) {
    sa_gauge_add(&gaugeOf(pw), pw->number, amount, pw->gauge_block);
}

// The player an attacking object credits: itself, or the player owning an effect.
PlayerWork* creditedPlayer(ObjWork* attacker) {
    if (!attacker) return nullptr;
    if (PlayerWork* p = player_of(attacker)) return p;
    return player_of(attacker->owner);
}

void addByColumn(ObjWork* attacker, int16_t gauge_no, int32_t column) {
    PlayerWork* p = creditedPlayer(attacker);
    if (!p) return;
    addTo(p, sa_gain_amount(p->char_id, gauge_no, column));
}

}  // namespace

// Levels 6 and 7 lie above the longest gauge of 128 cells, so there only a stock makes the partial
// use ready.
int16_t sa_gauge_partial_threshold(int32_t side) {
    static const int16_t kThreshold[8] = {0, 20, 40, 60, 48, 112, 256, 512};
    return kThreshold[gs().side_partial_level[gaugeSide(side)] & 7];
}

// Touches only the use machine's state and flag. The full and partial machines keep theirs until
// sa_gauge_reset or sa_gauge_round_start.
void sa_gauge_setup(int32_t side) {
    side = gaugeSide(side);
    SaGauge& g = gs().sa_gauge_work[side];
    setArt(side);
    g.art_type = g.art_kind;
    g.stock = 0;
    fillSet(g, 0);
    g.use_state = 0;
    g.ready_flag = 0;
}

// The use machine follows art_type, the partial machine and the revival hook art_kind. An art
// changed here is therefore spent in the manner of the earlier one until the next sa_gauge_setup.
void sa_gauge_set_art(int32_t side) {
    const uint8_t kind = gs().sa_gauge_work[gaugeSide(side)].art_type;
    setArt(gaugeSide(side));
    gs().sa_gauge_work[gaugeSide(side)].art_type = kind;
}

void sa_gauge_reset(PlayerWork* pw) {
    SaGauge& g = gaugeOf(pw);
    g.stock = 0;
    fillSet(g, 0);
    g.full_state = g.gauge_b15 = g.use_state = g.use_sub = g.ex_state = 0;
    g.full_flag = g.ready_flag = g.ex_flag = 0;
    g.fill_saved = 0;
}

// Enters state 1 directly, so it also raises the flag and counts the readiness as state 0 would
// have done.
void sa_gauge_fill(SaGauge* g) {
    ++g->ready_count;
    g->stock = g->stock_max;
    g->use_state = 1;
    g->ready_flag = 1;
    g->fill = 0;
    g->drain_mul = 1;
}

// The order matters. A stock taken by the partial use is gone before the use machine looks, and
// the full machine comes last so that drainStep can still see whether the gauge was full.
void sa_gauge_step(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    SaGauge& g = gs().sa_gauge_work[side];
    partialMachine(pw, g, side);
    useMachine(pw, g, side);
    fullMachine(pw, g, side);
    if (gs().gauge_feed == 1) sa_gauge_add_timed(pw);
}

// Flags and states are cleared first, because sa_gauge_fill sets use_state and ready_flag again.
// With both rule bits set, stock and fill carry over.
void sa_gauge_round_start(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    SaGauge& g = gs().sa_gauge_work[side];
    g.full_flag = g.ready_flag = g.ex_flag = 0;
    g.full_state = g.gauge_b15 = g.use_state = g.use_sub = g.ex_state = 0;
    switch (pw->rules_b & 0x60000) {
    case 0x20000:
        if (gs().gauge_no_fill) return;
        [[fallthrough]];
    case 0:
        sa_gauge_fill(&g);
        gs().sa_event[side] |= 1;
        return;
    case 0x40000:
        sa_gauge_reset(pw);
        gs().sa_event[side] |= 1;
        return;
    default: return;
    }
}

// g and side must belong together: the rate comes from side, the fill and stocks from g.
void sa_gauge_add(SaGauge* g, int32_t side, int32_t amount, uint8_t block) {
    side = gaugeSide(side);
    if (gs().stop_frames_wait || block || anyUsed(*g) || gs().round_decided ||
        gs().battle_kind != 0)
        return;
    static const int32_t kRate[4] = {0, 24, 32, 44};
    const int32_t rate = kRate[gs().side_gauge_rate[side] & 3];
    if (rate == 0 || amount <= 0 || g->stock >= g->stock_max) return;
    // Each division drops its remainder: amount 10 gives 12, then 18 with the settings byte 0,
    // then 24 at rate 44 or 13 at rate 24.
    int32_t gain = amount * 15 * 8 / 100;
    if (gs().settings_gauge[gs().versus_flag & 1] == 0) gain = gain * 150 / 100;
    gain = gain * rate / 32;
    if (gain < 1) gain = 1;
    int32_t v = fillInt(*g) + gain;
    // Reaching the length is not yet a stock. With length 100, 82 + 18 stays at 100, while 90 + 18
    // gives a stock and 8 cells.
    if (v > g->length) {
        ++g->stock;
        if (g->stock < g->stock_max) {
            v -= g->length;
            if (v > g->length) v = g->length;  // one gain fills one stock at most
            fillSet(*g, v);
        } else {
            g->stock = g->stock_max;
            g->fill = 0;
        }
        gs().sa_event[side] |= 1;
        return;
    }
    fillSet(*g, v);
}

void sa_gauge_add_by_attack(ObjWork* attacker, int16_t gauge_no) {
    PlayerWork* p = creditedPlayer(attacker);
    if (!p || (p->rules_b & 0x20000000u)) return;
    addByColumn(attacker, gauge_no, 0);
}

void sa_gauge_add_on_hit(ObjWork* attacker, int16_t gauge_no) { addByColumn(attacker, gauge_no, 1); }

// The attacker's third is taken before combo scaling and offset. A taken amount of 4 gives it 1; 1
// or 2 give it nothing.
void sa_gauge_add_on_guard(PlayerWork* defender) {
    const int32_t amount = sa_gain_amount(defender->hit_char, defender->hit_gauge_no, 2);
    if (PlayerWork* attacker = player_of(defender->target)) addTo(attacker, amount / 3);
    int32_t own = stun_scale_by_hits(defender, amount + difficultyOffset(defender));
    if (!defender->human && gs().gauge_settings_mode == 1) own /= 2;
    addTo(defender, own);
    defender->hit_gauge_no = 0;
}

void sa_gauge_add_on_whiff(PlayerWork* pw) {
    if (!either_player_held()) {
        addTo(pw, sa_gain_amount(pw->hit_char, pw->hit_gauge_no, 3) + difficultyOffset(pw));
    }
    pw->hit_gauge_no = 0;
}

void sa_gauge_add_special(PlayerWork* pw) {
    const int16_t ch = pw->char_id >= 0 && pw->char_id < int16_t(kSaChars) ? pw->char_id : 0;
    int32_t amount = sa_special_amount[ch] + difficultyOffset(pw);
    if (amount < 1) amount = 1;
    addTo(pw, amount);
}

namespace {

// 3 or 6 for humans; for the computer the difficulty offset added, 1 when that leaves the range.
void addFixed(PlayerWork* pw, int32_t base) {
    // With offsets from -2 to 4, base 3 gives 1 to 7 and base 6 gives 4 to 10.
    int32_t amount = base;
    if (!pw->human) {
        amount = base + difficultyOffset(pw);
        if (amount < 1 || amount > base + 4) amount = 1;
    }
    addTo(pw, amount);
}

}  // namespace

void sa_gauge_add_3(PlayerWork* pw) { addFixed(pw, 3); }
void sa_gauge_add_6(PlayerWork* pw) { addFixed(pw, 6); }

// Without 0x80000 a whole length is offered every third frame: the adding frame sets the countdown
// to 2 and the next two only count. With 0x80000 it is an amount of 1 a frame, and with 0x10000 as
// well nothing.
void sa_gauge_add_timed(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    SaGauge& g = gs().sa_gauge_work[side];
    if (gs().pl_phase != 1 || anyUsed(g)) return;
    int16_t& countdown = gs().side_refill_delay[side];
    if (countdown) {
        --countdown;
        return;
    }
    if (!(pw->rules_b & 0x80000)) {
        countdown = 2;
        addTo(pw, g.length);
    } else if (!(pw->rules_b & 0x10000)) {
        addTo(pw, 1);
    }
}

void sa_gauge_hooks_install() {
    gs().fighter_hooks.gauge_step = sa_gauge_step;
    gs().fighter_hooks.gauge_reset = sa_gauge_reset;
    gs().fighter_hooks.gauge_fill = [](PlayerWork* pw) { sa_gauge_fill(&gaugeOf(pw)); };
    // The flag must be exactly 1; an art already started holds 255 and no longer counts as ready.
    gs().fighter_hooks.art_revival_ready = [](const PlayerWork* pw) {
        const SaGauge& g = gaugeOf(pw);
        return g.art_kind == 3 && g.ready_flag == 1;
    };
}
