// The endings' pictures: the bank of the ending pictures and scene pieces (columns of the
// ending animation table, two pictures each, shown in turn by the six frames): the characters' figures in changing poses, and the
// lanterns, sparkles and petals of the scene pieces. Pure functions; the output is the same on
// every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/game_select_data.h"

namespace datagen {

inline constexpr uint32_t kEndingPictureColumns = 72;
inline constexpr uint32_t kEndingPictureFrames = 2;  // pictures a column (the bank's room)

// The sprite of a column's frame (1 on).
uint16_t endingPictureSprite(uint32_t column, uint32_t frame);
std::vector<SelectPicture> endingPictures();

}  // namespace datagen
