// The reactions' constant tables: the lookups of the generated reaction and family-C tables, the
// effect kinds of the sub-kinds, and the level tables of the answers, air states and mashing.
// Where a table is given by character 0's rows only, every character reads those rows; higher
// level rows hold a stronger opponent.
#include "game/logic/cpu/cpu_reactions.h"

#include "game/logic/cpu/tactics/tactic_choice_tables.h"
#include "game/logic/fighters/cmd_tables.h"

namespace {

int rtClamp(int v, int n) {
    return v < 0 ? 0 : v >= n ? n - 1 : v;
}

// Sub-kinds 0-99 in runs: (first sub-kind, kind); kinds hold from their first sub-kind to the
// next run, 255 none.
const uint8_t kRtKindRuns[][2] = {
    {0, 0},   {4, 1},   {8, 2},   {12, 0},  {16, 255}, {20, 3},  {24, 255}, {40, 0},
    {44, 255}, {48, 0}, {52, 2},  {53, 1},  {57, 0},   {77, 255}, {81, 0},  {84, 255},
    {87, 0},
};

const uint8_t kRtProjectileSkip[10] = {28, 30, 31, 31, 31, 31, 31, 31, 31, 31};
const uint8_t kRtStandingChance[8] = {2, 4, 6, 10, 16, 24, 26, 29};
const uint8_t kRtStanceChance[8] = {4, 4, 8, 15, 20, 24, 30, 31};
const uint8_t kRtProjectileRoll[8] = {2, 3, 4, 6, 8, 10, 12, 14};
const uint8_t kRtMashChance[18] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
const uint8_t kRtAirFlag0[8] = {4, 10, 12, 14, 16, 18, 20, 24};
const uint8_t kRtAirFlag[8] = {4, 8, 10, 12, 14, 16, 18, 22};
// State 10's next sub-state minus 1 by 4-row row: 0 waits the fall out (tapping the quick
// recovery), 4 the air special, 5 the air answer. Entries from the row's first count on are the
// air answer; the second count of entries before them is the air special, for the characters
// that have one.
const uint8_t kRtAirAnswerFrom[4] = {28, 24, 20, 16};
const uint8_t kRtAirSpecialEntries[4] = {2, 4, 6, 8};
// The air special moves of a character: the used slots of its air-special command class, but
// character 18's slots 46 and 49, which hold its dashes. Up to two, 255 none.
constexpr int kRtAirClassStart = 46;
uint8_t rtAirSpecialSlot(int character, int n) {
    for (int s = kRtAirClassStart; s < cmd_class_end[character][6]; ++s) {
        if (character == 18 && (s == 46 || s == 49)) continue;
        if (n-- == 0) return uint8_t(s);
    }
    return 255;
}
// The button kind of choice 0-3 by 4-row row (8 light to 10 heavy): stronger rows press harder.
const uint8_t kRtAirSpecialKind[4][4] = {{8, 8, 9, 8}, {8, 9, 9, 10}, {9, 9, 10, 10}, {9, 10, 10, 10}};
const uint8_t kRtMash13[8][8] = {
    {24, 24, 24, 24, 24, 24, 24, 24}, {24, 24, 24, 24, 24, 20, 20, 20},
    {24, 24, 24, 20, 20, 20, 16, 16}, {24, 20, 20, 16, 16, 16, 12, 12},
    {24, 20, 16, 16, 12, 12, 12, 12}, {20, 20, 16, 16, 12, 12, 10, 10},
    {16, 16, 16, 12, 12, 12, 10, 10}, {16, 16, 12, 12, 12, 12, 10, 10},
};
const uint8_t kRtMash15[4][8] = {
    {26, 26, 26, 26, 26, 26, 26, 26},
    {26, 26, 26, 26, 26, 10, 10, 10},
    {26, 26, 16, 16, 16, 12, 12, 12},
    {16, 16, 12, 12, 12, 12, 12, 12},
};
const uint8_t kRtAirMash[8][8] = {
    {18, 18, 16, 16, 15, 14, 13, 13}, {15, 14, 13, 13, 12, 12, 11, 11},
    {13, 13, 12, 12, 11, 11, 10, 10}, {13, 12, 12, 11, 11, 10, 10, 9},
    {12, 12, 11, 10, 10, 9, 9, 8},    {10, 10, 10, 9, 9, 8, 8, 7},
    {9, 9, 9, 8, 8, 8, 7, 7},         {8, 8, 7, 7, 7, 7, 7, 7},
};

}  // namespace

uint8_t cpu_reaction_table(int dist_class, int character, int code, int row, int column) {
    if (dist_class < 0 || dist_class > 3 || character < 0 || character >= 20) return 255;
    const int codes = dist_class == 3 ? 16 : 32;
    if (code < 0 || code >= codes || row < 0 || row > 3 || column < 0 || column > 15) return 255;
    if (dist_class == 3) return reaction_tables.far[character][code][row][column];
    return reaction_tables.near[dist_class][character][code][row][column];
}

uint8_t cpu_family_c_table(int character, int kind, int row, int column) {
    if (character < 0 || character >= 20 || kind < 0 || kind > 3) return 0;
    return family_c_table[character][kind][rtClamp(row, 8)][column & 15];
}

uint8_t cpu_projectile_kind(int sub_kind) {
    if (sub_kind < 0 || sub_kind > 255) return 255;
    uint8_t kind = 0;
    for (const auto& run : kRtKindRuns)
        if (sub_kind >= run[0]) kind = run[1];
    return kind;
}

uint8_t cpu_projectile_skip_table(int, int row) {
    return kRtProjectileSkip[rtClamp(row, 10)];
}
uint8_t cpu_standing_chance_table(int row) {
    return kRtStandingChance[rtClamp(row, 8)];
}
uint8_t cpu_stance_chance_table(int, int row) {
    return kRtStanceChance[rtClamp(row, 8)];
}
uint8_t cpu_projectile_roll_table(int, int row) {
    return kRtProjectileRoll[rtClamp(row, 8)];
}
uint8_t cpu_mash_chance_table(int, int row) {
    return kRtMashChance[rtClamp(row, 18)];
}
uint8_t cpu_air_flag_table(int character, int row) {
    return character == 0 ? kRtAirFlag0[rtClamp(row, 8)] : kRtAirFlag[rtClamp(row, 8)];
}
uint8_t cpu_air_substate_table(int character, int row, int column) {
    if (character < 0 || character >= 20) return 0;
    const int r = rtClamp(row, 4), col = column & 31;
    if (col >= kRtAirAnswerFrom[r]) return 5;
    if (rtAirSpecialSlot(character, 0) != 255 && col >= kRtAirAnswerFrom[r] - kRtAirSpecialEntries[r])
        return 4;
    return 0;
}
// Choice k names the character's first or second air special (255 where it has no second).
uint8_t cpu_air_special_command(int character, int, int choice) {
    if (character < 0 || character >= 20) return 255;
    return rtAirSpecialSlot(character, choice & 1);
}
uint8_t cpu_air_special_kind(int character, int row, int choice) {
    if (character < 0 || character >= 20) return 8;
    return kRtAirSpecialKind[rtClamp(row, 4)][choice & 3];
}
// No character's super arts name an air command slot: none is performed in the air.
int16_t cpu_air_art_command(int, int) {
    return -1;
}
uint8_t cpu_mash13_table(int row, int column) {
    return kRtMash13[rtClamp(row, 8)][column & 7];
}
uint8_t cpu_mash15_table(int row, int column) {
    return kRtMash15[rtClamp(row, 4)][column & 7];
}
uint8_t cpu_air_mash_table(int row, int column) {
    return kRtAirMash[rtClamp(row, 8)][column & 7];
}
