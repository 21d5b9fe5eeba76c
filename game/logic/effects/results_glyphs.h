// The results and records glyph displays: 0xd3 builds a row of glyph parts (win count, score,
// grade stamps, rating bars, per-stage glyphs and marks) from game-flow values by its sub-kind
// 0-19, placed at its screen slot's position; 0xdf is one grade stamp of a 0xd3 grade display
// dropping in from double size. Layer 4, graphics group 13; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/effect_records.h"

// Word w (dx, dy, 0, sprite) of part record i (0-3) of grade row `row` (0-31): the stamps come
// first; the first record whose sprite is below 28375 ends the row and holds the number of
// stamps. Outside the table: 0.
int16_t grade_table_word(uint32_t row, uint32_t i, uint32_t w);

// Rating n (0-3) of the side's play record of `versus_flag`: word n x 100 / 500, at most 120
// (other n: n, at most 120); and the same of the side's total record.
int32_t side_record_rate(int16_t side, int16_t n);
int32_t side_total_rate(int16_t side, int16_t n);
// links[7..0] := the decimal digits of `number`, ones in links[0].
void digits_to_links(ObjWork* record, uint32_t number);

int32_t effect_d3_spawn(int16_t sub);
// Copy of part n of the grade display `display`.
int32_t effect_df_spawn(const ObjWork* display, int16_t n);

namespace results_glyphs {
void registerKinds();
}
