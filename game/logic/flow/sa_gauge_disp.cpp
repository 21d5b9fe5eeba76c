/*
 * Draws the two S.A. gauges as cells of the text layer and keeps them in step with the gauge
 * records. sa_gauge_disp_frame either handles a screen wipe or advances the emblem and each side;
 * saSideStep turns pending event bits into a full flash, a draining step or a plain stock step,
 * which run over several frames. SaGaugeDisp carries the animation state and the stock and fill
 * last taken from SaGauge. A set-up must give it its lengths before the first frame.
 * sa_colour_index is shared by both sides, so a pick should come right before its use.
 */
#include "game/logic/flow/sa_gauge_disp.h"

#include <cstring>

#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

const int16_t sa_fill_table[kSaFillLevels] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Column of each bar cell in filling order, from the inner end outwards. A shorter gauge uses the
// tail of the row, so its outer end stays at column 6 or 41: 10 cells on side 0 start at entry 6,
// column 15, and run to column 6.
const int16_t sa_column_table[2][kSaDispColumns] = {
    {21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6},
    {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}};

namespace {

constexpr uint8_t kSaUsed = 0xFF;
constexpr uint8_t kSaMirror = 0x80;
constexpr uint8_t kSaIndexFlags[3] = {13, 12, 13};
constexpr int16_t kSaCycle[2][4] = {{17, 18, 19, 18}, {145, 146, 147, 146}};
constexpr uint8_t kSaEmblemColumn[2][6] = {{0, 4, 8, 12, 8, 4}, {16, 20, 24, 28, 24, 20}};
constexpr int32_t kSaBarRow = 26, kSaFrameRow = 27;

SaGauge& saGauge(uint32_t side) {
    return gs().sa_gauge_work[side & 1];
}

// The fill is 16.16 fixed point; the upper half is the length that is drawn, 8 to a cell, so
// 0x00140000 gives 20.
int16_t saFill(const SaGauge& g) {
    return int16_t(g.fill >> 16);
}

bool saDraining(const SaGauge& g) {
    return g.art_type == 1;
}

// Cells of a gauge length: length / 8 held to the 16 columns of the bar.
int16_t saCells(int16_t length) {
    const int16_t cells = int16_t(length / 8);
    return cells < 0                         ? int16_t(0)
           : cells > int16_t(kSaDispColumns) ? int16_t(kSaDispColumns)
                                             : cells;
}

uint8_t saMirror(uint32_t side) {
    return side ? kSaMirror : 0;
}

// Index flags 13, 12, 13; an index outside 0-2 takes the first.
uint8_t saIndexFlags(uint32_t index) {
    return kSaIndexFlags[index < 3 ? index : 0];
}

// A digit 0-9 of the digit cells; values outside are held to the range.
uint8_t saDigitU(int32_t value) {
    return uint8_t(21 + (value < 0 ? 0 : value > 9 ? 9 : value));
}

// Starts the picture over from the gauge's limits. Stock and fill are not copied, so a caller that
// wants them shown sets them afterwards, as sa_gauge_disp_setup_full does.
void saRecordInit(uint32_t side) {
    const SaGauge& g = saGauge(side);
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    d = SaGaugeDisp{};
    d.fill_table = sa_fill_table;
    d.column_table = sa_column_table[side];
    d.max_stocks = g.stock_max;
    d.length = g.length;
    d.cells = saCells(g.length);
    d.timer = 51;
    d.blink_count = 2;
    d.draining = saDraining(g) ? 1 : 0;
    gs().sa_emblem_on[side] = d.draining;
    d.cycle_count = 2;
    // The width takes the parity of the cell count, so the label centres exactly: 10 cells give
    // width 6 at 2, 11 give width 5 at 3. Short gauges give a negative position, such as -1 for 4
    // cells, which the colour cycle holds to 0.
    d.label_width = (d.cells & 1) ? 5 : 6;
    d.label_pos = int16_t((d.cells - d.label_width) / 2);
    d.fill_flags = side ? 145 : 17;
}

void saSharedInit(uint16_t colour_index) {
    gs().sa_wipe_latch = gs().sa_wipe_done = 0;
    gs().sa_wipe_pending[0] = gs().sa_wipe_pending[1] = 0;
    gs().sa_emblem_image = 0;
    gs().sa_emblem_count = 3;
    gs().sa_colour_index = colour_index;
}

void saSideBytesClear(uint32_t side) {
    gs().sa_event[side] = gs().sa_full_shown[side] = gs().sa_fill_hold[side] =
        gs().sa_stock_busy[side] = 0;
    gs().sa_emblem_shown[side] = 0;
}

// Blink of the stock steps: the box and the stock digit alternate every 2 frames.
void saBlink(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    if (--d.blink_count > 0) return;
    const uint32_t index = d.blink_phase == 0 ? 0 : 1;
    sa_gauge_disp_stock_digit(d.shown_stocks, index, side);
    sa_gauge_disp_box_draw(side, index);
    d.blink_phase = d.blink_phase == 0 ? 1 : 0;
    d.blink_count = 2;
}

// The rectangle also takes the stock digit and the maximum digit, which lie inside it, so the
// callers draw both again afterwards. foot adds the two cells below, drawn by
// sa_gauge_disp_emblem_show.
void saEmblemClear(uint32_t side, bool foot) {
    if (side == 0) {
        scrn_clear_rect(1, 25, 4, 26);
        if (foot) scrn_clear_rect(1, 27, 2, 27);
    } else {
        scrn_clear_rect(43, 25, 46, 26);
        if (foot) scrn_clear_rect(45, 27, 46, 27);
    }
}

// The side's spend-cost rule word (the rule record's fourth pair): 0 when a spend costs nothing.
int16_t saSpendCost(uint32_t side) {
    return gs().rule_words.record_pair[3][side & 1];
}

// The full picture after a spend while the gauge was shown full.
bool saKeepFull(uint32_t side) {
    const SaGaugeDisp& d = gs().sa_gauge_disp[side];
    // sa_full_shown covers a spend that cuts into the full flash, before max_shown is set.
    return d.spend_event == 1 && saSpendCost(side) == 0 &&
           (d.max_shown == 1 || gs().sa_full_shown[side] == 1);
}

void saKeepFullApply(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    sa_gauge_disp_colour_pick(side);
    sa_gauge_disp_stock_digit(d.shown_stocks, gs().sa_colour_index, side);
    sa_gauge_disp_box_draw(side, gs().sa_colour_index);
    gs().sa_fill_hold[side] = gs().sa_full_shown[side] = gs().sa_stock_busy[side] = 0;
    // stock_step_on stays 1 with the plain step parked at 2: that blocks the fill drawing at the
    // end of saSideStep, so the full bar is not overwritten.
    d.stock_step_on = 1;
    d.max_shown = 1;
    d.plain_step = 2;
    d.art_event = d.spend_event = d.round_over = 0;
    d.event_on = 0;
}

// Common end of the draining steps: shows the true stock and colour, parks the machine at step 5
// and clears event_on, which lets saSideStep take the next event.
void saDrainFinish(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(side);
    gs().sa_emblem_shown[side] = 0;
    sa_gauge_disp_colour_pick(side);
    d.shown_stocks = g.stock;
    sa_gauge_disp_stock_digit(g.stock, gs().sa_colour_index, side);
    sa_gauge_disp_box_draw(side, gs().sa_colour_index);
    // round_over has to be read before it is cleared below. A held fill leaves the bar as it was
    // last drawn.
    if (!gs().sa_fill_hold[side] && !d.round_over) sa_gauge_disp_fill_draw(side);
    gs().sa_stock_busy[side] = 0;
    d.stock_step_on = 0;
    d.draining_step = 5;
    d.plain_step = 0;
    d.art_event = d.spend_event = d.cycle_off = d.round_over = 0;
    d.event_on = 0;
}

// A stock gained since the last picture: the bar drawn full and the stock digit brought up.
void saStockCatchUp(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(side);
    if (g.stock <= d.shown_stocks) return;
    // The full bar lasts through the step: saSideStep sets shown_fill back to the real fill on the
    // same frame, but does not draw it while stock_step_on is set.
    d.shown_fill = d.length;
    sa_gauge_disp_fill_draw(side);
    d.shown_stocks = g.stock;
    sa_gauge_disp_stock_digit(g.stock, gs().sa_colour_index, side);
}

// Step 0 chooses by ready_flag, 1 blinks until the stock changes, 2 follows the draining fill, 3
// blinks for a set time, 4 tidies up and 5 is idle. sa_stock_busy is set on entry and keeps
// ordinary events waiting; a spend with ex_flag used still gets through.
void saStockStepDraining(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(side);
    gs().sa_stock_busy[side] = 1;
    switch (d.draining_step) {
        case 0:
            if (g.ready_flag == kSaUsed) {
                d.draining_step = 1;
            } else {
                saStockCatchUp(side);
                d.draining_step = 3;
                goto step3;
            }
            [[fallthrough]];
        case 1:
            --d.timer;
            // Normally this waits for the stock to change, however long that takes. With
            // round_over set the timer also ends the wait, when it reaches exactly 0.
            if (d.shown_stocks == g.stock && (d.round_over == 0 || d.timer != 0)) {
                saBlink(side);
                return;
            }
            if (d.art_event == 1 && d.round_over == 0) {
                sa_gauge_disp_box_draw(side, 1);
                sa_gauge_disp_emblem_show(side);
                gs().sa_emblem_shown[side] = 1;
                sa_gauge_disp_colour_pick(side);
                d.draining_step = 2;
                d.cycle_off = 1;
                d.shown_fill = d.length;
                sa_gauge_disp_fill_draw(side);
                return;
            }
            saDrainFinish(side);
            return;
        case 2:
            // shown_fill is refreshed at the end of saSideStep, so this sees the fill taken over
            // on the frame before. Step 4 then runs on the next call.
            if (d.shown_fill <= 0 || g.ready_flag != kSaUsed) {
                d.draining_step = 4;
                return;
            }
            if (d.shown_fill != d.prev_fill) sa_gauge_disp_fill_draw(side);
            d.prev_fill = d.shown_fill;
            return;
        case 3:
        step3:
            // A timer of 25 gives 24 calls to the blink, and the 25th goes on.
            if (--d.timer > 0) {
                saBlink(side);
                return;
            }
            if (saKeepFull(side)) {
                saKeepFullApply(side);
                d.draining_step = 5;
                d.cycle_off = 0;
                return;
            }
            gs().sa_fill_hold[side] = g.stock == g.stock_max ? 1 : 0;
            if (d.round_over == 1) gs().sa_fill_hold[side] = 0;
            d.draining_step = 4;
            [[fallthrough]];
        case 4:
            // This has to come before saDrainFinish, which puts back the digits the clear removes
            // and resets round_over.
            if (d.round_over == 0) {
                saEmblemClear(side, true);
                d.max_shown = 0;
            }
            saDrainFinish(side);
            return;
        default:
            gs().sa_stock_busy[side] = 0;
            return;
    }
}

// The counterpart for gauges that do not drain, without the emblem: 0 catches up and goes straight
// into 1, 1 blinks for the timer and then settles the picture, 2 is idle.
void saStockStepPlain(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(side);
    gs().sa_stock_busy[side] = 1;
    switch (d.plain_step) {
        case 0:
            saStockCatchUp(side);
            d.plain_step = 1;
            [[fallthrough]];
        case 1:
            if (--d.timer > 0) {
                saBlink(side);
                return;
            }
            gs().sa_fill_hold[side] = g.stock == g.stock_max ? 1 : 0;
            if (d.round_over == 1) gs().sa_fill_hold[side] = 0;
            // Tested before max_shown is dropped below, since the test depends on it;
            // saKeepFullApply also takes back the hold just set.
            if (saKeepFull(side)) {
                saKeepFullApply(side);
                return;
            }
            if (!d.round_over) d.max_shown = 0;
            sa_gauge_disp_colour_pick(side);
            d.shown_stocks = g.stock;
            sa_gauge_disp_stock_digit(d.shown_stocks, gs().sa_colour_index, side);
            sa_gauge_disp_box_draw(side, gs().sa_colour_index);
            if (!gs().sa_fill_hold[side] && !d.max_shown && !d.round_over)
                sa_gauge_disp_fill_draw(side);
            d.stock_step_on = 0;
            d.plain_step = 2;
            d.art_event = d.spend_event = d.round_over = 0;
            d.event_on = 0;
            gs().sa_stock_busy[side] = 0;
            return;
        default:
            gs().sa_stock_busy[side] = 0;
            return;
    }
}

// Runs in place of the stock steps while max_flash is set. Step 0 draws the full picture with its
// label; step 1 flashes it until the timer ends, then leaves both step machines parked with
// max_shown set.
void saFullFlash(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(side);
    switch (d.plain_step) {
        case 0:
            gs().sa_fill_hold[side] = 0;
            gs().sa_full_shown[side] = 1;
            d.shown_fill = d.length;
            sa_gauge_disp_fill_draw(side);
            sa_gauge_disp_label(side, d.cells, d.label_width, d.label_pos);
            d.shown_stocks = g.stock;
            sa_gauge_disp_stock_digit(g.stock, 1, side);
            sa_gauge_disp_box_draw(side, 1);
            sa_gauge_disp_cycle(side);
            d.plain_step = 1;
            return;
        case 1:
            if (--d.timer <= 0) {
                sa_gauge_disp_box_draw(side, 1);
                sa_gauge_disp_stock_digit(d.shown_stocks, 1, side);
                gs().sa_full_shown[side] = 0;
                d.max_flash = 0;
                d.max_shown = 1;
                d.blink_phase = 1;
                d.blink_count = 2;
                d.plain_step = 2;
                d.draining_step = 5;
                d.event_on = 0;
                return;
            }
            // The count starts at 2 but is reloaded with 1, so after the first change the phase
            // moves on at each call: 0, 1, 2, 0.
            if (--d.blink_count <= 0) {
                d.blink_phase = uint8_t(d.blink_phase >= 2 ? 0 : d.blink_phase + 1);
                sa_gauge_disp_box_draw(side, d.blink_phase);
                sa_gauge_disp_stock_digit(d.shown_stocks, d.blink_phase, side);
                d.blink_count = 1;
            }
            return;
        default:
            return;
    }
}

// Events are taken first, then come one animation step, the colour cycle and last the fill update,
// so a new event shows on the frame it is taken.
void saSideStep(uint32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    SaGauge& g = saGauge(side);
    uint8_t& e = gs().sa_event[side];
    // A spend does not wait for sa_stock_busy or event_on: it cuts off the running animation and
    // restarts both step machines.
    if (e && g.ex_flag == kSaUsed) {
        sa_gauge_disp_stock_sound(side);
        if (gs().round_over) d.round_over = 1;
        e = uint8_t(e & ~0x02);
        d.stock_step_on = 1;
        d.spend_event = 1;
        d.max_flash = 0;
        d.plain_step = 0;
        d.event_on = 1;
        d.draining_step = 0;
        d.blink_count = 2;
        d.blink_phase = 0;
        d.cycle_off = 0;
        d.timer = 16;
    } else if (!gs().sa_stock_busy[side] && !d.event_on && e) {
        // Ordinary events wait for the last one to finish. One event bit is cleared at a time:
        // 0x05 with ready_flag used loses 0x04 here, and 0x01 stays for a later start.
        sa_gauge_disp_stock_sound(side);
        d.draining = saDraining(g) ? 1 : 0;
        gs().sa_emblem_on[side] = d.draining;
        // The flash is for reaching the maximum, so a gauge already shown full goes to a normal
        // stock step.
        d.max_flash = g.stock == g.stock_max && !d.max_shown && !d.max_flash ? 1 : 0;
        d.stock_step_on = 1;
        d.event_on = 1;
        d.plain_step = 0;
        d.draining_step = 0;
        d.blink_count = 2;
        d.blink_phase = 0;
        d.cycle_off = 0;
        if (g.ready_flag == kSaUsed || g.full_flag == kSaUsed) {
            d.art_event = 1;
            d.timer = 51;
            if (gs().round_over) {
                if (d.draining == 1) d.restore_saved = 1;
                d.round_over = gs().side_char[side] == 0 && g.ready_flag == kSaUsed ? 0 : 1;
            }
            e = uint8_t(e & ~0x04);
        } else {
            e = uint8_t(e & ~0x01);
            d.timer = 25;
        }
    }
    if (d.max_flash) {
        saFullFlash(side);
    } else if (d.stock_step_on) {
        if (d.draining == 1)
            saStockStepDraining(side);
        else
            saStockStepPlain(side);
    }
    if (!gs().demo_flag && (g.ex_flag != 0 || d.spend_event == 1 || d.art_event == 1))
        sa_gauge_disp_cycle(side);
    // shown_fill follows the record even when drawing is blocked; draining step 2 relies on that.
    // The bar is drawn here only when no animation or hold owns it.
    if (saFill(g) != d.shown_fill || d.max_flash) {
        d.shown_fill = d.max_flash ? d.length : saFill(g);
        if (gs().sa_fill_hold[side] != 1 && !d.max_flash && !d.stock_step_on && !d.max_shown &&
            !d.restore_saved)
            sa_gauge_disp_fill_draw(side);
    }
}

// Both sides share one image counter, so two emblems move together; the image changes at every
// third counted frame.
void saEmblemStep() {
    if (!gs().sa_emblem_on[0] && !gs().sa_emblem_on[1]) return;
    if (--gs().sa_emblem_count > 0) return;
    for (uint32_t side = 0; side < 2; ++side) {
        if (gs().sa_emblem_on[side] != 1 || gs().sa_emblem_shown[side] != 1) continue;
        scrn_put_block(side ? 43 : 1, 25, 11, 0, 2, kSaEmblemColumn[side][gs().sa_emblem_image % 6],
                       0, 4, 2);
    }
    gs().sa_emblem_image = uint8_t(gs().sa_emblem_image >= 5 ? 0 : gs().sa_emblem_image + 1);
    gs().sa_emblem_count = 3;
}

// Works in two stages. The first wipe frame marks the sides whose gauge was in use; once
// wipe_active has gone, a single later frame puts back the saved fill of those that drain.
void saWipeStep() {
    if (!gs().sa_wipe_latch) {
        for (uint32_t side = 0; side < 2; ++side) {
            SaGauge& g = saGauge(side);
            if (gs().sa_gauge_disp[side].restore_saved == 1 || g.ready_flag == kSaUsed) {
                g.ready_flag = 0;
                gs().sa_wipe_pending[side] = 1;
                gs().sa_gauge_disp[side].shown_stocks = g.stock;
            }
        }
        return;
    }
    if (gs().wipe_active || gs().sa_wipe_done == 1) return;
    gs().sa_wipe_done = 1;
    for (uint32_t side = 0; side < 2; ++side) {
        SaGaugeDisp& d = gs().sa_gauge_disp[side];
        SaGauge& g = saGauge(side);
        if (d.draining != 1 || gs().sa_wipe_pending[side] != 1) continue;
        if (d.restore_saved) {
            d.max_flash = 0;
            const bool full = g.stock == d.max_stocks;
            d.max_shown = full ? 1 : 0;
            d.plain_step = full ? 2 : 0;
            d.blink_phase = 1;
            d.blink_count = 2;
            d.draining_step = 5;
            d.restore_saved = 0;
            d.shown_fill = g.fill_saved;
            // The saved value goes back into the upper half with a zero fraction: 40 becomes
            // 0x00280000. The unsigned steps keep a negative value from being shifted as signed.
            g.fill = int32_t(uint32_t(uint16_t(g.fill_saved)) << 16);
            g.fill_saved = 0;
            continue;
        }
        d.shown_fill = g.fill_saved;
        g.fill = int32_t(uint32_t(uint16_t(g.fill_saved)) << 16);
        g.fill_saved = 0;
        d.prev_fill = d.shown_fill;
        d.stock_step_on = d.event_on = 0;
        // With stock left the machine waits idle; an empty gauge starts again at step 0 with the
        // long timer.
        if (g.stock) {
            d.draining_step = 5;
            d.timer = 0;
        } else {
            d.draining_step = 0;
            d.timer = 51;
        }
        d.blink_count = 2;
        d.cycle_count = 2;
        d.cycle_index = 0;
        d.blink_phase = d.max_flash = d.max_shown = d.plain_step = 0;
        d.art_event = d.spend_event = d.cycle_off = d.restore_saved = d.round_over = 0;
        gs().sa_event[side] = 0;
        d.fill_flags = side ? 145 : 17;
        gs().sa_emblem_shown[side] = gs().sa_stock_busy[side] = gs().sa_fill_hold[side] = 0;
        saEmblemClear(side, false);
        sa_gauge_disp_colour_pick(side);
        sa_gauge_disp_redraw(side);
    }
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void sa_gauge_disp_setup() {
    scrn_clear();
    for (uint32_t side = 0; side < 2; ++side) saSideBytesClear(side);
    for (uint32_t side = 0; side < 2; ++side) {
        saRecordInit(side);
        sa_gauge_disp_stock_digit(0, 0, side);
        sa_gauge_disp_box_draw(side, 0);
        sa_gauge_disp_fill_draw(side);
    }
    saSharedInit(0);
}

void sa_gauge_disp_setup_full() {
    scrn_clear();
    for (uint32_t side = 0; side < 2; ++side) {
        SaGauge& g = saGauge(side);
        // Filled before the copies below, so that shown_stocks takes the stock as it is after the
        // fill.
        sa_gauge_fill(&g);
        saRecordInit(side);
        SaGaugeDisp& d = gs().sa_gauge_disp[side];
        d.shown_fill = d.prev_fill = d.length;
        d.shown_stocks = g.stock;
        // The same state a finished full flash leaves, so no animation starts and saSideStep does
        // not redraw the bar.
        d.stock_step_on = 1;
        d.blink_phase = 1;
        d.max_shown = 1;
        d.plain_step = 2;
        d.draining_step = 5;
        saSideBytesClear(side);
        sa_gauge_disp_stock_digit(d.max_stocks, 1, side);
        sa_gauge_disp_box_draw(side, 1);
        sa_gauge_disp_fill_draw(side);
    }
    // The label goes on last because it shares the bar's row; a later fill drawing would cover it.
    for (uint32_t side = 0; side < 2; ++side) {
        SaGaugeDisp& d = gs().sa_gauge_disp[side];
        d.shown_fill = d.length;
        sa_gauge_disp_fill_draw(side);
        sa_gauge_disp_label(side, d.cells, d.label_width, d.label_pos);
    }
    saSharedInit(1);
}

void sa_gauge_disp_reset(int32_t side) {
    SaGaugeDisp& d = gs().sa_gauge_disp[side & 1];
    d.max_flash = d.max_shown = d.plain_step = 0;
}

// Jumps straight to the record's stock and fill, with no blink, flash or sound.
void sa_gauge_show(int32_t side) {
    side &= 1;
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const SaGauge& g = saGauge(uint32_t(side));
    sa_gauge_disp_reset(side);
    d.shown_stocks = g.stock;
    d.shown_fill = d.prev_fill = int16_t(saFill(g));
    sa_gauge_disp_redraw(uint32_t(side));
}

void sa_gauge_fill_show(int32_t side) {
    sa_gauge_fill(&gs().sa_gauge_work[side & 1]);
    sa_gauge_show(side);
}

// ---- Drawing ------------------------------------------------------------------------------------

void sa_gauge_disp_fill_draw(uint32_t side) {
    side &= 1;
    const SaGaugeDisp& d = gs().sa_gauge_disp[side];
    const int32_t n = saCells(saGauge(side).length);
    for (int32_t i = 0; i < n; ++i) {
        // Eighths lit in cell i: a fill of 20 gives 8, 8, 4 and then 0.
        int32_t lit = d.shown_fill - 8 * i;
        lit = lit < 0 ? 0 : lit > 8 ? 8 : lit;
        scrn_put_cell(sa_column_table[side][kSaDispColumns - uint32_t(n) + uint32_t(i)], kSaBarRow,
                      uint8_t(d.fill_flags & 0xFF), 0, uint8_t(sa_fill_table[lit]), 11);
    }
}

void sa_gauge_disp_box_draw(uint32_t side, uint32_t mode) {
    side &= 1;
    mode = mode < 3 ? mode : 0;
    const SaGaugeDisp& d = gs().sa_gauge_disp[side];
    scrn_put_list(side + 2 * mode);
    const uint8_t flags = uint8_t(saIndexFlags(mode) | saMirror(side));
    const int32_t cells = saCells(d.length);
    for (int32_t i = 0; i < cells; ++i)
        scrn_put_cell(side ? 41 - i : 6 + i, kSaFrameRow, flags, 0, 15, 12);
    // First column past the inner end of the bar: 10 cells give 16 on side 0 and 31 on side 1.
    const int32_t column = side ? 41 - cells : 6 + cells;
    const bool narrow = gs().rule_bit27_clear[side] || gs().rule_top_bits[side];
    if (narrow) {
        scrn_put_cell(column, kSaBarRow, uint8_t(14 | saMirror(side)), 2, 27, 2);
        scrn_put_cell(column, kSaFrameRow, uint8_t(14 | saMirror(side)), 2, 27, 3);
    } else {
        sa_gauge_disp_end_piece(side, column);
    }
    sa_gauge_disp_max_digit(d.max_stocks, mode, side);
}

void sa_gauge_disp_end_piece(uint32_t side, int32_t column) {
    side &= 1;
    // Types 0, 1 and 2 start at texture column 21, 23 and 25; a value past them counts as 0, and
    // character 0 uses 27 whatever its type.
    const uint32_t type = gs().side_art[side] < 3 ? gs().side_art[side] : 0;
    const uint8_t left = gs().side_char[side] == 0 ? 27 : uint8_t(21 + 2 * type);
    const uint8_t flags = uint8_t(14 | saMirror(side));
    // Side 1 mirrored: the piece ends at the column, its texture columns in reverse order.
    const int32_t c0 = side ? column - 1 : column;
    for (uint32_t v = 0; v < 2; ++v) {
        scrn_put_cell(c0, kSaBarRow + int32_t(v), flags, 2, side ? uint8_t(left + 1) : left,
                      uint8_t(2 + v));
        scrn_put_cell(c0 + 1, kSaBarRow + int32_t(v), flags, 2, side ? left : uint8_t(left + 1),
                      uint8_t(2 + v));
    }
}

void sa_gauge_disp_stock_digit(int32_t value, uint32_t index, uint32_t side) {
    const int32_t col = (side & 1) ? 44 : 3;
    const uint8_t flags = saIndexFlags(index);
    scrn_put_cell(col, 25, flags, 2, saDigitU(value), 4);
    scrn_put_cell(col, 26, flags, 2, saDigitU(value), 5);
}

void sa_gauge_disp_max_digit(int32_t value, uint32_t index, uint32_t side) {
    side &= 1;
    scrn_put_cell(side ? 46 : 1, 26, uint8_t(saIndexFlags(index) | saMirror(side)), 2,
                  saDigitU(value), side ? 7 : 6);
}

void sa_gauge_disp_label(uint32_t side, int32_t cells, int32_t width, int32_t pos) {
    side &= 1;
    // Counts from the left end of the bar on both sides: 10 cells with pos 2 give column 8 or 34.
    const int32_t col = side ? 42 - cells + pos : 6 + pos;
    const uint8_t u = width == 5 ? 0 : 10, v = width == 5 ? 3 : 2;
    for (int32_t i = 0; i < width && i < int32_t(kSaDispColumns); ++i)
        scrn_put_cell(col + i, kSaBarRow, 17, 0, uint8_t(u + i), v);
}

// Draws the current shared image, so an emblem that appears late joins the other in step. The foot
// is drawn here and not by saEmblemStep.
void sa_gauge_disp_emblem_show(uint32_t side) {
    side &= 1;
    scrn_put_block(side ? 43 : 1, 25, 11, 0, 2, kSaEmblemColumn[side][gs().sa_emblem_image % 6], 0,
                   4, 2);
    if (side)
        scrn_put_block(45, 27, 11, 0, 0, 14, 8, 2, 1);
    else
        scrn_put_block(1, 27, 11, 0, 0, 13, 12, 2, 1);
}

void sa_gauge_disp_backing(uint32_t side, int32_t cells) {
    side &= 1;
    if (!gs().rule_text_display || !gs().rule_sa_display[side] || gs().disp_off ||
        gs().hud_quad_hide)
        return;
    // Pixels, 8 to a cell: 10 cells cover 48-128 or 256-336, with the outer edge fixed.
    const float w = 8.0f * float(cells);
    if (side)
        print_flat_rect(336 - w, 210, 336, 217, 0x80000000, 4);
    else
        print_flat_rect(48, 210, 48 + w, 217, 0x80000000, 4);
}

// Sets the shared index and the side's fill flags together. Draining in use is tested first, so it
// wins even with stock left; on side 1 a stock gives 18 | 0x80 = 146.
void sa_gauge_disp_colour_pick(uint32_t side) {
    side &= 1;
    const SaGauge& g = saGauge(side);
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    int16_t flags;
    if (saDraining(g) && g.ready_flag == kSaUsed) {
        gs().sa_colour_index = 1;
        flags = 14;
    } else if (g.stock > 0) {
        gs().sa_colour_index = 1;
        flags = 18;
    } else {
        gs().sa_colour_index = 0;
        flags = 17;
    }
    d.fill_flags = int16_t(flags | saMirror(side));
}

void sa_gauge_disp_redraw(uint32_t side) {
    side &= 1;
    sa_gauge_disp_stock_digit(gs().sa_gauge_disp[side].shown_stocks, gs().sa_colour_index, side);
    sa_gauge_disp_fill_draw(side);
    sa_gauge_disp_box_draw(side, gs().sa_colour_index);
}

void sa_gauge_disp_cycle(uint32_t side) {
    side &= 1;
    SaGaugeDisp& d = gs().sa_gauge_disp[side];
    if (d.cycle_off) return;
    if (--d.cycle_count > 0) return;
    d.cycle_count = 2;
    const uint32_t at = uint32_t(d.cycle_index) & 3;
    const int32_t cells = saCells(d.length);
    if (side == 0) {
        scrn_set_flags(6, kSaBarRow, uint32_t(cells), 1, uint8_t(kSaCycle[0][at]));
    } else if (d.max_flash == 1 || d.max_shown == 1 || d.shown_stocks == d.max_stocks) {
        // The label lies in the bar and is not mirrored, so its cells take the unmirrored flags
        // and the cells to its left and right the mirrored ones. Side 0 needs no split, since its
        // bar and label use the same flags.
        const int32_t first = 42 - cells;
        const int32_t pos = d.label_pos < 0 ? 0 : d.label_pos;
        const int32_t width = d.label_width < 0 ? 0 : d.label_width;
        scrn_set_flags(first, kSaBarRow, uint32_t(pos), 1, uint8_t(kSaCycle[1][at]));
        scrn_set_flags(first + pos, kSaBarRow, uint32_t(width), 1, uint8_t(kSaCycle[0][at]));
        scrn_set_flags(first + pos + width, kSaBarRow, uint32_t(cells - pos - width), 1,
                       uint8_t(kSaCycle[1][at]));
    } else {
        scrn_set_flags(42 - cells, kSaBarRow, uint32_t(cells), 1, uint8_t(kSaCycle[1][at]));
    }
    d.cycle_index = int16_t((at + 1) & 3);
    // Takes the flags of the next step, so a fill drawn before the next change already has the
    // coming colour: after 17 it uses 18.
    d.fill_flags = kSaCycle[side][d.cycle_index];
}

// Has to run before shown_stocks catches up, or a gained stock would make no sound.
void sa_gauge_disp_stock_sound(uint32_t side) {
    side &= 1;
    if (saGauge(side).stock > gs().sa_gauge_disp[side].shown_stocks)
        sound_play(uint16_t(107 + side));
}

// ---- Frame --------------------------------------------------------------------------------------

void sa_gauge_disp_frame() {
    // Drawn before any early return, so the backing stays while the gauges stand still.
    sa_gauge_disp_backing(0, gs().sa_gauge_disp[0].cells);
    sa_gauge_disp_backing(1, gs().sa_gauge_disp[1].cells);
    if (gs().ko_slow_skip) return;
    if (gs().wipe_started) {
        saWipeStep();
        // Latched after the step, so the first wipe frame still finds 0 and marks the sides.
        gs().sa_wipe_latch = gs().wipe_started;
        // The wipe has closed and its rebuild has run: the next frame ends the wipe state and
        // the gauges follow their records again. (Nothing else clears the byte during a battle;
        // a round's opening wipe sets it before every fight.)
        if (gs().sa_wipe_done) gs().wipe_started = 0;
        return;
    }
    if (gs().sa_wipe_latch) {
        gs().sa_wipe_latch = gs().sa_wipe_done = 0;
        gs().sa_wipe_pending[0] = gs().sa_wipe_pending[1] = 0;
    }
    saEmblemStep();
    // gauge_freeze stops a side's events and timers, but not the emblem, which has been stepped
    // above.
    for (uint32_t side = 0; side < 2; ++side)
        if (!gs().gauge_freeze[side]) saSideStep(side);
}
