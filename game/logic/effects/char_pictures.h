// The select screens' character pictures (0x26) and name plates (0x27): screen pieces that a
// screen moves through their piece's state, delay and variant bytes, placed relative to an
// anchor slot, following the side's cursor until it decides. Layer 4; game thread only.
#pragma once

#include <cstdint>

inline constexpr int16_t kFollowChoice = 127;

int32_t effect_26_spawn_char_picture(int16_t side, int16_t piece, int16_t character, int16_t layout,
                                     int16_t slot);
int32_t effect_27_spawn_char_label(int16_t side, int16_t piece, int16_t character, int16_t slot,
                                   int16_t outline);

namespace screen_fx {
void registerCharPictures();
}
