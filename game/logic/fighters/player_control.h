// One player's control frame: the input word, its clean-up, the previous-frame copies, command
// recognition, and the routine of the player's phase (set-up, round entry, intro, ready, fight).
// The fight phase runs the input decisions, hit-stop and hold, the category routine, the
// vitality modes, the per-frame timers and the gauge. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

extern const uint8_t vital_mode_free[60];
extern const uint8_t vital_mode_damage[32];
extern const uint8_t vital_mode_category[5];

void player_control(PlayerWork* pw, uint16_t input);
void bonus_player_control(PlayerWork* pw, uint16_t input);
uint16_t lever_clean(uint16_t word);
int16_t hitstop_merge(int16_t a, int16_t b);
int32_t hitstop_step(PlayerWork* pw);
void player_timers_step(PlayerWork* pw);
void vital_mode_step(PlayerWork* pw);
void x_hist_step(PlayerWork* pw);
void attack_reset(PlayerWork* pw);
void player_misc_reset(PlayerWork* pw);
void player_place_start(PlayerWork* pw, int16_t d);
void vitality_setup(PlayerWork* pw, int16_t r);
