/*
 * Ranks play results into the four tables held in `working_records` and runs the screen that shows
 * them. At the play end, `records_update` packs a side's results into a candidate row, inserts it
 * and notes in `side_placement` where it landed; `records_side_save` must have stored that side's
 * character and colour before then. The display is a state machine advanced one step per call of
 * `records_display_run`, with its place kept in `D_No[1]` and `D_No[2]` and its waits in
 * `records_timer`. Rows are stored packed and pass through `record_row_read` and
 * `record_row_write`, while `records_check` restores a table's defaults before its rows are
 * compared or drawn.
 */
#include "game/logic/flow/records.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/results_glyph_data.h"
#include "game/logic/effects/title_effects.h"
#include "game/logic/flow/attract.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/name_entry.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint8_t kRecInitials[3] = {12, 10, 25};  // the candidate's initials until the name entry
// Hold used when neither highlight marks a row. With a marked row the attract view overwrites this
// timer and ends on `kRecAttractHold` instead.
constexpr uint16_t kRecAttractFrames = 420;
constexpr uint16_t kRecAttractHold = 240;
constexpr uint16_t kRecFadeAttract = 1638;
constexpr uint16_t kRecFadePlayEnd = 546;
constexpr int16_t kRecRowTop = 56;
constexpr int16_t kRecRowStep = 32;
constexpr int16_t kRecPrio = 20;
// The bank of the records font's glyphs (the system bank's wide glyphs) and the key the result
// screens load it under.
constexpr uint16_t kRecGlyphBankSprite = 0x7F30;
constexpr uint8_t kRecGlyphBankKey = 12;

// Reads byte by byte, so the stored layout does not depend on the host's byte order or on the
// alignment of `p`.
uint32_t recLe16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t recLe32(const uint8_t* p) {
    return recLe16(p) | recLe16(p + 2) << 16;
}

// Keeps the low 16 bits of `v`; a 32-bit value is stored by two calls, low half first.
void recPut16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Table 2, row 3 is row 13 of the area, so it starts at byte 260. Neither index is checked here.
uint8_t* recRow(uint8_t* area, uint32_t table, uint32_t row) {
    return area + (table * kRecordTableRows + row) * kRecordRowBytes;
}

// True when the row can be drawn and its fields stay inside their ranges. The blank glyph passes;
// count, colour and the stage flag are not examined.
bool recRowSound(const uint8_t* row) {
    const RecordRow r = record_row_read(row);
    for (uint8_t g : r.initials)
        if (g >= kRecordGlyphs) return false;
    return r.character < kRecordChars && r.score <= kRecordScoreLimit && r.grade < kRecordGrades &&
           r.streak <= kRecordStreakLimit;
}

// Puts the candidate at row `at` of the table, the rows from there moving down one place.
void recInsertAt(uint8_t* area, uint32_t table, uint32_t at, const uint8_t* candidate) {
    // Works from the bottom up so that each row is copied before it is overwritten. For `at` 1,
    // row 3 goes to 4, 2 to 3 and 1 to 2, and the old row 4 is lost. For `at` 4 nothing moves and
    // the last row is simply replaced.
    for (uint32_t row = kRecordTableRows - 1; row > at; --row)
        std::memcpy(recRow(area, table, row), recRow(area, table, row - 1), kRecordRowBytes);
    std::memcpy(recRow(area, table, at), candidate, kRecordRowBytes);
}

// The first row that the candidate passes (`passes` (row, candidate)), or -1.
template <typename Passes>
int32_t recInsert(uint8_t* area, uint32_t table, const uint8_t* candidate, Passes passes) {
    const RecordRow c = record_row_read(candidate);
    // The scan runs from the top and stops at the first row passed, so the candidate takes the
    // best place it can and is inserted once.
    for (uint32_t row = 0; row < kRecordTableRows; ++row) {
        if (!passes(record_row_read(recRow(area, table, row)), c)) continue;
        recInsertAt(area, table, row, candidate);
        return int32_t(row);
    }
    return -1;
}

// After side s placed at `at`, the other side's placement in the table moves down (or out).
void recOtherMoves(uint32_t side, uint32_t table, int32_t at) {
    // Keeps the other side's placement pointing at its own row after the shift. With `at` 1, a
    // placement of 1 becomes 2 and one of 4 becomes -1, having left the table; a placement above
    // `at` stays.
    int8_t& other = gs().side_placement[side ^ 1][table];
    if (at < 0 || other < 0 || other < at) return;
    other = other + 1 >= int8_t(kRecordTableRows) ? int8_t(-1) : int8_t(other + 1);
}

// Tables 2 and 3: only a new first place counts; it drops the other side's first place.
int32_t recFirstOnly(uint32_t side, uint32_t table, int32_t at) {
    // Unlike `recOtherMoves`, a displaced first place becomes -1 and not 1, since second place
    // does not count in these tables. When this side did not place, the other side's placement is
    // left alone.
    if (at != 0) return -1;
    gs().side_placement[side ^ 1][table] = -1;
    return 0;
}

// The number picks a view, not a player: 0 is the attract view, and every other value of `D_No[0]`
// is the play-end view.
uint32_t recSide() {
    return gs().D_No[0] == 0 ? 0u : 1u;
}

// ---- Drawing ---------------------------------------------------------------------------------

// Rows are laid out from the top of the screen; the cells' y grows upward.
int16_t recUp(int16_t y_from_top) {
    // Turns a distance from the top of the 224-line screen into the y of a 16-pixel cell: 56 gives
    // 152.
    return int16_t(224 - 16 - y_from_top);
}

// Draws nothing for a blank or out-of-range code. The cell number is the code plus one, so digit 0
// is cell 1.
void recGlyph(int16_t x, int16_t y, uint8_t glyph, int16_t attr_choice) {
    if (glyph >= kRecordGlyphs || glyph == kRecordGlyphBlank) return;
    effect_43_spawn_records_cell(kRecordsFontColumn, x, y, 0, int16_t(glyph + 1), kRecPrio, 5,
                                 attr_choice);
}

// Characters other than digits and capitals draw nothing but still advance x by 16, which is how
// spaces work.
void recText(int16_t x, int16_t y, const char* text, int16_t attr_choice) {
    for (; *text; ++text, x = int16_t(x + 16)) {
        const char c = *text;
        if (c >= '0' && c <= '9') recGlyph(x, y, uint8_t(c - '0'), attr_choice);
        if (c >= 'A' && c <= 'Z') recGlyph(x, y, uint8_t(10 + c - 'A'), attr_choice);
    }
}

// The score as eight digits 16 pixels apart, leading zeros blank (at least one digit).
void recScore(int16_t x, int16_t y, uint32_t score, int16_t attr_choice) {
    // The clamp keeps the value within the eight digits extracted below.
    if (score > kRecordScoreLimit) score = kRecordScoreLimit;
    uint8_t digit[8];
    for (int32_t i = 7; i >= 0; --i, score /= 10) digit[i] = uint8_t(score % 10);
    bool shown = false;
    for (int32_t i = 0; i < 8; ++i) {
        // Once a digit has been shown, later zeros are shown too. 1234560 leaves the first place
        // blank and draws seven digits; a score of 0 draws one zero in the last place.
        shown = shown || digit[i] != 0 || i == 7;
        if (shown) recGlyph(int16_t(x + 16 * i), y, digit[i], attr_choice);
    }
}

// The streak as up to three digits (hundreds and tens only when not 0) and its label.
void recStreak(int16_t x, int16_t y, uint32_t streak, int16_t attr_choice) {
    if (streak > kRecordStreakLimit) streak = kRecordStreakLimit;
    const uint8_t hundreds = uint8_t(streak / 100), tens = uint8_t(streak / 10 % 10);
    if (hundreds) recGlyph(x, y, hundreds, attr_choice);
    // A zero in the tens is drawn when a hundreds digit precedes it: 105 shows all three digits,
    // 12 leaves the first place blank, and 7 shows its units alone. The units never shift
    // position.
    if (hundreds || tens) recGlyph(int16_t(x + 16), y, tens, attr_choice);
    recGlyph(int16_t(x + 32), y, uint8_t(streak % 10), attr_choice);
    recText(int16_t(x + 56), y, streak == 1 ? "WIN" : "WINS", attr_choice);
}

// Indexed by table number. Twelve bytes just hold the longest title, eleven characters and its
// terminator.
constexpr char kRecTitles[kRecordTables][12] = {"BEST SCORE", "BEST STREAK", "BEST GRADE",
                                                "BEST VERSUS"};

void recSetup(bool attract) {
    // The table follows another screen behind a closed wipe: in the attract loop the demo fight,
    // whose effects (its logo among them) would stand over the table; at the play end the game
    // over and the winner's screen, whose translucent backdrop would darken part of it.
    effect_free_all();
    gfx_group_load(14);
    records_palettes_load();
    data_bank_load_for(kRecGlyphBankSprite, kRecGlyphBankKey);  // the records font, when not in
    gs().D_No[1] = 1;
    // The play-end view keeps its highlights, so the rows just placed stay marked.
    if (attract) gs().records_highlight[0] = gs().records_highlight[1] = kRecordNoHighlight;
    gs().records_frame_flag = 1;
    gs().wipe_skip[0] = gs().wipe_skip[1] = 0;
    gs().records_done = 0;
    // Runs before the table is drawn, so a row with values out of range is never shown.
    records_check(gs().working_records);
    bg_setup(gs().records_index >= 5 ? 6 : 1);
    screen_slot_set_pos(0, 0, 0);
    if (!attract) return;
    gfx_groups_release_char(4);
    gfx_groups_load_char(2);
    sound_request(57);
}

// Prepares the next demo while the attract loop shows the records.
void recNextDemo() {
    demo_chars_set();
    demo_stage_choose();
    demo_sa_types_set();
    // The requests read `side_char`, so they follow the choice of the demo's characters.
    file_queue_request_group(0, gs().side_char[0]);
    file_queue_request_group(1, gs().side_char[1]);
    for (uint32_t side = 0; side < 2; ++side) {
        grade_stats_reset(side, 0);
        grade_stats_reset(side, 1);
    }
}

// Counts down once per call and reports true at zero, and on later calls while the timer stays
// there. A timer of 1 therefore ends on the first call.
bool recCount() {
    if (gs().records_timer) --gs().records_timer;
    return gs().records_timer == 0;
}

// `D_No[1]` leads through set-up, drawing and waiting; from 4 on, `D_No[2]` leads through the hold
// and the closing wipe. Nothing here puts `D_No[2]` back to 0, so the view must be entered with
// both at 0.
int32_t recAttractView() {
    switch (gs().D_No[1]) {
        case 0:
            recSetup(true);
            return 0;
        case 1:
            wipe_start(0);
            gs().records_timer = kRecAttractFrames;
            records_table_draw();
            // Highlights of 5 or more, such as the 99 stored by `recSetup`, mark no row. When both
            // are so, states 2 and 3 are skipped and the 420-frame timer set above is the hold.
            gs().D_No[1] = gs().records_highlight[0] >= 5 && gs().records_highlight[1] >= 5 ? 4 : 2;
            if (gs().G_No[1] < 6) recNextDemo();
            return 0;
        case 2:
            wipe_in_wait(0);
            if (gs().records_frame_flag != 1) return 0;
            gs().D_No[1] = 3;
            gs().records_timer = 1;
            return 0;
        case 3:
            wipe_in_wait(0);
            if (!recCount()) return 0;
            gs().D_No[1] = 4;
            gs().records_timer = kRecAttractHold;
            return 0;
        default:
            break;
    }
    switch (gs().D_No[2]) {
        case 0:
            wipe_in_wait(0);
            if (!recCount()) return 0;
            // Both sides are reset only when no game is on and `records_flag` is clear, so a game
            // in progress keeps its side state.
            if (!gs().game_on && gs().records_flag == 0) {
                side_state_reset(0);
                side_state_reset(1);
            }
            wipe_start(0);
            bgm_fade_out(kRecFadeAttract);
            gs().D_No[2] = 1;
            return 0;
        case 1:
            // The round is reset only after the closing wipe reports that it has finished, so the
            // change is not made while the table is still in view.
            if (!wipe_out_wait(0)) return 0;
            round_reset();
            gs().screen_wait = 24;
            gs().D_No[2] = 2;
            return 0;
        default:
            wipe_out_wait(0);
            gs().records_done = 1;
            return 1;
    }
}

// Walks `D_No[1]` from 0 to 5 without starting a wipe of its own. After drawing it waits for
// `records_frame_flag` to be 1, then holds for 30 calls and for 300 more.
int32_t recPlayEndView() {
    switch (gs().D_No[1]) {
        case 0:
            recSetup(false);
            return 0;
        case 1:
            records_table_draw();
            gs().D_No[1] = 2;
            return 0;
        case 2:
            if (gs().records_frame_flag != 1) return 0;
            gs().D_No[1] = 3;
            gs().records_timer = 1;
            return 0;
        case 3:
            if (!recCount()) return 0;
            gs().D_No[1] = 4;
            gs().records_timer = 30;
            gs().records_frame_flag = 0x100;
            return 0;
        case 4:
            if (!recCount()) return 0;
            gs().D_No[1] = 5;
            gs().records_timer = 300;
            // Clears the 0x100 set one state earlier, so that bit stands for the 30-call wait
            // alone.
            gs().records_frame_flag &= 0xFF;
            return 0;
        default:
            if (gs().records_timer) --gs().records_timer;
            // The timer is lowered before this test, so 60 is met once: the fade is requested 240
            // calls into the final 300.
            if (gs().records_timer == 60) bgm_fade_out(kRecFadePlayEnd);
            if (gs().records_timer) return 0;
            gs().records_done = 1;
            return 1;
    }
}

}  // namespace

// Unpacks without checking ranges; callers that index or draw by a field must test it or run
// `records_check` first.
RecordRow record_row_read(const uint8_t* row) {
    RecordRow r{};
    std::memcpy(r.initials, row, 3);
    r.character = uint16_t(recLe16(row + 4));
    r.score = recLe32(row + 8);
    r.grade = row[12];
    r.count = row[13];
    r.streak = uint16_t(recLe16(row + 14));
    r.colour = row[16];
    r.beat_stage0 = row[17];
    return r;
}

void record_row_write(uint8_t* row, const RecordRow& r) {
    // Clearing first leaves the reserved bytes at zero whatever the buffer held before.
    std::memset(row, 0, kRecordRowBytes);
    std::memcpy(row, r.initials, 3);
    recPut16(row + 4, r.character);
    // The score goes out as two halves: 1234560 is 0x12D680, stored as bytes 80 D6 12 00.
    recPut16(row + 8, r.score & 0xFFFF);
    recPut16(row + 10, r.score >> 16);
    row[12] = r.grade;
    row[13] = r.count;
    recPut16(row + 14, r.streak);
    row[16] = r.colour;
    row[17] = r.beat_stage0;
}

// One bad row costs its whole table, good rows included, while the other tables are untouched. The
// order of the rows is not checked.
uint32_t records_check(uint8_t* area) {
    uint32_t replaced = 0;
    for (uint32_t table = 0; table < kRecordTables; ++table) {
        bool sound = true;
        for (uint32_t row = 0; row < kRecordTableRows && sound; ++row)
            sound = recRowSound(recRow(area, table, row));
        if (sound) continue;
        const uint32_t at = table * kRecordTableRows * kRecordRowBytes;
        std::memcpy(area + at, records_default_table.data() + at, kRecordTableRows * kRecordRowBytes);
        ++replaced;
    }
    return replaced;
}

// The comparison is strict, so a candidate equal to a standing score goes below it, and one equal
// to the last row does not enter.
int32_t records_insert_score(uint8_t* area, const uint8_t* candidate) {
    return recInsert(area, 0, candidate,
                     [](const RecordRow& row, const RecordRow& c) { return row.score < c.score; });
}

int32_t records_insert_streak(uint8_t* area, const uint8_t* candidate) {
    return recInsert(area, 1, candidate,
                     [](const RecordRow& row, const RecordRow& c) { return row.streak < c.streak; });
}

// Compares with the first row alone: a higher grade wins, and an equal grade needs a higher score.
// A full tie is refused. On success the old first row moves to second and the last one drops out.
int32_t records_insert_grade(uint8_t* area, const uint8_t* candidate) {
    const RecordRow c = record_row_read(candidate);
    const RecordRow first = record_row_read(recRow(area, 2, 0));
    if (!(first.grade < c.grade || (first.grade == c.grade && first.score < c.score))) return -1;
    recInsertAt(area, 2, 0, candidate);
    return 0;
}

// Same scheme with the count first and the streak as tie-break. Against a first row of count 0 and
// streak 10, a count of 1 wins with any streak, while a count of 0 needs a streak of 11.
int32_t records_insert_count(uint8_t* area, const uint8_t* candidate) {
    const RecordRow c = record_row_read(candidate);
    const RecordRow first = record_row_read(recRow(area, 3, 0));
    if (!(first.count < c.count || (first.count == c.count && first.streak < c.streak))) return -1;
    recInsertAt(area, 3, 0, candidate);
    return 0;
}

void records_side_save(uint32_t side) {
    side &= 1;
    gs().records_char[side] = gs().side_char[side];
    gs().records_colour[side] = gs().side_colour[side];
}

int32_t records_update(uint32_t side) {
    side &= 1;
    // Comparisons below must run against valid rows, so damaged tables are replaced first.
    records_check(gs().working_records);
    RecordRow c{};
    std::memcpy(c.initials, kRecInitials, 3);
    // An out-of-range character falls back to 0; otherwise the new row would fail `records_check`
    // and take its table with it.
    c.character = gs().records_char[side] < kRecordChars ? gs().records_char[side] : 0;
    // The continues are added to the score itself: 500000 with 2 used is recorded as 500002. The
    // 64-bit sum cannot wrap before it is clamped.
    const uint64_t score = uint64_t(gs().score_work[side][0]) + gs().continue_used[side];
    c.score = uint32_t(score > kRecordScoreLimit ? kRecordScoreLimit : score);
    const int16_t grade = gs().grade_level[side];
    // Limits the grade to 0-31 before narrowing: -1 becomes 0 and 40 becomes 31.
    c.grade = uint8_t(grade < 0 ? 0 : grade >= int16_t(kRecordGrades) ? kRecordGrades - 1 : grade);
    const int16_t best = gs().grade_stats[1][side].count[kGradeStraight];
    // The count has one byte in the row, so 300 is stored as 255 and does not wrap to 44.
    c.count = uint8_t(best < 0 ? 0 : best > 255 ? 255 : best);
    c.streak = uint16_t(gs().win_streak[side] > kRecordStreakLimit ? kRecordStreakLimit
                                                                   : gs().win_streak[side]);
    c.colour = gs().records_colour[side];
    c.beat_stage0 = gs().beaten_stage[side][0] ? 1 : 0;
    uint8_t* row = gs().records_candidate[side];
    record_row_write(row, c);

    int8_t* placed = gs().side_placement[side];
    placed[0] = int8_t(records_insert_score(gs().working_records, row));
    // Must follow each insert with that insert's result. If side 0 stands at row 0 and side 1 then
    // beats it, side 0's placement becomes 1 and still names its own row.
    recOtherMoves(side, 0, placed[0]);
    placed[1] = int8_t(records_insert_streak(gs().working_records, row));
    recOtherMoves(side, 1, placed[1]);
    placed[2] = int8_t(recFirstOnly(side, 2, records_insert_grade(gs().working_records, row)));
    placed[3] = int8_t(recFirstOnly(side, 3, records_insert_count(gs().working_records, row)));
    for (uint32_t t = 0; t < kRecordTables; ++t)
        if (placed[t] >= 0) return 1;
    return 0;
}

void side_records_clear(uint32_t side) {
    // Only the candidate is zeroed here; rows already inserted are separate copies in
    // `working_records`.
    std::memset(gs().records_candidate[side & 1], 0, kRecordRowBytes);
    name_entry_reset(side);
}

// Spawns cells that stay up as effects, so each view calls it once after set-up and not every
// frame.
void records_table_draw() {
    // `records_index` counts rows across the tables: 5 to 9 select table 1, and 20 wraps round to
    // table 0.
    const uint32_t table = (gs().records_index / kRecordTableRows) % kRecordTables;
    recText(56, recUp(16), kRecTitles[table], 1);
    for (uint32_t n = 0; n < kRecordTableRows; ++n) {
        const RecordRow r = record_row_read(recRow(gs().working_records, table, n));
        const bool marked = gs().records_highlight[0] == n || gs().records_highlight[1] == n;
        const int16_t attr = marked ? 0 : 1;
        // The five rows land at y 152, 120, 88, 56 and 24.
        const int16_t y = recUp(int16_t(kRecRowTop + kRecRowStep * int16_t(n)));
        recGlyph(8, y, uint8_t(n + 1), attr);
        for (int16_t i = 0; i < 3; ++i) recGlyph(int16_t(40 + 16 * i), y, r.initials[i], attr);
        if (r.character < kRecordChars)
            effect_43_spawn_records_cell(kRecordsCharColumn, 96, y, 0, int16_t(r.character + 1),
                                         kRecPrio, 5, attr);
        // Table 3 shows the streak and the score together. Drawn from x 124, "WINS" ends at 244,
        // just short of the score at 248.
        if (table == 1 || table == 3) {
            recStreak(124, y, r.streak, attr);
        } else if (table == 2 && r.grade < kRecordGrades) {
            // The emblem's parts are drawn in stage space, the stage's display offset below the
            // row's cells: it is placed that much higher to stand on the row's line.
            const int16_t up = int16_t(y - gs().stage_disp_offset_y);
            effect_43_spawn_records_cell(0, 140, up, 0, int16_t(r.grade), kRecPrio, 6, attr);
        }
        if (table != 1) recScore(248, y, r.score, attr);
    }
}

// The table's colours: its rows in the select pictures' row (0x90), a new entry in the
// highlight row (0x6A). The attract loop shows the table before any select screen has loaded
// them.
void records_palettes_load() {
    constexpr uint8_t kRecPaletteKey = 2;
    pal_load_entry(kSelectPaletteEntry, kRecPaletteKey);
    pal_load_entry(kRecordsPaletteEntry, kRecPaletteKey);
}

// Draws the background and advances the view by one step, so it is meant to be called once per
// frame: the timers count calls.
int32_t records_display_run() {
    background_draw();
    return recSide() == 0 ? recAttractView() : recPlayEndView();
}
