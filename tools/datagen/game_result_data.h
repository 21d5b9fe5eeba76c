// The result, continue and game-over screens' pictures in the select bank (after the select
// pictures): their captions and the continue count's digits, drawn in the select palette row's
// inks; and the scripts of the screen table's columns that show them with the select bank's
// standing figures and name plates.
// Pure functions; the output is the same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/game_script_data.h"
#include "tools/datagen/game_select_data.h"

namespace datagen {

// The result pictures' sprites: the last 64 of the select bank.
inline constexpr uint16_t kResultSpriteFirst = kSelectSpriteFirst + kSelectSpriteCount - 64;
static_assert(kSelEnd <= kResultSpriteFirst);
inline constexpr uint16_t kResultCaption = kResultSpriteFirst;  // column 4's frames
inline constexpr uint32_t kResultCaptions = 9;
inline constexpr uint16_t kContinueCaption = kResultCaption + kResultCaptions;  // column 83's
inline constexpr uint32_t kContinueCaptions = 5;
inline constexpr uint16_t kEndCaption = kContinueCaption + kContinueCaptions;  // column 86's
inline constexpr uint32_t kEndCaptions = 2;
inline constexpr uint16_t kCountDigit = kEndCaption + kEndCaptions;  // large digits 0-9
inline constexpr uint16_t kRollLamp = kCountDigit + 10;  // the lamps beside "PRESS START", levels 0-9
inline constexpr uint32_t kRollLamps = 10;
inline constexpr uint16_t kContinueBanner = kRollLamp + kRollLamps;  // column 55
inline constexpr uint16_t kGameOverBanner = kContinueBanner + 1;  // column 32
inline constexpr uint16_t kWinnerFigure = kGameOverBanner + 1;  // column 2, by character
inline constexpr uint16_t kResultSpriteEnd = kWinnerFigure + kSelectChars;
static_assert(kResultSpriteEnd <= kSelectSpriteFirst + kSelectSpriteCount);

// The texts of the captions, by frame base.
inline constexpr const char* kResultCaptionTexts[kResultCaptions] = {
    "YOU WIN", "SCORE", "", "WIN", "WINS", "", "", "YOU LOSE", ""};
inline constexpr const char* kContinueCaptionTexts[kContinueCaptions] = {
    "PRESS START", "", "", "", ""};
inline constexpr const char* kEndCaptionTexts[kEndCaptions] = {"CONGRATULATIONS", "THANK YOU"};

std::vector<SelectPicture> resultPictures();
// Column `c` of screen table `t` when it shows result pictures: table 0's winner figures (2),
// captions (4), names (9), continue captions (83) and end captions (86); table 2's count digits
// (84) and the rolling cells' lamps (85); the screen sprites' continue (55) and game-over (32) banners. False for every other column.
bool resultColumnScript(uint32_t t, uint32_t c, AnimScript* out);

}  // namespace datagen
