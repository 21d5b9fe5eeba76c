#include "game/logic/cpu/cpu_tables.h"

#include "game/logic/cpu/tactics/tactic_choice_tables.h"

const int16_t cpu_near_thr_table[kCpuChars][3] = {
    {51, 123, 187}, {59, 131, 195}, {55, 127, 191}, {47, 119, 183}, {71, 159, 223},
    {63, 103, 183}, {68, 159, 255}, {59, 120, 199}, {63, 123, 191}, {55, 127, 191},
    {55, 127, 191}, {71, 127, 191}, {55, 127, 191}, {51, 123, 187}, {71, 127, 191},
    {55, 127, 191}, {55, 127, 191}, {55, 127, 191}, {55, 127, 191}, {55, 127, 191},
};
const int16_t cpu_far_thr_table[kCpuChars][3] = {
    {51, 155, 219}, {59, 163, 91},  {55, 159, 223}, {47, 151, 215}, {71, 191, 255},
    {63, 135, 215}, {68, 191, 287}, {59, 152, 231}, {63, 155, 223}, {55, 159, 223},
    {55, 159, 87},  {71, 159, 223}, {55, 159, 223}, {51, 155, 219}, {71, 159, 223},
    {71, 159, 223}, {71, 159, 223}, {71, 159, 223}, {59, 163, 91},  {71, 159, 223},
};
const int8_t cpu_reach_extra_table[kCpuChars] = {56, 56, 36, 36, 56, 46, 24, 46, 36, 36,
                                                  36, 56, 36, 36, 36, 36, 36, 36, 24, 0};

const uint8_t cpu_state11_table[4][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2},
};
const uint8_t cpu_restart_a_table[4][16] = {
    {56, 56, 56, 56, 56, 56, 56, 57, 57, 57, 57, 58, 58, 59, 59, 60},
    {56, 56, 56, 56, 56, 57, 57, 57, 57, 57, 58, 58, 58, 59, 59, 60},
    {56, 56, 56, 56, 57, 57, 57, 57, 57, 58, 58, 58, 59, 59, 60, 60},
    {56, 56, 57, 57, 57, 57, 57, 58, 58, 58, 58, 59, 59, 59, 60, 60},
};
const uint8_t cpu_switch_random_table[6][16] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
    {0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3},
    {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3},
};
const uint8_t cpu_wait_short_table[4][8] = {
    {30, 30, 40, 40, 40, 40, 50, 50},
    {20, 30, 30, 30, 40, 40, 40, 50},
    {10, 20, 20, 30, 30, 30, 40, 40},
    {5, 5, 10, 10, 10, 20, 30, 40},
};
#define CPU_WAIT_LONG(a, b, c, d, e) \
    {a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b, c, c, c, c, c, c, c, c, d, d, d, d, e, e, e, e}
const uint8_t cpu_wait_long_table[8][32] = {
    CPU_WAIT_LONG(130, 110, 90, 80, 60),
    CPU_WAIT_LONG(120, 100, 80, 70, 50),
    CPU_WAIT_LONG(110, 90, 70, 60, 40),
    CPU_WAIT_LONG(100, 80, 60, 50, 30),
    CPU_WAIT_LONG(90, 70, 50, 40, 20),
    CPU_WAIT_LONG(80, 60, 40, 30, 10),
    CPU_WAIT_LONG(70, 50, 30, 10, 10),
    {10, 10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 30, 30, 30,
     30, 30, 30, 30, 40, 40, 40, 40, 40, 40, 50, 50, 50, 50, 50, 60},
};
#undef CPU_WAIT_LONG
const uint8_t cpu_gauge_random_table[16] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};

namespace {

// Counter chances by level row, the same for every character.
const uint8_t kCounterRows[8] = {2, 2, 2, 2, 3, 4, 5, 7};
const uint8_t kAnswerAlternate[2] = {2, 1};

int clampIndex(int v, int n) {
    return v < 0 ? 0 : v >= n ? n - 1 : v;
}

}  // namespace

// Answers: row r lets 10 - r of the 16 columns through; of the others the last 2 + 1.4 r guard
// by the attack (code 0: crouching against a low attack, else standing), the rest alternate a
// crouching (2) and a standing (1) guard. The same rows for every character.
uint8_t cpu_answer_table(int, int row, int column) {
    const int r = clampIndex(row, 11), i = column & 15;
    if (i < 10 - r) return 3;
    return i >= 16 - (2 + r * 14 / 10) ? 0 : kAnswerAlternate[i & 1];
}

// Waits: 1 + (19 - row) x (8 + column mod 8) / 8 frames, so row 0 waits 20-36 frames and row 19
// one frame.
uint8_t cpu_wait_char_table(int, int row, int column) {
    const int r = clampIndex(row, 20);
    return uint8_t(1 + (19 - r) * (8 + (column & 7)) / 8);
}

uint8_t cpu_wait_stage_table(int row, int column) {
    const int r = clampIndex(row, 20);
    return uint8_t(1 + (19 - r) * (4 + (column & 3)) / 8);
}

uint8_t cpu_counter_table(int, int row) {
    return kCounterRows[clampIndex(row, 8)];
}

// Characters 0-12: one uniform class choice, and a number table of tactic 0 for the characters
// that share it and of the distance class for character 2. Characters 13-19: the generated
// tables.
uint8_t cpu_tactic4_class_table(int character, int mode, int result, int column) {
    if (character >= 13 && character < kCpuChars)
        return tactic4_class_table_late[character - 13][mode & 7][result & 1][column & 31];
    return uint8_t((column & 31) >> 3);
}

uint8_t cpu_tactic4_no_table(int character, int cls, int dist_class) {
    if (character >= 13 && character < kCpuChars)
        return tactic4_no_table_late[character - 13][cls & 3][dist_class & 3];
    return character == 2 ? uint8_t(dist_class & 3) : 0;
}
