// The screen pictures 43-85 (0x4c) of the start-up, between-match, records and select screens, and
// the caption sequence (0x6a) that pictures 67 and 68 carry; with their helpers: the region variant
// of a character's pictures and the palette rows of the pictures that show the round winner's
// character. Layer 4; game thread only.
#pragma once

#include <cstdint>

inline constexpr int16_t kPictureChars = 24;
inline constexpr int16_t kCaptionChars = 20;
inline constexpr int16_t kCaptionWords = 64;

// Per character the caption pairs (text kind, frames): side 0 from word 0, side 1 from word 32;
// negative frames end the sequence, kind 0 hides the caption for its frames.
struct CaptionTable {
    int16_t v[kCaptionChars][kCaptionWords];
};
extern const CaptionTable caption_table;

// Picture 43-85 (its screen-part number too; others: -1); 67 and 68 bring their caption.
int32_t effect_4c_spawn_screen_piece(int16_t picture);

// `offset` for character 14 in regions 2-4, else 0.
int16_t region_char_offset(int16_t character, int16_t offset);
// Attribute 0x2090 (dark: 0x90) plus the palette row of the round winner's character.
uint16_t piece_attr_by_char();
uint16_t piece_attr_by_char_dark();
// The character of the round winner's side, bounded to the picture table (0 outside it).
int16_t round_winner_char();

namespace screen_fx {
void registerScreenPictures();
}
