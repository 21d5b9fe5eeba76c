// The opening's scene pieces: the pictures that the opening's pieces and title sets show
// (columns 2-11 of menu script table 2), one sprite per column and frame in the opening's
// bank. Pure functions; the output is the same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/game_select_data.h"

namespace datagen {

inline constexpr uint32_t kOpeningPieceFirstColumn = 2;
inline constexpr uint32_t kOpeningPieceColumns = 10;
inline constexpr uint32_t kOpeningPieceFrames = 32;  // sprites per column
// The close-up of the sixth bar (opening piece 27's column and frame, which no other piece shows)
// and how far its foot stands above its place.
inline constexpr uint32_t kOpeningCloseUpColumn = 3;
inline constexpr uint32_t kOpeningCloseUpFrame = 8;
inline constexpr int32_t kOpeningCloseUpLift = 70;

// The sprite of a column's frame (1-32), or 0 for a frame or column without a picture.
uint16_t openingPieceSprite(uint32_t column, uint32_t frame);
// Every picture of the opening's bank, centred on its sprite's place.
std::vector<SelectPicture> openingPiecePictures();

}  // namespace datagen
