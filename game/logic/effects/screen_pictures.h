// Helpers of the screen pictures: the region variant of a character's pictures and the palette
// rows of the pictures that show the round winner's character. Game thread only.
#pragma once

#include <cstdint>

inline constexpr int16_t kPictureChars = 24;

// `offset` for character 14 in regions 2-4, else 0.
int16_t region_char_offset(int16_t character, int16_t offset);
// Attribute 0x2090 (dark: 0x90) plus the palette row of the round winner's character.
uint16_t piece_attr_by_char();
uint16_t piece_attr_by_char_dark();
// The character of the round winner's side, bounded to the picture table (0 outside it).
int16_t round_winner_char();
