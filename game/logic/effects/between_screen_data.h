// The between-match screen's pictures: where the progress display stands and which columns of the
// screen table show its pictures, shared by the screen sequences and the generator that draws
// them. Pure constants.
#pragma once

#include <cstdint>

namespace between_screen_data {

// The progress display: per match already played, the opponent's face with its name (frame =
// character + 1 + the region offset) and a badge of the match's grade at the face's top-right
// (frame = grade + 1, a grade of -1 showing as 0). The entries stand in two lines of six in the
// view's upper left, beside the choice's candidates: on the placement rows 6 and 13 (28 rows
// apart, a face and four rows), from the view's left edge, one face width and a pixel apart.
inline constexpr int16_t kFaceColumn = 33;
inline constexpr int16_t kGradeColumn = 34;
inline constexpr int16_t kEntryRows[2] = {6, 13};
inline constexpr int16_t kEntriesALine = 6;
inline constexpr int16_t kEntryFirstX = 18;  // the first face's middle, from the view's left edge
inline constexpr int16_t kEntryPitch = 33;
inline constexpr uint32_t kFaceFrames = 24;  // characters 0-19, and the region variants 20-23
inline constexpr uint32_t kGrades = 32;      // a match's grade: the rank 0-31 of its points

// A grade's letter, E (0) to S (5): ranks climb through five bands of five, the sixth holds the
// rest.
inline constexpr uint32_t kGradeLetters = 6;
inline constexpr char kGradeLetterText[kGradeLetters] = {'E', 'D', 'C', 'B', 'A', 'S'};
inline constexpr uint32_t gradeLetter(uint32_t rank) {
    return rank / 5 < kGradeLetters ? rank / 5 : kGradeLetters - 1;
}

// The four progress markers on placement rows 23-26, across the middle of the view: before the
// last two matches (column 58), the last two (59), and a bonus stage coming (60); frame = the
// marker's place 0-3 + 1.
inline constexpr int16_t kMarkerColumn = 58;
inline constexpr int16_t kFinalMarkerColumn = 59;
inline constexpr int16_t kBonusMarkerColumn = 60;
inline constexpr int16_t kMarkerFirstRow = 23;
inline constexpr int16_t kMarkers = 4;

// The choice's arrows: the labels of the two choice items (frame = item), the up arrow beside item
// 1 (the upper candidate) and the down arrow beside item 2, the lever's way to each.
inline constexpr int16_t kArrowColumn = 17;

}  // namespace between_screen_data
