// Bodies that a fighter throws or conjures and that take part in the hit check (record class 2):
// the thrown object that flies in an arc and breaks (0x87), its pieces (0x88), and the bouncing
// ball that comes in from the screen edge, can be caught by its owner and thrown again (0x89).
// While struck-able they enter the hit list each frame; they read the hit check's results on the
// next frame. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"
#include "game/logic/state/runtime_records.h"

struct PlayerWork;

inline constexpr uint16_t kKindBody = 2;

extern const int16_t body_arc_frames[16];
extern const int16_t body_arc_vy[16];
extern const uint8_t break_rows[4][2];  // piece set, speed scale
extern const uint8_t piece_counts[4];
extern const int8_t piece_dirs[4][6];
extern const int16_t piece_speeds[4][6];
extern const int16_t piece_decels[4][6];
extern const int16_t ball_catch_box[4];
extern const int16_t ball_hand_box[4];

int32_t effect_87_spawn(PlayerWork* player);
bool effect_87_blocked(const PlayerWork* player);
void effect_87_aim(EffectWork* body);
int32_t effect_88_spawn(const ObjWork* obj, int16_t direction, int16_t speed, int16_t change,
                        int16_t scale);
void effect_88_burst(const ObjWork* body, int32_t set, int16_t scale);
int32_t effect_89_spawn(PlayerWork* player);
void body_aim(ObjWork* body, int16_t frames, int16_t x, int16_t y, int16_t vy);
void body_start_pos(ObjWork* body, const ObjWork* owner);
bool body_out_of_view(const ObjWork* body);
int16_t dir16_mirror(int16_t dir);

void effect_87_routine(EffectWork* e);
void effect_88_routine(EffectWork* e);
void effect_89_routine(EffectWork* e);
void hittable_bodies_register();
