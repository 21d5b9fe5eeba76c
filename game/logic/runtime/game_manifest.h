// The game's fixed tables, in one place for the game logic and the data generator: file numbers
// and sizes of the generated files, file entries and file groups of the load queue, the
// sprite-bank descriptors, the palette table, the sound code table and the voice remap.
// The generator writes each file at the number and with the layout given here, so the two
// cannot drift apart. Data files other than packs are little-endian.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

extern const std::array<FileEntry, kFileEntryCount> file_entry_table;
extern const std::array<FileGroup, kFileGroupCount> file_group_table;
extern const std::array<BankDescriptor, kBankCount> bank_descriptor;
extern const std::array<PaletteTableRow, kPaletteTableRows> palette_table;
extern const std::array<uint16_t, kSoundCodeRows> sound_code_table;
extern const std::array<uint16_t, kSoundCodeRows> sound_voice_remap;
extern const std::array<std::array<uint16_t, 64>, 2> pal_default_table;

// Files of the data set that the game logic names.
namespace game_file {
inline constexpr uint16_t kCharacterBank[20] = {1460, 1465, 1468, 1472, 1476, 1479, 1483,
                                                1487, 1492, 1495, 1499, 1502, 1506, 1510,
                                                1514, 1518, 1522, 1525, 1528, 1531};
// The character data record (of `char_data_records`) that each character's file group fills.
inline constexpr uint8_t kCharacterRecord[20] = {6, 3, 5, 1, 2, 9, 7, 4, 10, 8, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22};
inline constexpr uint16_t kSystemGraphics = 10;   // pack: font and cell pages
inline constexpr uint16_t kLanguageBank = 1453;
inline constexpr uint16_t kStaffRollBank = 1447;
inline constexpr uint16_t kCopyRows = 1280;          // + character: side colour rows, type 3
inline constexpr uint16_t kCharacterPalette = 1300;  // + character
inline constexpr uint16_t kStageRows = 1320;         // plain rows from row 32, one per stage
inline constexpr uint16_t kSharedRows = 1342;        // plain rows of the display set-up
inline constexpr uint16_t kSideRows = 1343;          // type-4 rows: 64 colours per colour choice
inline constexpr uint16_t kSceneryScripts = 1396;  // animation tables of the stage scenery
inline constexpr uint16_t kMenuScripts = 1398;     // animation tables of the menus and select screens
inline constexpr uint16_t kFightFxScripts = 1397;  // animation tables of the fight effects (hit marks)
inline constexpr uint16_t kIntroScripts = 1399;    // animation tables of the intro pieces and move props
inline constexpr uint16_t kSelectRows = 1448;      // the select pictures' palette row
inline constexpr uint16_t kOpeningBank = 1449;     // the opening's scene pieces
inline constexpr uint16_t kOpeningRows = 1450;     // the opening pieces' palette rows 304-363
inline constexpr uint16_t kEndingRows = 1451;      // the endings' rows from kEndingPaletteRow
inline constexpr uint16_t kEndingBank = 1452;      // the ending pictures and scene pieces
inline constexpr uint16_t kRecordsRows = 1454;     // the records display's highlight row
inline constexpr uint16_t kBonusBank = 1408;         // the bonus stages' counters, bar and object
inline constexpr uint16_t kBonusRows = 1409;         // the bonus counters' colour row
inline constexpr uint16_t kThrownData = 1407;       // data record 11: thrown objects and bodies
inline constexpr uint16_t kBonusObjectData = 1406;  // data record 17: the bonus object's debris
inline constexpr uint16_t kFont = 1400;              // 8 x 8 glyphs, one byte a row
inline constexpr uint16_t kTestPacks = 1410;         // 1410-1413: the texture-pack test files
inline constexpr uint32_t kTestPackCount = 4;
}  // namespace game_file

// Banks beyond the character banks.
namespace game_bank {
inline constexpr uint8_t kStage = 21;
inline constexpr uint8_t kStaffRoll = 22;  // the staff roll's fonts and pictures
inline constexpr uint8_t kLanguage = 23;
inline constexpr uint8_t kShadow = 24;
inline constexpr uint8_t kShared = 25;
inline constexpr uint8_t kSystem = 26;
inline constexpr uint8_t kSequence = 27;
inline constexpr uint8_t kSelect = 28;  // the select screens' pictures
inline constexpr uint8_t kBonus = 40;    // the bonus stages' counters, bar and object, from sprite 32100
}  // namespace game_bank

// The palette table's entry of the bonus counters' colour row (row 73).
inline constexpr uint32_t kBonusPaletteEntry = 150;
inline constexpr uint16_t kBonusPaletteRow = 73;

// The palette table's entry of the records display's highlight row (its cells' attribute 0x6A;
// the other rows take the select pictures' row 0x90).
inline constexpr uint32_t kRecordsPaletteEntry = 151;
inline constexpr uint16_t kRecordsHighlightRow = 0x6A;

namespace game_bank {
inline constexpr uint8_t kOpening = 34;  // the opening's scene pieces, from sprite 35904
inline constexpr uint8_t kEnding = 29;   // the ending pictures, from sprite 36224 (the endings' banks)
}  // namespace game_bank

// Sounds of the default fighters' moves, and the code table rows behind them. An attack's strike
// frame asks for the swing of its strength (light, medium, heavy), each a common sound of its own;
// a special move's and a super art's first frame ask for a voice of the fighter's own bank. A
// knock-out blow plays its hit row + 39: rows 295-302 are knock-out hits, common sounds 17-24
// (row - 278; row 300 is common 22 by its own rule), none of them a chained sound.
namespace game_sound {
inline constexpr uint16_t kSwingCodes[3] = {277, 278, 279};
inline constexpr uint16_t kSwingFirstNumber = 25;  // common sounds 25-27
inline constexpr uint16_t kKnockOutRows[2] = {295, 302};
inline constexpr uint16_t kKnockOutRowToNumber = 278;
// Voice numbers: special i says voice kSpecialVoices[i % 4], super art k kSuperVoices[k].
inline constexpr uint16_t kSpecialVoices[4] = {8, 9, 10, 11};
inline constexpr uint16_t kSuperVoices[4] = {24, 25, 26, 27};
// The sound code of voice `number` (0-31) of character `ch`'s block of rows.
constexpr uint16_t voiceCode(uint32_t ch, uint32_t number) {
    return uint16_t(352 + 32 * (ch % 20) + (number & 31));
}
}  // namespace game_sound

inline constexpr uint32_t bankCellOffset(uint32_t spriteCount) {
    return (spriteCount * 4 + kBankSpriteArea + 15) / 16 * 16;
}
