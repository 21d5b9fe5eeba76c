// Sprite numbers of the results and records glyphs (language bank) and the records cells'
// animation columns of the menu script table 2: shared by the displays and the generator.
#pragma once

#include <cstdint>

namespace results_sprite {
inline constexpr uint16_t kCharMark = 28355;      // + character 0-19
inline constexpr uint16_t kWinDigit = 28375;      // + digit (large)
inline constexpr uint16_t kStampExtra = 28385;    // 28385-28389: third stamps of the top rows
inline constexpr uint16_t kSmallDigit = 28393;    // + digit
inline constexpr uint16_t kDot = 28405;
inline constexpr uint16_t kDash = 28406;
inline constexpr uint16_t kColon = 28408;         // and its flag variant 28409
inline constexpr uint16_t kPairLow = 28410;       // + 0-20
inline constexpr uint16_t kMark = 28431;          // 28431-28433: the cycling mark's codes
inline constexpr uint16_t kPairHigh = 28434;      // + 0-31
inline constexpr uint16_t kGradeLetter = 28466;   // 28466 (best) - 28472
inline constexpr uint16_t kGradeFrame = 28473;    // 28473-28483
inline constexpr uint16_t kGradePlus = 28484;
inline constexpr uint16_t kGradeMinus = 28485;
inline constexpr uint16_t kBarPart = 28486;       // + tenths 1-9 of a segment
inline constexpr uint16_t kBarFull = 28496;
inline constexpr uint16_t kStageGlyph = 28497;    // + 0-9
inline constexpr uint16_t kStageEnd = 28507;
inline constexpr uint16_t kScoreDigit = 28508;    // + digit
inline constexpr uint16_t kBarEnd = 28527;
}  // namespace results_sprite

// Records cells (0x43): the records font (frame = glyph code + 1; codes 0-9 the digits, 10-35 the
// letters) and the characters' marks (frame = character + 1).
inline constexpr int16_t kRecordsFontColumn = 88;
inline constexpr int16_t kRecordsCharColumn = 89;
inline constexpr uint32_t kRecordsFontCodes = 36;
