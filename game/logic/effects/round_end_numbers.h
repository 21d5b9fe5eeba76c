// The round-end numbers and the staff-roll lines, both part-drawn records of layer 4 in screen
// coordinates. Effect 0xa0 shows one number of the round-end tally (up to six digits): it slides
// in from the right beside screen slot 1, rests, shakes when its screen part's state asks for it,
// and ends when the screen closes (`screen_fx_end`). Effect 0xb0 shows one line of the staff roll
// (a text laid out in glyph parts, or a picture for a text that starts with "#") and moves it by
// one of ten motion types until its motion ends or the staff roll is over (`staff_roll_end`).
// Game thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint16_t kTallyDigitSprite = 27159;  // "0" of the round-end digits
inline constexpr uint32_t kTallyDigits = 6;
inline constexpr uint32_t kTallyNumberMax = 999999;
inline constexpr uint16_t kStaffFontA = 30896;     // the first font's sprite of value 0
inline constexpr uint16_t kStaffFontB = 30960;     // the second font's
inline constexpr uint16_t kStaffFirstSprite = 30768;  // the staff roll's sprites: first and last
inline constexpr uint16_t kStaffLastSprite = 31087;
inline constexpr uint16_t kStaffPictureStill = 31053;
inline constexpr uint16_t kStaffPictureA = 31050;
inline constexpr uint16_t kStaffPictureB = 31051;
inline constexpr uint16_t kStaffPictureC = 31049;
inline constexpr int32_t kStaffAdvance = 9;  // pixels a character

// The staff roll's character values by 7-bit code (-1: no glyph).
extern const std::array<int8_t, 128> staff_char_table;
// The sprite of character `c` in font 0 or 1; 0 when it has no glyph (codes past 127 have none).
uint16_t staff_char_sprite(uint8_t c, uint32_t font);

// Round-end number (part, delay before showing, value, row 0-3); -1 when no record was free.
int32_t effect_a0_spawn(int16_t part, int16_t delay, uint32_t number, int16_t row);
// Writes the six digit parts of `number` (at most 999999); the count of parts to draw.
int32_t tally_digits_set(ObjWork* e, uint32_t number);
// Staff-roll line (hold, text, x, y, motion type); -1 when no record was free.
int32_t effect_b0_spawn(int16_t hold, const char* text, int16_t x, int16_t y, int16_t type);

void round_end_numbers_register();
