// The computer side of the two bonus-stage battles: in battle kind 21 a thrower that throws
// objects at the human player by a pattern of 20 objects, in the other kinds a figure that stands
// by its breakable bonus object until the object is thrown off. Game flow picks the pattern
// before kind 21 starts and clears the state at the stage's set-up. Also the two-digit BCD
// subtraction of the bonus countdowns. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"
#include "game/logic/state/fighter_state.h"

inline constexpr uint32_t kBonusPatterns = 10;  // group x 5 + set
inline constexpr uint16_t kBonusPatternEnd = 0xffff;
inline constexpr int16_t kBonusThrowAction = 31;  // the special-category throwing action
inline constexpr int16_t kBonusThrowColumn = 71;
inline constexpr uint8_t kBonusThrowEvent = 20;  // the animation lets the objects go
inline constexpr uint8_t kBonusCatchEvent = 40;  // the thrower's hands are open for a catch
inline constexpr int16_t kBonusFigureX = 468;

// Per pattern (group x 5 + set) its entries, padded with zero words after the end mark.
extern const int16_t bonus_patterns[kBonusPatterns][kBonusPatternEntries][kBonusEntryWords];
// The thrower's hops (y speed, y acceleration; 16.16 pixels a frame) by arc index.
extern const int32_t bonus_arcs[4][2];

void bonus_stage_clear();
// Picks the pattern for computer side `cpu_side` from the human side's held code or grade and
// copies it into the pattern in play.
void bonus_pattern_select(uint32_t cpu_side);
int16_t bonus_code_lookup(uint16_t word);
// b - a on two packed BCD digits with the borrow of `bcd_borrow`; sets `bcd_borrow`.
int16_t bcd_sub(int16_t a, int16_t b);

void bonus_cpu_21(PlayerWork* pw);
void bonus_cpu_20(PlayerWork* pw);
// The thrower's throwing action (category 4, action 31) while it is the bonus thrower.
void bonus_throw_action(PlayerWork* pw);

// Entry `n` of the pattern in play, or null past its last row; `count` and `arc` of an entry
// are read bounded (0-4 and 0-3).
const int16_t* bonus_pattern_entry(int32_t n);
int16_t bonus_entry_count(const int16_t* entry);
int16_t bonus_entry_arc(const int16_t* entry);
// The objects the pattern in play throws, walked to its end mark or its last row.
int16_t bonus_pattern_objects();

void bonus_opponent_hooks();
