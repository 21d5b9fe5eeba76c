// The highest valid tactic number of each family by character, and the number that replaces a
// number above it. Shared by the game's dispatch and the build-time tactic generator, which
// checks every table against it.
#pragma once

#include <cstdint>

inline constexpr int kCpuTacticChars = 20;
inline constexpr int kCpuTacticFamilies = 4;  // A, B, C and the state-4 family

// Family A, B, C and the state-4 family by character.
inline constexpr uint8_t kCpuTacticLimit[kCpuTacticChars][kCpuTacticFamilies] = {
    {67, 157, 10, 3}, {69, 175, 9, 3},  {74, 132, 10, 3}, {71, 135, 10, 3},  {67, 141, 11, 3},
    {66, 101, 10, 3}, {63, 146, 10, 3}, {75, 213, 11, 3}, {70, 213, 10, 3},  {100, 131, 10, 3},
    {69, 137, 10, 3}, {89, 254, 13, 3}, {85, 230, 10, 3}, {80, 163, 11, 3},  {150, 252, 12, 3},
    {68, 163, 13, 3}, {69, 166, 13, 3}, {82, 181, 13, 3}, {108, 203, 13, 3}, {78, 175, 13, 3},
};
inline constexpr int16_t kCpuTacticReplacement[kCpuTacticFamilies] = {0, 1, 0, 2};

// The tables of families A, B and C lie one after the other in one entry array: character 0's
// A, B and C tables, then character 1's, and so on.
inline constexpr int cpu_tactic_table_offset(int character, int family) {
    int offset = 0;
    for (int c = 0; c < character; ++c)
        for (int f = 0; f < 3; ++f) offset += kCpuTacticLimit[c][f] + 1;
    for (int f = 0; f < family; ++f) offset += kCpuTacticLimit[character][f] + 1;
    return offset;
}
inline constexpr int kCpuTacticEntryCount = cpu_tactic_table_offset(kCpuTacticChars, 0);
