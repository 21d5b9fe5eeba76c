// What the effects offer the folders below them: the effect pool's set-up and the animation
// callbacks for the runtime, and for the stage and the fighters the spawns and layer runs of the
// effects they start. Defined with the effects themselves; nothing else of the effects is called
// from below them. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/effect_records.h"

// The fighters' effects and the layers they run.
void effect_layer_run(int16_t layer);
void effect_layer_request_end(int16_t layer, int16_t number);
void effect_layer_free(int16_t layer, int16_t number);
void effect_link_clear(ObjWork* obj);
// Slot `slot` (0-7) of the object's linked effects: 0 for an empty slot, else the effect into
// `out` and 1 when its side word is `side`.
int32_t effect_link_get(ObjWork* obj, int16_t side, int16_t slot, EffectWork** out);
// A mark for `attacker` (a player or an effect); `a` is kept, `guard` 2 asks for the guard mark,
// `facing` is used by rows with flag 0x04. 0 without creating anything while bit 7 of
// `hit_mark_off` is set; -1 for a full pool.
int32_t effect_02_spawn_hit_mark(ObjWork* attacker, int8_t a, int8_t guard, uint8_t facing);
// Camera link for `owner` by row 0-5 (how it ends); -1 for another row or a full pool.
int32_t effect_b7_spawn(ObjWork* owner, int16_t row);
// Vanish of `player` for `frames` frames; runs its first step at once. -1 when the pool is full.
int32_t effect_d2_spawn(ObjWork* player, int16_t frames);
int32_t effect_da_spawn(ObjWork* player);
// Character copy of `player` (character 18's special move); -1 while `stop_frames_wait` is set or
// for a full pool. The player's `copy_fx_no` names the live one; an older one restores and ends.
int32_t effect_cf_spawn(ObjWork* player);
// The reflect byte of a thrown object.
int16_t& thrown_reflect(EffectWork* e);
int32_t effect_a6_spawn(ObjWork* owner, int16_t row);
// Takes over the side's current character for a player whose character was changed or copied:
// the record reloaded, the side's palettes set, `char_change` and `input_off` cleared.
void copy_char_restore(PlayerWork* p);

// The bonus stage's effects that its computer side starts: the thrown balls of a pattern entry,
// the counter bar, the balls-left counter, the set digit, the breakable object, the score count-up.
int32_t effect_bc_spawn(ObjWork* thrower, const int16_t* entry);
int32_t effect_6f_spawn(ObjWork* figure, int16_t mode);
int32_t effect_b3_spawn(ObjWork* player);
int32_t effect_aa_spawn(ObjWork* player);
int32_t effect_7a_spawn(ObjWork* figure, int16_t variant);
int32_t effect_10_spawn(int16_t player, int16_t translucent);

// The fighters' and the stage's spawns by number.
// Spawns effect `number` for `obj` through its registered spawner; a number without one gets a
// plain record in layer 3 (spawn convention steps 1-3 and the owner data). -1 when none is free.
int32_t effect_spawn(int16_t number, ObjWork* obj, int16_t variant);

// The runtime's boot and animation frames.
void effect_pool_init();
void effect_kinds_install();
void effect_links_set_hitstop(ObjWork* obj, int16_t value, int16_t flag);
// Calls entry n (1-58) with the argument; 0 and numbers beyond the table do nothing.
void anim_callback_call(uint32_t n, ObjWork* obj, uint8_t argument);
// Fills data record 11 from the loaded thrown objects' data file.
void thrown_data_install();
void bonus_object_data_install();  // data record 17 from the bonus object's data file
