// The computer opponent's constant tables: distance thresholds and reach by character, the
// waits, answers and counters by level row. Higher level rows hold a stronger opponent.
#pragma once

#include <cstdint>

inline constexpr int kCpuChars = 20;

extern const int16_t cpu_near_thr_table[kCpuChars][3];
extern const int16_t cpu_far_thr_table[kCpuChars][3];
extern const int8_t cpu_reach_extra_table[kCpuChars];

// Guard answers by character, level row (0-10) and random column (0-15): 0 guard (low unless
// the attack is airborne or high), 1 standing guard, 2 crouching guard, 3 no guard.
uint8_t cpu_answer_table(int character, int row, int column);
// Waiting frames before a state-4 or family-B tactic by level row (0-19) and random column
// (0-31): by character, and the one table of the stage modes.
uint8_t cpu_wait_char_table(int character, int row, int column);
uint8_t cpu_wait_stage_table(int row, int column);
// Counter chance by level row (0-7), compared with a random 0-31 less the situation.
uint8_t cpu_counter_table(int character, int row);
extern const uint8_t cpu_state11_table[4][16];

extern const uint8_t cpu_restart_a_table[4][16];
extern const uint8_t cpu_switch_random_table[6][16];
extern const uint8_t cpu_wait_short_table[4][8];
extern const uint8_t cpu_wait_long_table[8][32];
extern const uint8_t cpu_gauge_random_table[16];
inline constexpr int16_t kCpuBackJumpRoom = 128;

// State-4 choice: class 0-3 by character, mode (0-7), result (0-1) and random column (0-31);
// tactic number 0-3 by character, class and distance class.
uint8_t cpu_tactic4_class_table(int character, int mode, int result, int column);
uint8_t cpu_tactic4_no_table(int character, int cls, int dist_class);
