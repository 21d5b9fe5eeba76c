// The select screen's pictures in their own bank (game_bank::kSelect): each character's name and colour, a portrait
// per grid face, a standing figure with its name per character, a name plate per character, the
// super-art panels of every character and art, the choice marker, the choice buttons, the two
// sides' cursors and player plates; and the scripts of the select picture table's columns that
// show them. All pictures use palette row kSelectPaletteRow with the colours below; characters'
// figures take the clothes and belt colours of the fighter generator.
// Pure functions; the output is the same on every run.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

inline constexpr uint32_t kSelectChars = 20;
inline constexpr uint32_t kSelectPaletteRow = ::kSelectPaletteRow;
// The select bank's sprites.
inline constexpr uint16_t kSelectSpriteFirst = 47168;
inline constexpr uint16_t kSelectSpriteCount = 256;

// Palette entries of the select pictures.
enum SelectInk : uint8_t {
    kSelInk = 1,        // light letters
    kSelShade = 2,      // outlines and letter shade
    kSelPanel = 3,      // dark panel
    kSelPanelLight = 4,
    kSelGold = 5,
    kSelGoldDark = 6,
    kSelSkin = 7,
    kSelGrey = 8,
    kSelSide0 = 9,      // 1P red
    kSelSide1 = 10,     // 2P blue
    kSelCharFirst = 11  // character c: 11 + 2c its clothes, 12 + 2c its belt
};

// The character's name (at most five letters).
const char* selectCharName(uint32_t ch);
// The 64 colours (0xAARRGGBB, entry 0 clear) of the select pictures' palette row.
std::array<uint32_t, 64> selectPaletteColours();
// The palette file of the select pictures (game_file::kSelectRows): those 64 colours in the data's
// 16-bit format (red in bits 0-4, bit 15 opaque), entry 0 clear.
std::vector<uint8_t> selectPaletteFile();

// Sprites: portraits 0-19, standing figures, name plates, super-art panels (character x 3 + art),
// the marker (plain, lit), the buttons (up, up pressed, down, down pressed), cursors (1P, 2P),
// player plates (1P, 2P), the large standing previews, the timer digits 0-9, the opponent
// choice's candidate panels, its arrows (up, down), the between-match grade badges (E to S) and
// progress markers (the matches before the last two, the last two, a bonus stage).
inline constexpr uint16_t kSelPortrait = kSelectSpriteFirst;
inline constexpr uint16_t kSelFigure = kSelPortrait + kSelectChars;
inline constexpr uint16_t kSelNamePlate = kSelFigure + kSelectChars;
inline constexpr uint16_t kSelArtPanel = kSelNamePlate + kSelectChars;
inline constexpr uint16_t kSelMarker = kSelArtPanel + 3 * kSelectChars;
inline constexpr uint16_t kSelButton = kSelMarker + 2;
inline constexpr uint16_t kSelCursor = kSelButton + 4;
inline constexpr uint16_t kSelPlayerPlate = kSelCursor + 2;
inline constexpr uint16_t kSelStanding = kSelPlayerPlate + 2;
inline constexpr uint16_t kSelDigit = kSelStanding + kSelectChars;
inline constexpr uint16_t kSelCandidate = kSelDigit + 10;
inline constexpr uint16_t kSelArrow = kSelCandidate + kSelectChars;
inline constexpr uint16_t kSelGradeBadge = kSelArrow + 2;
inline constexpr uint16_t kSelProgressMarker = kSelGradeBadge + 6;
inline constexpr uint16_t kSelEnd = kSelProgressMarker + 3;
static_assert(kSelEnd <= kSelectSpriteFirst + kSelectSpriteCount);

// A picture of palette entries and its origin (the display position), x right and y down from
// the picture's top-left corner.
struct SelectPicture {
    uint16_t sprite;
    uint32_t w, h;
    int32_t origin_x, origin_y;
    std::vector<uint8_t> pixels;
};
std::vector<SelectPicture> selectPictures();

// The script of column `col` of the select picture table when it shows select pictures (false for
// the columns of other pictures).
bool selectColumnScript(uint32_t col, AnimScript* out);

}  // namespace datagen
