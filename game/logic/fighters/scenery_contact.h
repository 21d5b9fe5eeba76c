// Scenery contact: whether a knocked-down fighter's body or a fighter's current hurt box touches
// a piece of scenery, counted per scenery sub-kind; and whether a piece has been asked to end.
// A box is four signed words (x offset, width, y offset, height) from the owner's integer
// position, mirrored when the owner faces -x. Sub-kinds and characters outside their tables
// touch nothing and count nothing. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

extern const int16_t fallen_box_table[20][4];
extern const int16_t effect_box_table[4][4];

void effect_hit_counts_clear();
int32_t effect_hit_by_player(const ObjWork* effect, uint32_t player);
int32_t effect_hit_by_players(const ObjWork* effect, int32_t flag);
int32_t effect_box_contact(const int16_t* effect_box, const ObjWork* effect, uint32_t player,
                           const int16_t* player_box);
int32_t effect_hit_by_players_box(const ObjWork* effect, int32_t flag, uint32_t n);
bool effect_end_requested(const ObjWork* obj);
// Sets up a slide of screen slot s that reaches the camera's target in n frames: a speed equal
// to the acceleration, the remainder of the division added to the position at once. Slots
// outside the table are left alone.
void screen_slot_aim_x(int16_t s, int32_t n);
void screen_slot_aim_y(int16_t s, int32_t n);
