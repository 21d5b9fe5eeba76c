// The game's fixed tables, in one place for the game logic and the data generator: file numbers
// and sizes of the generated files, file entries and file groups of the load queue, the
// sprite-bank descriptors, the palette table, the sound code table and the voice remap.
// The generator writes each file at the number and with the layout given here, so the two
// cannot drift apart. Data files other than packs are little-endian.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kFileEntryCount = 232;
inline constexpr uint32_t kFileGroupCount = 43;
inline constexpr uint32_t kBankCount = 100;
inline constexpr uint32_t kPaletteTableRows = 161;
inline constexpr uint32_t kSoundCodeRows = 1024;

// Load-queue file entry: handler (0 none, 1 sprite bank, 2-5 palette file), entry number (a bank
// number or a palette-table row), allocation byte, memory key.
struct FileEntry {
    uint8_t handler;
    uint8_t entry;
    uint8_t alloc;
    uint8_t key;
};

struct FileGroup {
    uint16_t first;
    uint16_t count;
};

enum BankType : uint16_t { kBankPlain = 0, kBankCharacter = 1, kBankShared = 2 };

// Sprite-bank descriptor: sprites first_sprite .. first_sprite + sprite_count - 1 live in file
// `file` (65535 none): the sprite offset table at the start, the cell-data table at
// `cell_offset`, a character bank's data record at `char_offset`.
struct BankDescriptor {
    uint16_t first_sprite;
    uint16_t file;
    uint16_t sprite_count;
    uint16_t type;
    uint32_t size_words;
    uint32_t cell_offset;
    uint32_t char_offset;
};

// Palette-table row: {row index, type, file number (65535 none), 0}.
struct PaletteTableRow {
    uint16_t index;
    uint16_t type;
    uint16_t file;
    uint16_t spare;
};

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
inline constexpr uint16_t kCharacterPalette = 1300;  // + character
inline constexpr uint16_t kStageRows = 1320;         // plain rows from row 32, one per stage
inline constexpr uint16_t kSharedRows = 1342;        // plain rows of the display set-up
inline constexpr uint16_t kSideRows = 1343;          // type-4 rows: 64 colours per colour choice
inline constexpr uint16_t kSceneryScripts = 1396;  // animation tables of the stage scenery
inline constexpr uint16_t kMenuScripts = 1398;     // animation tables of the menus and select screens
inline constexpr uint16_t kFightFxScripts = 1397;  // animation tables of the fight effects (hit marks)
inline constexpr uint16_t kIntroScripts = 1399;    // animation tables of the intro pieces and move props
inline constexpr uint16_t kSelectRows = 1448;      // the select pictures' palette row
inline constexpr uint16_t kThrownData = 1407;       // data record 11: thrown objects and bodies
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
}  // namespace game_bank

// The select screens' pictures: their palette row and the palette table entry that fills it.
inline constexpr uint16_t kSelectPaletteRow = 0x90;
inline constexpr uint32_t kSelectPaletteEntry = 159;

// Layout of a bank file: the sprite offset table, the sprites' cell lists, a character bank's
// data record (25 offsets) kBankRecordBytes before the cell-data table. A character bank's tables
// follow its cells; what they hold, and which of their values are ours, is told by the generator
// (tools/datagen/game_fighter_set.h).
inline constexpr uint32_t kBankSpriteArea = 16384;
inline constexpr uint32_t kBankRecordBytes = 128;
inline constexpr uint32_t bankCellOffset(uint32_t spriteCount) {
    return (spriteCount * 4 + kBankSpriteArea + 15) / 16 * 16;
}

// Font file: glyphs for characters 0x20-0x7F, 8 bytes each (top row first, bit 7 leftmost).
inline constexpr uint32_t kFontFirstChar = 0x20;
inline constexpr uint32_t kFontGlyphs = 96;
