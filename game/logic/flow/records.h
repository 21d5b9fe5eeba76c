// The records: four tables of five 20-byte rows (best scores, best versus streaks, and two tables
// that rank by a grade or a count before the score or the streak) kept in the working copy
// `working_records` and in every settings block; the insertion of each side's play result at the
// play end with its placement per table; and the records display of the attract loop and of the
// play end. Game thread only.
//
// Row layout (little-endian words): 0-2 initials (records-font glyph codes), 4 character (16
// bits), 8 score (32 bits), 12 grade value, 13 best versus count, 14 streak (16 bits, 0-999),
// 16 colour, 17 beaten-stage-0 flag; bytes 3, 6-7 and 18-19 reserved.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"

inline constexpr uint32_t kRecordTables = 4;
inline constexpr uint32_t kRecordTableRows = 5;
inline constexpr uint32_t kRecordStreakLimit = 999;
inline constexpr uint32_t kRecordScoreLimit = 99999999;  // eight digits
inline constexpr uint32_t kRecordGlyphs = 48;            // glyph codes of the records font
inline constexpr uint32_t kRecordChars = 20;
inline constexpr uint32_t kRecordGrades = 32;
inline constexpr uint8_t kRecordNoHighlight = 99;

// Records-font glyph codes: 0-9 the digits, 10-35 the letters A-Z, 46 the blank.
inline constexpr uint8_t kRecordGlyphBlank = 46;

struct RecordRow {
    uint8_t initials[3];
    uint16_t character;
    uint32_t score;
    uint8_t grade;
    uint8_t count;
    uint16_t streak;
    uint8_t colour;
    uint8_t beat_stage0;
};

RecordRow record_row_read(const uint8_t* row);
void record_row_write(uint8_t* row, const RecordRow& r);

// Checks every table of a 400-byte records area; a table holding a row that cannot be shown
// (initials outside the font, character, grade, streak or score past their ranges) gets its
// default rows again. Returns the number of tables replaced.
uint32_t records_check(uint8_t* area);

// Table inserts: the candidate goes into its table of `area` by the table's keys; the row 0-4 or
// -1. Tables 2 and 3 take only a new first place.
int32_t records_insert_score(uint8_t* area, const uint8_t* candidate);
int32_t records_insert_streak(uint8_t* area, const uint8_t* candidate);
int32_t records_insert_grade(uint8_t* area, const uint8_t* candidate);
int32_t records_insert_count(uint8_t* area, const uint8_t* candidate);

// Keeps the side's current character and colour for its records row (at the end of its match).
void records_side_save(uint32_t side);
// Builds the side's candidate row (with its saved character and colour) and inserts it into the
// four working tables, setting the side's placements (`side_placement`) and moving the other
// side's down; 1 when it placed.
int32_t records_update(uint32_t side);
// Forgets the side's candidate row before its name entry.
void side_records_clear(uint32_t side);
// The records display (`D_No[0]`: 0 the attract view, 1 the play-end view); 1 when done.
int32_t records_display_run();
// Draws the table of `records_index` (five rows with the highlighted rows marked).
void records_table_draw();
// Loads the table's palette rows (run by both views' set-up).
void records_palettes_load();
