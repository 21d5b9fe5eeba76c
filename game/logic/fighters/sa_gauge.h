// The super-art gauge: one record per side with the chosen art, its length and stocks, the fill and
// three small state machines run every control frame: the use machine (an ordinary art spends a
// stock), the full-gauge machine (arts that need every stock) and the partial-use machine (part
// of a stock spent on an enhanced special move). The adding operations fill it from attacks,
// guards, whiffs, specials and the training feed. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

// The art row of a character (0-19) and art (0-3), from the alternate table while the side uses
// the alternate command list; values outside the ranges read row 0.
SaArtRow sa_art_row(bool alternate, int32_t ch, int32_t art);
// The gain of the attack gain table by character, attack index (0-15) and column (0 on attack,
// 1 guarded, 2 taken, 3 whiffed or parried); 0 outside the table.
int32_t sa_gain_amount(int32_t ch, int32_t index, int32_t column);
extern const int8_t sa_special_amount[kSaChars];

void sa_gauge_setup(int32_t side);
void sa_gauge_set_art(int32_t side);
void sa_gauge_reset(PlayerWork* pw);
void sa_gauge_fill(SaGauge* g);
void sa_gauge_step(PlayerWork* pw);
// Round set-up: clears the flags and states, then fills or resets by rules_b bits 17-18.
void sa_gauge_round_start(PlayerWork* pw);
// The side's partial-use threshold.
int16_t sa_gauge_partial_threshold(int32_t side);
// Registers the gauge routines with the player control.
void sa_gauge_hooks_install();

// Gains.
void sa_gauge_add(SaGauge* g, int32_t side, int32_t amount, uint8_t block);
void sa_gauge_add_by_attack(ObjWork* attacker, int16_t gauge_no);
void sa_gauge_add_on_hit(ObjWork* attacker, int16_t gauge_no);
void sa_gauge_add_on_guard(PlayerWork* defender);
void sa_gauge_add_on_whiff(PlayerWork* pw);
void sa_gauge_add_special(PlayerWork* pw);
void sa_gauge_add_3(PlayerWork* pw);
void sa_gauge_add_6(PlayerWork* pw);
void sa_gauge_add_timed(PlayerWork* pw);
