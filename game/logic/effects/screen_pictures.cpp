#include "game/logic/effects/screen_pictures.h"

#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"

namespace {

// Palette row of each character's pictures.
constexpr uint8_t kCharPaletteRow[kPictureChars] = {
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
    0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
};

}  // namespace

int16_t region_char_offset(int16_t character, int16_t offset) {
    return character == 14 && region_code >= 2 && region_code <= 4 ? offset : 0;
}

int16_t round_winner_char() {
    // round_winner and side_char are written by round flow and select: both bounded here.
    const uint8_t c = side_char[round_winner & 1];
    return c < kPictureChars ? int16_t(c) : 0;
}

uint16_t piece_attr_by_char() {
    return uint16_t(0x2090 + kCharPaletteRow[round_winner_char()]);
}

uint16_t piece_attr_by_char_dark() {
    return uint16_t(0x90 + kCharPaletteRow[round_winner_char()]);
}
