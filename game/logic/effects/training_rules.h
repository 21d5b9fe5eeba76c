// The training rule controllers: an invisible record per player in layer 3 that applies the
// training settings to its player. Effect 0x8f applies the dummy's guard, stand, stun and gauge
// rules and keeps applying the guard modes every frame; effect 0x90 applies the gauge and guard
// rules of play type 4 once per request. Each binds itself to its player through the player's link
// word (`trainer_a_no`, `trainer_b_no`): a newer controller retires the older one, and both free
// themselves outside play types 3 and 4. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Spawn a controller for `player`; -1 when the pool is full, else 0.
int32_t effect_8f_spawn(ObjWork* player);
int32_t effect_90_spawn(ObjWork* player);
void effect_8f_routine(ObjWork* e);
void effect_90_routine(ObjWork* e);

// The player's rule words as the controller found them at its spawn.
uint32_t saved_rules_a(const ObjWork* e);
uint32_t saved_rules_b(const ObjWork* e);

// The guard rules written into `rules_a`.
uint32_t guard_rule_a(uint32_t rules_a);
uint32_t guard_rule_b(uint32_t rules_a);
uint32_t guard_rule_c(uint32_t rules_a);
uint32_t guard_rule_all(uint32_t rules_a);

namespace training_rules {
void registerKinds();
}
