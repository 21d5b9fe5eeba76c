// Motion, position and input helpers of the fighters, also used by the effects and the computer
// opponent: velocity rows and stop modes, position steps, landing, screen-edge limits, facing and
// distance tests, input codes and the push that keeps the players apart. Positions and speeds
// are 16.16; y is the height above the floor and grows upward. A helper whose condition does not
// hold returns 0 and changes nothing. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"
#include "game/logic/state/runtime_records.h"

struct ObjWork;
struct PlayerWork;

extern const uint16_t button_code_mask_table[12];
extern const int16_t char_box_rows[20];
extern const int16_t char_half_width[20];
extern const int32_t score_table[21];

// Velocity rows: speeds and accelerations in 1/256 pixel. Stop mode 0 plain, 1 stop at a sign
// change, anything else holds the axis.
void obj_vel_set(ObjWork* obj, const int16_t* row, int16_t stop_x, int16_t stop_y);
void obj_vel_load(ObjWork* obj, int16_t n);
void obj_vel_add(ObjWork* obj, int16_t n);
void obj_vel_clear(ObjWork* obj);
void obj_vel_load_received(PlayerWork* pw);
void obj_stop_halve(PlayerWork* pw);
void obj_rebound_launch(ObjWork* obj, int16_t side_code);
int16_t anim_depth_diff(const PlayerWork* pw);
void obj_vel_accel(ObjWork* obj);

void obj_move_facing(ObjWork* obj);
void obj_move_div(ObjWork* obj, int32_t n);
void obj_move_xy(ObjWork* obj);
void obj_shift(ObjWork* obj, int16_t dx, int16_t dy);
void obj_bounce_y(ObjWork* obj);
int32_t obj_falling_low(const ObjWork* obj);
void obj_fall_and_land(ObjWork* obj, int16_t next_step);

int32_t screen_edge_limit(PlayerWork* pw, int16_t edge, int32_t right);
int32_t obj_right_of(const ObjWork* obj, int16_t x);
int32_t obj_in_front_of(const ObjWork* a, const ObjWork* b);
int32_t facing_settled(const ObjWork* p);
void facing_wanted_update(PlayerWork* pw);
int32_t height_test(int16_t h, int16_t n);
int16_t char_box_row(int16_t character);

uint16_t button_code_mask(const uint8_t* codes, uint32_t i);
int32_t button_index(uint16_t word);
uint16_t input_pack10(uint16_t w);
uint16_t input_buttons7(uint16_t w);
int16_t lever_dir_code(uint16_t w);
int16_t lever_keypad(uint16_t w);
int32_t either_player_held();
int32_t cpu_player_ready();

// Action triggers: on success they start the action (R_No[1..2], R_No[3] := 0) and return 1.
uint8_t lever_side_of(PlayerWork* pw);
int32_t trigger_walk(PlayerWork* pw);
int32_t walk_stop(PlayerWork* pw);
int32_t trigger_crouch(PlayerWork* pw);
int32_t trigger_stand_up(PlayerWork* pw);
int32_t trigger_turn(PlayerWork* pw);
int32_t trigger_air_jump(PlayerWork* pw);
int32_t trigger_wall_jump(PlayerWork* pw);
void wall_contact_count(PlayerWork* pw);
void attack_start(PlayerWork* pw, int16_t n);
// The attack named by the first word at the attack pointer (`move_row_ptr`); 0 without one.
int32_t attack_start_from_ptr(PlayerWork* pw);

// Attack variants: a condition code's top four bits select the test (rising, height, lever bits
// of the low four); codes above 0xbfff are a least distance to the opponent. The table holds two
// words per character (0-19) and button (0-5).
int16_t opponent_distance(const PlayerWork* pw);
int32_t attack_condition_test(const PlayerWork* pw, uint16_t code, int16_t h);
int32_t attack_condition_pick(const PlayerWork* pw, int32_t b, const int16_t (*table)[6][2]);

int32_t stun_scale_by_hits(const PlayerWork* pw, int32_t a);
void attack_bonus_clear(PlayerWork* pw);
void attack_bonus_refund(PlayerWork* pw, PlayerWork* victim);
void guard_lever_set(PlayerWork* pw, uint8_t value);
void guard_lever_set_obj(ObjWork* obj, uint8_t value);

int16_t push_amount(int16_t w);
void players_push_apart();
void score_add(const ObjWork* obj, int16_t k);
