// The round-end tally's label pictures (screen pictures 74-79, column 61 of the screen animation
// table, frame = picture - 74 + 1) and where they stand beside the round-end numbers: shared by
// the pictures, the round flow and the generator.
#pragma once

#include <cstdint>

namespace round_end_tally {

inline constexpr int16_t kFirstLabel = 74;  // pictures 74-79
inline constexpr uint32_t kLabels = 6;
inline constexpr int16_t kLabelColumn = 61;
inline constexpr uint16_t kLabelSprite = 27176;  // language bank: + picture - 74
// The label texts by picture - 74: the perfect, vitality, time and match win bonuses, the match
// score and the straight wins.
inline constexpr const char* kLabelTexts[kLabels] = {"PERFECT BONUS", "VITAL BONUS", "TIME BONUS",
                                                     "WIN BONUS",     "SCORE",       "STRAIGHT WINS"};
// The colours of the tally's digits and labels in their palette row (the round announcement's
// rows in a battle, whose bright end is at the top): the ink and its shade.
inline constexpr uint8_t kTallyInk = 63;
inline constexpr uint8_t kTallyShade = 8;

// Labels end (right-aligned) this many pixels left of the round-end numbers' x.
inline constexpr int16_t kLabelGap = 16;

// Label rows by the part's variant byte (+ 6 with the second row set): x of the label's right
// edge and y, from slot 1; rows 0-3 stand beside the round-end numbers' rows 0-3.
inline constexpr int16_t kLabelRows[12][2] = {
    {120, 136}, {120, 120}, {120, 104}, {120, 104}, {120, 72}, {120, 56},
    {120, 136}, {120, 120}, {120, 104}, {120, 88},  {120, 72}, {120, 56}};

}  // namespace round_end_tally
