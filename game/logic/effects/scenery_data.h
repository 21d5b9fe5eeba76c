// The stage scenery's data shared by the effects and the data generator: the per-background-set
// row lists of the scenery sets, the single pieces, and the animation tables' numbers in the
// scenery script file. Rows are laid out as the effects read them. Constant; no state.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kBgSets = 22;

// A scenery set row: end mark (copied into end_req), BG layer word, attribute, x, y, priority,
// animation column, BG-layer-relative flag.
struct SceneryRow {
    int16_t end_mark, bg_layer;
    uint16_t attr;
    int16_t x, y, prio, column, on_layer;
};

// A single piece (0x3c): a set row, the animate-on-blink flag and the blink period.
struct SceneryPiece {
    SceneryRow row;
    int16_t blink_animate;
    int16_t blink_period;
};

inline constexpr std::array<uint8_t, kBgSets> kScenery05Count = {0, 2, 0, 0, 0, 2, 1, 0, 3, 1, 0,
                                                                 1, 1, 1, 1, 2, 2, 0, 2, 4, 1, 4};
inline constexpr std::array<uint8_t, kBgSets> kScenery06Count = {1, 6, 4, 0, 3, 1, 0, 2, 8, 3, 0,
                                                                 4, 3, 0, 1, 1, 4, 0, 1, 1, 0, 0};
inline constexpr std::array<uint8_t, 7> kScenery0cCount = {1, 1, 2, 3, 3, 2, 0};
inline constexpr std::array<uint8_t, 12> kScenery2cCount = {2, 1, 2, 7, 1, 3, 3, 3, 4, 2, 0, 7};
inline constexpr uint32_t kSceneryRowsMax = 8;
inline constexpr uint32_t kScenery3cPieces = 5;

// Columns of the stage animation tables that the set rows use: 0x05 rows from 20, 0x06 rows
// from 28, 0x0c rows from 36, 0x2c rows from 56.
inline constexpr int16_t kColumn05 = 20, kColumn06 = 28, kColumn0c = 36, kColumn2c = 56;

// Row i of a set: spread across the stage, attribute 0x212C (palette row 300), rising priority.
constexpr SceneryRow sceneryRow(uint32_t set, uint32_t i, int16_t column, int16_t end_mark) {
    return {end_mark,
            2,
            0x212C,
            int16_t(160 + 96 * i + 11 * set),
            int16_t(24 + 16 * (i % 3)),
            int16_t(80 + i),
            int16_t(column + i),
            0};
}

constexpr SceneryRow scenery05Row(uint32_t set, uint32_t i) {
    return sceneryRow(set, i, kColumn05, int16_t(i & 1));
}
constexpr SceneryRow scenery06Row(uint32_t set, uint32_t i) {
    return sceneryRow(set, i, kColumn06, 1);
}
constexpr SceneryRow scenery0cRow(uint32_t set, uint32_t i) {
    return sceneryRow(set, i, kColumn0c, 1);
}
constexpr SceneryRow scenery2cRow(uint32_t set, uint32_t i) {
    return sceneryRow(set, i, kColumn2c, int16_t(i == 0));
}
// Pieces 0-2 always show; 3 and 4 blink (4 animates as it blinks).
constexpr SceneryPiece scenery3cPiece(uint32_t n) {
    return {{int16_t(n & 1), 2, 0x212C, int16_t(256 + 112 * n), 56, int16_t(78 + n),
             int16_t(50 + n), 0},
            int16_t(n == 4),
            int16_t(n >= 3 ? 20 : 0)};
}

// Animation tables of the scenery script file (game_file::kSceneryScripts): a directory of
// table offsets, each table a row of column offsets to scripts.
namespace scenery_table {
inline constexpr uint32_t kStage = 0;  // + background set
inline constexpr uint32_t kA = 22;     // toppling piece and its breakable piece
inline constexpr uint32_t kB = 23;     // the six scenery sprites
inline constexpr uint32_t kOnlooker = 24;
inline constexpr uint32_t kAnnounce = 25;
inline constexpr uint32_t kBird = 26;    // + background set
inline constexpr uint32_t kFigure = 48;  // 0x14, group 14
inline constexpr uint32_t kSign = 49;
inline constexpr uint32_t kBob = 50;
inline constexpr uint32_t kFlyer = 51;
inline constexpr uint32_t kFlicker = 52;
inline constexpr uint32_t kCrowd = 53;
inline constexpr uint32_t kAnimal = 54;
inline constexpr uint32_t kDebris = 55;
inline constexpr uint32_t kThrown = 56;
inline constexpr uint32_t kCount = 57;
inline constexpr uint32_t kColumns = 72;
}  // namespace scenery_table

// Event codes of the generated scripts: frame 2 marks loop position 2, frame 3 carries cue 1,
// frame 4 cue 2, frame 5 ends the animation (255) and holds.
inline constexpr uint32_t kSceneryScriptFrames = 5;
