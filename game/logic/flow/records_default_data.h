// The default records: the rows every table starts with at reset and falls back to when a stored
// table is damaged. Each table ranks five different players, each with a character of their
// own, so that a table shown before anyone has played reads as a finished table. The settings
// block's defaults are built from it.
#pragma once

#include <cstdint>

namespace records_default {

struct DefaultRow {
    char initials[4];    // three capital letters
    uint8_t character;   // 0-19: the row's character mark
    uint8_t grade;       // grade rank 0-31: table 2's first key, shown there
};

inline constexpr uint32_t kTables = 4;
inline constexpr uint32_t kRows = 5;

// Row n of every table has the score 100000 - 10000 n, the streak 10 - n, the colour n and the
// count 0; table 2's grades fall with its rows (five grades of the bottom letter, its plain,
// plus and minus forms), low enough that any play graded above them takes the first place.
inline constexpr DefaultRow kDefaultRows[kTables][kRows] = {
    {{"ACE", 4, 0}, {"JIN", 11, 0}, {"MAX", 7, 0}, {"RIO", 15, 0}, {"ZED", 2, 0}},
    {{"KIT", 9, 0}, {"VAL", 0, 0}, {"NOX", 13, 0}, {"BEN", 18, 0}, {"SUE", 5, 0}},
    {{"REX", 16, 5}, {"AMY", 3, 4}, {"LEO", 12, 3}, {"TAO", 8, 2}, {"GUS", 19, 1}},
    {{"ZOE", 6, 0}, {"DAN", 14, 0}, {"IVY", 1, 0}, {"HAL", 17, 0}, {"OLA", 10, 0}},
};

}  // namespace records_default
