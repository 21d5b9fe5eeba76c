/*
 * Turns the fighters' vitality and stun into the gauges, plates and portraits at the top of the
 * battle screen. The frame steps decide per side whether to update or merely redraw. The updates
 * copy from player_work and stun_work into vital_disp and stun_disp, and the gauge drawing reads
 * those display records, so a gauge can trail, freeze or blink apart from the real value. Run the
 * resets before the first frame step: they fill the records, including the stun gauge's length.
 */
#include "game/logic/flow/hud_gauges.h"

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

// Plates are five cells wide, six to a row from row 19, with the last two on row 23. Character 14
// gives u = 5 * 2 = 10, v = 19 + 2 = 21.
constexpr HudCell hudPlate(uint32_t c) {
    return c < 18 ? HudCell{uint8_t(5 * (c % 6)), uint8_t(19 + c / 6)}
                  : HudCell{uint8_t(5 * (c - 18)), 23};
}
// Portraits are three rows tall, hence the step of 3: character 14 lands at u 10, v 16 + 6 = 22.
constexpr HudCell hudPortrait(uint32_t c) {
    return c < 18 ? HudCell{uint8_t(5 * (c % 6)), uint8_t(16 + 3 * (c / 6))}
                  : HudCell{uint8_t(5 * (c - 18)), 13};
}

}  // namespace

// The entry past the last character is the regional plate that hud_name_plates picks for character
// 14.
const HudCell hud_plate_cells[kHudChars + 1] = {
    hudPlate(0),  hudPlate(1),  hudPlate(2),  hudPlate(3),  hudPlate(4),  hudPlate(5),
    hudPlate(6),  hudPlate(7),  hudPlate(8),  hudPlate(9),  hudPlate(10), hudPlate(11),
    hudPlate(12), hudPlate(13), hudPlate(14), hudPlate(15), hudPlate(16), hudPlate(17),
    hudPlate(18), hudPlate(19), {10, 23}};
const HudCell hud_portrait_cells[kHudChars] = {
    hudPortrait(0),  hudPortrait(1),  hudPortrait(2),  hudPortrait(3),  hudPortrait(4),
    hudPortrait(5),  hudPortrait(6),  hudPortrait(7),  hudPortrait(8),  hudPortrait(9),
    hudPortrait(10), hudPortrait(11), hudPortrait(12), hudPortrait(13), hudPortrait(14),
    hudPortrait(15), hudPortrait(16), hudPortrait(17), hudPortrait(18), hudPortrait(19)};

namespace {

// These are cell columns 21 and 27 times 8; the cell blocks below use the columns directly, so
// change both together.
constexpr float kHudLeftEnd = 168, kHudRightStart = 216;
constexpr float kHudGaugeOuter = 160;

// A side's gauge pixels: from the centre outwards, `length` long.
void hudSpan(uint32_t side, float length, float* x0, float* x1) {
    if (side == 0) {
        *x0 = kHudLeftEnd - length;
        *x1 = kHudLeftEnd;
    } else {
        *x0 = kHudRightStart;
        *x1 = kHudRightStart + length;
    }
}

// A bar of system texture 1's column cell: 1 pixel a point, drawn as 8-pixel pieces (and the
// remainder at the far end) so that every texel lands on one pixel.
void hudBar(uint32_t side, int32_t length, float y0, float y1, uint32_t row, uint32_t page,
            uint32_t depth) {
    // A length of 20 gives pieces of 8, 8 and 4; zero or a negative length draws nothing.
    for (int32_t done = 0; done < length; done += 8) {
        const int32_t w = length - done < 8 ? length - done : 8;
        float x0, x1;
        if (side == 0) {
            x1 = kHudLeftEnd - float(done);
            x0 = x1 - float(w);
        } else {
            x0 = kHudRightStart + float(done);
            x1 = x0 + float(w);
        }
        print_texel_rect(x0, y0, x1, y1, 0, 8.0f * row, float(w), 8.0f * (row + 1), page, kHudMode,
                         depth);
    }
}

// Repeats one 8-pixel piece from left to right on either side, cutting the last one's width and
// texels alike so it is not squeezed.
void hudCover(uint32_t side, float length, float y0, float y1) {
    float x0, x1;
    hudSpan(side, length, &x0, &x1);
    for (float x = x0; x < x1; x += 8)
        print_texel_rect(x, y0, x + 8 < x1 ? x + 8 : x1, y1, 8.0f * kHudCoverU, 8.0f * kHudCoverV,
                         8.0f * kHudCoverU + (x + 8 < x1 ? 8 : x1 - x),
                         8.0f * kHudCoverV + (y1 - y0), 9, kHudMode, 2);
}

bool hudQuadsShown() {
    return !gs().hud_quad_hide && !gs().disp_off;
}

// The side's character for the HUD tables, 0 when the record holds none of them.
uint32_t hudChar(uint32_t side) {
    const int16_t c = gs().player_work[side & 1].char_id;
    return c >= 0 && c < int16_t(kHudChars) ? uint32_t(c) : 0;
}

// The upper 16 bits hold the whole points: 20 << 16 shows as 20, and any fraction is dropped.
int16_t hudStunValue(uint32_t side) {
    return int16_t(gs().stun_work[side].value >> 16);
}

// One cell stands for 8 points of the limit: 72 gives 9, 4000 is held at 16 and -8 at 0.
int16_t hudStunCells(uint32_t side) {
    const int16_t cells = int16_t(gs().stun_work[side].limit / 8);
    return cells < 0 ? int16_t(0) : cells > 16 ? int16_t(16) : cells;
}

// A darkening box of a big move hides the gauges; their values go on following the fighters.
bool hudBarsShown() {
    return !gs().hud_hidden;
}

void stunFrameDraw(uint32_t side, uint32_t page) {
    const int16_t cells = gs().stun_disp[side].cells;
    if (cells <= 0 || !hudBarsShown()) return;
    if (!gs().rule_stun_display[side]) {
        hudCover(side, 8.0f * cells, 24, 32);
        return;
    }
    // Both sides take the strip's last cells, side 1 mirrored by 0x80, so the same texture edge
    // meets the centre. With 9 cells, side 0 fills columns 12 to 20 from source columns 7 to 15.
    const int32_t col = side == 0 ? 21 - cells : 27;
    print_cell_block(col, 3, page | (side ? 0x80u : 0u), kHudMode, uint32_t(16 - cells),
                     kHudStunFrameRow, uint32_t(cells), 1, 5);
}

void stunBarDraw(uint32_t side) {
    if (gs().disp_off || !gs().rule_stun_display[side] || !hudBarsShown()) return;
    hudBar(side, gs().stun_disp[side].value, 24, 32, kHudStunBarRow, 10, 0);
}

}  // namespace

// ---- Vitality -----------------------------------------------------------------------------------

void vital_disp_reset() {
    // The stun gauges obey these flags too, so this reset also releases them.
    gs().gauge_freeze[0] = gs().gauge_freeze[1] = 0;
    for (VitalDisp& v : gs().vital_disp) v = {kVitalFull, kVitalFull, kVitalFull, 1};
}

void vital_disp_draw(uint32_t side) {
    side &= 1;
    if (!hudBarsShown()) return;
    const VitalDisp& v = gs().vital_disp[side];
    print_cell_block(int32_t(27 * side), 2, 1, kHudMode, 0, kHudFrameRow + side, 21, 1, 5);
    if (!gs().rule_life_display[side]) {
        hudCover(side, kHudGaugeOuter, 16, 24);
        return;
    }
    // The colour number doubles as the palette page.
    hudBar(side, v.shown, 16, 24, kHudBarRow, v.colour, 2);
    hudBar(side, v.lag, 16, 24, kHudLagRow, 1, 3);
    if (hudQuadsShown()) {
        float x0, x1;
        hudSpan(side, kHudGaugeOuter, &x0, &x1);
        print_flat_rect(x0, 18, x1, 23, 0x40000000, 4);
    }
}

void vital_disp_update(uint32_t side) {
    side &= 1;
    VitalDisp& d = gs().vital_disp[side];
    const int16_t v = gs().player_work[side].vitality;
    if (v > kVitalFull) return;
    // The last falling step leaves lag at v but lag_prev at v + 1. That case must take the full
    // path once more, so that lag_prev settles too.
    if (d.shown == v && d.lag == v && d.lag_prev != v + 1) {
        if (!gs().disp_off) vital_disp_draw(side);
        return;
    }
    // After a recovery the trailing bar jumps up, so it never starts below the vitality.
    if (d.lag < v) d.lag = v;
    d.shown = v < 0 ? int16_t(0) : v;
    d.colour = v == kVitalFull ? 1 : v <= kVitalDanger ? 3 : 2;
    // Drawing comes before the step down: after a hit from 160 to 100, the first frame still shows
    // the trail at 160, the next 159.
    if (!gs().disp_off) vital_disp_draw(side);
    d.lag_prev = d.lag;
    d.lag = int16_t(d.lag - 1 < v ? v : d.lag - 1);
}

void vital_disp_frame() {
    if (!gs().rule_text_display) return;
    // Held frames redraw both sides from the records, frozen ones included, without advancing the
    // trail.
    if (gs().ko_slow_skip || gs().demo_flag) {
        vital_disp_draw(0);
        vital_disp_draw(1);
        return;
    }
    for (uint32_t side = 0; side < 2; ++side)
        if (!gs().gauge_freeze[side]) vital_disp_update(side);
}

// ---- Stun ---------------------------------------------------------------------------------------

void stun_disp_clear() {
    // The cell count is taken from the limit here, not in the frame step, so a new limit needs
    // another clear. The 2 is the starting blink count.
    for (uint32_t side = 0; side < 2; ++side)
        gs().stun_disp[side] = {0, 0, 0, 0, 2, hudStunCells(side), 0};
}

void stun_disp_reset() {
    stun_disp_clear();
    stunFrameDraw(0, 1);
    stunFrameDraw(1, 1);
}

void stun_disp_update(uint32_t side) {
    side &= 1;
    StunDisp& d = gs().stun_disp[side];
    const PlayerWork& p = gs().player_work[side];
    // Once set by a knockout, this holds the bar empty until stun_disp_clear.
    if (d.out) return;
    if (p.ko) {
        d.out = 1;
        d.value = 0;
        return;
    }
    const bool stunned =
        (p.R_No[1] == 1 && p.R_No[2] == 25 && p.R_No[3] != 0) || gs().stun_work[side].dizzy == 1;
    if (stunned) {
        // Only the first stunned frame fills the bar to the limit; stunned_prev marks that edge.
        if (!d.stunned_prev) d.value = gs().stun_work[side].limit;
        d.stunned = 1;
        if (!gs().ko_slow_skip && !gs().demo_flag) --d.blink_count;
        if (d.blink_phase == 0) stunFrameDraw(side, 10);
        stunBarDraw(side);
        // Counting 2, 1, 0 flips the phase after every second counted frame: two with the flash
        // piece, two without.
        if (d.blink_count == 0) {
            d.blink_phase ^= 1;
            d.blink_count = 2;
        }
    } else {
        d.stunned = 0;
        // Leaving the stun rewinds the blink, so the next stun opens with the flash.
        if (d.stunned_prev) {
            d.blink_phase = 0;
            d.blink_count = 2;
            d.value = hudStunValue(side);
        } else if (d.value != hudStunValue(side)) {
            d.value = hudStunValue(side);
        }
        stunBarDraw(side);
    }
    d.stunned_prev = d.stunned;
}

void stun_disp_frame() {
    if (!gs().rule_text_display) return;
    for (uint32_t side = 0; side < 2; ++side) {
        // Unlike the vitality gauge, a frozen stun bar is still drawn, with its value held.
        if (!gs().gauge_freeze[side])
            stun_disp_update(side);
        else
            stunBarDraw(side);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        if (gs().rule_stun_display[side] && hudQuadsShown() && hudBarsShown()) {
            float x0, x1;
            hudSpan(side, 8.0f * gs().stun_disp[side].cells, &x0, &x1);
            print_flat_rect(x0, 25, x1, 31, 0x90000000, 4);
        }
    }
    stunFrameDraw(0, 1);
    stunFrameDraw(1, 1);
}

// ---- Name plates and portraits ------------------------------------------------------------------

void hud_name_plates() {
    if (!gs().rule_text_display || gs().disp_off) return;
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t c = hudChar(side);
        const HudCell cell = c == 14 && gs().region_code >= 2 && gs().region_code <= 4
                                 ? hud_plate_cells[kHudChars]
                                 : hud_plate_cells[c];
        print_cell_block(side ? 37 : 6, 3, 1, 1, cell.u, cell.v, 5, 1, 2);
    }
}

void hud_side_portraits() {
    if (!gs().rule_text_display || gs().disp_off) return;
    if (!gs().hud_quad_hide) {
        print_flat_rect(5.6f, 25, 34.4f, 45, 0x50000000, 4);
        print_flat_rect(348.8f, 25, 377.6f, 45, 0x50000000, 4);
    }
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t c = hudChar(side);
        const HudCell cell = hud_portrait_cells[c];
        const uint32_t mirror = side ? 0x80u : 0u;
        print_cell_block(side ? 43 : 0, 3, (kHudPortraitPage + c) | mirror, kHudPortraitMode,
                         cell.u, cell.v, 5, 3, 3);
        // An edge strip, one cell wide, on the portrait's inner side; its cell is the same for all
        // characters, only the page differs.
        print_cell_block(side ? 42 : 5, 3, (kHudPortraitPage + c) | mirror, kHudPortraitMode,
                         kHudPortraitEdge.u, kHudPortraitEdge.v, 1, 2, 3);
    }
    int32_t column = 0;
    const int32_t streak = gs().versus_flag == 1 ? win_count_line_side(&column) : -1;
    // The result is the holder's side, so 0 is a valid answer and only a negative one means no
    // mark. It sits on rows 6 and 7, just below the portrait.
    if (streak >= 0) print_cell_block(streak ? 44 : 1, 6, 1, 0, 0, 26, 2, 2, 2);
}
