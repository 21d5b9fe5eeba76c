// The fighters' remaining action triggers and helpers: the raised floor of battle kind 20
// (zone, support, standing, fall and drop), dashes, jumps and guards with the guard height, the
// command-work word the opponents read, received-row reactions by direction, the pending
// hit-stop, the round's vitality, the push on the raised floor, hit voices and the throw-button
// test. Triggers start their action (R_No[1..2], R_No[3] := 0) and return 1, else return 0 and
// change nothing. The triggers are entered into the input decisions' table when linked.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

struct ObjWork;
struct PlayerWork;

extern const int16_t guard_distance[4];      // pixels by the side's guard-distance level
extern const uint8_t char_guard_crouch[20];  // may guard crouching
extern const int16_t char_guard_ref[20][2];  // guard reference point (x forward, y up)
extern const uint16_t char_hit_voice[20][2];

// Ground: y <= 0, or standing on the raised floor in battle kind 20.
bool player_on_ground(const PlayerWork* pw);

int32_t platform_zone_check(PlayerWork* pw);
int32_t platform_support_check(PlayerWork* pw);
int32_t platform_standing(PlayerWork* pw);
int32_t obj_moving_away(const PlayerWork* pw, int16_t x);
int32_t platform_fall_trigger(PlayerWork* pw);
int32_t platform_drop_trigger(PlayerWork* pw);

int32_t trigger_dash(PlayerWork* pw);
int32_t trigger_jump(PlayerWork* pw);
int32_t trigger_high_jump(PlayerWork* pw);
int32_t trigger_guard(PlayerWork* pw);
int32_t guard_allowed_test(PlayerWork* pw);
int32_t guard_height(PlayerWork* pw);
// The guard pose of R_No[2] 27-29 by the lever and the guard height; 1 when it changed.
int32_t guard_pose_pick(PlayerWork* pw);

// The ready timer of slot 8 (the punch mash): word 0x24 of the command work.
int16_t cmd_word_24_get(const PlayerWork* pw);
int16_t obj_vel_load_dir_a(PlayerWork* pw);
int16_t obj_vel_load_dir_b(PlayerWork* pw);
void obj_pending_stop_apply(PlayerWork* pw);
int16_t round_vital_max();
void players_push_apart_platform();
void hit_voice_play(PlayerWork* pw);
void hit_voice_flush();
int32_t throw_buttons_ready(const PlayerWork* pw);
