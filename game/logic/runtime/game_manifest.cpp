#include "game/logic/runtime/game_manifest.h"

namespace {

constexpr uint16_t kNoFile = 65535;

constexpr std::array<FileEntry, kFileEntryCount> buildFileEntries() {
    std::array<FileEntry, kFileEntryCount> t{};
    for (uint8_t c = 0; c < 20; ++c) {
        t[2 * c] = {1, uint8_t(c + 1), 0, 0};  // the character's bank
        t[2 * c + 1] = {2, c, 0, 0};           // its palette file
    }
    for (uint8_t s = 0; s < 22; ++s) {
        t[40 + 2 * s] = {3, uint8_t(21 + s), 0, 6};  // the stage's palette rows
        t[41 + 2 * s] = {1, 21, 0, 6};               // the stage bank
    }
    t[84] = {1, 24, 0, 15};
    t[85] = {1, 26, 0, 12};
    t[86] = {1, 27, 0, 14};
    // Character 18's extras: the opponent's colour rows (entry 212 + its character).
    for (uint8_t i = 0; i < 20; ++i) t[212 + i] = {3, uint8_t(60 + i), 0, 0};
    return t;
}

constexpr std::array<FileGroup, kFileGroupCount> buildFileGroups() {
    std::array<FileGroup, kFileGroupCount> t{};
    for (uint16_t c = 0; c < 20; ++c) t[c] = {uint16_t(2 * c), 2};
    for (uint16_t s = 0; s < 22; ++s) t[20 + s] = {uint16_t(40 + 2 * s), 2};
    t[42] = {84, 3};
    return t;
}

constexpr uint16_t kCharacterFirst[20] = {1,     1568,  2592,  3552,  4992,  6144,  7392,
                                          8384,  10208, 11776, 13280, 14656, 15712, 16800,
                                          18272, 19456, 21120, 23008, 24704, 25856};

constexpr BankDescriptor bank(uint16_t first, uint16_t file, uint16_t count, uint16_t type) {
    const uint32_t cells = bankCellOffset(count);
    return {first, file, count, type, 0, cells, type == kBankCharacter ? cells - kBankRecordBytes : 0};
}

constexpr std::array<BankDescriptor, kBankCount> buildBanks() {
    std::array<BankDescriptor, kBankCount> t{};
    for (auto& row : t) row = {0, kNoFile, 0, kBankPlain, 0, 0, 0};
    for (uint32_t c = 0; c < 20; ++c)
        t[1 + c] = bank(kCharacterFirst[c], game_file::kCharacterBank[c], c == 0 ? 1548 : 64,
                        kBankCharacter);
    t[game_bank::kStage] = bank(26900, 1440, 64, kBankShared);
    t[game_bank::kStaffRoll] = bank(30768, game_file::kStaffRollBank, 320, kBankShared);
    t[game_bank::kLanguage] = bank(27104, game_file::kLanguageBank, 1872, kBankPlain);  // to the plain glyphs
    t[game_bank::kShadow] = bank(29344, 1442, 160, kBankShared);
    t[game_bank::kShared] = bank(29800, 1443, 96, kBankShared);
    t[game_bank::kSystem] = bank(32560, 1444, 1800, kBankShared);  // the glyph lists
    t[game_bank::kSequence] = bank(36896, 1445, 32, kBankShared);
    for (uint32_t b = 28; b < 34; ++b) t[b] = bank(uint16_t(40000 + 256 * b), kNoFile, 0, kBankShared);
    t[game_bank::kSelect] = bank(uint16_t(40000 + 256 * game_bank::kSelect), 1446, 256, kBankShared);
    t[game_bank::kOpening] = bank(35904, game_file::kOpeningBank, 320, kBankShared);
    t[game_bank::kEnding] = bank(36224, game_file::kEndingBank, 672, kBankShared);
    t[game_bank::kBonus] = bank(32100, game_file::kBonusBank, 400, kBankShared);
    return t;
}

constexpr std::array<PaletteTableRow, kPaletteTableRows> buildPaletteTable() {
    std::array<PaletteTableRow, kPaletteTableRows> t{};
    for (auto& row : t) row = {0, 0, kNoFile, 0};
    for (uint16_t c = 0; c < 20; ++c) t[c] = {0, 1, uint16_t(game_file::kCharacterPalette + c), 0};
    t[20] = {32, 2, game_file::kStageRows, 0};
    for (uint16_t s = 0; s < 22; ++s) t[21 + s] = {32, 2, uint16_t(game_file::kStageRows + s), 0};
    for (uint16_t c = 0; c < 20; ++c) t[60 + c] = {0, 3, uint16_t(game_file::kCopyRows + c), 0};
    for (uint16_t c = 0; c < 20; ++c) t[130 + c] = {c, 10, kNoFile, 0};
    t[156] = {300, 2, game_file::kSharedRows, 0};
    t[157] = {48, 2, game_file::kSharedRows, 0};
    t[158] = {82, 2, game_file::kSideRows, 0};  // the round announcement's colour rows 82-101
    t[kSelectPaletteEntry] = {kSelectPaletteRow, 2, game_file::kSelectRows, 0};
    t[kOpeningPaletteEntry] = {kOpeningPaletteRow, 2, game_file::kOpeningRows, 0};
    for (uint16_t e = 0; e < 20; ++e) t[kEndingPaletteEntry + e] = {kEndingPaletteRow, 2, game_file::kEndingRows, 0};
    t[kBonusPaletteEntry] = {kBonusPaletteRow, 2, game_file::kBonusRows, 0};
    t[kRecordsPaletteEntry] = {kRecordsHighlightRow, 2, game_file::kRecordsRows, 0};
    return t;
}

// Common sounds by row: the rows 96-351 pair up on the numbers from 0x60, except the rows whose
// pair number the common bank does not play as an ordinary sound (its control and unused numbers
// 112-114, and the numbers past its 208 records): the announcer's voices 128-139 and the rows
// 320-351 take numbers of their own below 0x60, which no other row names. The coin (106) is
// common sound 128, which plays on the platform's handle: neither the attract mute nor a
// stop of the common sounds cuts it. The swing rows and the knock-out hit rows (game_sound) take
// numbers of their own below 0x20 too, away from the chained sounds 192-199.
constexpr uint16_t kAnnouncerRows[2] = {128, 139};
constexpr uint16_t kAnnouncerFirst = 32;
constexpr uint16_t kHighRowNumbers[] = {44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 57, 58, 59, 60, 61, 64,
                                        65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79};
constexpr uint16_t kHighRowFirst = 320;
static_assert(sizeof kHighRowNumbers / sizeof kHighRowNumbers[0] == 351 - kHighRowFirst);  // 343 keeps 0x53
constexpr uint16_t kCoinRow = 106;
constexpr uint16_t kCoinSound = 128;

constexpr uint16_t commonRow(uint16_t row, uint16_t number) {
    return uint16_t(((row & 1) ? 0x3000 : 0x2000) | number);
}

constexpr std::array<uint16_t, kSoundCodeRows> buildSoundCodes() {
    std::array<uint16_t, kSoundCodeRows> t{};
    for (auto& row : t) row = 0x7000;
    for (uint16_t m = 1; m <= 67; ++m) t[m] = uint16_t(0x8000 | m);
    for (uint16_t r = 96; r <= 351; ++r) t[r] = commonRow(r, uint16_t(0x60 + (r - 96) / 2));
    for (uint16_t r = kAnnouncerRows[0]; r <= kAnnouncerRows[1]; ++r)
        t[r] = commonRow(r, uint16_t(kAnnouncerFirst + r - kAnnouncerRows[0]));
    uint16_t high = 0;
    for (uint16_t r = kHighRowFirst; r <= 351; ++r)
        if (r != 343) t[r] = commonRow(r, kHighRowNumbers[high++]);
    t[kCoinRow] = uint16_t(0x2000 | kCoinSound);
    for (uint16_t i = 0; i < 3; ++i)
        t[game_sound::kSwingCodes[i]] =
            commonRow(game_sound::kSwingCodes[i], uint16_t(game_sound::kSwingFirstNumber + i));
    for (uint16_t r = game_sound::kKnockOutRows[0]; r <= game_sound::kKnockOutRows[1]; ++r)
        t[r] = commonRow(r, uint16_t(r - game_sound::kKnockOutRowToNumber));
    t[300] = 0x3016;
    t[343] = 0x2053;
    for (uint16_t r = 352; r <= 991; ++r) t[r] = uint16_t((r - 352) % 32);
    for (uint16_t r = 992; r <= 996; ++r) t[r] = uint16_t(0x3000 | (0x58 + r - 992));
    return t;
}

constexpr std::array<uint16_t, kSoundCodeRows> buildVoiceRemap() {
    std::array<uint16_t, kSoundCodeRows> t{};
    for (uint16_t r = 0; r < kSoundCodeRows - 1; ++r) t[r] = r;
    t[kSoundCodeRows - 1] = kSoundCodeRows - 1;
    constexpr uint16_t kFirst[8] = {992, 993, 994, 994, 992, 993, 994, 994};
    for (uint16_t i = 0; i < 8; ++i) t[256 + i] = kFirst[i];
    t[266] = t[267] = 994;
    return t;
}

// Data colours: red bits 0-4, green 5-9, blue 10-14, bit 15 opaque; colour 0 stays clear.
constexpr std::array<std::array<uint16_t, 64>, 2> buildDefaults() {
    std::array<std::array<uint16_t, 64>, 2> t{};
    for (uint16_t i = 1; i < 64; ++i) {
        const uint16_t level = uint16_t(i / 2);
        t[0][i] = uint16_t(0x8000 | level | level << 5 | level << 10);      // grey ramp
        t[1][i] = uint16_t(0x8000 | level << 10 | (31 - level) << 5 | 31);  // red-green to blue
    }
    return t;
}

}  // namespace

const std::array<FileEntry, kFileEntryCount> file_entry_table = buildFileEntries();
const std::array<FileGroup, kFileGroupCount> file_group_table = buildFileGroups();
const std::array<BankDescriptor, kBankCount> bank_descriptor = buildBanks();
const std::array<PaletteTableRow, kPaletteTableRows> palette_table = buildPaletteTable();
const std::array<uint16_t, kSoundCodeRows> sound_code_table = buildSoundCodes();
const std::array<uint16_t, kSoundCodeRows> sound_voice_remap = buildVoiceRemap();
const std::array<std::array<uint16_t, 64>, 2> pal_default_table = buildDefaults();
