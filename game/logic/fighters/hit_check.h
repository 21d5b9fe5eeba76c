// The hit check: objects enter a per-frame hit list after they moved; once per battle frame the
// check pairs throw boxes with throwable boxes and attack boxes with hurt boxes, resolves each
// contact (throw, guard, parry or hit, trades between the players), writes the received data
// into the defender and the results into the attacker, and clears the list.
//
// A box is four int16 words (x offset, width, y offset, height) relative to the object's integer
// position, y upward; it is mirrored when the object faces -x; width 0 means no box (the push box
// is tested by its first word). An object's current boxes are its `box_ptrs` 6-11 in the order
// of box_kinds.h: hurt (four), extended hurt (four), throw, throwable, attack (four), push.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

// Links the players' hit-list entry into the players' battle frame (done when the code loads).
void hit_check_link();

int32_t hit_list_add(ObjWork* obj);
void hit_list_clear();
void hit_check_run();

int16_t box_overlap(const ObjWork* a, const ObjWork* b, const uint8_t* box_a, const uint8_t* box_b);
int32_t box_overlap_x(const ObjWork* a, const ObjWork* b, const uint8_t* box_a,
                      const uint8_t* box_b);
int16_t obj_box_front_x(const ObjWork* obj);

void damage_compute(ObjWork* attacker, ObjWork* defender);
void attack_data_copy(ObjWork* attacker, ObjWork* defender);
void damage_apply_direct(ObjWork* attacker, ObjWork* defender);
void combo_count_hit(ObjWork* attacker, PlayerWork* defender);
void combo_count_hits(ObjWork* attacker, PlayerWork* defender, int32_t n);
void guard_threshold_set(int32_t side, int32_t kind, int16_t v);
int32_t move_type_is_normal(int32_t type);

// Pieces of the check that the reactions and the tests use.
int16_t damage_class_of(int32_t damage);
int16_t hit_side(const ObjWork* attacker, const ObjWork* defender);
int16_t hit_reaction_remap(int32_t table,
                           int16_t reaction);  // 0 air, 1 air launch, 2 crouch, 3 box
