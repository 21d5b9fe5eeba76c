/*
 * Builds the sprite parts of the results and records displays and runs them frame by frame. Effect
 * 0xd3 is one display per sub-kind: its first frame places it by a screen slot and lets rgBuild()
 * turn the values in gs() into parts, so those values must be ready by then. Later frames draw the
 * parts until an end request or screen_fx_end. The grade display also spawns a 0xdf copy for each
 * of its stamps; the copies wait for bit 0 of screen_flow_flags, zoom into place, and the first of
 * them clears the flags.
 */
#include "game/logic/effects/results_glyphs.h"

#include <array>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr int16_t kRgStampX = -29, kRgStampY = 75;
constexpr uint16_t kRgGlyphFloor = 28375;  // sprites below it end a grade row
constexpr int16_t kRgEndStep = 2, kRgFree = 3;

// Lays out the grade rows at compile time as up to three stamps and an end entry, which is why
// four entries are enough. Row 10 gets 28471, then 28483 - 10 / 3 = 28480, then 28484 because 10 %
// 3 is 1.
constexpr std::array<std::array<std::array<int16_t, 4>, 4>, kGradeRows> rgBuildGrades() {
    std::array<std::array<std::array<int16_t, 4>, 4>, kGradeRows> t{};
    for (uint32_t row = 0; row < kGradeRows; ++row) {
        // The thresholds rise and later tests overwrite earlier ones, so their order matters: row
        // 28 passes five of them and ends with 28467.
        int16_t first = 28472;
        if (row >= 9) first = 28471;
        if (row >= 15) first = 28470;
        if (row >= 18) first = 28469;
        if (row >= 24) first = 28468;
        if (row >= 27) first = 28467;
        if (row == 31) first = 28466;
        // Three rows share each value up to row 26: rows 0 to 2 get 28483 and rows 24 to 26 get
        // 28475.
        const int16_t second = row == 31 ? 28473 : row >= 27 ? 28474 : int16_t(28483 - row / 3);
        int16_t third = 0;
        if (row <= 23 && row % 3 == 1) third = 28484;
        if (row <= 23 && row % 3 == 2) third = 28485;
        constexpr int16_t kLate[7] = {28386, 28385, 0, 28387, 28388, 28389, 0};  // rows 25-31
        // A 0 stands for no third stamp, as in rows 27 and 31; row 24 gets none either.
        if (row >= 25) third = kLate[row - 25];
        const int16_t stamps[3] = {first, second, third};
        uint32_t n = 0;
        for (int16_t s : stamps)
            if (s) t[row][n++] = {kRgStampX, kRgStampY, 0, s};
        // The end entry carries the number of stamps where the others carry a sprite. rgGrade()
        // recognises it because the count is far below kRgGlyphFloor.
        t[row][n] = {0, 0, 0, int16_t(n)};
    }
    return t;
}

constexpr auto kRgGrades = rgBuildGrades();

// One row per sub-kind. `shown` is the first disp_mode and `delay` the first work2[3]; only
// sub-kind 1 starts hidden, and only sub-kinds 1 and 10 use a delay.
struct RgRow {
    int16_t prio;
    int16_t bg_layer;
    bool dark;
    uint8_t shown;
    int16_t delay;
};

constexpr RgRow kRgRows[kD3SubKinds] = {
    {64, 1, true, 1, 0},   {60, 3, false, 0, 92}, {64, 3, true, 1, 0},   {68, 3, false, 1, 0},
    {68, 3, false, 1, 0},  {68, 3, false, 1, 0},  {68, 3, false, 1, 0},  {18, 1, false, 1, 0},
    {17, 1, false, 1, 0},  {15, 1, false, 1, 0},  {18, 1, false, 1, 8},  {19, 1, false, 1, 0},
    {19, 1, false, 1, 0},  {19, 1, false, 1, 0},  {19, 1, false, 1, 0},  {60, 3, false, 1, 0},
    {68, 3, false, 1, 0},  {68, 3, false, 1, 0},  {68, 3, false, 1, 0},  {68, 3, false, 1, 0},
};

// Six segments 10 apart from left to right; the last one has a sprite of its own.
constexpr int16_t kRgBar[6][3] = {{-123, 86, 28496}, {-113, 86, 28496}, {-103, 86, 28496},
                                  {-93, 86, 28496},  {-83, 86, 28496},  {-73, 86, 28527}};

void rgPart(ObjWork* e, int16_t dx, int16_t dy, int32_t sprite) {
    // Parts beyond the record's capacity are dropped without a sign to the caller.
    if (e->parts_count >= int16_t(kObjParts)) return;
    e->parts[e->parts_count++] = ObjPart{dx, dy, 0, uint16_t(sprite)};
}

int16_t rgRow(int32_t row) {
    // A row outside the table becomes row 0, so the result can index kRgGrades directly.
    return int16_t(row < 0 || row >= int32_t(kGradeRows) ? 0 : row);
}

uint32_t rgSide(int32_t side) {
    return uint32_t(side) & 1;
}

const SideStageRecord& rgRecord() {
    // Both indices are reduced to 0 or 1 before use.
    return gs().side_stage_record[gs().result_side & 1][gs().versus_flag & 1];
}

// Entry bytes come from the flow's records: each glyph offset is kept within its glyph block.
uint8_t rgOffset(uint8_t v, uint8_t limit) {
    return v < limit ? v : 0;
}

void rgDigits(ObjWork* e, uint32_t value) {
    digits_to_links(e, value);
}

// The grade row's stamps (sub-kinds 1 and 9).
void rgGrade(ObjWork* e, int16_t row, int16_t dx, int16_t dy, bool copies) {
    const auto& rec = kRgGrades[uint32_t(row)];
    int16_t stamps = 0;
    for (const auto& part : rec) {
        if (uint16_t(part[3]) < kRgGlyphFloor) {
            stamps = part[3];
            break;
        }
        rgPart(e, int16_t(part[0] + dx), int16_t(part[1] + dy), uint16_t(part[3]));
    }
    e->parts_count = stamps;
    e->parts_prio_step = 1;
    if (!copies) return;
    // The parts must be in place by now: effect_df_spawn() reads them and refuses an index at or
    // beyond parts_count.
    for (int16_t n = 0; n < stamps; ++n) effect_df_spawn(e, n);
}

void rgBarParts(ObjWork* e, int32_t rate, int16_t base_dy, int16_t dy_add) {
    int32_t v = rate;
    // The rate is halved so that 10 units fill a segment and 120 fills all six. A rate of 1 would
    // halve to 0, so it is kept at 1 and still shows a sliver.
    if (v) v = v / 2 > 0 ? v / 2 : 1;
    // All six parts are written first and the count cuts the bar afterwards. The 86 takes out the
    // table's own height, leaving base_dy + dy_add.
    for (const auto& t : kRgBar) rgPart(e, t[0], int16_t(base_dy + t[1] - 86 + dy_add), t[2]);
    int16_t count = int16_t(v / 10);
    if (count > 6) count = 6;
    if (v % 10 && count < 6) {
        // Turns the full segment into a partial one. A rate of 75 gives 37: three full segments,
        // then 28496 + 7 - 10 = 28493 for the seven tenths, and a count of 4.
        e->parts[count].sprite = uint16_t(e->parts[count].sprite + v % 10 - 10);
        ++count;
    }
    e->parts_count = count;
}

void rgStageGlyphs(ObjWork* e) {
    const SideStageRecord& r = rgRecord();
    for (int16_t i = 0; i < 10; ++i)
        rgPart(e, int16_t(-160 + 32 * i), 72, 28497 + rgOffset(r.entry[i].glyph, 10));
    rgPart(e, 176, 72, 28507);
    // With marker -1 the tenth glyph gives way to the end glyph and the eleventh part is cut off.
    if (r.marker == -1) {
        e->parts[9] = ObjPart{176, 72, 0, 28507};
        e->parts_count = 10;
    }
}

void rgStagePairs(ObjWork* e) {
    const SideStageRecord& r = rgRecord();
    // Entry j owns parts 2j and 2j + 1, which the marker case and the final count below rely on.
    // The first ten are 32 apart and the eleventh stands at 168.
    for (int16_t j = 0; j < 11; ++j) {
        const int16_t x = j < 10 ? int16_t(-168 + 32 * j) : 168;
        rgPart(e, x, 72, 28434 + rgOffset(r.entry[j].pair[0], 32));
        rgPart(e, x, 65, 28410 + rgOffset(r.entry[j].pair[1], 21));
    }
    // Entry 9 moves from x 120 to the end position at 168 and keeps both of its sprites.
    if (r.marker == -1) {
        e->parts[18] = ObjPart{168, 72, 0, e->parts[18].sprite};
        e->parts[19] = ObjPart{168, 65, 0, e->parts[19].sprite};
    }
    // The count is limited to the eleven entries built above, and each one is worth two parts.
    const int16_t pairs = r.count < 0 ? 0 : r.count > 11 ? 11 : r.count;
    e->parts_count = int16_t(2 * pairs);
}

void rgMarks(ObjWork* e) {
    const SideStageRecord& r = rgRecord();
    // The last entry is drawn at 168, so with marker -1 entry 9 takes that place, just as in
    // rgStagePairs().
    const int16_t entries = r.marker == -1 ? 10 : 11;
    for (int16_t j = 0; j < entries; ++j) {
        if (!r.entry[j].shown) continue;
        const int16_t x = j == entries - 1 ? 168 : int16_t(-168 + 32 * j);
        rgPart(e, x, 48, 28431);
    }
    const int16_t count = e->parts_count;
    constexpr uint16_t kSpare[4] = {28431, 28432, 28433, 28432};
    // The four codes of the cycle are parked behind the visible parts, and the count is set back
    // below so that they are not drawn. Step 1 of effect_d3_routine() reads them at parts_count +
    // work2[0]. The test uses the fixed count, so either all four are stored or none.
    for (uint16_t s : kSpare)
        if (count + 4 <= int16_t(kObjParts)) e->parts[e->parts_count++] = ObjPart{0, 0, 0, s};
    e->parts_count = count;
    // work2[0] is the position in the cycle, [1] the mask that wraps it after four codes, and [2]
    // the reload value of the timer.
    e->work2[0] = 0;
    e->work2[1] = 3;
    e->work2[2] = 8;
}

void rgTwoDigits(ObjWork* e, int16_t value, int16_t dy) {
    // Negative values show as 00, and from 100 on only the last two digits remain: 123 shows 23.
    const uint32_t v = uint32_t(value < 0 ? 0 : value) % 100;
    rgPart(e, -42, dy, 28393 + int32_t(v / 10));
    rgPart(e, -32, dy, 28393 + int32_t(v % 10));
}

void rgBuild(ObjWork* e) {
    const uint32_t sub = e->sub_kind;
    const uint32_t winner = rgSide(gs().round_winner);
    // rgPart() appends, so the list has to start empty.
    e->parts_count = 0;
    switch (sub) {
        case 0:
            rgDigits(e, gs().wins_shown);
            // links[0] is the lowest digit, so the digits are placed from right to left. Only
            // three are drawn, and wins from 1000 on lose their upper digits.
            rgPart(e, 175, 54, 28375 + e->links[0]);
            rgPart(e, 162, 54, 28375 + e->links[1]);
            rgPart(e, 149, 54, 28375 + e->links[2]);
            return;
        case 1:
            rgGrade(e, rgRow(side_record_word(int16_t(winner))), 0, 0, true);
            // The shift changes only the display itself. The copies just spawned take their place
            // from the part offsets and the screen slot.
            e->disp_x = int16_t(e->disp_x - 384);
            return;
        case 2:
            rgDigits(e, gs().score_shown);
            // All eight digits are drawn, leading zeros included, from x -63 to the left down to
            // -119.
            for (int16_t i = 0; i < 8; ++i) rgPart(e, int16_t(-63 - 8 * i), 49, 28508 + e->links[i]);
            e->disp_x = int16_t(e->disp_x - 384);
            return;
        case 3:
        case 4:
        case 5:
        case 6:
            // Sub-kinds 3 to 6 show rates 0 to 3, each bar 4 lower in value than the one before:
            // 86, 82, 78 and 74.
            rgBarParts(e, side_record_rate(int16_t(winner), int16_t(sub - 3)), 86,
                       int16_t(12 - 4 * int16_t(sub)));
            e->disp_x = int16_t(e->disp_x - 384);
            return;
        case 7:
            rgStageGlyphs(e);
            return;
        case 8:
            rgStagePairs(e);
            return;
        case 9:
            // Record 0 of the side is read whatever versus_flag says, unlike in rgRecord().
            rgGrade(e, rgRow(gs().side_stage_record[gs().result_side & 1][0].grade), 184, -64,
                    false);
            return;
        case 10:
            rgMarks(e);
            return;
        case 11: {
            constexpr int16_t kXs[6] = {-102, -90, -78, -66, -54, -36};
            for (int16_t i = 0; i < 6; ++i) rgPart(e, kXs[i], 32, i == 0 ? 28406 : i == 5 ? 28408 : 28405);
            // The flag swaps the last glyph for its variant 28409 and moves the last two parts
            // left, by 4 and 6.
            if (rgRecord().flag) {
                e->parts[4].dx = int16_t(e->parts[4].dx - 4);
                e->parts[5].dx = int16_t(e->parts[5].dx - 6);
                e->parts[5].sprite = 28409;
            }
            return;
        }
        case 12:
            for (int16_t i = 0; i < 5; ++i) rgPart(e, int16_t(-102 + 12 * i), 23, 28405);
            rgTwoDigits(e, rgRecord().number[0], 23);
            return;
        case 13:
            rgPart(e, -110, 14, 28406);
            for (int16_t i = 0; i < 5; ++i) rgPart(e, int16_t(-102 + 12 * i), 14, 28405);
            rgTwoDigits(e, rgRecord().number[1], 14);
            return;
        case 14:
            rgDigits(e, gs().score_shown);
            for (int16_t i = 0; i < 8; ++i) rgPart(e, int16_t(-32 - 10 * i), 5, 28393 + e->links[i]);
            rgPart(e, -114, 5, 28405);
            rgPart(e, -126, 5, 28405);
            return;
        case 15: {
            const uint32_t side = gs().record_side & 1;
            // There are marks for characters 0 to 19; a higher number shows the mark of character
            // 0.
            const uint8_t ch = gs().side_char[side] < 20 ? gs().side_char[side] : 0;
            // record_view_kind chooses between the side's record word and the rank of its grade
            // result. Below, a value outside 0 to 31 shows as 0.
            const int32_t value = gs().record_view_kind ? int32_t(side_record_word(int16_t(side)))
                                                        : int32_t(gs().grade_result[side].rank);
            rgPart(e, -158, 160, 28355 + ch);
            rgPart(e, -135, 144, 28434 + (value < 0 || value > 31 ? 0 : value));
            return;
        }
        default: {
            // Sub-kinds 16 to 19 become rates 0 to 3, with the bars at 164, 161, 158 and 155.
            const int16_t n = int16_t(sub - 16);
            const int32_t rate = gs().record_view_kind
                                     ? side_record_rate(int16_t(gs().record_side), n)
                                     : side_total_rate(int16_t(gs().record_side), n);
            rgBarParts(e, rate, 164, int16_t(48 - 3 * int16_t(sub)));
            e->disp_x = int16_t(e->disp_x - 384);
            return;
        }
    }
}

bool rgEnding(const ObjWork* e) {
    return e->end_req == 1 || gs().screen_fx_end;
}

// Steps 2 (to the last step, not drawn) and 3 (the record is freed).
void rgLeave(ObjWork* e) {
    // The hidden record lives on for two calls after step 1 ends it: one moves it from step 2 to
    // 3, the next frees it.
    if (e->R_No[0] == kRgEndStep)
        e->R_No[0] = kRgFree;
    else
        effect_free(e);
}

void effect_d3_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0: {
            e->R_No[0] = 1;
            const RgRow& row = kRgRows[e->sub_kind < kD3SubKinds ? e->sub_kind : 0];
            e->disp_mode = row.shown;
            e->work2[3] = row.delay;
            e->prio = e->def_prio = row.prio;
            e->bg_layer = row.bg_layer;
            e->anim_count = 0;
            e->base_attr = 0x90;
            if (row.dark) e->base_attr = piece_attr_by_char_dark();
            // bg_layer counts from 1 and the slots from 0, so layer 3 uses slot 2.
            const ScreenSlot& slot = gs().screen_slot[row.bg_layer - 1];
            e->x = slot.placed_x;
            e->y = slot.placed_y;
            // Positions are 16.16 fixed point, and the shift keeps the whole pixels.
            e->disp_x = int16_t(e->x >> 16);
            e->disp_y = int16_t(e->y >> 16);
            // The build must follow the placing, because several sub-kinds move disp_x by 384 and
            // would otherwise be overwritten.
            rgBuild(e);
            break;
        }
        case 1:
            if (rgEnding(e)) {
                e->R_No[0] = kRgEndStep;
                e->sub_kind = 0;
                e->disp_mode = 0;
                return;
            }
            if (e->sub_kind == 1) {
                // The grade stays hidden until its delay of 92 has run below 0. The timer is then
                // set back to 0 each frame, so it does not keep falling while the display stays
                // up.
                if (--e->work2[3] < 0) {
                    e->work2[3] = 0;
                    e->disp_mode = 1;
                }
            } else if (e->sub_kind == 10) {
                // With a reload of 8 each code stands for nine frames, since the change comes when
                // the timer drops below 0. All visible marks take the same code.
                if (--e->work2[3] < 0) {
                    e->work2[3] = e->work2[2];
                    e->work2[0] = int16_t((e->work2[0] + 1) & e->work2[1]);
                    const uint16_t sprite = e->parts[e->parts_count + e->work2[0]].sprite;
                    for (int16_t i = 0; i < e->parts_count; ++i) e->parts[i].sprite = sprite;
                }
            }
            break;
        default:
            rgLeave(e);
            return;
    }
    disp_obj_parts(e);
    // The record's own sprite word counts the shown frames, while the visible sprites are in the
    // parts. After 32767 it goes on at 1, not 0.
    if (e->disp_mode && ++e->frame.sprite > 32767) e->frame.sprite = 1;
}

void rgDfDraw(ObjWork* e) {
    const ScreenSlot& slot = gs().screen_slot[2];
    // vx serves as the zoom and not as a speed: its whole part falls from 64 to 0, so the zoom
    // goes from 127 to 63.
    e->zoom_x = e->zoom_y = int16_t((e->vx >> 16) + 63);
    // The slot is read again for each drawing, so a copy follows the screen layer if that moves.
    e->disp_x = int16_t((slot.placed_x >> 16) + (e->x >> 16));
    e->disp_y = int16_t((slot.placed_y >> 16) + (e->y >> 16));
    disp_obj_screen(e);
}

void rgDfEnd(ObjWork* e) {
    e->disp_mode = 0;
    e->sub_kind = 0;
    e->R_No[0] = kRgEndStep;
}

// R_No[0] is the life step, as in 0xd3, and R_No[1] the phase of the stamp: wait for the flag, run
// the delay, zoom, end.
void effect_df_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->gfx_group = 13;
            e->render_kind = int16_t(gfx_group_kind(13));
            e->bg_layer = 3;
            e->prio = int16_t(58 - e->sub_kind);
            e->disp_mode = 0;
            e->attr_flags = 0x4200;
            e->base_attr = 0x90;
            e->work2[8] = 16;
            e->work2[9] = 10;
            // The delay starts only when the flag has been seen. The flag's own frame already
            // counts, so the stamp appears on the 79th frame.
            e->work2[3] = 78;
            e->anim_count = 0;
            return;
        case 1:
            break;
        default:
            rgLeave(e);
            return;
    }
    if (rgEnding(e)) {
        rgDfEnd(e);
        return;
    }
    switch (e->R_No[1]) {
        case 0:
            // The copies stay hidden and idle until the screen flow sets bit 0.
            if (!(gs().screen_flow_flags & 1)) return;
            e->R_No[1] = 1;
            // The fraction is filled up, so the value starts just below 65 and its whole part is
            // 64.
            e->vx = (64 << 16) | 0xFFFF;
            e->ax = -0x2000;
            e->stop_x = 1;
            e->zoom_on = 1;
            [[fallthrough]];
        case 1:
            if (--e->work2[3] >= 0) break;
            e->R_No[1] = 2;
            e->disp_mode = 1;
            [[fallthrough]];
        case 2:
            obj_vel_accel(e);
            // The pull grows by 16/10 each time, from -8192 to -13107 and then -20971. The product
            // is formed in 64 bits so that it cannot overflow before the division.
            e->ax = int32_t(int64_t(e->ax) * e->work2[8] / e->work2[9]);
            // True for vx from 0 to 0xFFFF; a negative vx does not end the phase.
            if ((e->vx >> 16) == 0) {
                e->R_No[1] = 3;
                // Only copy 0 reports the end, so the flags are cleared once and not by each
                // stamp. The whole word is cleared, not just bit 0.
                if (e->sub_kind == 0) gs().screen_flow_flags = 0;
            }
            break;
        default:
            rgDfEnd(e);
            return;
    }
    if (e->disp_mode) rgDfDraw(e);
}

}  // namespace

int16_t grade_table_word(uint32_t row, uint32_t i, uint32_t w) {
    // An index outside the table gives 0, so callers need no check of their own.
    return row < kGradeRows && i < 4 && w < 4 ? kRgGrades[row][i][w] : 0;
}

int32_t side_record_rate(int16_t side, int16_t n) {
    // An n outside 0 to 3 does not reach the array: it comes back as the rate itself, held between
    // 0 and 120.
    if (n < 0 || n > 3) return n < 0 ? 0 : n > 120 ? 120 : n;
    const int32_t word = gs().grade_stats[gs().versus_flag & 1][side & 1].count[n];
    // 500 counts as 100 percent: 250 gives 50, and 600 or more gives the cap of 120. Negative
    // counts are taken as 0.
    const int32_t rate = (word < 0 ? 0 : word) * 100 / 500;
    return rate > 120 ? 120 : rate;
}

int32_t side_total_rate(int16_t side, int16_t n) {
    if (n < 0 || n > 3) return n < 0 ? 0 : n > 120 ? 120 : n;
    // The same scale and cap as in side_record_rate(), applied to the averages of the grade
    // result.
    const int32_t word = gs().grade_result[side & 1].average[n];
    const int32_t rate = (word < 0 ? 0 : word) * 100 / 500;
    return rate > 120 ? 120 : rate;
}

void digits_to_links(ObjWork* record, uint32_t number) {
    // Fills links[7] down to links[0], highest digit first: 1234 puts 4 in links[0], 1 in links[3]
    // and 0 in the upper four. Digits above the eighth are lost, so 123456789 is stored as
    // 23456789.
    uint32_t divisor = 10000000;
    for (int32_t i = 7; i >= 0; --i, divisor /= 10) {
        record->links[i] = int16_t(number / divisor % 10);
        number %= divisor;
    }
}

// Only the identity and graphics group are set here; position, priority and parts follow on the
// first run of the routine. A full pool gives -1.
int32_t effect_d3_spawn(int16_t sub) {
    const int16_t index = effect_alloc(4);
    if (index < 0) return -1;
    ObjWork* e = &gs().effect_pool[index];
    e->number = 0xd3;
    e->kind = kKindEffect;
    e->sub_kind = uint8_t(sub);
    e->gfx_group = 13;
    e->render_kind = int16_t(gfx_group_kind(13));
    e->active = 1;
    e->draw_flag = 1;
    e->attr_flags = 0x4200;
    return 0;
}

int32_t effect_df_spawn(const ObjWork* display, int16_t n) {
    // n names a part of the display that is already built, so the call has to come after its parts
    // are in place.
    if (!display || n < 0 || n >= display->parts_count) return -1;
    const int16_t index = effect_alloc(4);
    if (index < 0) return -1;
    ObjWork* e = &gs().effect_pool[index];
    e->number = 0xdf;
    e->kind = kKindEffect;
    e->sub_kind = uint8_t(n);
    e->active = 1;
    e->draw_flag = 1;
    const ObjPart& part = display->parts[n];
    // Multiplying gives the 16.16 value for negative offsets too: -29 becomes -1900544.
    e->x = int32_t(part.dx) * 65536;
    // Copies sit 40 above the part's own offset in value, so a stamp at 75 is stored at 115.
    e->y = (int32_t(part.dy) + 40) * 65536;
    e->frame.sprite = part.sprite;
    return 0;
}

namespace results_glyphs {

void registerKinds() {
    effect_kind_register(0xd3, effect_d3_routine, [](ObjWork*, int16_t v) { return effect_d3_spawn(v); });
    // No spawn function is registered, because a copy needs a display and a part index; rgGrade()
    // calls effect_df_spawn() directly.
    effect_kind_register(0xdf, effect_df_routine, nullptr);
}

}  // namespace results_glyphs
