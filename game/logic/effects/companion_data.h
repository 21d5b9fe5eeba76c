// Numbers of the animation tables and columns the fighters' companions, attached pieces and gauge
// pieces use, shared by their code, the data generator and the tests. Header only.
#pragma once

#include <cstdint>

namespace companion_data {

// The fight effects' script file: table 1 holds the attached pieces (0x03) and the gauge pieces
// (0x29) from column 0 to kPieceTableColumns - 1; kPictureTable the character pictures (0x25).
inline constexpr uint32_t kPieceTable = 1;
inline constexpr uint32_t kPieceTableColumns = 172;
inline constexpr uint32_t kFirstPieceOnlyColumn = 64;  // columns from here on play once and end
inline constexpr int16_t kGaugeColumnFirst = 156;      // gauge columns: cues 1, 2, 4, then the end
inline constexpr int16_t kGaugeColumnLast = 160;
inline constexpr uint32_t kPictureTable = 14;
inline constexpr uint32_t kPictureFrames = 20;  // frame c + 1 shows character c (0-19)

// The intro script file: the bystanders' and the companions' tables.
inline constexpr uint32_t kBystanderTable = 2;
inline constexpr uint32_t kCompanionTable = 3;

// Companion columns (row 0 unless named).
inline constexpr int16_t kWalkColumn = 0;
inline constexpr int16_t kArriveColumn = 1;            // plays once and ends
inline constexpr int16_t kPoseColumns[3] = {2, 3, 5};  // cue 10 once, then held
inline constexpr int16_t kRunOutColumns[2] = {4, 8};   // cues 2, 9, 1, 3, 4, then the end
inline constexpr int16_t kStandColumn = 7;
inline constexpr int16_t kRoundEndColumn = 10;             // 10 lost, 11 won; play once and hold
inline constexpr int16_t kStayColumns[2] = {52, 59};       // row 1, looping
inline constexpr int16_t kTauntColumns[3] = {55, 56, 57};  // row 1, cue 9 on the way to the end

// Bystander columns.
inline constexpr int16_t kRunColumns[2] = {26, 27};
inline constexpr int16_t kBystanderStayColumn = 28;
inline constexpr int16_t kOnceColumns[7] = {18, 29, 46, 47, 50, 51, 54};  // play once and end
inline constexpr int16_t kRunnerColumns[2] = {52, 55};

}  // namespace companion_data
